// National-character hub: coercion by the pair of types, the nchar and
// nvarchar comparison, the length and flag forms, varbyte with a length and
// the character-set map slot.
#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "adgstartup.h"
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

// Fixed value of type 26 with an optional collation id, which is passed through to fixed().
Value nchar(std::u16string_view units, int16_t collation = 0)
{
    return fixed(26, utf16(units), collation);
}

// nvarchar value whose collation id is set after it is built, for the collation comparisons.
Value nvc(std::u16string_view units, int16_t collation)
{
    Value v = nvarchar(units);
    v->db_collation = collation;
    return v;
}

// One-byte value of type 38, 1 for true and 0 for false, used as the flag operand.
Value boolean(bool b) { return fixed(38, std::string(1, b ? '\1' : '\0')); }

// Four-byte host-order integer of type 30, used as a length or as a flag of the wrong type.
Value integer4(int32_t n) { return fixed(30, std::string(reinterpret_cast<const char *>(&n), 4)); }

class NvchrHubTest : public adu_test::StringTest {
protected:
    void SetUp() override
    {
        StringTest::SetUp();
        // Saved so that tests calling use_map leave the session's map as they found it.
        saved_map_ = block_->charset_map;
    }
    void TearDown() override
    {
        block_->charset_map = saved_map_;
        // Only tests that called use_ducet have a table to free.
        if (table_ != nullptr) aduucolterm(&table_);
        StringTest::TearDown();
    }
    // The installation set's own map, after charset().
    void use_map() { ASSERT_EQ(CM_setup_default_map(&block_->charset_map), OK); }
    // Points the collation directory at the build's tables and installs the "ducet" table in the
    // control block; the collation-id comparison test needs it for id 1 to sort 'a' before 'B'.
    void use_ducet()
    {
        setenv("QX_COLLATION_DIR", KPLOAD_COLLATION_BUILD_DIR, 1);
        ASSERT_EQ(aduucolinit("ducet", &table_, nullptr), 0);
        cb_.unicode_collation = table_;
    }
    void *saved_map_ = nullptr;
    // Stays null until use_ducet loads a table.
    UnicodeCollationTable *table_ = nullptr;
    // "-1", "0", "1", ... or the error code in hex.
    std::string compare(Value a, Value b)
    {
        // r starts at 99, so a result the routine never wrote would show as "99".
        int32_t r = 99;
        // On failure the string is the error code, so a case expecting an ordering fails visibly
        // with the code instead.
        if (adu_nvchrcomp(&cb_, a.get(), b.get(), &r) != STATUS_OK) return hex(err());
        return std::to_string(r);
    }
    // Last error code the routines left in the control block.
    int32_t err() const { return cb_.err_block.err_code; }
    static std::string hex(int32_t code)
    {
        char s[16];
        // Formats as "0x" and uppercase hex digits; expected codes are written the same way, e.g.
        // 0x25081.
        std::snprintf(s, sizeof s, "0x%X", static_cast<unsigned>(code));
        return s;
    }
};

TEST_F(NvchrHubTest, CompareByCodeUnit)
{
    struct Case {
        Value a, b;
        const char *expect;
    } cases[] = {
        {nvarchar(u"ab"), nvarchar(u"ab  "), "0"},
        {nvarchar(u"ab  "), nvarchar(u"ab"), "0"},
        // An extra non-blank unit makes the longer value greater, even a
        // unit below the blank.
        {nvarchar(u"ab"), nvarchar(u"ab\t"), "-1"},
        {nvarchar(u"ab\t"), nvarchar(u"ab"), "1"},
        {nvarchar(u"ab"), nvarchar(u"ac"), "-1"},
        {nvarchar(u""), nvarchar(u""), "0"},
        // Units compare as numbers, not as their little-endian bytes.
        {nvarchar(u"\u0201"), nvarchar(u"\u0102"), "1"},
        {nvarchar(u"a\u8000"), nvarchar(u"a\u00ff"), "1"},
        // nchar: a prefix gives the difference of the unit counts.
        {nchar(u"ab "), nchar(u"ab"), "1"},
        {nchar(u"ab"), nchar(u"ab  "), "-2"},
        {nchar(u"ab"), nchar(u"ab"), "0"},
        {nchar(u"b"), nchar(u"ab"), "1"},
        // Collation ids without Unicode rules compare by unit.
        {nvc(u"B", 7), nvc(u"a", 8), "-1"},
        {nvc(u"B", -1), nvc(u"a", 9), "-1"},
        // Mixed or foreign pairs.
        {nchar(u"ab"), nvarchar(u"ab"), "0x25081"},
        {nvarchar(u"ab"), varying(21, "ab"), "0x25081"},
    };
    for (auto &c : cases) EXPECT_EQ(compare(c.a, c.b), c.expect) << c.a.all() << " / " << c.b.all();
}

// Long values: the first differing unit decides wherever it lies (inside or
// at the edge of a wide block, in the short tail), and a later difference
// the other way does not count; a difference only in a unit's high byte is
// found as well as one in its low byte.
TEST_F(NvchrHubTest, CompareLongValuesByFirstDifferingUnit)
{
    // Worked rows: at 3 base holds 'e' (0x65) and other gets 0x161, whose low byte 0x61 is smaller
    // but whose value is larger, so other is greater and the answer is "-1"; at 7, 'i' (0x69)
    // becomes 0x169, differing only in the high byte.
    struct Case {
        int at;         // unit changed in the second operand
        char16_t unit;  // its new value
        const char *expect;
    } cases[] = {
        {0, u'a' - 1, "1"},    {3, u'\u0161', "-1"}, {7, u'\u0169', "-1"},
        {8, u'\u0001', "1"},   {15, u'z', "-1"},     {16, u'\u0061', "1"},
        {20, u'\uffff', "-1"}, {20, u'\u0000', "1"}, {-1, 0, "0"},
    };
    // base is the 21 units 'b' through 'v', so index 20 is the last unit, and every change below
    // it leaves room for a later opposite difference.
    std::u16string base;
    for (int i = 0; i < 21; ++i) base += static_cast<char16_t>(u'b' + i);
    for (const Case &c : cases) {
        std::u16string other = base;
        // An at of -1 leaves other equal to base, giving "0"; on the next line an expected "1"
        // sets the tail to 0xffff, and "-1", whose first character is '-', sets it to 0x0000.
        if (c.at >= 0) other[static_cast<size_t>(c.at)] = c.unit;
        // A later unit differing the opposite way must not decide.
        if (c.at >= 0 && c.at < 20) other[20] = c.expect[0] == '1' ? u'\uffff' : u'\u0000';
        SCOPED_TRACE(c.at);
        EXPECT_EQ(compare(nvarchar(base), nvarchar(other)), c.expect);
        // The same pair is compared as nchar too; both hold 21 units, so the count difference
        // never decides.
        EXPECT_EQ(compare(nchar(base), nchar(other)), c.expect);
    }
}

TEST_F(NvchrHubTest, CompareRejectsCountBeyondValue)
{
    Value bad = nvarchar(u"ab");
    const uint16_t n = 40;
    // The leading two-byte count is overwritten with 40 while only two units are stored; either
    // operand position gives 0x21014.
    std::memcpy(bad.bytes.data(), &n, 2);
    EXPECT_EQ(compare(bad, nvarchar(u"ab")), "0x21014");
    EXPECT_EQ(compare(nvarchar(u"ab"), bad), "0x21014");
}

TEST_F(NvchrHubTest, CompareUnderCollationUsesFirstOperandsId)
{
    use_ducet();
    // By code unit 'B' (0x42) sorts before 'a' (0x61); under the Unicode
    // collation 'a' comes first.
    EXPECT_EQ(compare(nvc(u"B", 0), nvc(u"a", 0)), "-1");
    // Id 0 kept the code-unit order above even with the table loaded; id 1 on the first operand
    // switches to the Unicode order, so 'B' against 'a' is positive.
    int32_t r = 0;
    Value b1 = nvc(u"B", 1), a0 = nvc(u"a", 0);
    ASSERT_EQ(adu_nvchrcomp(&cb_, b1.get(), a0.get(), &r), STATUS_OK) << hex(err());
    EXPECT_GT(r, 0);
    // Second operand with collation, first with none (-1 read as unicode).
    Value bn = nvc(u"B", -1), a2 = nvc(u"a", 2);
    ASSERT_EQ(adu_nvchrcomp(&cb_, bn.get(), a2.get(), &r), STATUS_OK) << hex(err());
    EXPECT_GT(r, 0);
    // Trailing blanks are ignored under collation too.
    Value x = nvc(u"ab  ", 1), y = nvc(u"ab", 1);
    ASSERT_EQ(adu_nvchrcomp(&cb_, x.get(), y.get(), &r), STATUS_OK) << hex(err());
    EXPECT_EQ(r, 0);
}

// One coercion row: truncation option and session flags are installed before the call, error is
// the expected code or 0, and warnings the expected warning_count.
struct CoerceCase {
    const char *name;
    Value source, result;
    uint16_t truncation;
    uint32_t session_flags;
    int32_t error;      // 0: success
    std::string bytes;  // expected value bytes after a varying count, or whole fixed
    int32_t warnings;   // warning_count afterwards
};

TEST_F(NvchrHubTest, CoercionByPairOfTypes)
{
    charset("ISO88591");
    use_map();
    use_ducet();
    // Worked rows: "ab   " fits area(27, 6) once its trailing blanks go, but "abc" needs six bytes
    // after the two-byte count and fails with 0x25010 under option 3; under option 2 the same
    // value cut into area(26, 4) gives "ab" and one warning; session flag 0x20000 keeps the blanks
    // of nchar "ab   ".
    CoerceCase cases[] = {
        {"nchar to nvarchar drops blanks", nchar(u"ab   "), area(27, 12), 3, 0, 0, utf16(u"ab"), 0},
        {"nchar to nvarchar keeps all units", nchar(u"ab   "), area(27, 12), 3, 0x20000, 0,
         utf16(u"ab   "), 0},
        {"nvarchar cut under option 3", nvarchar(u"abc"), area(27, 6), 3, 0, 0x25010, "", 0},
        {"nvarchar blanks dropped to fit", nvarchar(u"ab   "), area(27, 6), 3, 0, 0, utf16(u"ab"),
         0},
        {"nvarchar cut under option 2", nvarchar(u"abc"), area(26, 4), 2, 0, 0, utf16(u"ab"), 1},
        {"nvarchar into wider nchar", nvarchar(u"a"), area(26, 6), 3, 0, 0, utf16(u"a  "), 0},
        {"odd byte varying", varying(24, "abc"), area(26, 4), 3, 0, 0x21085, "", 0},
        {"odd byte", fixed(23, "abc"), area(26, 4), 3, 0, 0x21085, "", 0},
        {"byte keeps whole units", fixed(23, std::string("A\0\0\0", 4)), area(27, 6), 3, 0, 0,
         utf16(u"A"), 0},
        {"byte varying as units", varying(24, std::string("a\0b\0", 4)), area(27, 6), 3, 0, 0,
         utf16(u"ab"), 0},
        {"boolean has no national form", boolean(true), area(27, 10), 3, 0, 0x25081, "", 0},
        {"no national type", integer4(5), area(21, 10), 3, 0, 0x25081, "", 0},
        {"varchar to nvarchar", varying(21, "ab\xe9"), area(27, 10), 3, 0, 0, utf16(u"ab\u00e9"),
         0},
        {"char to nchar", fixed(20, "ab"), area(26, 6), 3, 0, 0, utf16(u"ab "), 0},
        {"nvarchar to varchar", nvarchar(u"ab\u00e9"), area(21, 10), 3, 0, 0, "ab\xe9", 0},
        {"nvarchar unmappable", nvarchar(u"a\u4e00"), area(21, 10), 3, 0, 0x25016, "", 0},
        {"nvarchar to byte varying", nvarchar(u"ab"), area(24, 10), 3, 0, 0,
         std::string("a\0b\0", 4), 0},
        {"nvarchar to uuid, text too long", nvarchar(std::u16string(40, u'a')), area(55, 16), 3, 0,
         0x29999, "", 0},
        {"negative type id", nvarchar(u"ab"), area(-27, 10), 3, 0, 0x25081, "", 0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        cb_.string_truncation = c.truncation;
        cb_.session_flags = c.session_flags;
        cb_.warning_count = 0;
        cb_.err_block.err_code = 0;
        // db_prec is preset to 7, so the later check shows the routine sets the result's precision
        // to 0.
        c.result->db_prec = 7;
        const int32_t st = adu_nvchr_coerce(&cb_, c.source.get(), c.result.get());
        if (c.error != 0) {
            EXPECT_NE(st, STATUS_OK);
            // Error rows compare only the code, in hex, and skip the value checks.
            EXPECT_EQ(hex(err()), hex(c.error));
            continue;
        }
        ASSERT_EQ(st, STATUS_OK) << hex(err());
        EXPECT_EQ(c.result->db_prec, 0);
        const int16_t t = c.result->db_datatype;
        // Fixed results compare their whole area, type 27 its counted units after the two-byte
        // count, and the rest go through counted().
        if (t == 26 || t == 20)
            EXPECT_EQ(c.result.all(), c.bytes);
        else if (t == 27)
            EXPECT_EQ(std::string(c.result.bytes.begin() + 2,
                                  c.result.bytes.begin() + 2 + 2 * c.result.count()),
                      c.bytes);
        else
            EXPECT_EQ(c.result.counted(), c.bytes);
        EXPECT_EQ(cb_.warning_count, c.warnings);
    }
    cb_.session_flags = 0;
}

TEST_F(NvchrHubTest, RoutesToOtherFamilies)
{
    // The text form of a money value comes from the money family; the uuid
    // and address parsers are reached through a text work value.
    Value money = fixed(5, std::string(8, '\0'));
    Value r = area(27, 40);
    // Only the status is checked for the money source.
    EXPECT_EQ(adu_nvchr_coerce(&cb_, money.get(), r.get()), STATUS_OK) << hex(err());
    // The map is installed before the text work values that the uuid and address parsers read.
    use_map();
    Value text = nvarchar(u"12345678-1234-1234-1234-123456789abc");
    Value u = area(55, 16);
    ASSERT_EQ(adu_nvchr_coerce(&cb_, text.get(), u.get()), STATUS_OK) << hex(err());
    // The hex digits of the 36-character text become 16 bytes in order, with the hyphens dropped.
    EXPECT_EQ(u.all(),
              std::string("\x12\x34\x56\x78\x12\x34\x12\x34\x12\x34\x12\x34\x56\x78\x9a\xbc", 16));
    Value address = nvarchar(u"::ffff:1.2.3.4");
    Value v4 = area(66, 4);
    ASSERT_EQ(adu_nvchr_coerce(&cb_, address.get(), v4.get()), STATUS_OK) << hex(err());
    EXPECT_EQ(v4.all(), "\x01\x02\x03\x04");
    // A text the parser refuses gives the parser's own error.
    Value bad = nvarchar(u"1.2.3");
    EXPECT_NE(adu_nvchr_coerce(&cb_, bad.get(), v4.get()), STATUS_OK);
    EXPECT_EQ(hex(err()), "0x25008");
}

TEST_F(NvchrHubTest, LengthAndFlagFormsRestoreTheOption)
{
    struct Case {
        const char *name;
        int form;  // 2: length, 3: length and flag
        Value flag;
        int32_t error;
        int32_t warnings;
    } cases[] = {
        {"length form cuts silently", 2, boolean(true), 0, 0},
        {"flag false cuts with a warning", 3, boolean(false), 0, 1},
        {"flag true fails", 3, boolean(true), 0x25010, 0},
        {"flag of another type", 3, integer4(1), 0x29999, 0},
    };
    Value length = integer4(2);
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from ADF_TRUNC_ERROR and must find it again after the call, on the
        // error rows too.
        cb_.string_truncation = ADF_TRUNC_ERROR;
        cb_.warning_count = 0;
        cb_.char_trunc_count = 0;
        // "abc" is cut to a length of 2 units into an area of 6 bytes; form 2 never reads the
        // flag.
        Value src = nvarchar(u"abc"), r = area(27, 6);
        const int32_t st =
            c.form == 2 ? adu_nvchr_2args(&cb_, src.get(), length.get(), r.get())
                        : adu_nvchr_3args(&cb_, src.get(), length.get(), c.flag.get(), r.get());
        EXPECT_EQ(cb_.string_truncation, ADF_TRUNC_ERROR);
        if (c.error) {
            EXPECT_EQ(hex(err()), hex(c.error));
            continue;
        }
        ASSERT_EQ(st, STATUS_OK) << hex(err());
        // After the cut the count is 2, and bytes 2 to 5 hold "ab".
        EXPECT_EQ(r.count(), 2);
        EXPECT_EQ(r.all().substr(2, 4), utf16(u"ab"));
        EXPECT_EQ(cb_.warning_count, c.warnings);
        // A warned cut raises both warning_count and char_trunc_count by one, and the silent cut
        // moves neither.
        EXPECT_EQ(cb_.char_trunc_count, c.warnings);
    }
}

TEST_F(NvchrHubTest, ExportDescription)
{
    // A 22-byte nvarchar area is described for export as type 21 with the same length, and the
    // preset db_prec of 5 is cleared; an nchar area fails with 0x25081.
    Value v = area(27, 22);
    DataValue ev{};
    ev.db_prec = 5;
    ASSERT_EQ(adu_nvchr_dbtoev(&cb_, v.get(), &ev), STATUS_OK);
    EXPECT_EQ(ev.db_datatype, 21);
    EXPECT_EQ(ev.db_length, 22);
    EXPECT_EQ(ev.db_prec, 0);
    Value n = area(26, 20);
    EXPECT_NE(adu_nvchr_dbtoev(&cb_, n.get(), &ev), STATUS_OK);
    EXPECT_EQ(hex(err()), "0x25081");
}

TEST_F(NvchrHubTest, VarbyteWithLength)
{
    struct Case {
        const char *name;
        Value value;
        int form;
        bool flag;
        int32_t error;
        std::string bytes;
        int32_t warnings;
    } cases[] = {
        {"cut silently", varying(21, "abcdef"), 2, false, 0, "abc", 0},
        {"cut with a warning", varying(21, "abcdef"), 3, false, 0, "abc", 1},
        {"cut fails", varying(21, "abcdef"), 3, true, 0x21082, "", 0},
        {"fits", fixed(20, "ab"), 3, true, 0, "ab", 0},
        {"national value", nvarchar(u"a"), 2, false, 0, std::string("a\0", 2), 0},
    };
    // Length 3 with area(24, 5): "abcdef" becomes "abc", silently in form 2, with one warning when
    // the flag is false, and with 0x21082 when it is true; "ab" fits, so a true flag does not
    // fail; nvarchar "a" gives its stored bytes "a\0".
    Value length = integer4(3);
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        cb_.string_truncation = ADF_TRUNC_ERROR;
        cb_.warning_count = 0;
        Value r = area(24, 5), flag = boolean(c.flag);
        const int32_t st =
            c.form == 2 ? adu_varbyte_2arg(&cb_, c.value.get(), length.get(), r.get())
                        : adu_varbyte_3arg(&cb_, c.value.get(), length.get(), flag.get(), r.get());
        // The routines leave ADF_TRUNC_ERROR in place whether they succeed or fail.
        EXPECT_EQ(cb_.string_truncation, ADF_TRUNC_ERROR);
        if (c.error) {
            EXPECT_NE(st, STATUS_OK);
            EXPECT_EQ(hex(err()), hex(c.error));
            continue;
        }
        ASSERT_EQ(st, STATUS_OK) << hex(err());
        EXPECT_EQ(r.counted(), c.bytes);
        EXPECT_EQ(cb_.warning_count, c.warnings);
    }
    // A flag of type 30 instead of a boolean fails with 0x29999 and leaves the option unchanged.
    Value v = varying(21, "abc"), r = area(24, 5), notbool = integer4(0);
    EXPECT_NE(adu_varbyte_3arg(&cb_, v.get(), length.get(), notbool.get(), r.get()), STATUS_OK);
    EXPECT_EQ(hex(err()), "0x29999");
    EXPECT_EQ(cb_.string_truncation, ADF_TRUNC_ERROR);
}

TEST_F(NvchrHubTest, CharacterSetMapSlot)
{
    // atomic_ref reads and writes the process-wide map slot in place; installed is kept so the
    // slot can be put back at the end.
    std::atomic_ref<void *> slot(Adf_globs->charset_map);
    void *const installed = slot.load();
    // readmap fills the slot and deletemap empties it; an unknown map name fails and leaves the
    // slot empty.
    EXPECT_EQ(adu_readmap("default"), STATUS_OK);
    EXPECT_NE(slot.load(), nullptr);
    EXPECT_EQ(adu_deletemap(), STATUS_OK);
    EXPECT_EQ(slot.load(), nullptr);
    EXPECT_EQ(adu_readmap("no such map"), STATUS_ERROR);
    EXPECT_EQ(slot.load(), nullptr);

    // Two sessions that find the slot empty leave one map in it.
    for (int round = 0; round < 50; ++round) {
        // Each round starts from an empty slot, so both threads race to fill it.
        ASSERT_EQ(adu_deletemap(), STATUS_OK);
        std::thread a([] { EXPECT_EQ(adu_readmap("default"), STATUS_OK); });
        std::thread b([] { EXPECT_EQ(adu_readmap("default"), STATUS_OK); });
        a.join();
        b.join();
        EXPECT_NE(slot.load(), nullptr);
    }
    // Load against unload: the slot ends empty or holding a map.
    std::thread loader([] {
        for (int i = 0; i < 200; ++i) EXPECT_EQ(adu_readmap("default"), STATUS_OK);
    });
    std::thread unloader([] {
        for (int i = 0; i < 200; ++i) EXPECT_EQ(adu_deletemap(), STATUS_OK);
    });
    loader.join();
    unloader.join();
    // A final load leaves a map, which is deleted before the saved pointer is stored back.
    EXPECT_EQ(adu_readmap("default"), STATUS_OK);
    EXPECT_NE(slot.load(), nullptr);
    ASSERT_EQ(adu_deletemap(), STATUS_OK);
    // The slot gets back the map it held before the test.
    slot.store(installed);
}

}  // namespace
