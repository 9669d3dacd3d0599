// Session registration: ids and the session_fis array, duplicate checks,
// removal by id and by language, replacement, and the listing.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "adf.h"
#include "adireg.h"
#include "adires.h"
#include "me.h"
#include "resolve_fixture.h"
#include "session_fi_fixture.h"

namespace {

using session_test::Descriptors;
using session_test::new_operation;
using session_test::TypeSpec;

// Fields are the type id, a second field, and the length. The listing test prints type 30 at
// lengths 4, 2 and 1 as int, smallint and tinyint, and type 31 at length 4 as float.
const TypeSpec kInt4{30, 0, 4};
const TypeSpec kInt8{30, 0, 8};
const TypeSpec kFloat8{31, 0, 8};

// Frees the session array that registrations allocate on sql_, before the base teardown. Cases
// that build their own control block free their own array.
class FiRegTest : public resolve_test::RegistryTest {
protected:
    void TearDown() override
    {
        if (sql_.session_fis != nullptr) MEfree(sql_.session_fis);
        RegistryTest::TearDown();
    }
    // An operation that lives as long as the test.
    OperationEntry *op(const char *name, int16_t id = -1)
    {
        ops_.push_back(new_operation(name, id));
        return &ops_.back();
    }
    std::deque<OperationEntry> ops_;
    // Owns the descriptors made for the test.
    Descriptors fis_;
};

// Listing sink: appends length bytes to the std::string in state and returns 0 so the listing goes
// on; a nonzero return ends it. A null state is passed only where nothing gets listed.
int32_t collect(void *state, const char *text, int32_t length)
{
    static_cast<std::string *>(state)->append(text, static_cast<size_t>(length));
    return 0;
}

TEST_F(FiRegTest, IdsCountDownFromMinusFiveAndTheArrayGrowsEvery64)
{
    std::vector<FunctionInstanceDescriptor *> made;
    FunctionInstanceDescriptor **array_after_first = nullptr;
    OperationEntry *o = op("f");
    // 65 registrations on one operation, one past the 64 slots of the first array.
    for (int k = 0; k < 65; ++k) {
        // One operation; every signature differs.
        FunctionInstanceDescriptor *fi =
            fis_.make(1, kInt4, {TypeSpec{static_cast<int16_t>(100 + k)}});
        ASSERT_EQ(adi_fi_reg(&sql_, o, fi, nullptr, nullptr), STATUS_OK) << k;
        made.push_back(fi);
        // First registration: instance id -5, the operation takes -6, and the next operation id
        // becomes -7.
        if (k == 0) {
            EXPECT_EQ(fi->fi_id, -5);
            EXPECT_EQ(o->op_id, -6);
            EXPECT_EQ(sql_.next_session_opid, -7);
            array_after_first = sql_.session_fis;
        }
        // The 64th instance gets -5 - 63 = -68 and still fits in the first array.
        if (k == 63) {
            EXPECT_EQ(fi->fi_id, -68);
            EXPECT_EQ(sql_.session_fis, array_after_first) << "the 64th still fits";
        }
    }
    // The 65th gets -69 in a new array. Slot k still holds the k-th instance, whose id is -5 - k.
    EXPECT_EQ(made.back()->fi_id, -69);
    EXPECT_NE(sql_.session_fis, array_after_first) << "the 65th grows the array";
    for (size_t k = 0; k < made.size(); ++k) EXPECT_EQ(sql_.session_fis[k], made[k]);
    // lowest_session_fiid is one below the last id handed out (-69 - 1), and both low registry
    // flag bits are set.
    EXPECT_EQ(sql_.lowest_session_fiid, -70);
    EXPECT_EQ(sql_.registry_flags & 3u, 3u);

    // The session's instances are found through the operation.
    FiTabResult fit{};
    // adi_fitab_ext finds the chain by operation id. Its first entry is the newest instance, so
    // registrations go to the head of the chain.
    ASSERT_EQ(adi_fitab_ext(&sql_, -6, &fit), STATUS_OK);
    EXPECT_EQ(fit.fit_first, made.back());
}

TEST_F(FiRegTest, IdsSkipTheExecutorsRanges)
{
    // Each row primes lowest_session_fiid. -999, -1999 and -2010 are handed out as they stand. A
    // primed -1000 or -1045 yields -1046, and -2000 or -2008 yields -2009.
    struct Case {
        int16_t lowest;  // before the registration
        int16_t id;      // handed out
    } cases[] = {{-999, -999},   {-1000, -1046}, {-1045, -1046}, {-1999, -1999},
                 {-2000, -2009}, {-2008, -2009}, {-2010, -2010}};
    for (const Case &c : cases) {
        AdfControlBlock cb = resolve_test::make_session(ADF_SQL);
        STATUS st = OK;
        // The array is sized from the primed value plus 64, so slot -id - 5 exists without growth.
        // For -2000 that is 2064 slots, and id -2009 lands in slot 2004.
        const size_t slots = static_cast<size_t>(-c.lowest) + 64;
        cb.session_fis = static_cast<FunctionInstanceDescriptor **>(
            QXMEreqmem(0, slots * sizeof(void *), 1, &st));
        cb.lowest_session_fiid = c.lowest;
        FunctionInstanceDescriptor *fi = fis_.make(1, kInt4, {kInt4});
        ASSERT_EQ(adi_fi_reg(&cb, op("g"), fi, nullptr, nullptr), STATUS_OK) << c.lowest;
        EXPECT_EQ(fi->fi_id, c.id) << c.lowest;
        // Slot index -id - 5 maps id -5 to slot 0. Afterwards lowest_session_fiid is one below the
        // id.
        EXPECT_EQ(cb.session_fis[-c.id - 5], fi) << c.lowest;
        EXPECT_EQ(cb.lowest_session_fiid, c.id - 1);
        // cb is local, so the fixture's TearDown cannot free its array.
        MEfree(cb.session_fis);
    }
    // No ids left.
    AdfControlBlock cb = resolve_test::make_session(ADF_SQL);
    // At INT16_MIN no id is left: the registration is refused with E_ADF2011, and the instance
    // keeps -1, its unregistered id.
    cb.lowest_session_fiid = INT16_MIN;
    FunctionInstanceDescriptor *fi = fis_.make(1, kInt4, {kInt4});
    EXPECT_EQ(adi_fi_reg(&cb, op("h"), fi, nullptr, nullptr), STATUS_ERROR);
    EXPECT_EQ(cb.err_block.err_code, E_ADF2011_NO_FIID);
    EXPECT_EQ(fi->fi_id, -1);
}

TEST_F(FiRegTest, AFailedGrowthChangesNothing)
{
    OperationEntry *o = op("grow");
    FunctionInstanceDescriptor *first = fis_.make(1, kInt4, {kInt4});
    // MEtest_fail_nth(1) makes the registration's allocation fail. It is disarmed with 0 before
    // the retry, so later allocations succeed.
    MEtest_fail_nth(1);
    EXPECT_EQ(adi_fi_reg(&sql_, o, first, nullptr, nullptr), STATUS_ERROR);
    MEtest_fail_nth(0);
    EXPECT_EQ(sql_.err_block.err_code, E_ADF2042_NO_MEMORY);
    EXPECT_EQ(first->fi_id, -1);
    // Nothing moved: lowest_session_fiid is still -4, there is no array, and the operation has no
    // instance.
    EXPECT_EQ(sql_.lowest_session_fiid, -4);
    EXPECT_EQ(sql_.session_fis, nullptr);
    EXPECT_EQ(o->op_first_fi_ptr, nullptr);
    // The next attempt succeeds with the first id.
    EXPECT_EQ(adi_fi_reg(&sql_, o, first, nullptr, nullptr), STATUS_OK);
    EXPECT_EQ(first->fi_id, -5);
    EXPECT_EQ(sql_.session_fis[0], first);
}

TEST_F(FiRegTest, DuplicatesAreRefusedWithTheExistingInstance)
{
    // Row: label, language of the second instance, flags of the first, second argument of the
    // second, expected error, and the value written to differs.
    struct Case {
        const char *what;
        uint8_t language;
        uint32_t existing_flags;
        TypeSpec arg;
        int32_t code;
        int32_t differs;
    } cases[] = {
        {"same language", 1, 0, kInt4, E_ADF8011_DUP_SIGNATURE, 0},
        {"other language", 2, 0, kInt4, E_ADF801A_DUP_OTHER_LANG, 0},
        {"DBA PRIORITY", 1, 0x108, kInt4, E_ADF801C_DUP_DBA_PRIORITY, 0},
        {"DBA", 1, 0x100, kInt4, E_ADF801D_DUP_DBA, 0},
        {"PRIORITY alone", 1, 0x8, kInt4, E_ADF8011_DUP_SIGNATURE, 0},
        {"another length", 1, 0, kInt8, E_ADF8011_DUP_SIGNATURE, 1},
    };
    for (const Case &c : cases) {
        AdfControlBlock cb = resolve_test::make_session(ADF_SQL);
        OperationEntry *o = op("dup");
        // Both instances take float8 and then the row's argument, and the first instance's flags
        // pick the error. 0x108 gives DBA PRIORITY, 0x100 gives DBA, and 0x8 alone gives the plain
        // duplicate. kInt8 against kInt4 still counts as a duplicate, reported with differs 1.
        FunctionInstanceDescriptor *first = fis_.make(1, kInt4, {kFloat8, kInt4}, c.existing_flags);
        ASSERT_EQ(adi_fi_reg(&cb, o, first, nullptr, nullptr), STATUS_OK);
        FunctionInstanceDescriptor *second = fis_.make(c.language, kInt4, {kFloat8, c.arg});
        FunctionInstanceDescriptor *existing = nullptr;
        // differs starts at -1 so the test sees it written even when the value is 0.
        int32_t differs = -1;
        EXPECT_EQ(adi_fi_reg(&cb, o, second, &existing, &differs), STATUS_ERROR) << c.what;
        EXPECT_EQ(cb.err_block.err_code, c.code) << c.what;
        EXPECT_EQ(existing, first) << c.what;
        EXPECT_EQ(differs, c.differs) << c.what;
        EXPECT_EQ(second->fi_id, -1) << c.what;
        // Only the first instance took an id (-5), so lowest_session_fiid stays -6.
        EXPECT_EQ(cb.lowest_session_fiid, -6) << c.what;
        MEfree(cb.session_fis);
    }
}

TEST_F(FiRegTest, NamesAndBuiltinOperations)
{
    // A second new operation of the same name, in any case.
    ASSERT_EQ(adi_fi_reg(&sql_, op("area"), nullptr, nullptr, nullptr), STATUS_OK);
    OperationEntry *again = op("AREA");
    EXPECT_EQ(adi_fi_reg(&sql_, again, nullptr, nullptr, nullptr), STATUS_ERROR);
    EXPECT_EQ(sql_.err_block.err_code, E_ADF8016_DUP_NAME);
    EXPECT_EQ(sql_.err_block.err_class, ERRCLASS_FACILITY);
    EXPECT_EQ(again->op_id, -1);

    // An instance for an unknown built-in operation leaves no session copy.
    OperationEntry *unknown = op("nosuch", 476);
    FunctionInstanceDescriptor *fi = fis_.make(1, kInt4, {kInt4});
    EXPECT_EQ(adi_fi_reg(&sql_, unknown, fi, nullptr, nullptr), STATUS_ERROR);
    EXPECT_EQ(sql_.err_block.err_code, E_ADF2002_BAD_OPID);
    EXPECT_EQ(fi->fi_id, -1);
    char name[ADI_OPNAME_MAX + 1];
    EXPECT_EQ(adi_opname(&sql_, 476, name), STATUS_ERROR);

    // An instance for "concat" (35): the session copy enters in id order
    // and its chain ends at the built-in instances.
    OperationEntry *concat = op("concat", 35);
    FunctionInstanceDescriptor *mine = fis_.make(1, kInt4, {TypeSpec{130}, TypeSpec{130}});
    ASSERT_EQ(adi_fi_reg(&sql_, concat, mine, nullptr, nullptr), STATUS_OK);
    EXPECT_EQ(mine->fi_opid, 35);
    EXPECT_EQ(mine->fi_flags & 0x30000u, 0x30000u) << "concat has two-argument instances";
    // From the session copy, adi_session_fi_next leads into the built-in instances of operation
    // 35.
    const FunctionInstanceDescriptor *next = adi_session_fi_next(mine);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->fi_opid, 35);
    std::vector<int16_t> ids;
    // The walk stops at the first entry whose op_id is -1, not at a null link. The list holds
    // "area" (-6) and then concat (35), in ascending id.
    for (const OperationEntry *e = sql_.session_operators; e->op_id != -1; e = e->op_next)
        ids.push_back(e->op_id);
    EXPECT_EQ(ids, (std::vector<int16_t>{-6, 35}));
    EXPECT_EQ(adi_opname(&sql_, 35, name), STATUS_OK);
}

TEST_F(FiRegTest, RemovalByIdByLanguageAndReplacement)
{
    // a, b and c get ids -5, -6 and -7 in slots 0, 1 and 2, and c, the newest, heads the chain.
    OperationEntry *o = op("calc");
    FunctionInstanceDescriptor *a = fis_.make(1, kInt4, {kInt4});
    FunctionInstanceDescriptor *b = fis_.make(2, kInt4, {kInt8, kInt8});
    FunctionInstanceDescriptor *c = fis_.make(1, kInt4, {kFloat8});
    for (FunctionInstanceDescriptor *fi : {a, b, c})
        ASSERT_EQ(adi_fi_reg(&sql_, o, fi, nullptr, nullptr), STATUS_OK);
    EXPECT_EQ(o->op_first_fi_ptr, c);

    // Replacement: an equal signature takes the old id, slot and place.
    FunctionInstanceDescriptor *b2 = fis_.make(2, kInt4, {kInt8, kInt8});
    b2->fi_opid = o->op_id;
    EXPECT_EQ(adi_fi_dereg(&sql_, b2), STATUS_OK);
    EXPECT_EQ(b2->fi_id, -6);
    EXPECT_EQ(sql_.session_fis[1], b2);
    EXPECT_EQ(adi_session_fi_next(c), b2);
    EXPECT_EQ(adi_session_fi_next(b2), a);

    // Language 1 goes: b2 stays, the operation with it.
    EXPECT_EQ(adi_fi_dereg_lang(&sql_, 1), STATUS_OK);
    EXPECT_EQ(sql_.session_fis[0], nullptr);
    EXPECT_EQ(sql_.session_fis[2], nullptr);
    EXPECT_EQ(o->op_first_fi_ptr, b2);
    EXPECT_EQ(adi_session_fi_next(b2), nullptr);

    // A replacement whose match has no live id.
    FunctionInstanceDescriptor *b3 = fis_.make(2, kInt4, {kInt8, kInt8});
    b3->fi_opid = o->op_id;
    b2->fi_id = -3;
    EXPECT_EQ(adi_fi_dereg(&sql_, b3), STATUS_ERROR);
    EXPECT_EQ(sql_.err_block.err_code, E_ADF2010_BAD_FIID);
    b2->fi_id = -6;

    // The last instance removed: the operation leaves, its id is free again.
    EXPECT_EQ(sql_.next_session_opid, -7);
    EXPECT_EQ(adi_fi_dereg(&sql_, b2), STATUS_OK);
    EXPECT_EQ(sql_.session_operators, nullptr);
    EXPECT_EQ(sql_.next_session_opid, -6);
    EXPECT_EQ(adi_fi_list(&sql_, nullptr, collect, nullptr), STATUS_INFO);
}

TEST_F(FiRegTest, ListingLines)
{
    // With nothing registered, the listing answers STATUS_INFO and writes nothing.
    std::string out;
    EXPECT_EQ(adi_fi_list(&sql_, nullptr, collect, &out), STATUS_INFO);
    EXPECT_EQ(out, "");

    OperationEntry *area = op("area");
    // Three instances of "area" in language 9, which prints as Unknown, and the operation "lonely"
    // with no instance.
    ASSERT_EQ(adi_fi_reg(&sql_, area, fis_.make(9, kInt4, {kInt4, kInt4}, 0x100), nullptr, nullptr),
              STATUS_OK);
    ASSERT_EQ(adi_fi_reg(&sql_, area,
                         fis_.make(9, TypeSpec{-10, 10 * 256 + 2}, {TypeSpec{-31, 0, 9}}, 0x108),
                         nullptr, nullptr),
              STATUS_OK);
    ASSERT_EQ(
        adi_fi_reg(&sql_, area,
                   fis_.make(9, TypeSpec{30, 0, 1}, {TypeSpec{30, 0, 2}, TypeSpec{31, 0, 4}}, 0x8),
                   nullptr, nullptr),
        STATUS_OK);
    ASSERT_EQ(adi_fi_reg(&sql_, op("lonely"), nullptr, nullptr, nullptr), STATUS_OK);

    // "lonely", registered later, comes first, printed as its bare name. The instances of area
    // follow, newest first. Flags 0x8 print PRIORITY, 0x108 DBA PRIORITY, and 0x100 DBA DEFAULT.
    EXPECT_EQ(adi_fi_list(&sql_, nullptr, collect, &out), STATUS_OK);
    EXPECT_EQ(out, "lonely\n"
                   "tinyint=area(smallint,float)language Unknown PRIORITY\n"
                   "decimal(10,2) with null=area(float8 with null)language Unknown DBA PRIORITY\n"
                   "int=area(int,int)language Unknown DBA DEFAULT\n");
    out.clear();
    // The name filter matches regardless of case and lists just "lonely".
    EXPECT_EQ(adi_fi_list(&sql_, "LONELY", collect, &out), STATUS_OK);
    EXPECT_EQ(out, "lonely\n");
    // A sink's status ends the listing.
    EXPECT_EQ(adi_fi_list(
                  &sql_, nullptr, [](void *, const char *, int32_t) { return 7; }, nullptr),
              7);
}

}  // namespace
