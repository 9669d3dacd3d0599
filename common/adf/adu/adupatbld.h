// The build state of the pattern compilers and the writers they share: the
// instruction writers, the set list with its member compare routines, the
// bitmap writer, groups and quantifiers.  Private to the compilers.
#ifndef ADUPATBLD_H_INCLUDED
#define ADUPATBLD_H_INCLUDED

#include "adupat.h"

#define PAT_MAX_GROUPS 11
#define PAT_SET_MEMBER_MAX 104
#define PAT_SET_FRAME_ENTRIES 64
#define PAT_SET_GROW 100

struct PatternBuildState {
    AdfControlBlock *cb;
    CompiledPattern *pattern;
    uint8_t *cursor;
    uint8_t *limit;
    uint8_t *last;          // opcode of the last instruction written
    uint8_t *pending_wild;  // a wildcard a literal directly followed
    uint8_t *last_char;
    int32_t groups[PAT_MAX_GROUPS][3];  // FOR offset, CASE count offset, latest LABEL offset
    uint32_t depth;
    int32_t capacity;
    uint8_t failed;
    int32_t count;
    uint8_t utf8;
    const uint8_t *src_start;
};

// One entry of the set list: a member of up to 104 bytes, or a range
// marker (length -1) between the low and the high member of a range.
struct PatSetEntry {
    int16_t len;
    uint8_t bytes[PAT_SET_MEMBER_MAX];
};

// The set list kept in class_work; the entries follow the four counts.
struct PatSetList {
    uint32_t count;
    uint32_t capacity;
    uint32_t excl_start;
    uint32_t last_index;
    PatSetEntry entries[1];
};

// A list of the frame size, as the compilers keep it on their stack.
struct PatSetFrameList {
    PatSetList list;
    PatSetEntry more[PAT_SET_FRAME_ENTRIES - 1];
};

typedef int32_t (*PatSetCmp)(const void *ctx, const uint8_t *a, int32_t a_len, const uint8_t *b,
                             int32_t b_len);

extern "C" {

int32_t chk_space(PatternBuildState *b, int32_t n);
void pat_insert_num(uint8_t **position, int32_t value, uint8_t **cursor);
int32_t pat_update_num(uint8_t **position, int32_t increment, uint8_t **cursor);
void pat_bld_init(AdfControlBlock *cb, SEA_CTX *sea, PatternBuildState *b, uint32_t flags);
int32_t pat_bld_newpat(PatternBuildState *b, const uint8_t *source);
void pat_bld_finpat(PatternBuildState *b, const uint8_t *source_end);
int32_t pat_op_simple(PatternBuildState *b, int32_t opcode);
int32_t pat_op_1(PatternBuildState *b, int32_t opcode, int32_t number);
int32_t pat_op_any_one(PatternBuildState *b);
int32_t pat_op_wild(PatternBuildState *b);

int32_t cmp_simple(const void *ctx, const uint8_t *a, int32_t a_len, const uint8_t *b,
                   int32_t b_len);
int32_t cmp_collating(const void *ctx, const uint8_t *a, int32_t a_len, const uint8_t *b,
                      int32_t b_len);
int32_t cmp_unicode(const void *ctx, const uint8_t *a, int32_t a_len, const uint8_t *b,
                    int32_t b_len);
int32_t cmp_unicodeCE(const void *ctx, const uint8_t *a, int32_t a_len, const uint8_t *b,
                      int32_t b_len);
// 0 added, 1 failure (no memory, or a range end below its low end).
int32_t pat_set_add(PatSetList **list, const uint8_t *member, int32_t length, int32_t range_end,
                    PatSetCmp cmp, const void *ctx);
int32_t pat_op_bitset(PatternBuildState *b, int32_t negated, int32_t lowest, int32_t highest,
                      int32_t bits, const uint8_t *bitmap);
int32_t pat_rep_push(PatternBuildState *b);
int32_t pat_rep_pop(PatternBuildState *b);
int32_t pat_set_case(PatternBuildState *b);
int32_t pat_apply_repeat(PatternBuildState *b, int32_t extra_min, int32_t extra_max,
                         int32_t open_ended);
// Folds the list set just written at insn into the same set written just
// before it (prev), counting one more repetition, when a family member fits.
int32_t pat_set_combine(PatternBuildState *b, uint8_t *prev, uint8_t *insn);
void prs_num(const uint8_t **position, const uint8_t *end, int32_t *value);
void prs_num_uni(const uint16_t **position, const uint16_t *end, int32_t *value);

// The named classes of 8-bit patterns: name and member text, in lookup order.
struct PatCharClass {
    const char *name;
    const char *text;
};
extern const PatCharClass chclasses[15];

// The named classes of UTF-16 patterns: the same names, texts in units.
struct PatCharClassUni {
    const char *name;
    const uint16_t *text;  // ends with a 0 unit
};
extern const PatCharClassUni chclasses_uni[15];

// Writes the disassembly of one instruction to the trace; answers the
// address after it.
const uint8_t *trace_op(const uint8_t *insn, int32_t flag);
// Replaces the program in the build state by the *PATTERN-LIST read from a
// debugging file; non-zero when the file cannot be opened.
int32_t pat_load(PatternBuildState *b, const char *name);
// Writes the pattern as a *PATTERN-LIST to the trace (null name or
// "TRACE") or to a debugging file.
void pat_dump(const CompiledPattern *pattern, const char *name);
}

#endif
