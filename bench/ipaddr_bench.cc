// IPv6 text into addresses and addresses into text, beside the C library's
// inet_pton and inet_ntop on the same data in one run.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "aduipdt.h"

namespace {

constexpr int kCount = 1000000;

// Holds kCount random IPv6 addresses, 16 bytes each and back to back in one buffer, together with
// the inet_ntop text of each one, so both directions of every benchmark work on the same inputs.
struct Data {
    std::vector<std::string> texts;
    std::vector<unsigned char> addresses;  // kCount * 16
    Data()
    {
        // The fixed seed yields the same addresses, and so the same texts, on every run.
        std::mt19937 rng(39);
        addresses.resize(16u * kCount);
        texts.reserve(kCount);
        char text[INET6_ADDRSTRLEN];
        for (int i = 0; i < kCount; ++i) {
            unsigned char *a = &addresses[16u * i];
            for (int j = 0; j < 16; ++j) a[j] = static_cast<unsigned char>(rng());
            // Some runs of zero groups, so that "::" appears.
            const int zeros = static_cast<int>(rng() % 4) * 2;
            // zeros is 0, 2, 4 or 6, cleared from byte 4 on; for example zeros of 4 clears bytes 4
            // to 7, which are the 16-bit groups 2 and 3.
            std::memset(a + 4, 0, static_cast<size_t>(zeros));
            inet_ntop(AF_INET6, a, text, sizeof text);
            texts.emplace_back(text);
        }
    }
};

// The function-local static builds Data once, on the first call, and every benchmark shares it;
// each benchmark calls this before its timed loop, so generation is never timed.
const Data &data()
{
    static const Data d;
    return d;
}

void BM_adu_pton(benchmark::State &state)
{
    const Data &d = data();
    AdfControlBlock cb{};
    unsigned char out[16];
    // Every call writes into the same 16-byte buffer out, so only the conversion is measured.
    DataValue result{};
    result.db_datatype = 67;
    result.db_length = 16;
    result.db_data = out;
    // Descriptors are built before timing; db_data points into the strings of the static Data, and
    // the length leaves out the terminator.
    std::vector<DataValue> texts(kCount);
    for (int i = 0; i < kCount; ++i) {
        texts[i].db_datatype = 32;  // c
        texts[i].db_length = static_cast<int32_t>(d.texts[i].size());
        texts[i].db_data = const_cast<char *>(d.texts[i].data());
    }
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i)
            benchmark::DoNotOptimize(adu_pton(&cb, &texts[i], &result));
        // ClobberMemory makes the writes into out count as observable.
        benchmark::ClobberMemory();
    }
}

void BM_inet_pton(benchmark::State &state)
{
    const Data &d = data();
    unsigned char out[16];
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i)
            benchmark::DoNotOptimize(inet_pton(AF_INET6, d.texts[i].c_str(), out));
        benchmark::ClobberMemory();
    }
}

void BM_adu_inet6_ntop(benchmark::State &state)
{
    const Data &d = data();
    AdfControlBlock cb{};
    unsigned char text[41];
    DataValue result{};
    result.db_datatype = 21;
    result.db_length = 41;
    result.db_data = text;
    DataValue address{};
    address.db_datatype = 67;
    address.db_length = 16;
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) {
            // Only db_data changes for each address; the descriptor itself is reused.
            address.db_data = const_cast<unsigned char *>(&d.addresses[16u * i]);
            benchmark::DoNotOptimize(adu_inet6_ntop(&cb, &address, &result));
        }
        benchmark::ClobberMemory();
    }
}

void BM_inet_ntop(benchmark::State &state)
{
    const Data &d = data();
    char text[INET6_ADDRSTRLEN];
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i)
            benchmark::DoNotOptimize(inet_ntop(AF_INET6, &d.addresses[16u * i], text, sizeof text));
        benchmark::ClobberMemory();
    }
}

}  // namespace

// Each iteration converts all kCount inputs, so times are given in milliseconds.
BENCHMARK(BM_adu_pton)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_inet_pton)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_adu_inet6_ntop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_inet_ntop)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
