// Operator and function-instance lookups: an operator's name, id and
// record, its list of instances, an instance's descriptor and routine,
// and the coercion instance from one type to another.  Operators
// registered in the session are consulted before the built-in table.
#include <cstring>

#include "adf.h"
#include "adires.h"
#include "adirtab.h"
#include "bt.h"
#include "cm.h"

#include "adiint.h"

namespace {

// Error unit names, one for each group of routines below.
constexpr char kOpnameUnit[] = "common/adf/adi/adiopname";
constexpr char kOpinfoUnit[] = "common/adf/adi/adiopinfo";
constexpr char kOpidUnit[] = "common/adf/adi/adiopid";
constexpr char kFitabUnit[] = "common/adf/adi/adifitab";
constexpr char kCoerceUnit[] = "common/adf/adi/adificoerce";
constexpr char kFidescUnit[] = "common/adf/adi/adifidesc";

// Records the error with the given unit and this line, and yields aduErrorFcn's status.
#define ADI_FAIL(cb, code, unit) aduErrorFcn((cb), (code), (unit), __LINE__, 0)

// A session list longer than this is taken to be broken (a cycle): session
// ids are i16, so no session holds this many operations.
constexpr int32_t kMaxSessionOps = 65536;

// Names compared character by character: names equal after this many
// equal characters.
constexpr int32_t kMaxNameChars = 256;

int32_t op_rows(const ServerControlBlock *b)
{
    // Row count of the built-in operation table, derived from its byte size.
    return b->op_table_size / static_cast<int32_t>(sizeof(OperationEntry));
}

// Lower-case form of the character at p into out (room for 8 bytes); its
// byte length in the name goes to used.  Never reads past the name's NUL.
int32_t fold_char(const u_char *p, int32_t *used, u_char *out)
{
    // CMbytecnt gives the expected length; the loop stops early at a NUL, so a character cut short
    // by the end of the name is copied as its raw bytes.
    const int32_t n = CMbytecnt(p);
    int32_t i = 1;
    while (i < n && p[i] != 0) ++i;
    *used = i;
    if (i < n) {
        std::memcpy(out, p, static_cast<size_t>(i));
        return i;
    }
    // A whole character is lower-cased; the returned byte count is what the caller compares.
    return CMtolower(p, out);
}

// One character of each name compared without regard to case.  Returns
// the byte lengths consumed through na and nb; false when they differ.
bool same_char_nocase(const u_char *a, const u_char *b, int32_t *na, int32_t *nb)
{
    // Under UTF-8 a lead byte of 0xC0 or more starts a multi-byte character; otherwise only a
    // double-byte character set gives multi-byte characters.
    const bool multi_a = CM_isUTF8 ? *a >= 0xC0 : (CM_isDBL && CMbytecnt(a) > 1);
    const bool multi_b = CM_isUTF8 ? *b >= 0xC0 : (CM_isDBL && CMbytecnt(b) > 1);
    if (!multi_a && !multi_b) {
        *na = *nb = 1;
        u_char x = *a, y = *b;
        // Single-byte characters are folded through the case table only when marked upper case.
        if (CM_AttrTab[x] & CM_A_UPPER) x = CM_CaseTab[x];
        if (CM_AttrTab[y] & CM_A_UPPER) y = CM_CaseTab[y];
        return x == y;
    }
    // A multi-byte character: compare the lower-case forms.  A character
    // cut short by the end of its name is compared as its bytes.
    u_char la[8] = {}, lb[8] = {};
    const int32_t ka = fold_char(a, na, la);
    const int32_t kb = fold_char(b, nb, lb);
    // Folded lengths must agree before the bytes are compared.
    return ka == kb && std::memcmp(la, lb, static_cast<size_t>(ka)) == 0;
}

bool name_equal(const char *given, const char *stored)
{
    // A null name on either side never matches.
    if (given == nullptr || stored == nullptr) return false;
    auto a = reinterpret_cast<const u_char *>(given);
    auto b = reinterpret_cast<const u_char *>(stored);
    for (int32_t count = 0; count < kMaxNameChars; ++count) {
        // Equal only when both names end at the same point.
        if (*a == 0 || *b == 0) return *a == 0 && *b == 0;
        int32_t na = 0, nb = 0;
        if (!same_char_nocase(a, b, &na, &nb)) return false;
        a += na;
        b += nb;
    }
    // After kMaxNameChars equal characters the names count as equal, whatever follows.
    return true;
}

// The operation entry of an id: the session's first, then the table's.
const OperationEntry *find_op(const AdfControlBlock *cb, int32_t opid, bool *session)
{
    // A session entry with the same id shadows the built-in row, and session tells callers which
    // one was found.
    if (const OperationEntry *e = ad0_session_op(cb, opid)) {
        *session = true;
        return e;
    }
    *session = false;
    return ad0_builtin_op(opid);
}

size_t name_length(const char *name) { return name != nullptr ? std::strlen(name) : 0; }

}  // namespace

// ---- Shared helpers -------------------------------------------------------

const OperationEntry *ad0_session_op(const AdfControlBlock *cb, int32_t opid)
{
    if (cb == nullptr) return nullptr;
    int32_t steps = 0;
    for (const OperationEntry *e = cb->session_operators;
         e != nullptr && e->op_id != -1 && steps < kMaxSessionOps; e = e->op_next, ++steps)
        if (e->op_id == opid) return e;
    return nullptr;
}

const OperationEntry *ad0_builtin_op(int32_t opid)
{
    const ServerControlBlock *b = Adf_globs;
    // Negative ids are session ids and never match a built-in row.
    if (b == nullptr || b->op_table == nullptr || opid < 0) return nullptr;
    const int32_t rows = op_rows(b);
    // The table ends at its row count or at the first row with id -1, whichever comes first.
    for (int32_t i = 0; i < rows && b->op_table[i].op_id != -1; ++i)
        if (b->op_table[i].op_id == opid) return &b->op_table[i];
    return nullptr;
}

const FunctionInstanceLookup *ad0_lookup_row(int32_t fiid)
{
    const ServerControlBlock *b = Adf_globs;
    if (b == nullptr || b->fi_lookup == nullptr || fiid < 0 || fiid > b->max_fi_id) return nullptr;
    int64_t row;
    // Three id ranges map into one table: built-in ids map to their own row; ids above 16382 start
    // at user_fi_base (16385 is user_fi_base + 2); ids between map after the built-in rows (9000
    // with max_builtin_fi_id 5000 is row 5809).
    if (fiid <= b->max_builtin_fi_id)
        row = fiid;
    else if (fiid > 16382)
        row = static_cast<int64_t>(b->user_fi_base) + fiid - 16383;
    else
        row = static_cast<int64_t>(fiid) + b->max_builtin_fi_id - 8191;
    const int64_t rows = b->fi_lookup_size / static_cast<int32_t>(sizeof(FunctionInstanceLookup));
    // The computed row is range-checked against the table's size, and a row without a descriptor
    // counts as absent.
    if (row < 0 || row >= rows) return nullptr;
    const FunctionInstanceLookup *l = &b->fi_lookup[row];
    return l->fl_desc != nullptr ? l : nullptr;
}

bool ad0_is_builtin_desc(const FunctionInstanceDescriptor *fi)
{
    const ServerControlBlock *b = Adf_globs;
    if (b == nullptr || b->fi_table == nullptr || fi == nullptr) return false;
    const int32_t rows =
        b->fi_table_size / static_cast<int32_t>(sizeof(FunctionInstanceDescriptor));
    // Pointer range test against the current table.
    return fi >= b->fi_table && fi < b->fi_table + rows;
}

// ---- Exported routines -------------------------------------------------------

extern "C" {

size_t adi_session_fi_link_offset(const FunctionInstanceDescriptor *fi)
{
    // Row-result instances hold one extra word per result column, counted by rl_prec.
    const int32_t columns =
        fi->fi_lenspec.fid_rltype == ADI_ROW_RESULT && fi->fi_lenspec.rl_prec > 0
            ? fi->fi_lenspec.rl_prec
            : 0;
    const int32_t args = fi->fi_numargs > 0 ? fi->fi_numargs : 0;
    // The successor link sits after 5 + args + columns pointer-sized words: two arguments and no
    // row result give 7 words, 56 bytes with 8-byte pointers.
    return static_cast<size_t>(5 + args + columns) * sizeof(void *);
}

const FunctionInstanceDescriptor *adi_session_fi_next(const FunctionInstanceDescriptor *fi)
{
    if (fi == nullptr) return nullptr;
    const FunctionInstanceDescriptor *next = nullptr;
    // memcpy reads the link without assuming it is aligned inside the descriptor.
    std::memcpy(&next, reinterpret_cast<const char *>(fi) + adi_session_fi_link_offset(fi),
                sizeof next);
    return next;
}

int32_t adi_opname(AdfControlBlock *cb, int32_t opid, char *name)
{
    bool session = false;
    const OperationEntry *e = find_op(cb, opid, &session);
    if (e == nullptr) {
        if (name != nullptr) name[0] = '\0';
        return ADI_FAIL(cb, E_ADF2002_BAD_OPID, kOpnameUnit);
    }
    if (name == nullptr) return ADI_FAIL(cb, E_ADF9998_INTERNAL_ERROR, kOpnameUnit);
    const size_t len = name_length(e->op_name);
    if (session) {
        // A session name longer than ADI_OPNAME_MAX returns STATUS_WARN with nothing written,
        // while a built-in name is truncated and raises E_ADF2001; name needs room for
        // ADI_OPNAME_MAX + 1 bytes.
        if (len > ADI_OPNAME_MAX) return STATUS_WARN;
        std::memcpy(name, e->op_name != nullptr ? e->op_name : "", len);
        name[len] = '\0';
        return STATUS_OK;
    }
    const size_t copy = len > ADI_OPNAME_MAX ? ADI_OPNAME_MAX : len;
    std::memcpy(name, e->op_name != nullptr ? e->op_name : "", copy);
    name[copy] = '\0';
    if (len > ADI_OPNAME_MAX) return ADI_FAIL(cb, E_ADF2001_OPNAME_TOO_LONG, kOpnameUnit);
    return STATUS_OK;
}

int32_t adi_opname_ext(AdfControlBlock *cb, int32_t opid, const char **name)
{
    bool session = false;
    const OperationEntry *e = find_op(cb, opid, &session);
    // name receives the stored pointer, not a copy; it is set to nullptr when the id is unknown.
    if (name != nullptr) *name = e != nullptr ? e->op_name : nullptr;
    if (e == nullptr) return ADI_FAIL(cb, E_ADF2002_BAD_OPID, kOpnameUnit);
    return STATUS_OK;
}

const char *adi_opname_str(AdfControlBlock *cb, int32_t opid)
{
    bool session = false;
    const OperationEntry *e = find_op(cb, opid, &session);
    // Unknown ids and unnamed entries give a fixed placeholder, so the result is never null.
    return e != nullptr && e->op_name != nullptr ? e->op_name : "UNK-op";
}

int32_t adi_op_info(AdfControlBlock *cb, int32_t opid, OperatorInfo *info)
{
    if (info == nullptr) return ADI_FAIL(cb, E_ADF9998_INTERNAL_ERROR, kOpinfoUnit);
    bool session = false;
    const OperationEntry *e = find_op(cb, opid, &session);
    if (e == nullptr) {
        info->opi_id = -1;
        return ADI_FAIL(cb, E_ADF2002_BAD_OPID, kOpinfoUnit);
    }
    info->opi_id = e->op_id;
    // The name field is zeroed first, so the truncated copy below is always NUL-ended if the field
    // holds more than ADI_OPNAME_MAX bytes.
    std::memset(info->opi_name, 0, sizeof info->opi_name);
    const size_t len = name_length(e->op_name);
    const size_t copy = len > ADI_OPNAME_MAX ? ADI_OPNAME_MAX : len;
    if (copy > 0) std::memcpy(info->opi_name, e->op_name, copy);
    info->opi_use = e->op_use;
    info->opi_type = e->op_type;
    info->opi_qlangs = e->op_qlangs;
    info->opi_systems = e->op_systems;
    info->opi_flags = e->op_flags;
    if (len > ADI_OPNAME_MAX)
        return session ? STATUS_WARN : ADI_FAIL(cb, E_ADF2001_OPNAME_TOO_LONG, kOpinfoUnit);
    return STATUS_OK;
}

int32_t adi_op_info_ext(AdfControlBlock *cb, int32_t opid, OperationEntry *out)
{
    if (out == nullptr) return ADI_FAIL(cb, E_ADF9998_INTERNAL_ERROR, kOpinfoUnit);
    bool session = false;
    const OperationEntry *e = find_op(cb, opid, &session);
    if (e == nullptr) {
        out->op_id = -1;
        out->op_name = nullptr;
        return ADI_FAIL(cb, E_ADF2002_BAD_OPID, kOpinfoUnit);
    }
    // Copies the name pointer, not the text; other fields of out are left as they were.
    out->op_name = e->op_name;
    out->op_id = e->op_id;
    out->op_use = e->op_use;
    out->op_type = e->op_type;
    out->op_qlangs = e->op_qlangs;
    out->op_systems = e->op_systems;
    out->op_flags = e->op_flags;
    return STATUS_OK;
}

int32_t adi_op_info_extRO(AdfControlBlock *cb, int32_t opid, const OperationEntry **entry)
{
    bool session = false;
    const OperationEntry *e = find_op(cb, opid, &session);
    if (entry != nullptr) *entry = e;
    if (e == nullptr) return ADI_FAIL(cb, E_ADF2002_BAD_OPID, kOpinfoUnit);
    return STATUS_OK;
}

int32_t adi_opid_lu(AdfControlBlock *cb, const char *name, int16_t *opid,
                    const OperationEntry **entry)
{
    auto answer = [&](int32_t status, const OperationEntry *e) {
        // Every return goes through answer, so opid is -1 and entry null on every failure.
        if (opid != nullptr) *opid = e != nullptr ? e->op_id : -1;
        if (entry != nullptr) *entry = e;
        return status;
    };
    if (name == nullptr) return answer(STATUS_ERROR, nullptr);
    if (cb != nullptr) {
        int32_t steps = 0;
        for (const OperationEntry *e = cb->session_operators;
             e != nullptr && e->op_id != -1 && steps < kMaxSessionOps; e = e->op_next, ++steps)
            if (name_equal(name, e->op_name)) return answer(STATUS_OK, e);
    }
    const ServerControlBlock *b = Adf_globs;
    if (b == nullptr || b->op_table == nullptr) return answer(STATUS_ERROR, nullptr);
    const int32_t language = cb != nullptr ? cb->query_language : 0;
    bool hidden = false;
    const int32_t rows = op_rows(b);
    for (int32_t i = 0; i < rows && b->op_table[i].op_id != -1; ++i) {
        const OperationEntry &e = b->op_table[i];
        if (!name_equal(name, e.op_name)) continue;
        // A built-in row counts only when its op_qlangs has the session's query-language bit.
        if ((e.op_qlangs & language) != 0) return answer(STATUS_OK, &e);
        hidden = true;
    }
    // STATUS_INFO means the name exists but only for other query languages; STATUS_ERROR means no
    // row has it.
    return answer(hidden ? STATUS_INFO : STATUS_ERROR, nullptr);
}

int32_t adi_opid(AdfControlBlock *cb, const char *name, int16_t *opid)
{
    // Any result other than STATUS_OK, including STATUS_INFO, becomes E_ADF2001_OPNAME_TOO_LONG.
    if (adi_opid_lu(cb, name, opid, nullptr) != STATUS_OK)
        return ADI_FAIL(cb, E_ADF2001_OPNAME_TOO_LONG, kOpidUnit);
    return STATUS_OK;
}

int32_t adi_fitab(AdfControlBlock *cb, int32_t opid, FiTabResult *fit)
{
    if (fit == nullptr) return ADI_FAIL(cb, E_ADF9998_INTERNAL_ERROR, kFitabUnit);
    // Only the built-in table is consulted, so session operations and instances are invisible
    // here.
    const OperationEntry *e = ad0_builtin_op(opid);
    const ServerControlBlock *b = Adf_globs;
    if (e == nullptr) {
        fit->fit_cntfi = 0;
        fit->fit_builtin = nullptr;
        fit->fit_first = nullptr;
        return ADI_FAIL(cb, E_ADF2002_BAD_OPID, kFitabUnit);
    }
    fit->fit_cntfi = e->op_cntfi;
    fit->fit_builtin = e->op_first_fi >= 0 && e->op_first_fi < b->fi_count
                           ? &b->fi_table[e->op_first_fi]
                           : nullptr;
    fit->fit_first = fit->fit_builtin;
    return STATUS_OK;
}

int32_t adi_fitab_ext(AdfControlBlock *cb, int32_t opid, FiTabResult *fit)
{
    if (fit == nullptr) return ADI_FAIL(cb, E_ADF9998_INTERNAL_ERROR, kFitabUnit);
    // -1 marks that neither table knew the id.
    fit->fit_cntfi = -1;
    fit->fit_builtin = nullptr;
    fit->fit_first = nullptr;
    const ServerControlBlock *b = Adf_globs;
    if (const OperationEntry *e = ad0_builtin_op(opid)) {
        fit->fit_cntfi = e->op_cntfi;
        if (e->op_first_fi >= 0 && e->op_first_fi < b->fi_count)
            fit->fit_builtin = fit->fit_first = &b->fi_table[e->op_first_fi];
    }
    // A session entry replaces the chain start but keeps the built-in count; a session-only
    // operation reports 0.
    if (const OperationEntry *s = ad0_session_op(cb, opid)) {
        if (fit->fit_cntfi == -1) fit->fit_cntfi = 0;
        fit->fit_first = s->op_first_fi_ptr;
    }
    if (fit->fit_cntfi == -1)
        return ADI_FAIL(cb, opid < -5 ? E_ADF2064_BAD_SESSION_OPID : E_ADF2002_BAD_OPID,
                        kFitabUnit);
    return STATUS_OK;
}

int32_t adi_function(AdfControlBlock *cb, const FunctionInstanceDescriptor *fi,
                     ADF_ROUTINE *routine)
{
    // Only ids with a lookup row have a routine; a session id, being negative, always fails here.
    const FunctionInstanceLookup *l = fi != nullptr ? ad0_lookup_row(fi->fi_id) : nullptr;
    if (l == nullptr) return ADI_FAIL(cb, E_ADF2010_BAD_FIID, kFidescUnit);
    if (routine != nullptr) *routine = l->fl_routine;
    return STATUS_OK;
}

int32_t adi_fidesc(AdfControlBlock *cb, int32_t fiid, const FunctionInstanceDescriptor **fi)
{
    const FunctionInstanceDescriptor *d = nullptr;
    if (fiid >= 0) {
        if (const FunctionInstanceLookup *l = ad0_lookup_row(fiid)) d = l->fl_desc;
    } else if (cb != nullptr && fiid <= -5 && fiid > cb->lowest_session_fiid &&
               cb->session_fis != nullptr) {
        // A removed instance leaves a null slot, which fails like an unknown id.
        d = cb->session_fis[-fiid - 5];
    }
    if (fi != nullptr) *fi = d;
    if (d == nullptr) return ADI_FAIL(cb, E_ADF2010_BAD_FIID, kFidescUnit);
    return STATUS_OK;
}

int32_t adi_ficoerce(AdfControlBlock *cb, int32_t from, int32_t to, int16_t *fiid)
{
    const DatatypeEntry *src = ad0_dtentry(from);
    const DatatypeEntry *dst = ad0_dtentry(to);
    if (src == nullptr || dst == nullptr) return ADI_FAIL(cb, E_ADF2004_BAD_DTID, kCoerceUnit);
    const int16_t s = adf_base_type(static_cast<int16_t>(src->dt_id));
    const int16_t t = adf_base_type(static_cast<int16_t>(dst->dt_id));
    const bool sql = cb != nullptr && cb->query_language == ADF_SQL;
    // The map chosen depends on the session's query language; without cb, the quel map is used.
    const uint8_t *map = sql ? src->dt_coerce_sql : src->dt_coerce_quel;
    // The map is a bit set indexed by target type; a clear bit fails before the entry scan.
    if (!qxBTtest(adi_type_index(t), reinterpret_cast<const char *>(map)))
        return ADI_FAIL(cb, E_ADF2009_NOCOERCION, kCoerceUnit);
    // A type's coercion entries are contiguous, and the scan ends at the first entry of another
    // source type.
    for (const CoercionEntry *e = src->dt_first_coercion; e != nullptr && e->ce_source == s; ++e) {
        if (e->ce_target == t) {
            if (fiid != nullptr) *fiid = e->ce_fi_id;
            return STATUS_OK;
        }
    }
    return ADI_FAIL(cb, E_ADF2009_NOCOERCION, kCoerceUnit);
}

int32_t adi_cpficoerce(AdfControlBlock *cb, int32_t from, int32_t to, int16_t *fiid)
{
    const DatatypeEntry *src = ad0_dtentry(from);
    const DatatypeEntry *dst = ad0_dtentry(to);
    if (src == nullptr || dst == nullptr) return ADI_FAIL(cb, E_ADF2004_BAD_DTID, kCoerceUnit);
    // Unlike adi_ficoerce, copy coercions compare the full type ids rather than base types.
    const int16_t s = src->dt_id;
    const int16_t t = dst->dt_id;
    const ServerControlBlock *b = Adf_globs;
    const int32_t start = b->fi_group_start[ADF_GROUP_COPY_COERCION];
    // A negative group start means the table has no copy-coercion group; the group ends at a row
    // of another type or the end marker.
    for (int32_t i = start; start >= 0 && i < b->fi_count; ++i) {
        const FunctionInstanceDescriptor &fi = b->fi_table[i];
        if (fi.fi_type != ADI_COPY_COERCION || fi.fi_id == ADI_FI_END) break;
        // Rows with id -1 are skipped without ending the group.
        if (fi.fi_id == -1) continue;
        if (adf_base_type(fi.fi_dtresult) == t && adf_base_type(fi.fi_dtarg[0]) == s) {
            if (fiid != nullptr) *fiid = fi.fi_id;
            return STATUS_OK;
        }
    }
    const int32_t status = adi_ficoerce(cb, from, to, fiid);
    // Only the no-coercion error is rewritten; any other failure from adi_ficoerce is returned as
    // it was.
    if (status != STATUS_OK && cb != nullptr && cb->err_block.err_code == E_ADF2009_NOCOERCION)
        return ADI_FAIL(cb, E_ADF200A_NOCOPYCOERCION, kCoerceUnit);
    return status;
}

int32_t adi_ficoerce_full(AdfControlBlock *cb, int32_t from, int32_t to, int16_t *fiid,
                          FunctionInstanceDescriptor *out)
{
    int16_t id = -1;
    if (int32_t status = adi_ficoerce(cb, from, to, &id)) return status;
    if (fiid != nullptr) *fiid = id;
    // The coercion's descriptor comes from the lookup row, so an id without one fails before the
    // family resolution runs.
    const FunctionInstanceLookup *l = ad0_lookup_row(id);
    if (l == nullptr) return ADI_FAIL(cb, E_ADF2010_BAD_FIID, kCoerceUnit);
    return adi_coerce_dtfamily_resolve(cb, l->fl_desc, static_cast<int16_t>(from),
                                       static_cast<int16_t>(to), out);
}

}  // extern "C"
