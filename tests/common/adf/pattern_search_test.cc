// The search state: contexts per alternative, their release, and the run
// loop with its forks, complexity limit and step budget, on a small test
// machine that knows a handful of instructions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "../../../common/adf/adu/adupatrun.h"
#include "adgstartup.h"
#include "adupat.h"
#include "me.h"
#include "pattern_builder.h"
#include "tr.h"

namespace {

using pattern_test::PatProg;

int32_t number(PAT_CTX *c)
{
    const uint8_t *p = c->pc;
    int32_t v = 0;
    adu_pat_num_read(&p, nullptr, &v);
    c->pc = const_cast<uint8_t *>(p);
    return v;
}

// Runs LIT (whole, in one segment), ANY_1, CASE, LABEL, JUMP, FOR_N_M,
// NEXT, NEXT_W, MATCH and FINAL; records the first byte of every literal
// it tries.
struct TestMachine {
    explicit TestMachine(std::vector<std::string> segs) : segments(std::move(segs)) {}
    std::vector<std::string> segments;
    size_t fetched = 0;
    std::string tried;

    int32_t fetch(SEA_CTX *s)
    {
        std::string &g = segments.at(fetched++);
        s->seg_start = reinterpret_cast<uint8_t *>(g.data());
        s->seg_end = s->seg_start + g.size();
        s->flags &= static_cast<uint8_t>(~(SEA_FIRST_SEG | SEA_LAST_SEG));
        if (fetched == 1) s->flags |= SEA_FIRST_SEG;
        if (fetched == segments.size()) s->flags |= SEA_LAST_SEG;
        return 0;
    }

    PatOutcome run(SEA_CTX *s, PAT_CTX *c, int32_t *value)
    {
        const bool last = (s->flags & SEA_LAST_SEG) != 0;
        for (;;) {
            if (c->state == PAT_ST_READY) adu_pat_fetch(c);
            uint8_t *operands = c->pc;
            switch (c->state) {
                case PAT_NOP: break;
                case PAT_CASE: FORKN(s, c, number(c)); break;
                case PAT_LABEL: number(c); break;
                case PAT_JUMP: {
                    const int32_t d = number(c);
                    c->pc += d;
                    break;
                }
                case PAT_FOR_N_M: {
                    PatRepeatFrame &f = c->frames[c->sp++];
                    f.N = number(c);
                    f.M = number(c);
                    const int32_t d = number(c);
                    c->pc += d;
                    break;
                }
                case PAT_NEXT:
                case PAT_NEXT_W: {
                    const int32_t d = number(c);
                    PatRepeatFrame &f = c->frames[c->sp - 1];
                    if (f.N > 0) {
                        --f.N;
                        c->pc += d;
                    } else if (c->state == PAT_NEXT_W || f.M > 0) {
                        if (c->state == PAT_NEXT) --f.M;
                        if (!FORKB(s, c, d)) --c->sp;
                    } else {
                        --c->sp;
                    }
                    break;
                }
                case PAT_LIT: {
                    const int32_t len = number(c);
                    tried += static_cast<char>(*c->pc);
                    if (s->seg_end - c->pos < len) {
                        if (last) return *value = -1, PatOutcome::fail;
                        c->pc = operands;
                        return PatOutcome::stall;
                    }
                    if (std::memcmp(c->pos, c->pc, static_cast<size_t>(len)) != 0)
                        return *value = 1, PatOutcome::fail;
                    c->pos += len;
                    c->pc += len;
                    break;
                }
                case PAT_ANY_1:
                    if (c->pos == s->seg_end) {
                        if (last) return *value = -1, PatOutcome::fail;
                        return PatOutcome::stall;
                    }
                    ++c->pos;
                    break;
                case PAT_MATCH: return PatOutcome::match;
                case PAT_FINAL:
                    if (c->pos < s->seg_end) return *value = 1, PatOutcome::fail;
                    return last ? PatOutcome::match : PatOutcome::stall;
                default: return *value = 1, PatOutcome::fail;
            }
            c->state = PAT_ST_READY;
        }
    }
};

struct Search {
    std::vector<uint8_t> program;
    SEA_CTX sea{};
    explicit Search(const PatProg &p) : program(p.bytes())
    {
        EXPECT_TRUE(adu_pat_code_ok(program.data(), static_cast<int32_t>(program.size())));
        adu_pat_sea_init(&sea, reinterpret_cast<CompiledPattern *>(program.data()));
        EXPECT_EQ(adu_patcomp_set_pats(&sea), 0);
    }
    ~Search() { adu_patcomp_free(&sea); }
    // The result of running the machine over the segments.
    int32_t run(TestMachine &m)
    {
        int32_t result = 77;
        EXPECT_EQ(adu_pat_run(&sea, m, &result), 0);
        return result;
    }
};

// Saves and restores the complexity tunables.
class PatternSearchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        lim_ = ADU_pat_cmplx_lim.load();
        max_ = ADU_pat_cmplx_max.load();
        debug_ = ADU_pat_debug.load();
    }
    void TearDown() override
    {
        ADU_pat_cmplx_lim = lim_;
        ADU_pat_cmplx_max = max_;
        ADU_pat_debug = debug_;
        adu_pat_test_step_limit(0, 0);
        TRset_sink(nullptr, nullptr);
    }

private:
    int32_t lim_ = 0, max_ = 0, debug_ = 0;
};

TEST_F(PatternSearchTest, TenAlternativesEightEmbeddedTwoFromMemory)
{
    PatProg p;
    for (int i = 0; i < 10; ++i) p.alt().data(PAT_LIT, std::string(1, static_cast<char>('a' + i)));
    const int64_t before = MEtest_live_blocks();
    {
        Search s(p);
        EXPECT_EQ(MEtest_live_blocks() - before, 2);
        int n = 0, in_frame = 0;
        for (PAT_CTX *c = s.sea.stalled.head; c; c = c->next, ++n)
            if (c >= s.sea.embedded && c < s.sea.embedded + SEA_EMBEDDED) ++in_frame;
        EXPECT_EQ(n, 10);
        EXPECT_EQ(in_frame, 8);
        EXPECT_EQ(s.sea.cmplx_count, 0u) << "set-up does not count";
    }
    EXPECT_EQ(MEtest_live_blocks(), before) << "both returned, nothing else";

    // A failed memory request is returned; the contexts queued stay.
    MEtest_fail_nth(1);
    std::vector<uint8_t> prog = p.bytes();
    SEA_CTX sea{};
    adu_pat_sea_init(&sea, reinterpret_cast<CompiledPattern *>(prog.data()));
    EXPECT_EQ(adu_patcomp_set_pats(&sea), E_ME_NO_MEMORY);
    adu_patcomp_free(&sea);
    EXPECT_EQ(MEtest_live_blocks(), before);
}

TEST_F(PatternSearchTest, SchedulingOrder)
{
    // Fresh contexts run in alternative order.
    PatProg three;
    three.alt().data(PAT_LIT, "x").alt().data(PAT_LIT, "y").alt().data(PAT_LIT, "z");
    {
        Search s(three);
        TestMachine m({"q"});
        EXPECT_EQ(s.run(m), 1);
        EXPECT_EQ(m.tried, "xyz");
    }
    // CASE 2: the last alternative first, then the second, then the first.
    PatProg group;
    group.op(PAT_CASE).num(2).op(PAT_LABEL).to("l2").data(PAT_LIT, "a").op(PAT_JUMP).to("end");
    group.at("l2").op(PAT_LABEL).to("l3").data(PAT_LIT, "b").op(PAT_JUMP).to("end");
    group.at("l3").data(PAT_LIT, "c").at("end").op(PAT_FINAL);
    {
        Search s(group);
        TestMachine m({"q"});
        EXPECT_EQ(s.run(m), 1);
        EXPECT_EQ(m.tried, "cba");
    }
    {
        Search s(group);
        TestMachine m({"b"});
        EXPECT_EQ(s.run(m), 0);
        EXPECT_EQ(m.tried, "cb") << "the first match ends the search";
    }
    // A first match fetches nothing more and runs nothing more.
    PatProg two;
    two.alt().data(PAT_LIT, "a").op(PAT_MATCH).alt().data(PAT_LIT, "q");
    {
        Search s(two);
        TestMachine m({"ab", "cd"});
        EXPECT_EQ(s.run(m), 0);
        EXPECT_EQ(m.fetched, 1u);
        EXPECT_EQ(m.tried, "a");
    }
    // A literal that needs the next segment stalls and resumes there.
    PatProg lit;
    lit.data(PAT_LIT, "ab").op(PAT_FINAL);
    {
        Search s(lit);
        TestMachine m({"", "ab"});
        EXPECT_EQ(s.run(m), 0);
        EXPECT_EQ(m.fetched, 2u);
    }
}

TEST_F(PatternSearchTest, ComplexityLimitRatchet)
{
    // CASE 60: one copy per entry; seven come from the free list, the rest
    // from memory, two counts each, until the limit trips.
    PatProg wide;
    wide.op(PAT_CASE).num(60);
    for (int k = 0; k < 60; ++k)
        wide.at("l" + std::to_string(k)).op(PAT_LABEL).to("l" + std::to_string(k + 1));
    wide.at("l60").op(PAT_ANY_1).op(PAT_FINAL);

    struct Row {
        int32_t lim, max_before;
        uint32_t count;
        int32_t max_after;
    };
    const Row rows[] = {{100, 0, 101, 101}, {10, 101, 101, 101}, {10, 0, 11, 11}};
    const int64_t before = MEtest_live_blocks();
    for (const Row &r : rows) {
        ADU_pat_cmplx_lim = r.lim;
        ADU_pat_cmplx_max = r.max_before;
        Search s(wide);
        TestMachine m({"x"});
        EXPECT_EQ(s.run(m), 0) << "the search runs to its end";
        EXPECT_EQ(s.sea.cmplx_count, r.count) << r.lim << "/" << r.max_before;
        EXPECT_EQ(ADU_pat_cmplx_max.load(), r.max_after);
        EXPECT_TRUE(s.sea.flags & SEA_TOO_COMPLEX);
    }
    EXPECT_EQ(MEtest_live_blocks(), before) << "every context from memory returned";
}

TEST_F(PatternSearchTest, DumpOnlyUnderDebugOncePerSearch)
{
    std::string trace;
    TRset_sink([](void *ctx, const char *text,
                  size_t n) { static_cast<std::string *>(ctx)->append(text, n); },
               &trace);
    // Two groups, each tripping the limit.
    PatProg p;
    for (int g = 0; g < 2; ++g) {
        const std::string G = std::to_string(g);
        p.op(PAT_CASE).num(10);
        for (int k = 0; k < 10; ++k)
            p.at(G + "l" + std::to_string(k)).op(PAT_LABEL).to(G + "l" + std::to_string(k + 1));
        p.at(G + "l10");
    }
    p.op(PAT_ANY_1).op(PAT_FINAL);
    // The graph goes to a folder that does not exist: each attempt to
    // write it shows on the trace.
    setenv("QX_DOTROOT", "/nonexistent-kpload-dot-folder/", 1);
    for (int debug : {0, 1}) {
        trace.clear();
        ADU_pat_debug = debug;
        ADU_pat_cmplx_lim = 2;
        ADU_pat_cmplx_max = 0;
        Search s(p);
        TestMachine m({"x"});
        EXPECT_EQ(s.run(m), 0);
        EXPECT_TRUE(s.sea.flags & SEA_TOO_COMPLEX);
        size_t lines = 0;
        for (size_t at = trace.find("Can't open debugging file"); at != std::string::npos;
             at = trace.find("Can't open debugging file", at + 1))
            ++lines;
        EXPECT_EQ(lines, debug ? 1u : 0u) << trace;
    }
    unsetenv("QX_DOTROOT");
}

TEST_F(PatternSearchTest, StepBudgetEndsRunawaySearches)
{
    // An unbounded repetition of an empty body, then a literal that fails:
    // every pass forks another pass.
    PatProg empty_loop;
    empty_loop.op(PAT_FOR_N_M).num(0).num(0).to("n").at("b").at("n").op(PAT_NEXT_W).to("b");
    empty_loop.data(PAT_LIT, "b").op(PAT_FINAL);
    // (a|a)*b over a run of 'a' without 'b': every split of the run is
    // tried, 2^30 of them.
    PatProg doubled;
    doubled.op(PAT_FOR_N_M).num(0).num(0).to("n").at("b");
    doubled.op(PAT_CASE).num(1).op(PAT_LABEL).to("l2").data(PAT_LIT, "a").op(PAT_JUMP).to("e");
    doubled.at("l2").data(PAT_LIT, "a").at("e");
    doubled.at("n").op(PAT_NEXT_W).to("b").data(PAT_LIT, "b").op(PAT_FINAL);

    struct Row {
        const char *what;
        const PatProg &prog;
        std::string data;
    };
    const Row rows[] = {{"empty loop", empty_loop, "aaaa"},
                        {"(a|a)*b", doubled, std::string(30, 'a')}};
    adu_pat_test_step_limit(1000, 10);
    for (const Row &r : rows) {
        Search s(r.prog);
        TestMachine m({r.data});
        EXPECT_NE(s.run(m), 0) << r.what;
        EXPECT_TRUE(s.sea.flags & SEA_TOO_COMPLEX) << r.what;
        EXPECT_EQ(s.sea.steps, 1000u + 10u * r.data.size()) << r.what;
    }
    // With the budget back at its default the doubled group still ends.
    adu_pat_test_step_limit(0, 0);
    Search s(doubled);
    TestMachine m({"aab"});
    EXPECT_EQ(s.run(m), 0);
}

TEST_F(PatternSearchTest, StateAboveTheContinuationsFails)
{
    PatProg p;
    p.alt().op(PAT_MATCH).alt().op(PAT_MATCH);
    Search s(p);
    s.sea.stalled.head->state = 150;  // not a state a checked program reaches
    s.sea.stalled.head->next->state = 102;
    TestMachine m({"x"});
    EXPECT_EQ(s.run(m), 1);
    EXPECT_EQ(m.fetched, 1u);
}

}  // namespace
