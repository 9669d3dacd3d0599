// The outside face of pattern matching: LIKE, ILIKE, BEGINNING, ENDING,
// CONTAINING and SIMILAR TO (adu_like_all), SUBSTRING ... SIMILAR
// (adu_substringlike_all), and the compilation of a pattern text into a
// pattern value (adu_like_comp, adu_like_comp_uni).  Each call chooses one
// of five machines, converts at most one operand, compiles or takes the
// pattern, runs the machine and releases everything before it returns.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "adgstartup.h"
#include "adunum.h"
#include "adupat.h"
#include "adustr.h"
#include "aduucore.h"
#include "cm.h"
#include "me.h"
#include "tr.h"

namespace {

constexpr char kUnit[] = "common/adf/adu/adupat";

// Room kept in the entry's own storage: the compiled-pattern buffer (2,000
// words) and each converted value.
constexpr int32_t kProgramBytes = 4000;
constexpr int32_t kOwnValueBytes = 1999;
// Bytes of data and pattern text shown in a difference line.
constexpr int32_t kTraceTextBytes = 64;

typedef int32_t (*PatCompileFn)(AdfControlBlock *, DataValue *, DataValue *, uint32_t, SEA_CTX *);
typedef int32_t (*PatExecuteFn)(SEA_CTX *, PatternDataArea *, int32_t *);

struct PatEngine {
    PatCompileFn compile;
    PatExecuteFn execute;
    uint32_t hint; /* or-ed into the compile flags */
};

// One {compiler, machine} pair per executor kind.
const PatEngine rtns[5] = {
    {adu_patcomp_like, adu_pat_execute, 0},
    {adu_patcomp_like, adu_pat_execute_utf8, AD_PAT_HINT_UTF8_UCS_BASIC << 16},
    {adu_patcomp_like, adu_pat_execute_col, AD_PAT_HINT_COLLATE << 16},
    {adu_patcomp_like_uni, adu_pat_execute_uni, AD_PAT_HINT_UCS_BASIC << 16},
    {adu_patcomp_like_uni, adu_pat_execute_uniCE, AD_PAT_HINT_UNICODE_CE << 16},
};

int32_t unsupported(AdfControlBlock *cb, int32_t line)
{
    return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, line, 0);
}

uint16_t collation(const DataValue *v) { return static_cast<uint16_t>(v->db_collation); }

bool utf8_collation(uint16_t c) { return c == 1 || c == 2 || c == 6 || c == 7 || c == 8; }

bool national(int16_t t) { return t == 26 || t == 27 || t == 28 || t == 29 || t == 54; }

// Values whose bytes are not in the row: the large objects and locators.
bool out_of_row(int16_t t)
{
    return t == 22 || t == 25 || t == 28 || t == 29 || t == 35 || t == 36;
}

bool data_type_ok(int16_t t)
{
    return (t >= 20 && t <= 29) || t == 32 || t == 35 || t == 36 || t == 37 || t == 41 || t == 47 ||
           t == 48 || t == 54;
}

uint16_t word_at(const void *program, int32_t i)
{
    uint16_t w;
    std::memcpy(&w, static_cast<const uint8_t *>(program) + 2 * static_cast<size_t>(i), 2);
    return w;
}

void put_word(void *program, int32_t i, uint16_t w)
{
    std::memcpy(static_cast<uint8_t *>(program) + 2 * static_cast<size_t>(i), &w, 2);
}

// Storage of a work value: the entry's own up to a size, else allocated.
template <int32_t Own> struct Storage {
    alignas(8) uint8_t own[Own];
    uint8_t *heap = nullptr;
    Storage() = default;
    Storage(const Storage &) = delete;
    Storage &operator=(const Storage &) = delete;
    ~Storage() { release(); }
    void release()
    {
        if (heap) MEfree(heap);
        heap = nullptr;
    }
    // n bytes, cleared when asked; null with *status set when the
    // allocator refuses.
    uint8_t *get(int64_t n, bool clear, int32_t *status)
    {
        release();
        if (n <= Own) {
            if (clear) std::memset(own, 0, static_cast<size_t>(n));
            return own;
        }
        STATUS st = OK;
        heap = static_cast<uint8_t *>(QXMEreqmem(0, static_cast<size_t>(n), clear ? 1 : 0, &st));
        if (heap == nullptr) *status = st ? static_cast<int32_t>(st) : E_ADF2042_MEMALLOC;
        return heap;
    }
};

// The session's normal form set to NFC (1) for the life of the scope.
struct NfcScope {
    AdfControlBlock *cb;
    int16_t saved;
    explicit NfcScope(AdfControlBlock *c) : cb(c), saved(c->normal_form) { cb->normal_form = 1; }
    ~NfcScope() { cb->normal_form = saved; }
    NfcScope(const NfcScope &) = delete;
    NfcScope &operator=(const NfcScope &) = delete;
};

// An nvarchar work value of length bytes.
struct UnitValue {
    Storage<kOwnValueBytes> store;
    DataValue dv{};
    int32_t make(AdfControlBlock *cb, int64_t length)
    {
        if (length > INT32_MAX) return unsupported(cb, __LINE__);
        int32_t st = 0;
        uint8_t *p = store.get(length, true, &st);
        if (p == nullptr) return st;
        dv = DataValue{};
        dv.db_data = p;
        dv.db_length = static_cast<int32_t>(length);
        dv.db_datatype = 27;
        dv.db_prec = 0;
        dv.db_collation = -1;
        return 0;
    }
};

// A value (data or pattern) from a nullable operand: the positive id and
// the length without the indicator byte.  Non-zero when it is NULL.
bool strip_nullable(const DataValue *in, DataValue *out)
{
    *out = *in;
    if (in->db_datatype >= 0) return false;
    if (adf_is_null(in)) return true;
    out->db_datatype = adf_base_type(in->db_datatype);
    out->db_length = in->db_length > 0 ? in->db_length - 1 : 0;
    return false;
}

// Conversion of a character or byte pattern to UTF-16, normalised.
int32_t pattern_to_units(AdfControlBlock *cb, DataValue *pattern, UnitValue *out)
{
    const int64_t n = pattern->db_length < 0 ? 0 : pattern->db_length;
    if (int32_t st = out->make(cb, 4 * n + 2)) return st;
    NfcScope nfc(cb);
    if (CM_isUTF8 || utf8_collation(collation(pattern)))
        return adu_nvchr_fromutf8(cb, pattern, &out->dv);
    UnitValue mid;
    if (int32_t st = mid.make(cb, 3 * n + 2)) return st;
    if (int32_t st = adu_nvchr_coerce(cb, pattern, &mid.dv)) return st;
    return adu_unorm(cb, &mid.dv, &out->dv);
}

// Conversion of character or byte data to UTF-16, normalised.
int32_t data_to_units(AdfControlBlock *cb, DataValue *data, UnitValue *out)
{
    const int64_t n = data->db_length < 0 ? 0 : data->db_length;
    if (int32_t st = out->make(cb, 3 * n + 2)) return st;
    NfcScope nfc(cb);
    UnitValue mid;
    if (int32_t st = mid.make(cb, 3 * n + 2)) return st;
    if (int32_t st = adu_nvchr_coerce(cb, data, &mid.dv)) return st;
    return adu_unorm(cb, &mid.dv, &out->dv);
}

// The executor kind that the data choose, for LIKE and its modes.
uint32_t like_data_kind(int16_t t, uint16_t col, uint32_t *flags)
{
    if (t == 32) *flags |= AD_PAT_BIGNORE;  // c ignores blanks
    const uint32_t f = *flags;
    const bool marks_fold = (f & AD_PAT_MARKS) && (f & (AD_PAT_WO_CASE | AD_PAT_BIGNORE));
    const bool diacrit = (f & AD_PAT_DIACRIT_OFF) != 0;
    const bool utf8_place = CM_isUTF8 || utf8_collation(col);
    if (national(t)) return (col == 7 || col == 8) && !diacrit && !marks_fold ? 3 : 4;
    if (t == 22 || t == 36) {
        if (!utf8_place) return 0;
        return col == 7 && !diacrit && !marks_fold ? 1 : 4;
    }
    if (t == 20 || t == 21 || t == 32 || t == 37 || t == 41 || t == 47 || t == 48) {
        if (diacrit) return 4;
        if (utf8_place || t == 47 || t == 48) {
            if (!marks_fold) return 1;
            return utf8_place ? 4 : 0;
        }
        return 0;
    }
    return 0;  // byte, varbyte, long byte and its locator
}

// The executor kind that the data choose, for SUBSTRING SIMILAR (the marks
// bit is set).  Character data runs the UTF-8 machine only when the data
// are UTF-8: bytes of a single- or double-byte set read as UTF-8 would
// give another substring.
uint32_t substring_data_kind(int16_t t, uint16_t col, uint32_t *flags)
{
    const bool diacrit = (*flags & AD_PAT_DIACRIT_OFF) != 0;
    const bool utf8_place = CM_isUTF8 || utf8_collation(col);
    if (national(t)) return (col == 7 || col == 8) && !diacrit ? 3 : 4;
    if (t == 22 || t == 36) {
        if (!utf8_place) return 0;
        return (col == 7 || col == 8) && !diacrit ? 1 : 4;
    }
    if (t == 32) {
        *flags |= AD_PAT_BIGNORE;
        return 4;
    }
    if (t == 20 || t == 21 || t == 37 || t == 41 || t == 47 || t == 48) {
        if ((*flags & (AD_PAT_WO_CASE | AD_PAT_DIACRIT_OFF | AD_PAT_BIGNORE)) || col == 1 ||
            col == 2 || col == 6)
            return 4;
        return utf8_place || t == 47 || t == 48 ? 1 : 0;
    }
    return 0;
}

// Text and length of a value for a difference line, cut to the trace's
// share.
struct TraceText {
    int32_t length = 0;
    char *address = nullptr;
    TraceText(AdfControlBlock *cb, const DataValue *v)
    {
        if (adu_lenaddr(cb, v, &length, &address) != 0 || address == nullptr) {
            length = 0;
            address = const_cast<char *>("");
        }
        if (length > kTraceTextBytes) length = kTraceTextBytes;
        if (length < 0) length = 0;
    }
};

// The state of one call of adu_like_all or adu_substringlike_all.
struct PatCall {
    AdfControlBlock *cb;
    bool substring;
    DataValue data{};    /* as the caller gave it, indicator byte removed */
    DataValue pattern{}; /* likewise */
    DataValue *escape;
    uint32_t flags;
    int16_t data_type = 0;
    int16_t pattern_type = 0;
    bool compiled = false;
    uint32_t kind = 0;
    DataValue *run_data = nullptr;    /* the data the machine reads */
    DataValue *run_pattern = nullptr; /* the pattern the compiler reads */
    bool units_data = false;          /* the machine reads UTF-16 units */
    UnitValue data_units;
    UnitValue pattern_units;
    Storage<kProgramBytes> program; /* text patterns, or an aligned copy */
    SEA_CTX sea;
    bool sea_ready = false;

    PatCall(AdfControlBlock *c, bool sub, DataValue *esc, uint32_t f)
        : cb(c), substring(sub), escape(esc), flags(f)
    {}
    ~PatCall()
    {
        if (sea_ready) adu_patcomp_free(&sea);
    }
    PatCall(const PatCall &) = delete;
    PatCall &operator=(const PatCall &) = delete;

    int32_t prepare();
    int32_t choose_and_convert();
    int32_t run(int32_t *match, DataValue *result);
    int32_t move_marks(DataValue *result);
};

// Operand preparation: the compiled pattern taken, or the pattern buffer
// and flags of a text pattern made ready.
int32_t PatCall::prepare()
{
    if (compiled) {
        // A stored program is checked before anything reads it.
        if (int32_t st = adu_pat_verify(cb, &pattern)) return st;
        auto *cp = static_cast<CompiledPattern *>(pattern.db_data);
        if (reinterpret_cast<uintptr_t>(pattern.db_data) & 1) {
            int32_t st = 0;
            uint8_t *copy = program.get(pattern.db_length, false, &st);
            if (copy == nullptr) return st;
            std::memcpy(copy, pattern.db_data, static_cast<size_t>(pattern.db_length));
            cp = reinterpret_cast<CompiledPattern *>(copy);
        }
        flags = static_cast<uint32_t>(word_at(cp, 3)) << 16 | word_at(cp, 2);
        adu_pat_sea_init(&sea, cp);
        sea_ready = true;
        if (word_at(cp, 3) & AD_PAT_HINT_FORCE_FAIL) sea.flags |= SEA_NO_MATCH;
    } else {
        auto *cp = reinterpret_cast<CompiledPattern *>(program.own);
        adu_pat_sea_init(&sea, cp);
        sea_ready = true;
        put_word(cp, 0, kProgramBytes / 2);
        flags &= 0xFFFF;
        if (flags & AD_PAT_WITH_CASE)
            flags &= ~static_cast<uint32_t>(AD_PAT_WO_CASE);
        else if (!(flags & AD_PAT_WO_CASE) && (collation(&data) == 2 || collation(&pattern) == 2))
            flags |= AD_PAT_WO_CASE;
    }
    if (!substring) {
        const int32_t legacy = ADU_pat_legacy.load(std::memory_order_relaxed);
        if (legacy == -1) flags &= ~static_cast<uint32_t>(AD_PAT_WO_CASE);
        if (legacy == -2) flags |= AD_PAT_WO_CASE;
    } else {
        flags |= AD_PAT_MARKS;
    }
    return 0;
}

// The executor kind, and the conversion of one operand where pattern and
// data are in different representations.
int32_t PatCall::choose_and_convert()
{
    kind = substring ? substring_data_kind(data_type, collation(&data), &flags)
                     : like_data_kind(data_type, collation(&data), &flags);
    run_data = &data;
    run_pattern = &pattern;
    units_data = national(data_type);
    if (compiled) {
        const uint16_t hint = word_at(sea.pattern, 3);
        if (hint & AD_PAT_HINT_UCS_BASIC)
            kind = 3;
        else if (hint & AD_PAT_HINT_UTF8_UCS_BASIC)
            kind = 1;
        else if (hint & AD_PAT_HINT_UNICODE_CE)
            kind = 4;
        else if (hint & AD_PAT_HINT_COLLATE)
            kind = 2;
        // A program of bytes is not run over UTF-16 units, nor a program of
        // code units over bytes (the collation-element machine reads any
        // data through its character routine).
        const bool unit_program = (hint & (AD_PAT_HINT_UCS_BASIC | AD_PAT_HINT_UNICODE_CE)) != 0;
        if ((!unit_program && (kind >= 3 || units_data)) || (kind == 3 && !units_data))
            return unsupported(cb, __LINE__);
        return 0;
    }
    if (pattern_type == 26 || pattern_type == 27 || pattern_type == 54) {
        if (kind == 3 || kind == 4) return 0;
        kind = collation(&pattern) == 7 || collation(&pattern) == 8 ? 3 : 4;
        if (out_of_row(data_type)) {
            // The data are not in the row: the collation-element machine
            // reads them where they lie; the code-unit machine would need
            // them whole.
            if (kind == 3) return unsupported(cb, __LINE__);
            return 0;
        }
        if (int32_t st = data_to_units(cb, &data, &data_units)) return st;
        run_data = &data_units.dv;
        units_data = true;
        return 0;
    }
    if (pattern_type == 32) flags |= AD_PAT_BIGNORE;
    if (kind == 3 || kind == 4) {
        if (int32_t st = pattern_to_units(cb, &pattern, &pattern_units)) return st;
        run_pattern = &pattern_units.dv;
        return 0;
    }
    if (kind == 0 && cb->byte_collation != nullptr) kind = 2;
    return 0;
}

// Compiles (a text pattern) and runs the machine.  For SUBSTRING SIMILAR
// the marked text is moved into the result while the data area still
// holds it.
int32_t PatCall::run(int32_t *match, DataValue *result)
{
    int32_t status = 0;
    if (!compiled)
        status = rtns[kind].compile(cb, run_pattern, escape, flags | rtns[kind].hint, &sea);
    else
        status = adu_patcomp_set_pats(&sea);
    sea.exec_kind = kind;
    if (status != 0) return status;
    if (sea.flags & SEA_NO_MATCH) {
        *match = 1;
        if (result != nullptr) adf_set_null(result);
        return 0;
    }
    PatternDataArea area;
    status = adu_patda_init(cb, run_data, &sea, &area);
    if (status == 0) status = rtns[kind].execute(&sea, &area, match);
    if (status == 0 && (sea.flags & SEA_TOO_COMPLEX))
        status = aduErrorFcn(cb, E_ADF1026_PAT_TOO_COMPLEX, kUnit, __LINE__, 0);
    if (status == 0 && result != nullptr) {
        if (sea.flags & SEA_MARK_LOST)
            status = unsupported(cb, __LINE__);
        else if (*match == 0 && sea.mark_begin != nullptr)
            status = move_marks(result);
        else
            adf_set_null(result);
    }
    adu_patda_term(&area);
    return status;
}

// The marked text into the nullable result.  Marks into UTF-16 units
// (national data, or data converted for a national pattern) go to a
// national result as units and to any other result through the national
// conversions (to UTF-8 under a UTF-8 collation of the data); marks into
// bytes are moved as the bytes they are.
int32_t PatCall::move_marks(DataValue *result)
{
    const uint8_t *begin = sea.mark_begin;
    const uint8_t *end = sea.mark_end != nullptr && sea.mark_end > begin ? sea.mark_end : begin;
    const int32_t bytes = static_cast<int32_t>(end - begin);
    adf_clear_null(result);
    DataValue out = *result;
    out.db_datatype = adf_base_type(result->db_datatype);
    out.db_length = result->db_length - 1;
    int32_t status = 0;
    if (out.db_datatype == 26 || out.db_datatype == 27) {
        status = adu_moveunistring(cb, reinterpret_cast<const uint16_t *>(begin), bytes / 2, &out);
    } else if (units_data) {
        DataValue text{};
        text.db_datatype = 26;
        text.db_length = bytes & ~1;
        text.db_collation = 0;
        text.db_data = const_cast<uint8_t *>(begin);
        NfcScope nfc(cb);
        const uint16_t col = collation(&data);
        if (col == 1 || col == 2 || col == 6)
            status = adu_nvchr_toutf8(cb, &text, &out);
        else
            status = adu_nvchr_coerce(cb, &text, &out);
    } else {
        status = adu_movestring(cb, begin, bytes, 0, &out);
    }
    if (status != 0) adf_set_null(result);
    return status;
}

// Pattern types an entry takes as text.
bool text_pattern_ok(int16_t t, bool substring)
{
    if (out_of_row(t)) return false;
    if (t == 48) return !substring;
    return (t >= 20 && t <= 27) || t == 32 || t == 37 || t == 41 || t == 47 || t == 54;
}

// The escape character for the legacy matcher: its bytes, when the flags
// say an ESCAPE character was given and the value holds one.
const char *legacy_escape(AdfControlBlock *cb, DataValue *escape, uint32_t flags)
{
    if (escape == nullptr || (flags & AD_PAT_ESCAPE_MASK) != AD_PAT_HAS_ESCAPE) return nullptr;
    int32_t n = 0;
    char *addr = nullptr;
    if (adu_lenaddr(cb, escape, &n, &addr) != 0 || n <= 0) return nullptr;
    return addr;
}

}  // namespace

extern "C" int32_t adu_like_all(AdfControlBlock *cb, DataValue *data, DataValue *pattern,
                                DataValue *escape, uint32_t flags, int32_t *result)
{
    if (data == nullptr || pattern == nullptr || result == nullptr)
        return unsupported(cb, __LINE__);
    PatCall call(cb, false, escape, flags);
    call.data_type = adf_base_type(data->db_datatype);
    if (!data_type_ok(call.data_type)) return unsupported(cb, __LINE__);
    const int16_t pt = pattern->db_datatype;
    call.compiled = pt == ADU_DT_PATTERN_ID || pt == -ADU_DT_PATTERN_ID;
    call.pattern_type = adf_base_type(pt);
    if (!call.compiled && !text_pattern_ok(call.pattern_type, false))
        return unsupported(cb, __LINE__);
    // A NULL operand is no input here (the caller decides NULL results);
    // a nullable one is read without its indicator byte.
    if (strip_nullable(data, &call.data) || strip_nullable(pattern, &call.pattern))
        return unsupported(cb, __LINE__);

    if (int32_t st = call.prepare()) return st;
    if (int32_t st = call.choose_and_convert()) return st;

    // The legacy matcher beside the machine, on the operands as given.  The
    // answers are compared by their meaning (0 a match, anything else
    // none), not by the value a failing match leaves.
    const int32_t legacy = ADU_pat_legacy.load(std::memory_order_relaxed);
    bool legacy_ran = false;
    int32_t old_status = 0, old_result = 1;
    if (legacy > 0 && !call.compiled && (call.flags & AD_PAT_MODE_MASK) == 0 &&
        !out_of_row(call.data_type) && call.kind != 3) {
        old_status = adu_like(cb, &call.data, &call.pattern, legacy_escape(cb, escape, call.flags),
                              &old_result);
        legacy_ran = true;
        if (legacy == 3) {
            *result = old_result;
            return old_status;
        }
    }

    int32_t new_result = 1;
    int32_t status = call.run(&new_result, nullptr);
    if (status == 0) *result = new_result;
    if (!legacy_ran) return status;

    const char *label = (call.flags & AD_PAT_WO_CASE) ? "ILIKE" : "LIKE";
    const int32_t dt = data->db_datatype, pty = pattern->db_datatype;
    if (old_status != 0 && status != 0) {
        TRdisplay("%s old fail - %d %d osts=%d nsts=%d\n", label, dt, pty, old_status, status);
    } else if (old_status != 0) {
        TRdisplay("%s new support - %d %d osts=%d\n", label, dt, pty, old_status);
    } else if (status == 0 && (old_result == 0) != (new_result == 0)) {
        TraceText d(cb, &call.data), p(cb, &call.pattern);
        TRdisplay("%s bad? %d %d ores=%d nres=%d '%.#s' '%.#s'\n", label, dt, pty, old_result,
                  new_result, d.length, d.address, p.length, p.address);
        if (legacy > 1) *result = old_result;
    } else if (status != 0) {
        TraceText d(cb, &call.data), p(cb, &call.pattern);
        TRdisplay("%s new problem - %d %d nsts=%d ores=%d nres=%d '%.#s' '%.#s'\n", label, dt, pty,
                  status, old_result, new_result, d.length, d.address, p.length, p.address);
        if (legacy > 1) {
            *result = old_result;
            status = 0;
        }
    }
    return status;
}

extern "C" int32_t adu_substringlike_all(AdfControlBlock *cb, DataValue *data, DataValue *pattern,
                                         DataValue *escape, uint32_t flags, DataValue *result)
{
    if (data == nullptr || pattern == nullptr || result == nullptr)
        return unsupported(cb, __LINE__);
    if (result->db_datatype >= 0 || result->db_length < 1 || result->db_data == nullptr)
        return unsupported(cb, __LINE__);
    PatCall call(cb, true, escape, flags);
    call.data_type = adf_base_type(data->db_datatype);
    if (!data_type_ok(call.data_type)) return unsupported(cb, __LINE__);
    const int16_t pt = pattern->db_datatype;
    call.compiled = pt == ADU_DT_PATTERN_ID || pt == -ADU_DT_PATTERN_ID;
    call.pattern_type = adf_base_type(pt);
    if (!call.compiled && !text_pattern_ok(call.pattern_type, true))
        return unsupported(cb, __LINE__);
    if (strip_nullable(data, &call.data) || strip_nullable(pattern, &call.pattern)) {
        adf_set_null(result);
        return 0;
    }
    int32_t status = call.prepare();
    if (status == 0) status = call.choose_and_convert();
    if (status == 0) {
        int32_t match = 1;
        status = call.run(&match, result);
        if (status == 0) return 0;
    }
    adf_set_null(result);
    return status;
}

namespace {

// The output of adu_like_comp and adu_like_comp_uni: the result's own
// bytes when they lie at an even address, else a buffer of ours whose
// program is copied out at the end.
struct CompOutput {
    Storage<kProgramBytes> store;
    DataValue out{};
    uint8_t *buffer = nullptr;
    bool separate = false;
    int32_t open(AdfControlBlock *cb, DataValue *result)
    {
        if (result == nullptr || result->db_data == nullptr) return unsupported(cb, __LINE__);
        out = *result;
        if (out.db_datatype == -ADU_DT_PATTERN_ID) {
            if (out.db_length < 1) return unsupported(cb, __LINE__);
            adf_clear_null(result);
            out.db_datatype = ADU_DT_PATTERN_ID;
            out.db_length -= 1;
        }
        if (out.db_datatype != ADU_DT_PATTERN_ID || out.db_length < 0)
            return unsupported(cb, __LINE__);
        // Not even the header fits: the compiler's own report of a program
        // that does not fit, without touching the result.
        if (out.db_length < 8) return aduErrorFcn(cb, E_ADF1027_PAT_TOO_LONG, kUnit, __LINE__, 0);
        buffer = static_cast<uint8_t *>(out.db_data);
        if (reinterpret_cast<uintptr_t>(buffer) & 1) {
            int32_t st = 0;
            buffer = store.get(out.db_length, false, &st);
            if (buffer == nullptr) return st;
            separate = true;
        }
        // The capacity word: a program is at most 65,535 words long.
        const int32_t words = out.db_length / 2 > 0xFFFF ? 0xFFFF : out.db_length / 2;
        put_word(buffer, 0, static_cast<uint16_t>(words));
        return 0;
    }
    // The program copied into the result (word 0 x 2 bytes, never more
    // than the result holds).
    void close()
    {
        if (!separate) return;
        int32_t n = 2 * word_at(buffer, 0);
        if (n > out.db_length) n = out.db_length;
        std::memcpy(out.db_data, buffer, static_cast<size_t>(n));
    }
};

uint32_t comp_case_flags(uint32_t flags, const DataValue *pattern)
{
    if (flags & AD_PAT_WITH_CASE)
        flags &= ~static_cast<uint32_t>(AD_PAT_WO_CASE);
    else if (!(flags & AD_PAT_WO_CASE) && collation(pattern) == 2)
        flags |= AD_PAT_WO_CASE;
    const int32_t legacy = ADU_pat_legacy.load(std::memory_order_relaxed);
    if (legacy == -1) flags &= ~static_cast<uint32_t>(AD_PAT_WO_CASE);
    if (legacy == -2) flags |= AD_PAT_WO_CASE;
    return flags;
}

int32_t compile_into(AdfControlBlock *cb, PatCompileFn compile, DataValue *pattern,
                     DataValue *escape, uint32_t flags, CompOutput *o)
{
    SEA_CTX sea;
    adu_pat_sea_init(&sea, reinterpret_cast<CompiledPattern *>(o->buffer));
    const int32_t status = compile(cb, pattern, escape, flags, &sea);
    if (status == 0 && (sea.flags & SEA_NO_MATCH))
        put_word(o->buffer, 3, word_at(o->buffer, 3) | AD_PAT_HINT_FORCE_FAIL);
    adu_patcomp_free(&sea);
    o->close();
    return status;
}

}  // namespace

extern "C" int32_t adu_like_comp(AdfControlBlock *cb, DataValue *pattern, DataValue *result,
                                 DataValue *escape, uint32_t flags)
{
    if (pattern == nullptr) return unsupported(cb, __LINE__);
    DataValue text;
    if (strip_nullable(pattern, &text)) return unsupported(cb, __LINE__);
    const int16_t t = text.db_datatype;
    if (!(t == 20 || t == 21 || t == 23 || t == 24 || t == 32 || t == 37 || t == 41 || t == 47 ||
          t == 48))
        return unsupported(cb, __LINE__);
    CompOutput o;
    if (int32_t st = o.open(cb, result)) return st;
    flags = comp_case_flags(flags, &text);
    const uint32_t both = (AD_PAT_HINT_COLLATE | AD_PAT_HINT_UTF8_UCS_BASIC) << 16;
    if ((flags & both) != both) {
        if ((CM_isUTF8 || utf8_collation(collation(&text))) &&
            !(flags & (AD_PAT_HINT_UNICODE_CE << 16)))
            flags |= AD_PAT_HINT_UTF8_UCS_BASIC << 16;
        else if (cb->byte_collation != nullptr)
            flags |= AD_PAT_HINT_COLLATE << 16;
    }
    return compile_into(cb, adu_patcomp_like, &text, escape, flags, &o);
}

extern "C" int32_t adu_like_comp_uni(AdfControlBlock *cb, DataValue *pattern, DataValue *result,
                                     DataValue *escape, uint32_t flags)
{
    if (pattern == nullptr) return unsupported(cb, __LINE__);
    DataValue text;
    if (strip_nullable(pattern, &text)) return unsupported(cb, __LINE__);
    if (text.db_datatype != 26 && text.db_datatype != 27) return unsupported(cb, __LINE__);
    UnitValue composed;
    DataValue *source = &text;
    if (cb->normal_form == 0) {
        // Room for the count too when the text is nchar.
        const int64_t n = text.db_length < 0 ? 0 : text.db_length;
        if (int32_t st = composed.make(cb, n + 2)) return st;
        composed.dv.db_collation = text.db_collation;
        NfcScope nfc(cb);
        if (int32_t st = adu_unorm(cb, &text, &composed.dv)) return st;
        source = &composed.dv;
    }
    CompOutput o;
    if (int32_t st = o.open(cb, result)) return st;
    flags = comp_case_flags(flags, &text);
    const uint32_t both = (AD_PAT_HINT_UNICODE_CE | AD_PAT_HINT_UCS_BASIC) << 16;
    if ((flags & both) != both) {
        const uint16_t col = collation(&text);
        if ((col == 7 || col == 8) && !(flags & (AD_PAT_DIACRIT_OFF | AD_PAT_BIGNORE)) &&
            !((flags & AD_PAT_MARKS) && (flags & AD_PAT_WO_CASE)))
            flags |= AD_PAT_HINT_UCS_BASIC << 16;
        else
            flags |= AD_PAT_HINT_UNICODE_CE << 16;
    }
    return compile_into(cb, adu_patcomp_like_uni, source, escape, flags, &o);
}
