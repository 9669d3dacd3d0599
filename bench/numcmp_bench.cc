// The comparison of two short numeric texts as numbers (adu_lexnumcomp)
// beside its plain reference: strtod of both and a compare of the doubles.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "adf.h"
#include "adgstartup.h"
#include "adunum.h"
#include "bench_facility.h"

namespace {

using bench_support::Facility;
using bench_support::facility;

// The pairs cover several cases: texts of different lengths ("10" against "9"); equal values
// written differently ("-42" against "-42.0"); exponent notation; leading and trailing spaces; and
// small fractions.
const char *const kPairs[][2] = {
    {"10", "9"},        {"3.14159", "2.71828"},  {"-42", "-42.0"},
    {"1e5", "99999.5"}, {"  123456 ", "123457"}, {"0.000001", "0.0000011"}};
// kCount is 6.
constexpr size_t kCount = sizeof kPairs / sizeof kPairs[0];

// varchar values of the pairs.
struct Values {
    // Each entry in bytes holds one value's storage: a two-byte count followed by the text. Entry
    // 2i is the left side of pair i and entry 2i + 1 is the right side. left and right point into
    // these buffers, so Values must outlive its DataValues.
    std::vector<std::vector<unsigned char>> bytes;
    std::vector<DataValue> left, right;
    Values()
    {
        for (auto &p : kPairs) {
            for (int side = 0; side < 2; ++side) {
                const size_t n = std::strlen(p[side]);
                // For "10", the buffer is 4 bytes: the count 2 in host byte order, then '1' and
                // '0'.
                std::vector<unsigned char> b(2 + n);
                const uint16_t c = static_cast<uint16_t>(n);
                std::memcpy(b.data(), &c, 2);
                std::memcpy(b.data() + 2, p[side], n);
                bytes.push_back(std::move(b));
            }
        }
        for (size_t i = 0; i < kCount; ++i) {
            for (int side = 0; side < 2; ++side) {
                DataValue v{};
                v.db_data = bytes[2 * i + side].data();
                v.db_length = static_cast<int32_t>(bytes[2 * i + side].size());
                v.db_datatype = 21;
                (side == 0 ? left : right).push_back(v);
            }
        }
    }
};

void BM_lexnumcomp(benchmark::State &state)
{
    Facility &f = facility();
    // The values are built outside the timed loop, so only the comparisons are timed. The status
    // returned by adu_lexnumcomp is not checked.
    Values v;
    for (auto _ : state) {
        for (size_t i = 0; i < kCount; ++i) {
            int32_t r = 0;
            adu_lexnumcomp(&f.cb, 0, &v.left[i], &v.right[i], &r);
            benchmark::DoNotOptimize(r);
        }
    }
    // Each iteration compares all six pairs, so items are counted per comparison.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kCount));
}
BENCHMARK(BM_lexnumcomp);

// The reference: each text copied NUL-terminated (as a value's bytes must
// be), strtod of both, and the compare.
void BM_strtod_compare(benchmark::State &state)
{
    Values v;
    for (auto _ : state) {
        for (size_t i = 0; i < kCount; ++i) {
            char a[64], b[64];
            const DataValue &l = v.left[i], &r = v.right[i];
            uint16_t n;
            // Each count is read back from the first two bytes. The longest text here is 9
            // characters, so it fits in a 64-byte buffer with its NUL.
            std::memcpy(&n, l.db_data, 2);
            std::memcpy(a, static_cast<char *>(l.db_data) + 2, n);
            a[n] = '\0';
            std::memcpy(&n, r.db_data, 2);
            std::memcpy(b, static_cast<char *>(r.db_data) + 2, n);
            b[n] = '\0';
            const double x = std::strtod(a, nullptr), y = std::strtod(b, nullptr);
            // The expression gives −1, 0 or 1. For {"10", "9"} it gives 1, and for {"-42",
            // "-42.0"} it gives 0. strtod skips the leading spaces of "  123456 " and stops at the
            // trailing one.
            const int32_t c = (x > y) - (x < y);
            benchmark::DoNotOptimize(c);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kCount));
}
BENCHMARK(BM_strtod_compare);

}  // namespace

BENCHMARK_MAIN();
