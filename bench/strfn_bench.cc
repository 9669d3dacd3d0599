// Character locate and position in single-byte data (1 KiB, a 4-byte
// pattern near the end) beside glibc memmem, and replace in 1 KiB beside a
// std::string find/append loop, each pair in one run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include <cstdlib>

#include "adf.h"
#include "adgstartup.h"
#include "adustrfn.h"
#include "cm.h"

namespace {

// Byte count of every searched or replaced text, and the zero-based offset where the pattern is
// written.
constexpr int kBytes = 1024, kAt = 1000;

// A started facility in the single-byte installation.
struct Facility {
    std::vector<std::max_align_t> mem;
    AdfControlBlock cb{};
    Facility()
    {
        const int32_t size = adg_srv_size();
        mem.resize(static_cast<size_t>(size) / sizeof(std::max_align_t) + 1);
        // Startup has to succeed before Adf_globs is read on the next line; on failure the run
        // aborts instead of timing an unstarted facility.
        if (adg_startup(mem.data(), size, nullptr, 0) != STATUS_OK) std::abort();
        cb.server_block = Adf_globs;
        cb.max_string_length = 32000;
        cb.string_truncation = ADF_TRUNC_ERROR;
        CMset_charset("ISO88591");
        // Clearing both flags after the charset switch keeps the server in single-byte mode.
        Adf_globs->server_flags &= ~static_cast<uint32_t>(ADF_SRV_UTF8 | ADF_SRV_MULTIBYTE);
    }
};

AdfControlBlock &control()
{
    // Built once on the first call; each benchmark then copies cb, so anything a call writes into
    // its copy stays local to that benchmark.
    static Facility f;
    return f.cb;
}

struct Text {
    std::string text;
    std::vector<unsigned char> buf;
    DataValue d{};
    // Lays out a counted value: a 2-byte length in host byte order, the text, then zero bytes up
    // to room. db_length covers the whole buffer, e.g. 2 + 1024 for the searched text.
    void set(const std::string &t, int32_t room)
    {
        text = t;
        buf.assign(2 + static_cast<size_t>(room), 0);
        const uint16_t n = static_cast<uint16_t>(t.size());
        std::memcpy(buf.data(), &n, 2);
        std::memcpy(buf.data() + 2, t.data(), t.size());
        d.db_data = buf.data();
        d.db_length = static_cast<int32_t>(buf.size());
        d.db_datatype = 21;
    }
};

// Pattern "WXYZ" (first byte found once) or "wxyZ" (first byte every
// 26 bytes), at byte kAt of 1 KiB of a-z.
std::string sample(const char *pattern)
{
    std::string s;
    for (int i = 0; i < kBytes; ++i) s.push_back(static_cast<char>('a' + i % 26));
    s.replace(kAt, 4, pattern);
    return s;
}

struct Search {
    Text s, p;
    int32_t answer = 0;
    DataValue r{};
    explicit Search(const char *pattern = "WXYZ")
    {
        s.set(sample(pattern), kBytes);
        p.set(pattern, 4);
        r.db_data = &answer;
        r.db_length = 4;
        r.db_datatype = 30;
    }
};

void BM_locate(benchmark::State &state)
{
    Search v(state.range(0) ? "wxyZ" : "WXYZ");
    AdfControlBlock cb = control();
    for (auto _ : state) {
        benchmark::DoNotOptimize(adu_8strlocate(&cb, &v.s.d, &v.p.d, &v.r));
        benchmark::DoNotOptimize(v.answer);
    }
    // Checked once after timing, so the check adds nothing inside the loop; the expected 1001 is
    // kAt + 1 because positions count from 1.
    if (v.answer != kAt + 1) state.SkipWithError("wrong answer");
}

void BM_position(benchmark::State &state)
{
    Search v(state.range(0) ? "wxyZ" : "WXYZ");
    AdfControlBlock cb = control();
    for (auto _ : state) {
        // Takes pattern first and text second, the reverse of adu_8strlocate, yet must give the
        // same 1001.
        benchmark::DoNotOptimize(adu_25strposition(&cb, &v.p.d, &v.s.d, &v.r));
        benchmark::DoNotOptimize(v.answer);
    }
    if (v.answer != kAt + 1) state.SkipWithError("wrong answer");
}

void BM_memmem(benchmark::State &state)
{
    Search v(state.range(0) ? "wxyZ" : "WXYZ");
    for (auto _ : state) {
        // Searches the std::string copy kept in Text, the same 1024 bytes without the count
        // prefix.
        const void *hit = memmem(v.s.text.data(), v.s.text.size(), v.p.text.data(), 4);
        benchmark::DoNotOptimize(hit);
    }
}

struct Replace {
    Text s, o, n, r;
    Replace()
    {
        std::string t;
        for (int i = 0; i < kBytes; ++i) t.push_back(static_cast<char>('a' + i % 26));
        // Source, old and new texts, and an empty result with 1024 bytes of room; since KLM
        // replaces klm one for one, the result stays 1024 bytes long.
        s.set(t, kBytes);
        o.set("klm", 3);
        n.set("KLM", 3);
        r.set("", kBytes);
    }
};

void BM_replace(benchmark::State &state)
{
    Replace v;
    AdfControlBlock cb = control();
    int32_t status = 0;
    for (auto _ : state) {
        // OR-ing the statuses lets the single check after the loop catch a failure from any
        // iteration.
        status |= adu_29replace(&cb, &v.s.d, &v.o.d, &v.n.d, &v.r.d);
        benchmark::ClobberMemory();
    }
    // The first klm in the a-z cycle sits at text offset 10, buffer offset 12 after the 2-byte
    // count; klm recurs at 10 + 26k up to offset 998, 39 times in all.
    if (status != 0 || std::memcmp(v.r.buf.data() + 12, "KLM", 3) != 0)
        state.SkipWithError("wrong answer");
}

void BM_string_replace(benchmark::State &state)
{
    Replace v;
    std::string out;
    out.reserve(kBytes);
    for (auto _ : state) {
        out.clear();
        size_t at = 0;
        // Copies the gap before each hit, then KLM, and resumes 3 bytes past the hit; the tail
        // after the last hit is appended below.
        for (size_t hit; (hit = v.s.text.find("klm", at)) != std::string::npos; at = hit + 3) {
            out.append(v.s.text, at, hit - at);
            out.append("KLM");
        }
        out.append(v.s.text, at, std::string::npos);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

// Each search runs once per pattern, chosen by range(0).
BENCHMARK(BM_locate)->Arg(0)->Arg(1);
BENCHMARK(BM_position)->Arg(0)->Arg(1);
BENCHMARK(BM_memmem)->Arg(0)->Arg(1);
BENCHMARK(BM_replace);
BENCHMARK(BM_string_replace);

}  // namespace

BENCHMARK_MAIN();
