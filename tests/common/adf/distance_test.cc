// String distances: the Levenshtein edit distance and the Jaro-Winkler
// similarity of varchar and char values, in each installation character
// set.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "adustr.h"
#include "adustrphon.h"
#include "string_fixture.h"

namespace {

using namespace adu_test;

// Builds a fixed type-30 value holding v in native byte order at width 2, 4 or 8. Any other width
// leaves the bytes zero; the limit tests use width 1 to pass a width the entry does not accept.
Value int_value(int64_t v, int32_t width)
{
    std::string b(static_cast<size_t>(width), '\0');
    if (width == 2) {
        const int16_t x = static_cast<int16_t>(v);
        std::memcpy(b.data(), &x, 2);
    } else if (width == 4) {
        const int32_t x = static_cast<int32_t>(v);
        std::memcpy(b.data(), &x, 4);
    } else if (width == 8) {
        std::memcpy(b.data(), &v, 8);
    }
    return fixed(30, b);
}

class EditDistanceTest : public StringTest {
protected:
    // Both operands become type-21 varchar values, and the 4-byte result area is read back as a
    // native int32.
    int32_t distance(const std::string &a, const std::string &b)
    {
        Value x = varying(21, a), y = varying(21, b);
        Value r = area(30, 4);
        EXPECT_EQ(adu_levenshtein_distance(&cb_, x.get(), y.get(), r.get()), STATUS_OK);
        int32_t d;
        std::memcpy(&d, r.bytes.data(), 4);
        return d;
    }
};

TEST_F(EditDistanceTest, Distances)
{
    // At 3000 bytes this exceeds the 2008-byte cap. Against 2100 bytes of 'a', both sides are cut
    // to 2008 equal bytes and the distance is 0. Against "b" it is one substitution and 2007
    // deletions, 2008.
    const std::string long3000(3000, 'a');
    const struct {
        std::string a, b;
        int32_t d;
    } cases[] = {
        {"saturday", "sunday", 3},
        {"sunday", "saturday", 3},
        {"", "abc", 3},
        {"abc", "", 3},
        {"", "", 0},
        {"flaw", "lawn", 2},
        {"kitten", "sitting", 3},
        {"same", "same", 0},
        {long3000, "b", 2008},  // both capped at 2008 bytes
        {long3000, "", 3000},   // an empty operand: the other's whole length
        {long3000, std::string(2100, 'a'), 0},
        {"\xC3\xA9", "e", 2},  // bytes, not characters
    };
    // Every case runs in every installation character set with the same expectation, because the
    // distance counts bytes. The two bytes of an accented letter against "e" are one substitution
    // and one deletion.
    for (const char *cs : kCharsets) {
        charset(cs);
        for (const auto &c : cases) {
            // Operands are cut to 10 characters in the trace so 3000-byte values do not flood the
            // message.
            SCOPED_TRACE(std::string(cs) + " " + c.a.substr(0, 10) + "/" + c.b.substr(0, 10));
            EXPECT_EQ(distance(c.a, c.b), c.d);
        }
    }
}

// A fixed type-20 operand is refused in either position, with the same code.
TEST_F(EditDistanceTest, OperandsMustBeVarchar)
{
    charset("ISO88591");
    Value v = varying(21, "abc"), c = fixed(20, "abc");
    Value r = area(30, 4);
    EXPECT_NE(adu_levenshtein_distance(&cb_, c.get(), v.get(), r.get()), STATUS_OK);
    EXPECT_EQ(cb_.err_block.err_code, 0x25001);
    // The code is cleared between calls so the second check cannot pass on the first call's code.
    cb_.err_block.err_code = 0;
    EXPECT_NE(adu_levenshtein_distance(&cb_, v.get(), c.get(), r.get()), STATUS_OK);
    EXPECT_EQ(cb_.err_block.err_code, 0x25001);
}

// Calls either Jaro-Winkler entry with a type-23 work area of work_len bytes, then reads the
// 4-byte result area back as a float.
class JaroWinklerTest : public StringTest {
protected:
    // limit_width 0: the two-operand form.
    float score(const Value &a, const Value &b, int64_t limit = 0, int32_t limit_width = 0,
                int32_t work_len = 64002)
    {
        Value x = a, y = b;
        Value w = area(23, work_len);
        Value r = area(31, 4);
        int32_t st;
        if (limit_width == 0) {
            // limit_width 0 selects the two-operand entry. Any other width builds the limit with
            // int_value and calls the entry that takes one.
            st = adu_jarowinkler_distance_old(&cb_, x.get(), y.get(), w.get(), r.get());
        } else {
            Value l = int_value(limit, limit_width);
            st = adu_jarowinkler_distance_vchar_new(&cb_, x.get(), y.get(), l.get(), w.get(),
                                                    r.get());
        }
        EXPECT_EQ(st, STATUS_OK);
        float f;
        std::memcpy(&f, r.bytes.data(), 4);
        return f;
    }
    // Shorthand for two varchar operands with no limit.
    float vscore(const std::string &a, const std::string &b)
    {
        return score(varying(21, a), varying(21, b));
    }
};

TEST_F(JaroWinklerTest, Similarities)
{
    const struct {
        const char *a, *b;
        float expect;
    } cases[] = {
        {"MARTHA", "MARHTA", 0.9611f},
        {"DWAYNE", "DUANE", 0.84f},
        {"DIXON", "DICKSONX", 0.8133f},
        {"", "", 1.0f},
        {"a", "", 0.0f},
        {"", "a", 0.0f},
        {"abc", "xyz", 0.0f},
        {"same", "same", 1.0f},
        // Jaro 0.5778, below 0.7, still gets the bonus of two leading letters.
        {"abcxyz", "abuvw", 0.6622f},
    };
    // MARTHA and MARHTA share six letters with one transposition, giving Jaro (1 + 1 + 5/6)/3 =
    // 0.9444. The three-letter common prefix adds 3 × 0.1 × (1 − 0.9444), for 0.9611.
    for (const char *cs : kCharsets) {
        charset(cs);
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(cs) + " " + c.a + "/" + c.b);
            EXPECT_NEAR(vscore(c.a, c.b), c.expect, 0.0001f);
            // The char form of each pair is expected to score the same as the varchar form.
            EXPECT_NEAR(score(fixed(20, c.a), fixed(20, c.b)), c.expect, 0.0001f);
        }
    }
}

TEST_F(JaroWinklerTest, CharactersOfSeveralBytes)
{
    // In UTF-8 an accented letter is one character; elsewhere two bytes.
    charset("UTF8");
    // In UTF-8 the words are six characters, five of them matched, with a four-character prefix:
    // (5/6 + 5/6 + 1)/3 = 0.8889, raised to 0.9333. As ISO88591 bytes the lengths are 8 and 7 with
    // six matched: (6/8 + 6/7 + 1)/3 = 0.8690, raised to 0.9214.
    EXPECT_NEAR(vscore("r\xC3\xA9sum\xC3\xA9", "r\xC3\xA9sume"), 0.9333f, 0.0001f);
    charset("ISO88591");
    EXPECT_NEAR(vscore("r\xC3\xA9sum\xC3\xA9", "r\xC3\xA9sume"), 0.9214f, 0.0001f);
    // A varchar of a UTF-8 collation walks UTF-8 in any installation.
    EXPECT_NEAR(
        score(varying(21, "r\xC3\xA9sum\xC3\xA9", -1, 1), varying(21, "r\xC3\xA9sume", -1, 1)),
        0.9333f, 0.0001f);
}

// A limit of 2 compares only "ab", so abc and abd score 1 at limit widths 2, 4 and 8. A limit of
// 0, a negative one, one of width 1, or one past both lengths compares all three letters and
// scores lower.
TEST_F(JaroWinklerTest, Limits)
{
    charset("ISO88591");
    const std::string a61 = std::string(60, 'a') + "b", b61 = std::string(60, 'a') + "c";
    EXPECT_NEAR(score(varying(21, "abc"), varying(21, "abd"), 2, 4), 1.0f, 1e-6f);
    EXPECT_NEAR(score(varying(21, "abc"), varying(21, "abd"), 2, 2), 1.0f, 1e-6f);
    EXPECT_NEAR(score(varying(21, "abc"), varying(21, "abd"), 2, 8), 1.0f, 1e-6f);
    EXPECT_LT(score(varying(21, "abc"), varying(21, "abd"), 0, 4), 0.95f);   // 0: no limit
    EXPECT_LT(score(varying(21, "abc"), varying(21, "abd"), -1, 4), 0.95f);  // negative: none
    EXPECT_LT(score(varying(21, "abc"), varying(21, "abd"), 2, 1), 0.95f);   // other width: none
    EXPECT_LT(score(varying(21, "abc"), varying(21, "abd"), 5000000000LL, 8), 0.95f);
    // The two-operand form compares 60 characters of each.
    EXPECT_NEAR(vscore(a61, b61), 1.0f, 1e-6f);
    // A limit of 61 reaches the differing last letter, so the score drops below 1.
    EXPECT_LT(score(varying(21, a61), varying(21, b61), 61, 4), 1.0f);
}

// Each case clears the code and expects one refusal. The refused inputs are a type-37 operand in
// either place, a fixed type-20 operand, a type-31 limit, or a 5-byte work area.
TEST_F(JaroWinklerTest, Refusals)
{
    charset("ISO88591");
    Value v = varying(21, "abc"), c = fixed(20, "abc"), t = varying(37, "abc");
    Value l = int_value(0, 4), fl = fixed(31, std::string(4, '\0'));
    Value w = area(23, 64002), small = area(23, 5), r = area(31, 4);
    const struct {
        Value *a, *b, *limit, *work;
        int32_t code;
    } cases[] = {
        {&t, &v, &l, &w, 0x25001},  {&v, &t, &l, &w, 0x25001},     {&c, &v, &l, &w, 0x23000},
        {&v, &v, &fl, &w, 0x25002}, {&v, &v, &l, &small, 0x29999},
    };
    for (const auto &k : cases) {
        cb_.err_block.err_code = 0;
        EXPECT_NE(adu_jarowinkler_distance_vchar_new(&cb_, k.a->get(), k.b->get(), k.limit->get(),
                                                     k.work->get(), r.get()),
                  STATUS_OK);
        EXPECT_EQ(cb_.err_block.err_code, k.code);
    }
}

}  // namespace

#include "lob_host.h"

namespace {

using lob_host::Failure;
using lob_host::Service;

// Runs the large-object entry on two values registered with the host service, the first always
// type 22 and the second of type tb. The result comes back as text so scores and failures compare
// as strings.
class JaroWinklerLongTest : public JaroWinklerTest {
protected:
    // "0.xxxx" or "status/0xcode".
    std::string long_score(Service &host, const std::string &a, const std::string &b,
                           int64_t limit = 0, int32_t work_len = 72034, int16_t tb = 22)
    {
        DataValue x = host.add(22, a);
        DataValue y = host.add(tb, b);
        Value l = int_value(limit, 4);
        Value w = area(23, work_len);
        Value r = area(31, 4);
        // Cleared so a failure reports this call's code, not one left from an earlier case.
        cb_.err_block.err_code = 0;
        const int32_t st = adu_jarowinkler_distance_lvchar(&cb_, &x, &y, l.get(), w.get(), r.get());
        char text[32];
        if (st != STATUS_OK) {
            std::snprintf(text, sizeof text, "%d/0x%X", st, cb_.err_block.err_code);
        } else {
            float f;
            std::memcpy(&f, r.bytes.data(), 4);
            std::snprintf(text, sizeof text, "%.4f", static_cast<double>(f));
        }
        return text;
    }
};

// Each case gets its own service, so the close count covers only that case. Both values' blocks
// are expected to be closed whether or not they held data.
TEST_F(JaroWinklerLongTest, ChunkedComparison)
{
    const std::string a3000(3000, 'a');
    const struct {
        std::string a, b;
        int64_t limit;
        const char *expect;
    } cases[] = {
        {"", "", 0, "1.0000"},
        {"abc", "", 0, "0.0000"},
        {"", "abc", 0, "0.0000"},
        {"MARTHA", "MARHTA", 0, "0.9611"},
        {a3000, a3000, 0, "1.0000"},  // equal content over 2005 bytes, 2000-byte segments
        {std::string(2500, 'x') + "abc", std::string(2500, 'x') + "abc", 0, "1.0000"},
        // The shorter value runs out after the first pass: the rest of the
        // longer one weighs in scoring 0 (2005 of 3000 bytes matched).
        {a3000, std::string(2005, 'a'), 0, "0.6683"},
        // A limit inside the equal prefix.
        {a3000 + "x", a3000 + "y", 10, "1.0000"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.a.substr(0, 8) + "/" + c.b.substr(0, 8));
        Service host;
        EXPECT_EQ(long_score(host, c.a, c.b, c.limit), c.expect);
        EXPECT_EQ(host.count(PERIPH_CLOSE), 2);
    }
}

TEST_F(JaroWinklerLongTest, WholeValuesFromTheService)
{
    Service host;
    // With info_answer 0, the score is expected without a single PERIPH_GET call.
    host.info_answer = 0;
    EXPECT_EQ(long_score(host, "DWAYNE", "DUANE"), "0.8400");
    EXPECT_EQ(host.count(PERIPH_GET), 0);
}

TEST_F(JaroWinklerLongTest, Failures)
{
    {
        Service host;  // the host fails a get: its code, both blocks closed
        host.failures.push_back(Failure{PERIPH_GET, 1, 5, 0x27099});
        EXPECT_EQ(long_score(host, "abc", "abc"), "5/0x27099");
        EXPECT_EQ(host.count(PERIPH_CLOSE), 2);
    }
    {
        Service host;  // segments too large for the chunk buffer are refused
        host.segment_length = 4016;
        EXPECT_EQ(long_score(host, std::string(9000, 'a'), std::string(9000, 'a')), "9/0x29999");
        EXPECT_EQ(host.count(PERIPH_CLOSE), 2);
    }
    Service host;
    // A work area of 72031 bytes is refused, three short of the 72034 the other calls pass. A
    // second operand of type 25 is refused with a different code.
    EXPECT_EQ(long_score(host, "a", "a", 0, 72031), "9/0x29999");
    EXPECT_EQ(long_score(host, "a", "a", 0, 72034, 25), "5/0x23000");
    DataValue x = host.add(22, "a");
    // A type-31 limit is refused even with valid operands.
    Value notint = fixed(31, std::string(4, '\0'));
    Value w = area(23, 72034), r = area(31, 4);
    EXPECT_NE(adu_jarowinkler_distance_lvchar(&cb_, &x, &x, notint.get(), w.get(), r.get()),
              STATUS_OK);
    EXPECT_EQ(cb_.err_block.err_code, 0x29999);
}

}  // namespace
