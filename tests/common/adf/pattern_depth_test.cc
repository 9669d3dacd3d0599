// Counted loops nested as deep as the search context allows: every one of
// its repeat frames is usable in each of the five pattern machines, the
// compiler's deepest nesting runs, and a program one level deeper is
// refused by the check of stored programs before any machine runs it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "adgstartup.h"
#include "aducol.h"
#include "adupat.h"
#include "adustr.h"
#include "aduucol.h"
#include "pattern_builder.h"
#include "string_fixture.h"

namespace {

using adu_test::fixed;
using adu_test::nvarchar;
using adu_test::Value;
using adu_test::varying;
using pattern_test::PatProg;

constexpr uint32_t kSimilar = 4u << AD_PAT_MODE_SHIFT;
constexpr uint32_t kCollate = AD_PAT_HINT_COLLATE << 16;
constexpr uint32_t kUnicodeCE = AD_PAT_HINT_UNICODE_CE << 16;

// Identity weights for every byte.
struct WeightTable {
    std::vector<unsigned char> mem = std::vector<unsigned char>(1024, 0);
    WeightTable()
    {
        ByteCollationTable *t = table();
        for (int i = 0; i < 256; ++i) t->bct_weights[i] = static_cast<int16_t>(i);
        t->bct_magic = static_cast<int16_t>(BYTE_COLLATION_MAGIC);
    }
    ByteCollationTable *table() { return reinterpret_cast<ByteCollationTable *>(mem.data()); }
};

// Loops FOR_N_M n 0 ... NEXT nested levels deep around one literal
// instruction; the innermost loop asks for inner_n passes.
std::vector<uint8_t> nested(int levels, const std::string &literal, int inner_n = 1)
{
    PatProg p;
    for (int i = 0; i < levels; ++i)
        p.op(PAT_FOR_N_M)
            .num(i == levels - 1 ? inner_n : 1)
            .num(0)
            .to("n" + std::to_string(i))
            .at("b" + std::to_string(i));
    p.data(PAT_LIT, literal);
    for (int i = levels - 1; i >= 0; --i)
        p.at("n" + std::to_string(i)).op(PAT_NEXT).to("b" + std::to_string(i));
    return p.op(PAT_FINAL).bytes();
}

struct Outcome {
    int32_t status = 0;
    int32_t result = 99;
};

class PatternDepth : public adu_test::StringTest {
protected:
    void SetUp() override
    {
        adu_test::StringTest::SetUp();
        setenv("QX_COLLATION_DIR", KPLOAD_COLLATION_BUILD_DIR, 1);
        ASSERT_EQ(aduucolinit("ducet", &table_, nullptr), 0);
    }
    void TearDown() override
    {
        cb_.byte_collation = nullptr;
        cb_.unicode_collation = nullptr;
        aduucolterm(&table_);
        unsetenv("QX_COLLATION_DIR");
        adu_test::StringTest::TearDown();
    }
    // The session each machine kind needs: kind 1 reads UTF-8, kind 2
    // weighs bytes by the session's table, kind 4 by the Unicode table.
    void session_for(uint32_t kind)
    {
        charset(kind == 1 ? "UTF8" : "ISO88591");
        cb_.byte_collation = kind == 2 ? weights_.table() : nullptr;
        cb_.unicode_collation = kind == 4 ? table_ : nullptr;
    }
    // The data of text as the machine of the kind reads it.
    static Value data_for(uint32_t kind, const std::string &text)
    {
        if (kind < 3) return varying(ADU_DT_VARCHAR, text);
        return nvarchar(std::u16string(text.begin(), text.end()));
    }
    // The operand of the literal instruction that the kind's compiler
    // makes of the one-character pattern text.
    std::string literal_for(uint32_t kind, char text)
    {
        std::vector<uint16_t> buf(400, 0);
        buf[0] = 400;
        SEA_CTX sea{};
        sea.pattern = reinterpret_cast<CompiledPattern *>(buf.data());
        int32_t s = 0;
        if (kind < 3) {
            Value pat = varying(ADU_DT_VARCHAR, std::string(1, text));
            s = adu_patcomp_like(&cb_, pat.get(), nullptr, kind == 2 ? kCollate : 0, &sea);
        } else {
            Value pat = nvarchar(std::u16string(1, static_cast<char16_t>(text)));
            pat.dv.db_collation = kind == 3 ? ADU_COLL_UCS_BASIC : ADU_COLL_UNICODE;
            s = adu_patcomp_like_uni(&cb_, pat.get(), nullptr, kind == 4 ? kUnicodeCE : 0, &sea);
        }
        adu_patcomp_free(&sea);
        EXPECT_EQ(s, 0) << kind;
        const auto *b = reinterpret_cast<const uint8_t *>(buf.data());
        const uint8_t *c = b + 10;
        while (*c == PAT_NOP) ++c;
        EXPECT_EQ(*c, PAT_LIT) << kind;
        if (*c != PAT_LIT) return std::string();
        const uint8_t *q = c + 1;
        int32_t n = 0;
        adu_pat_num_read(&q, b + 2 * buf[0], &n);
        return std::string(reinterpret_cast<const char *>(q), static_cast<size_t>(n));
    }
    Outcome run(std::vector<uint8_t> prog, DataValue *value, uint32_t kind)
    {
        SEA_CTX sea;
        adu_pat_sea_init(&sea, reinterpret_cast<CompiledPattern *>(prog.data()));
        sea.exec_kind = kind;
        PatternDataArea da;
        Outcome o;
        o.status = adu_patda_init(&cb_, value, &sea, &da);
        if (o.status == 0) o.status = adu_patcomp_set_pats(&sea);
        if (o.status == 0) {
            switch (kind) {
                case 0: o.status = adu_pat_execute(&sea, &da, &o.result); break;
                case 1: o.status = adu_pat_execute_utf8(&sea, &da, &o.result); break;
                case 2: o.status = adu_pat_execute_col(&sea, &da, &o.result); break;
                case 3: o.status = adu_pat_execute_uni(&sea, &da, &o.result); break;
                default: o.status = adu_pat_execute_uniCE(&sea, &da, &o.result); break;
            }
        }
        adu_patda_term(&da);
        adu_patcomp_free(&sea);
        return o;
    }
    // Compiles text in the current character set with the flags.
    std::vector<uint8_t> compile(const std::string &text, uint32_t flags)
    {
        std::vector<uint16_t> buf(400, 0);
        buf[0] = 400;
        SEA_CTX sea{};
        sea.pattern = reinterpret_cast<CompiledPattern *>(buf.data());
        Value pat = varying(ADU_DT_VARCHAR, text);
        EXPECT_EQ(adu_patcomp_like(&cb_, pat.get(), nullptr, flags, &sea), 0) << text;
        adu_patcomp_free(&sea);
        const auto *b = reinterpret_cast<const uint8_t *>(buf.data());
        return std::vector<uint8_t>(b, b + 2 * buf[0]);
    }
    // "0" match, "1" no match, or the failing status.
    std::string like_all(Value data, Value pattern, uint32_t flags)
    {
        int32_t result = 77;
        const int32_t s = adu_like_all(&cb_, data.get(), pattern.get(), nullptr, flags, &result);
        if (s != 0) {
            char t[16];
            std::snprintf(t, sizeof t, "0x%X", static_cast<unsigned>(cb_.err_block.err_code));
            return t;
        }
        return result == 0 ? "0" : "1";
    }

    UnicodeCollationTable *table_ = nullptr;
    WeightTable weights_;
};

// Eleven nested groups around a counted repeat: the compiler's deepest
// program, whose innermost repeat takes the last frame.
TEST_F(PatternDepth, ElevenGroupsAroundARepeat)
{
    const std::string open(11, '('), close(11, ')');
    struct Row {
        std::string pattern, data;
        bool match;
    } rows[] = {
        {open + "%{2,3}" + close, "ab", true},
        {open + "%{2,3}" + close, "", true},
        {open + "a{2,3}" + close, "aa", true},
        {open + "a{2,3}" + close, "aaa", true},
        {open + "a{2,3}" + close, "a", false},
        {open + "a{2,3}" + close, "aaaa", false},
        {open.substr(1) + "(a|b){2}" + close.substr(1), "ba", true},
        {open.substr(1) + "(a|b){2}" + close.substr(1), "bac", false},
    };
    for (uint32_t kind : {0u, 1u}) {
        session_for(kind);
        for (const Row &r : rows) {
            Value v = varying(ADU_DT_VARCHAR, r.data);
            const Outcome o = run(compile(r.pattern, kSimilar), v.get(), kind);
            EXPECT_EQ(o.status, 0) << kind << " " << r.pattern;
            EXPECT_EQ(o.result == 0, r.match) << kind << " " << r.pattern << " / " << r.data;
            // The same through the entry that chooses the machine.
            EXPECT_EQ(like_all(varying(ADU_DT_VARCHAR, r.data), varying(ADU_DT_VARCHAR, r.pattern),
                               kSimilar),
                      r.match ? "0" : "1")
                << kind << " " << r.pattern << " / " << r.data;
        }
    }
}

// Twelve hand-built loops, one frame each, in every machine kind: the
// program passes the check, the innermost loop keeps its own count, and
// the outer loops each take their one pass.
TEST_F(PatternDepth, TwelveLoopsInEveryMachine)
{
    struct Row {
        int inner_n;
        std::string data;
        bool match;
    } rows[] = {
        {1, "a", true},   {1, "", false},   {1, "aa", false},   {1, "b", false},
        {3, "aaa", true}, {3, "aa", false}, {3, "aaaa", false},
    };
    for (uint32_t kind = 0; kind <= 4; ++kind) {
        session_for(kind);
        const std::string lit = literal_for(kind, 'a');
        ASSERT_FALSE(lit.empty()) << kind;
        for (const Row &r : rows) {
            std::vector<uint8_t> prog = nested(PAT_CTX_FRAMES, lit, r.inner_n);
            ASSERT_NE(adu_pat_code_ok(prog.data(), static_cast<int32_t>(prog.size())), 0) << kind;
            Value v = data_for(kind, r.data);
            const Outcome o = run(prog, v.get(), kind);
            EXPECT_EQ(o.status, 0) << kind;
            EXPECT_EQ(o.result == 0, r.match)
                << "kind " << kind << " inner " << r.inner_n << " '" << r.data << "'";
        }
    }
}

// The same program stored as a pattern value runs through the entry; one
// level more is refused by the check, not run.
TEST_F(PatternDepth, StoredProgramsAtAndPastTheLimit)
{
    session_for(0);
    auto stored = [](const std::vector<uint8_t> &prog) {
        return fixed(ADU_DT_PATTERN_ID, std::string(prog.begin(), prog.end()));
    };
    const std::vector<uint8_t> twelve = nested(PAT_CTX_FRAMES, "a");
    const std::vector<uint8_t> thirteen = nested(PAT_CTX_FRAMES + 1, "a");
    EXPECT_NE(adu_pat_code_ok(twelve.data(), static_cast<int32_t>(twelve.size())), 0);
    EXPECT_EQ(adu_pat_code_ok(thirteen.data(), static_cast<int32_t>(thirteen.size())), 0);
    EXPECT_EQ(like_all(varying(ADU_DT_VARCHAR, "a"), stored(twelve), 0), "0");
    EXPECT_EQ(like_all(varying(ADU_DT_VARCHAR, "b"), stored(twelve), 0), "1");
    EXPECT_EQ(like_all(varying(ADU_DT_VARCHAR, "a"), stored(thirteen), 0), "0x29998");
}

}  // namespace
