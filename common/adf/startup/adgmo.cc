// Management objects of the registry: the datatype, operation and
// function-instance rows of the current ServerControlBlock (read-only), and
// the pattern and normalisation tunables (readable and writable).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "adf.h"
#include "adgstartup.h"
#include "compat.h"

extern "C" {
// Tunables behind ADFmo_adu_control, reached through their addresses by MOintget and MOintset.
// Defaults are 100 for pat_cmplx_lim, 1 for UTF8_is_NFC and 0 for the rest. The int32_t ones are
// registered with size 4 and the uint8_t ones with size 1.
std::atomic<int32_t> ADU_pat_debug{0};
std::atomic<int32_t> ADU_pat_legacy{0};
std::atomic<int32_t> ADU_pat_cmplx_max{0};
std::atomic<int32_t> ADU_pat_cmplx_lim{100};
std::atomic<int32_t> ADU_pat_seg_sz{0};
std::atomic<int32_t> ADU_mo_unorm{0};
std::atomic<int32_t> ADU_mo_unorm_avoided{0};
std::atomic<uint8_t> ADU_mo_unorm_paranoid{0};
std::atomic<uint8_t> ADU_mo_UTF8_is_NFC{1};
}

// The MO facility reads and writes these through their addresses with
// loads and stores of the same width.
static_assert(sizeof(std::atomic<int32_t>) == 4 && std::atomic<int32_t>::is_always_lock_free);
static_assert(sizeof(std::atomic<uint8_t>) == 1 && std::atomic<uint8_t>::is_always_lock_free);

namespace {

constexpr int32_t kRegistryPerms = 0x2492;  // readable at every level
constexpr int32_t kControlPerms = 0x6DB2;   // readable and writable
// Also sizes the local buffer in word_out (31 bytes with the terminator), so no width passed to
// word_out may exceed it.
constexpr int32_t kFieldWidth = 30;         // room of a formatted word
// Wide enough for both "false" and "true".
constexpr int32_t kBoolWidth = 10;

// Row n of a table of count rows (terminator excluded), when in use.
template <typename Row, typename InUse>
int32_t index_rows(int32_t msg, Row *table, int32_t count, InUse in_use, int32_t next_len,
                   const char *instance, void **object, char *next_instance)
{
    // Rows are numbered from 1; row 0 is never returned. GET needs an instance that CV_fvp->cv_al
    // turns into n. GETNEXT with a null or empty instance keeps n at 0 and so yields row 1. For
    // example, GETNEXT "3" with count 5 gives row 4 if it is in use.
    if (msg != MO_GET && msg != MO_GETNEXT) return MO_BAD_MSG;
    int32_t n = 0;
    // An empty instance starts a walk.
    if (msg == MO_GET || (instance != nullptr && instance[0] != '\0')) {
        // A GET with no instance, or an instance that does not convert, finds nothing.
        if (instance == nullptr || CV_fvp->cv_al(instance, &n) != OK) return MO_NO_INSTANCE;
    }
    if (msg == MO_GETNEXT) {
        // Past the last row the walk ends; this test comes before the increment so n never exceeds
        // count.
        if (n >= count) return MO_NO_INSTANCE;
        ++n;
    }
    // GETNEXT does not skip rows that fail in_use, so a walk stops at the first such row after the
    // current one.
    if (table == nullptr || n < 1 || n > count || !in_use(table[n])) return MO_NO_INSTANCE;
    *object = const_cast<std::remove_const_t<Row> *>(&table[n]);  // read-only: classes refuse sets
    if (msg == MO_GET) return MO_OK;
    // GETNEXT writes n into next_instance through MOlongout, so the next call continues from this
    // row.
    return MOlongout(MO_INSTANCE_TRUNCATED, n, next_len, next_instance);
}

// The index-th word of a comma-separated list; a number out of the list
// is shown in decimal.
int32_t word_out(std::string_view list, int32_t index, int32_t width, int32_t buf_len, char *buf)
{
    // Skips index commas, then takes the text up to the next comma. For
    // "none,PREFIX,POSTFIX,INFIX", index 2 gives "POSTFIX". Index 4 runs off the end after "INFIX"
    // and is shown as "4".
    char word[kFieldWidth + 1];
    std::string_view rest = list;
    for (int32_t i = 0; index >= 0 && i < index && !rest.empty(); ++i) {
        const size_t comma = rest.find(',');
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    // A negative index, or one past the last word, is printed as its number, e.g. "-3". An empty
    // word between two commas yields an empty string.
    if (index < 0 || rest.empty()) {
        // Any int32_t fits in 31 bytes, so the decimal form is never cut.
        std::snprintf(word, sizeof word, "%d", index);
    } else {
        const std::string_view w = rest.substr(0, rest.find(','));
        // Longer words are cut to width characters; width must stay within kFieldWidth for word to
        // hold them.
        const size_t n =
            w.size() < static_cast<size_t>(width) ? w.size() : static_cast<size_t>(width);
        std::memcpy(word, w.data(), n);
        word[n] = '\0';
    }
    return MOstrout(MO_VALUE_TRUNCATED, word, buf_len, buf);
}

// Byte address of the field at offset within a row; getters read one byte or memcpy a wider value
// from it.
const char *member(const void *object, int32_t offset)
{
    return static_cast<const char *>(object) + offset;
}

// Kind byte 0 is "none" and 7 is "COPY-COERCION"; 8 and above print as numbers. Both op_type and
// fi_type use this list.
constexpr std::string_view kKinds =
    "none,COMPARISON,OPERATOR,AGGREGATE,NORMAL,PREDICATE,COERCION,COPY-COERCION";

using DT = DatatypeEntry;
using OP = OperationEntry;
using FI = FunctionInstanceDescriptor;

// Byte offset of the k-th 2-byte argument type, counting from 1; fi_arg(3) is offsetof(fi_dtarg) +
// 4.
constexpr int64_t fi_arg(int k)
{
    return static_cast<int64_t>(offsetof(FI, fi_dtarg)) + 2 * (k - 1);
}

}  // namespace

extern "C" {

int32_t ADFmo_dt_index(int32_t msg, void *, int32_t next_len, const char *instance, void **object,
                       char *next_instance)
{
    // With no current block, GET and GETNEXT find no rows, so a walk is empty rather than failing.
    const ServerControlBlock *b = Adf_globs;
    if (b == nullptr) return msg == MO_GET || msg == MO_GETNEXT ? MO_NO_INSTANCE : MO_BAD_MSG;
    // The row count comes from the byte size less one row; a table of 11 rows gives rows 1 to 10.
    // A row counts only with a dt_id of 1 or more.
    const int32_t count = b->dt_table_size / static_cast<int32_t>(sizeof(DT)) - 1;
    return index_rows(
        msg, b->dt_table, count, [](const DT &r) { return r.dt_id >= 1; }, next_len, instance,
        object, next_instance);
}

int32_t ADFmo_op_index(int32_t msg, void *, int32_t next_len, const char *instance, void **object,
                       char *next_instance)
{
    const ServerControlBlock *b = Adf_globs;
    if (b == nullptr) return msg == MO_GET || msg == MO_GETNEXT ? MO_NO_INSTANCE : MO_BAD_MSG;
    // Unlike datatypes, an operation id of 0 still marks a row in use.
    const int32_t count = b->op_table_size / static_cast<int32_t>(sizeof(OP)) - 1;
    return index_rows(
        msg, b->op_table, count, [](const OP &r) { return r.op_id >= 0; }, next_len, instance,
        object, next_instance);
}

int32_t ADFmo_fi_index(int32_t msg, void *, int32_t next_len, const char *instance, void **object,
                       char *next_instance)
{
    const ServerControlBlock *b = Adf_globs;
    if (b == nullptr) return msg == MO_GET || msg == MO_GETNEXT ? MO_NO_INSTANCE : MO_BAD_MSG;
    // The instance table uses its stored count instead of a byte size.
    return index_rows(
        msg, b->fi_table, b->fi_count, [](const FI &r) { return r.fi_id >= 0; }, next_len, instance,
        object, next_instance);
}

int32_t ADFmo_adg_fi_type_get(int32_t offset, int32_t, void *object, int32_t buf_len, char *buf)
{
    // The kind is a single byte; its class is registered with size 0 since the getter formats it
    // as a word.
    const auto kind = static_cast<uint8_t>(*member(object, offset));
    return word_out(kKinds, kind, kFieldWidth, buf_len, buf);
}

int32_t ADFmo_adg_op_type_get(int32_t offset, int32_t, void *object, int32_t buf_len, char *buf)
{
    const auto kind = static_cast<uint8_t>(*member(object, offset));
    return word_out(kKinds, kind, kFieldWidth, buf_len, buf);
}

int32_t ADFmo_adg_op_use_get(int32_t offset, int32_t, void *object, int32_t buf_len, char *buf)
{
    const auto use = static_cast<uint8_t>(*member(object, offset));
    return word_out("none,PREFIX,POSTFIX,INFIX", use, kFieldWidth, buf_len, buf);
}

int32_t ADFmo_adg_fi_npi_get(int32_t offset, int32_t, void *object, int32_t buf_len, char *buf)
{
    int16_t npi;
    // memcpy reads the int16_t without needing the field to be aligned.
    std::memcpy(&npi, member(object, offset), sizeof npi);
    // The value maps to -npi - 2000: -2000 gives "IGNORE", -2003 gives "CMP_SET_SKIP" and -2007
    // gives "CKONLY". Other values print as the computed number, so 0 shows as "-2000".
    return word_out("IGNORE,SET_SKIP,SKIP,CMP_SET_SKIP,CMP_SET_SKIP2,CLR_SKIP,CLR_OP0NULL,CKONLY",
                    -npi - 2000, kFieldWidth, buf_len, buf);
}

int32_t ADFmo_adg_bool_get(int32_t offset, int32_t, void *object, int32_t buf_len, char *buf)
{
    // Any nonzero byte reads as "true".
    return word_out("false,true", *member(object, offset) != 0 ? 1 : 0, kBoolWidth, buf_len, buf);
}

// ADG_DT computes the field offset itself, while ADG_OP and ADG_FI take a ready offset. All three
// name their table's index class and index function and pass MOnoset, so these rows cannot be set.
#define ADG_DT(name, size, field, get)                                                             \
    {                                                                                              \
        0, "exp.adf.adg." name, size, kRegistryPerms, "exp.adf.adg.dt_ix",                         \
            static_cast<int64_t>(offsetof(DT, field)), get, MOnoset, nullptr, ADFmo_dt_index       \
    }
#define ADG_OP(name, size, offset, get)                                                            \
    {                                                                                              \
        0, "exp.adf.adg." name, size, kRegistryPerms, "exp.adf.adg.op_ix", offset, get, MOnoset,   \
            nullptr, ADFmo_op_index                                                                \
    }
#define ADG_FI(name, size, offset, get)                                                            \
    {                                                                                              \
        0, "exp.adf.adg." name, size, kRegistryPerms, "exp.adf.adg.fi_ix", offset, get, MOnoset,   \
            nullptr, ADFmo_fi_index                                                                \
    }
// A control entry carries the variable's address with offset 0 and MOcdata_index, and is readable
// and writable through MOintget and MOintset.
#define ADU_CTL(name, size, var)                                                                   \
    {                                                                                              \
        0, "exp.adf.adu." name, size, kControlPerms, nullptr, 0, MOintget, MOintset,               \
            static_cast<void *>(&var), MOcdata_index                                               \
    }
// An all-zero entry ends every class table.
#define MO_END                                                                                     \
    {                                                                                              \
        0, nullptr, 0, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr                           \
    }

// The first entry is the index class itself, read with MOpvget.
const MoClassEntry ADFmo_adg_dt_classes[] = {
    {0, "exp.adf.adg.dt_ix", 0, kRegistryPerms, "exp.adf.adg.dt_ix", 0, MOpvget, MOnoset, nullptr,
     ADFmo_dt_index},
    ADG_DT("dt_name", ADI_DT_NAME_SIZE, dt_name, MOstrget),
    ADG_DT("dt_id", 2, dt_id, MOintget),
    ADG_DT("dt_stat", 4, dt_stat, MOintget),
    ADG_DT("dt_family_id", 2, dt_family_id, MOintget),
    ADG_DT("dt_embed_len", 1, dt_embed_len, ADFmo_adg_bool_get),
    ADG_DT("dt_paren_pos", 4, dt_paren_pos, MOintget),
    ADG_DT("dt_def_len", 4, dt_def_len, MOintget),
    ADG_DT("dt_def_prec", 4, dt_def_prec, MOintget),
    ADG_DT("dt_def_scale", 4, dt_def_scale, MOintget),
    MO_END,
};

// op_type and op_use have size 0 because their getters print words from a list, not raw integers.
const MoClassEntry ADFmo_adg_op_classes[] = {
    ADG_OP("op_ix", 0, 0, MOpvget),
    ADG_OP("op_name", ADI_DT_NAME_SIZE, offsetof(OP, op_name), MOstrpget),
    ADG_OP("op_id", 2, offsetof(OP, op_id), MOintget),
    ADG_OP("op_type", 0, offsetof(OP, op_type), ADFmo_adg_op_type_get),
    ADG_OP("op_use", 0, offsetof(OP, op_use), ADFmo_adg_op_use_get),
    ADG_OP("op_qlangs", 4, offsetof(OP, op_qlangs), MOintget),
    ADG_OP("op_systems", 4, offsetof(OP, op_systems), MOintget),
    ADG_OP("op_cntfi", 4, offsetof(OP, op_cntfi), MOintget),
    ADG_OP("op_flags", 4, offsetof(OP, op_flags), MOintget),
    MO_END,
};

// fi_dtarg6 and fi_dtarg7 name the two words after fi_dtarg5: the id and
// the complement of the next row (a row stores five argument types).
const MoClassEntry ADFmo_adg_fi_classes[] = {
    ADG_FI("fi_ix", 0, 0, MOpvget),
    ADG_FI("fi_id", 2, offsetof(FI, fi_id), MOintget),
    ADG_FI("fi_cmplmnt", 2, offsetof(FI, fi_cmplmnt), MOintget),
    ADG_FI("fi_type", 0, offsetof(FI, fi_type), ADFmo_adg_fi_type_get),
    ADG_FI("fi_flags", 4, offsetof(FI, fi_flags), MOintget),
    ADG_FI("fi_opid", 2, offsetof(FI, fi_opid), MOintget),
    ADG_FI("fi_npreinst", 0, offsetof(FI, fi_npreinst), ADFmo_adg_fi_npi_get),
    ADG_FI("fi_numargs", 2, offsetof(FI, fi_numargs), MOintget),
    ADG_FI("fi_dtresult", 2, offsetof(FI, fi_dtresult), MOintget),
    ADG_FI("fi_dtarg1", 2, fi_arg(1), MOintget),
    ADG_FI("fi_dtarg2", 2, fi_arg(2), MOintget),
    ADG_FI("fi_dtarg3", 2, fi_arg(3), MOintget),
    ADG_FI("fi_dtarg4", 2, fi_arg(4), MOintget),
    ADG_FI("fi_dtarg5", 2, fi_arg(5), MOintget),
    ADG_FI("fi_dtarg6", 2, fi_arg(6), MOintget),
    ADG_FI("fi_dtarg7", 2, fi_arg(7), MOintget),
    MO_END,
};

// Sizes 4 and 1 match the atomic widths checked by the static_asserts.
const MoClassEntry ADFmo_adu_control[] = {
    ADU_CTL("pat_debug", 4, ADU_pat_debug),
    ADU_CTL("pat_legacy", 4, ADU_pat_legacy),
    ADU_CTL("pat_cmplx_max", 4, ADU_pat_cmplx_max),
    ADU_CTL("pat_cmplx_lim", 4, ADU_pat_cmplx_lim),
    ADU_CTL("pat_seg_sz", 4, ADU_pat_seg_sz),
    ADU_CTL("unorm", 4, ADU_mo_unorm),
    ADU_CTL("unorm_avoided", 4, ADU_mo_unorm_avoided),
    ADU_CTL("unorm_paranoid", 1, ADU_mo_unorm_paranoid),
    ADU_CTL("UTF8_is_NFC", 1, ADU_mo_UTF8_is_NFC),
    MO_END,
};

// Registers the four tables in order and returns the first nonzero status from MOclassdef. Tables
// registered before a failure are left in place.
int32_t ADFmo_attach_adg(void)
{
    for (const MoClassEntry *table :
         {ADFmo_adg_dt_classes, ADFmo_adg_op_classes, ADFmo_adg_fi_classes, ADFmo_adu_control}) {
        if (int32_t status = MOclassdef(0x7FFF, table)) return status;
    }
    return MO_OK;
}

}  // extern "C"
