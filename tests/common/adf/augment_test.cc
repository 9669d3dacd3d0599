// Augmentation: the host's datatypes, operators and instances are added to
// a new server block; lookups and resolution then find them; every refusal
// leaves the previous block current.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "adf.h"
#include "adgaugment.h"
#include "adgstartup.h"
#include "adires.h"
#include "resolve_fixture.h"
#include "tr.h"

namespace {

using resolve_test::make_session;
using resolve_test::registry_block;

// Routines of the user type and instances; never called here.
int32_t lenchk(AdfControlBlock *, int32_t, DataValue *, DataValue *) { return 0; }
int32_t compare(AdfControlBlock *, DataValue *, DataValue *, int32_t *) { return 0; }
int32_t getempty(AdfControlBlock *, DataValue *) { return 0; }
int32_t valchk(AdfControlBlock *, DataValue *) { return 0; }
int32_t tmlen(AdfControlBlock *, DataValue *, int32_t *, int32_t *) { return 0; }
int32_t tmcvt(AdfControlBlock *, DataValue *, DataValue *, int32_t *) { return 0; }
int32_t dbtoev(AdfControlBlock *, DataValue *, DataValue *) { return 0; }
int32_t xform(AdfControlBlock *, LongValueWorkspace *) { return 0; }
int32_t seglen(AdfControlBlock *, int16_t, DataValue *) { return 0; }
// area_fn, to_text_fn and cmp_fn are only ever compared by address, e.g. adi_function must hand
// back area_fn for instance 16384 and the length routine of instance 16386 must reappear as
// area_fn in its lookup row.
int32_t area_fn(void) { return 0; }
int32_t to_text_fn(void) { return 0; }
int32_t cmp_fn(void) { return 0; }

// Inside the default (header 0) range: IdRangesFollowTheHeaderType accepts 16384 there, while the
// refusal cases reject 16512 as past the range and 8192 as the other range.
constexpr int16_t kType = 16400;   // high range
// Equal to the first added instance id as well; the two are separate name spaces and nothing here
// requires them to match.
constexpr int16_t kOp = 16384;     // "areaof"
constexpr int16_t kCmpOp = 16385;  // "sameas", a PREDICATE operator
// The argument arrays have static storage because each fid_args keeps a pointer to them after
// fi_def returns; kArgs5 exists only for the five-argument refusal.
constexpr int16_t kArgs1[] = {kType};
constexpr int16_t kArgs2[] = {kType, kType};
constexpr int16_t kArgs5[] = {kType, kType, kType, kType, kType};

// Fills every routine but dtd_compare, so an added row has a null adc_compare unless a test sets
// one. The record is zero-initialised first, so strncpy leaves a terminator for any name shorter
// than dtd_name.
DatatypeDefinition type_def(int16_t id, const char *name, uint32_t attributes = 0xE0)
{
    DatatypeDefinition d{};
    d.dtd_object_type = ADD_DATATYPE_TYPE;
    std::strncpy(d.dtd_name, name, sizeof d.dtd_name);
    d.dtd_id = id;
    d.dtd_attributes = attributes;
    d.dtd_lenchk = lenchk;
    d.dtd_getempty = getempty;
    d.dtd_valchk = valchk;
    d.dtd_tmlen = tmlen;
    d.dtd_tmcvt = tmcvt;
    d.dtd_dbtoev = dbtoev;
    return d;
}

// Operators default to ADI_NORMAL; an instance's kind must match its operator's kind, or
// augmentation fails with E_ADF8019_OP_KIND.
OperatorDefinition op_def(int16_t id, const char *name, uint32_t type = ADI_NORMAL)
{
    OperatorDefinition d{};
    d.fod_object_type = ADD_OPERATOR_TYPE;
    std::strncpy(d.fod_name, name, sizeof d.fod_name);
    d.fod_id = id;
    d.fod_type = type;
    return d;
}

// fid_cmplmnt starts at -1, meaning no complement; a comparison with -1 is refused. Every instance
// gets a fixed four-byte result unless a test changes fid_rltype or fid_rlength.
FunctionInstanceDefinition fi_def(int16_t id, uint32_t kind, int16_t opid, const int16_t *args,
                                  int32_t numargs, int16_t result, ADF_ROUTINE routine = area_fn)
{
    FunctionInstanceDefinition d{};
    d.fid_object_type = ADD_INSTANCE_TYPE;
    d.fid_id = id;
    d.fid_cmplmnt = -1;
    d.fid_opid = opid;
    d.fid_optype = kind;
    d.fid_numargs = numargs;
    d.fid_args = args;
    d.fid_result = result;
    d.fid_rltype = ADI_FIXED;
    d.fid_rlength = 4;
    d.fid_routine = routine;
    return d;
}

// One set of additions: a type, two operators, a NORMAL instance of the
// first operator, a PREDICATE pair-less instance and a coercion to varchar.
struct Additions {
    std::vector<DatatypeDefinition> types;
    std::vector<OperatorDefinition> ops;
    std::vector<FunctionInstanceDefinition> fis;
    int16_t type = 0;  // header type
    // Rebuilt from the three vectors on each get() call, so edits made directly to defs are lost
    // if get() runs again afterwards.
    AugmentDefinitions defs{};

    // Instances must be listed in kind order: swapping the NORMAL and PREDICATE entries is refused
    // with E_ADF8009_FI_ORDER. The ids 16384..16386 are used by number in the tests below.
    static Additions standard()
    {
        Additions a;
        a.types = {type_def(kType, "pointish")};
        a.ops = {op_def(kOp, "areaof"), op_def(kCmpOp, "sameas", ADI_PREDICATE)};
        a.fis = {fi_def(16384, ADI_NORMAL, kOp, kArgs1, 1, 30),
                 fi_def(16385, ADI_PREDICATE, kCmpOp, kArgs2, 2, 38, cmp_fn),
                 fi_def(16386, ADI_COERCION, -1, kArgs1, 1, 21, to_text_fn)};
        return a;
    }
    // The arrays point into the vectors' storage, so a vector must not grow or be cleared between
    // get() and augmentation. An empty vector gives a null array with count 0. add_count is the
    // sum of the three counts; adg_sz_augment refuses any other value, e.g. 2 for the standard set
    // of six.
    AugmentDefinitions *get()
    {
        defs = {};
        defs.add_type = type;
        defs.add_dt_cnt = static_cast<int32_t>(types.size());
        defs.add_dt_dfs = types.empty() ? nullptr : types.data();
        defs.add_fo_cnt = static_cast<int32_t>(ops.size());
        defs.add_fo_dfs = ops.empty() ? nullptr : ops.data();
        defs.add_fi_cnt = static_cast<int32_t>(fis.size());
        defs.add_fi_dfs = fis.empty() ? nullptr : fis.data();
        defs.add_count = defs.add_dt_cnt + defs.add_fo_cnt + defs.add_fi_cnt;
        return &defs;
    }
};

// Memory for augmented blocks; kept for the test's life (blocks are never
// freed while they may be current).
struct Blocks {
    // Each block lives in its own inner vector. Growing mem moves the inner vector objects but not
    // their heap buffers, so pointers returned earlier stay valid.
    std::vector<std::vector<std::max_align_t>> mem;
    void *make(int32_t size)
    {
        // Rounds up to whole max_align_t units plus one: with a 16-byte max_align_t, size 100
        // gives 100/16+1 = 7 units, 112 bytes, so the block is never short and is suitably
        // aligned.
        mem.emplace_back(static_cast<size_t>(size) / sizeof(std::max_align_t) + 1);
        return mem.back().data();
    }
};

class AugmentTest : public ::testing::Test {
protected:
    // Adf_globs is global, so it is saved here and restored in TearDown; every test compares
    // against base_ to prove a refusal left the current block alone.
    void SetUp() override
    {
        saved_ = Adf_globs;
        base_ = registry_block();
    }
    void TearDown() override { Adf_globs = saved_; }

    // Sizes and builds; returns the status, *code the error code.
    int32_t augment(AugmentDefinitions *d, int32_t *code)
    {
        // Sizing must come before building: adg_augment refuses definitions that were never sized,
        // as the first test shows. A negative size returns -1 without allocating, and *code holds
        // the sizing error.
        const int32_t size = adg_sz_augment(d, code);
        if (size < 0) return -1;
        return adg_augment(d, size, blocks_.make(size), code);
    }

    // Pointer to the block current before the fixture ran, restored after each test.
    ServerControlBlock *saved_ = nullptr;
    ServerControlBlock *base_ = nullptr;
    // Keeps every block built by augment() alive until the test ends.
    Blocks blocks_;
};

// First in the file: no augmentation has been sized yet in this process.
TEST_F(AugmentTest, AugmentBeforeSizingFails)
{
    Additions a = Additions::standard();
    int32_t code = 0;
    Blocks blocks;
    // A 1 MiB block is far larger than any size these additions need, so the refusal can only come
    // from the missing sizing step. The local Blocks keeps it out of the fixture's store.
    EXPECT_EQ(adg_augment(a.get(), 1 << 20, blocks.make(1 << 20), &code), STATUS_ERROR);
    EXPECT_EQ(code, E_ADF9001_NOT_SIZED);
    EXPECT_EQ(Adf_globs, base_);
}

TEST_F(AugmentTest, AddedTypeOperatorAndInstancesAreFoundAndChosen)
{
    Additions a = Additions::standard();
    // Starts at -1 so the test can see the call set it to 0.
    int32_t code = -1;
    ASSERT_EQ(augment(a.get(), &code), STATUS_OK);
    EXPECT_EQ(code, 0);
    ServerControlBlock *b = Adf_globs;
    ASSERT_NE(b, base_);
    AdfControlBlock cb = make_session(ADF_SQL);
    // The session is pointed at the new block explicitly, so the lookups below read b.
    cb.server_block = b;

    // The type: its row, status bits and no compare routine (0x40).
    uint32_t stat = 0;
    EXPECT_EQ(adi_dtinfo(&cb, kType, &stat), STATUS_OK);
    EXPECT_EQ(stat, 0xE0u | 0x16u);
    // Rows are counted from the table's byte size. The last row is a terminator with id 0, so the
    // single added type sits at rows-2.
    int32_t rows = b->dt_table_size / static_cast<int32_t>(sizeof(DatatypeEntry));
    EXPECT_EQ(rows, base_->dt_table_size / static_cast<int32_t>(sizeof(DatatypeEntry)) + 1);
    EXPECT_STREQ(b->dt_table[rows - 2].dt_name, "pointish");
    EXPECT_EQ(b->dt_table[rows - 1].dt_id, 0);
    EXPECT_EQ(b->dt_table[rows - 2].dt_services.adc_compare, nullptr);
    EXPECT_EQ(b->dt_table[rows - 2].dt_services.adc_lenchk, lenchk);

    // The operators by name and id.
    int16_t id = 0;
    // Mixed case "AreaOf" still finds "areaof", so lookup by operator name ignores case.
    EXPECT_EQ(adi_opid(&cb, "AreaOf", &id), STATUS_OK);
    EXPECT_EQ(id, kOp);
    // One extra char for the terminator after the longest operator name.
    char name[ADI_OPNAME_MAX + 1];
    EXPECT_EQ(adi_opname(&cb, kCmpOp, name), STATUS_OK);
    EXPECT_STREQ(name, "sameas");

    // The instances by id, with their lookup rows.
    const FunctionInstanceDescriptor *fi = nullptr;
    ASSERT_EQ(adi_fidesc(&cb, 16384, &fi), STATUS_OK);
    ASSERT_NE(fi, nullptr);
    EXPECT_EQ(fi->fi_opid, kOp);
    // Non-predicate-set values differ by kind: NORMAL gets ADE_NPI_SET_SKIP and the two-argument
    // PREDICATE gets ADE_NPI_CMP_SET_SKIP2.
    EXPECT_EQ(fi->fi_npreinst, ADE_NPI_SET_SKIP);
    ADF_ROUTINE routine = nullptr;
    EXPECT_EQ(adi_function(&cb, fi, &routine), STATUS_OK);
    EXPECT_EQ(routine, area_fn);
    ASSERT_EQ(adi_fidesc(&cb, 16385, &fi), STATUS_OK);
    EXPECT_EQ(fi->fi_npreinst, ADE_NPI_CMP_SET_SKIP2);
    // max_fi_id is the highest added id, 16386, not a count of instances.
    EXPECT_EQ(b->max_fi_id, 16386);

    // Resolution chooses the added instance; the coercion is found.
    ResolveBlock rb{};
    rb.rb_opid = kOp;
    rb.rb_numargs = 1;
    rb.rb_dtargs[0] = kType;
    ASSERT_EQ(adi_resolve(&cb, &rb, 0), STATUS_OK);
    ASSERT_NE(rb.rb_fidesc, nullptr);
    EXPECT_EQ(rb.rb_fidesc->fi_id, 16384);
    int16_t coercion = 0;
    // Coercion from kType to type 21 is found by type pair, giving the ADI_COERCION instance
    // 16386.
    EXPECT_EQ(adi_ficoerce(&cb, kType, 21, &coercion), STATUS_OK);
    EXPECT_EQ(coercion, 16386);

    // The management objects show the new rows.
    const std::string last_op =
        std::to_string(b->op_table_size / static_cast<int32_t>(sizeof(OperationEntry)) - 2);
    void *object = nullptr;
    // Receives the index key of the row after the one fetched.
    char next[32] = {};
    ASSERT_EQ(ADFmo_op_index(MO_GET, nullptr, sizeof next, last_op.c_str(), &object, next), OK);
    EXPECT_EQ(static_cast<const OperationEntry *>(object)->op_id, kCmpOp);
    const std::string last_dt = std::to_string(rows - 2);
    ASSERT_EQ(ADFmo_dt_index(MO_GET, nullptr, sizeof next, last_dt.c_str(), &object, next), OK);
    EXPECT_EQ(static_cast<const DatatypeEntry *>(object)->dt_id, kType);

    // Built-in operations keep their instance runs.
    for (const OperationEntry *e = base_->op_table; e->op_id != -1; ++e) {
        const OperationEntry *n = b->op_table + (e - base_->op_table);
        ASSERT_EQ(n->op_id, e->op_id);
        EXPECT_EQ(n->op_cntfi, e->op_cntfi) << e->op_name;
        if (e->op_cntfi > 0) {
            EXPECT_EQ(b->fi_table[n->op_first_fi].fi_opid, e->op_id) << e->op_name;
        }
    }
}

TEST_F(AugmentTest, RepeatedAugmentationKeepsEarlierAdditions)
{
    Additions first = Additions::standard();
    int32_t code = -1;
    ASSERT_EQ(augment(first.get(), &code), STATUS_OK);
    ServerControlBlock *after_first = Adf_globs;

    // Only a type: the instances and lookup rows of the first stay.
    Additions second;
    second.types = {type_def(16401, "pointish two")};
    ASSERT_EQ(augment(second.get(), &code), STATUS_OK) << std::hex << code;
    ServerControlBlock *b = Adf_globs;
    ASSERT_NE(b, after_first);
    // This session is given no server_block, yet it finds the first run's instance.
    AdfControlBlock cb = make_session(ADF_SQL);
    const FunctionInstanceDescriptor *fi = nullptr;
    ASSERT_EQ(adi_fidesc(&cb, 16384, &fi), STATUS_OK);
    EXPECT_EQ(fi->fi_opid, kOp);
    // No instances were added, so the instance count and max_fi_id carry over unchanged.
    EXPECT_EQ(b->fi_count, after_first->fi_count);
    EXPECT_EQ(b->max_fi_id, 16386);
    int16_t id = 0;
    EXPECT_EQ(adi_opid(&cb, "areaof", &id), STATUS_OK);
    EXPECT_EQ(id, kOp);

    // A third run adds an instance to the first run's operator.
    Additions third;
    // Instance ids need not be consecutive: 16387 to 16389 are skipped. The new two-argument
    // instance joins the existing run of "areaof", raising its count from 1 to 2.
    third.fis = {fi_def(16390, ADI_NORMAL, kOp, kArgs2, 2, 30)};
    ASSERT_EQ(augment(third.get(), &code), STATUS_OK) << std::hex << code;
    const OperationEntry *e = nullptr;
    ASSERT_EQ(adi_op_info_extRO(&cb, kOp, &e), STATUS_OK);
    EXPECT_EQ(e->op_cntfi, 2);

    // A type id added earlier is refused.
    ServerControlBlock *third_block = Adf_globs;
    Additions again;
    again.types = {type_def(16401, "pointish three")};
    ASSERT_EQ(augment(again.get(), &code), STATUS_ERROR);
    EXPECT_EQ(code, E_ADF8006_DT_ID_OR_ATTR);

    // The instance's duplicate is refused and the third block stays current.
    ASSERT_EQ(augment(third.get(), &code), STATUS_ERROR);
    EXPECT_EQ(code, E_ADF8011_FI_DUPLICATE);
    EXPECT_EQ(Adf_globs, third_block);
}

TEST_F(AugmentTest, ArgumentAndSizeRefusals)
{
    Additions a = Additions::standard();
    int32_t code = 0;
    // A null code pointer still fails, but with no place to write a code.
    EXPECT_EQ(adg_sz_augment(a.get(), nullptr), -1);
    EXPECT_EQ(adg_sz_augment(nullptr, &code), -1);
    EXPECT_EQ(code, E_ADF9000_BAD_ARGS);
    AugmentDefinitions *d = a.get();
    // add_count 2 disagrees with the actual total of 6.
    d->add_count = 2;
    EXPECT_EQ(adg_sz_augment(d, &code), -1);
    EXPECT_EQ(code, E_ADF9000_BAD_ARGS);
    // add_count is recomputed so the totals agree, and only the operator count itself is out of
    // range.
    d->add_fo_cnt = 40000000;
    d->add_count = d->add_dt_cnt + d->add_fo_cnt + d->add_fi_cnt;
    EXPECT_EQ(adg_sz_augment(d, &code), -1);
    EXPECT_EQ(code, E_ADF8004_OP_COUNT);

    // get() restores consistent counts from the untouched vectors.
    d = a.get();
    const int32_t size = adg_sz_augment(d, &code);
    ASSERT_GT(size, 0);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(adg_augment(d, size, nullptr, &code), STATUS_ERROR);
    EXPECT_EQ(code, E_ADF9000_BAD_ARGS);
    EXPECT_EQ(adg_augment(d, size, nullptr, nullptr), STATUS_ERROR);
    // The size passed in is what is checked: the buffer really holds size bytes, but declaring 8
    // fewer is refused.
    EXPECT_EQ(adg_augment(d, size - 8, blocks_.make(size), &code), STATUS_ERROR);
    EXPECT_EQ(code, E_ADF9002_BLOCK_SMALL);
    EXPECT_EQ(Adf_globs, base_);
    // The current block itself is never rebuilt.
    EXPECT_EQ(adg_augment(d, size, Adf_globs, &code), STATUS_ERROR);
    EXPECT_EQ(code, E_ADF9000_BAD_ARGS);
}

TEST_F(AugmentTest, EachRefusalLeavesThePreviousBlockCurrent)
{
    // Each case edits a fresh standard set and names the error code expected from that single
    // change.
    struct Case {
        const char *what;
        std::function<void(Additions &)> change;
        int32_t code;
    } cases[] = {
        {"type id of the other range", [](Additions &a) { a.types[0].dtd_id = 8192; },
         E_ADF8006_DT_ID_OR_ATTR},
        {"type id past the range", [](Additions &a) { a.types[0].dtd_id = 16512; },
         E_ADF8006_DT_ID_OR_ATTR},
        {"two types of one id",
         [](Additions &a) { a.types.push_back(type_def(kType, "pointish again")); },
         E_ADF8006_DT_ID_OR_ATTR},
        {"attribute 0x100 alone", [](Additions &a) { a.types[0].dtd_attributes = 0x100; },
         E_ADF8006_DT_ID_OR_ATTR},
        {"attribute 0x40 without 0x20", [](Additions &a) { a.types[0].dtd_attributes = 0x40; },
         E_ADF8006_DT_ID_OR_ATTR},
        {"attribute outside 0xFE0", [](Additions &a) { a.types[0].dtd_attributes = 0x1020; },
         E_ADF8006_DT_ID_OR_ATTR},
        {"locator without 0x40", [](Additions &a) { a.types[0].dtd_attributes = 0x4A0; },
         E_ADF8006_DT_ID_OR_ATTR},
        {"large object over an unknown type",
         [](Additions &a) {
             // Large-object attributes whose underlying id 500 is not a known type; the xform and
             // seglen routines are supplied so only the underlying type is wrong.
             a.types[0].dtd_attributes = 0x1A0;
             a.types[0].dtd_underlying_id = 500;
             a.types[0].dtd_xform = xform;
             a.types[0].dtd_seglen = seglen;
         },
         E_ADF8006_DT_ID_OR_ATTR},
        {"type object type", [](Additions &a) { a.types[0].dtd_object_type = 0x211; },
         E_ADF8001_OBJECT_TYPE},
        {"type name with two blanks",
         [](Additions &a) { std::strcpy(a.types[0].dtd_name, "a b c"); }, E_ADF8014_DT_NAME},
        {"type name starting with a digit",
         [](Additions &a) { std::strcpy(a.types[0].dtd_name, "1abc"); }, E_ADF8014_DT_NAME},
        {"type without valchk", [](Additions &a) { a.types[0].dtd_valchk = nullptr; },
         E_ADF8007_DT_ROUTINE},
        {"large object without seglen",
         [](Additions &a) {
             // Same attributes over the known type 21, but without a seglen routine, so the
             // routine check fails.
             a.types[0].dtd_attributes = 0x1A0;
             a.types[0].dtd_underlying_id = 21;
             a.types[0].dtd_xform = xform;
         },
         E_ADF8007_DT_ROUTINE},
        {"type count without array",
         [](Additions &a) {
             // The cleared vector gives a null type array from get(), then the count is forced to
             // 1. The loop below skips get() for this case so the edit survives.
             a.types.clear();
             a.get();
             a.defs.add_dt_cnt = 1;
             a.defs.add_fo_cnt = 2;
         },
         E_ADF8005_DT_NO_DEFS},
        {"operator count without array",
         [](Additions &a) {
             // get() first, then the operator array is removed while its count stays 2.
             a.get();
             a.defs.add_fo_dfs = nullptr;
         },
         E_ADF8000_OP_NO_DEFS},
        {"negative operator count",
         [](Additions &a) {
             // The loop recomputes add_count from this -1, so the totals still agree and only the
             // count's sign is wrong.
             a.get();
             a.defs.add_fo_cnt = -1;
         },
         E_ADF8004_OP_COUNT},
        {"operator object type", [](Additions &a) { a.ops[1].fod_object_type = 0x212; },
         E_ADF8001_OBJECT_TYPE},
        {"operator id below the range", [](Additions &a) { a.ops[1].fod_id = 8192; },
         E_ADF8002_OP_ID},
        {"operator type 2", [](Additions &a) { a.ops[1].fod_type = ADI_OPERATOR; },
         E_ADF8003_OP_TYPE},
        {"operator name with a blank",
         [](Additions &a) { std::strcpy(a.ops[1].fod_name, "same as"); }, E_ADF8015_OP_NAME},
        {"duplicate operator id", [](Additions &a) { a.ops[1].fod_id = kOp; },
         E_ADF8016_OP_DUPLICATE},
        {"instance object type", [](Additions &a) { a.fis[1].fid_object_type = 0x210; },
         E_ADF8001_OBJECT_TYPE},
        {"length code 5", [](Additions &a) { a.fis[0].fid_rltype = 5; }, E_ADF800B_FI_RLTYPE},
        {"instance id below the range", [](Additions &a) { a.fis[0].fid_id = 8200; },
         E_ADF800C_FI_ID},
        {"complement below the range", [](Additions &a) { a.fis[1].fid_cmplmnt = 100; },
         E_ADF800C_FI_ID},
        {"normal with five arguments",
         [](Additions &a) {
             // The argument array matches the count, so only the number of arguments for a NORMAL
             // instance is at fault.
             a.fis[0].fid_numargs = 5;
             a.fis[0].fid_args = kArgs5;
         },
         E_ADF800E_FI_NUMARGS},
        {"coercion with two arguments",
         [](Additions &a) {
             // A coercion takes one argument; two are refused even with a valid array.
             a.fis[2].fid_numargs = 2;
             a.fis[2].fid_args = kArgs2;
         },
         E_ADF800E_FI_NUMARGS},
        {"arguments without array", [](Additions &a) { a.fis[0].fid_args = nullptr; },
         E_ADF8010_FI_NO_ARGS},
        {"duplicate instance id", [](Additions &a) { a.fis[1].fid_id = 16384; },
         E_ADF8011_FI_DUPLICATE},
        {"instance without routine", [](Additions &a) { a.fis[0].fid_routine = nullptr; },
         E_ADF8013_FI_ROUTINE},
        {"normal before predicate listed after it",
         [](Additions &a) { std::swap(a.fis[0], a.fis[1]); }, E_ADF8009_FI_ORDER},
        {"a later kind out of range", [](Additions &a) { a.fis[2].fid_optype = 9; },
         E_ADF800D_FI_KIND},
        {"a first kind out of range", [](Additions &a) { a.fis[0].fid_optype = 0; },
         E_ADF800D_FI_KIND},
        {"instance count without array",
         [](Additions &a) {
             // get() records a count of 3; clearing afterwards leaves that count with a null
             // array.
             a.get();
             a.fis.clear();
             a.defs.add_fi_dfs = nullptr;
         },
         E_ADF800A_FI_NO_DEFS},
        {"unknown argument type",
         [](Additions &a) {
             // static so the array outlives the lambda; type 16450 is never defined.
             static const int16_t args[] = {16450};
             a.fis[0].fid_args = args;
         },
         E_ADF8018_FI_ARG_TYPE},
        {"unknown result type", [](Additions &a) { a.fis[0].fid_result = 16460; },
         E_ADF8017_FI_RESULT_TYPE},
        {"coercion to an unknown type", [](Additions &a) { a.fis[2].fid_result = 16470; },
         E_ADF8017_FI_RESULT_TYPE},
        {"instance of an operator of another kind",
         [](Additions &a) { a.ops[1].fod_type = ADI_NORMAL; }, E_ADF8019_OP_KIND},
        {"instance of an unknown operator", [](Additions &a) { a.fis[0].fid_opid = 16500; },
         E_ADF8002_OP_ID},
    };
    // Adf_globs is reset each time, so a case that wrongly succeeded cannot change the block the
    // next case starts from.
    for (const Case &c : cases) {
        Adf_globs = base_;
        Additions a = Additions::standard();
        c.change(a);
        const std::string what = c.what;
        // Cases are matched by their text. Renaming one of these four would make get() run and
        // wipe out its direct edits to defs.
        AugmentDefinitions *d =
            what == "type count without array" || what == "instance count without array" ||
                    what == "operator count without array" || what == "negative operator count"
                ? &a.defs
                : a.get();
        // Recomputed so that add_count never becomes the failing check by accident.
        d->add_count = d->add_dt_cnt + d->add_fo_cnt + d->add_fi_cnt;
        int32_t code = 0;
        EXPECT_EQ(augment(d, &code), STATUS_ERROR) << c.what;
        EXPECT_EQ(code, c.code) << c.what << std::hex << " got 0x" << code;
        EXPECT_EQ(Adf_globs, base_) << c.what;
    }
}

// ADD_LOW_RANGE_TYPE accepts type 8192 and refuses 16384; header 0 does the reverse. Only the type
// id varies in the failing cases, so the expected code is always E_ADF8006_DT_ID_OR_ATTR.
TEST_F(AugmentTest, IdRangesFollowTheHeaderType)
{
    struct Case {
        int16_t header;
        int16_t type_id;
        int16_t fi_id;
        int32_t status;
    } cases[] = {
        {ADD_LOW_RANGE_TYPE, 8192, 8192, STATUS_OK},
        {ADD_LOW_RANGE_TYPE, 16384, 8192, STATUS_ERROR},
        {0, 16384, 16384, STATUS_OK},
        {0, 8192, 16384, STATUS_ERROR},
    };
    for (const Case &c : cases) {
        Adf_globs = base_;
        Additions a;
        a.type = c.header;
        a.types = {type_def(c.type_id, "rangetype")};
        a.ops = {op_def(c.fi_id, "rangeop")};
        // Zero arguments with a null array is accepted; the null-array refusal applies only when
        // arguments are declared.
        a.fis = {fi_def(c.fi_id, ADI_NORMAL, c.fi_id, nullptr, 0, 30)};
        int32_t code = 0;
        EXPECT_EQ(augment(a.get(), &code), c.status) << c.header << " " << c.type_id;
        if (c.status != STATUS_OK) {
            EXPECT_EQ(code, E_ADF8006_DT_ID_OR_ATTR);
            EXPECT_EQ(Adf_globs, base_);
            continue;
        }
        AdfControlBlock cb = make_session(ADF_SQL);
        const FunctionInstanceDescriptor *fi = nullptr;
        ASSERT_EQ(adi_fidesc(&cb, c.fi_id, &fi), STATUS_OK);
        EXPECT_EQ(fi->fi_id, c.fi_id);
        // Both ranges take the first row after the built-in ones.
        EXPECT_EQ(Adf_globs->fi_lookup[Adf_globs->max_builtin_fi_id + 1].fl_desc, fi);
        uint32_t stat = 0;
        EXPECT_EQ(adi_dtinfo(&cb, c.type_id, &stat), STATUS_OK);
    }
}

TEST_F(AugmentTest, DefinitionFieldsBecomeTheDescriptor)
{
    Additions a = Additions::standard();
    // The attributes 0x1A0 need a known underlying type plus xform and seglen; a compare routine
    // is supplied here, unlike in the standard set.
    a.types[0] = type_def(kType, "lobish", 0x1A0);
    a.types[0].dtd_underlying_id = 21;
    a.types[0].dtd_xform = xform;
    a.types[0].dtd_seglen = seglen;
    a.types[0].dtd_compare = compare;
    // Result -30 without 0x100 becomes 30; with 0x100 it stays nullable.
    a.fis[0].fid_result = -30;
    // wslength -7 comes out as 0 in the descriptor.
    a.fis[0].fid_flags = 0x4;
    a.fis[0].fid_wslength = -7;
    a.fis[1].fid_result = -38;
    a.fis[1].fid_flags = 0x100;
    // With ADI_LEN_EXTERN, the length routine lands in the lookup row as fl_agg_begin, and
    // fid_rlength in the descriptor becomes the instance id, 16386.
    a.fis[2].fid_rltype = ADI_LEN_EXTERN;
    a.fis[2].fid_lenroutine = area_fn;
    int32_t code = 0;
    ASSERT_EQ(augment(a.get(), &code), STATUS_OK) << std::hex << code;
    AdfControlBlock cb = make_session(ADF_SQL);
    uint32_t stat = 0;
    EXPECT_EQ(adi_dtinfo(&cb, kType, &stat), STATUS_OK);
    EXPECT_EQ(stat, 0x1B6u);
    const ServerControlBlock *b = Adf_globs;
    const int32_t rows = b->dt_table_size / static_cast<int32_t>(sizeof(DatatypeEntry));
    const DatatypeEntry &e = b->dt_table[rows - 2];
    EXPECT_EQ(e.dt_underlying_id, 21);
    EXPECT_EQ(e.dt_services.adc_xform, xform);
    EXPECT_EQ(e.dt_services.adc_compare, compare);

    const FunctionInstanceDescriptor *fi = nullptr;
    ASSERT_EQ(adi_fidesc(&cb, 16384, &fi), STATUS_OK);
    EXPECT_EQ(fi->fi_dtresult, 30);
    EXPECT_EQ(fi->fi_wslength, 0);
    ASSERT_EQ(adi_fidesc(&cb, 16385, &fi), STATUS_OK);
    EXPECT_EQ(fi->fi_dtresult, -38);
    EXPECT_EQ(fi->fi_npreinst, ADE_NPI_CMP_SET_SKIP2);
    ASSERT_EQ(adi_fidesc(&cb, 16386, &fi), STATUS_OK);
    EXPECT_EQ(fi->fi_lenspec.fid_rlength, 16386);
    // Lookup rows start after the built-in ids: 16384 maps to max_builtin_fi_id+1, so the third
    // added id, 16386, maps to +3.
    EXPECT_EQ(b->fi_lookup[b->max_builtin_fi_id + 3].fl_agg_begin, area_fn);
}

TEST_F(AugmentTest, UncheckedTypesAndExplicitCoercions)
{
    // Object type 0x9999: neither the name nor the routines are checked.
    Additions a;
    a.types = {type_def(kType, "1 not a name")};
    a.types[0].dtd_object_type = ADD_DATATYPE_NOCHECK;
    a.types[0].dtd_lenchk = nullptr;
    // A coercion with the id and routine of a NORMAL instance: the NORMAL
    // instance keeps the lookup row and is marked as an explicit coercion.
    a.ops = {op_def(kOp, "totext")};
    // Both definitions share id 16384 and to_text_fn. The NORMAL one keeps the lookup row and
    // gains flag 0x80000, and the coercion lookup from kType to 21 still yields 16384.
    a.fis = {fi_def(16384, ADI_NORMAL, kOp, kArgs1, 1, 21, to_text_fn),
             fi_def(16384, ADI_COERCION, -1, kArgs1, 1, 21, to_text_fn)};
    int32_t code = 0;
    ASSERT_EQ(augment(a.get(), &code), STATUS_OK) << std::hex << code;
    AdfControlBlock cb = make_session(ADF_SQL);
    const FunctionInstanceDescriptor *fi = nullptr;
    ASSERT_EQ(adi_fidesc(&cb, 16384, &fi), STATUS_OK);
    EXPECT_EQ(fi->fi_type, ADI_NORMAL);
    EXPECT_EQ(fi->fi_flags & 0x80000u, 0x80000u);
    int16_t coercion = 0;
    EXPECT_EQ(adi_ficoerce(&cb, kType, 21, &coercion), STATUS_OK);
    EXPECT_EQ(coercion, 16384);

    // With another routine the id is a duplicate.
    Adf_globs = base_;
    a.fis[1].fid_routine = area_fn;
    EXPECT_EQ(augment(a.get(), &code), STATUS_ERROR);
    EXPECT_EQ(code, E_ADF8011_FI_DUPLICATE);
}

TEST_F(AugmentTest, ComparisonsNeedComplementsThatPointBack)
{
    struct Case {
        int16_t first_cmplmnt, second_cmplmnt;
        int32_t status, code;
    } cases[] = {
        {16389, 16388, STATUS_OK, 0},
        {16389, 16389, STATUS_ERROR, E_ADF800F_FI_COMPLEMENT},
        {16395, 16388, STATUS_ERROR, E_ADF800F_FI_COMPLEMENT},
        {-1, 16388, STATUS_ERROR, E_ADF800F_FI_COMPLEMENT},
    };
    for (const Case &c : cases) {
        Adf_globs = base_;
        // Added comparisons are instances of the built-in "<>" and "=".
        Additions a = Additions::standard();
        // Opids 0 and 8 are the built-in "<>" and "=". Only the first case, where each names the
        // other as complement, is accepted. A self-reference, an unknown id such as 16395 or -1 is
        // refused.
        FunctionInstanceDefinition ne = fi_def(16388, ADI_COMPARISON, 0, kArgs2, 2, 38);
        FunctionInstanceDefinition eq = fi_def(16389, ADI_COMPARISON, 8, kArgs2, 2, 38);
        ne.fid_cmplmnt = c.first_cmplmnt;
        eq.fid_cmplmnt = c.second_cmplmnt;
        // Inserted at the front so the comparisons come before the NORMAL instance, keeping kind
        // order.
        a.fis.insert(a.fis.begin(), {ne, eq});
        int32_t code = 0;
        EXPECT_EQ(augment(a.get(), &code), c.status) << c.first_cmplmnt;
        EXPECT_EQ(code, c.code) << c.first_cmplmnt;
        // The current block changes exactly when augmentation succeeds.
        EXPECT_EQ(Adf_globs == base_, c.status != STATUS_OK);
    }
}

TEST_F(AugmentTest, AFirstCopyCoercionIsAccepted)
{
    Additions a;
    a.types = {type_def(kType, "copyish")};
    // The copy coercion is listed first and converts kType to itself; a plain coercion to type 20
    // follows.
    a.fis = {fi_def(16384, ADI_COPY_COERCION, -1, kArgs1, 1, kType),
             fi_def(16385, ADI_COERCION, -1, kArgs1, 1, 20, to_text_fn)};
    int32_t code = 0;
    ASSERT_EQ(augment(a.get(), &code), STATUS_OK) << std::hex << code;
    const ServerControlBlock *b = Adf_globs;
    const int32_t start = b->fi_group_start[ADF_GROUP_COPY_COERCION];
    ASSERT_GE(start, 0);
    // The copy-coercion group keeps the built-in order and holds the new row.
    bool found = false;
    // Scans only while rows are still copy coercions, so finding 16384 shows it was placed inside
    // that group.
    for (int32_t r = start; r < b->fi_count && b->fi_table[r].fi_type == ADI_COPY_COERCION; ++r)
        found = found || b->fi_table[r].fi_id == 16384;
    EXPECT_TRUE(found);
}

TEST_F(AugmentTest, TraceLinesNameTheAdditions)
{
    std::string out;
    // A capture-less lambda converts to a plain function pointer; ctx carries &out so every trace
    // line is appended to it.
    TRset_sink([](void *ctx, const char *text,
                  size_t n) { static_cast<std::string *>(ctx)->append(text, n); },
               &out);
    Additions a = Additions::standard();
    // add_trace is set after get(), so augment is called with &a.defs; calling get() again would
    // reset the flag.
    a.get()->add_trace = ADD_TRACE;
    int32_t code = 0;
    EXPECT_EQ(augment(&a.defs, &code), STATUS_OK);
    // Reset so the bad run is checked against base_; its duplicate operator id gives the duplicate
    // trace line.
    Adf_globs = base_;
    Additions bad = Additions::standard();
    bad.ops[1].fod_id = kOp;
    bad.get()->add_trace = ADD_TRACE;
    EXPECT_EQ(augment(&bad.defs, &code), STATUS_ERROR);
    // The sink is removed before the checks, so nothing more is appended to out.
    TRset_sink(nullptr, nullptr);
    // The counts 1, 2 and 3 with total 6 are the standard set's. Each expected line must match
    // byte for byte, including trailing blanks and the quote marks.
    EXPECT_NE(out.find("Adg_sz_augment: Adding 1. datatypes, 2. functions, & 3. fi's: Total: 6.\n"),
              std::string::npos);
    EXPECT_NE(out.find("Ad0_opinit: Adding operator areaof (16384./4000), fod_type 4./4\n"),
              std::string::npos);
    EXPECT_NE(out.find("Ad0_dtinit: Adding datatype pointish (16400./4010) into table\n"),
              std::string::npos);
    EXPECT_NE(out.find("Ad0_fiinit: 3. function instances successfully added\n"),
              std::string::npos);
    EXPECT_NE(out.find("Ad0_opinit:  Duplicate operator id (16384./4000) found \n        for "
                       "operators areaof' and 'sameas'\n"),
              std::string::npos)
        << out;
}

}  // namespace
