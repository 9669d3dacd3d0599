// Every instance the interpreter performs inline has its registry row with
// the NULL pre-instruction the builder must place, and is taken by the
// inline entries (an id missing from their switch would fall through to
// its lookup row).
#include <gtest/gtest.h>

#include <vector>

#include "adfint.h"
#include "inline_step.h"
#include "resolve_fixture.h"

namespace {

using namespace inline_test;

// Checks the registry row of every inline-performed id, and which inline entry claims it. The
// first test looks each id up in fi_lookup and requires a descriptor whose fi_id matches and whose
// fi_npreinst is the value set for its list; kScalar ids only need a row. The second test gives
// each id a step that is too short and requires that exactly one of ade_inline_arith and
// ade_inline_agg claims it.
class InlineArithRegistry : public resolve_test::RegistryTest {};

// Rows for these ids must carry ADE_NPI_SET_SKIP, and ade_inline_arith, not ade_inline_agg, must
// claim them.
const std::vector<int32_t> kArith = {
    50,  57,   60,  67,  169,  76,   79,   112, 1312, 49,  56,   59,  66,   410, 412,  411, 413,
    521, 526,  522, 527, 75,   78,   111,  518, 519,  520, 525,  524, 529,  523, 528,  530, 531,
    538, 1314, 179, 124, 1310, 1309, 1308, 120, 1315, 134, 2212, 166, 2211, 182, 2213, 73,  1313};
// Also claimed by ade_inline_arith, but their fi_npreinst is not checked.
const std::vector<int32_t> kScalar = {1311, 194,  442,  197, 198, 199, 200, 201,  1233, 1234, 1235,
                                      1236, 1237, 1582, 210, 211, 212, 596, 618,  651,  202,  203,
                                      204,  205,  206,  207, 208, 209, 595, 1476, 1477, 1474, 2475};
// This list and the two after it are claimed by ade_inline_agg, with fi_npreinst -2002, -2005 and
// -2000 respectively.
const std::vector<int32_t> kSkip = {90,  2486, 2184, 2487, 81,   88,   87,   89,   533,  464, 844,
                                    845, 846,  847,  2107, 2425, 2427, 2429, 1463, 2474, 2070};
const std::vector<int32_t> kClrSkip = {
    109, 108,  110,  537,  465,  99,   105,  1580, 1581, 98,   104,  100,  106,  535, 536, 97,
    103, 96,   101,  262,  263,  1032, 1033, 102,  107,  264,  265,  1034, 1035, 481, 500, 482,
    501, 2295, 2296, 2293, 2294, 2156, 2157, 2276, 2158, 2159, 2277, 2408, 2409, 2410};
const std::vector<int32_t> kNone = {396, 2185, 2341, 2361, 2343, 2359};

TEST_F(InlineArithRegistry, RowsAndTheirNullRules)
{
    struct Group {
        const std::vector<int32_t> *ids;
        int16_t npreinst;
    } groups[] = {
        {&kArith, ADE_NPI_SET_SKIP}, {&kSkip, -2002}, {&kClrSkip, -2005}, {&kNone, -2000}};
    for (const Group &g : groups) {
        for (int32_t id : *g.ids) {
            const FunctionInstanceDescriptor *d = Adf_globs->fi_lookup[id].fl_desc;
            // ASSERT ends the test at the first missing row, before d is dereferenced.
            ASSERT_NE(d, nullptr) << id;
            EXPECT_EQ(d->fi_id, id);
            EXPECT_EQ(d->fi_npreinst, g.npreinst) << id;
        }
    }
    for (int32_t id : kScalar) EXPECT_NE(Adf_globs->fi_lookup[id].fl_desc, nullptr) << id;
}

TEST_F(InlineArithRegistry, EveryIdIsTakenInline)
{
    AdfControlBlock cb = resolve_test::make_session(ADF_SQL);
    // Too few operands for any of them: each entry must claim the id and
    // refuse it, touching nothing.
    for (const auto *ids : {&kArith, &kScalar}) {
        for (int32_t id : *ids) {
            const AdeInlineStep step{&cb, 2, id, 0, nullptr, nullptr};
            int32_t status = 0;
            // A return of 1 means the entry claimed the id; the status it leaves is not checked
            // for these lists.
            EXPECT_EQ(ade_inline_arith(&step, &status), 1) << id;
            EXPECT_EQ(ade_inline_agg(&step, &status), 0) << id;
        }
    }
    for (const auto *ids : {&kSkip, &kClrSkip, &kNone}) {
        for (int32_t id : *ids) {
            const AdeInlineStep step{&cb, 2, id, 0, nullptr, nullptr};
            int32_t status = 0;
            // ade_inline_agg must claim these ids and refuse them with status 9, after which
            // ade_inline_arith must return 0.
            EXPECT_EQ(ade_inline_agg(&step, &status), 1) << id;
            EXPECT_EQ(status, 9) << id;
            EXPECT_EQ(ade_inline_arith(&step, &status), 0) << id;
        }
    }
}

}  // namespace
