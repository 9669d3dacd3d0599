// What the character-set units of this layer share among themselves.
#ifndef KPLOAD_COMPAT_CM_INTERNAL_H
#define KPLOAD_COMPAT_CM_INTERNAL_H

#include "cm.h"

// CM_CS_... of a map; a null map is UTF-8.
int32_t cm_map_charset(const void *map);
// The static map of a set.
const CM_MAP *cm_map_of_charset(int32_t charset);
// The ISO-8859-1 case table and the attribute table of a set, whatever the
// installation set is.
const u_char *cm_latin1_case_table();
const uint16_t *cm_charset_attr(int32_t charset);

// The decoders of the map heads.
uint16_t cm_latin1_decode(const CM_MAP *map, const u_char *pos, const u_char *end, int32_t *length);
uint16_t cm_gbk_decode(const CM_MAP *map, const u_char *pos, const u_char *end, int32_t *length);

// GBK: the code unit of a double-byte character (first byte 0x81-0xFE),
// 0xFFFF when the pair is none; the packed bytes of a code point, 0 when
// GBK lacks it (code points below 0x80 are the same byte).
uint16_t cm_gbk_pair(u_char first, u_char second);
uint32_t cm_gbk_bytes(uint32_t cp);
// A valid second byte of GBK.
inline bool cm_gbk_second(u_char b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE); }

#endif
