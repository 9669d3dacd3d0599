// Readers that walk the segments of a long value themselves: the segment
// fetch, the skip by arithmetic, the character count and the two position
// functions.
//
// position(string, long value) finds the first occurrence at or after the
// start with a failure table over the pattern's characters, so the text is
// read once, front to back, whatever the pattern.  Its last start position
// is counted in the value's units (characters, or code units for long
// nvarchar) with the pattern's length converted to them.
//
// A character whose bytes the host cut between two segments is counted and
// compared whole.

#include <algorithm>
#include <climits>
#include <vector>

#include "adires.h"
#include "adulvint.h"
#include "adunvstr.h"
#include "adustr.h"
#include "adustrfn.h"
#include "cm.h"
#include "me.h"

using namespace adu_lv;

namespace {

// Finds segments, counts characters and searches for patterns in long values by reading their
// segments through the large-object host service. adu_getseg is the single point that drives the
// host: it fetches the next segment of a get sequence, or restarts the sequence at a given segment
// number. CharStream builds on adu_getseg to yield whole characters across segment boundaries. The
// count function and the string-pattern position function both read their text through CharStream,
// and adu_opz_skip lets position begin part-way into the value. Every reader opens its own get
// sequence on a copy of the workspace's block and closes it once it has used it.
constexpr char kUnit[] = "common/adf/adu/adulvread";
constexpr int32_t kCountArea = 4648;
constexpr int32_t E_ADF5600_NO_MEMORY = 0x25600;

// Assumes Adf_globs and its peripheral hook are set; nothing is checked here.
int32_t host_call(int32_t op, PeripheralOpBlock *block)
{
    return Adf_globs->host_functions->peripheral(op, block);
}

// True only when the installation is neither UTF-8 nor multibyte and the collation is not UTF-8.
// Only in that case can adu_opz_skip turn a character count into a segment number by plain
// arithmetic.
bool fixed_width_installation(const DataValue *value)
{
    if (CM_isUTF8 || adu_collation_utf8(value->db_collation)) return false;
    return Adf_globs == nullptr || !(Adf_globs->server_flags & ADF_SRV_MULTIBYTE);
}

// Bytes of the character that starts with b (not clamped).
int32_t full_width(Rules r, unsigned char b)
{
    switch (r) {
        case Rules::kByte: return 1;
        case Rules::kUnit2: return 2;
        // A continuation byte (0x80–0xBF) or a byte of 0xF8 and above counts as a 1-byte
        // character. The width is not clamped to the segment, so CharStream goes on into the next
        // segment for the missing bytes.
        case Rules::kUtf8: return b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF8 ? 4 : 1;
        case Rules::kDouble: return (CM_AttrTab[b] & CM_A_DBL1) ? 2 : 1;
    }
    return 1;
}

// The characters of a long value, one after another, across segments.
class CharStream {
public:
    // A non-zero first_segment positions only the first fetch; fetch then sets it to 0, so every
    // later fetch is sequential.
    CharStream(AdfControlBlock *cb, PeripheralOpBlock *block, Rules r, int32_t first_segment)
        : cb_(cb), block_(block), rules_(r), segment_(first_segment)
    {}
    // The next character into c (at most 4 bytes) and its length; false at
    // the end of the value or on a failure (status() tells).
    bool next(unsigned char *c, int32_t *len)
    {
        int32_t have = 0, want = 0;
        while (true) {
            // The segment is used up: stop at the last segment or after a failure, otherwise fetch
            // and carry on filling the same character.
            if (p_ == end_) {
                if (last_ || status_ != STATUS_OK) break;
                if (!fetch()) break;
                continue;
            }
            // The width comes from the lead byte alone, so a character of width 3 whose bytes are
            // split 2+1 across segments comes back as one character of length 3.
            if (have == 0) want = full_width(rules_, *p_);
            c[have++] = *p_++;
            if (have == want) {
                *len = have;
                return true;
            }
        }
        // When a failure stops a partly read character, the call returns false and the partial
        // bytes are dropped.
        if (have > 0 && status_ == STATUS_OK) {  // a character cut by the value's end
            *len = have;
            return true;
        }
        return false;
    }
    int32_t status() const { return status_; }
    bool fetched() const { return fetched_; }

private:
    bool fetch()
    {
        char *s = nullptr, *e = nullptr;
        int32_t last = 0;
        status_ = adu_getseg(cb_, block_, &s, &e, &last, segment_);
        segment_ = 0;
        // Set even when the fetch fails, because the host sequence may have been opened and
        // callers use fetched() to decide whether to close it.
        fetched_ = true;
        if (status_ != STATUS_OK) return false;
        last_ = last != 0;
        p_ = reinterpret_cast<unsigned char *>(s);
        end_ = reinterpret_cast<unsigned char *>(e);
        return true;
    }
    AdfControlBlock *cb_;
    PeripheralOpBlock *block_;
    Rules rules_;
    int32_t segment_;
    const unsigned char *p_ = nullptr;
    const unsigned char *end_ = nullptr;
    bool last_ = false;
    bool fetched_ = false;
    int32_t status_ = STATUS_OK;
};

// A get block for value through the workspace's input segment buffer.
PeripheralOpBlock get_block(LongValueWorkspace *ws, DataValue *value)
{
    // A copy, so the workspace's lo_block keeps its state; the FIRST flag makes the first GET
    // start a new sequence.
    PeripheralOpBlock b = ws->lo_block;
    b.value_dv = value;
    b.segment_dv = &ws->in_seg;
    b.seq_flags = PERIPH_SEQ_FIRST;
    b.host_context = nullptr;
    return b;
}

// The position functions reject these two collation values with E_ADF2085_LOCATE_PAIR.
bool collation_refused(int16_t collation)
{
    const uint16_t c = static_cast<uint16_t>(collation);
    return c == 2 || c == 6;
}

}  // namespace

extern "C" {

// Fetches the next segment of block's sequence, or segment number `segment` when it is non-zero.
// It sets [*start, *end) to the segment's bytes, clamped to the buffer, and sets *last to 1 on the
// final segment. It never clears *last, so callers reset it themselves.
int32_t adu_getseg(AdfControlBlock *cb, PeripheralOpBlock *block, char **start, char **end,
                   int32_t *last, int32_t segment)
{
    DataValue *seg = block->segment_dv;
    auto frame = [&]() {
        const int32_t unit = seg_unit(seg);
        int32_t n = seg_units(seg);
        const int32_t room = seg->db_length > 2 ? (seg->db_length - 2) / unit : 0;
        if (n > room) n = room;
        *start = reinterpret_cast<char *>(seg_bytes(seg));
        *end = *start + n * unit;
    };
    // The wanted segment is already in the buffer, so it is re-framed without a host call.
    if (segment != 0 && segment == block->seg_number) {
        frame();
        return STATUS_OK;
    }
    // Repositioning requires closing the current sequence and opening a positioned one at the
    // wanted segment, starting at offset 0.
    if (segment != 0) {
        const int32_t closed = host_call(PERIPH_CLOSE, block);
        if (closed != STATUS_OK) return closed;
        block->seg_number = segment;
        block->seg_offset = 0;
        block->host_context = nullptr;
        block->seq_flags = PERIPH_SEQ_FIRST | PERIPH_SEQ_POSITIONED;
    }
    const int32_t answer = host_call(PERIPH_GET, block);
    // Clears the flags so that later GETs on this block continue sequentially.
    block->seq_flags &= ~static_cast<uint32_t>(PERIPH_SEQ_FIRST | PERIPH_SEQ_POSITIONED);
    // An even status whose host error is PERIPH_LAST_SEGMENT is the normal end of the value, not a
    // failure.
    if (answer != STATUS_OK && ((answer & 1) || block->host_error != PERIPH_LAST_SEGMENT)) {
        *start = nullptr;
        *end = nullptr;
        return host_failure(cb, block->host_error, kUnit, __LINE__);
    }
    if (block->host_error == PERIPH_LAST_SEGMENT) *last = 1;
    frame();
    // The host handed back a different segment than the one asked for; this is reported as the end
    // of the value with status 5.
    if (segment != 0 && block->seg_number != segment) {
        block->host_error = PERIPH_LAST_SEGMENT;
        return 5;
    }
    return STATUS_OK;
}

// Tries to jump over `skip` units by arithmetic: on success, *skipped is a multiple of the segment
// size g and *segment is the segment holding unit *skipped + 1. Otherwise both stay 0 and the
// caller reads from the start.
int32_t adu_opz_skip(AdfControlBlock *, DataValue *value, LongValueWorkspace *ws, int32_t skip,
                     int32_t *skipped, int32_t *segment)
{
    *skipped = 0;
    *segment = 0;
    if (!fixed_width_installation(value)) return STATUS_OK;
    // g is the number of units one full segment holds, derived from the segment type's length
    // minus its 2-byte count.
    int32_t g = ws->seg_type.db_length - 2;
    if (adf_base_type(ws->in_seg.db_datatype) == ADU_DT_NVARCHAR) g /= 2;
    if (g <= 0 || skip <= 0) return STATUS_OK;
    const uint32_t length = coupon_of(value).length_low;
    // Never past the value: segment h + 1 must exist.
    int64_t h = std::min<int64_t>(skip / g, length / static_cast<uint32_t>(g));
    // Skips of fewer than three whole segments are not worth the extra probe.
    if (h < 3) return STATUS_OK;
    PeripheralOpBlock &b = ws->lo_block;
    b.value_dv = value;
    b.segment_dv = &ws->in_seg;
    b.seq_flags = PERIPH_SEQ_FIRST | PERIPH_SEQ_POSITIONED;
    b.seg_offset = 0;
    // Probes the final segment; it passes only if all earlier segments are full. Example: g 2000,
    // length 9500, skip 7000 gives h = 3. The probe asks for segment 5, which must hold 1500
    // units; if it does, *skipped is 6000 and *segment is 4.
    const int32_t wanted = static_cast<int32_t>(length / static_cast<uint32_t>(g) + 1);
    b.seg_number = wanted;
    b.host_context = nullptr;
    const int32_t answer = host_call(PERIPH_GET, &b);
    const bool counts = answer == 4 && b.host_error == PERIPH_LAST_SEGMENT &&
                        b.seg_number == wanted &&
                        seg_units(&ws->in_seg) == length % static_cast<uint32_t>(g);
    host_call(PERIPH_CLOSE, &b);
    // Leaves the block set for a fresh sequential read from the start, so the caller's later GETs
    // are not positioned by the probe.
    b.seq_flags = PERIPH_SEQ_FIRST;
    b.seg_number = 0;
    b.host_context = nullptr;
    if (counts) {
        *skipped = static_cast<int32_t>(h * g);
        *segment = static_cast<int32_t>(h + 1);
    }
    return STATUS_OK;
}

// Counts characters under the value's rules, so UTF-8, double-byte and 2-byte units each count as
// one character. The result is stored through store_count.
int32_t adu_19lvch_chrlen(AdfControlBlock *cb, DataValue *value, DataValue *result)
{
    STATUS ms = OK;
    PTR area = QXMEreqmem(0, kCountArea, 1, &ms);
    if (area == nullptr) return aduErrorFcn(cb, E_ADF5600_NO_MEMORY, kUnit, __LINE__, 0);
    int64_t count = 0;
    int32_t status = STATUS_OK;
    // An empty value counts 0 without touching the host; the memory area is freed on every path.
    if (!coupon_empty(value)) {
        DataValue work{};
        work.db_data = area;
        work.db_length = kCountArea;
        status = adu_0lo_setup_workspace(cb, value, &work);
        if (status == STATUS_OK) {
            auto *ws = static_cast<LongValueWorkspace *>(area);
            PeripheralOpBlock block = get_block(ws, value);
            CharStream chars(cb, &block, rules_of(value->db_datatype, value->db_collation), 0);
            unsigned char c[4];
            int32_t len;
            while (chars.next(c, &len)) ++count;
            status = chars.status();
            // A close failure is reported only when counting itself succeeded, so the first error
            // is the one that is kept.
            const int32_t closed = host_call(PERIPH_CLOSE, &block);
            if (status == STATUS_OK && closed != STATUS_OK)
                status = host_failure(cb, block.host_error, kUnit, __LINE__);
        }
    }
    MEfree(area);
    if (status != STATUS_OK) return status;
    store_count(result, count);
    return STATUS_OK;
}

// Returns the 1-based position of the first occurrence at or after start, or 0 when there is none.
// It also returns 0 with STATUS_OK on a host read failure, which is recorded in the error block.
int32_t adu_16lvch_position(AdfControlBlock *cb, DataValue *pattern, DataValue *value,
                            DataValue *start, DataValue *work, DataValue *result)
{
    const int16_t vt = adf_base_type(value->db_datatype);
    if (!(type_stat(cb, vt) & DT_STAT_LARGE_OBJECT))
        return aduErrorFcn(cb, E_ADF2085_LOCATE_PAIR, kUnit, __LINE__, 0);
    if ((vt == ADU_DT_LNVCHR && collation_refused(pattern->db_collation)) ||
        collation_refused(value->db_collation))
        return aduErrorFcn(cb, E_ADF2085_LOCATE_PAIR, kUnit, __LINE__, 0);
    int64_t from = 1;
    // A start below 1 is treated as 1.
    if (start != nullptr) {
        if (int32_t st = read_int(cb, start, "pos start len", &from)) return st;
        from = std::max<int64_t>(from, 1);
    }
    int32_t plen = 0;
    char *paddr = nullptr;
    if (int32_t st = adu_lenaddr(cb, pattern, &plen, &paddr)) return st;
    // An empty pattern is found at position 1, whatever the value and the start.
    if (plen == 0) {
        store_count(result, 1);
        return STATUS_OK;
    }
    const Rules r = rules_of(value->db_datatype, value->db_collation);
    // The pattern's characters and their failure table.
    const auto *pp = reinterpret_cast<const unsigned char *>(paddr);
    std::vector<int32_t> at;  // byte offset of each character, then the end
    // The pattern is split with the value's rules. at[k]..at[k+1] are the bytes of pattern
    // character k, and at[m] equals plen.
    for (int32_t o = 0; o < plen; o += char_width(r, pp + o, pp + plen)) at.push_back(o);
    at.push_back(plen);
    const int64_t m = static_cast<int64_t>(at.size()) - 1;
    auto same = [&](int64_t i, int64_t j) {
        const int32_t li = at[i + 1] - at[i], lj = at[j + 1] - at[j];
        return li == lj && std::memcmp(pp + at[i], pp + at[j], static_cast<size_t>(li)) == 0;
    };
    // fail[i] is the length of the longest proper prefix of the first i+1 characters that is also
    // their suffix; for "abab" the table is 0, 0, 1, 2.
    std::vector<int64_t> fail(static_cast<size_t>(m), 0);
    for (int64_t i = 1, k = 0; i < m; ++i) {
        while (k > 0 && !same(i, k)) k = fail[static_cast<size_t>(k - 1)];
        if (same(i, k)) ++k;
        fail[static_cast<size_t>(i)] = k;
    }
    const int64_t length = coupon_of(value).length_low;
    // last is the final position where a match could begin; for example, length 10 with a
    // 3-character pattern gives last 8.
    const int64_t last = length - m + 1;
    if (length == 0 || length < m || from > last) {
        store_count(result, 0);
        return STATUS_OK;
    }

    if (int32_t st = adu_0lo_setup_workspace(cb, value, work)) return st;
    auto *ws = static_cast<LongValueWorkspace *>(work->db_data);
    seg_collation(ws, value->db_collation);
    int64_t index = 1;  // position of the next character of the text
    int32_t first_segment = 0;
    if (from > 1) {
        int32_t skipped = 0, segment = 0;
        // The skip status is ignored; when no skip happens, reading starts at position 1 from the
        // first segment.
        adu_opz_skip(cb, value, ws, static_cast<int32_t>(std::min<int64_t>(from - 1, INT32_MAX)),
                     &skipped, &segment);
        if (skipped > 0) {
            index += skipped;
            first_segment = segment;
        }
    }
    PeripheralOpBlock block = get_block(ws, value);
    CharStream text(cb, &block, r, first_segment);
    unsigned char c[4];
    int32_t clen;
    int64_t found = 0, j = 0;
    while (text.next(c, &clen)) {
        const int64_t here = index++;
        if (here < from) continue;
        // here - j is where the current partial match begins. With last 8, reaching here 9 while j
        // is 0 means no match can start in the rest of the text.
        if (here - j > last) break;  // the candidate can no longer fit
        auto matches = [&](int64_t k) {
            return at[k + 1] - at[k] == clen &&
                   std::memcmp(pp + at[k], c, static_cast<size_t>(clen)) == 0;
        };
        while (j > 0 && !matches(j)) j = fail[static_cast<size_t>(j - 1)];
        if (matches(j)) ++j;
        if (j == m) {
            // A match ending at position 7 of a 3-character pattern started at position 5.
            found = here - m + 1;
            break;
        }
    }
    if (text.status() != STATUS_OK) found = 0;  // the error block holds the host's code
    // A sequence is closed only if it was opened, since the empty and out-of-range cases above
    // return before any fetch.
    if (text.fetched()) host_call(PERIPH_CLOSE, &block);
    store_count(result, found);
    return STATUS_OK;
}

// Same as adu_16lvch_position with a start of 1.
int32_t adu_15lvch_position(AdfControlBlock *cb, DataValue *pattern, DataValue *value,
                            DataValue *work, DataValue *result)
{
    return adu_16lvch_position(cb, pattern, value, nullptr, work, result);
}

// The text is read through the input segment buffer, the pattern through
// the output one, each with its own get sequence.  A candidate is compared
// from the pattern's first segment; on a mismatch the text goes back to the
// segment holding the candidate and the candidate moves on by one
// character.
int32_t adu_18lvch_position(AdfControlBlock *cb, DataValue *pattern, DataValue *value,
                            DataValue *start, DataValue *work, DataValue *result)
{
    // Pattern and value must be the same large-object type; lengths on both coupons are then in
    // the same units.
    const int16_t vt = adf_base_type(value->db_datatype);
    const int16_t pt = adf_base_type(pattern->db_datatype);
    if (vt != pt || !(type_stat(cb, vt) & DT_STAT_LARGE_OBJECT))
        return aduErrorFcn(cb, E_ADF2085_LOCATE_PAIR, kUnit, __LINE__, 0);
    if ((vt == ADU_DT_LNVCHR && collation_refused(pattern->db_collation)) ||
        collation_refused(value->db_collation))
        return aduErrorFcn(cb, E_ADF2085_LOCATE_PAIR, kUnit, __LINE__, 0);
    int64_t from = 1;
    if (start != nullptr) {
        if (int32_t st = read_int(cb, start, "pos start len", &from)) return st;
        from = std::max<int64_t>(from, 1);
    }
    if (coupon_empty(pattern)) {
        store_count(result, 1);
        return STATUS_OK;
    }
    const int64_t last =
        static_cast<int64_t>(coupon_of(value).length_low) - coupon_of(pattern).length_low + 1;
    if (coupon_empty(value) || last < 1 || from > last) {
        store_count(result, 0);
        return STATUS_OK;
    }
    if (int32_t st = adu_0lo_setup_workspace(cb, value, work)) return st;
    auto *ws = static_cast<LongValueWorkspace *>(work->db_data);
    seg_collation(ws, value->db_collation);
    const Rules r = rules_of(value->db_datatype, value->db_collation);
    PeripheralOpBlock tb = get_block(ws, value);
    // The same segment descriptor pointed at the output buffer, so that pattern reads do not
    // overwrite the text segment that holds the candidate.
    DataValue pseg = ws->in_seg;
    pseg.db_data = ws->out_seg.db_data;
    PeripheralOpBlock pb = get_block(ws, pattern);
    pb.segment_dv = &pseg;

    // One get sequence: its current segment bytes, whether that segment is the last one, and
    // whether the sequence was opened and so needs closing.
    struct Cursor {
        PeripheralOpBlock *block;
        char *p = nullptr, *end = nullptr;
        int32_t last = 0;
        bool used = false;
    };
    Cursor text{&tb}, pat{&pb};
    auto fetch = [&](Cursor &c, int32_t segment) {
        // last is kept only when re-framing the same segment, because adu_getseg then leaves it
        // untouched.
        if (segment == 0 || segment != c.block->seg_number) c.last = 0;
        c.used = true;
        return adu_getseg(cb, c.block, &c.p, &c.end, &c.last, segment);
    };
    int32_t status = fetch(text, 0);
    // The candidate is tracked by segment number and byte offset, and index is its position in
    // units.
    int32_t cand_seg = tb.seg_number;
    int64_t cand_off = 0, index = 1, found = 0;
    // Moves the candidate on by one character; false at the value's end.
    auto advance = [&]() {
        // The comparison may have read past the candidate's segment, so that segment is fetched
        // again first.
        if (status == STATUS_OK && tb.seg_number != cand_seg) status = fetch(text, cand_seg);
        if (status != STATUS_OK) return false;
        const auto *b = reinterpret_cast<const unsigned char *>(text.p);
        const auto *e = reinterpret_cast<const unsigned char *>(text.end);
        // After stepping one character, the loop below moves into later segments while the offset
        // is at the segment end, skipping empty segments too.
        if (cand_off < e - b) cand_off += char_width(r, b + cand_off, e);
        ++index;
        while (cand_off >= e - b) {
            if (text.last) return false;
            status = fetch(text, 0);
            if (status != STATUS_OK) return false;
            cand_seg = tb.seg_number;
            cand_off = 0;
            b = reinterpret_cast<const unsigned char *>(text.p);
            e = reinterpret_cast<const unsigned char *>(text.end);
        }
        return true;
    };
    bool more = status == STATUS_OK;
    while (more && index < from) more = advance();
    while (more && status == STATUS_OK && index <= last) {
        // Compare the pattern with the text from the candidate.
        if (tb.seg_number != cand_seg) status = fetch(text, cand_seg);
        // The pattern is reread from its start for every candidate: sequentially the first time,
        // and by positioning at segment 1 afterwards.
        if (status == STATUS_OK) status = pat.used ? fetch(pat, 1) : fetch(pat, 0);
        if (status != STATUS_OK) break;
        char *tp = text.p + cand_off;
        char *pp = pat.p;
        bool matched = true;
        while (true) {
            // Running out of pattern before any mismatch means every character matched.
            if (pp == pat.end) {
                if (pat.last) break;
                if ((status = fetch(pat, 0)) != STATUS_OK) break;
                pp = pat.p;
                continue;
            }
            // If the text runs out first, later candidates are even shorter and cannot match
            // either, so the search ends.
            if (tp == text.end) {
                if (text.last) {
                    matched = false;
                    more = false;
                    break;
                }
                if ((status = fetch(text, 0)) != STATUS_OK) break;
                tp = text.p;
                continue;
            }
            const auto *a = reinterpret_cast<const unsigned char *>(tp);
            const auto *b = reinterpret_cast<const unsigned char *>(pp);
            const int32_t w = char_width(r, b, reinterpret_cast<const unsigned char *>(pat.end));
            if (char_width(r, a, reinterpret_cast<const unsigned char *>(text.end)) != w ||
                std::memcmp(a, b, static_cast<size_t>(w)) != 0) {
                matched = false;
                break;
            }
            tp += w;
            pp += w;
        }
        if (status != STATUS_OK) break;
        if (matched) {
            found = index;
            break;
        }
        // When the text was exhausted above, more is already false and the candidate is not moved.
        if (more) more = advance();
    }
    if (status != STATUS_OK) found = 0;  // the error block holds the host's code
    if (text.used) host_call(PERIPH_CLOSE, &tb);
    if (pat.used) host_call(PERIPH_CLOSE, &pb);
    store_count(result, found);
    return STATUS_OK;
}

// Same as adu_18lvch_position with a start of 1.
int32_t adu_17lvch_position(AdfControlBlock *cb, DataValue *pattern, DataValue *value,
                            DataValue *work, DataValue *result)
{
    return adu_18lvch_position(cb, pattern, value, nullptr, work, result);
}

}  // extern "C"
