/*
 * cmconv.h - stream conversion between character sets.
 *
 * A CM_CONV_STATE converts text from one character set into another in
 * pieces: the caller hands it windows of input and output, and the state
 * carries what a piece leaves open (a character split between two pieces,
 * the shift state of a stateful set) into the next call.  The conversion
 * proper runs on the system converter (glibc iconv), so every set the system
 * knows is available; a set's name is its system name ("ISO-8859-1",
 * "LATIN1", "CP1252", "UTF8", "GBK", ...), compared ignoring case.
 *
 * Use: fill `substitute` and `flags`, CM_setcs_mapping(state, source set),
 * CM_conv_init(source set, target set, state), then CM_conv as often as
 * needed, and CM_conv_free once.  A zeroed state is "not initialised";
 * CM_conv_free of such a state does nothing.
 */
#ifndef KPLOAD_COMPAT_CMCONV_H
#define KPLOAD_COMPAT_CMCONV_H

#include "cm.h" /* status codes */

/* The replacement character U+FFFD, as a code point and as UTF-8. */
#define CM_INVALID_MARKER 0xFFFDu

/* Flag bits of a state (`flags`). */
/* Input that is no character of the source set is written as the substitute,
 * one for each code unit skipped: two bytes in UTF-16 and UCS-2, four in
 * UTF-32 and UCS-4, else one byte, or the two bytes of a double-byte pair
 * that is no character (a pair whose second byte is ASCII loses only its
 * first byte; the ASCII character is read on its own).  Without the flag
 * such input is an error. */
#define CM_CONV_SUBST_INVALID 0x004u
/* A character the target set cannot represent is written as the substitute;
 * otherwise it is an error.  (The system converter does not tell this case
 * from invalid input: either bit makes both substitute.) */
#define CM_CONV_SUBST_UNMAPPED 0x040u
/* An incomplete character at the very end of the input (flush call) is
 * written as one substitute; otherwise it is an error. */
#define CM_CONV_SUBST_PARTIAL 0x080u
/* The input arrives in pieces: an incomplete character at the end of a
 * piece that is not the last waits in the caller's input for the next call.
 * Without it such a character is an error. */
#define CM_CONV_STREAM 0x100u

/* Result bits of CM_conv.  0: all the input given was converted, except an
 * incomplete character left waiting (CM_CONV_STREAM). */
#define CM_CONV_SUBSTITUTED 0x1u /* at least one substitute was written */
#define CM_CONV_TARGET_FULL 0x2u /* the output window is full: call again */
#define CM_CONV_ERROR                                                                              \
    0x4u /* the input cannot be converted (or the
                                    state is not ready); cursors show where */

#define CM_CONV_NAME_MAX 255 /* longest character-set name */

typedef struct CM_CONV_STATE {
    uint32_t substitute;               /* code point written for what cannot be
                                     converted (see the flags) */
    uint32_t flags;                    /* CM_CONV_* flag bits */
    char source[CM_CONV_NAME_MAX + 1]; /* source set chosen by CM_setcs_mapping */
    void *impl;                        /* the converter proper (CM_conv_init) */
} CM_CONV_STATE;

COMPAT_BEGIN_DECLS

extern const uint32_t kInvalidCharacterMarkerUtf32; /* U+FFFD */
extern const char kInvalidCharacterMarkerUtf8[];    /* "\xEF\xBF\xBD" */

/* Chooses the source character set of the state: OK, or E_CM_BAD_CHARSET
 * when the name is empty, longer than CM_CONV_NAME_MAX bytes, holds other
 * characters than letters, digits and "-_.:()", or names no set the system
 * converter knows. */
STATUS CM_setcs_mapping(CM_CONV_STATE *state, const char *name);

/* Prepares the conversion from `from` to `to` with the state's substitute
 * and flags: OK (0), E_CM_BAD_CHARSET for a set the system does not know
 * (or a name as refused above), E_CM_INVALID_INPUT when the substitute is
 * no character of the target set, E_CM_NO_MEMORY. */
STATUS CM_conv_init(const char *from, const char *to, CM_CONV_STATE *state);

/* Converts from *src (up to src_end) into *dst (up to dst_end) and moves
 * both cursors past what was converted and written.  `flush` non-zero says
 * the input ends with this window: an incomplete character at its end is
 * then resolved by the flags, and a stateful target gets its closing
 * sequence.  Returns CM_CONV_* result bits. */
uint32_t CM_conv(CM_CONV_STATE *state, int32_t flush, const u_char **src, const u_char *src_end,
                 u_char **dst, u_char *dst_end);

/* Releases the converter proper; the state may be initialised again. */
void CM_conv_free(CM_CONV_STATE *state);

COMPAT_END_DECLS

#endif
