// Bit and byte functions on binary values. The bit_ functions treat their
// operands as unsigned numbers aligned at their last byte, the byte_
// functions align them at their first byte.

#include "adubits.h"

#include <cstring>
#include <utility>

#include "aduipdt.h"
#include "adustr.h"
#include "bt.h"
#include "cm.h"

namespace {

constexpr char kUnit[] = "common/adf/adu/adubitfn";

int32_t fail(AdfControlBlock *cb, int32_t code, int line)
{
    return aduErrorFcn(cb, code, kUnit, line, 0);
}

// This is the stored db_datatype as an unsigned value. The checks in this file compare it without
// taking a base type.
uint16_t type_of(const DataValue *v) { return static_cast<uint16_t>(v->db_datatype); }

bool is_bytes(uint16_t t) { return t == ADU_DT_BYTE || t == ADU_DT_VBYTE; }

// An operand's bytes: byte varying values their count and the bytes after
// it, the other types their whole length.
struct Bytes {
    const unsigned char *p;
    int32_t n;
};

// Fails on null data, on a byte varying value shorter than its 2-byte count, or on a count larger
// than the bytes after it: a db_length of 10 allows a count of at most 8.
bool bytes_of(const DataValue *v, Bytes *b)
{
    if (v->db_data == nullptr) return false;
    const auto *p = static_cast<const unsigned char *>(v->db_data);
    if (type_of(v) == ADU_DT_VBYTE) {
        if (v->db_length < 2) return false;
        uint16_t count;
        std::memcpy(&count, p, 2);
        if (count > v->db_length - 2) return false;
        *b = {p + 2, count};
    } else {
        *b = {p, v->db_length};
    }
    return true;
}

enum class Op { And, Or, Xor };

// Applies op to n bytes of a and b, writing into out. The qxBT routines take a count of bits,
// hence 8 * n.
void combine(Op op, int32_t n, const unsigned char *a, const unsigned char *b, unsigned char *out)
{
    const auto *ca = reinterpret_cast<const char *>(a);
    const auto *cb = reinterpret_cast<const char *>(b);
    auto *co = reinterpret_cast<char *>(out);
    switch (op) {
        case Op::And: qxBTand3(8 * n, ca, cb, co); break;
        case Op::Or: qxBTor3(8 * n, ca, cb, co); break;
        case Op::Xor: qxBTxor3(8 * n, ca, cb, co); break;
    }
}

// The operands and the result's room of a two-operand bit or byte function.
struct Operands {
    Bytes a, b;
    unsigned char *out;  // the result's first byte after any count
    int32_t room;        // L: bytes the result offers
    bool counted;        // byte varying result
    // Integer operands widened to the result's length.
    unsigned char wide_a[8], wide_b[8];
};

// Accepts three byte or byte varying values in any mix, or three values that are all ADU_DT_UUID,
// ADU_DT_IPV4, ADU_DT_IPV6 or ADU_DT_INTEGER. It then fills o with the operand bytes, where the
// result's bytes start, and the room.
int32_t take_operands(AdfControlBlock *cb, DataValue *first, DataValue *second, DataValue *result,
                      Operands *o, int line)
{
    const uint16_t t1 = type_of(first), t2 = type_of(second), tr = type_of(result);
    const bool binary = is_bytes(t1) && is_bytes(t2) && is_bytes(tr);
    const bool same =
        t1 == t2 && t2 == tr &&
        (t1 == ADU_DT_UUID || t1 == ADU_DT_IPV4 || t1 == ADU_DT_IPV6 || t1 == ADU_DT_INTEGER);
    if (!binary && !same) return fail(cb, E_ADF9999_INTERNAL, line);
    if (!bytes_of(first, &o->a) || !bytes_of(second, &o->b) || result->db_data == nullptr)
        return fail(cb, E_ADF9999_INTERNAL, line);
    o->counted = tr == ADU_DT_VBYTE;
    o->out = static_cast<unsigned char *>(result->db_data) + (o->counted ? 2 : 0);
    o->room = result->db_length - (o->counted ? 2 : 0);
    const int32_t longer = o->a.n > o->b.n ? o->a.n : o->b.n;
    // A byte varying result gets no more room than the longer operand, so its count becomes that
    // operand's length: operands of 3 and 5 bytes into a 20-byte byte varying give a 5-byte
    // result.
    if (o->counted && o->room > longer) o->room = longer;
    if (t1 == ADU_DT_INTEGER) {
        // A narrower integer is copied and followed by zero bytes up to the
        // result's length.
        if (o->room > 8) return fail(cb, E_ADF9999_INTERNAL, line);
        // Example: a 2-byte operand with a room of 4 becomes its two bytes followed by two zero
        // bytes. The operand then points at wide_a or wide_b inside o, so o must outlive its use.
        for (auto [bytes, wide] : {std::pair{&o->a, o->wide_a}, std::pair{&o->b, o->wide_b}}) {
            if (bytes->n < o->room) {
                std::memset(wide, 0, 8);
                std::memcpy(wide, bytes->p, static_cast<size_t>(bytes->n));
                *bytes = {wide, o->room};
            }
        }
    }
    // Every operand must fit the room. The writers below pad with room - longer.n bytes, which
    // cannot be negative once this check passes.
    if (o->room < o->a.n || o->room < o->b.n || o->room < 0)
        return fail(cb, E_ADF9999_INTERNAL, line);
    return STATUS_OK;
}

// Stores n as the 2-byte count at the start of a byte varying result.
void set_count(DataValue *result, int32_t n)
{
    const auto count = static_cast<uint16_t>(n);
    std::memcpy(result->db_data, &count, 2);
}

// Aligned at the last byte.
int32_t bitwise(AdfControlBlock *cb, Op op, DataValue *first, DataValue *second, DataValue *result,
                int line)
{
    Operands o;
    if (int32_t s = take_operands(cb, first, second, result, &o, line)) return s;
    // The shorter operand counts as zeros in front. Only the last shared bytes of both are
    // combined, and the lead bytes come from the longer operand alone.
    const Bytes &longer = o.a.n >= o.b.n ? o.a : o.b;
    const int32_t shared = o.a.n < o.b.n ? o.a.n : o.b.n;
    // Example: a of 3 bytes and b of 1 byte under Or give shared 1 and lead 2, so out holds a[0],
    // a[1] and a[2]|b[0].
    const int32_t lead = longer.n - shared;
    unsigned char work[2 * 64];
    unsigned char *tmp = nullptr;
    // The result may share memory with an operand: build it aside first.
    unsigned char *out = longer.n <= static_cast<int32_t>(sizeof work)
                             ? work
                             : (tmp = new unsigned char[static_cast<size_t>(longer.n)]);
    combine(op, shared, o.a.p + (o.a.n - shared), o.b.p + (o.b.n - shared), out + lead);
    // Under And, the zeros standing in for the shorter operand clear the lead. Or and Xor keep the
    // longer operand's bytes unchanged.
    if (op == Op::And)
        std::memset(out, 0, static_cast<size_t>(lead));
    else
        std::memcpy(out, longer.p, static_cast<size_t>(lead));
    // The result is right-aligned in the room with zeros in front: a room of 5 with the 3-byte
    // example gives two zero bytes, then the three bytes.
    std::memset(o.out, 0, static_cast<size_t>(o.room - longer.n));
    std::memcpy(o.out + (o.room - longer.n), out, static_cast<size_t>(longer.n));
    // tmp is null when the work area was used, and delete[] on null does nothing.
    delete[] tmp;
    // For byte varying, longer.n equals the room, because take_operands capped the room at it.
    if (o.counted) set_count(result, longer.n);
    return STATUS_OK;
}

// Aligned at the first byte.
int32_t bytewise(AdfControlBlock *cb, Op op, DataValue *first, DataValue *second, DataValue *result,
                 int line)
{
    Operands o;
    if (int32_t s = take_operands(cb, first, second, result, &o, line)) return s;
    // Operands are lined up at their first bytes, and the shorter one counts as zeros after its
    // end.
    const Bytes &longer = o.a.n >= o.b.n ? o.a : o.b;
    const int32_t shared = o.a.n < o.b.n ? o.a.n : o.b.n;
    unsigned char work[2 * 64];
    unsigned char *tmp = nullptr;
    unsigned char *out = longer.n <= static_cast<int32_t>(sizeof work)
                             ? work
                             : (tmp = new unsigned char[static_cast<size_t>(longer.n)]);
    // Example: a of 3 bytes and b of 1 byte under Xor give out as a[0]^b[0], a[1], a[2].
    combine(op, shared, o.a.p, o.b.p, out);
    if (op == Op::And)
        std::memset(out + shared, 0, static_cast<size_t>(longer.n - shared));
    else
        std::memcpy(out + shared, longer.p + shared, static_cast<size_t>(longer.n - shared));
    // The result is left-aligned, and the room after it is zeroed.
    std::memcpy(o.out, out, static_cast<size_t>(longer.n));
    std::memset(o.out + longer.n, 0, static_cast<size_t>(o.room - longer.n));
    delete[] tmp;
    if (o.counted) set_count(result, longer.n);
    return STATUS_OK;
}

// A signed integer operand of 1, 2, 4 or 8 bytes; false for another width.
bool read_integer(const DataValue *v, int64_t *out)
{
    switch (v->db_length) {
        case 1: *out = *static_cast<const int8_t *>(v->db_data); return true;
        case 2: {
            int16_t x;
            std::memcpy(&x, v->db_data, 2);
            *out = x;
            return true;
        }
        case 4: {
            int32_t x;
            std::memcpy(&x, v->db_data, 4);
            *out = x;
            return true;
        }
        case 8: {
            int64_t x;
            std::memcpy(&x, v->db_data, 8);
            *out = x;
            return true;
        }
        default: return false;
    }
}

// Stores value in the result's width of 1, 2, 4 or 8 bytes, narrowing it by a cast. Any other
// width returns false.
bool write_integer(DataValue *v, int64_t value)
{
    switch (v->db_length) {
        case 1: *static_cast<int8_t *>(v->db_data) = static_cast<int8_t>(value); return true;
        case 2: {
            const auto x = static_cast<int16_t>(value);
            std::memcpy(v->db_data, &x, 2);
            return true;
        }
        case 4: {
            const auto x = static_cast<int32_t>(value);
            std::memcpy(v->db_data, &x, 4);
            return true;
        }
        case 8: std::memcpy(v->db_data, &value, 8); return true;
        default: return false;
    }
}

// The attribute word and byte length of the character at p.
uint16_t attributes(const unsigned char *p, const unsigned char *end, int32_t *length)
{
    const unsigned char c = *p;
    if (CM_isUTF8 && c >= 0x80) {
        // The lead byte gives the length: 2 from 0xC0, 3 from 0xE0, 4 from 0xF0, and 1 for a
        // continuation byte. The length is cut to the bytes left, so the property read stays
        // inside the text.
        int32_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (n > end - p) n = static_cast<int32_t>(end - p);
        *length = n;
        return cmu_getutf8property(p, n);
    }
    if (CM_isDBL && !CM_isUTF8 && (CM_AttrTab[c] & CM_A_DBL1) && end - p >= 2) {
        *length = 2;
        return 0;  // a double-byte character is neither a digit nor a separator here
    }
    *length = 1;
    // A single-byte character takes its attributes from CM_AttrTab.
    return CM_AttrTab[c];
}

}  // namespace

extern "C" int32_t adu_bit_and(AdfControlBlock *cb, DataValue *first, DataValue *second,
                               DataValue *result)
{
    return bitwise(cb, Op::And, first, second, result, __LINE__);
}

extern "C" int32_t adu_bit_or(AdfControlBlock *cb, DataValue *first, DataValue *second,
                              DataValue *result)
{
    return bitwise(cb, Op::Or, first, second, result, __LINE__);
}

extern "C" int32_t adu_bit_xor(AdfControlBlock *cb, DataValue *first, DataValue *second,
                               DataValue *result)
{
    return bitwise(cb, Op::Xor, first, second, result, __LINE__);
}

extern "C" int32_t adu_byte_and(AdfControlBlock *cb, DataValue *first, DataValue *second,
                                DataValue *result)
{
    return bytewise(cb, Op::And, first, second, result, __LINE__);
}

extern "C" int32_t adu_byte_or(AdfControlBlock *cb, DataValue *first, DataValue *second,
                               DataValue *result)
{
    return bytewise(cb, Op::Or, first, second, result, __LINE__);
}

extern "C" int32_t adu_byte_xor(AdfControlBlock *cb, DataValue *first, DataValue *second,
                                DataValue *result)
{
    return bytewise(cb, Op::Xor, first, second, result, __LINE__);
}

// The carry out of the first byte is lost; a byte varying result keeps the
// count L all the same, as a byte result keeps its length.
extern "C" int32_t adu_bit_add(AdfControlBlock *cb, DataValue *first, DataValue *second,
                               DataValue *result)
{
    Operands o;
    if (int32_t s = take_operands(cb, first, second, result, &o, __LINE__)) return s;
    const Bytes longer = o.a.n >= o.b.n ? o.a : o.b;
    const Bytes shorter = o.a.n >= o.b.n ? o.b : o.a;
    unsigned char work[2 * 64];
    unsigned char *tmp = nullptr;
    unsigned char *out = o.room <= static_cast<int32_t>(sizeof work)
                             ? work
                             : (tmp = new unsigned char[static_cast<size_t>(o.room)]);
    // The shorter operand is placed right-aligned in the room with zeros in front. The longer one
    // is then added to it from the last byte, carrying into the byte above.
    std::memset(out, 0, static_cast<size_t>(o.room - shorter.n));
    std::memcpy(out + (o.room - shorter.n), shorter.p, static_cast<size_t>(shorter.n));
    unsigned carry = 0;
    // i counts bytes from the end, and bytes in front of the longer operand count as zero.
    // Example: 0x01FF plus 0x01 in a room of 2 starts as 00 01. The last bytes sum to 0x100,
    // stored as 00 with carry 1; the first bytes give 0+1+1, so the result is 02 00.
    for (int32_t i = 1; i <= o.room; ++i) {
        const unsigned add = i <= longer.n ? longer.p[longer.n - i] : 0u;
        const unsigned sum = out[o.room - i] + add + carry;
        out[o.room - i] = static_cast<unsigned char>(sum);
        carry = sum > 255 ? 1 : 0;
    }
    std::memcpy(o.out, out, static_cast<size_t>(o.room));
    delete[] tmp;
    // The count is the whole room. For byte varying, take_operands capped that room at the longer
    // operand's length.
    if (o.counted) set_count(result, o.room);
    return STATUS_OK;
}

extern "C" int32_t adu_bit_not(AdfControlBlock *cb, DataValue *value, DataValue *result)
{
    const uint16_t tv = type_of(value), tr = type_of(result);
    // The types must match, except that byte varying may go into byte. Only byte types, uuid,
    // IPv4, IPv6 and integer are accepted.
    const bool fits = tv == tr || (tv == ADU_DT_VBYTE && tr == ADU_DT_BYTE);
    if (!fits || !(is_bytes(tv) || tv == ADU_DT_UUID || tv == ADU_DT_IPV4 || tv == ADU_DT_IPV6 ||
                   tv == ADU_DT_INTEGER))
        return fail(cb, E_ADF9999_INTERNAL, __LINE__);
    Bytes v;
    if (!bytes_of(value, &v) || result->db_data == nullptr)
        return fail(cb, E_ADF9999_INTERNAL, __LINE__);
    const bool counted = tr == ADU_DT_VBYTE;
    auto *out = static_cast<unsigned char *>(result->db_data) + (counted ? 2 : 0);
    int32_t room = result->db_length - (counted ? 2 : 0);
    // As in take_operands, a byte varying result is held to the value's length, and a fixed result
    // must be at least that long.
    if (counted && room > v.n) room = v.n;
    if (room < v.n) return fail(cb, E_ADF9999_INTERNAL, __LINE__);
    unsigned char work[64];
    unsigned char *tmp = nullptr;
    // The inverted bytes are built in work or tmp and copied afterward, so the result is written
    // only after the whole value has been read.
    unsigned char *inv = v.n <= static_cast<int32_t>(sizeof work)
                             ? work
                             : (tmp = new unsigned char[static_cast<size_t>(v.n)]);
    qxBTnot2(8 * v.n, reinterpret_cast<const char *>(v.p), reinterpret_cast<char *>(inv));
    // The inverted bytes are right-aligned with zeros in front: a 2-byte value into a 4-byte byte
    // result gives 00 00, then the two inverted bytes.
    std::memset(out, 0, static_cast<size_t>(room - v.n));
    std::memcpy(out + (room - v.n), inv, static_cast<size_t>(v.n));
    delete[] tmp;
    if (counted) set_count(result, v.n);
    return STATUS_OK;
}

extern "C" int32_t adu_intextract(AdfControlBlock *cb, DataValue *bytes, DataValue *n,
                                  DataValue *result)
{
    // The result is the byte at the 1-based position n as a number from 0 to 255, or 0 when n is
    // below 1 or past the count. For the bytes 41 FF, n = 2 gives 255 and n = 3 gives 0.
    int64_t index = 0;
    if (!read_integer(n, &index))
        return aduErrorFcn(cb, E_ADF9998_INTERNAL_TEXT, kUnit, __LINE__, 2, 0,
                           "intextract count length");
    // An 8-byte position is held to the 32-bit range, and a position out of range still gives 0.
    if (n->db_length == 8) {
        if (index > INT32_MAX) index = INT32_MAX;
        if (index < INT32_MIN) index = INT32_MIN;
    }
    int32_t count = 0;
    char *address = nullptr;
    if (int32_t s = adu_5strcount(cb, bytes, &count)) return s;
    if (int32_t s = adu_3straddr(cb, bytes, &address)) return s;
    int64_t answer = 0;
    if (index >= 1 && index <= count) answer = static_cast<unsigned char>(address[index - 1]);
    if (!write_integer(result, answer)) return fail(cb, E_ADF9999_INTERNAL, __LINE__);
    return STATUS_OK;
}

// The address is built in a work area and stored only when the whole text
// is valid; every byte is checked against the room before it is written.
extern "C" int32_t adu_ipaddr(AdfControlBlock *cb, DataValue *text, DataValue *result)
{
    const uint16_t tt = type_of(text), tr = type_of(result);
    const bool text_ok =
        tt == ADU_DT_C || tt == ADU_DT_CHAR || tt == ADU_DT_VARCHAR || tt == ADU_DT_TEXT;
    // The result is either a 4-byte byte value, or an 18-byte byte varying value: 2 bytes of count
    // plus 16 of address.
    const bool to_byte = tr == ADU_DT_BYTE && result->db_length == 4;
    const bool to_vbyte = tr == ADU_DT_VBYTE && result->db_length == 18;
    if (!text_ok || !(to_byte || to_vbyte)) return fail(cb, E_ADF5001_BAD_STRING_TYPE, __LINE__);
    int32_t length = 0;
    char *address = nullptr;
    if (int32_t s = adu_lenaddr(cb, text, &length, &address)) return s;
    const auto *start = reinterpret_cast<const unsigned char *>(address);
    const unsigned char *end = start + length;
    // Any colon makes the text IPv6, 16 bytes long, which only the byte varying result can take.
    // Otherwise the text is read as dotted decimal of 4 bytes.
    const bool v6 = adu_ip_find(address, length, ':') != nullptr;
    const int32_t expected = v6 ? 16 : 4;
    if (v6 && !to_vbyte) return fail(cb, E_ADF5001_BAD_STRING_TYPE, __LINE__);

    unsigned char out[16] = {};
    // written counts the bytes in out. compress is where a "::" stood in out, or -1 until one is
    // seen. parts counts dotted parts, and digits counts the digits of the current group.
    int32_t written = 0, colons = 0, compress = -1, parts = 0, digits = 0;
    bool v4 = !v6;  // reading dotted decimal (also after an IPv6 prefix)
    bool embedded = false;
    uint32_t group = 0;
    // This points just past the latest colon, where an embedded IPv4 address would start.
    const unsigned char *after_colon = nullptr;
    // put appends a group of 1 or 2 bytes, high byte first, and fails rather than write past the
    // expected length.
    auto put = [&](uint32_t value, int width) {
        if (written + width > expected) return false;
        if (width == 2) out[written++] = static_cast<unsigned char>(value >> 8);
        out[written++] = static_cast<unsigned char>(value);
        return true;
    };
    const unsigned char *p = start;
    while (p < end) {
        int32_t n = 1;
        const uint16_t attr = attributes(p, end, &n);
        const unsigned char c = *p;
        // Groups are decimal in dotted parts and hex in IPv6 groups. A group fails as soon as it
        // grows past 255 or 0xFFFF.
        if (n == 1 && (attr & CM_A_XDIGIT)) {
            const bool letter = !(c >= '0' && c <= '9');
            if (letter && v4) return fail(cb, E_ADF5008_BAD_ADDRESS, __LINE__);
            const uint32_t d = letter ? static_cast<uint32_t>((c | 0x20) - 'a' + 10) : c - '0';
            group = group * (v4 ? 10 : 16) + d;
            if (group > (v4 ? 255u : 0xFFFFu)) return fail(cb, E_ADF5008_BAD_ADDRESS, __LINE__);
            ++digits;
            ++p;
            continue;
        }
        // Any other character must be a single byte of ASCII punctuation.
        if (n != 1 || !(attr & CM_A_ASCII_PUNCT)) return fail(cb, E_ADF5008_BAD_ADDRESS, __LINE__);
        if (c == '.') {
            if (!v4) {
                // An IPv4 address in place of the last two groups.
                if (colons < 2) return fail(cb, E_ADF5008_BAD_ADDRESS, __LINE__);
                v4 = embedded = true;
                p = after_colon;
                group = 0;
                digits = 0;
                continue;
            }
            if (digits == 0 || !put(group, 1)) return fail(cb, E_ADF5008_BAD_ADDRESS, __LINE__);
            ++parts;
            group = 0;
            digits = 0;
        } else if (c == ':' && !v4) {
            // An empty group is allowed only beside another colon. The second colon of a "::"
            // records where it stood, and a second "::" fails. In "::1", the first colon passes
            // because a colon follows it, and the second sets compress to 0.
            const bool prev_colon = p > start && p[-1] == ':';
            const bool next_colon = p + 1 < end && p[1] == ':';
            if (digits > 0) {
                if (!put(group, 2)) return fail(cb, E_ADF5008_BAD_ADDRESS, __LINE__);
            } else if (!prev_colon && !next_colon) {
                return fail(cb, E_ADF5008_BAD_ADDRESS, __LINE__);
            }
            if (prev_colon) {
                if (compress >= 0) return fail(cb, E_ADF5008_BAD_ADDRESS, __LINE__);
                compress = written;
            }
            ++colons;
            group = 0;
            digits = 0;
            after_colon = p + 1;
        } else if (c == '%' && v6) {
            // Only digits may follow a zone mark, and the zone is not stored.
            for (const unsigned char *q = p + 1; q < end; ++q)
                if (*q < '0' || *q > '9') return fail(cb, E_ADF5008_BAD_ADDRESS, __LINE__);
            break;  // the zone is ignored
        } else {
            return fail(cb, E_ADF5008_BAD_ADDRESS, __LINE__);
        }
        ++p;
    }
    // The last group.
    if (v4) {
        if (digits == 0 || !put(group, 1)) return fail(cb, E_ADF5008_BAD_ADDRESS, __LINE__);
        ++parts;
        if (embedded) {
            // After an IPv6 prefix, the IPv4 part must have all four parts.
            if (parts != 4) return fail(cb, E_ADF5008_BAD_ADDRESS, __LINE__);
        } else if (parts < 4) {
            // 10.1 is 10.0.0.1: the last part goes to the fourth byte.
            out[3] = out[parts - 1];
            for (int32_t i = parts - 1; i < 3; ++i) out[i] = 0;
            written = 4;
        }
    } else if (digits > 0) {
        if (!put(group, 2)) return fail(cb, E_ADF5008_BAD_ADDRESS, __LINE__);
    } else if (!(p > start && p[-1] == ':' && compress == written)) {
        return fail(cb, E_ADF5008_BAD_ADDRESS, __LINE__);  // only a "::" may end the groups
    }
    // The groups after the "::" move to the end, and zeros fill the gap. 1::2 reads as 00 01 00 02
    // with compress 2, and becomes 00 01, twelve zero bytes, then 00 02.
    if (compress >= 0 && written < expected) {
        const int32_t moved = written - compress;
        std::memmove(out + expected - moved, out + compress, static_cast<size_t>(moved));
        std::memset(out + compress, 0, static_cast<size_t>(expected - written));
        written = expected;
    }
    // Without a "::", the text must supply every byte, so 1:2:3 falls short and fails.
    if (written != expected) return fail(cb, E_ADF5008_BAD_ADDRESS, __LINE__);
    auto *target = static_cast<unsigned char *>(result->db_data);
    if (to_vbyte) {
        set_count(result, expected);
        target += 2;
    }
    std::memcpy(target, out, static_cast<size_t>(expected));
    return STATUS_OK;
}
