// The function languages built into the program: ADF (routines of the
// facility chosen by name), SQL (bodies handled by the host) and ML Model
// (models evaluated outside the program).
#include <cstdint>
#include <cstring>

#include "adeexec.h"
#include "adireg.h"
#include "../adi/adicalclen.h"
#include "ade.h"
#include "adustr.h"

extern "C" int32_t tacnoc(AdfControlBlock *cb, DataValue *first, DataValue *second,
                          DataValue *result);

namespace {

constexpr int32_t kInternal = 0x29998;
constexpr char kUnit[] = "common/adf/ade/adeexecadf";

template <typename T> T get_at(const void *base, size_t offset)
{
    T v;
    std::memcpy(&v, static_cast<const char *>(base) + offset, sizeof v);
    return v;
}

// ---- session hooks ----

int32_t adf_init(void *block, AdfControlBlock *cb)
{
    std::memcpy(block, &cb, sizeof cb);
    return 0;
}

int32_t adf_done(void *, AdfControlBlock *cb)
{
    cb->language_sessions[ADEEXEC_LANG_ADF] = nullptr;
    return 0;
}

int32_t sql_init(void *block, AdfControlBlock *cb)
{
    std::memcpy(block, &cb->host_alloc, sizeof cb->host_alloc);
    std::memcpy(static_cast<char *>(block) + 8, &cb->host_alloc_context,
                sizeof cb->host_alloc_context);
    return 0;
}

int32_t sql_done(void *, AdfControlBlock *cb)
{
    cb->language_sessions[ADEEXEC_LANG_SQL] = nullptr;
    return 0;
}

int32_t supported_dt(AdfControlBlock *, DataValue *) { return 0; }

int32_t startup(void *, void *) { return 0; }
int32_t local_shutdown(void *, void *) { return 0; }

// ---- the ADF routines a function may name ----

using Routine3 = int32_t (*)(AdfControlBlock *, DataValue *, DataValue *, DataValue *);

struct AdfRoutine {
    const char *name;
    Routine3 routine;
};

// Only these addresses are ever called: the value of "routine" is checked
// against this table before every call.
const AdfRoutine kRoutines[] = {
    {"cat", adu_4strconcat},
    {"tacnoc", tacnoc},
};

const AdfRoutine *known_routine(uint64_t address)
{
    for (const AdfRoutine &r : kRoutines)
        if (reinterpret_cast<uint64_t>(r.routine) == address) return &r;
    return nullptr;
}

// The "routine" option of an ADF instance: 8 bytes, 16 bytes into its option block.
uint64_t routine_of(const void *instance)
{
    const int32_t args = get_at<int16_t>(instance, 30);
    const int32_t code = get_at<int32_t>(instance, 12);
    const int32_t columns = code == ADI_ROW_RESULT ? get_at<int16_t>(instance, 20) : 0;
    const int32_t n = 1 + (args > 0 ? args : 0) + (columns > 0 ? columns : 0);
    return get_at<uint64_t>(instance, static_cast<size_t>(ADEEXEC_FI_HEAD(n)) + 16);
}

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
    AdfControlBlock *cb =
        lang_session != nullptr ? get_at<AdfControlBlock *>(lang_session, 0) : nullptr;
    const AdfRoutine *r = instance != nullptr ? known_routine(routine_of(instance)) : nullptr;
    if (r == nullptr) return aduErrorFcn(cb, kInternal, kUnit, __LINE__, 2, 0, "adex routine");
    // Every routine of the table takes two inputs and a result.
    if (count != 3 || bases == nullptr || operands == nullptr)
        return aduErrorFcn(cb, kInternal, kUnit, __LINE__, 2, 0, "adex nops");
    DataValue result = value_of(bases, operands[0]);
    DataValue first = value_of(bases, operands[1]);
    DataValue second = value_of(bases, operands[2]);
    return r->routine(cb, &first, &second, &result);
}

// No routine of the table is a comparison: nothing is called.
int32_t bld_cmp_call(void *lang_session, const void *instance, void **, int32_t count, void **,
                     int32_t *)
{
    AdfControlBlock *cb =
        lang_session != nullptr ? get_at<AdfControlBlock *>(lang_session, 0) : nullptr;
    if (count < 2 || count > 4)
        return aduErrorFcn(cb, kInternal, kUnit, __LINE__, 2, 0, "adex nops");
    (void)instance;
    return aduErrorFcn(cb, kInternal, kUnit, __LINE__, 2, 0, "adex routine");
}

int32_t sp_init(void *instance)
{
    const int32_t args = get_at<int16_t>(instance, 30);
    const int32_t n = 1 + (args > 0 ? args : 0);
    char *block = static_cast<char *>(instance) + ADEEXEC_FI_HEAD(n);
    std::memset(block, 0x3C, 16);
    std::memset(block + 24, 0x3E, 16);
    return 0;
}

// ---- ML Model ----

int32_t ml_sess_init(void *, AdfControlBlock *cb)
{
    void *block = cb->language_sessions[ADEEXEC_LANG_MLMODEL];
    if (block == nullptr) return 5;
    std::memcpy(block, &cb, sizeof cb);
    std::memset(static_cast<char *>(block) + 8, 0, 8);
    return 0;
}

int32_t ml_sess_done(void *, AdfControlBlock *cb)
{
    void *block = cb->language_sessions[ADEEXEC_LANG_MLMODEL];
    if (block != nullptr && get_at<AdfControlBlock *>(block, 0) != nullptr) {
        (void)adi_fi_dereg_lang(cb, ADEEXEC_LANG_MLMODEL);
        std::memset(block, 0, 8);
    }
    return 0;
}

int32_t ml_supported_dt(AdfControlBlock *cb, DataValue *value)
{
    const bool nullable = value->db_datatype < 0;
    int16_t dt = static_cast<int16_t>(nullable ? -value->db_datatype : value->db_datatype);
    int32_t length = nullable ? value->db_length - 1 : value->db_length;
    int16_t collation = 0;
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
        case 48: dt = 20; break;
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
            const bool typed = one && adc_meta_element_type(cb, &plain, nullptr, 0, &element) == 0;
            const int16_t et = static_cast<int16_t>(element.db_datatype < 0 ? -element.db_datatype
                                                                            : element.db_datatype);
            const bool fits = typed && (et == 5 || et == 30 || et == 31 || et == 53 ||
                                        (et == 10 && element.db_prec < 10));
            if (!fits) {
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
    return adu_4strconcat(cb, second, first, result);
}

void adf_exec_ADF_install(void)
{
    LanguageControlEntry &e = adf_udf_control[ADEEXEC_LANG_ADF];
    e = LanguageControlEntry{};
    e.name = "ADF";
    e.sess_start = adf_init;
    e.sess_end = adf_done;
    e.inst_setup = sp_init;
    e.execute = bld_call;
    e.compare = bld_cmp_call;
    e.supported_dt = supported_dt;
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
    e = LanguageControlEntry{};
    e.name = "SQL";
    e.sess_start = sql_init;
    e.sess_end = sql_done;
    e.supported_dt = supported_dt;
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

}  // extern "C"
