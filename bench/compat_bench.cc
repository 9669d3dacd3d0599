// The compatibility layer beside its references, in one run: time zones
// against the C library, number texts against strtoll/strtod, CRC-32
// against zlib and packed addition against GMP.
#include <benchmark/benchmark.h>
#include <gmp.h>
#include <zlib.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "cv.h"
#include "hsh.h"
#include "mh.h"
#include "tm.h"

namespace {

// One zone for both sides: TMtz loads it by name, and pin_tz sets TZ to it for the C library.
constexpr const char *kZone = "Europe/Berlin";

// Instants spread over 1990..2040, GMT seconds.
std::vector<int64_t> instants()
{
    std::vector<int64_t> v;
    // 631152000 is 1990-01-01 and 2208988800 is 2040-01-01, both GMT. Each step is 37 days plus
    // 3599 s, which moves the time of day by just under an hour, so the 494 instants fall at many
    // hours and in every season.
    for (int64_t t = 631152000; t < 2208988800; t += 86400 * 37 + 3599) v.push_back(t);
    return v;
}

void pin_tz()
{
    // The C library reads TZ only through tzset, so the zone is fixed before any timed call.
    setenv("TZ", kZone, 1);
    tzset();
}

void BM_TMtz_search_gmt(benchmark::State &st)
{
    PTR zone = nullptr;
    // Loaded once, outside the timed loop, so only the search is timed.
    TMtz_cached(kZone, &zone);
    auto ts = instants();
    size_t i = 0;
    for (auto _ : st) {
        benchmark::DoNotOptimize(TMtz_search(zone, TM_GMT_SECS, ts[i]));
        // Cycles through all instants, wrapping back to the first.
        if (++i == ts.size()) i = 0;
    }
}
BENCHMARK(BM_TMtz_search_gmt);

void BM_localtime_r(benchmark::State &st)
{
    pin_tz();
    auto ts = instants();
    size_t i = 0;
    struct tm tm;
    for (auto _ : st) {
        time_t t = static_cast<time_t>(ts[i]);
        benchmark::DoNotOptimize(localtime_r(&t, &tm));
        // Keeps the found offset live as well as the returned pointer.
        benchmark::DoNotOptimize(tm.tm_gmtoff);
        if (++i == ts.size()) i = 0;
    }
}
BENCHMARK(BM_localtime_r);

void BM_TMtz_search_local(benchmark::State &st)
{
    PTR zone = nullptr;
    TMtz_cached(kZone, &zone);
    auto ts = instants();
    size_t i = 0;
    for (auto _ : st) {
        // The same numbers taken as local seconds, the direction mktime covers below.
        benchmark::DoNotOptimize(TMtz_search(zone, TM_LOCAL_SECS, ts[i]));
        if (++i == ts.size()) i = 0;
    }
}
BENCHMARK(BM_TMtz_search_local);

void BM_mktime(benchmark::State &st)
{
    pin_tz();
    auto ts = instants();
    std::vector<struct tm> tms;
    for (int64_t t : ts) {
        time_t tt = static_cast<time_t>(t);
        struct tm tm;
        gmtime_r(&tt, &tm);  // the same numbers read as local time
        // -1 lets mktime decide for itself whether DST applies.
        tm.tm_isdst = -1;
        tms.push_back(tm);
    }
    size_t i = 0;
    for (auto _ : st) {
        // A fresh copy each pass, since mktime normalizes and rewrites its argument.
        struct tm tm = tms[i];
        benchmark::DoNotOptimize(mktime(&tm));
        if (++i == tms.size()) i = 0;
    }
}
BENCHMARK(BM_mktime);

// Covers zero, both signs, the 64-bit minimum and blanks around the digits. strtoll skips leading
// blanks and stops at trailing ones.
const char *const kInts[] = {
    "0", "42", "-17", "123456789", "-9223372036854775808", "  9876543210123  ", "31415926535"};
const char *const kFloats[] = {"0.5",           "-17.25",         "3.14159265358979", "1e-5",
                               "6.02214076e23", "  123456.789  ", "2.718281828"};
// Two decimals each, fitting decimal(18,2); the longest has 16 digits before the point.
const char *const kDecs[] = {"0.50",  "-17.25",        "1234567890123456.78", "99.99",
                             "-0.01", "  123456.78  ", "2718281828.18"};

void BM_cv_al8(benchmark::State &st)
{
    size_t i = 0;
    for (auto _ : st) {
        int64_t v;
        benchmark::DoNotOptimize(CV_fvp->cv_al8(kInts[i], &v));
        benchmark::DoNotOptimize(v);
        if (++i == std::size(kInts)) i = 0;
    }
}
BENCHMARK(BM_cv_al8);

void BM_strtoll(benchmark::State &st)
{
    size_t i = 0;
    for (auto _ : st) {
        char *end;
        benchmark::DoNotOptimize(std::strtoll(kInts[i], &end, 10));
        if (++i == std::size(kInts)) i = 0;
    }
}
BENCHMARK(BM_strtoll);

void BM_CVaf(benchmark::State &st)
{
    size_t i = 0;
    for (auto _ : st) {
        double d;
        benchmark::DoNotOptimize(CVaf(kFloats[i], '.', &d));
        benchmark::DoNotOptimize(d);
        if (++i == std::size(kFloats)) i = 0;
    }
}
BENCHMARK(BM_CVaf);

void BM_strtod(benchmark::State &st)
{
    size_t i = 0;
    for (auto _ : st) {
        char *end;
        benchmark::DoNotOptimize(std::strtod(kFloats[i], &end));
        if (++i == std::size(kFloats)) i = 0;
    }
}
BENCHMARK(BM_strtod);

void BM_CVapk_18_2(benchmark::State &st)
{
    size_t i = 0;
    unsigned char pk[10];
    for (auto _ : st) {
        // Packs each text at precision 18 and scale 2 into 10 bytes. The strtod benchmark below
        // reads the same texts as doubles.
        benchmark::DoNotOptimize(CVapk(kDecs[i], '.', 18, 2, pk));
        benchmark::DoNotOptimize(pk);
        if (++i == std::size(kDecs)) i = 0;
    }
}
BENCHMARK(BM_CVapk_18_2);

void BM_strtod_decimal(benchmark::State &st)
{
    size_t i = 0;
    for (auto _ : st) {
        char *end;
        benchmark::DoNotOptimize(std::strtod(kDecs[i], &end));
        if (++i == std::size(kDecs)) i = 0;
    }
}
BENCHMARK(BM_strtod_decimal);

void BM_HSH_CRC32(benchmark::State &st)
{
    // range(0) is the byte count, 16 or 1024.
    std::string data(static_cast<size_t>(st.range(0)), 'x');
    // v carries over from pass to pass, so each pass extends one running checksum, as in the zlib
    // benchmark.
    uint32_t v = 0xFFFFFFFFu;
    for (auto _ : st) {
        HSH_CRC32(data.data(), data.size(), &v);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_HSH_CRC32)->Arg(16)->Arg(1024);

void BM_zlib_crc32(benchmark::State &st)
{
    std::string data(static_cast<size_t>(st.range(0)), 'x');
    uLong v = 0;
    for (auto _ : st) {
        // zlib's crc32 takes the running value and returns the next one.
        v = crc32(v, reinterpret_cast<const Bytef *>(data.data()), static_cast<uInt>(data.size()));
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_zlib_crc32)->Arg(16)->Arg(1024);

// kA39 has 39 digits and kB39 has 38 after its sign, so both fit precision 39.
const char *const kA39 = "123456789012345678901234567890123456789";
const char *const kB39 = "-98765432109876543210987654321098765432";

void BM_MHpkadd_39(benchmark::State &st)
{
    // 20 bytes hold 39 digits plus a sign nibble.
    unsigned char a[20], b[20], r[20];
    CVapk(kA39, '.', 39, 0, a);
    CVapk(kB39, '.', 39, 0, b);
    // The operands are packed once, above, so each pass times the addition alone.
    for (auto _ : st) {
        int32_t rp, rs;
        benchmark::DoNotOptimize(MHpkadd(a, 39, 0, b, 39, 0, r, &rp, &rs));
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_MHpkadd_39);

void BM_mpz_add_39(benchmark::State &st)
{
    mpz_t a, b, r;
    // Set once from the same texts as the packed operands. mpz_clears after the loop takes a
    // null-terminated list.
    mpz_init_set_str(a, kA39, 10);
    mpz_init_set_str(b, kB39, 10);
    mpz_init(r);
    for (auto _ : st) {
        mpz_add(r, a, b);
        benchmark::DoNotOptimize(r);
    }
    mpz_clears(a, b, r, nullptr);
}
BENCHMARK(BM_mpz_add_39);

}  // namespace

BENCHMARK_MAIN();
