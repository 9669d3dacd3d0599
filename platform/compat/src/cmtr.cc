// Transliteration of texts from the installation character set into UTF-8
// through the system converter (iconv).
#include <iconv.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "cm.h"

// Gives the iconv name of the installation character set; to_utf8 and CMtr_init_locale_to_utf8
// both open their converters with it.
const char *cm_installation_iconv_name();

namespace {

// Set only by CMtr_init_locale_to_utf8, once the maps are booted and the converter opens; both
// conversion entry points refuse with E_CM_BAD_ARG until then.
std::atomic<bool> ready{false};

bool valid_utf8(const char *s, size_t n)
{
    const u_char *p = reinterpret_cast<const u_char *>(s);
    for (size_t i = 0; i < n;) {
        // The length comes from the lead byte alone, and CM_UTF8toUTF32 decides whether those
        // bytes form a character. A lead whose length runs past n fails, e.g. a lone 0xC3 with n =
        // 1.
        int32_t len = p[i] < 0x80 ? 1 : p[i] < 0xE0 ? 2 : p[i] < 0xF0 ? 3 : 4;
        uint32_t cp;
        if (i + static_cast<size_t>(len) > n || CM_UTF8toUTF32(p + i, len, &cp) != OK) return false;
        i += static_cast<size_t>(len);
    }
    return true;
}

// Converts n bytes of text; *out from malloc, NUL-terminated.
STATUS to_utf8(const char *text, size_t n, char **out)
{
    *out = nullptr;
    if (CM_isUTF8) {
        if (!valid_utf8(text, n)) return E_CM_INVALID_INPUT;
        char *copy = static_cast<char *>(std::malloc(n + 1));
        if (!copy) return E_CM_NO_MEMORY;
        std::memcpy(copy, text, n);
        copy[n] = '\0';
        *out = copy;
        return OK;
    }
    // A converter is opened for each text and closed on every path out.
    iconv_t cd = iconv_open("UTF-8", cm_installation_iconv_name());
    if (cd == reinterpret_cast<iconv_t>(-1)) return E_CM_BAD_CHARSET;
    // Every character of the single- and double-byte sets takes at most
    // 3 UTF-8 bytes per source byte.
    size_t cap = 3 * n + 1;
    char *buf = static_cast<char *>(std::malloc(cap));
    if (!buf) {
        iconv_close(cd);
        return E_CM_NO_MEMORY;
    }
    char *in = const_cast<char *>(text);
    size_t inleft = n;
    char *o = buf;
    size_t oleft = cap - 1;
    size_t r = iconv(cd, &in, &inleft, &o, &oleft);
    // With null input, iconv writes any sequence that returns the output to its initial shift
    // state.
    if (r != static_cast<size_t>(-1)) r = iconv(cd, nullptr, nullptr, &o, &oleft);
    iconv_close(cd);
    // A partial conversion counts as failure: the buffer is freed and *out stays null.
    if (r == static_cast<size_t>(-1) || inleft != 0) {
        std::free(buf);
        return E_CM_INVALID_INPUT;
    }
    *o = '\0';
    *out = buf;
    return OK;
}

}  // namespace

extern "C" STATUS CMtr_init_locale_to_utf8(void)
{
    STATUS status = CM_map_boot();
    if (status != OK) return status;
    if (!CM_isUTF8) {
        // The converter is opened and closed at once, only to learn early that the installation
        // set has one.
        iconv_t cd = iconv_open("UTF-8", cm_installation_iconv_name());
        if (cd == reinterpret_cast<iconv_t>(-1)) return E_CM_BAD_CHARSET;
        iconv_close(cd);
    }
    ready = true;
    return OK;
}

extern "C" STATUS CMtr_str_to_utf8(const char *text, char **utf8)
{
    if (!utf8) return E_CM_BAD_ARG;
    *utf8 = nullptr;
    if (!ready) return E_CM_BAD_ARG;
    if (!text) return OK;
    return to_utf8(text, std::strlen(text), utf8);
}

extern "C" STATUS CMtr_argv_to_utf8(int argc, char *const *argv, char ***utf8_argv)
{
    if (!utf8_argv) return E_CM_BAD_ARG;
    *utf8_argv = nullptr;
    if (!ready || argc < 0 || (argc > 0 && !argv)) return E_CM_BAD_ARG;
    // One extra zeroed slot ends the vector with a null pointer; zeroed slots also let
    // CMtr_free_argv skip entries that were never filled.
    char **out = static_cast<char **>(std::calloc(static_cast<size_t>(argc) + 1, sizeof(char *)));
    if (!out) return E_CM_NO_MEMORY;
    for (int i = 0; i < argc; ++i) {
        STATUS status = argv[i] ? to_utf8(argv[i], std::strlen(argv[i]), &out[i]) : E_CM_BAD_ARG;
        if (status != OK) {
            // to_utf8 left out[i] null, so only entries 0 to i-1 hold texts to free.
            CMtr_free_argv(i, out);
            return status;
        }
    }
    *utf8_argv = out;
    return OK;
}

extern "C" void CMtr_free_argv(int argc, char **utf8_argv)
{
    if (!utf8_argv) return;
    for (int i = 0; i < argc; ++i) {
        if (!utf8_argv[i]) continue;
        // explicit_bzero clears each text before it is freed and cannot be dropped as a dead
        // store.
        explicit_bzero(utf8_argv[i], std::strlen(utf8_argv[i]));
        std::free(utf8_argv[i]);
    }
    std::free(utf8_argv);
}
