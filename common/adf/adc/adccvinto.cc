// Conversion of a value into the type, length and precision that the
// caller set in a target value, the way an assignment or a cast would.
// The registry's coercion instance (or, without one, the instance a cast
// to the target type resolves to) does the work; this unit settles NULLs,
// nullable variants, descriptors of meta values, work areas and the
// character-set case in which a transliteration replaces the coercion.
#include <cstdint>
#include <cstring>

#include "adc.h"
#include "adcint.h"
#include "adires.h"
#include "adustr.h"
#include "cm.h"
#include "me.h"

namespace {

constexpr char kUnit[] = "common/adf/adc/adccvinto";
constexpr int16_t kAnyType = 39;
constexpr int32_t kNoMemory = 0x27012;
constexpr int32_t kNullIntoNotNull = 0x21012;
constexpr uint32_t kFiWorkArea = 0x4;
constexpr uint32_t kFiCharCoercion = 0x2000000;

using Form3 = int32_t (*)(AdfControlBlock *, DataValue *, DataValue *);
using Form4 = int32_t (*)(AdfControlBlock *, DataValue *, DataValue *, DataValue *);
using Form5 = int32_t (*)(AdfControlBlock *, DataValue *, DataValue *, DataValue *, DataValue *);
using Form6 = int32_t (*)(AdfControlBlock *, DataValue *, DataValue *, DataValue *, DataValue *,
                          DataValue *);

bool is_meta_id(int16_t id)
{
    const int16_t a = adf_base_type(id);
    return a >= 96 && a <= 99;
}

// The character types whose coercions may give way to a transliteration.
bool is_character(int16_t id)
{
    const int16_t a = adf_base_type(id);
    return a == 20 || a == 21 || a == 32 || a == 37 || a == 41;
}

// The routine of an instance through its lookup row; null when the row is
// outside the table or has none.
ADF_ROUTINE routine_of(int16_t fiid)
{
    const ServerControlBlock *b = Adf_globs;
    if (b == nullptr || b->fi_lookup == nullptr || fiid < 0) return nullptr;
    int32_t row;
    if (fiid <= b->max_builtin_fi_id)
        row = fiid;
    else if (fiid <= 16382)
        row = fiid + b->max_builtin_fi_id - 8191;
    else
        row = b->user_fi_base + fiid - 16383;
    if (row < 0 || row >= b->fi_lookup_size) return nullptr;
    return b->fi_lookup[row].fl_routine;
}

// A descriptor value over the descriptor that follows value in memory, for
// the inline db_metaloc codes.  Its size is the descriptor's first word and
// must fit the area such a value carries.  Returns 1 when built, 0 when the
// value has no inline descriptor, -1 for a bad size.
int inline_descriptor(const DataValue *value, DataValue *desc)
{
    const int16_t m = value->db_metaloc;
    if (m > -2 || m < -12 || (m & 1) != 0) return 0;
    const unsigned char *area =
        reinterpret_cast<const unsigned char *>(value) + ADF_DV_INLINE_OFFSET;
    const int32_t size = adc::load<int32_t>(area);
    const int32_t room =
        m == ADF_META_DIMS_INLINE ? ADF_META_MAX_ROWS * ADF_DIMENSION_ROW_SIZE : ADF_META_DESC_MAX;
    if (size < 4 || size > room) return -1;
    *desc = DataValue{};
    desc->db_data = const_cast<unsigned char *>(area);
    desc->db_length = size;
    desc->db_datatype = 23;
    return 1;
}

bool utf8_collation(int32_t c) { return c == 1 || c == 2 || c == 6 || c == 7; }

}  // namespace

extern "C" int32_t adc_cvinto(AdfControlBlock *cb, DataValue *source, DataValue *target)
{
    return adc_cvinto2(cb, source, nullptr, target, nullptr);
}

extern "C" int32_t adc_cvinto2(AdfControlBlock *cb, DataValue *source, DataValue *source_desc,
                               DataValue *target, DataValue *target_desc)
{
    if (adc::row_of(source->db_datatype) == nullptr || adc::row_of(target->db_datatype) == nullptr)
        return adc::bad_type(cb, kUnit, __LINE__);

    // The coercion instance, else the one a cast to the target resolves to.
    FunctionInstanceDescriptor fi{};
    int16_t fiid = -1;
    if (adi_ficoerce_full(cb, adf_base_type(source->db_datatype),
                          adf_base_type(target->db_datatype), &fiid, &fi) != STATUS_OK) {
        int16_t opid = 0;
        int32_t length = 0;
        int32_t status = adi_castid(cb, source, target, &opid, &length, 0);
        if (status != STATUS_OK) return status;
        ResolveBlock rb{};
        rb.rb_opid = opid;
        rb.rb_numargs = 1;
        rb.rb_dtargs[0] = source->db_datatype;
        status = adi_resolve(cb, &rb, 0);
        if (status != STATUS_OK) return status;
        if (rb.rb_fidesc == nullptr) return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
        fi = *rb.rb_fidesc;
        fiid = fi.fi_id;
        // Resolution may pick a cast that needs its argument coerced first
        // (ansidate of a char for a boolean source). The routine is handed
        // the source as it is, so such a cast would read a value of another
        // type: only a cast taking the source's own type, any type, or a
        // member of the source's family converts it.
        const int16_t param = fi.fi_numargs > 0 ? fi.fi_dtarg[0] : 0;
        const int32_t from = adf_base_type(source->db_datatype);
        const int32_t family = adi_dtfamily_retrieve(from);
        if (param != kAnyType && param != from &&
            !(family != 0 && family == adi_dtfamily_retrieve(param)))
            return aduErrorFcn(cb, E_ADF2009_NOCOERCION, kUnit, __LINE__, 0);
    }

    if (source->db_datatype < 0 && adf_is_null(source)) {
        if (target->db_datatype >= 0) return aduErrorFcn(cb, kNullIntoNotNull, kUnit, __LINE__, 0);
        adf_set_null(target);
        return STATUS_OK;
    }

    const ADF_ROUTINE routine = routine_of(fiid);
    if (routine == nullptr) return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);

    DataValue src = *source, dst = *target;
    if (src.db_datatype < 0) {
        src.db_datatype = adf_base_type(src.db_datatype);
        src.db_length -= 1;
    }
    if (dst.db_datatype < 0) {
        adf_clear_null(target);
        dst.db_datatype = adf_base_type(dst.db_datatype);
        dst.db_length -= 1;
    }

    // Descriptors of meta operands: given, else inline; without either the
    // array routines could not read the value, so it is refused.
    DataValue sdesc{}, tdesc{};
    DataValue *sd = nullptr, *td = nullptr;
    if (is_meta_id(src.db_datatype)) {
        if (source_desc != nullptr) {
            sd = source_desc;
        } else {
            const int r = inline_descriptor(source, &sdesc);
            if (r <= 0) return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
            src.db_metaloc = 0;
            sd = &sdesc;
        }
    }
    if (is_meta_id(dst.db_datatype)) {
        if (target_desc != nullptr) {
            td = target_desc;
        } else {
            const int r = inline_descriptor(target, &tdesc);
            if (r <= 0) return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
            dst.db_metaloc = 0;
            td = &tdesc;
        }
    }

    DataValue work{};
    DataValue *wp = nullptr;
    if ((fi.fi_flags & kFiWorkArea) != 0) {
        STATUS st = OK;
        work.db_data = QXMEreqmem(0, static_cast<size_t>(fi.fi_wslength), 0, &st);
        if (work.db_data == nullptr) return aduErrorFcn(cb, kNoMemory, kUnit, __LINE__, 0);
        work.db_length = fi.fi_wslength;
        wp = &work;
    } else if ((fi.fi_flags & kFiCharCoercion) != 0 && is_character(src.db_datatype) &&
               is_character(dst.db_datatype) && !CM_isUTF8) {
        int32_t sc = src.db_collation == -1 ? 0 : static_cast<uint16_t>(src.db_collation);
        int32_t tc = dst.db_collation == -1 ? 0 : static_cast<uint16_t>(dst.db_collation);
        if (sc != tc && sc != 8) {
            if (utf8_collation(sc) && !utf8_collation(tc) && tc != 8)
                return adu_translit_ncs(cb, &src, &dst);
            if (utf8_collation(tc) && !utf8_collation(sc)) return adu_translit_utf8(cb, &src, &dst);
        }
    }

    // The source operand(s), then the work value, then the target operand(s).
    DataValue *ops[5];
    int n = 0;
    if (sd != nullptr) {
        ops[n++] = source;
        ops[n++] = sd;
    } else {
        ops[n++] = &src;
    }
    if (wp != nullptr) ops[n++] = wp;
    if (td != nullptr) {
        ops[n++] = td;
        ops[n++] = target;
    } else {
        ops[n++] = &dst;
    }

    // Through void (*)(void), the type that converts to any function type.
    const auto generic = reinterpret_cast<void (*)(void)>(routine);
    int32_t status;
    switch (n) {
        case 2: status = reinterpret_cast<Form3>(generic)(cb, ops[0], ops[1]); break;
        case 3: status = reinterpret_cast<Form4>(generic)(cb, ops[0], ops[1], ops[2]); break;
        case 4:
            status = reinterpret_cast<Form5>(generic)(cb, ops[0], ops[1], ops[2], ops[3]);
            break;
        default:
            status = reinterpret_cast<Form6>(generic)(cb, ops[0], ops[1], ops[2], ops[3], ops[4]);
            break;
    }
    if (wp != nullptr) MEfree(static_cast<PTR>(work.db_data));
    return status;
}
