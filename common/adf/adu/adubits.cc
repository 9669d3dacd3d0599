// The bit-string types bit and bit varying: their text form of 0 and 1
// characters, reading it back, the move between sizes, length and size.
// A bit varying value's stored count is checked against its own capacity
// before any bit is read.
#include <cstdlib>
#include <cstring>

#include "adunumtype.h"
#include "adustr.h"
#include "cm.h"

namespace {

constexpr char kUnit[] = "common/adf/adu/adubits";

int32_t fail(AdfControlBlock *cb, int32_t code, int32_t line)
{
    return aduErrorFcn(cb, code, kUnit, line, 0);
}

// Where a bit value's bits are and how many it holds (held) and can hold
// (capacity).  False for a type that is neither, a bad length or a stored
// count above the capacity.
struct Bits {
    unsigned char *data;
    int64_t held;
    int64_t capacity;
    int32_t bytes;  // bytes of bit data
    bool varying;
};

// prec is the number of bits used in the last data byte, with 0 meaning all eight: a 3-byte bit
// value with prec 5 holds 21 bits.
bool bits_of(const DataValue *v, Bits *b, bool read_count = true)
{
    const int32_t type = std::abs(v->db_datatype);
    const int32_t prec = v->db_prec;
    const int32_t len = v->db_length;
    if (prec < 0 || prec > 8) return false;
    if (type == ADU_DT_BIT) {
        if (len < 1) return false;
        b->data = static_cast<unsigned char *>(v->db_data);
        b->bytes = len;
        b->capacity = prec == 0 ? int64_t{len} * 8 : int64_t{len - 1} * 8 + prec;
        b->held = b->capacity;
        b->varying = false;
        return true;
    }
    if (type == ADU_DT_VBIT) {
        // A bit varying value keeps a 4-byte count before its data: db_length 6 with prec 3 gives
        // 2 data bytes and a capacity of 11 bits.
        if (len < 4 || (prec != 0 && len < 5)) return false;
        b->data = static_cast<unsigned char *>(v->db_data) + 4;
        b->bytes = len - 4;
        b->capacity = prec == 0 ? int64_t{len - 4} * 8 : int64_t{len - 5} * 8 + prec;
        // With read_count false the count stays 0. This is for a result whose count has not been
        // written yet.
        uint32_t count = 0;
        if (read_count) std::memcpy(&count, v->db_data, 4);
        if (count > b->capacity) return false;
        b->held = count;
        b->varying = true;
        return true;
    }
    return false;
}

// Writes n as the 4-byte count just before b.data, so it applies only to a varying value.
void set_count(Bits &b, int64_t n)
{
    const uint32_t count = static_cast<uint32_t>(n);
    std::memcpy(b.data - 4, &count, 4);
}

int32_t length_or_size(AdfControlBlock *cb, DataValue *source, DataValue *result, bool size)
{
    Bits b;
    if (!bits_of(source, &b)) return fail(cb, E_ADF9999_INTERNAL, __LINE__);
    if (std::abs(result->db_datatype) != ADU_DT_INTEGER)
        return fail(cb, E_ADF9999_INTERNAL, __LINE__);
    // size gives the capacity and length gives the bits held. The result must be an integer of 2
    // or 4 bytes.
    const int64_t n = size ? b.capacity : b.held;
    if (result->db_length == 2) {
        if (n > INT16_MAX) return fail(cb, E_ADF9999_INTERNAL, __LINE__);
        const int16_t x = static_cast<int16_t>(n);
        std::memcpy(result->db_data, &x, 2);
    } else if (result->db_length == 4) {
        const int32_t x = static_cast<int32_t>(n);
        std::memcpy(result->db_data, &x, 4);
    } else {
        return fail(cb, E_ADF9999_INTERNAL, __LINE__);
    }
    return STATUS_OK;
}

}  // namespace

extern "C" int32_t adu_bit2str(AdfControlBlock *cb, DataValue *source, DataValue *result)
{
    // Writes one character per bit, '1' for a set bit, reading each byte from its high bit: the
    // byte 0xA0 with 3 bits held gives "101". A varying result gets a 2-byte count, and a fixed
    // one is padded with blanks.
    const int32_t rt = std::abs(result->db_datatype);
    char *area = static_cast<char *>(result->db_data);
    int64_t room = result->db_length;
    const bool counted = rt == ADU_DT_VARCHAR || rt == ADU_DT_TEXT || rt == ADU_DT_LONGTEXT;
    if (counted) {
        if (room < 2) return fail(cb, E_ADF9999_INTERNAL, __LINE__);
        area += 2;
        room -= 2;
    } else if (rt != ADU_DT_C && rt != ADU_DT_CHAR) {
        return fail(cb, E_ADF9999_INTERNAL, __LINE__);
    }
    Bits b;
    if (!bits_of(source, &b)) return fail(cb, E_ADF9999_INTERNAL, __LINE__);
    if (room < b.held) return fail(cb, E_ADF1070_BIT_TEXT_SHORT, __LINE__);
    for (int64_t i = 0; i < b.held; ++i) area[i] = (b.data[i / 8] & (0x80 >> (i % 8))) ? '1' : '0';
    if (counted) {
        const uint16_t count = static_cast<uint16_t>(b.held);
        std::memcpy(result->db_data, &count, 2);
    } else {
        std::memset(area + b.held, ' ', room - b.held);
    }
    return STATUS_OK;
}

extern "C" int32_t adu_str2bit(AdfControlBlock *cb, DataValue *source, DataValue *result)
{
    // Reads 0 and 1 characters into bits, high bit first in each byte. Blanks anywhere are
    // skipped, and any other character fails: "10 1" gives 0xA0 with 3 bits.
    const int32_t st = std::abs(source->db_datatype);
    const unsigned char *p = static_cast<const unsigned char *>(source->db_data);
    int64_t n = 0;  // bytes of text, or units of national text
    bool national = false;
    if (st == ADU_DT_C || st == ADU_DT_CHAR) {
        n = source->db_length;
    } else if (st == ADU_DT_VARCHAR || st == ADU_DT_TEXT || st == ADU_DT_LONGTEXT ||
               st == ADU_DT_NVARCHAR) {
        if (source->db_length < 2) return fail(cb, E_ADF9999_INTERNAL, __LINE__);
        uint16_t count;
        std::memcpy(&count, p, 2);
        p += 2;
        national = st == ADU_DT_NVARCHAR;
        n = count;
        // The stored count must fit the bytes after it, counted in 2-byte units for national text.
        if ((national ? n * 2 : n) > source->db_length - 2)
            return fail(cb, E_ADF1014_BAD_VALUE_FOR_DT, __LINE__);
    } else if (st == ADU_DT_NCHAR) {
        n = source->db_length / 2;
        national = true;
    } else {
        return fail(cb, E_ADF9999_INTERNAL, __LINE__);
    }
    const int32_t rt = std::abs(result->db_datatype);
    if (rt != ADU_DT_BIT && rt != ADU_DT_VBIT) return fail(cb, E_ADF9999_INTERNAL, __LINE__);
    // The result's own count is not read: only its size matters here.
    Bits b;
    if (!bits_of(result, &b, false)) return fail(cb, E_ADF9999_INTERNAL, __LINE__);

    const int32_t rules = adu_install_rules();
    int64_t pos = 0;  // in bytes, or units for national text
    // The next character: 0 or 1 as a bit, 2 a blank, 3 anything else.
    auto next = [&]() -> int {
        if (national) {
            uint16_t u;
            std::memcpy(&u, p + pos * 2, 2);
            ++pos;
            return u == '0' ? 0 : u == '1' ? 1 : u == ' ' ? 2 : 3;
        }
        const unsigned char c = p[pos];
        // A multibyte character's length comes from adu_charlen. A character that runs past the
        // end of the text is read as invalid.
        int32_t len = c < 0x80 ? 1 : adu_charlen(rules, p + pos);
        if (len < 1) len = 1;
        if (len > n - pos) {
            pos = n;
            return 3;
        }
        int kind = 3;
        if (c == '0')
            kind = 0;
        else if (c == '1')
            kind = 1;
        else if (CMwhite(p + pos))
            kind = 2;
        pos += len;
        return kind;
    };

    int64_t bits = 0;
    int32_t filled = 0;
    // Bytes are filled until the result's data bytes or the text run out. A byte is stored even
    // when only some of its bits were read, and the rest of it stays zero.
    for (int32_t byte = 0; byte < b.bytes && pos < n; ++byte) {
        unsigned char v = 0;
        int placed = 0;
        while (placed < 8 && pos < n) {
            const int k = next();
            if (k == 3) return fail(cb, E_ADF1071_BIT_CHARACTER, __LINE__);
            if (k == 2) continue;
            if (k == 1) v = static_cast<unsigned char>(v | (0x80 >> placed));
            ++placed;
            ++bits;
        }
        b.data[byte] = v;
        filled = byte + 1;
    }
    // Blanks after the last bit are not bits; anything else left over is.
    while (pos < n) {
        const int k = next();
        if (k == 3) return fail(cb, E_ADF1071_BIT_CHARACTER, __LINE__);
        if (k != 2) return fail(cb, E_ADF1072_BIT_TOO_MANY, __LINE__);
    }
    // The last byte may hold fewer than 8 bits, so the count is checked against the capacity as
    // well: 7 bits into a 1-byte bit value with prec 5 fail.
    if (bits > b.capacity) return fail(cb, E_ADF1072_BIT_TOO_MANY, __LINE__);
    // A varying result records the count, while a fixed result has its unused bytes cleared.
    if (b.varying)
        set_count(b, bits);
    else
        std::memset(b.data + filled, 0, b.bytes - filled);
    return STATUS_OK;
}

extern "C" int32_t adu_mb_move_bits(AdfControlBlock *cb, DataValue *source, DataValue *result)
{
    // Copies the source's bits, cut to the result's capacity without any error. memmove lets the
    // two values share memory.
    Bits s;
    if (!bits_of(source, &s)) return fail(cb, E_ADF9999_INTERNAL, __LINE__);
    Bits r;
    const int32_t rt = std::abs(result->db_datatype);
    if (rt != ADU_DT_BIT && rt != ADU_DT_VBIT) return fail(cb, E_ADF9999_INTERNAL, __LINE__);
    if (!bits_of(result, &r, false)) return fail(cb, E_ADF9999_INTERNAL, __LINE__);
    const int64_t n = s.held < r.capacity ? s.held : r.capacity;
    const int64_t whole = n / 8;
    std::memmove(r.data, s.data, whole);
    int64_t written = whole;
    if (n % 8) {
        // Example: n = 11 moves one whole byte, then keeps the top 3 bits of the next byte under
        // the mask 0xE0.
        const unsigned char mask = static_cast<unsigned char>(0xFF << (8 - n % 8));
        r.data[whole] = s.data[whole] & mask;
        ++written;
    }
    if (r.varying)
        set_count(r, n);
    else
        std::memset(r.data + written, 0, r.bytes - written);
    return STATUS_OK;
}

extern "C" int32_t adu_bitlength(AdfControlBlock *cb, DataValue *source, DataValue *result)
{
    return length_or_size(cb, source, result, false);
}

extern "C" int32_t adu_bitsize(AdfControlBlock *cb, DataValue *source, DataValue *result)
{
    return length_or_size(cb, source, result, true);
}
