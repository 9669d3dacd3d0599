// Mangled catalog names: the number encoding, mangling of session
// descriptors, reading names back, the case-safe stored form and
// qx_fn_unmangle.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "adf.h"
#include "adireg.h"
#include "adires.h"
#include "cm.h"
#include "resolve_fixture.h"
#include "session_fi_fixture.h"

namespace {

using session_test::Descriptors;
using session_test::TypeSpec;

// Puts the charset back to UTF8 after each test, because UncaseAndRecaseAreInverses switches it.
class MangleTest : public resolve_test::RegistryTest {
protected:
    void TearDown() override
    {
        CMset_charset("UTF8");
        RegistryTest::TearDown();
    }
    // The mangled text without its padding.
    std::string mangle(const FunctionInstanceDescriptor *fi, const char *name, int32_t *status)
    {
        // The eight bytes past the mangled size are a guard. Filled with '#' beforehand, they must
        // still hold it after the call.
        char buf[ADI_MANGLED_SIZE + 8];
        std::memset(buf, '#', sizeof buf);
        *status = adi_func_mangle(&sql_, fi, 1, name, buf);
        if (*status != STATUS_OK) return "";
        EXPECT_EQ(buf[ADI_MANGLED_SIZE], '#') << "writes stay in the 256 bytes";
        std::string s(buf, ADI_MANGLED_SIZE);
        // With flag 1 the result is blank-padded to the full size, and trailing blanks are cut for
        // comparison. An all-blank buffer gives "", since npos + 1 wraps to 0.
        return s.substr(0, s.find_last_not_of(' ') + 1);
    }
    std::string demangle(const char *mangled, int32_t *status)
    {
        std::string out;
        *status = adi_func_demangle(
            &sql_, mangled,
            [](void *st, const char *t, int32_t n) {
                // The sink receives each readable piece with its length and appends it; returning
                // 0 lets demangling go on.
                static_cast<std::string *>(st)->append(t, static_cast<size_t>(n));
                return 0;
            },
            &out);
        return out;
    }
    Descriptors fis_;
};

TEST_F(MangleTest, NumbersWriteAndReadBack)
{
    // Numbers are written least significant digit first, in base 31. Each digit but the last is an
    // upper-case letter counting from A as 0. The last digit, which ends the number, runs f..z
    // then 0..9 with f as 0. So 38 = 7 + 1*31 is "Hg", and 2562 = 20 + 20*31 + 2*961 is "UUh".
    struct Case {
        int32_t value;
        const char *text;
    } cases[] = {{0, "f"},   {4, "j"},   {20, "z"},    {21, "0"},     {30, "9"},
                 {31, "Ag"}, {38, "Hg"}, {961, "AAg"}, {2562, "UUh"}, {65535, "BGGh"}};
    for (const Case &c : cases) {
        char buf[8] = {};
        char *cur = buf;
        // wrt advances cur past what it wrote, and rd must stop at the same place.
        EXPECT_EQ(wrt(&cur, buf + sizeof buf, c.value), STATUS_OK);
        EXPECT_STREQ(buf, c.text) << c.value;
        const char *in = buf;
        int32_t v = -1;
        EXPECT_EQ(rd(&in, &v), 0);
        EXPECT_EQ(v, c.value);
        EXPECT_EQ(in, cur);
    }
    // No room for the last digit.
    char two[2];
    char *cur = two;
    // 961 needs three digits ("AAg") but only two bytes are given.
    EXPECT_EQ(wrt(&cur, two + 2, 961), STATUS_ERROR);
    // A blank or the end stops a number; a byte above 0x7F is refused.
    struct Bad {
        const char *text;
        int32_t result;
        int32_t value;
    } reads[] = {{"A g", 0, 0}, {"B", 0, 1}, {"A\xC3\xA9", -1, 0}, {"AAAAAAAAg", -1, 0}};
    for (const Bad &b : reads) {
        const char *in = b.text;
        int32_t v = 0;
        // Only the sign of rd's result is compared; the value is checked just for the cases that
        // succeed.
        EXPECT_EQ(rd(&in, &v) < 0 ? -1 : 0, b.result) << b.text;
        if (b.result == 0) {
            EXPECT_EQ(v, b.value) << b.text;
        }
    }
}

TEST_F(MangleTest, DescriptorsMangleAndDemangle)
{
    const TypeSpec int4{30, 0, 4};
    // After the quote, name and underscore come the language number, then, when there are
    // arguments, their count and each one's type and length. "'area_fh9j9j" is language 0 (f), 2
    // arguments (h), and twice type 30 (9) of length 4 (j). Language 9 gives "o". In the decimal
    // case the second number is the precision word 10*256+2, written "UUh".
    struct Case {
        uint8_t language;
        std::vector<TypeSpec> args;
        const char *mangled;
        const char *readable;
    } cases[] = {
        {0, {}, "'area_f", "area()"},
        {0, {int4, int4}, "'area_fh9j9j", "area(int,int)"},
        {9, {}, "'area_o", "area()language Unknown"},
        {0, {TypeSpec{-30, 0, 9}, TypeSpec{31, 0, 4}}, "'area_fh9nAgj", "area(bigint,float)"},
        {0, {TypeSpec{10, 10 * 256 + 2}}, "'area_fgpUUh", "area(decimal(10,2))"},
        {0,
         {TypeSpec{30, 0, 2}, TypeSpec{30, 0, 1}, TypeSpec{31, 0, 8}},
         "'area_fi9h9gAgn",
         "area(smallint,tinyint,float8)"},
    };
    for (const Case &c : cases) {
        FunctionInstanceDescriptor *fi = fis_.make(c.language, int4, c.args);
        fi->fi_id = -5;
        int32_t status = -1;
        EXPECT_EQ(mangle(fi, "area", &status), c.mangled);
        EXPECT_EQ(status, STATUS_OK);
        EXPECT_EQ(demangle(c.mangled, &status), c.readable);
        EXPECT_EQ(status, STATUS_OK);
        int32_t language = -1;
        // adi_func_demangle_lang reads only the language number, so no control block is passed.
        EXPECT_EQ(adi_func_demangle_lang(nullptr, c.mangled, &language), STATUS_OK);
        EXPECT_EQ(language, c.language);
    }
    // The example of a language-1 function: the name of language 1 follows.
    EXPECT_EQ(adi_func_demangle_lang(nullptr, "'area_gh9j9j", nullptr), STATUS_ERROR);
    int32_t language = 0;
    EXPECT_EQ(adi_func_demangle_lang(nullptr, "'area_gh9j9j", &language), STATUS_OK);
    EXPECT_EQ(language, 1);
}

TEST_F(MangleTest, MangleRefusals)
{
    char buf[ADI_MANGLED_SIZE];
    FunctionInstanceDescriptor *fi = fis_.make(0, TypeSpec{30, 0, 4}, {});
    fi->fi_id = -5;
    // A null output buffer is refused, with E_ADF2002_BAD_OPID set in the error block.
    EXPECT_EQ(adi_func_mangle(&sql_, fi, 0, "x", nullptr), STATUS_ERROR);
    EXPECT_EQ(sql_.err_block.err_code, E_ADF2002_BAD_OPID);
    // With neither a descriptor nor a name there is nothing to mangle, so the call is refused.
    EXPECT_EQ(adi_func_mangle(&sql_, nullptr, 0, nullptr, buf), STATUS_ERROR);

    // A built-in descriptor has no precision and length area.
    const FunctionInstanceDescriptor *builtin = block_->fi_table;
    EXPECT_EQ(adi_func_mangle(&sql_, builtin, 0, "x", buf), STATUS_ERROR);
    EXPECT_EQ(sql_.err_block.err_code, E_ADF2010_BAD_FIID);

    // Without a descriptor: the quote and the name only.
    EXPECT_EQ(adi_func_mangle(&sql_, nullptr, 0, "plain", buf), STATUS_OK);
    EXPECT_STREQ(buf, "'plain");

    // Too long: returned, not reported.
    sql_.err_block.err_code = 0;
    // The 252 name bytes plus the quote and the encoding of one argument exceed 256 bytes. The
    // call returns E_ADF2001_OPNAME_TOO_LONG but leaves err_code untouched.
    const std::string long_name(252, 'n');
    FunctionInstanceDescriptor *two = fis_.make(0, TypeSpec{30, 0, 4}, {TypeSpec{30, 0, 4}});
    two->fi_id = -6;
    EXPECT_EQ(adi_func_mangle(&sql_, two, 1, long_name.c_str(), buf), E_ADF2001_OPNAME_TOO_LONG);
    EXPECT_EQ(sql_.err_block.err_code, 0);
    // Exactly 256 bytes: kept whole when padded, refused when a NUL must end it.
    const std::string name253 = std::string(252, 'n') + "x";
    EXPECT_EQ(adi_func_mangle(&sql_, fi, 1, name253.c_str(), buf), STATUS_OK);
    EXPECT_EQ(std::string(buf, 256), "'" + name253 + "_f");
    EXPECT_EQ(adi_func_mangle(&sql_, fi, 0, name253.c_str(), buf), E_ADF2001_OPNAME_TOO_LONG);

    // The operation's name when none is given.
    fi->fi_opid = 35;
    int32_t status = -1;
    EXPECT_EQ(mangle(fi, nullptr, &status), "'concat_f");
    fi->fi_opid = 476;
    EXPECT_EQ(mangle(fi, nullptr, &status), "");
    EXPECT_EQ(status, STATUS_ERROR);
}

TEST_F(MangleTest, MalformedNamesDemangleToStatusFive)
{
    // Each of these fails in its own way. They are: no leading quote, nothing after the
    // underscore, no underscore, bytes above 0x7F after the language, an empty name, an empty
    // string, a lone quote, and a blank where the language should be.
    const char *bad[] = {"area_gh9j9j", "'area_", "'area", "'area_g\xC3\xA9",
                         "'_",          "",       "'",     "'area_ A"};
    for (const char *m : bad) {
        int32_t status = 0;
        EXPECT_EQ(demangle(m, &status), "") << m;
        EXPECT_EQ(status, STATUS_ERROR) << m;
        int32_t language = 0;
        // The language reader refuses the same names as the full demangler.
        EXPECT_EQ(adi_func_demangle_lang(nullptr, m, &language), STATUS_ERROR) << m;
    }
    // A full 256-byte name without NUL is read within its bytes.
    char full[ADI_MANGLED_SIZE];
    // Without a NUL the demangler must stop within ADI_MANGLED_SIZE bytes; here the blank padding
    // after the signature ends it.
    std::memset(full, ' ', sizeof full);
    std::memcpy(full, "'sum_fh9j9j", 11);
    int32_t status = 0;
    EXPECT_EQ(demangle(full, &status), "sum(int,int)");
    // All 'a' with an underscore at byte 100. 'a' is neither an upper-case digit nor a final one,
    // so the language cannot be read within the 256 bytes.
    std::memset(full, 'a', sizeof full);
    full[0] = '\'';
    full[100] = '_';
    EXPECT_EQ(demangle(full, &status), "");
    EXPECT_EQ(status, STATUS_ERROR);
    // A sink's status is returned.
    EXPECT_EQ(adi_func_demangle(
                  &sql_, "'name_f", [](void *, const char *, int32_t) { return 2; }, nullptr),
              2);
}

TEST_F(MangleTest, UnmangleGivesThePlainName)
{
    // The plain name lies between the leading quote and the last underscore, with trailing blanks
    // ignored: "'a_b_gh9j9j" gives "a_b". A name without a quote comes back whole, and only one
    // quote is removed, so "''" gives "'".
    struct Case {
        const char *mangled;
        const char *name;
    } cases[] = {{"'sum_gh9j9j   ", "sum"}, {"'a_b_gh9j9j", "a_b"}, {"plain", "plain"},
                 {"'name_f", "name"},       {"'f_x", "f"},          {"''", "'"}};
    for (const Case &c : cases) {
        char buf[ADI_MANGLED_SIZE + 1];
        // The return value is the length of the name written to buf.
        EXPECT_EQ(adi_func_unmangle(c.mangled, buf), static_cast<int32_t>(std::strlen(c.name)));
        EXPECT_STREQ(buf, c.name) << c.mangled;
    }
    char full[ADI_MANGLED_SIZE];
    // 256 bytes with no quote and no NUL are all taken as the name. buf has one byte more than the
    // input.
    std::memset(full, 'q', sizeof full);
    char buf[ADI_MANGLED_SIZE + 1];
    EXPECT_EQ(adi_func_unmangle(full, buf), ADI_MANGLED_SIZE);
}

TEST_F(MangleTest, UncaseAndRecaseAreInverses)
{
    // The stored form drops the quote and doubles the separating underscore. Each upper-case
    // letter of the encoding becomes "_" plus its lower-case form, so "'f_gAg" is stored as
    // "f__g_ag". Recasing restores the encoding without the quote. The name part keeps its case
    // when stored, but the "Area" case comes back as "area". A signature without an underscore,
    // with flag 1, is stored unchanged.
    struct Case {
        const char *charset;
        const char *signature;
        int32_t flag;
        const char *stored;
        const char *back;
    } cases[] = {
        {"UTF8", "'area_gh9j9j", 0, "area__gh9j9j", "area_gh9j9j"},
        {"UTF8", "'f_gAg", 0, "f__g_ag", "f_gAg"},
        {"UTF8", "'Area_gHg   ", 0, "Area__g_hg", "area_gHg"},
        {"UTF8", "plain", 0, "plain__", "plain_"},
        {"UTF8", "nounderscore", 1, "nounderscore", "nounderscore"},
        {"UTF8", "'ends_", 0, "ends__", "ends_"},
        {"UTF8",
         "'gr\xC3\xB6\xC3\x9F"
         "e_fAg",
         0,
         "gr\xC3\xB6\xC3\x9F"
         "e__f_ag",
         "gr\xC3\xB6\xC3\x9F"
         "e_fAg"},
        // A double-byte character whose second byte is "_" is no separator.
        {"GBK", "'a\x81_b_gAg", 0, "a\x81_b__g_ag", "a\x81_b_gAg"},
    };
    for (const Case &c : cases) {
        // The charset decides which bytes start a character; the GBK case needs this so that its
        // "\x81_" pair is not read as a separator.
        ASSERT_EQ(CMset_charset(c.charset), OK);
        char stored[ADI_UNCASED_SIZE];
        adi_func_uncase_signature(stored, c.signature, c.flag);
        EXPECT_STREQ(stored, c.stored) << c.signature;
        char back[ADI_UNCASED_SIZE];
        adi_func_recase_signature(stored, back);
        EXPECT_STREQ(back, c.back) << c.signature;
    }
    // The worst case: every encoded byte but the first an upper-case letter
    // (an upper-case first one would not come back: "x___a" reads "x__a").
    ASSERT_EQ(CMset_charset("UTF8"), OK);
    // "'x_f" plus 252 "A"s is stored as "x__f" plus "_a" per letter: 4 + 504 bytes, which
    // ADI_UNCASED_SIZE must hold.
    std::string worst = "'x_f" + std::string(252, 'A');
    char stored[ADI_UNCASED_SIZE];
    adi_func_uncase_signature(stored, worst.c_str(), 0);
    EXPECT_EQ(std::strlen(stored), 4 + 2 * 252u);
    char back[ADI_UNCASED_SIZE];
    adi_func_recase_signature(stored, back);
    EXPECT_EQ(std::string(back), worst.substr(1));
}

TEST_F(MangleTest, QxFnUnmangleFillsItsResult)
{
    // A char result gets the name blank-padded to its length: "sum" in 10 bytes. A varying result
    // holds a 2-byte count, then the text cut to fit, so 5 bytes leave room for "ave".
    // string_truncation decides whether cutting is ignored, warned about or an error.
    struct Case {
        int16_t operand_type;
        const char *operand;
        int16_t result_type;
        int32_t result_length;
        uint16_t truncation;
        int32_t status;
        std::string expected;  // result bytes (a varying result's count first)
    } cases[] = {
        {20, "'sum_fg9j ", 20, 10, ADF_TRUNC_IGNORE, STATUS_OK, "sum       "},
        {32, "'sum_fg9j ", 21, 12, ADF_TRUNC_IGNORE, STATUS_OK,
         std::string("\x03\x00"
                     "sum",
                     5)},
        {21, "'average_fg9j", 20, 4, ADF_TRUNC_IGNORE, STATUS_OK, "aver"},
        {37, "'average_fg9j", 21, 5, ADF_TRUNC_WARN, STATUS_OK,
         std::string("\x03\x00"
                     "ave",
                     5)},
        {21, "'average_fg9j", 21, 5, ADF_TRUNC_ERROR, STATUS_ERROR,
         std::string("\x03\x00"
                     "ave",
                     5)},
        {30, "1234", 21, 12, ADF_TRUNC_IGNORE, STATUS_ERROR, ""},
        {21, "'a_f", 30, 4, ADF_TRUNC_IGNORE, STATUS_ERROR, ""},
    };
    for (const Case &c : cases) {
        // Each case gets its own session, so warning counts and error codes do not carry over.
        AdfControlBlock cb = resolve_test::make_session(ADF_SQL);
        cb.string_truncation = c.truncation;
        std::string in;
        // Operands of types 21 and 37 get a 2-byte count in front of the text, in the same layout
        // as the varying result.
        if (c.operand_type == 21 || c.operand_type == 37) {
            const auto n = static_cast<uint16_t>(std::strlen(c.operand));
            in.append(reinterpret_cast<const char *>(&n), 2);
        }
        in += c.operand;
        DataValue op{};
        op.db_data = in.data();
        op.db_length = static_cast<int32_t>(in.size());
        op.db_datatype = c.operand_type;
        // Prefilled with '#' so bytes the routine did not write stand out.
        std::string out(static_cast<size_t>(c.result_length), '#');
        DataValue res{};
        res.db_data = out.data();
        res.db_length = c.result_length;
        res.db_datatype = c.result_type;
        EXPECT_EQ(adu_fn_unmangle(&cb, &op, &res), c.status) << c.operand;
        if (!c.expected.empty()) {
            EXPECT_EQ(out.substr(0, c.expected.size()), c.expected) << c.operand;
        }
        // An operand or result of type 30 is refused with this error code.
        if (c.result_type == 30 || c.operand_type == 30) {
            EXPECT_EQ(cb.err_block.err_code, 0x25001);
        }
        if (c.truncation == ADF_TRUNC_WARN) {
            EXPECT_EQ(cb.warning_count, 1);
        }
        if (c.truncation == ADF_TRUNC_ERROR) {
            EXPECT_EQ(cb.err_block.err_code, 0x21082);
        }
    }
}

}  // namespace
