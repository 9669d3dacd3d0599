// Date core against its references, side by side in one run:
// - comparing two stored timestamps against decoding both and comparing
//   the five fields;
// - comparing a local date with a date and time in Europe/Berlin (the local
//   one moved to GMT) against the same step with the C library's mktime;
// - breaking seconds down into calendar fields against gmtime_r.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "adf.h"
#include "adudate.h"
#include "tm.h"

namespace {

struct Stamp {
    unsigned char b[14];
};

Stamp stamp(int y, int m, int d, int32_t secs, int32_t ns)
{
    Stamp s{};
    const uint16_t yy = static_cast<uint16_t>(y);
    std::memcpy(s.b, &yy, 2);
    s.b[2] = static_cast<unsigned char>(m);
    s.b[3] = static_cast<unsigned char>(d);
    std::memcpy(s.b + 4, &secs, 4);
    std::memcpy(s.b + 8, &ns, 4);
    s.b[12] = 60;
    return s;
}

DataValue value(void *data, int16_t type, int32_t length)
{
    DataValue v{};
    v.db_data = data;
    v.db_datatype = type;
    v.db_length = length;
    v.db_prec = 6;
    return v;
}

void BM_DateCmpTimestamps(benchmark::State &state)
{
    Stamp a = stamp(2026, 7, 1, 43200, 500), b = stamp(2026, 7, 1, 43200, 501);
    DataValue va = value(a.b, ADF_TIMESTAMP_LOCAL_TZ, 14),
              vb = value(b.b, ADF_TIMESTAMP_LOCAL_TZ, 14);
    AdfControlBlock cb{};
    int32_t r = 0;
    for (auto _ : state) {
        adu_4date_cmp(&cb, &va, &vb, &r);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_DateCmpTimestamps);

// Reference: decode both stored values and compare the five fields.
void BM_DateCmpTimestampsReference(benchmark::State &state)
{
    Stamp a = stamp(2026, 7, 1, 43200, 500), b = stamp(2026, 7, 1, 43200, 501);
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    for (auto _ : state) {
        struct F {
            int64_t v[5];
        } f[2];
        const Stamp *s[2] = {&a, &b};
        for (int i = 0; i < 2; ++i) {
            uint16_t y;
            int32_t secs, ns;
            std::memcpy(&y, s[i]->b, 2);
            std::memcpy(&secs, s[i]->b + 4, 4);
            std::memcpy(&ns, s[i]->b + 8, 4);
            f[i] = {{y, static_cast<signed char>(s[i]->b[2]), static_cast<signed char>(s[i]->b[3]),
                     secs, ns}};
        }
        int r = 0;
        for (int k = 0; k < 5 && r == 0; ++k) r = (f[0].v[k] > f[1].v[k]) - (f[0].v[k] < f[1].v[k]);
        benchmark::DoNotOptimize(r);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DateCmpTimestampsReference);

void BM_DateCmpLocalBerlin(benchmark::State &state)
{
    void *zone = nullptr;
    if (TMtz_load("Europe/Berlin", &zone) != OK) {
        state.SkipWithError("no zone");
        return;
    }
    AdfControlBlock cb{};
    cb.timezone = zone;
    unsigned char date[12] = {}, stampv[12] = {};
    auto fill = [](unsigned char *p, uint8_t st, int16_t y, int16_t m, uint16_t d, int32_t ms) {
        p[0] = st;
        std::memcpy(p + 2, &y, 2);
        std::memcpy(p + 4, &m, 2);
        std::memcpy(p + 6, &d, 2);
        std::memcpy(p + 8, &ms, 4);
    };
    fill(date, 0x1D, 2026, 7, 1, 0);
    fill(stampv, 0x3D, 2026, 6, 30, 22 * 3600000);
    DataValue va = value(date, ADF_ORVANEDATE, 12), vb = value(stampv, ADF_ORVANEDATE, 12);
    int32_t r = 0;
    for (auto _ : state) {
        adu_4date_cmp(&cb, &va, &vb, &r);
        benchmark::DoNotOptimize(r);
    }
    TMtz_free(zone);
}
BENCHMARK(BM_DateCmpLocalBerlin);

// Reference: the local date moved to GMT with mktime in Europe/Berlin, then
// compared with the GMT seconds of the other value.
void BM_DateCmpLocalBerlinMktime(benchmark::State &state)
{
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    const int64_t other = 1782856800;  // 2026-06-30 22:00 GMT
    int y = 2026, m = 7, d = 1;
    benchmark::DoNotOptimize(y);
    for (auto _ : state) {
        struct tm t {};
        t.tm_year = y - 1900;
        t.tm_mon = m - 1;
        t.tm_mday = d;
        t.tm_isdst = -1;
        const int64_t g = static_cast<int64_t>(mktime(&t));
        int r = (g > other) - (g < other);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_DateCmpLocalBerlinMktime);

void BM_Cvtime(benchmark::State &state)
{
    int64_t s = 1782907200;
    BrokenDownTime bt;
    for (auto _ : state) {
        adu_cvtime(s, 0, &bt);
        benchmark::DoNotOptimize(bt);
        s += 86399;
    }
}
BENCHMARK(BM_Cvtime);

void BM_CvtimeGmtime(benchmark::State &state)
{
    time_t s = 1782907200;
    struct tm t;
    for (auto _ : state) {
        gmtime_r(&s, &t);
        benchmark::DoNotOptimize(t);
        s += 86399;
    }
}
BENCHMARK(BM_CvtimeGmtime);

}  // namespace

BENCHMARK_MAIN();
