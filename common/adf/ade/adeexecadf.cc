// The function languages built into the program: ADF (routines of the
// facility chosen by name), SQL (bodies handled by the host) and ML Model
// (models evaluated outside the program).
#include <cstdint>
#include <cstring>

#include "adeexec.h"
#include "adireg.h"
#include "../adi/adicalclen.h"
#include "ade.h"
#include "adires.h"
#include "adustr.h"
#include "me.h"

extern "C" {
// Declared here, ahead of its definition below, so that kRoutineAddresses can name it.
int32_t tacnoc(AdfControlBlock *cb, DataValue *first, DataValue *second, DataValue *result);
int32_t adu_4mny_addu(AdfControlBlock *cb, DataValue *a, DataValue *b, DataValue *result);
int32_t adu_10mny_multu(AdfControlBlock *cb, DataValue *a, DataValue *b, DataValue *result);
}

namespace {

// The error code this unit passes to aduErrorFcn for every failure it reports.
constexpr int32_t kInternal = 0x29998;
// Passed to aduErrorFcn together with __LINE__, so each report points back to this unit and the
// line that raised it.
constexpr char kUnit[] = "common/adf/ade/adeexecadf";

// Reads a T at any byte offset by copying it out with memcpy. Odd offsets inside option blocks and
// session blocks therefore need no aligned pointer cast.
template <typename T> T get_at(const void *base, size_t offset)
{
    T v;
    std::memcpy(&v, static_cast<const char *>(base) + offset, sizeof v);
    return v;
}

// ---- session hooks ----

int32_t adf_init(void *block, AdfControlBlock *cb)
{
    // Stores the value of the pointer cb, not the block it points to, in the first 8 bytes of the
    // session block. bld_call and bld_cmp_call read it back with get_at at offset 0, and sess_size
    // 8 is sized for it.
    std::memcpy(block, &cb, sizeof cb);
    return 0;
}

int32_t adf_done(void *, AdfControlBlock *cb)
{
    // Only clears the session slot for this language; the block itself is not released here.
    cb->language_sessions[ADEEXEC_LANG_ADF] = nullptr;
    return 0;
}

int32_t sql_init(void *block, AdfControlBlock *cb)
{
    // Writes host_alloc at offset 0 and host_alloc_context at offset 8. The SQL entry's sess_size
    // of 16 covers both.
    std::memcpy(block, &cb->host_alloc, sizeof cb->host_alloc);
    std::memcpy(static_cast<char *>(block) + 8, &cb->host_alloc_context,
                sizeof cb->host_alloc_context);
    return 0;
}

int32_t sql_done(void *, AdfControlBlock *cb)
{
    // As in adf_done, the slot is cleared but the block stays where it is.
    cb->language_sessions[ADEEXEC_LANG_SQL] = nullptr;
    return 0;
}

// Leaves the value untouched and reports success. Unlike ml_supported_dt, it never zeroes
// db_datatype.
int32_t supported_dt(AdfControlBlock *, DataValue *) { return 0; }

// The language-wide hooks of ML Model. Both do nothing and return 0.
int32_t startup(void *, void *) { return 0; }
int32_t local_shutdown(void *, void *) { return 0; }

// ---- the ADF routines a function may name ----

using Routine3 = int32_t (*)(AdfControlBlock *, DataValue *, DataValue *, DataValue *);

// The values of "routine": the addresses of these routines, filled at
// install. Only these addresses are ever stored or called.
LanguageOptionValue adf_routines[] = {{"cat", 0, 0, 0},
                                      {"tacnoc", 0, 0, 0},
                                      {"mny_add", 0, 0, 0},
                                      {"mny_mul", 0, 0, 0},
                                      {"", 0, 0, 0}};
// Must list the routines in the same order as the non-empty names of adf_routines, because install
// pairs them by position. For example, the third name "mny_add" receives the third address,
// adu_4mny_addu.
const Routine3 kRoutineAddresses[] = {adu_4strconcat, tacnoc, adu_4mny_addu, adu_10mny_multu};

Routine3 known_routine(uint64_t address)
{
    // Returns the table entry only on an exact address match. Any other value, 0 included, yields
    // nullptr, so bld_call calls nothing outside this table.
    for (const Routine3 r : kRoutineAddresses)
        if (reinterpret_cast<uint64_t>(r) == address) return r;
    return nullptr;
}

// d{} zero-fills the descriptor, so the copied name ends on a zero that is already there. Each
// name must therefore leave room for that zero in d.name.
constexpr LanguageOptionDesc opt(const char *name, uint32_t kind, uint16_t offset, int16_t table,
                                 uint32_t width, uint64_t alt = 0, uint64_t excl = 0)
{
    LanguageOptionDesc d{};
    for (size_t k = 0; name[k] != '\0'; ++k) d.name[k] = name[k];
    d.alt_bits = alt;
    d.excl_bits = excl;
    d.kind = kind;
    d.offset = offset;
    d.value_table = table;
    d.width = width;
    return d;
}

// Closes every option list below: an empty name, no value table (-1), and ADEEXEC_OPT_END in
// alt_bits.
constexpr LanguageOptionDesc kEnd = opt("", 0, 0, -1, 0, ADEEXEC_OPT_END);

// The ADF option block: 16 guard bytes, the routine address, 16 guard bytes.
const LanguageOptionDesc adf_options[] = {
    opt("routine", ADEEXEC_OPT_INT, 16, 0, 8),
    kEnd,
};
// Index 0 is the table named by the "routine" option's value_table of 0; the null entry ends the
// list.
const void *adf_value_tables[] = {adf_routines, nullptr};

// "tree" takes 8 bytes at offset 0 with no value table. "inline" is a 32-bit flag at offset 8
// whose last field holds the bit 0x1 instead of a byte count, and it takes its values from table
// 0.
const LanguageOptionDesc sql_options[] = {
    opt("tree", ADEEXEC_OPT_INT, 0, -1, 8),
    opt("inline", ADEEXEC_OPT_FLAG32, 8, 0, 0x1),
    kEnd,
};
const void *sql_value_tables[] = {adf_udf_dft_data_falsetrueB, nullptr};

// ML Model: the model type chooses among the location options, the
// credential type among the credential fields (the same offsets serve
// different alternatives).
LanguageOptionValue ml_model_types[] = {{"tensorflow", 0, 0x40, 0x1C0},
                                        {"genai", 0, 0x80, 0x1C0},
                                        {"onnx", 0, 0x100, 0x1C0},
                                        {"", 0, 0, 0}};
// The third number of each credential type equals the alt_bits of its own fields in ml_options.
// GCS uses 0x402, both AWS types use 0x40C and both Azure types use 0x430. Likewise each model
// type's third number (0x40, 0x80, 0x100) is the alt_bits of its location options.
LanguageOptionValue ml_credential_types[] = {
    {"GCS_SERVICE_1", 0, 0x402, 0x43E},    {"AWS_SIMPLE", 0, 0x40C, 0x43E},
    {"AWS_SESSION", 0, 0x40C, 0x43E},      {"AZURE_OAUTH2_CLIENT", 0, 0x430, 0x43E},
    {"AZURE_SHARED_KEY", 0, 0x430, 0x43E}, {"", 0, 0, 0}};
// The value table of "memory", which refers to it by index 3.
const LanguageOptionRange ml_memory_range = {0, 73400320, -1};
// The indices match the value_table column of ml_options: 0 is used by gpu_enabled, 1 by type, 2
// by credential_type and 3 by memory.
const void *ml_value_tables[] = {adf_udf_dft_data_falsetrueB, ml_model_types, ml_credential_types,
                                 &ml_memory_range, nullptr};

// Short aliases that keep the kind column of ml_options narrow.
constexpr uint32_t T = ADEEXEC_OPT_TEXT;
constexpr uint32_t O = ADEEXEC_OPT_OBSCURED;
// For each alternative, excl_bits holds the bits of the other alternatives. For example, "url" has
// alt 0x80 (genai) and excl 0x140 = 0x100 | 0x40 (onnx, tensorflow). For the credential fields,
// GCS excludes 0x3C, which is the AWS bits 0x0C plus the Azure bits 0x30. This is how offsets
// 88..112 and 40..72 can be shared by different alternatives.
const LanguageOptionDesc ml_options[] = {
    opt(".", ADEEXEC_OPT_ALTWORD, 8, -1, 8),
    opt("type", T, 0, 1, 8),
    opt("path", T, 88, -1, 8, 0x40, 0x180),
    opt("signature", T, 104, -1, 8, 0x40, 0x180),
    opt("source", T, 96, -1, 8, 0x40, 0x180),
    opt("url", T, 88, -1, 8, 0x80, 0x140),
    opt("input_structure", T, 96, -1, 8, 0x80, 0x140),
    opt("content_type", T, 104, -1, 8, 0x80, 0x140),
    opt("output_structure", T, 112, -1, 8, 0x80, 0x140),
    opt("path", T, 88, -1, 8, 0x100, 0xC0),
    opt("source", T, 96, -1, 8, 0x100, 0xC0),
    opt("memory", ADEEXEC_OPT_RANGED_NONNEG, 16, 3, 8),
    opt("num_container_instances", ADEEXEC_OPT_ACCEPT_INT, 0, -1, 8),
    opt("gpu_enabled", ADEEXEC_OPT_FLAG32, 8, 0, 0x1),
    opt("credential_type", T, 32, 2, 8),
    opt("credential", ADEEXEC_OPT_COMPOUND, 40, -1, 8, 0x600, 0x43E),
    opt("gcs_email", T, 40, -1, 8, 0x402, 0x3C),
    opt("gcs_private_key_id", O, 48, -1, 8, 0x402, 0x3C),
    opt("gcs_private_key", O, 56, -1, 8, 0x402, 0x3C),
    opt("aws_access_key", O, 40, -1, 8, 0x40C, 0x32),
    opt("aws_secret_key", O, 48, -1, 8, 0x40C, 0x32),
    opt("aws_endpoint", T, 56, -1, 8, 0x40C, 0x32),
    opt("aws_region", T, 64, -1, 8, 0x40C, 0x32),
    opt("aws_session_token", O, 72, -1, 8, 0x40C, 0x32),
    opt("azure_client_endpoint", T, 40, -1, 8, 0x430, 0xE),
    opt("azure_client_id", O, 48, -1, 8, 0x430, 0xE),
    opt("azure_client_secret", O, 56, -1, 8, 0x430, 0xE),
    opt("credential", ADEEXEC_OPT_COMPOUND_END, 40, -1, 8, 0x600, 0x43E),
    kEnd,
};

// Text values are stored as the addresses of their own names.
template <size_t N> void own_names(LanguageOptionValue (&table)[N])
{
    // Sets each named entry's value to the address of its own name. The empty terminator keeps
    // value 0. This must run before the table is handed out, which ML install does.
    for (LanguageOptionValue &v : table)
        if (v.name[0] != '\0') v.value = reinterpret_cast<int64_t>(v.name);
}

// The "routine" option of an ADF instance: 8 bytes, 16 bytes into its option block.
uint64_t routine_of(const void *instance)
{
    // Offset 16 is where adf_options puts "routine", between the two 16-byte guard runs that
    // sp_init writes.
    return get_at<uint64_t>(adeexec_udf_optblock(instance), 16);
}

// The DataValue points into bases[opr_base] at opr_offset; no data is copied. A routine writing
// through result therefore writes into the caller's storage.
DataValue value_of(void **bases, const void *operand)
{
    ExprOperand o;
    std::memcpy(&o, operand, sizeof o);
    DataValue v{};
    v.db_data = static_cast<char *>(bases[o.opr_base]) + o.opr_offset;
    v.db_length = o.opr_len;
    v.db_datatype = o.opr_dt;
    v.db_prec = o.opr_prec;
    v.db_collation = o.opr_collation;
    return v;
}

int32_t bld_call(void *lang_session, const void *instance, void **bases, int32_t count,
                 void **operands)
{
    // When there is no session, cb stays nullptr and is handed on as such.
    AdfControlBlock *cb =
        lang_session != nullptr ? get_at<AdfControlBlock *>(lang_session, 0) : nullptr;
    const Routine3 r = instance != nullptr ? known_routine(routine_of(instance)) : nullptr;
    // The routine is checked before the operand count. An instance with no routine, or with an
    // address outside kRoutineAddresses, fails here even if count is wrong.
    if (r == nullptr) return aduErrorFcn(cb, kInternal, kUnit, __LINE__, 2, 0, "adex routine");
    // Every routine of the table takes two inputs and a result.
    if (count != 3 || bases == nullptr || operands == nullptr)
        return aduErrorFcn(cb, kInternal, kUnit, __LINE__, 2, 0, "adex nops");
    // Operand 0 receives the output and operands 1 and 2 are the inputs. For tacnoc this becomes
    // tacnoc(cb, &first, &second, &result).
    DataValue result = value_of(bases, operands[0]);
    DataValue first = value_of(bases, operands[1]);
    DataValue second = value_of(bases, operands[2]);
    return r(cb, &first, &second, &result);
}

// No routine of the table is a comparison: nothing is called.
int32_t bld_cmp_call(void *lang_session, const void *instance, void **, int32_t count, void **,
                     int32_t *)
{
    AdfControlBlock *cb =
        lang_session != nullptr ? get_at<AdfControlBlock *>(lang_session, 0) : nullptr;
    // A count outside 2..4 reports "adex nops". Any other count still ends in the "adex routine"
    // error, so this function never returns without calling aduErrorFcn.
    if (count < 2 || count > 4)
        return aduErrorFcn(cb, kInternal, kUnit, __LINE__, 2, 0, "adex nops");
    (void)instance;
    return aduErrorFcn(cb, kInternal, kUnit, __LINE__, 2, 0, "adex routine");
}

int32_t sp_init(void *instance)
{
    // The int16 at offset 30 is treated as a count; a negative value counts as 0. For example, 2
    // gives n = 3, and the option block starts at ADEEXEC_FI_HEAD(3).
    const int32_t args = get_at<int16_t>(instance, 30);
    const int32_t n = 1 + (args > 0 ? args : 0);
    char *block = static_cast<char *>(instance) + ADEEXEC_FI_HEAD(n);
    // Bytes 0..15 are filled with 0x3C and bytes 24..39 with 0x3E. Bytes 16..23 are left for the
    // routine address, so the block spans the ADF entry's private_size of 40.
    std::memset(block, 0x3C, 16);
    std::memset(block + 24, 0x3E, 16);
    return 0;
}

// ---- ML Model ----

int32_t ml_sess_init(void *, AdfControlBlock *cb)
{
    void *block = cb->language_sessions[ADEEXEC_LANG_MLMODEL];
    // The session block must already sit in the slot before this hook runs; if it does not, the
    // hook returns 5.
    if (block == nullptr) return 5;
    std::memcpy(block, &cb, sizeof cb);
    // Bytes 0..7 hold cb. ml_sess_done reads them as a sign that the session is live.
    std::memset(static_cast<char *>(block) + 8, 0, 8);
    return 0;
}

int32_t ml_sess_done(void *, AdfControlBlock *cb)
{
    void *block = cb->language_sessions[ADEEXEC_LANG_MLMODEL];
    // Deregistration happens only while bytes 0..7 are nonzero, and they are zeroed afterwards, so
    // a second call does nothing. The slot itself is kept.
    if (block != nullptr && get_at<AdfControlBlock *>(block, 0) != nullptr) {
        (void)adi_fi_dereg_lang(cb, ADEEXEC_LANG_MLMODEL);
        std::memset(block, 0, 8);
    }
    return 0;
}

int32_t ml_supported_dt(AdfControlBlock *cb, DataValue *value)
{
    // A negative datatype marks a nullable value that carries one extra length byte. The code
    // strips both, maps the type, and restores both at the end. For example, -26 with length 11
    // becomes 26 with length 10, maps to 20 with collation 7, and is written back as -20 with
    // length 11.
    const bool nullable = value->db_datatype < 0;
    int16_t dt = static_cast<int16_t>(nullable ? -value->db_datatype : value->db_datatype);
    int32_t length = nullable ? value->db_length - 1 : value->db_length;
    int16_t collation = 0;
    // The listed types keep their code, but still leave with collation 0 written at the end.
    switch (dt) {
        case 4:
        case 5:
        case 6:
        case 8:
        case 9:
        case 10:
        case 19:
        case 23:
        case 24:
        case 30:
        case 31:
        case 33:
        case 34:
        case 38:
        case 55:
        case 66:
        case 67: break;
        case 20:
        case 26:
        case 32:
            dt = 20;
            collation = 7;
            break;
        case 21:
        case 27:
        case 37:
        case 47:
            dt = 21;
            collation = 7;
            break;
        // Unlike 20, 26 and 32, this case maps to 20 with collation 0.
        case 48: dt = 20; break;
        // Accepted only as a one-dimensional vector whose element type, sign removed, is 5, 30, 31
        // or 53, or is 10 with db_prec below 10. The metadata calls see a copy with the nullable
        // marking removed.
        case 96: {
            DataValue plain = *value;
            plain.db_datatype = dt;
            plain.db_length = length;
            DataValue element{};
            int32_t dims = 0;
            int32_t vector = 0;
            int32_t order = 0;
            const bool one = adc_meta_ndim_inf(cb, &plain, nullptr, &dims, &vector, &order) == 0 &&
                             dims == 1 && vector != 0;
            // If the shape check fails, element stays zero-filled, et becomes 0 and fits is false.
            const bool typed = one && adc_meta_element_type(cb, &plain, nullptr, 0, &element) == 0;
            const int16_t et = static_cast<int16_t>(element.db_datatype < 0 ? -element.db_datatype
                                                                            : element.db_datatype);
            const bool fits = typed && (et == 5 || et == 30 || et == 31 || et == 53 ||
                                        (et == 10 && element.db_prec < 10));
            if (!fits) {
                // Rejection is reported only by db_datatype 0. The function still returns 0, and
                // length and collation keep their incoming values.
                value->db_datatype = 0;
                return 0;
            }
            break;
        }
        default: value->db_datatype = 0; return 0;
    }
    value->db_datatype = static_cast<int16_t>(nullable ? -dt : dt);
    value->db_collation = collation;
    value->db_length = nullable ? length + 1 : length;
    return 0;
}

}  // namespace

extern "C" {

// The concatenation of the second value and the first.
int32_t tacnoc(AdfControlBlock *cb, DataValue *first, DataValue *second, DataValue *result)
{
    // Passes the two inputs to adu_4strconcat in swapped order.
    return adu_4strconcat(cb, second, first, result);
}

void adf_exec_ADF_install(void)
{
    LanguageControlEntry &e = adf_udf_control[ADEEXEC_LANG_ADF];
    // Resetting the entry first leaves every hook not set below null.
    e = LanguageControlEntry{};
    e.name = "ADF";
    e.sess_start = adf_init;
    e.sess_end = adf_done;
    e.inst_setup = sp_init;
    e.execute = bld_call;
    e.compare = bld_cmp_call;
    e.supported_dt = supported_dt;
    const Routine3 *address = kRoutineAddresses;
    // Advances through kRoutineAddresses only on named entries, so the empty terminator keeps
    // value 0 and the four names take the four addresses in order.
    for (LanguageOptionValue &v : adf_routines)
        if (v.name[0] != '\0')
            v.value = static_cast<int64_t>(reinterpret_cast<uintptr_t>(*address++));
    e.options = adf_options;
    e.value_tables = adf_value_tables;
    // Holds the cb pointer that adf_init writes. The 40 private bytes are the guard/address/guard
    // block that sp_init lays out.
    e.sess_size = 8;
    e.private_size = 40;
    e.op_use = 1;
    e.op_kind = 4;
    e.op_qlangs = 2;
    e.op_systems = 9;
    e.op_flags = 0x80;
    e.fi_flags = 0;
    e.arg_collation = -1;
    e.null_rule = -2001;
    e.length_code = 7;
}

void adf_exec_SQL_install(void)
{
    LanguageControlEntry &e = adf_udf_control[ADEEXEC_LANG_SQL];
    // No inst_setup, execute or compare hook is set, so those stay null after the reset.
    e = LanguageControlEntry{};
    e.name = "SQL";
    e.sess_start = sql_init;
    e.sess_end = sql_done;
    e.supported_dt = supported_dt;
    sql_value_tables[0] = adf_udf_dft_data_falsetrueB;
    e.options = sql_options;
    e.value_tables = sql_value_tables;
    // Matches the two values sql_init writes at offsets 0 and 8.
    e.sess_size = 16;
    e.private_size = 16;
    e.op_use = 1;
    e.op_kind = 4;
    e.op_qlangs = 2;
    e.op_systems = 9;
    e.op_flags = 0x82;
    e.fi_flags = 0;
    e.arg_collation = -1;
    e.null_rule = -2001;
    e.length_code = 7;
}

void adf_exec_MLMODEL_install(void)
{
    LanguageControlEntry &e = adf_udf_control[ADEEXEC_LANG_MLMODEL];
    e = LanguageControlEntry{};
    e.name = "ML Model";
    e.short_name = "ml";
    e.lang_startup = startup;
    e.lang_shutdown = local_shutdown;
    e.sess_start = ml_sess_init;
    e.sess_end = ml_sess_done;
    e.supported_dt = ml_supported_dt;
    // Must run before value_tables is published, so the text values already hold their name
    // addresses.
    own_names(ml_model_types);
    own_names(ml_credential_types);
    ml_value_tables[0] = adf_udf_dft_data_falsetrueB;
    e.options = ml_options;
    e.value_tables = ml_value_tables;
    e.sess_size = 32;
    e.private_size = 192;
    e.op_use = 1;
    e.op_kind = 4;
    e.op_qlangs = 2;
    e.op_systems = 9;
    e.op_flags = 0x2;
    e.fi_flags = 0;
    e.arg_collation = 7;
    e.null_rule = -2000;
    e.length_code = 0;
}

// Registers CONCAT (adu_4strconcat on varchar) and tacnoc on varchar and on
// text in the language. The memory taken here lives as long as the
// session's registrations.
int32_t adeexec_udf_test(AdfControlBlock *cb, int32_t language)
{
    // Rejects a null cb or a language index outside 0..ADF_LANGUAGE_COUNT-1 before touching
    // language_sessions.
    if (cb == nullptr || language < 0 || language >= ADF_LANGUAGE_COUNT)
        return aduErrorFcn(cb, kInternal, kUnit, __LINE__, 2, 0, "adeexec_udf_test");
    STATUS status = OK;
    if (cb->language_sessions[language] == nullptr) {
        void *block = QXMEreqmem(0, static_cast<size_t>(adeexec_sess_sz(language)), 1, &status);
        if (block == nullptr)
            return aduErrorFcn(cb, kInternal, kUnit, __LINE__, 2, 0, "adeexec_udf_test memory");
        const int32_t rc = adeexec_sess_init(cb, block, language, 0, 0);
        // The block is kept only if adeexec_sess_init left it in the slot; otherwise it is freed,
        // even when rc is 0. rc is checked only after that, so a failed init never leaks the
        // block.
        if (cb->language_sessions[language] != block) MEfree(block);
        if (rc != 0) return rc;
    }
    const struct {
        const char *name;
        Routine3 routine;
        int16_t type;
    } functions[] = {
        {"CONCAT", adu_4strconcat, 21}, {"tacnoc", tacnoc, 21}, {"tacnoc", tacnoc, 37}};
    int32_t last = 0;
    for (const auto &f : functions) {
        int16_t opid = -1;
        const OperationEntry *found = nullptr;
        // An entry counts as known only when the lookup succeeds and yields a non-null entry.
        const bool known = adi_opid_lu(cb, f.name, &opid, &found) == 0 && found != nullptr;
        OperationEntry *op = nullptr;
        bool fresh = false;
        // A found entry is reused only if op_next is set. Otherwise a fresh copy is built, either
        // from the known opid's info or as a new operation in this language. The flag fresh
        // records that this function owns it.
        if (known && found->op_next != nullptr) {
            op = const_cast<OperationEntry *>(found);
        } else {
            op = static_cast<OperationEntry *>(QXMEreqmem(0, sizeof(OperationEntry), 1, &status));
            if (op == nullptr)
                return aduErrorFcn(cb, kInternal, kUnit, __LINE__, 2, 0, "adeexec_udf_test memory");
            fresh = true;
            if (known)
                (void)adi_op_info_ext(cb, opid, op);
            else
                adeexec_op_init(f.name, op, language);
        }
        const size_t size = 64 + static_cast<size_t>(adeexec_udf_sz(language));
        void *fi = QXMEreqmem(0, size, 1, &status);
        if (fi == nullptr) {
            // Only an entry allocated in this pass is freed; a reused one belongs to the registry.
            if (fresh) MEfree(op);
            return aduErrorFcn(cb, kInternal, kUnit, __LINE__, 2, 0, "adeexec_udf_test memory");
        }
        (void)adeexec_udf_init(fi, language, 2, 0);
        auto *desc = static_cast<FunctionInstanceDescriptor *>(fi);
        desc->fi_lenspec.fid_rltype = ADI_TSUM;
        // Writes the same 2-byte type into three consecutive slots starting at
        // ADEEXEC_FI_TYPES_OFF.
        for (int k = 0; k < 3; ++k)
            std::memcpy(static_cast<char *>(fi) + ADEEXEC_FI_TYPES_OFF + 2 * k, &f.type, 2);
        (void)adeexec_udf_setopt_int(cb, nullptr, fi, "routine", 0,
                                     static_cast<uint64_t>(reinterpret_cast<uintptr_t>(f.routine)));
        // last is overwritten on every pass, so the function returns the status of the third
        // registration.
        last = adi_fi_reg(cb, op, desc, nullptr, nullptr);
        if (last != 0) {
            // Nothing refused stays behind.
            MEfree(fi);
            // A fresh entry is freed only when nothing linked it through op_next.
            if (fresh && op->op_next == nullptr) MEfree(op);
        }
    }
    return last;
}

}  // extern "C"
