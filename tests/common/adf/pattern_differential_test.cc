// The pattern machine against the legacy LIKE matcher on random plain LIKE
// patterns over random varchar data, in each installation character set:
// both must agree on whether the data match, and the entry's own
// cross-check (ADU_pat_legacy 1) must write no line.  Only varchar data
// are drawn: the legacy blank rules for c and char differ by design.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "adgstartup.h"
#include "adunum.h"
#include "adupat.h"
#include "aduucol.h"
#include "cm.h"
#include "string_fixture.h"
#include "tr.h"

namespace {

using adu_test::fixed;
using adu_test::Value;
using adu_test::varying;

void collect(void *ctx, const char *text, size_t length)
{
    static_cast<std::string *>(ctx)->append(text, length);
}

class PatternDifferential : public adu_test::StringTest {
protected:
    void SetUp() override
    {
        adu_test::StringTest::SetUp();
        setenv("QX_COLLATION_DIR", KPLOAD_COLLATION_BUILD_DIR, 1);
        ASSERT_EQ(aduucolinit("ducet", &table_, nullptr), 0);
        cb_.unicode_collation = table_;
        cb_.normal_form = 1;
        cb_.err_block.msg_buffer = msg_;
        cb_.err_block.msg_buffer_length = sizeof msg_;
        saved_map_ = block_->charset_map;
        TRset_sink(collect, &trace_);
    }
    void TearDown() override
    {
        TRset_sink(nullptr, nullptr);
        ADU_pat_legacy = 0;
        block_->charset_map = saved_map_;
        cb_.unicode_collation = nullptr;
        aduucolterm(&table_);
        unsetenv("QX_COLLATION_DIR");
        adu_test::StringTest::TearDown();
    }
    void use_charset(const char *name)
    {
        charset(name);
        ASSERT_EQ(CM_setup_default_map(&block_->charset_map), OK);
    }
    std::string outcome(int32_t status, int32_t result)
    {
        if (status != 0) {
            char s[16];
            std::snprintf(s, sizeof s, "0x%X", static_cast<unsigned>(cb_.err_block.err_code));
            return s;
        }
        return result == 0 ? "match" : "no match";
    }

    UnicodeCollationTable *table_ = nullptr;
    void *saved_map_ = nullptr;
    char msg_[256] = {};
    std::string trace_;
};

TEST_F(PatternDifferential, MachineAgreesWithLegacyMatcher)
{
    // The character é in each installation character set.
    struct Model {
        const char *charset;
        std::string e_acute;
    } models[] = {{"ISO88591", "\xE9"}, {"GBK", "\xA8\xA6"}, {"UTF8", "\xC3\xA9"}};
    const Value escape = fixed(20, "\\");
    std::mt19937 rng(63);
    for (const Model &m : models) {
        use_charset(m.charset);
        // Pattern pieces: letters, wildcards and the escaped forms; data
        // characters include the wildcard and escape characters themselves.
        const std::string pieces[] = {"a",   "b",   m.e_acute, "%", "_",
                                      "\\%", "\\_", "\\\\",    "%", "a"};
        const std::string chars[] = {"a", "b", m.e_acute, "%", "_", "\\", "a", "b"};
        std::uniform_int_distribution<int> plen(0, 8), dlen(0, 10);
        std::uniform_int_distribution<size_t> piece(0, std::size(pieces) - 1),
            ch(0, std::size(chars) - 1);
        std::bernoulli_distribution with_escape(0.5);
        for (int i = 0; i < 3000; ++i) {
            std::string p, d;
            const bool esc = with_escape(rng);
            for (int k = plen(rng); k > 0; --k) {
                const std::string &s = pieces[piece(rng)];
                // Without an escape a backslash is an ordinary character.
                p += s;
            }
            for (int k = dlen(rng); k > 0; --k) d += chars[ch(rng)];
            Value dv = varying(21, d), pv = varying(21, p), ev = escape;
            const uint32_t flags = esc ? AD_PAT_HAS_ESCAPE : 0;

            ADU_pat_legacy = 0;
            int32_t machine = 77, legacy = 77;
            const std::string by_machine = outcome(
                adu_like_all(&cb_, dv.get(), pv.get(), esc ? ev.get() : nullptr, flags, &machine),
                machine);
            const std::string by_legacy =
                outcome(adu_like(&cb_, dv.get(), pv.get(), esc ? "\\" : nullptr, &legacy), legacy);
            ASSERT_EQ(by_machine, by_legacy)
                << m.charset << " data '" << d << "' pattern '" << p << "' escape " << esc;

            ADU_pat_legacy = 1;
            trace_.clear();
            int32_t checked = 77;
            adu_like_all(&cb_, dv.get(), pv.get(), esc ? ev.get() : nullptr, flags, &checked);
            ASSERT_EQ(trace_, "") << m.charset << " data '" << d << "' pattern '" << p << "'";
        }
    }
}

}  // namespace
