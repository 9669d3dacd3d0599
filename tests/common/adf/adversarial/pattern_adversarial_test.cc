// Patterns and data chosen to make a matcher work hard: nested and
// ambiguous repetitions, runs of wildcards, long any-string chains.  Every
// case runs on a thread with a 256 KiB stack, so a matcher that recursed
// per character or per wildcard would overflow it, and every case must end
// with its answer or with 0x21026 (the search's step budget spent), the
// expected outcome written beside it.  Work is bounded by the matchers'
// own step counts, never by a clock.
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "aducol.h"
#include "adunum.h"
#include "adgstartup.h"
#include "adupat.h"
#include "aduquel.h"
#include "aduucol.h"
#include "cm.h"
#include "../string_fixture.h"

namespace {

using adu_test::fixed;
using adu_test::nvarchar;
using adu_test::Value;
using adu_test::varying;
using uchar = unsigned char;

constexpr uint32_t kSimilar = 4u << AD_PAT_MODE_SHIFT;

// Runs fn to its end on a thread whose whole stack is 256 KiB.
void on_small_stack(const std::function<void()> &fn)
{
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
    pthread_t t;
    auto body = [](void *arg) -> void * {
        (*static_cast<const std::function<void()> *>(arg))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&t, &attr, body, const_cast<std::function<void()> *>(&fn)), 0);
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
}

std::string repeat(const std::string &s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Identity weights for every byte.
struct IdentityTable {
    std::vector<unsigned char> mem = std::vector<unsigned char>(1024, 0);
    IdentityTable()
    {
        ByteCollationTable *t = table();
        for (int i = 0; i < 256; ++i) t->bct_weights[i] = static_cast<int16_t>(16 * i);
        t->bct_magic = static_cast<int16_t>(BYTE_COLLATION_MAGIC);
    }
    ByteCollationTable *table() { return reinterpret_cast<ByteCollationTable *>(mem.data()); }
};

// How a case is run: the pattern machine through the LIKE entry over
// varchar in a single-byte installation (pattern text, or a pattern value
// compiled once into room of its own), over varchar in a UTF-8
// installation, over nvarchar (compared by code unit), over varchar under
// a byte collation table, or over nvarchar by collation elements; the
// legacy matchers through adu_like (plain, with a byte collation table, in
// a UTF-8 installation) and the QUEL comparison (native, UTF-8, byte
// collation).
enum Runner {
    kMachine8,
    kMachineCompiled,
    kMachineUtf8,
    kMachineUnits,
    kMachineCollated,
    kMachineElements,
    kLegacy8,
    kLegacyCollated,
    kLegacyUtf8,
    kQuel8,
    kQuelUtf8,
    kQuelCollated
};

const char *runner_name(Runner r)
{
    static const char *const names[] = {"machine, latin-1 varchar",
                                        "machine, latin-1, pattern value",
                                        "machine, UTF-8 varchar",
                                        "machine, nvarchar",
                                        "machine, byte collation",
                                        "machine, collation elements",
                                        "legacy LIKE, latin-1",
                                        "legacy LIKE, collated",
                                        "legacy LIKE, UTF-8",
                                        "QUEL, latin-1",
                                        "QUEL, UTF-8",
                                        "QUEL, collated"};
    return names[r];
}

std::u16string widen(const std::string &ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

struct Case {
    std::string what;
    std::string data;
    std::string pattern;
    uint32_t flags;
    std::vector<Runner> runners;
    std::string want;  // "match", "no match" or "0x21026"
};

class AdversarialPatterns : public adu_test::StringTest {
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
        saved_max_ = ADU_pat_cmplx_max.load();
    }
    void TearDown() override
    {
        // A search that trips the context limit raises the process-wide
        // high-water mark.
        ADU_pat_cmplx_max = saved_max_;
        block_->charset_map = saved_map_;
        cb_.unicode_collation = nullptr;
        cb_.byte_collation = nullptr;
        aduucolterm(&table_);
        unsetenv("QX_COLLATION_DIR");
        adu_test::StringTest::TearDown();
    }
    void use_charset(const char *name)
    {
        charset(name);
        ASSERT_EQ(CM_setup_default_map(&block_->charset_map), OK);
    }
    std::string failure(int32_t status)
    {
        if (status == 0) return "ok";
        char s[16];
        std::snprintf(s, sizeof s, "0x%X", static_cast<unsigned>(cb_.err_block.err_code));
        return s;
    }
    void check(const std::vector<Case> &cases)
    {
        for (const Case &c : cases)
            for (Runner r : c.runners)
                EXPECT_EQ(run(r, c.data, c.pattern, c.flags), c.want)
                    << c.what << " / " << runner_name(r);
    }
    static std::string answer(int32_t result) { return result == 0 ? "match" : "no match"; }

    // The outcome of data against pattern (ASCII texts; QUEL patterns in
    // their '*' '?' spelling) through the runner: "match", "no match" or
    // the error code.  The installation is set before the thread starts.
    std::string run(Runner r, const std::string &data, const std::string &pattern, uint32_t flags)
    {
        IdentityTable weights;
        use_charset(r == kMachineUtf8 || r == kLegacyUtf8 || r == kQuelUtf8 ? "UTF8" : "ISO88591");
        cb_.byte_collation = r == kLegacyCollated || r == kQuelCollated || r == kMachineCollated
                                 ? weights.table()
                                 : nullptr;
        std::string out;
        on_small_stack([&] { out = run_here(r, data, pattern, flags); });
        cb_.byte_collation = nullptr;
        return out;
    }

private:
    std::string run_here(Runner r, const std::string &data, const std::string &pattern,
                         uint32_t flags)
    {
        switch (r) {
            case kMachineCompiled: {
                // A pattern value is not held to the 4,000 bytes that the
                // entry keeps for compiling a text.
                Value p = varying(21, pattern), d = varying(21, data);
                Value program = fixed(ADU_DT_PATTERN_ID, std::string(65534, '\0'));
                if (int32_t s = adu_like_comp(&cb_, p.get(), program.get(), nullptr, flags))
                    return failure(s);
                int32_t result = 77;
                const int32_t s = adu_like_all(&cb_, d.get(), program.get(), nullptr, 0, &result);
                return s != 0 ? failure(s) : answer(result);
            }
            case kMachine8:
            case kMachineUtf8:
            case kMachineUnits:
            case kMachineCollated:
            case kMachineElements: {
                const bool wide = r == kMachineUnits || r == kMachineElements;
                Value d = wide ? nvarchar(widen(data)) : varying(21, data);
                // Code units (collation 7) or collation elements (1).
                if (wide) d.dv.db_collation = r == kMachineUnits ? 7 : 1;
                Value p = varying(21, pattern);
                int32_t result = 77;
                const int32_t s = adu_like_all(&cb_, d.get(), p.get(), nullptr, flags, &result);
                return s != 0 ? failure(s) : answer(result);
            }
            case kLegacy8:
            case kLegacyCollated:
            case kLegacyUtf8: {
                Value d = varying(21, data), p = varying(21, pattern);
                int32_t result = 77;
                const int32_t s = adu_like(&cb_, d.get(), p.get(), nullptr, &result);
                return s != 0 ? failure(s) : answer(result);
            }
            case kQuel8:
            case kQuelUtf8:
            case kQuelCollated: {
                std::string q = pattern;
                for (char &c : q)
                    if (c == '*')
                        c = QPM_ANY_STRING;
                    else if (c == '?')
                        c = QPM_ANY_ONE;
                // Exact-size copies, so that a read past either end is caught.
                const std::vector<uchar> a(data.begin(), data.end()), b(q.begin(), q.end());
                int32_t result = 77, s;
                if (r == kQuelCollated) {
                    ByteCollationCursor ca, cb;
                    adu_bcc_start(&ca, cb_.byte_collation, a.data(), a.data() + a.size());
                    adu_bcc_start(&cb, cb_.byte_collation, b.data(), b.data() + b.size());
                    s = adu_qpm_clexcomp(&cb_, &ca, a.data() + a.size(), &cb, b.data() + b.size(),
                                         0, 0, &result);
                } else {
                    s = adu_qpm_lexcomp(&cb_, r == kQuelUtf8 ? 1 : 0, a.data(), a.data() + a.size(),
                                        b.data(), b.data() + b.size(), 0, 0, &result);
                }
                return s != 0 ? failure(s) : answer(result);
            }
        }
        return "?";
    }

    UnicodeCollationTable *table_ = nullptr;
    void *saved_map_ = nullptr;
    int32_t saved_max_ = 0;
    char msg_[256] = {};
};

const std::vector<Runner> kMachines = {kMachine8, kMachineUtf8, kMachineUnits, kMachineCollated,
                                       kMachineElements};
const std::vector<Runner> kLegacyLike = {kLegacy8, kLegacyCollated, kLegacyUtf8};
const std::vector<Runner> kQuel = {kQuel8, kQuelUtf8, kQuelCollated};

// Ambiguous and nested repetitions over a long run of one letter: the
// machine may not try the exponentially many ways to split the run.
TEST_F(AdversarialPatterns, AmbiguousRepetitions)
{
    // Short data get their answer; long runs need more live contexts than
    // a search may have, which ends it with 0x21026 as soon as that is
    // known.
    const std::string a10k(10000, 'a');
    const std::vector<Case> cases = {
        {"(a|a)*b over aab", "aab", "(a|a)*b", kSimilar, kMachines, "match"},
        {"(a|a)*b over aaa", "aaa", "(a|a)*b", kSimilar, kMachines, "no match"},
        {"(a|a)*b over a x 100", std::string(100, 'a'), "(a|a)*b", kSimilar, kMachines, "0x21026"},
        {"(a|a)*b over a x 10,000", a10k, "(a|a)*b", kSimilar, kMachines, "0x21026"},
        {"(a|a)*b over a x 10,000 then b", a10k + "b", "(a|a)*b", kSimilar, kMachines, "0x21026"},
        {"(a*)*b over aab", "aab", "(a*)*b", kSimilar, kMachines, "match"},
        {"(a*)*b over a x 10,000", a10k, "(a*)*b", kSimilar, kMachines, "0x21026"},
        {"(a*)*b over a x 10,000 then b", a10k + "b", "(a*)*b", kSimilar, kMachines, "0x21026"},
        {"((a|b)*)*c over abc", "abc", "((a|b)*)*c", kSimilar, kMachines, "match"},
        {"((a|b)*)*c over a x 10,000", a10k, "((a|b)*)*c", kSimilar, kMachines, "0x21026"},
        {"((a|b)*)*c over (ab) x 5,000 then c", repeat("ab", 5000) + "c", "((a|b)*)*c", kSimilar,
         kMachines, "0x21026"},
    };
    check(cases);
}

// A chain of any-strings whose last literal never comes: the search must
// give up on the chain as a whole, not retry every split of the data.
TEST_F(AdversarialPatterns, AnyStringChains)
{
    std::vector<Runner> all = kMachines;
    all.insert(all.end(), kLegacyLike.begin(), kLegacyLike.end());
    const std::string a10k(10000, 'a');
    // The collation-element machine has no shortcut for a chain: it tries
    // the splits until its step budget is spent.
    std::vector<Runner> most = all;
    most.erase(std::find(most.begin(), most.end(), kMachineElements));
    const std::vector<Runner> only_elements = {kMachineElements};
    const std::vector<Case> cases = {
        {"%a%a%a%a%a%b over a x 10", std::string(10, 'a'), "%a%a%a%a%a%b", 0, all, "no match"},
        {"%a%a%a%a%a%b over a x 10,000", a10k, "%a%a%a%a%a%b", 0, most, "no match"},
        {"%a%a%a%a%a%b over a x 1,000 by collation elements", std::string(1000, 'a'),
         "%a%a%a%a%a%b", 0, only_elements, "0x21026"},
        {"%a%a%a%a%a%b over a x 10,000 then b", a10k + "b", "%a%a%a%a%a%b", 0, all, "match"},
        {"%a%a%a%a%a%b over a x 4", "aaaab", "%a%a%a%a%a%b", 0, all, "no match"},
    };
    check(cases);
}

// Long runs of '_' and of '_a' over data they match and data one short.
TEST_F(AdversarialPatterns, LongWildcardRuns)
{
    std::vector<Runner> all = kMachines;
    all.insert(all.end(), kLegacyLike.begin(), kLegacyLike.end());
    all.push_back(kMachineCompiled);
    std::vector<Runner> compiled = kLegacyLike;
    compiled.push_back(kMachineCompiled);
    const std::vector<Case> cases = {
        {"_ x 5,000 over 5,000 letters", std::string(5000, 'x'), std::string(5000, '_'), 0, all,
         "match"},
        {"_ x 5,000 over 4,999 letters", std::string(4999, 'x'), std::string(5000, '_'), 0, all,
         "no match"},
        {"_a x 3,000 over xa x 3,000", repeat("xa", 3000), repeat("_a", 3000), 0, compiled,
         "match"},
        {"_a x 3,000 over xa x 2,999 then xb", repeat("xa", 2999) + "xb", repeat("_a", 3000), 0,
         compiled, "no match"},
        // The program of 3,000 literals does not fit the 4,000 bytes that
        // the entry compiles a text pattern into.
        {"_a x 3,000 as text", repeat("xa", 3000), repeat("_a", 3000), 0, kMachines, "0x21027"},
    };
    check(cases);
}

// The QUEL comparison with ten any-strings over 1,000 characters that
// never hold the last letter, and over data that does.
TEST_F(AdversarialPatterns, QuelAnyStrings)
{
    const std::string glob = "a*b*c*d*e*f*g*h*i*j*k";
    const std::string thousand = repeat("abcdefghij", 100);
    const std::vector<Case> cases = {
        {"ten any-strings over 1,000 characters without k", thousand, glob, 0, kQuel, "no match"},
        {"the same data ending in k", thousand + "k", glob, 0, kQuel, "match"},
        {"a trailing blank is not padded away", thousand + "k ", glob, 0, kQuel, "no match"},
    };
    check(cases);
}

// Groups as deep as the compiler takes them, each repeated, over long
// data; one level deeper is refused.
TEST_F(AdversarialPatterns, DeepGroups)
{
    std::string nested = "a";
    for (int i = 0; i < 11; ++i) nested = "(" + nested + ")*";
    std::string alternated = "a|b";
    for (int i = 0; i < 11; ++i) alternated = "(" + alternated + ")*";
    const std::string a2k(2000, 'a');
    const std::vector<Case> cases = {
        {"11 nested starred groups, then b, over aaab", "aaab", nested + "b", kSimilar, kMachines,
         "match"},
        // Without the b every way of splitting even three letters among
        // the eleven loops is tried: more contexts than a search may have.
        {"11 nested starred groups, then b, over aaa", "aaa", nested + "b", kSimilar, kMachines,
         "0x21026"},
        {"11 nested starred groups, then b, over a x 2,000", a2k, nested + "b", kSimilar, kMachines,
         "0x21026"},
        {"11 nested starred groups, then b, over a x 2,000 then b", a2k + "b", nested + "b",
         kSimilar, kMachines, "0x21026"},
        {"11 nested starred alternations, then c, over abbac", "abbac", alternated + "c", kSimilar,
         kMachines, "match"},
        {"11 nested starred alternations, then c, over (ab) x 1,000", repeat("ab", 1000),
         alternated + "c", kSimilar, kMachines, "0x21026"},
        {"12 nested groups", "a", "(" + nested + ")", kSimilar, kMachines, "0x2101F"},
    };
    check(cases);
}

}  // namespace
