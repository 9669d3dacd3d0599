// adc_compare over 1,000,000 pairs of one type, side by side with the
// type's compare routine called directly on the values it would be given
// and with memcmp over the same bytes.  Types: integer(4), nullable
// integer(4), float(8), byte varying(16), decimal(15,2).  The counter
// "allocations" is the change of the compatibility layer's live memory
// blocks over the run (0 expected).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "adc.h"
#include "adf.h"
#include "adgstartup.h"
#include "me.h"

namespace {

// Each benchmark iteration walks every pair once, so items processed counts pairs and each kind's
// data set holds 2 * kPairs values.
constexpr size_t kPairs = 1000000;

// A started facility and one session, for the whole program.
AdfControlBlock &session()
{
    // The lambda runs once, on the first call from any benchmark, so start-up cost stays outside
    // every timed loop; the block and the control block stay for the rest of the program and are
    // never freed.
    static AdfControlBlock *cb = [] {
        const int32_t size = adg_srv_size();
        // aligned_alloc needs a size that is a multiple of the alignment, so the size is rounded
        // up to 16: a size of 1000 becomes (1000 + 15) / 16 * 16 = 1008.
        void *block = std::aligned_alloc(16, (static_cast<size_t>(size) + 15) / 16 * 16);
        if (adg_startup(block, size, nullptr, 0) != STATUS_OK)
            throw std::runtime_error("facility start-up failed");
        auto *c = new AdfControlBlock{};
        c->server_block = Adf_globs;
        c->query_language = ADF_SQL;
        c->max_string_length = 32000;
        c->max_decimal_precision = 39;
        return c;
    }();
    return *cb;
}

// The values index the cache in pairs() and travel as the benchmark argument, so their order must
// match the names in main.
enum Kind { kInt4, kNullInt4, kFloat8, kVarbyte16, kDecimal15 };

// The pairs of one kind: the caller's DataValues (as adc_compare gets them)
// and the plain ones the compare routine sees.
struct Pairs {
    // All 2 * kPairs values back to back, each one stored bytes wide; pair i uses slots 2i and
    // 2i+1, and every DataValue points into this vector.
    std::vector<unsigned char> bytes;
    std::vector<DataValue> a, b, plain_a, plain_b;
    ADC_COMPARE_FUNC routine = nullptr;
    int32_t width = 0;  // value bytes memcmp compares
};

Pairs make(Kind kind)
{
    // Seeded per kind, so each data set is the same from run to run and the two integer kinds get
    // different values.
    std::mt19937_64 rng(42 + kind);
    Pairs p;
    int16_t type = 0, prec = 0;
    int32_t length = 0;
    bool nullable = false;
    switch (kind) {
        case kInt4:
            type = 30;
            length = 4;
            p.routine = adc_int_compare;
            break;
        case kNullInt4:
            type = 30;
            length = 4;
            nullable = true;
            p.routine = adc_int_compare;
            break;
        case kFloat8:
            type = 31;
            length = 8;
            p.routine = adc_float_compare;
            break;
        case kVarbyte16:
            type = 24;
            length = 18;
            p.routine = adc_byte_compare;
            break;
        case kDecimal15:
            type = 10;
            length = 8;
            // Packs 15 into the high byte and 2 into the low byte: 15 * 256 + 2 = 3842.
            prec = 15 * 256 + 2;
            p.routine = adc_dec_compare;
            break;
    }
    p.width = length;
    // A nullable value carries one more byte after its value bytes; width and the plain DataValues
    // leave that byte out.
    const int32_t stored = length + (nullable ? 1 : 0);
    // Zero-filled so the decimal nibbles can be ORed in and so varbyte bytes past the count stay
    // zero.
    p.bytes.assign(2 * kPairs * static_cast<size_t>(stored), 0);
    for (size_t i = 0; i < 2 * kPairs; ++i) {
        unsigned char *v = p.bytes.data() + i * static_cast<size_t>(stored);
        const uint64_t r = rng();
        switch (kind) {
            case kInt4:
            case kNullInt4: {
                const int32_t x = static_cast<int32_t>(r % 1000);  // many equal pairs
                std::memcpy(v, &x, 4);
                break;
            }
            case kFloat8: {
                // Values from 0 up to 99999 / 7, about 14285.57, most of them with a fraction.
                const double x = static_cast<double>(r % 100000) / 7.0;
                std::memcpy(v, &x, 8);
                break;
            }
            case kVarbyte16: {
                // A count of 0 to 16 sits in the first two bytes; each data byte is one of only
                // four values, 0 to 3, so long shared prefixes are common.
                const uint16_t n = static_cast<uint16_t>(r % 17);
                std::memcpy(v, &n, 2);
                for (int k = 0; k < n; ++k)
                    v[2 + k] = static_cast<unsigned char>((r >> (k % 8)) & 3);
                break;
            }
            case kDecimal15: {
                // 15 digits and the sign: 8 bytes
                uint64_t digits = r % 1000000000000000ULL;
                // The lowest digit goes in first, into nibble 14; even nibbles fill a byte's high
                // half and odd ones its low half, so digits = 123 puts 3 in byte 7's high half, 2
                // in byte 6's low half and 1 in byte 6's high half.
                for (int nib = 14; nib >= 0; --nib) {
                    const unsigned d = static_cast<unsigned>(digits % 10);
                    digits /= 10;
                    const int pos = nib;  // digit nibbles 0..14, sign nibble 15
                    v[pos / 2] |= static_cast<unsigned char>(pos % 2 == 0 ? d << 4 : d);
                }
                // Byte 7's low half is nibble 15, set to one of two sign values by r's lowest bit;
                // with digits = 123 and an even r, byte 7 becomes 0x3C.
                v[7] |= (r & 1) ? 0x0D : 0x0C;
                break;
            }
        }
        // The top four bits of r are all zero for about one value in 16; the flag byte sits right
        // after the length value bytes.
        if (nullable) v[length] = (r >> 60) == 0 ? 1 : 0;  // about one in 16 NULL
    }
    for (size_t i = 0; i < kPairs; ++i) {
        DataValue x{}, y{};
        x.db_data = p.bytes.data() + 2 * i * static_cast<size_t>(stored);
        y.db_data = p.bytes.data() + (2 * i + 1) * static_cast<size_t>(stored);
        x.db_length = y.db_length = stored;
        // The caller's form has the flag byte and a negated type code when nullable; the plain
        // form reuses the same data pointer with the bare length and the positive code, so both
        // forms read the same bytes.
        x.db_datatype = y.db_datatype = static_cast<int16_t>(nullable ? -type : type);
        x.db_prec = y.db_prec = prec;
        p.a.push_back(x);
        p.b.push_back(y);
        x.db_length = y.db_length = length;
        x.db_datatype = y.db_datatype = type;
        p.plain_a.push_back(x);
        p.plain_b.push_back(y);
    }
    return p;
}

const Pairs &pairs(Kind kind)
{
    // One slot per Kind, filled on first request, so a kind's three benchmarks share one data set
    // and it is built before any timed loop.
    static std::unique_ptr<Pairs> cache[5];
    if (!cache[kind]) cache[kind] = std::make_unique<Pairs>(make(kind));
    return *cache[kind];
}

void BM_adc_compare(benchmark::State &state)
{
    AdfControlBlock &cb = session();
    const Pairs &p = pairs(static_cast<Kind>(state.range(0)));
    // Copies because adc_compare takes non-const DataValue pointers while the cache is const; the
    // copies still point at the cached bytes.
    std::vector<DataValue> a = p.a, b = p.b;
    // Taken after all set-up, so the counter shows only what the timed loop leaves held.
    const int64_t live = MEtest_live_blocks();
    int64_t sum = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < kPairs; ++i) {
            int32_t r = 0;
            if (adc_compare(&cb, &a[i], &b[i], &r) != STATUS_OK) state.SkipWithError("failed");
            // Counting results above zero uses every result, and DoNotOptimize on the sum keeps
            // the calls from being dropped.
            sum += r > 0;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["allocations"] = static_cast<double>(MEtest_live_blocks() - live);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kPairs));
}

void BM_direct(benchmark::State &state)
{
    AdfControlBlock &cb = session();
    const Pairs &p = pairs(static_cast<Kind>(state.range(0)));
    std::vector<DataValue> a = p.plain_a, b = p.plain_b;
    int64_t sum = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < kPairs; ++i) {
            int32_t r = 0;
            // Called through the routine chosen in make, on the plain values, so no flag byte is
            // seen; the status is not checked.
            p.routine(&cb, &a[i], &b[i], &r);
            sum += r > 0;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kPairs));
}

void BM_memcmp(benchmark::State &state)
{
    const Pairs &p = pairs(static_cast<Kind>(state.range(0)));
    int64_t sum = 0;
    for (auto _ : state) {
        // Compares only width bytes, leaving out any flag byte; memcmp's byte order need not agree
        // with the typed order, so only its time is comparable.
        for (size_t i = 0; i < kPairs; ++i)
            sum += std::memcmp(p.plain_a[i].db_data, p.plain_b[i].db_data,
                               static_cast<size_t>(p.width)) > 0;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kPairs));
}

}  // namespace

// Each type's three measurements one after the other, so that they share
// the machine's conditions: 0 integer(4), 1 nullable integer(4), 2 float(8),
// 3 byte varying(16), 4 decimal(15,2).
int main(int argc, char **argv)
{
    const char *names[] = {"integer4", "nullable_integer4", "float8", "varbyte16", "decimal15_2"};
    // k is also the Kind passed through Arg, so names must stay in the enum's order.
    for (int k = 0; k < 5; ++k) {
        const std::string n = names[k];
        benchmark::RegisterBenchmark(("adc_compare/" + n).c_str(), BM_adc_compare)
            ->Arg(k)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("slot_direct/" + n).c_str(), BM_direct)
            ->Arg(k)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("memcmp/" + n).c_str(), BM_memcmp)
            ->Arg(k)
            ->Unit(benchmark::kMillisecond);
    }
    // Runs after registration, so command-line filters and options apply to all fifteen registered
    // benchmarks.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
