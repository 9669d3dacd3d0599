/*
 * tr.h - trace output.
 */
#ifndef KPLOAD_COMPAT_TR_H
#define KPLOAD_COMPAT_TR_H

#include "compat_types.h"

COMPAT_BEGIN_DECLS

/* Formats like printf and writes the text to the trace: the sink when one is
 * set, else standard error when tracing is on (the installation variable
 * QX_TRACE set to anything but "" or "0"), else nowhere. The format carries
 * its own newline. Extensions:
 *   %t      takes an int length and a text: that many bytes of the text;
 *   %.#s    same as %.*s (precision from an int argument), '#' also works as
 *           a width or precision elsewhere (like '*');
 *   %<      before a conversion: use the previous argument again
 *           ("%d./%<%x" shows one value in decimal and hex).
 * Texts longer than 4095 bytes after formatting are cut. */
void TRdisplay(const char *format, ...);

/* Writes length bytes of text as one trace line (a newline is added). The
 * flag is not used. */
STATUS TRwrite(int32_t flag, int32_t length, const char *text);
/* Receives every trace text; ctx is passed back unchanged. */
typedef void TR_SINK(void *ctx, const char *text, size_t length);

/* Routes the trace to sink (null: back to standard error). Tests. */
void TRset_sink(TR_SINK *sink, void *ctx);

/* Receives the text TRoformat produced: its length and the buffer. */
typedef int32_t TR_OUTPUT_FN(void *arg, int32_t length, char *buffer);

/* Formats like printf into buffer, never more than size bytes and without a
 * NUL, then calls fn(arg, length produced, buffer) when fn is not null.
 * Besides printf's conversions (no %n; widths and precisions are capped
 * at 4000), %W.P{inner%} formats an array: W is the element count and P
 * the element size in bytes (1, 2, 4 or 8), either given as digits or as
 * '#' (or '*') taken from the arguments, followed by the array's address
 * as an argument; the inner format is applied to each element in turn, the
 * element being the value of every integer conversion in it
 * ("%#.#{%08x %}" with 5, 4, words prints five words in hex). */
void TRoformat(TR_OUTPUT_FN *fn, void *arg, char *buffer, int32_t size, const char *format, ...);

COMPAT_END_DECLS

#endif
