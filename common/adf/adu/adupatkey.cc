// Index keys from compiled patterns: a low and a high key of the column's
// type that enclose every value a LIKE pattern can match (RangeKey), or
// AllMatch when the pattern gives no useful bound.  Three builders: bytes
// (8-bit and UTF-8 keys), UTF-16 code units, and collation elements (which
// map element bounds back to characters through the pattern's source
// text).  Every entry passes the request on to the builder that fits the
// pattern's hint word.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "adckey.h"
#include "adupat.h"
#include "adustr.h"
#include "aduucol.h"
#include "cm.h"
#include "me.h"

namespace {

// Unit name passed to aduErrorFcn with each internal-error report, together with the line and a
// short tag naming the check that failed.
constexpr char kUnit[] = "common/adf/adu/adupatkey";

// The three key builders; setup picks one from the pattern's hint word, and it can differ from the
// builder of the entry that was called.
enum Builder { kBytes, kUnits, kElements };

// Reads the i-th 16-bit word of p in native byte order through memcpy, so p need not be aligned;
// word(p, 3) reads bytes 6 and 7.
uint16_t word(const uint8_t *p, int64_t i)
{
    uint16_t w;
    std::memcpy(&w, p + 2 * i, 2);
    return w;
}

uint16_t get16(const uint8_t *p)
{
    uint16_t w;
    std::memcpy(&w, p, 2);
    return w;
}

void put16(uint8_t *p, uint16_t w) { std::memcpy(p, &w, 2); }

// Folds a negative type code to its magnitude, so -21 and 21 are handled alike.
int32_t abs_type(const DataValue &v) { return v.db_datatype < 0 ? -v.db_datatype : v.db_datatype; }

// For these types the key data begins with a 2-byte count that the builders step over (off = 2)
// and write once the bounds are known.
bool counted_type(int32_t t) { return t == 21 || t == 37 || t == 41; }

// Collation codes for which build_bytes and build_elements produce UTF-8 keys even outside a UTF-8
// installation.
bool unicode_collation(int16_t c) { return c == 1 || c == 2 || c == 6 || c == 7 || c == 8; }

// The checks every entry makes, the null pattern, the program check and
// the choice of builder.  Returns -1 when the entry goes on itself, else
// the status to return.
int32_t setup(AdfControlBlock *cb, KeyBuildBlock *kb, Builder self, Builder *chosen)
{
    // Only the wording of the error text depends on this.
    const bool bytes = self == kBytes;
    if (kb->kb_op != ADC_OP_LIKE)
        return aduErrorFcn(cb, E_ADF9998_INTERNAL_TEXT, kUnit, __LINE__, 2, 0,
                           bytes ? "pat kbld op" : "patu kbld op");
    if (kb->kb_key.db_datatype != ADU_DT_PATTERN_ID)
        return aduErrorFcn(cb, E_ADF9998_INTERNAL_TEXT, kUnit, __LINE__, 2, 0,
                           bytes ? "pat kbld dt" : "patu kbld dt");
    // A null pattern returns success with no key written; only the code-unit entry also marks it
    // all-match, and the other entries leave kb_type as it was.
    if (kb->kb_key.db_data == nullptr) {
        if (self == kUnits) kb->kb_type = ADC_KALLMATCH;
        return 0;
    }
    // A stored pattern is checked before anything walks it.
    if (int32_t s = adu_pat_verify(cb, &kb->kb_key)) return s;
    // Word 3 of the program header holds the hints; UCS_BASIC wins over UNICODE_CE when both are
    // set, and neither means the byte builder, whichever entry was called.
    const uint16_t hint = word(static_cast<const uint8_t *>(kb->kb_key.db_data), 3);
    *chosen = (hint & AD_PAT_HINT_UCS_BASIC)    ? kUnits
              : (hint & AD_PAT_HINT_UNICODE_CE) ? kElements
                                                : kBytes;
    // -1 means entry must run the chosen builder; any status of zero or more is handed straight
    // back to the caller.
    return -1;
}

// One decoded instruction, as the builders see it.
struct Insn {
    int32_t op = 0;
    // Holds N when the opcode carries a number there; otherwise it holds the opcode's fixed count
    // class from ad_pat_opcodes.
    int32_t count = 0;  // N, else the count class
    int32_t m = 0;      // M, 0 when the opcode has none
    // Only set when the opcode has no numeric M and its tail kind is open.
    bool open = false;  // that many or more
    const uint8_t *data = nullptr;
    // Zero when the instruction has no operand data, so data may be null.
    int32_t len = 0;               // operand data bytes (literals, sets)
    // Filled only for bitmap-set opcodes, which decode re-reads from the instruction's bytes.
    int32_t base = 0, nbytes = 0;  // bitmaps
    // Where the following instruction starts; walkers continue from here.
    const uint8_t *next = nullptr;
};

// 0 decoded, else the alternative cannot be read further.
int32_t decode(const uint8_t *p, const uint8_t *end, Insn *in)
{
    const uint8_t *q = p;
    int32_t n = 0, m = 0, v = 0;
    const uint8_t *data = nullptr;
    // Any decode failure returns 1, and every walker then stops that alternative at the position
    // already reached.
    if (adu_pat_decode_within(&q, end, &n, &m, &v, &data, nullptr) != 0) return 1;
    const PatternOpcodeInfo &info = ad_pat_opcodes[*p];
    in->op = *p;
    in->count = info.n_kind == PAT_KIND_NUMBER ? n : info.count_class;
    in->m = info.m_kind == PAT_KIND_NUMBER ? m : 0;
    in->open = info.m_kind != PAT_KIND_NUMBER && info.tail_kind == PAT_TAIL_OPEN;
    in->next = q;
    in->data = data;
    // v is taken as the operand length only when decoding gave an operand pointer.
    in->len = data ? v : 0;
    // For bitmap sets the numbers are read again from just after the opcode byte: N and M are
    // skipped when the opcode has them, then the base and the bitmap's byte count are read.
    if (info.opnd_kind == PAT_KIND_BSET || info.opnd_kind == PAT_KIND_NBSET) {
        const uint8_t *o = p + 1;
        int32_t skip = 0;
        if (info.n_kind == PAT_KIND_NUMBER) adu_pat_num_read(&o, end, &skip);
        if (info.m_kind == PAT_KIND_NUMBER) adu_pat_num_read(&o, end, &skip);
        adu_pat_num_read(&o, end, &in->base);
        adu_pat_num_read(&o, end, &in->nbytes);
    }
    return 0;
}

// Opcodes every builder passes over without moving its key position.
bool skipped(int32_t op)
{
    return op == PAT_NOP || op == PAT_TRACE || op == PAT_NOTRACE || op == PAT_BOS ||
           op == PAT_EOS || op == PAT_BOM || op == PAT_EOM;
}

bool any_family(int32_t op) { return op >= PAT_ANY_1 && op <= PAT_ANY_N_M; }
bool set_family(int32_t op) { return op >= PAT_SET_1 && op <= PAT_SET_N_M; }
bool bset_family(int32_t op) { return op >= PAT_BSET_1 && op <= PAT_BSET_N_M; }
// The range runs up to PAT_NBSET_N_M, so negated bitmap sets fall in this family as well.
bool nset_family(int32_t op) { return op >= PAT_NSET_1 && op <= PAT_NBSET_N_M; }
bool find_lit(int32_t op)
{
    return op == PAT_FNDLIT || op == PAT_ENDLIT || op == PAT_FNDLITBM || op == PAT_ENDLITBM;
}
bool literal(int32_t op) { return op == PAT_LIT || op == PAT_LITBM; }

// The alternatives of a program: the code of each in turn.
struct Alternatives {
    // Program layout: word 0 is the total length in words, word 1 the number of alternatives, and
    // the first alternative starts at word 4; each alternative opens with its own length in words.
    const uint8_t *base;
    int32_t words, count, index = 4, n = 0;
    explicit Alternatives(const uint8_t *b) : base(b), words(word(b, 0)), count(word(b, 1)) {}
    bool next(const uint8_t **code, const uint8_t **end)
    {
        // Stops after the declared number of alternatives or at the end of the program, whichever
        // comes first.
        if (n >= count || index >= words) return false;
        // The length counts its own word: with index 4 and len 10, code runs from byte 10 to byte
        // 28 and the next alternative starts at word 14.
        const int32_t len = word(base, index);
        *code = base + 2 * index + 2;
        *end = base + 2 * (index + len);
        index += len;
        ++n;
        return true;
    }
};

// Fills the high key bytes [from, to) with the highest UTF-8 characters:
// whole groups F7 BF BF BF, the last one cut to the room left.
void high_utf8_fill(uint8_t *p, int32_t from, int32_t to)
{
    // F7 BF BF BF is the highest four-byte sequence whose lead byte utf8_len still accepts as four
    // bytes long.
    static const uint8_t kGroup[4] = {0xF7, 0xBF, 0xBF, 0xBF};
    while (to - from >= 4) {
        std::memcpy(p + from, kGroup, 4);
        from += 4;
    }
    // A remainder of one to three bytes gets the highest sequence of exactly that length; seven
    // bytes of room give F7 BF BF BF then EF BF BF.
    switch (to - from) {
        case 1: p[from] = 0x7F; break;
        case 2:
            p[from] = 0xDF;
            p[from + 1] = 0xBF;
            break;
        case 3:
            p[from] = 0xEF;
            p[from + 1] = 0xBF;
            p[from + 2] = 0xBF;
            break;
        default: break;
    }
}

int32_t utf8_len(uint8_t lead)
{
    // Bytes below C0, continuation bytes included, and bytes above F7 count as one byte.
    if (lead < 0xC0) return 1;
    if (lead <= 0xDF) return 2;
    if (lead <= 0xEF) return 3;
    if (lead <= 0xF7) return 4;
    return 1;
}

// ---- The byte builder ----

struct ByteKeys {
    // Both point just past any 2-byte count; npos is the number of key bytes after it.
    uint8_t *lo, *hi;
    // limit starts at npos and shrinks to the fewest bytes any alternative fixed; bytes from limit
    // on are opened up after the walk.
    int32_t npos, limit;
    bool utf8;
    bool wo_case;
    // Low byte placed at positions an any-character or negated-set instruction covers: 0x20 for
    // type 32, 0x01 for type 37, else 0.
    uint8_t fill;

    int32_t char_len(const uint8_t *p) const
    {
        if (utf8) return utf8_len(*p);
        // In a double-byte installation a byte flagged CM_A_DBL1 in the attribute table starts a
        // two-byte character.
        return (CM_isDBL && (CM_AttrTab[*p] & CM_A_DBL1)) ? 2 : 1;
    }
    // Upper-case form of one character into out; its length.
    int32_t upper(const uint8_t *p, int32_t len, uint8_t *out) const
    {
        // Single bytes are upper-cased through the case table only when flagged lower case;
        // multibyte characters outside UTF-8 are copied unchanged.
        if (len == 1) {
            out[0] = (CM_AttrTab[*p] & CM_A_LOWER) ? CM_CaseTab[*p] : *p;
            return 1;
        }
        if (!utf8) {
            std::memcpy(out, p, static_cast<size_t>(len));
            return len;
        }
        // A UTF-8 character goes through cmu_getutf8_toupper, whose result can have a different
        // length than the input.
        return cmu_getutf8_toupper(p, len, out, 0);
    }
    uint8_t upper_bound(uint8_t b) const
    {
        // In UTF-8 only ASCII a..z is folded, so the folded bound stays a single byte.
        if (utf8) return (b >= 'a' && b <= 'z') ? static_cast<uint8_t>(b - 'a' + 'A') : b;
        uint8_t out;
        upper(&b, 1, &out);
        return out;
    }
    // The first alternative sets the bounds; each later one only widens them, keeping every
    // alternative's values inside the range.
    void place(int32_t pos, uint8_t low, uint8_t high, bool first)
    {
        if (first) {
            lo[pos] = low;
            hi[pos] = high;
        } else {
            lo[pos] = std::min(lo[pos], low);
            hi[pos] = std::max(hi[pos], high);
        }
    }
};

enum Step { kGoOn, kEndAlt, kAllMatch };

// Runs a key builder's step over every instruction of every alternative;
// the limit keeps the fewest positions an alternative fixed. False when a
// step finds that every value matches.
template <typename Keys, typename StepFn>
bool walk_alternatives(const uint8_t *prog, Keys &k, StepFn step)
{
    Alternatives alts(prog);
    const uint8_t *code, *end;
    // first is true for the first alternative only, and each alternative starts again at key
    // position 0.
    for (bool first = true; alts.next(&code, &end); first = false) {
        int32_t pos = 0;
        Insn in;
        while (code < end && decode(code, end, &in) == 0) {
            const Step s = step(k, in, &pos, first);
            if (s == kAllMatch) return false;
            if (s == kEndAlt) break;
            code = in.next;
        }
        // An alternative that stopped early, even at position 0, cuts the fixed prefix for all
        // alternatives.
        k.limit = std::min(k.limit, pos);
    }
    return true;
}

Step byte_literal(ByteKeys &k, const Insn &in, int32_t *pos, bool first)
{
    // In the first alternative each literal character is copied into both keys; later alternatives
    // lower lo and raise hi character by character with memcmp.
    const uint8_t *q = in.data;
    int32_t rem = in.len;
    int32_t last_form = 0;
    while (rem > 0) {
        const int32_t cl = k.char_len(q);
        // A partial character at the end of the literal stops the loop, and the leftover rem then
        // ends the alternative.
        if (rem < cl) break;
        // A character that does not fit into the room before limit ends the alternative before it
        // is placed.
        if (k.limit - *pos < cl) return kEndAlt;
        uint8_t *lo = k.lo + *pos, *hi = k.hi + *pos;
        if (first) {
            std::memcpy(lo, q, static_cast<size_t>(cl));
            std::memcpy(hi, q, static_cast<size_t>(cl));
        } else {
            // When the character already at this position has a different length, bytewise
            // comparison would mix different characters, so the alternative ends.
            if (k.char_len(lo) != cl) return kEndAlt;
            if (std::memcmp(q, lo, static_cast<size_t>(cl)) < 0)
                std::memcpy(lo, q, static_cast<size_t>(cl));
            if (k.char_len(hi) != cl) return kEndAlt;
            if (std::memcmp(q, hi, static_cast<size_t>(cl)) > 0)
                std::memcpy(hi, q, static_cast<size_t>(cl));
        }
        // Without case, the upper-case form widens the bounds too, so both 'a' and 'A' at a
        // position fall inside.
        if (k.wo_case) {
            uint8_t form[8];
            last_form = k.upper(q, cl, form);
            // An upper-case form of another length cannot share the positions, so the alternative
            // ends.
            if (last_form != cl) return kEndAlt;
            if (std::memcmp(form, lo, static_cast<size_t>(cl)) < 0)
                std::memcpy(lo, form, static_cast<size_t>(cl));
            if (std::memcmp(form, hi, static_cast<size_t>(cl)) > 0)
                std::memcpy(hi, form, static_cast<size_t>(cl));
        }
        *pos += cl;
        q += cl;
        rem -= cl;
    }
    // In later alternatives the walk continues past a literal only when matching is without case
    // and the last character's upper form was one byte; an empty literal leaves last_form at 0 and
    // ends the alternative.
    if (!first && !(k.wo_case && last_form == 1)) return kEndAlt;
    return rem == 0 ? kGoOn : kEndAlt;
}

// Fills count positions with the bounds; ends the alternative when some
// are left over, for an open-ended instruction and after an M form.
Step byte_fill(ByteKeys &k, const Insn &in, int32_t *pos, uint8_t low, uint8_t high, bool first)
{
    // Example: count 3 with limit 10 and pos 8 places positions 8 and 9, leaves 1 and ends the
    // alternative; count 2 at pos 0 places 0 and 1 and continues unless open-ended or with an M.
    int32_t left = in.count;
    for (; left > 0 && *pos < k.limit; --left) k.place((*pos)++, low, high, first);
    if (left > 0 || in.open || in.m > 0) return kEndAlt;
    return kGoOn;
}

Step byte_insn(ByteKeys &k, const Insn &in, int32_t *pos, bool first)
{
    const int32_t op = in.op;
    if (skipped(op) || op == PAT_COMMENT) return kGoOn;
    // These give no fixed byte, so each covered position gets fill..0xFF; a find-literal counts as
    // zero positions, open-ended.
    if (any_family(op) || nset_family(op) || find_lit(op)) {
        Insn w = in;
        if (find_lit(op)) {
            w.count = 0;
            w.open = true;
        }
        // An open-ended instruction before any fixed position leaves no prefix to bound, so every
        // value matches.
        if (*pos == 0 && w.open) return kAllMatch;
        // UTF-8 keys get no byte-wise filler, so the alternative stops at the position reached.
        if (k.utf8) return kEndAlt;
        return byte_fill(k, w, pos, k.fill, 0xFF, first);
    }
    if (literal(op)) return byte_literal(k, in, pos, first);
    if (set_family(op)) {
        if (in.len <= 0) return kEndAlt;
        const uint8_t *d = in.data, *end = in.data + in.len;
        // A leading '-' is passed over for the low bound when more set data follows; high ends up
        // at the start of the last character.
        const uint8_t *low = (*d == '-' && in.len > 1) ? d + 1 : d;
        const uint8_t *high = d;
        for (const uint8_t *p = d; p < end; p += k.char_len(p)) high = p;
        for (const uint8_t *b : {low, high}) {
            // Bounds are only taken from single-byte characters; a UTF-8 lead byte or a
            // double-byte character ends the alternative.
            if (k.utf8 && *b >= 0xC0 && *b <= 0xF7) return kEndAlt;
            if (!k.utf8 && k.char_len(b) > 1) return kEndAlt;
        }
        uint8_t lb = *low, hb = *high;
        // Without case the bounds are widened to include the upper-case forms of both ends.
        if (k.wo_case) {
            lb = std::min(lb, k.upper_bound(lb));
            hb = std::max(hb, k.upper_bound(hb));
        }
        return byte_fill(k, in, pos, lb, hb, first);
    }
    if (bset_family(op)) {
        // The bitmap's members are base .. base + 8K - 1; the bound is
        // capped at the highest byte rather than wrapped.
        uint8_t lb = static_cast<uint8_t>(std::clamp(in.base, 0, 0xFF));
        // Example: base 0x41 with 4 bitmap bytes gives bounds 0x41 and 0x61; base 0xF0 with 4
        // bytes caps the high bound at 0xFF.
        uint8_t hb = static_cast<uint8_t>(std::clamp(in.base + 8 * in.nbytes, 0, 0xFF));
        if (k.wo_case) {
            lb = std::min(lb, k.upper_bound(lb));
            hb = std::max(hb, k.upper_bound(hb));
        }
        return byte_fill(k, in, pos, lb, hb, first);
    }
    // FINAL, the other instructions without operand, groups and branches.
    return kEndAlt;
}

int32_t build_bytes(AdfControlBlock *, KeyBuildBlock *kb)
{
    const uint8_t *prog = static_cast<const uint8_t *>(kb->kb_key.db_data);
    // Word 2 of the program header holds the pattern flags.
    const uint16_t flags = word(prog, 2);
    // With AD_PAT_BIGNORE set no bounds are built and every value is taken to match.
    if (flags & AD_PAT_BIGNORE) {
        kb->kb_type = ADC_KALLMATCH;
        return 0;
    }
    kb->kb_type = ADC_KRANGEKEY;
    // Without both key buffers the result is a range key with nothing written into them.
    if (kb->kb_low.db_data == nullptr || kb->kb_high.db_data == nullptr) return 0;
    const int32_t type = abs_type(kb->kb_low);
    const int32_t off = counted_type(type) ? 2 : 0;
    ByteKeys k{};
    k.lo = static_cast<uint8_t *>(kb->kb_low.db_data) + off;
    k.hi = static_cast<uint8_t *>(kb->kb_high.db_data) + off;
    // Never negative, even when db_length is shorter than the count prefix.
    k.npos = std::max(0, kb->kb_low.db_length - off);
    k.limit = k.npos;
    k.utf8 = CM_isUTF8 || unicode_collation(kb->kb_low.db_collation);
    k.wo_case = (flags & AD_PAT_WO_CASE) != 0;
    k.fill = type == 32 ? 0x20 : type == 37 ? 0x01 : 0x00;

    if (!walk_alternatives(prog, k, byte_insn)) {
        kb->kb_type = ADC_KALLMATCH;
        return 0;
    }

    // Bytes from limit to npos are opened up: zero in the low key, the highest bytes in the high
    // key.
    std::memset(k.lo + k.limit, 0, static_cast<size_t>(k.npos - k.limit));
    if (k.utf8) {
        high_utf8_fill(k.hi, k.limit, k.npos);
        // Both UTF-8 keys are given collation 7.
        kb->kb_low.db_collation = 7;
        kb->kb_high.db_collation = 7;
    } else {
        std::memset(k.hi + k.limit, 0xFF, static_cast<size_t>(k.npos - k.limit));
    }
    // The low key's count is the fixed prefix and the high key's is the full length; with npos 10
    // and limit 3 they are 3 and 10.
    if (off) {
        put16(k.lo - 2, static_cast<uint16_t>(k.limit));
        put16(k.hi - 2, static_cast<uint16_t>(k.npos));
    }
    // A high key sorting below the low key cannot bound a range, so the result falls back to
    // all-match.
    if (std::memcmp(k.hi, k.lo, static_cast<size_t>(k.npos)) < 0) kb->kb_type = ADC_KALLMATCH;
    return 0;
}

// ---- The code-unit builder ----

struct UnitKeys {
    uint8_t *lo, *hi;  // first position
    int32_t npos, limit;
    // Set once any position got a range rather than a single unit, or the walk met an instruction
    // it does not bound; it decides whether the last position is opened at the end.
    bool variable = false;
    uint16_t low(int32_t i) const { return get16(lo + 2 * i); }
    uint16_t high(int32_t i) const { return get16(hi + 2 * i); }
    void place(int32_t i, uint16_t l, uint16_t h, bool first)
    {
        if (first) {
            put16(lo + 2 * i, l);
            put16(hi + 2 * i, h);
        } else {
            put16(lo + 2 * i, std::min(low(i), l));
            put16(hi + 2 * i, std::max(high(i), h));
        }
    }
};

Step unit_fill(UnitKeys &k, const Insn &in, int32_t *pos, uint16_t l, uint16_t h, bool first)
{
    // A filled position is never a single fixed unit, so the key is marked variable.
    k.variable = true;
    int32_t left = in.count;
    for (; left > 0 && *pos < k.limit; --left) k.place((*pos)++, l, h, first);
    if (left > 0 || in.open || in.m > 0) return kEndAlt;
    return kGoOn;
}

Step unit_insn(UnitKeys &k, const Insn &in, int32_t *pos, bool first)
{
    const int32_t op = in.op;
    if (skipped(op) || op == PAT_COMMENT) return kGoOn;
    // Unlike the byte builder, FINAL and the other unbounded opcodes end the alternative without
    // changing the result further.
    if (op == PAT_FINAL) return kEndAlt;
    if (any_family(op) || nset_family(op) || find_lit(op)) {
        Insn w = in;
        if (find_lit(op)) {
            w.count = 0;
            w.open = true;
        }
        if (*pos == 0 && w.open) return kAllMatch;
        // Positions without a fixed unit take the full range 0x0000..0xFFFF.
        return unit_fill(k, w, pos, 0x0000, 0xFFFF, first);
    }
    if (literal(op)) {
        const int32_t units = in.len / 2;
        // Each literal unit is placed as its own low and high bound, up to limit.
        for (int32_t i = 0; i < units && *pos < k.limit; ++i) {
            const uint16_t u = get16(in.data + 2 * i);
            k.place((*pos)++, u, u, first);
        }
        // A literal with units ends the alternative after placing them; an empty literal lets the
        // walk go on.
        return units > 0 ? kEndAlt : kGoOn;
    }
    if (set_family(op)) {
        const int32_t units = in.len / 2;
        if (units <= 0) return kEndAlt;
        uint16_t l = get16(in.data);
        // A leading 0xFFFF word is passed over for the low bound when another unit follows it; the
        // high bound is the last unit of the data.
        if (l == 0xFFFF && units > 1) l = get16(in.data + 2);
        const uint16_t h = get16(in.data + 2 * (units - 1));
        return unit_fill(k, in, pos, l, h, first);
    }
    if (bset_family(op)) {
        const uint16_t l = static_cast<uint16_t>(std::clamp(in.base, 0, 0xFFFF));
        const uint16_t h = static_cast<uint16_t>(std::clamp(in.base + 8 * in.nbytes, 0, 0xFFFF));
        return unit_fill(k, in, pos, l, h, first);
    }
    k.variable = true;
    return kEndAlt;
}

int32_t build_units(AdfControlBlock *, KeyBuildBlock *kb)
{
    const uint8_t *prog = static_cast<const uint8_t *>(kb->kb_key.db_data);
    const uint16_t flags = word(prog, 2);
    // Case-insensitive or AD_PAT_BIGNORE patterns get no unit bounds.
    if (flags & (AD_PAT_WO_CASE | AD_PAT_BIGNORE)) {
        kb->kb_type = ADC_KALLMATCH;
        return 0;
    }
    kb->kb_type = ADC_KRANGEKEY;
    if (kb->kb_low.db_data == nullptr || kb->kb_high.db_data == nullptr) return 0;
    // Type 27 keys carry a 2-byte count; db_length 22 then leaves 10 units of key.
    const bool counted = abs_type(kb->kb_low) == 27;
    const int32_t off = counted ? 2 : 0;
    UnitKeys k{};
    k.lo = static_cast<uint8_t *>(kb->kb_low.db_data) + off;
    k.hi = static_cast<uint8_t *>(kb->kb_high.db_data) + off;
    k.npos = std::max(0, kb->kb_low.db_length / 2 - (counted ? 1 : 0));
    k.limit = k.npos;
    // Both counts are set to the full unit length before the walk, and the builder never changes
    // them afterwards.
    if (counted) {
        put16(k.lo - 2, static_cast<uint16_t>(k.npos));
        put16(k.hi - 2, static_cast<uint16_t>(k.npos));
    }
    if (!walk_alternatives(prog, k, unit_insn)) {
        kb->kb_type = ADC_KALLMATCH;
        return 0;
    }
    // When every alternative fixed all npos units with single values, the last unit is opened
    // anyway; with npos 4 and the literal "abcd", from is 3 and unit 3 becomes 0x0000..0xFFFF.
    const int32_t from = (k.limit < k.npos || k.variable) ? k.limit : k.npos - 1;
    for (int32_t i = std::max(0, from); i < k.npos; ++i) {
        put16(k.lo + 2 * i, 0x0000);
        put16(k.hi + 2 * i, 0xFFFF);
    }
    return 0;
}

// ---- The collation-element builder ----

struct Triple {
    // Three 16-bit weights, compared in order as a collation element.
    uint16_t w[3];
    bool operator<(const Triple &o) const
    {
        for (int i = 0; i < 3; ++i)
            if (w[i] != o.w[i]) return w[i] < o.w[i];
        return false;
    }
    bool operator==(const Triple &o) const
    {
        return w[0] == o.w[0] && w[1] == o.w[1] && w[2] == o.w[2];
    }
};

Triple triple_at(const uint8_t *p)
{
    Triple t;
    std::memcpy(t.w, p, 6);
    return t;
}

// The work area: element bounds, the characters found for a UTF-8 key and
// the expansion records of the source text.
struct ElementWork {
    static constexpr int32_t kLocalUnits = 4096;
    // Up to this many positions the work area lives in local; above it init asks for heap memory.
    static constexpr int32_t kLocalCap = 227;
    uint16_t local[kLocalUnits];
    uint16_t *area = local;
    bool owned = false;
    int32_t cap = 0;
    Triple *low = nullptr, *high = nullptr;
    uint16_t *low_ch = nullptr, *high_ch = nullptr;
    uint16_t *exp = nullptr, *exp_end = nullptr;

    // An allocation failure falls back to local with cap cut to kLocalCap, so fewer positions are
    // bounded rather than failing.
    void init(int32_t positions)
    {
        cap = positions;
        int64_t units = static_cast<int64_t>(kLocalUnits);
        if (cap > kLocalCap) {
            STATUS st = OK;
            // Six arrays of bounds, two of characters, and as much again
            // for the expansion of the source text.
            units = 11 * static_cast<int64_t>(cap);
            area = static_cast<uint16_t *>(
                QXMEreqmem(0, static_cast<size_t>(units) * sizeof(uint16_t), 0, &st));
            if (area) {
                owned = true;
            } else {
                area = local;
                cap = kLocalCap;
                units = kLocalUnits;
            }
        }
        // Layout: low and high triples take 3 cap units each, then low_ch and high_ch cap units
        // each, and the expansion records use the rest; with cap 300 they start at units 0, 900,
        // 1800, 2100 and 2400 of 3300.
        low = reinterpret_cast<Triple *>(area);
        high = low + cap;
        low_ch = area + 6 * cap;
        high_ch = low_ch + cap;
        exp = high_ch + cap;
        exp_end = area + units;
    }
    ~ElementWork()
    {
        // Only a heap area is freed; local needs nothing.
        if (owned) MEfree(area);
    }
    void place(int32_t i, const Triple &l, const Triple &h, bool first)
    {
        if (first) {
            low[i] = l;
            high[i] = h;
        } else {
            if (l < low[i]) low[i] = l;
            if (high[i] < h) high[i] = h;
        }
    }
};

struct ElementWalk {
    ElementWork *w;
    // Starts at the work area's cap and shrinks to the fewest element positions any alternative
    // bounded.
    int32_t limit;
    bool variable = false;
    // The first comment operand met, read later as the pattern's source text in 16-bit units;
    // source_units counts those units.
    const uint8_t *source = nullptr;
    int32_t source_units = 0;
};

// The triples of one set member at *p (a count 1..511 and that many
// triples, or one triple); advances *p.
void member_at(const uint8_t **p, const uint8_t *end, const uint8_t **first, int32_t *k)
{
    int32_t n = 1;
    const uint16_t u = get16(*p);
    // A leading word from 1 to 511 is a triple count; any other value is the first weight of a
    // single triple, so *p is not advanced past it.
    if (u >= 1 && u <= 511) {
        n = u;
        *p += 2;
    }
    *first = *p;
    *k = n;
    *p = std::min(end, *p + 6 * n);
}

Step element_insn(ElementWalk &x, const Insn &in, int32_t *pos, bool first)
{
    const int32_t op = in.op;
    if (skipped(op)) return kGoOn;
    if (op == PAT_COMMENT) {
        // The element builder keeps only the first comment it meets as the source text.
        if (!x.source) {
            x.source = in.data;
            x.source_units = static_cast<uint16_t>(in.len / 2);
        }
        return kGoOn;
    }
    if (op == PAT_FINAL) return kEndAlt;
    ElementWork &w = *x.w;
    if (literal(op)) {
        const int32_t n = in.len / 6;
        int32_t i = 0;
        for (; i < n && *pos < x.limit; ++i) {
            const Triple t = triple_at(in.data + 6 * i);
            w.place((*pos)++, t, t, first);
        }
        // The walk goes on only when every triple of the literal found room.
        return i == n ? kGoOn : kEndAlt;
    }
    if (set_family(op)) {
        const uint8_t *p = in.data, *end = in.data + in.len;
        // Up to three leading 0xFFFF words are stepped over before the first member, which gives
        // the low bound.
        for (int skip = 0; skip < 3 && end - p >= 2 && get16(p) == 0xFFFF; ++skip) p += 2;
        if (end - p < 6) return kEndAlt;
        const uint8_t *low_first = nullptr, *high_first = nullptr;
        int32_t low_k = 0, high_k = 0;
        member_at(&p, end, &low_first, &low_k);
        // The last member of the data, the high end of a final range.
        const uint8_t *q = in.data;
        while (end - q >= 2) {
            // A 0xFFFF word marks a range; both of its ends are read, so high_first ends on the
            // last member of the data.
            if (get16(q) == 0xFFFF) {
                q += 2;
                if (end - q < 2) break;
                member_at(&q, end, &high_first, &high_k);
                if (end - q < 2) break;
            }
            member_at(&q, end, &high_first, &high_k);
        }
        x.variable = true;
        // The low and high members are paired triple by triple, so they need the same triple
        // count.
        if (high_first == nullptr || low_k != high_k) return kEndAlt;
        int32_t r = 0;
        for (; r < in.count && *pos < x.limit; ++r) {
            // A repetition that does not fit whole ends the alternative; earlier repetitions stay
            // placed.
            if (x.limit - *pos < low_k) return kEndAlt;
            for (int32_t j = 0; j < low_k; ++j)
                w.place((*pos)++, triple_at(low_first + 6 * j), triple_at(high_first + 6 * j),
                        first);
        }
        return (r < in.count || in.open || in.m > 0) ? kEndAlt : kGoOn;
    }
    if (any_family(op) || nset_family(op) || bset_family(op) || find_lit(op)) {
        Insn v = in;
        if (find_lit(op)) {
            v.count = 0;
            v.open = true;
        }
        if (*pos == 0 && v.open) return kAllMatch;
        static const Triple kZero{{0, 0, 0}}, kTop{{0xFFFF, 0xFFFF, 0xFFFF}};
        // Each counted character takes three element positions, each set to the full weight range
        // with first forced true.
        int64_t left = 3 * static_cast<int64_t>(v.count);
        for (; left > 0 && *pos < x.limit; --left) w.place((*pos)++, kZero, kTop, true);
        x.variable = true;
        return (left > 0 || v.open || v.m > 0) ? kEndAlt : kGoOn;
    }
    x.variable = true;
    return kEndAlt;
}

// UTF-16 characters into UTF-8 bytes, whole characters while they fit.
int32_t to_utf8(const uint16_t *u, int32_t n, uint8_t *out, int32_t room)
{
    int32_t o = 0;
    for (int32_t i = 0; i < n; ++i) {
        uint32_t c = u[i];
        // A high surrogate followed by a low one is joined into one code point; any other
        // surrogate is encoded on its own as three bytes.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (u[i + 1] - 0xDC00);
            ++i;
        }
        uint8_t b[4];
        int32_t len;
        if (c < 0x80) {
            b[0] = static_cast<uint8_t>(c);
            len = 1;
        } else if (c < 0x800) {
            b[0] = static_cast<uint8_t>(0xC0 | (c >> 6));
            b[1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
            len = 2;
        } else if (c < 0x10000) {
            b[0] = static_cast<uint8_t>(0xE0 | (c >> 12));
            b[1] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
            b[2] = static_cast<uint8_t>(0x80 | (c & 0x3F));
            len = 3;
        } else {
            b[0] = static_cast<uint8_t>(0xF0 | (c >> 18));
            b[1] = static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F));
            b[2] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
            b[3] = static_cast<uint8_t>(0x80 | (c & 0x3F));
            len = 4;
        }
        // Stops at the first character that does not fit whole, so the output always ends on a
        // character boundary; U+00E9 becomes C3 A9.
        if (room - o < len) break;
        std::memcpy(out + o, b, static_cast<size_t>(len));
        o += len;
    }
    return o;
}

int32_t build_elements(AdfControlBlock *cb, KeyBuildBlock *kb)
{
    const uint8_t *prog = static_cast<const uint8_t *>(kb->kb_key.db_data);
    const uint16_t flags = word(prog, 2);
    if (flags & (AD_PAT_WO_CASE | AD_PAT_BIGNORE)) {
        kb->kb_type = ADC_KALLMATCH;
        return 0;
    }
    kb->kb_type = ADC_KRANGEKEY;
    if (kb->kb_low.db_data == nullptr || kb->kb_high.db_data == nullptr) return 0;
    const int32_t type = abs_type(kb->kb_low);
    const int32_t len = kb->kb_low.db_length;
    bool utf8 = false;
    int32_t off = 0, npos;
    // Type 27 has a 2-byte count and 16-bit units, type 26 units with no count, UTF-8 keys count
    // bytes, and other types count 16-bit units.
    if (type == 27) {
        off = 2;
        npos = len / 2 - 1;
    } else if (type == 26) {
        npos = len / 2;
    } else if (CM_isUTF8 || unicode_collation(kb->kb_low.db_collation)) {
        utf8 = true;
        off = counted_type(type) ? 2 : 0;
        // The byte count is kept even: a counted UTF-8 key with db_length 11 leaves (5 - 1) * 2 =
        // 8 bytes.
        npos = (len / 2 - (off ? 1 : 0)) * 2;
    } else {
        npos = len / 2;
    }
    npos = std::max(0, npos);
    uint8_t *lo = static_cast<uint8_t *>(kb->kb_low.db_data) + off;
    uint8_t *hi = static_cast<uint8_t *>(kb->kb_high.db_data) + off;
    if (type == 27) {
        put16(lo - 2, static_cast<uint16_t>(npos));
        put16(hi - 2, static_cast<uint16_t>(npos));
    }

    ElementWork w;
    w.init(npos);
    // The walk is bounded by the work area's cap, which is below npos when allocation fell back to
    // local.
    ElementWalk x{&w, w.cap};
    int32_t walked = 0;  // positions the walk bounded
    // Only a program with at least one alternative and words beyond the header is walked;
    // otherwise no element bounds exist.
    if (word(prog, 1) != 0 && word(prog, 0) > 4) {
        Alternatives alts(prog);
        const uint8_t *code, *end;
        for (bool first = true; alts.next(&code, &end); first = false) {
            int32_t pos = 0;
            Insn in;
            while (code < end && decode(code, end, &in) == 0) {
                const Step s = element_insn(x, in, &pos, first);
                if (s == kAllMatch) {
                    kb->kb_type = ADC_KALLMATCH;
                    return 0;
                }
                // After an alternative ends early, the rest of it is scanned only for a comment,
                // and only while no source text has been found.
                if (s == kEndAlt) {
                    // The source text may stand further on.
                    for (code = in.next; !x.source && code < end;) {
                        if (decode(code, end, &in) != 0) break;
                        if (in.op == PAT_COMMENT) {
                            x.source = in.data;
                            x.source_units = static_cast<uint16_t>(in.len / 2);
                        }
                        code = in.next;
                    }
                    break;
                }
                code = in.next;
            }
            x.limit = std::min(x.limit, pos);
        }
        // walked is how many element positions every alternative bounded; matches never looks past
        // it.
        walked = x.limit;
    }

    int32_t limit = x.limit;
    // With no source text the element bounds cannot be mapped back to characters, so no character
    // position is bounded.
    if (!x.source) {
        kb->kb_type = ADC_KALLMATCH;
        limit = 0;
    } else {
        // The expansion records of the source text, as far as the area
        // holds them; a character beyond cannot be found.
        int32_t nsrc = 0;
        uint16_t *rec = w.exp;
        uint16_t src[1];
        for (int32_t u = 0; u < x.source_units; ++u) {
            std::memcpy(src, x.source + 2 * u, 2);
            uint32_t b = 0;
            // Each source unit is expanded on its own; a zero length from adu_pat_MakeCElen ends
            // the records there.
            if (int32_t s = adu_pat_MakeCElen(cb, src, src + 1, &b, flags)) return s;
            if (b == 0) break;
            // Room for the record, never less than the longest expansion
            // a character can have.
            if (w.exp_end - rec < 1 + std::max<int64_t>(static_cast<int64_t>(b) / 2, 3 * 18)) break;
            const uint16_t *c = src;
            uint16_t *o = rec + 1;
            if (int32_t s = adu_pat_MakeCEchar(cb, &c, src + 1, &o, flags)) return s;
            // Each record is one word holding its triple count, followed by the triples
            // themselves.
            rec[0] = static_cast<uint16_t>((o - (rec + 1)) / 3);
            rec = o;
            ++nsrc;
        }
        // Mapping: the i-th key position from the source characters from
        // the i-th on, each matching when its triples equal the bounds.
        auto matches = [&](const uint16_t *r, int32_t i, const Triple *side) {
            const int32_t k = r[0];
            // A character with no elements matches any position.
            if (k == 0) return true;
            if (i + k > walked) return false;
            for (int32_t t = 0; t < k; ++t)
                if (!(triple_at(reinterpret_cast<const uint8_t *>(r + 1 + 3 * t)) == side[i + t]))
                    return false;
            return true;
        };
        int32_t i = 0;
        const uint16_t *start = w.exp;  // record of source character i
        // Position i is mapped from source characters i onward: lc is the first whose triples
        // equal the low bounds there, hc the first equal to the high bounds.
        for (; i < limit; ++i) {
            if (i == nsrc) break;
            int32_t lc = -1, hc = -1;
            const uint16_t *r = start;
            for (int32_t j = i; j < nsrc && (lc < 0 || hc < 0); ++j) {
                if (lc < 0 && matches(r, i, w.low)) lc = get16(x.source + 2 * j);
                if (hc < 0 && matches(r, i, w.high)) hc = get16(x.source + 2 * j);
                r += 1 + 3 * r[0];
            }
            // When neither side matches, mapping stops at i; when only one does, the other side
            // gets 0x0000 or 0xFFFF.
            if (lc < 0 && hc < 0) break;
            const uint16_t l = static_cast<uint16_t>(lc < 0 ? 0x0000 : lc);
            const uint16_t h = static_cast<uint16_t>(hc < 0 ? 0xFFFF : hc);
            if (utf8) {
                w.low_ch[i] = l;
                w.high_ch[i] = h;
            } else {
                put16(lo + 2 * i, l);
                put16(hi + 2 * i, h);
            }
            // start moves to the record of source character i + 1 for the next position.
            start += 1 + 3 * start[0];
        }
        limit = i;
        // As in build_units, a fully mapped key with no variable instruction has its last position
        // opened.
        if (limit >= npos && !x.variable) limit = npos - 1;
    }
    limit = std::max(0, std::min(limit, npos));

    if (!utf8) {
        for (int32_t i = limit; i < npos; ++i) {
            put16(lo + 2 * i, 0x0000);
            put16(hi + 2 * i, 0xFFFF);
        }
        return 0;
    }
    // A UTF-8 result starts as all-match and becomes a range key only when the high key ends up
    // above the low key.
    kb->kb_type = ADC_KALLMATCH;
    const int32_t hlen = to_utf8(w.high_ch, limit, hi, npos);
    int32_t nlow = limit;
    while (nlow > 0 && w.low_ch[nlow - 1] == 0) --nlow;
    int32_t llen;
    if (nlow == 0) {
        lo[0] = 0x01;
        llen = npos > 0 ? 1 : 0;
    } else {
        llen = to_utf8(w.low_ch, nlow, lo, npos);
    }
    // Step over the converted characters, then the tails.
    auto stepped = [&](const uint8_t *p, int32_t n) {
        int32_t o = 0;
        while (o < n) o += utf8_len(p[o]);
        return std::min(o, npos);
    };
    high_utf8_fill(hi, stepped(hi, hlen), npos);
    const int32_t lfrom = stepped(lo, llen);
    std::memset(lo + lfrom, 0, static_cast<size_t>(npos - lfrom));
    // The low key's count is the length of its converted characters, and the high key's is the
    // full length.
    if (off) {
        put16(lo - 2, static_cast<uint16_t>(llen));
        put16(hi - 2, static_cast<uint16_t>(npos));
    }
    if (std::memcmp(hi, lo, static_cast<size_t>(npos)) > 0) kb->kb_type = ADC_KRANGEKEY;
    return 0;
}

int32_t run(AdfControlBlock *cb, KeyBuildBlock *kb, Builder b)
{
    switch (b) {
        case kUnits: return build_units(cb, kb);
        case kElements: return build_elements(cb, kb);
        // kBytes, and any other value, runs the byte builder.
        default: return build_bytes(cb, kb);
    }
}

int32_t entry(AdfControlBlock *cb, KeyBuildBlock *kb, Builder self)
{
    // Starts as the entry's own builder; setup replaces it with the one the hint word names.
    Builder chosen = self;
    const int32_t s = setup(cb, kb, self, &chosen);
    if (s >= 0) return s;
    return run(cb, kb, chosen);
}

}  // namespace

// The three entries differ only in the builder passed as self, which sets the error text and
// whether a null pattern is marked all-match; the builder that runs comes from the hint word.
extern "C" int32_t adu_patcomp_kbld(AdfControlBlock *cb, KeyBuildBlock *kb)
{
    return entry(cb, kb, kBytes);
}

extern "C" int32_t adu_patcomp_kbld_uni(AdfControlBlock *cb, KeyBuildBlock *kb)
{
    return entry(cb, kb, kUnits);
}

extern "C" int32_t adu_patcomp_kbld_uniCE(AdfControlBlock *cb, KeyBuildBlock *kb)
{
    return entry(cb, kb, kElements);
}
