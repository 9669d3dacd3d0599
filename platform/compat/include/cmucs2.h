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
 * Result word: CM_RES_DONE (1) when the input given was converted, or one
 * of CM_RES_SEGMENT_FULL (2, target segment full, call again once it is
 * written out), CM_RES_TARGET_FULL (4, target full for good), CM_RES_STOPPED
 * (0, stopped at a character the target set cannot represent while
 * substitution is off: the source cursor points at it), CM_RES_INVALID (16,
 * invalid input while substitution is off: a lone surrogate, an odd byte at
 * the end of the input, or cursors that do not describe a window);
 * CM_RES_SUBSTITUTED (8) is added when a substitute was written.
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

COMPAT_BEGIN_DECLS

/* UTF-16 little-endian units (a surrogate pair is one character) into the
 * character set of the block's map: UTF-8 when the map is null or the UTF-8
 * map, else the map's set.  A character is written whole or not at all. */
int32_t CM_UCS2_LE_to_nat(const void *block, int32_t mode, const u_char **src,
                          const u_char *src_end, u_char **dst, u_char *dst_end);

COMPAT_END_DECLS

#endif
