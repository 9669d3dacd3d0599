// Start-up of the datatype facility: sizing and building the process-wide
// ServerControlBlock, its datatype area, type index, name tree and coercion
// table, the filler buffers and the float tolerances.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <strings.h>

#include "adf.h"
#include "adgstartup.h"
#include "adirtab.h"
#include "compat.h"
#include "startup/adgint.h"

extern "C" {
// The block that adg_startup publishes only after every start-up step has succeeded.
// adg_init_unimap reads it, and returns at once while it is still null.
ServerControlBlock *Adf_globs = nullptr;
// Each filler pointer stays null until the first successful adg_startup. It then points at
// ADF_FILLER_LENGTH copies of one fill byte from kFillers, followed by a NUL. A later start-up
// frees the buffers it replaces.
char *Chr_min = nullptr;
char *Chr_max = nullptr;
char *Cha_min = nullptr;
char *Cha_max = nullptr;
char *Vch_min = nullptr;
char *Vch_max = nullptr;
char *Txt_max = nullptr;
char *Lke_min = nullptr;
char *Lke_max = nullptr;
char *Bit_min = nullptr;
char *Bit_max = nullptr;
}

namespace {

// Rounds up to the next multiple of 8. For example, 13 becomes 20 & ~7 = 16, and 16 stays 16. This
// keeps every area carved out of the block 8-byte aligned relative to the block's start.
constexpr size_t round8(size_t n) { return (n + 7) & ~static_cast<size_t>(7); }

// The extra byte holds the NUL that make_fillers writes after the fill bytes.
constexpr int32_t kFillerSize = ADF_FILLER_LENGTH + 1;
constexpr int32_t kCoercionSlack = 214842;  // bytes beyond 6 per instance row
// The family loops in build_coercions scan only dt_index slots below this count.
constexpr int32_t kFamilySlots = 426;       // family members come from slots 0..425

// Sizes computed once by adg_srv_size.
AdgSizes sizes;
// sizes_ready becomes true only after compute_sizes has stored every field, so adg_startup_sizes
// never hands out partial sizes. sizes_once makes concurrent first calls of adg_srv_size compute
// them once.
std::atomic<bool> sizes_ready{false};
std::once_flag sizes_once;

// Row counts come from a table's byte size divided by its row size, so any terminator row is
// counted too.
int32_t dt_rows() { return Adi_dts_size / static_cast<int32_t>(sizeof(DatatypeEntry)); }
int32_t fi_rows()
{
    return Adi_fis_size / static_cast<int32_t>(sizeof(FunctionInstanceDescriptor));
}

// The tree budget is, for each datatype row, one node plus one per name byte plus one when
// dt_paren_pos is positive. A 4-byte name with dt_paren_pos 4 budgets 6 nodes. init_tree turns
// these bytes into the tree's capacity.
void compute_sizes()
{
    size_t nodes = 0;
    const int32_t rows = dt_rows();
    for (int32_t i = 0; i < rows; ++i) {
        const DatatypeEntry &e = Adi_1RO_datatypes[i];
        nodes += 1 + strnlen(e.dt_name, ADI_DT_NAME_SIZE) + (e.dt_paren_pos > 0 ? 1 : 0);
    }
    sizes.tree = round8(nodes * sizeof(TypeNameNode));
    // Allows one CoercionEntry per function-instance row plus fixed slack. build_coercions keeps
    // one of these entries back for its terminator.
    sizes.coercion =
        round8(static_cast<size_t>(fi_rows()) * sizeof(CoercionEntry) + kCoercionSlack);
    sizes.fixed = round8(sizeof(ServerControlBlock));
    sizes.hft = round8(sizeof(HostFunctionTable));
    sizes.dt = round8(static_cast<size_t>(Adi_dts_size));
    sizes.index = round8(ADI_TYPE_INDEX_COUNT * sizeof(DatatypeEntry *));
    sizes.op = round8(static_cast<size_t>(Adi_3RO_ops_size));
    sizes.total =
        sizes.dt + sizes.tree + sizes.fixed + sizes.hft + sizes.index + 2 * sizes.coercion;
    // This store comes after every field is written, with the default sequentially consistent
    // order. A reader that loads true therefore sees complete sizes.
    sizes_ready.store(true);
}

// The per-query constants bound to the host's dbmsinfo requests, by slot.
constexpr const char *kHostConstantNames[ADF_HOST_CONSTANTS] = {
    "_bintim",           "_cpu_ms",     "_et_sec",         "_dio_cnt",
    "_bio_cnt",          "_pfault_cnt", "current_date",    "current_time",
    "current_timestamp", "local_time",  "local_timestamp", "timestamp_unix",
};

// True only when the variable's value equals TRUE in any letter case. An unset, empty or other
// value gives false.
bool extract_space_set(const char *variable)
{
    char *value = nullptr;
    NMgtAt(variable, &value);
    return value != nullptr && value[0] != '\0' && strcasecmp(value, "TRUE") == 0;
}

// These are the only result-type codes a dbmsinfo request may carry. Any other code makes
// bind_requests refuse the whole table.
bool valid_result_type(int16_t type)
{
    switch (type) {
        case 20:
        case 21:
        case 30:
        case 31:
        case 32:
        case 37: return true;
        default: return false;
    }
}

// Binds the host's dbmsinfo requests; false for a bad request.
bool bind_requests(ServerControlBlock *b, DbmsinfoRequestTable *requests)
{
    // Every slot starts with no request and the value 1 << k. For example, slot 3 (_dio_cnt) gets
    // 8.
    for (int k = 0; k < ADF_HOST_CONSTANTS; ++k) b->host_constants[k] = {nullptr, 1 << k};
    // A missing table, or one with the wrong type or tag, is not an error. Start-up goes on with
    // no dbmsinfo requests and every slot unbound.
    if (requests == nullptr || requests->rt_type != ADF_DBMSINFO_TABLE_TYPE ||
        requests->rt_tag != static_cast<int32_t>(ADF_DBMSINFO_TABLE_TAG)) {
        b->dbmsinfo_count = 0;
        b->dbmsinfo_table = nullptr;
        for (HostConstantSlot &slot : b->host_constants) slot.request = nullptr;
        return true;
    }
    // A negative count is refused. A count of zero binds an empty table.
    if (requests->rt_count < 0) return false;
    b->dbmsinfo_count = requests->rt_count;
    b->dbmsinfo_table = requests->rt_requests;
    // Requests are checked in order. A bad one returns false after the earlier ones were already
    // lowered and bound, but adg_startup then stops before it publishes the block.
    for (int32_t i = 0; i < requests->rt_count; ++i) {
        DbmsinfoRequest &r = requests->rt_requests[i];
        if (r.request_routine == nullptr || r.request_kind != 7 ||
            !valid_result_type(r.result_type))
            return false;
        // A name must end within its field before it is lowered in place.
        if (memchr(r.request_name, '\0', sizeof r.request_name) == nullptr) return false;
        // Lowering the name lets it match the lower-case kHostConstantNames regardless of how it
        // was written. When two requests share a name, the later one is left bound to the slot.
        CV_fvp->cv_lower(r.request_name);
        for (int k = 0; k < ADF_HOST_CONSTANTS; ++k)
            if (std::strcmp(r.request_name, kHostConstantNames[k]) == 0)
                b->host_constants[k].request = &r;
    }
    return true;
}

}  // namespace

// Position of a kind in the table's group order.
int ad0_kind_group(uint8_t kind)
{
    // Unknown kinds give -1. find_group_starts skips such rows, and ad0_fi_order_check rejects
    // them.
    switch (kind) {
        case ADI_COMPARISON: return ADF_GROUP_COMPARISON;
        case ADI_OPERATOR: return ADF_GROUP_OPERATOR;
        case ADI_AGGREGATE: return ADF_GROUP_AGGREGATE;
        case ADI_NORMAL: return ADF_GROUP_NORMAL;
        case ADI_PREDICATE: return ADF_GROUP_PREDICATE;
        case ADI_COPY_COERCION: return ADF_GROUP_COPY_COERCION;
        case ADI_COERCION: return ADF_GROUP_COERCION;
        default: return -1;
    }
}

// Returns null until adg_srv_size has computed the sizes.
const AdgSizes *adg_startup_sizes() { return sizes_ready.load() ? &sizes : nullptr; }

namespace {

// Gives 0 rows for a missing instance table, so every loop over the table runs zero times.
int32_t table_rows(const ServerControlBlock *b)
{
    return b->fi_table == nullptr
               ? 0
               : b->fi_table_size / static_cast<int32_t>(sizeof(FunctionInstanceDescriptor));
}

// First row of each kind group, -1 for a group without rows.
void find_group_starts(ServerControlBlock *b)
{
    // -1 marks a group with no rows. member_coercion and build_coercions then skip their search.
    for (int32_t &g : b->fi_group_start) g = -1;
    const int32_t rows = table_rows(b);
    // Only the first row of each group is recorded. This relies on rows being grouped by kind,
    // which ad0_fi_order_check verifies.
    for (int32_t i = 0; i < rows && b->fi_table[i].fi_id != ADI_FI_END; ++i) {
        const int g = ad0_kind_group(b->fi_table[i].fi_type);
        if (g >= 0 && b->fi_group_start[g] < 0) b->fi_group_start[g] = i;
    }
}

// The name tree's header lives in node 0: tn_entry the root link, tn_lower
// the constant 1, tn_higher the next free node, tn_next the capacity.
void init_tree(ServerControlBlock *b, size_t tree_bytes)
{
    // Zero capacity leaves the header untouched. ad0_dt_rebuild also inserts nothing when
    // tree_bytes is 0.
    const size_t capacity = tree_bytes / sizeof(TypeNameNode);
    if (capacity == 0) return;
    TypeNameNode &h = b->name_tree[0];
    h.tn_entry = 0;
    h.tn_lower = 1;
    // Node 0 is the header, so the first free node is 1. ad0_insert refuses to allocate once this
    // counter reaches tn_next.
    h.tn_higher = 1;
    // Node indices are int16_t, so the capacity is clamped. Room for 40000 nodes gives 32767.
    h.tn_next = static_cast<int16_t>(capacity > INT16_MAX ? INT16_MAX : capacity);
    h.tn_offset = 0;
    h.tn_length = 0;
    h.tn_flags = 0;
}

// Compares the word of len bytes at name + off with the node's word:
// signed bytes, a word's end being the byte after it (blank or NUL).
int compare_words(const char *name, size_t off, size_t len, const char *node_name, size_t node_off,
                  size_t node_len)
{
    // Positions at or past ADI_DT_NAME_SIZE read as 0, so a word ending at the field's end
    // compares like one ending at a NUL.
    auto byte = [](const char *s, size_t pos) -> int {
        return pos < ADI_DT_NAME_SIZE ? static_cast<signed char>(s[pos]) : 0;
    };
    // Walks the common prefix, then compares the first differing byte, where an ended word
    // contributes its terminator. For example, "int" against "integer" stops at i = 3 and compares
    // the byte after "int" (blank or NUL) with 'e', giving -1.
    size_t i = 0;
    while (i < len && i < node_len && name[off + i] == node_name[node_off + i]) ++i;
    if (i == len && i == node_len) return 0;
    const int a = byte(name, off + i);
    const int c = byte(node_name, node_off + i);
    return a < c ? -1 : (a > c ? 1 : 0);
}

// Only these two family ids make build_coercions expand coercions to the family's members.
bool is_family(int16_t id) { return id == DT_FAMILY_DATE || id == DT_FAMILY_GEOMETRY; }

// Records target_index in the source type's SQL and QUEL coercion maps through qxBTset. Each
// language is skipped when its flag is set on the instance.
void set_maps(DatatypeEntry *source, int32_t target_index, uint32_t flags)
{
    if ((flags & FI_FLAG_NO_SQL_COERCE) == 0)
        qxBTset(target_index, reinterpret_cast<char *>(source->dt_coerce_sql));
    if ((flags & FI_FLAG_NO_QUEL_COERCE) == 0)
        qxBTset(target_index, reinterpret_cast<char *>(source->dt_coerce_quel));
}

// The instance that converts a into family member t: a NORMAL instance
// flagged 0x80000 with one argument and result t, taking a exactly, else
// the first taking any type; else the family coercion itself.
int16_t member_coercion(const ServerControlBlock *b, int16_t a, int16_t t, int16_t fallback)
{
    // Only the NORMAL group is searched; with no such group the fallback is returned. An exact
    // argument match returns at once, while only the first ANY_TYPE match is remembered. For
    // example, with id 50 taking any type and id 60 taking a exactly, the result is 60.
    const int32_t start = b->fi_group_start[ADF_GROUP_NORMAL];
    if (start < 0) return fallback;
    int16_t any = -1;
    const int32_t rows = table_rows(b);
    for (int32_t k = start; k < rows; ++k) {
        const FunctionInstanceDescriptor &fi = b->fi_table[k];
        // NORMAL rows are contiguous, so the first row of another kind ends the search. An id of
        // -1 marks a row that is skipped.
        if (fi.fi_id == ADI_FI_END || fi.fi_type != ADI_NORMAL) break;
        if (fi.fi_id == -1) continue;
        // The sign of fi_dtresult is ignored when comparing it with t.
        if ((fi.fi_flags & 0x80000) == 0 || fi.fi_numargs != 1 || std::abs(fi.fi_dtresult) != t)
            continue;
        if (fi.fi_dtarg[0] == a) return fi.fi_id;
        if (fi.fi_dtarg[0] == ADI_ANY_TYPE && any < 0) any = fi.fi_id;
    }
    return any >= 0 ? any : fallback;
}

// The coercion table and maps from the COERCION group of b's instance
// table; *error gets the reason of a refused instance.
int32_t build_coercions(ServerControlBlock *b, size_t coercion_bytes, int32_t *error)
{
    // Capacity is one less than the area holds, leaving room for the terminator written at
    // table[count].
    CoercionEntry *table = b->coercion_table;
    const int32_t capacity = static_cast<int32_t>(coercion_bytes / sizeof(CoercionEntry)) - 1;
    int32_t count = 0;
    // add refuses to write past capacity. Its callers then return STATUS_SEVERE and leave *error
    // as it was.
    auto add = [&](int16_t s, int16_t t, int16_t id) {
        if (count >= capacity) return false;
        table[count++] = {s, t, id};
        return true;
    };
    DatatypeEntry **index = b->dt_index;

    const int32_t start = b->fi_group_start[ADF_GROUP_COERCION];
    const int32_t rows = table_rows(b);
    // The start >= 0 test makes the loop run zero times when there is no COERCION group.
    for (int32_t i = start; start >= 0 && i < rows; ++i) {
        const FunctionInstanceDescriptor &fi = b->fi_table[i];
        if (fi.fi_id == ADI_FI_END || fi.fi_type != ADI_COERCION) break;
        if (fi.fi_id == -1) continue;
        // The signs of the argument and the result are dropped, just as member_coercion drops the
        // result's sign.
        const int16_t a = static_cast<int16_t>(std::abs(fi.fi_dtarg[0]));
        const int16_t r = static_cast<int16_t>(std::abs(fi.fi_dtresult));
        const int16_t id = fi.fi_id;
        if (a == ADI_ANY_TYPE || r == ADI_ANY_TYPE) {
            *error = 0x29999;
            return STATUS_SEVERE;
        }
        // Both types need a dt_index entry, that is, a datatype row placed by ad0_dt_rebuild. The
        // result is checked first, so when both are missing the result's code is reported.
        const int32_t ri = adi_type_index(r);
        const int32_t ai = adi_type_index(a);
        if (ri < 0 || index[ri] == nullptr) {
            *error = 0x28017;
            return STATUS_SEVERE;
        }
        if (ai < 0 || index[ai] == nullptr) {
            *error = 0x28018;
            return STATUS_SEVERE;
        }

        // The instance's own pair is entered before any family expansion.
        set_maps(index[ai], ri, fi.fi_flags);
        if (!add(a, r, id)) return STATUS_SEVERE;

        bool source_members = false;
        bool target_members = false;
        // When the source is a family, each of its members other than the family id itself gets
        // the same instance to r.
        if (is_family(a)) {
            for (int32_t s = 0; s < kFamilySlots; ++s) {
                DatatypeEntry *t = index[s];
                if (t == nullptr || t->dt_family_id != a || t->dt_id == a) continue;
                set_maps(t, ri, fi.fi_flags);
                if (!add(t->dt_id, r, id)) {
                    TRdisplay("Ad0_dtinit:  Ran out of coerc ents %d type %d\n", count, t->dt_id);
                    return STATUS_SEVERE;
                }
                source_members = true;
            }
        }
        // When the target is a family, a gets an entry to each member. member_coercion may choose
        // a more specific NORMAL instance than the family coercion.
        if (is_family(r)) {
            for (int32_t s = 0; s < kFamilySlots; ++s) {
                DatatypeEntry *t = index[s];
                if (t == nullptr || t->dt_family_id != r || t->dt_id == r) continue;
                set_maps(index[ai], s, fi.fi_flags);
                if (!add(a, t->dt_id, member_coercion(b, a, t->dt_id, id))) {
                    TRdisplay("Ad0_dtinit:  Ran out of coerc ents %d type %d\n", count, t->dt_id);
                    return STATUS_SEVERE;
                }
                target_members = true;
            }
        }
        // When both sides are families, every member-to-member pair also gets the family instance.
        // A source with 3 members and a target with 2 give 1 + 3 + 2 + 6 = 12 entries.
        if (source_members && target_members) {
            for (int32_t si = 0; si < kFamilySlots; ++si) {
                DatatypeEntry *s = index[si];
                if (s == nullptr || s->dt_family_id != a || s->dt_id == a) continue;
                for (int32_t ti = 0; ti < kFamilySlots; ++ti) {
                    DatatypeEntry *t = index[ti];
                    if (t == nullptr || t->dt_family_id != r || t->dt_id == r) continue;
                    set_maps(s, ti, fi.fi_flags);
                    if (!add(s->dt_id, t->dt_id, id)) {
                        TRdisplay("Ad0_dtinit:  Ran out of coerc ents %d types %d %d\n", count,
                                  s->dt_id, t->dt_id);
                        return STATUS_SEVERE;
                    }
                }
            }
        }
    }

    b->coercion_count = count;
    // The terminator sits just past count and qsort sorts only count entries, so it stays last
    // after the sort.
    table[count] = {0, 0, -1};
    // Entries are sorted by source, then target. The order among equal pairs is unspecified.
    std::qsort(table, static_cast<size_t>(count), sizeof(CoercionEntry), ad0_compare_coerc_ent);
    // After sorting, each source type gets a pointer to the first entry of its run. A lookup can
    // start there and scan while ce_source matches.
    for (int32_t i = 0; i < count; ++i) {
        if (i > 0 && table[i].ce_source == table[i - 1].ce_source) continue;
        const int32_t si = adi_type_index(table[i].ce_source);
        if (si >= 0 && index[si] != nullptr) index[si]->dt_first_coercion = &table[i];
    }
    return STATUS_OK;
}

// The filler buffers, in the order of their exported pointers.
struct Filler {
    // The address of the exported pointer this buffer is published to, with the byte value it is
    // filled with.
    char **pointer;
    unsigned char fill;
};
// The order of this table sets the indices of made in make_fillers and of the publication loop in
// adg_startup.
constexpr Filler kFillers[] = {
    {&Chr_min, 0x20}, {&Chr_max, 0xFF}, {&Cha_min, 0x00}, {&Cha_max, 0xFF},
    {&Txt_max, 0xFF}, {&Vch_min, 0x00}, {&Vch_max, 0xFF}, {&Lke_min, 0x00},
    {&Lke_max, 0xFF}, {&Bit_min, 0x00}, {&Bit_max, 0xFF},
};
constexpr size_t kFillerCount = sizeof kFillers / sizeof kFillers[0];

// Allocates and fills all eleven buffers, or none.
bool make_fillers(char *(&made)[kFillerCount])
{
    // Allocation is all or nothing: a failure frees the buffers made so far and leaves every
    // exported pointer unchanged.
    for (size_t i = 0; i < kFillerCount; ++i) {
        made[i] = static_cast<char *>(QXMEreqmem(0, kFillerSize, 0, nullptr));
        if (made[i] == nullptr) {
            for (size_t j = 0; j < i; ++j) MEfree(made[j]);
            return false;
        }
        std::memset(made[i], kFillers[i].fill, ADF_FILLER_LENGTH);
        made[i][ADF_FILLER_LENGTH] = '\0';
    }
    return true;
}

void set_tolerances(ServerControlBlock *b)
{
    // CVaf parses each tolerance with '.' as the decimal point. The float tolerance is the parsed
    // 0.00001 narrowed to float, and the double one is 0.00000000000001. Each is also stored as 1
    // minus and 1 plus itself.
    double d = 0;
    CVaf("0.00001", '.', &d);
    const float e4 = static_cast<float>(d);
    b->f4_eps = e4;
    b->f4_one_minus_eps = 1.0f - e4;
    b->f4_one_plus_eps = 1.0f + e4;
    CVaf("0.00000000000001", '.', &d);
    b->f8_eps = d;
    b->f8_one_minus_eps = 1.0 - d;
    b->f8_one_plus_eps = 1.0 + d;
}

// The mutex serialises map loading in adg_init_unimap. The counter records successful loads for
// adg_unimap_load_count.
std::mutex unimap_mutex;
std::atomic<int32_t> unimap_loads{0};

}  // namespace

extern "C" {

int32_t adg_srv_size(void)
{
    // The first call computes the sizes and later calls reuse them. The total is narrowed to
    // int32_t.
    std::call_once(sizes_once, compute_sizes);
    return static_cast<int32_t>(sizes.total);
}

int32_t ad0_fi_order_check(const FunctionInstanceDescriptor *table, int32_t rows)
{
    // prev_group starts at -1, so the first row may belong to any valid group. After that, groups
    // may never decrease. For example, groups 0, 0, 1 pass, but 1 then 0 fails.
    int prev_group = -1;
    int16_t prev_opid = 0;
    for (int32_t i = 0; table != nullptr && i < rows; ++i) {
        const FunctionInstanceDescriptor &fi = table[i];
        // Success comes only from reaching ADI_FI_END within rows. A null table fails too.
        if (fi.fi_id == ADI_FI_END) return STATUS_OK;
        const int g = ad0_kind_group(fi.fi_type);
        if (g < 0 || g < prev_group) return STATUS_ERROR;
        // Within one group, fi_opid may not decrease, except in the COERCION group.
        if (g == prev_group && fi.fi_type != ADI_COERCION && fi.fi_opid < prev_opid)
            return STATUS_ERROR;
        prev_group = g;
        prev_opid = fi.fi_opid;
    }
    return STATUS_ERROR;  // no terminator
}

// Orders coercion entries by source type, then target type. Equal pairs compare as 0.
int ad0_compare_coerc_ent(const void *a, const void *b)
{
    const auto *x = static_cast<const CoercionEntry *>(a);
    const auto *y = static_cast<const CoercionEntry *>(b);
    if (x->ce_source != y->ce_source) return x->ce_source < y->ce_source ? -1 : 1;
    if (x->ce_target != y->ce_target) return x->ce_target < y->ce_target ? -1 : 1;
    return 0;
}

// Returns EXDECLARE whatever exception arguments it is given.
int32_t ad0_handler(EX_ARGS *) { return EXDECLARE; }

// Inserts the blank-separated word starting at word, inside the row's own name, into the binary
// tree hanging from *link. It then recurses into that node's tn_next for what follows. For "long
// varchar", the word at offset 0 ends at 4 and is not last; the next call handles offset 5,
// "varchar", as the last word.
int32_t ad0_insert(ServerControlBlock *b, int16_t *link, const char *word, int16_t row)
{
    const DatatypeEntry &e = b->dt_table[row];
    const char *name = e.dt_name;
    const size_t name_len = strnlen(name, ADI_DT_NAME_SIZE);
    const size_t off = static_cast<size_t>(word - name);
    size_t end = off;
    while (end < name_len && name[end] != ' ') ++end;
    const bool last = end >= name_len;
    const size_t len = end - off;

    // A word of length 0 occurs when the recursion starts at the parenthesis position at the
    // name's end. For "char" with dt_paren_pos 4, the "char" node gets TN_COMPLETE|TN_PAREN_NEXT,
    // and its child (an empty word) gets TN_COMPLETE|TN_PAREN.
    int16_t flags = 0;
    if (last) {
        flags = TN_COMPLETE;
        if (len > 0 && static_cast<int32_t>(end) == e.dt_paren_pos) flags |= TN_PAREN_NEXT;
        if (e.dt_embed_len) flags |= TN_EMBED_LEN;
    }
    if (len == 0) flags |= TN_PAREN;

    TypeNameNode *nodes = b->name_tree;
    int16_t *p = link;
    int16_t node;
    // The descent follows compare_words down the lower or higher link. It stops at a node holding
    // the same word, or at an empty link, which p then points to.
    while ((node = *p) != 0) {
        const TypeNameNode &n = nodes[node];
        const int c = compare_words(name, off, len, b->dt_table[n.tn_entry].dt_name, n.tn_offset,
                                    n.tn_length);
        if (c == 0) break;
        p = c < 0 ? &nodes[node].tn_lower : &nodes[node].tn_higher;
    }
    auto fill = [&](TypeNameNode &n) {
        n.tn_entry = row;
        n.tn_offset = static_cast<uint8_t>(off);
        n.tn_length = static_cast<uint8_t>(len);
        n.tn_flags = flags;
    };
    // A shared inner word keeps its first row, but a word that completes a name takes over the
    // node. New nodes come from the header's free counter, and a full tree gives STATUS_SEVERE.
    if (node != 0) {
        if (last) fill(nodes[node]);  // a complete name wins over an inner word
    } else {
        TypeNameNode &h = nodes[0];
        if (h.tn_higher >= h.tn_next) return STATUS_SEVERE;
        node = h.tn_higher++;
        TypeNameNode &n = nodes[node];
        fill(n);
        n.tn_lower = n.tn_higher = n.tn_next = 0;
        *p = node;
    }

    // Recursion adds a parenthesis child when the word ends at dt_paren_pos, and a next-word child
    // otherwise. The first failing status is returned unchanged.
    if (!last || (flags & TN_PAREN_NEXT)) {
        if (e.dt_paren_pos >= 0 && static_cast<int32_t>(end) == e.dt_paren_pos && len > 0) {
            if (int32_t s = ad0_insert(b, &nodes[node].tn_next, name + end, row)) return s;
        }
        if (!last && !(flags & TN_PAREN_NEXT)) {
            if (int32_t s = ad0_insert(b, &nodes[node].tn_next, name + end + 1, row)) return s;
        }
    }
    return STATUS_OK;
}

int32_t ad0_dtinit(ServerControlBlock *b)
{
    // The areas follow the fixed header and host function table in this order: datatype copy, type
    // index, name tree, then coercion table. The offsets come from sizes, which adg_startup's size
    // check has already computed. The copy lets rebuilding change each row's maps without touching
    // Adi_1RO_datatypes.
    char *base = reinterpret_cast<char *>(b);
    char *dt_area = base + sizes.fixed + sizes.hft;
    std::memcpy(dt_area, Adi_1RO_datatypes, static_cast<size_t>(Adi_dts_size));
    b->dt_table_size = Adi_dts_size;
    b->dt_table = reinterpret_cast<DatatypeEntry *>(dt_area);
    b->dt_index = reinterpret_cast<DatatypeEntry **>(dt_area + sizes.dt);
    b->name_tree = reinterpret_cast<TypeNameNode *>(dt_area + sizes.dt + sizes.index);
    b->coercion_table =
        reinterpret_cast<CoercionEntry *>(dt_area + sizes.dt + sizes.index + sizes.tree);
    int32_t error = 0;
    return ad0_dt_rebuild(b, sizes.tree, sizes.coercion, &error);
}

int32_t ad0_dt_rebuild(ServerControlBlock *b, size_t tree_bytes, size_t coercion_bytes,
                       int32_t *error)
{
    // Clearing the index and resetting the tree header lets a rebuild run again over the same
    // areas.
    for (int32_t i = 0; i < ADI_TYPE_INDEX_COUNT; ++i) b->dt_index[i] = nullptr;
    init_tree(b, tree_bytes);

    const int32_t rows = b->dt_table_size / static_cast<int32_t>(sizeof(DatatypeEntry));
    // A row with dt_id 0 ends the datatype table.
    for (int32_t row = 0; row < rows && b->dt_table[row].dt_id != 0; ++row) {
        DatatypeEntry &e = b->dt_table[row];
        std::memset(e.dt_coerce_quel, 0, sizeof e.dt_coerce_quel);
        std::memset(e.dt_coerce_sql, 0, sizeof e.dt_coerce_sql);
        e.dt_first_coercion = nullptr;
        const int32_t ix = adi_type_index(e.dt_id);
        // When two rows map to the same index, the first row keeps the slot.
        if (ix >= 0 && b->dt_index[ix] == nullptr) b->dt_index[ix] = &e;
        // Row 0 and names whose first byte is 'Z' or below are left out of the name tree.
        // Insertion starts from the header's tn_entry, which is the root link.
        if (row != 0 && static_cast<unsigned char>(e.dt_name[0]) > 'Z' && tree_bytes > 0) {
            if (int32_t s =
                    ad0_insert(b, &b->name_tree[0].tn_entry, e.dt_name, static_cast<int16_t>(row)))
                return s;
        }
    }
    // Coercions are built last because they look up both types in the finished index.
    return build_coercions(b, coercion_bytes, error);
}

int32_t adg_startup(void *block, int32_t size, DbmsinfoRequestTable *requests, int32_t flag)
{
    // Calling adg_srv_size here also computes the sizes that every later step relies on.
    if (block == nullptr || size < adg_srv_size() ||
        reinterpret_cast<uintptr_t>(block) % alignof(ServerControlBlock) != 0)
        return STATUS_SEVERE;
    auto *b = static_cast<ServerControlBlock *>(block);

    // The block becomes current (Adf_globs) only when every step is done,
    // so that a failed start-up leaves the facility as it was.
    if (int32_t s = CM_map_boot()) return s;
    if (int32_t s = adu_col_init()) return s;

    // Header; the host's memory-manager words are left alone.
    const int16_t host_i16 = b->sb_host_i16;
    void *const host_ptr = b->sb_host_ptr;
    // Only the fixed header is cleared here. The host function table is cleared below, and
    // ad0_dtinit fills the datatype areas.
    std::memset(b, 0, sizes.fixed);
    b->sb_host_i16 = host_i16;
    b->sb_host_ptr = host_ptr;
    b->sb_next = nullptr;
    b->sb_prev = nullptr;
    b->sb_length = size;
    b->sb_type = ADF_SRV_TYPE;
    b->sb_tag = ADF_SRV_TAG;

    // Default character-set map; else the map "default" (what adu_readmap
    // does for the current block, done here on the block being built).
    if (CM_setup_default_map(&b->charset_map) != OK) {
        b->charset_map = nullptr;
        if (CM_map_load("default", &b->charset_map) != OK) return STATUS_ERROR;
    }

    b->sb_one = 1;
    uint32_t flags = flag != 0 ? ADF_SRV_STARTUP_FLAG : 0;
    if (CM_isDBL) flags |= ADF_SRV_MULTIBYTE;
    if (CM_isUTF8) flags |= ADF_SRV_UTF8;
    if (extract_space_set("QX_BYTEEXTRACT_SPACE")) flags |= ADF_SRV_BYTEEXTRACT_SPACE;
    if (extract_space_set("QX_CHAREXTRACT_SPACE")) flags |= ADF_SRV_CHAREXTRACT_SPACE;
    b->server_flags = flags;

    // A refused request table fails start-up before any table work is done.
    if (!bind_requests(b, requests)) return STATUS_SEVERE;

    b->trace_flags.tf_highest = ADF_TRACE_FLAGS - 1;
    b->trace_flags.tf_lowest = 0;
    b->trace_flags.tf_value_count = ADF_TRACE_VALUES;

    // Placing the host function table right after the header matches ad0_dtinit, which places the
    // datatype area after fixed plus hft bytes.
    b->host_functions =
        reinterpret_cast<HostFunctionTable *>(reinterpret_cast<char *>(b) + sizes.fixed);
    std::memset(b->host_functions, 0, sizeof(HostFunctionTable));
    b->op_table_size = Adi_3RO_ops_size;
    b->op_table = Adi_3RO_operations;
    b->fi_table_size = Adi_fis_size;
    b->fi_table = Adi_fis;
    b->fi_lookup_size = Adi_fil_size;
    b->fi_lookup = Adi_fi_lkup;
    // fi_count excludes the terminator row. max_fi_id is the lookup row count minus 2, so 102
    // lookup rows give 100. Built-in and user ids both start counting from there.
    b->fi_count = fi_rows() - 1;
    b->max_fi_id = static_cast<int16_t>(
        Adi_fil_size / static_cast<int32_t>(sizeof(FunctionInstanceLookup)) - 2);
    b->max_builtin_fi_id = b->max_fi_id;
    b->user_fi_base = b->max_builtin_fi_id;
    // The group starts must be known before ad0_dtinit, because build_coercions uses the COERCION
    // group start.
    find_group_starts(b);

    if (int32_t s = ad0_dtinit(b)) return s;
    if (int32_t s = ad0_fi_order_check(Adi_fis, fi_rows())) return s;

    (void)ADFmo_attach_adg();

    char *fillers[kFillerCount];
    // Fillers are made only after all table steps succeed. On failure, the earlier buffers stay
    // published.
    if (!make_fillers(fillers)) return STATUS_SEVERE;

    // The weak default of adeexec_boot does nothing.
    adeexec_boot();
    set_tolerances(b);

    // Publish the new buffers and release those of an earlier start-up
    // (start-up runs while no session uses the facility).
    for (size_t i = 0; i < kFillerCount; ++i) {
        char *old = *kFillers[i].pointer;
        *kFillers[i].pointer = fillers[i];
        if (old != nullptr) MEfree(old);
    }
    // The block is published last, after the new filler buffers.
    Adf_globs = b;
    return STATUS_OK;
}

int32_t adg_init_unimap(void)
{
    // Checks the map without the lock, then again under the lock, so concurrent callers load it
    // once. adu_readmap is expected to fill the current block's map, which is what the second
    // check looks for. With no published block, this returns STATUS_OK.
    ServerControlBlock *b = Adf_globs;
    if (b == nullptr) return STATUS_OK;
    std::atomic_ref<void *> slot(b->charset_map);
    if (slot.load(std::memory_order_acquire) != nullptr) return STATUS_OK;
    std::lock_guard<std::mutex> guard(unimap_mutex);
    if (slot.load(std::memory_order_acquire) != nullptr) return STATUS_OK;
    char name[256];
    // A failed or empty mapping name falls back to the map "default".
    if (CM_getcs_mapping(name, sizeof name) != OK || name[0] == '\0') std::strcpy(name, "default");
    const int32_t status = adu_readmap(name);
    if (status == STATUS_OK) unimap_loads.fetch_add(1, std::memory_order_relaxed);
    return status;
}

int32_t adg_unimap_load_count(void) { return unimap_loads.load(); }

// A null control block gives STATUS_ERROR. Otherwise normal_form is set to 1.
int32_t adg_setnfc(AdfControlBlock *cb)
{
    if (cb == nullptr) return STATUS_ERROR;
    cb->normal_form = 1;
    return STATUS_OK;
}

}  // extern "C"
