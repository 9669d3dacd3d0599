// Character-set maps by name, the maps' decoders and the mapping of code
// points to a set's bytes. The GBK tables are built once, on first need,
// from the system converter (glibc iconv).
#include <iconv.h>
#include <strings.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "cm.h"
#include "cm_internal.h"

namespace {

constexpr int kSecondBytes = 0xFF - 0x40;  // 0x40..0xFE

struct GbkTables {
    std::vector<uint16_t> decode;  // (first - 0x81) * kSecondBytes + second - 0x40
    std::vector<uint16_t> encode;  // code point (BMP) -> packed bytes, 0 = none
};

// Asks the system converter once per double-byte character; what it cannot
// convert stays undefined. The encoding side records only the pair the
// system converter writes for a code point, so that a one-way decoding is
// not taken for the way back.
GbkTables build_gbk()
{
    GbkTables t;
    t.decode.assign(static_cast<size_t>(0xFE - 0x81 + 1) * kSecondBytes, 0xFFFF);
    t.encode.assign(0x10000, 0);
    iconv_t to_u = iconv_open("UTF-16LE", "GBK");
    iconv_t from_u = iconv_open("GBK", "UTF-16LE");
    const iconv_t none = reinterpret_cast<iconv_t>(-1);
    if (to_u != none) {
        for (int a = 0x81; a <= 0xFE; ++a)
            for (int b = 0x40; b <= 0xFE; ++b) {
                if (!cm_gbk_second(static_cast<u_char>(b))) continue;
                char in[2] = {static_cast<char>(a), static_cast<char>(b)};
                char out[8];
                char *ip = in, *op = out;
                size_t il = 2, ol = sizeof out;
                iconv(to_u, nullptr, nullptr, nullptr, nullptr);
                if (iconv(to_u, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0 ||
                    sizeof out - ol != 2)
                    continue;
                uint16_t u = static_cast<uint16_t>(static_cast<u_char>(out[0]) |
                                                   (static_cast<u_char>(out[1]) << 8));
                if (u >= 0xFFFD || (u >= 0xD800 && u <= 0xDFFF)) continue;
                t.decode[static_cast<size_t>(a - 0x81) * kSecondBytes + (b - 0x40)] = u;
            }
    }
    if (from_u != none) {
        for (uint32_t cp = 0x80; cp < 0x10000; ++cp) {
            if (cp >= 0xD800 && cp <= 0xDFFF) continue;
            char in[2] = {static_cast<char>(cp & 0xFF), static_cast<char>(cp >> 8)};
            char out[8];
            char *ip = in, *op = out;
            size_t il = 2, ol = sizeof out;
            iconv(from_u, nullptr, nullptr, nullptr, nullptr);
            if (iconv(from_u, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0 ||
                sizeof out - ol != 2)
                continue;
            u_char a = static_cast<u_char>(out[0]), b = static_cast<u_char>(out[1]);
            if (a < 0x81 || a > 0xFE || !cm_gbk_second(b)) continue;
            // Only pairs that decode back to the code point.
            if (t.decode[static_cast<size_t>(a - 0x81) * kSecondBytes + (b - 0x40)] != cp) continue;
            t.encode[cp] = static_cast<uint16_t>((a << 8) | b);
        }
    }
    if (to_u != none) iconv_close(to_u);
    if (from_u != none) iconv_close(from_u);
    return t;
}

const GbkTables &gbk()
{
    static const GbkTables tables = build_gbk();  // thread-safe, once
    return tables;
}

bool plain_name(const char *name, int32_t len)
{
    if (!name || len < 1 || len > 64) return false;
    for (int32_t i = 0; i < len; ++i) {
        const char c = name[i];
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

struct Alias {
    const char *name;
    int32_t charset;
};
const Alias aliases[] = {
    {"utf8", CM_CS_UTF8},       {"utf-8", CM_CS_UTF8}, {"iso88591", CM_CS_ISO88591},
    {"latin1", CM_CS_ISO88591}, {"gbk", CM_CS_GBK},    {"cp936", CM_CS_GBK},
};

uint32_t utf8_packed(uint32_t cp)
{
    if (cp < 0x80) return cp;
    if (cp < 0x800) return ((0xC0 | (cp >> 6)) << 8) | (0x80 | (cp & 0x3F));
    if (cp < 0x10000)
        return ((0xE0 | (cp >> 12)) << 16) | ((0x80 | ((cp >> 6) & 0x3F)) << 8) |
               (0x80 | (cp & 0x3F));
    return ((0xF0u | (cp >> 18)) << 24) | ((0x80 | ((cp >> 12) & 0x3F)) << 16) |
           ((0x80 | ((cp >> 6) & 0x3F)) << 8) | (0x80 | (cp & 0x3F));
}

}  // namespace

uint16_t cm_gbk_pair(u_char first, u_char second)
{
    if (first < 0x81 || first > 0xFE || !cm_gbk_second(second)) return 0xFFFF;
    return gbk().decode[static_cast<size_t>(first - 0x81) * kSecondBytes + (second - 0x40)];
}

uint32_t cm_gbk_bytes(uint32_t cp)
{
    if (cp < 0x80) return cp;
    if (cp > 0xFFFF) return 0;
    return gbk().encode[cp];
}

uint16_t cm_latin1_decode(const CM_MAP *, const u_char *pos, const u_char *end, int32_t *length)
{
    if (!pos || !end || pos >= end) {
        if (length) *length = 0;
        return 0xFFFF;
    }
    if (length) *length = 1;
    return *pos;
}

uint16_t cm_gbk_decode(const CM_MAP *, const u_char *pos, const u_char *end, int32_t *length)
{
    int32_t n = 0;
    uint16_t u = 0xFFFF;
    if (pos && end && pos < end) {
        const u_char a = *pos;
        n = 1;
        if (a < 0x80) {
            u = a;
        } else if (a == 0x80 || a == 0xFF) {
            u = 0xFFFD;
        } else if (end - pos < 2 || !cm_gbk_second(pos[1])) {
            u = 0xFFFD;  // a first byte cut by the end, or followed by no second byte
        } else {
            n = 2;
            u = cm_gbk_pair(a, pos[1]);
            if (u == 0xFFFF) u = 0xFFFD;
        }
    }
    if (length) *length = n;
    return u;
}

extern "C" {

STATUS CM_map_load_alias(const char *name, int32_t len, PTR *slot)
{
    if (!slot) return E_CM_BAD_ARG;
    *slot = nullptr;
    if (!plain_name(name, len)) return E_CM_MAP_NOT_FOUND;
    for (const Alias &a : aliases) {
        if (std::strlen(a.name) != static_cast<size_t>(len) ||
            strncasecmp(a.name, name, static_cast<size_t>(len)) != 0)
            continue;
        if (a.charset != CM_CS_UTF8) *slot = const_cast<CM_MAP *>(cm_map_of_charset(a.charset));
        return OK;
    }
    return E_CM_MAP_NOT_FOUND;
}

STATUS CM_map_unload(PTR *slot)
{
    if (!slot) return E_CM_BAD_ARG;
    *slot = nullptr;  // maps are static: nothing to free
    return OK;
}

uint32_t CM_map_unitochar(const PTR map, uint32_t unit)
{
    if (unit > 0x10FFFF || (unit >= 0xD800 && unit <= 0xDFFF)) return 0;
    switch (cm_map_charset(map)) {
        case CM_CS_ISO88591: return unit <= 0xFF ? unit : 0;
        case CM_CS_GBK: return cm_gbk_bytes(unit);
        default: return utf8_packed(unit);
    }
}

}  // extern "C"
