// Compiled expressions over 10,000,000 rows held in memory, each beside a
// plain C++ loop doing the same work in one run:
//  - a qualification (int4 range and varchar equality, each comparison
//    followed by EXIT_UNLESS_TRUE) run through ade_execute_cx per row;
//  - count, sum of an int8, avg of a float8, min and max of an int4, each
//    over a nullable column: segment 1 starts the accumulators, segment 2
//    runs per row, segment 3 finishes.
// Counter ns_per_row: CPU time per row.  Every expression's answer is
// checked against its plain loop; a difference stops the benchmark.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ade.h"
#include "adf.h"
#include "bench_facility.h"

namespace {

// Every benchmark here makes one full pass over the kRows rows per iteration, and ns_per_row
// divides by this count.
constexpr size_t kRows = 10'000'000;
// Base 5 the row; base 2 the constants, and after them the accumulators.
constexpr int16_t kRowBase = 5, kConstBase = 2;

// Function instance ids.
constexpr int32_t kI4Ge = 38, kI4Le = 22, kVchEq = 235;
constexpr int32_t kCount = 90, kSumI = 109, kAvgF = 87, kMinI = 105, kMaxI = 99;

// Describes one operand: its length, its datatype code, the base slot holding its address, and the
// byte offset from that base.
ExprOperand opnd(int32_t len, int16_t dt, int16_t base, int64_t offset)
{
    ExprOperand o{};
    o.opr_len = len;
    o.opr_dt = dt;
    o.opr_base = base;
    o.opr_offset = offset;
    return o;
}

// An expression in its own buffer, built with the builder.
class Expr {
public:
    // Begins compiling into a zeroed 16 KiB buffer and sets base 0 to that buffer. The call order
    // the class needs is: the constructor, then add for every instruction, then finish, then any
    // number of run calls.
    explicit Expr(AdfControlBlock &cb) : cb_(cb), buf_(16384, 0)
    {
        if (ade_bgn_comp(&cb_, buf_.data(), static_cast<int32_t>(buf_.size())) != STATUS_OK)
            std::abort();
        bases[0] = buf_.data();
    }
    // Appends one instruction to the given segment, which defaults to main. If the builder refuses
    // it, its error code is printed and the process aborts, so a benchmark never runs a partly
    // built expression.
    void add(int32_t opcode, std::vector<ExprOperand> ops, int32_t segment = ADE_SEG_MAIN)
    {
        int32_t qconst = 0, bad = -1;
        if (ade_instr_gen(&cb_, buf_.data(), opcode, segment, static_cast<int32_t>(ops.size()),
                          ops.empty() ? nullptr : ops.data(), &qconst, &bad) != STATUS_OK) {
            std::fprintf(stderr, "instruction %d refused: error 0x%X\n", opcode,
                         static_cast<unsigned>(cb_.err_block.err_code));
            std::abort();
        }
    }
    // Checks the labels, then closes the compilation. This must come after the last add and before
    // the first run.
    void finish()
    {
        int32_t used = 0;
        ade_verify_labs(&cb_, buf_.data());
        if (ade_end_comp(&cb_, buf_.data(), &used) != STATUS_OK) std::abort();
    }
    // Runs one segment; answers xb_value (-1 on a failed run).
    int32_t run(int32_t segment)
    {
        // Each run starts from a fresh execution block pointing at the compiled buffer and at the
        // bases array, so no state carries over from one row to the next except what the bases
        // point at.
        xb = ExprExecBlock{};
        xb.xb_cx = reinterpret_cast<CompiledExpression *>(buf_.data());
        xb.xb_segment = segment;
        xb.xb_limited_base = -1;
        xb.xb_bases = bases;
        if (ade_execute_cx(&cb_, &xb) != STATUS_OK) return -1;
        return xb.xb_value;
    }
    // Both are public: callers set bases[kRowBase] before each run and bases[kConstBase] once
    // after finish. The 16 slots limit base numbers to 0 through 15.
    ExprExecBlock xb{};
    void *bases[16] = {};

private:
    AdfControlBlock &cb_;
    std::vector<unsigned char> buf_;
};

// ---- The qualification --------------------------------------------------------------

// Row: int4 at 0, varchar(8) at 4 (count, then 8 bytes).
constexpr size_t kQualStride = 16;
constexpr int32_t kLo = 1000, kHi = 5000;
// Eight words, chosen by three bits of the seed. "abc" appears twice, and only a word of exactly 3
// bytes equal to "abc" passes, so "abcabc" and "ab" fail.
const char *const kWords[] = {"abc", "abd", "xyz", "abcabc", "ab", "abc", "q", "kpload"};

const std::vector<unsigned char> &qual_rows()
{
    static const std::vector<unsigned char> rows = [] {
        std::vector<unsigned char> r(kRows * kQualStride, 0);
        uint64_t seed = 0x9E3779B97F4A7C15u;
        for (size_t i = 0; i < kRows; ++i) {
            seed = seed * 6364136223846793005u + 1442695040888963407u;
            unsigned char *p = r.data() + i * kQualStride;
            // Each row's int4 comes from the high bits of the generator and lies in 0 to 9999.
            const int32_t a = static_cast<int32_t>((seed >> 33) % 10000);
            const char *w = kWords[(seed >> 20) & 7];
            const uint16_t n = static_cast<uint16_t>(std::strlen(w));
            std::memcpy(p, &a, 4);
            std::memcpy(p + 4, &n, 2);
            std::memcpy(p + 6, w, n);
        }
        return r;
    }();
    return rows;
}

int64_t plain_qualification(const std::vector<unsigned char> &rows)
{
    int64_t hits = 0;
    for (size_t i = 0; i < kRows; ++i) {
        const unsigned char *p = rows.data() + i * kQualStride;
        int32_t a;
        uint16_t n;
        std::memcpy(&a, p, 4);
        std::memcpy(&n, p + 4, 2);
        // Checking the length first rejects "abcabc", whose first three bytes would otherwise
        // match.
        hits += a >= kLo && a <= kHi && n == 3 && std::memcmp(p + 6, "abc", 3) == 0;
    }
    return hits;
}

void BM_qualification_plain(benchmark::State &state)
{
    const std::vector<unsigned char> &rows = qual_rows();
    int64_t hits = 0;
    for (auto _ : state) {
        hits = plain_qualification(rows);
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = static_cast<double>(hits);
    // The counter works out to CPU time over kRows × iterations, in nanoseconds. For 50 ms per
    // pass: 0.05 / (1e7 × 1e-9) = 5 ns per row.
    state.counters["ns_per_row"] = benchmark::Counter(
        static_cast<double>(kRows) * 1e-9,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_qualification_expr(benchmark::State &state)
{
    AdfControlBlock &cb = bench_support::facility().cb;
    const std::vector<unsigned char> &rows = qual_rows();
    unsigned char consts[64] = {};
    // Constant layout at base 2: kLo at 0, kHi at 8, and the varchar "abc" with its count at 16
    // and its bytes at 18.
    std::memcpy(consts, &kLo, 4);
    std::memcpy(consts + 8, &kHi, 4);
    const uint16_t three = 3;
    std::memcpy(consts + 16, &three, 2);
    std::memcpy(consts + 18, "abc", 3);
    Expr e(cb);
    // The varchar operand lengths include the 2-byte count: 10 for the 8-byte column and 5 for
    // "abc".
    const ExprOperand a = opnd(4, 30, kRowBase, 0), v = opnd(10, 21, kRowBase, 4),
                      lo = opnd(4, 30, kConstBase, 0), hi = opnd(4, 30, kConstBase, 8),
                      word = opnd(5, 21, kConstBase, 16);
    // Each comparison is followed by an exit unless it is true, so a row stops at its first failed
    // test. The loop counts a row as a hit only when run returns 1.
    e.add(kI4Ge, {a, lo});
    e.add(ADE_EXIT_UNLESS_TRUE, {});
    e.add(kI4Le, {a, hi});
    e.add(ADE_EXIT_UNLESS_TRUE, {});
    e.add(kVchEq, {v, word});
    e.add(ADE_EXIT_UNLESS_TRUE, {});
    e.finish();
    // The constants base is set after finish and is never changed; only the row base moves during
    // the loop.
    e.bases[kConstBase] = consts;
    // The expected count comes from the plain loop before timing starts, and is checked against
    // the hits of the last iteration.
    const int64_t want = plain_qualification(rows);
    int64_t hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (size_t i = 0; i < kRows; ++i) {
            e.bases[kRowBase] = const_cast<unsigned char *>(rows.data() + i * kQualStride);
            hits += e.run(ADE_SEG_MAIN) == 1;
        }
        benchmark::DoNotOptimize(hits);
    }
    if (hits != want) state.SkipWithError("the expression and the plain loop disagree");
    state.counters["hits"] = static_cast<double>(hits);
    state.counters["ns_per_row"] = benchmark::Counter(
        static_cast<double>(kRows) * 1e-9,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// ---- The aggregates -----------------------------------------------------------------

// Row: nullable int4 at 0 (null byte at 4), nullable int8 at 8 (null byte
// at 16), nullable float8 at 24 (null byte at 32): the builder wants
// float and integer operands on their own alignment.  About one row in eight
// is NULL in each column.
constexpr size_t kAggStride = 40;

const std::vector<unsigned char> &agg_rows()
{
    static const std::vector<unsigned char> rows = [] {
        std::vector<unsigned char> r(kRows * kAggStride, 0);
        uint64_t seed = 0x2545F4914F6CDD1Du;
        for (size_t i = 0; i < kRows; ++i) {
            seed = seed * 6364136223846793005u + 1442695040888963407u;
            unsigned char *p = r.data() + i * kAggStride;
            // The int4 values lie in -1,000,000 to 1,000,000, and the int8 values in -50,000 to
            // 49,999.
            const int32_t b = static_cast<int32_t>((seed >> 32) % 2000001) - 1000000;
            const int64_t s = static_cast<int64_t>((seed >> 16) % 100000) - 50000;
            // Each float8 is a multiple of 1/16 below 625. Any sum of up to 10,000,000 of them is
            // below 2^53 sixteenths, so every partial sum is exact in a double whatever the order
            // of addition.
            const double f = static_cast<double>((seed >> 40) % 10000) / 16.0;
            std::memcpy(p, &b, 4);
            // Three separate bit triples of the seed each set one null byte, each with a
            // one-in-eight chance.
            p[4] = ((seed >> 3) & 7) == 0;
            std::memcpy(p + 8, &s, 8);
            p[16] = ((seed >> 6) & 7) == 0;
            std::memcpy(p + 24, &f, 8);
            p[32] = ((seed >> 9) & 7) == 0;
        }
        return r;
    }();
    return rows;
}

enum Agg { kAggCount, kAggSum, kAggAvg, kAggMin, kAggMax };

struct Answer {
    int64_t i = 0;
    double f = 0;
    bool null = true;
    // Compares exactly, field by field. Both sides must therefore agree on i, f and null, with f
    // forced to 0 when the answer is null.
    bool operator==(const Answer &o) const { return i == o.i && f == o.f && null == o.null; }
};

// Computes each aggregate directly and shapes the answer as the expression path reads it: a count
// is never null, and the others are null when no row is non-null.
Answer plain_aggregate(Agg which, const std::vector<unsigned char> &rows)
{
    const unsigned char *r = rows.data();
    Answer out;
    switch (which) {
        case kAggCount: {
            int32_t n = 0;
            // Counts rows whose int4 null byte is zero, so a NULL int4 is not counted.
            for (size_t i = 0; i < kRows; ++i) n += r[i * kAggStride + 4] == 0;
            out.i = n;
            out.null = false;
            break;
        }
        case kAggSum: {
            int64_t sum = 0;
            bool any = false;
            for (size_t i = 0; i < kRows; ++i) {
                const unsigned char *p = r + i * kAggStride;
                if (p[16]) continue;
                int64_t v;
                std::memcpy(&v, p + 8, 8);
                sum += v;
                any = true;
            }
            out.i = sum;
            out.null = !any;
            break;
        }
        case kAggAvg: {
            double sum = 0;
            int32_t n = 0;
            for (size_t i = 0; i < kRows; ++i) {
                const unsigned char *p = r + i * kAggStride;
                if (p[32]) continue;
                double v;
                std::memcpy(&v, p + 24, 8);
                sum += v;
                ++n;
            }
            // With no non-null row, the average is left at 0 and marked null.
            out.f = n ? sum / n : 0;
            out.null = n == 0;
            break;
        }
        case kAggMin:
        case kAggMax: {
            int32_t m = 0;
            bool any = false;
            for (size_t i = 0; i < kRows; ++i) {
                const unsigned char *p = r + i * kAggStride;
                if (p[4]) continue;
                int32_t v;
                std::memcpy(&v, p, 4);
                // The first non-null value seeds m, so an all-positive or all-negative column
                // still gives the right extreme.
                if (!any || (which == kAggMin ? v < m : v > m)) m = v;
                any = true;
            }
            out.i = m;
            out.null = !any;
            break;
        }
    }
    return out;
}

void BM_aggregate_plain(benchmark::State &state)
{
    const Agg which = static_cast<Agg>(state.range(0));
    const std::vector<unsigned char> &rows = agg_rows();
    Answer a;
    for (auto _ : state) {
        a = plain_aggregate(which, rows);
        benchmark::DoNotOptimize(a);
    }
    state.counters["ns_per_row"] = benchmark::Counter(
        static_cast<double>(kRows) * 1e-9,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_aggregate_expr(benchmark::State &state)
{
    const Agg which = static_cast<Agg>(state.range(0));
    AdfControlBlock &cb = bench_support::facility().cb;
    const std::vector<unsigned char> &rows = agg_rows();

    // The starting values at base 2 offset 0, the accumulators at offset 64.
    unsigned char work[128] = {};
    // The accumulators sit at base 2 offset 64 and are read back through acc. For example, the sum
    // at offset 72 is acc + 8, with its null byte at acc + 16.
    unsigned char *start = work, *acc = work + 64;
    start[12] = 1;  // a NULL int8 sum (null byte at 8)
    start[36] = 1;  // a NULL int4 minimum or maximum (null byte at 4)
    Expr e(cb);
    // Each column operand's length includes its trailing null byte: 5 for the int4, and 9 for the
    // int8 and float8 columns.
    const ExprOperand col_i4 = opnd(5, -30, kRowBase, 0), col_i8 = opnd(9, -30, kRowBase, 8),
                      col_f8 = opnd(9, -31, kRowBase, 24);
    const ExprOperand count = opnd(4, 30, kConstBase, 64), sum = opnd(9, -30, kConstBase, 72),
                      fsum = opnd(8, 31, kConstBase, 88), fcount = opnd(4, 30, kConstBase, 96),
                      mm = opnd(5, -30, kConstBase, 104), avg = opnd(9, -31, kConstBase, 112);
    // Every case copies its starting value in the init segment and accumulates in the main
    // segment. Only the average adds a finish step, which turns the float sum and the count into
    // the average at offset 112.
    switch (which) {
        case kAggCount:
            e.add(ADE_COPY, {count, opnd(4, 30, kConstBase, 0)}, ADE_SEG_INIT);
            e.add(kCount, {count, col_i4});
            break;
        case kAggSum:
            e.add(ADE_COPY, {sum, opnd(9, -30, kConstBase, 4)}, ADE_SEG_INIT);
            e.add(kSumI, {sum, col_i8});
            break;
        case kAggAvg:
            e.add(ADE_COPY, {fsum, opnd(8, 31, kConstBase, 16)}, ADE_SEG_INIT);
            e.add(ADE_COPY, {fcount, opnd(4, 30, kConstBase, 24)}, ADE_SEG_INIT);
            e.add(kAvgF, {fsum, col_f8, fcount});
            e.add(ADE_AVERAGE_NULL, {avg, fsum, fcount}, ADE_SEG_FINIT);
            break;
        case kAggMin:
        case kAggMax:
            e.add(ADE_COPY, {mm, opnd(5, -30, kConstBase, 32)}, ADE_SEG_INIT);
            e.add(which == kAggMin ? kMinI : kMaxI, {mm, col_i4});
            break;
    }
    e.finish();
    e.bases[kConstBase] = work;
    Answer got;
    bool failed = false;
    for (auto _ : state) {
        // Filling the accumulators with 0xEE before each pass means the answer can come only from
        // what the init segment and the rows write, not from an earlier iteration.
        std::memset(acc, 0xEE, 64);
        // Runs the segments in order, init once, main per row, finish once. Any run that returns
        // -1 marks the whole benchmark as failed.
        failed |= e.run(ADE_SEG_INIT) < 0;
        for (size_t i = 0; i < kRows; ++i) {
            e.bases[kRowBase] = const_cast<unsigned char *>(rows.data() + i * kAggStride);
            failed |= e.run(ADE_SEG_MAIN) < 0;
        }
        failed |= e.run(ADE_SEG_FINIT) < 0;
        benchmark::DoNotOptimize(work);
    }
    // The answer is read from the accumulators after the last iteration. The offsets are relative
    // to acc, matching the operand offsets minus 64.
    switch (which) {
        case kAggCount: {
            int32_t n;
            std::memcpy(&n, acc, 4);
            got.i = n;
            got.null = false;
            break;
        }
        case kAggSum:
            std::memcpy(&got.i, acc + 8, 8);
            got.null = acc[16] != 0;
            break;
        case kAggAvg:
            std::memcpy(&got.f, acc + 48, 8);
            got.null = acc[56] != 0;
            // Zeroing f on a null average matches the plain loop, so the exact comparison holds.
            if (got.null) got.f = 0;
            break;
        case kAggMin:
        case kAggMax: {
            int32_t m;
            std::memcpy(&m, acc + 40, 4);
            got.i = m;
            got.null = acc[44] != 0;
            break;
        }
    }
    // A failed run is reported before the comparison, since its accumulators would not be
    // meaningful.
    if (failed)
        state.SkipWithError("a run failed");
    else if (!(got == plain_aggregate(which, rows)))
        state.SkipWithError("the expression and the plain loop disagree");
    state.counters["ns_per_row"] = benchmark::Counter(
        static_cast<double>(kRows) * 1e-9,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_qualification_plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_qualification_expr)->Unit(benchmark::kMillisecond);
// Arguments 0 to 4 follow the order of the Agg enum: count, sum, avg, min, max.
BENCHMARK(BM_aggregate_plain)
    ->ArgName("count_sum_avg_min_max")
    ->DenseRange(0, 4)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_aggregate_expr)
    ->ArgName("count_sum_avg_min_max")
    ->DenseRange(0, 4)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
