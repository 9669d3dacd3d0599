// Coercion between the long types (and from their locators) and Unicode
// normalisation of long values.  Each input segment is converted into the
// work area behind the output segment buffer, which may hold more than one
// output segment; what does not fit in the segment is kept as pending bytes
// and written by the next call of the slave on the same input segment.  A
// character is never split between two output segments.
//
// The conversion runs with string_truncation set to "error": a segment whose
// conversion outgrows the work area (NFD can triple a segment of Hangul
// syllables) fails instead of losing its tail.

#include <vector>

#include "adires.h"
#include "adulvint.h"
#include "adunvchr.h"
#include "adustr.h"
#include "aduucore.h"

using namespace adu_lv;

namespace {

constexpr char kUnit[] = "common/adf/adu/adulvcoerce";
constexpr int32_t kUnormArea = 6656;

// Normalises a character segment into a national one: the segment is
// first turned into national units, which are then normalised (the
// normaliser of national text takes only national input).
int32_t unorm_to_national(AdfControlBlock *cb, DataValue *source, DataValue *target)
{
    const int32_t units = source->db_length > 2 ? source->db_length - 2 : 0;
    std::vector<unsigned char> buffer(2 + 2 * static_cast<size_t>(units) + 2, 0);
    DataValue national = *source;
    national.db_datatype = ADU_DT_NVARCHAR;
    national.db_data = buffer.data();
    national.db_length = static_cast<int32_t>(buffer.size());
    if (int32_t st = adu_nvchr_coerce(cb, source, &national)) return st;
    return adu_unorm(cb, &national, target);
}

bool service_present()
{
    return Adf_globs != nullptr && Adf_globs->host_functions != nullptr &&
           Adf_globs->host_functions->peripheral != nullptr;
}

// Turns a locator input into a local coupon of its long type.
int32_t redeem_locator(AdfControlBlock *cb, DataValue **value, DataValue *local,
                       PeripheralValue *coupon)
{
    const int16_t t = adf_base_type((*value)->db_datatype);
    if (!(type_stat(cb, t) & DT_STAT_LOCATOR)) return STATUS_OK;
    *coupon = PeripheralValue{};
    *local = DataValue{};
    local->db_data = coupon;
    local->db_length = sizeof *coupon;
    local->db_datatype = t == 29 ? ADU_DT_LNVCHR : t == 35 ? ADU_DT_LBYTE : ADU_DT_LVCH;
    local->db_collation = (*value)->db_collation;
    if (int32_t st = adu_locator_to_cpn(cb, *value, local)) return st;
    *value = local;
    return STATUS_OK;
}

// Sets up the workspace for input and output, builds the context and runs
// the filter over the whole input.
int32_t convert(AdfControlBlock *cb, DataValue *in, DataValue *work, DataValue *result,
                ConvertRoutine routine, int32_t buffers, uint16_t unit)
{
    if (int32_t st = adu_lo_setup_workspace(cb, in, result, work, buffers)) return st;
    auto *ws = static_cast<LongValueWorkspace *>(work->db_data);
    ws->in_seg.db_collation = in->db_collation;
    ws->seg_type.db_collation = in->db_collation;
    ws->out_seg.db_collation = result->db_collation;
    ConvertContext ctx{routine, ws->out_seg, nullptr, 0, unit};
    ws->convert_ctx = &ctx;
    ws->out_len_high = 0;
    ws->out_len_low = 0;
    const int32_t st = adu_lo_filter(cb, in, result, adu_long_coerce_slave, ws, 3, nullptr);
    ws->convert_ctx = nullptr;
    if (st != STATUS_OK) return st;
    coupon_set_length(result, ws->out_len_high, ws->out_len_low);
    return STATUS_OK;
}

}  // namespace

extern "C" {

int32_t adu_long_coerce_slave(AdfControlBlock *cb, DataValue *in, DataValue *out,
                              LongValueWorkspace *ws)
{
    auto *ctx = static_cast<ConvertContext *>(ws->convert_ctx);
    if (ctx == nullptr) return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
    unsigned char *data = seg_bytes(out);
    int32_t converted;
    if (ctx->pending != nullptr) {
        converted = ctx->pending_count;
        std::memmove(data, ctx->pending, static_cast<size_t>(converted));
        seg_set(out, converted);
        ctx->pending = nullptr;
        ctx->pending_count = 0;
    } else {
        ctx->target.db_data = out->db_data;
        AduTruncationScope strict(cb, ADF_TRUNC_ERROR);
        if (int32_t st = ctx->routine(cb, in, &ctx->target)) return st;
        converted = seg_size(&ctx->target);
    }
    const bool varchar = adf_base_type(out->db_datatype) == ADU_DT_VARCHAR;
    const Rules r = rules_of(out->db_datatype, out->db_collation);
    if (converted + 1 < out->db_length) {
        if (varchar)
            ws->out_len_low += static_cast<uint32_t>(
                r == Rules::kUtf8 ? converted : count_chars(r, data, data + converted));
        else
            ws->out_len_low += static_cast<uint32_t>(converted / ctx->unit);
        seg_set(out, converted);
        ws->state = 0;
        return STATUS_OK;
    }
    int32_t room = out->db_length - 2;
    room -= room % ctx->unit;
    int32_t keep = room;
    if (varchar && r != Rules::kByte) {
        // Whole characters only: one cut by the segment's end starts the
        // pending part.
        int32_t at = 0;
        int64_t chars = 0;
        while (at < room) {
            const int32_t w = char_width(r, data + at, data + converted);
            if (at + w > room) break;
            at += w;
            ++chars;
        }
        keep = at;
        ws->out_len_low += static_cast<uint32_t>(r == Rules::kUtf8 ? keep : chars);
    } else if (varchar) {
        ws->out_len_low += static_cast<uint32_t>(keep);
    } else if (ctx->unit == 2) {
        // A surrogate pair stays in one segment.
        if (keep >= 4) {
            uint16_t u;
            std::memcpy(&u, data + keep - 2, 2);
            if (u >= 0xD800 && u <= 0xDBFF) keep -= 2;
        }
        ws->out_len_low += static_cast<uint32_t>(keep / 2);
    } else {
        ws->out_len_low += static_cast<uint32_t>(keep / ctx->unit);
    }
    ctx->pending = data + keep;
    ctx->pending_count = static_cast<uint16_t>(converted - keep);
    seg_set(out, keep);
    ws->state = 3;
    return STATUS_OK;
}

int32_t adu_long_coerce(AdfControlBlock *cb, DataValue *value, DataValue *work, DataValue *result)
{
    if (!service_present()) return internal_text(cb, kUnit, __LINE__, "lvch fexi null");
    DataValue local;
    PeripheralValue coupon;
    if (int32_t st = redeem_locator(cb, &value, &local, &coupon)) return st;
    const int16_t from = adf_base_type(value->db_datatype);
    const int16_t to = adf_base_type(result->db_datatype);
    if (from == to) return adu_lvch_move(cb, value, result);
    if (coupon_empty(value)) {
        coupon_copy(value, result);
        return STATUS_OK;
    }
    if (from == ADU_DT_LNVCHR || to == ADU_DT_LNVCHR)
        return convert(cb, value, work, result, adu_nvchr_coerce, 3, to == ADU_DT_LNVCHR ? 2 : 1);
    return convert(cb, value, work, result, adu_1strtostr, 2, 1);
}

int32_t adu_2long_coerce(AdfControlBlock *cb, DataValue *value, DataValue *, DataValue *work,
                         DataValue *result)
{
    return adu_long_coerce(cb, value, work, result);
}

int32_t adu_long_unorm(AdfControlBlock *cb, DataValue *source, DataValue *target)
{
    if (!service_present()) return internal_text(cb, kUnit, __LINE__, "lvch fexi null");
    DataValue local;
    PeripheralValue coupon;
    if (int32_t st = redeem_locator(cb, &source, &local, &coupon)) return st;
    if (coupon_empty(source)) {
        coupon_copy(source, target);
        return STATUS_OK;
    }
    alignas(8) unsigned char area[kUnormArea];
    DataValue work{};
    work.db_data = area;
    work.db_length = kUnormArea;
    const int16_t from = adf_base_type(source->db_datatype);
    const int16_t to = adf_base_type(target->db_datatype);
    if (from == ADU_DT_LNVCHR)
        return convert(cb, source, &work, target, adu_unorm, 3, to == ADU_DT_LNVCHR ? 2 : 1);
    if (to == ADU_DT_LNVCHR) return convert(cb, source, &work, target, unorm_to_national, 3, 2);
    return convert(cb, source, &work, target, adu_utf8_unorm, 2, 1);
}

}  // extern "C"
