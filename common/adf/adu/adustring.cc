// The string library: substring, position and length functions, the
// truncation option for routines that cut a result themselves,
// concatenation, moves between the string types, the legacy date and time
// texts, the byte image of any value, and the move of values into and out
// of long values through the host's large-object service.

#include <cstring>

#include "adf.h"
#include "adires.h"
#include "adudate.h"
#include "adustr.h"
#include "cm.h"
#include "me.h"
#include "tm.h"

namespace {

// Unit name that every report from this file passes to aduErrorFcn, together with the line number
// of the call.
constexpr char kUnit[] = "common/adf/adu/adustring";
// Largest int32_t. Lengths and positions clamp here, so an open-ended length such as substr's
// always means "to the end".
constexpr int32_t kMax32 = 2147483647;
constexpr int32_t kWorkArea = 32002;  // a long segment or a joined text
constexpr int32_t kStackJoin = 2004;  // joins of up to 2003 bytes stay here

// Reports code for this unit and line with no parameters, and returns aduErrorFcn's result, which
// every caller passes back as its own status.
int32_t fail(AdfControlBlock *cb, int32_t code, int32_t line)
{
    return aduErrorFcn(cb, code, kUnit, line, 0);
}

// Reports the internal text error with text as its parameter. The texts name the routine and which
// operand or step failed.
int32_t fail_text(AdfControlBlock *cb, const char *text, int32_t line)
{
    return aduErrorFcn(cb, E_ADF9998_INTERNAL_TEXT, kUnit, line, 2, 0, text);
}

// A signed integer operand of 1, 2, 4 or 8 bytes; false for another width.
bool read_int(const DataValue *v, int64_t *out)
{
    // Reads through memcpy, so db_data needs no alignment, and each width is sign-extended. A
    // 1-byte 0xFF reads as -1 and a 2-byte 0x8000 as -32768.
    switch (v->db_length) {
        case 1: {
            int8_t x;
            std::memcpy(&x, v->db_data, 1);
            *out = x;
            return true;
        }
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

// An operand of a positional function: narrow widths as they are, an
// 8-byte value clamped to [low, 2147483647].
bool read_position(const DataValue *v, int64_t low, int32_t *out)
{
    // Only an 8-byte operand can leave int32 range, so only it is clamped. An 8-byte 5000000000
    // gives 2147483647, and an 8-byte -3 with low 1 gives 1. A 4-byte -3 stays -3, below low, and
    // callers clamp that case themselves.
    int64_t x;
    if (!read_int(v, &x)) return false;
    if (v->db_length == 8) {
        if (x < low) x = low;
        if (x > kMax32) x = kMax32;
    }
    *out = static_cast<int32_t>(x);
    return true;
}

// Reads the server-wide flags, not the session's. Multibyte mode makes the string functions count
// characters rather than bytes.
bool multibyte() { return (Adf_globs->server_flags & ADF_SRV_MULTIBYTE) != 0; }

inline int32_t char_len(int32_t rules, const unsigned char *p)
{
    // Measures one character from its lead byte alone. It reads neither the following bytes nor
    // the bytes left, so a caller that must stay inside a buffer compares the answer with the room
    // left.
    const unsigned char b = *p;
    // UTF-8 lead byte: below 0xC0 (ASCII and stray continuation bytes) gives 1, 0xC0-0xDF gives 2,
    // 0xE0-0xEF gives 3, 0xF0-0xF7 gives 4, and 0xF8 and up gives 1. So 0xE2 gives 3.
    if (rules == ADU_RULES_UTF8)
        return b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF8 ? 4 : 1;
    // Double-byte rules: the character table's first-byte attribute marks a two-byte character.
    // Under single rules every character is one byte.
    if (rules == ADU_RULES_DOUBLE) return (CM_AttrTab[b] & CM_A_DBL1) ? 2 : 1;
    return 1;
}

// Characters in n bytes; a last character cut short counts as one.
int32_t count_chars(int32_t rules, const unsigned char *s, int32_t n)
{
    // Single rules need no scan. Otherwise i may step past n on a cut-off character. With UTF-8
    // 'a',0xE2 and n 2, i goes 1 then 4 and k ends at 2.
    if (rules == ADU_RULES_SINGLE) return n;
    int32_t i = 0, k = 0;
    while (i < n) {
        i += char_len(rules, s + i);
        ++k;
    }
    return k;
}

// The four string types whose data opens with a 2-byte count followed by the bytes. Extraction,
// concatenation and put_text treat only these (put_text adds UTF8) as counted.
bool varying_string(int32_t t)
{
    return t == ADU_DT_VARCHAR || t == ADU_DT_VBYTE || t == ADU_DT_TEXT || t == ADU_DT_LONGTEXT;
}

// Stores the count in host byte order through memcpy, so the target may be unaligned. Values above
// 65535 keep only their low 16 bits.
void put_u16(void *p, int32_t n)
{
    const uint16_t c = static_cast<uint16_t>(n);
    std::memcpy(p, &c, 2);
}

// The count and bytes of a varchar, byte varying, text or longtext value
// when its count is within both the session's limit and the value's area;
// false sends the caller to the general routines (which also report).
inline bool varying_fast(const AdfControlBlock *cb, const DataValue *v, int32_t *length,
                         char **address)
{
    // The type must be one of the four counted kinds, with room for the count itself.
    if (!varying_string(adf_base_type(v->db_datatype)) || v->db_length < 2) return false;
    uint16_t n;
    std::memcpy(&n, v->db_data, 2);
    // The count must fit both the session limit and the bytes after the count. With db_length 10 a
    // count of 9 fails, since only 8 bytes follow it.
    if (n > cb->max_string_length || n > v->db_length - 2) return false;
    *length = n;
    *address = static_cast<char *>(v->db_data) + 2;
    return true;
}

inline bool utf8_collation(int16_t collation)
{
    // Ids 0 to 8 test one bit of ADU_UTF8_COLLATIONS. A negative collation becomes a large
    // unsigned id and is never a UTF-8 collation.
    const uint16_t id = static_cast<uint16_t>(collation);
    return id <= 8 && ((ADU_UTF8_COLLATIONS >> id) & 1u) != 0;
}

// Copies n bytes that may overlap; short runs without a library call
// (every load before its store).
inline void move_bytes(char *dst, const unsigned char *src, int32_t n)
{
    // For 8 to 16 bytes, two 8-byte words cover the head and the tail and may share bytes. With n
    // 12 they are bytes 0-7 and 4-11. Both are loaded before either store, so a result inside the
    // source is copied intact.
    if (n >= 8 && n <= 16) {
        uint64_t a, b;
        std::memcpy(&a, src, 8);
        std::memcpy(&b, src + n - 8, 8);
        std::memcpy(dst, &a, 8);
        std::memcpy(dst + n - 8, &b, 8);
    } else if (n >= 4 && n < 8) {
        uint32_t a, b;
        std::memcpy(&a, src, 4);
        std::memcpy(&b, src + n - 4, 4);
        std::memcpy(dst, &a, 4);
        std::memcpy(dst + n - 4, &b, 4);
    } else if (n > 0 && n < 4) {
        const unsigned char a = src[0], b = src[n / 2], c = src[n - 1];
        dst[0] = static_cast<char>(a);
        dst[n / 2] = static_cast<char>(b);
        dst[n - 1] = static_cast<char>(c);
    } else if (n > 16) {
        // Longer runs use memmove, which also allows overlap.
        std::memmove(dst, src, static_cast<size_t>(n));
    }
}

// Memory of the compatibility layer, released when the holder goes.
struct WorkArea {
    // Owns at most one block. The destructor frees it on every return path, so callers may return
    // straight after an error without releasing it.
    unsigned char *p = nullptr;
    ~WorkArea()
    {
        if (p != nullptr) MEfree(p);
    }
    // Asks the compatibility layer for size bytes. Without memory it reports the memory error with
    // the layer's status, or a fixed code when that status is OK, and returns that report.
    int32_t get(AdfControlBlock *cb, size_t size, int32_t line)
    {
        STATUS st = OK;
        p = static_cast<unsigned char *>(QXMEreqmem(0, size, 0, &st));
        if (p != nullptr) return STATUS_OK;
        const int32_t code = st != OK ? static_cast<int32_t>(st) : 0x10101;
        return aduErrorFcn(cb, E_ADF2042_MEMALLOC, kUnit, line, 2, 4, &code);
    }
};

}  // namespace

// ---- Truncation option ---------------------------------------------------

extern "C" int32_t adu_record_value_truncation(AdfControlBlock *cb, int32_t byte_flag)
{
    // Called once a routine finds its result too long and before it cuts. Under ERROR it reports
    // the byte or Unicode truncation error and the caller stops. Under WARN it adds one to the
    // warnings and to the byte or character count and returns OK. Any other setting returns OK
    // silently. In both OK cases the caller shortens the value itself.
    switch (cb->string_truncation) {
        case ADF_TRUNC_ERROR:
            return fail(cb, byte_flag ? E_ADF5013_BYTE_TRUNCATED : E_ADF5010_UNI_TRUNCATED,
                        __LINE__);
        case ADF_TRUNC_WARN:
            cb->warning_count++;
            if (byte_flag)
                cb->byte_trunc_count++;
            else
                cb->char_trunc_count++;
            return STATUS_OK;
        default: return STATUS_OK;
    }
}

// ---- Substring, position and length -------------------------------------

namespace {

// The byte offset where the copy starts, the bytes copied, and whether the start lay at or past
// the end of the source.
struct Span {
    int32_t from, moved;
    bool outside;
};

// Character mode: skip first characters, then take up to length whole
// characters that fit capacity bytes.
template <int32_t Rules>
inline Span char_span(const unsigned char *s, int32_t slen, int64_t first, int32_t length,
                      int32_t capacity)
{
    // Skips first characters by their lead bytes. k is 64-bit because first may be up to
    // 2147483647.
    int32_t i = 0;
    for (int64_t k = 0; k < first && i < slen; ++k) i += char_len(Rules, s + i);
    // A start at or past the end, including any start into an empty source, copies nothing and is
    // marked outside.
    if (i >= slen) return {0, 0, true};
    const int32_t from = i;
    // room is the byte index the copy may not pass: from plus capacity, or the end of the source
    // when that comes first.
    const int32_t room = slen - from < capacity ? slen : from + capacity;
    // Takes characters until length is used up or one would not fit. With UTF-8 'a',0xC3,0xA9,'b',
    // first 1, length 2 and capacity 2: from is 1, room is 3, the two-byte character fits, and 'b'
    // does not, so 2 bytes move.
    for (int32_t left = length; left > 0 && i < slen; --left) {
        const int32_t len = char_len(Rules, s + i);
        // A last lead byte promising more bytes than remain is no whole
        // character: it ends the copy.
        if (len > room - i) break;
        i += len;
    }
    return {from, i - from, false};
}

// Every case of the extractor: the source found and measured (fast_source:
// slen and saddr already hold its length and address).
__attribute__((noinline)) int32_t extract(AdfControlBlock *cb, DataValue *source, int32_t start,
                                          int32_t length, DataValue *result, bool fast_source,
                                          int32_t slen, char *saddr)
{
    // On the slow path adu_lenaddr measures the source and also rejects types without a string
    // form.
    int32_t status = STATUS_OK;
    if (!fast_source) {
        status = adu_lenaddr(cb, source, &slen, &saddr);
        if (status != STATUS_OK) return status;
    }
    const int32_t rt = adf_base_type(result->db_datatype);
    // A counted result's text begins after its count. Other result types get their address from
    // adu_3straddr.
    char *raddr = static_cast<char *>(result->db_data) + 2;
    if (!varying_string(rt)) {
        status = adu_3straddr(cb, result, &raddr);
        if (status != STATUS_OK) return status;
    }

    const bool fixed_char = rt == ADU_DT_CHAR || rt == ADU_DT_C;
    const bool counted = varying_string(rt);
    // Only fixed char and c, fixed byte, and the four counted kinds can take an extraction.
    if (!fixed_char && !counted && rt != ADU_DT_BYTE)
        return fail(cb, E_ADF5001_BAD_STRING_TYPE, __LINE__);
    // For a counted result the capacity excludes the count bytes. A descriptor too short to hold
    // its own count is an internal error.
    const int32_t capacity = result->db_length - (counted ? 2 : 0);
    if (capacity < 0) return fail(cb, E_ADF9999_INTERNAL, __LINE__);

    // Varchar, text and longtext use characters on a multibyte server or with a UTF-8 source
    // collation. Char and c use characters only on a multibyte server. Byte and byte varying
    // always use bytes.
    bool char_mode = false;
    if (rt == ADU_DT_VARCHAR || rt == ADU_DT_TEXT || rt == ADU_DT_LONGTEXT)
        char_mode = multibyte() || utf8_collation(source->db_collation);
    else if (fixed_char)
        char_mode = multibyte();
    // UTF-8 data scans by UTF-8 rules, other data by the installed rules. If those are
    // single-byte, the byte branch below is taken.
    const int32_t rules = !char_mode                 ? ADU_RULES_SINGLE
                          : adu_is_utf8_data(source) ? ADU_RULES_UTF8
                                                     : adu_install_rules();

    const unsigned char *s = reinterpret_cast<const unsigned char *>(saddr);
    int64_t first;  // 0-based, in characters or bytes
    // Positive starts are 1-based. A negative start counts back from the end in the source's own
    // units. With 5 characters, -2 gives first 3, the last two characters. -10 clamps to 0.
    if (start >= 1)
        first = start - 1;
    else if (start == 0)
        first = 0;
    else {
        const int32_t n = char_mode ? count_chars(rules, s, slen) : slen;
        first = static_cast<int64_t>(n) + start;
        if (first < 0) first = 0;
    }

    int32_t from = 0, moved = 0;
    // Start 0 is always outside, even though it copies from the beginning. Outside only affects a
    // varchar result under the char-extract-space flag.
    bool outside = start == 0;
    if (rules != ADU_RULES_SINGLE) {
        const Span span = rules == ADU_RULES_UTF8
                              ? char_span<ADU_RULES_UTF8>(s, slen, first, length, capacity)
                              : char_span<ADU_RULES_DOUBLE>(s, slen, first, length, capacity);
        outside = outside || span.outside;
        from = span.from;
        moved = span.moved;
    } else if (first < slen) {
        from = static_cast<int32_t>(first);
        moved = slen - from;
        if (moved > length) moved = length < 0 ? 0 : length;
        if (moved > capacity) moved = capacity;
    } else {
        outside = true;
    }

    // move_bytes allows the source and result areas to overlap.
    move_bytes(raddr, s + from, moved);
    // Fixed char and c results are blank-padded to their full width.
    if (fixed_char) {
        std::memset(raddr + moved, ' ', static_cast<size_t>(capacity - moved));
    } else if (rt == ADU_DT_BYTE) {
        // Fixed byte padding is a blank under the session's byte-extract-space flag and a zero
        // byte otherwise.
        const int fill = (cb->session_flags & ADF_SRV_BYTEEXTRACT_SPACE) ? ' ' : 0;
        std::memset(raddr + moved, fill, static_cast<size_t>(capacity - moved));
    } else if (rt == ADU_DT_VARCHAR && (cb->session_flags & ADF_SRV_CHAREXTRACT_SPACE) && outside &&
               capacity >= 1) {
        raddr[0] = ' ';
        put_u16(result->db_data, 1);
    } else {
        // Other counted results store only the count, and their bytes past the count stay as they
        // were.
        put_u16(result->db_data, moved);
    }
    return STATUS_OK;
}

}  // namespace

extern "C" int32_t adu_strextract(AdfControlBlock *cb, DataValue *source, int32_t start,
                                  int32_t length, DataValue *result)
{
    int32_t slen = 0;
    char *saddr = nullptr;
    // varying_fast also gives extract the source's length and address, so the slow path does not
    // measure it again.
    const bool fast_source = varying_fast(cb, source, &slen, &saddr);
    // Byte positions into a counted result, inside the source: the cut and
    // the count, nothing else to decide.
    if (fast_source && start >= 1 && start <= slen) {
        const int16_t rt = adf_base_type(result->db_datatype);
        // Byte varying results always cut by bytes. Character results do so only when neither
        // multibyte mode nor the source's UTF-8 collation asks for characters. Requiring db_length
        // of 2 or more keeps capacity non-negative.
        if (varying_string(rt) && result->db_length >= 2 &&
            (rt == ADU_DT_VBYTE || (!multibyte() && !utf8_collation(source->db_collation)))) {
            const int32_t capacity = result->db_length - 2;
            // With slen 6, start 2 and length 10, 5 bytes remain. A capacity of 3 then cuts them
            // to bytes 1 to 3.
            int32_t moved = slen - (start - 1);
            if (moved > length) moved = length < 0 ? 0 : length;
            if (moved > capacity) moved = capacity;
            move_bytes(static_cast<char *>(result->db_data) + 2,
                       reinterpret_cast<const unsigned char *>(saddr) + start - 1, moved);
            put_u16(result->db_data, moved);
            return STATUS_OK;
        }
    }
    // Every other case, including fixed results, starts outside the source and character mode,
    // goes to the out-of-line general routine.
    return extract(cb, source, start, length, result, fast_source, slen, saddr);
}

extern "C" int32_t adu_6strleft(AdfControlBlock *cb, DataValue *source, DataValue *n,
                                DataValue *result)
{
    int32_t count;
    // An 8-byte count is clamped to [0, 2147483647]. A narrower negative count becomes 0 at the
    // call, giving an empty or padded result.
    if (!read_position(n, 0, &count)) return fail_text(cb, "strleft len length", __LINE__);
    return adu_strextract(cb, source, 1, count < 0 ? 0 : count, result);
}

extern "C" int32_t adu_10strright(AdfControlBlock *cb, DataValue *source, DataValue *n,
                                  DataValue *result)
{
    int32_t count;
    // The count is taken from the end: "hello" with 3 starts at -3, first index 2, and gives
    // "llo". A count of 0 becomes start 0, which moves nothing and is outside.
    if (!read_position(n, 0, &count)) return fail_text(cb, "strright len length", __LINE__);
    if (count < 0) count = 0;
    return adu_strextract(cb, source, -count, count, result);
}

extern "C" int32_t adu_20substr(AdfControlBlock *cb, DataValue *source, DataValue *from,
                                DataValue *result)
{
    int32_t start;
    // An 8-byte start is clamped up to 1, and the ?: clamps narrower starts the same way. The
    // maximal length takes the rest of the source.
    if (!read_position(from, 1, &start)) return fail_text(cb, "substr start length", __LINE__);
    return adu_strextract(cb, source, start < 1 ? 1 : start, kMax32, result);
}

extern "C" int32_t adu_21substrlen(AdfControlBlock *cb, DataValue *source, DataValue *from,
                                   DataValue *length, DataValue *result)
{
    int32_t start;
    // The start may be zero or negative. Only an 8-byte start is clamped, and only up to 0.
    if (!read_position(from, 0, &start)) return fail_text(cb, "asubstr start length", __LINE__);
    int64_t raw;
    if (!read_int(length, &raw)) return fail_text(cb, "asubstr for length", __LINE__);
    // A negative length is a user error here, not an empty result. A length above int32 range is
    // clamped.
    if (raw < 0) return fail(cb, E_ADF2093_NEGATIVE_LENGTH, __LINE__);
    int32_t count = raw > kMax32 ? kMax32 : static_cast<int32_t>(raw);
    // Positions before 1 use up length without taking characters. Start -1 with length 4 covers
    // -1, 0, 1 and 2, so count becomes 2 from start 1. Start -5 with length 4 gives count 0.
    if (start <= 0) {
        const int64_t n = static_cast<int64_t>(count) + start - 1;
        count = n < 0 ? 0 : static_cast<int32_t>(n);
        start = 1;
    }
    return adu_strextract(cb, source, start, count, result);
}

extern "C" int32_t adu_20osubstr(AdfControlBlock *cb, DataValue *source, DataValue *from,
                                 DataValue *result)
{
    int64_t x;
    // Unlike substr, a narrower start passes as it is: 0 means outside and a negative start counts
    // from the end. An 8-byte negative start becomes 1.
    if (!read_int(from, &x)) return fail_text(cb, "osubstr start length", __LINE__);
    if (from->db_length == 8) {
        if (x < 0) x = 1;
        if (x > kMax32) x = kMax32;
    }
    return adu_strextract(cb, source, static_cast<int32_t>(x), kMax32, result);
}

extern "C" int32_t adu_21osubstrlen(AdfControlBlock *cb, DataValue *source, DataValue *from,
                                    DataValue *length, DataValue *result)
{
    int32_t start;
    // An 8-byte start is clamped to [0, 2147483647]. The length is clamped only from above, so
    // zero and negative lengths reach the null test below.
    if (!read_position(from, 0, &start)) return fail_text(cb, "osubstrlen start length", __LINE__);
    int64_t count;
    if (!read_int(length, &count)) return fail_text(cb, "osubstrlen for length", __LINE__);
    if (count > kMax32) count = kMax32;
    // A nullable result keeps its null indicator in its last byte, so at least one byte must
    // exist.
    const bool nullable = adf_is_nullable(result);
    if (nullable && result->db_length < 1) return fail(cb, E_ADF9999_INTERNAL, __LINE__);
    // A length of zero or less yields NULL. A result that cannot be NULL is an error instead.
    if (count <= 0) {
        if (!nullable) return fail(cb, E_ADF1012_NULL_TO_NONNULL_STR, __LINE__);
        static_cast<unsigned char *>(result->db_data)[result->db_length - 1] = ADF_NULL_BIT;
        return STATUS_OK;
    }
    if (!nullable) return adu_strextract(cb, source, start, static_cast<int32_t>(count), result);
    // Clears the indicator, then extracts through a copy of the descriptor with the base type and
    // one byte less, so the extractor never touches the indicator.
    static_cast<unsigned char *>(result->db_data)[result->db_length - 1] = 0;
    DataValue plain = *result;
    plain.db_datatype = adf_base_type(result->db_datatype);
    plain.db_length -= 1;
    return adu_strextract(cb, source, start, static_cast<int32_t>(count), &plain);
}

extern "C" int32_t adu_16strindex(AdfControlBlock *cb, DataValue *source, DataValue *position,
                                  DataValue *result)
{
    int32_t pos;
    // Extracts one character at pos. Negative positions become 0, which extracts nothing and
    // counts as outside.
    if (!read_position(position, 0, &pos)) return fail_text(cb, "strindex start length", __LINE__);
    if (pos < 0) pos = 0;
    // Swaps the session's two extract-space bits for the server's, so padding of an empty strindex
    // result follows the server setting. The saved flags come back whatever the status.
    constexpr uint32_t kBits = ADF_SRV_BYTEEXTRACT_SPACE | ADF_SRV_CHAREXTRACT_SPACE;
    const uint32_t saved = cb->session_flags;
    cb->session_flags = (saved & ~kBits) | (Adf_globs->server_flags & kBits);
    const int32_t status = adu_strextract(cb, source, pos, pos == 0 ? 0 : 1, result);
    cb->session_flags = saved;
    return status;
}

extern "C" int32_t adu_12strsize(AdfControlBlock *cb, DataValue *value, DataValue *result)
{
    // Reports the declared size, not the contents. Counted types lose their 2 count bytes, and
    // nchar and nvarchar count 2-byte units: nvarchar of length 22 gives 10. Long types give 0.
    const int32_t t = adf_base_type(value->db_datatype);
    int32_t n = value->db_length;
    if (varying_string(t) || t == ADU_DT_NVARCHAR) n -= 2;
    if (t == ADU_DT_NCHAR || t == ADU_DT_NVARCHAR) n /= 2;
    if (adu_is_long_type(t)) n = 0;
    return adu_int_result(cb, ADU_IRES_2OR4, result, n);
}

extern "C" int32_t adu_22charlength(AdfControlBlock *cb, DataValue *value, DataValue *result)
{
    const int32_t t = adf_base_type(value->db_datatype);
    int32_t n = 0;
    // A long value reports its in-row length. On a single-byte server without a UTF-8 collation
    // the byte length from adu_lenaddr is the character length.
    if (adu_is_long_type(t)) {
        n = adu_inrow_length(value);
    } else if (!multibyte() && !adu_collation_utf8(value->db_collation)) {
        char *addr;
        const int32_t status = adu_lenaddr(cb, value, &n, &addr);
        if (status != STATUS_OK) return status;
    } else {
        // Otherwise character types are scanned and counted by UTF-8 or installed rules, byte-like
        // types report adu_size's bytes, and any other type is rejected.
        switch (t) {
            case ADU_DT_CHAR:
            case ADU_DT_VARCHAR:
            case ADU_DT_C:
            case ADU_DT_TEXT:
            case ADU_DT_LONGTEXT: {
                char *addr;
                int32_t len;
                const int32_t status = adu_lenaddr(cb, value, &len, &addr);
                if (status != STATUS_OK) return status;
                const int32_t rules =
                    adu_is_utf8_data(value) ? ADU_RULES_UTF8 : adu_install_rules();
                n = count_chars(rules, reinterpret_cast<const unsigned char *>(addr), len);
                break;
            }
            case ADU_DT_BYTE:
            case ADU_DT_VBYTE:
            case ADU_DT_UUID:
            case ADU_DT_IPV4:
            case ADU_DT_IPV6: {
                const int32_t status = adu_size(cb, value, &n);
                if (status != STATUS_OK) return status;
                break;
            }
            default: return fail(cb, E_ADF5001_BAD_STRING_TYPE, __LINE__);
        }
    }
    return adu_int_result(cb, ADU_IRES_2OR4, result, n);
}

extern "C" int32_t adu_23octetlength(AdfControlBlock *cb, DataValue *value, DataValue *result)
{
    int32_t n;
    // Bytes of the contents as measured by adu_lenaddr; a long value reports its in-row length.
    if (adu_is_long_type(value->db_datatype)) {
        n = adu_inrow_length(value);
    } else {
        char *addr;
        const int32_t status = adu_lenaddr(cb, value, &n, &addr);
        if (status != STATUS_OK) return status;
    }
    return adu_int_result(cb, ADU_IRES_2OR4, result, n);
}

extern "C" int32_t adu_24bitlength(AdfControlBlock *cb, DataValue *value, DataValue *result)
{
    const int32_t t = adf_base_type(value->db_datatype);
    // Types outside the list keep their declared length. Long types take their in-row length, read
    // as unsigned.
    int64_t n = value->db_length;
    switch (t) {
        case ADU_DT_CHAR:
        case ADU_DT_VARCHAR:
        case ADU_DT_BYTE:
        case ADU_DT_VBYTE:
        case ADU_DT_NCHAR:
        case ADU_DT_NVARCHAR:
        case ADU_DT_C:
        case ADU_DT_TEXT:
        case ADU_DT_LONGTEXT: {
            int32_t len;
            char *addr;
            const int32_t status = adu_lenaddr(cb, value, &len, &addr);
            if (status != STATUS_OK) return status;
            n = len;
            break;
        }
        default:
            if (adu_is_long_type(t)) n = static_cast<uint32_t>(adu_inrow_length(value));
            break;
    }
    // Computed in 64 bits, then clamped: 300000000 bytes give 2400000000 bits, reported as
    // 2147483647.
    n *= 8;
    if (n > kMax32) n = kMax32;
    return adu_int_result(cb, ADU_IRES_2OR4, result, n);
}

extern "C" char *adu_13strtocstr(const DataValue *value, char *buffer)
{
    // buffer must hold the text plus its terminator. Char and c copy their full declared width,
    // trailing blanks included. Counted types copy their count, cut to the bytes after the count.
    const char *data = static_cast<const char *>(value->db_data);
    int32_t n;
    switch (adf_base_type(value->db_datatype)) {
        case ADU_DT_CHAR:
        case ADU_DT_C: n = value->db_length; break;
        case ADU_DT_VARCHAR:
        case ADU_DT_TEXT:
        case ADU_DT_LONGTEXT: {
            // A counted value too short for its count, and any other type, returns buffer
            // unwritten and so without a terminator.
            if (value->db_length < 2) return buffer;
            uint16_t c;
            std::memcpy(&c, data, 2);
            n = c > value->db_length - 2 ? value->db_length - 2 : c;
            data += 2;
            break;
        }
        default: return buffer;
    }
    if (n > 0) std::memcpy(buffer, data, static_cast<size_t>(n));
    buffer[n < 0 ? 0 : n] = '\0';
    return buffer;
}

// ---- Concatenation and moves between string types -----------------------

namespace {

inline bool overlaps(const char *a, int32_t na, const char *b, int32_t nb)
{
    // Half-open byte ranges; an empty range never overlaps, whatever its address.
    const uintptr_t x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
    return na > 0 && nb > 0 && x < y + static_cast<uintptr_t>(nb) &&
           y < x + static_cast<uintptr_t>(na);
}

// Every case of concatenation: lengths found, joined in a work area, stored
// with the string move.
__attribute__((noinline)) int32_t concat(AdfControlBlock *cb, DataValue *first, DataValue *second,
                                         DataValue *result)
{
    const int32_t rt = adf_base_type(result->db_datatype);
    // Nchar and nvarchar results are joined by the Unicode routine.
    if (rt == ADU_DT_NCHAR || rt == ADU_DT_NVARCHAR)
        return adu_nvchr_concat(cb, first, second, result);
    const bool counted = varying_string(rt);
    const int32_t capacity = result->db_length - (counted ? 2 : 0);
    if (capacity < 0) return fail(cb, E_ADF9999_INTERNAL, __LINE__);

    char *a1 = nullptr, *a2 = nullptr;
    int32_t l1 = 0, l2 = 0;
    // Truncation is reported as byte truncation when the result is of byte class, otherwise as
    // character truncation.
    const int32_t byte_flag = adi_type_class(rt) == ADI_CLASS_BYTE;
    int32_t status = adu_3straddr(cb, first, &a1);
    if (status != STATUS_OK) return status;
    // A c operand is sized by adu_size. One that sizes to zero while its declared length is not
    // zero still contributes one byte. Other first operands use adu_5strcount, the count strtostr
    // uses when keeping padding.
    if (adf_base_type(first->db_datatype) == ADU_DT_C) {
        status = adu_size(cb, first, &l1);
        if (status == STATUS_OK && l1 == 0 && first->db_length != 0) l1 = 1;
    } else {
        status = adu_5strcount(cb, first, &l1);
    }
    if (status != STATUS_OK) return status;
    // Each cut records truncation first. A first operand cut to capacity leaves no room, so a
    // non-empty second operand records truncation a second time and is dropped.
    if (l1 > capacity) {
        status = adu_record_value_truncation(cb, byte_flag);
        if (status != STATUS_OK) return status;
        l1 = capacity;
    }
    status = adu_3straddr(cb, second, &a2);
    if (status == STATUS_OK) status = adu_size(cb, second, &l2);
    if (status != STATUS_OK) return status;
    // The second operand takes only what is left: capacity 10, l1 7 and l2 6 give l2 3 and a total
    // of 10.
    if (l1 + l2 > capacity) {
        status = adu_record_value_truncation(cb, byte_flag);
        if (status != STATUS_OK) return status;
        l2 = capacity - l1;
    }

    const int32_t total = l1 + l2;
    unsigned char stack[kStackJoin];
    WorkArea heap;
    unsigned char *work = stack;
    // Joins of 2003 bytes or fewer use the stack array. Longer ones take a heap block of at least
    // kWorkArea bytes, which WorkArea frees on return.
    if (total > kStackJoin - 1) {
        status = heap.get(cb, total > kWorkArea ? static_cast<size_t>(total) : kWorkArea, __LINE__);
        if (status != STATUS_OK) return status;
        work = heap.p;
    }
    // The result may be one of the operands: join first, then store.
    if (l1 > 0) std::memcpy(work, a1, static_cast<size_t>(l1));
    if (l2 > 0) std::memcpy(work + l1, a2, static_cast<size_t>(l2));
    // The joined bytes are stored with the first operand's type as source type, and adu_movestring
    // pads or counts them for the result.
    return adu_movestring(cb, work, total, first->db_datatype, result);
}

}  // namespace

extern "C" int32_t adu_4strconcat(AdfControlBlock *cb, DataValue *first, DataValue *second,
                                  DataValue *result)
{
    // Two varying operands that fit a varchar or byte varying result (whose
    // store is the plain copy and count) are joined in place.
    const int16_t rt = adf_base_type(result->db_datatype);
    char *a1, *a2;
    int32_t l1, l2;
    if ((rt == ADU_DT_VARCHAR || rt == ADU_DT_VBYTE) && result->db_length >= 2 &&
        varying_fast(cb, first, &l1, &a1) && varying_fast(cb, second, &l2, &a2) &&
        l1 + l2 <= result->db_length - 2) {
        char *area = static_cast<char *>(result->db_data) + 2;
        const int32_t capacity = result->db_length - 2;
        // Writing straight into the result would overwrite an operand that lies in the result's
        // area. long_to_inrow passes its accumulator as both first operand and result, and so
        // always takes the general path.
        if (!overlaps(a1, l1, area, capacity) && !overlaps(a2, l2, area, capacity)) {
            if (l1 > 0) std::memcpy(area, a1, static_cast<size_t>(l1));
            if (l2 > 0) std::memcpy(area + l1, a2, static_cast<size_t>(l2));
            put_u16(result->db_data, l1 + l2);
            return STATUS_OK;
        }
    }
    return concat(cb, first, second, result);
}

namespace {

int32_t strtostr(AdfControlBlock *cb, DataValue *source, DataValue *result, bool keep_pad)
{
    const int32_t st = adf_base_type(source->db_datatype);
    int32_t n = 0;
    int32_t status;
    // Nchar and nvarchar sources give 2-byte units. A byte-class result receives their raw 2n
    // bytes, and every other result is converted from n units.
    if (st == ADU_DT_NCHAR || st == ADU_DT_NVARCHAR) {
        uint16_t *units = nullptr;
        status = adu_7straddr(cb, source, &units);
        if (status == STATUS_OK) status = adu_size(cb, source, &n);
        if (status != STATUS_OK) return status;
        const int32_t rc = adi_type_class(adf_base_type(result->db_datatype));
        if (rc == ADI_CLASS_BYTE)
            return adu_movestring(cb, units, 2 * n, source->db_datatype, result);
        return adu_moveunistring(cb, units, n, result);
    }
    char *addr = nullptr;
    status = adu_3straddr(cb, source, &addr);
    // keep_pad chooses adu_5strcount over adu_size. adu_notrm sets it and adu_1strtostr does not.
    if (status == STATUS_OK)
        status = keep_pad ? adu_5strcount(cb, source, &n) : adu_size(cb, source, &n);
    if (status != STATUS_OK) return status;
    return adu_movestring(cb, addr, n, source->db_datatype, result);
}

}  // namespace

extern "C" int32_t adu_1strtostr(AdfControlBlock *cb, DataValue *source, DataValue *result)
{
    return strtostr(cb, source, result, false);
}

extern "C" int32_t adu_notrm(AdfControlBlock *cb, DataValue *source, DataValue *result)
{
    return strtostr(cb, source, result, true);
}

// ---- Legacy date and time texts ------------------------------------------

namespace {

// The order of the enumerators indexes kLegacy, so the two must stay in the same order.
enum class Legacy { date, date4, time };

struct LegacyTexts {
    const char *overflow;
    const char *length;
};

constexpr LegacyTexts kLegacy[] = {
    {"cvrt_date value overflow", "cvrt_date value length"},
    {"cvdate4 value overflow", "cvdate4 value length"},
    {"cvtime value overflow", "cvtime value length"},
};

// Writes the text at the result's start: a fixed result is blank-padded,
// a varying one counted.  A result too short for the text is refused.
int32_t put_text(AdfControlBlock *cb, DataValue *result, const char *text, int32_t n)
{
    char *addr = nullptr;
    // adu_3straddr gives the text address for any result type, after the count for counted ones.
    const int32_t status = adu_3straddr(cb, result, &addr);
    if (status != STATUS_OK) return status;
    const int32_t rt = adf_base_type(result->db_datatype);
    // UTF8 results count like the four varying kinds.
    const bool counted = varying_string(rt) || rt == ADU_DT_UTF8;
    const int32_t capacity = result->db_length - (counted ? 2 : 0);
    // A result shorter than the text is an internal error. Nothing is cut.
    if (capacity < n) return fail(cb, E_ADF9999_INTERNAL, __LINE__);
    if (n > 0) std::memcpy(addr, text, static_cast<size_t>(n));
    if (counted)
        put_u16(result->db_data, n);
    else
        std::memset(addr + n, ' ', static_cast<size_t>(capacity - n));
    return STATUS_OK;
}

void two(char *p, int32_t v, bool blank_zero_tens)
{
    // Writes the last two decimal digits of v: 2024 gives "24", 7 gives "07", or " 7" when a zero
    // tens digit is to be blanked.
    p[0] = (blank_zero_tens && v / 10 % 10 == 0) ? ' ' : static_cast<char>('0' + v / 10 % 10);
    p[1] = static_cast<char>('0' + v % 10);
}

int32_t legacy(AdfControlBlock *cb, DataValue *seconds, DataValue *result, Legacy kind)
{
    const LegacyTexts &texts = kLegacy[static_cast<int>(kind)];
    int64_t secs;
    // A non-integer width reports the length text, and a value below int32 range reports overflow.
    // Larger values go on.
    if (!read_int(seconds, &secs)) return fail_text(cb, texts.length, __LINE__);
    if (secs < -2147483648LL) return fail_text(cb, texts.overflow, __LINE__);
    // Zero seconds gives an empty text, not the epoch.
    if (secs == 0) return put_text(cb, result, "", 0);

    // Adds the zone offset for secs to get local seconds. The overflow check and the day of
    // headroom keep the later one-day shift and the conversion in range.
    int64_t local;
    if (__builtin_add_overflow(
            secs, static_cast<int64_t>(TMtz_search(cb->timezone, TM_GMT_SECS, secs)), &local) ||
        local > INT64_MAX - 86400)
        return fail_text(cb, texts.overflow, __LINE__);
    BrokenDownTime t{};
    if (kind == Legacy::time) {
        // A negative local time is moved one day forward, so -3600 becomes 82800 and reads 23:00.
        // Only "HH:MM" is written.
        adu_cvtime(local < 0 ? local + 86400 : local, 0, &t);
        char text[5];
        two(text, t.bt_hour, false);
        text[2] = ':';
        two(text + 3, t.bt_minute, false);
        return put_text(cb, result, text, 5);
    }
    const int32_t format = cb->date_format;
    // Only date formats 0 to 9 are known. Any other value is reported with the format as
    // parameter.
    if (format < 0 || format > 9)
        return aduErrorFcn(cb, E_ADF5060_BAD_DATE_FORMAT, kUnit, __LINE__, 2, 4, &format);
    // Any local time before zero gives 31 December 1969 without conversion.
    if (local < 0) {
        t.bt_year = 1969;
        t.bt_month = 12;
        t.bt_mday = 31;
    } else {
        adu_cvtime(local, 0, &t);
    }
    // The first three letters of the month table's name go into the text. The month is 1-based.
    const char *name = Adu_monthtab[t.bt_month - 1].mn_name;
    char text[16];
    int32_t n = 0;
    // The two-digit-year text is always 9 characters. Format 5 is year-name-day with a zero tens
    // of the year blanked, format 6 is name-day-year, and every other format is day-name-year with
    // a zero tens of the day blanked.
    if (kind == Legacy::date) {
        const int32_t yy = t.bt_year % 100;
        char *p = text;
        if (format == 5) {
            two(p, yy, true);
            p[2] = '-';
            std::memcpy(p + 3, name, 3);
            p[6] = '-';
            two(p + 7, t.bt_mday, false);
        } else if (format == 6) {
            std::memcpy(p, name, 3);
            p[3] = '-';
            two(p + 4, t.bt_mday, false);
            p[6] = '-';
            two(p + 7, yy, false);
        } else {
            two(p, t.bt_mday, true);
            p[2] = '-';
            std::memcpy(p + 3, name, 3);
            p[6] = '-';
            two(p + 7, yy, false);
        }
        n = 9;
    } else {
        // Four year digits at most: a longer year would not fit the result.
        if (t.bt_year > 9999) return fail_text(cb, texts.overflow, __LINE__);
        char y[5];
        // Writes exactly four digits, so year 812 becomes "0812".
        for (int i = 3, v = t.bt_year; i >= 0; --i, v /= 10) y[i] = static_cast<char>('0' + v % 10);
        char dd[2], mm[2];
        two(dd, t.bt_mday, false);
        two(mm, t.bt_month, false);
        auto put = [&](const char *s, int32_t len) {
            std::memcpy(text + n, s, static_cast<size_t>(len));
            n += len;
        };
        // Formats 0/7 day-name-year, 1/8 day/month/year, 2 year-month-day, 3/9 eight bare digits,
        // 4 day.month.year, 5 year-name-day, 6 name-day-year. The longest is 11 bytes, within
        // text.
        switch (format) {
            case 0:
            case 7: put(dd, 2), put("-", 1), put(name, 3), put("-", 1), put(y, 4); break;
            case 1:
            case 8: put(dd, 2), put("/", 1), put(mm, 2), put("/", 1), put(y, 4); break;
            case 2: put(y, 4), put("-", 1), put(mm, 2), put("-", 1), put(dd, 2); break;
            case 3:
            case 9: put(y, 4), put(mm, 2), put(dd, 2); break;
            case 4: put(dd, 2), put(".", 1), put(mm, 2), put(".", 1), put(y, 4); break;
            case 5: put(y, 4), put("-", 1), put(name, 3), put("-", 1), put(dd, 2); break;
            default: put(name, 3), put("-", 1), put(dd, 2), put("-", 1), put(y, 4); break;
        }
    }
    return put_text(cb, result, text, n);
}

}  // namespace

extern "C" int32_t adu_1cvrt_date(AdfControlBlock *cb, DataValue *seconds, DataValue *result)
{
    return legacy(cb, seconds, result, Legacy::date);
}

extern "C" int32_t adu_1cvrt_date4(AdfControlBlock *cb, DataValue *seconds, DataValue *result)
{
    return legacy(cb, seconds, result, Legacy::date4);
}

extern "C" int32_t adu_2cvrt_time(AdfControlBlock *cb, DataValue *seconds, DataValue *result)
{
    return legacy(cb, seconds, result, Legacy::time);
}

extern "C" int32_t adu_18cvrt_gmt(AdfControlBlock *cb, DataValue *seconds, DataValue *result)
{
    int64_t secs;
    if (!read_int(seconds, &secs)) return fail_text(cb, "cvgmt value length", __LINE__);
    // Values at or above this bound are reported as overflow. Zero and negative values all convert
    // as zero.
    if (secs >= 253402300800LL) return fail_text(cb, "cvgmt value overflow", __LINE__);
    BrokenDownTime t{};
    adu_cvtime(secs > 0 ? secs : 0, 0, &t);
    // Builds a date value by hand: two leading bytes, then year, month and day as 16-bit fields at
    // offsets 2, 4 and 6, and milliseconds of the day as 32 bits at offset 8.
    unsigned char bytes[ADF_ORVANEDATE_LEN] = {0x3D, 0};
    const int16_t y = static_cast<int16_t>(t.bt_year), m = static_cast<int16_t>(t.bt_month),
                  d = static_cast<int16_t>(t.bt_mday);
    // For 13:45:30, 13*3600000 + 45*60000 + 30*1000 gives 49530000.
    const int32_t ms = t.bt_hour * 3600000 + t.bt_minute * 60000 + t.bt_second * 1000;
    std::memcpy(bytes + 2, &y, 2);
    std::memcpy(bytes + 4, &m, 2);
    std::memcpy(bytes + 6, &d, 2);
    std::memcpy(bytes + 8, &ms, 4);
    DataValue date{};
    date.db_data = bytes;
    date.db_length = ADF_ORVANEDATE_LEN;
    date.db_datatype = ADF_ORVANEDATE;
    // adu_dgmt turns the built date into the result's text.
    return adu_dgmt(cb, &date, result);
}

// ---- Catalogue helpers ----------------------------------------------------

extern "C" int32_t adu_17structure(AdfControlBlock *cb, DataValue *number, DataValue *result)
{
    static const struct {
        int32_t number;
        const char *name;
    } kNames[] = {
        {3, "HEAP"},      {5, "ISAM"},         {7, "HASH"},    {11, "BTREE"},  {13, "RTREE"},
        {17, "TPROC"},    {19, "ZELK"},        {20, "ZELKSI"}, {23, "ZELKCL"}, {29, "ZELKIX"},
        {31, "ZELK_ROW"}, {32, "ZELK_PSEUDO"}, {35, "ZELKVI"},
    };
    int64_t x;
    // Finds the number's name, or "<bad relspec>" for a number not in the table. The scan keeps
    // the last match, and the numbers are distinct.
    if (!read_int(number, &x)) return fail_text(cb, "struct relspec length", __LINE__);
    const char *name = "<bad relspec>";
    for (const auto &e : kNames)
        if (e.number == x) name = e.name;
    return adu_movestring(cb, name, static_cast<int32_t>(std::strlen(name)), ADU_DT_CHAR, result);
}

extern "C" int32_t adu_xyzzy(AdfControlBlock *cb, DataValue *value, DataValue *result)
{
    const int32_t t = adf_base_type(value->db_datatype);
    const unsigned char *p = static_cast<const unsigned char *>(value->db_data);
    bool rul = false;
    // Only a char of exactly 3 bytes or a varchar of exactly 5 (its count plus 3) is examined. The
    // varchar's count itself is not read.
    if (t == ADU_DT_CHAR && value->db_length == 3)
        rul = true;
    else if (t == ADU_DT_VARCHAR && value->db_length == 5)
        rul = true, p += 2;
    if (rul) {
        const char *want = "rul";
        for (int i = 0; i < 3 && rul; ++i) {
            const unsigned char c = p[i];
            // Folds ASCII capitals to lower case before comparing, so "RUL" and "Rul" both match.
            rul = (c >= 'A' && c <= 'Z' ? c + 32 : c) == static_cast<unsigned char>(want[i]);
        }
    }
    const char *text = rul ? "Nothing happens to Rul." : "Nothing happens.";
    return adu_movestring(cb, text, static_cast<int32_t>(std::strlen(text)), ADU_DT_CHAR, result);
}

// ---- Byte images ------------------------------------------------------------

extern "C" int32_t adu_2alltobyte(AdfControlBlock *cb, DataValue *value, DataValue *result)
{
    const int32_t t = adf_base_type(value->db_datatype);
    const unsigned char *data = static_cast<const unsigned char *>(value->db_data);
    // For these type codes the image is the whole data area, all db_length bytes as stored.
    if ((t >= 3 && t <= 12) || t == 14 || t == 18 || t == 19 || t == 30 || t == 31 || t == 33 ||
        t == 34 || t == 38 || t == 55 || t == 66 || t == 67 || (t >= 96 && t <= 99))
        return adu_movestring(cb, data, value->db_length, value->db_datatype, result);
    // These codes and the long types are moved through the large-object service.
    if (t == 16 || t == 29 || t == 35 || t == 36 || adu_is_long_type(t))
        return adu_lvch_move(cb, value, result);
    int32_t status, n = 0;
    switch (t) {
        case ADU_DT_VARCHAR:
        case ADU_DT_VBYTE:
        case ADU_DT_TEXT:
        case ADU_DT_LONGTEXT:
        case ADU_DT_PATTERN:
        case ADU_DT_NVARCHAR: {
            char *addr;
            // Counted types give only their counted bytes.
            status = adu_lenaddr(cb, value, &n, &addr);
            if (status != STATUS_OK) return status;
            return adu_movestring(cb, addr, n, value->db_datatype, result);
        }
        case ADU_DT_CHAR:
        case ADU_DT_BYTE:
        case ADU_DT_C:
        case ADU_DT_NCHAR:
            // Fixed types give adu_size's bytes. Nchar's 2-byte units double to bytes.
            status = adu_size(cb, value, &n);
            if (status != STATUS_OK) return status;
            if (t == ADU_DT_NCHAR) n *= 2;
            return adu_movestring(cb, data, n, value->db_datatype, result);
        case 15: {
            // Bit varying: an i32 bit count, then the bits.
            int32_t bits = -1;
            if (value->db_length >= 4) std::memcpy(&bits, data, 4);
            // Rounds bits up to bytes: 13 bits need 2. A negative count, or more bytes than follow
            // the count, is a bad value.
            const int64_t bytes = bits < 0 ? -1 : (static_cast<int64_t>(bits) + 7) / 8;
            if (bytes < 0 || bytes > value->db_length - 4)
                return fail(cb, E_ADF1014_BAD_VALUE_FOR_DT, __LINE__);
            // Whole bytes are moved straight from the value.
            if (bits % 8 == 0)
                return adu_movestring(cb, data + 4, static_cast<int32_t>(bytes), value->db_datatype,
                                      result);
            unsigned char stack[kStackJoin];
            WorkArea heap;
            unsigned char *copy = stack;
            // A copy of up to kStackJoin bytes stays on the stack. A longer one uses a heap block
            // freed on return.
            if (bytes > kStackJoin) {
                status = heap.get(cb, static_cast<size_t>(bytes), __LINE__);
                if (status != STATUS_OK) return status;
                copy = heap.p;
            }
            std::memcpy(copy, data + 4, static_cast<size_t>(bytes));
            // Clears the unused high bits of the last byte: 13 bits leave 5 in it, and the mask
            // 0x1F keeps them.
            copy[bytes - 1] &= static_cast<unsigned char>((1u << (bits % 8)) - 1);
            return adu_movestring(cb, copy, static_cast<int32_t>(bytes), value->db_datatype,
                                  result);
        }
        default: return fail(cb, E_ADF5001_BAD_STRING_TYPE, __LINE__);
    }
}

namespace {

bool read_byte_length(const DataValue *v, int32_t *n)
{
    int64_t x;
    // Requested byte lengths run from 1 to 32000. Any other value, or a non-integer operand, is a
    // bad length.
    if (!read_int(v, &x) || x < 1 || x > 32000) return false;
    *n = static_cast<int32_t>(x);
    return true;
}

}  // namespace

extern "C" int32_t adu_3alltobyte(AdfControlBlock *cb, DataValue *value, DataValue *length,
                                  DataValue *result)
{
    int32_t n;
    if (!read_byte_length(length, &n)) return fail(cb, E_ADF2005_BAD_DTLEN, __LINE__);
    // Converts into a copy of the descriptor no longer than n, with truncation ignored, so a
    // longer value is cut silently. The caller's truncation setting comes back afterwards.
    DataValue part = *result;
    if (part.db_length > n) part.db_length = n;
    const uint16_t saved = cb->string_truncation;
    cb->string_truncation = ADF_TRUNC_IGNORE;
    const int32_t status = adu_2alltobyte(cb, value, &part);
    cb->string_truncation = saved;
    // Zero-fills the result after n: a 10-byte result with n 4 keeps 4 bytes and zeroes 6. A
    // result no longer than n gets no fill.
    if (part.db_length < result->db_length)
        std::memset(static_cast<char *>(result->db_data) + n, 0,
                    static_cast<size_t>(result->db_length - n));
    return status;
}

extern "C" int32_t adu_3alltobyte3(AdfControlBlock *cb, DataValue *value, DataValue *length,
                                   DataValue *flag, DataValue *result)
{
    int32_t n;
    if (!read_byte_length(length, &n)) return fail(cb, E_ADF2005_BAD_DTLEN, __LINE__);
    // The result takes n bytes, but never more than its own area.
    if (n < result->db_length) result->db_length = n;
    // A non-zero first byte of flag makes truncation an error. Otherwise truncation is counted as
    // a warning and the value cut.
    const bool strict =
        flag->db_length > 0 && static_cast<const unsigned char *>(flag->db_data)[0] != 0;
    const uint16_t saved = cb->string_truncation;
    cb->string_truncation = strict ? ADF_TRUNC_ERROR : ADF_TRUNC_WARN;
    const int32_t status = adu_2alltobyte(cb, value, result);
    cb->string_truncation = saved;
    return status;
}

// ---- Long values --------------------------------------------------------------

namespace {

constexpr uint32_t kCollU = 0xC6;    // 1, 2, 6, 7: UTF-8 character data
constexpr uint32_t kCollU8 = 0x1C6;  // the same and 8

// Tests collation ids 0 to 8 against a bit set such as kCollU. Other ids are in no set.
bool coll_in(int16_t collation, uint32_t set)
{
    const uint16_t id = static_cast<uint16_t>(collation);
    return id <= 8 && ((set >> id) & 1u) != 0;
}

bool geometry(int32_t t) { return adi_type_class(t) == ADI_CLASS_GEOMETRY; }

void store_count(unsigned char *p, int32_t n) { put_u16(p, n); }

// Long source into an in-row destination: the segments are appended to an
// accumulator, which is then moved into the destination.
int32_t long_to_inrow(AdfControlBlock *cb, PeripheralOpBlock &pop, DataValue &segtype,
                      unsigned char *work, DataValue *dst)
{
    // The source is the segment type. The destination decides whether segments are appended
    // straight to it or to an accumulator that is converted at the end.
    const int32_t st = adf_base_type(segtype.db_datatype);
    const int32_t dt = adf_base_type(dst->db_datatype);
    const int32_t D = dst->db_length;
    int16_t atype = 0;
    int32_t alen = 0;
    bool in_place = false;
    const bool varying_dst = varying_string(dt);
    // Nvarchar segments always collect as nvarchar. For a byte or character destination the
    // accumulator gets 2 or 8 times the destination's bytes, by normal form, capped at 32000 plus
    // the count. A varchar of length 102 with normal form 0 gives 800 + 2.
    if (st == ADU_DT_NVARCHAR) {
        atype = ADU_DT_NVARCHAR;
        if (dt == ADU_DT_NCHAR)
            alen = D + 2;
        else if (dt == ADU_DT_NVARCHAR)
            alen = D;
        else if (dt == ADU_DT_CHAR || dt == ADU_DT_BYTE || dt == ADU_DT_C || varying_dst ||
                 dt == ADU_DT_UTF8) {
            const int64_t base =
                (dt == ADU_DT_CHAR || dt == ADU_DT_BYTE || dt == ADU_DT_C) ? D : D - 2;
            int64_t room = cb->normal_form != 0 ? 2 * base : 8 * base;
            if (room > 32000) room = 32000;
            alen = static_cast<int32_t>(room) + 2;
        } else {
            return fail_text(cb, "lvch out-under u-type", __LINE__);
        }
    } else if (st == ADU_DT_VBYTE) {
        // Counted destinations take segments in place. Fixed and nchar destinations get an
        // accumulator of their length plus a count.
        if (varying_dst)
            in_place = true;
        else if (dt == ADU_DT_BYTE || dt == ADU_DT_NCHAR)
            atype = ADU_DT_VBYTE, alen = D + 2;
        else if (dt == ADU_DT_CHAR || dt == ADU_DT_C)
            atype = ADU_DT_VARCHAR, alen = D + 2;
        else
            atype = ADU_DT_VBYTE, alen = D;
    } else {
        if (varying_dst)
            in_place = true;
        else if (dt == ADU_DT_BYTE)
            atype = ADU_DT_VBYTE, alen = D + 2;
        else if (dt == ADU_DT_CHAR || dt == ADU_DT_C || dt == ADU_DT_NCHAR)
            atype = ADU_DT_VARCHAR, alen = D + 2;
        else if (dt == ADU_DT_NVARCHAR)
            atype = ADU_DT_VARCHAR, alen = D;
        else
            return fail_text(cb, "lvch out-under type", __LINE__);
    }

    // The accumulator lives on the stack and shares the destination's collation. Its length must
    // hold a count and fit kWorkArea.
    alignas(8) unsigned char abuf[kWorkArea];
    DataValue acc{};
    DataValue *A = dst;
    if (!in_place) {
        if (alen < 2 || alen > kWorkArea) return fail(cb, E_ADF9999_INTERNAL, __LINE__);
        acc.db_data = abuf;
        acc.db_length = alen;
        acc.db_datatype = atype;
        acc.db_collation = dst->db_collation;
        A = &acc;
    } else if (A->db_length < 2) {
        return fail(cb, E_ADF9999_INTERNAL, __LINE__);
    }
    // The value starts empty, so the first append gives the first segment alone.
    store_count(static_cast<unsigned char *>(A->db_data), 0);

    DataValue segment = segtype;
    // Each segment arrives in the caller's work area under the segment type's descriptor.
    segment.db_data = work;
    if (segment.db_length < 2 || segment.db_length > kWorkArea)
        return fail(cb, E_ADF9999_INTERNAL, __LINE__);
    pop.segment_dv = &segment;
    pop.seq_flags = PERIPH_SEQ_FIRST;
    HostFunctionTable *host = Adf_globs->host_functions;
    int32_t last = STATUS_OK;
    for (;;) {
        pop.host_error = 0;
        store_count(work, 0);
        // Restores the segment length and empties its count before each call, since the host may
        // shorten the descriptor.
        segment.db_length = segtype.db_length;
        const int32_t answer = host->peripheral(PERIPH_GET, &pop);
        // Only the first request carries the first flag.
        pop.seq_flags &= ~static_cast<uint32_t>(PERIPH_SEQ_FIRST);
        const bool end = pop.host_error == PERIPH_LAST_SEGMENT;
        last = answer;
        bool append = false;
        // Zero appends the segment. An odd answer is an error: it returns unless the host also
        // marked the last segment. A non-zero even answer appends only a last segment and
        // otherwise ends the reading.
        if (answer == 0) {
            append = true;
        } else if (answer & 1) {
            cb->err_block.err_code = pop.host_error;
            if (!end) return answer;
            break;
        } else if (end) {
            append = true;
        } else {
            cb->err_block.err_code = pop.host_error;
            break;
        }
        if (append) {
            // The accumulator is both first operand and result, so concatenation takes its general
            // path, which truncates as the session says.
            const int32_t status = adu_4strconcat(cb, A, &segment, A);
            if (status != STATUS_OK) {
                // A failed append of the last segment still goes on to the final move.
                if (end) break;
                return status;
            }
        }
        if (end) break;
    }
    // With an accumulator, its value is converted into the destination, through the Unicode
    // routines when either side is Unicode, and that status is returned. In place, the last host
    // answer is.
    if (!in_place) {
        if (st == ADU_DT_NVARCHAR || dt == ADU_DT_NCHAR || dt == ADU_DT_NVARCHAR)
            return dt == ADU_DT_UTF8 ? adu_nvchr_toutf8(cb, A, dst) : adu_nvchr_coerce(cb, A, dst);
        return adu_1strtostr(cb, A, dst);
    }
    return last;
}

// In-row source into a long destination: the value in the segment type,
// then written segment by segment from the work area in place.
int32_t inrow_to_long(AdfControlBlock *cb, PeripheralOpBlock &pop, DataValue &segtype,
                      unsigned char *work, DataValue *src)
{
    const int32_t st = adf_base_type(segtype.db_datatype);
    const int32_t srt = adf_base_type(src->db_datatype);
    DataValue w{};
    w.db_data = work;
    // The whole work area, kWorkArea bytes, receives the value in the segment type.
    w.db_length = kWorkArea;
    w.db_datatype = static_cast<int16_t>(st);
    w.db_prec = segtype.db_prec;
    w.db_collation = segtype.db_collation;

    // A source already in the segment type is copied as it is, unless, for character data on a
    // server that is not UTF-8, the two collations differ in whether they hold UTF-8.
    bool copy = st == srt;
    if (copy && adi_type_class(srt) == ADI_CLASS_CHAR && !CM_isUTF8) {
        const bool seg_u = coll_in(segtype.db_collation, kCollU);
        const bool seg_u8 = coll_in(segtype.db_collation, kCollU8);
        const bool src_u = coll_in(src->db_collation, kCollU);
        const bool src_u8 = coll_in(src->db_collation, kCollU8);
        if ((seg_u && !src_u8) || (!seg_u8 && src_u)) copy = false;
    }
    int32_t status = STATUS_OK;
    if (copy) {
        if (src->db_length < 0 || src->db_length > kWorkArea)
            return fail(cb, E_ADF9999_INTERNAL, __LINE__);
        std::memcpy(work, src->db_data, static_cast<size_t>(src->db_length));
        w.db_prec = src->db_prec;
    } else {
        enum { general, coerce, toutf8 } how = general;
        // Varchar segments coerce from Unicode sources. Nvarchar segments coerce from character
        // sources, use the UTF-8 routine for UTF8, accept byte and longtext through the general
        // moves, and reject everything else.
        if (st == ADU_DT_VARCHAR) {
            if (srt == ADU_DT_NCHAR || srt == ADU_DT_NVARCHAR) how = coerce;
        } else if (st == ADU_DT_NVARCHAR) {
            if (srt == ADU_DT_CHAR || srt == ADU_DT_VARCHAR || srt == ADU_DT_NCHAR ||
                srt == ADU_DT_C || srt == ADU_DT_TEXT)
                how = coerce;
            else if (srt == ADU_DT_UTF8)
                how = toutf8;
            else if (srt != ADU_DT_BYTE && srt != ADU_DT_VBYTE && srt != ADU_DT_LONGTEXT)
                return fail_text(cb, "lvch in-under type", __LINE__);
        }
        if (how == coerce)
            status = adu_nvchr_coerce(cb, src, &w);
        else if (how == toutf8)
            status = adu_nvchr_toutf8(cb, src, &w);
        else if (DB_TYPE_CLASS_IS_CHAR(st) || DB_TYPE_CLASS_IS_CHAR(srt) || CM_isUTF8)
            status = adu_1strtostr(cb, src, &w);
        else if (coll_in(segtype.db_collation, kCollU) && !coll_in(src->db_collation, kCollU8))
            status = adu_translit_utf8(cb, src, &w);
        else if (!coll_in(segtype.db_collation, kCollU8) && coll_in(src->db_collation, kCollU))
            status = adu_translit_ncs(cb, src, &w);
        else
            status = adu_1strtostr(cb, src, &w);
        // A truncation error keeps its own report and status. Any other failure is reported as an
        // internal conversion error.
        if (status != STATUS_OK) {
            const int32_t code = cb->err_block.err_code;
            const int32_t user = cb->err_block.user_error;
            const bool cut = code == E_ADF1082_STRING_TRUNCATED ||
                             code == E_ADF5010_UNI_TRUNCATED ||
                             user == E_ADF1082_STRING_TRUNCATED || user == E_ADF5010_UNI_TRUNCATED;
            if (!cut) return fail_text(cb, "lvch in-under cv", __LINE__);
            return status;
        }
    }

    // Write the value in segments of S bytes, count included.
    const int32_t S = segtype.db_length;
    // Nvarchar counts 2-byte units. A segment must hold its count and at least one unit.
    const int32_t unit = st == ADU_DT_NVARCHAR ? 2 : 1;
    if (S < 2 + unit || S > kWorkArea) return fail(cb, E_ADF9999_INTERNAL, __LINE__);
    uint16_t first;
    std::memcpy(&first, work, 2);
    int32_t c = first;
    // A count that claims more units than the work area holds is a bad value.
    if (2 + c * unit > kWorkArea) return fail(cb, E_ADF1014_BAD_VALUE_FOR_DT, __LINE__);
    DataValue segment = segtype;
    pop.segment_dv = &segment;
    pop.seq_flags = PERIPH_SEQ_FIRST;
    HostFunctionTable *host = Adf_globs->host_functions;
    int32_t pos = 0;
    for (;;) {
        // The rest goes out as the last segment when it fits S, count included. Otherwise a full
        // segment of (S-2)/unit units goes.
        const bool last = c * unit + 2 <= S;
        const int32_t put = last ? c : (S - 2) / unit;
        segment.db_data = work + pos;
        segment.db_length = put * unit + 2;
        store_count(work + pos, put);
        // Only the final put carries the last flag. The first flag is cleared after the first put,
        // so a value that fits one segment carries both.
        if (last) pop.seq_flags |= PERIPH_SEQ_LAST;
        pop.host_error = 0;
        const int32_t answer = host->peripheral(PERIPH_PUT, &pop);
        pop.seq_flags &= ~static_cast<uint32_t>(PERIPH_SEQ_FIRST | PERIPH_SEQ_LAST);
        // Any non-zero answer stops the write and records the host's error.
        if (answer != 0) {
            cb->err_block.err_code = pop.host_error;
            return answer;
        }
        if (last) return STATUS_OK;
        // The next segment's count goes over the last two bytes written.
        pos += put * unit;
        c -= put;
    }
}

}  // namespace

extern "C" int32_t adu_lvch_move(AdfControlBlock *cb, DataValue *source, DataValue *destination)
{
    HostFunctionTable *host = Adf_globs->host_functions;
    // Every path needs the host's peripheral routine, so without it nothing is tried.
    if (host == nullptr || host->peripheral == nullptr)
        return fail_text(cb, "lvch fexi null", __LINE__);

    const int32_t sclass = adi_type_class(adf_base_type(source->db_datatype));
    const int32_t dclass = adi_type_class(adf_base_type(destination->db_datatype));
    // Character to character goes through the streaming converter, with blank padding on both
    // sides. The flags join the session's conversion option bit with fixed bits.
    if (sclass == ADI_CLASS_CHAR && dclass == ADI_CLASS_CHAR) {
        ConversionBlock block{};
        block.cv_map = Adf_globs->charset_map;
        block.cv_map2 = Adf_globs->charset_map;
        block.cv_subst_char = cb->substitution_char;
        block.cv_flags = (cb->conversion_option & 1) | 0x58;
        block.cv_src_pad = 32;
        block.cv_tgt_pad = 32;
        const bool src_u = coll_in(source->db_collation, kCollU);
        const bool dst_u = coll_in(destination->db_collation, kCollU);
        const bool dst_u8 = coll_in(destination->db_collation, kCollU8);
        CM_CONVERTER conv;
        // A UTF-8 server converts UTF-8 to UTF-8. A UTF-8 source goes to UTF-8 or to native by the
        // destination's collation set. A UTF-8 destination gets native to native for collation 8
        // and native to UTF-8 otherwise. Anything else is copied raw.
        if (CM_isUTF8)
            conv = CM_UTF8_to_UTF8;
        else if (src_u)
            conv = dst_u8 ? CM_UTF8_to_UTF8 : CM_UTF8_to_nat;
        else if (dst_u)
            conv =
                static_cast<uint16_t>(source->db_collation) == 8 ? CM_nat_to_nat : CM_nat_to_UTF8;
        else
            conv = CM_raw_to_raw;
        return adu_cmfn_streamer(cb, conv, &block, source, destination);
    }

    uint32_t sstat = 0, dstat = 0;
    int32_t status = adi_dtinfo(cb, source->db_datatype, &sstat);
    if (status != STATUS_OK) return status;
    PeripheralValue coupon{};
    DataValue redeemed{};
    // A locator source is first turned into a coupon of the long type chosen by the locator's type
    // code. The coupon's status bits then replace the locator's.
    if (sstat & DT_STAT_LOCATOR) {
        const int32_t lt = adf_base_type(source->db_datatype);
        redeemed.db_data = &coupon;
        redeemed.db_length = sizeof coupon;
        redeemed.db_datatype = lt == 36 ? ADU_DT_LVCH : lt == 29 ? ADU_DT_LNVCHR : ADU_DT_LBYTE;
        redeemed.db_collation = source->db_collation;
        status = adu_locator_to_cpn(cb, source, &redeemed);
        if (status == STATUS_OK) status = adi_dtinfo(cb, redeemed.db_datatype, &sstat);
        if (status != STATUS_OK) return status;
        source = &redeemed;
    }
    status = adi_dtinfo(cb, destination->db_datatype, &dstat);
    if (status != STATUS_OK) return status;
    const bool long_source = (sstat & DT_STAT_LARGE_OBJECT) != 0;
    // The side that is a large object decides the segment type and collation, and the host reads
    // or writes that value.
    DataValue *long_side = long_source ? source : destination;
    DataValue segtype{};
    status = adi_per_under(cb, adf_base_type(long_side->db_datatype), &segtype);
    if (status != STATUS_OK) return status;
    segtype.db_data = nullptr;
    segtype.db_collation = long_side->db_collation;

    PeripheralOpBlock pop{};
    pop.blk_length = PERIPH_BLOCK_LENGTH;
    pop.blk_type = PERIPH_BLOCK_TYPE;
    pop.blk_tag = PERIPH_BLOCK_TAG;
    pop.writes_value = 1;
    pop.value_dv = long_side;
    pop.segtype_dv = &segtype;
    DataValue segcopy = segtype;
    pop.segment_dv = &segcopy;
    pop.host_context = nullptr;
    WorkArea work;
    // One heap work area of kWorkArea bytes holds each segment, and WorkArea frees it on every
    // return.
    status = work.get(cb, kWorkArea, __LINE__);
    if (status != STATUS_OK) return status;

    if (long_source && (dstat & DT_STAT_LARGE_OBJECT)) {
        const int32_t s = adf_base_type(source->db_datatype);
        const int32_t d = adf_base_type(destination->db_datatype);
        // Between two long values the types must match, or the source must be long byte, long
        // varchar or geometry and the destination long varchar, long byte, long nvarchar or
        // geometry.
        const bool allowed =
            s == d ||
            ((s == ADU_DT_LBYTE || s == ADU_DT_LVCH || geometry(s)) &&
             (d == ADU_DT_LVCH || d == ADU_DT_LBYTE || d == ADU_DT_LNVCHR || geometry(d)));
        if (!allowed) return fail_text(cb, "lvch dt diff", __LINE__);
        // The host copies the whole value. The source goes in the segment slot and the destination
        // as the value.
        pop.segment_dv = source;
        pop.value_dv = destination;
        pop.seq_flags = 0;
        const int32_t answer = host->peripheral(PERIPH_COPY, &pop);
        if (answer != 0) cb->err_block.err_code = pop.host_error;
        return answer;
    }
    // Otherwise exactly one side is long: a long source is read into the in-row destination, and
    // an in-row source is written into the long destination.
    if (long_source) return long_to_inrow(cb, pop, segtype, work.p, destination);
    return inrow_to_long(cb, pop, segtype, work.p, source);
}

extern "C" int32_t adu_2lvch_move(AdfControlBlock *cb, DataValue *source, DataValue *,
                                  DataValue *destination)
{
    // The middle operand is ignored; this is the same move with an extra argument.
    return adu_lvch_move(cb, source, destination);
}
