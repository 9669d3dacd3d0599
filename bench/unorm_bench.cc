// Normalisation and UTF-8 conversion of 10,000 nvarchar values under the
// `ducet` table: already composed Latin/Greek text and decomposed text,
// through adu_unorm (composed and decomposed form) and
// adu_nvchr_fromutf8 / adu_nvchr_toutf8, side by side with ICU's
// unorm2_normalize, u_strFromUTF8 and u_strToUTF8 (speed only).
#include <benchmark/benchmark.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "adf.h"
#include "adgstartup.h"
#include "aduucol.h"
#include "aduucore.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Four forms of the same 10,000 strings: nvarchar values for the adu normalisation and toutf8
// calls, UChar vectors and plain UTF-8 for ICU, and UTF-8 varchar values for adu_nvchr_fromutf8;
// index i is the same string in every vector.
struct Data {
    std::vector<Bytes> composed, decomposed;  // nvarchar values
    std::vector<std::vector<UChar>> ucomposed, udecomposed;
    std::vector<Bytes> utf8;  // varchar values
    std::vector<std::string> utf8_plain;
};

// Lays out a count of code units, not bytes, then the units: 5 units make a 12-byte value.
Bytes nvarchar(const std::vector<uint16_t> &u)
{
    Bytes b(2 + 2 * u.size());
    const uint16_t n = static_cast<uint16_t>(u.size());
    std::memcpy(b.data(), &n, 2);
    std::memcpy(b.data() + 2, u.data(), 2 * u.size());
    return b;
}

const Data &data()
{
    // Built once, the first time any benchmark asks, from a fixed-seed generator over 20 letters
    // with lengths 8 to 40.
    static const Data d = [] {
        const uint16_t letters[] = {'a',   'b',   'c',   'e',   'n',   'o',  's',
                                    't',   ' ',   0xE9,  0xE8,  0xF6,  0xE7, 0x3B1,
                                    0x3B2, 0x3B5, 0x3BF, 0x3C9, 0x3AC, 0x3CC};
        Data r;
        std::mt19937 gen(20261214);
        std::uniform_int_distribution<size_t> len(8, 40), pick(0, std::size(letters) - 1);
        // err is shared by every ICU call below and checked once after the loop; ICU calls do
        // nothing when handed a code already in failure, so any failure still ends in abort.
        UErrorCode err = U_ZERO_ERROR;
        const UNormalizer2 *nfd = unorm2_getNFDInstance(&err);
        for (int i = 0; i < 10000; ++i) {
            std::vector<uint16_t> u(len(gen));
            for (uint16_t &x : u) x = letters[pick(gen)];
            // Room for four units per input unit plus four; the resize below trims it to the real
            // length n.
            std::vector<UChar> dec(4 * u.size() + 4);
            const int32_t n = unorm2_normalize(nfd, reinterpret_cast<const UChar *>(u.data()),
                                               static_cast<int32_t>(u.size()), dec.data(),
                                               static_cast<int32_t>(dec.size()), &err);
            dec.resize(static_cast<size_t>(n));
            // Copied to uint16_t for the nvarchar value, while dec itself goes to the ICU list.
            std::vector<uint16_t> du(dec.begin(), dec.end());
            r.composed.push_back(nvarchar(u));
            r.decomposed.push_back(nvarchar(du));
            r.ucomposed.emplace_back(u.begin(), u.end());
            r.udecomposed.push_back(dec);
            // 256 bytes is ample: every letter here is below 0x800, so each takes at most two
            // UTF-8 bytes and 40 units need at most 80.
            char buf[256];
            int32_t blen = 0;
            u_strToUTF8(buf, sizeof buf, &blen, reinterpret_cast<const UChar *>(u.data()),
                        static_cast<int32_t>(u.size()), &err);
            r.utf8_plain.emplace_back(buf, static_cast<size_t>(blen));
            Bytes v(2 + static_cast<size_t>(blen));
            const uint16_t c = static_cast<uint16_t>(blen);
            std::memcpy(v.data(), &c, 2);
            std::memcpy(v.data() + 2, buf, static_cast<size_t>(blen));
            r.utf8.push_back(v);
        }
        if (U_FAILURE(err)) std::abort();
        return r;
    }();
    return d;
}

struct Session {
    AdfControlBlock cb{};
    UnicodeCollationTable *table = nullptr;
    Session()
    {
        if (aduucolinit("ducet", &table, nullptr) != 0 || !table) {
            std::fprintf(stderr, "unorm_bench: the ducet table cannot be loaded\n");
            std::abort();
        }
        cb.unicode_collation = table;
        cb.string_truncation = ADF_TRUNC_ERROR;
    }
};

Session &session()
{
    static Session s;
    return s;
}

void run_unorm(benchmark::State &state, const std::vector<Bytes> &in, int16_t form)
{
    Session &s = session();
    // normal_form lives in the shared session, so each run sets it before its loop; form 1 goes
    // with the NFC benchmarks and 0 with the NFD ones.
    s.cb.normal_form = form;
    // Room for 200 code units after the count, well over the 40-unit inputs.
    Bytes out(2 + 2 * 200);
    for (auto _ : state) {
        for (const Bytes &b : in) {
            // src and dst are rebuilt per value, so each call starts with the full output room.
            DataValue src{
                const_cast<unsigned char *>(b.data()), static_cast<int32_t>(b.size()), 27, 0, 0, 0};
            DataValue dst{out.data(), static_cast<int32_t>(out.size()), 27, 0, 0, 0};
            // Any nonzero status aborts the whole run instead of being timed.
            if (adu_unorm(&s.cb, &src, &dst)) std::abort();
        }
        // Runs once per pass, after all 10,000 values.
        benchmark::DoNotOptimize(out.data());
    }
}

void run_icu(benchmark::State &state, const std::vector<std::vector<UChar>> &in, bool nfc)
{
    UErrorCode err = U_ZERO_ERROR;
    // Checked only after all passes; a failure here or in any normalize call ends in abort.
    const UNormalizer2 *n = nfc ? unorm2_getNFCInstance(&err) : unorm2_getNFDInstance(&err);
    std::vector<UChar> out(200);
    for (auto _ : state) {
        for (const auto &u : in) {
            const int32_t len =
                unorm2_normalize(n, u.data(), static_cast<int32_t>(u.size()), out.data(),
                                 static_cast<int32_t>(out.size()), &err);
            benchmark::DoNotOptimize(len);
        }
    }
    if (U_FAILURE(err)) std::abort();
}

void BM_unorm_nfc_normal(benchmark::State &st) { run_unorm(st, data().composed, 1); }
void BM_icu_nfc_normal(benchmark::State &st) { run_icu(st, data().ucomposed, true); }
// Decomposed input to NFC exercises composition; nfd_normal feeds already-decomposed text and
// nfd_composed the composed text.
void BM_unorm_nfc_decomposed(benchmark::State &st) { run_unorm(st, data().decomposed, 1); }
void BM_icu_nfc_decomposed(benchmark::State &st) { run_icu(st, data().udecomposed, true); }
void BM_unorm_nfd_normal(benchmark::State &st) { run_unorm(st, data().decomposed, 0); }
void BM_icu_nfd_normal(benchmark::State &st) { run_icu(st, data().udecomposed, false); }
void BM_unorm_nfd_composed(benchmark::State &st) { run_unorm(st, data().composed, 0); }
void BM_icu_nfd_composed(benchmark::State &st) { run_icu(st, data().ucomposed, false); }

void BM_fromutf8(benchmark::State &state)
{
    Session &s = session();
    // Set again here because run_unorm may have left 0 in the shared control block.
    s.cb.normal_form = 1;
    // Each UTF-8 value came from at most 40 units, so 200 units of room is ample.
    Bytes out(2 + 2 * 200);
    for (auto _ : state) {
        for (const Bytes &b : data().utf8) {
            DataValue src{
                const_cast<unsigned char *>(b.data()), static_cast<int32_t>(b.size()), 21, 0, 0, 0};
            DataValue dst{out.data(), static_cast<int32_t>(out.size()), 27, 0, 0, 0};
            if (adu_nvchr_fromutf8(&s.cb, &src, &dst)) std::abort();
        }
    }
}

void BM_icu_fromutf8(benchmark::State &state)
{
    std::vector<UChar> out(200);
    UErrorCode err = U_ZERO_ERROR;
    for (auto _ : state) {
        for (const std::string &b : data().utf8_plain) {
            int32_t n = 0;
            // 200 is the capacity in UChar units; each input converts back to at most 40.
            u_strFromUTF8(out.data(), 200, &n, b.data(), static_cast<int32_t>(b.size()), &err);
            benchmark::DoNotOptimize(n);
        }
    }
}

void BM_toutf8(benchmark::State &state)
{
    Session &s = session();
    s.cb.normal_form = 1;
    // 2 count bytes and 400 bytes of text; 40 units need at most 80 UTF-8 bytes here.
    Bytes out(2 + 400);
    for (auto _ : state) {
        for (const Bytes &b : data().composed) {
            DataValue src{
                const_cast<unsigned char *>(b.data()), static_cast<int32_t>(b.size()), 27, 0, 0, 0};
            DataValue dst{out.data(), static_cast<int32_t>(out.size()), 21, 0, 0, 0};
            if (adu_nvchr_toutf8(&s.cb, &src, &dst)) std::abort();
        }
    }
}

void BM_icu_toutf8(benchmark::State &state)
{
    char out[400];
    UErrorCode err = U_ZERO_ERROR;
    for (auto _ : state) {
        for (const auto &u : data().ucomposed) {
            int32_t n = 0;
            // sizeof out is 400 bytes, the same text room adu_nvchr_toutf8 gets after its count.
            u_strToUTF8(out, sizeof out, &n, u.data(), static_cast<int32_t>(u.size()), &err);
            benchmark::DoNotOptimize(n);
        }
    }
}

BENCHMARK(BM_unorm_nfc_normal);
BENCHMARK(BM_icu_nfc_normal);
BENCHMARK(BM_unorm_nfc_decomposed);
BENCHMARK(BM_icu_nfc_decomposed);
BENCHMARK(BM_unorm_nfd_normal);
BENCHMARK(BM_icu_nfd_normal);
BENCHMARK(BM_unorm_nfd_composed);
BENCHMARK(BM_icu_nfd_composed);
BENCHMARK(BM_fromutf8);
BENCHMARK(BM_icu_fromutf8);
BENCHMARK(BM_toutf8);
BENCHMARK(BM_icu_toutf8);

}  // namespace

BENCHMARK_MAIN();
