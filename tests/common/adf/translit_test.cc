// utf8(), ncs(), their converted lengths, c blanking and the long-value
// converter driver, under an ISO-8859-1 installation.

#include <gtest/gtest.h>

#include <cstring>

#include "adf.h"
#include "adfint.h"
#include "adustr.h"
#include "aduucore.h"
#include "cm.h"
#include "cmucs2.h"
#include "lob_host.h"
#include "string_fixture.h"

namespace adu_test {
namespace {

// Every test here starts under a Latin-1 installation, with the map rebuilt so the conversions
// read it; TearDown returns to UTF8 for the tests that follow.
class TranslitSets : public StringTest {
protected:
    void SetUp() override
    {
        StringTest::SetUp();
        charset("ISO88591");
        ASSERT_EQ(CM_setup_default_map(&block_->charset_map), OK);
    }
    void TearDown() override
    {
        charset("UTF8");
        ASSERT_EQ(CM_setup_default_map(&block_->charset_map), OK);
        StringTest::TearDown();
    }
};

TEST_F(TranslitSets, InstallationTextToUtf8)
{
    // 'é' is one byte in the installation set and two in UTF-8.
    Value t = varying(21, "", 16, 7);
    // The target is a varchar of room 16 with collation 7, which the utf8 routine accepts as a
    // target.
    ASSERT_EQ(adu_translit_utf8(&cb_, varying(21, "x\xE9").get(), t.get()), 0);
    EXPECT_EQ(t.counted(), "x\xC3\xA9");
}

// UTF-8 text (a UTF-8 collation) into the installation's Latin-1 and
// back; a character Latin-1 lacks stops with its code point, or becomes
// '?' and raises the flag when the session substitutes.
TEST_F(TranslitSets, InstallationTextRows)
{
    // Row.utf8 selects adu_translit_utf8 (installation text to UTF-8) over adu_translit_ncs (UTF-8
    // text, collation 1, to the installation set). The target's collation and the session's
    // conversion_option vary per row.
    struct Row {
        const char *what;
        bool utf8;
        Value source;
        int16_t target_coll;
        uint16_t option;
        int32_t status;
        int32_t code;
        std::string out;
    } rows[] = {
        {"ncs of utf-8", false, varying(21, "x\xC3\xA9", -1, 1), 0, 0, 0, 0, "x\xE9"},
        {"utf8 of latin-1 char", true, fixed(20, "\xE9\xE8 "), 1, 0, 0, 0, "\xC3\xA9\xC3\xA8"},
        {"ncs of a euro sign", false, varying(21, "a\xE2\x82\xAC", -1, 1), 0, 0, STATUS_ERROR,
         0x25016, ""},
        {"ncs of a euro sign, substituted", false, varying(21, "a\xE2\x82\xAC", -1, 1), 0, 1, 0, 0,
         "a?"},
    };
    for (Row &r : rows) {
        SCOPED_TRACE(r.what);
        cb_.err_block.err_code = 0;
        // Flags are cleared per row so bit 0x2 reflects only this row's conversion.
        cb_.status_flags = 0;
        cb_.conversion_option = r.option;
        Value t = varying(21, "", 16, r.target_coll);
        const int32_t st = r.utf8 ? adu_translit_utf8(&cb_, r.source.get(), t.get())
                                  : adu_translit_ncs(&cb_, r.source.get(), t.get());
        EXPECT_EQ(st, r.status);
        EXPECT_EQ(cb_.err_block.err_code, r.code);
        if (r.status == 0) {
            EXPECT_EQ(t.counted(), r.out);
        }
        // Bit 0x2 is expected exactly when the row fails with a code or substitutes; the two clean
        // rows must leave it clear.
        const bool flagged = r.code != 0 || r.option == 1;
        EXPECT_EQ((cb_.status_flags & 0x2) != 0, flagged);
    }
    cb_.conversion_option = 0;
    int32_t len = 0;
    // Converted lengths: two UTF-8 "é" (4 bytes) need 2 Latin-1 bytes, and two Latin-1 bytes need
    // 4 UTF-8 bytes.
    ASSERT_EQ(adu_translit_ncs_len(&cb_, varying(21, "\xC3\xA9\xC3\xA9", -1, 1).get(), &len), 0);
    EXPECT_EQ(len, 2);
    ASSERT_EQ(adu_translit_utf8_len(&cb_, varying(21, "\xE9\xE9").get(), &len), 0);
    EXPECT_EQ(len, 4);
}

// In-row values both ways. A char value loses its blanks, and a collation-8 source is copied as
// bytes. A collation-0 target refuses the utf8 routine, and a collation-7 target refuses the ncs
// routine; both fail with status 5 and 0x25001.
TEST_F(TranslitSets, InRowValuesBothWays)
{
    struct Row {
        bool utf8;
        Value source;
        int16_t target_coll;
        int32_t status;
        int32_t code;
        std::string out;
    } rows[] = {
        {true, fixed(20, "ab  "), 7, 0, 0, "ab"},
        {true, varying(21, "x\xC3\xA9", -1, 8), 7, 0, 0, "x\xC3\xA9"},  // ascii: bytes
        {true, varying(21, "a"), 0, 5, 0x25001, ""},
        {false, varying(21, "a"), 7, 5, 0x25001, ""},
    };
    for (Row &r : rows) {
        SCOPED_TRACE(r.out);
        cb_.err_block.err_code = 0;
        Value t = varying(21, "", 16, r.target_coll);
        const int32_t st = r.utf8 ? adu_translit_utf8(&cb_, r.source.get(), t.get())
                                  : adu_translit_ncs(&cb_, r.source.get(), t.get());
        EXPECT_EQ(st, r.status);
        EXPECT_EQ(cb_.err_block.err_code, r.code);
        if (r.status == 0) {
            EXPECT_EQ(t.counted(), r.out);
        }
    }
}

TEST_F(TranslitSets, NullSource)
{
    // Builds a nullable varchar by hand: a trailing byte with bit 1 set marks it null, the type id
    // is negated and the length grows by that byte.
    Value src = varying(21, "ab");
    src.bytes.push_back(1);
    src->db_datatype = -21;
    src->db_length += 1;
    // push_back may reallocate the vector, so db_data is pointed at the new storage or it would
    // dangle.
    src->db_data = src.bytes.data();
    Value t = varying(21, "", 8, 7);
    t.bytes.push_back(0);
    t->db_datatype = -21;
    t->db_length += 1;
    t->db_data = t.bytes.data();
    EXPECT_EQ(adu_translit_utf8(&cb_, src.get(), t.get()), 0);
    // Bit 1 in the result's trailing byte shows the null passed through; a non-nullable target
    // instead fails with STATUS_SEVERE and 0x29998, and the length of a null source is -1.
    EXPECT_EQ(t.bytes.back() & 1, 1);
    Value plain = varying(21, "", 8, 7);
    EXPECT_EQ(adu_translit_utf8(&cb_, src.get(), plain.get()), STATUS_SEVERE);
    EXPECT_EQ(cb_.err_block.err_code, 0x29998);
    int32_t len = 0;
    EXPECT_EQ(adu_translit_utf8_len(&cb_, src.get(), &len), 0);
    EXPECT_EQ(len, -1);
}

// The converted UTF-8 lengths show that blanks are dropped from char but the NUL of a byte value
// is kept (3 for "ab\0"). An nvarchar "é" needs 2 bytes. A long varchar (type 22) is refused with
// 0x25001.
TEST_F(TranslitSets, ConvertedLengths)
{
    struct Row {
        bool utf8;
        Value v;
        int32_t len;
    } rows[] = {
        {true, varying(21, "hello"), 5},
        {true, fixed(20, "ab   "), 2},
        {true, fixed(23, std::string("ab\0", 3)), 3},
        {true, nvarchar(u"\u00E9"), 2},
    };
    for (Row &r : rows) {
        int32_t len = 0;
        EXPECT_EQ(r.utf8 ? adu_translit_utf8_len(&cb_, r.v.get(), &len)
                         : adu_translit_ncs_len(&cb_, r.v.get(), &len),
                  0);
        EXPECT_EQ(len, r.len);
    }
    Value lv = area(22, 32, 0);
    int32_t len = 0;
    EXPECT_EQ(adu_translit_utf8_len(&cb_, lv.get(), &len), STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, 0x25001);
}

// A tab in a c value becomes a blank and adds one to c_replaced_count; 0x01 and 0xFF are left as
// they are, and no row reports removed characters.
TEST_F(TranslitSets, StrfixBlanksControlCharacters)
{
    struct Row {
        std::string in, out;
        int32_t removed;
        int32_t counted;
    } rows[] = {
        {"a\tb", "a b", 0, 1},
        {"a\x01\xFF", "a\x01\xFF", 0, 0},
        {"abc", "abc", 0, 0},
    };
    for (const Row &r : rows) {
        Value c = fixed(32, r.in);
        const int32_t before = cb_.c_replaced_count;
        // Starting at -1 shows the routine wrote removed rather than leaving it.
        int32_t removed = -1;
        EXPECT_EQ(adu_strfix_chr(&cb_, c.get(), &removed), 0);
        EXPECT_EQ(c.all(), r.out);
        EXPECT_EQ(removed, r.removed);
        EXPECT_EQ(cb_.c_replaced_count - before, r.counted);
    }
}

TEST_F(TranslitSets, StreamsLongValues)
{
    lob_host::Service host;
    // Segments of 7 carry 5 data bytes, so "abcd" plus 0xC3 fill the first and 0xA9 opens the
    // second. The converter must join the split character to give the bytes checked below.
    host.segment_length = 7;  // five data bytes a segment
    // "abcd" + e-acute (split by the first boundary) + "xyz".
    DataValue lv = host.add(22, "abcd\xC3\xA9xyz");
    lv.db_collation = 7;
    Value out = varying(21, "", 32, 7);
    ASSERT_EQ(adu_translit_utf8(&cb_, &lv, out.get()), 0);
    EXPECT_EQ(out.counted(), "abcd\xC3\xA9xyz");

    // Long to long: the put sequence ends with a flagged last segment.
    DataValue src = host.add(22, "0123456789");
    Value into = area(22, 32, 0);
    into->db_collation = 7;
    ASSERT_EQ(adu_translit_utf8(&cb_, &src, into.get()), 0);
    EXPECT_EQ(host.bytes(into.dv), "0123456789");
    ASSERT_GE(host.count(PERIPH_PUT), 2);
    uint32_t last_flags = 0;
    int32_t last_count = -1;
    // Keeps the flags and count of the last put in the log, which is the one that closes the
    // sequence.
    for (const auto &c : host.log)
        if (c.operation == PERIPH_PUT) {
            last_flags = c.seq_flags;
            last_count = c.count;
        }
    EXPECT_EQ(last_flags & PERIPH_SEQ_LAST, PERIPH_SEQ_LAST);
    // Five bytes per segment puts ten bytes in two full segments, so the flagged last put carries
    // nothing.
    EXPECT_EQ(last_count, 0);  // ten bytes fill two segments; the flagged one is empty

    // A failing get keeps the host's code and closes the sequence.
    host.failures = {{PERIPH_GET, host.count(PERIPH_GET) + 1, 5, 0x27777}};
    const int32_t closes = host.count(PERIPH_CLOSE);
    Value small = varying(21, "", 32, 7);
    EXPECT_EQ(adu_translit_utf8(&cb_, &lv, small.get()), 5);
    EXPECT_EQ(cb_.err_block.err_code, 0x27777);
    EXPECT_EQ(host.count(PERIPH_CLOSE), closes + 1);
}

// The long-value move streams character values through the converter:
// installation text in a long varchar into a UTF-8 varchar, and a UTF-8
// varchar into a long varchar of the installation's set.
TEST_F(TranslitSets, LongValueMoveConverts)
{
    // The move converts as it copies. Latin-1 "\xE9\xE8" in a long varchar becomes UTF-8 in a
    // collation-1 varchar, and UTF-8 "\xC3\xA9t\xC3\xA9" becomes Latin-1 bytes in a long varchar
    // read back from the host.
    lob_host::Service host;
    host.segment_length = 7;
    DataValue lv = host.add(22, "abcd\xE9\xE8xyz");
    Value utf8 = varying(21, "", 32, 1);
    ASSERT_EQ(adu_lvch_move(&cb_, &lv, utf8.get()), 0);
    EXPECT_EQ(utf8.counted(), "abcd\xC3\xA9\xC3\xA8xyz");

    Value into = area(22, 32, 0);
    ASSERT_EQ(adu_lvch_move(&cb_, varying(21, "\xC3\xA9t\xC3\xA9", -1, 1).get(), into.get()), 0);
    EXPECT_EQ(host.bytes(into.dv), "\xE9t\xE9");
}

}  // namespace
}  // namespace adu_test
