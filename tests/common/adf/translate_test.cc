// translate by character and by extended grapheme cluster, the grapheme
// iterator against the Unicode break tests, and the UTF-16 element count.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "adustr.h"
#include "adutslt.h"
#include "string_fixture.h"

namespace {

using namespace adu_test;

// Encodes each value by its range with no further checks; U+0301 is below 0x800 and gives 0xCC
// 0x81, the bytes used for e_acute below.
std::string utf8(const std::vector<uint32_t> &cps)
{
    std::string s;
    for (uint32_t c : cps) {
        if (c < 0x80) {
            s += static_cast<char>(c);
        } else if (c < 0x800) {
            s += static_cast<char>(0xC0 | (c >> 6));
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            s += static_cast<char>(0xE0 | (c >> 12));
            s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            s += static_cast<char>(0xF0 | (c >> 18));
            s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return s;
}

// Above U+FFFF a value splits into a surrogate pair: U+1F600 minus 0x10000 is 0xF600, which gives
// 0xD83D and 0xDE00.
std::u16string u16(const std::vector<uint32_t> &cps)
{
    std::u16string s;
    for (uint32_t c : cps) {
        if (c >= 0x10000) {
            s += static_cast<char16_t>(0xD800 | ((c - 0x10000) >> 10));
            s += static_cast<char16_t>(0xDC00 | ((c - 0x10000) & 0x3FF));
        } else {
            s += static_cast<char16_t>(c);
        }
    }
    return s;
}

// The byte lengths of the characters an iterator walks.
std::vector<int32_t> walk(bool national, int32_t flags, const std::string &bytes)
{
    GraphemeIterator it;
    std::vector<int32_t> lengths;
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto n = static_cast<int32_t>(bytes.size());
    // national selects the UTF-16 init and step functions; flags pass through unchanged.
    if (national)
        tslt_str_init_ucs2(flags, &it, p, n);
    else
        tslt_str_init_ncs(flags, &it, p, n);
    // Records each step's length until char_length reaches 0.
    while (it.char_length > 0) {
        lengths.push_back(it.char_length);
        if (lengths.size() > bytes.size()) break;  // an iterator that stops advancing
        if (national)
            tslt_str_next_char_ucs2(&it);
        else
            tslt_str_next_char_ncs(&it);
    }
    return lengths;
}

TEST(AduTsltGrapheme, UnicodeBreakTests)
{
    // The file path comes from the KPLOAD_UNICODE_DIR macro; the test stops at once if the file
    // cannot be opened.
    std::ifstream in(KPLOAD_UNICODE_DIR "/auxiliary/GraphemeBreakTest.txt");
    ASSERT_TRUE(in.good());
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
        // Drops everything from '#' on, then skips lines that are left blank.
        line = line.substr(0, line.find('#'));
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        ++lines;
        // Clusters as lists of code points, split at each break mark.
        std::vector<std::vector<uint32_t>> clusters;
        std::istringstream words(line);
        std::string w;
        while (words >> w) {
            if (w == "\xc3\xb7")  // break
                clusters.emplace_back();
            else if (w != "\xc3\x97")  // no break
                clusters.back().push_back(static_cast<uint32_t>(std::stoul(w, nullptr, 16)));
        }
        clusters.pop_back();  // the break at the end
        std::vector<uint32_t> all;
        std::vector<int32_t> want8, want16;
        for (const auto &c : clusters) {
            all.insert(all.end(), c.begin(), c.end());
            // Expected lengths per cluster: UTF-8 bytes for the byte walk and twice the UTF-16
            // unit count for the national walk, so one supplementary code point expects 4 in both.
            want8.push_back(static_cast<int32_t>(utf8(c).size()));
            want16.push_back(static_cast<int32_t>(2 * u16(c).size()));
        }
        const std::u16string units = u16(all);
        // The units are reused as raw bytes, so the national walk sees them in host order.
        const std::string b16(reinterpret_cast<const char *>(units.data()), 2 * units.size());
        EXPECT_EQ(walk(false, TSLT_EGC | TSLT_UTF8, utf8(all)), want8) << line;
        EXPECT_EQ(walk(true, TSLT_EGC, b16), want16) << line;
    }
    // Keeps an empty or unread file from passing with no cases.
    EXPECT_GT(lines, 0);
}

// Sequences cut by the end of the text are taken unit by unit, never
// read past the end (the sanitizer build checks the reads).
TEST(AduTsltGrapheme, CutSequencesStayInsideTheText)
{
    // Each row ends inside a multi-byte sequence or pair; the cut part comes back one byte or unit
    // at a time, so "a" followed by two bytes of a three-byte sequence walks as 1, 1, 1, while the
    // complete pair D83D DE00 walks as one 4-byte step.
    struct Row {
        bool national;
        int32_t flags;
        std::string bytes;
        std::vector<int32_t> want;
    } rows[] = {
        {false, TSLT_EGC | TSLT_UTF8, "a\xe2\x82", {1, 1, 1}},
        {false, TSLT_EGC | TSLT_UTF8, "\xf0\x9f", {1, 1}},
        {false, TSLT_UTF8, "ab\xe2\x82", {1, 1, 1, 1}},
        {false, TSLT_UTF8, "\xc3\xa9\xf0", {2, 1}},
        {true, TSLT_EGC, std::string("a\0\x3d\xd8", 4), {2, 2}},
        {true, 0, std::string("a\0\x3d\xd8", 4), {2, 2}},
        {true, 0, std::string("\x3d\xd8\x00\xde", 4), {4}},
        // U+0000 ends the text in grapheme mode only.
        {false, TSLT_EGC | TSLT_UTF8, std::string("ab\0c", 4), {1, 1}},
        {false, TSLT_UTF8, std::string("ab\0c", 4), {1, 1, 1, 1}},
    };
    for (const Row &r : rows) {
        std::vector<unsigned char> exact(r.bytes.begin(), r.bytes.end());  // no slack after the end
        EXPECT_EQ(walk(r.national, r.flags, std::string(exact.begin(), exact.end())), r.want);
    }
}

class AduTsltTest : public StringTest {
protected:
    // translate over varchar (or nvarchar) operands; the result's text, or
    // "!" after a failure.
    std::string run(const std::vector<std::string> &ops, int32_t room = 40, int16_t collation = 0)
    {
        std::vector<Value> values;
        // The result comes first, as a type 21 area of room + 2 bytes, giving room bytes of text
        // after the count.
        values.push_back(area(21, room + 2));
        for (size_t i = 0; i < ops.size(); ++i)
            values.push_back(varying(21, ops[i], -1, i < 4 ? collation : 0));
        std::vector<DataValue *> args;
        for (auto &v : values) args.push_back(v.get());
        // Any nonzero return counts as failure and yields "!", leaving err_code for the caller to
        // check.
        if (adu_translate_ncs(&cb_, static_cast<int32_t>(args.size()), args.data()) != 0)
            return "!";
        // counted fits here because the count of a type 21 result is in bytes.
        return values[0].counted();
    }
    std::u16string nrun(const std::vector<std::u16string> &ops, const std::string &mode = "")
    {
        std::vector<Value> values;
        // The result has room for 40 units; when a mode is given, it follows the operands as a
        // type 21 value.
        values.push_back(nvarchar(u"", 40));
        for (const auto &o : ops) values.push_back(nvarchar(o));
        if (!mode.empty()) values.push_back(varying(21, mode));
        std::vector<DataValue *> args;
        for (auto &v : values) args.push_back(v.get());
        if (adu_translate_ucs2(&cb_, static_cast<int32_t>(args.size()), args.data()) != 0)
            return u"!";
        // The count is in units, so it sizes the u16string directly and 2 * count bytes are copied
        // after the count.
        std::u16string out(values[0].count(), u'\0');
        std::memcpy(out.data(), values[0].bytes.data() + 2, 2 * out.size());
        return out;
    }
};

TEST_F(AduTsltTest, CharacterRows)
{
    struct Row {
        std::vector<std::string> ops;
        std::string want;
        int32_t code;
    } rows[] = {
        {{"abcabc", "ab", "xy"}, "xycxyc", 0},
        {{"abcabc", "abc", "x"}, "xx", 0},
        {{"abcabc", "abc", "x", "-"}, "x--x--", 0},
        {{"abcabc", "abc", "x", ""}, "xx", 0},
        {{"abc", "a", "xy"}, "!", 0x220C0},
        {{"abc", "aa", "xy"}, "!", 0x220C1},
        {{"abca", "aa", "xx"}, "xbcx", 0},
        {{"abc", "ab", "xy", "--"}, "!", 0x220C2},
        {{"abc", "a", "x", "", "EGC"}, "xbc", 0},
        {{"abc", "a", "x", "", "Cp"}, "xbc", 0},
        {{"abc", "a", "x", "", "xyz"}, "!", 0x220C4},
        {{"abc", "a", "x", "", "eg"}, "!", 0x220C4},
        {{"", "a", "x"}, "", 0},
    };
    // The operands are ASCII, so every row expects the same result in all three sets; for example
    // "abcabc", "abc", "x" drops b and c for lack of a counterpart, giving "xx", and a fourth
    // operand "-" fills them in instead, giving "x--x--".
    for (const char *cs : kCharsets) {
        charset(cs);
        for (const Row &r : rows) {
            // err_code is cleared per row and checked on success too, so a successful row must
            // leave it at 0.
            cb_.err_block.err_code = 0;
            EXPECT_EQ(run(r.ops), r.want)
                << cs << " " << r.ops[0] << "/" << r.ops[1] << "/" << r.ops[2];
            EXPECT_EQ(cb_.err_block.err_code, r.code) << cs << " " << r.ops[1] << "/" << r.ops[2];
        }
    }
}

TEST_F(AduTsltTest, EmptyTextsReachTheMessageAsEmptyTexts)
{
    // An empty 'from' or 'to' text is a parameter of length 0: the message
    // shows it empty and nothing past the value is read.
    char buffer[256];
    cb_.err_block.msg_buffer = buffer;
    cb_.err_block.msg_buffer_length = sizeof buffer;
    struct Row {
        std::vector<std::string> ops;
        int32_t code;
        const char *message;
    } rows[] = {
        {{"abc", "", "xy"}, 0x220C0, "translate: the replacement 'xy' has more characters than ''"},
        {{"", "", "x"}, 0x220C0, "translate: the replacement 'x' has more characters than ''"},
    };
    for (const char *cs : kCharsets) {
        charset(cs);
        for (const Row &r : rows) {
            cb_.err_block.err_code = 0;
            EXPECT_EQ(run(r.ops), "!") << cs;
            EXPECT_EQ(cb_.err_block.err_code, r.code) << cs;
            // The message is read up to msg_length, so buffer needs no terminator.
            EXPECT_EQ(std::string(buffer, static_cast<size_t>(cb_.err_block.msg_length)), r.message)
                << cs;
        }
    }
    // The national path gives the same text for an empty 'from'.
    charset("UTF8");
    EXPECT_EQ(nrun({u"abc", u"", u"xy"}), u"!");
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(cb_.err_block.msg_length)),
              "translate: the replacement 'xy' has more characters than ''");
    // Detached before buffer goes out of scope.
    cb_.err_block.msg_buffer = nullptr;
    cb_.err_block.msg_buffer_length = 0;
}

TEST_F(AduTsltTest, ClustersAndCodePoints)
{
    const std::string e_acute = "e\xcc\x81";  // e + U+0301
    charset("UTF8");
    // As one cluster, e + U+0301 is one character of from, to and s.
    EXPECT_EQ(run({"a" + e_acute + "e", e_acute, "x", "", "egc"}), "axe");
    // from has two clusters, "a" and e with its accent, which map to the two clusters of to, e
    // with its accent and "b".
    EXPECT_EQ(run({"a" + e_acute, "a" + e_acute, e_acute + "b", "", "EGC"}), e_acute + "b");
    // As code points, the e and the accent are two characters.
    EXPECT_EQ(run({"a" + e_acute + "e", e_acute, "x", "", "cp"}), "axx");
    EXPECT_EQ(run({"a" + e_acute + "e", e_acute, "xy", "", "cp"}), "axyx");
    // A UTF-8 collation makes the data UTF-8 in a single-byte installation.
    charset("ISO88591");
    // With collation 1 on the operands, the two bytes form one character that maps to "e".
    EXPECT_EQ(run({"\xc3\xa9z", "\xc3\xa9", "e"}, 40, 1), "ez");
    // Without that collation each byte is a character, so 0xC3 maps to e and 0xA9 to f, giving
    // "efz".
    EXPECT_EQ(run({"\xc3\xa9z", "\xc3\xa9", "ef"}), "efz");
    // A double-byte installation takes its two-byte characters whole.
    charset("GBK");
    // 0xB0 0xA1 maps to y, while 0xB0 0xA2 has no entry and is copied whole.
    EXPECT_EQ(run({"\xb0\xa1x\xb0\xa2", "\xb0\xa1", "y"}), "yx\xb0\xa2");
}

TEST_F(AduTsltTest, OverflowEndsOnAWholeCharacter)
{
    charset("UTF8");
    struct Row {
        uint16_t option;
        std::vector<std::string> ops;
        int32_t room;
        std::string want;
        int32_t warnings;
    } rows[] = {
        // A replacement of two-byte characters cut after the whole one.
        {ADF_TRUNC_WARN, {"aab", "a", "\xc3\xa9"}, 4, "\xc3\xa9\xc3\xa9", 1},
        // A replacement cluster is cut by characters, not by clusters.
        {ADF_TRUNC_WARN,
         {"aa", "a", "e\xcc\x81", "", "egc"},
         4,
         "e\xcc\x81"
         "e",
         1},
        // A copied character that does not fit is cut too.
        {ADF_TRUNC_WARN, {"xx\xe2\x82\xac", "a", "b"}, 4, "xx", 1},
        {ADF_TRUNC_IGNORE, {"xx\xe2\x82\xac", "a", "b"}, 4, "xx", 0},
        {ADF_TRUNC_ERROR, {"xx\xe2\x82\xac", "a", "b"}, 4, "!", 0},
        {ADF_TRUNC_WARN, {"abc", "b", "x", "", "egc"}, 3, "axc", 0},
    };
    for (const Row &r : rows) {
        cb_.string_truncation = r.option;
        // Counters are reset per row, so the checks below are per row.
        cb_.warning_count = 0;
        cb_.char_trunc_count = 0;
        cb_.err_block.err_code = 0;
        // Row one: each "a" becomes a two-byte character, so "aab" needs 5 bytes; room 4 keeps
        // both replacements and cuts "b" with one warning, while the last row's "axc" fits 3 bytes
        // exactly and does not warn.
        EXPECT_EQ(run(r.ops, r.room), r.want) << r.ops[0];
        EXPECT_EQ(cb_.warning_count, r.warnings) << r.ops[0];
        // Each warning in these rows comes with exactly one character cut, so one number checks
        // both counters.
        EXPECT_EQ(cb_.char_trunc_count, static_cast<uint64_t>(r.warnings)) << r.ops[0];
        if (r.option == ADF_TRUNC_ERROR) {
            EXPECT_EQ(cb_.err_block.err_code, 0x220C3);
        }
    }
}

// Results longer than the stack area take allocated memory.
TEST_F(AduTsltTest, LongResult)
{
    charset("ISO88591");
    const std::string s(3000, 'a');
    // A room of 3000 gives a 3002-byte area, enough for all 3000 result bytes, so nothing is cut.
    EXPECT_EQ(run({s, "a", "b"}, 3000), std::string(3000, 'b'));
}

TEST_F(AduTsltTest, National)
{
    charset("UTF8");
    EXPECT_EQ(nrun({u"abcabc", u"ab", u"xy"}), u"xycxyc");
    EXPECT_EQ(nrun({u"abcabc", u"abc", u"x", u"-"}), u"x--x--");
    // The surrogate pair in from is one character, replaced by the single unit.
    EXPECT_EQ(nrun({u"a\U0001F600b", u"\U0001F600", u"\u00e9"}), u"a\u00e9b");
    EXPECT_EQ(nrun({u"ae\u0301e", u"e\u0301", u"x", u""}, "egc"), u"axe");
    EXPECT_EQ(nrun({u"ae\u0301e", u"e\u0301", u"xy", u""}, "cp"), u"axyx");
    // An unknown mode text fails with the same code as in the byte rows.
    EXPECT_EQ(nrun({u"abc", u"a", u"x", u""}, "bad"), u"!");
    EXPECT_EQ(cb_.err_block.err_code, 0x220C4);
    // The parameters reach the message as UTF-16 texts.
    char buffer[256];
    cb_.err_block.msg_buffer = buffer;
    cb_.err_block.msg_buffer_length = sizeof buffer;
    // from has one character but to has three, so the call is refused and the message must contain
    // "xyz".
    EXPECT_EQ(nrun({u"abc", u"q", u"xyz"}), u"!");
    EXPECT_EQ(cb_.err_block.err_code, 0x220C0);
    const std::string message(buffer, static_cast<size_t>(cb_.err_block.msg_length));
    EXPECT_NE(message.find("xyz"), std::string::npos) << message;
    cb_.err_block.msg_buffer = nullptr;
    cb_.err_block.msg_buffer_length = 0;
}

TEST(AduTsltElements, CountAndFirstOccurrence)
{
    struct Row {
        std::u16string text, delimiter;
        int32_t count;
    } rows[] = {
        {u"a,b,,c", u",", 4}, {u"", u",", 1},     {u"abc", u",", 1}, {u"a::b::", u"::", 3},
        {u"abc", u"", 3},     {u"a:b", u"::", 1}, {u"::", u"::", 2},
    };
    for (const Row &r : rows) {
        const auto *t = reinterpret_cast<const uint16_t *>(r.text.data());
        const auto *d = reinterpret_cast<const uint16_t *>(r.delimiter.data());
        // The arguments are text start, delimiter start, text end, delimiter end.
        EXPECT_EQ(elements_count_ucs2(t, d, t + r.text.size(), d + r.delimiter.size()), r.count)
            << r.text.size() << " " << r.delimiter.size();
    }
    const std::u16string t = u"a,b";
    const std::u16string d = u",";
    const auto *tp = reinterpret_cast<const uint16_t *>(t.data());
    const auto *dp = reinterpret_cast<const uint16_t *>(d.data());
    // An end before its start, in either range, gives -1.
    EXPECT_EQ(elements_count_ucs2(tp + 2, dp, tp, dp + 1), -1);
    EXPECT_EQ(elements_count_ucs2(tp, dp + 1, tp + 3, dp), -1);
    // Returns the address of the first ',' in "a,b", one unit in.
    EXPECT_EQ(firstoccurence_ucs2(tp, dp, tp + 3, dp + 1), tp + 1);
    // A delimiter cut by the end of the text is no occurrence.
    const std::u16string ab = u"ab";
    const auto *abp = reinterpret_cast<const uint16_t *>(ab.data());
    // Finding no occurrence returns the end of the text range, here tp + 1.
    EXPECT_EQ(firstoccurence_ucs2(tp, abp, tp + 1, abp + 2), tp + 1);
}

}  // namespace
