// UTF-8 <-> UTF-16 conversion over 1 MiB of ASCII and of mixed Latin, Greek
// and CJK text, against ICU (u_strFromUTF8, u_strToUTF8) and glibc iconv;
// the composed-form check on composed text against ICU's quick check
// (unorm2_spanQuickCheckYes).
#include <benchmark/benchmark.h>
#include <iconv.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <string>
#include <vector>

#include "cm.h"
#include "cmucs2.h"

namespace {

// Upper bound on the size of each test text.
constexpr size_t kSize = 1 << 20;

std::string make_utf8(bool ascii)
{
    // Repeated whole, so the text ends on a piece boundary and never splits a multi-byte sequence.
    const std::string piece =
        ascii ? std::string("The quick brown fox jumps over the lazy dog 0123456789. ")
              : std::string(
                    "Stra\xC3\x9F"
                    "e caf\xC3\xA9 \xCE\xB1\xCE\xB2\xCE\xB3 "
                    "\xCE\xBA\xCF\x8C\xCF\x83\xCE\xBC\xCE\xBF\xCF\x82 "
                    "\xE4\xB8\xAD\xE6\x96\x87\xE6\x96\x87\xE6\x9C\xAC \xE6\xBC\xA2\xE5\xAD\x97 ");
    std::string s;
    while (s.size() + piece.size() <= kSize) s += piece;
    // Stops before the next piece would pass kSize. The ASCII piece is 56 bytes, so it repeats
    // 18724 times, giving 1048544 bytes.
    return s;
}

const std::string &text(bool ascii)
{
    // Both texts are built on the first call and shared by every benchmark after it.
    static const std::string a = make_utf8(true), m = make_utf8(false);
    return ascii ? a : m;
}

std::u16string to_utf16(const std::string &u8)
{
    // UTF-16 never needs more units than the UTF-8 form has bytes, so u8.size() units are enough;
    // n then gives the real length.
    std::u16string out(u8.size(), u'\0');
    int32_t n = 0;
    UErrorCode err = U_ZERO_ERROR;
    u_strFromUTF8(reinterpret_cast<UChar *>(out.data()), static_cast<int32_t>(out.size()), &n,
                  u8.data(), static_cast<int32_t>(u8.size()), &err);
    out.resize(static_cast<size_t>(n));
    return out;
}

// ---- UTF-8 to UTF-16 ----

void Utf8ToUtf16_Ours(benchmark::State &st)
{
    // range(0) picks the text: nonzero means ASCII.
    const std::string &in = text(st.range(0));
    // Each input byte yields at most one two-byte unit, so twice the input plus slack is enough.
    std::vector<u_char> out(in.size() * 2 + 8);
    CM_CONV_BLOCK b{};
    for (auto _ : st) {
        // Both cursors are set afresh each pass, since the call takes them by address.
        const u_char *s = reinterpret_cast<const u_char *>(in.data());
        u_char *d = out.data();
        int32_t r = CM_UTF8_to_UCS2_LE(&b, 3, &s, s + in.size(), &d, out.data() + out.size());
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(d);
    }
    // Throughput counts input bytes on every side, so the three rates compare.
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * in.size()));
}

void Utf8ToUtf16_Icu(benchmark::State &st)
{
    const std::string &in = text(st.range(0));
    // Counted in UTF-16 units: at most one per input byte.
    std::vector<UChar> out(in.size() + 4);
    for (auto _ : st) {
        int32_t n = 0;
        UErrorCode err = U_ZERO_ERROR;
        u_strFromUTF8(out.data(), static_cast<int32_t>(out.size()), &n, in.data(),
                      static_cast<int32_t>(in.size()), &err);
        benchmark::DoNotOptimize(n);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * in.size()));
}

void Utf8ToUtf16_Iconv(benchmark::State &st)
{
    const std::string &in = text(st.range(0));
    std::vector<char> out(in.size() * 2 + 8);
    // Opened once, outside the timed loop; the names are glibc's encoding names.
    iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    for (auto _ : st) {
        char *ip = const_cast<char *>(in.data());
        size_t il = in.size();
        char *op = out.data();
        size_t ol = out.size();
        // Null arguments reset the converter's shift state before each pass.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // iconv advances ip and op and shrinks il and ol, which is why all four are set again each
        // pass.
        size_t r = iconv(cd, &ip, &il, &op, &ol);
        benchmark::DoNotOptimize(r);
    }
    iconv_close(cd);
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * in.size()));
}

// ---- UTF-16 to UTF-8 ----

void Utf16ToUtf8_Ours(benchmark::State &st)
{
    // Converted once with ICU, outside the loop, so all three sides start from the same UTF-16
    // text.
    const std::u16string in = to_utf16(text(st.range(0)));
    // At most three UTF-8 bytes per UTF-16 unit; a surrogate pair needs four for two units. Three
    // times the input plus slack is therefore enough.
    std::vector<u_char> out(in.size() * 3 + 8);
    CM_CONV_BLOCK b{};
    for (auto _ : st) {
        const u_char *s = reinterpret_cast<const u_char *>(in.data());
        u_char *d = out.data();
        // The input end is in bytes, two per unit.
        int32_t r = CM_UCS2_LE_to_UTF8(&b, 3, &s, s + in.size() * 2, &d, out.data() + out.size());
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(d);
    }
    // Input bytes are units times two.
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * in.size() * 2));
}

void Utf16ToUtf8_Icu(benchmark::State &st)
{
    const std::u16string in = to_utf16(text(st.range(0)));
    std::vector<char> out(in.size() * 3 + 8);
    for (auto _ : st) {
        int32_t n = 0;
        UErrorCode err = U_ZERO_ERROR;
        u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &n,
                    reinterpret_cast<const UChar *>(in.data()), static_cast<int32_t>(in.size()),
                    &err);
        benchmark::DoNotOptimize(n);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * in.size() * 2));
}

void Utf16ToUtf8_Iconv(benchmark::State &st)
{
    const std::u16string in = to_utf16(text(st.range(0)));
    std::vector<char> out(in.size() * 3 + 8);
    iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
    for (auto _ : st) {
        char *ip = reinterpret_cast<char *>(const_cast<char16_t *>(in.data()));
        size_t il = in.size() * 2;
        char *op = out.data();
        size_t ol = out.size();
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        size_t r = iconv(cd, &ip, &il, &op, &ol);
        benchmark::DoNotOptimize(r);
    }
    iconv_close(cd);
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * in.size() * 2));
}

// ---- composed-form check ----

void CheckNfc_Ours(benchmark::State &st)
{
    const std::u16string in = to_utf16(text(st.range(0)));
    auto *p = reinterpret_cast<const uint16_t *>(in.data());
    for (auto _ : st) {
        // The returned pointer is kept live so the scan is not dropped.
        const uint16_t *r = CM_UCS2_LE_chkNFC(p, p + in.size());
        benchmark::DoNotOptimize(r);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * in.size() * 2));
}

void CheckNfc_Icu(benchmark::State &st)
{
    const std::u16string in = to_utf16(text(st.range(0)));
    UErrorCode err = U_ZERO_ERROR;
    // Fetched once; ICU owns this instance, so it is not released here.
    const UNormalizer2 *nfc = unorm2_getNFCInstance(&err);
    for (auto _ : st) {
        // Reset each pass, since ICU calls do nothing when err already holds a failure.
        err = U_ZERO_ERROR;
        // Returns the length of the leading span that passes the quick check. That count is what
        // this side produces in place of a pointer.
        int32_t n = unorm2_spanQuickCheckYes(nfc, reinterpret_cast<const UChar *>(in.data()),
                                             static_cast<int32_t>(in.size()), &err);
        benchmark::DoNotOptimize(n);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * in.size() * 2));
}

void CheckUtf8Nfc_Ours(benchmark::State &st)
{
    const std::string &in = text(st.range(0));
    auto *p = reinterpret_cast<const u_char *>(in.data());
    for (auto _ : st) {
        // Scans the UTF-8 text directly; no ICU counterpart is registered for it.
        const u_char *r = CM_UTF8_chkNormal(p, p + in.size());
        benchmark::DoNotOptimize(r);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * in.size()));
}

}  // namespace

// Argument 1: ASCII text; 0: Latin, Greek and CJK.
BENCHMARK(Utf8ToUtf16_Ours)->Arg(1)->Arg(0);
BENCHMARK(Utf8ToUtf16_Icu)->Arg(1)->Arg(0);
BENCHMARK(Utf8ToUtf16_Iconv)->Arg(1)->Arg(0);
BENCHMARK(Utf16ToUtf8_Ours)->Arg(1)->Arg(0);
BENCHMARK(Utf16ToUtf8_Icu)->Arg(1)->Arg(0);
BENCHMARK(Utf16ToUtf8_Iconv)->Arg(1)->Arg(0);
BENCHMARK(CheckNfc_Ours)->Arg(1)->Arg(0);
BENCHMARK(CheckNfc_Icu)->Arg(1)->Arg(0);
BENCHMARK(CheckUtf8Nfc_Ours)->Arg(1)->Arg(0);

BENCHMARK_MAIN();
