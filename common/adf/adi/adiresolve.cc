// Operator resolution: the one function instance that computes an
// operator over the given argument types, chosen by query language,
// argument count, families, compatibility, coercion counts, UTF-16
// affinity, type precedence and a fixed order of tie-breaks.
#include <climits>
#include <cstring>

#include "adf.h"
#include "adferr.h"
#include "adires.h"
#include "adirtab.h"
#include "bt.h"

#include "adiint.h"

namespace {

// Every failure raised through ADI_FAIL names this unit and carries no parameters.
constexpr char kUnit[] = "common/adf/adi/adirslv";

#define ADI_FAIL(cb, code) aduErrorFcn((cb), (code), kUnit, __LINE__, 0)

constexpr int32_t kMaxArgs = ADI_MAX_RESOLVE_ARGS;

// Operators that resolution treats by id.
constexpr int16_t kOpPlus = 3;
constexpr int16_t kOpMinus = 4;
constexpr int16_t kOpEquals = 8;
constexpr int16_t kOpConcat = 35;
constexpr int16_t kOpDate = 40;
constexpr int16_t kOpLike = 80;
constexpr int16_t kOpNotLike = 81;
constexpr int16_t kOpIfnull = 83;
constexpr int16_t kOpAnsidate = 176;
constexpr int16_t kOpOrvanedate = 329;

// op_flags bits read here.
constexpr int32_t kOpMetaAlways = 0x400;
constexpr int32_t kOpNoLong = 0x800;
constexpr int32_t kOpMetaFirst = 0x1000;
constexpr int32_t kOpMetaSecond = 0x2000;

// Session chains longer than this are taken to be broken (a cycle).
constexpr int32_t kMaxSessionVisits = 65536;

int16_t param(const FunctionInstanceDescriptor &fi, int32_t j)
{
    // A position outside the stored parameters reads as 0 instead of indexing past fi_dtarg.
    return j >= 0 && j < ADI_MAX_ARGS_STORED ? fi.fi_dtarg[j] : 0;
}

int16_t abs_param(const FunctionInstanceDescriptor &fi, int32_t j)
{
    return adf_base_type(param(fi, j));
}

// Parameters whose types a descriptor stores.
int32_t stored_params(const FunctionInstanceDescriptor &fi)
{
    // A negative count is taken as 0, and the count is capped at the stored array size.
    const int32_t n = fi.fi_numargs < 0 ? 0 : fi.fi_numargs;
    return n < ADI_MAX_ARGS_STORED ? n : ADI_MAX_ARGS_STORED;
}

// The character set and the byte set of the coercion-request rules.
bool in_char_set(int32_t t)
{
    // Ids above 63 are excluded before the class lookup.
    if (t < 0 || t > 63) return false;
    const int32_t c = adi_type_class(t);
    return c == ADI_CLASS_CHAR || c == ADI_CLASS_UTF16;
}

bool in_byte_set(int32_t t) { return t >= 0 && t <= 63 && adi_type_class(t) == ADI_CLASS_BYTE; }

// What the scan knows about the actual arguments.
struct Args {
    int32_t n = 0;
    int16_t A[kMaxArgs] = {};  // absolute ids
    int32_t S[kMaxArgs] = {};  // storage classes
    int32_t C[kMaxArgs] = {};  // type classes
    int32_t F[kMaxArgs] = {};  // family ids
    int32_t U = -1;            // first UTF-16 argument
    int32_t M = -1;            // first meta-type argument
    // The argument after a meta argument must be type 23, so when the first argument is meta this
    // becomes 2 and indexes the next real argument.
    int32_t K = 1;             // position of the "second" argument
};

// Walks an operator's candidates: session instances first, then the
// built-in rows up to the operator's last one.
class Candidates {
public:
    // last_ is the operator's last built-in row. With no rows it stays null, and any built-in
    // descriptor then ends the walk.
    explicit Candidates(const FiTabResult &fit) : fit_(fit)
    {
        if (fit.fit_builtin != nullptr && fit.fit_cntfi > 0)
            last_ = fit.fit_builtin + (fit.fit_cntfi - 1);
    }
    const FunctionInstanceDescriptor *first() const { return fit_.fit_first; }
    // The kind of descriptor decides the step. Built-in rows advance one by one up to last_;
    // session descriptors follow adi_session_fi_next under a visit cap.
    const FunctionInstanceDescriptor *next(const FunctionInstanceDescriptor *p)
    {
        if (ad0_is_builtin_desc(p)) {
            if (last_ == nullptr || p < fit_.fit_builtin || p >= last_) return nullptr;
            return p + 1;
        }
        if (++session_steps_ > kMaxSessionVisits) return nullptr;
        return adi_session_fi_next(p);
    }

private:
    FiTabResult fit_;
    const FunctionInstanceDescriptor *last_ = nullptr;
    int32_t session_steps_ = 0;
};

// Per-call state of one resolution.
struct Scan {
    AdfControlBlock *cb;
    const ResolveBlock *rb;
    Args a;
    bool sql = false;
    bool coercion_request = false;
    int32_t rank_column = 0;
    // Once set, W stays set for the rest of the scan. The next candidate that becomes best is then
    // taken at once.
    bool W = false;  // decisive mark
    bool E = false;  // a candidate was examined
};

// The coercion test of one parameter.  Returns 1 matched, 0 no match,
// or a negative value when adi_tycoerce failed (its status in *status).
int32_t coercion_test(Scan &s, const FunctionInstanceDescriptor &p, int32_t j, int32_t *N,
                      int32_t *status)
{
    const Args &a = s.a;
    const int16_t T = abs_param(p, j);
    // A long-storage parameter gets special treatment. An argument of the same class given as a
    // locator matches at no cost; an argument of another class that is not itself long costs one
    // extra coercion.
    if (adi_type_storage_class(T) == ADI_STORE_LONG) {
        if (adi_type_class(T) == a.C[j]) {
            if (a.S[j] == ADI_STORE_LOCATOR) return 1;
        } else if (a.S[j] != ADI_STORE_LONG) {
            ++*N;
        }
    }
    const DatatypeEntry *e = ad0_dtentry(a.A[j]);
    // Coercion is tried only from types marked DT_STAT_BUILTIN_1, except for ifnull and for casts.
    const bool allowed = (e != nullptr && (e->dt_stat & DT_STAT_BUILTIN_1)) ||
                         p.fi_opid == kOpIfnull || s.rb->rb_opid == ADI_RESOLVE_CAST;
    if (!allowed) return 0;
    uint8_t map[ADI_COERCE_MAP_BYTES];
    if (int32_t st = adi_tycoerce(s.cb, a.A[j], map)) {
        *status = st;
        return -1;
    }
    const int32_t ix = adi_type_index(T);
    // The parameter's type index must be set in the argument's coercion bitmap.
    if (ix < 0 || !qxBTtest(ix, reinterpret_cast<const char *>(map))) return 0;
    // In SQL, a numeric argument coerced for + drops the UTF-16 affinity. It costs one more when
    // the parameter is a byte, character, UTF-16 or network type, so such a coercion counts 2.
    if (s.sql && p.fi_opid == kOpPlus && a.C[j] == ADI_CLASS_NUMERIC) {
        s.a.U = -1;
        const int32_t c = adi_type_class(T);
        if (c == ADI_CLASS_BYTE || c == ADI_CLASS_CHAR || c == ADI_CLASS_UTF16 ||
            c == ADI_CLASS_NETWORK)
            ++*N;
    }
    // SQL minus with a datetime parameter on either side costs one more, counted once at the first
    // parameter.
    if (s.sql && p.fi_opid == kOpMinus && j == 0 &&
        (adi_type_class(abs_param(p, 0)) == ADI_CLASS_DATETIME ||
         adi_type_class(abs_param(p, 1)) == ADI_CLASS_DATETIME))
        ++*N;
    ++*N;
    return 1;
}

// Matches one candidate.  Returns 1 with its coercion count in *N, 0 for
// no match, -1 when a lookup failed (status in *status).
int32_t match(Scan &s, const FunctionInstanceDescriptor &p, int32_t *N, int32_t *status)
{
    const Args &a = s.a;
    *N = 0;
    // SQL comparisons of two arguments get fixed rules before the general test, except for
    // coercion requests. Each pair rule needs both arguments in short storage, with one satisfying
    // each side in either order.
    if (s.sql && p.fi_type == ADI_COMPARISON && !s.coercion_request && p.fi_numargs == 2) {
        const int16_t t0 = abs_param(p, 0);
        const int16_t t1 = abs_param(p, 1);
        const bool short_args = a.S[0] <= ADI_STORE_VARYING && a.S[1] <= ADI_STORE_VARYING;
        auto pair = [&](auto first_ok, auto other_ok) {
            return short_args && ((first_ok(0) && other_ok(1)) || (first_ok(1) && other_ok(0)));
        };
        if (t0 == ADI_ANY_TYPE && t1 == ADI_ANY_TYPE) {
            // Any-type on both sides matches a numeric argument (other than id 5) against a
            // character or UTF-16 one. N is left at 0, so adi_resolve takes this candidate at
            // once.
            return pair(
                       [&](int k) { return a.C[k] == ADI_CLASS_NUMERIC && a.A[k] != 5; },
                       [&](int k) { return a.C[k] == ADI_CLASS_CHAR || a.C[k] == ADI_CLASS_UTF16; })
                       ? 1
                       : 0;
        }
        // Types 66 and 67 accept their own type or a character argument on the other side (for 67
        // also network), and the match is decisive.
        if (t0 == 66 && t1 == 66) {
            if (!pair([&](int k) { return a.A[k] == 66; },
                      [&](int k) { return a.A[k] == 66 || a.C[k] == ADI_CLASS_CHAR; }))
                return 0;
            s.W = true;
            return 1;
        }
        if (t0 == 67 && t1 == 67) {
            if (!pair([&](int k) { return a.A[k] == 67; },
                      [&](int k) {
                          return a.A[k] == 67 || a.C[k] == ADI_CLASS_CHAR ||
                                 a.C[k] == ADI_CLASS_NETWORK;
                      }))
                return 0;
            s.W = true;
            return 1;
        }
    }

    const bool compat = (p.fi_flags & FI_FLAG_COMPATIBLE) != 0;
    const int32_t count = p.fi_numargs < a.n ? p.fi_numargs : a.n;
    // Per parameter, the same type, an any-type argument or the argument's family costs nothing.
    // Otherwise the compatible-instance rules decide, then any-type, then the coercion test.
    for (int32_t j = 0; j < count && j < ADI_MAX_ARGS_STORED; ++j) {
        const int16_t T = abs_param(p, j);
        if (T == a.A[j] || a.A[j] == ADI_ANY_TYPE || (a.F[j] != 0 && T == a.F[j])) continue;
        // A compatible any-type parameter refuses a long argument. Only the first parameter of a
        // restricted instance is checked further, against the result type and the character and
        // byte sets.
        if (compat && T == ADI_ANY_TYPE) {
            if (a.S[j] == ADI_STORE_LONG) return 0;
            if (j > 0 || !(p.fi_flags & FI_FLAG_ANY_RESTRICTED)) continue;
            if (adi_dt_iscompat(adf_base_type(p.fi_dtresult), a.A[0]) ||
                (a.A[0] <= 63 && (in_char_set(a.A[0]) || in_byte_set(a.A[0]))))
                continue;
            return 0;
        }
        if (compat && adi_dt_iscompat(T, a.A[j])) {
            // An argument that is itself its family's head costs one coercion.
            if (a.F[j] != 0 && a.A[j] == a.F[j]) ++*N;
            continue;
        }
        // A non-compatible any-type parameter takes any argument that is not a meta type.
        if (!compat && T == ADI_ANY_TYPE && a.C[j] != ADI_CLASS_META) continue;
        const int32_t r = coercion_test(s, p, j, N, status);
        if (r <= 0) return r;
    }
    return 1;
}

// Tie-break between candidate p and the best B (equal counts and ranks).
// Returns the new best; *ambiguous is raised when neither wins.
const FunctionInstanceDescriptor *tie_break(const Scan &s, const FunctionInstanceDescriptor *p,
                                            const FunctionInstanceDescriptor *B, int32_t *NB)
{
    const Args &a = s.a;
    enum { kNone, kPWins, kBKept, kUndecided } verdict = kNone;
    const int32_t params = stored_params(*p);
    // The first position where the types differ gives the verdict; any further difference makes it
    // undecided.
    for (int32_t j = 0; j < params; ++j) {
        const int16_t bt = abs_param(*B, j);
        const int16_t pt = abs_param(*p, j);
        if (bt != pt) {
            if (verdict != kNone) {
                verdict = kUndecided;
            } else {
                const int32_t cb = adi_type_class(bt);
                const int32_t cp = adi_type_class(pt);
                // Same class, or type 3 against an interval: B is kept when its storage class is
                // smaller. B is also kept for a character argument when B is a family head and p
                // belongs to its family. Otherwise p wins.
                if (cb == cp || (bt == 3 && cp == ADI_CLASS_INTERVAL) ||
                    (cb == ADI_CLASS_INTERVAL && pt == 3)) {
                    if (adi_type_storage_class(bt) < adi_type_storage_class(pt))
                        verdict = kBKept;
                    else if (a.C[j] == ADI_CLASS_CHAR && bt == ad0_family(bt) &&
                             ad0_family(pt) == bt)
                        verdict = kBKept;
                    else
                        verdict = kPWins;
                } else {
                    verdict = kUndecided;
                }
            }
        }
        const int32_t sp = adi_type_storage_class(pt);
        // At any position where the argument's storage class is p's and not B's, p wins at once,
        // before the verdict is looked at.
        if (j < a.n && a.S[j] == sp && sp != adi_type_storage_class(bt)) return p;
    }
    if (verdict == kPWins) return p;
    if (verdict == kBKept) return B;
    // If still undecided, an instance whose first and second parameters are equal, and equal one
    // of those argument types, wins, p tried before B. Failing both, *NB counts one more equal
    // best and B is kept.
    const int32_t K = a.K;
    if (p->fi_numargs > 1 && param(*p, 0) == param(*p, K) &&
        (abs_param(*p, 0) == a.A[0] || abs_param(*p, K) == a.A[K]))
        return p;
    const int16_t b0 = abs_param(*B, 0);
    if (b0 == abs_param(*B, K) && (b0 == a.A[0] || b0 == a.A[K])) return B;
    ++*NB;
    return B;
}

}  // namespace

extern "C" {

// Lower is preferred by adi_resolve. Per stored parameter, adds the signed low byte of
// dt_precedence in the chosen column; a nonpositive weight adds 1, or 98 for a user type, and an
// untyped slot adds nothing. In columns 2 and 3, a parameter equal to its argument adds nothing
// for 5 and 37 and makes the whole rank 0 for 32. One more is added when the first two parameters
// differ, and in columns 2 and 3 one per parameter differing from the result. Example: column 2,
// two parameters of a type equal to the result, weight 3, other argument types: 6.
int32_t ad0_type_rank(const FunctionInstanceDescriptor *fi, int32_t column, const int16_t *actual)
{
    if (fi == nullptr || column < 0 || column > 3) return 0;
    int32_t rank = 0;
    const int32_t params = stored_params(*fi);
    for (int32_t j = 0; j < params; ++j) {
        const int16_t raw = fi->fi_dtarg[j];
        const int16_t t = adf_base_type(raw);
        // Types above 141 have no row and count as weight 0.
        const int32_t w = t <= 141 ? static_cast<int8_t>(dt_precedence[t][column] & 0xFF) : 0;
        const int16_t A = actual != nullptr && j < kMaxArgs ? actual[j] : 0;
        if (w <= 0) {
            if (raw == 0) continue;
            const DatatypeEntry *e = ad0_dtentry(t);
            rank += (e != nullptr && (e->dt_stat & DT_STAT_USER)) ? 98 : 1;
        } else if (column < 2) {
            rank += w;
        } else if (raw == A) {
            if (A == 32) return 0;
            if (A != 5 && A != 37) rank += w;
        } else {
            rank += w;
        }
    }
    if (fi->fi_dtarg[0] != fi->fi_dtarg[1]) ++rank;
    if (column >= 2) {
        const int16_t result = adf_base_type(fi->fi_dtresult);
        for (int32_t j = 0; j < params; ++j)
            if (fi->fi_dtarg[j] != result) ++rank;
    }
    return rank;
}

// Copies the coercion bitmap of datatype from the global type table, taking the SQL or QUEL column
// by the session's language. Rows are searched from 1 and the search ends at the first zero id. An
// unknown type gets a zeroed map and E_ADF2004_BAD_DTID.
int32_t adi_tycoerce(AdfControlBlock *cb, int32_t datatype, uint8_t *map)
{
    const ServerControlBlock *b = Adf_globs;
    if (map == nullptr) return aduErrorFcn(cb, E_ADF9998_INTERNAL_ERROR, kUnit, __LINE__, 0);
    const int64_t id = datatype < 0 ? -static_cast<int64_t>(datatype) : datatype;
    if (b != nullptr && b->dt_table != nullptr && id != 0) {
        const int32_t rows = b->dt_table_size / static_cast<int32_t>(sizeof(DatatypeEntry));
        for (int32_t i = 1; i < rows && i < ADI_TYPE_INDEX_COUNT && b->dt_table[i].dt_id != 0;
             ++i) {
            const DatatypeEntry &e = b->dt_table[i];
            if (e.dt_id != id) continue;
            const bool sql = cb != nullptr && cb->query_language == ADF_SQL;
            std::memcpy(map, sql ? e.dt_coerce_sql : e.dt_coerce_quel, ADI_COERCE_MAP_BYTES);
            return STATUS_OK;
        }
    }
    std::memset(map, 0, ADI_COERCE_MAP_BYTES);
    return ADI_FAIL(cb, E_ADF2004_BAD_DTID);
}

// Sets rb_fidesc to the one instance for rb_opid over rb_dtargs, or fails. A candidate with no
// coercions, or with the decisive mark, ends the scan. Otherwise the fewest coercions win, then
// type rank, then tie-breaks, and more than one equal best is ambiguous.
int32_t adi_resolve(AdfControlBlock *cb, ResolveBlock *rb, int32_t alt_precedence)
{
    if (rb == nullptr) return ADI_FAIL(cb, E_ADF9998_INTERNAL_ERROR);
    // Cleared first, so every failure leaves no instance.
    rb->rb_fidesc = nullptr;
    // 1. The count first: no argument type is read before it is known good.
    if (rb->rb_numargs < 0 || rb->rb_numargs > kMaxArgs) return ADI_FAIL(cb, E_ADF2060_BAD_NUMARGS);
    if (Adf_globs == nullptr) return ADI_FAIL(cb, E_ADF9999_INTERNAL_ERROR);

    Scan s{cb, rb, {}, false, false, 0, false, false};
    Args &a = s.a;
    a.n = rb->rb_numargs;
    const int16_t opid = rb->rb_opid;
    // Implicit coercions and casts skip the operator lookup and the meta-operator checks.
    s.coercion_request = opid == ADI_RESOLVE_IMPLICIT_COERCION || opid == ADI_RESOLVE_CAST;

    // 2. Operators over meta types.
    const OperationEntry *op = nullptr;
    if (!s.coercion_request) {
        if (int32_t st = adi_op_info_extRO(cb, opid, &op)) return st;
        const int32_t f = op->op_flags;
        const bool meta_op =
            (f & kOpMetaAlways) ||
            ((f & kOpMetaFirst) && a.n >= 1 &&
             adi_type_class(rb->rb_dtargs[0]) == ADI_CLASS_META) ||
            ((f & kOpMetaSecond) && a.n >= 2 && adi_type_class(rb->rb_dtargs[1]) == ADI_CLASS_META);
        if (meta_op) {
            // A meta operator's last argument must be type 23, and the argument before it must not
            // be a meta type.
            if (a.n < 1 || adf_base_type(rb->rb_dtargs[a.n - 1]) != 23)
                return E_ADF2065_META_OPERATOR;
            if (a.n >= 2 && adi_type_class(rb->rb_dtargs[a.n - 2]) == ADI_CLASS_META)
                return E_ADF2065_META_OPERATOR;
        }
    }

    // 3. The arguments.
    for (int32_t j = 0; j < a.n; ++j) {
        const int16_t A = adf_base_type(rb->rb_dtargs[j]);
        a.A[j] = A;
        a.S[j] = adi_type_storage_class(A);
        a.C[j] = adi_type_class(A);
        a.F[j] = ad0_family(A);
        if (a.C[j] == ADI_CLASS_UTF16 && a.U < 0) a.U = j;
        if (a.C[j] == ADI_CLASS_META) {
            if (a.M < 0) a.M = j;
            if (j == 0) a.K = 2;
            // A meta argument must be followed by a type-23 argument.
            if (j == a.n - 1 || adf_base_type(rb->rb_dtargs[j + 1]) != 23)
                return E_ADF2066_META_ARGUMENT;
        }
        if (adi_type_index(A) < 0 || (ad0_dtentry(A) == nullptr && A != ADI_ANY_TYPE))
            return ADI_FAIL(cb, E_ADF2004_BAD_DTID);
        // Operators flagged kOpNoLong refuse any long-storage argument.
        if (opid >= 0 && op != nullptr && (op->op_flags & kOpNoLong) && a.S[j] == ADI_STORE_LONG)
            return ADI_FAIL(cb, E_ADF2062_NO_FUNC_FOUND);
    }

    // 5. The operator to scan.
    int32_t scan_op = opid;
    if (s.coercion_request) {
        // Coercion from 22, 25 or 28 goes straight to adi_ficoerce with the target type (0 with
        // one argument), and the descriptor lookup's status is returned.
        if (a.A[0] == 22 || a.A[0] == 25 || a.A[0] == 28) {
            int16_t id = -1;
            if (int32_t st = adi_ficoerce(cb, a.A[0], a.n > 1 ? a.A[1] : 0, &id)) return st;
            const FunctionInstanceDescriptor *d = nullptr;
            const int32_t st = adi_fidesc(cb, id, &d);
            rb->rb_fidesc = d;
            return st;
        }
        scan_op = kOpEquals;
    } else if (opid == kOpDate) {
        // Bit 0x2 of compat_flags selects which of the two date operators is scanned.
        scan_op = (cb != nullptr && (cb->compat_flags & 0x2)) ? kOpAnsidate : kOpOrvanedate;
    }
    FiTabResult fit;
    if (int32_t st = adi_fitab_ext(cb, scan_op, &fit)) return st;
    if (fit.fit_first == nullptr) return ADI_FAIL(cb, E_ADF2062_NO_FUNC_FOUND);

    // 6. Query language.
    const bool alt = (alt_precedence & 0xFF) != 0;
    uint32_t hidden;
    s.sql = cb != nullptr && cb->query_language == ADF_SQL;
    if (s.sql) {
        hidden = FI_FLAG_HIDDEN_SQL;
        // SQL ranks by column 3 for like, not like, +, concatenation or an alternate precedence,
        // and by column 2 otherwise. QUEL uses column 1 with alternate precedence and column 0
        // otherwise.
        s.rank_column = (scan_op == kOpLike || scan_op == kOpNotLike || scan_op == kOpPlus ||
                         scan_op == kOpConcat || alt)
                            ? 3
                            : 2;
    } else {
        hidden = FI_FLAG_HIDDEN_QUEL;
        s.rank_column = alt ? 1 : 0;
    }

    // 7. Concatenation of long strings is fixed by the argument types.
    if (a.n == 2 && (scan_op == kOpPlus || scan_op == kOpConcat)) {
        const bool concat = scan_op == kOpConcat;
        const bool utf16 = a.C[0] == ADI_CLASS_UTF16 || a.C[1] == ADI_CLASS_UTF16;
        auto either = [&](int16_t t) { return a.A[0] == t || a.A[1] == t; };
        int32_t want = -1;
        // Type 28 decides before 22, and 22 before 25; a UTF-16 argument on either side picks the
        // UTF-16 instance. If the wanted id is not among the candidates, the general scan runs.
        if (either(28))
            want = concat ? 903 : 929;
        else if (either(22))
            want = utf16 ? (concat ? 903 : 929) : (concat ? 713 : 714);
        else if (either(25))
            want = utf16 ? (concat ? 903 : 929) : (concat ? 732 : 729);
        if (want >= 0) {
            Candidates walk(fit);
            for (const FunctionInstanceDescriptor *p = walk.first(); p != nullptr;
                 p = walk.next(p)) {
                if (p->fi_id == want) {
                    rb->rb_fidesc = p;
                    return STATUS_OK;
                }
            }
        }
    }

    // 8. The general scan.
    const FunctionInstanceDescriptor *B = nullptr;
    // BN starts at INT32_MAX so the first match becomes best. NB counts the candidates equal to
    // the best and is reset to 1 with each new best.
    int32_t BN = INT32_MAX, BU = 0, NB = 0;
    const bool no_varbyte_number =
        cb != nullptr && (cb->session_flags & ADF_SESSION_NO_VARBYTE_NUMBER);
    Candidates walk(fit);
    for (const FunctionInstanceDescriptor *pp = walk.first(); pp != nullptr; pp = walk.next(pp)) {
        const FunctionInstanceDescriptor &p = *pp;
        // a. Hidden, other counts, excluded by the session.
        if (p.fi_flags & hidden) continue;
        if (p.fi_numargs != a.n && !((p.fi_flags & FI_FLAG_VARARGS) && a.n >= p.fi_numargs))
            continue;
        if (a.n < p.fi_numargs) continue;
        // Sessions with ADF_SESSION_NO_VARBYTE_NUMBER never use instances 552 and 957 to 961.
        if (no_varbyte_number && (p.fi_id == 552 || (p.fi_id >= 957 && p.fi_id <= 961))) continue;
        const int32_t params = stored_params(p);

        // b. Family-matching instances are tested, never chosen.
        if (p.fi_flags & FI_FLAG_FAMILY_MATCH) {
            bool matches = true;
            for (int32_t j = 0; j < params; ++j) {
                const int16_t T = abs_param(p, j);
                const bool ok = param(p, j) == ADI_ANY_TYPE || T == a.A[j] ||
                                ((p.fi_flags & FI_FLAG_COMPATIBLE) &&
                                 (a.F[j] == 0 || ((p.fi_flags & FI_FLAG_VARARGS) &&
                                                  (p.fi_flags & FI_FLAG_ANY_RESTRICTED))) &&
                                 adi_dt_iscompat(T, a.A[j]));
                if (!ok) {
                    matches = false;
                    break;
                }
            }
            // A match here is an instance whose parameters all match, or a two-parameter one whose
            // any-type second absorbs a compatible argument. Outside a cast such a match fails the
            // resolution. In a cast, the first two argument types become 21 with no family for all
            // later candidates.
            if (!matches &&
                !(p.fi_numargs == 2 && (p.fi_flags & FI_FLAG_ANY_ABSORBS) &&
                  param(p, 1) == ADI_ANY_TYPE && adi_dt_iscompat(abs_param(p, 0), a.A[1])))
                continue;
            if (opid != ADI_RESOLVE_CAST) return ADI_FAIL(cb, E_ADF2062_NO_FUNC_FOUND);
            for (int32_t j = 0; j < 2 && j < a.n; ++j) {
                a.A[j] = 21;
                a.F[j] = 0;
            }
            continue;
        }

        // c. Coercion requests look at instances of equal parameters.
        if (s.coercion_request) {
            // Two-parameter candidates must have equal types at 0 and K, neither of them any-type.
            // Four-parameter ones over three arguments need the other argument in the character
            // set, and are then decisive.
            if (p.fi_numargs == 2) {
                if (abs_param(p, a.K) != abs_param(p, 0) || abs_param(p, 0) == ADI_ANY_TYPE) {
                    s.E = true;
                    continue;
                }
            } else if (a.n == 3 && p.fi_numargs == 4) {
                int16_t X;
                if (abs_param(p, 0) == a.A[0])
                    X = a.A[1];
                else if (abs_param(p, 2) == a.A[1])
                    X = a.A[0];
                else {
                    s.E = true;
                    continue;
                }
                if (!in_char_set(X)) {
                    s.E = true;
                    continue;
                }
                s.W = true;
            }
        }

        // d. Parameters that must be exact.
        if ((p.fi_flags & FI_FLAG_EXACT_FIRST) && abs_param(p, 0) != a.A[0]) {
            s.E = true;
            continue;
        }
        // E is set even when the exact second parameter does not match.
        if (p.fi_flags & FI_FLAG_EXACT_SECOND) {
            s.E = true;
            if (abs_param(p, a.K) != a.A[a.K]) continue;
        }

        // e. UTF-16 parameters; ifnull.
        int32_t CU = adi_type_class(p.fi_dtresult) == ADI_CLASS_UTF16 ? 1 : 0;
        bool utf16_mismatch = false;
        for (int32_t j = 0; j < params; ++j) {
            if (adi_type_class(abs_param(p, j)) != ADI_CLASS_UTF16) continue;
            ++CU;
            if (!(a.U != -1 && a.U < p.fi_numargs)) utf16_mismatch = true;
        }
        if (utf16_mismatch) {
            s.E = true;
            continue;
        }
        if (p.fi_opid == kOpIfnull) {
            const int16_t t0 = abs_param(p, 0);
            // Ifnull is decisive when its first parameter equals an argument type, or is 3 and an
            // argument has a family.
            if ((t0 == 3 && (a.F[0] != 0 || a.F[1] != 0)) || t0 == a.A[0] || t0 == a.A[1])
                s.W = true;
        }

        // f. The parameters one by one.
        s.E = true;
        int32_t N = 0, status = STATUS_OK;
        const int32_t m = match(s, p, &N, &status);
        // A failed lookup ends resolution with its status.
        if (m < 0) return status;
        if (m == 0) continue;

        // g. Against the best so far.
        bool becomes_best = false;
        // Fewer coercions win; with UTF-16 arguments, more UTF-16 types also win over more
        // coercions. Equal counts compare ranks, lower first, and equal ranks go to tie_break,
        // whose winner replaces B without counting a new best.
        if (B == nullptr || BN > N) {
            becomes_best = true;
        } else if (BN < N) {
            becomes_best = a.U != -1 && BU < CU;
        } else {
            const int32_t rp = ad0_type_rank(&p, s.rank_column, a.A);
            const int32_t rB = ad0_type_rank(B, s.rank_column, a.A);
            if (rp < rB || (a.U != -1 && BU < CU)) {
                becomes_best = true;
            } else if (rp == rB) {
                const FunctionInstanceDescriptor *w = tie_break(s, &p, B, &NB);
                if (w == &p) {
                    B = &p;
                    BU = CU;
                }
            }
        }
        if (becomes_best) {
            // No coercions, or the decisive mark set by this or an earlier candidate, takes the
            // candidate at once.
            if (N == 0 || s.W) {
                rb->rb_fidesc = &p;
                return STATUS_OK;
            }
            B = &p;
            BN = N;
            BU = CU;
            NB = 1;
        }
    }

    // 13. The verdict.
    if (!s.E) return ADI_FAIL(cb, a.M == -1 ? E_ADF2061_BAD_OP_COUNT : E_ADF2062_NO_FUNC_FOUND);
    // NB is 0 when no candidate matched, and above 1 when equal bests stayed undecided.
    if (NB == 0) return ADI_FAIL(cb, E_ADF2062_NO_FUNC_FOUND);
    if (NB > 1) return ADI_FAIL(cb, E_ADF2063_FUNC_AMBIGUOUS);
    rb->rb_fidesc = B;
    return STATUS_OK;
}

}  // extern "C"
