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

#include "adf.h"
#include "adgstartup.h"
#include "aducol.h"
#include "adupat.h"
#include "adustr.h"
#include "aduucore.h"
#include "cm.h"
#include "me.h"
#include "tr.h"

namespace {

constexpr char kUnit[] = "common/adf/adu/adupatcomp";
constexpr int32_t kMaxGroups = 11;
const uint8_t kNoInstruction = PAT_NOP;

enum Mode { kLike = 0, kBeginning = 1, kEnding = 2, kContaining = 3, kSimilar = 4 };

}  // namespace

struct PatternBuildState {
    AdfControlBlock *cb;
    CompiledPattern *pattern;
    uint8_t *cursor;
    uint8_t *limit;
    uint8_t *last;          // opcode of the last instruction written
    uint8_t *pending_wild;  // a wildcard a literal directly followed
    uint8_t *last_char;
    int32_t groups[kMaxGroups][3];
    uint32_t depth;
    int32_t capacity;
    uint8_t failed;
    int32_t count;
    uint8_t utf8;
    const uint8_t *src_start;
};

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
    std::memmove(p, p + 1, static_cast<size_t>(b->cursor - (p + 1)));
    --b->cursor;
    if (b->last > p && !no_insn(b->last)) --b->last;
    --b->count;
}

// The instruction after the wildcard at w, NOP bytes skipped.
uint8_t *after_wild(PatternBuildState *b, uint8_t *w)
{
    const uint8_t *p = w;
    if (adu_pat_decode_within(&p, b->cursor, nullptr, nullptr, nullptr, nullptr, nullptr) != 0)
        return b->cursor;
    uint8_t *q = const_cast<uint8_t *>(p);
    while (q < b->cursor && *q == PAT_NOP) ++q;
    return q;
}

}  // namespace

extern "C" {

int32_t chk_space(PatternBuildState *b, int32_t n)
{
    if (n >= 0 && b->cursor <= b->limit && b->limit - b->cursor >= static_cast<int64_t>(n) + 8)
        return 0;
    b->failed = 1;
    return aduErrorFcn(b->cb, E_AD1027_PAT_TOO_LONG, kUnit, __LINE__, 0);
}

void pat_insert_num(uint8_t **position, int32_t value, uint8_t **cursor)
{
    uint8_t tmp[9];
    const int32_t n = adu_pat_num_write(value, tmp);
    std::memmove(*position + n, *position, static_cast<size_t>(*cursor - *position));
    std::memcpy(*position, tmp, static_cast<size_t>(n));
    *cursor += n;
    *position += n;
}

int32_t pat_update_num(uint8_t **position, int32_t increment, uint8_t **cursor)
{
    const uint8_t *p = *position;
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

void pat_bld_init(AdfControlBlock *cb, SEA_CTX *sea, PatternBuildState *b, uint32_t flags)
{
    adu_pat_sea_init(sea, sea->pattern);
    sea->flags |= SEA_NO_MATCH;
    std::memset(static_cast<void *>(b), 0, sizeof *b);
    b->cb = cb;
    b->pattern = sea->pattern;
    b->last = const_cast<uint8_t *>(&kNoInstruction);
    b->capacity = 2 * get_word(b, 0);
    b->limit = base_of(b) + b->capacity;
    if (b->capacity < 8) {
        b->failed = 1;
        return;
    }
    put_word(b, 1, 0);
    put_word(b, 2, static_cast<uint16_t>(flags & 0xFFFF));
    put_word(b, 3, static_cast<uint16_t>(flags >> 16));
    put_word(b, 0, 4);
}

int32_t pat_bld_newpat(PatternBuildState *b, const uint8_t *source)
{
    b->cursor = base_of(b) + 2 * get_word(b, 0) + 2;
    b->limit = base_of(b) + b->capacity;
    if (b->cursor + 8 > b->limit) {
        b->failed = 1;
        return aduErrorFcn(b->cb, E_AD1027_PAT_TOO_LONG, kUnit, __LINE__, 0);
    }
    put_word(b, 1, static_cast<uint16_t>(get_word(b, 1) + 1));
    b->pending_wild = nullptr;
    b->last = const_cast<uint8_t *>(&kNoInstruction);
    if (b->src_start == nullptr) b->src_start = source;
    if (ADU_pat_debug & 0x4) {
        *b->cursor++ = PAT_TRACE;
    }
    return 0;
}

void pat_bld_finpat(PatternBuildState *b, const uint8_t *source_end)
{
    if (get_word(b, 1) == 0) return;
    uint8_t *base = base_of(b);
    if (source_end && b->src_start) {
        const int64_t len = source_end - b->src_start;
        if (b->cursor + len + 13 < b->limit) {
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
    put_word(b, index, static_cast<uint16_t>(words - index));
    put_word(b, 0, static_cast<uint16_t>(words));
}

int32_t pat_op_simple(PatternBuildState *b, int32_t opcode)
{
    int32_t s = chk_space(b, 2);
    if (s) return s;
    if (opcode == PAT_FINAL) {
        const int32_t op = last_op(b);
        if (op == PAT_ANY_0_W) {
            *b->last = PAT_MATCH;
            ++b->count;
            b->pending_wild = nullptr;
            return 0;
        }
        if (op == PAT_ANY_1_W || op == PAT_ANY_N_W) {
            *b->last = op == PAT_ANY_1_W ? PAT_ANY_1 : PAT_ANY_N;
            opcode = PAT_MATCH;
        } else if (is_lit(op) && b->pending_wild &&
                   (get_word(b, 3) & (AD_PAT_HINT_COLLATE | AD_PAT_HINT_UNICODE_CE)) == 0) {
            uint8_t *w = b->pending_wild;
            uint8_t *next = after_wild(b, w);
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
    if (opcode != PAT_ANY_0_W && opcode != PAT_ANY_1_W) b->pending_wild = nullptr;
    b->last = b->cursor;
    *b->cursor++ = static_cast<uint8_t>(opcode);
    ++b->count;
    return 0;
}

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

int32_t pat_op_any_one(PatternBuildState *b)
{
    int32_t s = chk_space(b, 10);
    if (s) return s;
    uint8_t *pos = b->last + 1;
    switch (last_op(b)) {
        case PAT_ANY_1:
        case PAT_ANY_1_W:
            *b->last = last_op(b) == PAT_ANY_1 ? PAT_ANY_N : PAT_ANY_N_W;
            pat_insert_num(&pos, 2, &b->cursor);
            return 0;
        case PAT_ANY_N:
        case PAT_ANY_N_W: pat_update_num(&pos, 1, &b->cursor); return 0;
        case PAT_ANY_0_W: *b->last = PAT_ANY_1_W; return 0;
        default: return pat_op_simple(b, PAT_ANY_1);
    }
}

int32_t pat_op_wild(PatternBuildState *b)
{
    if (b->pending_wild) {
        uint8_t *w = b->pending_wild;
        uint8_t *next = after_wild(b, w);
        if (next < b->cursor && is_lit(*next)) {
            const bool utf16 = (get_word(b, 3) & 0x6) != 0;
            if (*w == PAT_ANY_1_W) {
                *w = PAT_ANY_1;
            } else if (*w == PAT_ANY_N_W) {
                *w = PAT_ANY_N;
            } else if (*w == PAT_ANY_0_W) {
                if (utf16 && w + 1 < b->cursor && w[1] == PAT_NOP) {
                    remove_byte(b, w);
                    remove_byte(b, w);
                    ++b->count;
                    next -= 2;
                } else if (utf16) {
                    *w = PAT_NOP;
                    --b->count;
                } else {
                    remove_byte(b, w);
                    --next;
                }
            }
            *next = *next == PAT_LIT ? PAT_FNDLIT : PAT_FNDLITBM;
        }
        b->pending_wild = nullptr;
    }
    switch (last_op(b)) {
        case PAT_ANY_1: *b->last = PAT_ANY_1_W; return 0;
        case PAT_ANY_N: *b->last = PAT_ANY_N_W; return 0;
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
    const uint8_t *end;
    bool utf8;
    bool dbl;
    uint32_t flags;
};

// Length of the character at p, never past end.
int32_t char_len(const Text &t, const uint8_t *p)
{
    int32_t n = 1;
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
    const int64_t left = t.end - p;
    return left < n ? static_cast<int32_t>(left) : n;
}

}  // namespace

namespace {

// Copies the run into the buffer at the cursor, lower-cased when asked;
// answers the bytes written or -1 when the space ran out.
int32_t copy_run(PatternBuildState *b, const uint8_t *p, const uint8_t *end, const Text &t)
{
    if (!(t.flags & AD_PAT_WO_CASE)) {
        std::memcpy(b->cursor, p, static_cast<size_t>(end - p));
        b->cursor += end - p;
        return static_cast<int32_t>(end - p);
    }
    Text run = t;
    run.end = end;
    int32_t written = 0;
    while (p < end) {
        const int32_t n = char_len(run, p);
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

int32_t pat_op_lit(PatternBuildState *b, const uint8_t **start, const uint8_t *end, const Text &t)
{
    if (*start == nullptr) return 0;
    const uint8_t *p = *start;
    *start = nullptr;
    const int64_t len = end - p;
    if (len > 0x3FFFFFFF) {
        b->failed = 1;
        return aduErrorFcn(b->cb, E_AD1027_PAT_TOO_LONG, kUnit, __LINE__, 0);
    }
    int32_t s = chk_space(b, static_cast<int32_t>(2 * len + 10));
    if (s) return s;
    uint8_t *numpos;
    const int32_t op = last_op(b);
    if (is_lit(op)) {
        numpos = b->last + 1;
    } else if (op == PAT_BEGMARK) {
        *b->last = PAT_LITBM;
        numpos = b->cursor;
        *b->cursor++ = 0;
    } else {
        if (op == PAT_ANY_0_W || op == PAT_ANY_1_W || op == PAT_ANY_N_W) b->pending_wild = b->last;
        b->last = b->cursor;
        *b->cursor++ = PAT_LIT;
        numpos = b->cursor;
        *b->cursor++ = 0;
        ++b->count;
    }
    const int32_t w = copy_run(b, p, end, t);
    if (w < 0) {
        b->failed = 1;
        return aduErrorFcn(b->cb, E_AD1027_PAT_TOO_LONG, kUnit, __LINE__, 0);
    }
    pat_update_num(&numpos, w, &b->cursor);
    return 0;
}

// Debugging seams of the pattern debugging aids: until they land, each
// says so on the trace and a load or dump leaves the search unmatched.
extern "C" __attribute__((weak)) int32_t pat_load(SEA_CTX *, const char *name)
{
    TRdisplay("pat_load: pattern load not available (%s)\n", name);
    return 1;
}

extern "C" __attribute__((weak)) int32_t pat_dump(SEA_CTX *, const char *name)
{
    TRdisplay("pat_dump: pattern dump not available (%s)\n", name);
    return 1;
}

namespace {

bool utf8_pattern(const DataValue *v)
{
    const int32_t type = v->db_datatype < 0 ? -v->db_datatype : v->db_datatype;
    const uint16_t coll = static_cast<uint16_t>(v->db_collation);
    return CM_isUTF8 || coll == 1 || coll == 2 || coll == 6 || coll == 7 || coll == 8 || type == 47;
}

// Sets, groups and quantifiers are not built yet: they are refused with
// the internal error naming the routine, never compiled to a wrong program.
int32_t missing(PatternBuildState *b, const char *name)
{
    b->failed = 1;
    return aduErrorFcn(b->cb, E_AD9998_INTERNAL_TEXT, kUnit, __LINE__, 2, 0, name);
}

struct Compiler {
    PatternBuildState b;
    Text t{};
    SEA_CTX *sea = nullptr;
    int32_t mode = kLike;
    bool wild = false;
    bool similar = false;
    bool pure = false;
    int32_t marks = 0;
    uint8_t esc[4] = {'\\', 0, 0, 0};
    int32_t esc_len = 1;
    bool has_esc = false;
    const uint8_t *run = nullptr;

    int32_t error(int32_t code, int32_t line) { return aduErrorFcn(b.cb, code, kUnit, line, 0); }
    int32_t lit(const uint8_t *end) { return pat_op_lit(&b, &run, end, t); }
    int32_t simple(int32_t op) { return pat_op_simple(&b, op); }
    int32_t begmark()
    {
        ++marks;
        return simple(PAT_BEGMARK);
    }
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
    int32_t postamble()
    {
        int32_t s = 0;
        if (mode == kEnding && marks != 0) {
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
        if (name == nullptr) return status;
        std::memcpy(name, *pos, static_cast<size_t>(p - *pos));
        if (*out) MEfree(*out);
        *out = name;
        *pos = p;
        return 0;
    }
    int32_t escape(const uint8_t **pos)
    {
        int32_t s;
        if ((s = lit(*pos))) return s;
        const uint8_t *p = *pos + (has_esc ? esc_len : 1);
        pure = false;
        if (p >= t.end) {
            if (has_esc) return error(E_AD1017_PAT_ESC_AT_END, __LINE__);
            run = *pos;
            *pos = p;
            return 0;
        }
        const int32_t dlen = char_len(t, p);
        if (ADU_pat_debug != 0 && t.end - p >= 2 && p[1] == '=') {
            const uint8_t d = p[0];
            if (d == 'I' || d == 'O') {
                const uint8_t *q = p + 2;
                if ((s = directive(&q, d == 'I' ? &sea->load_path : &sea->dump_path))) return s;
                *pos = q;
                return 0;
            }
            if (d == 'T' && t.end - p >= 3) {
                if ((s = simple(p[2] == '0' ? PAT_NOTRACE : PAT_TRACE))) return s;
                *pos = p + 3;
                return 0;
            }
        }
        if (!has_esc) {
            run = *pos;
            *pos = p;
            return 0;
        }
        const uint8_t d = *p;
        const bool other = mode == kBeginning || mode == kEnding || mode == kContaining;
        const int32_t bad = mode == kLike      ? E_AD1018_PAT_LIKE_ESC
                            : mode == kSimilar ? E_AD101D_PAT_SIMILAR_ESC
                                               : E_AD101C_PAT_MODE_ESC;
        if (dlen == esc_len && std::memcmp(p, esc, esc_len) == 0) {
            run = p;
        } else if (dlen == 1 && (d == '%' || d == '_')) {
            if (other) return error(bad, __LINE__);
            run = p;
        } else if (dlen == 1 && d == '[') {
            if (other) return error(bad, __LINE__);
            if (mode == kLike) return missing(&b, "pat_set_add");
            run = p;
        } else if (dlen == 1 && std::strchr("()*+-?]^{", d) != nullptr) {
            if (mode != kSimilar) return error(bad, __LINE__);
            run = p;
        } else if (dlen == 1 && d == '|') {
            if (mode == kSimilar) {
                run = p;
            } else {
                if ((s = new_alternative())) return s;
            }
        } else if (dlen == 1 && d == '"' && (marks == 1 || marks == 2) && b.depth == 0) {
            ++marks;
            if ((s = simple(marks == 2 ? PAT_BEGMARK : PAT_ENDMARK))) return s;
        } else {
            return error(bad, __LINE__);
        }
        *pos = p + dlen;
        return 0;
    }
    bool blank(const uint8_t *p, int32_t n) const
    {
        if (n == 1) return *p == 0x20 || *p == 0;
        if (n == 2 && t.dbl && !t.utf8 && p[0] == 0xA1 && p[1] == 0xA1)
            return (CM_AttrTab[0xA1] & 0x190) == 0x190;
        return false;
    }
    int32_t quantifier(const uint8_t *p)
    {
        if (similar && p < t.end && (*p == '*' || *p == '+' || *p == '?' || *p == '{'))
            return missing(&b, "pat_apply_repeat");
        return 0;
    }
    int32_t body(const uint8_t *start)
    {
        const uint8_t *p = start;
        int32_t s;
        while (p < t.end) {
            const int32_t n = char_len(t, p);
            const uint8_t c = *p;
            if (has_esc ? (n == esc_len && std::memcmp(p, esc, esc_len) == 0) : c == '\\') {
                if ((s = escape(&p))) return s;
                if ((s = quantifier(p))) return s;
                continue;
            }
            if (n == 1 && wild && (c == '_' || c == '%')) {
                if ((s = lit(p)) || (s = c == '_' ? pat_op_any_one(&b) : pat_op_wild(&b))) return s;
                ++p;
            } else if (n == 1 && similar && c == '[') {
                if ((s = lit(p))) return s;
                return missing(&b, "pat_set_add");
            } else if (n == 1 && similar && c == '(') {
                if ((s = lit(p))) return s;
                if (p + 1 < t.end && (p[1] == ')' || p[1] == '|'))
                    return error(E_AD101F_PAT_SYNTAX, __LINE__);
                return missing(&b, "pat_rep_push");
            } else if (n == 1 && similar && c == ')') {
                if ((s = lit(p))) return s;
                if (b.depth == 0) return error(E_AD101F_PAT_SYNTAX, __LINE__);
                return missing(&b, "pat_rep_pop");
            } else if (n == 1 && similar && c == '|') {
                if ((s = lit(p))) return s;
                if (b.depth != 0) return missing(&b, "pat_rep_push");
                if ((s = new_alternative())) return s;
                ++p;
                continue;
            } else if ((t.flags & AD_PAT_BIGNORE) && blank(p, n)) {
                if ((s = lit(p))) return s;
                p += n;
            } else if ((t.flags & 0x10000) && b.cb->byte_collation &&
                       b.cb->byte_collation->bct_weights[c] == 0x7FFF) {
                if ((s = lit(p))) return s;
                ++p;
            } else {
                if (run == nullptr) run = p;
                p += n;
            }
            if ((s = quantifier(p))) return s;
        }
        return 0;
    }
};

int32_t compile(Compiler &k, AdfControlBlock *cb, DataValue *pattern, DataValue *escape,
                uint32_t flags)
{
    PatternBuildState &b = k.b;
    if (b.failed) return aduErrorFcn(cb, E_AD1027_PAT_TOO_LONG, kUnit, __LINE__, 0);
    k.t.utf8 = utf8_pattern(pattern);
    k.t.dbl = !k.t.utf8 && CM_isDBL;
    k.t.flags = flags;
    b.utf8 = k.t.utf8;
    const int32_t kind = flags & AD_PAT_ESCAPE_MASK;
    int32_t s;
    if (escape && kind == AD_PAT_HAS_UESCAPE) {
        uint8_t buf[8] = {};
        DataValue out{buf, 8, ADU_DT_CHAR, 0, -1, 0};
        if ((s = adu_nvchr_unitochar(cb, escape, &out))) return s;
        Text et = k.t;
        et.end = buf + 8;
        k.esc_len = char_len(et, buf);
        std::memcpy(k.esc, buf, static_cast<size_t>(k.esc_len));
        k.has_esc = true;
    } else if (escape && kind == AD_PAT_HAS_ESCAPE) {
        int32_t len = 0;
        char *addr = nullptr;
        if ((s = adu_lenaddr(cb, escape, &len, &addr))) return s;
        if (len > 0) {
            Text et = k.t;
            et.end = reinterpret_cast<const uint8_t *>(addr) + len;
            k.esc_len = char_len(et, reinterpret_cast<const uint8_t *>(addr));
            std::memcpy(k.esc, addr, static_cast<size_t>(k.esc_len));
            k.has_esc = true;
        }
    }
    int32_t len = 0;
    char *addr = nullptr;
    if ((s = adu_lenaddr(cb, pattern, &len, &addr))) return s;
    const uint8_t *start = reinterpret_cast<const uint8_t *>(addr);
    k.t.end = start + len;
    if ((s = pat_bld_newpat(&b, start))) return s;
    k.mode = (flags & AD_PAT_MODE_MASK) >> AD_PAT_MODE_SHIFT;
    k.marks = (flags & AD_PAT_MARKS) ? 1 : 0;
    k.wild = k.mode == kLike || k.mode == kSimilar;
    k.similar = k.mode == kSimilar;
    if ((s = k.preamble())) return s;
    k.pure = k.wild && !(flags & AD_PAT_DIACRIT_OFF);
    if ((s = k.body(start))) return s;
    if ((s = k.lit(k.t.end))) return s;
    if ((s = k.postamble()) || (s = k.simple(PAT_FINAL))) return s;
    pat_bld_finpat(&b, k.t.end);
    SEA_CTX *sea = k.sea;
    if (sea->load_path) {
        if (pat_load(sea, sea->load_path) != 0) b.failed = 1;
        MEfree(sea->load_path);
        sea->load_path = nullptr;
    }
    if ((s = adu_patcomp_set_pats(sea))) return s;
    if (sea->dump_path) {
        pat_dump(sea, sea->dump_path);
        b.failed = 1;
        MEfree(sea->dump_path);
        sea->dump_path = nullptr;
    }
    if (!b.failed) sea->flags &= ~SEA_NO_MATCH;
    if (get_word(&b, 1) == 1) {
        const int32_t first = base_of(&b)[10];
        uint16_t hint = get_word(&b, 3);
        if (b.count == 1 || (b.count == 2 && first == PAT_LIT)) {
            hint |= AD_PAT_HINT_LITERAL;
            if (k.pure) hint |= AD_PAT_HINT_PURE_LITERAL;
        } else if (b.count == 2 && first == PAT_MATCH) {
            hint |= AD_PAT_HINT_MATCH;
        } else if (b.count == 2 && first == PAT_ENDLIT) {
            hint |= AD_PAT_HINT_ENDLIT;
        }
        put_word(&b, 3, hint);
    }
    return 0;
}

}  // namespace

extern "C" int32_t adu_patcomp_like(AdfControlBlock *cb, DataValue *pattern, DataValue *escape,
                                    uint32_t flags, SEA_CTX *sea)
{
    if (sea == nullptr || sea->pattern == nullptr || pattern == nullptr)
        return aduErrorFcn(cb, E_AD9999_INTERNAL, kUnit, __LINE__, 0);
    Compiler k;
    k.sea = sea;
    pat_bld_init(cb, sea, &k.b, flags);
    const int32_t s = compile(k, cb, pattern, escape, flags);
    if (s != 0) sea->flags |= SEA_NO_MATCH;
    return s;
}
