// The registry rows of the national-character hub: every coercion,
// copy-coercion and conversion function into and out of nchar and nvarchar
// is found by the lookups, names its routine and converts a real value.
#include <cstring>
#include <string>
#include <vector>

#include "adfint.h"
#include "adires.h"
#include "adunvchr.h"
#include "aduucol.h"
#include "cm.h"
#include "string_fixture.h"

namespace {

using adu_test::area;
using adu_test::fixed;
using adu_test::nvarchar;
using adu_test::utf16;
using adu_test::Value;
using adu_test::varying;

// Casts a two-operand routine through a plain function-pointer type to ADF_ROUTINE, so its address
// can be compared with the routine adi_function hands back for a registry row.
ADF_ROUTINE routine_of(int32_t (*f)(AdfControlBlock *, DataValue *, DataValue *))
{
    return reinterpret_cast<ADF_ROUTINE>(reinterpret_cast<void (*)(void)>(f));
}

// The same cast for three-operand routines such as adu_nvchr_2args, which take source, length and
// result.
ADF_ROUTINE routine_of(int32_t (*f)(AdfControlBlock *, DataValue *, DataValue *, DataValue *))
{
    return reinterpret_cast<ADF_ROUTINE>(reinterpret_cast<void (*)(void)>(f));
}

// Builds a fixed value of type 26 from UTF-16 units; for example nchar(u"ab") holds the four bytes
// of utf16(u"ab").
Value nchar(std::u16string_view units) { return fixed(26, utf16(units)); }

// What a result holds: national units as little-endian bytes, character
// and byte text as it stands.
std::string held(const Value &v)
{
    // Types 26, 20, 32 and 23 are compared over their whole area, so blank padding in a fixed
    // result is part of the expected string.
    switch (v.dv.db_datatype) {
        case 26:
        case 20:
        case 32:
        case 23: return v.all();
        // For type 27 the first two bytes are the count, so count() units of two bytes each are
        // taken after them; nvarchar "ab" in area(27, 8) gives four bytes, and the two unused
        // bytes are ignored.
        case 27: return std::string(v.bytes.begin() + 2, v.bytes.begin() + 2 + 2 * v.count());
        // Every other type is read through counted(), that is, the bytes named by its own count.
        default: return v.counted();
    }
}

class NationalRegistryRows : public adu_test::StringTest {
protected:
    // The ISO88591 default map and the Unicode table are installed for every case, and truncation
    // option 3 is set once here for all of them.
    void SetUp() override
    {
        StringTest::SetUp();
        // Saved before CM_setup_default_map replaces the map, so TearDown can put the session's
        // own map back.
        saved_map_ = block_->charset_map;
        charset("ISO88591");
        ASSERT_EQ(CM_setup_default_map(&block_->charset_map), OK);
        // National text is composed through the Unicode tables.
        setenv("QX_COLLATION_DIR", KPLOAD_COLLATION_BUILD_DIR, 1);
        ASSERT_EQ(aduucolinit("ducet", &table_, nullptr), 0);
        cb_.unicode_collation = table_;
        // convert expects no warning under this option, so each converted case is sized to fit its
        // result area.
        cb_.string_truncation = 3;
    }
    void TearDown() override
    {
        block_->charset_map = saved_map_;
        // The table is released only if aduucolinit filled it.
        if (table_ != nullptr) aduucolterm(&table_);
        StringTest::TearDown();
    }
    // Runs a two-operand routine (source, result) and checks the result.
    void convert(ADF_ROUTINE routine, Value source, Value result, const std::string &expected)
    {
        // Error code and warning count are cleared first, so each case reads only its own outcome.
        cb_.err_block.err_code = 0;
        cb_.warning_count = 0;
        // The registry routine is cast back to the two-operand form it is called with: source,
        // then result.
        const auto f = reinterpret_cast<int32_t (*)(AdfControlBlock *, DataValue *, DataValue *)>(
            reinterpret_cast<void (*)(void)>(routine));
        ASSERT_EQ(f(&cb_, source.get(), result.get()), STATUS_OK)
            << std::hex << cb_.err_block.err_code;
        EXPECT_EQ(held(result), expected);
        EXPECT_EQ(cb_.warning_count, 0);
    }

private:
    // Map pointer held between SetUp and TearDown; its type follows the server block's field.
    decltype(ServerControlBlock::charset_map) saved_map_{};
    // Collation table handle from aduucolinit, freed in TearDown.
    decltype(AdfControlBlock::unicode_collation) table_{};
};

TEST_F(NationalRegistryRows, CoercionsIntoAndOutOfNationalTypes)
{
    // Expected UTF-16 of "ab", shared by several rows.
    const std::string ab = utf16(u"ab");
    struct Case {
        const char *what;
        int16_t from;
        int16_t to;
        Value source;  // converted when it has a type
        Value result;
        std::string expected;
    } cases[] = {
        {"char to nvarchar", 20, 27, fixed(20, "ab "), area(27, 8), utf16(u"ab ")},
        {"varchar to nchar", 21, 26, varying(21, "ab"), area(26, 6), utf16(u"ab ")},
        {"c to nchar", 32, 26, fixed(32, "xy"), area(26, 4), utf16(u"xy")},
        {"c to nvarchar", 32, 27, fixed(32, "xy"), area(27, 8), utf16(u"xy")},
        {"text to nchar", 37, 26, varying(37, "hi"), area(26, 4), utf16(u"hi")},
        {"text to nvarchar", 37, 27, varying(37, "h\xe9"), area(27, 8), utf16(u"h\u00e9")},
        {"longtext to nchar", 41, 26, varying(41, "q"), area(26, 2), utf16(u"q")},
        {"longtext to nvarchar", 41, 27, varying(41, "q"), area(27, 8), utf16(u"q")},
        {"byte to nchar", 23, 26, fixed(23, std::string("A\0B\0", 4)), area(26, 4), utf16(u"AB")},
        {"byte to nvarchar", 23, 27, fixed(23, std::string("A\0", 2)), area(27, 8), utf16(u"A")},
        {"byte varying to nchar", 24, 26, varying(24, std::string("a\0", 2)), area(26, 4),
         utf16(u"a ")},
        {"byte varying to nvarchar", 24, 27, varying(24, std::string("a\0b\0", 4)), area(27, 8),
         ab},
        {"nvarchar to nchar", 27, 26, nvarchar(u"ab "), area(26, 6), utf16(u"ab ")},
        {"nchar to nvarchar", 26, 27, nchar(u"ab   "), area(27, 12), ab},
        {"nchar to varchar", 26, 21, nchar(u"ab"), area(21, 6), "ab"},
        {"nchar to c", 26, 32, nchar(u"ab"), area(32, 3), "ab "},
        {"nchar to text", 26, 37, nchar(u"\u00e9"), area(37, 6), "\xe9"},
        {"nchar to byte", 26, 23, nchar(u"ab"), area(23, 4), ab},
        {"nchar to byte varying", 26, 24, nchar(u"ab"), area(24, 8), ab},
        {"nchar to longtext", 26, 41, nchar(u"ab"), area(41, 6), "ab"},
        {"nvarchar to char", 27, 20, nvarchar(u"ab"), area(20, 3), "ab "},
        {"nvarchar to c", 27, 32, nvarchar(u"ab"), area(32, 2), "ab"},
        {"nvarchar to text", 27, 37, nvarchar(u"ab"), area(37, 6), "ab"},
        {"nvarchar to byte", 27, 23, nvarchar(u"ab"), area(23, 4), ab},
        {"nvarchar to byte varying", 27, 24, nvarchar(u"ab"), area(24, 8), ab},
        {"nvarchar to longtext", 27, 41, nvarchar(u"ab"), area(41, 6), "ab"},
        // Routes into families built later (text form, address parser):
        // the rows are checked, the conversion is not run here.
        {"decimal to nchar", 10, 26, Value(), Value(), ""},
        {"integer to nchar", 30, 26, Value(), Value(), ""},
        {"float to nchar", 31, 26, Value(), Value(), ""},
        {"decimal to nvarchar", 10, 27, Value(), Value(), ""},
        {"integer to nvarchar", 30, 27, Value(), Value(), ""},
        {"float to nvarchar", 31, 27, Value(), Value(), ""},
        {"nchar to ipv4", 26, 66, Value(), Value(), ""},
        {"nvarchar to ipv4", 27, 66, Value(), Value(), ""},
        {"nchar to ipv6", 26, 67, Value(), Value(), ""},
        {"nvarchar to ipv6", 27, 67, Value(), Value(), ""},
    };
    // Each row is checked in three steps: adi_ficoerce finds the function id for the pair of
    // types, adi_fidesc turns it into a descriptor whose kind, argument and result types must
    // match the row, and adi_function yields the routine, which for every row here is
    // adu_nvchr_coerce.
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        int16_t fiid = -1;
        ASSERT_EQ(adi_ficoerce(&cb_, c.from, c.to, &fiid), STATUS_OK);
        const FunctionInstanceDescriptor *fi = nullptr;
        ASSERT_EQ(adi_fidesc(&cb_, fiid, &fi), STATUS_OK);
        EXPECT_EQ(fi->fi_type, ADI_COERCION);
        EXPECT_EQ(fi->fi_dtarg[0], c.from);
        EXPECT_EQ(fi->fi_dtresult, c.to);
        ADF_ROUTINE routine = nullptr;
        ASSERT_EQ(adi_function(&cb_, fi, &routine), STATUS_OK);
        EXPECT_EQ(routine, routine_of(&adu_nvchr_coerce));
        // Rows built with Value() have type 0 and stop after the registry checks; the others run,
        // e.g. varchar "ab" into area(26, 6) comes back as "ab " padded to three units, and nchar
        // "ab   " into area(27, 12) as "ab" with its trailing blanks dropped.
        if (c.source.dv.db_datatype != 0) convert(routine, c.source, c.result, c.expected);
    }
}

// Copy coercions are looked up with adi_cpficoerce and reach the same routine; nchar "ab " to text
// in area(37, 6) drops the blank to give "ab", while nchar "ab" to char in area(20, 3) is padded
// to "ab ".
TEST_F(NationalRegistryRows, CopyCoercionsToTextAndChar)
{
    struct Case {
        int16_t from;
        int16_t to;
        Value source;
        Value result;
        std::string expected;
    } cases[] = {
        {26, 37, nchar(u"ab "), area(37, 6), "ab"},
        {26, 20, nchar(u"ab"), area(20, 3), "ab "},
        {27, 37, nvarchar(u"ab"), area(37, 6), "ab"},
        {27, 20, nvarchar(u"a"), area(20, 2), "a "},
    };
    for (Case &c : cases) {
        // The trace folds the pair into one number, e.g. 26 and 37 give 2637.
        SCOPED_TRACE(c.from * 100 + c.to);
        int16_t fiid = -1;
        ASSERT_EQ(adi_cpficoerce(&cb_, c.from, c.to, &fiid), STATUS_OK);
        const FunctionInstanceDescriptor *fi = nullptr;
        ASSERT_EQ(adi_fidesc(&cb_, fiid, &fi), STATUS_OK);
        // Only the kind and the result type are checked here, not the argument type.
        EXPECT_EQ(fi->fi_type, ADI_COPY_COERCION);
        EXPECT_EQ(fi->fi_dtresult, c.to);
        ADF_ROUTINE routine = nullptr;
        ASSERT_EQ(adi_function(&cb_, fi, &routine), STATUS_OK);
        EXPECT_EQ(routine, routine_of(&adu_nvchr_coerce));
        convert(routine, c.source, c.result, c.expected);
    }
}

// Each row names an operation and its argument types; one-operand nchar and nvarchar resolve to
// adu_nvchr_convert, the one-operand char, c, text, to_char and long_byte forms to
// adu_nvchr_coerce, and the forms with a second operand of type 30 to adu_nvchr_2args.
TEST_F(NationalRegistryRows, ConversionFunctionsResolve)
{
    struct Case {
        const char *name;
        std::vector<int16_t> args;
        int16_t result_type;
        ADF_ROUTINE routine;
        Value source;  // converted when it has a type (one-operand forms)
        Value result;
        std::string expected;
    } cases[] = {
        {"nchar",
         {21},
         26,
         routine_of(&adu_nvchr_convert),
         varying(21, "hi"),
         area(26, 6),
         utf16(u"hi ")},
        {"nvarchar",
         {37},
         27,
         routine_of(&adu_nvchr_convert),
         varying(37, "hi"),
         area(27, 8),
         utf16(u"hi")},
        {"nvarchar", {30}, 27, routine_of(&adu_nvchr_convert), Value(), Value(), ""},
        {"char", {26}, 20, routine_of(&adu_nvchr_coerce), nchar(u"ab"), area(20, 2), "ab"},
        {"char", {27}, 20, routine_of(&adu_nvchr_coerce), nvarchar(u"ab"), area(20, 3), "ab "},
        {"c", {26}, 32, routine_of(&adu_nvchr_coerce), nchar(u"ab"), area(32, 2), "ab"},
        {"c", {27}, 32, routine_of(&adu_nvchr_coerce), nvarchar(u"ab"), area(32, 2), "ab"},
        {"text", {26}, 37, routine_of(&adu_nvchr_coerce), nchar(u"ab"), area(37, 6), "ab"},
        {"text", {27}, 37, routine_of(&adu_nvchr_coerce), nvarchar(u"ab"), area(37, 6), "ab"},
        {"to_char", {26}, 21, routine_of(&adu_nvchr_coerce), nchar(u"ab"), area(21, 6), "ab"},
        {"to_char", {27}, 21, routine_of(&adu_nvchr_coerce), nvarchar(u"ab"), area(21, 6), "ab"},
        {"long_byte", {26}, 25, routine_of(&adu_nvchr_coerce), Value(), Value(), ""},
        {"char", {26, 30}, 20, routine_of(&adu_nvchr_2args), Value(), Value(), ""},
        {"char", {27, 30}, 20, routine_of(&adu_nvchr_2args), Value(), Value(), ""},
        {"c", {26, 30}, 32, routine_of(&adu_nvchr_2args), Value(), Value(), ""},
        {"c", {27, 30}, 32, routine_of(&adu_nvchr_2args), Value(), Value(), ""},
    };
    for (Case &c : cases) {
        // The trace names the operation and its first argument type, e.g. "char/27".
        SCOPED_TRACE(std::string(c.name) + "/" + std::to_string(c.args[0]));
        ResolveBlock rb{};
        // adi_opid turns the name into an operation id; adi_resolve then picks the descriptor for
        // that id and the argument types.
        ASSERT_EQ(adi_opid(&cb_, c.name, &rb.rb_opid), STATUS_OK);
        rb.rb_numargs = static_cast<int16_t>(c.args.size());
        // Only the first rb_numargs entries of rb_dtargs are filled; the rest stay zero from the
        // value-initialised block.
        for (size_t i = 0; i < c.args.size(); ++i) rb.rb_dtargs[i] = c.args[i];
        ASSERT_EQ(adi_resolve(&cb_, &rb, 0), STATUS_OK);
        ASSERT_NE(rb.rb_fidesc, nullptr);
        EXPECT_EQ(rb.rb_fidesc->fi_dtresult, c.result_type);
        ADF_ROUTINE routine = nullptr;
        ASSERT_EQ(adi_function(&cb_, rb.rb_fidesc, &routine), STATUS_OK);
        EXPECT_EQ(routine, c.routine);
        // As in the coercion test, only rows with a typed source run; char of nchar "ab" into
        // area(20, 2) fills it exactly, while char of nvarchar "ab" into area(20, 3) is padded to
        // "ab ".
        if (c.source.dv.db_datatype != 0) convert(routine, c.source, c.result, c.expected);
    }
}

// char(nvarchar, n): the value is cut to the result silently, whatever the
// session's truncation option, which is the same afterwards.
TEST_F(NationalRegistryRows, LengthFormCutsSilently)
{
    ResolveBlock rb{};
    ASSERT_EQ(adi_opid(&cb_, "char", &rb.rb_opid), STATUS_OK);
    rb.rb_numargs = 2;
    rb.rb_dtargs[0] = 27;
    rb.rb_dtargs[1] = 30;
    ASSERT_EQ(adi_resolve(&cb_, &rb, 0), STATUS_OK);
    ADF_ROUTINE routine = nullptr;
    ASSERT_EQ(adi_function(&cb_, rb.rb_fidesc, &routine), STATUS_OK);
    // Cast back to the three-operand form: source, length, result.
    const auto f =
        reinterpret_cast<int32_t (*)(AdfControlBlock *, DataValue *, DataValue *, DataValue *)>(
            reinterpret_cast<void (*)(void)>(routine));
    Value source = nvarchar(u"abc");
    int32_t two = 2;
    // The length operand is the four bytes of a host-order int32, marked type 30.
    Value length = fixed(30, std::string(reinterpret_cast<const char *>(&two), 4));
    Value result = area(20, 2);
    // The option is set just before the call, so the last check shows the routine leaves it as it
    // found it.
    cb_.string_truncation = 3;
    cb_.warning_count = 0;
    ASSERT_EQ(f(&cb_, source.get(), length.get(), result.get()), STATUS_OK);
    // "abc" cut to two bytes leaves "ab" with no warning and no error, although option 3 is in
    // force.
    EXPECT_EQ(result.all(), "ab");
    EXPECT_EQ(cb_.warning_count, 0);
    EXPECT_EQ(cb_.string_truncation, 3);
}

}  // namespace

namespace {

// text, varchar, byte and byte varying of a national value with a length: each form
// resolves to its own row (not the generic any-type rows of the same
// operation) and cuts the value to the result silently under option 3.
TEST_F(NationalRegistryRows, TextAndByteLengthFormsCutSilently)
{
    struct Case {
        const char *name;
        int16_t source_type;
        int16_t result_type;
        int32_t result_length;
        std::string expected;  // held(result)
    } cases[] = {
        {"text", 26, 37, 4, "ab"},
        {"text", 27, 37, 4, "ab"},
        {"varchar", 26, 21, 4, "ab"},
        {"varchar", 27, 21, 4, "ab"},
        // byte results carry the national units as they are stored.
        {"byte", 26, 23, 2, std::string("a\0", 2)},
        {"byte", 27, 23, 4, std::string("a\0b\0", 4)},
        {"varbyte", 26, 24, 5, std::string("a\0b", 3)},
        {"varbyte", 27, 24, 6, std::string("a\0b\0", 4)},
    };
    // Each row resolves a two-operand form with a type-30 length, must reach adu_nvchr_2args, and
    // then cuts "abc" into an area whose size equals the length.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + "/" + std::to_string(c.source_type));
        ResolveBlock rb{};
        ASSERT_EQ(adi_opid(&cb_, c.name, &rb.rb_opid), STATUS_OK);
        rb.rb_numargs = 2;
        rb.rb_dtargs[0] = c.source_type;
        rb.rb_dtargs[1] = 30;
        ASSERT_EQ(adi_resolve(&cb_, &rb, 0), STATUS_OK);
        ASSERT_NE(rb.rb_fidesc, nullptr);
        EXPECT_EQ(rb.rb_fidesc->fi_dtresult, c.result_type);
        ADF_ROUTINE routine = nullptr;
        ASSERT_EQ(adi_function(&cb_, rb.rb_fidesc, &routine), STATUS_OK);
        ASSERT_EQ(routine, routine_of(&adu_nvchr_2args));
        const auto f =
            reinterpret_cast<int32_t (*)(AdfControlBlock *, DataValue *, DataValue *, DataValue *)>(
                reinterpret_cast<void (*)(void)>(routine));
        // Type 26 rows use an nchar source, the others nvarchar; both hold the three units of
        // "abc".
        Value source = c.source_type == 26 ? nchar(u"abc") : nvarchar(u"abc");
        int32_t n = c.result_length;
        Value length = fixed(30, std::string(reinterpret_cast<const char *>(&n), 4));
        // For varying results the area length includes the two-byte count, so area(24, 5) leaves
        // three data bytes and nchar "abc" is cut mid-unit to "a\0b", while the fixed area(23, 2)
        // keeps exactly one unit, "a\0".
        Value result = area(c.result_type, c.result_length);
        // Reset before each call, since the routine runs under this option and must leave it at 3.
        cb_.string_truncation = 3;
        cb_.warning_count = 0;
        ASSERT_EQ(f(&cb_, source.get(), length.get(), result.get()), STATUS_OK)
            << std::hex << cb_.err_block.err_code;
        EXPECT_EQ(held(result), c.expected);
        EXPECT_EQ(cb_.warning_count, 0);
        EXPECT_EQ(cb_.string_truncation, 3);
    }
}

}  // namespace
