// Input character-set conversion for the single-node load: the engine
// library reads the input through a read callback whose get-buffer routine
// converts the raw bytes of the named character set into UTF-8.
#pragma once

#include <cmconv.h>
#include <zelkload.h>

#include <cstddef>
#include <cstdint>

// One conversion per load; the read-callback context owns it once
// cmconvsetup handed it over and releases it with cmconvfree.
struct CharsetConverter {
    CM_CONV_STATE state;  // the compatibility layer's converter
    char *input;          // raw input; room for 2 x capacity + 16 bytes
    char *output;         // converted UTF-8 handed to the library
    uint64_t capacity;    // output capacity (0 until the first call)
    uint64_t fill;        // end of the valid input
    uint64_t consumed;    // start of the input not yet converted
    int32_t at_end;       // the stream delivered its last byte
    ZelkStream *stream;   // the input being read (NULL before the first call)
};

// Prepares the conversion from `charset` into UTF-8 in the read-callback
// context.  substitute: the text written for input that cannot be
// converted (one character; "" or NULL: U+FFFD).  1 when ready, 0
// otherwise.
int cmconvsetup(const char *substitute, const char *charset, ZelkReadCb *context);

// Get-buffer routine: up to size bytes of UTF-8 in the converter's output
// buffer (*buffer points at it); 0 and *buffer NULL at the end of the input;
// negative on a read error.  An input the converter cannot handle at all
// prints "Unexpected error during character set conversion" on standard
// output and ends the process with status 1.
extern "C" int64_t cmconvgetbuf(void *converter, ZelkStream *stream, size_t size, char **buffer);

// Frees the converter and its buffers.
extern "C" void cmconvfree(void *converter);

// Number of UTF-8 characters of a NUL-terminated text (bytes that are not
// continuation bytes).
size_t utf8strlen(const char *text);
