// Dates and times of the load core: reading date, time and timestamp texts
// by the ISO forms or by % directive formats, and writing them in the form
// stored in SQLite (see platform/engine/LOADING.md).
#pragma once

#include <cstdint>
#include <string_view>

#include "load/convert.h"

namespace zload {

bool conv_date(ColumnState &st, const ConvertContext &ctx, std::string_view t, Value *out);
bool conv_time(ColumnState &st, const ConvertContext &ctx, std::string_view t, Value *out);
bool conv_timestamp(ColumnState &st, const ConvertContext &ctx, std::string_view t, Value *out);

// Century of a two-digit year under the cutoff (<= 0: the current century).
int expand_two_digit_year(int yy, int cutoff, int current_year);

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t days_from_civil(int y, int m, int d);
void civil_from_days(int64_t z, int *y, int *m, int *d);

}  // namespace zload
