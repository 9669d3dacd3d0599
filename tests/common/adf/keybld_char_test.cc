// Character search keys: the pattern scanner of =, <> and LIKE, the range
// path, and the hand-over of UTF-8 text, through adc_keybld.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "adc.h"
#include "adc_values.h"
#include "adckey.h"
#include "adupat.h"
#include "resolve_fixture.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Copies every byte of s, embedded zeros included, so a case such as "ab" + z3 gives five bytes
// with three zeros at the end.
Bytes b(const std::string &s) { return Bytes(s.begin(), s.end()); }

// A column value of the type: fixed types length n, varying n + 2.
adc_test::Value column(int16_t type, int n)
{
    // Types 21 and 37 are built as varying, with two count bytes ahead of the n data bytes, so
    // column(21, 5) is seven bytes. Every byte starts as 0xEE, which makes any byte the builder
    // leaves unwritten visible in the byte comparisons.
    adc_test::Value v;
    const bool varying = type == 21 || type == 37;
    v.bytes.assign(static_cast<size_t>(n + (varying ? 2 : 0)), 0xEE);
    v.type = type;
    return v;
}

adc_test::Value text_key(int16_t type, const std::string &s, int16_t collation = 0)
{
    adc_test::Value v;
    // Varying types get their count through adc_test::counted and other types take the raw bytes;
    // the collation is set on both paths.
    if (type == 21 || type == 37) {
        v = adc_test::counted(type, b(s));
    } else {
        v.bytes = b(s);
        v.type = type;
    }
    v.collation = collation;
    return v;
}

// Varying key bytes: count, then the text.
Bytes counted(const std::string &s, int pad_to = -1)
{
    Bytes out;
    // The count is two bytes, low byte first: "abc" gives 3, 0, 'a', 'b', 'c'.
    out.push_back(static_cast<unsigned char>(s.size() & 0xFF));
    out.push_back(static_cast<unsigned char>(s.size() >> 8));
    for (char ch : s) out.push_back(static_cast<unsigned char>(ch));
    // The size becomes pad_to plus the two count bytes, and the new tail is 0xEE to match what
    // column() leaves unwritten. For example, counted("abc", 5) ends in two 0xEE bytes. A pad_to
    // below the text length truncates the text.
    if (pad_to >= 0) out.resize(static_cast<size_t>(pad_to + 2), 0xEE);
    return out;
}

// The registry fixture is set up first, then cb_ is replaced with a fresh session for each test.
class KeyBuildChar : public resolve_test::RegistryTest {
protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        cb_ = adc_test::session();
    }
    AdfControlBlock cb_{};
};

TEST_F(KeyBuildChar, ScannerAndRangeKeys)
{
    // The explicit length of 3 keeps the zero bytes, which a plain C-string constructor would stop
    // at.
    const std::string z3("\0\0\0", 3), f3("\xFF\xFF\xFF", 3);
    struct Case {
        const char *what;
        int16_t ctype;
        int clen;
        int16_t ktype;
        std::string key;
        int16_t op;
        // This field does double duty: a value above 0x20000 is the expected err_code of a failing
        // build, and anything else is the expected kb_type.
        int32_t type;  // or an error code above 0x20000
        Bytes low, high;
        // The trailing fields default so that short rows get no pattern flags, SQL, and no
        // operator check (op_after of -1).
        int16_t flags = 0;
        int32_t quel = 0;
        int16_t op_after = -1;
    } cases[] = {
        {"char(5) = abc", 20, 5, 20, "abc", ADC_OP_EQ, ExactKey, b("abc  "), b("abc  ")},
        {"varchar(5) = abc", 21, 5, 21, "abc", ADC_OP_EQ, ExactKey, counted("abc", 5),
         counted("abc", 5)},
        {"char(5) like ab%", 20, 5, 20, "ab%", ADC_OP_LIKE, RangeKey, b("ab" + z3), b("ab" + f3)},
        {"varchar(5) like ab%", 21, 5, 21, "ab%", ADC_OP_LIKE, RangeKey, counted("ab", 5),
         counted("ab" + f3)},
        {"like %ab", 20, 5, 20, "%ab", ADC_OP_LIKE, AllMatch, {}, {}},
        {"text like a_c", 37, 3, 37, "a_c", ADC_OP_LIKE, RangeKey,
         counted("a\x01"
                 "c"),
         counted("a\xFF"
                 "c")},
        {"c like a_c", 32, 5, 32, "a_c", ADC_OP_LIKE, RangeKey, b("a!c  "),
         b("a\xFF"
           "c  ")},
        {"set x-z", 20, 3, 20, "a\\[x-z\\]b", ADC_OP_LIKE, RangeKey, b("axb"), b("azb"),
         AD_PAT_HAS_ESCAPE},
        {"reversed set on varchar", 21, 3, 21, "a\\[z-x\\]b", ADC_OP_LIKE, RangeKey,
         counted("ab", 3), counted("ab", 3), AD_PAT_HAS_ESCAPE},
        {"reversed set on char",
         20,
         3,
         20,
         "a\\[z-x\\]b",
         ADC_OP_LIKE,
         NoMatch,
         {},
         {},
         AD_PAT_HAS_ESCAPE},
        {"set of two members", 20, 3, 20, "a\\[qc\\]b", ADC_OP_LIKE, RangeKey, b("acb"), b("aqb"),
         AD_PAT_HAS_ESCAPE},
        {"operator in a set",
         20,
         3,
         20,
         "a\\[%\\]",
         ADC_OP_LIKE,
         0x21016,
         {},
         {},
         AD_PAT_HAS_ESCAPE},
        {"unclosed set", 20, 3, 20, "a\\[x", ADC_OP_LIKE, 0x21015, {}, {}, AD_PAT_HAS_ESCAPE},
        {"set end without start",
         20,
         3,
         20,
         "a\\]",
         ADC_OP_LIKE,
         0x21015,
         {},
         {},
         AD_PAT_HAS_ESCAPE},
        {"escape at the end", 20, 3, 20, "ab\\", ADC_OP_LIKE, 0x21017, {}, {}, AD_PAT_HAS_ESCAPE},
        {"escape before q", 20, 3, 20, "a\\q", ADC_OP_LIKE, 0x21018, {}, {}, AD_PAT_HAS_ESCAPE},
        {"escaped percent", 20, 3, 20, "a\\%b", ADC_OP_LIKE, RangeKey, b("a%b"), b("a%b"),
         AD_PAT_HAS_ESCAPE},
        {"escaped percent fills", 20, 3, 20, "a\\%%", ADC_OP_LIKE, RangeKey,
         b(std::string("a%\0", 3)), b("a%\xFF"), AD_PAT_HAS_ESCAPE},
        {"char(5) like abc", 20, 5, 20, "abc", ADC_OP_LIKE, NoMatch, {}, {}},
        {"char(3) = abcdef", 20, 3, 20, "abcdef", ADC_OP_EQ, ExactKey, b("abc"), b("abc")},
        {"char(3) like abcd%", 20, 3, 20, "abcd%", ADC_OP_LIKE, NoMatch, {}, {}},
        {"c = a b", 32, 5, 32, "a b", ADC_OP_EQ, ExactKey, b("ab   "), b("ab   ")},
        {"quel = ab code 1", 20, 5, 20, "ab\x01", ADC_OP_EQ, RangeKey, b("ab" + z3), b("ab" + f3),
         0, ADF_QUEL},
        {"without case", 20, 5, 20, "ab%", ADC_OP_LIKE, AllMatch, {}, {}, AD_PAT_WO_CASE},
        {"char(5) > abc", 20, 5, 20, "abc", ADC_OP_GT, LowKey, b("abc !"), {}, 0, 0, ADC_OP_GE},
        {"char(5) <= abc", 20, 5, 20, "abc", ADC_OP_LE, HighKey, {}, b("abc  "), 0, 0, ADC_OP_LE},
        // Cut to the capacity: the key no longer holds the value, so only
        // the operator changes.
        {"char(2) > abc", 20, 2, 20, "abc", ADC_OP_GT, LowKey, b("ab"), {}, 0, 0, ADC_OP_GE},
        {"text(5) > ab", 37, 5, 37, "ab", ADC_OP_GT, LowKey, counted("ab", 5), {}, 0, 0, ADC_OP_GE},
        {"quel < with code 2", 20, 5, 20, "a\x02", ADC_OP_LT, AllMatch, {}, {}, 0, ADF_QUEL},
        {"quel > with code 4", 20, 5, 20, "a\x04", ADC_OP_GT, 0x21015, {}, {}, 0, ADF_QUEL},
        // A lead byte at the value's end is one character of one byte.
        {"cut lead byte", 20, 4, 20, "a\xE2", ADC_OP_EQ, ExactKey, b("a\xE2  "), b("a\xE2  ")},
        {"nvarchar key", 20, 4, 27, "", ADC_OP_EQ, AllMatch, {}, {}},
    };
    for (auto &c : cases) {
        // The key always uses collation 0 here; collation 1 takes the path tested in
        // Utf8TextGoesToTheNationalBuilder.
        adc_test::Value key = text_key(c.ktype, c.key);
        // Both keys are fresh 0xEE-filled buffers for each case, so bytes from one case never
        // carry into the next.
        adc_test::Value low = column(c.ctype, c.clen), high = column(c.ctype, c.clen);
        KeyBuildBlock kb{};
        kb.kb_key = key.dv();
        kb.kb_low = low.dv();
        kb.kb_high = high.dv();
        kb.kb_op = c.op;
        // The backslash escape is set for every case, but only the rows that also pass
        // AD_PAT_HAS_ESCAPE in kb_pat_flags use escaped set brackets or percent signs.
        kb.kb_escape = '\\';
        kb.kb_pat_flags = static_cast<uint16_t>(c.flags);
        // cb_ is shared across iterations, so the language and the error code are reset before
        // each build.
        cb_.query_language = c.quel != 0 ? ADF_QUEL : ADF_SQL;
        cb_.err_block.err_code = 0;
        const int32_t status = adc_keybld(&cb_, &kb);
        // On an error case only the low status bit and the code are checked; the keys are not
        // compared.
        if (c.type > 0x20000) {
            EXPECT_EQ(status & 1, 1) << c.what;
            EXPECT_EQ(cb_.err_block.err_code, c.type) << c.what;
            continue;
        }
        ASSERT_EQ(status, STATUS_OK) << c.what << " " << std::hex << cb_.err_block.err_code;
        EXPECT_EQ(kb.kb_type, c.type) << c.what;
        // An empty expected key leaves that side unchecked, as with the LowKey rows, where the
        // high buffer is not compared.
        if (!c.low.empty()) {
            EXPECT_EQ(low.bytes, c.low) << c.what;
        }
        if (!c.high.empty()) {
            EXPECT_EQ(high.bytes, c.high) << c.what;
        }
        // op_after of -1 skips the check; for example, "char(5) > abc" must come back as
        // ADC_OP_GE.
        if (c.op_after >= 0) {
            EXPECT_EQ(kb.kb_op, c.op_after) << c.what;
        }
    }
}

TEST_F(KeyBuildChar, Utf8TextGoesToTheNationalBuilder)
{
    char message[256];
    // The error message buffer is attached so the final pattern case can search its text.
    cb_.err_block.msg_buffer = message;
    cb_.err_block.msg_buffer_length = sizeof message;
    // Large enough that the work area is allocated (the sanitizer build
    // checks that it is freed).
    for (int n : {3, 3000}) {
        const std::string text(static_cast<size_t>(n), 'a');
        // Collation 1 on a varying key is the only setting that differs from the scanner cases,
        // and it selects this path.
        adc_test::Value key = text_key(21, text, 1);
        adc_test::Value low = column(21, n), high = column(21, n);
        KeyBuildBlock kb{};
        kb.kb_key = key.dv();
        kb.kb_low = low.dv();
        kb.kb_high = high.dv();
        kb.kb_op = ADC_OP_EQ;
        EXPECT_EQ(adc_keybld(&cb_, &kb), STATUS_OK) << n;
        EXPECT_EQ(kb.kb_type, ExactKey) << n;
        // counted(text) without padding is n + 2 bytes, the same size as column(21, n), so the key
        // must fill the whole buffer with the count and the text.
        EXPECT_EQ(low.bytes, counted(text)) << n;
        EXPECT_EQ(high.bytes, counted(text)) << n;
    }
    // Pattern values go to the pattern compiler's key builder, which
    // checks the program first.
    adc_test::Value pat = adc_test::raw(13, {0, 0, 0, 0});
    adc_test::Value low = column(20, 3), high = column(20, 3);
    KeyBuildBlock kb{};
    kb.kb_key = pat.dv();
    kb.kb_low = low.dv();
    kb.kb_high = high.dv();
    kb.kb_op = ADC_OP_LIKE;
    EXPECT_EQ(adc_keybld(&cb_, &kb), STATUS_SEVERE);
    EXPECT_NE(
        std::string(message, static_cast<size_t>(cb_.err_block.msg_length)).find("pat bad code"),
        std::string::npos);
}

}  // namespace
