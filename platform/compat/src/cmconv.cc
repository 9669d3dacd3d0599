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

struct Converter {
    iconv_t cd;
    u_char subst[16];  // the substitute in the target set
    size_t subst_len;
};

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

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
            ++*src;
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
    Converter *conv = static_cast<Converter *>(state->impl);
    iconv_close(conv->cd);
    delete conv;
    state->impl = nullptr;
}
