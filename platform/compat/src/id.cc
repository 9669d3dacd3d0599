// Universally unique identifiers on the system's uuid library.
#include <uuid/uuid.h>

#include <cstring>

#include "id.h"
#include "nm.h"

extern "C" STATUS IDuuid_create(void *uuid)
{
    if (!uuid) return E_ID_BAD_ARG;
    char *mac = nullptr;
    // The variable QX_UUID_MAC picks the kind of uuid. Exactly "TRUE", compared case by case,
    // gives a time-based uuid; any other value, or no value, gives a random one.
    NMgtAt("QX_UUID_MAC", &mac);
    uuid_t u;
    if (mac && std::strcmp(mac, "TRUE") == 0)
        uuid_generate_time(u);
    else
        uuid_generate_random(u);
    // All 16 bytes of the uuid_t are copied, so the caller's buffer must hold 16 bytes.
    std::memcpy(uuid, u, 16);
    return OK;
}

extern "C" STATUS IDuuid_to_string(const void *uuid, char *text)
{
    if (!uuid || !text) return E_ID_BAD_ARG;
    static const char hex[] = "0123456789abcdef";
    const unsigned char *b = static_cast<const unsigned char *>(uuid);
    // The output is 36 characters plus a terminator: 32 lowercase hex digits, with a hyphen before
    // bytes 4, 6, 8 and 10, grouped 8-4-4-4-12.
    char *o = text;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) *o++ = '-';
        *o++ = hex[b[i] >> 4];
        *o++ = hex[b[i] & 0xF];
    }
    *o = '\0';
    return OK;
}

namespace {
int hexval(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

extern "C" STATUS IDuuid_from_string(const char *text, void *uuid)
{
    if (!text || !uuid) return E_ID_BAD_ARG;
    // Spaces are allowed before and after the uuid. Everything else must follow the 8-4-4-4-12
    // grouping exactly, with hex digits of either case, or E_ID_BAD_TEXT is returned and uuid is
    // left unchanged.
    const char *p = text;
    while (*p == ' ') ++p;
    unsigned char out[16];
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            if (*p != '-') return E_ID_BAD_TEXT;
            ++p;
        }
        int hi = hexval(p[0]);
        if (hi < 0) return E_ID_BAD_TEXT;
        // p[1] is read only after p[0] was a hex digit. A string that ends early therefore stops
        // at its terminator, which hexval rejects.
        int lo = hexval(p[1]);
        if (lo < 0) return E_ID_BAD_TEXT;
        out[i] = static_cast<unsigned char>(hi << 4 | lo);
        p += 2;
    }
    while (*p == ' ') ++p;
    if (*p) return E_ID_BAD_TEXT;
    std::memcpy(uuid, out, 16);
    return OK;
}

extern "C" int32_t IDuuid_compare(const void *a, const void *b)
{
    int c = std::memcmp(a, b, 16);
    // memcmp's result is folded to -1, 0 or 1, ordering the two uuids byte by byte as unsigned
    // values.
    return (c > 0) - (c < 0);
}
