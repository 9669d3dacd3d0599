/*
 * cm.h - the installation character set: character attributes, case tables,
 * UTF-8 character properties and case mapping, character-set maps, and
 * transliteration of texts into UTF-8.
 *
 * The installation character set is chosen by the installation variable
 * QX_CHARSET when the program starts ("UTF8", the default; "ISO88591";
 * "GBK", a double-byte set) and can be switched with CMset_charset (tests).
 * Switching changes the tables below at once, so it is not safe while other
 * threads use them.
 */
#ifndef KPLOAD_COMPAT_CM_H
#define KPLOAD_COMPAT_CM_H

#include "compat_types.h"

/* Attribute bits of CM_AttrTab and cmu_getutf8property. */
#define CM_A_UPPER 0x0001 /* upper-case letter */
#define CM_A_LOWER 0x0002 /* lower-case letter */
#define CM_A_ALPHA 0x0004 /* letter without case (double-byte letters too) */
#define CM_A_DIGIT 0x0008
#define CM_A_SPACE 0x0010 /* white space */
#define CM_A_PUNCT 0x0020 /* other printable character */
#define CM_A_CNTRL 0x0040
#define CM_A_DBL1 0x0080        /* first byte of a double-byte character */
#define CM_A_DBL2 0x0100        /* valid second byte of a double-byte character */
#define CM_A_XDIGIT 0x0800      /* hexadecimal digit: 0-9, A-F, a-f */
#define CM_A_ASCII_PUNCT 0x1000 /* ASCII punctuation: printable, neither letter nor digit */
#define CM_A_LETTER (CM_A_UPPER | CM_A_LOWER | CM_A_ALPHA)
#define CM_A_PRINT (CM_A_LETTER | CM_A_DIGIT | CM_A_PUNCT)

/* Installation character sets. */
#define CM_CS_UTF8 1
#define CM_CS_ISO88591 2
#define CM_CS_GBK 3

#define E_CM_BAD_CHARSET 0x10601   /* unknown character-set name */
#define E_CM_INVALID_INPUT 0x10602 /* bytes that are no character of the set */
#define E_CM_NO_MEMORY 0x10603
#define E_CM_MAP_NOT_FOUND 0x10604 /* no character-set map of that name */
#define E_CM_BAD_ARG 0x10605
#define E_CM_COL_BAD_NAME                                                                          \
    0x10606                       /* collation name not made of [A-Za-z0-9_-], or
                                     empty, or longer than 64 bytes */
#define E_CM_COL_OPEN 0x10607     /* the collation file cannot be opened */
#define E_CM_COL_END 0x10608      /* no further block in the collation file */
#define E_CM_COL_READ 0x10609     /* the collation file cannot be read */
#define E_CM_COL_NOT_OPEN 0x1060A /* the block holds no open file */

COMPAT_BEGIN_DECLS

/* ---- tables of the current installation character set ---- */

/* Non-zero when the set is UTF-8. */
extern unsigned char CM_isUTF8;
/* Non-zero when the set is multi-byte: the double-byte set and UTF-8. */
extern unsigned char CM_isDBL;
/* One attribute word per byte value. Under UTF-8 the bytes 0x80 to 0xFF have
 * none (ask cmu_getutf8property for a whole character). */
extern const uint16_t *CM_AttrTab;
/* The other-case byte of a single-byte letter, else the byte itself. */
extern const u_char *CM_CaseTab;

/* Switches the installation character set: "UTF8" (or "UTF-8"), "ISO88591"
 * (or "ISO-8859-1", "LATIN1"), "GBK"; names compare ignoring case. */
STATUS CMset_charset(const char *name);
/* CM_CS_UTF8, CM_CS_ISO88591 or CM_CS_GBK. */
int32_t CMget_charset(void);
/* Non-zero when the installation character set is UTF-8. */
int32_t CMischarset_utf8(void);

/* ---- characters at a position, by the installation's rules ---- */

/* Byte length of the character at p: UTF-8 by the first byte (below 0xC0 1,
 * below 0xE0 2, below 0xF0 3, below 0xF8 4, else 1); double-byte: 2 when
 * the byte has CM_A_DBL1, else 1; single-byte: 1. */
int32_t CMbytecnt(const u_char *p);
/* p + CMbytecnt(p). */
const u_char *CMnext(const u_char *p);
/* Attribute word of the character at p (a double-byte character has the
 * word of its first byte; a UTF-8 character of 2 or more bytes that of
 * cmu_getutf8property). */
uint16_t CMattr(const u_char *p);
int32_t CMalpha(const u_char *p);   /* a letter */
int32_t CMdigit(const u_char *p);   /* a digit */
int32_t CMwhite(const u_char *p);   /* white space, also the double-byte
                                      blank 0xA1 0xA1 */
int32_t CMnmstart(const u_char *p); /* a letter or '_' */
int32_t CMnmchar(const u_char *p);  /* a letter, a digit or '_' */
int32_t CMupper(const u_char *p);
int32_t CMlower(const u_char *p);
/* Writes the upper (lower) case form of the character at p to dst (room for
 * 4 bytes) and returns its byte length, which in UTF-8 may differ from
 * CMbytecnt(p): a caller with fixed room compares the two. A character
 * without another case (and every double-byte character) is copied. */
int32_t CMtoupper(const u_char *p, u_char *dst);
int32_t CMtolower(const u_char *p, u_char *dst);
/* Non-zero when pos (inside the text that begins at start) is the first
 * byte of a character. */
int32_t CMvalidcharpos(const u_char *start, const u_char *pos);
/* Copies the whole characters (installation rules) that lie within the
 * first len bytes of src to dst and answers the bytes copied: a character
 * that len cuts is not copied. */
int32_t cmicopy(const u_char *src, int32_t len, u_char *dst);
/* The first byte of the UTF-8 character that ends just before pos; never
 * before start (pos at or before start answers start). A byte that belongs
 * to no well-formed lead (a stray continuation byte) counts as a character
 * of its own, as CMbytecnt counts it. */
u_char *cmupct(const u_char *pos, const u_char *start);
/* Non-zero when the byte before pos (inside the text that begins at start)
 * is the second byte of a double-byte character; always 0 outside a
 * double-byte installation and when pos is at or before start. */
int32_t cmkcheck(const u_char *pos, const u_char *start);

/* ---- UTF-8 characters (whatever the installation set) ---- */

/* Attribute word, in the CM_AttrTab layout, of the UTF-8 character of len
 * bytes (1-4) at ch; 0 for bytes that are no valid character. */
uint16_t cmu_getutf8property(const u_char *ch, int32_t len);
/* Writes the upper (lower) case form of the UTF-8 character of len bytes at
 * src to dst (room for 4 bytes) and returns its byte length (1-4), which may
 * differ from len (U+0131 has 2 bytes, its upper case 'I' one). Invalid
 * bytes are copied unchanged (len returned). flags: pass 0. */
int32_t cmu_getutf8_toupper(const u_char *src, int32_t len, u_char *dst, int32_t flags);
int32_t cmu_getutf8_tolower(const u_char *src, int32_t len, u_char *dst, int32_t flags);
/* Code point of the UTF-8 character of len bytes at ch into *cp: OK, or
 * E_CM_INVALID_INPUT for a bad, overlong or surrogate sequence. */
STATUS CM_UTF8toUTF32(const u_char *ch, int32_t len, uint32_t *cp);

/* ---- character-set maps ---- */

/* A map stands for one character set: "utf8", "iso88591" or "gbk";
 * "default" is the installation set's map. Maps are static: never freed. */
typedef struct CM_MAP CM_MAP;

/* The map's decoder: the UCS-2 unit of the character at pos (never reading
 * at or past end) and its byte length in *length (at least 1 when pos is
 * before end). A unit of 0xFFFD or above means the bytes are no character
 * of the set: a lone first byte at the end answers 0xFFFD with length 1, a
 * first byte whose second byte is not a second byte answers length 1, a
 * well-formed pair the set does not define answers length 2. At end:
 * 0xFFFF, length 0. */
typedef uint16_t (*CM_MAP_DECODER)(const CM_MAP *map, const u_char *pos, const u_char *end,
                                   int32_t *length);

/* Every map starts with this head, so a caller may read it through the map
 * pointer. The UTF-8 map has no decoder (UTF-8 text has converters of its
 * own); the substitutes of every map are '?'. */
typedef struct CM_MAP_HEAD {
    CM_MAP_DECODER cm_decoder;
    uint16_t cm_subst16; /* 16-bit substitution character */
    uint16_t cm_reserved;
    uint32_t cm_subst32; /* 32-bit substitution character */
} CM_MAP_HEAD;

/* Checks the installation's choice of set: OK, or E_CM_BAD_CHARSET when
 * QX_CHARSET named no known set (the layer then runs as UTF-8). */
STATUS CM_map_boot(void);
/* *map = the installation set's map. */
STATUS CM_setup_default_map(PTR *map);
/* *map = the map of that name, E_CM_MAP_NOT_FOUND when there is none. */
STATUS CM_map_load(const char *name, PTR *map);
/* The installation set's map name into buffer (size bytes, NUL included). */
STATUS CM_getcs_mapping(char *buffer, size_t size);
/* Name of a map ("utf8", ...), null for a null map. */
const char *CM_map_name(const PTR map);

/* Loads the map of a character set named by name (len bytes, no NUL
 * needed) into *slot: OK, or E_CM_MAP_NOT_FOUND. The names, compared
 * ignoring case: "utf8" and "utf-8" (OK with an empty slot: UTF-8 text needs
 * no map), "iso88591" and "latin1", "gbk" and "cp936". Only names of 1 to 64
 * bytes of letters, digits, '_' and '-' are looked up; anything else is
 * E_CM_MAP_NOT_FOUND with an empty slot. */
STATUS CM_map_load_alias(const char *name, int32_t len, PTR *slot);
/* Releases a map loaded by name and empties the slot. */
STATUS CM_map_unload(PTR *slot);
/* The character of code point unit in the map's set, its bytes packed into
 * an integer first byte most significant (one to four bytes); 0 when the set
 * has no such character, and for U+0000. A null map is UTF-8. */
uint32_t CM_map_unitochar(const PTR map, uint32_t unit);

/* ---- normal forms ----
 *
 * Unicode's quick check: a text is normal when every code point is "Yes"
 * for the form and the combining classes of each run of marks ascend. The
 * answer is null for a normal text; otherwise the position of the last
 * starter (combining class 0) before the first code point that is not
 * "Yes" or not in class order (the start of the text when there is none):
 * everything before it may be copied unchanged. UCS-2 text is UTF-16
 * (surrogate pairs are one code point; a lone surrogate counts as a
 * starter); invalid UTF-8 is not normal.
 */
const uint16_t *CM_UCS2_LE_chkNFC(const uint16_t *start, const uint16_t *end);
const uint16_t *CM_UCS2_LE_chkNFD(const uint16_t *start, const uint16_t *end);
/* Composed form (NFC) over UTF-8 bytes. */
const u_char *CM_UTF8_chkNormal(const u_char *start, const u_char *end);

/* ---- collation files ----
 *
 * A collation file is read in blocks of 1024 bytes. Files live in the
 * folder named by the installation variable QX_COLLATION_DIR (default: the
 * data folder "collation", see datadir.h). A collation name is 1 to 64 bytes of letters,
 * digits, '_' and '-'; anything else (a path, an empty name) opens nothing.
 */
#define CM_COL_BLOCK 1024

/* The caller's control block of one open collation file. CMopen_col sets it
 * up on every path; CMclose_col of a block whose open failed does nothing. */
typedef struct CM_COL_FILE {
    int32_t cf_fd;  /* file descriptor, -1 when closed */
    int32_t cf_eof; /* non-zero once the end was read */
} CM_COL_FILE;

/* Opens <folder>/<name> (mode 0) or <folder>/<name>.utf8 (mode 2), a
 * regular file: OK, E_CM_COL_BAD_NAME, E_CM_COL_OPEN, or E_CM_BAD_ARG for
 * another mode or a null argument. */
STATUS CMopen_col(const char *name, CM_COL_FILE *file, int32_t mode);
/* Reads the next 1024 bytes into buffer (the last block of the file is
 * filled up with zero bytes): OK, E_CM_COL_END when no byte is left,
 * E_CM_COL_READ, E_CM_COL_NOT_OPEN. */
STATUS CMread_col(void *buffer, CM_COL_FILE *file);
/* Closes the file; flags: pass 0. OK also for a block that is not open. */
STATUS CMclose_col(CM_COL_FILE *file, int32_t flags);

/* ---- transliteration of texts from the installation set into UTF-8 ---- */

/* Prepares the conversion: OK, or the failure of CM_map_boot or of the
 * system converter. Must precede the two calls below. */
STATUS CMtr_init_locale_to_utf8(void);
/* *utf8 = the text converted to UTF-8 (malloc; the caller frees it); a null
 * text gives a null copy and OK. E_CM_INVALID_INPUT for bytes that are no
 * character of the installation set (under UTF-8: invalid UTF-8). */
STATUS CMtr_str_to_utf8(const char *text, char **utf8);
/* *utf8_argv = argc converted copies of argv and a final null (the array and
 * every text from malloc; release with CMtr_free_argv). On failure nothing
 * is left allocated and *utf8_argv is null. */
STATUS CMtr_argv_to_utf8(int argc, char *const *argv, char ***utf8_argv);
/* Frees what CMtr_argv_to_utf8 made (argc texts and the array); the texts
 * are overwritten with zero bytes first. */
void CMtr_free_argv(int argc, char **utf8_argv);

COMPAT_END_DECLS

#endif
