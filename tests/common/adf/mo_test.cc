// Management objects of the registry and the tunables: get, get-next and
// set through the compatibility layer's MO calls after start-up.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "adf.h"
#include "adgstartup.h"
#include "mo.h"

namespace {

constexpr int32_t kAll = MO_READ | MO_WRITE;

class AdfMoTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Rounds the server size up to whole max_align_t elements and adds one, so the block is
        // aligned for any type and never smaller than adg_srv_size. For example, with size 100 and
        // a 16-byte max_align_t it allocates 7 elements, which is 112 bytes.
        block_ = new std::vector<std::max_align_t>(
            static_cast<size_t>(adg_srv_size()) / sizeof(std::max_align_t) + 1);
        // The start-up must succeed once for the whole suite before any test reads Adf_globs.
        ASSERT_EQ(adg_startup(block_->data(), adg_srv_size(), nullptr, 0), 0);
    }
    static void TearDownTestSuite()
    {
        // Another suite's start-up may have replaced ours; leave Adf_globs
        // pointing to a live block only.
        if (Adf_globs == reinterpret_cast<ServerControlBlock *>(block_->data()))
            Adf_globs = nullptr;
        // Freed only after Adf_globs has been cleared, so the global never points into the deleted
        // vector.
        delete block_;
        block_ = nullptr;
    }
    // Each test starts up again on the same block, so Adf_globs points back at this suite's block
    // even after another suite replaced it.
    void SetUp() override { ASSERT_EQ(adg_startup(block_->data(), adg_srv_size(), nullptr, 0), 0); }
    static std::string get(const char *cls, const char *inst, int32_t *status)
    {
        // Zeroed so the returned string does not depend on stale stack bytes.
        char buf[128] = {};
        // len is passed in and out: it holds the buffer size on entry and the value's length on
        // return.
        int32_t len = sizeof buf;
        *status = MOget(kAll, cls, inst, &len, buf, nullptr);
        // A negative length is clamped to zero, which yields an empty string rather than an
        // invalid size_t.
        return std::string(buf, static_cast<size_t>(len > 0 ? len : 0));
    }
    // This wrapper also requires MO_OK and names the class and instance when that fails.
    static std::string get(const char *cls, const char *inst)
    {
        int32_t status;
        std::string v = get(cls, inst, &status);
        EXPECT_EQ(status, MO_OK) << cls << " " << inst;
        return v;
    }
    // Walks one class from its start; returns its last instance and value.
    static int32_t walk(const char *cls, std::string *last_value)
    {
        char c[64];
        // An empty instance asks MOgetnext for the first instance of the class.
        char inst[16] = "";
        // cls must fit in 64 bytes including its terminator, because c is overwritten in place by
        // each step.
        std::strcpy(c, cls);
        int32_t last = 0;
        for (;;) {
            char buf[128];
            int32_t len = sizeof buf;
            // MOgetnext rewrites c and inst with the next class and instance, so each call
            // continues from the previous one.
            int32_t status = MOgetnext(kAll, sizeof c, sizeof inst, c, inst, &len, buf, nullptr);
            // The walk stops when the call fails or when the step has moved into another class.
            if (status != MO_OK || std::strcmp(c, cls) != 0) break;
            // Remains 0 if the class yields no instance.
            last = std::atoi(inst);
            *last_value = std::string(buf, static_cast<size_t>(len));
        }
        return last;
    }
    // Owned by the suite: it is allocated in SetUpTestSuite and deleted in TearDownTestSuite.
    static std::vector<std::max_align_t> *block_;
};
std::vector<std::max_align_t> *AdfMoTest::block_ = nullptr;

TEST_F(AdfMoTest, RegistryGets)
{
    struct Case {
        const char *cls;
        const char *inst;
        const char *want;
    } cases[] = {
        {"exp.adf.adg.dt_name", "1", "c"},
        {"exp.adf.adg.dt_id", "1", "32"},
        {"exp.adf.adg.dt_stat", "1", "3"},
        {"exp.adf.adg.dt_paren_pos", "1", "1"},
        {"exp.adf.adg.dt_name", "4", "integer"},
        {"exp.adf.adg.dt_embed_len", "4", "true"},
        {"exp.adf.adg.dt_embed_len", "2", "false"},
        {"exp.adf.adg.dt_def_len", "5", "3"},
        {"exp.adf.adg.dt_def_prec", "5", "5"},
        {"exp.adf.adg.fi_type", "1", "COMPARISON"},
        {"exp.adf.adg.fi_npreinst", "1", "CMP_SET_SKIP"},
    };
    for (const Case &c : cases) EXPECT_EQ(get(c.cls, c.inst), c.want) << c.cls << " " << c.inst;

    // The operation class shows the kind and use of row 1 by name.
    const OperationEntry &op = Adf_globs->op_table[1];
    EXPECT_EQ(get("exp.adf.adg.op_name", "1"), op.op_name);
    EXPECT_EQ(get("exp.adf.adg.op_id", "1"), std::to_string(op.op_id));
    // Each value is read as text through its own index, so the arrays must stay in step with the
    // numeric codes.
    const char *kinds[] = {"none", "COMPARISON", "OPERATOR", "AGGREGATE", "NORMAL"};
    const char *uses[] = {"none", "PREFIX", "POSTFIX", "INFIX"};
    // Keeps the indexes inside the arrays, which hold 5 kinds (0 to 4) and 4 uses (0 to 3).
    ASSERT_LE(op.op_type, 4);
    ASSERT_LE(op.op_use, 3);
    EXPECT_EQ(get("exp.adf.adg.op_type", "1"), kinds[op.op_type]);
    EXPECT_EQ(get("exp.adf.adg.op_use", "1"), uses[op.op_use]);

    // fi_dtarg6 and 7 are the first two words of the next row.
    EXPECT_EQ(get("exp.adf.adg.fi_dtarg6", "1"), std::to_string(Adf_globs->fi_table[2].fi_id));
    EXPECT_EQ(get("exp.adf.adg.fi_dtarg7", "1"), std::to_string(Adf_globs->fi_table[2].fi_cmplmnt));
}

TEST_F(AdfMoTest, NoSuchInstance)
{
    const char *classes[] = {"exp.adf.adg.dt_name", "exp.adf.adg.op_id", "exp.adf.adg.fi_id"};
    // Each bound is one more than the last valid instance: an instance equal to the count minus
    // one is refused, and so is the count plus five. For the fi class the bound is fi_count + 1,
    // so fi_count itself is refused.
    const int32_t rows[] = {Adf_globs->dt_table_size / 424, Adf_globs->op_table_size / 48,
                            Adf_globs->fi_count + 1};
    for (int i = 0; i < 3; ++i) {
        // This list covers zero, a negative number, a non-number, an empty string, the first row
        // past the walk's end, and a row far past it.
        for (const std::string &inst : std::vector<std::string>{
                 "0", "-1", "x", "", std::to_string(rows[i] - 1), std::to_string(rows[i] + 5)}) {
            int32_t status;
            get(classes[i], inst.c_str(), &status);
            EXPECT_EQ(status, MO_NO_INSTANCE) << classes[i] << " '" << inst << "'";
        }
    }
}

TEST_F(AdfMoTest, WalksEndAtTheTerminators)
{
    std::string last;
    const int32_t dt_last = walk("exp.adf.adg.dt_name", &last);
    // Ends two below the row count, on the same row just before the one the previous test refuses.
    // With 227 rows the walk ends at 225 and instance 226 is refused.
    EXPECT_EQ(dt_last, Adf_globs->dt_table_size / 424 - 2);
    if (Adf_globs->dt_table_size / 424 == 227) {
        EXPECT_EQ(dt_last, 225);
        EXPECT_EQ(last, "~dmy~");
    }
    const int32_t op_last = walk("exp.adf.adg.op_id", &last);
    EXPECT_EQ(op_last, Adf_globs->op_table_size / 48 - 2);
    if (Adf_globs->op_table_size / 48 == 691) {
        EXPECT_EQ(op_last, 689);
    }
    const int32_t fi_last = walk("exp.adf.adg.fi_id", &last);
    // Matches the refusal of instance fi_count in the test above.
    EXPECT_EQ(fi_last, Adf_globs->fi_count - 1);
}

TEST_F(AdfMoTest, SetRefusedOnRegistryAllowedOnTunables)
{
    struct Case {
        const char *cls;
        const char *value;
        int32_t status;
    } refused[] = {
        {"exp.adf.adg.dt_id", "99", MO_NO_WRITE},
        {"exp.adf.adg.dt_name", "x", MO_NO_WRITE},
        {"exp.adf.adg.fi_opid", "1", MO_NO_WRITE},
        {"exp.adf.adg.op_flags", "1", MO_NO_WRITE},
    };
    // Every refused set targets instance "1" and expects MO_NO_WRITE, even though the caller holds
    // the write bit.
    for (const Case &c : refused) EXPECT_EQ(MOset(kAll, c.cls, "1", c.value), c.status) << c.cls;
    // The table row keeps the value that the registry get reports, so a refused set left the table
    // unchanged.
    EXPECT_EQ(Adf_globs->dt_table[1].dt_id, 32);

    struct Tunable {
        const char *cls;
        const char *initial;
        const char *value;
        // Reads the live variable directly, not through MO, so the check shows the set reached the
        // global itself.
        std::function<int32_t()> read;
    } tunables[] = {
        {"exp.adf.adu.pat_debug", "0", "3", [] { return ADU_pat_debug.load(); }},
        {"exp.adf.adu.pat_legacy", "0", "1", [] { return ADU_pat_legacy.load(); }},
        {"exp.adf.adu.pat_cmplx_max", "0", "7", [] { return ADU_pat_cmplx_max.load(); }},
        {"exp.adf.adu.pat_cmplx_lim", "100", "250", [] { return ADU_pat_cmplx_lim.load(); }},
        {"exp.adf.adu.pat_seg_sz", "0", "4096", [] { return ADU_pat_seg_sz.load(); }},
        {"exp.adf.adu.unorm", "0", "12", [] { return ADU_mo_unorm.load(); }},
        {"exp.adf.adu.unorm_avoided", "0", "13", [] { return ADU_mo_unorm_avoided.load(); }},
        {"exp.adf.adu.unorm_paranoid", "0", "1",
         [] { return static_cast<int32_t>(ADU_mo_unorm_paranoid.load()); }},
        {"exp.adf.adu.UTF8_is_NFC", "1", "0",
         [] { return static_cast<int32_t>(ADU_mo_UTF8_is_NFC.load()); }},
    };
    // The normalisation counters count for the whole process: other tests
    // of this binary may have moved them.
    ADU_mo_unorm.store(0);
    ADU_mo_unorm_avoided.store(0);
    for (const Tunable &t : tunables) {
        // Scalar tunables use instance "0".
        EXPECT_EQ(get(t.cls, "0"), t.initial) << t.cls;
        ASSERT_EQ(MOset(kAll, t.cls, "0", t.value), MO_OK) << t.cls;
        EXPECT_EQ(std::to_string(t.read()), t.value) << t.cls;
        EXPECT_EQ(get(t.cls, "0"), t.value) << t.cls;
        // With only MO_READ the set is refused before the value is looked at.
        EXPECT_EQ(MOset(MO_READ, t.cls, "0", t.initial), MO_NO_WRITE) << t.cls;
        // Puts back the initial value, because these globals belong to the whole process and later
        // cases or tests read them.
        ASSERT_EQ(MOset(kAll, t.cls, "0", t.initial), MO_OK) << t.cls;
    }
    // 300 is rejected as a value for this flag.
    EXPECT_EQ(MOset(kAll, "exp.adf.adu.UTF8_is_NFC", "0", "300"), MO_BAD_VALUE);
    EXPECT_EQ(ADU_mo_UTF8_is_NFC.load(), 1);
}

TEST_F(AdfMoTest, AttachDefinesAllFourTables)
{
    EXPECT_EQ(ADFmo_attach_adg(), MO_OK);
    for (const MoClassEntry *t :
         {ADFmo_adg_dt_classes, ADFmo_adg_op_classes, ADFmo_adg_fi_classes, ADFmo_adu_control}) {
        // Each class table ends with an entry whose mo_classid is null.
        for (; t->mo_classid != nullptr; ++t) {
            char buf[64];
            int32_t len = sizeof buf;
            int32_t perms = 0;
            // Indexed classes are read at row 1, scalar ones at instance 0, as in the tests above.
            const char *inst = t->mo_index_class ? "1" : "0";
            EXPECT_EQ(MOget(kAll, t->mo_classid, inst, &len, buf, &perms), MO_OK) << t->mo_classid;
            // MOget fills perms with the class's permission bits; indexed classes and scalar ones
            // each have one fixed pattern.
            EXPECT_EQ(perms, t->mo_index_class ? 0x2492 : 0x6DB2) << t->mo_classid;
        }
    }
}

}  // namespace
