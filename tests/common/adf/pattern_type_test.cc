// The pattern datatype: its compare slot, the optimiser summary with the
// key it fills, and the source text of a stored program.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "adupat.h"
#include "pattern_builder.h"
#include "string_fixture.h"

namespace {

using adu_test::Value;
using pattern_test::PatProg;

constexpr uint16_t kLiteral = AD_PAT_HINT_LITERAL;
constexpr uint16_t kPure = AD_PAT_HINT_LITERAL | AD_PAT_HINT_PURE_LITERAL;

Value pattern(const PatProg &p)
{
    const std::vector<uint8_t> b = p.bytes();
    return adu_test::fixed(ADU_DT_PATTERN_ID, std::string(b.begin(), b.end()));
}

// LIKE 'abc' as the compiler writes it.
PatProg abc(uint16_t flags = 0, uint16_t hint = kPure)
{
    return PatProg(flags, hint).data(PAT_LIT, "abc").op(PAT_FINAL).data(PAT_COMMENT, "abc");
}

class PatternTypeTest : public adu_test::StringTest {
protected:
    std::string compare(Value a, Value b)
    {
        int32_t r = 77;
        // Cleared first so that a failed call reports its own error code and not one left over
        // from an earlier call.
        cb_.err_block.err_code = 0;
        if (adu_patcompare(&cb_, a.get(), b.get(), &r) != 0) {
            char code[16];
            std::snprintf(code, sizeof code, "0x%X", cb_.err_block.err_code);
            return code;
        }
        // Reduces the result to its sign, so a result of 77 is reported as "1" and -3 as "-1".
        // Both error codes in this file start with "0x", so they can never be confused with a
        // sign.
        return std::to_string((r > 0) - (r < 0));
    }
};

TEST_F(PatternTypeTest, CompareByLengthThenBytes)
{
    Value a = pattern(abc());
    Value longer =
        pattern(PatProg(0, kPure).data(PAT_LIT, "a").op(PAT_FINAL).data(PAT_COMMENT, "abcdefg"));
    Value other = pattern(abc(0, kLiteral));
    // The longer program compares greater whatever its bytes.
    longer.bytes[8] = 0;
    EXPECT_EQ(compare(a, longer), "-1");
    EXPECT_EQ(compare(longer, a), "1");
    EXPECT_EQ(compare(a, pattern(abc())), "0");
    // Same length as a and differing only in the hint word. Without the pure bit, the compare puts
    // it below a.
    EXPECT_EQ(compare(other, a), "-1");

    Value not_pattern = a;
    // A negated datatype id is not taken as a pattern, and the compare fails with 0x29999 instead
    // of ordering the two values.
    not_pattern->db_datatype = -ADU_DT_PATTERN_ID;
    EXPECT_EQ(compare(not_pattern, a), "0x29999");
    // A total length past the value is not read.
    Value cut = a;
    // Two bytes shorter, the value no longer holds the total length its program records. The
    // compare then fails with 0x29998, whichever side the cut value is on.
    cut->db_length -= 2;
    EXPECT_EQ(compare(a, cut), "0x29998");
    EXPECT_EQ(compare(cut, longer), "0x29998");
}

TEST_F(PatternTypeTest, SummaryClassesAndKeys)
{
    // Each row is one summary case. `cls` is the class that adu_patcomp_summary returns.
    // `key_after` holds only the leading bytes to check; for a varchar they include the two-byte
    // count.
    struct Row {
        const char *what;
        PatProg prog;
        int16_t key_type;  // 0: no key
        int32_t key_len;   // char: its length; varchar: room after the count
        int32_t cls;
        std::string key_after;  // bytes of the key afterwards ("" = unchanged)
        int32_t len_after;
    };
    const Row rows[] = {
        {"pure, no key", abc(), 0, 0, 2, "", 0},
        {"pure, char(3)", abc(), 20, 3, 2, "", 3},
        {"pure, char(4)", abc(), 20, 4, 0, "", 4},
        {"pure, varchar", abc(), 21, 10, 2, "", 12},
        {"pure, ILIKE", abc(AD_PAT_WO_CASE), 0, 0, 0, "", 0},
        {"escaped", PatProg(0, kLiteral).data(PAT_LIT, "ab%").op(PAT_FINAL), 21, 10, 3,
         std::string("\x03\x00", 2) + "ab%", 5},
        {"escaped, ILIKE", PatProg(AD_PAT_WO_CASE, kLiteral).data(PAT_LIT, "ab%").op(PAT_FINAL), 21,
         10, 0, std::string("\x03\x00", 2) + "ab%", 5},
        {"escaped, varchar too short", PatProg(0, kLiteral).data(PAT_LIT, "ab%").op(PAT_FINAL), 21,
         2, 0, "", 4},
        {"escaped, char(3)", PatProg(0, kLiteral).data(PAT_LIT, "ab%").op(PAT_FINAL), 20, 3, 3,
         "ab%", 3},
        {"empty literal", PatProg(0, kLiteral).op(PAT_FINAL), 21, 10, 3, std::string(2, '\0'), 3},
        {"never and always", PatProg(0, AD_PAT_HINT_FORCE_FAIL | AD_PAT_HINT_MATCH).op(PAT_MATCH),
         0, 0, 5, "", 0},
        {"always", PatProg(0, AD_PAT_HINT_MATCH).op(PAT_MATCH), 21, 10, 1, "", 12},
        {"not a literal", PatProg(0, kLiteral).op(PAT_ANY_1).op(PAT_FINAL), 21, 10, 0, "", 12},
    };
    // A key is built only for types 20 and 21. For type 0, nullptr is passed and just the class is
    // checked.
    for (const Row &r : rows) {
        Value p = pattern(r.prog);
        Value key;
        if (r.key_type == 20)
            key = adu_test::fixed(20, std::string(static_cast<size_t>(r.key_len), '.'));
        if (r.key_type == 21) key = adu_test::varying(21, "", r.key_len);
        // Snapshot of every byte of the key, so an unchanged key can be told apart from one that
        // was rewritten with the same prefix.
        const std::string before = key.all();
        EXPECT_EQ(adu_patcomp_summary(p.get(), r.key_type ? key.get() : nullptr), r.cls) << r.what;
        if (!r.key_type) continue;
        if (r.key_after.empty())
            EXPECT_EQ(key.all(), before) << r.what << ": key unchanged";
        else
            EXPECT_EQ(key.all().substr(0, r.key_after.size()), r.key_after) << r.what;
        // The length is checked on every keyed row. A varchar with 10 bytes of room keeps 12
        // (count plus room) when untouched, and becomes 5 (count 2 plus "ab%") when the literal is
        // written.
        EXPECT_EQ(key->db_length, r.len_after) << r.what;
    }
    // A program past its value, or one that fails the check: nothing said.
    Value cut = pattern(abc());
    cut->db_length -= 2;
    EXPECT_EQ(adu_patcomp_summary(cut.get(), nullptr), 0);
    // The jump goes to a label set where it lands, and the program fails the check. The summary
    // then gives class 0.
    Value broken = pattern(PatProg(0, AD_PAT_HINT_FORCE_FAIL).op(PAT_JUMP).to("x").at("x"));
    EXPECT_EQ(adu_patcomp_summary(broken.get(), nullptr), 0);
}

TEST_F(PatternTypeTest, SourceTextOfTheLastAlternative)
{
    DataValue text{};
    Value p = pattern(abc());
    // Class 2 for the pure literal. The text is taken from the COMMENT operand and typed as char
    // (20).
    EXPECT_EQ(adu_patcomp_src(p.get(), &text), 2);
    EXPECT_EQ(std::string(static_cast<char *>(text.db_data), static_cast<size_t>(text.db_length)),
              "abc");
    EXPECT_EQ(text.db_datatype, 20);

    // Two alternatives: the COMMENT of the last one, UTF-16 text as nchar.
    Value two = pattern(PatProg(0, AD_PAT_HINT_UCS_BASIC | AD_PAT_HINT_MATCH)
                            .data(PAT_LIT, std::string("a\0", 2))
                            .op(PAT_FINAL)
                            .alt()
                            .op(PAT_MATCH)
                            .data(PAT_COMMENT, std::string("a\0|\0%\0", 6)));
    // Reset so that no length or data from the previous call can pass for this one.
    text = DataValue{};
    EXPECT_EQ(adu_patcomp_src(two.get(), &text), 1);
    // Six bytes are the three UTF-16 units of the last alternative's COMMENT, and the value is
    // typed as nchar (26).
    EXPECT_EQ(text.db_length, 6);
    EXPECT_EQ(text.db_datatype, 26);

    struct Row {
        const char *what;
        PatProg prog;
        int32_t cls;
        bool text_set;
    };
    const Row rows[] = {
        {"never and always",
         PatProg(0, AD_PAT_HINT_FORCE_FAIL | AD_PAT_HINT_MATCH)
             .op(PAT_MATCH)
             .data(PAT_COMMENT, "%"),
         1, true},
        {"never", PatProg(0, AD_PAT_HINT_FORCE_FAIL).op(PAT_FINAL).data(PAT_COMMENT, ""), 5, true},
        {"no COMMENT", PatProg(0, AD_PAT_HINT_MATCH).op(PAT_MATCH), 0, false},
        {"ILIKE literal", abc(AD_PAT_WO_CASE), 0, true},
        {"no alternative", PatProg(0, AD_PAT_HINT_MATCH), 0, false},
    };
    for (const Row &r : rows) {
        Value v = pattern(r.prog);
        text = DataValue{};
        // A sentinel length of -5 shows whether adu_patcomp_src wrote the text at all. The rows
        // without a COMMENT, or without any alternative, leave it as it was.
        text.db_length = -5;
        EXPECT_EQ(adu_patcomp_src(v.get(), &text), r.cls) << r.what;
        EXPECT_EQ(text.db_length != -5, r.text_set) << r.what;
    }
    Value cut = pattern(abc());
    cut->db_length -= 2;
    text = DataValue{};
    EXPECT_EQ(adu_patcomp_src(cut.get(), &text), 0);
    // For a program longer than its value, class 0 is returned and no data pointer is set.
    EXPECT_EQ(text.db_data, nullptr);
}

}  // namespace
