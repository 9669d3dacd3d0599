// Stream conversion between character sets on the system converter (iconv).
#include "cmconv.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <new>

#include "cm.h"

const uint32_t kInvalidCharacterMarkerUtf32 = CM_INVALID_MARKER;
const char kInvalidCharacterMarkerUtf8[] = "\xEF\xBF\xBD";

namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// What a byte is in a multi-byte source set, asked of the system converter
// once per byte value when bad input first needs it.
enum Probed : signed char { kUnknown = -1, kNo = 0, kYes = 1 };

struct Converter {
    iconv_t cd;
    u_char subst[16];  // the substitute in the target set
    size_t subst_len;
    // Bytes of one code unit of the source set: 2 in UTF-16 and UCS-2, 4 in
    // UTF-32 and UCS-4, else 1.  Bad input is skipped a unit at a time, so
    // that what follows it is read in step.
    size_t unit;
    // Sets of one-byte units: a converter from the source set alone, to
    // tell the bytes of a double-byte pair (opened on first need).
    char from[CM_CONV_NAME_MAX + 1];
    iconv_t probe;
    bool probe_tried;
    Probed opens[256];  // the byte alone is the start of a longer character
    Probed lead[256];   // the byte starts a character of two bytes
    Probed trail[256];  // the byte ends a character of two bytes
};

// A set name the system converter may see: letters, digits and a few
// punctuation characters.  A '/' would let the name carry converter
// directives ("//IGNORE", "//TRANSLIT") that change what the conversion does.
bool plain_name(const char *name)
{
    if (name == nullptr) return false;
    size_t n = std::strlen(name);
    if (n == 0 || n > CM_CONV_NAME_MAX) return false;
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  std::strchr("-_.:()", c) != nullptr;
        if (!ok) return false;
    }
    return true;
}

// The substitute code point written in the target set.
STATUS encode_substitute(const char *to, uint32_t cp, Converter *conv)
{
    iconv_t cd = iconv_open(to, "UTF-32LE");
    if (cd == kNoConverter) return E_CM_BAD_CHARSET;
    u_char in[4] = {static_cast<u_char>(cp), static_cast<u_char>(cp >> 8),
                    static_cast<u_char>(cp >> 16), static_cast<u_char>(cp >> 24)};
    char *inp = reinterpret_cast<char *>(in);
    size_t inleft = sizeof in;
    char *outp = reinterpret_cast<char *>(conv->subst);
    size_t outleft = sizeof conv->subst;
    size_t r = iconv(cd, &inp, &inleft, &outp, &outleft);
    // A stateful target closes its shift state after the character, so the
    // substitute can be written anywhere.
    if (r != static_cast<size_t>(-1)) r = iconv(cd, nullptr, nullptr, &outp, &outleft);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1) || inleft != 0) return E_CM_INVALID_INPUT;
    conv->subst_len = sizeof conv->subst - outleft;
    return OK;
}

// Bytes that an ASCII letter takes in the set: its code unit.  The letter is
// written twice, as a set with a byte-order mark writes the mark only once.
size_t unit_of(const char *set)
{
    iconv_t cd = iconv_open(set, "UTF-8");
    if (cd == kNoConverter) return 1;
    size_t width = 1;
    char out[16];
    for (int i = 0; i < 2; ++i) {
        char letter = 'A';
        char *inp = &letter;
        size_t inleft = 1;
        char *outp = out;
        size_t outleft = sizeof out;
        if (iconv(cd, &inp, &inleft, &outp, &outleft) == static_cast<size_t>(-1)) break;
        width = sizeof out - outleft;
    }
    iconv_close(cd);
    return width == 2 || width == 4 ? width : 1;
}

// Whether the bytes decode whole in the source set, from its initial state;
// *incomplete tells a character cut short from bytes that are none.
bool decodes(Converter *conv, const u_char *bytes, size_t n, bool *incomplete)
{
    iconv(conv->probe, nullptr, nullptr, nullptr, nullptr);
    char *inp = const_cast<char *>(reinterpret_cast<const char *>(bytes));
    size_t inleft = n;
    char out[32];
    char *outp = out;
    size_t outleft = sizeof out;
    size_t r = iconv(conv->probe, &inp, &inleft, &outp, &outleft);
    int err = errno;
    if (incomplete != nullptr) *incomplete = r == static_cast<size_t>(-1) && err == EINVAL;
    return r != static_cast<size_t>(-1) && inleft == 0;
}

bool probe_ready(Converter *conv)
{
    if (!conv->probe_tried) {
        conv->probe_tried = true;
        conv->probe = iconv_open("UTF-32LE", conv->from);
    }
    return conv->probe != kNoConverter;
}

// The byte alone is the start of a character of more bytes.
bool opens(Converter *conv, u_char b)
{
    if (conv->opens[b] == kUnknown) {
        bool incomplete = false;
        decodes(conv, &b, 1, &incomplete);
        conv->opens[b] = incomplete ? kYes : kNo;
    }
    return conv->opens[b] == kYes;
}

// The byte starts a character of two bytes.
bool leads(Converter *conv, u_char b)
{
    if (conv->lead[b] == kUnknown) {
        conv->lead[b] = kNo;
        if (opens(conv, b))
            for (int t = 0; t < 256 && conv->lead[b] == kNo; ++t) {
                const u_char pair[2] = {b, static_cast<u_char>(t)};
                if (decodes(conv, pair, 2, nullptr)) conv->lead[b] = kYes;
            }
    }
    return conv->lead[b] == kYes;
}

// The byte ends a character of two bytes.
bool trails(Converter *conv, u_char t)
{
    if (conv->trail[t] == kUnknown) {
        conv->trail[t] = kNo;
        for (int b = 0x80; b < 256 && conv->trail[t] == kNo; ++b) {
            const u_char pair[2] = {static_cast<u_char>(b), t};
            if (opens(conv, static_cast<u_char>(b)) && decodes(conv, pair, 2, nullptr))
                conv->trail[t] = kYes;
        }
    }
    return conv->trail[t] == kYes;
}

// Bytes of the bad input at p (n > 0 bytes left) that one substitute stands
// for: a code unit; in a double-byte set the two bytes of a pair that is no
// character, unless its second byte is ASCII (a delimiter, say), which is
// then read again on its own.
size_t bad_unit(Converter *conv, const u_char *p, size_t n)
{
    if (conv->unit > 1) return n < conv->unit ? n : conv->unit;
    if (n >= 2 && p[0] >= 0x80 && p[1] >= 0x80 && probe_ready(conv) && leads(conv, p[0]) &&
        trails(conv, p[1]))
        return 2;
    return 1;
}

void release(Converter *conv)
{
    iconv_close(conv->cd);
    if (conv->probe_tried && conv->probe != kNoConverter) iconv_close(conv->probe);
    delete conv;
}

// Writes the substitute at *dst; false when it does not fit.
bool put_substitute(const Converter *conv, u_char **dst, u_char *dst_end)
{
    if (static_cast<size_t>(dst_end - *dst) < conv->subst_len) return false;
    std::memcpy(*dst, conv->subst, conv->subst_len);
    *dst += conv->subst_len;
    return true;
}

}  // namespace

STATUS CM_setcs_mapping(CM_CONV_STATE *state, const char *name)
{
    if (state == nullptr || !plain_name(name)) return E_CM_BAD_CHARSET;
    iconv_t cd = iconv_open("UTF-8", name);
    if (cd == kNoConverter) return E_CM_BAD_CHARSET;
    iconv_close(cd);
    std::strcpy(state->source, name);
    return OK;
}

STATUS CM_conv_init(const char *from, const char *to, CM_CONV_STATE *state)
{
    if (state == nullptr) return E_CM_BAD_ARG;
    CM_conv_free(state);
    if (!plain_name(from) || !plain_name(to)) return E_CM_BAD_CHARSET;
    Converter *conv = new (std::nothrow) Converter{};
    if (conv == nullptr) return E_CM_NO_MEMORY;
    STATUS st = encode_substitute(to, state->substitute, conv);
    if (st != OK) {
        delete conv;
        return st;
    }
    conv->cd = iconv_open(to, from);
    if (conv->cd == kNoConverter) {
        delete conv;
        return E_CM_BAD_CHARSET;
    }
    conv->unit = unit_of(from);
    std::strcpy(conv->from, from);
    conv->probe = kNoConverter;
    std::memset(conv->opens, kUnknown, sizeof conv->opens);
    std::memset(conv->lead, kUnknown, sizeof conv->lead);
    std::memset(conv->trail, kUnknown, sizeof conv->trail);
    state->impl = conv;
    return OK;
}

uint32_t CM_conv(CM_CONV_STATE *state, int32_t flush, const u_char **src, const u_char *src_end,
                 u_char **dst, u_char *dst_end)
{
    if (state == nullptr || state->impl == nullptr || src == nullptr || dst == nullptr ||
        *src == nullptr || *dst == nullptr || *src > src_end || *dst > dst_end)
        return CM_CONV_ERROR;
    Converter *conv = static_cast<Converter *>(state->impl);
    const uint32_t flags = state->flags;
    uint32_t result = 0;

    while (*src < src_end) {
        char *in = const_cast<char *>(reinterpret_cast<const char *>(*src));
        size_t inleft = static_cast<size_t>(src_end - *src);
        char *out = reinterpret_cast<char *>(*dst);
        size_t outleft = static_cast<size_t>(dst_end - *dst);
        size_t r = iconv(conv->cd, &in, &inleft, &out, &outleft);
        int err = errno;
        *src = reinterpret_cast<const u_char *>(in);
        *dst = reinterpret_cast<u_char *>(out);
        if (r != static_cast<size_t>(-1)) break;
        if (err == E2BIG) return result | CM_CONV_TARGET_FULL;
        if (err == EINVAL) {
            // An incomplete character ends the window.
            if (!flush) return (flags & CM_CONV_STREAM) ? result : result | CM_CONV_ERROR;
            if (!(flags & CM_CONV_SUBST_PARTIAL)) return result | CM_CONV_ERROR;
            if (!put_substitute(conv, dst, dst_end)) return result | CM_CONV_TARGET_FULL;
            *src = src_end;
            result |= CM_CONV_SUBSTITUTED;
            break;
        }
        if (err == EILSEQ && (flags & (CM_CONV_SUBST_INVALID | CM_CONV_SUBST_UNMAPPED))) {
            if (!put_substitute(conv, dst, dst_end)) return result | CM_CONV_TARGET_FULL;
            *src += bad_unit(conv, *src, static_cast<size_t>(src_end - *src));
            result |= CM_CONV_SUBSTITUTED;
            continue;
        }
        return result | CM_CONV_ERROR;
    }

    if (flush) {
        char *out = reinterpret_cast<char *>(*dst);
        size_t outleft = static_cast<size_t>(dst_end - *dst);
        size_t r = iconv(conv->cd, nullptr, nullptr, &out, &outleft);
        int err = errno;
        *dst = reinterpret_cast<u_char *>(out);
        if (r == static_cast<size_t>(-1))
            return result | (err == E2BIG ? CM_CONV_TARGET_FULL : CM_CONV_ERROR);
    }
    return result;
}

void CM_conv_free(CM_CONV_STATE *state)
{
    if (state == nullptr || state->impl == nullptr) return;
    release(static_cast<Converter *>(state->impl));
    state->impl = nullptr;
}
