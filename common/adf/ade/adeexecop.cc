// The expression operators the interpreter performs itself: the logical
// connectives, branches and exits, moving and describing values, ordering
// comparisons, list searches, the pattern escape, key building, aggregates
// through their routines, averages and the scalar-subquery check.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "adc.h"
#include "adckey.h"
#include "ade.h"
#include "adeint.h"
#include "adf.h"
#include "aduagg.h"
#include "aducol.h"
#include "aduquel.h"
#include "adustr.h"
#include "aduucore.h"
#include "cm.h"
#include "cv.h"
#include "mh.h"
#include "st.h"

namespace {

// Passed to aduErrorFcn as the unit name for every error raised through fail and missing_routine.
constexpr const char *kUnit = "adeexecop.cc";

// Reads a T starting off bytes past p through memcpy, so state fields and operands need no
// alignment.
template <typename T> T load(const void *p, int64_t off = 0)
{
    T v;
    std::memcpy(&v, static_cast<const unsigned char *>(p) + off, sizeof v);
    return v;
}

template <typename T> void store(void *p, T v, int64_t off = 0)
{
    std::memcpy(static_cast<unsigned char *>(p) + off, &v, sizeof v);
}

// Raises code with no extra message arguments and returns aduErrorFcn's status for the caller to
// pass up.
int32_t fail(AdfControlBlock *cb, int32_t code, int32_t line)
{
    return aduErrorFcn(cb, code, kUnit, line, 0);
}

bool ok_or_warn(int32_t st) { return st == STATUS_OK || st == STATUS_WARN; }

// A value is NULL only when the operand is nullable, has at least one byte, and has ADF_NULL_BIT
// set in its last byte.
bool is_null(const ExprOperand &o, const unsigned char *a)
{
    return o.opr_dt < 0 && o.opr_len >= 1 && (a[o.opr_len - 1] & ADF_NULL_BIT);
}

// The operand described without its null byte.
ExprOperand stripped(ExprOperand o)
{
    // A nullable length of 5 becomes 4. A length of 0 stays 0, so the result never goes negative.
    if (o.opr_dt < 0) {
        o.opr_dt = adf_base_type(o.opr_dt);
        if (o.opr_len > 0) --o.opr_len;
    }
    return o;
}

DataValue dv_of(const ExprOperand &o, unsigned char *a)
{
    DataValue d;
    ad0_opr2dv(&o, a, &d);
    return d;
}

bool utf8_install() { return CM_isUTF8 != 0; }
// False in a UTF-8 install even when CM_isDBL is set, so only one of the two install kinds is ever
// true.
bool double_byte_install() { return CM_isDBL != 0 && CM_isUTF8 == 0; }

// Widths 8, 4 and 2 are read as signed integers and any other length as one signed byte, all
// widened so mixed widths compare by value.
int64_t read_int(const unsigned char *a, int32_t len)
{
    switch (len) {
        case 8: return load<int64_t>(a);
        case 4: return load<int32_t>(a);
        case 2: return load<int16_t>(a);
        default: return static_cast<int8_t>(a[0]);
    }
}

double read_float(const unsigned char *a, int32_t len)
{
    return len == 4 ? static_cast<double>(load<float>(a)) : load<double>(a);
}

// Returns -1, 0 or 1. Comparing the values instead of subtracting them avoids int64_t overflow.
int32_t sign_of(int64_t a, int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

// ---- Control of the run --------------------------------------------------------

// A branch target: the low 32 bits of operand 0's address.
int32_t target_of(const AdeStep &s)
{
    // The address slot of a branch carries an instruction offset rather than a pointer, so it is
    // narrowed through uintptr_t.
    return static_cast<int32_t>(reinterpret_cast<uintptr_t>(s.addr[0]));
}

// Continues at the target, or ends the run (normally, or early for
// exits) when it lies beyond the segment's last instruction.
void go_to(const AdeRun &run, AdeStep &s, int32_t end_kind)
{
    const int32_t t = target_of(s);
    // A target equal to seg_last is still a jump; only offsets past it end the run, with the end
    // kind the caller chose.
    if (t > run.seg_last)
        s.end = end_kind;
    else
        s.jump = t;
}

// Runs only when the condition is TRUE. It follows the chain of instruction heads from s.next,
// where each head holds the next offset as an int32 and the opcode as an int16 at byte 4. It
// resumes after the first ADE_EXIT_UNLESS_TRUE, or ends the run normally when there is none or it
// is the last.
int32_t skip_past_exit(AdeRun &run, AdeStep &s)
{
    if (run.condition != ADE_TRUE) return STATUS_OK;
    int32_t at = s.next;
    while (at != -1) {
        // Every offset must lie past the segment header and leave room for a whole instruction
        // head within run.used before its fields are read.
        if (at < ADE_HEADER_SIZE || int64_t{at} + ADE_INSTR_HEAD_SIZE > run.used)
            return ade_internal(run.cb, "adex chain", __LINE__);
        const int32_t next = load<int32_t>(run.cx, at);
        // Offsets must strictly increase, so the walk cannot loop and ends within run.used.
        if (next != -1 && next <= at) return ade_internal(run.cb, "adex chain", __LINE__);
        if (load<int16_t>(run.cx, at + 4) == ADE_EXIT_UNLESS_TRUE) {
            if (next == -1)
                s.end = 1;
            else
                s.jump = next;
            return STATUS_OK;
        }
        at = next;
    }
    s.end = 1;
    return STATUS_OK;
}

// ---- Ordering comparison -----------------------------------------------------

struct Text {
    // A view of a value's characters: p is not owned, and n counts bytes.
    const unsigned char *p;
    int64_t n;
};

// Characters of a char, varchar or text operand (stripped).
int32_t text_of(AdeRun &run, const ExprOperand &o, const unsigned char *a, Text *t)
{
    // Types 21, 37, 24 and 41 start with a 2-byte count; other types use their whole length. With
    // opr_len 10, a count up to 8 is accepted if it is also within max_string_length.
    const int16_t dt = adf_base_type(o.opr_dt);
    if (dt == 21 || dt == 37 || dt == 24 || dt == 41) {
        const uint16_t count = load<uint16_t>(a);
        if (o.opr_len < 2 || count > run.cb->max_string_length || int32_t{count} > o.opr_len - 2)
            return fail(run.cb, ADE_ERR_COUNT_TOO_LONG, __LINE__);
        *t = Text{a + 2, count};
    } else {
        *t = Text{a, o.opr_len > 0 ? o.opr_len : 0};
    }
    return STATUS_OK;
}

// Blank-padded comparison: after equal common bytes, blanks in the longer value's tail are
// skipped. The first non-blank byte below 0x21 makes the longer value smaller, and any other byte
// makes it larger. For example, "ab" equals "ab  ", but against "ab\t" the tab makes "ab" the
// greater.
int32_t padded(const Text &x, const Text &y)
{
    const int64_t common = x.n < y.n ? x.n : y.n;
    const int c = common > 0 ? std::memcmp(x.p, y.p, static_cast<size_t>(common)) : 0;
    if (c != 0) return c < 0 ? -1 : 1;
    const Text &longer = x.n > y.n ? x : y;
    const int32_t longer_sign = x.n > y.n ? 1 : -1;
    for (int64_t i = common; i < longer.n; ++i) {
        if (longer.p[i] == 0x20) continue;
        return longer.p[i] < 0x21 ? -longer_sign : longer_sign;
    }
    return 0;
}

// Collations that text_walk treats as UTF-8 even in an install that is not UTF-8.
bool utf8_collation(int16_t c) { return c == 1 || c == 2 || c == 6 || c == 7 || c == 8; }

// In UTF-8 the lead byte sets the length: 0xC3 gives 2 and 0xE2 gives 3, while continuation bytes
// and bytes from 0xF8 count as 1. In a double-byte install, a CM_A_DBL1 byte starts a 2-byte
// character. The clamp to left stops a truncated character from running past the end.
int64_t char_len(const unsigned char *p, int64_t left, bool utf8)
{
    int64_t n = 1;
    if (utf8) {
        const unsigned char b = p[0];
        n = b <= 0xBF ? 1 : b <= 0xDF ? 2 : b <= 0xEF ? 3 : b < 0xF8 ? 4 : 1;
    } else if (double_byte_install() && (CM_AttrTab[p[0]] & CM_A_DBL1)) {
        n = 2;
    }
    return n < left ? n : left;  // never past the end
}

// Text compared character by character, without blank padding.
int32_t text_walk(const Text &x, const Text &y, bool utf8)
{
    int64_t i = 0, j = 0;
    while (i < x.n && j < y.n) {
        const int64_t a = char_len(x.p + i, x.n - i, utf8);
        const int64_t b = char_len(y.p + j, y.n - j, utf8);
        const int64_t m = a < b ? a : b;
        const int c = std::memcmp(x.p + i, y.p + j, static_cast<size_t>(m));
        if (c != 0) return c < 0 ? -1 : 1;
        if (a != b) return a < b ? -1 : 1;
        i += a;
        j += b;
    }
    const int64_t d = (x.n - i) - (y.n - j);
    return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

int32_t lexcomp(AdeRun &run, const ExprOperand &a, unsigned char *pa, const ExprOperand &b,
                unsigned char *pb, int32_t *r)
{
    DataValue x = dv_of(a, pa), y = dv_of(b, pb);
    return adu_lexcomp(run.cb, run.quel_mode, &x, &y, r);
}

// Compares two stripped operands by operand 0's datatype.
int32_t order_compare(AdeRun &run, const ExprOperand &a, unsigned char *pa, const ExprOperand &b,
                      unsigned char *pb, int32_t *r)
{
    AdfControlBlock *cb = run.cb;
    const int16_t dt = adf_base_type(a.opr_dt);
    // In a UTF-8 install, types 20, 21, 32 and 37 use adu_lexcomp unless either operand has
    // collation 7.
    const bool lex = utf8_install() && a.opr_collation != 7 && b.opr_collation != 7;
    // Null when no byte collation is set; it then steers types 20, 21, 32 and 37 to their other
    // paths.
    const auto *table = reinterpret_cast<const ByteCollationTable *>(cb->byte_collation);
    switch (dt) {
        // Each operand is read at its own length, so widths may differ between the two sides.
        case 30: *r = sign_of(read_int(pa, a.opr_len), read_int(pb, b.opr_len)); return STATUS_OK;
        case 31:
        // A NaN on either side is neither less nor greater, so it compares equal to everything
        // here.
        case 5: {
            const double x = read_float(pa, a.opr_len), y = read_float(pb, b.opr_len);
            *r = x < y ? -1 : (x > y ? 1 : 0);
            return STATUS_OK;
        }
        case 20:
        case 21: {
            if (lex) return lexcomp(run, a, pa, b, pb, r);
            // A byte collation table, or a double-byte install, sends these types to adc_compare;
            // otherwise the blank-padded byte comparison is used.
            if (table != nullptr || double_byte_install()) {
                DataValue x = dv_of(a, pa), y = dv_of(b, pb);
                return adc_compare(cb, &x, &y, r);
            }
            return ade_padded_compare(&run, &a, pa, &b, pb, r);
        }
        case 32: {
            if (lex) return lexcomp(run, a, pa, b, pb, r);
            const int32_t na = a.opr_len > 0 ? a.opr_len : 0, nb = b.opr_len > 0 ? b.opr_len : 0;
            // With a collation table, adugcmp runs in mode 2 over the whole lengths. Without one,
            // the routine in the ST_CCOMPARE slot is used, and an empty slot is an internal error.
            if (table != nullptr) {
                *r = adugcmp(table, 2, pa, pa + na, pb, pb + nb);
                return STATUS_OK;
            }
            auto f = reinterpret_cast<ST_CCOMPARE_FUNC>(ST_fvp[ST_SLOT_CCOMPARE]);
            if (f == nullptr) return ade_internal(cb, "adex ccompare", __LINE__);
            *r = f(reinterpret_cast<const char *>(pa), na, reinterpret_cast<const char *>(pb), nb);
            return STATUS_OK;
        }
        case 26:
        case 27: {
            const int16_t bt = adf_base_type(b.opr_dt);
            if (bt != 26 && bt != 27) return ade_internal(cb, "adex nvtype", __LINE__);
            auto units = [&](const ExprOperand &o, unsigned char *p, const uint16_t **s,
                             int64_t *n) -> int32_t {
                // Type 26 has no prefix, and its length is halved to count 16-bit units. Type 27
                // carries a count of units after a 2-byte prefix, so an opr_len of 12 allows up to
                // 5 units.
                if (adf_base_type(o.opr_dt) == 26) {
                    *s = reinterpret_cast<const uint16_t *>(p);
                    *n = o.opr_len > 0 ? o.opr_len / 2 : 0;
                    return STATUS_OK;
                }
                const uint16_t count = load<uint16_t>(p);
                if (o.opr_len < 2 || count > cb->max_string_length ||
                    2 * int64_t{count} > o.opr_len - 2)
                    return fail(cb, ADE_ERR_COUNT_TOO_LONG, __LINE__);
                *s = reinterpret_cast<const uint16_t *>(p + 2);
                *n = count;
                return STATUS_OK;
            };
            const uint16_t *sa = nullptr, *sb = nullptr;
            int64_t na = 0, nb = 0;
            int32_t st;
            if ((st = units(a, pa, &sa, &na)) != STATUS_OK) return st;
            if ((st = units(b, pb, &sb, &nb)) != STATUS_OK) return st;
            // Operand 1's collation decides, and -1 is replaced by 1.
            const int16_t col = b.opr_collation == -1 ? int16_t{1} : b.opr_collation;
            return aduucmp(cb, 1, sa, sa + na, sb, sb + nb, r, col);
        }
        case 37: {
            if (lex) return lexcomp(run, a, pa, b, pb, r);
            Text x, y;
            int32_t st;
            if ((st = text_of(run, a, pa, &x)) != STATUS_OK) return st;
            if ((st = text_of(run, b, pb, &y)) != STATUS_OK) return st;
            // With a table, adugcmp runs in mode 0 on the counted text. Otherwise text_walk steps
            // by UTF-8 characters if the install is UTF-8 or operand 0's collation is one of
            // utf8_collation's.
            if (table != nullptr) {
                *r = adugcmp(table, 0, x.p, x.p + x.n, y.p, y.p + y.n);
                return STATUS_OK;
            }
            *r = text_walk(x, y, utf8_install() || utf8_collation(a.opr_collation));
            return STATUS_OK;
        }
        default: {
            DataValue x = dv_of(a, pa), y = dv_of(b, pb);
            // Operand 1 is retyped as operand 0, so adc_compare reads both values by operand 0's
            // datatype.
            y.db_datatype = x.db_datatype;
            return adc_compare(cb, &x, &y, r);
        }
    }
}

int32_t ordering(AdeRun &run, AdeStep &s)
{
    ExprExecBlock *xb = run.xb;
    // Cleared first, so two equal values, or two NULLs under the sort compare, report 0.
    xb->xb_compare = 0;
    if (s.count < 2) return ade_internal(run.cb, "adex nops", __LINE__);
    // With four operands each value is followed by its descriptor.
    const int32_t second = s.count >= 4 ? 2 : 1;
    const ExprOperand &a = s.ops[0], &b = s.ops[second];
    const bool na = is_null(a, s.addr[0]), nb = is_null(b, s.addr[second]);
    if (s.opcode == ADE_ORDER_COMPARE) {
        if (na || nb) {
            // Under ADE_ORDER_COMPARE, any NULL ends the step sequence with a NULL code in
            // xb_compare and no comparison.
            xb->xb_compare =
                na ? (nb ? ADE_CMP_BOTH_NULL : ADE_CMP_FIRST_NULL) : ADE_CMP_SECOND_NULL;
            s.end = 3;
            return STATUS_OK;
        }
    } else {
        // Under the sort compare, two NULLs are equal and the run goes on. A single NULL sorts
        // after the other value: 1 when the first is NULL, -1 when the second is.
        if (na && nb) return STATUS_OK;
        if (na || nb) {
            xb->xb_compare = na ? 1 : -1;
            s.end = 3;
            return STATUS_OK;
        }
    }
    int32_t r = 0;
    const int32_t st = order_compare(run, stripped(a), s.addr[0], stripped(b), s.addr[second], &r);
    if (!ok_or_warn(st)) return st;
    if (r != 0) {
        xb->xb_compare = r < 0 ? -1 : 1;
        // The first difference ends the sequence unless the session asks to compare all keys. An
        // equal result leaves xb_compare at 0 and lets the next step compare further.
        if (!(run.cb->session_flags & ADE_SESS_COMPARE_ALL)) s.end = 3;
    }
    return st;
}

// ---- List search ------------------------------------------------------------------

int32_t list_search(AdeRun &run, AdeStep &s)
{
    // Operand 0 is the probe, and operands 1 to n-1 form the list. The range [low, high) is
    // halved, so a match is found only when the list ascends in adc_compare order. Example with n
    // = 4: mid is 2, and if the probe is smaller, mid is 1; if smaller again, xb_compare becomes
    // -1.
    ExprExecBlock *xb = run.xb;
    // Stays NOT_PLACED when the loop never compares, as with n = 1, where step is 0 at once.
    xb->xb_compare = ADE_CMP_NOT_PLACED;
    const int32_t n = s.count;
    if (n < 1) return ade_internal(run.cb, "adex nops", __LINE__);
    ExprOperand po;
    unsigned char *pa;
    if (!ade_read_operand(&run, s.at, 0, &po, &pa))
        return ade_internal(run.cb, "adex base", __LINE__);
    // A NULL probe makes both IN and NOT IN UNKNOWN, and the list is never read.
    if (is_null(po, pa)) {
        xb->xb_compare = ADE_CMP_FIRST_NULL;
        run.condition = ADE_UNKNOWN;
        return STATUS_OK;
    }
    DataValue probe = dv_of(stripped(po), pa);
    int32_t low = 0, high = n, status = STATUS_OK;
    for (;;) {
        const int32_t step = (high - low) / 2;
        if (step == 0) break;
        const int32_t mid = low + step;
        ExprOperand mo;
        unsigned char *ma;
        if (!ade_read_operand(&run, s.at, mid, &mo, &ma))
            return ade_internal(run.cb, "adex base", __LINE__);
        DataValue item = dv_of(mo, ma);
        int32_t r = 0;
        const int32_t st = adc_compare(run.cb, &probe, &item, &r);
        if (!ok_or_warn(st)) return st;
        // A warning does not stop the search; it is remembered and returned at the end.
        if (st == STATUS_WARN) status = st;
        if (r < 0) {
            // Position 1 is the first item and position n-1 is the last, so a probe outside the
            // list ends the loop there, without a match.
            if (mid == 1) {
                xb->xb_compare = -1;
                break;
            }
            high = mid;
        } else if (r == 0) {
            xb->xb_compare = 0;
            break;
        } else {
            if (mid == n - 1) {
                xb->xb_compare = 1;
                break;
            }
            low = mid;
        }
    }
    const bool found = xb->xb_compare == 0;
    // ADE_IN_LIST is TRUE only on a match, and NOT IN only without one.
    run.condition = (s.opcode == ADE_IN_LIST) == found ? ADE_TRUE : ADE_FALSE;
    return status;
}

// ---- Pattern escape and key building ------------------------------------------

int32_t pattern_escape(AdeRun &run, AdeStep &s)
{
    // Stores the escape in run for the next key_build. For type 20, one nonzero escape byte sets
    // flags to 1; otherwise two bytes, either nonzero, set 3.
    if (s.count < 1) return ade_internal(run.cb, "adex nops", __LINE__);
    run.escape = dv_of(s.ops[0], s.addr[0]);
    run.has_escape = 1;
    const unsigned char *e = s.addr[0];
    if (adf_base_type(s.ops[0].opr_dt) == 20)
        run.pat_flags = s.ops[0].opr_len >= 1 && e[0] != 0 ? 1 : 0;
    else
        run.pat_flags = s.ops[0].opr_len >= 2 && (e[0] != 0 || e[1] != 0) ? 3 : 0;
    if (s.count >= 2) {
        // A second operand replaces the flags with its 16-bit value. If neither of the two low
        // bits is set, no escape applies.
        run.pat_flags = load<uint16_t>(s.addr[1]);
        if ((run.pat_flags & 0x3) == 0) run.has_escape = 0;
    }
    return STATUS_OK;
}

int32_t key_build(AdeRun &run, AdeStep &s)
{
    AdfControlBlock *cb = run.cb;
    // Operand 0 receives the key kind as an int16. Operands 1 and 2 give the low and high bounds,
    // and operand 3 the key. Operand 4 passes the operator in opr_dt and an acceptance mode in
    // opr_len.
    if (s.count < 5) return ade_internal(cb, "adex nops", __LINE__);
    KeyBuildBlock kb{};
    kb.kb_key = dv_of(s.ops[3], s.addr[3]);
    kb.kb_op = s.ops[4].opr_dt;
    kb.kb_low = dv_of(s.ops[1], s.addr[1]);
    kb.kb_high = dv_of(s.ops[2], s.addr[2]);
    kb.kb_pat_flags = run.pat_flags;
    if (run.has_escape && run.escape.db_data != nullptr) {
        const auto *e = static_cast<const unsigned char *>(run.escape.db_data);
        // An escape of two or more bytes is read as a 16-bit unit; a shorter one is read as its
        // first byte.
        kb.kb_escape = run.escape.db_length >= 2 ? load<uint16_t>(e) : e[0];
    }
    const int32_t st = adc_keybld(cb, &kb);
    if (!ok_or_warn(st)) return st;
    const int32_t k = kb.kb_type, mode = s.ops[4].opr_len;
    // Kind 1 is always accepted. Mode 1 accepts every kind, mode 2 refuses kind 2, and mode 3
    // refuses kinds 3, 4, 5 and 7. For example, mode 3 with kind 6 is accepted. Any other mode is
    // an internal error.
    bool accepted = k == 1;
    if (!accepted) {
        switch (mode) {
            case 1: accepted = true; break;
            case 2: accepted = k != 2; break;
            case 3: accepted = k != 3 && k != 4 && k != 5 && k != 7; break;
            default: return ade_internal(cb, "adex keybld", __LINE__);
        }
    }
    if (!accepted) return fail(cb, ADE_ERR_KEY_REFUSED, __LINE__);
    store<int16_t>(s.addr[0], static_cast<int16_t>(k));
    // Clearing the pattern state makes an escape apply to one key build only.
    run.pat_flags = 0;
    run.has_escape = 0;
    return st;
}

// ---- Aggregates through routines ------------------------------------------------

constexpr int64_t kStateId = offsetof(AggregateState, ag_fi_id);
constexpr int64_t kStateNext = offsetof(AggregateState, ag_next);
constexpr int64_t kStateCount = offsetof(AggregateState, ag_count);
// ADE_AGG_CLEAR zeroes at most this many bytes of the state; a shorter operand is zeroed over its
// whole length.
constexpr int32_t kClearBytes = 44;

using BeginFn = int32_t (*)(AdfControlBlock *, void *);
using StepFn = int32_t (*)(AdfControlBlock *, DataValue *, void *);
using EndFn = int32_t (*)(AdfControlBlock *, void *, DataValue *);

// The lookup row of an id read from data: 0x22010 when there is none.
int32_t row_of(AdeRun &run, int32_t id, const FunctionInstanceLookup **row)
{
    *row = ade_lookup_row(id);
    // A row without its descriptor is refused too, because missing_routine and the counting test
    // read fl_desc.
    if (*row == nullptr || (*row)->fl_desc == nullptr)
        return fail(run.cb, ADE_ERR_BAD_OPCODE, __LINE__);
    return STATUS_OK;
}

int32_t missing_routine(AdeRun &run, const FunctionInstanceLookup *row)
{
    char name[ADI_OPNAME_MAX + 1] = "";
    // If the name lookup fails, the error still goes out with an empty name.
    if (adi_opname(run.cb, row->fl_desc->fi_opid, name) != STATUS_OK) name[0] = '\0';
    return aduErrorFcn(run.cb, ADE_ERR_NO_ROUTINE, kUnit, __LINE__, 2, int32_t{0}, name);
}

// The end routine into operand 0, with the NULL rules of the two ends that
// pass the result stripped.
int32_t end_stripped(AdeRun &run, AdeStep &s, const FunctionInstanceLookup *row, void *state)
{
    // The null byte is cleared first, so a successful end routine leaves a non-NULL result. If the
    // routine fails with ADE_ERR_NULL_TO_NONNULL and the result is nullable, the result is marked
    // NULL and the error becomes STATUS_OK. Any other failure is returned unchanged.
    if (row->fl_agg_end == nullptr) return missing_routine(run, row);
    const ExprOperand &r = s.ops[0];
    if (r.opr_dt < 0 && r.opr_len >= 1) s.addr[0][r.opr_len - 1] = 0;
    DataValue result = dv_of(stripped(r), s.addr[0]);
    const int32_t st = ade_routine_as<EndFn>(row->fl_agg_end)(run.cb, state, &result);
    if (ok_or_warn(st)) return st;
    if (run.cb->err_block.err_code == ADE_ERR_NULL_TO_NONNULL && r.opr_dt < 0 && r.opr_len >= 1) {
        s.addr[0][r.opr_len - 1] |= ADF_NULL_BIT;
        return STATUS_OK;
    }
    return st;
}

int32_t aggregate(AdeRun &run, AdeStep &s)
{
    AdfControlBlock *cb = run.cb;
    // ADE_AGG_END_BY_ID also reads an id from operand 2, and begin and clear read only the state
    // in operand 0. The other opcodes need a result or value alongside the state.
    const int32_t need = s.opcode == ADE_AGG_END_BY_ID                              ? 3
                         : (s.opcode == ADE_AGG_BEGIN || s.opcode == ADE_AGG_CLEAR) ? 1
                                                                                    : 2;
    if (s.count < need) return ade_internal(cb, "adex nops", __LINE__);
    const FunctionInstanceLookup *row = nullptr;
    int32_t st;
    switch (s.opcode) {
        case ADE_AGG_CLEAR: {
            const int32_t n = s.ops[0].opr_len < kClearBytes ? s.ops[0].opr_len : kClearBytes;
            if (n > 0) std::memset(s.addr[0], 0, static_cast<size_t>(n));
            return STATUS_OK;
        }
        case ADE_AGG_BEGIN:
            // The function instance id is read as an int16 at the state's ag_fi_id offset.
            if ((st = row_of(run, load<int16_t>(s.addr[0], kStateId), &row)) != STATUS_OK)
                return st;
            if (row->fl_agg_begin == nullptr) return missing_routine(run, row);
            return ade_routine_as<BeginFn>(row->fl_agg_begin)(cb, s.addr[0]);
        case ADE_AGG_STEP: {
            // The step routine is the pointer stored in the state at ag_next. When it is null, the
            // row is looked up only to name the missing routine.
            const ADF_ROUTINE step = load<ADF_ROUTINE>(s.addr[0], kStateNext);
            if (step == nullptr) {
                if ((st = row_of(run, load<int16_t>(s.addr[0], kStateId), &row)) != STATUS_OK)
                    return st;
                return missing_routine(run, row);
            }
            DataValue v = dv_of(s.ops[1], s.addr[1]);
            return ade_routine_as<StepFn>(step)(cb, &v, s.addr[0]);
        }
        case ADE_AGG_END: {
            if ((st = row_of(run, load<int16_t>(s.addr[1], kStateId), &row)) != STATUS_OK)
                return st;
            if (row->fl_agg_end == nullptr) return missing_routine(run, row);
            // Unlike the two ends below, this one passes the result with its null byte and does
            // not clear it.
            DataValue result = dv_of(s.ops[0], s.addr[0]);
            return ade_routine_as<EndFn>(row->fl_agg_end)(cb, s.addr[1], &result);
        }
        case ADE_AGG_END_NONEMPTY: {
            if ((st = row_of(run, load<int16_t>(s.addr[1], kStateId), &row)) != STATUS_OK)
                return st;
            const int16_t opid = row->fl_desc->fi_opid;
            // For the four opids listed, an empty group still goes to the end routine. For any
            // other opid, a zero ag_count makes the result NULL, or raises ADE_ERR_NULL_TO_NONNULL
            // when the result is not nullable.
            const bool counting = opid == 38 || opid == 39 || opid == 366 || opid == 367;
            if (load<int32_t>(s.addr[1], kStateCount) == 0 && !counting) {
                const ExprOperand &r = s.ops[0];
                if (r.opr_dt < 0 && r.opr_len >= 1) {
                    s.addr[0][r.opr_len - 1] |= ADF_NULL_BIT;
                    return STATUS_OK;
                }
                return fail(cb, ADE_ERR_NULL_TO_NONNULL, __LINE__);
            }
            return end_stripped(run, s, row, s.addr[1]);
        }
        default: {  // ADE_AGG_END_BY_ID
            // The id here is an int32 from operand 2, and the state is operand 1.
            if ((st = row_of(run, load<int32_t>(s.addr[2]), &row)) != STATUS_OK) return st;
            return end_stripped(run, s, row, s.addr[1]);
        }
    }
}

// ---- Averages ---------------------------------------------------------------------

int32_t average(AdeRun &run, AdeStep &s)
{
    AdfControlBlock *cb = run.cb;
    // Operand 0 is the result, operand 1 the running sum and operand 2 an int32 count.
    if (s.count < 3) return ade_internal(cb, "adex nops", __LINE__);
    const ExprOperand &r = s.ops[0];
    const int32_t count = load<int32_t>(s.addr[2]);
    if (count == 0) {
        // With no rows, ADE_AVERAGE leaves the result as it was. ADE_AVERAGE_NULL makes it NULL,
        // or fails if it is not nullable.
        if (s.opcode == ADE_AVERAGE) return STATUS_OK;
        if (r.opr_dt < 0 && r.opr_len >= 1) {
            s.addr[0][r.opr_len - 1] |= ADF_NULL_BIT;
            return STATUS_OK;
        }
        return fail(cb, ADE_ERR_NULL_TO_NONNULL, __LINE__);
    }
    // Any count but 0 yields a value, so the null byte is cleared before the result is written.
    if (r.opr_dt < 0 && r.opr_len >= 1) s.addr[0][r.opr_len - 1] = 0;
    switch (adf_base_type(r.opr_dt)) {
        case 30:
        case 31: {
            const double q = load<double>(s.addr[1]) / static_cast<double>(count);
            // A length of 5 or less (4 bytes, or 4 plus a null byte) is stored as float, and
            // anything longer as double. For example, a sum of 10.0 over a count of 4 stores 2.5.
            if (r.opr_len <= 5)
                store<float>(s.addr[0], static_cast<float>(q));
            else
                store<double>(s.addr[0], q);
            return STATUS_OK;
        }
        case 5: {
            double q = load<double>(s.addr[1]) / static_cast<double>(count);
            // The quotient is stored even when rounding warns, and the rounding status is
            // returned.
            const int32_t st = adu_11mny_round(cb, &q);
            store<double>(s.addr[0], q);
            return st;
        }
        case 10: {
            unsigned char packed[16] = {};
            // The count is packed with the arguments 11 and 0, the same pair later passed to
            // MHn_pkdiv as the divisor's.
            if (CVlpk(count, 11, 0, packed) != 0)
                return ade_internal(cb, "ade decimal avg", __LINE__);
            const ExprOperand &sum = s.ops[1];
            MHn_pkdiv(s.addr[1], (sum.opr_prec >> 8) & 0xFF, sum.opr_prec & 0xFF, packed, 11, 0,
                      s.addr[0], (r.opr_prec >> 8) & 0xFF, r.opr_prec & 0xFF);
            return STATUS_OK;
        }
        case 3:
        case 33:
        // These types go to ade_exec_date_avg, which checks the operand count and the lengths
        // again.
        case 34: return ade_exec_date_avg(&run, &s);
        // Any other result type is left unchanged.
        default: return STATUS_OK;
    }
}

}  // namespace

extern "C" {

// Used by the fast character path in the inline comparisons and by order_compare. A bad count in
// either value raises ADE_ERR_COUNT_TOO_LONG before any byte is compared.
int32_t ade_padded_compare(AdeRun *run, const ExprOperand *a, const unsigned char *pa,
                           const ExprOperand *b, const unsigned char *pb, int32_t *result)
{
    Text x{}, y{};
    int32_t st;
    if ((st = text_of(*run, *a, pa, &x)) != STATUS_OK) return st;
    if ((st = text_of(*run, *b, pb, &y)) != STATUS_OK) return st;
    *result = padded(x, y);
    return STATUS_OK;
}

int32_t ade_normalise(AdeRun *run, AdeStep *s)
{
    if (s->count < 2) return ade_internal(run->cb, "adex nops", __LINE__);
    const ExprOperand &r = s->ops[0];
    // The result's null byte is cleared and both values are passed without null bytes. Types 26
    // and 27 use adu_unorm; every other target type uses adu_utf8_unorm.
    if (r.opr_dt < 0 && r.opr_len >= 1) s->addr[0][r.opr_len - 1] = 0;
    DataValue target = dv_of(stripped(r), s->addr[0]);
    DataValue source = dv_of(stripped(s->ops[1]), s->addr[1]);
    const int16_t t = target.db_datatype;
    if (t == 26 || t == 27) return adu_unorm(run->cb, &source, &target);
    return adu_utf8_unorm(run->cb, &source, &target);
}

int32_t ade_exec_operator(AdeRun *run, AdeStep *step)
{
    AdeRun &r = *run;
    AdeStep &s = *step;
    AdfControlBlock *cb = r.cb;
    // Opcodes that read no operand come before the operand count check. The list searches skip
    // that check because they read their operands through ade_read_operand.
    switch (s.opcode) {
        case ADE_EXIT_UNLESS_TRUE:
            // Both FALSE and UNKNOWN end the run early with end kind 2.
            if (r.condition != ADE_TRUE) s.end = 2;
            return STATUS_OK;
        case ADE_SKIP_PAST_EXIT: return skip_past_exit(r, s);
        case ADE_TRUTH_NOT:
            // NOT leaves UNKNOWN as it is.
            if (r.condition != ADE_UNKNOWN)
                r.condition = r.condition == ADE_TRUE ? ADE_FALSE : ADE_TRUE;
            return STATUS_OK;
        case ADE_QPAT_ON: r.quel_mode = 1; return STATUS_OK;
        case ADE_QPAT_OFF: r.quel_mode = 0; return STATUS_OK;
        case ADE_QPAT_TOGGLE: r.quel_mode = !r.quel_mode; return STATUS_OK;
        default: break;
    }
    if (s.count < 1 && s.opcode != ADE_IN_LIST && s.opcode != ADE_NOT_IN_LIST)
        return ade_internal(cb, "adex nops", __LINE__);
    switch (s.opcode) {
        case ADE_JUMP_EXIT_UNLESS_TRUE:
            // Exit jumps pass end kind 2 to go_to, and the other jumps pass 1, for when the target
            // lies past the segment.
            if (r.condition != ADE_TRUE) go_to(r, s, 2);
            return STATUS_OK;
        case ADE_JUMP_IF_TRUE:
            if (r.condition == ADE_TRUE) go_to(r, s, 1);
            return STATUS_OK;
        case ADE_JUMP: go_to(r, s, 1); return STATUS_OK;
        case ADE_JUMP_RESET: {
            const bool was_true = r.condition == ADE_TRUE;
            // The condition is reset to TRUE before the jump, so the code at the target starts
            // from TRUE.
            r.condition = ADE_TRUE;
            if (!was_true) go_to(r, s, 1);
            return STATUS_OK;
        }
        case ADE_BOOL_TRUTH: {
            const ExprOperand &o = s.ops[0];
            const unsigned char *a = s.addr[0];
            // Only a first byte of exactly 1 is TRUE. A nullable boolean of two or more bytes
            // carries the null bit in byte 1, which gives UNKNOWN.
            if (o.opr_dt < 0 && o.opr_len >= 2 && (a[1] & ADF_NULL_BIT))
                r.condition = ADE_UNKNOWN;
            else
                r.condition = a[0] == 1 ? ADE_TRUE : ADE_FALSE;
            return STATUS_OK;
        }
        case ADE_TRUTH_BOOL: {
            unsigned char *a = s.addr[0];
            a[0] = r.condition == ADE_TRUE ? 1 : 0;
            // UNKNOWN is stored as 0 with byte 1 set to 1 in a nullable boolean. A boolean that is
            // not nullable has only its first byte written, so UNKNOWN becomes 0.
            if (s.ops[0].opr_dt < 0 && s.ops[0].opr_len >= 2)
                a[1] = r.condition == ADE_UNKNOWN ? 1 : 0;
            return STATUS_OK;
        }
        case ADE_COPY:
        case ADE_COPY_SETNULL:
        case ADE_COPY_SKIPNULL:
            if (s.count < 2) return ade_internal(cb, "adex nops", __LINE__);
            // All three copy variants move operand 0's full length from operand 1; memmove
            // tolerates overlapping operands.
            if (s.ops[0].opr_len > 0)
                std::memmove(s.addr[0], s.addr[1], static_cast<size_t>(s.ops[0].opr_len));
            return STATUS_OK;
        case ADE_ADDR_LENGTH:
            if (s.count < 2) return ade_internal(cb, "adex nops", __LINE__);
            // Writes into a DataValue laid out at operand 0: the address at offset 0 and operand
            // 1's length at db_length's offset.
            store<void *>(s.addr[0], s.addr[1]);
            store<int32_t>(s.addr[0], s.ops[1].opr_len, offsetof(DataValue, db_length));
            return STATUS_OK;
        case ADE_DESCRIBE: {
            if (s.count < 2) return ade_internal(cb, "adex nops", __LINE__);
            const ExprOperand &o = s.ops[1];
            // Like ADE_ADDR_LENGTH, but it also records operand 1's datatype, precision and
            // collation at their DataValue offsets.
            store<void *>(s.addr[0], s.addr[1]);
            store<int32_t>(s.addr[0], o.opr_len, offsetof(DataValue, db_length));
            store<int16_t>(s.addr[0], o.opr_dt, offsetof(DataValue, db_datatype));
            store<int16_t>(s.addr[0], o.opr_prec, offsetof(DataValue, db_prec));
            store<int16_t>(s.addr[0], o.opr_collation, offsetof(DataValue, db_collation));
            return STATUS_OK;
        }
        case ADE_TEXT_FORM: {
            if (s.count < 2) return ade_internal(cb, "adex nops", __LINE__);
            DataValue out = dv_of(s.ops[0], s.addr[0]);
            DataValue in = dv_of(s.ops[1], s.addr[1]);
            // The count of characters written is not used further.
            int32_t written = 0;
            // A failed conversion leaves stale text behind: it stops the run.
            return adc_tmcvt(cb, &in, &out, &written);
        }
        case ADE_NOTNULL_CHECK:
            if (s.count < 2) return ade_internal(cb, "adex nops", __LINE__);
            // Fails only when the destination is not nullable and the source holds a NULL.
            if (s.ops[0].opr_dt >= 0 && is_null(s.ops[1], s.addr[1]))
                return fail(cb, ADE_ERR_NULL_TO_NONNULL, __LINE__);
            return STATUS_OK;
        case ADE_NORMALISE: return ade_normalise(run, step);
        case ADE_SINGLETON: {
            // The row count is taken from operand 2 when there are at least three operands and
            // operand 2's base type is 30, and otherwise from operand 4.
            const bool in2 = s.count >= 3 && adf_base_type(s.ops[2].opr_dt) == 30;
            const int32_t at = in2 ? 2 : 4;
            if (s.count <= at) return ade_internal(cb, "adex nops", __LINE__);
            const int32_t count = load<int32_t>(s.addr[at]);
            const ExprOperand &o = s.ops[0];
            // No row gives a NULL result, and a result that is not nullable is an internal error.
            if (count == 0) {
                if (o.opr_dt < 0 && o.opr_len >= 1) {
                    s.addr[0][o.opr_len - 1] |= ADF_NULL_BIT;
                    return STATUS_OK;
                }
                return ade_internal(cb, "ADE_SINGLETON not nullable", __LINE__);
            }
            if (o.opr_len > 0) std::memmove(s.addr[0], s.addr[1], static_cast<size_t>(o.opr_len));
            // More than one row still copies the value and also sets 0x02 in the result's last
            // byte.
            if (count > 1 && o.opr_len >= 1) s.addr[0][o.opr_len - 1] |= 0x02;
            return STATUS_OK;
        }
        case ADE_QPAT_ENCODE: {
            DataValue v = dv_of(s.ops[0], s.addr[0]);
            // The line and pattern outputs are discarded; only the status of the encoding is
            // returned.
            int32_t line = 0;
            unsigned char has_pattern = 0;
            return adi_pm_encode(cb, PM_QUEL_CHARS, &v, &line, &has_pattern);
        }
        case ADE_ORDER_COMPARE:
        case ADE_SORT_COMPARE: return ordering(r, s);
        case ADE_IN_LIST:
        case ADE_NOT_IN_LIST: return list_search(r, s);
        case ADE_PATTERN_ESCAPE: return pattern_escape(r, s);
        case ADE_KEY_BUILD: return key_build(r, s);
        case ADE_AGG_BEGIN:
        case ADE_AGG_STEP:
        case ADE_AGG_CLEAR:
        case ADE_AGG_END:
        case ADE_AGG_END_NONEMPTY:
        case ADE_AGG_END_BY_ID: return aggregate(r, s);
        case ADE_AVERAGE:
        case ADE_AVERAGE_NULL: return average(r, s);
        // Any opcode not handled above raises ADE_ERR_BAD_OPCODE.
        default: return fail(cb, ADE_ERR_BAD_OPCODE, __LINE__);
    }
}

}  // extern "C"
