// Type classes, compatibility and the family resolvers.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "adf.h"
#include "adires.h"
#include "resolve_fixture.h"

namespace {

using resolve_test::descriptor;
using resolve_test::instance;
using resolve_test::RegistryTest;

// Builds the resolve request for operation opid. rb_numargs is the vector's size narrowed to
// int16_t, and rb_dtargs takes the ids in order. Every other field stays zero from the
// value-initialisation.
ResolveBlock request(int16_t opid, std::vector<int16_t> args)
{
    ResolveBlock rb{};
    rb.rb_opid = opid;
    rb.rb_numargs = static_cast<int16_t>(args.size());
    for (size_t i = 0; i < args.size(); ++i) rb.rb_dtargs[i] = args[i];
    return rb;
}

// One row of the type-class table: an id, and the class, storage class and geometry dimension
// count that the three lookups must report for it.
struct ClassCase {
    int32_t id;
    int32_t type_class;
    int32_t storage;
    int32_t dims;
};

TEST(TypeClass, ClassesStorageAndDimensionsByAbsoluteId)
{
    // -21 and 21 report the same values, so the sign of an id is ignored. 142, 8192, -8192, 0 and
    // INT32_MIN (whose absolute value does not fit in int32_t) report 0 for all three lookups.
    // Among these rows, dimensions are nonzero for 57, 71 and 137.
    const ClassCase cases[] = {
        {-21, 6, 2, 0},       {21, 6, 2, 0},  {30, 2, 0, 0},   {39, 1, 0, 0},    {26, 7, 1, 0},
        {29, 7, 4, 0},        {96, 13, 0, 0}, {57, 11, 3, 2},  {71, 11, 3, 3},   {137, 11, 3, 3},
        {141, 12, 3, 0},      {142, 0, 0, 0}, {8192, 0, 0, 0}, {-8192, 0, 0, 0}, {0, 0, 0, 0},
        {INT32_MIN, 0, 0, 0}, {15, 4, 5, 0},
    };
    // Each id goes through all three lookups, and streaming c.id names the failing row.
    for (const auto &c : cases) {
        EXPECT_EQ(adi_type_class(c.id), c.type_class) << c.id;
        EXPECT_EQ(adi_type_storage_class(c.id), c.storage) << c.id;
        EXPECT_EQ(adi_geom_dims(c.id), c.dims) << c.id;
    }
}

// RegistryTest supplies sql_ and the registry that adi_dtfamily_retrieve and instance() read.
class FamilyTest : public RegistryTest {};

TEST_F(FamilyTest, FamilyRetrieveReadsTheRegistryEntry)
{
    // A member maps to its family id whatever its sign: 4 and -34 both give 3, and 57 gives 56.
    // 21, 142 and 8195 give 0, meaning no family.
    EXPECT_EQ(adi_dtfamily_retrieve(4), 3);
    EXPECT_EQ(adi_dtfamily_retrieve(-34), 3);
    EXPECT_EQ(adi_dtfamily_retrieve(57), 56);
    EXPECT_EQ(adi_dtfamily_retrieve(21), 0);
    EXPECT_EQ(adi_dtfamily_retrieve(142), 0);
    EXPECT_EQ(adi_dtfamily_retrieve(8195), 0);
}

// Each row asks whether an argument of type a may fill a parameter of type t. 33 <- 34 fails
// although 33 <- 3 and 34 <- 3 both hold. Equal ids such as 30, 2 and 38 are not reported
// compatible.
TEST(DtIsCompat, Table)
{
    struct Case {
        int16_t t, a;
        bool ok;
    } cases[] = {
        {3, 4, true},   {3, 34, true},   {3, 21, false},  {4, 3, true},   {4, 6, false},
        {6, 8, true},   {6, 4, false},   {9, 4, true},    {19, 7, true},  {9, 33, false},
        {21, 32, true}, {37, 20, true},  {21, 26, false}, {23, 24, true}, {24, 21, false},
        {26, 27, true}, {33, 3, true},   {33, 34, false}, {34, 3, true},  {30, 30, false},
        {2, 2, false},  {38, 38, false},
    };
    // The result is read as a boolean through != 0, and a failure prints the pair as target <-
    // argument.
    for (const auto &c : cases)
        EXPECT_EQ(adi_dt_iscompat(c.t, c.a) != 0, c.ok) << c.t << " <- " << c.a;
}

TEST_F(FamilyTest, NeedResolveForMembersOfAFamilyParameter)
{
    // Instance 48 for operation 3, with flags 0x600, both parameters 3 and result 3.
    const auto plus = descriptor(48, 3, 0x600, {3, 3}, 3, ADI_OPERATOR);
    int16_t need = -1;
    auto rb = request(3, {9, 33});
    // Arguments 9 and 33 differ from the parameter id 3, so the instance must be specialised and
    // need becomes 1.
    EXPECT_EQ(adi_need_dtfamily_resolve(&sql_, &plus, &rb, &need), STATUS_OK);
    EXPECT_EQ(need, 1);
    rb = request(3, {3, 3});  // the family id itself needs nothing
    EXPECT_EQ(adi_need_dtfamily_resolve(&sql_, &plus, &rb, &need), STATUS_OK);
    EXPECT_EQ(need, 0);
    // The argument 30 equals the parameter, yet need is 1: the result type -39 alone is enough to
    // ask for resolution.
    const auto any_result = descriptor(1, 3, 0, {30}, -39);
    rb = request(3, {30});
    EXPECT_EQ(adi_need_dtfamily_resolve(&sql_, &any_result, &rb, &need), STATUS_OK);
    EXPECT_EQ(need, 1);
    // A null descriptor yields STATUS_SEVERE and leaves the internal error code in sql_.err_block.
    EXPECT_EQ(adi_need_dtfamily_resolve(&sql_, nullptr, &rb, &need), STATUS_SEVERE);
    EXPECT_EQ(sql_.err_block.err_code, E_ADF9998_INTERNAL_ERROR);
}

TEST_F(FamilyTest, DateArithmeticPlusTimestampInterval)
{
    // instance() fetches registered instance 48 from the fixture's registry. The ASSERT stops the
    // test before a null pointer is used.
    const FunctionInstanceDescriptor *plus = instance(48);
    ASSERT_NE(plus, nullptr);
    FunctionInstanceDescriptor out{};
    auto rb = request(3, {9, 33});
    // out receives the specialised copy. The first parameter becomes 9, the second keeps the
    // family id 3, and the result length is set to 12.
    ASSERT_EQ(adi_dtfamily_resolve(&sql_, plus, &out, &rb), STATUS_OK);
    EXPECT_EQ(out.fi_dtarg[0], 9);
    EXPECT_EQ(out.fi_dtarg[1], 3);
    EXPECT_EQ(out.fi_lenspec.fid_rlength, 12);
    // The interval first: the timestamp (second) decides.
    rb = request(3, {33, 9});
    ASSERT_EQ(adi_dtfamily_resolve(&sql_, plus, &out, &rb), STATUS_OK);
    // With the arguments swapped, the specialised parameter moves with the 9, to position 1.
    EXPECT_EQ(out.fi_dtarg[0], 3);
    EXPECT_EQ(out.fi_dtarg[1], 9);
}

TEST_F(FamilyTest, TwoFamilyArgumentsTakeTheFirstMemberOfTheOrder)
{
    // ifnull over (3, 3), both parameters standing for the family.
    auto ifnull = descriptor(500, 83, 0x600, {3, 3}, 3);
    // Row: the two argument types, the length rule, the member expected for both parameters and
    // the result, and the expected length. The member does not follow argument order: (4, 9) gives
    // 9, (8, 7) gives 8, and (34, 33) gives 33.
    struct Case {
        int16_t a0, a1, rltype, type;
        int32_t length;
    } cases[] = {
        {4, 9, ADI_FIXED, 9, 14},   {4, 4, ADI_PREC12_FIXED, 4, 4}, {8, 7, ADI_FIXED, 8, 10},
        {34, 33, ADI_FIXED, 33, 3}, {4, 9, ADI_O1, 9, 8},  // another length rule keeps its length
    };
    for (const auto &c : cases) {
        ifnull.fi_lenspec.fid_rltype = c.rltype;
        // A fresh zeroed out for each row, so no field carries over from the previous resolution.
        FunctionInstanceDescriptor out{};
        auto rb = request(83, {c.a0, c.a1});
        ASSERT_EQ(adi_dtfamily_resolve(&sql_, &ifnull, &out, &rb), STATUS_OK);
        EXPECT_EQ(out.fi_dtresult, c.type) << c.a0 << "," << c.a1;
        EXPECT_EQ(out.fi_dtarg[0], c.type);
        EXPECT_EQ(out.fi_dtarg[1], c.type);
        // Under ADI_FIXED the length comes from the member: 14 for 9, 10 for 8, 3 for 33.
        // ADI_PREC12_FIXED with 4 gives 4, and ADI_O1 leaves the length at 8, as the row's comment
        // says.
        EXPECT_EQ(out.fi_lenspec.fid_rlength, c.length);
    }
}

TEST_F(FamilyTest, LegacyDateArgumentLeavesTheCopyUnchanged)
{
    const FunctionInstanceDescriptor *plus = instance(48);
    ASSERT_NE(plus, nullptr);
    // In each pair one argument is the family id 3 itself, and out then equals instance 48 byte
    // for byte.
    for (const auto &args : {std::vector<int16_t>{3, 33}, std::vector<int16_t>{9, 3}}) {
        FunctionInstanceDescriptor out{};
        auto rb = request(3, args);
        ASSERT_EQ(adi_dtfamily_resolve(&sql_, plus, &out, &rb), STATUS_OK);
        EXPECT_EQ(std::memcmp(&out, plus, sizeof out), 0);
    }
}

TEST_F(FamilyTest, GeometryMemberAndResultFollowingTheArgument)
{
    // Parameter 56 is the family of 57, so the parameter becomes 57. The result 31 is not a family
    // id and stays as it is.
    const auto area = descriptor(501, 289, 0, {56}, 31);
    FunctionInstanceDescriptor out{};
    auto rb = request(289, {57});
    ASSERT_EQ(adi_dtfamily_resolve(&sql_, &area, &out, &rb), STATUS_OK);
    EXPECT_EQ(out.fi_dtarg[0], 57);
    EXPECT_EQ(out.fi_dtresult, 31);

    // 0x200: the result type follows the first argument, nullable or not.
    auto trunc = descriptor(502, 300, 0x200, {3}, 3);
    // The stored length 12 is replaced by resolution.
    trunc.fi_lenspec.fid_rltype = ADI_FIXED;
    trunc.fi_lenspec.fid_rlength = 12;
    // The nullable argument -9 yields 9 in both the parameter and the result while the
    // descriptor's result is positive. The length 14 matches the ADI_FIXED length for 9 in the
    // ifnull rows.
    rb = request(300, {-9});
    ASSERT_EQ(adi_dtfamily_resolve(&sql_, &trunc, &out, &rb), STATUS_OK);
    EXPECT_EQ(out.fi_dtresult, 9);
    EXPECT_EQ(out.fi_dtarg[0], 9);
    EXPECT_EQ(out.fi_lenspec.fid_rlength, 14);
    // A negative descriptor result makes the specialised result nullable: -9.
    trunc.fi_dtresult = -3;
    ASSERT_EQ(adi_dtfamily_resolve(&sql_, &trunc, &out, &rb), STATUS_OK);
    EXPECT_EQ(out.fi_dtresult, -9);
    // With the positive result restored, ADE_NPI_IGNORE alone also gives -9, following the
    // argument's sign.
    trunc.fi_dtresult = 3;
    trunc.fi_npreinst = ADE_NPI_IGNORE;
    ASSERT_EQ(adi_dtfamily_resolve(&sql_, &trunc, &out, &rb), STATUS_OK);
    EXPECT_EQ(out.fi_dtresult, -9);
}

TEST_F(FamilyTest, ResolveRefusals)
{
    // One out is shared by all the refusals, and its contents after a failure are not checked.
    FunctionInstanceDescriptor out{};
    // Two families mixed.
    const auto mixed = descriptor(503, 300, 0, {3, 56}, 30);
    auto rb = request(300, {4, 57});
    EXPECT_EQ(adi_dtfamily_resolve(&sql_, &mixed, &out, &rb), STATUS_SEVERE);
    EXPECT_EQ(sql_.err_block.err_code, E_ADF9998_INTERNAL_ERROR);
    // An any-type parameter taking longtext.
    const auto any = descriptor(504, 300, 0x200, {39}, 39);
    rb = request(300, {41});
    EXPECT_EQ(adi_dtfamily_resolve(&sql_, &any, &out, &rb), STATUS_ERROR);
    EXPECT_EQ(sql_.err_block.err_code, E_ADF100D_ANY_LONGTEXT);
    // "+" over two members that date arithmetic does not know.
    const FunctionInstanceDescriptor *plus = instance(48);
    ASSERT_NE(plus, nullptr);
    // Two arguments of type 30 into instance 48.
    rb = request(3, {30, 30});
    EXPECT_EQ(adi_dtfamily_resolve(&sql_, plus, &out, &rb), STATUS_SEVERE);
    EXPECT_EQ(sql_.err_block.err_code, E_ADF9998_INTERNAL_ERROR);
    // A null descriptor is refused as well.
    EXPECT_EQ(adi_dtfamily_resolve(&sql_, nullptr, &out, &rb), STATUS_SEVERE);
}

TEST_F(FamilyTest, UnionOfTwoDateTypes)
{
    // A comparison instance over two family parameters. Union resolution gives both parameters one
    // common type.
    const auto u = descriptor(505, 8, 0, {3, 3}, 3, ADI_COMPARISON);
    // Row: the two argument types and the type both parameters must take. Order does not matter:
    // (8, 7) and (7, 8) both give 7. Equal members keep themselves, while 33 with 34, and 3 with
    // 9, fall back to the family id 3.
    struct Case {
        int16_t b, f, expect;
    } cases[] = {
        {8, 7, 7}, {7, 8, 7},    {9, 18, 18},  {4, 9, 9},   {19, 6, 19}, {8, 4, 8},
        {4, 4, 4}, {33, 33, 33}, {34, 34, 34}, {33, 34, 3}, {3, 9, 3},
    };
    for (const auto &c : cases) {
        FunctionInstanceDescriptor out{};
        auto rb = request(ADI_RESOLVE_CAST, {c.b, c.f});
        ASSERT_EQ(adi_dtfamily_resolve_union(&sql_, &u, &out, &rb), STATUS_OK) << c.b << "," << c.f;
        EXPECT_EQ(out.fi_dtarg[0], c.expect) << c.b << "," << c.f;
        EXPECT_EQ(out.fi_dtarg[1], c.expect);
    }
    FunctionInstanceDescriptor out{};
    auto rb = request(ADI_RESOLVE_CAST, {4, 21});  // ansidate with varchar: accepted as is
    EXPECT_EQ(adi_dtfamily_resolve_union(&sql_, &u, &out, &rb), STATUS_OK);
    // For 4 with 21 resolution succeeds, and the first parameter becomes the family id 3, not 4.
    EXPECT_EQ(out.fi_dtarg[0], 3);
    // 4 with 30 is refused as severe.
    rb = request(ADI_RESOLVE_CAST, {4, 30});
    EXPECT_EQ(adi_dtfamily_resolve_union(&sql_, &u, &out, &rb), STATUS_SEVERE);
    // The pair (4, 9), which resolves to 9 under a cast, is refused under
    // ADI_RESOLVE_IMPLICIT_COERCION.
    rb = request(ADI_RESOLVE_IMPLICIT_COERCION, {4, 9});
    EXPECT_EQ(adi_dtfamily_resolve_union(&sql_, &u, &out, &rb), STATUS_SEVERE);
    rb = request(ADI_RESOLVE_CAST, {21, 30});
    EXPECT_EQ(adi_dtfamily_resolve_union(&sql_, &u, &out, &rb), STATUS_SEVERE);
}

TEST_F(FamilyTest, CoercionInstanceSpecialisedToMembers)
{
    // A coercion from varchar to the date family, and from it to varchar.
    auto to_date = descriptor(506, -1, 0, {21}, 3, ADI_COERCION);
    FunctionInstanceDescriptor out{};
    // Target 9 gives result 9 with length 14, and target 3 gives result 3 with length 8, so the
    // length follows the chosen target.
    ASSERT_EQ(adi_coerce_dtfamily_resolve(&sql_, &to_date, 21, 9, &out), STATUS_OK);
    EXPECT_EQ(out.fi_dtresult, 9);
    EXPECT_EQ(out.fi_lenspec.fid_rlength, 14);
    ASSERT_EQ(adi_coerce_dtfamily_resolve(&sql_, &to_date, 21, 3, &out), STATUS_OK);
    EXPECT_EQ(out.fi_dtresult, 3);
    EXPECT_EQ(out.fi_lenspec.fid_rlength, 8);
    // With the family as the parameter, the source 34 replaces it and the result 21 stays.
    auto from_date = descriptor(507, -1, 0, {3}, 21, ADI_COERCION);
    ASSERT_EQ(adi_coerce_dtfamily_resolve(&sql_, &from_date, 34, 21, &out), STATUS_OK);
    EXPECT_EQ(out.fi_dtarg[0], 34);
    EXPECT_EQ(out.fi_dtresult, 21);
}

}  // namespace
