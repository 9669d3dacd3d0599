// Date text parsing and output against the C library, side by side in one
// run:
// - adu_0parsedate of four texts against strptime with the matching format
//   and timegm (the fraction and zone of the ISO text read after it);
// - adu_6datetostr of a legacy date (format us) and of a timestamp(6)
//   against gmtime_r and strftime (and the fraction's digits).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "adf.h"
#include "adgstartup.h"
#include "adudate.h"

namespace {

void start()
{
    // Starts the facility once per process; later calls only check the stored outcome.
    static bool done = [] {
        const int32_t size = adg_srv_size();
        // Rounded up to a multiple of 16 for aligned_alloc, and never freed.
        void *mem = std::aligned_alloc(16, (static_cast<size_t>(size) + 15) / 16 * 16);
        return adg_startup(mem, size, nullptr, 0) == STATUS_OK;
    }();
    if (!done) std::abort();
}

struct TextCase {
    const char *text;
    const char *format;  // strptime's
    int16_t type;
};

// Each case pairs a text with the strptime format that reads it and the result type. The last
// format stops before the fraction and zone.
const TextCase kTexts[] = {
    {"2001-12-25", "%Y-%m-%d", ADF_ORVANEDATE},
    {"25-dec-2001", "%d-%b-%Y", ADF_ORVANEDATE},
    {"12/25/2001 10:30:00", "%m/%d/%Y %H:%M:%S", ADF_ORVANEDATE},
    {"2001-12-25T10:30:00.123456+05:30", "%Y-%m-%dT%H:%M:%S", ADF_TIMESTAMP_W_TZ},
};

void BM_ParseDate(benchmark::State &state)
{
    start();
    // range(0), 0 to 3, picks the case and the label.
    const TextCase &c = kTexts[state.range(0)];
    std::string text = c.text;
    DataValue src{};
    src.db_data = text.data();
    // The text has no length prefix; db_length carries its length.
    src.db_length = static_cast<int32_t>(text.size());
    src.db_datatype = 20;
    // 16 bytes cover both result lengths, 12 and 14.
    alignas(8) unsigned char out[16] = {};
    DataValue dst{};
    dst.db_data = out;
    dst.db_datatype = c.type;
    dst.db_length = c.type == ADF_ORVANEDATE ? 12 : 14;
    dst.db_prec = 6;
    AdfControlBlock cb{};
    cb.server_block = Adf_globs;
    for (auto _ : state) {
        if (adu_0parsedate(&cb, &src, &dst, 0, 0) != STATUS_OK) state.SkipWithError("parse");
        benchmark::DoNotOptimize(out);
    }
    state.SetLabel(c.text);
}
BENCHMARK(BM_ParseDate)->DenseRange(0, 3);

void BM_ParseDateReference(benchmark::State &state)
{
    const TextCase &c = kTexts[state.range(0)];
    std::string text = c.text;
    for (auto _ : state) {
        struct tm t {};
        // rest points just past what the format consumed: the end of the text for the first three
        // cases, the '.' for the ISO one.
        const char *rest = strptime(text.c_str(), c.format, &t);
        if (rest == nullptr) state.SkipWithError("strptime");
        // timegm reads the fields as GMT; the zone is applied below.
        int64_t secs = timegm(&t);
        long ns = 0;
        if (*rest == '.') {
            char *end = nullptr;
            // strtol takes the digits as written, 123456 here, and leaves end at the zone.
            ns = std::strtol(rest + 1, &end, 10);
            struct tm z {};
            // glibc's %z accepts +05:30 and sets tm_gmtoff to 19800.
            const char *after = strptime(end, "%z", &z);
            if (after == nullptr) state.SkipWithError("zone");
            // 10:30:00 at +05:30 becomes 05:00:00 GMT.
            secs -= z.tm_gmtoff;
        }
        benchmark::DoNotOptimize(secs);
        benchmark::DoNotOptimize(ns);
    }
    state.SetLabel(c.text);
}
BENCHMARK(BM_ParseDateReference)->DenseRange(0, 3);

// Stored forms: an orvanedate of 2001-12-25, a timestamp(6).
void BM_DateToStr(benchmark::State &state)
{
    start();
    alignas(8) unsigned char v[16] = {};
    DataValue src{};
    src.db_data = v;
    // Argument 0 builds the date, and 1 the timestamp.
    if (state.range(0) == 0) {
        v[0] = 0x1D;
        const int16_t y = 2001, m = 12;
        const uint16_t d = 25;
        std::memcpy(v + 2, &y, 2);
        std::memcpy(v + 4, &m, 2);
        std::memcpy(v + 6, &d, 2);
        src.db_datatype = ADF_ORVANEDATE;
        src.db_length = 12;
    } else {
        const uint16_t y = 2001;
        // 37800 s is 10:30:00; 123456000 ns prints as .123456 at precision 6.
        const int32_t secs = 37800, ns = 123456000;
        std::memcpy(v, &y, 2);
        v[2] = 12;
        v[3] = 25;
        std::memcpy(v + 4, &secs, 4);
        std::memcpy(v + 8, &ns, 4);
        src.db_datatype = ADF_TIMESTAMP_WO_TZ;
        src.db_length = 14;
        src.db_prec = 6;
    }
    char out[40];
    DataValue dst{};
    dst.db_data = out;
    dst.db_datatype = 21;
    // 40 bytes, the same size as the reference's buffer.
    dst.db_length = sizeof out;
    AdfControlBlock cb{};
    cb.server_block = Adf_globs;
    for (auto _ : state) {
        if (adu_6datetostr(&cb, &src, &dst) != STATUS_OK) state.SkipWithError("output");
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_DateToStr)->Arg(0)->Arg(1);

void BM_DateToStrReference(benchmark::State &state)
{
    const time_t at = 1009276200;  // 2001-12-25 10:30:00
    const long ns = 123456000;
    char out[40];
    for (auto _ : state) {
        time_t t = at;
        // Hides the constant so the gmtime_r call is not folded away.
        benchmark::DoNotOptimize(t);
        struct tm b;
        gmtime_r(&t, &b);
        size_t n;
        if (state.range(0) == 0) {
            // With no setlocale call, the C locale prints 25-Dec-2001.
            n = strftime(out, sizeof out, "%d-%b-%Y", &b);
        } else {
            n = strftime(out, sizeof out, "%Y-%m-%d %H:%M:%S", &b);
            out[n++] = '.';
            // Nanoseconds to six digits, 123456, written from the right so leading zeros stay: i=5
            // gets 6, i=0 gets 1.
            long f = ns / 1000;
            for (int i = 5; i >= 0; --i) {
                out[n + i] = static_cast<char>('0' + f % 10);
                f /= 10;
            }
            n += 6;
        }
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(out);
    }
}
// Arguments 0 and 1 match the two stored forms of BM_DateToStr.
BENCHMARK(BM_DateToStrReference)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
