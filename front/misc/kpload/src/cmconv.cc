// Input character-set conversion: the buffering around the compatibility
// layer's stream converter, installed as the get-buffer routine of the
// engine library's read callback.
#include "charsetconv.h"

#include <cm.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Substitute unconvertible and incomplete input, in a stream read in pieces.
constexpr uint32_t kConversionFlags = 0x1C4;
static_assert(kConversionFlags == (CM_CONV_SUBST_INVALID | CM_CONV_SUBST_UNMAPPED |
                                   CM_CONV_SUBST_PARTIAL | CM_CONV_STREAM));

// Input room for an output capacity: twice the capacity, and a little more
// so that a split character never leaves a tiny buffer without room to read.
uint64_t input_room(uint64_t capacity) { return 2 * capacity + 16; }

void release(CharsetConverter *conv)
{
    std::free(conv->input);
    std::free(conv->output);
    CM_conv_free(&conv->state);
    std::free(conv);
}

// The code point of a substitute text of exactly one UTF-8 character.
bool substitute_code_point(const char *text, uint32_t *cp)
{
    size_t length = std::strlen(text);
    if (length > 4) return false;
    return CM_UTF8toUTF32(reinterpret_cast<const u_char *>(text), static_cast<int32_t>(length),
                          cp) == OK;
}

}  // namespace

int cmconvsetup(const char *substitute, const char *charset, ZelkReadCb *context)
{
    if (charset == nullptr || context == nullptr) return 0;
    auto *conv = static_cast<CharsetConverter *>(std::calloc(1, sizeof(CharsetConverter)));
    if (conv == nullptr) return 0;

    uint32_t cp = kInvalidCharacterMarkerUtf32;
    const char *substitute_text = kInvalidCharacterMarkerUtf8;
    if (substitute != nullptr && substitute[0] != '\0') {
        if (!substitute_code_point(substitute, &cp)) {
            release(conv);
            return 0;
        }
        substitute_text = substitute;
    }
    conv->state.substitute = cp;
    conv->state.flags = kConversionFlags;

    char name[CM_CONV_NAME_MAX + 1];
    std::snprintf(name, sizeof name, "%s", charset);
    if (CM_setcs_mapping(&conv->state, name) != OK) {
        release(conv);
        return 0;
    }
    if (!zelkload_readcb_setup(context, substitute_text, conv, cmconvgetbuf, cmconvfree)) {
        release(conv);
        return 0;
    }
    // From here the context owns the converter.
    return CM_conv_init(name, "UTF8", &conv->state) == OK ? 1 : 0;
}

extern "C" int64_t cmconvgetbuf(void *converter, ZelkStream *stream, size_t size, char **buffer)
{
    auto *conv = static_cast<CharsetConverter *>(converter);
    *buffer = nullptr;
    if (size == 0) return -1;

    // The buffers only grow; input that is not converted yet is kept.
    if (conv->capacity < size) {
        char *input = static_cast<char *>(std::realloc(conv->input, input_room(size)));
        if (input == nullptr) return -1;
        conv->input = input;
        char *output = static_cast<char *>(std::realloc(conv->output, size));
        if (output == nullptr) return -1;
        conv->output = output;
        conv->capacity = size;
    }

    // The next input (a file, an archive member) starts anew: nothing of the
    // last one stays buffered, and the set's state (a byte-order mark read,
    // a shift state) is the initial one again.
    if (stream != conv->stream || (conv->at_end && !stream_feof(stream))) {
        if (conv->stream != nullptr && CM_conv_init(conv->state.source, "UTF8", &conv->state) != OK)
            return -1;
        conv->stream = stream;
        conv->fill = 0;
        conv->consumed = 0;
        conv->at_end = 0;
    }

    u_char *out = reinterpret_cast<u_char *>(conv->output);
    u_char *const out_start = out;
    u_char *const out_end = out + size;
    for (;;) {
        const u_char *in = reinterpret_cast<const u_char *>(conv->input) + conv->consumed;
        const u_char *in_end = reinterpret_cast<const u_char *>(conv->input) + conv->fill;
        uint32_t result = CM_conv(&conv->state, conv->at_end, &in, in_end, &out, out_end);
        conv->consumed = static_cast<uint64_t>(in - reinterpret_cast<const u_char *>(conv->input));
        int64_t written = out - out_start;
        if (result & CM_CONV_ERROR) {
            std::puts("Unexpected error during character set conversion");
            std::fflush(stdout);
            std::exit(1);
        }
        if (result & CM_CONV_TARGET_FULL) {
            // A window too small for even one character would otherwise
            // look like the end of the input.
            if (written == 0) return -1;
            *buffer = conv->output;
            return written;
        }
        if (conv->at_end) {
            if (written == 0) return 0;
            *buffer = conv->output;
            return written;
        }

        // Move the unconverted rest (a character split by the last read) to
        // the front and read more after it.
        uint64_t rest = conv->fill - conv->consumed;
        if (rest > 0 && conv->consumed > 0)
            std::memmove(conv->input, conv->input + conv->consumed, rest);
        conv->fill = rest;
        conv->consumed = 0;
        size_t room =
            static_cast<size_t>(std::min<uint64_t>(size, input_room(conv->capacity) - rest));
        int64_t got = stream_read(stream, conv->input + rest, 1, room);
        if (got < 0) return got;
        conv->fill += static_cast<uint64_t>(got);
        conv->at_end = (got == 0 || stream_feof(stream)) ? 1 : 0;
    }
}

extern "C" void cmconvfree(void *converter)
{
    if (converter != nullptr) release(static_cast<CharsetConverter *>(converter));
}

size_t utf8strlen(const char *text)
{
    size_t count = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p != '\0'; ++p)
        count += (*p < 0x80 || *p > 0xBF) ? 1 : 0;
    return count;
}
