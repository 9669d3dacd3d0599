// The long-value transform: adc_xform dispatches one step to the type's
// routine; adc_lvch_xform copies the characters of a long value's segments
// into output pieces, keeping its position in the caller's work area.
#include "adc.h"
#include "adcint.h"
#include "adferr.h"
#include "cm.h"

namespace {

constexpr char kUnit[] = "common/adf/adc/adcpart";
constexpr int16_t kLongVarchar = 22;
constexpr int16_t kLongNvarchar = 28;
constexpr int32_t kPrefix = 2;

enum XformState { kStart = 0, kSegmentPrefix = 1, kCopy = 2, kSegmentDone = 3, kFinish = 4 };

// How characters are kept whole at the end of an output piece.
enum class Chars { Bytes, Double, Utf8, Units };

Chars rules_of(int16_t type)
{
    if (type == kLongNvarchar) return Chars::Units;
    if (type != kLongVarchar) return Chars::Bytes;
    if (CM_isUTF8) return Chars::Utf8;
    return CM_isDBL ? Chars::Double : Chars::Bytes;
}

int32_t utf8_length(unsigned char lead)
{
    if (lead < 0xC0) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

// Rewrites the count prefix of the current output piece.
void update_piece_count(LongValueWorkspace *ws, bool units)
{
    if (!ws->out_prefixed) return;
    const int32_t n = units ? ws->u.xf.xf_piece_bytes / 2 : ws->u.xf.xf_piece_bytes;
    adc::store<uint16_t>(ws->out_data + ws->u.xf.xf_piece_start, static_cast<uint16_t>(n));
}

struct Step {
    AdfControlBlock *cb;
    LongValueWorkspace *ws;
    Chars chars;
    int32_t produced_now = 0;

    int32_t room() const { return ws->out_size - ws->out_used; }
    int32_t avail() const { return ws->in_len - ws->in_pos; }

    void wrote(int32_t bytes)
    {
        auto &x = ws->u.xf;
        ws->out_used += bytes;
        x.xf_piece_bytes += bytes;
        const int32_t chars_made = chars == Chars::Units ? bytes / 2 : bytes;
        x.xf_produced += chars_made;
        produced_now += bytes;
        update_piece_count(ws, chars == Chars::Units);
    }

    void take(int32_t bytes)
    {
        ws->in_pos += bytes;
        ws->u.xf.xf_seg_left -= bytes;
    }

    // Segment prefix: two bytes, possibly split across inputs.
    void segment_prefix()
    {
        auto &x = ws->u.xf;
        if (!ws->in_prefixed) {
            if (avail() <= 0) {
                ws->state = LVW_NEED_INPUT;
                return;
            }
            x.xf_seg_left = avail();
            x.xf_seg_length = x.xf_seg_left;
            x.xf_state = kCopy;
            return;
        }
        while (x.xf_prefix_have < 2 && avail() > 0)
            x.xf_prefix[x.xf_prefix_have++] = ws->in_data[ws->in_pos++];
        if (x.xf_prefix_have < 2) {
            ws->state = LVW_NEED_INPUT;
            return;
        }
        int32_t n = adc::load<uint16_t>(x.xf_prefix);
        if (ws->type_id == kLongNvarchar) n *= 2;
        x.xf_prefix_have = 0;
        x.xf_seg_length = n;
        x.xf_seg_left = n;
        x.xf_state = kCopy;
    }

    // Writes the leading bytes of a character cut at the end of the
    // previous piece; returns false when the piece has no room for them.
    bool write_pending()
    {
        auto &x = ws->u.xf;
        const int32_t n = x.xf_pending_count;
        if (chars == Chars::Units || chars == Chars::Double) {
            // The saved byte and the next input byte make the unit (or the
            // double-byte character) whole.
            if (room() < 2) {
                ws->state = LVW_PIECE_FULL;
                return false;
            }
            ws->out_data[ws->out_used] = x.xf_pending[0];
            ws->out_data[ws->out_used + 1] = ws->in_data[ws->in_pos];
            take(1);
            x.xf_pending_count = 0;
            wrote(2);
            return true;
        }
        if (room() < n) {
            ws->state = LVW_PIECE_FULL;
            return false;
        }
        for (int32_t i = 0; i < n; ++i) ws->out_data[ws->out_used + i] = x.xf_pending[i];
        x.xf_pending_count = 0;
        wrote(n);
        return true;
    }

    // The count prefix of a new output piece; false when there is no room.
    bool reserve_prefix()
    {
        auto &x = ws->u.xf;
        if (!ws->out_prefixed || ws->out_used != x.xf_piece_start) return true;
        const int32_t need = chars == Chars::Units ? 4 : kPrefix;
        if (room() <= need) {
            ws->state = LVW_NO_PREFIX_ROOM;
            return false;
        }
        ws->out_data[ws->out_used] = 0;
        ws->out_data[ws->out_used + 1] = 0;
        ws->out_used += kPrefix;
        x.xf_piece_bytes = 0;
        return true;
    }

    // Copies what the input, the room and the segment allow.
    int32_t copy()
    {
        auto &x = ws->u.xf;
        // The leading bytes of a UTF-8 character cut at the end of the
        // previous piece start the next one, whatever the input holds.
        if (x.xf_pending_count > 0 && chars == Chars::Utf8) {
            if (!reserve_prefix() || !write_pending()) return STATUS_OK;
        }
        if (x.xf_seg_left <= 0) {
            x.xf_state = kSegmentDone;
            return STATUS_OK;
        }
        if (avail() <= 0) {
            ws->state = LVW_NEED_INPUT;
            return STATUS_OK;
        }
        if (!reserve_prefix()) return STATUS_OK;
        if (x.xf_pending_count > 0) {
            if (!write_pending()) return STATUS_OK;
            if (x.xf_seg_left <= 0 || avail() <= 0) return STATUS_OK;
        }
        const int32_t room_now = room();
        if (room_now <= 0) {
            ws->state = LVW_PIECE_FULL;
            return STATUS_OK;
        }
        int32_t n = avail();
        if (n > room_now) n = room_now;
        if (n > x.xf_seg_left) n = x.xf_seg_left;
        const bool fills = n == room_now;
        const unsigned char *src = ws->in_data + ws->in_pos;
        unsigned char *dst = ws->out_data + ws->out_used;
        int32_t copied = n;
        int32_t cut = 0;  // leading bytes of a cut character, saved
        switch (chars) {
            case Chars::Bytes: break;
            case Chars::Units:
                copied = n & ~1;
                if (copied == 0) {
                    if (room_now == 1) {
                        ws->state = LVW_ONE_BYTE_ROOM;
                        return STATUS_OK;
                    }
                    // The input ends inside a unit: keep its first byte.
                    cut = 1;
                }
                break;
            case Chars::Double: {
                copied = cmicopy(src, n, dst);
                cut = n - copied;
                break;
            }
            case Chars::Utf8: {
                // Only a copy that fills the piece is cut by characters: the
                // last lead byte within the final three bytes tells whether
                // its character runs past the end.  (Continuation bytes at
                // the start complete a character begun in the previous
                // piece; a character cut by the end of the input or of the
                // segment goes on in the same piece.)
                copied = n;
                if (fills) {
                    int32_t k = n - 1;
                    while (k > 0 && n - k < 4 && (src[k] & 0xC0) == 0x80) --k;
                    if ((src[k] & 0xC0) != 0x80 && k + utf8_length(src[k]) > n) copied = k;
                }
                cut = n - copied;
                break;
            }
        }
        if (cut > 3) return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
        if (chars != Chars::Double && copied > 0)
            std::memmove(dst, src, static_cast<size_t>(copied));
        take(copied);
        if (copied > 0) wrote(copied);
        if (cut > 0) {
            for (int32_t i = 0; i < cut; ++i) x.xf_pending[i] = ws->in_data[ws->in_pos + i];
            x.xf_pending_count = static_cast<unsigned char>(cut);
            take(cut);
            if (fills) ws->state = LVW_PIECE_FULL;
            return STATUS_OK;
        }
        if (x.xf_seg_left <= 0)
            x.xf_state = kSegmentDone;
        else if (fills || room() <= 0)
            ws->state = LVW_PIECE_FULL;
        else if (avail() <= 0)
            ws->state = LVW_NEED_INPUT;
        return STATUS_OK;
    }
};

}  // namespace

extern "C" int32_t adc_lvch_xform(AdfControlBlock *cb, LongValueWorkspace *ws)
{
    auto &x = ws->u.xf;
    if (ws->state == LVW_START) {
        x.xf_state = kStart;
    } else {
        if (x.xf_state < 0) x.xf_state = -x.xf_state;
        if (ws->state == LVW_PIECE_FULL || ws->state == LVW_NO_PREFIX_ROOM) {
            x.xf_piece_start = ws->out_used;
            x.xf_piece_bytes = 0;
        }
    }
    ws->state = LVW_RUNNING;
    if (ws->in_pos < 0 || ws->in_pos > ws->in_len || ws->out_used < 0 ||
        ws->out_used > ws->out_size)
        return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
    Step step{cb, ws, rules_of(static_cast<int16_t>(adf_base_type(ws->type_id)))};
    int32_t status = STATUS_OK;
    while (ws->state == LVW_RUNNING && status == STATUS_OK) {
        switch (x.xf_state) {
            case kStart:
                x.xf_seg_left = 0;
                x.xf_seg_length = 0;
                x.xf_piece_bytes = 0;
                x.xf_produced = 0;
                x.xf_prefix_have = 0;
                x.xf_pending_count = 0;
                x.xf_piece_start = ws->out_used;
                x.xf_state = kSegmentPrefix;
                break;
            case kSegmentPrefix: step.segment_prefix(); break;
            case kCopy: status = step.copy(); break;
            case kSegmentDone:
                if (step.produced_now > 0)
                    x.xf_state = kSegmentPrefix;
                else
                    ws->state = LVW_SEGMENT_EMPTY;
                break;
            case kFinish:
                if (x.xf_pending_count > 0) {
                    status = aduErrorFcn(cb, 0x27004, kUnit, __LINE__, 0);
                    break;
                }
                if (ws->out_used > x.xf_piece_start) {
                    ws->state = LVW_PIECE_FULL;
                    break;
                }
                return STATUS_OK;
            default: status = aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0); break;
        }
    }
    if (status != STATUS_OK) return status;
    x.xf_state = -x.xf_state;
    return aduErrorFcn(cb, E_ADF0002_MORE_TO_COME, kUnit, __LINE__, 0);
}

extern "C" int32_t adc_xform(AdfControlBlock *cb, LongValueWorkspace *ws)
{
    const DatatypeEntry *row = adc::row_of(ws->type_id);
    if (row == nullptr) return adc::bad_type(cb, kUnit, __LINE__);
    const ADC_XFORM_FUNC slot = row->dt_services.adc_xform;
    if (slot == nullptr) return adc::bad_type(cb, kUnit, __LINE__);
    const int16_t saved = ws->type_id;
    ws->type_id = adf_base_type(saved);
    const int32_t status = slot(cb, ws);
    ws->type_id = saved;
    return status;
}
