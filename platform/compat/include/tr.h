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

/* Receives every trace text; ctx is passed back unchanged. */
typedef void TR_SINK(void *ctx, const char *text, size_t length);

/* Routes the trace to sink (null: back to standard error). Tests. */
void TRset_sink(TR_SINK *sink, void *ctx);

COMPAT_END_DECLS

#endif
