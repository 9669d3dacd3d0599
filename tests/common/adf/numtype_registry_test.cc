// The registry reaches this family's routines: operator resolution picks
// the instance, its lookup row holds the routine, and the result length
// the instance's rule gives is one the routine fills.
#include <string>
#include <vector>

#include "adilen.h"
#include "adires.h"
#include "adunumtype.h"
#include "numtype_fixture.h"

namespace {

using namespace num_test;

ADF_ROUTINE routine(const void *address)
{
    return reinterpret_cast<ADF_ROUTINE>(const_cast<void *>(address));
}

class I34RegistryTest : public NumTest {
protected:
    const FunctionInstanceDescriptor *resolve(int16_t opid, std::vector<int16_t> args)
    {
        ResolveBlock rb{};
        rb.rb_opid = opid;
        rb.rb_numargs = static_cast<int16_t>(args.size());
        for (size_t i = 0; i < args.size(); ++i) rb.rb_dtargs[i] = args[i];
        if (adi_resolve(&cb_, &rb, 0) != STATUS_OK) return nullptr;
        return rb.rb_fidesc;
    }
};

TEST_F(I34RegistryTest, ResolutionReachesTheRoutines)
{
    struct Case {
        const char *what;
        int16_t opid;
        std::vector<int16_t> args;
        int16_t id;
        const void *routine;
    } cases[] = {
        {"round(decimal, integer)",
         196,
         {10, 30},
         930,
         reinterpret_cast<const void *>(adu_decround)},
        {"trunc(float, integer)", 197, {31, 30}, 935, reinterpret_cast<const void *>(adu_flttrunc)},
        {"ceil(money)", 198, {5}, 938, reinterpret_cast<const void *>(adu_fltceil)},
        {"power(float, integer)", 2, {31, 30}, 940, reinterpret_cast<const void *>(adu_2int_pow)},
        {"money * money", 1, {5, 5}, 943, reinterpret_cast<const void *>(adu_10mny_multu)},
        {"float8(varchar)", 49, {21}, 917, reinterpret_cast<const void *>(adu_1flt_coerce)},
        {"decimal(varchar, integer)",
         96,
         {21, 30},
         908,
         reinterpret_cast<const void *>(adu_2dec_convert)},
        {"int4(byte varying)", 52, {24}, 552, reinterpret_cast<const void *>(adu_1int_coerce)},
        {"varbit(varchar)", 107, {21}, 971, reinterpret_cast<const void *>(adu_str2bit)},
        {"size(bit)", 67, {14}, 876, reinterpret_cast<const void *>(adu_bitsize)},
        {"table_key(char)", 100, {20}, 881, reinterpret_cast<const void *>(adu_4strtologkey)},
    };
    for (const Case &c : cases) {
        const FunctionInstanceDescriptor *fi = resolve(c.opid, c.args);
        ASSERT_NE(fi, nullptr) << c.what;
        EXPECT_EQ(fi->fi_id, c.id) << c.what;
        EXPECT_EQ(Adi_fi_lkup[fi->fi_id].fl_routine, routine(c.routine)) << c.what;
    }
}

TEST_F(I34RegistryTest, RoundOfADecimalThroughItsLengthRule)
{
    const FunctionInstanceDescriptor *fi = resolve(196, {10, 30});
    ASSERT_NE(fi, nullptr);
    Value v = dec("1234.5678", 8, 4);
    Value n = i4(-2);
    DataValue *ops[2] = {v.get(), n.get()};
    DataValue shape{};
    ASSERT_EQ(adi_0calclen(&cb_, &fi->fi_lenspec, 2, ops, 0, &shape), 0);
    EXPECT_EQ(shape.db_prec, 9 * 256 + 4);
    Value r = area(10, shape.db_length);
    r->db_prec = shape.db_prec;
    using Round = int32_t (*)(AdfControlBlock *, DataValue *, DataValue *, DataValue *);
    auto run = reinterpret_cast<Round>(reinterpret_cast<void *>(Adi_fi_lkup[fi->fi_id].fl_routine));
    ASSERT_EQ(run(&cb_, v.get(), n.get(), r.get()), 0);
    EXPECT_EQ(dec_text(r), "1200.0000");
}

}  // namespace
