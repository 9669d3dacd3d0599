// The run loop's entries for the inline arithmetic, scalar functions and
// aggregates, and for the date branch of the averages.
#include <cstring>

#include "adeexecinl.h"
#include "adeint.h"

extern "C" int32_t ade_exec_arith(AdeRun *run, AdeStep *step)
{
    const AdeInlineStep in{run->cb, run->segment, step->opcode, step->count, step->ops, step->addr};
    int32_t status = STATUS_OK;
    if (ade_inline_arith(&in, &status) || ade_inline_agg(&in, &status)) return status;
    // Every id the run loop sends here is taken by one of the two entries.
    return ade_internal(run->cb, "adex inline id", __LINE__);
}

extern "C" int32_t ade_exec_date_avg(AdeRun *run, AdeStep *step)
{
    if (step->count < 3) return ade_internal(run->cb, "adex nops", __LINE__);
    const ExprOperand &acc = step->ops[1], &cnt = step->ops[2];
    const int32_t acc_len = acc.opr_len - (acc.opr_dt < 0 ? 1 : 0);
    const int32_t cnt_len = cnt.opr_len - (cnt.opr_dt < 0 ? 1 : 0);
    if (acc_len < 21 || cnt_len != 4) return ade_internal(run->cb, "adex date avg len", __LINE__);
    int32_t count;
    std::memcpy(&count, step->addr[2], 4);
    // The result is handed over without its null byte, which the caller has
    // already dealt with.
    DataValue result;
    ad0_opr2dv(&step->ops[0], step->addr[0], &result);
    if (result.db_datatype < 0) {
        result.db_datatype = static_cast<int16_t>(-result.db_datatype);
        result.db_length -= 1;
    }
    return ade_avg_date(run->cb, &result, step->addr[1], count);
}
