// Length and address of string values, the shared character helpers, and
// the per-site rules for integer operands, integer results and truncation.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "adustr.h"
#include "cm.h"
#include "string_fixture.h"

namespace {

using namespace adu_test;
using namespace std::string_literals;

// Adds nothing to StringTest; each test below sets the cb_ fields it relies on.
class StrUtilTest : public StringTest {};

// Each row sets the session limit, then checks the length and that the address is db_data plus the
// row's offset: 2 for counted values and 0 for fixed ones.
TEST_F(StrUtilTest, LengthAndAddress)
{
    struct Case {
        Value v;
        int32_t max_string;
        int32_t code;
        int32_t length;
        ptrdiff_t offset;
    } cases[] = {
        {fixed(20, "abc"), 8, 0, 3, 0},
        {fixed(26, "a\0b\0"s), 8, 0, 4, 0},
        {fixed(48, "xy"), 8, 0, 2, 0},
        {varying(21, "abcdefgh"), 8, 0, 8, 2},
        {varying(24, "ab", 10), 8, 0, 2, 2},
        {varying(37, "abcdefghi"), 8, 0x21014, 0, 0},  // above max_string_length
        {nvarchar(u"ab", 4), 0, 0, 4, 2},              // units: not the session's limit
        {fixed(30, "\1\0\0\0"s), 8, 0x220A1, 0, 0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.v->db_datatype);
        // Set per row: a 9-byte counted value fails under limit 8, but the nvarchar row still
        // succeeds under limit 0 and gives 4 bytes for its 2 units.
        cb_.max_string_length = c.max_string;
        int32_t length = -1;
        char *address = nullptr;
        const int32_t status = adu_lenaddr(&cb_, c.v.get(), &length, &address);
        if (c.code != 0) {
            EXPECT_EQ(status, STATUS_ERROR);
            EXPECT_EQ(cb_.err_block.err_code, c.code);
            // A failing call leaves the out-parameter untouched, so the sentinel -1 must survive.
            EXPECT_EQ(length, -1);
            continue;
        }
        ASSERT_EQ(status, STATUS_OK);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(address, static_cast<char *>(c.v->db_data) + c.offset);
    }
}

TEST_F(StrUtilTest, CountsBeyondTheirValue)
{
    // A stored count larger than the value's own area is refused, so no
    // reader runs past it.
    Value v = varying(21, "abcd");
    // A count of 9 over the 4 bytes that follow it in this 6-byte value.
    v.bytes[0] = 9;
    Value n = nvarchar(u"ab");
    // 3 units are 6 bytes, past the 4 bytes after the count.
    n.bytes[0] = 3;
    // Capacity 16001 units gives 32002 bytes after the count, so a count of 16000 units lies
    // inside the area.
    Value big = nvarchar(u"", 16001);
    const uint16_t units = 16000;
    std::memcpy(big.bytes.data(), &units, 2);
    int32_t length = 0;
    char *address = nullptr;
    for (Value *x : {&v, &n}) {
        EXPECT_EQ(adu_lenaddr(&cb_, x->get(), &length, &address), STATUS_ERROR);
        EXPECT_EQ(cb_.err_block.err_code, 0x21014);
    }
    ASSERT_EQ(adu_lenaddr(&cb_, big.get(), &length, &address), STATUS_OK);
    // The length is in bytes: 16000 units times 2 is 32000, equal to the limit set in SetUp.
    EXPECT_EQ(length, 32000);
    const uint16_t over = 16001;
    // The area still holds 16001 units, so this refusal does not come from the over-the-area check
    // above; 16000 units is the largest count accepted here.
    std::memcpy(big.bytes.data(), &over, 2);
    EXPECT_EQ(adu_lenaddr(&cb_, big.get(), &length, &address), STATUS_ERROR);
}

// Each type goes through both address functions, the byte one and the unit one; an offset of 2
// means the data follows a two-byte count.
TEST_F(StrUtilTest, StringAreas)
{
    struct Case {
        int16_t type;
        int32_t byte_offset;  // adu_3straddr: -1 refused
        int32_t unit_offset;  // adu_7straddr: -1 refused
    } cases[] = {{10, 0, -1}, {20, 0, -1}, {21, 2, -1}, {47, 2, -1},  {55, 0, -1}, {67, 0, -1},
                 {26, -1, 0}, {27, -1, 2}, {13, -1, 2}, {22, -1, -1}, {30, -1, -1}};
    unsigned char data[8] = {};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        // Only the returned address is checked, so one zeroed 8-byte buffer serves every type.
        DataValue v{data, 8, c.type, 0, 0, 0};
        char *bytes = nullptr;
        uint16_t *units = nullptr;
        const int32_t s3 = adu_3straddr(&cb_, &v, &bytes);
        const int32_t s7 = adu_7straddr(&cb_, &v, &units);
        if (c.byte_offset < 0) {
            EXPECT_EQ(s3, STATUS_ERROR);
        } else {
            ASSERT_EQ(s3, STATUS_OK);
            EXPECT_EQ(reinterpret_cast<unsigned char *>(bytes), data + c.byte_offset);
        }
        if (c.unit_offset < 0) {
            EXPECT_EQ(s7, STATUS_ERROR);
            // Refusals by the unit function give the same code the move table expects for a
            // destination with no string area.
            EXPECT_EQ(cb_.err_block.err_code, 0x25001);
        } else {
            ASSERT_EQ(s7, STATUS_OK);
            EXPECT_EQ(reinterpret_cast<unsigned char *>(units), data + c.unit_offset);
        }
    }
}

TEST_F(StrUtilTest, CharacterRules)
{
    const unsigned char euro[] = {0xE2, 0x82, 0xAC}, gb[] = {0xB0, 0xA1}, blank[] = {0xA1, 0xA1},
                        f8[] = {0xF8};
    EXPECT_EQ(adu_charlen(ADU_RULES_UTF8, euro), 3);
    // 0xF8 starts no valid UTF-8 sequence, so it is taken as a one-byte character.
    EXPECT_EQ(adu_charlen(ADU_RULES_UTF8, f8), 1);
    // Single-byte rules take any byte as a whole character, even a UTF-8 lead byte.
    EXPECT_EQ(adu_charlen(ADU_RULES_SINGLE, euro), 1);
    // Among the values tried, only collations 1, 2, 6, 7 and 8 mark data as UTF-8; 0, 3 to 5, 9
    // and negatives do not.
    for (int16_t coll : {1, 2, 6, 7, 8}) EXPECT_TRUE(adu_collation_utf8(coll)) << coll;
    for (int16_t coll : {0, 3, 4, 5, 9, -1, -32768}) EXPECT_FALSE(adu_collation_utf8(coll)) << coll;

    charset("GBK");
    EXPECT_EQ(adu_install_rules(), ADU_RULES_DOUBLE);
    EXPECT_EQ(adu_charlen(ADU_RULES_DOUBLE, gb), 2);
    // Under GBK the pair 0xA1 0xA1 is a blank only when the range holds both of its bytes.
    EXPECT_TRUE(adu_dblblank(blank, blank + 2, 0));
    EXPECT_FALSE(adu_dblblank(blank, blank + 1, 0));  // cut in half
    EXPECT_FALSE(adu_dblblank(blank, blank + 2, 1));  // walked as UTF-8
    Value v = fixed(20, "a", 0);
    // Under GBK, data with collation 0 is not UTF-8, but a UTF-8 collation such as 7 makes it so.
    EXPECT_FALSE(adu_is_utf8_data(v.get()));
    v->db_collation = 7;
    EXPECT_TRUE(adu_is_utf8_data(v.get()));

    charset("ISO88591");
    EXPECT_EQ(adu_install_rules(), ADU_RULES_SINGLE);
    // The same pair is no blank outside a double-byte installation.
    EXPECT_FALSE(adu_dblblank(blank, blank + 2, 0));
    charset("UTF8");
    v->db_collation = 0;
    // In the UTF8 installation, data with collation 0 counts as UTF-8 too.
    EXPECT_TRUE(adu_is_utf8_data(v.get()));
    EXPECT_FALSE(adu_dblblank(blank, blank + 2, 0));
}

// The integer operand in each width, little-endian.
Value integer(int64_t x, int32_t width)
{
    // Keeps the first width bytes of x's host-order copy, so on a little-endian host integer(-300,
    // 2) gives D4 FE; widths 3 and 5 produce operands whose width is not 1, 2, 4 or 8.
    std::string b(8, '\0');
    std::memcpy(b.data(), &x, 8);
    b.resize(static_cast<size_t>(width));
    return fixed(30, b);
}

TEST_F(StrUtilTest, IntegerOperandsBySite)
{
    // 2^32 and -2^32 lie outside the 32-bit range on each side, so each site's overflow handling
    // shows, for example STRSHIFT clamping them to INT32_MAX and INT32_MIN.
    constexpr int64_t kBig = 4294967296LL, kLow = -4294967296LL;
    struct Case {
        int32_t site;
        int64_t value;
        int32_t width;
        int32_t code;      // 0: read
        int64_t expect;    // value read
        const char *text;  // 0x29998 parameter
    } cases[] = {
        {ADU_INT_CHR, -1, 1, 0, -1, nullptr},
        {ADU_INT_CHR, 0x1FF, 8, 0, 0x1FF, nullptr},
        {ADU_INT_CHR, 7, 3, 0, 0, nullptr},  // other widths read 0
        {ADU_INT_TABLEINFO_TABLE, kBig, 8, 0x29998, 0, "tableinfo reltid overflow"},
        {ADU_INT_TABLEINFO_INDEX, kLow, 8, 0x29998, 0, "tableinfo reltidx overflow"},
        {ADU_INT_TABLEINFO_TABLE, 5, 3, 0x22106, 0, nullptr},
        {ADU_INT_TABLEINFO_TABLE, -300, 2, 0, -300, nullptr},
        {ADU_INT_NVCHR_RIGHT, kBig, 8, 0x29998, 0, "nvchr_right nright overflow"},
        {ADU_INT_NVCHR_SUBSTR2_FOR, 1, 3, 0x29998, 0, "nvchr_substr2 for length"},
        {ADU_INT_NVCHR_INSTR_START, 2, 1, 0, 2, nullptr},
        {ADU_INT_NVCHR_INSTR_OCCUR, 2, 1, 0x29999, 0, nullptr},
        {ADU_INT_INSTR_START, 2, 1, 0x29999, 0, nullptr},
        {ADU_INT_INSTR_OCCUR, kBig, 8, 0x29999, 0, nullptr},
        {ADU_INT_INSTR_OCCUR, kLow, 8, 0, kLow, nullptr},  // only "above" is refused
        {ADU_INT_STRSHIFT, kBig, 8, 0, 2147483647, nullptr},
        {ADU_INT_STRSHIFT, kLow, 8, 0, -2147483647 - 1, nullptr},
        {ADU_INT_STRSHIFT, 1, 3, 0x29998, 0, "strshift shift length"},
        {ADU_INT_POSITION_START, 1, 5, 0x29998, 0, "pos start len"},
        {ADU_INT_ELEMENT, kBig, 8, 0x29999, 0, nullptr},
        {ADU_INT_NVCHR_ELEMENT, kLow, 8, 0, kLow, nullptr},
        {ADU_INT_SUBSTR_INDEX, 3, 1, 0x21121, 0, nullptr},
        {ADU_INT_SUBSTR_INDEX, kBig, 8, 0, kBig, nullptr},
        {ADU_INT_WHOLE, kLow, 8, 0, kLow, nullptr},
        {ADU_INT_WHOLE, 1, 3, 0x22005, 0, nullptr},
    };
    for (const auto &c : cases) {
        // Adu_int_sites is indexed by site, and its ai_site name labels the trace.
        SCOPED_TRACE(std::string(Adu_int_sites[c.site].ai_site) + " width " +
                     std::to_string(c.width));
        Value v = integer(c.value, c.width);
        int64_t got = 12345;
        // Cleared so a code left by an earlier row cannot let a failing row pass.
        cb_.err_block.err_code = 0;
        const int32_t status = adu_int_operand(&cb_, c.site, v.get(), &got);
        if (c.code == 0) {
            EXPECT_EQ(status, STATUS_OK);
            EXPECT_EQ(got, c.expect);
            continue;
        }
        // EXPECT_NE is used because sites fail with different statuses, as the STATUS_SEVERE
        // checks below show; a failure must also leave got at 12345.
        EXPECT_NE(status, STATUS_OK);
        EXPECT_EQ(got, 12345);
        EXPECT_EQ(cb_.err_block.err_code, c.code);
    }
    // The sites that want an integer refuse another type.
    Value f = fixed(31, std::string(8, '\0'));
    int64_t got = 0;
    EXPECT_EQ(adu_int_operand(&cb_, ADU_INT_SUBSTR_INDEX, f.get(), &got), STATUS_SEVERE);
    EXPECT_EQ(cb_.err_block.err_code, 0x29999);
    EXPECT_EQ(adu_int_operand(&cb_, ADU_INT_WHOLE, f.get(), &got), STATUS_OK);
}

TEST_F(StrUtilTest, IntegerOperandTexts)
{
    char text[128] = {};
    // With a message buffer set, the failing call formats its text there, and msg_length gives how
    // many bytes were written.
    cb_.err_block.msg_buffer = text;
    cb_.err_block.msg_buffer_length = sizeof text;
    Value v = integer(1, 3);
    int64_t got = 0;
    // Width 3 is refused at the nvchr shift site as severe, and the message has to name the
    // parameter.
    EXPECT_EQ(adu_int_operand(&cb_, ADU_INT_NVCHR_SHIFT, v.get(), &got), STATUS_SEVERE);
    EXPECT_NE(std::string(text, static_cast<size_t>(cb_.err_block.msg_length))
                  .find("nvchr_shift shift length"),
              std::string::npos);
}

// Writes 0x107 into a 0xEE-filled area and checks every byte, so the written width shows: 2OR4
// writes 2 bytes into a 2-byte area and 4 into an 8-byte one, 248 writes all 8, and 1248 keeps
// only the low byte 0x07 in a 1-byte area.
TEST_F(StrUtilTest, IntegerResults)
{
    struct Case {
        int32_t rule, length, code;
        std::string expect;
    } cases[] = {
        {ADU_IRES_2OR4, 2, 0, "\x07\x01"s},
        {ADU_IRES_2OR4, 8, 0, "\x07\x01\0\0\xEE\xEE\xEE\xEE"s},  // 4 bytes written
        {ADU_IRES_2OR4, 1, 0x29999, "\xEE"},                     // too short for 4
        {ADU_IRES_248, 8, 0, "\x07\x01\0\0\0\0\0\0"s},
        {ADU_IRES_248, 1, 0x29999, "\xEE"},
        {ADU_IRES_1248, 1, 0, "\x07"},
        {ADU_IRES_1248, 3, 0x22005, "\xEE\xEE\xEE"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.rule) + "/" + std::to_string(c.length));
        Value r = area(30, c.length);
        const int32_t status = adu_int_result(&cb_, c.rule, r.get(), 0x107);
        // Success maps to 0, so one column covers both outcomes; failing rows must leave the area
        // 0xEE.
        EXPECT_EQ(status == STATUS_OK ? 0 : cb_.err_block.err_code, c.code);
        EXPECT_EQ(r.all(), c.expect);
    }
}

TEST_F(StrUtilTest, TruncationBySite)
{
    struct Case {
        int32_t site;
        uint16_t option;
        std::string tail;
        int32_t code;  // 0: no failure
        int32_t counted;
        int32_t warnings;
        uint64_t chars, bytes;
    } cases[] = {
        {ADU_TRUNC_MOVE_CHAR, 3, "  ", 0, 0, 0, 0, 0},
        {ADU_TRUNC_MOVE_CHAR, 3, " x", 0x21082, 1, 0, 0, 0},
        {ADU_TRUNC_MOVE_CHAR, 1, " x", 0, 0, 0, 0, 0},
        {ADU_TRUNC_MOVE_CHAR, 7, " x", 0, 1, 1, 1, 0},  // unknown options warn
        {ADU_TRUNC_MOVE_BYTE, 2, "\0\0"s, 0, 0, 0, 0, 0},
        {ADU_TRUNC_MOVE_BYTE, 2, "  ", 0, 1, 1, 0, 1},
        {ADU_TRUNC_MOVE_BYTE_CHARSRC, 3, "a", 0x21082, 1, 0, 0, 0},
        {ADU_TRUNC_MOVE_NATIONAL, 3, " \0 \0"s, 0, 0, 0, 0, 0},
        {ADU_TRUNC_ELEMENT, 1, " ", 0, 1, 1, 1, 0},  // counts whatever the option
        {ADU_TRUNC_SUBSTR_INDEX, 1, "x", 0, 0, 0, 0, 0},
        {ADU_TRUNC_SUBSTR_INDEX, 2, " ", 0, 1, 1, 1, 0},  // every cut byte counts
        {ADU_TRUNC_NVCHR_SUBSTR_INDEX, 3, "x", 0x21082, 1, 0, 0, 0},
        {ADU_TRUNC_REPEAT, 3, "x", 0x25010, 1, 0, 0, 0},
        {ADU_TRUNC_REPEAT, 0, "x", 0, 0, 0, 0, 0},  // only option 2 counts
        {ADU_TRUNC_REPLACE_RAW_PIECE, 3, "\0x"s, 0x21086, 1, 0, 0, 0},
        {ADU_TRUNC_REPLACE_RAW_NEW, 2, "\0x"s, 0, 1, 1, 0, 1},
        {ADU_TRUNC_REPLACE_UNI, 2, "x\0"s, 0, 1, 1, 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(Adu_trunc_sites[c.site].at_site) + " option " +
                     std::to_string(c.option));
        // Works on a copy of cb_, so every row starts from the fixture's counters and no row sees
        // another row's counts.
        AdfControlBlock cb = cb_;
        cb.string_truncation = c.option;
        int32_t counted = -1;
        // The tail is passed as the cut-off part, and "whole" plus the tail as the full value.
        const std::string whole = "whole" + c.tail;
        const int32_t status =
            adu_trunc_apply(&cb, c.site, c.tail.data(), static_cast<int32_t>(c.tail.size()),
                            whole.data(), static_cast<int32_t>(whole.size()), &counted);
        // The rows show that an unknown option such as 7 warns, that ELEMENT counts under any
        // option, and that REPEAT counts under option 2 but not under option 0.
        EXPECT_EQ(status == STATUS_OK ? 0 : cb.err_block.err_code, c.code);
        EXPECT_EQ(counted, c.counted);
        EXPECT_EQ(cb.warning_count, c.warnings);
        EXPECT_EQ(cb.char_trunc_count, c.chars);
        EXPECT_EQ(cb.byte_trunc_count, c.bytes);
    }
    // What a site stores before failing is part of its row.
    EXPECT_TRUE(Adu_trunc_sites[ADU_TRUNC_NVCHR_ELEMENT].at_keep);
    EXPECT_FALSE(Adu_trunc_sites[ADU_TRUNC_NVCHR_SUBSTR_INDEX].at_keep);
}

}  // namespace
