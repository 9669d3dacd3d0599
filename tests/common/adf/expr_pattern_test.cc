// LIKE, NOT LIKE, pattern compilation and SUBSTRING SIMILAR inside
// compiled expressions, with the pattern flags and escape that
// ADE_PATTERN_ESCAPE leaves pending.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "ade.h"
#include "adf.h"
#include "adupat.h"
#include "cx_run.h"
#include "string_fixture.h"

namespace {

using cx_run::Expr;
using cx_run::Row;

constexpr int16_t kLikeVarchar = 249;
constexpr int16_t kNotLikeVarchar = 253;
constexpr int16_t kPatcompVarchar = 1392;
constexpr int16_t kSubstringLike = 1576;
constexpr uint32_t kSimilar = 4u << AD_PAT_MODE_SHIFT;

class ExprPatterns : public adu_test::StringTest {
protected:
    int32_t err() const { return cb_.err_block.err_code; }
    static int32_t last_of(Expr &e)
    {
        int32_t v;
        std::memcpy(&v, e.cx() + 40 + ADE_SEGMENT_DESC_SIZE + offsetof(ExprSegment, sg_last), 4);
        return v;
    }
};

// One LIKE as a qualification: the escape instruction, the NULL test before
// the comparison, the exit, and what the run reports.
TEST_F(ExprPatterns, LikeAsQualification)
{
    struct Case {
        const char *name;
        int16_t id;
        const char *data;
        bool null;
        const char *pattern;
        std::optional<char> escape;
        int32_t value;
    } cases[] = {
        {"'abc' LIKE 'a%'", kLikeVarchar, "abc", false, "a%", {}, 1},
        {"NULL LIKE 'a%'", kLikeVarchar, "abc", true, "a%", {}, 0},
        {"'xbc' LIKE 'a%'", kLikeVarchar, "xbc", false, "a%", {}, 0},
        {"'a%c' LIKE 'a\\%c' ESCAPE '\\'", kLikeVarchar, "a%c", false, "a\\%c", '\\', 1},
        {"'abc' LIKE 'a\\%c' ESCAPE '\\'", kLikeVarchar, "abc", false, "a\\%c", '\\', 0},
        {"'abc' LIKE 'a\\%c' without escape", kLikeVarchar, "abc", false, "a\\%c", {}, 0},
        {"'abc' NOT LIKE 'x%'", kNotLikeVarchar, "abc", false, "x%", {}, 1},
        {"'abc' NOT LIKE 'a%'", kNotLikeVarchar, "abc", false, "a%", {}, 0},
        {"NULL NOT LIKE 'x%'", kNotLikeVarchar, "abc", true, "x%", {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Row row(5);
        Expr e(cb_);
        e.bind(row);
        const ExprOperand s = row.var(21, c.data, -1, true, c.null);
        const ExprOperand p = row.var(21, c.pattern);
        const ExprOperand flag = row.area(38, 1, 9);
        if (c.escape) {
            ASSERT_EQ(e.add(ADE_PATTERN_ESCAPE, {row.raw(20, std::string(1, *c.escape))}),
                      STATUS_OK);
        }
        ASSERT_EQ(e.add(c.id, {s, p}), STATUS_OK);
        ASSERT_EQ(e.add(ADE_EXIT_UNLESS_TRUE, {}), STATUS_OK);
        ASSERT_EQ(e.add(ADE_COPY, {flag, row.raw(38, std::string(1, '\1'))}), STATUS_OK);
        ASSERT_EQ(e.finish(), STATUS_OK);
        ASSERT_EQ(e.run(), STATUS_OK) << std::hex << err();
        EXPECT_EQ(e.xb.xb_value, c.value);
        EXPECT_EQ(row.at(flag)[0], c.value == 1 ? 1 : 9);
    }
}

// A like uses the pending escape once: the next pattern instruction sees
// no escape unless another escape instruction sets it again.
TEST_F(ExprPatterns, EscapeServesOneInstruction)
{
    for (const bool again : {false, true}) {
        SCOPED_TRACE(again ? "escape given again" : "escape given once");
        Row row(5);
        Expr e(cb_);
        e.bind(row);
        const ExprOperand s = row.var(21, "a%c"), p = row.var(21, "a\\%c");
        const ExprOperand esc = row.raw(20, "\\");
        ASSERT_EQ(e.add(ADE_PATTERN_ESCAPE, {esc}), STATUS_OK);
        ASSERT_EQ(e.add(kLikeVarchar, {s, p}), STATUS_OK);
        ASSERT_EQ(e.add(ADE_EXIT_UNLESS_TRUE, {}), STATUS_OK);
        if (again) {
            ASSERT_EQ(e.add(ADE_PATTERN_ESCAPE, {esc}), STATUS_OK);
        }
        ASSERT_EQ(e.add(kLikeVarchar, {s, p}), STATUS_OK);
        ASSERT_EQ(e.finish(), STATUS_OK);
        ASSERT_EQ(e.run(), STATUS_OK) << std::hex << err();
        // Without its escape, 'a\%c' wants a backslash that 'a%c' lacks.
        EXPECT_EQ(e.xb.xb_value, again ? 1 : 0);
    }
}

// patcomp compiles the pattern once, with the pending escape; the like then
// matches against the compiled value.
TEST_F(ExprPatterns, CompiledPatternThenLike)
{
    struct Case {
        const char *name;
        const char *pattern;
        std::optional<char> escape;
        const char *data;
        int32_t value;
    } cases[] = {
        {"'abc' against 'a%'", "a%", {}, "abc", 1},
        {"'xbc' against 'a%'", "a%", {}, "xbc", 0},
        {"'a%c' against 'a\\%c' ESCAPE '\\'", "a\\%c", '\\', "a%c", 1},
        {"'abc' against 'a\\%c' ESCAPE '\\'", "a\\%c", '\\', "abc", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Row row(5);
        Expr e(cb_);
        e.bind(row);
        const ExprOperand text = row.var(21, c.pattern);
        const int32_t room = 4 * text.opr_len + 38;
        const ExprOperand compiled = row.area(13, room, 0);
        if (c.escape) {
            ASSERT_EQ(e.add(ADE_PATTERN_ESCAPE, {row.raw(20, std::string(1, *c.escape))}),
                      STATUS_OK);
        }
        ASSERT_EQ(e.add(kPatcompVarchar, {compiled, text}), STATUS_OK);
        // The like reads the compiled value: its operand is a pattern value.
        ExprOperand as_text = compiled;
        as_text.opr_dt = 21;
        ASSERT_EQ(e.add(kLikeVarchar, {row.var(21, c.data), as_text}), STATUS_OK);
        const int32_t like_at = last_of(e);
        ASSERT_EQ(e.finish(), STATUS_OK);
        const int16_t pattern_type = 13;
        std::memcpy(e.cx() + like_at + ADE_INSTR_HEAD_SIZE + ADE_OPERAND_SIZE +
                        offsetof(ExprOperand, opr_dt),
                    &pattern_type, 2);
        ASSERT_EQ(e.run(), STATUS_OK) << std::hex << err();
        EXPECT_EQ(e.xb.xb_value, c.value);
    }
}

// SUBSTRING SIMILAR with the mode and escape from the escape instruction's
// flags; a NULL input gives a NULL result without a call.
TEST_F(ExprPatterns, SubstringSimilar)
{
    struct Case {
        const char *name;
        const char *data;
        bool null;
        std::string want;  // "NULL" or the substring
    } cases[] = {
        {"marked text", "abc", false, "b"},
        {"no match", "abd", false, "NULL"},
        {"NULL input", "abc", true, "NULL"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Row row(5);
        Expr e(cb_);
        e.bind(row);
        const ExprOperand data = row.var(21, c.data, -1, true, c.null);
        const ExprOperand pattern = row.var(21, "a#\"b#\"c");
        const ExprOperand result = row.area(-21, 2 + 10 + 1, 0x7E);
        ASSERT_EQ(
            e.add(ADE_PATTERN_ESCAPE, {row.raw(20, "#"), row.i(kSimilar | AD_PAT_HAS_ESCAPE, 2)}),
            STATUS_OK);
        ASSERT_EQ(e.add(kSubstringLike, {result, data, pattern}), STATUS_OK);
        ASSERT_EQ(e.finish(), STATUS_OK);
        ASSERT_EQ(e.run(), STATUS_OK) << std::hex << err();
        const unsigned char *r = row.at(result);
        if (r[result.opr_len - 1] & 1) {
            EXPECT_EQ("NULL", c.want);
            continue;
        }
        uint16_t n;
        std::memcpy(&n, r, 2);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(r) + 2, n), c.want);
    }
}

}  // namespace
