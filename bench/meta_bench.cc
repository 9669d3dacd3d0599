// Vector functions and array text, side by side with plain loops in one
// run.  vector_distance (l2, cosine, dot) over 100,000 pairs of 128-element
// float4 vectors against a loop with the same in-order double sums; the
// array text reader over 128-element texts against a strtof loop over the
// same texts: adu_asciitometa end to end (elements through the registry's
// char-to-float coercion), and the reader alone driven with a strtof
// element conversion, which shows the reader's own cost.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "../common/adf/adu/adumeta.h"
#include "adf.h"
#include "adgstartup.h"
#include "admeta.h"

namespace {

// Each side holds kPairs × kDim floats, 100,000 × 128 = 12,800,000 values (about 51 MB per array).
// data() builds both arrays once, on first use.
constexpr size_t kPairs = 100000;
constexpr int kDim = 128;

// The lambda runs only on the first call, and every later call returns the same control block. If
// start-up throws, the static is left uninitialised, so the next call runs the lambda again.
// Neither the server block nor the control block is released here, so both last for the whole run.
AdfControlBlock &session()
{
    static AdfControlBlock *cb = [] {
        const int32_t size = adg_srv_size();
        // aligned_alloc needs a size that is a multiple of the alignment, so the size is rounded
        // up to the next multiple of 16. For example, 1000 becomes (1000 + 15) / 16 × 16 = 1008.
        void *block = std::aligned_alloc(16, (static_cast<size_t>(size) + 15) / 16 * 16);
        if (adg_startup(block, size, nullptr, 0) != STATUS_OK)
            throw std::runtime_error("facility start-up failed");
        auto *c = new AdfControlBlock{};
        // Adf_globs is read only after adg_startup has returned STATUS_OK.
        c->server_block = Adf_globs;
        c->query_language = ADF_SQL;
        c->max_string_length = 32000;
        return c;
    }();
    return *cb;
}

MetaDescriptor vector_md()
{
    MetaDescriptor md{};
    md.size = 40;
    // data_size is 128 × 4 = 512 bytes. This is the same length each vector DataValue in this file
    // is given.
    md.data_size = kDim * 4;
    md.flags = ADF_META_VECTOR;
    md.element_length = 4;
    md.element_type = 31;
    md.dimension_count = 1;
    md.entries[0] = {1, kDim};
    return md;
}

// The fixed seed 7 makes both arrays identical on every run. Every element is drawn from [-1, 1).
struct Data {
    std::vector<float> a, b;
    Data()
    {
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> d(-1, 1);
        a.resize(kPairs * kDim);
        b.resize(kPairs * kDim);
        for (auto &x : a) x = d(rng);
        for (auto &x : b) x = d(rng);
    }
};

const Data &data()
{
    static const Data d;
    return d;
}

void BM_vector_distance(benchmark::State &state, const char *metric)
{
    AdfControlBlock &cb = session();
    const Data &d = data();
    MetaDescriptor md = vector_md();
    DataValue desc{&md, 40, 23, 0, 0, 0};
    // The metric name is laid out as two count bytes followed by the text. The first count byte
    // holds the length and the second is zero. For "cosine" that gives 6, 0, then the six letters,
    // so the string is 8 bytes long.
    std::string name_bytes(2, '\0');
    name_bytes[0] = static_cast<char>(std::strlen(metric));
    name_bytes += metric;
    DataValue name{name_bytes.data(), static_cast<int32_t>(name_bytes.size()), 21, 0, 0, 0};
    double out = 0;
    // Each call writes its distance into out through this DataValue. Summing out after every pair
    // keeps the calls from being dropped as unused.
    DataValue result{&out, 8, 31, 0, 0, 0};
    double total = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < kPairs; ++i) {
            // Pair i starts at float i × 128 in both arrays.
            DataValue va{const_cast<float *>(&d.a[i * kDim]), kDim * 4, 96, 0, 0, 0};
            DataValue vb{const_cast<float *>(&d.b[i * kDim]), kDim * 4, 96, 0, 0, 0};
            if (adu_vector_distance(&cb, &va, &desc, &vb, &desc, &name, &result) != STATUS_OK)
                state.SkipWithError("vector_distance failed");
            total += out;
        }
    }
    benchmark::DoNotOptimize(total);
    // Items are counted per pair, so the reported rate is pairs per second, comparable with the
    // plain loop.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPairs));
}

// The same sums in the same order, written out.
void BM_plain_distance(benchmark::State &state, int metric)
{
    const Data &d = data();
    double total = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < kPairs; ++i) {
            const float *x = &d.a[i * kDim], *y = &d.b[i * kDim];
            double s = 0, sxx = 0, syy = 0;
            // The loop accumulates in double, in index order from 0 to 127, so the rounding
            // follows one fixed sequence.
            for (int k = 0; k < kDim; ++k) {
                const double p = x[k], q = y[k];
                // Metric 0 is l2, 1 is cosine, and any other value is dot, matching the captures
                // registered below.
                if (metric == 0) {
                    s += (p - q) * (p - q);
                } else if (metric == 1) {
                    s += p * q;
                    sxx += p * p;
                    syy += q * q;
                } else {
                    s += p * q;
                }
            }
            // For x = (1, 0) and y = (0, 1): l2 gives sqrt(2); cosine gives 1 − 0 / sqrt(1 × 1) =
            // 1; dot gives −0.
            total += metric == 0 ? std::sqrt(s) : metric == 1 ? 1 - s / std::sqrt(sxx * syy) : -s;
        }
        // total is kept alive inside every iteration, not only after the loop.
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPairs));
}

BENCHMARK_CAPTURE(BM_vector_distance, l2, "l2")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_plain_distance, l2, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_vector_distance, cosine, "cosine")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_plain_distance, cosine, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_vector_distance, dot, "dot")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_plain_distance, dot, 2)->Unit(benchmark::kMillisecond);

// ---- Text --------------------------------------------------------------------

constexpr size_t kTexts = 1000;

// Builds 1,000 texts from the fixed seed 11. Each text is "[" followed by 128 values in [-1000,
// 1000) printed with %.6g, joined by ", " and closed with "]", for example "[12.3457, -998.102]".
const std::vector<std::string> &texts()
{
    static const std::vector<std::string> t = [] {
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> d(-1000, 1000);
        std::vector<std::string> out;
        for (size_t i = 0; i < kTexts; ++i) {
            std::string s = "[";
            for (int k = 0; k < kDim; ++k) {
                if (k > 0) s += ", ";
                char buf[32];
                std::snprintf(buf, sizeof buf, "%.6g", d(rng));
                s += buf;
            }
            s += "]";
            out.push_back(s);
        }
        return out;
    }();
    return t;
}

// The element arrives only as a pointer and a length, but strtof needs a terminator. So the bytes
// are copied into a stack buffer, clipped at 63 so the NUL always fits. The call returns STATUS_OK
// whatever the text is; strtof yields 0 when nothing parses. Exactly 4 bytes are written to out.
int32_t strtof_element(AdfControlBlock *, DataValue *text, DataValue *out)
{
    char buf[64];
    const size_t n = std::min<size_t>(static_cast<size_t>(text->db_length), sizeof buf - 1);
    std::memcpy(buf, text->db_data, n);
    buf[n] = 0;
    const float f = std::strtof(buf, nullptr);
    std::memcpy(out->db_data, &f, 4);
    return STATUS_OK;
}

// The loop matches BM_asciitometa except that element conversion goes through strtof_element. The
// gap between the two runs is therefore the cost of the registry coercion.
void BM_read_text(benchmark::State &state)
{
    AdfControlBlock &cb = session();
    MetaDescriptor md = vector_md();
    DataValue desc{&md, 40, 23, 0, 0, 0};
    std::vector<float> target(kDim);
    for (auto _ : state) {
        for (const std::string &s : texts()) {
            DataValue text{
                const_cast<char *>(s.data()), static_cast<int32_t>(s.size()), 20, 0, 0, 0};
            // target is reused for every text, so each read overwrites the same 128 floats.
            DataValue t{target.data(), kDim * 4, 96, 0, 0, 0};
            if (adumeta::meta_read_text(&cb, &text, &desc, &t, strtof_element) != STATUS_OK)
                state.SkipWithError("read failed");
        }
        benchmark::DoNotOptimize(target.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kTexts));
}

void BM_strtof_loop(benchmark::State &state)
{
    std::vector<float> target(kDim);
    for (auto _ : state) {
        for (const std::string &s : texts()) {
            // Parsing starts one past the "[".
            const char *p = s.c_str() + 1;
            for (int k = 0; k < kDim; ++k) {
                char *end = nullptr;
                target[k] = std::strtof(p, &end);
                // strtof stops at the "," or "]", and end + 1 steps past it. strtof then skips the
                // following space itself. For "[1.5, -2]": p starts at "1.5", end lands on ",", p
                // becomes " -2]", and the next strtof reads −2. The loop expects exactly kDim
                // values per text, as texts() builds them.
                p = end + 1;
            }
        }
        benchmark::DoNotOptimize(target.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kTexts));
}

// Runs the whole path: the reader plus the registry's char-to-float coercion for every element.
void BM_asciitometa(benchmark::State &state)
{
    AdfControlBlock &cb = session();
    MetaDescriptor md = vector_md();
    DataValue desc{&md, 40, 23, 0, 0, 0};
    std::vector<float> target(kDim);
    for (auto _ : state) {
        for (const std::string &s : texts()) {
            DataValue text{
                const_cast<char *>(s.data()), static_cast<int32_t>(s.size()), 20, 0, 0, 0};
            DataValue t{target.data(), kDim * 4, 96, 0, 0, 0};
            if (adu_asciitometa(&cb, &text, &desc, &t) != STATUS_OK)
                state.SkipWithError("read failed");
        }
        benchmark::DoNotOptimize(target.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kTexts));
}

BENCHMARK(BM_asciitometa)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_read_text)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_strtof_loop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
