// The internet address types: ipv4 (4 bytes) and ipv6 (16 bytes), both in
// network order. Text into an address, an address into text, the byte
// forms and the conversion between the two kinds.

#include "aduipdt.h"

#include <cstdio>
#include <cstring>

#include "adustr.h"
#include "cm.h"
#include "st.h"

namespace {

constexpr char kUnit[] = "common/adf/adu/aduipdt";

int32_t fail(AdfControlBlock *cb, int32_t code, int line)
{
    return aduErrorFcn(cb, code, kUnit, line, 0);
}

// Keeps only the low 16 bits of db_datatype, which is what the address and text type tests below
// compare against.
uint16_t type_of(const DataValue *v) { return static_cast<uint16_t>(v->db_datatype); }

bool is_address(uint16_t t) { return t == ADU_DT_IPV4 || t == ADU_DT_IPV6; }

// Every type other than ipv4 gets 16 bytes, so callers use this only after is_address has passed.
int32_t address_size(uint16_t t) { return t == ADU_DT_IPV4 ? 4 : 16; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Answers 0 to 15 for a hexadecimal digit in either case of letter, or -1 for any other character.
// The parsers use the -1 as their stop test.
int hex_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Dotted decimal at p: exactly four parts of one to three digits, each at
// most 255. Answers the first character after the address, or null.
const char *read_dotted(const char *p, const char *end, unsigned char out[4])
{
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (p == end || *p != '.') return nullptr;
            ++p;
        }
        int value = 0, digits = 0;
        while (p < end && is_digit(*p)) {
            if (++digits > 3) return nullptr;
            value = value * 10 + (*p - '0');
            ++p;
        }
        if (digits == 0 || value > 255) return nullptr;
        out[part] = static_cast<unsigned char>(value);
    }
    return p;
}

// Colon-separated hexadecimal groups at p, with at most one "::" and an
// optional dotted tail after at least two colons. Answers the first
// character after the address, or null.
const char *read_groups(const char *p, const char *end, unsigned char out[16])
{
    // groups holds the written groups in order. gap is the number of groups before "::" (0 for a
    // leading one, -1 when there is none). colons counts the colons so far, with "::" counting as
    // two. after_double says the last thing read was "::".
    uint16_t groups[8] = {};
    int n = 0, gap = -1, colons = 0;
    bool after_double = false;
    if (end - p >= 2 && p[0] == ':' && p[1] == ':') {
        gap = 0;
        colons = 2;
        p += 2;
        after_double = true;
    } else if (p < end && *p == ':') {
        return nullptr;
    }
    unsigned char tail[4];
    bool dotted = false;
    for (;;) {
        // Each pass reads one group. Only right after "::" may the address end or hand over to a
        // following non-hexadecimal character. After a single colon a group must follow, so "1:2:"
        // fails.
        if (p == end || hex_value(*p) < 0) {
            if (after_double) break;  // "::" may end the address
            return nullptr;           // a single ':' may not
        }
        const char *start = p;
        int value = 0, digits = 0;
        while (p < end && hex_value(*p) >= 0) {
            if (++digits > 4) return nullptr;  // no group, nor a dotted part
            value = value * 16 + hex_value(*p);
            ++p;
        }
        // The digits just read were the first part of a dotted tail, so they are reread from start
        // as four decimal parts. This is allowed only after at least two colons and with at most
        // six groups before it, since the tail fills the last two groups.
        if (p < end && *p == '.') {
            if (colons < 2 || n > 6) return nullptr;
            p = read_dotted(start, end, tail);
            if (p == nullptr) return nullptr;
            dotted = true;
            break;
        }
        // A ninth group fails whatever follows.
        if (n == 8) return nullptr;
        groups[n++] = static_cast<uint16_t>(value);
        after_double = false;
        if (p < end && *p == ':') {
            // A second "::" fails: in "1::2::3" it could not be known how many zeros each one
            // stands for.
            if (end - p >= 2 && p[1] == ':') {
                if (gap >= 0) return nullptr;
                gap = n;
                colons += 2;
                p += 2;
                after_double = true;
            } else {
                ++colons;
                ++p;
            }
            continue;
        }
        break;
    }
    const int explicit_groups = n + (dotted ? 2 : 0);
    if (gap >= 0 ? explicit_groups > 6 : explicit_groups != 8) return nullptr;
    std::memset(out, 0, 16);
    const int zeros = 8 - explicit_groups;
    int at = 0;
    // Groups before the gap keep their slots, and those after it are shifted past the zeros. For
    // "1::2", gap is 1 and zeros is 6, so 1 goes to slot 0 and 2 to slot 7. A trailing "::", as in
    // "1::", never meets i == gap and leaves the zeros from the memset.
    for (int i = 0; i < n; ++i) {
        if (i == gap) at += zeros;
        out[2 * at] = static_cast<unsigned char>(groups[i] >> 8);
        out[2 * at + 1] = static_cast<unsigned char>(groups[i]);
        ++at;
    }
    // The dotted tail always lands in the last four bytes, behind any groups and zeros.
    if (dotted) std::memcpy(out + 12, tail, 4);
    return p;
}

// What may follow an address: for ipv6 a zone ('%' and digits only), then
// blanks (and the double-byte blank of a double-byte set) to the end.
bool only_tail_left(const char *p, const char *end, bool ipv6)
{
    // The zone is allowed only when ipv6 is set, and its digits are skipped without being kept or
    // limited, so a "%" with no digits passes.
    if (p < end && *p == '%') {
        if (!ipv6) return false;
        ++p;
        while (p < end && is_digit(*p)) ++p;
    }
    // The double-byte blank counts only in a double-byte installation, only when the attribute
    // table gives byte 0xA1 all three attributes, and only when both of its bytes are present. Any
    // other byte after the address fails the text.
    constexpr uint16_t kDoubleBlank = CM_A_DBL1 | CM_A_DBL2 | CM_A_SPACE;
    while (p < end) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == ' ') {
            ++p;
        } else if (CM_isDBL && c == 0xA1 && end - p >= 2 &&
                   static_cast<unsigned char>(p[1]) == 0xA1 &&
                   (CM_AttrTab[0xA1] & kDoubleBlank) == kDoubleBlank) {
            p += 2;
        } else {
            return false;
        }
    }
    return true;
}

// The first twelve bytes of the IPv4-mapped form ::ffff:a.b.c.d. ipv4 values are widened to this
// form and narrowed from it, and it is how a mapped address is recognised.
constexpr unsigned char kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};

bool is_mapped(const unsigned char *v6) { return std::memcmp(v6, kMappedPrefix, 12) == 0; }

// The IPv6 text of sixteen bytes: lower-case groups without leading zeros,
// the first longest run of two or more zero groups as "::". Answers the
// length (at most 39).
int format_v6(const unsigned char *b, char *out)
{
    uint16_t g[8];
    for (int i = 0; i < 8; ++i) g[i] = static_cast<uint16_t>((b[2 * i] << 8) | b[2 * i + 1]);
    // best_len starts at 1, so only a run of two or more zero groups can win, and the strict >
    // keeps the first of equal runs. Example: 2001:db8:0:0:1:0:0:1 prints as 2001:db8::1:0:0:1.
    int best = -1, best_len = 1;
    for (int i = 0; i < 8;) {
        if (g[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && g[j] == 0) ++j;
        if (j - i > best_len) {
            best = i;
            best_len = j - i;
        }
        i = j;
    }
    static const char digits[] = "0123456789abcdef";
    int n = 0;
    for (int i = 0; i < 8; ++i) {
        // At the run, the group before it has already written its ':', so one more makes "::"; a
        // run at the start writes both colons. The skip moves i to the run's last group, whose own
        // ':' is never written. So eight zero groups print "::", and a 1 followed by seven zero
        // groups prints "1::".
        if (i == best) {
            out[n++] = ':';
            if (i == 0) out[n++] = ':';
            i += best_len - 1;
            continue;
        }
        bool leading = true;
        // Leading zero digits are dropped, but the last digit always prints, so a zero group
        // prints "0".
        for (int shift = 12; shift >= 0; shift -= 4) {
            const int d = (g[i] >> shift) & 0xF;
            if (d == 0 && leading && shift > 0) continue;
            leading = false;
            out[n++] = digits[d];
        }
        if (i < 7) out[n++] = ':';
    }
    return n;
}

int format_dotted(const unsigned char *b, char *out)
{
    int n = 0;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) out[n++] = '.';
        const int v = b[i];
        // Each byte prints without leading zeros in at most three digits, so four bytes and three
        // dots need at most 15 characters.
        if (v >= 100) out[n++] = static_cast<char>('0' + v / 100);
        if (v >= 10) out[n++] = static_cast<char>('0' + v / 10 % 10);
        out[n++] = static_cast<char>('0' + v % 10);
    }
    return n;
}

// The fixed and counted character types adu_ntop can write. adu_pton also accepts longtext as
// input, but longtext is not a result type here.
bool is_text_result(uint16_t t)
{
    return t == ADU_DT_CHAR || t == ADU_DT_VARCHAR || t == ADU_DT_C || t == ADU_DT_TEXT;
}

}  // namespace

// The string layer's one bounded search (its index slot).
extern "C" const char *adu_ip_find(const char *text, int32_t length, char c)
{
    if (length <= 0) return nullptr;  // a length of 0 would mean "up to a NUL"
    const char delim[2] = {c, 0};
    const auto search = reinterpret_cast<ST_INDEX_FUNC>(ST_fvp[ST_SLOT_INDEX]);
    return search(text, delim, length);
}

// Parses text into address. The form of the text is chosen by whether a ':' occurs anywhere in it.
// Dotted text into an ipv6 result is widened to ::ffff:a.b.c.d. Colon text into an ipv4 result is
// accepted only in that mapped form; otherwise E_ADF5008 is reported.
extern "C" int32_t adu_pton(AdfControlBlock *cb, DataValue *text, DataValue *address)
{
    const uint16_t to = type_of(address);
    const uint16_t from = type_of(text);
    if (!is_address(to) || !(from == ADU_DT_CHAR || from == ADU_DT_VARCHAR || from == ADU_DT_C ||
                             from == ADU_DT_TEXT || from == ADU_DT_LONGTEXT))
        return fail(cb, E_ADF5001_BAD_STRING_TYPE, __LINE__);
    int32_t length = 0;
    char *p = nullptr;
    if (int32_t s = adu_lenaddr(cb, text, &length, &p)) return s;
    const char *end = p + length;
    const bool v6_text = adu_ip_find(p, length, ':') != nullptr;
    // The address is built in a zeroed work area and stored only when the
    // whole text is valid: a failure leaves the result as it was.
    unsigned char work[16] = {};
    const char *rest = v6_text ? read_groups(p, end, work) : read_dotted(p, end, work);
    if (rest == nullptr || !only_tail_left(rest, end, to == ADU_DT_IPV6))
        return fail(cb, E_ADF5008_BAD_ADDRESS, __LINE__);
    unsigned char out[16] = {};
    if (v6_text == (to == ADU_DT_IPV6)) {
        std::memcpy(out, work, sizeof out);
    } else if (int32_t s = adu_iptoip(cb, work, v6_text ? '6' : '4', out, v6_text ? '4' : '6')) {
        return s;
    }
    // Only address_size bytes are stored: 4 for ipv4 and 16 for ipv6.
    std::memcpy(address->db_data, out, static_cast<size_t>(address_size(to)));
    return STATUS_OK;
}

extern "C" int32_t adu_ntop(AdfControlBlock *cb, DataValue *address, DataValue *text, char mode)
{
    const uint16_t from = type_of(address), to = type_of(text);
    if (!is_address(from) || !is_text_result(to) || address->db_data == nullptr)
        return fail(cb, E_ADF5001_BAD_STRING_TYPE, __LINE__);
    const bool counted = to == ADU_DT_VARCHAR || to == ADU_DT_TEXT;
    // Counted types keep a 2-byte length before the characters, so they have two bytes less room.
    // A counted result shorter than 2 bytes is refused.
    const int32_t capacity = text->db_length - (counted ? 2 : 0);
    if (capacity < 0) return fail(cb, E_ADF5001_BAD_STRING_TYPE, __LINE__);
    const auto *b = static_cast<const unsigned char *>(address->db_data);
    unsigned char v6[16];
    if (from == ADU_DT_IPV4) {
        std::memcpy(v6, kMappedPrefix, 12);
        std::memcpy(v6 + 12, b, 4);
    } else {
        std::memcpy(v6, b, 16);
    }
    char work[40];
    int32_t n = 0;
    if (mode == '4' && is_mapped(v6)) {
        n = format_dotted(v6 + 12, work);
        if (n > capacity) {
            // A cut address reads as another address: the session decides
            // whether that passes, as for any string that does not fit.
            if (int32_t s = adu_record_value_truncation(cb, 0)) return s;
            n = capacity;
        }
    } else {
        n = format_v6(v6, work);
        // IPv6 text is never cut: text longer than capacity fails with E_ADF5001.
        if (n > capacity) return fail(cb, E_ADF5001_BAD_STRING_TYPE, __LINE__);
    }
    auto *out = static_cast<unsigned char *>(text->db_data);
    // Counted results get n in their 2-byte prefix and no padding. Fixed results are padded with
    // blanks up to capacity.
    if (counted) {
        const auto count = static_cast<uint16_t>(n);
        std::memcpy(out, &count, 2);
        std::memcpy(out + 2, work, static_cast<size_t>(n));
    } else {
        std::memcpy(out, work, static_cast<size_t>(n));
        std::memset(out + n, ' ', static_cast<size_t>(capacity - n));
    }
    return STATUS_OK;
}

extern "C" int32_t adu_inet_ntop(AdfControlBlock *cb, DataValue *address, DataValue *text)
{
    return adu_ntop(cb, address, text, '4');
}

extern "C" int32_t adu_inet6_ntop(AdfControlBlock *cb, DataValue *address, DataValue *text)
{
    return adu_ntop(cb, address, text, '6');
}

// Converts between the 4-byte and 16-byte forms, and memmove lets target and source overlap. 4 to
// 6 always succeeds, while 6 to 4 succeeds only for a mapped address. Same kind to same kind, and
// any other kind character, fail with E_ADF5008.
extern "C" int32_t adu_iptoip(AdfControlBlock *cb, const unsigned char *source, char source_kind,
                              unsigned char *target, char target_kind)
{
    if (source_kind == '4' && target_kind == '6') {
        std::memcpy(target, kMappedPrefix, 12);
        std::memmove(target + 12, source, 4);
        return STATUS_OK;
    }
    if (source_kind == '6' && target_kind == '4' && is_mapped(source)) {
        std::memmove(target, source + 12, 4);
        return STATUS_OK;
    }
    return fail(cb, E_ADF5008_BAD_ADDRESS, __LINE__);
}

extern "C" int32_t adu_inettoinet(AdfControlBlock *cb, DataValue *source, DataValue *target)
{
    const uint16_t from = type_of(source), to = type_of(target);
    if (!is_address(from) || !is_address(to)) return fail(cb, E_ADF5001_BAD_STRING_TYPE, __LINE__);
    // The same type needs no conversion, so the value goes through the ordinary string copy.
    if (from == to) return adu_1strtostr(cb, source, target);
    unsigned char out[16];
    // Converting into a local buffer first means that an ipv6 value that is not mapped is refused
    // with the target left unchanged.
    if (int32_t s = adu_iptoip(cb, static_cast<const unsigned char *>(source->db_data),
                               from == ADU_DT_IPV4 ? '4' : '6', out, to == ADU_DT_IPV4 ? '4' : '6'))
        return s;
    std::memcpy(target->db_data, out, static_cast<size_t>(address_size(to)));
    return STATUS_OK;
}

// Moves the raw network-order bytes between an address and a byte or varying-byte value, in either
// direction. Any other pair of types is an internal error.
extern "C" int32_t adu_inetbytetobyte(AdfControlBlock *cb, DataValue *source, DataValue *target)
{
    const uint16_t from = type_of(source), to = type_of(target);
    auto *out = static_cast<unsigned char *>(target->db_data);
    const auto *in = static_cast<const unsigned char *>(source->db_data);
    if (is_address(from) && (to == ADU_DT_BYTE || to == ADU_DT_VBYTE)) {
        const int32_t size = address_size(from);
        // For fixed bytes, a shorter target keeps only the leading bytes and a longer one is
        // filled with zeros. For example, an ipv4 value in a byte(8) gets its 4 bytes and 4 zeros.
        if (to == ADU_DT_BYTE) {
            const int32_t n = size < target->db_length ? size : target->db_length;
            std::memcpy(out, in, static_cast<size_t>(n));
            if (target->db_length > n)
                std::memset(out + n, 0, static_cast<size_t>(target->db_length - n));
        } else {
            // Varying bytes store as many address bytes as fit after the 2-byte count, and that
            // count. A target shorter than 2 bytes is refused.
            const int32_t room = target->db_length - 2;
            if (room < 0) return fail(cb, E_ADF9999_INTERNAL, __LINE__);
            const int32_t n = size < room ? size : room;
            const auto count = static_cast<uint16_t>(n);
            std::memcpy(out, &count, 2);
            std::memcpy(out + 2, in, static_cast<size_t>(n));
        }
        return STATUS_OK;
    }
    if ((from == ADU_DT_BYTE || from == ADU_DT_VBYTE) && is_address(to)) {
        int32_t n = source->db_length;
        // The stored count must fit within the value's own length; for example, a 6-byte value may
        // claim at most 4 bytes.
        if (from == ADU_DT_VBYTE) {
            uint16_t count = 0;
            if (n < 2) return fail(cb, E_ADF1014_BAD_VALUE_FOR_DT, __LINE__);
            std::memcpy(&count, in, 2);
            if (count > n - 2) return fail(cb, E_ADF1014_BAD_VALUE_FOR_DT, __LINE__);
            n = count;
            in += 2;
        }
        const int32_t size = address_size(to);
        // More bytes than the address holds fail. Fewer are padded with zeros at the end, so 2
        // bytes into ipv4 give b0.b1.0.0.
        if (n > size) return fail(cb, E_ADF5008_BAD_ADDRESS, __LINE__);
        unsigned char work[16] = {};
        std::memcpy(work, in, static_cast<size_t>(n));
        std::memcpy(out, work, static_cast<size_t>(size));
        return STATUS_OK;
    }
    return fail(cb, E_ADF9999_INTERNAL, __LINE__);
}
