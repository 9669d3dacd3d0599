// Type names (bare, best synonym, full declared form into a buffer or a
// varchar) and the SQL functions that describe types: qxtypename,
// qx_dv_desc, qx_ext_type, qx_ext_length, qxresolve.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "adc.h"
#include "adf.h"
#include "adityname.h"
#include "string_fixture.h"

namespace {

using adu_test::area;
using adu_test::fixed;
using adu_test::Value;
using adu_test::varying;

// An integer operand of the given width holding v (little-endian bytes).
Value integer(int64_t v, int32_t width)
{
    // Copies the low bytes of v on a little-endian host. For example, integer(0x50014, 4) holds 14
    // 00 05 00.
    Value out;
    out.bytes.assign(static_cast<size_t>(width), 0);
    // Width 0 leaves the value empty, and widths past 8 are zero above the eighth byte, since v
    // has only 8 bytes to copy.
    if (width > 0) std::memcpy(out.bytes.data(), &v, static_cast<size_t>(width < 8 ? width : 8));
    out.dv.db_data = out.bytes.data();
    out.dv.db_length = width;
    out.dv.db_datatype = 30;
    return out;
}

// A value of a type, stored length and precision; its bytes are zeros.
Value typed(int16_t type, int32_t length, int16_t prec = 0, int16_t collation = 0)
{
    // Zero-filled value of the type; tests that describe a type read only its id, length,
    // precision and collation.
    Value v = area(type, length, 0);
    v.dv.db_prec = prec;
    v.dv.db_collation = collation;
    return v;
}

// Precision in the high byte and scale in the low byte: 10 * 256 + 2 = 2562 describes as
// decimal(10,2).
constexpr int16_t kDec102 = 10 * 256 + 2;

// Fixture that captures error text in msg_ and offers helpers to reset it and to read a full type
// name.
class TypeNameTest : public adu_test::StringTest {
protected:
    void SetUp() override
    {
        StringTest::SetUp();
        cb_.err_block.msg_buffer = msg_;
        cb_.err_block.msg_buffer_length = sizeof msg_;
    }
    // Clears the error area and its text before a call.
    void fresh()
    {
        // Clears both the code and the text, so message() shows only what the next call writes.
        cb_.err_block.err_code = 0;
        std::memset(msg_, 0, sizeof msg_);
    }
    std::string message() const { return msg_; }
    // The full text through a roomy buffer.
    std::string full(Value v, DataValue *descriptor = nullptr)
    {
        // 128 bytes is room for every full name these tests expect; the status is checked here so
        // each caller need only compare the text.
        char buf[128];
        const int32_t st = adi_tyname_full(&cb_, v.get(), descriptor, buf, sizeof buf);
        EXPECT_EQ(st, STATUS_OK) << buf;
        return buf;
    }
    char msg_[512] = {};
};

// Session flag 0x2 swaps character types for their n-forms, while integer, which has none, keeps
// its own name. Meta types such as array and domain are named but return STATUS_INFO.
TEST_F(TypeNameTest, BareNamesUnicodeAlternativesAndMetaTypes)
{
    struct Case {
        int32_t id;
        uint32_t session_flags;
        const char *name;
        int32_t status;
    } cases[] = {
        {-21, 0, "varchar", STATUS_OK},  {-21, 0x2, "nvarchar", STATUS_OK},
        {20, 0x2, "nchar", STATUS_OK},   {22, 0x2, "long nvarchar", STATUS_OK},
        {30, 0x2, "integer", STATUS_OK},  // no alternative: its own name
        {3, 0, "orvanedate", STATUS_OK},  // the first row of an id names it
        {96, 0, "array", STATUS_INFO},   {-99, 0, "domain", STATUS_INFO},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        cb_.session_flags = c.session_flags;
        char name[ADI_TYNAME_BUFFER];
        EXPECT_EQ(adi_tyname(&cb_, c.id, name), c.status);
        EXPECT_STREQ(name, c.name);
    }
}

TEST_F(TypeNameTest, BareNameOfAnIdWithoutARowIsEmpty)
{
    for (int32_t id : {0, 500, 143, -8191}) {
        SCOPED_TRACE(id);
        char name[ADI_TYNAME_BUFFER];
        // Prefilling with 'x' proves the failing call still writes an empty string.
        std::memset(name, 'x', sizeof name);
        fresh();
        EXPECT_EQ(adi_tyname(&cb_, id, name), STATUS_ERROR);
        EXPECT_STREQ(name, "");
        EXPECT_EQ(cb_.err_block.err_code, 0x22004);
    }
    char name[ADI_TYNAME_BUFFER];
    // Without a control block the call still fails, but there is no error area to record a code
    // in.
    EXPECT_EQ(adi_tyname(nullptr, 500, name), STATUS_ERROR);  // no session: no record
}

TEST_F(TypeNameTest, NameFillingItsWholeFieldIsCutToTheBuffer)
{
    // A user type's name may fill all 66 bytes of its field without a NUL.
    DatatypeEntry &row = *block_->dt_index[5];  // money: no length in its name
    char saved[ADI_DT_NAME_SIZE];
    std::memcpy(saved, row.dt_name, sizeof saved);
    std::memset(row.dt_name, 'u', sizeof row.dt_name);
    unsigned char buf[ADI_TYNAME_BUFFER + 8];
    std::memset(buf, 0xEE, sizeof buf);
    const int32_t st = adi_tyname(&cb_, 5, reinterpret_cast<char *>(buf));
    char text[128];
    const int32_t full_st = adi_tyname_full(&cb_, typed(5, 8).get(), nullptr, text, sizeof text);
    std::memcpy(row.dt_name, saved, sizeof saved);

    EXPECT_EQ(st, STATUS_OK);
    // The bare name is cut to 65 bytes plus a NUL, and the 0xEE bytes past the buffer stay
    // untouched.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf)), std::string(65, 'u'));
    for (size_t i = ADI_TYNAME_BUFFER; i < sizeof buf; ++i) EXPECT_EQ(buf[i], 0xEE) << i;
    EXPECT_EQ(full_st, STATUS_OK);
    // The full form copies all 66 bytes of the field and stops there, though the field has no NUL.
    EXPECT_EQ(std::string(text), std::string(66, 'u'));  // never past the field
}

// adi_dt_bestname picks a synonym by stored length. Integer widths 1, 2, 4 and 8 give tinyint,
// smallint, int and bigint. A nullable id uses its base rows, so length 3 gives smallint. Decimal
// length 6 gives "decimal" and 3 gives "dec". An id without rows gives null.
TEST_F(TypeNameTest, BestSynonymByLength)
{
    struct Case {
        int32_t id;
        int32_t length;
        const char *name;
    } cases[] = {
        {30, 1, "tinyint"},
        {30, 2, "smallint"},
        {30, 4, "int"},
        {30, 8, "bigint"},
        {-30, 3, "smallint"},
        {31, 4, "float"},
        {31, 8, "float"},
        {10, 6, "decimal"},
        {10, 3, "dec"},
        {20, 10, "char"},
        {9, 14, "timestamp without time zone"},
        {500, 4, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " length " + std::to_string(c.length));
        const DatatypeEntry *row = adi_dt_bestname(c.id, c.length);
        if (c.name == nullptr) {
            EXPECT_EQ(row, nullptr);
            continue;
        }
        ASSERT_NE(row, nullptr);
        EXPECT_STREQ(row->dt_name, c.name);
    }
}

// Nullable ids prefix "nullable" and count one null byte. Worked: -21 with length 23, less the
// null byte and the two-byte count, is varchar(20); -30 with length 3 is smallint. A varchar of
// one character, a timestamp of 6 digits and a timestamp of 0 are written without their length.
TEST_F(TypeNameTest, FullDeclaredForms)
{
    struct Case {
        Value v;
        const char *text;
    } cases[] = {
        {typed(-30, 3), "nullable smallint"},
        {typed(30, 4), "int4"},
        {typed(-31, 9), "nullable float8"},
        {typed(31, 4), "float4"},
        {typed(32, 10), "c10"},
        {typed(10, 6, kDec102), "decimal(10,2)"},
        {typed(20, 10), "char(10)"},
        {typed(21, 3), "varchar"},  // the default length is not written
        {typed(-21, 23), "nullable varchar(20)"},
        {typed(22, 32), "long varchar"},
        {typed(9, 14, 3), "timestamp(3) without time zone"},
        {typed(9, 14, 6), "timestamp without time zone"},  // the default digits
        {typed(9, 14, 0), "timestamp without time zone"},  // 0 is the default length
        {typed(-18, 15, 3), "nullable timestamp(3) with time zone"},
        {typed(19, 14, 9), "timestamp(9) with local time zone"},
        {typed(6, 10, 3), "time(3) without time zone"},
        {typed(7, 10, 0), "time with time zone"},
        {typed(34, 12, 4), "interval day to second(4)"},
        {typed(3, 12), "orvanedate"},
        {typed(0, 4), "unresolved"},
        {typed(500, 4), "Unknown"},
        {typed(-500, 4), "nullable Unknown"},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(full(c.v), c.text);
    }
}

// Rows record where the length goes. For curve (68) it sits past the name, so the text ends in
// ')'. For pointz (72) it sits inside, so the text reads "point(...)z".
TEST_F(TypeNameTest, LengthPositionInsideOrPastTheName)
{
    // "curve" keeps its length at 12, past its five letters: the length
    // follows the name.  "pointz" keeps it at 5, inside the word.
    const std::string curve = full(typed(68, 40));
    const std::string pointz = full(typed(72, 40));
    EXPECT_EQ(curve.rfind("curve(", 0), 0u) << curve;
    EXPECT_EQ(curve.back(), ')') << curve;
    EXPECT_EQ(curve.find('\0'), std::string::npos);
    EXPECT_EQ(pointz.rfind("point(", 0), 0u) << pointz;
    EXPECT_EQ(pointz.back(), 'z') << pointz;
}

// The text is cut to size - 1 bytes plus a NUL with STATUS_INFO. Size 9 fits "smallint" exactly
// and is OK, and size 1 yields only the NUL. The 0xEE guards show nothing is written past size.
TEST_F(TypeNameTest, FullTextCutToItsBuffer)
{
    struct Case {
        Value v;
        int32_t size;
        const char *text;
        int32_t status;
    } cases[] = {
        {typed(30, 2), 5, "smal", STATUS_INFO},
        {typed(30, 2), 9, "smallint", STATUS_OK},  // exactly fits with its NUL
        {typed(30, 2), 8, "smallin", STATUS_INFO},
        {typed(-21, 23), 12, "nullable va", STATUS_INFO},
        {typed(10, 6, kDec102), 1, "", STATUS_INFO},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " in " + std::to_string(c.size));
        std::vector<unsigned char> buf(static_cast<size_t>(c.size) + 8, 0xEE);
        EXPECT_EQ(
            adi_tyname_full(&cb_, c.v.get(), nullptr, reinterpret_cast<char *>(buf.data()), c.size),
            c.status);
        EXPECT_STREQ(reinterpret_cast<char *>(buf.data()), c.text);
        for (size_t i = static_cast<size_t>(c.size); i < buf.size(); ++i)
            EXPECT_EQ(buf[i], 0xEE) << i;
    }
    char none[1] = {'x'};
    // A zero-size buffer is not written at all, yet the call still reports STATUS_INFO.
    EXPECT_EQ(adi_tyname_full(&cb_, typed(30, 2).get(), nullptr, none, 0), STATUS_INFO);
    EXPECT_EQ(none[0], 'x');
}

TEST_F(TypeNameTest, ArrayForms)
{
    // A descriptor kept in the long-value store is named by its location.
    Value stored = typed(96, 40);
    stored.dv.db_metaloc = 5;
    EXPECT_EQ(full(stored), " ARRAY(lvdesc 5)");
    Value nullable_stored = typed(-96, 41);
    nullable_stored.dv.db_metaloc = 0x7FFF;
    EXPECT_EQ(full(nullable_stored), "nullable  ARRAY(lvdesc 32767)");

    // A negative location is an in-memory form, never printed or used as a
    // location: the array services are asked, and their failure passed up
    // when the value has no descriptor there.
    for (int16_t loc : {int16_t{-20}, int16_t{0}}) {
        SCOPED_TRACE(loc);
        Value v = typed(96, 40);
        v.dv.db_metaloc = loc;
        char buf[64];
        fresh();
        EXPECT_NE(adi_tyname_full(&cb_, v.get(), nullptr, buf, sizeof buf), STATUS_OK);
        EXPECT_EQ(cb_.err_block.err_code, E_ADF9999_INTERNAL);
    }
    // A descriptor inline after the value: read through the services.
    DataValueInline inl{};
    const int32_t header[4] = {40, 40, 0x40, 4};
    const int16_t element[4] = {30, 0, 0, 1};
    const int64_t entry[2] = {1, 10};
    // The header, element and entry are copied into the inline area at offsets 0, 16 and 24, where
    // the services read them to name the value "VECTOR(10,int4)".
    std::memcpy(inl.dvi_area.dvi_desc, header, sizeof header);
    std::memcpy(inl.dvi_area.dvi_desc + 16, element, sizeof element);
    std::memcpy(inl.dvi_area.dvi_desc + 24, entry, sizeof entry);
    inl.dvi_value.db_datatype = 96;
    inl.dvi_value.db_length = 40;
    inl.dvi_value.db_metaloc = ADF_META_DESC_INLINE;
    char buf[64];
    fresh();
    ASSERT_EQ(adi_tyname_full(&cb_, &inl.dvi_value, nullptr, buf, sizeof buf), STATUS_OK)
        << std::hex << cb_.err_block.err_code;
    EXPECT_STREQ(buf, "VECTOR(10,int4)");
}

TEST_F(TypeNameTest, VarcharResultUnderEachTruncationOption)
{
    // Into a varchar result the same text is counted. With room for 8 only "nullable" is kept and
    // the vector stays 10 bytes, so nothing runs past the result. Error fails with 0x21082 and
    // names the cut text, warn counts one truncation and one warning, and ignore counts nothing.
    Value v = typed(-21, 23);  // "nullable varchar(20)", 20 bytes
    {
        Value r = varying(21, "", 64);
        EXPECT_EQ(adi_tyname2(&cb_, v.get(), nullptr, r.get()), STATUS_OK);
        EXPECT_EQ(r.counted(), "nullable varchar(20)");
    }
    struct Case {
        uint16_t option;
        int32_t status;
        int32_t code;
        uint64_t cut;
    } cases[] = {
        {ADF_TRUNC_ERROR, STATUS_ERROR, 0x21082, 0},
        {ADF_TRUNC_WARN, STATUS_OK, 0, 1},
        {ADF_TRUNC_IGNORE, STATUS_OK, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.option);
        cb_.string_truncation = c.option;
        cb_.char_trunc_count = 0;
        cb_.warning_count = 0;
        fresh();
        Value r = varying(21, "", 8);
        EXPECT_EQ(adi_tyname2(&cb_, v.get(), nullptr, r.get()), c.status);
        EXPECT_EQ(r.counted(), "nullable");
        EXPECT_EQ(r.bytes.size(), 10u);
        EXPECT_EQ(cb_.err_block.err_code, c.code);
        EXPECT_EQ(cb_.char_trunc_count, c.cut);
        EXPECT_EQ(cb_.warning_count, static_cast<int32_t>(c.cut));
        if (c.code != 0) {
            EXPECT_NE(message().find("nullable"), std::string::npos) << message();
        }
    }
    // Char, nullable varchar and type 37 results are all refused with 0x23000; only a plain
    // varchar takes the name.
    for (int16_t type : {int16_t{20}, int16_t{-21}, int16_t{37}}) {
        Value r = type == 20 ? fixed(20, std::string(30, ' ')) : varying(type, "", 30);
        r.dv.db_datatype = type;
        fresh();
        EXPECT_EQ(adi_tyname2(&cb_, v.get(), nullptr, r.get()), STATUS_ERROR) << type;
        EXPECT_EQ(cb_.err_block.err_code, 0x23000);
    }
}

// ---- qxtypename ---------------------------------------------------------

TEST_F(TypeNameTest, QxtypenameNamesByIdOfAnyWidth)
{
    // Takes a type id of width 1, 2, 4 or 8 and reads only its first two bytes, so 0x50014 names
    // type 20. The name is blank-padded into a 32-byte char. Client flag 0x20 names type 3
    // "orvanedate" instead of "date". Ids without a name, and types 41 and 13, give all blanks.
    const std::string blanks(32, ' ');
    auto padded = [&](const std::string &s) { return s + std::string(32 - s.size(), ' '); };
    struct Case {
        Value id;
        uint32_t client_flags;
        std::string text;
    } cases[] = {
        {integer(20, 4), 0, padded("char")},
        {integer(20, 1), 0, padded("char")},
        {integer(-21, 2), 0, padded("varchar")},
        {integer(20, 8), 0, padded("char")},
        {integer(0x50014, 4), 0, padded("char")},  // a type id is the first two bytes
        {integer(3, 4), 0, padded("date")},
        {integer(-3, 2), 0, padded("date")},
        {integer(3, 4), 0x20, padded("orvanedate")},
        {integer(9, 4), 0, padded("timestamp without time zone")},
        {integer(0, 4), 0, blanks},
        {integer(500, 4), 0, blanks},
        {integer(41, 4), 0, blanks},  // longtext is no ordinary type
        {integer(13, 4), 0, blanks},  // nor is pattern
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.text);
        cb_.client_flags = c.client_flags;
        Value r = fixed(20, std::string(32, 'x'));
        EXPECT_EQ(adu_typename(&cb_, c.id.get(), r.get()), STATUS_OK);
        EXPECT_EQ(r.all(), c.text);
    }
    // A nullable result keeps its null byte clear and the name before it.
    Value r = fixed(-20, std::string(6, 'x') + '\x01');
    EXPECT_EQ(adu_typename(&cb_, integer(20, 4).get(), r.get()), STATUS_OK);
    EXPECT_EQ(r.all(), std::string("char  ") + '\0');
}

TEST_F(TypeNameTest, IntegerOperandWidthsAndTheirTexts)
{
    // 2^32 does not fit in 32 bits. An 8-byte operand outside that range fails with "overflow".
    // Widths other than 1, 2, 4 or 8 (0, 3, 5, 16) fail with "length". The message also names the
    // routine and the operand ("dt" or "len").
    constexpr int64_t kBig = 4294967296LL;
    using Fn = int32_t (*)(AdfControlBlock *, DataValue *, DataValue *, DataValue *);
    struct Case {
        const char *what;
        Value a, b;  // type (or id) and length operands
        int32_t fn;  // 0 qxtypename, 1 qx_ext_type, 2 qx_ext_length
        const char *text;
    } cases[] = {
        {"typename 8 bytes", integer(kBig, 8), integer(0, 4), 0, "typename dt overflow"},
        {"typename 3 bytes", integer(20, 3), integer(0, 4), 0, "typename dt length"},
        {"exttype type", integer(-kBig, 8), integer(4, 4), 1, "exttype dt overflow"},
        {"exttype type", integer(30, 16), integer(4, 4), 1, "exttype dt length"},
        {"exttype length", integer(30, 4), integer(kBig, 8), 1, "exttype len overflow"},
        {"exttype length", integer(30, 4), integer(4, 3), 1, "exttype len length"},
        {"extlength type", integer(kBig, 8), integer(4, 4), 2, "extlength dt overflow"},
        {"extlength type", integer(30, 0), integer(4, 4), 2, "extlength dt length"},
        {"extlength length", integer(30, 4), integer(-kBig - 1, 8), 2, "extlength len overflow"},
        {"extlength length", integer(30, 4), integer(4, 5), 2, "extlength len length"},
    };
    // qx_ext_type and qx_ext_length share a signature, so rows with fn 1 and 2 index this table.
    const Fn ext[] = {adu_exttype, adu_extlength};
    for (Case &c : cases) {
        SCOPED_TRACE(c.text);
        fresh();
        Value r = integer(77, 4);
        const int32_t st = c.fn == 0 ? adu_typename(&cb_, c.a.get(), r.get())
                                     : ext[c.fn - 1](&cb_, c.a.get(), c.b.get(), r.get());
        EXPECT_EQ(st, STATUS_SEVERE);
        EXPECT_EQ(cb_.err_block.err_code, 0x29998);
        EXPECT_NE(message().find(c.text), std::string::npos) << message();
        int32_t left;
        std::memcpy(&left, r.bytes.data(), 4);
        // The result keeps 77, so a failing call writes nothing to it.
        EXPECT_EQ(left, 77);
    }
}

// ---- qx_dv_desc ---------------------------------------------------------

TEST_F(TypeNameTest, DvDescribesDeclaredTypes)
{
    // An 8-byte integer is described "integer4 cast from integer8" unless client flag 0x10 is set.
    // Unlike the full name, default lengths and digits are written (varchar(1), timestamp(6),
    // time(0)). Collations 1, 3 and 6 add a "collate" clause with a trailing blank, while 9 adds
    // none.
    struct Case {
        Value v;
        uint32_t client_flags;
        const char *text;
    } cases[] = {
        {typed(30, 8), 0, "integer4 cast from integer8"},
        {typed(-30, 9), 0, "nullable integer4 cast from integer8"},
        {typed(30, 8), 0x10, "integer8"},
        {typed(30, 2), 0, "integer2"},
        {typed(10, 6, kDec102), 0, "decimal(10, 2)"},
        {typed(9, 14, 6), 0, "timestamp(6) without time zone"},  // default digits too
        {typed(6, 10, 0), 0, "time(0) without time zone"},
        {typed(20, 10), 0, "char(10)"},
        {typed(21, 3), 0, "varchar(1)"},
        {typed(-21, 23, 0, 1), 0, "nullable varchar(20) collate unicode "},
        {typed(20, 4, 0, 3), 0, "char(4) collate sql_character "},
        {typed(20, 4, 0, 6), 0, "char(4) collate unicode_french "},
        {typed(20, 4, 0, 9), 0, "char(4)"},  // no such collation
        {typed(38, 1), 0, "boolean"},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.text);
        cb_.client_flags = c.client_flags;
        Value r = varying(21, "", 64);
        EXPECT_EQ(adu_dvdsc(&cb_, c.v.get(), r.get()), STATUS_OK);
        EXPECT_EQ(r.counted(), c.text);
    }
}

// Collation 8 describes as "collate ucs_basic " only under a UTF8 installation without session
// flag 0x200; Latin-1 and GBK installations print no clause.
TEST_F(TypeNameTest, DvAsciiCollationByInstallation)
{
    struct Case {
        const char *charset;
        uint32_t session_flags;
        const char *text;
    } cases[] = {
        {"UTF8", 0, "char(4) collate ucs_basic "},
        {"UTF8", 0x200, "char(4)"},
        {"ISO88591", 0, "char(4)"},
        {"GBK", 0, "char(4)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.charset) + " " + std::to_string(c.session_flags));
        charset(c.charset);
        cb_.session_flags = c.session_flags;
        Value r = varying(21, "", 64);
        EXPECT_EQ(adu_dvdsc(&cb_, typed(20, 4, 0, 8).get(), r.get()), STATUS_OK);
        EXPECT_EQ(r.counted(), c.text);
    }
}

TEST_F(TypeNameTest, DvOddLengthPositionsAndResults)
{
    // Past the name: the length follows it; inside: where the row says.
    Value r = varying(21, "", 64);
    ASSERT_EQ(adu_dvdsc(&cb_, typed(68, 40).get(), r.get()), STATUS_OK);
    const std::string curve = r.counted();
    EXPECT_EQ(curve.rfind("curve(", 0), 0u) << curve;
    EXPECT_EQ(curve.back(), ')') << curve;
    EXPECT_EQ(curve.find('\0'), std::string::npos);
    Value r2 = varying(21, "", 64);
    ASSERT_EQ(adu_dvdsc(&cb_, typed(72, 40).get(), r2.get()), STATUS_OK);
    EXPECT_EQ(r2.counted().rfind("point(", 0), 0u) << r2.counted();
    EXPECT_EQ(r2.counted().back(), 'z') << r2.counted();

    // A nullable result: null byte cleared, text counted before it.
    Value n = varying(-21, "", 64);
    // Setting the null bit first shows the call clears it when it writes a name.
    n.bytes.back() = ADF_NULL_BIT;
    EXPECT_EQ(adu_dvdsc(&cb_, typed(20, 10).get(), n.get()), STATUS_OK);
    EXPECT_EQ(n.counted(), "char(10)");
    EXPECT_EQ(n.bytes.back(), 0);

    // A text longer than the result follows the string-truncation option.
    Value small = varying(21, "", 6);
    fresh();
    EXPECT_EQ(adu_dvdsc(&cb_, typed(-21, 23).get(), small.get()), STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, 0x21082);
}

TEST_F(TypeNameTest, DvFailures)
{
    // A stored length the type cannot have: the length check fails.
    fresh();
    Value r = varying(21, "", 64);
    // A varchar of stored length 1 has no room for its two-byte count, so the length check fails
    // severely with 0x29999.
    EXPECT_EQ(adu_dvdsc(&cb_, typed(21, 1).get(), r.get()), STATUS_SEVERE);
    EXPECT_EQ(cb_.err_block.err_code, 0x29999);
    for (int16_t id : {int16_t{0}, int16_t{500}}) {
        fresh();
        // Ids 0 and 500 have no row and fail with 0x22004, as the bare-name lookup does.
        EXPECT_EQ(adu_dvdsc(&cb_, typed(id, 4).get(), r.get()), STATUS_ERROR) << id;
        EXPECT_EQ(cb_.err_block.err_code, 0x22004);
    }
}

// ---- qx_ext_type, qx_ext_length -----------------------------------------

TEST_F(TypeNameTest, ExportTypeAndLength)
{
    // Arrays (96) export as varchar (21), nullable as -21, with the length scaled by 3.6 and
    // truncated. Worked: 100 gives 360, -5 gives -18, and 8888 gives 31996.8, kept as 31996. Then
    // 8889 gives 32000.4 and 10000 gives 36000, both held at 32000. Decimal keeps 70000, while an
    // integer's 70000 wraps to 70000 - 65536 = 4464.
    struct Case {
        Value type, length;
        int32_t ext_type, ext_length;
    } cases[] = {
        {integer(96, 4), integer(100, 4), 21, 360},
        {integer(-96, 2), integer(100, 2), -21, 360},
        {integer(96, 4), integer(10000, 4), 21, 32000},
        {integer(96, 4), integer(8888, 4), 21, 31996},  // 319968 still counts
        {integer(96, 4), integer(8889, 4), 21, 32000},
        {integer(96, 4), integer(-5, 1), 21, -18},
        {integer(10, 4), integer(70000, 4), 10, 70000},  // decimal: the whole length
        {integer(30, 4), integer(70000, 4), 30, 4464},   // others: as a 16-bit length
        {integer(30, 8), integer(8, 8), 30, 8},
        {integer(20, 4), integer(12, 4), 20, 12},  // character types go out as they are
        {integer(500, 4), integer(12, 4), 500, 12},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.ext_type) + " " + std::to_string(c.ext_length));
        Value t = integer(0, 4), l = integer(0, 4);
        EXPECT_EQ(adu_exttype(&cb_, c.type.get(), c.length.get(), t.get()), STATUS_OK);
        EXPECT_EQ(adu_extlength(&cb_, c.type.get(), c.length.get(), l.get()), STATUS_OK);
        int32_t got_t, got_l;
        std::memcpy(&got_t, t.bytes.data(), 4);
        std::memcpy(&got_l, l.bytes.data(), 4);
        EXPECT_EQ(got_t, c.ext_type);
        EXPECT_EQ(got_l, c.ext_length);
    }
}

// 360 is 0x168 and is stored in the result's own width, so a single byte keeps only 0x68. Widths 8
// and 3 leave the fill bytes of 9 untouched, yet the call still succeeds.
TEST_F(TypeNameTest, ExportResultStoredByItsWidth)
{
    struct Case {
        int32_t width;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {1, {0x68}},                    // 360 cut to a byte
        {2, {0x68, 0x01}},              //
        {4, {0x68, 0x01, 0, 0}},        //
        {8, {9, 9, 9, 9, 9, 9, 9, 9}},  // left unwritten
        {3, {9, 9, 9}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        Value r = area(30, c.width, 9);
        EXPECT_EQ(adu_extlength(&cb_, integer(96, 4).get(), integer(100, 4).get(), r.get()),
                  STATUS_OK);
        EXPECT_EQ(r.bytes, c.bytes);
    }
}

TEST_F(TypeNameTest, ExportServiceFailuresArePassedUp)
{
    // byte goes to the export service, whose routine is not built yet; an
    // array with its descriptor likewise; a descriptor too large for the
    // inline area is refused before anything reads it.
    Value r = integer(5, 4);
    fresh();
    const int32_t st = adu_exttype(&cb_, integer(23, 4).get(), integer(10, 4).get(), r.get());
    // Either outcome is accepted for byte (23): a failure naming "dbtoev" with 0x29998, or an
    // export as char (20).
    if (st != STATUS_OK) {
        EXPECT_EQ(cb_.err_block.err_code, 0x29998);
        EXPECT_NE(message().find("dbtoev"), std::string::npos) << message();
    } else {
        // A client without byte support gets byte values as char.
        int32_t exported;
        std::memcpy(&exported, r.bytes.data(), 4);
        EXPECT_EQ(exported, 20);
    }
    r = integer(5, 4);
    // One byte more than ADF_META_DESC_MAX is refused with 0x29999 before the descriptor is read,
    // and the result keeps its 5.
    Value big = fixed(23, std::string(ADF_META_DESC_MAX + 1, '\0'));
    fresh();
    EXPECT_EQ(adu_extlen_ext(&cb_, integer(96, 4).get(), integer(10, 4).get(), big.get(), r.get()),
              STATUS_SEVERE);
    EXPECT_EQ(cb_.err_block.err_code, 0x29999);
    int32_t left;
    std::memcpy(&left, r.bytes.data(), 4);
    EXPECT_EQ(left, 5);
    // A type without an export form ignores the descriptor.
    Value desc = fixed(23, std::string(24, '\0'));
    EXPECT_EQ(adu_exttype_ext(&cb_, integer(30, 4).get(), integer(4, 4).get(), desc.get(), r.get()),
              STATUS_OK);
    std::memcpy(&left, r.bytes.data(), 4);
    EXPECT_EQ(left, 30);
}

// ---- qxresolve ----------------------------------------------------------

TEST_F(TypeNameTest, QxresolveKinds)
{
    // Kinds that are no leading part of the keyword answer one blank,
    // whatever the code.
    for (const char *kind : {"other", "qxcredential_typex", "credential"}) {
        SCOPED_TRACE(kind);
        Value r = varying(21, "", 32);
        EXPECT_EQ(adu_qxresolve(&cb_, varying(21, kind).get(), integer(0, 3).get(), r.get()),
                  STATUS_OK);
        EXPECT_EQ(r.counted(), " ");
    }
    fresh();
    Value r = varying(21, "", 32);
    // A char operand fails even when it spells the keyword; only varchar kinds are resolved here.
    EXPECT_EQ(
        adu_qxresolve(&cb_, fixed(20, "qxcredential_type").get(), integer(0, 4).get(), r.get()),
        STATUS_SEVERE);
    EXPECT_EQ(cb_.err_block.err_code, 0x29998);
    EXPECT_NE(message().find("qxresolve unsupport"), std::string::npos) << message();
}

TEST_F(TypeNameTest, QxresolveCredentialCodes)
{
    // Any leading part of the keyword matches, in any case, and the empty kind reaches the code
    // check. A code above 32 bits overflows, and widths 3 and 16 fail with "length". An 8-byte
    // 65538 names the same as 2, while codes 12 and -1 have no name and give one blank.
    struct Case {
        const char *kind;
        Value code;
        const char *error;  // 0x29998 text, null: the name below
        const char *name;
    } cases[] = {
        {"qxcredential_type", integer(4294967296LL, 8), "qxresolve overflow", nullptr},
        {"QXCRED", integer(1, 3), "qxresolve length", nullptr},
        {"", integer(0, 16), "qxresolve length", nullptr},
        {"qxcredential_type", integer(0, 4), nullptr, "AWS_SIMPLE"},
        {"QXCredential_Type", integer(2, 8), nullptr, "AWS_TOKEN"},
        {"qxcred", integer(11, 2), nullptr, "INVALID"},
        {"qxcredential_type", integer(65536 + 2, 8), nullptr, "AWS_TOKEN"},
        // A code without a name gives one blank.
        {"qxcredential_type", integer(12, 4), nullptr, " "},
        {"qxcredential_type", integer(-1, 4), nullptr, " "},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.kind);
        Value r = varying(21, "", 32);
        fresh();
        const int32_t st = adu_qxresolve(&cb_, varying(21, c.kind).get(), c.code.get(), r.get());
        if (c.error != nullptr) {
            EXPECT_EQ(st, STATUS_SEVERE);
            EXPECT_EQ(cb_.err_block.err_code, 0x29998);
            EXPECT_NE(message().find(c.error), std::string::npos) << message();
            continue;
        }
        EXPECT_EQ(st, STATUS_OK);
        EXPECT_EQ(r.counted(), c.name);
    }
}

// ---- The registry's rows -----------------------------------------------

TEST_F(TypeNameTest, InstancesCallTheseRoutines)
{
    // Each function instance id indexes fi_lookup directly; its row must carry the expected
    // operator id and point at the routine under test.
    struct Case {
        int32_t fiid;
        int16_t opid;
        void *routine;
    } cases[] = {
        {2346, 36, reinterpret_cast<void *>(&adu_typename)},
        {2347, 95, reinterpret_cast<void *>(&adu_dvdsc)},
        {2348, 95, reinterpret_cast<void *>(&adi_tyname2)},
        {2349, 97, reinterpret_cast<void *>(&adu_exttype)},
        {2350, 97, reinterpret_cast<void *>(&adu_exttype_ext)},
        {2482, 98, reinterpret_cast<void *>(&adu_extlength)},
        {2483, 98, reinterpret_cast<void *>(&adu_extlen_ext)},
        {2484, 475, reinterpret_cast<void *>(&adu_qxresolve)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fiid);
        const FunctionInstanceLookup &row = block_->fi_lookup[c.fiid];
        ASSERT_NE(row.fl_desc, nullptr);
        EXPECT_EQ(row.fl_desc->fi_opid, c.opid);
        EXPECT_EQ(reinterpret_cast<void *>(row.fl_routine), c.routine);
    }
}

}  // namespace
