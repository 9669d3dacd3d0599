/*
 * aducol.h - byte collation: the table as stored in a collation file, the
 * cursor that walks a string one weight at a time, and the loader.
 */
#ifndef ADUCOL_H_INCLUDED
#define ADUCOL_H_INCLUDED

#include "adf.h"

#ifdef __cplusplus
extern "C" {
#endif

#define BYTE_COLLATION_MAGIC 0x45CE
#define BYTE_WEIGHT_IGNORABLE 0x7FFF
#define BYTE_WEIGHT_ENTRY 0x8000

/* bce_flags */
#define BCE_TWO_WEIGHTS 0x01 /* two weights, no byte read */
#define BCE_NO_ADVANCE 0x02  /* a matched byte is not consumed for the next step */

#define BYTE_COLLATION_BLOCK 1024

#pragma pack(push, 1)
typedef struct ByteCollationEntry {
    uint8_t bce_byte;   /* the byte that must come next */
    uint8_t bce_flags;  /* BCE_... */
    int16_t bce_weight; /* weight on a match; first of two weights */
    int16_t bce_other;  /* weight on no match; second of two weights */
} ByteCollationEntry;
#pragma pack(pop)

typedef struct ByteCollationTable {
    int16_t bct_weights[256];
    int16_t bct_count; /* entries that follow */
    int16_t bct_magic; /* BYTE_COLLATION_MAGIC */
    ByteCollationEntry bct_entries[1];
} ByteCollationTable;

typedef struct ByteCollationCursor {
    const ByteCollationTable *bcc_table;
    int16_t bcc_second;             /* second weight of the last step; -1 none */
    int16_t bcc_pending;            /* weight to deliver instead of a byte; -1 none */
    const unsigned char *bcc_next;  /* after the bytes the last step consumed */
    const unsigned char *bcc_start; /* start of the current character */
    const unsigned char *bcc_end;   /* end of the string; null = unbounded */
} ByteCollationCursor;

/* The host's allocation routine: (tag 0, bytes, zero-fill 0, &status). */
typedef void *(*ADU_COL_ALLOC)(uint32_t tag, size_t size, int32_t zero, int32_t *status);

/* Loads the collation of that name: 0 (loaded, or a blank name and no
 * table), 1 (not opened, unreadable first block, wrong magic, or a table
 * that breaks its invariants), or the status of the allocation or of a
 * later block read.  file is the caller's CM_COL_FILE. */
int32_t aducolinit(const char *name, ADU_COL_ALLOC alloc, ByteCollationTable **table, void *file);

/* The weight of the character at bcc_start (0 when a bounded cursor has
 * nothing left); updates bcc_next and bcc_second. */
int32_t adultrans(ByteCollationCursor *cursor);

/* The cursor's weight minus the first weight of string (read unbounded). */
int32_t adulccmp(ByteCollationCursor *cursor, const unsigned char *string);

/* Collated comparison of two byte strings; mode 0 text, 1 blank-padded,
 * 2 c rules.  The sign orders the first against the second. */
int32_t adugcmp(const ByteCollationTable *table, int32_t mode, const unsigned char *first,
                const unsigned char *first_end, const unsigned char *second,
                const unsigned char *second_end);

/* ---- Helpers shared with the pattern matchers ---- */

/* Starts a cursor over [start, end) (end null: unbounded). */
void adu_bcc_start(ByteCollationCursor *cursor, const ByteCollationTable *table,
                   const unsigned char *start, const unsigned char *end);
/* The advancing rule: deliver a pending second weight next, else move on. */
void adu_bcc_advance(ByteCollationCursor *cursor);
/* As adultrans, but -1 when a bounded cursor has nothing left, so that an
 * exhausted cursor is told from a character of weight 0. */
int32_t adu_bcc_weight(ByteCollationCursor *cursor);

#ifdef __cplusplus
}
#endif

#endif /* ADUCOL_H_INCLUDED */
