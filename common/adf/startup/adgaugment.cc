// Augmentation: the host's own datatypes, operators and function instances
// are added to a new server block built from the current one, which then
// becomes current.  Every failure leaves (or makes again) the previous block
// current.  Code between the exception frame's set-up point and its removal
// holds nothing with a destructor: an exception comes back by longjmp.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "adf.h"
#include "adgaugment.h"
#include "adgstartup.h"
#include "adirtab.h"
#include "compat.h"
#include "startup/adgint.h"

namespace {

// Rounds a byte count up to the next multiple of 8, e.g. 13 gives 16 and 16 stays 16. Sections of
// a new block lie back to back, so this keeps each section's start 8-aligned.
constexpr size_t round8(size_t n) { return (n + 7) & ~static_cast<size_t>(7); }

// adg_sz_augment rejects any add_fo_cnt above this before plan runs.
constexpr int32_t kMaxOperatorCount = 32051994;
// With kCoercionBase, this bounds plan's coercion section: 6 * (38001 + 357913941 - 38001) =
// 2147483646, which still fits in int32.
constexpr int64_t kMaxCoercionCount = 357913941 - 38001;
constexpr int32_t kCoercionBase = 38001;
// known_type accepts this type id without looking for a type-index entry.
constexpr int16_t kAnyType = ADI_ANY_TYPE;

// Sort rank and argument limits of an added instance, by kind (FiKind).
struct KindRule {
    // Position of the kind in the instance table. Lower ranks come first, so COERCION (rank 7)
    // sorts after COPY_COERCION (rank 6).
    int rank;
    // Inclusive bounds that place_definition applies to fid_numargs.
    int32_t fewest;
    int32_t most;
};
// Indexed directly by the kind value. Row 0 gives rank 0 to a current row whose kind is out of
// range, so the merge in add_instances places such a row first.
constexpr KindRule kKinds[8] = {
    {0, 0, 0},  // no kind 0
    {1, 2, 2},  // COMPARISON
    {2, 1, 2},  // OPERATOR
    {3, 1, 2},  // AGGREGATE
    {4, 0, 4},  // NORMAL
    {5, 0, 2},  // PREDICATE
    {7, 1, 1},  // COERCION
    {6, 1, 1},  // COPY_COERCION
};

// Guards every kKinds index taken from a definition. add_instances rejects a bad kind before it
// reads any rank.
bool valid_kind(uint32_t kind) { return kind >= 1 && kind <= 7; }

// The size statics of augmentation: they start from the start-up sizes and
// grow with each adg_sz_augment call.  total is the last size handed out.
struct AugmentSizes {
    // Stays false until the first successful sizing, which seeds op, dt, index and tree from the
    // start-up sizes.
    bool started;
    // op, dt, index and tree only grow, by the added counts of each sizing call.
    size_t op;
    size_t dt;
    size_t index;
    size_t tree;
    // Non-zero only after a successful adg_sz_augment. adg_augment refuses to build while it is
    // zero and refuses blocks smaller than it.
    size_t total;
};
// Written by adg_sz_augment and read by adg_augment for the whole process.
AugmentSizes statics;

// Exceptions caught by the frames of augmentation, process-wide.
std::atomic<int32_t> caught_exceptions{0};

// Sections of a new block, in memory order, computed from the current
// block and the definitions.
struct Layout {
    // Byte sizes of the sections. Every section except fixed, hft and lookup is rounded up to 8,
    // and total is their sum.
    size_t fixed, hft, op, dt, index, tree, coercion, fi, lookup, names;
    size_t total;
    // Row counts. op, dt and fi each include one terminator row.
    int32_t op_rows, dt_rows, fi_rows, lookup_rows;
};

// Integer division, so a partial trailing row is not counted.
int32_t rows_of(int32_t bytes, size_t row) { return bytes / static_cast<int32_t>(row); }

// Maps an instance id to its lookup row over three ranges. With max_builtin 500 and user_base 700:
// id 400 gives row 400, id 8200 gives 8200+500-8191 = 509, and id 16400 gives 700+16400-16383 =
// 717. A negative id comes back negative, and callers treat that as no row.
int64_t lookup_row_of(int32_t id, int32_t max_builtin, int32_t user_base)
{
    if (id <= max_builtin) return id;
    if (id > 16382) return static_cast<int64_t>(user_base) + id - 16383;
    return static_cast<int64_t>(id) + max_builtin - 8191;
}

// Both operator ids and instance ids must be at least this value, which depends on add_type.
int32_t lower_id_bound(const AugmentDefinitions *d)
{
    return d->add_type == ADD_LOW_RANGE_TYPE ? ADD_LOW_ID_FIRST : ADD_HIGH_ID_FIRST;
}

// Rows of the current instance table before its terminator.
int32_t fi_used_rows(const ServerControlBlock *b)
{
    const int32_t rows = rows_of(b->fi_table_size, sizeof(FunctionInstanceDescriptor));
    int32_t n = 0;
    while (n < rows && b->fi_table[n].fi_id != ADI_FI_END) ++n;
    return n;
}

// The datatype terminator is the row whose dt_id is 0.
int32_t dt_used_rows(const ServerControlBlock *b)
{
    const int32_t rows = rows_of(b->dt_table_size, sizeof(DatatypeEntry));
    int32_t n = 0;
    while (n < rows && b->dt_table[n].dt_id != 0) ++n;
    return n;
}

// The operator terminator is the row whose op_id is -1.
int32_t op_used_rows(const ServerControlBlock *b)
{
    const int32_t rows = rows_of(b->op_table_size, sizeof(OperationEntry));
    int32_t n = 0;
    while (n < rows && b->op_table[n].op_id != -1) ++n;
    return n;
}

// One node per name byte, plus one, plus one more when paren_pos is positive. A 3-byte name gives
// 4 nodes with paren_pos 0 and 5 with paren_pos 2.
size_t tree_nodes(const char *name, int32_t paren_pos)
{
    return 1 + strnlen(name, ADI_DT_NAME_SIZE) + (paren_pos > 0 ? 1 : 0);
}

// The sections the new block needs.  False (with *error) when the counts
// cannot be held.
bool plan(const ServerControlBlock *cur, const AugmentDefinitions *d, Layout *L, int32_t *error)
{
    // Only the fixed and host-table sections come from the start-up sizes. Every other section is
    // derived from the current block and the definitions.
    const AdgSizes *s = adg_startup_sizes();
    // A negative count adds nothing to the plan. The add_* steps reject negative counts on their
    // own.
    const int32_t fo = std::max(d->add_fo_cnt, 0);
    const int32_t dt = std::max(d->add_dt_cnt, 0);
    const int32_t fi = std::max(d->add_fi_cnt, 0);

    L->fixed = s->fixed;
    L->hft = s->hft;
    // Used rows, plus the terminator, plus one row per added operator.
    L->op_rows = op_used_rows(cur) + 1 + fo;
    L->op = round8(static_cast<size_t>(L->op_rows) * sizeof(OperationEntry));
    // One NUL byte per operator plus its name bytes, matching what add_operators copies into the
    // name area.
    size_t names = static_cast<size_t>(fo);
    if (d->add_fo_dfs != nullptr)
        for (int32_t k = 0; k < fo; ++k)
            names += strnlen(d->add_fo_dfs[k].fod_name, ADI_DT_NAME_SIZE);
    // The cap keeps names + 7 below 2^31 before rounding.
    if (names > 0x7FFFFFF7) {
        *error = E_ADF8004_OP_COUNT;
        return false;
    }
    L->names = round8(names);

    const int32_t cur_dt = dt_used_rows(cur);
    L->dt_rows = cur_dt + 1 + dt;
    L->dt = round8(static_cast<size_t>(L->dt_rows) * sizeof(DatatypeEntry));
    // One pointer per type index, whatever the number of definitions.
    L->index = round8(ADI_TYPE_INDEX_COUNT * sizeof(DatatypeEntry *));
    // Starts at 1, then adds the current types' nodes and the added types' nodes (each added type
    // counted with paren_pos 0).
    size_t nodes = 1;
    for (int32_t r = 0; r < cur_dt; ++r)
        nodes += tree_nodes(cur->dt_table[r].dt_name, cur->dt_table[r].dt_paren_pos);
    if (d->add_dt_dfs != nullptr)
        for (int32_t k = 0; k < dt; ++k) nodes += tree_nodes(d->add_dt_dfs[k].dtd_name, 0);
    L->tree = round8(nodes * sizeof(TypeNameNode));

    const int32_t cur_fi = fi_used_rows(cur);
    L->fi_rows = cur_fi + 1 + fi;
    L->fi = round8(static_cast<size_t>(L->fi_rows) * sizeof(FunctionInstanceDescriptor));

    // The highest lookup row any id may take.
    int64_t highest = lookup_row_of(cur->max_fi_id, cur->max_builtin_fi_id, cur->user_fi_base);
    int64_t coercions = 0;
    for (int32_t r = 0; r < cur_fi; ++r) {
        const FunctionInstanceDescriptor &f = cur->fi_table[r];
        if (f.fi_type == ADI_COERCION) ++coercions;
        if (f.fi_id >= 0)
            highest = std::max(highest,
                               lookup_row_of(f.fi_id, cur->max_builtin_fi_id, cur->user_fi_base));
    }
    if (d->add_fi_dfs != nullptr)
        for (int32_t k = 0; k < fi; ++k) {
            const FunctionInstanceDefinition &f = d->add_fi_dfs[k];
            if (f.fid_optype == ADI_COERCION) ++coercions;
            if (f.fid_id >= 0)
                highest = std::max(
                    highest, lookup_row_of(f.fid_id, cur->max_builtin_fi_id, cur->user_fi_base));
        }
    const int32_t cur_lookup = rows_of(cur->fi_lookup_size, sizeof(FunctionInstanceLookup));
    // The table never shrinks. If the highest row is 717, that gives 719 rows unless the current
    // table already has more.
    L->lookup_rows = static_cast<int32_t>(std::max<int64_t>(highest + 2, cur_lookup));
    L->lookup = static_cast<size_t>(L->lookup_rows) * sizeof(FunctionInstanceLookup);
    // The coercion count covers the coercions already in the block as well as the added ones.
    if (coercions > kMaxCoercionCount) {
        *error = E_ADF800A_FI_NO_DEFS;
        return false;
    }
    // Six bytes for each of kCoercionBase entries plus every coercion, rounded to 8.
    L->coercion = round8(6 * static_cast<size_t>(kCoercionBase + coercions));
    L->total = L->fixed + L->hft + L->op + L->dt + L->index + L->tree + L->coercion + L->fi +
               L->lookup + L->names;
    // The total must fit in int32, because adg_sz_augment returns it and sb_length holds it.
    if (L->total > INT32_MAX) {
        *error = E_ADF9000_BAD_ARGS;
        return false;
    }
    return true;
}

// ---- Name checks -------------------------------------------------------

bool is_blank(const u_char *p, const u_char *end)
{
    // A blank is an ASCII space or, in a double-byte set that is not UTF-8, the two-byte pair 0xA1
    // 0xA1, provided both bytes lie before end.
    if (*p == ' ') return true;
    return CM_isDBL && !CM_isUTF8 && p + 1 < end && p[0] == 0xA1 && p[1] == 0xA1;
}

// A name: a name-start character, then name characters, with at most
// max_blanks blanks between words, up to its NUL or limit bytes.
bool valid_name(const char *name, size_t limit, int max_blanks)
{
    // Bytes are read unsigned, for the byte comparisons and the CM character tests.
    const auto *p = reinterpret_cast<const u_char *>(name);
    const u_char *end = p + limit;
    // An empty name, or one whose first character cannot start a name, is rejected.
    if (*p == 0 || !CMnmstart(p)) return false;
    int blanks = 0;
    while (p < end && *p != 0) {
        if (is_blank(p, end)) {
            // Steps over the blank's own width: 1 byte for a space, 2 bytes for the double-byte
            // pair.
            const u_char *next = p + (*p == ' ' ? 1 : 2);
            // A blank must be followed by a non-NUL byte within the limit, so trailing blanks
            // fail. With max_blanks 1, "a b" passes and "a  b" fails.
            if (++blanks > max_blanks || next >= end || *next == 0) return false;
            p = next;
            continue;
        }
        if (!CMnmchar(p)) return false;
        // Advances by the character's byte width, so each multibyte character is tested once.
        p += CMbytecnt(p);
    }
    // Hitting the limit without a NUL still passes, since names live in fixed-size fields.
    return true;
}

// ---- The build ---------------------------------------------------------

struct Build {
    // The definitions being added.
    const AugmentDefinitions *d;
    // The block being extended. It is only read.
    const ServerControlBlock *cur;
    // The block being built inside the caller's memory.
    ServerControlBlock *nb;
    Layout L;
    bool trace;
    // Where fail stores its error code; adg_augment points it at its own error argument.
    int32_t *error;
    // Section starts inside nb, set by adg_augment in Layout order before build runs.
    char *op_area, *dt_area, *index_area, *tree_area, *coercion_area, *fi_area, *lookup_area,
        *name_area;
};

// Expands to code that uses a local named B, so it works only inside functions that hold a Build
// named B.
#define TRACE(...)                                                                                 \
    do {                                                                                           \
        if (B.trace) TRdisplay(__VA_ARGS__);                                                       \
    } while (0)

// Stores the code for the caller and returns STATUS_ERROR, so a check can return its result
// directly.
int32_t fail(Build &B, int32_t code)
{
    *B.error = code;
    return STATUS_ERROR;
}

// Length argument for the %t trace format, capped at ADI_DT_NAME_SIZE.
int name_len(const char *name) { return static_cast<int>(strnlen(name, ADI_DT_NAME_SIZE)); }

int32_t add_operators(Build &B)
{
    const AugmentDefinitions *d = B.d;
    // The current operators are copied unchanged, and the added ones follow them.
    auto *ops = reinterpret_cast<OperationEntry *>(B.op_area);
    const int32_t cur_rows = op_used_rows(B.cur);
    std::memcpy(ops, B.cur->op_table, static_cast<size_t>(cur_rows) * sizeof(OperationEntry));
    int32_t rows = cur_rows;
    // A positive count with no definitions fails at once.
    if (d->add_fo_cnt > 0 && d->add_fo_dfs == nullptr) {
        TRACE("Ad0_opinit:  %d. operations requested, no def'ns found\n", d->add_fo_cnt);
        return fail(B, E_ADF8000_OP_NO_DEFS);
    }
    const int32_t low = lower_id_bound(d);
    // Each name is copied here with its NUL, one after another, and the entry points at its copy
    // rather than at the definition.
    char *names = B.name_area;
    for (int32_t k = 0; k < d->add_fo_cnt; ++k) {
        const OperatorDefinition &f = d->add_fo_dfs[k];
        if (f.fod_object_type != ADD_OPERATOR_TYPE) {
            TRACE("Ad0_opinit:  Bad object type (%d./%<%x) for operator definition %d.\n",
                  f.fod_object_type, k);
            return fail(B, E_ADF8001_OBJECT_TYPE);
        }
        if (f.fod_id < low) {
            TRACE("Ad0_opinit:  Operator id (%d./%<%x) is below %d.\n", f.fod_id, low);
            return fail(B, E_ADF8002_OP_ID);
        }
        // Accepts only kinds whose values lie from ADI_AGGREGATE to ADI_PREDICATE inclusive.
        if (f.fod_type < ADI_AGGREGATE || f.fod_type > ADI_PREDICATE) {
            TRACE("Ad0_opinit:  Invalid fod_type (%d./%<%x) for operator %t\n", f.fod_type,
                  name_len(f.fod_name), f.fod_name);
            return fail(B, E_ADF8003_OP_TYPE);
        }
        if (!valid_name(f.fod_name, ADI_DT_NAME_SIZE, 0)) {
            TRACE("Ad0_opinit:  Invalid operator name %t\n", name_len(f.fod_name), f.fod_name);
            return fail(B, E_ADF8015_OP_NAME);
        }
        // An id already in the table (an earlier augmentation's) is a
        // duplicate as well: the later operator could never be found.
        for (int32_t r = 0; r < rows; ++r) {
            if (ops[r].op_id != f.fod_id) continue;
            TRACE("Ad0_opinit:  Duplicate operator id (%d./%<%x) found \n        for operators "
                  "%t' and '%t'\n",
                  f.fod_id, name_len(ops[r].op_name), ops[r].op_name, name_len(f.fod_name),
                  f.fod_name);
            return fail(B, E_ADF8016_OP_DUPLICATE);
        }
        // At most ADI_DT_NAME_SIZE bytes are copied, plus the NUL that plan reserved for each
        // operator.
        const size_t len = strnlen(f.fod_name, ADI_DT_NAME_SIZE);
        std::memcpy(names, f.fod_name, len);
        names[len] = '\0';
        // The row is cleared before filling. op_cntfi and op_first_fi are reset here and set later
        // by instance_statistics.
        OperationEntry &e = ops[rows++];
        std::memset(&e, 0, sizeof e);
        e.op_name = names;
        names += len + 1;
        e.op_id = f.fod_id;
        e.op_type = static_cast<uint8_t>(f.fod_type);
        e.op_use = ADI_PREFIX;
        e.op_qlangs = 3;
        e.op_systems = 1;
        e.op_flags = 0x80;
        e.op_cntfi = 0;
        e.op_first_fi = 0;
        e.op_next = nullptr;
        TRACE("Ad0_opinit: Adding operator %t (%d./%<%x), fod_type %d./%<%x\n",
              static_cast<int>(len), e.op_name, f.fod_id, f.fod_type);
    }
    // Terminator row, whose op_id of -1 is what op_used_rows stops at. plan counted this row.
    std::memset(&ops[rows], 0, sizeof(OperationEntry));
    ops[rows].op_id = -1;
    // Each loop pass either adds one row or returns, so this comparison fails for a negative
    // add_fo_cnt.
    if (rows - cur_rows != d->add_fo_cnt) {
        TRACE("Ad0_opinit:  %d. operators added, %d. requested\n", rows - cur_rows, d->add_fo_cnt);
        return fail(B, E_ADF8004_OP_COUNT);
    }
    B.nb->op_table = ops;
    // The table size includes the terminator row.
    B.nb->op_table_size = (rows + 1) * static_cast<int32_t>(sizeof(OperationEntry));
    return STATUS_OK;
}

// Comparison and predicate kinds are tested before the KEEP_NULLABLE flag, so that flag does not
// change their code. Only aggregates look at the operator id.
int16_t npreinst_of(const FunctionInstanceDefinition &f)
{
    if (f.fid_optype == ADI_COMPARISON) return ADE_NPI_CMP_SET_SKIP;
    if (f.fid_optype == ADI_PREDICATE) return ADE_NPI_CMP_SET_SKIP2;
    if (f.fid_flags & FID_FLAG_KEEP_NULLABLE) return ADE_NPI_IGNORE;
    if (f.fid_optype == ADI_AGGREGATE) {
        switch (f.fid_opid) {
            case 59:
            case 60:
            case 70:
            case 457:
            case 458:
            case 459: return ADE_NPI_CLR_SKIP;
            default: return ADE_NPI_SKIP;
        }
    }
    return ADE_NPI_SET_SKIP;
}

// Result-length kinds that an added instance may use.
bool valid_rltype(int32_t code)
{
    switch (code) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 7:
        case 18:
        case 999:
        case 1000: return true;
        default: return false;
    }
}

struct InstanceTables {
    // The new instance table, filled in merge order.
    FunctionInstanceDescriptor *fis;
    FunctionInstanceLookup *lookup;
    int32_t lookup_rows;
    // Also marks which descriptors belong to the new table, which is what place_definition's
    // in_new test uses.
    int32_t placed;  // rows filled so far
};

// Gives null for a negative id or a row outside the new lookup table, so a bad complement id fails
// its check instead of indexing past the table.
const FunctionInstanceLookup *row_at(const Build &B, const InstanceTables &T, int32_t id)
{
    if (id < 0) return nullptr;
    const int64_t row = lookup_row_of(id, B.cur->max_builtin_fi_id, B.cur->user_fi_base);
    if (row < 0 || row >= T.lookup_rows) return nullptr;
    return &T.lookup[row];
}

// Validates definition k and places it as the table's next row.
int32_t place_definition(Build &B, InstanceTables &T, int32_t k)
{
    // The caller has already checked fid_optype, so the kKinds index below stays in range.
    const FunctionInstanceDefinition &f = B.d->add_fi_dfs[k];
    const int32_t low = lower_id_bound(B.d);
    if (f.fid_object_type != ADD_INSTANCE_TYPE) {
        TRACE("Ad0_fiinit: Bad object type (%d./%<%x) for function instance number %d.\n",
              f.fid_object_type, k);
        return fail(B, E_ADF8001_OBJECT_TYPE);
    }
    if (!valid_rltype(f.fid_rltype)) {
        TRACE("Ad0_fiinit: Invalid fid_rltype (%d./%<%x) found for function instance number %d. "
              "(zero based)\n",
              f.fid_rltype, k);
        return fail(B, E_ADF800B_FI_RLTYPE);
    }
    // A complement of -1 means none; any other complement must meet the same lower bound as the
    // id.
    if (f.fid_id < low || (f.fid_cmplmnt != -1 && f.fid_cmplmnt < low)) {
        TRACE("Ad0_fiinit: Function instance id (%d./%<%x) or complement (%d./%<%x) below %d.\n",
              f.fid_id, f.fid_cmplmnt, low);
        return fail(B, E_ADF800C_FI_ID);
    }
    const KindRule &rule = kKinds[f.fid_optype];
    if (f.fid_numargs < rule.fewest || f.fid_numargs > rule.most) {
        TRACE("Ad0_fiinit: Wrong number of arguments (%d.) found for instance %d.\n"
              "                value should be between %d. and %d.\n",
              f.fid_numargs, k, rule.fewest, rule.most);
        return fail(B, E_ADF800E_FI_NUMARGS);
    }
    // Every added comparison must name a complement. add_instances later checks that the two point
    // at each other.
    if (f.fid_optype == ADI_COMPARISON && f.fid_cmplmnt == -1) {
        TRACE("Ad0_fiinit:  Comparison function instance %d. has no complement\n", f.fid_id);
        return fail(B, E_ADF800F_FI_COMPLEMENT);
    }
    if (f.fid_numargs > 0 && f.fid_args == nullptr) {
        TRACE("Ad0_fiinit:  No argument types for instance number %d.\n", k);
        return fail(B, E_ADF8010_FI_NO_ARGS);
    }
    // The row comes from the current block's mapping, the same one plan used to size the lookup
    // table.
    const int64_t row = lookup_row_of(f.fid_id, B.cur->max_builtin_fi_id, B.cur->user_fi_base);
    if (row < 0 || row >= T.lookup_rows) {
        TRACE("Ad0_fiinit: Function instance id (%d./%<%x) has no lookup row\n", f.fid_id);
        return fail(B, E_ADF800C_FI_ID);
    }
    FunctionInstanceLookup &l = T.lookup[row];
    bool explicit_coercion = false;
    // An occupied row is accepted only when a COERCION follows a NORMAL instance placed earlier in
    // this build with the same non-null routine. Every other case, including any id already in the
    // current block, is a duplicate.
    if (l.fl_desc != nullptr) {
        const FunctionInstanceDescriptor *old = l.fl_desc;
        const bool in_new = old >= T.fis && old < T.fis + T.placed;
        if (f.fid_optype == ADI_COERCION && old->fi_type == ADI_NORMAL && in_new &&
            f.fid_routine != nullptr && l.fl_routine == f.fid_routine) {
            explicit_coercion = true;
            TRACE("Ad0_fiinit: Function instance %d. added as explicit coercion\n", f.fid_id);
        } else {
            TRACE("Ad0_fiinit: Duplicate function instance id (%d./%<%x) for instance number "
                  "%d.\n",
                  f.fid_id, k);
            return fail(B, E_ADF8011_FI_DUPLICATE);
        }
    }
    // This is tested after the duplicate check, so a duplicate without a routine reports the
    // duplicate.
    if (f.fid_routine == nullptr) {
        TRACE("Ad0_fiinit:  No fid_routine for instance number %d.\n", k);
        return fail(B, E_ADF8013_FI_ROUTINE);
    }

    // The row is cleared first, so any field not set below is zero.
    FunctionInstanceDescriptor &n = T.fis[T.placed++];
    std::memset(&n, 0, sizeof n);
    n.fi_id = f.fid_id;
    n.fi_type = static_cast<uint8_t>(f.fid_optype);
    n.fi_opid = f.fid_opid;
    n.fi_cmplmnt = f.fid_cmplmnt;
    n.fi_flags = f.fid_flags;
    // Work space is kept only with FID_FLAG_WORKAREA, and a negative length becomes 0.
    n.fi_wslength = (f.fid_flags & FID_FLAG_WORKAREA) ? std::max(f.fid_wslength, 0) : 0;
    // Without KEEP_NULLABLE the result type is reduced to its base type.
    n.fi_dtresult =
        (f.fid_flags & FID_FLAG_KEEP_NULLABLE) ? f.fid_result : adf_base_type(f.fid_result);
    n.fi_numargs = static_cast<int16_t>(f.fid_numargs);
    // fi_numargs keeps the full count, but no more than ADI_MAX_ARGS_STORED argument types are
    // stored.
    for (int32_t a = 0; a < f.fid_numargs && a < ADI_MAX_ARGS_STORED; ++a)
        n.fi_dtarg[a] = f.fid_args[a];
    n.fi_npreinst = npreinst_of(f);
    n.fi_lenspec.fid_rltype = f.fid_rltype;
    n.fi_lenspec.fid_rlength = f.fid_rlength;
    n.fi_lenspec.rl_prec = f.fid_rlprec;

    // The coercion gets its own table row, but the lookup row keeps pointing at the earlier normal
    // instance, which is flagged instead. That descriptor lies in the new table, so it can be
    // written.
    if (explicit_coercion) {
        const_cast<FunctionInstanceDescriptor *>(l.fl_desc)->fi_flags |= 0x80000;
        return STATUS_OK;
    }
    l.fl_desc = &n;
    l.fl_routine = f.fid_routine;
    l.fl_agg_begin = nullptr;
    l.fl_agg_end = nullptr;
    // For the external length kinds, fl_agg_begin carries the length routine and fid_rlength is
    // replaced by the instance id.
    if (f.fid_rltype == ADI_LEN_EXTERN || f.fid_rltype == ADI_LEN_EXTERN_COUNTVEC) {
        l.fl_agg_begin = f.fid_lenroutine;
        n.fi_lenspec.fid_rlength = f.fid_id;
    }
    return STATUS_OK;
}

int32_t add_instances(Build &B)
{
    const AugmentDefinitions *d = B.d;
    const ServerControlBlock *cur = B.cur;
    const int32_t count = d->add_fi_cnt;
    const FunctionInstanceDefinition *defs = d->add_fi_dfs;
    // A count and a definitions pointer must be both present or both absent, and a negative count
    // always fails.
    if ((count != 0 && defs == nullptr) || (count == 0 && defs != nullptr) || count < 0) {
        TRACE("Ad0_fiinit:  %d. function instances requested, no def'ns found\n", count);
        return fail(B, E_ADF800A_FI_NO_DEFS);
    }
    // Kinds first (each one indexes the rank table), then the order.
    for (int32_t k = 0; k < count; ++k)
        if (!valid_kind(defs[k].fid_optype)) {
            TRACE("Ad0_fiinit:  Invalid fid_optype (%d./%<%x) for instance number %d.\n",
                  defs[k].fid_optype, k);
            return fail(B, E_ADF800D_FI_KIND);
        }
    // Ranks must never fall. Within one rank, opids must not fall, except among coercions.
    // AGGREGATE opid 10 followed by AGGREGATE opid 5 fails.
    for (int32_t k = 1; k < count; ++k) {
        const FunctionInstanceDefinition &a = defs[k - 1];
        const FunctionInstanceDefinition &b = defs[k];
        const int ra = kKinds[a.fid_optype].rank;
        const int rb = kKinds[b.fid_optype].rank;
        if (rb < ra || (rb == ra && b.fid_optype != ADI_COERCION && b.fid_opid < a.fid_opid)) {
            TRACE("Ad0_fiinit:  Function instances out of order\n");
            return fail(B, E_ADF8009_FI_ORDER);
        }
    }

    // T is zeroed, so placed starts at 0.
    InstanceTables T{};
    T.fis = reinterpret_cast<FunctionInstanceDescriptor *>(B.fi_area);
    T.lookup = reinterpret_cast<FunctionInstanceLookup *>(B.lookup_area);
    T.lookup_rows = B.L.lookup_rows;
    const int32_t cur_lookup = rows_of(cur->fi_lookup_size, sizeof(FunctionInstanceLookup));
    // Copied rows still point at the current block's descriptors until the merge moves them. Rows
    // past the copy are zero from adg_augment's memset of the block, so their fl_desc is null.
    std::memcpy(T.lookup, cur->fi_lookup, static_cast<size_t>(cur_lookup) * sizeof(*T.lookup));

    const int32_t cur_rows = fi_used_rows(cur);
    int32_t i = 0, j = 0;
    // Merges two lists already sorted by rank and then opid. On an equal rank and opid the
    // definition goes first, because take_current needs a strict less-than.
    while (i < cur_rows || j < count) {
        bool take_current = i < cur_rows;
        if (take_current && j < count) {
            const FunctionInstanceDescriptor &c = cur->fi_table[i];
            const int rc = kKinds[valid_kind(c.fi_type) ? c.fi_type : 0].rank;
            const int rd = kKinds[defs[j].fid_optype].rank;
            take_current = rc < rd || (rc == rd && c.fi_opid < defs[j].fid_opid);
        }
        if (!take_current) {
            // A non-zero status from placing the definition ends the build with that status.
            if (int32_t s = place_definition(B, T, j)) return s;
            ++j;
            continue;
        }
        const FunctionInstanceDescriptor &c = cur->fi_table[i];
        FunctionInstanceDescriptor &n = T.fis[T.placed];
        // The descriptor is copied by value into its new position.
        n = c;
        if (T.placed != i && j > 0)
            TRACE("Ad0_fiinit: Moving function instance for fid_id %d., fid_opid %d., from %d to "
                  "%d\n\t\tfid_type %d., newfid_id %d., newfid_opid %d., newfid_type %d.\n",
                  c.fi_id, c.fi_opid, i, T.placed, c.fi_type, defs[j - 1].fid_id,
                  defs[j - 1].fid_opid, defs[j - 1].fid_optype);
        // The lookup row is redirected only if it pointed at this exact current descriptor, so a
        // row that already points into the new table is left alone.
        if (c.fi_id >= 0) {
            const int64_t row = lookup_row_of(c.fi_id, cur->max_builtin_fi_id, cur->user_fi_base);
            if (row >= 0 && row < T.lookup_rows && T.lookup[row].fl_desc == &c)
                T.lookup[row].fl_desc = &n;
        }
        ++T.placed;
        ++i;
    }
    // The terminator.
    std::memset(&T.fis[T.placed], 0, sizeof(FunctionInstanceDescriptor));
    T.fis[T.placed].fi_id = ADI_FI_END;

    // Complements of the added comparisons point at each other.
    for (int32_t k = 0; k < count && defs[k].fid_optype == ADI_COMPARISON; ++k) {
        const FunctionInstanceDefinition &f = defs[k];
        const FunctionInstanceLookup *l = row_at(B, T, f.fid_cmplmnt);
        if (l == nullptr || l->fl_desc == nullptr) {
            TRACE("Ad0_fiinit:  Comparison function instance id's (%d/%<%x) complement id \n"
                  "(%d./%<%x) does not exist\n",
                  f.fid_id, f.fid_cmplmnt);
            return fail(B, E_ADF800F_FI_COMPLEMENT);
        }
        // With instance 9000 naming complement 9001, instance 9001's own complement must be 9000.
        if (l->fl_desc->fi_cmplmnt != f.fid_id) {
            TRACE("Ad0_fiinit:  Comparison function instance id's (%d./%<%x) \ncomplement "
                  "(%d./%<%x) has complement (%d./%<%x).  These should be equal.\n",
                  f.fid_id, f.fid_cmplmnt, l->fl_desc->fi_cmplmnt);
            return fail(B, E_ADF800F_FI_COMPLEMENT);
        }
    }

    ServerControlBlock *nb = B.nb;
    nb->fi_table = T.fis;
    nb->fi_table_size = (T.placed + 1) * static_cast<int32_t>(sizeof(FunctionInstanceDescriptor));
    nb->fi_lookup = T.lookup;
    nb->fi_lookup_size = T.lookup_rows * static_cast<int32_t>(sizeof(FunctionInstanceLookup));
    // For a low-range augmentation the user base moves to the highest occupied lookup row, or to
    // max_builtin_fi_id if that is larger. lookup_row_of then maps ids above 16382 from this new
    // base.
    if (d->add_type == ADD_LOW_RANGE_TYPE) {
        int32_t highest = 0;
        for (int32_t r = 0; r < T.lookup_rows; ++r)
            if (T.lookup[r].fl_desc != nullptr) highest = r;
        nb->user_fi_base = std::max(highest, static_cast<int32_t>(nb->max_builtin_fi_id));
    }
    if (count > 0) TRACE("Ad0_fiinit: %d. function instances successfully added\n", count);
    return STATUS_OK;
}

// Operator ids from ADD_LOW_ID_FIRST up count as user operators.
bool user_op(int32_t id) { return id >= ADD_LOW_ID_FIRST; }
// Instance ids above the built-in maximum count as user instances.
bool user_fi(const ServerControlBlock *b, int32_t id) { return id > b->max_builtin_fi_id; }

// Counts, group starts and each operation's run of instances.
int32_t instance_statistics(Build &B)
{
    ServerControlBlock *nb = B.nb;
    const FunctionInstanceDescriptor *t = nb->fi_table;
    const int32_t rows = fi_used_rows(nb);
    // The count leaves out the terminator.
    nb->fi_count = rows;
    // A group with no rows keeps -1.
    for (int32_t &g : nb->fi_group_start) g = -1;
    int16_t max_id = nb->max_builtin_fi_id;
    for (int32_t r = 0; r < rows; ++r) {
        const int g = ad0_kind_group(t[r].fi_type);
        // A row whose kind has no group gives STATUS_SEVERE without an error code.
        if (g < 0) return STATUS_SEVERE;
        // The table is sorted by rank, so each group's rows are contiguous and the first row seen
        // is its start.
        if (nb->fi_group_start[g] < 0) nb->fi_group_start[g] = r;
        // The maximum never drops below max_builtin_fi_id.
        max_id = std::max(max_id, t[r].fi_id);
    }
    nb->max_fi_id = max_id;

    auto *ops = const_cast<OperationEntry *>(nb->op_table);
    const int32_t op_rows = op_used_rows(nb);
    // Walks runs of equal opid and stops at the first row in the copy-coercion group or a later
    // one.
    for (int32_t r = 0; r < rows;) {
        if (ad0_kind_group(t[r].fi_type) >= ADF_GROUP_COPY_COERCION) break;
        const int16_t opid = t[r].fi_opid;
        int32_t end = r;
        // Set when any instance in the run is user-defined, which decides between a severe status
        // and an error code.
        bool user = false;
        while (end < rows && t[end].fi_opid == opid &&
               ad0_kind_group(t[end].fi_type) < ADF_GROUP_COPY_COERCION) {
            user = user || user_fi(nb, t[end].fi_id);
            ++end;
        }
        bool found = false;
        // Every operator row with this id gets the run. No break is taken after the first match.
        for (int32_t o = 0; o < op_rows; ++o) {
            OperationEntry &e = ops[o];
            if (e.op_id != opid) continue;
            found = true;
            if (e.op_type != t[r].fi_type) {
                // A mismatch among built-in objects alone is STATUS_SEVERE, while one that
                // involves user objects reports E_ADF8019_OP_KIND.
                if (!user && !user_op(opid)) return STATUS_SEVERE;
                TRACE("Ad0_opinit:  Operator %t (%d./%<%x) has type %d., its instances kind "
                      "%d.\n",
                      name_len(e.op_name), e.op_name, opid, e.op_type, t[r].fi_type);
                return fail(B, E_ADF8019_OP_KIND);
            }
            // A run over rows 12 to 14 gives op_cntfi 3 and op_first_fi 12.
            e.op_cntfi = end - r;
            e.op_first_fi = r;
        }
        if (!found) {
            if (!user && !user_op(opid)) return STATUS_SEVERE;
            TRACE("Ad0_opinit:  Function instance number %d./%<%x has opid (%d./%<%x) \nnot "
                  "found in operator table.\n",
                  t[r].fi_id, opid);
            return fail(B, E_ADF8002_OP_ID);
        }
        r = end;
    }
    return STATUS_OK;
}

bool known_type(const ServerControlBlock *b, int16_t id)
{
    // The test uses the base type of the id and b's type index, so on a new block it holds only
    // after ad0_dt_rebuild has filled dt_index.
    const int16_t a = adf_base_type(id);
    if (a == kAnyType) return true;
    const int32_t ix = adi_type_index(a);
    return ix >= 0 && b->dt_index[ix] != nullptr;
}

// Attribute rules of a user datatype.
bool valid_attributes(uint32_t at)
{
    // Any bit outside 0xFE0 fails. Zero passes, and every other value must include NO_KEY_RTNS.
    if (at & ~0xFE0u) return false;
    if (at == 0) return true;
    if (!(at & DT_STAT_NO_KEY_RTNS)) return false;
    const uint32_t hist_key = DT_STAT_NO_HISTOGRAM | DT_STAT_NO_KEY_RTNS;
    // A large object needs both NO_HISTOGRAM and NO_KEY_RTNS. LOCATOR or ATTR_800 also needs
    // NO_COMPARE.
    if ((at & DT_STAT_LARGE_OBJECT) && (at & hist_key) != hist_key) return false;
    const uint32_t all3 = DT_STAT_NO_KEY_RTNS | DT_STAT_NO_COMPARE | DT_STAT_NO_HISTOGRAM;
    if ((at & (DT_STAT_LOCATOR | DT_STAT_ATTR_800)) && (at & all3) != all3) return false;
    return true;
}

int32_t add_datatypes(Build &B)
{
    const AugmentDefinitions *d = B.d;
    ServerControlBlock *nb = B.nb;
    const ServerControlBlock *cur = B.cur;
    // The current rows are copied unchanged, and the added ones follow.
    auto *rows = reinterpret_cast<DatatypeEntry *>(B.dt_area);
    const int32_t cur_rows = dt_used_rows(cur);
    std::memcpy(rows, cur->dt_table, static_cast<size_t>(cur_rows) * sizeof(DatatypeEntry));
    int32_t n = cur_rows;
    const bool low = d->add_type == ADD_LOW_RANGE_TYPE;
    const int32_t first = low ? ADD_LOW_DT_FIRST : ADD_HIGH_DT_FIRST;
    const int32_t last = low ? ADD_LOW_DT_LAST : ADD_HIGH_DT_LAST;

    // The count and the definitions pointer must be both set or both absent, and the count may not
    // be negative.
    if (d->add_dt_cnt != 0 || d->add_dt_dfs != nullptr) {
        if ((d->add_dt_cnt == 0) != (d->add_dt_dfs == nullptr)) {
            TRACE("Ad0_dtinit: No datatype definitions specified\n");
            return fail(B, E_ADF8005_DT_NO_DEFS);
        }
        if (d->add_dt_cnt < 0) {
            TRACE("Ad0_dtinit: Invalid datatype count %d.\n", d->add_dt_cnt);
            return fail(B, E_ADF8008_DT_COUNT);
        }
    }
    for (int32_t k = 0; k < d->add_dt_cnt; ++k) {
        const DatatypeDefinition &f = d->add_dt_dfs[k];
        // NOCHECK skips the object-type, name and missing-routine checks. The id, duplicate,
        // attribute and underlying-type checks still apply.
        const bool checked = f.dtd_object_type != ADD_DATATYPE_NOCHECK;
        if (f.dtd_object_type != ADD_DATATYPE_TYPE && checked) {
            TRACE("Ad0_dtinit: Bad object type (%d./%<%x) for datatype definition %d.\n",
                  f.dtd_object_type, k);
            return fail(B, E_ADF8001_OBJECT_TYPE);
        }
        if (f.dtd_id < first || f.dtd_id > last) {
            TRACE("Ad0_dtinit: Datatype id (%d./%<%x) out of range\n", f.dtd_id);
            return fail(B, E_ADF8006_DT_ID_OR_ATTR);
        }
        // An id already taken (built in, added earlier, or by an earlier
        // definition) would give a row that no lookup reaches.
        for (int32_t r = 0; r < n; ++r)
            if (rows[r].dt_id == f.dtd_id) {
                TRACE("Ad0_dtinit: Datatype id (%d./%<%x) already in use\n", f.dtd_id);
                return fail(B, E_ADF8006_DT_ID_OR_ATTR);
            }
        const uint32_t at = f.dtd_attributes;
        if (!valid_attributes(at)) {
            TRACE("Ad0_dtinit: Invalid attributes (%d./%<%x) for datatype %d./%<%x\n", at,
                  f.dtd_id);
            return fail(B, E_ADF8006_DT_ID_OR_ATTR);
        }
        // The underlying type may be a type known to the current block or any id in this call's
        // range, whether or not this call defines it.
        if ((at & DT_STAT_LARGE_OBJECT) && !known_type(cur, f.dtd_underlying_id) &&
            (f.dtd_underlying_id < first || f.dtd_underlying_id > last)) {
            TRACE("Ad0_dtinit: Invalid underlying type (%d./%<%x) for datatype %d./%<%x\n",
                  f.dtd_underlying_id, f.dtd_id);
            return fail(B, E_ADF8006_DT_ID_OR_ATTR);
        }
        // The name gets one byte less than operator names, and one blank between words is allowed.
        if (checked && !valid_name(f.dtd_name, ADI_DT_NAME_SIZE - 1, 1)) {
            TRACE("Ad0_dtinit: Invalid datatype name %t\n", name_len(f.dtd_name), f.dtd_name);
            return fail(B, E_ADF8014_DT_NAME);
        }
        DatatypeEntry &e = rows[n++];
        std::memset(&e, 0, sizeof e);
        // A fixed number of bytes is copied, and the last byte is forced to NUL.
        std::memcpy(e.dt_name, f.dtd_name, ADI_DT_NAME_SIZE - 1);
        e.dt_name[ADI_DT_NAME_SIZE - 1] = '\0';
        e.dt_id = f.dtd_id;
        e.dt_stat = at | DT_STAT_BUILTIN_2 | DT_STAT_USER | DT_STAT_EXPORT_CLIENT;
        if (at & DT_STAT_LARGE_OBJECT) e.dt_underlying_id = f.dtd_underlying_id;
        TRACE("Ad0_dtinit: Adding datatype %t (%d./%<%x) into table\n", name_len(e.dt_name),
              e.dt_name, e.dt_id);

        CommonServiceTable &s = e.dt_services;
        bool missing = false;
        // Sets a slot only when the attributes want that routine, and marks missing when that
        // routine is null. Slots that are not wanted stay null from the memset.
        auto take = [&](auto &slot, auto routine, bool wanted) {
            if (!wanted) return;
            slot = routine;
            if (routine == nullptr) missing = true;
        };
        take(s.adc_lenchk, f.dtd_lenchk, true);
        take(s.adc_getempty, f.dtd_getempty, true);
        take(s.adc_tmlen, f.dtd_tmlen, true);
        take(s.adc_tmcvt, f.dtd_tmcvt, true);
        take(s.adc_dbtoev, f.dtd_dbtoev, true);
        take(s.adc_valchk, f.dtd_valchk, true);
        take(s.adc_compare, f.dtd_compare, !(at & DT_STAT_NO_COMPARE));
        const bool keys = !(at & DT_STAT_NO_KEY_RTNS);
        take(s.adc_keybld, f.dtd_keybld, keys);
        take(s.adc_minmaxdv, f.dtd_minmaxdv, keys);
        take(s.adc_hashprep, f.dtd_hashprep, keys);
        take(s.adc_user_last, f.dtd_user_last, (at & DT_STAT_LAST_SLOT) != 0);
        const bool hist = !(at & DT_STAT_NO_HISTOGRAM);
        take(s.adc_helem, f.dtd_helem, hist);
        take(s.adc_hmin, f.dtd_hmin, hist);
        take(s.adc_hmax, f.dtd_hmax, hist);
        take(s.adc_dhmin, f.dtd_dhmin, hist);
        take(s.adc_dhmax, f.dtd_dhmax, hist);
        take(s.adc_hg_dtln, f.dtd_hg_dtln, hist);
        const bool large = (at & DT_STAT_LARGE_OBJECT) != 0;
        take(s.adc_seglen, f.dtd_seglen, large);
        take(s.adc_xform, f.dtd_xform, large);
        // Missing routines fail only checked definitions. A NOCHECK type keeps its null slots.
        if (missing && checked) {
            TRACE("Ad0_dtinit: Required routine missing for datatype %t (%d./%<%x)\n",
                  name_len(e.dt_name), e.dt_name, e.dt_id);
            return fail(B, E_ADF8007_DT_ROUTINE);
        }
    }
    if (n - cur_rows != std::max(d->add_dt_cnt, 0)) return fail(B, E_ADF8008_DT_COUNT);
    // The terminator is copied from the current table's terminator row. plan counted this row.
    rows[n] = cur->dt_table[cur_rows];  // the terminator
    nb->dt_table = rows;
    nb->dt_table_size = (n + 1) * static_cast<int32_t>(sizeof(DatatypeEntry));
    // The index, name-tree and coercion areas are handed over empty. ad0_dt_rebuild fills them
    // within the sizes plan gave.
    nb->dt_index = reinterpret_cast<DatatypeEntry **>(B.index_area);
    nb->name_tree = reinterpret_cast<TypeNameNode *>(B.tree_area);
    nb->coercion_table = reinterpret_cast<CoercionEntry *>(B.coercion_area);
    if (d->add_dt_cnt > 0)
        TRACE("Ad0_dtinit: Successfully added %d. datatype definitions\n", d->add_dt_cnt);

    int32_t code = 0;
    // The listed codes are reported as errors. Any other failure returns the rebuild's status and
    // leaves the error code that adg_augment set beforehand.
    if (int32_t s = ad0_dt_rebuild(nb, B.L.tree, B.L.coercion, &code)) {
        if (code == E_ADF8017_FI_RESULT_TYPE || code == E_ADF8018_FI_ARG_TYPE || code == 0x29999) {
            TRACE("Ad0_dtinit:  Coercion over an unknown or any type (error %x)\n", code);
            return fail(B, code);
        }
        return s;
    }

    // Instances before the COERCION group name known types only.
    const FunctionInstanceDescriptor *t = nb->fi_table;
    // This check has to follow the rebuild, because known_type reads the new block's dt_index.
    const int32_t fi_rows = fi_used_rows(nb);
    for (int32_t r = 0; r < fi_rows && t[r].fi_type != ADI_COERCION; ++r) {
        // Rows with a negative id are skipped.
        if (t[r].fi_id < 0) continue;
        if (!known_type(nb, t[r].fi_dtresult)) {
            TRACE("Ad0_fiinit: Instance %d. has an unknown result type %d.\n", t[r].fi_id,
                  t[r].fi_dtresult);
            return fail(B, E_ADF8017_FI_RESULT_TYPE);
        }
        for (int32_t a = 0; a < t[r].fi_numargs && a < ADI_MAX_ARGS_STORED; ++a)
            if (!known_type(nb, t[r].fi_dtarg[a])) {
                TRACE("Ad0_fiinit: Instance %d. has an unknown argument type %d.\n", t[r].fi_id,
                      t[r].fi_dtarg[a]);
                return fail(B, E_ADF8018_FI_ARG_TYPE);
            }
    }
    return STATUS_OK;
}

int32_t build(Build &B)
{
    // Operators come first so instance_statistics can find them. Instances must be in place before
    // the statistics and before add_datatypes, which checks nb->fi_table.
    if (int32_t s = add_operators(B)) return s;
    if (int32_t s = add_instances(B)) return s;
    if (int32_t s = instance_statistics(B)) return s;
    return add_datatypes(B);
}

}  // namespace

extern "C" {

int32_t adg_sz_augment(const AugmentDefinitions *d, int32_t *error)
{
    // A null error pointer returns -1 without writing anything.
    if (error == nullptr) return -1;
    EX_CONTEXT frame;
    if (EXsetup(ad0_handler, &frame) != OK) {
        *error = E_ADF9000_BAD_ARGS;
        return -1;
    }
    // Returns non-zero only when the handler longjmps back. The frame is removed and the exception
    // counted.
    if (_setjmp(frame.ex_jmpbuf)) {
        EXdelete();
        caught_exceptions.fetch_add(1);
        *error = E_ADF8012_EXCEPTION;
        return -1;
    }
    int32_t result = -1;
    *error = E_ADF9000_BAD_ARGS;
    const AdgSizes *s = adg_startup_sizes();
    const ServerControlBlock *cur = Adf_globs;
    // The counts are summed in 64 bits so the sum cannot overflow int32 before the comparison.
    if (d == nullptr || static_cast<int64_t>(d->add_count) !=
                            static_cast<int64_t>(d->add_dt_cnt) + d->add_fo_cnt + d->add_fi_cnt) {
        // error stays 0x29000
    } else if (*error = E_ADF9001_NOT_SIZED; s == nullptr || cur == nullptr) {
        // facility not started
    } else {
        // Tracing happens only when the definitions ask for it.
        if (d->add_trace & ADD_TRACE)
            TRdisplay("Adg_sz_augment: Adding %d. datatypes, %d. functions, & %d. fi's: Total: "
                      "%d.\n",
                      d->add_dt_cnt, d->add_fo_cnt, d->add_fi_cnt, d->add_count);
        Layout L{};
        // This runs before plan, so an oversized operator count never reaches the size arithmetic.
        if (d->add_fo_cnt > kMaxOperatorCount) {
            if (d->add_trace & ADD_TRACE)
                TRdisplay("adg_sz_augment() possible overflow error due to new_objects->add_fo_cnt "
                          "%d\n",
                          d->add_fo_cnt);
            *error = E_ADF8004_OP_COUNT;
        } else if (!plan(cur, d, &L, error)) {
            if ((d->add_trace & ADD_TRACE) && *error == E_ADF8004_OP_COUNT)
                TRdisplay("adg_sz_augment() possible overflow error due to num_cosL\n");
        } else {
            // The first successful sizing seeds the statics from the start-up sizes.
            if (!statics.started) {
                statics = {true, s->op, s->dt, s->index, s->tree, 0};
            }
            const size_t fo = static_cast<size_t>(std::max(d->add_fo_cnt, 0));
            const size_t dt = static_cast<size_t>(std::max(d->add_dt_cnt, 0));
            // The estimate grows with every call. The tree grows by a whole start-up tree size
            // each time.
            statics.op += sizeof(OperationEntry) * fo;
            statics.dt += sizeof(DatatypeEntry) * dt;
            statics.index += sizeof(DatatypeEntry *) * dt;
            statics.tree += s->tree;
            const size_t by_statics = L.fixed + L.hft + statics.op + L.names + statics.dt +
                                      statics.index + statics.tree + L.fi + L.lookup + L.coercion;
            // Takes the larger of the accumulated estimate and this plan, e.g. 1,200,000 against
            // 1,150,000 gives 1,200,000.
            const size_t total = std::max(by_statics, L.total);
            if (total > INT32_MAX) {
                *error = E_ADF9000_BAD_ARGS;
            } else {
                // adg_augment later refuses any block smaller than this.
                statics.total = total;
                *error = 0;
                result = static_cast<int32_t>(total);
            }
        }
    }
    // The frame is removed on the normal path as well.
    EXdelete();
    return result;
}

int32_t adg_augment(const AugmentDefinitions *d, int32_t size, void *block, int32_t *error)
{
    // A null error pointer returns without writing anything.
    if (error == nullptr) return STATUS_ERROR;
    // The current block is never rebuilt in place: it must stay intact.
    if (block == nullptr || d == nullptr || block == Adf_globs ||
        reinterpret_cast<uintptr_t>(block) % alignof(ServerControlBlock) != 0) {
        *error = E_ADF9000_BAD_ARGS;
        return STATUS_ERROR;
    }
    EX_CONTEXT frame;
    if (EXsetup(ad0_handler, &frame) != OK) {
        *error = E_ADF9000_BAD_ARGS;
        return STATUS_ERROR;
    }
    // volatile keeps the saved block readable after the longjmp, so the exception path can restore
    // it.
    ServerControlBlock *volatile previous = Adf_globs;
    if (_setjmp(frame.ex_jmpbuf)) {
        EXdelete();
        caught_exceptions.fetch_add(1);
        *error = E_ADF8012_EXCEPTION;
        // After an exception the previous block is made current again.
        Adf_globs = previous;
        return STATUS_ERROR;
    }
    int32_t status = STATUS_ERROR;
    *error = E_ADF9001_NOT_SIZED;
    const AdgSizes *s = adg_startup_sizes();
    ServerControlBlock *cur = previous;
    Build B{};
    // adg_sz_augment must have succeeded earlier, and the current block must hold an instance
    // table.
    if (s == nullptr || cur == nullptr || statics.total == 0 || cur->fi_table == nullptr) {
        // not started, or not sized for augmentation
    } else if (!plan(cur, d, &B.L, error)) {
        // counts that cannot be held
    } else if (size < 0 || static_cast<size_t>(size) < statics.total ||
               static_cast<size_t>(size) < B.L.total) {
        *error = E_ADF9002_BLOCK_SMALL;
    } else {
        *error = E_ADF9003_BUILD;
        auto *nb = static_cast<ServerControlBlock *>(block);
        // These two fields come from the caller's block, not from the current one. They are saved
        // before the memset and put back afterwards.
        const int16_t host_i16 = nb->sb_host_i16;
        void *const host_ptr = nb->sb_host_ptr;
        // The whole block is zeroed. Empty lookup rows and unset routine slots depend on this.
        std::memset(nb, 0, static_cast<size_t>(size));
        // The control block is copied from the current one, and each section pointer is then moved
        // into the new memory.
        std::memcpy(nb, cur, sizeof(ServerControlBlock));
        // Sections are laid out in Layout order, each starting where the previous one ends.
        char *p = static_cast<char *>(block) + B.L.fixed;
        std::memcpy(p, cur->host_functions, sizeof(HostFunctionTable));
        nb->host_functions = reinterpret_cast<HostFunctionTable *>(p);
        nb->sb_host_i16 = host_i16;
        nb->sb_host_ptr = host_ptr;
        // Records the caller's full size, not just the planned total.
        nb->sb_length = size;
        p += B.L.hft;
        B.op_area = p;
        p += B.L.op;
        B.dt_area = p;
        p += B.L.dt;
        B.index_area = p;
        p += B.L.index;
        B.tree_area = p;
        p += B.L.tree;
        B.coercion_area = p;
        p += B.L.coercion;
        B.fi_area = p;
        p += B.L.fi;
        B.lookup_area = p;
        p += B.L.lookup;
        B.name_area = p;
        B.d = d;
        B.cur = cur;
        B.nb = nb;
        B.trace = (d->add_trace & ADD_TRACE) != 0;
        B.error = error;
        // The new block is made current before the build runs, and made previous again on any
        // failure.
        Adf_globs = nb;
        status = build(B);
        if (status == STATUS_OK)
            *error = 0;
        else
            Adf_globs = previous;
    }
    // The frame is removed on both the success and the failure paths.
    EXdelete();
    return status;
}

}  // extern "C"
