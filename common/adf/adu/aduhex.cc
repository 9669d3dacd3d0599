// Values shown as hexadecimal text, and hexadecimal text read back.
#include <cstdint>
#include <cstring>
#include <memory>

#include "adc.h"
#include "adilen.h"
#include "adires.h"
#include "aduhex.h"
#include "adustr.h"
#include "cm.h"
#include "me.h"

namespace {

constexpr char kUnit[] = "common/adf/adu/aduhex";
constexpr int32_t kDefaultRoom = 1518;  // bytes of a default value kept on the stack

int32_t fail(AdfControlBlock *cb, int32_t code, int32_t line)
{
    return aduErrorFcn(cb, code, kUnit, line, 0);
}

bool is_string_type(int32_t t)
{
    switch (t) {
        case 20:
        case 21:
        case 23:
        case 24:
        case 26:
        case 27:
        case 32:
        case 37:
        case 41: return true;
        default: return false;
    }
}

// The bytes a value shows: the characters of a string type, else every
// byte (a nullable value's null byte aside).
int32_t shown_bytes(AdfControlBlock *cb, const DataValue *v, const unsigned char **p, int32_t *n)
{
    const int32_t t = adf_base_type(v->db_datatype);
    if (is_string_type(t)) {
        char *addr = nullptr;
        int32_t len = 0;
        const int32_t status = adu_lenaddr(cb, v, &len, &addr);
        if (status != STATUS_OK) return status;
        *p = reinterpret_cast<const unsigned char *>(addr);
        *n = len < 0 ? 0 : len;
        return STATUS_OK;
    }
    *p = static_cast<const unsigned char *>(v->db_data);
    *n = v->db_length - (v->db_datatype < 0 ? 1 : 0);
    if (*n < 0 || *p == nullptr) *n = 0;
    return STATUS_OK;
}

// Hexadecimal text walked character by character.
struct HexText {
    const unsigned char *p;
    const unsigned char *end;
    int32_t rules;

    int32_t char_len() const
    {
        const int32_t n = adu_charlen(rules, p);
        return n < 1 ? 1 : (n > end - p ? static_cast<int32_t>(end - p) : n);
    }
    bool at_blank() const { return *p == ' ' || adu_dblblank(p, end, rules == ADU_RULES_UTF8); }
    void skip_blanks()
    {
        while (p < end && at_blank()) p += char_len();
    }
    // The value of the digit at p, or -1.  Only single-byte characters
    // are digits: the value is computed from the character's byte.
    int32_t digit() const
    {
        if (p >= end) return -1;
        return digit_values()[*p];
    }

    // Digit values of the bytes by their attribute words (bit 0x800 a
    // hexadecimal digit; 0x8 decimal, else 0x1 upper case, else lower
    // case; bytes from 0x80 are never digits), kept per thread for the
    // installation's current table.
    static const int8_t *digit_values()
    {
        thread_local const uint16_t *table = nullptr;
        thread_local int8_t values[0x100];
        if (table != CM_AttrTab || table == nullptr) {
            std::memset(values, -1, sizeof values);
            for (int32_t b = 0; b < 0x80; ++b) {
                const u_char c = static_cast<u_char>(b);
                const uint16_t attr = CM_AttrTab != nullptr ? CM_AttrTab[b] : CMattr(&c);
                if (!(attr & 0x800))
                    values[b] = -1;
                else if (attr & 0x8)
                    values[b] = static_cast<int8_t>(b - 0x30);
                else if (attr & 0x1)
                    values[b] = static_cast<int8_t>(b - 55);
                else
                    values[b] = static_cast<int8_t>(b - 87);
            }
            table = CM_AttrTab;
        }
        return values;
    }
};

HexText text_of(const DataValue *v, const unsigned char *p, int32_t n)
{
    return {p, p + n, adu_is_utf8_data(v) ? ADU_RULES_UTF8 : adu_install_rules()};
}

// An integer operand of 1, 2, 4 or 8 bytes (the 8-byte form through its
// low 32 bits); false when missing, NULL or of another type or length.
bool read_size(const DataValue *size, int64_t *out)
{
    if (size == nullptr || size->db_data == nullptr) return false;
    if (adf_base_type(size->db_datatype) != 30) return false;
    int32_t len = size->db_length;
    if (size->db_datatype < 0) {
        if (adf_is_null(size)) return false;
        --len;
    }
    const void *d = size->db_data;
    switch (len) {
        case 1: {
            int8_t x;
            std::memcpy(&x, d, 1);
            *out = x;
            return true;
        }
        case 2: {
            int16_t x;
            std::memcpy(&x, d, 2);
            *out = x;
            return true;
        }
        case 4: {
            int32_t x;
            std::memcpy(&x, d, 4);
            *out = x;
            return true;
        }
        case 8: {
            int64_t x;
            std::memcpy(&x, d, 8);
            *out = static_cast<int32_t>(static_cast<uint32_t>(x));
            return true;
        }
        default: return false;
    }
}

}  // namespace

extern "C" const char adu_hexchars[17] = "0123456789ABCDEF";

extern "C" int32_t adu_hex(AdfControlBlock *cb, DataValue *value, DataValue *result)
{
    auto *out = static_cast<unsigned char *>(result->db_data);
    const int32_t room = result->db_length - 2;
    if (out == nullptr || room < 0) return fail(cb, E_ADF2005_BAD_DTLEN, __LINE__);
    const unsigned char *p = nullptr;
    int32_t n = 0;
    const int32_t status = shown_bytes(cb, value, &p, &n);
    if (status != STATUS_OK) return status;
    int64_t digits = 2 * static_cast<int64_t>(n);
    if (digits > room) digits = room & ~1;
    const int32_t bytes = static_cast<int32_t>(digits / 2);
    const int32_t t = adf_base_type(value->db_datatype);
    const bool reversed = t == 5 || t == 30 || t == 31;
    unsigned char *d = out + 2;
    for (int32_t i = 0; i < bytes; ++i) {
        const unsigned char b = reversed ? p[n - 1 - i] : p[i];
        *d++ = static_cast<unsigned char>(adu_hexchars[b >> 4]);
        *d++ = static_cast<unsigned char>(adu_hexchars[b & 0xF]);
    }
    const uint16_t count = static_cast<uint16_t>(digits);
    std::memcpy(out, &count, 2);
    return STATUS_OK;
}

extern "C" int32_t adu_xhex(AdfControlBlock *cb, DataValue *value, DataValue *size,
                            DataValue *result)
{
    int32_t status = adu_hex(cb, value, result);
    if (status & 1) return status;
    int64_t limit = 0;
    if (!read_size(size, &limit) || limit < 0) return fail(cb, E_ADF2005_BAD_DTLEN, __LINE__);
    auto *out = static_cast<unsigned char *>(result->db_data);
    uint16_t count;
    std::memcpy(&count, out, 2);
    int32_t d = count;
    // The literal must fit both the size asked for and the result itself.
    if (limit > result->db_length - 2) limit = result->db_length - 2;
    status = STATUS_OK;
    if (d + 2 >= limit) {
        if (cb->string_truncation == ADF_TRUNC_ERROR)
            return fail(cb, E_ADF2005_BAD_DTLEN, __LINE__);
        if (cb->string_truncation == ADF_TRUNC_WARN) {
            fail(cb, E_ADF2005_BAD_DTLEN, __LINE__);
            status = STATUS_OK;
        }
        if (limit < 3) return fail(cb, E_ADF2005_BAD_DTLEN, __LINE__);
        d = static_cast<int32_t>(limit - 3);
    }
    d &= ~1;
    unsigned char *text = out + 2;
    std::memmove(text + 2, text, static_cast<size_t>(d));
    text[0] = 'X';
    text[1] = '\'';
    text[d + 2] = '\'';
    if (d + 3 < limit) text[d + 3] = '\0';
    count = static_cast<uint16_t>(d + 3);
    std::memcpy(out, &count, 2);
    result->db_length = d + 5;
    return status;
}

extern "C" int32_t adu_xhex_helper(AdfControlBlock *cb, DataValue *value, DataValue *result,
                                   int32_t byte_count)
{
    int16_t opid = 0;
    int32_t status = adi_opid(cb, "xhex", &opid);
    if (status != STATUS_OK) return status;
    ResolveBlock rb{};
    rb.rb_opid = opid;
    rb.rb_numargs = 2;
    rb.rb_dtargs[0] = value->db_datatype;
    rb.rb_dtargs[1] = 30;
    status = adi_resolve(cb, &rb, 0);
    if (status != STATUS_OK) return status;
    if (rb.rb_fidesc == nullptr) return fail(cb, E_ADF9999_INTERNAL, __LINE__);
    int32_t wanted = byte_count < 0 ? 0 : (byte_count > 0x3FFFFFF0 ? 0x3FFFFFF0 : byte_count);
    wanted = 2 * wanted + 3;
    DataValue count_dv{};
    count_dv.db_data = &wanted;
    count_dv.db_length = 4;
    count_dv.db_datatype = 30;
    DataValue *operands[2] = {value, &count_dv};
    DataValue length{};
    length.db_datatype = rb.rb_fidesc->fi_dtresult;
    status = adi_0calclen(cb, &rb.rb_fidesc->fi_lenspec, 2, operands, 0, &length);
    if (status != STATUS_OK) return status;
    int32_t size = length.db_length;
    DataValue size_dv{};
    size_dv.db_data = &size;
    size_dv.db_length = 4;
    size_dv.db_datatype = 30;
    return adu_xhex(cb, value, &size_dv, result);
}

extern "C" int32_t adu_hxnum(AdfControlBlock *cb, DataValue *text, DataValue *result)
{
    const unsigned char *p = nullptr;
    int32_t n = 0;
    int32_t status = shown_bytes(cb, text, &p, &n);
    if (status != STATUS_OK) return status;
    HexText h = text_of(text, p, n);
    h.skip_blanks();
    uint64_t acc = 0;
    int32_t digits = 0;
    for (int32_t v; (v = h.digit()) >= 0; ++h.p) {
        // Counted before the shift: a seventeenth digit is refused, never
        // shifted out of the accumulator.
        if (++digits > 16) return fail(cb, E_ADF1121_HEX_TOO_LONG, __LINE__);
        acc = acc * 16 + static_cast<uint64_t>(v);
    }
    h.skip_blanks();
    if (h.p < h.end) return fail(cb, E_ADF5007_BAD_HEX, __LINE__);
    const int32_t len = result->db_length - (result->db_datatype < 0 ? 1 : 0);
    switch (len) {
        case 1: {
            const uint8_t x = static_cast<uint8_t>(acc);
            std::memcpy(result->db_data, &x, 1);
            break;
        }
        case 2: {
            const uint16_t x = static_cast<uint16_t>(acc);
            std::memcpy(result->db_data, &x, 2);
            break;
        }
        case 4: {
            const uint32_t x = static_cast<uint32_t>(acc);
            std::memcpy(result->db_data, &x, 4);
            break;
        }
        case 8: std::memcpy(result->db_data, &acc, 8); break;
        default: return fail(cb, E_ADF9999_INTERNAL, __LINE__);
    }
    return STATUS_OK;
}

extern "C" int32_t adu_unhex(AdfControlBlock *cb, DataValue *text, DataValue *result)
{
    auto *out = static_cast<unsigned char *>(result->db_data);
    const int32_t room = result->db_length - (result->db_datatype < 0 ? 1 : 0) - 2;
    if (out == nullptr || room < 0) return fail(cb, E_ADF2005_BAD_DTLEN, __LINE__);
    std::memset(out, 0, 2);
    const unsigned char *p = nullptr;
    int32_t n = 0;
    int32_t status = shown_bytes(cb, text, &p, &n);
    if (status != STATUS_OK) return status;
    HexText h = text_of(text, p, n);
    h.skip_blanks();
    // X'...': the digits between the apostrophes.
    if (h.end - h.p > 2 && (*h.p == 'X' || *h.p == 'x') && h.p[1] == '\'' && h.end[-1] == '\'') {
        h.p += 2;
        --h.end;
    }
    // Every character must be a digit and digits are single bytes, so an
    // odd number of bytes is an odd number of digits or a character that is
    // none (both 0x25007); a byte of 0x80 or more fails in the pairs below.
    if ((h.end - h.p) & 1) return fail(cb, E_ADF5007_BAD_HEX, __LINE__);
    int32_t written = 0;
    int32_t wanted = 0;
    const unsigned char *cut_at = nullptr;
    // A private copy of the digit table: the result's bytes cannot alias it.
    int8_t values[0x100];
    std::memcpy(values, HexText::digit_values(), sizeof values);
    auto value_of = [&values](unsigned char c) { return static_cast<int32_t>(values[c]); };
    const int32_t pairs = static_cast<int32_t>(h.end - h.p) / 2;
    const int32_t fit = pairs < room ? pairs : room;
    {
        const unsigned char *src = h.p;
        unsigned char *dst = out + 2;
        int32_t bad = 0;
        for (int32_t i = 0; i < fit; ++i) {
            const int32_t hi = value_of(src[2 * i]), lo = value_of(src[2 * i + 1]);
            bad |= hi | lo;
            dst[i] = static_cast<unsigned char>(hi << 4 | lo);
        }
        if (bad < 0) {
            std::memset(out, 0, 2);
            return fail(cb, E_ADF5007_BAD_HEX, __LINE__);
        }
        written = fit;
        h.p += 2 * fit;
    }
    wanted = written;
    if (h.p < h.end) cut_at = h.p;
    for (; h.p < h.end; h.p += 2, ++wanted)
        if ((value_of(h.p[0]) | value_of(h.p[1])) < 0) return fail(cb, E_ADF5007_BAD_HEX, __LINE__);
    const uint16_t count = static_cast<uint16_t>(written);
    std::memcpy(out, &count, 2);
    if (wanted > written) {
        // The bytes that do not fit follow the session's truncation rule
        // for byte results; the part that fits is kept.
        const int32_t left = wanted - written;
        std::unique_ptr<unsigned char[]> tail(new (std::nothrow) unsigned char[left]);
        if (!tail) return fail(cb, E_ADF2042_MEMALLOC, __LINE__);
        HexText t{cut_at, h.end, h.rules};
        for (int32_t i = 0; i < left; ++i, t.p += 2) {
            const int32_t hi = t.digit();
            HexText u{t.p + 1, h.end, h.rules};
            tail[i] = static_cast<unsigned char>(hi << 4 | u.digit());
        }
        status = adu_trunc_apply(cb, ADU_TRUNC_MOVE_BYTE, tail.get(), left, p, n, nullptr);
        if (status != STATUS_OK) return status;
    }
    return STATUS_OK;
}

extern "C" int32_t adu_unhex_defvalue(AdfControlBlock *cb, DataValue *text, DataValue *target)
{
    const unsigned char *p = nullptr;
    int32_t n = 0;
    int32_t status = shown_bytes(cb, text, &p, &n);
    if (status != STATUS_OK) return status;
    // A work value sized from the text: on the stack up to 1518 bytes,
    // above that from memory released on every path.
    const int32_t need = n / 2 + 1;
    alignas(8) unsigned char local[2 + kDefaultRoom];
    std::unique_ptr<unsigned char[]> heap;
    unsigned char *area = local;
    int32_t room = kDefaultRoom;
    if (need > kDefaultRoom) {
        heap.reset(new (std::nothrow) unsigned char[static_cast<size_t>(need) + 2]);
        if (!heap) return fail(cb, E_ADF2042_MEMALLOC, __LINE__);
        area = heap.get();
        room = need > 65533 ? 65533 : need;
    }
    DataValue work{};
    work.db_data = area;
    work.db_length = room + 2;
    work.db_datatype = 24;
    status = adu_unhex(cb, text, &work);
    if (status != STATUS_OK) return status;
    uint16_t count;
    std::memcpy(&count, area, 2);
    work.db_length = count + 2;
    return adc_cvinto(cb, &work, target);
}
