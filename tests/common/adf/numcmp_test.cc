// Values of mixed types read as numbers: numericnorm keys, the comparison
// in which numbers come before text, and the value tests is integer, is
// float, is boolean and is qx_date_format.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "adckey.h"
#include "adfint.h"
#include "adunum.h"
#include "string_fixture.h"

namespace {

using adu_test::area;
using adu_test::fixed;
using adu_test::nvarchar;
using adu_test::utf16;
using adu_test::Value;
using adu_test::varying;

template <typename T> Value number(int16_t type, T x)
{
    // Copies x's bytes in host order; the width comes from sizeof, so i1, i4 and i8 share type 30.
    return fixed(type, std::string(reinterpret_cast<const char *>(&x), sizeof x));
}
Value i1(int8_t x) { return number(30, x); }
Value i4(int32_t x) { return number(30, x); }
Value i8(int64_t x) { return number(30, x); }
Value f4(float x) { return number(31, x); }
Value f8(double x) { return number(31, x); }
Value money(double hundredths) { return number(5, hundredths); }
// A packed decimal from its bytes.
Value dec(std::string packed, int p, int s)
{
    Value v = fixed(10, packed);
    // Precision goes in the high byte and scale in the low byte, so dec(..., 2, 1) stores 513.
    v->db_prec = static_cast<int16_t>(p * 256 + s);
    return v;
}
Value chr(std::string s) { return fixed(20, s); }
Value vch(std::string s) { return varying(21, s); }
Value txt(std::string s) { return varying(37, s); }
Value nvc(std::u16string s) { return nvarchar(s); }
Value nch(std::u16string s) { return fixed(26, utf16(s)); }
Value boolean(bool b) { return fixed(38, std::string(1, b ? '\1' : '\0')); }

std::string hex(const std::string &bytes)
{
    std::string out;
    char two[4];
    for (unsigned char c : bytes) {
        std::snprintf(two, sizeof two, "%02X", c);
        out += two;
    }
    return out;
}

std::string code(int32_t c)
{
    char s[16];
    std::snprintf(s, sizeof s, "0x%X", static_cast<unsigned>(c));
    return s;
}

class NumericAwareCompare : public adu_test::StringTest {
protected:
    void SetUp() override
    {
        StringTest::SetUp();
        cb_.max_decimal_precision = 39;
    }
    // The key as hex, or the error code.
    std::string norm(Value v)
    {
        // At least 9 bytes, else one more than the value. An integer of 4 bytes gets 9, while a
        // 64-byte char gets 65, which is 9 key bytes plus 56 zero bytes.
        int32_t len = v->db_length + 1;
        if (len < 9) len = 9;
        Value r = area(23, len);
        const int32_t s = adu_numeric_norm(&cb_, v.get(), r.get());
        return s == STATUS_OK ? hex(r.all()) : code(cb_.err_block.err_code);
    }
    // "-1", "0", "1", or the error code.
    std::string lexnum(Value a, Value b)
    {
        // A sentinel, so the failure branch can show that no comparison was written.
        int32_t r = 77;
        if (adu_lexnumcomp(&cb_, 0, a.get(), b.get(), &r) != STATUS_OK) {
            EXPECT_EQ(r, 77) << "comparison written on failure";
            return code(cb_.err_block.err_code);
        }
        // Reduces any result to -1, 0 or 1.
        return std::to_string((r > 0) - (r < 0));
    }
    using Probe = int32_t (*)(AdfControlBlock *, DataValue *, int32_t *);
    // "0", "1" or the error code.
    std::string ask(Probe t, Value v)
    {
        // A sentinel; the answer is printed whatever the probe stored.
        int32_t a = 77;
        if (t(&cb_, v.get(), &a) != STATUS_OK) return code(cb_.err_block.err_code);
        return std::to_string(a);
    }
};

TEST_F(NumericAwareCompare, NumericNormKeys)
{
    // The integer, char, float, money, decimal and nvarchar readings of seven all produce this
    // key.
    const std::string seven = "0B401C000000000000";
    struct Case {
        const char *what;
        Value v;
        std::string key;
    } cases[] = {
        {"integer 7", i4(7), seven},
        {"char '7'", chr("7"), seven},
        {"float 7.0", f8(7.0), seven},
        {"money 7.00", money(700.0), seven},
        {"decimal 7.0", dec("\x07\x0C", 2, 1), seven},
        {"nvarchar ' 7'", nvc(u" 7"), seven},
        {"integer 0", i4(0), "0B0000000000000000"},
        {"float -0.0 is +0", f8(-0.0), "0B0000000000000000"},
        {"-1", i4(-1), "0ABFF0000000000000"},
        {"-2: bytes as they are", i4(-2), "0AC000000000000000"},
        {"8-byte integer", i8(1), "0B3FF0000000000000"},
        {"char 'abc  ': trimmed, then zeros", chr("abc  "), "64616263" + std::string(10, '0')},
        {"text keeps its blanks", txt("abc  "), "6461626320200000" + std::string(2, '0')},
        {"varchar loses them", vch("abc  "), "64616263" + std::string(10, '0')},
        {"nvarchar text: converted and blank-padded", nvc(u"ab"), "64616220202020" + hex("  ")},
        {"first 63 bytes a number", chr("5" + std::string(62, ' ') + "x"),
         "0B4014000000000000" + std::string(2 * 56, '0')},
        {"3-byte integer", fixed(30, "abc"), "0x22005"},
        {"a date has no numeric reading", fixed(3, std::string(12, '\0')), "0x29999"},
    };
    for (auto &c : cases) EXPECT_EQ(norm(c.v), c.key) << c.what;
    // Not a number goes with the non-negative numbers.
    EXPECT_EQ(norm(f8(std::numeric_limits<double>::quiet_NaN())), "0B7FF8000000000000");
    // A key shorter than a number holds its first bytes only.
    Value v = i4(7), r = area(23, 4);
    ASSERT_EQ(adu_numeric_norm(&cb_, v.get(), r.get()), STATUS_OK);
    // Only the first 4 key bytes fit the 4-byte area.
    EXPECT_EQ(hex(r.all()), "0B401C00");
    EXPECT_LT(norm(i4(-1)), norm(i4(-2))) << "negatives sort by magnitude";
    EXPECT_LT(norm(i4(-1)), norm(i4(0)));
    // A number's key sorts before a text key.
    EXPECT_LT(norm(i4(1000000)), norm(chr("a")));
}

TEST_F(NumericAwareCompare, LexNumComparison)
{
    struct Case {
        const char *what;
        Value a, b;
        std::string want;
    } cases[] = {
        {"numbers by value", chr("10"), chr("9"), "1"},
        {"number before text", chr("9"), chr("abc"), "-1"},
        {"text after a number", chr("abc"), i4(5), "1"},
        {"money 1.00 = integer 1", money(100.0), i4(1), "0"},
        {"float and decimal", f4(2.5f), dec("\x02\x5C", 2, 1), "0"},
        {"national text as a number", nvc(u"10"), vch("9"), "1"},
        {"only 63 bytes are read", chr("12" + std::string(61, ' ') + "x"), i4(12), "0"},
        {"3-byte integer on the right", i4(1), fixed(30, "abc"), "0x22005"},
        {"no numeric reading", fixed(3, std::string(12, '\0')), i4(1), "0x29999"},
    };
    for (auto &c : cases) EXPECT_EQ(lexnum(c.a, c.b), c.want) << c.what;
    // Two texts compare lexically (single-byte rules here).
    charset("ISO88591");
    EXPECT_EQ(lexnum(chr("b"), chr("a")), "1");
    // The trailing blank of the varchar does not count.
    EXPECT_EQ(lexnum(vch("a "), chr("a")), "0");
    EXPECT_EQ(lexnum(chr("1x"), chr("1y")), "-1");
}

TEST_F(NumericAwareCompare, ValueTests)
{
    // 2^63 is exactly representable as a double; both it and its negative are reported as not
    // integers.
    const double two63 = 9223372036854775808.0;
    struct Case {
        const char *what;
        Probe test;
        Value v;
        std::string want;
    } cases[] = {
        {"int '12'", adu_isinteger, chr("12"), "1"},
        {"int '12.000'", adu_isinteger, vch("12.000"), "1"},
        {"int '12.  '", adu_isinteger, chr("12.  "), "1"},
        {"int '1.5e1'", adu_isinteger, chr("1.5e1"), "1"},
        {"int '12.5'", adu_isinteger, chr("12.5"), "0"},
        {"int '12.0x'", adu_isinteger, chr("12.0x"), "0"},
        {"int '1e30'", adu_isinteger, chr("1e30"), "0"},
        {"int ''", adu_isinteger, vch(""), "0"},
        {"int boolean", adu_isinteger, boolean(false), "1"},
        {"int money 12.34", adu_isinteger, money(1234.0), "0"},
        {"int money 12.00", adu_isinteger, money(1200.0), "1"},
        {"int money -12.00", adu_isinteger, money(-1200.0), "1"},
        {"int float 2^63", adu_isinteger, f8(two63), "0"},
        {"int float -2^63", adu_isinteger, f8(-two63), "0"},
        {"int float 3.0", adu_isinteger, f8(3.0), "1"},
        {"int float4 2.5", adu_isinteger, f4(2.5f), "0"},
        {"int float NaN", adu_isinteger, f8(std::nan("")), "0"},
        {"int decimal 12.00", adu_isinteger, dec("\x01\x20\x0C", 4, 2), "1"},
        {"int decimal -12.00", adu_isinteger, dec("\x01\x20\x0D", 4, 2), "1"},
        {"int decimal 0.50", adu_isinteger, dec("\x05\x0C", 2, 2), "0"},
        {"int decimal -0.00", adu_isinteger, dec(std::string("\x00\x0D", 2), 2, 2), "1"},
        {"int nchar '7 '", adu_isinteger, nch(u"7 "), "1"},
        {"int a date", adu_isinteger, fixed(3, std::string(12, '\0')), "0"},
        {"float boolean", adu_isfloat, boolean(true), "0"},
        {"float money", adu_isfloat, money(1.0), "1"},
        {"float integer", adu_isfloat, i1(3), "1"},
        {"float decimal", adu_isfloat, dec("\x05\x0C", 2, 2), "1"},
        {"float '1.5e3'", adu_isfloat, chr(" 1.5e3 "), "1"},
        {"float 'x1'", adu_isfloat, chr("x1"), "0"},
        {"float nvarchar '-2.5'", adu_isfloat, nvc(u"-2.5"), "1"},
        {"bool '  TRUE '", adu_isboolean, chr("  TRUE "), "1"},
        {"bool 'False'", adu_isboolean, vch("False"), "1"},
        {"bool '0'", adu_isboolean, chr("0"), "1"},
        {"bool '1'", adu_isboolean, txt("1"), "1"},
        {"bool 'yes'", adu_isboolean, chr("yes"), "0"},
        {"bool 'truex'", adu_isboolean, chr("truex"), "0"},
        {"bool '10'", adu_isboolean, chr("10"), "0"},
        {"bool integer 2", adu_isboolean, i4(2), "0"},
        {"bool integer -1", adu_isboolean, i4(-1), "0"},
        {"bool integer 1", adu_isboolean, i1(1), "1"},
        {"bool 3-byte integer", adu_isboolean, fixed(30, "abc"), "0x22005"},
        {"bool decimal 1", adu_isboolean, dec("\x1C", 1, 0), "0"},
        {"bool boolean", adu_isboolean, boolean(false), "1"},
        {"bool nvarchar ' false '", adu_isboolean, nvc(u" false "), "1"},
        {"bool nchar 'TRUE  '", adu_isboolean, nch(u"TRUE  "), "1"},
        {"bool nvarchar 'tru'", adu_isboolean, nvc(u"tru"), "0"},
    };
    for (auto &c : cases) EXPECT_EQ(ask(c.test, c.v), c.want) << c.what;
}

// National text converted only to be probed never fails for its length or
// characters and counts no truncation, whatever the session's option.
TEST_F(NumericAwareCompare, NationalProbesAreQuiet)
{
    const std::u16string ones(70, u'1');
    struct Case {
        const char *what;
        Probe test;
        Value v;
        std::string want;
    } cases[] = {
        {"int of 70 digits (allocated text)", adu_isinteger, nvc(ones), "0"},
        {"int of 20 digits", adu_isinteger, nvc(std::u16string(18, u'1')), "1"},
        {"float of 70 digits", adu_isfloat, nvc(ones), "1"},
        {"float of non-ASCII text", adu_isfloat, nvc(u"\u00e9\u00e9\u00e9"), "0"},
        {"int of '12' and a non-ASCII letter", adu_isinteger, nvc(u"12\u00e9"), "0"},
        {"bool of five two-byte letters", adu_isboolean, nvc(u"\u00e9\u00e9\u00e9\u00e9\u00e9"),
         "0"},
        {"decimal of 70 digits", adu_isdecimal, nvc(ones), "0"},
    };
    // Both options run every case, so any difference in failures or warnings between them would
    // show.
    for (uint16_t option : {ADF_TRUNC_ERROR, ADF_TRUNC_WARN}) {
        cb_.string_truncation = option;
        cb_.warning_count = 0;
        for (auto &c : cases) {
            EXPECT_EQ(ask(c.test, c.v), c.want) << c.what << " option " << option;
            // The probe must leave the session's truncation option unchanged.
            EXPECT_EQ(cb_.string_truncation, option) << c.what;
        }
        EXPECT_EQ(lexnum(nvc(ones), f8(1.0)), "1") << option;
        EXPECT_EQ(norm(nvc(ones)).substr(0, 2), "0B") << option;
        // No probe, comparison or key in this pass may count a warning.
        EXPECT_EQ(cb_.warning_count, 0) << option;
    }
}

// The date conversion runs through adf_func; here a double stands in for
// it and answers as the conversion would.
struct Runner {
    // The members are static, so each case resets fail_code and calls before calling.
    static inline int32_t fail_code = 0;
    static inline int calls = 0;
    static inline bool block_ok = false;
    static int32_t run(AdfControlBlock *cb, FunctionCallBlock *fcb)
    {
        ++calls;
        const DataValue &r = fcb->fcb_result;
        // Records whether the call block has the expected shape: type 3 result of 12 bytes, a type
        // 21 first operand, a positive instance id, and no second operand data.
        block_ok = fcb->fcb_descriptor != nullptr && fcb->fcb_flags == 1 && r.db_datatype == 3 &&
                   r.db_length == 12 && r.db_collation == -1 && r.db_data != nullptr &&
                   fcb->fcb_operands[0].db_datatype == 21 && fcb->fcb_fi_id > 0 &&
                   fcb->fcb_descriptor->fi_dtresult == 3 && fcb->fcb_operands[1].db_data == nullptr;
        if (fail_code == 0) return STATUS_OK;
        // Raises fail_code through the normal error path, so the tested routine sees the code set
        // in the control block.
        return aduErrorFcn(cb, fail_code, "numcmp_test", __LINE__, 0);
    }
};

TEST_F(NumericAwareCompare, QxDateFormat)
{
    auto *saved = adu_qxdate_runner;
    adu_qxdate_runner = Runner::run;
    struct Case {
        const char *what;
        Value v;
        int32_t fail;
        std::string want;
        int calls;
        int32_t err_after;
    } cases[] = {
        {"integer: no coercion", i4(20200101), 0, "0", 0, 0x22009},
        {"money: no coercion", money(100.0), 0, "0", 0, 0x22009},
        {"text that converts", vch("2020-01-02"), 0, "1", 1, 0},
        {"not a date (0x25053)", vch("junk"), 0x25053, "0", 1, 0x25053},
        {"not a date (0x2505A)", vch("junk"), 0x2505A, "0", 1, 0x2505A},
        {"0x25057 is not among them", vch("junk"), 0x25057, "0x29999", 1, 0x29999},
        {"an unexpected failure", vch("junk"), 0x25001, "0x29999", 1, 0x29999},
    };
    for (auto &c : cases) {
        Runner::fail_code = c.fail;
        Runner::calls = 0;
        cb_.err_block.err_code = 0;
        EXPECT_EQ(ask(adu_isqxdateformat, c.v), c.want) << c.what;
        EXPECT_EQ(Runner::calls, c.calls) << c.what;
        if (c.calls > 0) {
            EXPECT_TRUE(Runner::block_ok) << c.what;
        }
        EXPECT_EQ(cb_.err_block.err_code, c.err_after) << c.what;
    }
    adu_qxdate_runner = saved;
    // With the real runner (adf_func) the conversion itself answers.
    EXPECT_EQ(ask(adu_isqxdateformat, vch("2020-01-02")), "1");
}

// The registry reaches the routines: numericnorm and collation_weight by
// their rows, the value tests and comparisons as executor rows with their
// complements, the national key builder through the keybld slot.
// A routine as the registry stores it (through the generic function type).
template <typename F> ADF_ROUTINE routine_of(F *f)
{
    // Casts through a plain function pointer first, as the registry stores routines.
    return reinterpret_cast<ADF_ROUTINE>(reinterpret_cast<void (*)(void)>(f));
}

TEST_F(NumericAwareCompare, RegistryRows)
{
    struct Row {
        int16_t id;
        ADF_ROUTINE routine;  // null: run by the executor
        int16_t complement;
        int16_t opid;
    } rows[] = {
        {1375, routine_of(&adu_numeric_norm), -1, 218},
        {1657, routine_of(&adu_collweight), -1, 175},
        {1660, routine_of(&adu_collweight), -1, 175},
        {1349, nullptr, 1350, 6},
        {1352, nullptr, 1351, 7},
        {1357, nullptr, 1358, 212},
        {1360, nullptr, 1359, 215},
        {1362, nullptr, 1361, 217},
        {2406, nullptr, 2407, 455},
        {579, nullptr, 578, 445},
    };
    for (const Row &r : rows) {
        const FunctionInstanceDescriptor *fi = resolve_test::instance(r.id);
        ASSERT_NE(fi, nullptr) << r.id;
        // Preset to a non-null value so that rows whose expected routine is null prove
        // adi_function wrote it.
        ADF_ROUTINE got = reinterpret_cast<ADF_ROUTINE>(1);
        ASSERT_EQ(adi_function(&cb_, fi, &got), STATUS_OK) << r.id;
        EXPECT_EQ(got, r.routine) << r.id;
        EXPECT_EQ(fi->fi_cmplmnt, r.complement) << r.id;
        EXPECT_EQ(fi->fi_opid, r.opid) << r.id;
    }
    // Both national types, 26 and 27, must build keys with adu_nvchbld_key.
    for (int16_t type : {26, 27}) {
        const DatatypeEntry *dt = Adf_globs->dt_index[type];
        ASSERT_NE(dt, nullptr);
        EXPECT_EQ(dt->dt_services.adc_keybld, adu_nvchbld_key) << type;
    }
}

}  // namespace
