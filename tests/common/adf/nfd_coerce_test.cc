// Character text into nchar and nvarchar in both session normal forms, and
// upper/lower/initcap of national values lying at odd addresses.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "adf.h"
#include "adfint.h"
#include "adgstartup.h"
#include "adunvchr.h"
#include "aduucol.h"
#include "aduucore.h"
#include "cm.h"
#include "string_fixture.h"

namespace {

using adu_test::Value;

// Type 27 values skip a 2-byte count and use count() units; other values use every byte pair. Each
// unit is assembled low byte first.
std::u16string units_of(const Value &v)
{
    std::u16string s;
    const size_t from = v.dv.db_datatype == 27 ? 2 : 0;
    const size_t n = v.dv.db_datatype == 27 ? v.count() : v.bytes.size() / 2;
    for (size_t i = 0; i < n; ++i)
        s.push_back(
            static_cast<char16_t>(v.bytes[from + 2 * i] | (v.bytes[from + 2 * i + 1] << 8)));
    return s;
}

std::string hex(int32_t code)
{
    char s[16];
    std::snprintf(s, sizeof s, "0x%X", static_cast<unsigned>(code));
    return s;
}

class NFDNational : public adu_test::StringTest {
protected:
    void SetUp() override
    {
        StringTest::SetUp();
        // Points collation loading at the build directory before aduucolinit loads the "ducet"
        // table.
        setenv("QX_COLLATION_DIR", KPLOAD_COLLATION_BUILD_DIR, 1);
        ASSERT_EQ(aduucolinit("ducet", &table_, nullptr), 0);
        cb_.unicode_collation = table_;
        // The charset map is saved here because install() replaces it; TearDown puts it back.
        saved_map_ = block_->charset_map;
        // Fixes the process-wide normalisation flags so each test starts from the same settings;
        // TearDown resets UTF8_is_NFC.
        ADU_mo_unorm_paranoid = 0;
        ADU_mo_UTF8_is_NFC = 1;
    }
    void TearDown() override
    {
        ADU_mo_UTF8_is_NFC = 1;
        block_->charset_map = saved_map_;
        aduucolterm(&table_);
        StringTest::TearDown();
    }
    void install(const char *name)
    {
        charset(name);
        // Called after charset(), so the default map is built for the set just named.
        ASSERT_EQ(CM_setup_default_map(&block_->charset_map), OK);
    }
    // A national destination of room code units.
    static Value national(int16_t type, int32_t room)
    {
        // Type 27 needs 2 extra bytes for its count, so room 6 gives 14 bytes for nvarchar and 12
        // for nchar.
        return adu_test::area(type, type == 27 ? 2 + 2 * room : 2 * room);
    }
    UnicodeCollationTable *table_ = nullptr;
    void *saved_map_ = nullptr;
};

struct CoerceRow {
    const char *what;
    const char *charset;
    std::string text;  // varchar bytes in the installation set
    int16_t collation;
    int16_t form;  // the session's normal form
    int16_t type;  // 26 nchar, 27 nvarchar
    int32_t room;  // code units
    // In these rows, 3 expects an error, 2 a truncated value with one warning, and 1 a truncated
    // value with no warning.
    uint16_t option;
    int32_t error;  // 0: converts
    std::u16string want;
    int32_t warnings;
};

// An accented letter converts in either normal form wherever its normal form
// fits; a decomposed form longer than the room follows the truncation option.
TEST_F(NFDNational, AccentedTextIntoNationalTypes)
{
    const std::string utf8 = "b\xC3\xA9nana";
    const std::u16string nfc = u"b\u00E9nana", nfd = u"be\u0301nana";
    const CoerceRow rows[] = {
        {"latin-1, decomposed session", "ISO88591", "b\xE9nana", 0, 0, 27, 6, 3, 0, nfc, 0},
        {"latin-1, composed session", "ISO88591", "b\xE9nana", 0, 1, 26, 6, 3, 0, nfc, 0},
        {"gbk, decomposed session", "GBK", "b\xA8\xA6nana", 0, 0, 26, 6, 3, 0, nfc, 0},
        {"utf-8 collation in latin-1", "ISO88591", utf8, 1, 0, 27, 7, 3, 0, nfd, 0},
        {"utf-8, composed session", "UTF8", utf8, 0, 1, 27, 6, 3, 0, nfc, 0},
        {"utf-8, composed session, nchar", "UTF8", utf8, 0, 1, 26, 6, 3, 0, nfc, 0},
        {"utf-8, decomposed fits", "UTF8", utf8, 0, 0, 27, 7, 3, 0, nfd, 0},
        {"utf-8, decomposed fits nchar", "UTF8", utf8, 0, 0, 26, 8, 3, 0, nfd + u" ", 0},
        {"utf-8, decomposed too long, error", "UTF8", utf8, 0, 0, 27, 6, 3, 0x21082, u"", 0},
        {"utf-8, decomposed too long, nchar", "UTF8", utf8, 0, 0, 26, 6, 3, 0x21082, u"", 0},
        {"utf-8, decomposed too long, warn", "UTF8", utf8, 0, 0, 27, 6, 2, 0, u"be\u0301na\uFFFD",
         1},
        {"utf-8, decomposed too long, ignore", "UTF8", utf8, 0, 0, 26, 6, 1, 0, u"be\u0301na\uFFFD",
         0},
    };
    for (const CoerceRow &r : rows) {
        SCOPED_TRACE(r.what);
        install(r.charset);
        cb_.normal_form = r.form;
        cb_.string_truncation = r.option;
        // Warnings and the error code are cleared per row, so each row's counts are its own.
        cb_.warning_count = 0;
        cb_.err_block.err_code = 0;
        Value s = adu_test::varying(21, r.text, -1, r.collation);
        Value t = national(r.type, r.room);
        const int32_t st = adu_nvchr_coerce(&cb_, s.get(), t.get());
        // Error rows check only the status and code, not the destination's contents.
        if (r.error) {
            EXPECT_NE(st, STATUS_OK);
            EXPECT_EQ(hex(cb_.err_block.err_code), hex(r.error));
            continue;
        }
        ASSERT_EQ(st, STATUS_OK) << hex(cb_.err_block.err_code);
        EXPECT_EQ(units_of(t), r.want);
        EXPECT_EQ(cb_.warning_count, r.warnings);
    }
}

// UTF-8 text longer than the room in code units whose normal form fits:
// composed in a session that checks, or only trailing blanks beyond the room.
TEST_F(NFDNational, TextThatFitsOnlyInItsNormalForm)
{
    install("UTF8");
    // Applies to every row of this test; TearDown sets the flag back to 1.
    ADU_mo_UTF8_is_NFC = 0;
    const CoerceRow rows[] = {
        {"composes into the room", "UTF8", "be\xCC\x81nana", 0, 1, 27, 6, 3, 0, u"b\u00E9nana", 0},
        {"composes into nchar", "UTF8", "be\xCC\x81nana", 0, 1, 26, 6, 3, 0, u"b\u00E9nana", 0},
        {"trailing blanks, decomposed session", "UTF8", "b\xC3\xA9nana  ", 0, 0, 26, 7, 3, 0,
         u"be\u0301nana", 0},
        {"trailing blanks beyond the room", "UTF8", "b\xC3\xA9nana   ", 0, 1, 27, 6, 3, 0,
         u"b\u00E9nana", 0},
        {"composed still too long, error", "UTF8", "be\xCC\x81nanas", 0, 1, 27, 6, 3, 0x25010, u"",
         0},
        {"composed still too long, warn", "UTF8", "be\xCC\x81nanas", 0, 1, 27, 6, 2, 0,
         u"b\u00E9nana", 1},
        {"invalid bytes past the room", "UTF8", "be\xCC\x81nana\xC3(", 0, 1, 27, 6, 3, 0x25015, u"",
         0},
    };
    for (const CoerceRow &r : rows) {
        SCOPED_TRACE(r.what);
        cb_.normal_form = r.form;
        cb_.string_truncation = r.option;
        cb_.warning_count = 0;
        cb_.err_block.err_code = 0;
        Value s = adu_test::varying(21, r.text, -1, r.collation);
        Value t = national(r.type, r.room);
        const int32_t st = adu_nvchr_coerce(&cb_, s.get(), t.get());
        if (r.error) {
            EXPECT_NE(st, STATUS_OK);
            EXPECT_EQ(hex(cb_.err_block.err_code), hex(r.error));
            continue;
        }
        ASSERT_EQ(st, STATUS_OK) << hex(cb_.err_block.err_code);
        EXPECT_EQ(units_of(t), r.want);
        EXPECT_EQ(cb_.warning_count, r.warnings);
    }
}

// A DataValue whose bytes start at an odd address.
struct OddValue {
    // Holds one 0xEE guard byte before the value and one after it; the value starts at offset 1,
    // an odd address.
    std::vector<unsigned char> store;
    DataValue dv{};
    OddValue(int16_t type, const std::string &bytes)
    {
        store.assign(bytes.size() + 2, 0xEE);
        std::memcpy(store.data() + 1, bytes.data(), bytes.size());
        dv.db_data = store.data() + 1;
        dv.db_length = static_cast<int32_t>(bytes.size());
        dv.db_datatype = type;
    }
    std::string bytes() const
    {
        return std::string(store.begin() + 1, store.begin() + 1 + dv.db_length);
    }
};

std::string counted(std::u16string_view units, int32_t room)
{
    const uint16_t n = static_cast<uint16_t>(units.size());
    // The count is copied from the uint16_t's own bytes, so it is in host byte order.
    std::string b(reinterpret_cast<const char *>(&n), 2);
    b += adu_test::utf16(units);
    // Units beyond the count are filled with 0xEE up to room, matching the unwritten target bytes.
    b.resize(2 + 2 * static_cast<size_t>(room), '\xEE');
    return b;
}

// Case mapping reads and writes values at odd addresses in both forms.
TEST_F(NFDNational, CaseMappingAtOddAddresses)
{
    using Entry = int32_t (*)(AdfControlBlock *, DataValue *, DataValue *);
    struct Row {
        const char *what;
        Entry entry;
        int16_t form;
        int16_t source_type;
        std::u16string in;
        int16_t target_type;
        int32_t room;
        std::u16string want;
    } rows[] = {
        {"upper, composed", adu_nvchr_toupper, 1, 27, u"b\u00E9nana", 27, 8, u"B\u00C9NANA"},
        {"upper, decomposed", adu_nvchr_toupper, 0, 27, u"b\u00E9nana", 27, 8, u"BE\u0301NANA"},
        {"lower into nchar, composed", adu_nvchr_tolower, 1, 26, u"\u00C9T\u00C9", 26, 5,
         u"\u00E9t\u00E9  "},
        {"lower into nchar, decomposed", adu_nvchr_tolower, 0, 26, u"\u00C9T", 26, 5,
         u"e\u0301t  "},
        {"initcap, decomposed", adu_nvchr_totitle, 0, 27, u"\u00E9t\u00E9 x", 26, 8,
         u"E\u0301te\u0301 X "},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        cb_.normal_form = r.form;
        // Error truncation makes any result that does not fit fail the ASSERT below.
        cb_.string_truncation = ADF_TRUNC_ERROR;
        // Counted sources are given exactly their own length as room.
        const std::string src = r.source_type == 27
                                    ? counted(r.in, static_cast<int32_t>(r.in.size()))
                                    : adu_test::utf16(r.in);
        OddValue s(r.source_type, src);
        OddValue t(
            r.target_type,
            std::string(static_cast<size_t>(r.target_type == 27 ? 2 + 2 * r.room : 2 * r.room),
                        '\xEE'));
        ASSERT_EQ(r.entry(&cb_, &s.dv, &t.dv), STATUS_OK) << hex(cb_.err_block.err_code);
        const std::string want =
            r.target_type == 27 ? counted(r.want, r.room) : adu_test::utf16(r.want);
        EXPECT_EQ(adu_test::hex_of(t.bytes()), adu_test::hex_of(want));
        // The byte before the value is left alone.
        EXPECT_EQ(t.store[0], 0xEE);
    }
}

}  // namespace
