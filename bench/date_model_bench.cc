// Date format models and percent formats against the C library, side by
// side in one run:
// - to_char of a timestamp with 'YYYY-MM-DD HH24:MI:SS' and
//   'Day, DD Month YYYY' against gmtime_r + strftime with "%Y-%m-%d %H:%M:%S"
//   and "%A, %d %B %Y";
// - to_date of a text with 'YYYY-MM-DD HH24:MI:SS' against strptime + timegm;
// - date_format with '%Y-%m-%d %H:%i:%s' against gmtime_r + strftime.
#include <benchmark/benchmark.h>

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
    // The lambda runs once, on the first call; later calls only read its result.
    static bool done = [] {
        const int32_t size = adg_srv_size();
        // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded
        // up (1000 becomes 1008). The block is kept for the whole process.
        void *mem = std::aligned_alloc(16, (static_cast<size_t>(size) + 15) / 16 * 16);
        return adg_startup(mem, size, nullptr, 0) == STATUS_OK;
    }();
    // Every benchmark calls start first; a failed startup ends the run.
    if (!done) std::abort();
}

// 2026-12-13 15:04:05 as seconds since 1970.
constexpr time_t kInstant = 1797174245;

// A two-byte length, then the text, in 130 bytes, so the text can be up to 128 bytes.
struct Varchar {
    unsigned char bytes[130] = {};
    DataValue dv{};
    explicit Varchar(const char *text = "")
    {
        const uint16_t n = static_cast<uint16_t>(std::strlen(text));
        std::memcpy(bytes, &n, 2);
        std::memcpy(bytes + 2, text, n);
        dv.db_data = bytes;
        // An input's length is its text plus the prefix. The empty text marks an output buffer and
        // gets 66, room for 64 characters.
        dv.db_length = text[0] != '\0' ? n + 2 : 66;
        dv.db_datatype = 21;
    }
};

struct Stamp {
    alignas(8) unsigned char bytes[16] = {};
    DataValue dv{};
    Stamp()
    {
        const uint16_t y = 2026;
        std::memcpy(bytes, &y, 2);
        bytes[2] = 12;
        bytes[3] = 13;
        // 15:04:05 is 54245 seconds into the day, matching kInstant.
        const int32_t secs = 15 * 3600 + 4 * 60 + 5;
        std::memcpy(bytes + 4, &secs, 4);
        bytes[12] = 0x3C;  // zone offset 0 in its stored form
        dv.db_data = bytes;
        dv.db_length = 14;
        dv.db_datatype = 9;
    }
};

// Index-paired with kStrftime, so DenseRange(0, 1) gives both sides the same case.
const char *const kModels[] = {"YYYY-MM-DD HH24:MI:SS", "Day, DD Month YYYY"};
const char *const kStrftime[] = {"%Y-%m-%d %H:%M:%S", "%A, %d %B %Y"};

void BM_ToChar(benchmark::State &state)
{
    start();
    Stamp date;
    Varchar model(kModels[state.range(0)]), out;
    AdfControlBlock cb{};
    // The format routines reach the started server state through this block.
    cb.server_block = Adf_globs;
    for (auto _ : state) {
        if (adu_tocharfmt(&cb, &date.dv, &model.dv, &out.dv) != STATUS_OK)
            state.SkipWithError("to_char");
        benchmark::DoNotOptimize(out.bytes);
    }
    // The model text labels each result row.
    state.SetLabel(kModels[state.range(0)]);
}
BENCHMARK(BM_ToChar)->DenseRange(0, 1);

void BM_ToCharReference(benchmark::State &state)
{
    char out[64];
    for (auto _ : state) {
        struct tm t {};
        // GMT on the reference side matches the stamp's zero offset.
        gmtime_r(&kInstant, &t);
        benchmark::DoNotOptimize(strftime(out, sizeof out, kStrftime[state.range(0)], &t));
    }
    state.SetLabel(kStrftime[state.range(0)]);
}
BENCHMARK(BM_ToCharReference)->DenseRange(0, 1);

void BM_ToDate(benchmark::State &state)
{
    start();
    // Text and model stay fixed across passes; only out is rewritten.
    Varchar text("2026-12-13 15:04:05"), model("YYYY-MM-DD HH24:MI:SS");
    Stamp out;
    AdfControlBlock cb{};
    cb.server_block = Adf_globs;
    for (auto _ : state) {
        if (adu_todatefmt(&cb, &text.dv, &model.dv, &out.dv) != STATUS_OK)
            state.SkipWithError("to_date");
        benchmark::DoNotOptimize(out.bytes);
    }
}
BENCHMARK(BM_ToDate);

void BM_ToDateReference(benchmark::State &state)
{
    const std::string text = "2026-12-13 15:04:05";
    for (auto _ : state) {
        struct tm t {};
        if (strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &t) == nullptr)
            state.SkipWithError("strptime");
        // timegm reads the fields as GMT, so no zone enters the reference.
        benchmark::DoNotOptimize(timegm(&t));
    }
}
BENCHMARK(BM_ToDateReference);

void BM_DateFormat(benchmark::State &state)
{
    start();
    Stamp date;
    // The reference prints the same instant with %M and %S in the places of %i and %s.
    Varchar fmt("%Y-%m-%d %H:%i:%s"), out;
    AdfControlBlock cb{};
    cb.server_block = Adf_globs;
    for (auto _ : state) {
        if (adu_datefmt(&cb, &date.dv, &fmt.dv, &out.dv) != STATUS_OK)
            state.SkipWithError("date_format");
        benchmark::DoNotOptimize(out.bytes);
    }
}
BENCHMARK(BM_DateFormat);

void BM_DateFormatReference(benchmark::State &state)
{
    char out[64];
    for (auto _ : state) {
        struct tm t {};
        gmtime_r(&kInstant, &t);
        benchmark::DoNotOptimize(strftime(out, sizeof out, "%Y-%m-%d %H:%M:%S", &t));
    }
}
BENCHMARK(BM_DateFormatReference);

}  // namespace

BENCHMARK_MAIN();
