// The opcode table of compiled patterns, its family names and the first
// opcode of each family.

#include "adupat.h"

extern "C" {

// Indexed by opcode, so the rows must stay in opcode order. The second field of each row is the
// opcode's family, an index into ad_pat_optypes: PAT_FNDLIT is in family 0, "FNDLIT", and
// PAT_NSET_1 through PAT_NSET_N_M are in family 1, "NSET". The members of one family are
// consecutive rows, for example the ANY, SET, BSET, NSET and NBSET groups. The nameless last row
// has family 34, the "*BAD*" name.
const PatternOpcodeInfo ad_pat_opcodes[PAT_LAST_OPCODE + 1] = {
    {"PAT_NOP", 11, 2, 2, 2, 2, 2},
    {"PAT_CASE", 26, 2, 2, 3, 2, 2},
    {"PAT_LABEL", 20, 2, 2, 4, 2, 2},
    {"PAT_JUMP", 6, 2, 2, 4, 2, 2},
    {"PAT_FOR_N_M", 14, 3, 3, 4, 2, 2},
    {"PAT_NEXT", 3, 2, 2, 4, 2, 2},
    {"PAT_NEXT_W", 3, 2, 2, 4, 2, 3},
    {"PAT_COMMENT", 29, 2, 2, 5, 2, 4},
    {"PAT_FINAL", 33, 2, 2, 2, 2, 2},
    {"PAT_BUGCHK", 25, 2, 2, 2, 2, 2},
    {"PAT_MATCH", 17, 2, 2, 2, 2, 2},
    {"PAT_NOMATCH", 16, 2, 2, 2, 2, 2},
    {"PAT_TRACE", 10, 2, 2, 2, 2, 2},
    {"PAT_NOTRACE", 9, 2, 2, 2, 2, 2},
    {"PAT_BOS", 32, 2, 2, 2, 2, 2},
    {"PAT_EOS", 2, 2, 2, 2, 2, 2},
    {"PAT_BOW", 5, 2, 2, 2, 2, 2},
    {"PAT_EOW", 13, 2, 2, 2, 2, 2},
    {"PAT_BOM", 15, 2, 2, 2, 2, 2},
    {"PAT_EOM", 22, 2, 2, 2, 2, 2},
    {"PAT_BEGIN", 8, 2, 2, 2, 2, 2},
    {"PAT_END", 28, 2, 2, 2, 2, 2},
    {"PAT_LIT", 12, 2, 2, 5, 2, 4},
    {"PAT_ANY_1", 31, 2, 2, 2, 1, 2},
    {"PAT_ANY_N", 31, 3, 2, 2, 2, 2},
    {"PAT_ANY_0_W", 31, 2, 2, 2, 0, 3},
    {"PAT_ANY_1_W", 31, 2, 2, 2, 1, 3},
    {"PAT_ANY_N_W", 31, 3, 2, 2, 2, 3},
    {"PAT_ANY_N_M", 31, 3, 3, 2, 2, 2},
    {"PAT_SET_1", 24, 2, 2, 6, 1, 4},
    {"PAT_SET_N", 24, 3, 2, 6, 2, 4},
    {"PAT_SET_0_W", 24, 2, 2, 6, 0, 3},
    {"PAT_SET_1_W", 24, 2, 2, 6, 1, 3},
    {"PAT_SET_N_W", 24, 3, 2, 6, 2, 3},
    {"PAT_SET_N_M", 24, 3, 3, 6, 2, 2},
    {"PAT_BSET_1", 21, 2, 2, 8, 1, 4},
    {"PAT_BSET_N", 21, 3, 2, 8, 2, 4},
    {"PAT_BSET_0_W", 21, 2, 2, 8, 0, 3},
    {"PAT_BSET_1_W", 21, 2, 2, 8, 1, 3},
    {"PAT_BSET_N_W", 21, 3, 2, 8, 2, 3},
    {"PAT_BSET_N_M", 21, 3, 3, 8, 2, 2},
    {"PAT_NSET_1", 1, 2, 2, 7, 1, 4},
    {"PAT_NSET_N", 1, 3, 2, 7, 2, 4},
    {"PAT_NSET_0_W", 1, 2, 2, 7, 0, 3},
    {"PAT_NSET_1_W", 1, 2, 2, 7, 1, 3},
    {"PAT_NSET_N_W", 1, 3, 2, 7, 2, 3},
    {"PAT_NSET_N_M", 1, 3, 3, 7, 2, 2},
    {"PAT_NBSET_1", 23, 2, 2, 9, 1, 4},
    {"PAT_NBSET_N", 23, 3, 2, 9, 2, 4},
    {"PAT_NBSET_0_W", 23, 2, 2, 9, 0, 3},
    {"PAT_NBSET_1_W", 23, 2, 2, 9, 1, 3},
    {"PAT_NBSET_N_W", 23, 3, 2, 9, 2, 3},
    {"PAT_NBSET_N_M", 23, 3, 3, 9, 2, 2},
    {"PAT_FNDLIT", 0, 2, 2, 5, 2, 4},
    {"PAT_ENDLIT", 4, 2, 2, 5, 2, 4},
    {"PAT_BEGMARK", 30, 2, 2, 2, 2, 2},
    {"PAT_ENDMARK", 7, 2, 2, 2, 2, 2},
    {"PAT_LITBM", 27, 2, 2, 5, 2, 4},
    {"PAT_FNDLITBM", 19, 2, 2, 5, 2, 4},
    {"PAT_ENDLITBM", 18, 2, 2, 5, 2, 4},
    {"", 34, 2, 2, 2, 2, 2},
};

// Family names, indexed by family number as stored in ad_pat_opcodes. Ten bytes hold the longest
// name, "NOMATCH" or "ENDLITBM", with its terminator. One name covers every member of a family, so
// "FOR" names PAT_FOR_N_M and "NEXT" names both PAT_NEXT and PAT_NEXT_W.
const char ad_pat_optypes[AD_PAT_NFAMILIES][10] = {
    "FNDLIT",   "NSET",     "EOS",     "NEXT",    "ENDLIT", "BOW",   "JUMP",  "ENDMARK", "BEGIN",
    "NOTRACE",  "TRACE",    "NOP",     "LIT",     "EOW",    "FOR",   "BOM",   "NOMATCH", "MATCH",
    "ENDLITBM", "FNDLITBM", "LABEL",   "BSET",    "EOM",    "NBSET", "SET",   "BUGCHK",  "CASE",
    "LITBM",    "END",      "COMMENT", "BEGMARK", "ANY",    "BOS",   "FINAL", "*BAD*"};

// The first opcode of each family, indexed by family number. For example, family 24 ("SET") maps
// to 29, the row of PAT_SET_1, and that family's members run on to PAT_SET_N_M at row 34. There is
// one entry fewer than there are families, so the last family, "*BAD*", has no entry.
const uint8_t ad_pat_optypesidx[AD_PAT_NFAMILIES - 1] = {
    53, 41, 15, 5, 54, 16, 3,  56, 20, 13, 12, 0,  22, 17, 4,  18, 11,
    10, 59, 58, 2, 35, 19, 47, 29, 9,  1,  57, 21, 7,  55, 23, 14, 8};

}  // extern "C"

// The table is shared with C code through its extern "C" declaration, so its row layout is fixed
// here.
static_assert(sizeof(PatternOpcodeInfo) == 38, "PatternOpcodeInfo is 38 bytes");
