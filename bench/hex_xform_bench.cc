// The hexadecimal functions and the long-value transform beside plain
// references, in one run: adu_hex and adu_unhex over 1,000,000 32-byte
// values against a table-driven hex loop; adc_lvch_xform over 64 MB in
// 2,000-byte segments into 4,096-byte pieces against memcpy of the same
// bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

#include "adc.h"
#include "adf.h"
#include "adgstartup.h"
#include "aduhex.h"

namespace {

constexpr size_t kValues = 1000000;
constexpr int32_t kBytes = 32;
// The long value is 64 MiB, fed in 2,000-byte segments into 4,096-byte pieces.
constexpr size_t kLong = 64u << 20;
constexpr int32_t kSegment = 2000;
constexpr int32_t kPiece = 4096;

AdfControlBlock &session()
{
    static AdfControlBlock *cb = [] {
        const int32_t size = adg_srv_size();
        void *block = std::aligned_alloc(16, (static_cast<size_t>(size) + 15) / 16 * 16);
        if (adg_startup(block, size, nullptr, 0) != STATUS_OK)
            throw std::runtime_error("facility start-up failed");
        auto *c = new AdfControlBlock{};
        c->server_block = Adf_globs;
        c->query_language = ADF_SQL;
        c->max_string_length = 32000;
        c->string_truncation = ADF_TRUNC_IGNORE;
        return c;
    }();
    return *cb;
}

const std::vector<unsigned char> &values()
{
    // Built once with a fixed seed: 1,000,000 values of 32 bytes each, laid end to end.
    static const std::vector<unsigned char> b = [] {
        std::mt19937 rng(11);
        std::vector<unsigned char> v(kValues * kBytes);
        for (auto &x : v) x = static_cast<unsigned char>(rng());
        return v;
    }();
    return b;
}

// The same values as varchar texts of 64 digits.
const std::vector<unsigned char> &texts()
{
    // Each entry is 66 bytes: a 64 count followed by two uppercase digits per byte.
    static const std::vector<unsigned char> t = [] {
        static const char digits[] = "0123456789ABCDEF";
        const auto &v = values();
        std::vector<unsigned char> out(kValues * (2 + 2 * kBytes));
        for (size_t i = 0; i < kValues; ++i) {
            unsigned char *p = &out[i * (2 + 2 * kBytes)];
            const uint16_t n = 2 * kBytes;
            std::memcpy(p, &n, 2);
            for (int32_t j = 0; j < kBytes; ++j) {
                // The high nibble comes first, so the byte 0x3C becomes "3C".
                p[2 + 2 * j] = static_cast<unsigned char>(digits[v[i * kBytes + j] >> 4]);
                p[3 + 2 * j] = static_cast<unsigned char>(digits[v[i * kBytes + j] & 0xF]);
            }
        }
        return out;
    }();
    return t;
}

void BM_adu_hex(benchmark::State &state)
{
    AdfControlBlock &cb = session();
    const auto &v = values();
    // The result buffer is 68 bytes, one count and 64 digits with 2 bytes to spare, and it is
    // reused for every value.
    unsigned char out[2 + 2 * kBytes + 2];
    for (auto _ : state) {
        for (size_t i = 0; i < kValues; ++i) {
            DataValue in{};
            in.db_data = const_cast<unsigned char *>(&v[i * kBytes]);
            in.db_length = kBytes;
            in.db_datatype = 23;
            DataValue r{};
            r.db_data = out;
            r.db_length = sizeof out;
            r.db_datatype = 21;
            if (adu_hex(&cb, &in, &r) != STATUS_OK) state.SkipWithError("adu_hex failed");
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kValues));
}

void BM_table_hex(benchmark::State &state)
{
    static const char digits[] = "0123456789ABCDEF";
    const auto &v = values();
    unsigned char out[2 + 2 * kBytes + 2];
    for (auto _ : state) {
        for (size_t i = 0; i < kValues; ++i) {
            const unsigned char *p = &v[i * kBytes];
            const uint16_t n = 2 * kBytes;
            std::memcpy(out, &n, 2);
            for (int32_t j = 0; j < kBytes; ++j) {
                out[2 + 2 * j] = static_cast<unsigned char>(digits[p[j] >> 4]);
                out[3 + 2 * j] = static_cast<unsigned char>(digits[p[j] & 0xF]);
            }
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kValues));
}

void BM_adu_unhex(benchmark::State &state)
{
    AdfControlBlock &cb = session();
    const auto &t = texts();
    // The result needs a 2-byte count plus 32 bytes for the 64 digits decoded.
    unsigned char out[2 + kBytes];
    for (auto _ : state) {
        for (size_t i = 0; i < kValues; ++i) {
            DataValue in{};
            in.db_data = const_cast<unsigned char *>(&t[i * (2 + 2 * kBytes)]);
            in.db_length = 2 + 2 * kBytes;
            in.db_datatype = 21;
            DataValue r{};
            r.db_data = out;
            r.db_length = sizeof out;
            r.db_datatype = 24;
            if (adu_unhex(&cb, &in, &r) != STATUS_OK) state.SkipWithError("adu_unhex failed");
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kValues));
}

void BM_table_unhex(benchmark::State &state)
{
    // Maps both digit cases to 0 to 15 and every other byte to -1. 'A' - 55 and 'a' - 87 both give
    // 10.
    static const std::vector<int8_t> nibble = [] {
        std::vector<int8_t> n(256, -1);
        for (int c = '0'; c <= '9'; ++c) n[c] = static_cast<int8_t>(c - '0');
        for (int c = 'A'; c <= 'F'; ++c) n[c] = static_cast<int8_t>(c - 55);
        for (int c = 'a'; c <= 'f'; ++c) n[c] = static_cast<int8_t>(c - 87);
        return n;
    }();
    const auto &t = texts();
    unsigned char out[2 + kBytes];
    for (auto _ : state) {
        for (size_t i = 0; i < kValues; ++i) {
            const unsigned char *p = &t[i * (2 + 2 * kBytes)];
            uint16_t n;
            std::memcpy(&n, p, 2);
            uint16_t count = 0;
            // The test j + 1 < n stops at the last full pair of digits, so an odd trailing digit
            // would be dropped.
            for (int32_t j = 0; j + 1 < n; j += 2) {
                const int hi = nibble[p[2 + j]], lo = nibble[p[3 + j]];
                // OR-ing the two nibbles is negative when either is -1, so a single test catches a
                // bad digit on either side.
                if ((hi | lo) < 0) {
                    state.SkipWithError("bad digit");
                    break;
                }
                out[2 + count++] = static_cast<unsigned char>(hi << 4 | lo);
            }
            // The count is written after decoding, so it reflects only the pairs decoded.
            std::memcpy(out, &count, 2);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kValues));
}

const std::vector<unsigned char> &long_text()
{
    static const std::vector<unsigned char> t = [] {
        std::vector<unsigned char> v(kLong);
        for (size_t i = 0; i < kLong; ++i) v[i] = static_cast<unsigned char>('a' + i % 26);
        return v;
    }();
    return t;
}

void BM_adc_lvch_xform(benchmark::State &state)
{
    AdfControlBlock &cb = session();
    const auto &in = long_text();
    std::vector<unsigned char> piece(kPiece);
    for (auto _ : state) {
        // A fresh workspace each iteration, started in LVW_START with an empty 4,096-byte piece.
        LongValueWorkspace ws{};
        ws.type_id = 22;
        ws.out_data = piece.data();
        ws.out_size = kPiece;
        ws.state = LVW_START;
        size_t next = 0;
        for (;;) {
            // STATUS_OK ends the transform, STATUS_INFO asks the caller to act, and any other
            // status stops with an error.
            const int32_t s = adc_lvch_xform(&cb, &ws);
            if (s == STATUS_OK) break;
            if (s != STATUS_INFO) {
                state.SkipWithError("transform failed");
                break;
            }
            // A full piece is consumed, then emptied by resetting out_used.
            if (ws.state == LVW_PIECE_FULL) {
                benchmark::DoNotOptimize(piece.data());
                ws.out_used = 0;
            } else if (next < kLong) {
                ws.in_data = const_cast<unsigned char *>(in.data() + next);
                ws.in_len = kSegment < static_cast<int32_t>(kLong - next)
                                ? kSegment
                                : static_cast<int32_t>(kLong - next);
                ws.in_pos = 0;
                next += static_cast<size_t>(ws.in_len);
            } else {
                // Once all kLong bytes have been fed, xf_state is set to 4 before the next call.
                ws.u.xf.xf_state = 4;
            }
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLong));
}

void BM_memcpy_pieces(benchmark::State &state)
{
    const auto &in = long_text();
    std::vector<unsigned char> piece(kPiece);
    for (auto _ : state) {
        int32_t used = 0;
        // Applies the same segment split as the transform benchmark and copies straight into the
        // piece.
        for (size_t next = 0; next < kLong;) {
            const int32_t seg = kSegment < static_cast<int32_t>(kLong - next)
                                    ? kSegment
                                    : static_cast<int32_t>(kLong - next);
            int32_t at = 0;
            while (at < seg) {
                int32_t n = seg - at;
                // Fills only what is left in the piece. The third segment copies 96 bytes to fill
                // the piece after 4,000, flushes it, and then copies its remaining 1,904.
                if (n > kPiece - used) n = kPiece - used;
                std::memcpy(piece.data() + used, in.data() + next + at, static_cast<size_t>(n));
                used += n;
                at += n;
                if (used == kPiece) {
                    benchmark::DoNotOptimize(piece.data());
                    used = 0;
                }
            }
            next += static_cast<size_t>(seg);
        }
        // The last, partly filled piece is observed once after all the segments are copied.
        benchmark::DoNotOptimize(piece.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLong));
}

}  // namespace

BENCHMARK(BM_adu_hex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_table_hex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_adu_unhex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_table_unhex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_adc_lvch_xform)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_memcpy_pieces)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
