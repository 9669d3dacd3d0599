// lower(), upper() and initcap() of char, varchar, c, text and long varchar.

#include <gtest/gtest.h>

#include <string>

#include "adf.h"
#include "adfint.h"
#include "adustr.h"
#include "aduucore.h"
#include "cm.h"
#include "lob_host.h"
#include "string_fixture.h"

namespace adu_test {
namespace {

using Entry = int32_t (*)(AdfControlBlock *, DataValue *, DataValue *);

// Tests lower, upper and initcap on in-row fixed and varying values, on long values streamed
// through a host service, and under Latin-1 and UTF-8 installations. CaseMapping extends
// StringTest, whose cb_ control block and value builders (varying, fixed, area, nvarchar) every
// test here relies on. installation() switches the character set and rebuilds the default map, and
// TearDown puts UTF-8 and its map back so one test's choice does not carry into the next. Varying
// results are read with counted() and fixed ones with all(), so the blanks that pad a fixed target
// are part of what is compared.
class CaseMapping : public StringTest {
protected:
    void TearDown() override
    {
        // UTF-8 is restored before the base teardown so the next test starts from the installation
        // its fixture expects.
        charset("UTF8");
        // The default map is rebuilt after the switch, so block_ holds a map for the set just
        // restored.
        ASSERT_EQ(CM_setup_default_map(&block_->charset_map), OK);
        StringTest::TearDown();
    }
    void installation(const char *name)
    {
        // The map is built after charset(), from the character set just chosen.
        charset(name);
        ASSERT_EQ(CM_setup_default_map(&block_->charset_map), OK);
    }
};

// In-row values of each accepted form, in a UTF-8 installation.
TEST_F(CaseMapping, InRowForms)
{
    // Each row pairs an entry point with a source and a preset target. out is compared with the
    // whole fixed area or only the counted text, depending on the target's type.
    struct Row {
        const char *what;
        Entry entry;
        Value source;
        Value target;
        std::string out;  // the whole fixed area, or the counted text
    } rows[] = {
        {"lower varchar", adu_9strlower, varying(21, "AbC \xC3\x89"), varying(21, "", 16),
         "abc \xC3\xA9"},
        {"upper text", adu_15strupper, varying(37, "ab\xC3\xA9"), varying(37, "", 16),
         "AB\xC3\x89"},
        {"upper char maps up to the last non-blank, then pads", adu_15strupper, fixed(20, "ab  "),
         area(20, 6), "AB    "},
        {"lower c", adu_9strlower, fixed(32, "XY"), area(32, 3), "xy "},
        {"initcap varchar", adu_str_initcap, varying(21, "hello wORLD 2nd"), varying(21, "", 20),
         "Hello World 2nd"},
        {"initcap after a line feed", adu_str_initcap, varying(21, "ab\ncd"), varying(21, "", 8),
         "Ab\nCd"},
        {"empty varchar", adu_15strupper, varying(21, ""), varying(21, "", 4), ""},
    };
    for (Row &r : rows) {
        SCOPED_TRACE(r.what);
        // A zero status is required before the output is inspected, and ASSERT stops the loop at
        // the first failing row.
        ASSERT_EQ(r.entry(&cb_, r.source.get(), r.target.get()), 0);
        const int16_t t = r.target->db_datatype;
        // Types 21 and 37 are the varying targets in the rows, so only their counted bytes matter.
        // Fixed targets are compared in full, padding included; for example, "XY" into a 3-byte c
        // area gives "xy ".
        EXPECT_EQ(t == 21 || t == 37 ? r.target.counted() : r.target.all(), r.out);
    }
}

// lower() of a c value also blanks a control character.
TEST_F(CaseMapping, CResultLosesControlCharacters)
{
    // The counter is sampled first because earlier calls on cb_ may already have raised it; only
    // the increase from this one call is checked.
    const int32_t before = cb_.c_replaced_count;
    Value t = area(32, 4);
    ASSERT_EQ(adu_9strlower(&cb_, varying(21, "A\tB").get(), t.get()), 0);
    // The tab becomes a blank and the 4-byte area is padded, so "A\tB" gives "a b ".
    EXPECT_EQ(t.all(), "a b ");
    EXPECT_EQ(cb_.c_replaced_count, before + 1);
}

// A Latin-1 installation maps its own letters; a UTF-8 collation on both
// sides keeps the text UTF-8.
TEST_F(CaseMapping, InstallationSetAndUtf8Collations)
{
    // Every row runs in ISO88591, and TearDown restores UTF-8 afterwards.
    installation("ISO88591");
    struct Row {
        const char *what;
        Value source;
        int16_t target_coll;
        std::string out;
    } rows[] = {
        {"latin-1 text", varying(21, "\xE9t\xE9"), 0, "\xC9T\xC9"},
        {"utf-8 text", varying(21, "\xC3\xA9t\xC3\xA9", -1, 1), 1, "\xC3\x89T\xC3\x89"},
    };
    for (Row &r : rows) {
        SCOPED_TRACE(r.what);
        // The target is built per row with that row's collation; 0 in the first row leaves the
        // installation's Latin-1 rules in force.
        Value t = varying(21, "", 16, r.target_coll);
        ASSERT_EQ(adu_15strupper(&cb_, r.source.get(), t.get()), 0);
        EXPECT_EQ(t.counted(), r.out);
    }
}

// Covers three refusals: a target too short for the result, source types the mapping does not
// take, and invalid UTF-8 without substitution.
TEST_F(CaseMapping, FullTargetAndRefusedTypes)
{
    struct Row {
        uint16_t option;
        int32_t status;
        int32_t code;
    } rows[] = {{ADF_TRUNC_ERROR, STATUS_ERROR, 0x25010}, {ADF_TRUNC_WARN, 0, 0}};
    for (const Row &r : rows) {
        // Both truncation options are tried with a 3-byte target for six source bytes. Only
        // ADF_TRUNC_ERROR fails, and either way the first three mapped bytes are written.
        cb_.string_truncation = r.option;
        // Cleared per row because the warning row expects 0 and would otherwise see the code left
        // by the error row.
        cb_.err_block.err_code = 0;
        Value t = varying(21, "", 3);
        EXPECT_EQ(adu_15strupper(&cb_, varying(21, "abcdef").get(), t.get()), r.status);
        EXPECT_EQ(cb_.err_block.err_code, r.code);
        EXPECT_EQ(t.counted(), "ABC");
    }
    // Truncation goes back to error mode so the refused-type checks do not run under the warning
    // setting left by the loop.
    cb_.string_truncation = ADF_TRUNC_ERROR;
    // An nvarchar source and a type-23 fixed source are each refused with the same code.
    for (Value bad : {nvarchar(u"a"), fixed(23, "a")}) {
        cb_.err_block.err_code = 0;
        Value t = varying(21, "", 8);
        EXPECT_EQ(adu_9strlower(&cb_, bad.get(), t.get()), STATUS_ERROR);
        EXPECT_EQ(cb_.err_block.err_code, 0x25001);
    }
    // Invalid UTF-8 without substitution: 0x25015.
    cb_.conversion_option = 0;
    // conversion_option is 0, so the 0xFF byte after "A" makes the call fail.
    Value t = varying(21, "", 8);
    EXPECT_EQ(adu_9strlower(&cb_, varying(21, "A\xFF").get(), t.get()), STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, 0x25015);
}

// Long varchar goes segment by segment; a character split by a segment
// boundary is mapped whole.
TEST_F(CaseMapping, LongValuesStream)
{
    lob_host::Service host;
    // The segment length is set before add(), so the stored nine-byte value is cut into 7-byte
    // pieces.
    host.segment_length = 7;
    DataValue lv = host.add(22, "abcd\xC3\xA9xyz");
    // The long target is written through the host service, so its result is read back with
    // host.bytes rather than from the area.
    Value into = area(22, 32, 0);
    ASSERT_EQ(adu_15strupper(&cb_, &lv, into.get()), 0);
    EXPECT_EQ(host.bytes(into.dv), "ABCD\xC3\x89XYZ");

    // The same long source also maps into an in-row varchar with room for all nine bytes.
    Value inrow = varying(21, "", 32);
    ASSERT_EQ(adu_9strlower(&cb_, &lv, inrow.get()), 0);
    EXPECT_EQ(inrow.counted(), "abcd\xC3\xA9xyz");
}

}  // namespace
}  // namespace adu_test
