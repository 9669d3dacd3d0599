// Hangul syllables in the normal forms and in collation: the syllables are
// decomposed and composed by arithmetic in national and UTF-8 values,
// checked against Unicode's NormalizationTest.txt and ICU (an oracle
// only); a composed and a decomposed Korean text key alike; and the
// normaliser and the composed-character reader take values at odd
// addresses.

#include <gtest/gtest.h>
#include <unicode/ucol.h>
#include <unicode/unorm2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "adf.h"
#include "adfint.h"
#include "adgstartup.h"
#include "aduucol.h"
#include "aduucore.h"
#include "string_fixture.h"

namespace {

using adu_test::Value;

std::u16string units_of(const Value &v)
{
    std::u16string s;
    const size_t from = v.dv.db_datatype == 27 ? 2 : 0;
    const size_t n = v.dv.db_datatype == 27 ? v.count() : v.bytes.size() / 2;
    for (size_t i = 0; i < n; ++i)
        s.push_back(
            static_cast<char16_t>(v.bytes[from + 2 * i] | (v.bytes[from + 2 * i + 1] << 8)));
    return s;
}

std::string utf8_of(const std::u16string &s)
{
    std::string out;
    for (char16_t c : s) {
        const uint32_t u = c;
        if (u < 0x80) {
            out += static_cast<char>(u);
        } else if (u < 0x800) {
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out;
}

std::u16string icu_form(const std::u16string &s, bool composed)
{
    UErrorCode err = U_ZERO_ERROR;
    const UNormalizer2 *n = composed ? unorm2_getNFCInstance(&err) : unorm2_getNFDInstance(&err);
    std::vector<UChar> out(s.size() * 4 + 8);
    const int32_t len = unorm2_normalize(n, reinterpret_cast<const UChar *>(s.data()),
                                         static_cast<int32_t>(s.size()), out.data(),
                                         static_cast<int32_t>(out.size()), &err);
    EXPECT_TRUE(U_SUCCESS(err));
    return std::u16string(reinterpret_cast<const char16_t *>(out.data()), static_cast<size_t>(len));
}

bool hangul(char16_t u) { return (u >= 0xAC00 && u <= 0xD7A3) || (u >= 0x1100 && u <= 0x11FF); }

std::string hex(const std::u16string &s)
{
    std::string out;
    char b[8];
    for (char16_t c : s) {
        std::snprintf(b, sizeof b, "%04X ", static_cast<unsigned>(c));
        out += b;
    }
    return out;
}

class HangulTest : public adu_test::StringTest {
protected:
    void SetUp() override
    {
        StringTest::SetUp();
        const char *old = std::getenv("QX_COLLATION_DIR");
        had_ = old != nullptr;
        saved_dir_ = old ? old : "";
        setenv("QX_COLLATION_DIR", KPLOAD_COLLATION_BUILD_DIR, 1);
        ASSERT_EQ(aduucolinit("ducet", &table_, nullptr), 0);
        ASSERT_NE(table_, nullptr);
        cb_.unicode_collation = table_;
        cb_.normal_form = 1;
        cb_.string_truncation = ADF_TRUNC_ERROR;
        cb_.err_block.msg_buffer = msg_;
        cb_.err_block.msg_buffer_length = sizeof msg_;
        ADU_mo_unorm_paranoid = 0;
    }
    void TearDown() override
    {
        ADU_mo_unorm_paranoid = 0;
        aduucolterm(&table_);
        if (had_)
            setenv("QX_COLLATION_DIR", saved_dir_.c_str(), 1);
        else
            unsetenv("QX_COLLATION_DIR");
        StringTest::TearDown();
    }
    // adu_unorm of an nvarchar into an nvarchar of cap units, in the
    // composed (form 1) or decomposed (form 0) form.
    int32_t unorm(std::u16string_view in, int16_t form, int32_t cap, std::u16string *out)
    {
        cb_.normal_form = form;
        Value s = adu_test::nvarchar(in);
        Value t = adu_test::nvarchar(u"", cap);
        cb_.err_block.err_code = 0;
        const int32_t rc = adu_unorm(&cb_, s.get(), t.get());
        *out = units_of(t);
        return rc;
    }
    // adu_utf8_unorm of a varchar into a varchar of cap bytes.
    int32_t utf8_unorm(const std::string &in, int32_t cap, std::string *out)
    {
        Value s = adu_test::varying(21, in);
        Value t = adu_test::varying(21, "", cap);
        cb_.err_block.err_code = 0;
        const int32_t rc = adu_utf8_unorm(&cb_, s.get(), t.get());
        *out = t.counted();
        return rc;
    }
    int32_t compare(const std::u16string &a, const std::u16string &b)
    {
        int32_t r = 0;
        const auto *pa = reinterpret_cast<const uint16_t *>(a.data());
        const auto *pb = reinterpret_cast<const uint16_t *>(b.data());
        EXPECT_EQ(aduucmp(&cb_, 0, pa, pa + a.size(), pb, pb + b.size(), &r, 1), 0);
        return r < 0 ? -1 : r > 0 ? 1 : 0;
    }
    std::string msg() const
    {
        return std::string(msg_, static_cast<size_t>(cb_.err_block.msg_length));
    }
    UnicodeCollationTable *table_ = nullptr;
    char msg_[512] = {};
    bool had_ = false;
    std::string saved_dir_;
};

// Worked cases of the syllable arithmetic, each in both forms and, for the
// composed form, in UTF-8 too.
TEST_F(HangulTest, SyllablesDecomposeAndCompose)
{
    struct Case {
        std::u16string in, nfc, nfd;
    } cases[] = {
        {u"\uAC00", u"\uAC00", u"\u1100\u1161"},                    // first syllable, no T
        {u"\uAC01", u"\uAC01", u"\u1100\u1161\u11A8"},              // with the first T
        {u"\uD7A3", u"\uD7A3", u"\u1112\u1175\u11C2"},              // last syllable
        {u"\u1100\u1161", u"\uAC00", u"\u1100\u1161"},              // L V
        {u"\u1100\u1161\u11A8", u"\uAC01", u"\u1100\u1161\u11A8"},  // L V T
        {u"\uAC00\u11A8", u"\uAC01", u"\u1100\u1161\u11A8"},        // LV T
        {u"\u1112\u1175\u11C2", u"\uD7A3", u"\u1112\u1175\u11C2"},  // last L, V, T
        // An LVT syllable takes no further T; a T alone stays a jamo.
        {u"\uAC01\u11A8", u"\uAC01\u11A8", u"\u1100\u1161\u11A8\u11A8"},
        {u"\u11A8\u1161", u"\u11A8\u1161", u"\u11A8\u1161"},
        // 0x11A7 is the T base, no trailing consonant; 0x11C3 is past the last.
        {u"\uAC00\u11A7", u"\uAC00\u11A7", u"\u1100\u1161\u11A7"},
        {u"\uAC00\u11C3", u"\uAC00\u11C3", u"\u1100\u1161\u11C3"},
        // 0x1113 is past the last L; 0x1176 past the last V.
        {u"\u1113\u1161", u"\u1113\u1161", u"\u1113\u1161"},
        {u"\u1100\u1176", u"\u1100\u1176", u"\u1100\u1176"},
        // A mark between the jamo blocks the composition.
        {u"\u1100\u0301\u1161", u"\u1100\u0301\u1161", u"\u1100\u0301\u1161"},
        {u"\uAC00\u0301\u11A8", u"\uAC00\u0301\u11A8", u"\u1100\u1161\u0301\u11A8"},
        // Marks after a syllable are ordered by class after its last jamo.
        {u"\uAC01\u0301\u0323", u"\uAC01\u0323\u0301", u"\u1100\u1161\u11A8\u0323\u0301"},
        // Two leading consonants: only the second one takes the vowel.
        {u"\u1100\u1100\u1161\u11A8", u"\u1100\uAC01", u"\u1100\u1100\u1161\u11A8"},
        // Korean next to text that composes by the table.
        {u"e\u0301\u1100\u1161x", u"\u00E9\uAC00x", u"e\u0301\u1100\u1161x"},
        {u"\u1100\u1161\u1100\u1161\u11AB", u"\uAC00\uAC04", u"\u1100\u1161\u1100\u1161\u11AB"},
    };
    for (const Case &c : cases) {
        std::u16string out;
        ASSERT_EQ(unorm(c.in, 1, 20, &out), 0) << hex(c.in) << msg();
        EXPECT_EQ(hex(out), hex(c.nfc)) << "NFC of " << hex(c.in);
        ASSERT_EQ(unorm(c.in, 0, 20, &out), 0) << hex(c.in) << msg();
        EXPECT_EQ(hex(out), hex(c.nfd)) << "NFD of " << hex(c.in);
        std::string u8;
        ASSERT_EQ(utf8_unorm(utf8_of(c.in), 60, &u8), 0) << hex(c.in) << msg();
        EXPECT_EQ(u8, utf8_of(c.nfc)) << "UTF-8 NFC of " << hex(c.in);
    }
}

// The decomposed form of a syllable that does not fit is a truncation: the
// syllable's sequence becomes U+FFFD under option 2; option 3 fails.
TEST_F(HangulTest, DecomposedSyllableThatDoesNotFit)
{
    std::u16string out;
    cb_.string_truncation = ADF_TRUNC_ERROR;
    EXPECT_EQ(unorm(u"a\uAC01", 0, 3, &out), 5);
    EXPECT_EQ(cb_.err_block.err_code, 0x21082);
    cb_.string_truncation = ADF_TRUNC_WARN;
    const int32_t warnings = cb_.warning_count;
    ASSERT_EQ(unorm(u"a\uAC01", 0, 3, &out), 0) << msg();
    EXPECT_EQ(hex(out), hex(u"\uFFFD"));
    EXPECT_EQ(cb_.warning_count, warnings + 1);
    ASSERT_EQ(unorm(u"a\uAC01", 0, 4, &out), 0) << msg();
    EXPECT_EQ(hex(out), hex(u"a\u1100\u1161\u11A8"));
}

// Every line of NormalizationTest.txt that holds Hangul: NFC (column 2)
// and NFD (column 3) of the source column, for national values and, in
// the composed form, for UTF-8 values.
TEST_F(HangulTest, AgreesWithUnicodeTestData)
{
    FILE *f = popen("bzcat " KPLOAD_UNICODE_DIR "/NormalizationTest.txt.bz2", "r");
    ASSERT_NE(f, nullptr);
    char line[2048];
    int compared = 0, syllables = 0;
    while (std::fgets(line, sizeof line, f)) {
        if (line[0] == '#' || line[0] == '@' || line[0] == '\n') continue;
        std::vector<std::u16string> cols;
        std::u16string cur;
        bool bmp = true, korean = false;
        std::istringstream in(std::string(line, std::strcspn(line, "#")));
        std::string field;
        while (std::getline(in, field, ';')) {
            std::istringstream hexes(field);
            std::string h;
            cur.clear();
            while (hexes >> h) {
                const unsigned long cp = std::strtoul(h.c_str(), nullptr, 16);
                if (cp > 0xFFFF) bmp = false;
                cur.push_back(static_cast<char16_t>(cp));
                if (hangul(static_cast<char16_t>(cp))) korean = true;
            }
            cols.push_back(cur);
        }
        if (cols.size() < 5 || !bmp || !korean) continue;
        const std::u16string &c1 = cols[0], &c2 = cols[1], &c3 = cols[2];
        std::u16string out;
        ASSERT_EQ(unorm(c1, 1, 64, &out), 0) << line << msg();
        EXPECT_EQ(hex(out), hex(c2)) << "NFC: " << line;
        ASSERT_EQ(unorm(c1, 0, 64, &out), 0) << line << msg();
        EXPECT_EQ(hex(out), hex(c3)) << "NFD: " << line;
        // The decomposed column composes back to the composed one.
        ASSERT_EQ(unorm(c3, 1, 64, &out), 0) << line << msg();
        EXPECT_EQ(hex(out), hex(c2)) << "NFC of NFD: " << line;
        std::string u8;
        ASSERT_EQ(utf8_unorm(utf8_of(c3), 200, &u8), 0) << line << msg();
        EXPECT_EQ(u8, utf8_of(c2)) << "UTF-8 NFC: " << line;
        ++compared;
        if (c1.size() == 1 && c1[0] >= 0xAC00 && c1[0] <= 0xD7A3) ++syllables;
    }
    pclose(f);
    EXPECT_EQ(syllables, 11172);
}

// Random Korean text: syllables, loose jamo, marks that compose with
// nothing here, and a few plain characters; the same forms as ICU's.
TEST_F(HangulTest, RandomKoreanTextAgreesWithIcu)
{
    std::mt19937 rng(20261215);
    const char16_t plain[] = {u'1', u' ', u'-'};
    const char16_t marks[] = {0x0301, 0x0323, 0x302E};
    for (int round = 0; round < 2000; ++round) {
        std::u16string s;
        const int n = 1 + static_cast<int>(rng() % 12);
        unsigned used = 0;  // marks in the current sequence
        for (int i = 0; i < n; ++i) {
            const unsigned pick = rng() % 10;
            char16_t c;
            if (pick < 3)
                c = static_cast<char16_t>(0xAC00 + rng() % 11172);
            else if (pick < 5)
                c = static_cast<char16_t>(0x1100 + rng() % 20);  // one past the last L
            else if (pick < 7)
                c = static_cast<char16_t>(0x1160 + rng() % 23);  // around the Vs
            else if (pick < 8)
                c = static_cast<char16_t>(0x11A7 + rng() % 29);  // around the Ts
            else if (pick < 9)
                c = plain[rng() % 3];
            else {
                const unsigned m = rng() % 3;
                if (used & (1u << m)) continue;  // the facility drops a repeated mark
                used |= 1u << m;
                s.push_back(marks[m]);
                continue;
            }
            used = 0;
            s.push_back(c);
        }
        const std::u16string nfc = icu_form(s, true), nfd = icu_form(s, false);
        std::u16string out;
        ASSERT_EQ(unorm(s, 1, 64, &out), 0) << hex(s) << msg();
        EXPECT_EQ(hex(out), hex(nfc)) << "NFC of " << hex(s);
        ASSERT_EQ(unorm(s, 0, 64, &out), 0) << hex(s) << msg();
        EXPECT_EQ(hex(out), hex(nfd)) << "NFD of " << hex(s);
        std::string u8;
        ASSERT_EQ(utf8_unorm(utf8_of(s), 200, &u8), 0) << hex(s) << msg();
        EXPECT_EQ(u8, utf8_of(nfc)) << "UTF-8 NFC of " << hex(s);
    }
}

// A syllable keys as its jamo: composed and decomposed Korean compare
// equal, and Korean words order as ICU's root collator orders them.
TEST_F(HangulTest, ComposedAndDecomposedTextCompareEqual)
{
    const std::u16string words[] = {
        u"\uD55C\uAD6D\uC5B4",  // 한국어
        u"\uAC00\uB098\uB2E4",  // 가나다
        u"\uAC01",              // 각
        u"\uAC00",              // 가
        u"\uAC00\uAC00",        // 가가
        u"\uB098",              // 나
        u"\uD7A3",              // 힣
        u"\uAC00a",             // 가a
    };
    for (const std::u16string &w : words) {
        const std::u16string d = icu_form(w, false);
        ASSERT_NE(d, w);
        EXPECT_EQ(compare(w, d), 0) << hex(w);
        EXPECT_EQ(compare(d, w), 0) << hex(w);
        // The composed form of the decomposed text is the text itself.
        std::u16string out;
        ASSERT_EQ(unorm(d, 1, 20, &out), 0) << msg();
        EXPECT_EQ(out, w);
    }
    UErrorCode st = U_ZERO_ERROR;
    UCollator *icu = ucol_open("", &st);
    ASSERT_TRUE(U_SUCCESS(st));
    for (const std::u16string &a : words) {
        for (const std::u16string &b : words) {
            const UCollationResult r = ucol_strcoll(
                icu, reinterpret_cast<const UChar *>(a.data()), static_cast<int32_t>(a.size()),
                reinterpret_cast<const UChar *>(b.data()), static_cast<int32_t>(b.size()));
            const int want = r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
            EXPECT_EQ(compare(a, b), want) << hex(a) << "vs " << hex(b);
            EXPECT_EQ(compare(icu_form(a, false), b), want) << hex(a) << "vs " << hex(b);
        }
    }
    ucol_close(icu);
}

// The composed-character reader joins jamo into syllables too.
TEST_F(HangulTest, ReaderComposesJamo)
{
    const std::u16string s = u"\u1100\u1161\u11A8\u1100\u1161x";
    const auto *p = reinterpret_cast<const uint16_t *>(s.data());
    const uint16_t *end = p + s.size();
    std::u16string got;
    while (p < end) got.push_back(static_cast<char16_t>(adu_get_1_nfc(table_, &p, end)));
    EXPECT_EQ(hex(got), hex(u"\uAC01\uAC00x"));
}

// Values at odd addresses: the normaliser reads and writes units by byte
// copy, in both forms and from and to both national types, and the reader
// of composed characters reads them so too (the sanitizer build checks the
// alignment of every access).
TEST_F(HangulTest, ValuesAtOddAddresses)
{
    struct Case {
        std::u16string in, nfc, nfd;
    } cases[] = {
        {u"e\u0301\uAC01\u0323\u0301x", u"\u00E9\uAC01\u0323\u0301x",
         u"e\u0301\u1100\u1161\u11A8\u0323\u0301x"},
        {u"\u1100\u1161\u11A8 \u00E9", u"\uAC01 \u00E9", u"\u1100\u1161\u11A8 e\u0301"},
    };
    for (const Case &c : cases) {
        for (int16_t type : {int16_t{26}, int16_t{27}}) {
            for (int16_t form : {int16_t{0}, int16_t{1}}) {
                const std::u16string &want = form ? c.nfc : c.nfd;
                const int32_t cap = static_cast<int32_t>(want.size());
                // Source and target each one byte into their buffers; the
                // source is of the other national type.
                const bool src_varying = type == 26;
                std::vector<unsigned char> sb(3 + 2 * c.in.size()), tb(4 + 2 * cap, 0xEE);
                const uint16_t n = static_cast<uint16_t>(c.in.size());
                if (src_varying) std::memcpy(sb.data() + 1, &n, 2);
                std::memcpy(sb.data() + (src_varying ? 3 : 1), c.in.data(), 2 * c.in.size());
                DataValue src{};
                src.db_datatype = src_varying ? 27 : 26;
                src.db_data = sb.data() + 1;
                src.db_length = static_cast<int32_t>((src_varying ? 2 : 0) + 2 * c.in.size());
                DataValue dst{};
                dst.db_datatype = type;
                dst.db_data = tb.data() + 1;
                dst.db_length = type == 27 ? 2 + 2 * cap : 2 * cap;
                cb_.normal_form = form;
                ASSERT_EQ(adu_unorm(&cb_, &src, &dst), 0) << msg();
                const size_t at = type == 27 ? 3 : 1;
                if (type == 27) {
                    uint16_t count = 0;
                    std::memcpy(&count, tb.data() + 1, 2);
                    EXPECT_EQ(count, cap);
                }
                std::u16string got(static_cast<size_t>(cap), u'\0');
                std::memcpy(got.data(), tb.data() + at, 2 * static_cast<size_t>(cap));
                EXPECT_EQ(hex(got), hex(want)) << "type " << type << " form " << form;
                EXPECT_EQ(tb[0], 0xEE);
                EXPECT_EQ(tb[at + 2 * static_cast<size_t>(cap)], 0xEE);
            }
        }
        // The reader over units at an odd address.
        std::vector<unsigned char> buf(1 + 2 * c.in.size());
        std::memcpy(buf.data() + 1, c.in.data(), 2 * c.in.size());
        const auto *p = reinterpret_cast<const uint16_t *>(buf.data() + 1);
        const uint16_t *end = p + c.in.size();
        const auto *q = reinterpret_cast<const uint16_t *>(c.in.data());
        const uint16_t *qend = q + c.in.size();
        while (p < end && q < qend)
            EXPECT_EQ(adu_get_1_nfc(table_, &p, end), adu_get_1_nfc(table_, &q, qend));
        EXPECT_EQ(p, end);
        EXPECT_EQ(q, qend);
    }
}

}  // namespace
