// The pattern compiler for 8-bit and UTF-8 text: LIKE, ILIKE, BEGINNING,
// ENDING, CONTAINING and SIMILAR TO patterns into compiled programs, with
// the build state and the instruction writers the other compilers share.
//
// One left-to-right pass.  Literal characters collect into a pending run
// that is written as one LIT when anything else arrives; special constructs
// write their instruction at once and may rewrite the one just before them.
// Every write is preceded by a space check that keeps 8 bytes of slack, so
// the output buffer is never overrun; a character's length never reaches
// past the end of the text it is read from.

#include <cstring>
#include <type_traits>

#include "adf.h"
#include "adgstartup.h"
#include "aducol.h"
#include "adupatbld.h"
#include "aduucol.h"
#include "adustr.h"
#include "aduucore.h"
#include "cm.h"
#include "me.h"
#include "tr.h"

namespace {

constexpr char kUnit[] = "common/adf/adu/adupatcomp";
const uint8_t kNoInstruction = PAT_NOP;

enum Mode { kLike = 0, kBeginning = 1, kEnding = 2, kContaining = 3, kSimilar = 4 };

}  // namespace

namespace {

uint8_t *base_of(PatternBuildState *b) { return reinterpret_cast<uint8_t *>(b->pattern); }

uint16_t get_word(PatternBuildState *b, int32_t i)
{
    uint16_t w;
    std::memcpy(&w, base_of(b) + 2 * i, 2);
    return w;
}

void put_word(PatternBuildState *b, int32_t i, uint16_t w)
{
    std::memcpy(base_of(b) + 2 * i, &w, 2);
}

bool no_insn(const uint8_t *p) { return p == &kNoInstruction; }

int32_t last_op(const PatternBuildState *b) { return *b->last; }

int32_t num_size(int64_t v)
{
    uint8_t tmp[9];
    return adu_pat_num_write(v, tmp);
}

bool is_lit(int32_t op) { return op == PAT_LIT || op == PAT_LITBM; }

// Removes one byte at p, moving the code after it down.
void remove_byte(PatternBuildState *b, uint8_t *p)
{
    // Everything from p + 1 up to the cursor slides down one byte; last keeps naming the same
    // instruction when that instruction lay after p.
    std::memmove(p, p + 1, static_cast<size_t>(b->cursor - (p + 1)));
    --b->cursor;
    if (b->last > p && !no_insn(b->last)) --b->last;
    // Each caller removes a counted opcode byte; the UTF-16 path that also removes the uncounted
    // NOP after it adds one back.
    --b->count;
}

// The instruction after the wildcard at w, NOP bytes skipped.
uint8_t *after_wild(PatternBuildState *b, uint8_t *w)
{
    // Decodes the wildcard to find where it ends; when decoding fails the cursor is answered,
    // which callers read as nothing following, so they leave the wildcard as it is.
    const uint8_t *p = w;
    if (adu_pat_decode_within(&p, b->cursor, nullptr, nullptr, nullptr, nullptr, nullptr) != 0)
        return b->cursor;
    // The decoder hands back a const pointer into the writable buffer; NOP pads, which UTF-16
    // programs use for alignment, are stepped over.
    uint8_t *q = const_cast<uint8_t *>(p);
    while (q < b->cursor && *q == PAT_NOP) ++q;
    return q;
}

}  // namespace

extern "C" {

// Succeeds when n more bytes fit with 8 bytes to spare; a negative n, or a cursor already past the
// limit, fails too. Example: with 20 bytes left, n may be at most 12. On failure the build is
// marked failed, so finish keeps SEA_NO_MATCH set, and the too-long error is raised.
int32_t chk_space(PatternBuildState *b, int32_t n)
{
    if (n >= 0 && b->cursor <= b->limit && b->limit - b->cursor >= static_cast<int64_t>(n) + 8)
        return 0;
    b->failed = 1;
    return aduErrorFcn(b->cb, E_ADF1027_PAT_TOO_LONG, kUnit, __LINE__, 0);
}

// Encodes value and opens room for it at position by moving the bytes up to the cursor; afterwards
// position is past the number and the cursor has grown by its size. The caller must already have
// checked space.
void pat_insert_num(uint8_t **position, int32_t value, uint8_t **cursor)
{
    uint8_t tmp[9];
    const int32_t n = adu_pat_num_write(value, tmp);
    std::memmove(*position + n, *position, static_cast<size_t>(*cursor - *position));
    std::memcpy(*position, tmp, static_cast<size_t>(n));
    *cursor += n;
    *position += n;
}

// Adds increment to the number at position and answers how many bytes its encoding grew, negative
// when it shrank; position ends just past the number, and the bytes after it move so the program
// stays contiguous.
int32_t pat_update_num(uint8_t **position, int32_t increment, uint8_t **cursor)
{
    const uint8_t *p = *position;
    // A first byte of 252 or less is read here as the whole value.
    if (*p <= 252) {
        // The usual case: a one-byte number that stays one byte.
        const int32_t v = *p + increment;
        // Example: 250 + 2 = 252 is rewritten in place; 250 + 5 = 255 takes the long way and may
        // need more bytes.
        if (v >= 0 && v <= 252) {
            **position = static_cast<uint8_t>(v);
            ++*position;
            return 0;
        }
    }
    // The long way reads the full value, re-encodes the sum and shifts the tail by the size
    // difference before writing the new encoding.
    int32_t old = 0;
    adu_pat_num_read(&p, *cursor, &old);
    const int32_t old_size = static_cast<int32_t>(p - *position);
    uint8_t tmp[9];
    const int32_t n = adu_pat_num_write(static_cast<int64_t>(old) + increment, tmp);
    if (n != old_size)
        std::memmove(*position + n, *position + old_size,
                     static_cast<size_t>(*cursor - (*position + old_size)));
    std::memcpy(*position, tmp, static_cast<size_t>(n));
    *cursor += n - old_size;
    *position += n;
    return n - old_size;
}

// Prepares sea for a fresh compile and b for writing into sea->pattern, whose first word holds its
// capacity in words on entry. SEA_NO_MATCH is set here and cleared only by finish when the build
// did not fail, so an aborted compile leaves a pattern that matches nothing.
void pat_bld_init(AdfControlBlock *cb, SEA_CTX *sea, PatternBuildState *b, uint32_t flags)
{
    adu_pat_sea_init(sea, sea->pattern);
    sea->flags |= SEA_NO_MATCH;
    std::memset(static_cast<void *>(b), 0, sizeof *b);
    b->cb = cb;
    b->pattern = sea->pattern;
    b->last = const_cast<uint8_t *>(&kNoInstruction);
    // Example: a first word of 100 gives 200 bytes of capacity.
    b->capacity = 2 * get_word(b, 0);
    b->limit = base_of(b) + b->capacity;
    // Fewer than 8 bytes cannot hold the header; failed then makes compile stop at once with the
    // too-long error.
    if (b->capacity < 8) {
        b->failed = 1;
        return;
    }
    put_word(b, 1, 0);
    put_word(b, 2, static_cast<uint16_t>(flags & 0xFFFF));
    put_word(b, 3, static_cast<uint16_t>(flags >> 16));
    // Word 0 = 4: the first program's length word follows the four header words, at byte 8.
    put_word(b, 0, 4);
}

// Starts a program at the word named by header word 0; that word is left for finpat to fill with
// the program's length, so writing begins 2 bytes later. Each top-level alternative gets its own
// program.
int32_t pat_bld_newpat(PatternBuildState *b, const uint8_t *source)
{
    b->cursor = base_of(b) + 2 * get_word(b, 0) + 2;
    b->limit = base_of(b) + b->capacity;
    // The 8 bytes of slack that chk_space keeps must fit before anything is written.
    if (b->cursor + 8 > b->limit) {
        b->failed = 1;
        return aduErrorFcn(b->cb, E_ADF1027_PAT_TOO_LONG, kUnit, __LINE__, 0);
    }
    // Header word 1 counts the programs; finish sets hints only when it is 1.
    put_word(b, 1, static_cast<uint16_t>(get_word(b, 1) + 1));
    b->pending_wild = nullptr;
    b->last = const_cast<uint8_t *>(&kNoInstruction);
    // Only the first program records where the source starts, so finpat copies the whole text
    // once.
    if (b->src_start == nullptr) b->src_start = source;
    // With that debug bit set, each program opens with a trace opcode.
    if (ADU_pat_debug & 0x4) {
        *b->cursor++ = PAT_TRACE;
    }
    return 0;
}

// Closes the current program: it may append the source text as a COMMENT instruction, pads to an
// even byte, stores the program's length in words in its length word and moves header word 0 to
// where the next program will start.
void pat_bld_finpat(PatternBuildState *b, const uint8_t *source_end)
{
    // Nothing to close when no program was started.
    if (get_word(b, 1) == 0) return;
    uint8_t *base = base_of(b);
    if (source_end && b->src_start) {
        const int64_t len = source_end - b->src_start;
        // The comment is written only when it fits with room to spare and is left out otherwise;
        // new_alternative passes no end, so only the last program can get it.
        if (b->cursor + len + 13 < b->limit) {
            // The COMMENT opcode starts at an even offset.
            if ((b->cursor - base) & 1) *b->cursor++ = 0;
            *b->cursor++ = PAT_COMMENT;
            b->cursor += adu_pat_num_write(len, b->cursor);
            std::memcpy(b->cursor, b->src_start, static_cast<size_t>(len));
            b->cursor += len;
        }
    }
    if ((b->cursor - base) & 1) *b->cursor++ = 0;
    const int32_t index = get_word(b, 0);
    const int32_t words = static_cast<int32_t>((b->cursor - base) / 2);
    // Example: a length word at word 4 and an end, after padding, at byte 30 (word 15) store 11
    // there, and word 0 becomes 15.
    put_word(b, index, static_cast<uint16_t>(words - index));
    put_word(b, 0, static_cast<uint16_t>(words));
}

// Appends an opcode without operands, but first lets FINAL reshape the end of the program, folding
// a trailing wildcard, or a wildcard right before the last literal, into a cheaper form. 2 bytes
// plus slack are checked even when FINAL ends up writing nothing.
int32_t pat_op_simple(PatternBuildState *b, int32_t opcode)
{
    int32_t s = chk_space(b, 2);
    if (s) return s;
    if (opcode == PAT_FINAL) {
        const int32_t op = last_op(b);
        // '%' as the last item becomes MATCH in place and FINAL writes nothing; the count still
        // grows, so '%' alone ends with a count of 2 and MATCH first, which finish turns into the
        // match hint.
        if (op == PAT_ANY_0_W) {
            *b->last = PAT_MATCH;
            ++b->count;
            b->pending_wild = nullptr;
            return 0;
        }
        // A trailing wildcard built from '_' and '%', as in '_%', needs a fixed number of
        // characters and then anything: it loses its wild form and MATCH follows.
        if (op == PAT_ANY_1_W || op == PAT_ANY_N_W) {
            *b->last = op == PAT_ANY_1_W ? PAT_ANY_1 : PAT_ANY_N;
            opcode = PAT_MATCH;
        } else if (is_lit(op) && b->pending_wild &&
                   (get_word(b, 3) & (AD_PAT_HINT_COLLATE | AD_PAT_HINT_UNICODE_CE)) == 0) {
            // Example: '%abc' ends as ENDLIT abc followed by FINAL, the ANY_0_W byte removed;
            // '_%abc' keeps an ANY_1 in front. Skipped when either collation hint bit is set.
            uint8_t *w = b->pending_wild;
            uint8_t *next = after_wild(b, w);
            // Only when the literal directly follows the wildcard, NOPs aside.
            if (next == b->last) {
                if (*w == PAT_ANY_1_W)
                    *w = PAT_ANY_1;
                else if (*w == PAT_ANY_N_W)
                    *w = PAT_ANY_N;
                else if (*w == PAT_ANY_0_W)
                    remove_byte(b, w);
                *b->last = *b->last == PAT_LIT ? PAT_ENDLIT : PAT_ENDLITBM;
            }
            b->pending_wild = nullptr;
        }
    }
    // A new ANY_0_W or ANY_1_W stays pending so that a literal written next can fuse with it; any
    // other opcode ends that chance.
    if (opcode != PAT_ANY_0_W && opcode != PAT_ANY_1_W) b->pending_wild = nullptr;
    b->last = b->cursor;
    *b->cursor++ = static_cast<uint8_t>(opcode);
    ++b->count;
    return 0;
}

// Appends an opcode with one numeric operand; only ANY_N_W keeps a pending wildcard alive.
int32_t pat_op_1(PatternBuildState *b, int32_t opcode, int32_t number)
{
    int32_t s = chk_space(b, 1 + num_size(number));
    if (s) return s;
    if (opcode != PAT_ANY_N_W) b->pending_wild = nullptr;
    b->last = b->cursor;
    *b->cursor++ = static_cast<uint8_t>(opcode);
    b->cursor += adu_pat_num_write(number, b->cursor);
    ++b->count;
    return 0;
}

// Writes '_', merged into a '_' or '%' just written where possible. Example: '___' becomes ANY_1,
// then ANY_N 2, then ANY_N 3; '%_' becomes ANY_1_W. The 10 bytes checked cover a number inserted
// into the earlier instruction.
int32_t pat_op_any_one(PatternBuildState *b)
{
    int32_t s = chk_space(b, 10);
    if (s) return s;
    // The operand of the last instruction, used only in the ANY cases below.
    uint8_t *pos = b->last + 1;
    switch (last_op(b)) {
        case PAT_ANY_1:
        case PAT_ANY_1_W:
            *b->last = last_op(b) == PAT_ANY_1 ? PAT_ANY_N : PAT_ANY_N_W;
            // Two one-character matches become one n-character match with n = 2.
            pat_insert_num(&pos, 2, &b->cursor);
            return 0;
        case PAT_ANY_N:
        case PAT_ANY_N_W: pat_update_num(&pos, 1, &b->cursor); return 0;
        case PAT_ANY_0_W: *b->last = PAT_ANY_1_W; return 0;
        default: return pat_op_simple(b, PAT_ANY_1);
    }
}

// Writes '%'. A wildcard left pending before a literal is settled first: that literal is now found
// by search, so it becomes FNDLIT or FNDLITBM and the wildcard before it loses its wild form or
// goes. Then the new '%' merges with a '_' or '%' just written, or ANY_0_W is appended. Example:
// '%ab%' gives FNDLIT ab and a final ANY_0_W that FINAL turns into MATCH.
int32_t pat_op_wild(PatternBuildState *b)
{
    if (b->pending_wild) {
        uint8_t *w = b->pending_wild;
        uint8_t *next = after_wild(b, w);
        // Only when a literal follows; otherwise the pending wildcard is just dropped.
        if (next < b->cursor && is_lit(*next)) {
            // When these bits of the high flag word are set, bytes are removed only in pairs or
            // replaced by NOP, so every later opcode keeps the parity of its offset.
            const bool utf16 = (get_word(b, 3) & 0x6) != 0;
            if (*w == PAT_ANY_1_W) {
                *w = PAT_ANY_1;
            } else if (*w == PAT_ANY_N_W) {
                *w = PAT_ANY_N;
            } else if (*w == PAT_ANY_0_W) {
                // The wildcard followed by an alignment NOP: both bytes go and the literal moves 2
                // bytes down; the NOP was never counted, so one count is given back.
                if (utf16 && w + 1 < b->cursor && w[1] == PAT_NOP) {
                    remove_byte(b, w);
                    remove_byte(b, w);
                    ++b->count;
                    next -= 2;
                } else if (utf16) {
                    *w = PAT_NOP;
                    // Otherwise the byte stays as an uncounted NOP, so nothing shifts.
                    --b->count;
                } else {
                    // 8-bit programs have no alignment to keep; the literal moves down one byte.
                    remove_byte(b, w);
                    --next;
                }
            }
            *next = *next == PAT_LIT ? PAT_FNDLIT : PAT_FNDLITBM;
        }
        b->pending_wild = nullptr;
    }
    switch (last_op(b)) {
        // '_%' means at least one character: the ANY_1 takes its wild form in place.
        case PAT_ANY_1: *b->last = PAT_ANY_1_W; return 0;
        case PAT_ANY_N: *b->last = PAT_ANY_N_W; return 0;
        // '%%' is the same as '%': nothing more is written.
        case PAT_ANY_0_W:
        case PAT_ANY_1_W:
        case PAT_ANY_N_W: return 0;
        default: return pat_op_simple(b, PAT_ANY_0_W);
    }
}

}  // extern "C"

namespace {

// Compile-time facts of one pattern text.
struct Text {
    // End of the text; char_len never measures past it.
    const uint8_t *end;
    // Set for UTF-8 patterns; dbl is then false.
    bool utf8;
    // Double-byte character set, taken from CM_isDBL when the text is not UTF-8.
    bool dbl;
    // The flags of the compile call.
    uint32_t flags;
};

// Length of the character at p, never past end.
inline __attribute__((always_inline)) int32_t char_len(const Text &t, const uint8_t *p)
{
    // Bytes under 0x80 are one character unless the set is double-byte, where CM_AttrTab decides.
    if (*p < 0x80 && !t.dbl) return 1;
    int32_t n = 1;
    // A UTF-8 lead byte gives the length from its high bits; a continuation or invalid byte counts
    // as one. Example: 0xE2 gives 3.
    if (t.utf8) {
        if ((*p & 0xE0) == 0xC0)
            n = 2;
        else if ((*p & 0xF0) == 0xE0)
            n = 3;
        else if ((*p & 0xF8) == 0xF0)
            n = 4;
    } else if (t.dbl && (CM_AttrTab[*p] & CM_A_DBL1)) {
        n = 2;
    }
    // Clamped to the bytes left: 0xE2 with 2 bytes left answers 2, so a cut-off character never
    // reads past end.
    const int64_t left = t.end - p;
    return left < n ? static_cast<int32_t>(left) : n;
}

}  // namespace

namespace {

// Copies the run into the buffer at the cursor, lower-cased when asked;
// answers the bytes written or -1 when the space ran out.
int32_t copy_run(PatternBuildState *b, const uint8_t *p, const uint8_t *end, const Text &t)
{
    // Without case folding the run is copied as it is; lit_head already checked room for twice its
    // length.
    if (!(t.flags & AD_PAT_WO_CASE)) {
        std::memcpy(b->cursor, p, static_cast<size_t>(end - p));
        b->cursor += end - p;
        return static_cast<int32_t>(end - p);
    }
    // Facts ending at the run's end, so char_len stays inside the run.
    Text run = t;
    run.end = end;
    int32_t written = 0;
    while (p < end) {
        const int32_t n = char_len(run, p);
        // Checked per character, since folding can change a character's length: room for a 4-byte
        // character, the 8 bytes of slack and 9 bytes, the size of this file's number scratch
        // buffers.
        if (b->limit - b->cursor < 4 + 8 + 9) return -1;
        int32_t w;
        if (t.utf8) {
            w = cmu_getutf8_tolower(p, n, b->cursor, 0);
        } else if (n == 1 && (CM_AttrTab[*p] & CM_A_UPPER)) {
            b->cursor[0] = CM_CaseTab[*p];
            w = 1;
        } else {
            std::memcpy(b->cursor, p, static_cast<size_t>(n));
            w = n;
        }
        b->cursor += w;
        written += w;
        p += n;
    }
    return written;
}

}  // namespace

namespace {

// Steps 1 and 2 of writing a literal of up to len source bytes: the space
// check and the instruction the bytes go into; answers its length number.
int32_t lit_head(PatternBuildState *b, int64_t len, uint8_t **numpos)
{
    if (len > 0x3FFFFFFF) {
        b->failed = 1;
        return aduErrorFcn(b->cb, E_ADF1027_PAT_TOO_LONG, kUnit, __LINE__, 0);
    }
    // Room for twice the source length, since folding may write more than it reads, plus the
    // opcode and length number.
    int32_t s = chk_space(b, static_cast<int32_t>(2 * len + 10));
    if (s) return s;
    const int32_t op = last_op(b);
    // A run written right after a literal, as on either side of a blank dropped under BIGNORE or
    // after an escaped character, joins that literal; the caller updates its length. A BEGMARK
    // just before becomes LITBM in place, adding no instruction.
    if (is_lit(op)) {
        *numpos = b->last + 1;
    } else if (op == PAT_BEGMARK) {
        *b->last = PAT_LITBM;
        *numpos = b->cursor;
        *b->cursor++ = 0;
    } else {
        // A literal after a wildcard makes that wildcard pending, for FINAL or the next '%' to
        // fuse the two.
        if (op == PAT_ANY_0_W || op == PAT_ANY_1_W || op == PAT_ANY_N_W) b->pending_wild = b->last;
        b->last = b->cursor;
        *b->cursor++ = PAT_LIT;
        *numpos = b->cursor;
        *b->cursor++ = 0;
        // A new LIT starts with length 0 and counts as one instruction.
        ++b->count;
    }
    return 0;
}

// A literal of bytes that are already in their final form (a set member).
int32_t lit_bytes(PatternBuildState *b, const uint8_t *p, int32_t len)
{
    uint8_t *numpos;
    int32_t s = lit_head(b, len, &numpos);
    if (s) return s;
    // Set members are already folded, so they are copied without copy_run.
    std::memcpy(b->cursor, p, static_cast<size_t>(len));
    b->cursor += len;
    pat_update_num(&numpos, len, &b->cursor);
    return 0;
}

}  // namespace

// Writes the run from *start to end as a literal, folded when asked, and clears *start so it is
// written once; a null *start means no run and writes nothing.
int32_t pat_op_lit(PatternBuildState *b, const uint8_t **start, const uint8_t *end, const Text &t)
{
    if (*start == nullptr) return 0;
    const uint8_t *p = *start;
    *start = nullptr;
    uint8_t *numpos;
    int32_t s = lit_head(b, end - p, &numpos);
    if (s) return s;
    // copy_run answers the bytes written, which under folding can differ from end - p.
    const int32_t w = copy_run(b, p, end, t);
    if (w < 0) {
        b->failed = 1;
        return aduErrorFcn(b->cb, E_ADF1027_PAT_TOO_LONG, kUnit, __LINE__, 0);
    }
    pat_update_num(&numpos, w, &b->cursor);
    return 0;
}

namespace {

// UTF-8 for a UTF-8 installation or for one of the collation ids or the data type listed; the
// type's sign is dropped before comparing.
bool utf8_pattern(const DataValue *v)
{
    const int32_t type = v->db_datatype < 0 ? -v->db_datatype : v->db_datatype;
    const uint16_t coll = static_cast<uint16_t>(v->db_collation);
    return CM_isUTF8 || coll == 1 || coll == 2 || coll == 6 || coll == 7 || coll == 8 || type == 47;
}

// Compile-time facts of a UTF-16 pattern text: every unit is a character.
struct UnitText {
    // End of the UTF-16 text; compile keeps its length even.
    const uint8_t *end;
    bool utf8;
    bool dbl;
    uint32_t flags;
    bool ce;  // literals and members as collation elements, not code units
};

// Every 2-byte unit counts as one character; surrogate pairs are not joined. Only a trailing odd
// byte answers 1.
inline int32_t char_len(const UnitText &t, const uint8_t *p)
{
    return t.end - p < 2 ? static_cast<int32_t>(t.end - p) : 2;
}

// Reads a unit without depending on the alignment of the pattern value.
inline uint16_t unit_at(const uint8_t *p)
{
    uint16_t u;
    std::memcpy(&u, p, 2);
    return u;
}

int32_t pat_op_ulit(PatternBuildState *b, const uint8_t **start, const uint8_t *end,
                    const UnitText &t);
int32_t pat_op_CElit(PatternBuildState *b, const uint8_t **start, const uint8_t *end,
                     const UnitText &t);
int32_t uni_split_last(PatternBuildState *b);
int32_t uni_lit_head(PatternBuildState *b, int64_t len, uint8_t **numpos);

// The compiler's main loop, written once over the text unit: T is Text for
// 8-bit and UTF-8 patterns (byte units) and UnitText for UTF-16 patterns.
// The literal, set and quantifier-split writers are chosen by the unit.
template <class T> struct Compiler {
    // Bytes per pattern unit: 1 for Text, 2 for UnitText; each step over a one-unit special
    // character uses it.
    static constexpr int32_t kStep = std::is_same_v<T, Text> ? 1 : 2;
    // The unit at p as a number, so special characters compare the same way in both widths.
    static uint32_t unit(const uint8_t *p)
    {
        if constexpr (kStep == 1)
            return *p;
        else
            return unit_at(p);
    }
    // Build state of the program buffer; pat_bld_init fills it before compile.
    PatternBuildState b;
    T t{};
    // The search context; the entry points set it before compile, and it holds the set work list
    // and debug paths.
    SEA_CTX *sea = nullptr;
    int32_t mode = kLike;
    // Whether '%' and '_' are wildcards: only in LIKE and SIMILAR.
    bool wild = false;
    bool similar = false;
    // Whether the pure-literal hint may be given: set when wild and without DIACRIT_OFF, cleared
    // by any escape, set or new alternative.
    bool pure = false;
    // Mark state: 0 without marks, 1 before the opening mark, 2 inside, 3 after the closing one;
    // postamble sets it back to 1 for the next alternative.
    int32_t marks = 0;
    // The escape sequence, a backslash until an escape value is given; only has_esc makes it
    // escape '%', '_' and the rest, while a bare backslash still opens debug directives.
    uint8_t esc[4] = {'\\', 0, 0, 0};
    int32_t esc_len = 1;
    bool has_esc = false;
    // Start of the run of ordinary characters being collected in the text, or null; each special
    // item first writes the run through lit.
    const uint8_t *run = nullptr;
    // Orders set members for ranges and set building; compile or escape_bytes puts the Unicode or
    // byte-collation comparer here when needed.
    PatSetCmp cmp = cmp_simple;
    const void *cmp_ctx = nullptr;

    // Raises code; the too-long error also marks the build failed.
    int32_t error(int32_t code, int32_t line)
    {
        if (code == E_ADF1027_PAT_TOO_LONG) b.failed = 1;
        return aduErrorFcn(b.cb, code, kUnit, line, 0);
    }
    // Writes the run up to end with the writer of the unit: bytes, UTF-16 code units, or collation
    // elements.
    int32_t lit(const uint8_t *end)
    {
        if constexpr (kStep == 1)
            return pat_op_lit(&b, &run, end, t);
        else
            return t.ce ? pat_op_CElit(&b, &run, end, t) : pat_op_ulit(&b, &run, end, t);
    }
    // Reads decimal digits at *q into *v, leaving *q on the first non-digit; no digits gives 0.
    void num(const uint8_t **q, int32_t *v)
    {
        if constexpr (kStep == 1) {
            prs_num(q, t.end, v);
        } else {
            int32_t x = 0;
            const uint8_t *p = *q;
            // Stops before an overflow: 214748363 * 10 + 9 = 2147483639 still fits in int32_t.
            while (t.end - p >= 2 && unit(p) >= '0' && unit(p) <= '9' && x <= 214748363) {
                x = 10 * x + static_cast<int32_t>(unit(p) - '0');
                p += 2;
            }
            *q = p;
            *v = x;
        }
    }
    int32_t simple(int32_t op) { return pat_op_simple(&b, op); }
    int32_t begmark()
    {
        // Counts the opening mark: marks goes from 1 to 2.
        ++marks;
        return simple(PAT_BEGMARK);
    }
    // Puts the mode's implied leading items at the start of each program: BEGINNING adds '%' and
    // an opening mark only with marks, ENDING an opening mark when marks are on and then '%',
    // CONTAINING '%'; LIKE and SIMILAR add nothing.
    int32_t preamble()
    {
        int32_t s = 0;
        switch (mode) {
            case kBeginning:
                if (marks != 0) {
                    if ((s = simple(PAT_ANY_0_W)) || (s = begmark())) return s;
                }
                break;
            case kEnding:
                if (marks != 0 && (s = begmark())) return s;
                return simple(PAT_ANY_0_W);
            case kContaining: return simple(PAT_ANY_0_W);
            default: break;
        }
        return s;
    }
    // Ends each program's text part: ENDING with marks adds the closing mark then '%', BEGINNING
    // and CONTAINING add '%'; an opening mark still open gets its ENDMARK here, and marks goes
    // back to 1.
    int32_t postamble()
    {
        int32_t s = 0;
        if (mode == kEnding && marks != 0) {
            // marks = 3 keeps the check below from writing a second ENDMARK.
            marks = 3;
            if ((s = simple(PAT_ENDMARK)) || (s = pat_op_wild(&b))) return s;
        } else if (mode == kBeginning || mode == kContaining) {
            if ((s = pat_op_wild(&b))) return s;
        }
        if (marks == 2) {
            if ((s = simple(PAT_ENDMARK))) return s;
            marks = 1;
        } else if (marks == 3) {
            marks = 1;
        }
        return 0;
    }
    // Ends the current program at a top-level '|' and starts the next with the mode's leading
    // items; finpat gets no end here, so no source comment is written for this program.
    int32_t new_alternative()
    {
        int32_t s;
        if ((s = postamble()) || (s = simple(PAT_FINAL))) return s;
        pat_bld_finpat(&b, nullptr);
        if ((s = pat_bld_newpat(&b, nullptr))) return s;
        if ((s = preamble())) return s;
        pure = false;
        return 0;
    }
    // The name of a debugging directive, up to the next escape character.
    int32_t directive(const uint8_t **pos, char **out)
    {
        const uint8_t *p = *pos;
        while (p < t.end && !(t.end - p >= esc_len && std::memcmp(p, esc, esc_len) == 0))
            p += char_len(t, p);
        STATUS status = OK;
        char *name =
            static_cast<char *>(QXMEreqmem(0, static_cast<size_t>(p - *pos) + 1, 1, &status));
        // An allocation failure answers its status.
        if (name == nullptr) return status;
        if constexpr (kStep == 1) {
            std::memcpy(name, *pos, static_cast<size_t>(p - *pos));
        } else {
            // The names are the low bytes of their units.
            int32_t i = 0;
            // Each unit's low byte becomes one char, and the name is ended with a NUL.
            for (const uint8_t *q = *pos; p - q >= 2; q += 2)
                name[i++] = static_cast<char>(unit(q));
            name[i] = 0;
        }
        if (*out) MEfree(*out);
        *out = name;
        *pos = p;
        return 0;
    }
    // Handles an escape at *pos and what follows; on return *pos is past what was used, or run is
    // set so the character joins the next literal. Example in LIKE with escape '!': '!%' is a
    // literal '%', '![' opens a set, '!|' starts a new alternative.
    int32_t escape(const uint8_t **pos)
    {
        int32_t s;
        // The run before the escape is written first, so an escaped character starts its own run
        // and the escape is never part of a literal.
        if ((s = lit(*pos))) return s;
        const uint8_t *p = *pos + (has_esc ? esc_len : kStep);
        pure = false;
        // An escape at the very end is an error; a lone backslash without an escape value is just
        // a literal.
        if (p >= t.end) {
            if (has_esc) return error(E_ADF1017_PAT_ESC_AT_END, __LINE__);
            run = *pos;
            *pos = p;
            return 0;
        }
        const int32_t dlen = char_len(t, p);
        // With debugging on, an escape then 'I=' or 'O=' names a file to load or dump the program,
        // and 'T=' then '0' or any other unit turns tracing off or on.
        if (ADU_pat_debug != 0 && t.end - p >= 2 * kStep && unit(p + kStep) == '=') {
            const uint32_t d = unit(p);
            if (d == 'I' || d == 'O') {
                const uint8_t *q = p + 2;
                if ((s = directive(&q, d == 'I' ? &sea->load_path : &sea->dump_path))) return s;
                *pos = q;
                return 0;
            }
            if (d == 'T' && t.end - p >= 3 * kStep) {
                if ((s = simple(unit(p + 2 * kStep) == '0' ? PAT_NOTRACE : PAT_TRACE))) return s;
                *pos = p + 3 * kStep;
                return 0;
            }
        }
        // Without an escape value the backslash is an ordinary character: the run starts at it.
        if (!has_esc) {
            run = *pos;
            *pos = p;
            return 0;
        }
        const uint32_t d = unit(p);
        // BEGINNING, ENDING and CONTAINING accept only the escape itself, '|' and the mark quote
        // after an escape.
        const bool other = mode == kBeginning || mode == kEnding || mode == kContaining;
        const int32_t bad = mode == kLike      ? E_ADF1018_PAT_LIKE_ESC
                            : mode == kSimilar ? E_ADF101D_PAT_SIMILAR_ESC
                                               : E_ADF101C_PAT_MODE_ESC;
        // A doubled escape is the escape character as a literal.
        if (dlen == esc_len && std::memcmp(p, esc, esc_len) == 0) {
            run = p;
        } else if (dlen == kStep && (d == '%' || d == '_')) {
            // '%' and '_' are literals after an escape in LIKE and SIMILAR; the other modes have
            // no wildcards to escape.
            if (other) return error(bad, __LINE__);
            run = p;
        } else if (dlen == kStep && d == '[') {
            if (other) return error(bad, __LINE__);
            // In LIKE an escaped '[' is the way to open a set; in SIMILAR it is a literal '['.
            if (mode == kLike) {
                *pos = p + dlen;
                return set(pos);
            }
            run = p;
        } else if (dlen == kStep && d < 0x80 &&
                   std::strchr("()*+-?]^{", static_cast<int>(d)) != nullptr) {
            // These characters are special only in SIMILAR, so escaping them elsewhere is an
            // error.
            if (mode != kSimilar) return error(bad, __LINE__);
            run = p;
        } else if (dlen == kStep && d == '|') {
            // In SIMILAR an escaped '|' is literal; in the other modes it separates alternatives.
            if (mode == kSimilar) {
                run = p;
            } else {
                if ((s = new_alternative())) return s;
            }
        } else if (dlen == kStep && d == '"' && (marks == 1 || marks == 2) && b.depth == 0) {
            // The first escaped '"' opens the marked region and the second closes it; a third, one
            // inside a group, or one without marks falls to the error.
            ++marks;
            if ((s = simple(marks == 2 ? PAT_BEGMARK : PAT_ENDMARK))) return s;
        } else {
            return error(bad, __LINE__);
        }
        *pos = p + dlen;
        return 0;
    }
    // A blank for BIGNORE: a space or NUL unit; in a double-byte set also the pair A1 A1 when
    // CM_AttrTab gives 0xA1 all the bits of 0x190.
    bool blank(const uint8_t *p, int32_t n) const
    {
        if constexpr (kStep == 2) return n == 2 && (unit(p) == 0x20 || unit(p) == 0);
        if (n == 1) return *p == 0x20 || *p == 0;
        if (n == 2 && t.dbl && !t.utf8 && p[0] == 0xA1 && p[1] == 0xA1)
            return (CM_AttrTab[0xA1] & 0x190) == 0x190;
        return false;
    }
    // Sets use byte collation only with flag bit 0x10000 and a byte collation table present.
    bool collate() const { return (t.flags & 0x10000) && b.cb->byte_collation != nullptr; }
    // Without an escape value a backslash still counts, so escape can check for debug directives
    // and then make it a literal.
    bool is_esc(const uint8_t *p, int32_t n) const
    {
        return has_esc ? (n == esc_len && std::memcmp(p, esc, esc_len) == 0) : unit(p) == '\\';
    }
    // A set member lower-cased as literals are; answers its new length.
    int32_t fold(const uint8_t *m, int32_t len, uint8_t *out) const
    {
        // In UTF-8 only members of up to 4 bytes are lower-cased; longer ones are copied. In other
        // sets a double-byte character keeps its bytes and other bytes go through CM_CaseTab one
        // by one.
        if (t.utf8 && len <= 4) return cmu_getutf8_tolower(m, len, out, 0);
        std::memcpy(out, m, static_cast<size_t>(len));
        if (!t.utf8 && !(t.dbl && len == 2 && (CM_AttrTab[m[0]] & CM_A_DBL1)))
            for (int32_t i = 0; i < len; ++i)
                if (CM_AttrTab[out[i]] & CM_A_UPPER) out[i] = CM_CaseTab[out[i]];
        return len;
    }
    // The bytes of one list entry as a program writes them.
    int32_t entry_size(const PatSetList *l, uint32_t i, uint32_t *next) const
    {
        // Bytes put_entry writes for entry i, with *next the entry after it; the two must agree,
        // since write_list sizes the instruction with this before writing it. A range is three
        // entries, low end, a marker entry of length -1 and high end, written as '-' low high, or
        // low high under shortcut; a lone '-' is written as '---'. Example: a..c without shortcut
        // takes 3 bytes.
        const PatSetEntry &e = l->entries[i];
        if (i + 2 < l->count && l->entries[i + 1].len == -1) {
            const PatSetEntry &h = l->entries[i + 2];
            *next = i + 3;
            return e.len + h.len + (shortcut(e, h) ? 0 : 1);
        }
        *next = i + 1;
        return e.len == 1 && e.bytes[0] == '-' ? 3 : e.len;
    }
    // A range of adjacent ends is written without its marker, unless an end
    // is itself the marker byte (the program could not be read back).
    bool shortcut(const PatSetEntry &lo, const PatSetEntry &hi) const
    {
        if ((lo.len == 1 && lo.bytes[0] == '-') || (hi.len == 1 && hi.bytes[0] == '-'))
            return false;
        return cmp(cmp_ctx, hi.bytes, hi.len, lo.bytes, lo.len) == 1;
    }
    // Writes entry i at out in the form entry_size counts and answers the byte after it.
    uint8_t *put_entry(const PatSetList *l, uint32_t i, uint8_t *out, uint32_t *next) const
    {
        const PatSetEntry &e = l->entries[i];
        if (i + 2 < l->count && l->entries[i + 1].len == -1) {
            const PatSetEntry &h = l->entries[i + 2];
            if (!shortcut(e, h)) *out++ = '-';
            std::memcpy(out, e.bytes, static_cast<size_t>(e.len));
            out += e.len;
            std::memcpy(out, h.bytes, static_cast<size_t>(h.len));
            *next = i + 3;
            return out + h.len;
        }
        *next = i + 1;
        if (e.len == 1 && e.bytes[0] == '-') {
            out[0] = out[1] = out[2] = '-';
            return out + 3;
        }
        std::memcpy(out, e.bytes, static_cast<size_t>(e.len));
        return out + e.len;
    }
    // Writes the list as SET_1, or as NSET_1 when negated or when a SIMILAR '^' excluded some
    // entries: opcode, total size, the included size for NSET_1, then the entries. Entries before
    // excl_start are included; the included size stays 0 for a negated set. Example: '[^abc]'
    // gives NSET_1, 3 plus the size of the number 0, then 0, then 'abc'.
    int32_t write_list(const PatSetList *l, bool negated, bool excluded)
    {
        const uint32_t count = l->count;
        // '[^]', with nothing listed, matches any one character.
        if (negated && count == 0) return pat_op_any_one(&b);
        // One entry that is not negated is a plain literal; a range takes three entries, so it
        // never lands here.
        if (!negated && count == 1) return lit_bytes(&b, l->entries[0].bytes, l->entries[0].len);
        // Without exclusion every entry is included.
        const uint32_t ex = excluded ? l->excl_start : count;
        const bool nset = negated || (ex != 0 && ex != count);
        int64_t include = 0, all = 0;
        for (uint32_t i = 0, next; i < count; i = next) {
            const int32_t n = entry_size(l, i, &next);
            if (!negated && i < ex) include += n;
            all += n;
        }
        // The total also counts the included-size number.
        const int64_t total = all + (nset ? num_size(include) : 0);
        if (total > 0x3FFFFFFF) return error(E_ADF1027_PAT_TOO_LONG, __LINE__);
        int32_t s = chk_space(&b, static_cast<int32_t>(total) + 20);
        if (s) return s;
        // The instruction before the set, passed with the new one to pat_set_combine.
        uint8_t *prev = b.last;
        // A set never fuses with a wildcard the way a literal does.
        b.pending_wild = nullptr;
        uint8_t *insn = b.cursor;
        uint8_t *out = insn;
        *out++ = static_cast<uint8_t>(nset ? PAT_NSET_1 : PAT_SET_1);
        out += adu_pat_num_write(total, out);
        if (nset) out += adu_pat_num_write(include, out);
        for (uint32_t i = 0, next; i < count; i = next) out = put_entry(l, i, out, &next);
        b.cursor = out;
        b.last = insn;
        ++b.count;
        // With no instruction before, there is nothing to combine with.
        if (no_insn(prev)) return 0;
        return pat_set_combine(&b, prev, insn);
    }
    // A set from after its opening bracket; *pos ends after its closing one.
    int32_t set(const uint8_t **pos)
    {
        // A stack list for this set unless the context already holds a list from an earlier set,
        // which is reused.
        PatSetFrameList frame;
        PatSetList *list = static_cast<PatSetList *>(sea->class_work);
        if (list == nullptr) {
            list = &frame.list;
            list->capacity = PAT_SET_FRAME_ENTRIES;
        }
        list->count = 0;
        list->excl_start = 0;
        list->last_index = 0;
        // class_work names the current list while members are added; set_body refreshes it after
        // each pat_set_add, which is given the list's address.
        sea->class_work = list;
        int32_t s;
        if constexpr (kStep == 2)
            s = uni_set_body(pos, &list);
        else
            s = set_body(pos, &list);
        // The stack list dies with this call, so class_work must not keep naming it; a list that
        // replaced it stays for later sets.
        if (sea->class_work == &frame.list) sea->class_work = nullptr;
        return s;
    }
    // Reads an 8-bit or UTF-8 set up to its close and writes it. Single-byte members go into a
    // 256-bit map while possible; a longer member or byte collation moves the set into the sorted
    // list built by pat_set_add. A map is written as a bitmap set or a one-byte literal, a list
    // through write_list. In SIMILAR a '^' in a set not negated starts the excluded part, and
    // '[:name:]' splices in a class's text.
    int32_t set_body(const uint8_t **pos, PatSetList **list)
    {
        const bool like = mode == kLike;
        const bool coll = collate();
        const ByteCollationTable *table = b.cb->byte_collation;
        uint8_t map[32] = {};
        int32_t lowest = 256, highest = 0;
        // Under byte collation members compare by collation, so the map is not used.
        bool use_map = !coll;
        bool negated = false, excluded = false, pending_range = false, just_single = false;
        uint8_t low[PAT_SET_MEMBER_MAX];
        int32_t low_len = 0;
        // While every member is a single byte the bitmap holds the set and
        // the list is made from it only when it is needed: its runs of bits
        // are exactly the entries the list would have merged them into.
        bool listed = !use_map;
        // Moves the map into the list: each run of set bits becomes one member or a range from its
        // first to its last byte. Example: bits for a, b, c and x give the range a..c and the
        // member x. Answers false when pat_set_add fails.
        auto materialize = [&]() {
            listed = true;
            for (int32_t x = 0; x < 256; ++x) {
                if (!(map[x >> 3] & (1u << (x & 7)))) continue;
                int32_t y = x;
                while (y < 255 && (map[(y + 1) >> 3] & (1u << ((y + 1) & 7)))) ++y;
                const uint8_t lo = static_cast<uint8_t>(x), hi = static_cast<uint8_t>(y);
                if (pat_set_add(list, &lo, 1, 0, cmp, cmp_ctx) != 0 ||
                    (y > x && pat_set_add(list, &hi, 1, 1, cmp, cmp_ctx) != 0))
                    return false;
                sea->class_work = *list;
                x = y;
            }
            return true;
        };
        const uint8_t *p = *pos;
        const uint8_t *end = t.end;
        const uint8_t *resume = nullptr;  // the pattern after a class name
        // A first '^' negates the set in SIMILAR, and in LIKE only under debug bit 0x8.
        if (p < end && *p == '^' && (mode == kSimilar || (like && (ADU_pat_debug & 0x8)))) {
            negated = true;
            ++p;
        }
        for (;;) {
            // At the end of a class's text, or at its NUL, reading returns to the pattern after
            // ':]'.
            if (resume && (p >= end || *p == 0)) {
                p = resume;
                end = t.end;
                resume = nullptr;
                continue;
            }
            // The text ended before the set closed.
            if (p >= end) return error(E_ADF1015_PAT_BAD_SET, __LINE__);
            T here = t;
            here.end = end;
            const int32_t n = char_len(here, p);
            const uint8_t c = *p;
            const uint8_t *m = p;
            int32_t mlen = n;
            // Bytes whose collation weight is 0x7FFF are dropped from sets, as the body drops them
            // from literals.
            if (coll && n == 1 && table->bct_weights[c] == 0x7FFF) {
                ++p;
                continue;
            }
            if (is_esc(p, n)) {
                const uint8_t *q = p + n;
                if (q >= end) return error(E_ADF1015_PAT_BAD_SET, __LINE__);
                const int32_t dn = char_len(here, q);
                const uint8_t d = *q;
                // In LIKE only an escaped ']' closes a set; a bare ']' is a member.
                if (like && dn == 1 && d == ']') {
                    p = q + 1;
                    break;
                }
                // After an escape only '%', '_', the escape itself and, in SIMILAR, its special
                // characters may follow; the member is the escaped character.
                const bool ok =
                    (dn == 1 && (d == '%' || d == '_')) ||
                    (similar && dn == 1 && d != 0 && std::strchr("()*+-?[]^{|", d) != nullptr) ||
                    (has_esc ? (dn == esc_len && std::memcmp(q, esc, esc_len) == 0)
                             : (dn == 1 && d == '\\'));
                if (!ok)
                    return error(similar ? E_ADF101D_PAT_SIMILAR_ESC : E_ADF1018_PAT_LIKE_ESC,
                                 __LINE__);
                m = q;
                mlen = dn;
            } else if (n == 1 && c == '^' && !negated && similar && !excluded && !resume &&
                       !pending_range) {
                // The list must hold the included members before excl_start is taken from its
                // count.
                if (!listed && !materialize()) return error(E_ADF1015_PAT_BAD_SET, __LINE__);
                // Later members clear their bits in the map and are listed as excluded.
                excluded = true;
                (*list)->excl_start = (*list)->count;
                just_single = false;
                ++p;
                continue;
            } else if (similar && !resume && n == 1 && c == '[' && end - p >= 2 && p[1] == ':') {
                if (has_esc && esc_len == 1 && esc[0] == ':')
                    return error(E_ADF101E_PAT_CLASS_ESC, __LINE__);
                const uint8_t *name = p + 2;
                const PatCharClass *cls = nullptr;
                // Names compare case-insensitively over each name's length, and the first
                // chclasses entry that matches is taken.
                for (const PatCharClass &k : chclasses) {
                    const int64_t len = static_cast<int64_t>(std::strlen(k.name));
                    if (end - name < len) continue;
                    int64_t i = 0;
                    for (; i < len; ++i) {
                        uint8_t x = name[i];
                        if (x >= 'A' && x <= 'Z') x = static_cast<uint8_t>(x + 32);
                        if (x != static_cast<uint8_t>(k.name[i])) break;
                    }
                    if (i == len) {
                        cls = &k;
                        break;
                    }
                }
                if (cls == nullptr) return error(E_ADF101F_PAT_SYNTAX, __LINE__);
                const uint8_t *after = name + std::strlen(cls->name);
                if (end - after < 2 || after[0] != ':' || after[1] != ']')
                    return error(E_ADF101F_PAT_SYNTAX, __LINE__);
                // While resume is set, '^', '[:' and ']' are members and '_', '%' and '[' are not
                // refused; a '-' range still works.
                resume = after + 2;
                p = reinterpret_cast<const uint8_t *>(cls->text);
                end = p + std::strlen(cls->text);
                // The class text's own first '-' is a member, whatever came
                // before the class.
                just_single = false;
                continue;
            } else if (similar && !resume && n == 1 && c == ']') {
                ++p;
                break;
            } else if (n == 1 && c == '-' && just_single && !pending_range) {
                // A '-' after a single member starts a range; anywhere else it is a member.
                pending_range = true;
                ++p;
                continue;
            } else if (!resume && n == 1 && (c == '_' || c == '%' || c == '[')) {
                // Unescaped '_', '%' and '[' cannot be set members.
                return error(E_ADF1016_PAT_SET_SPECIAL, __LINE__);
            }
            // Under collation a member takes in the whole collation element starting there, when
            // that is longer and inside the text.
            if (coll) {
                ByteCollationCursor cur;
                adu_bcc_start(&cur, table, m, end);
                adultrans(&cur);
                const int64_t el = cur.bcc_next - m;
                if (el > mlen && el <= end - m) mlen = static_cast<int32_t>(el);
            }
            p = m + mlen;
            uint8_t folded[PAT_SET_MEMBER_MAX + 8];
            // Members are folded as literals are; the length is capped to what the member buffers
            // hold.
            if (t.flags & AD_PAT_WO_CASE) {
                if (mlen > PAT_SET_MEMBER_MAX) mlen = PAT_SET_MEMBER_MAX;
                mlen = fold(m, mlen, folded);
                m = folded;
            }
            // Map path: a byte sets one bit, a range every bit from its low end. Example: a..k
            // sets bits 1 to 7 of byte 12 (0xFE) and bits 0 to 3 of byte 13 (0x0F).
            if (use_map && mlen == 1) {
                const int32_t v = m[0];
                int32_t from = v;
                if (pending_range) {
                    // A range whose high end comes before its low end is refused.
                    if (low_len != 1 || v < low[0]) return error(E_ADF1015_PAT_BAD_SET, __LINE__);
                    from = low[0];
                }
                for (int32_t at = from >> 3; at <= v >> 3; ++at) {
                    const int32_t lo = at == from >> 3 ? from & 7 : 0;
                    const int32_t hi = at == v >> 3 ? v & 7 : 7;
                    const uint8_t bits = static_cast<uint8_t>((0xFFu << lo) & (0xFFu >> (7 - hi)));
                    map[at] = static_cast<uint8_t>(excluded ? map[at] & ~bits : map[at] | bits);
                }
                // lowest and highest also count excluded bytes; they bound the bitmap written at
                // the end.
                if (v < lowest) lowest = v;
                if (v > highest) highest = v;
            } else if (use_map) {
                use_map = false;
                if (!listed) {
                    // The pending range's low end is found again in its run.
                    if (!materialize() ||
                        (pending_range && pat_set_add(list, low, low_len, 0, cmp, cmp_ctx) != 0))
                        return error(E_ADF1015_PAT_BAD_SET, __LINE__);
                }
            }
            // Still in the map: only the low end of a possible range needs keeping.
            if (!listed) {
                if (pending_range) {
                    pending_range = false;
                    just_single = false;
                } else {
                    low[0] = m[0];
                    low_len = 1;
                    just_single = true;
                }
                continue;
            }
            // List path: a range's high end must not sort before its low end, and is added with
            // flag 1 as the range's end.
            if (pending_range) {
                if (cmp(cmp_ctx, m, mlen, low, low_len) < 0 ||
                    pat_set_add(list, m, mlen, 1, cmp, cmp_ctx) != 0)
                    return error(E_ADF1015_PAT_BAD_SET, __LINE__);
                pending_range = false;
                just_single = false;
            } else {
                if (pat_set_add(list, m, mlen, 0, cmp, cmp_ctx) != 0)
                    return error(E_ADF1015_PAT_BAD_SET, __LINE__);
                // The low end is kept for a range that may follow, capped at the buffer size.
                low_len = mlen < PAT_SET_MEMBER_MAX ? mlen : PAT_SET_MEMBER_MAX;
                std::memcpy(low, m, static_cast<size_t>(low_len));
                just_single = true;
            }
            sea->class_work = *list;
        }
        // A '-' with no high end before the close, as in '[a-]', is refused.
        if (pending_range) return error(E_ADF1015_PAT_BAD_SET, __LINE__);
        *pos = p;
        // The map's bits are counted by a branch-free popcount over four 64-bit words.
        if (use_map) {
            int32_t bits = 0;
            for (int32_t i = 0; i < 4; ++i) {
                uint64_t x;
                std::memcpy(&x, map + 8 * i, 8);
                x -= (x >> 1) & 0x5555555555555555ULL;
                x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
                x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
                bits += static_cast<int32_t>((x * 0x0101010101010101ULL) >> 56);
            }
            // Dense when the bits fill more than half the span between lowest and highest.
            // Example: a..k has 11 bits over a span of 10, and 5 < 11, so dense; a and x have 2
            // bits over 23, and 11 is not below 2, so listed.
            const bool dense = (highest - lowest) / 2 < bits;
            // A single byte, not negated or excluded, is written as a plain literal.
            if (dense && !negated && !excluded && bits == 1) {
                uint8_t only = 0;
                for (int32_t x = 0; x < 256; ++x)
                    if (map[x >> 3] & (1u << (x & 7))) only = static_cast<uint8_t>(x);
                return lit_bytes(&b, &only, 1);
            }
            // An excluded part is written from the map, where its bits were cleared.
            if (dense || excluded) return pat_op_bitset(&b, negated, lowest, highest, bits, map);
            if (!listed && !materialize()) return error(E_ADF1015_PAT_BAD_SET, __LINE__);
        }
        return write_list(*list, negated, excluded);
    }
    // A member of a UTF-16 set: its unit (lower-cased under WO_CASE when the
    // lower case is one unit), or its collation elements with a count word
    // first when there are several.  Answers the length, 0 for a unit that
    // has no elements (a blank or NUL under BIGNORE), or -1 with the status.
    int32_t uni_member(uint16_t u, uint8_t *out, int32_t *status)
    {
        *status = 0;
        // Code-unit sets: with a Unicode collation table a unit is folded only when its lower case
        // is one unit; without one only ASCII 'A' to 'Z' are folded.
        if (!t.ce) {
            if ((t.flags & AD_PAT_WO_CASE) && b.cb->unicode_collation) {
                uint16_t low[8];
                uint16_t *o = low;
                const uint16_t *src = &u;
                adu_patda_ucs2_lower_1(b.cb->unicode_collation, &src, &u + 1, &o);
                if (o - low == 1) u = low[0];
            } else if ((t.flags & AD_PAT_WO_CASE) && u >= 'A' && u <= 'Z') {
                u = static_cast<uint16_t>(u + 32);
            }
            std::memcpy(out, &u, 2);
            return 2;
        }
        const PatternFlags pf = static_cast<PatternFlags>(t.flags & 0xFFFF);
        uint32_t bytes = 0;
        const uint16_t *c = &u;
        // The element size comes first, to check that it fits the member buffer with its count
        // word.
        if ((*status = adu_pat_MakeCElen(b.cb, c, c + 1, &bytes, pf))) return -1;
        uint16_t el[PAT_SET_MEMBER_MAX / 2];
        if (bytes + 2 > sizeof el) {
            *status = error(E_ADF1015_PAT_BAD_SET, __LINE__);
            return -1;
        }
        uint16_t *o = el + 1;
        if ((*status = adu_pat_MakeCEchar(b.cb, &c, c + 1, &o, pf))) return -1;
        // The bytes actually written, never the estimate.
        const int32_t n = static_cast<int32_t>(o - (el + 1)) * 2;
        // Up to 6 bytes are written bare; longer members get the count word n / 6 first. Example:
        // 12 bytes give count 2 and 14 bytes in all; 0 bytes answer 0.
        if (n <= 6) {
            std::memcpy(out, el + 1, static_cast<size_t>(n));
            return n;
        }
        el[0] = static_cast<uint16_t>(n / 6);
        std::memcpy(out, el, static_cast<size_t>(n + 2));
        return n + 2;
    }
    // The UTF-16 form of set_body: each member is listed, and units below 128 are also kept in a
    // 128-bit map. The map is written only for a negated or excluded set with no member at or
    // above 128 and no collation elements. Class texts are unit strings from chclasses_uni, read
    // up to their 0.
    int32_t uni_set_body(const uint8_t **pos, PatSetList **list)
    {
        const bool like = mode == kLike;
        uint8_t map[16] = {};
        int32_t lowest = 128, highest = 0;
        bool use_map = !t.ce;
        bool negated = false, excluded = false, pending_range = false, just_single = false;
        uint8_t low[PAT_SET_MEMBER_MAX];
        int32_t low_len = 0, low_unit = 0;
        const uint8_t *p = *pos;
        const uint8_t *end = t.end;
        const uint16_t *cls = nullptr, *cls_end = nullptr;  // a class text being read
        // A first '^' negates as in set_body.
        if (end - p >= 2 && unit(p) == '^' &&
            (mode == kSimilar || (like && (ADU_pat_debug & 0x8)))) {
            negated = true;
            p += 2;
        }
        for (;;) {
            uint16_t u;
            // Reading a class text: each unit is a member, and none can start a range, as
            // just_single stays false.
            if (cls) {
                if (cls == cls_end) {
                    cls = nullptr;
                    continue;
                }
                u = *cls++;
            } else {
                if (end - p < 2) return error(E_ADF1015_PAT_BAD_SET, __LINE__);
                u = static_cast<uint16_t>(unit(p));
                if (is_esc(p, 2)) {
                    const uint8_t *q = p + 2;
                    if (end - q < 2) return error(E_ADF1015_PAT_BAD_SET, __LINE__);
                    const uint32_t d = unit(q);
                    // In LIKE an escaped ']' closes the set.
                    if (like && d == ']') {
                        p = q + 2;
                        break;
                    }
                    const bool ok = d == '%' || d == '_' ||
                                    (similar && d != 0 && d < 0x80 &&
                                     std::strchr("()*+-?[]^{|", static_cast<int>(d)) != nullptr) ||
                                    (has_esc ? std::memcmp(q, esc, 2) == 0 : d == '\\');
                    if (!ok)
                        return error(similar ? E_ADF101D_PAT_SIMILAR_ESC : E_ADF1018_PAT_LIKE_ESC,
                                     __LINE__);
                    u = static_cast<uint16_t>(d);
                    p = q + 2;
                } else if (u == '^' && !negated && similar && !excluded && !pending_range) {
                    excluded = true;
                    (*list)->excl_start = (*list)->count;
                    just_single = false;
                    p += 2;
                    continue;
                } else if (similar && u == '[' && end - p >= 4 && unit(p + 2) == ':') {
                    if (has_esc && unit(reinterpret_cast<const uint8_t *>(esc)) == ':')
                        return error(E_ADF101E_PAT_CLASS_ESC, __LINE__);
                    const uint8_t *name = p + 4;
                    const PatCharClassUni *found = nullptr;
                    for (const PatCharClassUni &k : chclasses_uni) {
                        const int64_t len = static_cast<int64_t>(std::strlen(k.name));
                        // A name longer than the units left is skipped.
                        if ((end - name) / 2 < len) continue;
                        int64_t i = 0;
                        for (; i < len; ++i) {
                            uint32_t x = unit(name + 2 * i);
                            if (x >= 'A' && x <= 'Z') x += 32;
                            if (x != static_cast<uint8_t>(k.name[i])) break;
                        }
                        if (i == len) {
                            found = &k;
                            break;
                        }
                    }
                    if (found == nullptr) return error(E_ADF101F_PAT_SYNTAX, __LINE__);
                    const uint8_t *after = name + 2 * std::strlen(found->name);
                    if (end - after < 4 || unit(after) != ':' || unit(after + 2) != ']')
                        return error(E_ADF101F_PAT_SYNTAX, __LINE__);
                    // Reading goes on after ':]' once the class text is used up.
                    p = after + 4;
                    cls = found->text;
                    cls_end = cls;
                    while (*cls_end) ++cls_end;
                    just_single = false;
                    continue;
                } else if (similar && u == ']') {
                    p += 2;
                    break;
                } else if (u == '-' && just_single && !pending_range) {
                    pending_range = true;
                    p += 2;
                    continue;
                } else if (u == '_' || u == '%' || u == '[') {
                    return error(E_ADF1016_PAT_SET_SPECIAL, __LINE__);
                } else {
                    p += 2;
                }
            }
            uint8_t m[PAT_SET_MEMBER_MAX];
            int32_t st = 0;
            const int32_t mlen = uni_member(u, m, &st);
            if (mlen < 0) return st;
            if (mlen == 0) {
                // No elements: no member (a blank data character passes a
                // set anyway under BIGNORE).
                just_single = false;
                continue;
            }
            uint16_t mu = 0;
            std::memcpy(&mu, m, 2);
            // A member at or above 128 ends the map for good.
            if (use_map && mu >= 128) use_map = false;
            if (use_map) {
                int32_t v = mu;
                // Under WO_CASE uppercase ASCII is folded again for the map.
                if ((t.flags & AD_PAT_WO_CASE) && (CM_AttrTab[v] & CM_A_UPPER)) v = CM_CaseTab[v];
                int32_t from = v;
                if (pending_range) {
                    if (v < low_unit) return error(E_ADF1015_PAT_BAD_SET, __LINE__);
                    from = low_unit;
                }
                // Each unit from the range's low end to v is set, or cleared in the excluded part.
                for (int32_t x = from; x <= v; ++x) {
                    const uint8_t bit = static_cast<uint8_t>(1u << (x & 7));
                    map[x >> 3] =
                        static_cast<uint8_t>(excluded ? map[x >> 3] & ~bit : map[x >> 3] | bit);
                }
                if (v < lowest) lowest = v;
                if (v > highest) highest = v;
            }
            if (pending_range) {
                if (cmp(cmp_ctx, m, mlen, low, low_len) < 0 ||
                    pat_set_add(list, m, mlen, 1, cmp, cmp_ctx) != 0)
                    return error(E_ADF1015_PAT_BAD_SET, __LINE__);
                pending_range = false;
                just_single = false;
            } else {
                if (pat_set_add(list, m, mlen, 0, cmp, cmp_ctx) != 0)
                    return error(E_ADF1015_PAT_BAD_SET, __LINE__);
                low_len = mlen;
                std::memcpy(low, m, static_cast<size_t>(mlen));
                low_unit = mu;
                // A member from a class text cannot start a range.
                just_single = !cls;
            }
            sea->class_work = *list;
        }
        if (pending_range) return error(E_ADF1015_PAT_BAD_SET, __LINE__);
        *pos = p;
        // Only a negated or excluded set uses the map; its bits are counted byte by byte.
        if (use_map && (negated || excluded)) {
            int32_t bits = 0;
            for (uint8_t x : map) bits += __builtin_popcount(x);
            return pat_op_bitset(&b, negated, lowest, highest, bits, map);
        }
        return uni_write_list(*list, negated, excluded);
    }
    // The list form of a UTF-16 set, in code units or collation elements.
    int32_t uni_write_list(const PatSetList *l, bool negated, bool excluded)
    {
        // Writes a UTF-16 set as SET_1 or NSET_1 like write_list. A range is its low and high end,
        // preceded by the marker FF FF unless code units are compared and cmp_unicode answers 1; a
        // lone code-unit member FF FF is written as six FF bytes so it is not read as a marker.
        const uint32_t count = l->count;
        if (negated && count == 0) return pat_op_any_one(&b);
        // One member is a plain literal; an element member of more than 6 bytes drops its count
        // word first, and last_char is set to its data so a quantifier takes the whole member.
        if (!negated && count == 1) {
            const PatSetEntry &e = l->entries[0];
            const uint8_t *data = e.bytes;
            int32_t len = e.len;
            if (t.ce && len > 6) {
                data += 2;
                len -= 2;
            }
            uint8_t *numpos;
            int32_t s = t.ce ? lit_head(&b, len, &numpos) : uni_lit_head(&b, len, &numpos);
            if (s) return s;
            std::memcpy(b.cursor, data, static_cast<size_t>(len));
            b.cursor += len;
            pat_update_num(&numpos, len, &b.cursor);
            b.last_char = b.cursor - len;
            return 0;
        }
        const uint32_t ex = excluded ? l->excl_start : count;
        const bool nset = negated || (ex != 0 && ex != count);
        auto range_at = [&](uint32_t i) { return i + 2 < count && l->entries[i + 1].len == -1; };
        auto marker = [&](uint32_t i) {
            const PatSetEntry &lo = l->entries[i], &hi = l->entries[i + 2];
            return t.ce || cmp_unicode(nullptr, hi.bytes, hi.len, lo.bytes, lo.len) != 1;
        };
        int64_t include = 0, all = 0;
        for (uint32_t i = 0; i < count;) {
            int64_t n;
            if (range_at(i)) {
                n = l->entries[i].len + l->entries[i + 2].len + (marker(i) ? 2 : 0);
            } else {
                const PatSetEntry &e = l->entries[i];
                n = !t.ce && e.len == 2 && e.bytes[0] == 0xFF && e.bytes[1] == 0xFF ? 6 : e.len;
            }
            if (!negated && i < ex) include += n;
            all += n;
            i += range_at(i) ? 3 : 1;
        }
        const int64_t total = all + (nset ? num_size(include) : 0);
        if (total > 0x3FFFFFFF) return error(E_ADF1027_PAT_TOO_LONG, __LINE__);
        int32_t s = chk_space(&b, static_cast<int32_t>(total) + 20);
        if (s) return s;
        uint8_t *prev = b.last;
        b.pending_wild = nullptr;
        // Element sets start at an even offset; a NOP pads.
        if (t.ce && ((b.cursor - base_of(&b)) & 1)) *b.cursor++ = PAT_NOP;
        uint8_t *insn = b.cursor;
        uint8_t *out = insn;
        *out++ = static_cast<uint8_t>(nset ? PAT_NSET_1 : PAT_SET_1);
        out += adu_pat_num_write(total, out);
        if (nset) out += adu_pat_num_write(include, out);
        static const uint8_t kMarker[2] = {0xFF, 0xFF};
        for (uint32_t i = 0; i < count;) {
            const PatSetEntry &e = l->entries[i];
            if (range_at(i)) {
                const PatSetEntry &h = l->entries[i + 2];
                if (marker(i)) {
                    std::memcpy(out, kMarker, 2);
                    out += 2;
                }
                std::memcpy(out, e.bytes, static_cast<size_t>(e.len));
                out += e.len;
                std::memcpy(out, h.bytes, static_cast<size_t>(h.len));
                out += h.len;
                i += 3;
                continue;
            }
            if (!t.ce && e.len == 2 && e.bytes[0] == 0xFF && e.bytes[1] == 0xFF) {
                std::memset(out, 0xFF, 6);
                out += 6;
            } else {
                std::memcpy(out, e.bytes, static_cast<size_t>(e.len));
                out += e.len;
            }
            ++i;
        }
        b.cursor = out;
        b.last = insn;
        ++b.count;
        // The same set just before counts one more repetition.
        if (no_insn(prev)) return 0;
        return pat_set_combine(&b, prev, insn);
    }
    // Binds a quantifier to the last character of the literal just written:
    // that character becomes a one-member set of its own.
    int32_t split_last()
    {
        if constexpr (kStep == 2) return uni_split_last(&b);
        const int32_t op = last_op(&b);
        // Only a literal is split; a set or group just written is left whole.
        if (!is_lit(op)) return 0;
        int32_t s = chk_space(&b, 8);
        if (s) return s;
        uint8_t *p = b.last;
        const uint8_t *q = p + 1;
        int32_t len = 0;
        adu_pat_num_read(&q, b.cursor, &len);
        // An empty literal has no character to split.
        if (len <= 0) return 0;
        T lt = t;
        lt.end = q + len;
        const uint8_t *c = q, *lastc = q;
        // Walks the literal's characters, with its end as the text end, to find where the last one
        // starts.
        while (c < lt.end) {
            lastc = c;
            c += char_len(lt, c);
        }
        const int32_t clen = static_cast<int32_t>(lt.end - lastc);
        // Example: 'abc+' leaves LIT 2 'ab' and a new LIT 1 'c', which becomes SET_1 1 'c' below;
        // the length fits one byte since a character is at most 4 bytes.
        if (len > clen) {
            uint8_t *num = p + 1;
            pat_update_num(&num, -clen, &b.cursor);
            uint8_t *at = b.cursor - clen;
            std::memmove(at + 2, at, static_cast<size_t>(clen));
            at[0] = PAT_LIT;
            at[1] = static_cast<uint8_t>(clen);
            b.cursor += 2;
            b.last = at;
            ++b.count;
        } else if (op == PAT_LITBM) {
            std::memmove(p + 1, p, static_cast<size_t>(b.cursor - p));
            *p = PAT_BEGMARK;
            ++b.cursor;
            b.last = p + 1;
            ++b.count;
        }
        uint8_t *lit = b.last;
        *lit = PAT_SET_1;
        // A lone '-' is written as '---' in sets, so the set's length becomes 3.
        if (clen == 1 && lit[2] == '-') {
            lit[1] = 3;
            b.cursor[0] = '-';
            b.cursor[1] = '-';
            b.cursor += 2;
        }
        // The set ends any chance of a wildcard fusing with the literal.
        b.pending_wild = nullptr;
        return 0;
    }
    // A quantifier after an item; *pos moves past it when one is applied.
    int32_t quantifier(const uint8_t **pos)
    {
        // Only SIMILAR has quantifiers.
        const uint8_t *p = *pos;
        if (!similar || p >= t.end) return 0;
        int32_t lo = 0, hi = 0;
        bool open = false;
        const uint8_t *q = p + kStep;
        // Example bounds: '*' gives 0 open, '+' 1 open, '?' 0 to 1, '{2,5}' 2 to 5, '{2,}' 2 open,
        // '{3}' exactly 3.
        switch (unit(p)) {
            case '*': open = true; break;
            case '+':
                lo = hi = 1;
                open = true;
                break;
            case '?': hi = 1; break;
            case '{': {
                // '{' right after a mark, with no characters between, has no item to repeat.
                if (run == nullptr && (last_op(&b) == PAT_BEGMARK || last_op(&b) == PAT_ENDMARK))
                    return error(E_ADF1023_PAT_NO_ITEM, __LINE__);
                num(&q, &lo);
                hi = lo;
                if (q < t.end && unit(q) == ',') {
                    q += kStep;
                    if (q < t.end && unit(q) == '}')
                        open = true;
                    else
                        num(&q, &hi);
                }
                // A missing '}', or an upper bound below the lower one as in '{5,2}', is a syntax
                // error.
                if (q >= t.end || unit(q) != '}' || hi < lo)
                    return error(E_ADF101F_PAT_SYNTAX, __LINE__);
                q += kStep;
                break;
            }
            default: return 0;
        }
        *pos = q;
        int32_t s;
        // The run up to the quantifier is written first, so its last character ends the literal.
        if ((s = lit(p))) return s;
        // Exactly once is just the item itself.
        if (lo == 1 && hi == 1 && !open) return 0;
        if ((s = split_last())) return s;
        // pat_apply_repeat gets the lower bound less one and the span: 'a{2,5}' passes 1, 3, not
        // open; 'a*' passes -1, 0, open; 'a?' passes -1, 1, not open.
        return pat_apply_repeat(&b, lo - 1, hi - lo, open);
    }
    // Scans the text, collecting ordinary characters into run and writing each special item as it
    // comes; in SIMILAR a quantifier may follow each item. Escapes, wildcards, sets, groups and
    // '|' first write the run, so literals and items keep their order in the program.
    int32_t body(const uint8_t *start)
    {
        const uint8_t *p = start;
        int32_t s;
        while (p < t.end) {
            const int32_t n = char_len(t, p);
            const uint32_t c = unit(p);
            if (is_esc(p, n)) {
                if ((s = escape(&p))) return s;
                if (similar && (s = quantifier(&p))) return s;
                continue;
            }
            // '%' and '_' are wildcards only in LIKE and SIMILAR, and only as a one-unit
            // character.
            if (n == kStep && wild && (c == '_' || c == '%')) {
                if ((s = lit(p)) || (s = c == '_' ? pat_op_any_one(&b) : pat_op_wild(&b))) return s;
                p += kStep;
            } else if (n == kStep && similar && c == '[') {
                if ((s = lit(p))) return s;
                p += kStep;
                if ((s = set(&p))) return s;
                pure = false;
            } else if (n == kStep && similar && c == '(') {
                if ((s = lit(p))) return s;
                // '()' and '(|' are an empty group or alternative and are refused.
                if (p + kStep < t.end && (unit(p + kStep) == ')' || unit(p + kStep) == '|'))
                    return error(E_ADF101F_PAT_SYNTAX, __LINE__);
                // A group opens with pat_rep_push; no quantifier check follows, since '(' is no
                // item.
                if ((s = pat_rep_push(&b))) return s;
                p += kStep;
                continue;
            } else if (n == kStep && similar && c == ')') {
                // ')' ends the group; the quantifier check below then runs.
                if ((s = lit(p)) || (s = pat_rep_pop(&b))) return s;
                p += kStep;
            } else if (n == kStep && similar && c == '|') {
                if ((s = lit(p))) return s;
                // Inside a group '|' separates the group's cases; at top level it starts a new
                // program.
                if (b.depth != 0) {
                    if (p + kStep < t.end && (unit(p + kStep) == ')' || unit(p + kStep) == '|'))
                        return error(E_ADF101F_PAT_SYNTAX, __LINE__);
                    if ((s = pat_set_case(&b))) return s;
                } else if ((s = new_alternative())) {
                    return s;
                }
                p += kStep;
                continue;
            } else if ((t.flags & AD_PAT_BIGNORE) && blank(p, n)) {
                if ((s = lit(p))) return s;
                p += n;
            } else if ((t.flags & 0x10000) && b.cb->byte_collation && kStep == 1 &&
                       b.cb->byte_collation->bct_weights[c & 0xFF] == 0x7FFF) {
                // Bytes with collation weight 0x7FFF are dropped from literals in the same way.
                if ((s = lit(p))) return s;
                p += kStep;
            } else {
                // An ordinary character starts or extends the run, written later in one piece.
                if (run == nullptr) run = p;
                p += n;
            }
            if (similar && (s = quantifier(&p))) return s;
        }
        // A group still open at the end is refused like ')' without '('.
        if (b.depth != 0) return error(E_ADF101F_PAT_SYNTAX, __LINE__);
        return 0;
    }
};

int32_t escape_bytes(Compiler<Text> &k, AdfControlBlock *cb, DataValue *pattern, DataValue *escape,
                     uint32_t flags);
template <class T> int32_t finish(Compiler<T> &k);

// The escape unit of a UTF-16 pattern; 0 with no escape character.
int32_t uni_escape(Compiler<UnitText> &k, AdfControlBlock *cb, DataValue *escape, uint32_t flags)
{
    // The escape kind comes from the flags; a null escape value means none.
    const int32_t kind = flags & AD_PAT_ESCAPE_MASK;
    uint16_t u = 0;
    if (escape && kind == AD_PAT_HAS_ESCAPE) {
        uint8_t buf[2] = {};
        // ESCAPE is coerced to NCHAR into two bytes; its first unit is the escape.
        DataValue out{buf, 2, ADU_DT_NCHAR, 0, -1, 0};
        if (int32_t s = adu_nvchr_coerce(cb, escape, &out)) return s;
        std::memcpy(&u, buf, 2);
    } else if (escape && kind == AD_PAT_HAS_UESCAPE) {
        int32_t len = 0;
        char *addr = nullptr;
        if (int32_t s = adu_lenaddr(cb, escape, &len, &addr)) return s;
        // A value without a whole unit holds no escape character.
        if (len < 2) return 0;
        // UESCAPE is read as raw units; only the first is taken.
        std::memcpy(&u, addr, 2);
    } else {
        return 0;
    }
    std::memcpy(k.esc, &u, 2);
    k.esc_len = 2;
    k.has_esc = true;
    return 0;
}

// Compiles one pattern into the buffer pat_bld_init prepared: text facts and escape first, then
// one program per top-level alternative, each with the mode's leading and trailing items and
// closed by FINAL, then the finishing steps.
template <class T>
int32_t compile(Compiler<T> &k, AdfControlBlock *cb, DataValue *pattern, DataValue *escape,
                uint32_t flags)
{
    PatternBuildState &b = k.b;
    // A buffer too small for the header was found by pat_bld_init.
    if (b.failed) return aduErrorFcn(cb, E_ADF1027_PAT_TOO_LONG, kUnit, __LINE__, 0);
    int32_t s;
    if constexpr (std::is_same_v<T, UnitText>) {
        k.t.flags = flags;
        // Collation elements unless the UCS_BASIC hint is set in the high flag word.
        k.t.ce = (flags & AD_PAT_HINT_UCS_BASIC << 16) == 0;
        k.cmp = k.t.ce ? cmp_unicodeCE : cmp_unicode;
        // The default escape is one backslash unit, compared over both its bytes.
        k.esc[0] = '\\';
        k.esc_len = 2;
        if ((s = uni_escape(k, cb, escape, flags))) return s;
    } else {
        s = escape_bytes(k, cb, pattern, escape, flags);
        if (s) return s;
    }
    int32_t len = 0;
    char *addr = nullptr;
    if ((s = adu_lenaddr(cb, pattern, &len, &addr))) return s;
    // An odd last byte of a UTF-16 value is ignored: 7 bytes are read as 3 units.
    if constexpr (Compiler<T>::kStep == 2) len &= ~1;
    const uint8_t *start = reinterpret_cast<const uint8_t *>(addr);
    k.t.end = start + len;
    if ((s = pat_bld_newpat(&b, start))) return s;
    k.mode = (flags & AD_PAT_MODE_MASK) >> AD_PAT_MODE_SHIFT;
    // marks = 1 enables the mark quote and the mark items of preamble and postamble.
    k.marks = (flags & AD_PAT_MARKS) ? 1 : 0;
    k.wild = k.mode == kLike || k.mode == kSimilar;
    k.similar = k.mode == kSimilar;
    if ((s = k.preamble())) return s;
    // Only patterns with wildcards may get the pure-literal hint, and not under DIACRIT_OFF.
    k.pure = k.wild && !(flags & AD_PAT_DIACRIT_OFF);
    if ((s = k.body(start))) return s;
    // The run still open at the end of the text is written before the trailing items.
    if ((s = k.lit(k.t.end))) return s;
    if ((s = k.postamble()) || (s = k.simple(PAT_FINAL))) return s;
    // Only the last program is closed with the source end, so the source comment follows it.
    pat_bld_finpat(&b, k.t.end);
    return finish(k);
}

// The 8-bit text facts and the escape character of a byte pattern.
int32_t escape_bytes(Compiler<Text> &k, AdfControlBlock *cb, DataValue *pattern, DataValue *escape,
                     uint32_t flags)
{
    // The collation comparer is chosen here along with the text facts, since set building uses it.
    PatternBuildState &b = k.b;
    k.t.utf8 = utf8_pattern(pattern);
    k.t.dbl = !k.t.utf8 && CM_isDBL;
    k.t.flags = flags;
    if ((flags & 0x10000) && cb->byte_collation) {
        k.cmp = cmp_collating;
        k.cmp_ctx = cb->byte_collation;
    }
    b.utf8 = k.t.utf8;
    const int32_t kind = flags & AD_PAT_ESCAPE_MASK;
    int32_t s;
    if (escape && kind == AD_PAT_HAS_UESCAPE) {
        uint8_t buf[8] = {};
        // UESCAPE is converted to the pattern's character set in an 8-byte buffer; its first
        // character is the escape.
        DataValue out{buf, 8, ADU_DT_CHAR, 0, -1, 0};
        if ((s = adu_nvchr_unitochar(cb, escape, &out))) return s;
        Text et = k.t;
        et.end = buf + 8;
        // The escape may be a multi-byte character; esc_len keeps its length and matching compares
        // all of it.
        k.esc_len = char_len(et, buf);
        std::memcpy(k.esc, buf, static_cast<size_t>(k.esc_len));
        k.has_esc = true;
    } else if (escape && kind == AD_PAT_HAS_ESCAPE) {
        int32_t len = 0;
        char *addr = nullptr;
        if ((s = adu_lenaddr(cb, escape, &len, &addr))) return s;
        // An empty ESCAPE value leaves no escape, so the backslash stays ordinary.
        if (len > 0) {
            Text et = k.t;
            et.end = reinterpret_cast<const uint8_t *>(addr) + len;
            k.esc_len = char_len(et, reinterpret_cast<const uint8_t *>(addr));
            std::memcpy(k.esc, addr, static_cast<size_t>(k.esc_len));
            k.has_esc = true;
        }
    }
    return 0;
}

// After the last alternative: load and dump directives, the contexts of the
// search, the result bits.
template <class T> int32_t finish(Compiler<T> &k)
{
    // Runs once after the last program is closed.
    PatternBuildState &b = k.b;
    int32_t s;
    SEA_CTX *sea = k.sea;
    // A failing load marks the build failed, so SEA_NO_MATCH stays set.
    if (sea->load_path) {
        if (pat_load(&b, sea->load_path) != 0) b.failed = 1;
        MEfree(sea->load_path);
        sea->load_path = nullptr;
    }
    // Called after any load and before any dump.
    if ((s = adu_patcomp_set_pats(sea))) return s;
    if (sea->dump_path) {
        pat_dump(sea->pattern, sea->dump_path);
        // Dumping marks the build failed, so SEA_NO_MATCH stays set for a dumped pattern.
        b.failed = 1;
        MEfree(sea->dump_path);
        sea->dump_path = nullptr;
    }
    if (!b.failed) sea->flags &= ~SEA_NO_MATCH;
    // Hints are set only for a single program.
    if (get_word(&b, 1) == 1) {
        // Byte 10 is the first opcode of the first program: 8 header bytes, then its length word.
        const int32_t first = base_of(&b)[10];
        uint16_t hint = get_word(&b, 3);
        // Examples: an empty pattern writes only FINAL (count 1), and 'abc' writes LIT and FINAL
        // (count 2); both get the literal hint, plus the pure one when nothing cleared pure.
        if (b.count == 1 || (b.count == 2 && first == PAT_LIT)) {
            hint |= AD_PAT_HINT_LITERAL;
            if (k.pure) hint |= AD_PAT_HINT_PURE_LITERAL;
        } else if (b.count == 2 && first == PAT_MATCH) {
            hint |= AD_PAT_HINT_MATCH;
        } else if (k.kStep == 1 && b.count == 2 && first == PAT_ENDLIT) {
            hint |= AD_PAT_HINT_ENDLIT;
        }
        put_word(&b, 3, hint);
    }
    return 0;
}

}  // namespace

// Entry for 8-bit and UTF-8 patterns: compiles pattern, with the escape the flags name, into
// sea->pattern. A failure leaves SEA_NO_MATCH set as well as answering the error.
extern "C" int32_t adu_patcomp_like(AdfControlBlock *cb, DataValue *pattern, DataValue *escape,
                                    uint32_t flags, SEA_CTX *sea)
{
    // Without a context, a buffer or a pattern there is nothing to compile.
    if (sea == nullptr || sea->pattern == nullptr || pattern == nullptr)
        return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
    Compiler<Text> k;
    k.sea = sea;
    pat_bld_init(cb, sea, &k.b, flags);
    const int32_t s = compile(k, cb, pattern, escape, flags);
    if (s != 0) sea->flags |= SEA_NO_MATCH;
    return s;
}

namespace {

// The same base as base_of, for the UTF-16 writers.
uint8_t *uni_base(PatternBuildState *b) { return reinterpret_cast<uint8_t *>(b->pattern); }

// Steps 1 and 2 of a UTF-16 literal: the space check and the instruction
// the data go into, a new LIT or LITBM opcode at an even offset.
int32_t uni_lit_head(PatternBuildState *b, int64_t len, uint8_t **numpos)
{
    // Lengths above 0x3FFFFFFF are refused as too long.
    if (len > 0x3FFFFFFF) {
        b->failed = 1;
        return aduErrorFcn(b->cb, E_ADF1027_PAT_TOO_LONG, kUnit, __LINE__, 0);
    }
    // Only len + 10 here: pat_op_ulit and pat_op_CElit check room again for each piece they write.
    if (int32_t s = chk_space(b, static_cast<int32_t>(len + 10))) return s;
    const int32_t op = *b->last;
    const bool even = ((b->cursor - uni_base(b)) & 1) == 0;
    // A run written right after a literal continues it.
    if (!no_insn(b->last) && is_lit(op)) {
        *numpos = b->last + 1;
    } else if (!no_insn(b->last) && op == PAT_BEGMARK) {
        // A BEGMARK at an even offset becomes the LITBM; at an odd one it becomes an uncounted NOP
        // and a new LITBM is written at the cursor, so the count stays the same.
        if (((b->last - uni_base(b)) & 1) == 0) {
            *b->last = PAT_LITBM;
        } else {
            *b->last = PAT_NOP;
            b->last = b->cursor;
            *b->cursor++ = PAT_LITBM;
        }
        *numpos = b->cursor;
        *b->cursor++ = 0;
    } else {
        if (op == PAT_ANY_0_W || op == PAT_ANY_1_W || op == PAT_ANY_N_W) b->pending_wild = b->last;
        // A NOP pad puts a new LIT at an even offset; with a one-byte length its data then starts
        // at an even offset as well.
        if (!even) *b->cursor++ = PAT_NOP;
        b->last = b->cursor;
        *b->cursor++ = PAT_LIT;
        *numpos = b->cursor;
        *b->cursor++ = 0;
        ++b->count;
    }
    return 0;
}

// Marks the build failed and raises the too-long error.
int32_t too_long(PatternBuildState *b, int32_t line)
{
    b->failed = 1;
    return aduErrorFcn(b->cb, E_ADF1027_PAT_TOO_LONG, kUnit, line, 0);
}

// Writes the pending UTF-16 run as code units, folded under WO_CASE through the Unicode collation
// table, where one unit may give several, or else ASCII only. last_char is left on the last
// character's output so a quantifier can split it off.
int32_t pat_op_ulit(PatternBuildState *b, const uint8_t **start, const uint8_t *end,
                    const UnitText &t)
{
    if (*start == nullptr) return 0;
    const uint8_t *p = *start;
    *start = nullptr;
    uint8_t *numpos;
    if (int32_t s = uni_lit_head(b, end - p, &numpos)) return s;
    const UnicodeCollationTable *table = b->cb->unicode_collation;
    int32_t written = 0, last_len = 0;
    for (; end - p >= 2; p += 2) {
        uint16_t in = unit_at(p), out[8];
        uint16_t *o = out;
        if ((t.flags & AD_PAT_WO_CASE) && table != nullptr) {
            const uint16_t *src = &in;
            adu_patda_ucs2_lower_1(table, &src, &in + 1, &o);
        } else {
            *o++ = (t.flags & AD_PAT_WO_CASE) && in >= 'A' && in <= 'Z' ? in + 32 : in;
        }
        const int32_t n = static_cast<int32_t>(o - out) * 2;
        // Room is checked per unit, since a folded unit may give more than one.
        if (b->limit - b->cursor < n + 8 + 9) return too_long(b, __LINE__);
        std::memcpy(b->cursor, out, static_cast<size_t>(n));
        b->cursor += n;
        written += n;
        last_len = n;
    }
    pat_update_num(&numpos, written, &b->cursor);
    b->last_char = b->cursor - last_len;
    return 0;
}

// Writes the pending UTF-16 run as collation elements: the size is estimated for the whole text,
// then elements are made one character at a time into a separate buffer, so the last character's
// elements are known for last_char. Both buffers are freed on each path after the first
// allocation.
int32_t pat_op_CElit(PatternBuildState *b, const uint8_t **start, const uint8_t *end,
                     const UnitText &t)
{
    if (*start == nullptr) return 0;
    const uint8_t *p = *start;
    *start = nullptr;
    const int64_t units = (end - p) / 2;
    const PatternFlags pf = static_cast<PatternFlags>(t.flags & 0xFFFF);
    // The text is read from an aligned copy; the elements are made there too
    // and copied, so nothing depends on the alignment of the pattern value.
    STATUS status = OK;
    uint16_t *text =
        static_cast<uint16_t *>(QXMEreqmem(0, static_cast<size_t>(units) * 2 + 2, 0, &status));
    if (text == nullptr) return status;
    std::memcpy(text, p, static_cast<size_t>(units) * 2);
    uint32_t bytes = 0;
    int32_t s = adu_pat_MakeCElen(b->cb, text, text + units, &bytes, pf);
    uint16_t *elems = nullptr;
    if (s == 0) {
        elems = static_cast<uint16_t *>(QXMEreqmem(0, bytes + 64, 0, &status));
        if (elems == nullptr) s = status;
    }
    uint8_t *numpos;
    if (s == 0) s = uni_lit_head(b, bytes, &numpos);
    if (s == 0) {
        const uint16_t *c = text;
        uint16_t *o = elems;
        uint16_t *last = elems;
        while (s == 0 && c < text + units) {
            // One character at a time, so the last one's elements are known.
            last = o;
            s = adu_pat_MakeCEchar(b->cb, &c, c + 1, &o, pf);
        }
        // The bytes actually written, never the estimate.
        const int64_t n = (o - elems) * 2;
        // More bytes than estimated, or than fit, is too long.
        if (s == 0 && (n > static_cast<int64_t>(bytes) || b->limit - b->cursor < n + 8 + 9))
            s = too_long(b, __LINE__);
        if (s == 0) {
            std::memcpy(b->cursor, elems, static_cast<size_t>(n));
            b->cursor += n;
            pat_update_num(&numpos, static_cast<int32_t>(n), &b->cursor);
            // last_char points at the last character's elements in the program.
            b->last_char = b->cursor - (o - last) * 2;
        }
    }
    if (elems) MEfree(elems);
    MEfree(text);
    return s;
}

// A quantifier binds to the last character of a UTF-16 literal: that
// character is split into a LIT of its own, which the quantifier wraps.
int32_t uni_split_last(PatternBuildState *b)
{
    // Room for a 2-byte LIT header, or a BEGMARK and NOP, plus slack.
    if (b->limit - b->cursor < 8 + 8) return too_long(b, __LINE__);
    b->pending_wild = nullptr;
    if (no_insn(b->last) || !is_lit(*b->last)) return 0;
    uint8_t *insn = b->last;
    const uint8_t *q = insn + 1;
    int32_t len = 0;
    adu_pat_num_read(&q, b->cursor, &len);
    uint8_t *data = const_cast<uint8_t *>(q);
    // last_char past the data start means the literal has more than its last character; that
    // character is split into a LIT of its own, which stays a LIT rather than becoming a set.
    if (b->last_char > data) {
        const int64_t clen = b->cursor - b->last_char;
        // The new length must fit one byte, at most 252, and not exceed the literal.
        if (len - clen < 0 || clen > 252)
            return aduErrorFcn(b->cb, E_ADF9998_INTERNAL_TEXT, kUnit, __LINE__, 2, 0,
                               "pat comp bad len");
        uint8_t *num = insn + 1;
        pat_update_num(&num, static_cast<int32_t>(-clen), &b->cursor);
        uint8_t *at = b->cursor - clen;
        std::memmove(at + 2, at, static_cast<size_t>(clen));
        at[0] = PAT_LIT;
        at[1] = static_cast<uint8_t>(clen);
        b->cursor += 2;
        b->last = at;
        b->last_char = at + 2;
        ++b->count;
    } else if (*insn == PAT_LITBM) {
        std::memmove(insn + 2, insn, static_cast<size_t>(b->cursor - insn));
        insn[0] = PAT_BEGMARK;
        insn[1] = PAT_NOP;
        insn[2] = PAT_LIT;
        b->cursor += 2;
        b->last = insn + 2;
        b->last_char += 2;
        ++b->count;
    }
    return 0;
}

}  // namespace

// Entry for UTF-16 patterns: the same compile over 2-byte units, after choosing between code units
// and collation elements in the high flag bits.
extern "C" int32_t adu_patcomp_like_uni(AdfControlBlock *cb, DataValue *pattern, DataValue *escape,
                                        uint32_t flags, SEA_CTX *sea)
{
    if (sea == nullptr || sea->pattern == nullptr || pattern == nullptr)
        return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
    // Marks, or a folding that needs collation elements, choose elements;
    // otherwise code units unless the caller chose elements.
    if (flags & AD_PAT_MARKS) {
        // With marks but none of these, no hint is added, and compile then uses elements unless
        // the caller set UCS_BASIC.
        if (flags & (AD_PAT_WO_CASE | AD_PAT_DIACRIT_OFF | AD_PAT_BIGNORE))
            flags |= AD_PAT_HINT_UNICODE_CE << 16;
    } else if ((flags & ((AD_PAT_HINT_UNICODE_CE | AD_PAT_HINT_UCS_BASIC) << 16)) == 0) {
        // Without marks and with neither hint chosen, code units are used.
        flags |= AD_PAT_HINT_UCS_BASIC << 16;
    }
    Compiler<UnitText> k;
    k.sea = sea;
    pat_bld_init(cb, sea, &k.b, flags);
    const int32_t s = compile(k, cb, pattern, escape, flags);
    if (s != 0) sea->flags |= SEA_NO_MATCH;
    return s;
}
