/*
 * aduagg.h - the aggregate routines: the state an aggregate keeps between
 * its begin, per-row and end routines, the sums of the two-operand
 * statistics, and the routines of every built-in aggregate family.
 *
 * Forms: begin (cb, state); next (cb, value, state), the value never NULL
 * and without its null byte; next of a two-operand statistic (cb, y, x,
 * sums), both operands as they are; end (cb, state, result), for a
 * statistic (cb, sums, result).
 */
#ifndef ADUAGG_H_INCLUDED
#define ADUAGG_H_INCLUDED

#include <stddef.h>

#include "adf.h"

#ifdef __cplusplus
extern "C" {
#endif

#define E_ADF4002_NOT_AN_AGGREGATE 0x24002 /* begin of an instance that is no aggregate */
#define E_ADF4003_AGG_WORKSPACE 0x24003    /* work value shorter than the instance asks */
#define E_ADF_AGG_NO_VALUE 0x21012         /* no value and a result that is not nullable */
#define E_ADF_AGG_MNY_ABOVE 0x25031        /* money sum above the money range */
#define E_ADF_AGG_MNY_BELOW 0x25032        /* money sum below the money range */
#define E_ADF_AGG_INTERVAL_YEARS 0x2505A   /* interval sum beyond 800 years either way */

/* The accumulator of the two-operand statistics (y the first operand, x
 * the second). */
typedef struct StatisticsSums {
    double ss_sum_x;
    double ss_sum_y;
    double ss_sum_xx;
    double ss_sum_yy;
    double ss_sum_xy;
    int32_t ss_count;
} StatisticsSums;

/* One aggregate between its calls; the caller owns the memory. */
typedef struct AggregateState {
    int16_t ag_fi_id;
    ADF_ROUTINE ag_next;
    ADF_ROUTINE ag_end;
    int32_t ag_count;
    DataValue ag_work;
    int32_t ag_date_status;
    int32_t ag_date_empty;
    int32_t ag_months;
    /* The 48-byte accumulator area: an integer and a float, or the sums. */
    union {
        struct {
            int64_t ag_int;
            double ag_float;
        };
        StatisticsSums ag_sums;
        unsigned char ag_area[48];
    };
} AggregateState;

#ifdef __cplusplus
static_assert(sizeof(StatisticsSums) == 48, "StatisticsSums fills the accumulator area");
static_assert(sizeof(((AggregateState *)0)->ag_area) == 48, "ag_area is 48 bytes");
static_assert(offsetof(AggregateState, ag_int) == offsetof(AggregateState, ag_sums),
              "ss_sum_x shares its place with ag_int");
static_assert(offsetof(AggregateState, ag_float) ==
                  offsetof(AggregateState, ag_sums) + offsetof(StatisticsSums, ss_sum_y),
              "ss_sum_y shares its place with ag_float");
static_assert(offsetof(AggregateState, ag_next) < offsetof(AggregateState, ag_end) &&
                  offsetof(AggregateState, ag_end) < offsetof(AggregateState, ag_count) &&
                  offsetof(AggregateState, ag_count) < offsetof(AggregateState, ag_work) &&
                  offsetof(AggregateState, ag_work) < offsetof(AggregateState, ag_date_status) &&
                  offsetof(AggregateState, ag_months) < offsetof(AggregateState, ag_area),
              "fields in their order");
#endif

/* ---- Begin, count and any ---- */
int32_t adu_B0a_noagwork(AdfControlBlock *cb, AggregateState *state);
int32_t adu_B0s_minmax_str(AdfControlBlock *cb, AggregateState *state);
int32_t adu_B0l_minmax_logk(AdfControlBlock *cb, AggregateState *state);
int32_t adu_B0n_agg_dec(AdfControlBlock *cb, AggregateState *state);
int32_t adu_B0d_minmax_date(AdfControlBlock *cb, AggregateState *state);
int32_t adu_N2a_count(AdfControlBlock *cb, DataValue *value, AggregateState *state);
int32_t adu_N2a_count2(AdfControlBlock *cb, DataValue *first, DataValue *second,
                       AggregateState *state);
int32_t adu_N1a_any(AdfControlBlock *cb, DataValue *value, AggregateState *state);
int32_t adu_E0a_anycount(AdfControlBlock *cb, AggregateState *state, DataValue *result);

/* ---- Integers, floats, money, decimals, strings, logical keys ---- */
#define ADU_AGG_NEXT(name)                                                                         \
    int32_t name(AdfControlBlock *cb, DataValue *value, AggregateState *state)
#define ADU_AGG_END(name)                                                                          \
    int32_t name(AdfControlBlock *cb, AggregateState *state, DataValue *result)
ADU_AGG_NEXT(adu_N3i_avg_i);
ADU_AGG_NEXT(adu_N4i_sum_i);
ADU_AGG_NEXT(adu_N5i_min_i);
ADU_AGG_NEXT(adu_N6i_max_i);
ADU_AGG_END(adu_E3i_avg_i);
ADU_AGG_END(adu_E4i_sum_i);
ADU_AGG_END(adu_E0i_minmax_i);
ADU_AGG_NEXT(adu_N3f_avg_f);
ADU_AGG_NEXT(adu_N4f_sum_f);
ADU_AGG_NEXT(adu_N5f_min_f);
ADU_AGG_NEXT(adu_N6f_max_f);
ADU_AGG_END(adu_E3f_avg_f);
ADU_AGG_END(adu_E4f_sum_f);
ADU_AGG_END(adu_E0f_minmax_f);
ADU_AGG_NEXT(adu_N3m_avg_mny);
ADU_AGG_NEXT(adu_N4m_sum_mny);
ADU_AGG_NEXT(adu_N5m_min_mny);
ADU_AGG_NEXT(adu_N6m_max_mny);
ADU_AGG_END(adu_E3m_avg_mny);
ADU_AGG_END(adu_E4m_sum_mny);
ADU_AGG_END(adu_E0m_minmax_mny);
ADU_AGG_NEXT(adu_N3n_avg_dec);
ADU_AGG_NEXT(adu_N4n_sum_dec);
ADU_AGG_NEXT(adu_N5n_min_dec);
ADU_AGG_NEXT(adu_N6n_max_dec);
ADU_AGG_END(adu_E3n_avg_dec);
ADU_AGG_END(adu_E4n_sum_dec);
ADU_AGG_END(adu_E0n_minmax_dec);
ADU_AGG_NEXT(adu_N5s_min_str);
ADU_AGG_NEXT(adu_N6s_max_str);
ADU_AGG_END(adu_E0s_minmax_str);
ADU_AGG_NEXT(adu_N5l_min_logk);
ADU_AGG_NEXT(adu_N6l_max_logk);
ADU_AGG_END(adu_E0l_minmax_logk);

/* ---- Dates and intervals ---- */
ADU_AGG_NEXT(adu_N0d_tot_date);
ADU_AGG_NEXT(adu_N5d_min_date);
ADU_AGG_NEXT(adu_N6d_max_date);
ADU_AGG_END(adu_E4d_sum_date);
ADU_AGG_END(adu_E3d_avg_date);
ADU_AGG_END(adu_E0d_minmax_date);

/* ---- Two-operand statistics ---- */
#define ADU_STAT_NEXT(name)                                                                        \
    int32_t name(AdfControlBlock *cb, DataValue *y, DataValue *x, StatisticsSums *sums)
#define ADU_STAT_END(name)                                                                         \
    int32_t name(AdfControlBlock *cb, StatisticsSums *sums, DataValue *result)
ADU_STAT_NEXT(adu_N7a_corrr2);
ADU_STAT_NEXT(adu_N8a_covsxy);
ADU_STAT_NEXT(adu_N9a_ravgx);
ADU_STAT_NEXT(adu_N10a_ravgy);
ADU_STAT_NEXT(adu_N11a_rcnt);
ADU_STAT_NEXT(adu_N12a_rintsl);
ADU_STAT_NEXT(adu_N13a_rsxx);
ADU_STAT_NEXT(adu_N14a_rsyy);
ADU_STAT_END(adu_E7a_corr);
ADU_STAT_END(adu_E7a_pearson_corr);
ADU_STAT_END(adu_E8a_cpop);
ADU_STAT_END(adu_E9a_csamp);
ADU_STAT_END(adu_E10a_ravgx);
ADU_STAT_END(adu_E11a_ravgy);
ADU_STAT_END(adu_E12a_rcnt);
ADU_STAT_END(adu_E13a_rint);
ADU_STAT_END(adu_E14a_rr2);
ADU_STAT_END(adu_E15a_rslope);
ADU_STAT_END(adu_E16a_rsxx);
ADU_STAT_END(adu_E17a_rsxy);
ADU_STAT_END(adu_E18a_rsyy);

#ifdef __cplusplus
}
#endif

#endif
