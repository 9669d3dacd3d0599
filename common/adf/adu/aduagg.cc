// Aggregate framework: the begin routines of every family, count and any.
#include "adferr.h"
#include "adfint.h"
#include "adiint.h"
#include "adires.h"
#include "aduagg.h"
#include "aduaggint.h"

namespace {

constexpr char kUnit[] = "common/adf/adu/aduagg";

// Selects which fields a begin routine prepares and how the type of ag_work is chosen.
enum class Work { None, String, LogicalKey, Decimal, Date };

int32_t begin(AdfControlBlock *cb, AggregateState *state, Work work)
{
    const FunctionInstanceDescriptor *fi = nullptr;
    int32_t status = adi_fidesc(cb, state->ag_fi_id, &fi);
    if (status != STATUS_OK) return status;
    if (fi->fi_type != ADI_AGGREGATE)
        return aduErrorFcn(cb, E_ADF4002_NOT_AN_AGGREGATE, kUnit, __LINE__, 0);
    // Only these three forms check that ag_work is at least fi_wslength bytes long. None and
    // String go on without that check.
    if ((work == Work::LogicalKey || work == Work::Decimal || work == Work::Date) &&
        state->ag_work.db_length < fi->fi_wslength)
        return aduErrorFcn(cb, E_ADF4003_AGG_WORKSPACE, kUnit, __LINE__, 0);
    // The routines come from the lookup row; an instance without one (a
    // session instance) cannot run as an aggregate here.
    const FunctionInstanceLookup *row = ad0_lookup_row(state->ag_fi_id);
    // The row must point back to the same descriptor, so an id whose row belongs to another
    // instance is refused as bad.
    if (row == nullptr || row->fl_desc != fi)
        return aduErrorFcn(cb, E_ADF2010_BAD_FIID, kUnit, __LINE__, 0);
    // Every begin installs the next and end routines and zeroes the count, so one state can be
    // reused for a new aggregation.
    state->ag_next = row->fl_routine;
    state->ag_end = row->fl_agg_end;
    state->ag_count = 0;
    switch (work) {
        case Work::None:
            state->ag_date_status = 0;
            state->ag_date_empty = 0;
            state->ag_months = 0;
            // None also clears the date fields and the whole of ag_area.
            std::memset(state->ag_area, 0, sizeof state->ag_area);
            break;
        case Work::String:
        case Work::Decimal:
            state->ag_work.db_datatype =
                static_cast<int16_t>(fi->fi_dtresult < 0 ? -fi->fi_dtresult : fi->fi_dtresult);
            break;
        case Work::LogicalKey: state->ag_work.db_datatype = fi->fi_dtarg[0]; break;
        case Work::Date: state->ag_work.db_datatype = 3; break;
    }
    return STATUS_OK;
}

}  // namespace

extern "C" int32_t adu_B0a_noagwork(AdfControlBlock *cb, AggregateState *state)
{
    return begin(cb, state, Work::None);
}

extern "C" int32_t adu_B0s_minmax_str(AdfControlBlock *cb, AggregateState *state)
{
    return begin(cb, state, Work::String);
}

extern "C" int32_t adu_B0l_minmax_logk(AdfControlBlock *cb, AggregateState *state)
{
    return begin(cb, state, Work::LogicalKey);
}

extern "C" int32_t adu_B0n_agg_dec(AdfControlBlock *cb, AggregateState *state)
{
    return begin(cb, state, Work::Decimal);
}

extern "C" int32_t adu_B0d_minmax_date(AdfControlBlock *cb, AggregateState *state)
{
    return begin(cb, state, Work::Date);
}

extern "C" int32_t adu_N2a_count(AdfControlBlock *, DataValue *, AggregateState *state)
{
    // Adds one per call without reading the value argument.
    ++state->ag_count;
    return STATUS_OK;
}

extern "C" int32_t adu_N2a_count2(AdfControlBlock *, DataValue *, DataValue *,
                                  AggregateState *state)
{
    ++state->ag_count;
    return STATUS_OK;
}

// Only records that a row was seen; repeated calls keep the count at 1.
extern "C" int32_t adu_N1a_any(AdfControlBlock *, DataValue *, AggregateState *state)
{
    state->ag_count = 1;
    return STATUS_OK;
}

// The count into an integer of 1, 2, 4 or 8 bytes: 8 sign-extended, the
// narrower ones its low bytes.
extern "C" int32_t adu_E0a_anycount(AdfControlBlock *cb, AggregateState *state, DataValue *result)
{
    const int64_t count = state->ag_count;
    switch (adu_agg::value_len(result)) {
        case 1: {
            // The narrow cases keep only the low bytes, so a count of 300 stored into 1 byte gives
            // 44.
            const int8_t v = static_cast<int8_t>(count);
            std::memcpy(result->db_data, &v, 1);
            break;
        }
        case 2: {
            const int16_t v = static_cast<int16_t>(count);
            std::memcpy(result->db_data, &v, 2);
            break;
        }
        case 4: {
            const int32_t v = static_cast<int32_t>(count);
            std::memcpy(result->db_data, &v, 4);
            break;
        }
        case 8: std::memcpy(result->db_data, &count, 8); break;
        // Any other length is an internal error. The result is then neither written nor marked
        // non-null.
        default: return aduErrorFcn(cb, E_ADF9999_INTERNAL_ERROR, kUnit, __LINE__, 0);
    }
    // The result's null state is cleared only after the count has been stored.
    adu_agg::clear_null(result);
    return STATUS_OK;
}
