// The string move: fit, cut, copy and finish by destination type, under
// each truncation option and in each installation character set.
#include <gtest/gtest.h>

#include <string>

#include "adustr.h"
#include "string_fixture.h"

namespace {

using namespace adu_test;
using namespace std::string_literals;

// The bytes of a varying area: count, data, zero fill up to capacity.
std::string vch(const std::string &data, size_t capacity)
{
    // The count is written low byte first, then the data, then zero fill; vch("ab", 4) is 02 00
    // 'a' 'b' 00 00.
    std::string s;
    s.push_back(static_cast<char>(data.size() & 0xFF));
    s.push_back(static_cast<char>(data.size() >> 8));
    s += data;
    s.resize(2 + capacity, '\0');
    return s;
}

// The expected change in each control-block counter across one move, in the order warnings, c
// replacements, text replacements, character cuts, byte cuts; {} expects no change at all.
struct Counters {
    int32_t warnings, c_replaced, text_replaced;
    uint64_t char_trunc, byte_trunc;
};

// One row of the move table; expected is compared with the whole destination, so any byte the move
// must not write has to stay 0xEE from area.
struct MoveCase {
    const char *what;
    std::string source;
    int16_t source_type;
    int16_t dest_type;
    int32_t dest_length;  // db_length, count included
    int16_t collation;
    uint16_t option;
    int32_t code;          // 0: success
    std::string expected;  // the whole destination area afterwards
    Counters delta;
};

class MoveTest : public StringTest {
protected:
    // Fills the destination with 0xEE, applies the row's collation and option, and measures every
    // counter as a difference from a copy taken just before the call, so counts left by earlier
    // rows or earlier character sets do not matter.
    void run(const MoveCase &c, const char *cs)
    {
        SCOPED_TRACE(std::string(c.what) + " in " + cs);
        Value dest = area(c.dest_type, c.dest_length);
        dest->db_collation = c.collation;
        cb_.string_truncation = c.option;
        // Cleared so a code left by an earlier row cannot be taken for this row's code.
        cb_.err_block.err_code = 0;
        const AdfControlBlock before = cb_;
        const int32_t status =
            adu_movestring(&cb_, c.source.data(), static_cast<int32_t>(c.source.size()),
                           c.source_type, dest.get());
        // Failing rows expect the destination still 0xEE-filled, as kUntouched3 shows, so a move
        // that writes before failing is caught.
        if (c.code == 0) {
            EXPECT_EQ(status, STATUS_OK);
            EXPECT_EQ(cb_.err_block.err_code, 0);
        } else {
            EXPECT_EQ(status, STATUS_ERROR);
            EXPECT_EQ(cb_.err_block.err_code, c.code);
        }
        EXPECT_EQ(dest.all(), c.expected);
        EXPECT_EQ(cb_.warning_count - before.warning_count, c.delta.warnings);
        EXPECT_EQ(cb_.c_replaced_count - before.c_replaced_count, c.delta.c_replaced);
        EXPECT_EQ(cb_.text_replaced_count - before.text_replaced_count, c.delta.text_replaced);
        EXPECT_EQ(cb_.char_trunc_count - before.char_trunc_count, c.delta.char_trunc);
        EXPECT_EQ(cb_.byte_trunc_count - before.byte_trunc_count, c.delta.byte_trunc);
    }
};

// A three-byte area the move has not written.
const std::string kUntouched3(3, '\xEE');

// Cases that hold alike in every installation character set.
const MoveCase kEverywhere[] = {
    {"cut significant, option 3", "abcd", 0, 20, 3, 0, 3, 0x21082, kUntouched3, {}},
    {"cut significant, option 2", "abcd", 0, 20, 3, 0, 2, 0, "abc", {1, 0, 0, 1, 0}},
    {"cut significant, option 1", "abcd", 0, 20, 3, 0, 1, 0, "abc", {}},
    {"option 0 acts as warn", "abcd", 0, 20, 3, 0, 0, 0, "abc", {1, 0, 0, 1, 0}},
    {"cut blanks only", "abc   ", 0, 20, 3, 0, 3, 0, "abc", {}},
    {"char pads with blanks", "ab", 21, 20, 5, 0, 3, 0, "ab   ", {}},
    {"empty into char", "", 0, 20, 5, 0, 3, 0, "     ", {}},
    {"empty into varchar", "", 0, 21, 6, 0, 3, 0, vch("", 4), {}},
    {"empty into nchar", "", 0, 26, 4, 0, 3, 0, " \0 \0"s, {}},
    {"varchar counts and zero-fills", "ab", 20, 21, 6, 0, 3, 0, vch("ab", 4), {}},
    {"text replaces NUL bytes, one count per move",
     "a\0\0b"s,
     0,
     37,
     8,
     0,
     3,
     0,
     vch("a  b", 6),
     {1, 0, 1, 0, 0}},
    {"text a NUL b", "a\0b"s, 0, 37, 5, 0, 3, 0, vch("a b", 3), {1, 0, 1, 0, 0}},
    {"c replaces a tab, keeps pattern codes and 0xFF",
     "a\tb\x01\x02\x03\x04\xFF",
     0,
     32,
     9,
     0,
     3,
     0,
     "a b\x01\x02\x03\x04\xFF ",
     {1, 1, 0, 0, 0}},
    {"varbyte zero tail cut silently", "ab\0\0"s, 24, 24, 4, 0, 3, 0, vch("ab", 2), {}},
    {"varbyte significant tail, option 3",
     "ab\0\x01"s,
     24,
     24,
     4,
     0,
     3,
     0x25013,
     std::string(4, '\xEE'),
     {}},
    {"varbyte significant tail, option 2",
     "ab\0\x01"s,
     24,
     24,
     4,
     0,
     2,
     0,
     vch("ab", 2),
     {1, 0, 0, 0, 1}},
    {"character source into byte: blanks insignificant", "ab  ", 20, 23, 2, 0, 3, 0, "ab", {}},
    {"character source into byte: significant tail",
     "abc",
     20,
     23,
     2,
     0,
     3,
     0x21082,
     "\xEE\xEE",
     {}},
    {"byte pads with zero", "a", 0, 23, 3, 0, 3, 0, "a\0\0"s, {}},
    {"nvarchar of 4 bytes", "a\0b\0"s, 27, 27, 6, 0, 3, 0, "\x02\0a\0b\0"s, {}},
    {"odd last byte is no unit", "a\0b"s, 27, 27, 6, 0, 3, 0, "\x01\0a\0\0\0"s, {}},
    {"nchar pads with U+0020", "a\0"s, 26, 26, 6, 0, 3, 0, "a\0 \0 \0"s, {}},
    {"no string area", "ab", 0, 22, 32, 0, 3, 0x25001, std::string(32, '\xEE'), {}},
    {"decimal: bytes only", "\x12\x3C", 0, 10, 3, 0, 3, 0, "\x12\x3C\xEE", {}},
    // National destinations are cut at whole code units; U+0020 does not count.
    {"national: blank units insignificant", "a\0b\0 \0"s, 27, 26, 4, 0, 3, 0, "a\0b\0"s, {}},
    {"national: significant unit", "a\0b\0c\0"s, 27, 26, 4, 0, 3, 0x21082, "\xEE\xEE\xEE\xEE", {}},
    {"national: cut at a unit, not a UTF-8 step", "a\0\x80\0"s, 27, 26, 2, 0, 1, 0, "a\0"s, {}},
    {"national: nvarchar cut counts units",
     "a\0b\0c\0"s,
     27,
     27,
     7,
     0,
     2,
     0,
     "\x02\0a\0b\0\0"s,
     {1, 0, 0, 1, 0}},
    // A byte move into a national destination: an even byte count.
    {"byte move into nchar", "abc", 24, 26, 4, 0, 3, 0, "ab \0"s, {}},
    {"byte move into nvarchar", "abc", 24, 27, 6, 0, 3, 0, "\x01\0ab\0\0"s, {}},
    {"byte move into nchar cut", "abcdef", 24, 26, 4, 0, 2, 0, "abcd", {1, 0, 0, 0, 1}},
};

// Every row runs once per installation set; charset also updates the UTF-8 and multibyte server
// flags, so each pass sees flags that match its set.
TEST_F(MoveTest, EveryCharacterSet)
{
    for (const char *cs : kCharsets) {
        charset(cs);
        for (const MoveCase &c : kEverywhere) run(c, cs);
    }
}

// A character that straddles the capacity is not stored.
const MoveCase kUtf8[] = {
    {"straddling character, varchar", "ab\xE2\x82\xAC", 0, 21, 6, 0, 1, 0, vch("ab", 4), {}},
    {"straddling character, char", "ab\xE2\x82\xAC", 0, 20, 4, 0, 1, 0, "ab  ", {}},
    {"straddling character, option 3",
     "ab\xE2\x82\xAC",
     0,
     21,
     6,
     0,
     3,
     0x21082,
     std::string(6, '\xEE'),
     {}},
    {"whole characters only", "a\xC3\xA9", 0, 20, 2, 0, 1, 0, "a ", {}},
    // A last lead byte claiming more bytes than remain is not read past.
    {"text stops at a cut character", "ab\xE2", 0, 37, 12, 0, 3, 0, vch("ab", 10), {}},
    {"c stops at a cut character", "ab\xE2", 0, 32, 5, 0, 3, 0, "ab   ", {}},
    {"a lead byte claims the bytes after it",
     "\xF0"
     "abc\xE2",
     0,
     20,
     5,
     0,
     3,
     0,
     "\xF0"
     "abc ",
     {}},
    {"cut steps back to a character start",
     "\xE2\x82\xAC\xE2\x82\xAC",
     0,
     21,
     7,
     0,
     1,
     0,
     vch("\xE2\x82\xAC", 5),
     {}},
    {"c keeps a two-byte letter", "\xC3\xA9", 0, 32, 2, 0, 3, 0, "\xC3\xA9", {}},
    {"c replaces a lone lead byte", "\xC3z", 0, 32, 2, 0, 3, 0, "  ", {1, 1, 0, 0, 0}},
};

TEST_F(MoveTest, Utf8Rules)
{
    charset("UTF8");
    for (const MoveCase &c : kUtf8) run(c, "UTF8");
    // UTF-8 data in other installations follows the same rules through its
    // collation.
    for (const char *cs : {"ISO88591", "GBK"}) {
        charset(cs);
        // Taken by value so the collation can be set to 1, which adu_collation_utf8 accepts as
        // UTF-8, without changing the table.
        for (MoveCase c : kUtf8) {
            if (c.dest_type == 32) continue;  // c in a single-byte installation differs
            c.collation = 1;
            run(c, cs);
        }
    }
}

// Each row is built inline and runs only under the set selected just before it; the GBK rows rely
// on 0xB0 0xA1 being one two-byte character, as CharacterRules checks.
TEST_F(MoveTest, InstallationRules)
{
    charset("ISO88591");
    // Latin-1: every byte is a character, the cut falls anywhere.
    run({"Latin-1 cut", "ab\xE9\xE8", 0, 20, 3, 0, 1, 0, "ab\xE9", {}}, "ISO88591");
    // 0xE9 is kept as a letter while 0x85 becomes a blank, counted once in warnings and once in c
    // replacements.
    run({"Latin-1 c keeps a letter", "\xE9\x85", 0, 32, 2, 0, 3, 0, "\xE9 ", {1, 1, 0, 0, 0}},
        "ISO88591");
    charset("GBK");
    // A double-byte character cut in half is dropped.
    run({"GBK half character dropped", "a\xB0\xA1", 0, 20, 2, 0, 1, 0, "a ", {}}, "GBK");
    // Under option 3 the dropped half character fails with the same code as a cut letter, and both
    // bytes stay 0xEE.
    run({"GBK half character, option 3", "a\xB0\xA1", 0, 20, 2, 0, 3, 0x21082, "\xEE\xEE", {}},
        "GBK");
    // Four bytes of room hold both pairs exactly, and the cut 'z' is silent under option 1.
    run({"GBK whole characters kept",
         "\xB0\xA1\xB0\xA2z",
         0,
         21,
         6,
         0,
         1,
         0,
         vch("\xB0\xA1\xB0\xA2", 4),
         {}},
        "GBK");
    // A lone lead byte at the end is not read as a character, so only "ab" is counted and the rest
    // is zero-filled.
    run({"GBK text stops at a cut character", "ab\xB0", 0, 37, 6, 0, 3, 0, vch("ab", 4), {}},
        "GBK");
    run({"GBK c keeps a valid pair", "\xB0\xA1", 0, 32, 2, 0, 3, 0, "\xB0\xA1", {}}, "GBK");
}

}  // namespace
