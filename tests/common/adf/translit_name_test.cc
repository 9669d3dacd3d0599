// translit() and octet_length() by character-set name.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "adf.h"
#include "adfint.h"
#include "aduucore.h"
#include "cm.h"
#include "string_fixture.h"

namespace adu_test {
namespace {

// Fixture for the by-name routines. SetUp points the control block's error text at msg_ so
// message() can search what a failing call wrote. TearDown puts the installation set back to UTF8
// and rebuilds the default map, so a test that called installation() does not leave a Latin-1 set
// behind for later tests.
class TranslitByName : public StringTest {
protected:
    void SetUp() override
    {
        StringTest::SetUp();
        // Without this buffer the routines would have nowhere to write error text, and the checks
        // on message() in the unknown-name and missing-character tests would find nothing.
        cb_.err_block.msg_buffer = msg_;
        cb_.err_block.msg_buffer_length = sizeof msg_;
    }
    void TearDown() override
    {
        // Runs whether or not installation() was called; rebuilding the map after charset() is
        // what makes the new set take effect.
        charset("UTF8");
        ASSERT_EQ(CM_setup_default_map(&block_->charset_map), OK);
        StringTest::TearDown();
    }
    void installation(const char *name)
    {
        // Changing the set alone is not enough: the default map must be rebuilt, or the one-name
        // forms keep reading the old set.
        charset(name);
        ASSERT_EQ(CM_setup_default_map(&block_->charset_map), OK);
    }
    std::string message() const
    {
        // Takes exactly msg_length bytes rather than stopping at a NUL, so it shows the text the
        // last error recorded.
        return std::string(msg_, static_cast<size_t>(cb_.err_block.msg_length));
    }
    // Every set name goes in as a varchar (type 21) operand; the rows show that case and spelling
    // vary freely ("utf8", "utf-8", "ISO88591", "latin1").
    static Value name(const char *n) { return varying(21, n); }
    // A zero-filled four-byte integer (type 30); RefusedTypes shows the length forms take no other
    // result shape.
    static Value integer() { return area(30, 4, 0); }
    static int32_t int_of(const Value &v)
    {
        int32_t n = 0;
        // memcpy avoids an unaligned read of the vector's bytes and reads the count in host byte
        // order, as the routine stored it.
        std::memcpy(&n, v.bytes.data(), 4);
        return n;
    }
    char msg_[512] = {};
};

// The byte length of text once in another set, with and without a source
// name, from each source form.
TEST_F(TranslitByName, OctetLengthBySetName)
{
    // Worked lengths: UTF-8 "\xC3\xA9" is one character, so it needs 1 byte in Latin-1 and 2 in
    // UTF-8. Named Latin-1 "\xE9\xE8" grows to 4 in UTF-8. A char value loses its trailing blanks
    // and a byte value its trailing NULs before counting, so both count 2.
    struct Row {
        const char *what;
        Value text;
        const char *target;
        const char *source;  // null: the installation's set
        int32_t length;
    } rows[] = {
        {"e-acute to latin-1", varying(21, "\xC3\xA9"), "iso88591", nullptr, 1},
        {"e-acute to utf-8", varying(21, "\xC3\xA9"), "utf8", nullptr, 2},
        {"ascii keeps its length", varying(21, "hello"), "ISO88591", nullptr, 5},
        {"named latin-1 source", varying(21, "\xE9\xE8"), "utf8", "latin1", 4},
        {"latin-1 to latin-1", varying(21, "\xE9"), "latin1", "iso88591", 1},
        {"char drops its blanks", fixed(20, "\xC3\xA9   "), "utf-8", nullptr, 2},
        {"byte drops its NUL bytes", fixed(23, std::string("ab\0\0", 4)), "utf8", nullptr, 2},
        {"byte varying", varying(24, "\xC3\xA9x"), "iso88591", nullptr, 2},
        {"empty", varying(21, ""), "utf8", nullptr, 0},
    };
    for (Row &r : rows) {
        SCOPED_TRACE(r.what);
        Value out = integer();
        Value target = name(r.target);
        int32_t st;
        // A row with a source name uses the two-name form; otherwise the one-name form takes the
        // installation's set, UTF8 here.
        if (r.source) {
            Value source = name(r.source);
            st = adu_translit_len(&cb_, r.text.get(), target.get(), source.get(), out.get());
        } else {
            st = adu_translit_len1(&cb_, r.text.get(), target.get(), out.get());
        }
        EXPECT_EQ(st, 0);
        EXPECT_EQ(int_of(out), r.length);
    }
}

// Converts and compares the counted result. A same-set pair passes its bytes through unchanged.
// Char (20) and c (32) values lose trailing blanks. A byte value (23) loses its trailing NUL
// before its UTF-8 "\xC3\xA9" becomes the single Latin-1 byte 0xE9.
TEST_F(TranslitByName, TranslitBySetName)
{
    struct Row {
        const char *what;
        Value text;
        const char *target;
        const char *source;
        std::string out;
    } rows[] = {
        {"utf-8 to latin-1", varying(21, "a\xC3\xA9"), "iso88591", nullptr, "a\xE9"},
        {"latin-1 to utf-8", varying(24, "\xE9z"), "utf8", "latin1", "\xC3\xA9z"},
        {"latin-1 to latin-1", varying(21, "\xE9"), "latin1", "ISO88591", "\xE9"},
        {"utf-8 to utf-8", varying(37, "\xE2\x82\xAC"), "utf8", "utf8", "\xE2\x82\xAC"},
        {"char without its blanks", fixed(20, "ab  "), "utf8", nullptr, "ab"},
        {"c without its blanks", fixed(32, "ab  "), "utf8", nullptr, "ab"},
        {"byte without NUL bytes", fixed(23, std::string("\xC3\xA9\0", 3)), "latin1", nullptr,
         "\xE9"},
    };
    for (Row &r : rows) {
        SCOPED_TRACE(r.what);
        // A byte varchar (type 24) with room for 16 bytes, more than any row produces, so
        // truncation never enters these rows.
        Value out = varying(24, "", 16);
        Value target = name(r.target);
        int32_t st;
        if (r.source) {
            Value source = name(r.source);
            st = adu_translit(&cb_, r.text.get(), target.get(), source.get(), out.get());
        } else {
            st = adu_translit1(&cb_, r.text.get(), target.get(), out.get());
        }
        ASSERT_EQ(st, 0);
        EXPECT_EQ(out.counted(), r.out);
    }
}

// Under a Latin-1 installation the one-name form reads the installation's
// set.
TEST_F(TranslitByName, InstallationSetIsTheDefaultSource)
{
    // With a Latin-1 installation the same one-name call reads 0xE9 as one character, so it
    // becomes two UTF-8 bytes, and "\xE9\xE9" counts 4.
    installation("ISO88591");
    Value out = varying(24, "", 8);
    ASSERT_EQ(adu_translit1(&cb_, varying(21, "\xE9").get(), name("utf8").get(), out.get()), 0);
    EXPECT_EQ(out.counted(), "\xC3\xA9");
    Value len = integer();
    ASSERT_EQ(adu_translit_len1(&cb_, varying(21, "\xE9\xE9").get(), name("utf8").get(), len.get()),
              0);
    EXPECT_EQ(int_of(len), 4);
}

// Each unknown name, whether target or source, fails both the string and the length routine with
// 0x22059, and the message carries the name as given. A path-like name is treated like any other
// unknown name.
TEST_F(TranslitByName, UnknownSetNameIsNamed)
{
    struct Row {
        const char *target;
        const char *source;
        const char *named;
    } rows[] = {
        {"klingon", nullptr, "klingon"},
        {"utf8", "klingon2", "klingon2"},
        {"latin1", "../etc/x", "../etc/x"},
        {"", nullptr, ""},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.named);
        for (bool length : {false, true}) {
            // Cleared before every call so a code left by the previous call cannot satisfy the
            // check.
            cb_.err_block.err_code = 0;
            Value out = length ? integer() : varying(24, "", 8);
            Value target = name(r.target);
            Value source = r.source ? name(r.source) : Value{};
            // When the row has no source, the two-name routines get a null source pointer, so the
            // failure here comes from the target name alone.
            DataValue *src = r.source ? source.get() : nullptr;
            const int32_t st =
                length
                    ? adu_translit_len(&cb_, varying(21, "a").get(), target.get(), src, out.get())
                    : adu_translit(&cb_, varying(21, "a").get(), target.get(), src, out.get());
            EXPECT_NE(st, 0);
            EXPECT_EQ(cb_.err_block.err_code, 0x22059);
            // The empty name is skipped because find("") always succeeds and would prove nothing.
            if (*r.named) {
                EXPECT_NE(message().find(r.named), std::string::npos) << message();
            }
        }
    }
}

// The one-name form refuses with STATUS_ERROR and 0x25001 an nvarchar source, a long varchar
// source (type 22), a plain varchar result (21 instead of byte varchar 24) and a nullable source.
TEST_F(TranslitByName, RefusedTypes)
{
    struct Row {
        const char *what;
        Value text;
        Value result;
    } rows[] = {
        {"nvarchar source", nvarchar(u"a"), varying(24, "", 8)},
        {"long varchar source", area(22, 32, 0), varying(24, "", 8)},
        {"varchar result", varying(21, "a"), varying(21, "", 8)},
        {"nullable source",
         [] {
             Value v = varying(21, "a");
             // Only the type id is negated; no null byte is appended to the value.
             v->db_datatype = -21;
             return v;
         }(),
         varying(24, "", 8)},
    };
    for (Row &r : rows) {
        SCOPED_TRACE(r.what);
        cb_.err_block.err_code = 0;
        EXPECT_EQ(adu_translit1(&cb_, r.text.get(), name("utf8").get(), r.result.get()),
                  STATUS_ERROR);
        EXPECT_EQ(cb_.err_block.err_code, 0x25001);
    }
    // The length must go into a four-byte integer.
    for (Value result : {area(30, 2, 0), varying(24, "", 8)}) {
        cb_.err_block.err_code = 0;
        EXPECT_EQ(adu_translit_len1(&cb_, varying(21, "a").get(), name("utf8").get(), result.get()),
                  STATUS_ERROR);
        EXPECT_EQ(cb_.err_block.err_code, 0x25001);
    }
}

// A character the target set lacks: an error naming its code point, or a
// substitute and the flag when the session substitutes.
TEST_F(TranslitByName, CharacterMissingFromTheTarget)
{
    // The euro sign (U+20AC) has no Latin-1 byte. With conversion_option 0 the call fails with
    // 0x25016, names the code point and still raises bit 0x2. With option 1 it writes '?', raises
    // the same bit and counts one warning.
    const std::string euro = "a\xE2\x82\xAC";
    cb_.conversion_option = 0;
    Value out = varying(24, "", 8);
    EXPECT_EQ(adu_translit1(&cb_, varying(21, euro).get(), name("latin1").get(), out.get()),
              STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, 0x25016);
    EXPECT_NE(message().find("0x20AC"), std::string::npos) << message();  // U+20AC
    EXPECT_EQ(cb_.status_flags & 0x2, 0x2);

    // Clearing the flags first shows that the substituting call raises bit 0x2 itself.
    cb_.status_flags = 0;
    cb_.conversion_option = 1;
    const int32_t warnings = cb_.warning_count;
    Value sub = varying(24, "", 8);
    ASSERT_EQ(adu_translit1(&cb_, varying(21, euro).get(), name("latin1").get(), sub.get()), 0);
    EXPECT_EQ(sub.counted(), "a?");
    EXPECT_EQ(cb_.status_flags & 0x2, 0x2);
    EXPECT_EQ(cb_.warning_count, warnings + 1);

    // Invalid UTF-8: 0x25015 with its bytes.
    cb_.conversion_option = 0;
    Value bad = varying(24, "", 8);
    // 0xFF never occurs in UTF-8, so this source is malformed rather than merely unrepresentable.
    EXPECT_EQ(adu_translit1(&cb_, varying(21, "a\xFF").get(), name("latin1").get(), bad.get()),
              STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, 0x25015);
}

// The target holds 3 bytes. "ééxyz" is 5 Latin-1 bytes, so only "\xE9\xE9x" fits. Each option
// still leaves those three bytes written. Error returns STATUS_ERROR with 0x25010, warn adds one
// warning and succeeds, and ignore succeeds silently.
TEST_F(TranslitByName, FullResultFollowsTheTruncationOption)
{
    struct Row {
        uint16_t option;
        int32_t status;
        int32_t code;
        int32_t warnings;
    } rows[] = {
        {ADF_TRUNC_ERROR, STATUS_ERROR, 0x25010, 0},
        {ADF_TRUNC_WARN, 0, 0, 1},
        {ADF_TRUNC_IGNORE, 0, 0, 0},
    };
    for (const Row &r : rows) {
        cb_.string_truncation = r.option;
        cb_.err_block.err_code = 0;
        const int32_t warnings = cb_.warning_count;
        Value out = varying(24, "", 3);
        EXPECT_EQ(adu_translit1(&cb_, varying(21, "\xC3\xA9\xC3\xA9xyz").get(),
                                name("latin1").get(), out.get()),
                  r.status);
        EXPECT_EQ(cb_.err_block.err_code, r.code);
        EXPECT_EQ(cb_.warning_count - warnings, r.warnings);
        EXPECT_EQ(out.counted(), "\xE9\xE9x");
    }
    // A count has no target to fill.
    cb_.string_truncation = ADF_TRUNC_ERROR;
    Value len = integer();
    // Even under the error option a 300-character count is returned whole, since nothing is
    // written that could be cut.
    ASSERT_EQ(adu_translit_len1(&cb_, varying(21, std::string(300, 'x')).get(),
                                name("latin1").get(), len.get()),
              0);
    EXPECT_EQ(int_of(len), 300);
}

}  // namespace
}  // namespace adu_test
