// The registry rows of the address, bit, boolean, uuid, table-id and
// version functions: each call resolves to its instance and routine, and
// each coercion is found for its pair of types.
#include <string>
#include <vector>

#include "adires.h"
#include "adubits.h"
#include "adubool.h"
#include "aduipdt.h"
#include "adumisc.h"
#include "aduuuid.h"
#include "string_fixture.h"

namespace {

// Converts a routine's address to ADF_ROUTINE the same way for every function, by way of a plain
// function pointer, so it can be compared with the pointer adi_function returns.
template <typename F> ADF_ROUTINE routine_of(F *f)
{
    return reinterpret_cast<ADF_ROUTINE>(reinterpret_cast<void (*)(void)>(f));
}

// Uses the string fixture's control block cb_ for every lookup.
class SpecialTypeRows : public adu_test::StringTest {};

TEST_F(SpecialTypeRows, FunctionsResolveToTheirRoutines)
{
    // Each row gives a name, its operand type codes, the expected result type and the expected
    // routine. One name picks different instances by operand count (aes_* with two or three
    // operands, uuid with none) or by operand type (boolean, uuid), and many rows share one
    // routine.
    struct Case {
        const char *name;
        std::vector<int16_t> args;
        int16_t result;
        ADF_ROUTINE routine;
    } cases[] = {
        {"ipv4", {21}, 66, routine_of(&adu_pton)},
        {"inet_pton", {32}, 66, routine_of(&adu_pton)},
        {"inet6_pton", {37}, 67, routine_of(&adu_pton)},
        {"ipv6", {24}, 67, routine_of(&adu_inetbytetobyte)},
        {"ipv4", {67}, 66, routine_of(&adu_inettoinet)},
        {"varbinary", {67}, 24, routine_of(&adu_inetbytetobyte)},
        {"ascii", {66}, 32, routine_of(&adu_inet_ntop)},
        {"vchar", {67}, 37, routine_of(&adu_inet_ntop)},
        {"inet6_ntop", {66}, 21, routine_of(&adu_inet6_ntop)},
        {"bitand", {23, 23}, 23, routine_of(&adu_bit_and)},
        {"bitor", {23, 23}, 23, routine_of(&adu_bit_or)},
        {"bit_xor", {23, 23}, 23, routine_of(&adu_bit_xor)},
        {"byte_not", {23}, 23, routine_of(&adu_bit_not)},
        {"bit_add", {23, 23}, 23, routine_of(&adu_bit_add)},
        {"byte_and", {24, 24}, 24, routine_of(&adu_byte_and)},
        {"byte_or", {24, 24}, 24, routine_of(&adu_byte_or)},
        {"byte_xor", {24, 24}, 24, routine_of(&adu_byte_xor)},
        {"intextract", {24, 30}, 30, routine_of(&adu_intextract)},
        {"qx_ipaddr", {37}, 24, routine_of(&adu_ipaddr)},
        {"qx_tabid_di", {30, 30}, 20, routine_of(&adu_tb2di)},
        {"qx_di_tabid", {20}, 30, routine_of(&adu_di2tb)},
        {"qxcmptversion", {30}, 21, routine_of(&adu_cmptversion)},
        {"str_to_date", {21, 21}, 4, routine_of(&adu_strtodate)},
        {"str_to_time", {21, 21}, 6, routine_of(&adu_strtodate)},
        {"str_to_timestamp", {21, 21}, 9, routine_of(&adu_strtodate)},
        {"aes_decrypt_varchar", {21, 21}, 21, routine_of(&adu_aes_decrypt_varchar_2arg)},
        {"aes_encrypt_varchar", {21, 21}, 21, routine_of(&adu_aes_encrypt_varchar_2arg)},
        {"aes_decrypt_varchar", {21, 21, 30}, 21, routine_of(&adu_aes_decrypt_varchar_3arg)},
        {"aes_encrypt_varchar", {21, 21, 30}, 21, routine_of(&adu_aes_encrypt_varchar_3arg)},
        {"uuid_create", {}, 55, routine_of(&adu_uuid_create)},
        {"uuid", {21}, 55, routine_of(&adu_uuid_from_char)},
        {"varchar", {55}, 21, routine_of(&adu_uuid_to_char)},
        {"boolean", {21}, 38, routine_of(&adu_bool_coerce)},
        {"boolean", {20}, 38, routine_of(&adu_bool_coerce)},
        {"boolean", {32}, 38, routine_of(&adu_bool_coerce)},
        {"boolean", {37}, 38, routine_of(&adu_bool_coerce)},
        {"boolean", {30}, 38, routine_of(&adu_bool_coerce)},
        {"boolean", {38}, 38, routine_of(&adu_bool_coerce)},
        {"boolean", {23}, 38, routine_of(&adu_bool_coerce)},
        {"boolean", {24}, 38, routine_of(&adu_bool_coerce)},
        {"uuid", {}, 55, routine_of(&adu_uuid_create)},
        {"uuid", {23}, 55, routine_of(&adu_uuid_tofrom_byte)},
        {"byte", {55}, 23, routine_of(&adu_uuid_tofrom_byte)},
        {"uuid", {55}, 55, routine_of(&adu_uuid_tofrom_byte)},
        {"uuid", {24}, 55, routine_of(&adu_uuid_from_vbyte)},
        {"varbyte", {55}, 24, routine_of(&adu_uuid_to_vbyte)},
        {"char", {55}, 20, routine_of(&adu_uuid_to_char)},
        {"c", {55}, 32, routine_of(&adu_uuid_to_char)},
        {"text", {55}, 37, routine_of(&adu_uuid_to_char)},
        {"uuid", {20}, 55, routine_of(&adu_uuid_from_char)},
        {"uuid", {32}, 55, routine_of(&adu_uuid_from_char)},
        {"uuid", {37}, 55, routine_of(&adu_uuid_from_char)},
        {"uuid", {41}, 55, routine_of(&adu_uuid_from_char)},
        {"uuid", {26}, 55, routine_of(&adu_uuid_from_char)},
        {"uuid", {27}, 55, routine_of(&adu_uuid_from_char)},
        {"uuid_from_char", {20}, 55, routine_of(&adu_uuid_from_char)},
        {"uuid_from_char", {21}, 55, routine_of(&adu_uuid_from_char)},
        {"uuid_from_char", {32}, 55, routine_of(&adu_uuid_from_char)},
        {"uuid_from_char", {37}, 55, routine_of(&adu_uuid_from_char)},
        {"uuid_compare", {55, 55}, 30, routine_of(&adu_uuid_compare)},
    };
    // Resolution goes name -> operator id -> instance by operand types -> routine. Each ASSERT
    // stops the row early, because the next step reads what the failed step would have produced.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ResolveBlock rb{};
        ASSERT_EQ(adi_opid(&cb_, c.name, &rb.rb_opid), STATUS_OK);
        // An empty args list gives zero operands, as for uuid_create and the operand-less uuid
        // row.
        rb.rb_numargs = static_cast<int16_t>(c.args.size());
        for (size_t i = 0; i < c.args.size(); ++i) rb.rb_dtargs[i] = c.args[i];
        ASSERT_EQ(adi_resolve(&cb_, &rb, 0), STATUS_OK);
        ASSERT_NE(rb.rb_fidesc, nullptr);
        // The result type is checked apart from the routine, because one routine can serve
        // instances with different results, as adu_strtodate does for three.
        EXPECT_EQ(rb.rb_fidesc->fi_dtresult, c.result);
        ADF_ROUTINE routine = nullptr;
        ASSERT_EQ(adi_function(&cb_, rb.rb_fidesc, &routine), STATUS_OK);
        // Compares addresses only: the right routine bound to the wrong row passes only if the
        // result type check above also passes.
        EXPECT_EQ(routine, c.routine);
    }
}

// adi_ficoerce gives an instance id, not a descriptor. adi_fidesc turns the id into the
// descriptor, which must be a coercion, and adi_function gives its routine.
TEST_F(SpecialTypeRows, CoercionsAreFound)
{
    struct Case {
        int16_t from, to;
        ADF_ROUTINE routine;
    } cases[] = {
        {20, 66, routine_of(&adu_pton)},           {41, 67, routine_of(&adu_pton)},
        {23, 66, routine_of(&adu_inetbytetobyte)}, {66, 24, routine_of(&adu_inetbytetobyte)},
        {66, 67, routine_of(&adu_inettoinet)},     {67, 21, routine_of(&adu_inet_ntop)},
        {66, 20, routine_of(&adu_inet_ntop)},      {21, 55, routine_of(&adu_uuid_from_char)},
        {55, 21, routine_of(&adu_uuid_to_char)},   {21, 38, routine_of(&adu_bool_coerce)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + "->" + std::to_string(c.to));
        int16_t fiid = -1;
        ASSERT_EQ(adi_ficoerce(&cb_, c.from, c.to, &fiid), STATUS_OK);
        const FunctionInstanceDescriptor *fi = nullptr;
        ASSERT_EQ(adi_fidesc(&cb_, fiid, &fi), STATUS_OK);
        EXPECT_EQ(fi->fi_type, ADI_COERCION);
        ADF_ROUTINE routine = nullptr;
        ASSERT_EQ(adi_function(&cb_, fi, &routine), STATUS_OK);
        EXPECT_EQ(routine, c.routine);
    }
}

// Seven bit and byte operations are resolved for each of four operand types: 7 x 4 = 28
// resolutions. Each must keep the operand type for every parameter and for the result, and still
// reach the same routine.
TEST_F(SpecialTypeRows, BitFunctionsKeepTheirOperandType)
{
    struct Op {
        const char *name;
        int arity;
        ADF_ROUTINE routine;
    } ops[] = {
        {"bit_and", 2, routine_of(&adu_bit_and)},   {"bitor", 2, routine_of(&adu_bit_or)},
        {"bitxor", 2, routine_of(&adu_bit_xor)},    {"bitnot", 1, routine_of(&adu_bit_not)},
        {"byte_and", 2, routine_of(&adu_byte_and)}, {"byte_or", 2, routine_of(&adu_byte_or)},
        {"byte_xor", 2, routine_of(&adu_byte_xor)},
    };
    // uuid, ipv4, ipv6 and integer operands: both operands and the result
    // are of the one type.
    const int16_t types[] = {55, 66, 67, 30};
    for (int16_t type : types) {
        for (const Op &op : ops) {
            SCOPED_TRACE(std::string(op.name) + " of type " + std::to_string(type));
            ResolveBlock rb{};
            ASSERT_EQ(adi_opid(&cb_, op.name, &rb.rb_opid), STATUS_OK);
            rb.rb_numargs = static_cast<int16_t>(op.arity);
            // Every operand slot gets the same type, one slot for bitnot and two for the rest.
            for (int i = 0; i < op.arity; ++i) rb.rb_dtargs[i] = type;
            ASSERT_EQ(adi_resolve(&cb_, &rb, 0), STATUS_OK);
            ASSERT_NE(rb.rb_fidesc, nullptr);
            EXPECT_EQ(rb.rb_fidesc->fi_dtresult, type);
            EXPECT_EQ(rb.rb_fidesc->fi_numargs, op.arity);
            // Checks the declared parameter types too, so an instance reached by coercing the
            // operands would fail here.
            for (int i = 0; i < op.arity; ++i) EXPECT_EQ(rb.rb_fidesc->fi_dtarg[i], type);
            ADF_ROUTINE routine = nullptr;
            ASSERT_EQ(adi_function(&cb_, rb.rb_fidesc, &routine), STATUS_OK);
            EXPECT_EQ(routine, op.routine);
        }
    }
}

// adi_cpficoerce finds the copy coercion. For 21 -> 38 this is a different kind from the coercion
// adi_ficoerce finds in CoercionsAreFound, yet both lead to adu_bool_coerce.
TEST_F(SpecialTypeRows, CharacterValuesCopyIntoBoolean)
{
    const int16_t sources[] = {20, 21, 32, 37};
    for (int16_t from : sources) {
        SCOPED_TRACE(std::to_string(from) + "->38");
        int16_t fiid = -1;
        ASSERT_EQ(adi_cpficoerce(&cb_, from, 38, &fiid), STATUS_OK);
        const FunctionInstanceDescriptor *fi = nullptr;
        ASSERT_EQ(adi_fidesc(&cb_, fiid, &fi), STATUS_OK);
        EXPECT_EQ(fi->fi_type, ADI_COPY_COERCION);
        // The copy coercion's declared source must be the very type asked for, not a type it would
        // convert from.
        EXPECT_EQ(fi->fi_dtarg[0], from);
        EXPECT_EQ(fi->fi_dtresult, 38);
        ADF_ROUTINE routine = nullptr;
        ASSERT_EQ(adi_function(&cb_, fi, &routine), STATUS_OK);
        EXPECT_EQ(routine, routine_of(&adu_bool_coerce));
    }
}

}  // namespace
