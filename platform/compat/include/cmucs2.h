/*
 * cmucs2.h - the converter from UTF-16 (UCS-2, little-endian) text to the
 * native character set of a character-set map.
 *
 * Converters of this layer are called as
 *     result = CM_<from>_to_<to>(block, mode, &src, src_end, &dst, dst_end)
 * and move both cursors past what they converted and wrote.
 *
 * The conversion block.  The caller builds a 40-byte block for each
 * conversion and passes its address; the layer only reads it.  This layer
 * does not know the caller's record type: it takes the block as an opaque
 * pointer and copies it into CM_CONV_BLOCK, its own description of the same
 * 40 bytes.  A caller whose record type differs must keep the two layouts
 * identical (the datatype facility checks its ConversionBlock against
 * CM_CONV_BLOCK at compile time).
 *
 * Mode (second argument): CM_MODE_INPUT_ENDS says the input given ends the
 * source; without it an incomplete character at the end of the input (an
 * odd byte, or a high surrogate whose partner has not come yet) is left
 * unconsumed for the next call.  CM_MODE_WHOLE_TARGET says the target is
 * the whole result; without it the target is one segment of a longer one.
 *
 * Result word: a state plus two marks.  States: CM_RES_DONE (1) the input
 * given was converted (without CM_MODE_INPUT_ENDS a character split by the
 * end of the input stays unconsumed for the next call); CM_RES_SEGMENT_FULL
 * (2) the target segment is full, call again once it is written out;
 * CM_RES_TARGET_FULL (4) the target is full for good (CM_MODE_WHOLE_TARGET);
 * CM_RES_INVALID (16) stopped at invalid input; CM_RES_STOPPED (0) stopped
 * at a character the target set cannot represent.  On a stop the source
 * cursor is on the character concerned.  Marks: CM_RES_SUBSTITUTED (8) a
 * character the target lacks was written as the substitute, CM_RES_INVALID
 * (0x10) invalid input was written as the substitute.  Substituting never
 * stops, so 8 and 24 never occur; 9, 17, 25 and the full states plus marks
 * (10, 12, 18, 20, 26, 28) do.  Cursors that describe no window (null, or a
 * cursor past its end) answer 16 and move nothing.
 *
 * Mode 0 carries no meaning of its own: the input may go on and the target
 * is a segment.  A caller decodes one character by giving room for one: the
 * call then answers 2 after it (1 when the input ends with it).
 *
 * UTF-8 is read strictly: overlong forms, surrogates, code points above
 * U+10FFFF and cut sequences are invalid input; an invalid sequence is
 * skipped (or substituted) by its longest well-formed beginning, at least
 * one byte.  "UTF8c" is the same UTF-8.  UCS-2 text is UTF-16: a surrogate
 * pair is one character, a lone surrogate is invalid.
 *
 * The substitute is the block's cb_subst read as a code point (0, or no
 * code point, means '?'); '?' when the target set lacks it.
 */
#ifndef KPLOAD_COMPAT_CMUCS2_H
#define KPLOAD_COMPAT_CMUCS2_H

#include "compat_types.h"

/* The 40 bytes of a conversion block, as the converters read them. */
typedef struct CM_CONV_BLOCK {
    void *cb_map;     /* native side's map (CM_map_load); null = UTF-8 */
    void *cb_map2;    /* target map of a native-to-native conversion */
    int32_t cb_subst; /* substitute, a Unicode code point; 0 = '?' */
    int32_t cb_reserved1;
    int32_t cb_flags;   /* CM_CVF_* */
    int32_t cb_src_pad; /* pad character of a fixed-length source */
    int32_t cb_tgt_pad; /* pad character of a fixed-length target */
    int32_t cb_reserved2;
} CM_CONV_BLOCK;

/* Flag bits read by the converters (other bits are the caller's). */
#define CM_CVF_SUBSTITUTE                                                                          \
    0x01 /* write the substitute for what cannot be
                                  converted, instead of stopping */
#define CM_CVF_PAD_TARGET                                                                          \
    0x20 /* fixed-length target: when the input is
                                  done, fill the rest of the target with
                                  the low byte of the target pad (the
                                  target cursor stays at the end of the
                                  text) */

/* Mode bits. */
#define CM_MODE_INPUT_ENDS 0x1
#define CM_MODE_WHOLE_TARGET 0x2

/* Result words. */
#define CM_RES_STOPPED 0
#define CM_RES_DONE 1
#define CM_RES_SEGMENT_FULL 2
#define CM_RES_TARGET_FULL 4
#define CM_RES_SUBSTITUTED 8
#define CM_RES_INVALID 16

/* Every converter has this form. */
typedef int32_t (*CM_CONVERTER)(const void *block, int32_t mode, const u_char **src,
                                const u_char *src_end, u_char **dst, u_char *dst_end);
/* The counting forms: *length = the bytes the conversion would write (the
 * target is never full; more than 2^31 - 1 bytes stops with 4). */
typedef int32_t (*CM_LENGTH_CONVERTER)(const void *block, int32_t mode, const u_char **src,
                                       const u_char *src_end, int32_t *length);

COMPAT_BEGIN_DECLS

/* UTF-16 little-endian units (a surrogate pair is one character) into the
 * character set of the block's map: UTF-8 when the map is null or the UTF-8
 * map, else the map's set.  A character is written whole or not at all. */
int32_t CM_UCS2_LE_to_nat(const void *block, int32_t mode, const u_char **src,
                          const u_char *src_end, u_char **dst, u_char *dst_end);

/* Unicode forms. "nat" is the set of the block's map (cb_map; null or the
 * UTF-8 map: UTF-8); nat_to_nat converts from cb_map's set into cb_map2's. */
int32_t CM_UTF8_to_UCS2_LE(const void *block, int32_t mode, const u_char **src,
                           const u_char *src_end, u_char **dst, u_char *dst_end);
int32_t CM_UCS2_LE_to_UTF8(const void *block, int32_t mode, const u_char **src,
                           const u_char *src_end, u_char **dst, u_char *dst_end);
int32_t CM_UTF8_to_UCS4_LE(const void *block, int32_t mode, const u_char **src,
                           const u_char *src_end, u_char **dst, u_char *dst_end);
int32_t CM_UCS4_LE_to_UTF8(const void *block, int32_t mode, const u_char **src,
                           const u_char *src_end, u_char **dst, u_char *dst_end);
int32_t CM_UTF8_to_UTF8(const void *block, int32_t mode, const u_char **src, const u_char *src_end,
                        u_char **dst, u_char *dst_end);
int32_t CM_UTF8_to_nat(const void *block, int32_t mode, const u_char **src, const u_char *src_end,
                       u_char **dst, u_char *dst_end);
int32_t CM_nat_to_UTF8(const void *block, int32_t mode, const u_char **src, const u_char *src_end,
                       u_char **dst, u_char *dst_end);
int32_t CM_nat_to_nat(const void *block, int32_t mode, const u_char **src, const u_char *src_end,
                      u_char **dst, u_char *dst_end);
int32_t CM_UTF8c_to_nat(const void *block, int32_t mode, const u_char **src, const u_char *src_end,
                        u_char **dst, u_char *dst_end);
int32_t CM_UTF8c_to_UTF8(const void *block, int32_t mode, const u_char **src, const u_char *src_end,
                         u_char **dst, u_char *dst_end);
/* Bytes copied as they are. */
int32_t CM_raw_to_raw(const void *block, int32_t mode, const u_char **src, const u_char *src_end,
                      u_char **dst, u_char *dst_end);

int32_t CM_nat_to_nat_len(const void *block, int32_t mode, const u_char **src,
                          const u_char *src_end, int32_t *length);
int32_t CM_nat_to_UTF8_len(const void *block, int32_t mode, const u_char **src,
                           const u_char *src_end, int32_t *length);
int32_t CM_UTF8c_to_nat_len(const void *block, int32_t mode, const u_char **src,
                            const u_char *src_end, int32_t *length);
int32_t CM_UTF8c_to_UTF8_len(const void *block, int32_t mode, const u_char **src,
                             const u_char *src_end, int32_t *length);
int32_t CM_raw_to_raw_len(const void *block, int32_t mode, const u_char **src,
                          const u_char *src_end, int32_t *length);

/* Re-encodes UCS-2 text [*src, src_end) as UTF-8 at *dst inside the same
 * bytes: only when the whole UTF-8 form fits between *dst (not before *src)
 * and src_end, which is measured first.  Answers non-zero when done (*src =
 * src_end, *dst after the UTF-8), else 0 with the buffer and the cursors
 * untouched (it does not fit, or invalid input while substitution is off). */
int32_t CM_UCS2_LE_to_UTF8insitu(const void *block, const u_char **src, const u_char *src_end,
                                 u_char **dst);

/* Case mappers over text of the block's map (null: UTF-8): lower case,
 * upper case, and title case (each run of letters and digits starts with
 * an upper-case letter, the rest of the run is lower case).  A character
 * whose other case is not in the set is copied. */
int32_t CM_nat_lower_nat(const void *block, int32_t mode, const u_char **src, const u_char *src_end,
                         u_char **dst, u_char *dst_end);
int32_t CM_nat_upper_nat(const void *block, int32_t mode, const u_char **src, const u_char *src_end,
                         u_char **dst, u_char *dst_end);
int32_t CM_nat_title_nat(const void *block, int32_t mode, const u_char **src, const u_char *src_end,
                         u_char **dst, u_char *dst_end);

COMPAT_END_DECLS

#endif
