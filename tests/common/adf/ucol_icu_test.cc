// The `ducet` table against ICU's root collator (an oracle only): random
// strings over Latin letters of both cases, accented letters precomposed
// and with combining marks, digits, blanks and hyphens order the same under
// collation id 1 (four levels, variable elements shifted) as under ICU
// with shifted variable elements at quaternary strength; under id 2 (case
// folded) every pair ICU tells apart at secondary strength is ordered as
// ICU orders it.

#include <gtest/gtest.h>
#include <unicode/ucol.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "adf.h"
#include "aduucol.h"

namespace {

using U16 = std::vector<uint16_t>;

class UcolIcuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char *old = std::getenv("QX_COLLATION_DIR");
        had_ = old != nullptr;
        saved_ = old ? old : "";
        setenv("QX_COLLATION_DIR", KPLOAD_COLLATION_BUILD_DIR, 1);
        ASSERT_EQ(aduucolinit("ducet", &table_, nullptr), 0);
        cb_.unicode_collation = table_;
        UErrorCode st = U_ZERO_ERROR;
        icu_ = ucol_open("", &st);
        ASSERT_TRUE(U_SUCCESS(st));
    }
    void TearDown() override
    {
        if (icu_) ucol_close(icu_);
        aduucolterm(&table_);
        if (had_)
            setenv("QX_COLLATION_DIR", saved_.c_str(), 1);
        else
            unsetenv("QX_COLLATION_DIR");
    }
    int ours(const U16 &a, const U16 &b, int16_t id)
    {
        int32_t r = 0;
        EXPECT_EQ(
            aduucmp(&cb_, 0, a.data(), a.data() + a.size(), b.data(), b.data() + b.size(), &r, id),
            0);
        return r < 0 ? -1 : r > 0 ? 1 : 0;
    }
    int icu(const U16 &a, const U16 &b)
    {
        const UCollationResult r =
            ucol_strcoll(icu_, reinterpret_cast<const UChar *>(a.data()), int32_t(a.size()),
                         reinterpret_cast<const UChar *>(b.data()), int32_t(b.size()));
        return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
    }
    void set(UColAttribute attr, UColAttributeValue value)
    {
        UErrorCode st = U_ZERO_ERROR;
        ucol_setAttribute(icu_, attr, value, &st);
        ASSERT_TRUE(U_SUCCESS(st));
    }
    AdfControlBlock cb_{};
    UnicodeCollationTable *table_ = nullptr;
    UCollator *icu_ = nullptr;
    std::string saved_;
    bool had_ = false;
};

std::vector<U16> random_strings(size_t count)
{
    const uint16_t alphabet[] = {'a',  'b',  'c',  'e',  'o',  'u',  'z',   'A',   'C',
                                 'E',  'O',  'Z',  '0',  '9',  ' ',  '-',   0xE9,  0xC9,
                                 0xE8, 0xEA, 0xF4, 0xD4, 0xFC, 0xE7, 0x301, 0x300, 0x308};
    std::mt19937 gen(24);
    std::uniform_int_distribution<size_t> len(1, 6), pick(0, std::size(alphabet) - 1);
    std::vector<U16> v(count);
    for (U16 &s : v) {
        s.resize(len(gen));
        for (uint16_t &u : s) u = alphabet[pick(gen)];
    }
    return v;
}

TEST_F(UcolIcuTest, SameOrderAsIcuRoot)
{
    const std::vector<U16> v = random_strings(400);
    struct Case {
        int16_t id;
        UColAttributeValue strength;
    };
    for (Case c : {Case{1, UCOL_QUATERNARY}, Case{2, UCOL_SECONDARY}}) {
        SCOPED_TRACE(c.id);
        set(UCOL_ALTERNATE_HANDLING, UCOL_SHIFTED);
        set(UCOL_STRENGTH, c.strength);
        int mismatches = 0;
        for (size_t i = 0; i + 1 < v.size() && mismatches < 5; ++i) {
            for (size_t j : {i + 1, (i * 7 + 3) % v.size()}) {
                const int want = icu(v[i], v[j]);
                // Case folding keeps level 3 apart from level 1 and 2 only
                // for the folded tertiaries: compare id 2 with ICU only
                // where ICU sees a difference at levels 1 and 2.
                if (c.id == 2 && want == 0) continue;
                if (ours(v[i], v[j], c.id) != want) {
                    ++mismatches;
                    ADD_FAILURE() << "strings " << i << " and " << j;
                }
            }
        }
    }
}

}  // namespace
