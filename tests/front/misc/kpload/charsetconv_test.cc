// The input converter's get-buffer routine over real input streams: every
// read size (so characters split between reads), an empty input, a
// substitute of the user's, and the set-up's refusals.
#include "charsetconv.h"
#include "run_kpload.h"

#include <zelkload.h>
// The engine library's input streams, so the tests read files as a load does.
#include <zelkint.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// UTF-8 text in another set, by the system converter.
std::string from_utf8(const char *set, const std::string &utf8)
{
    return kpload_test::iconv_text(set, "UTF-8", utf8);
}

// Reads the file through the read callback with the given request size, as
// the load reads each of its inputs.
std::string read_through(ZelkReadCb *cb, const std::string &path, size_t size,
                         int64_t *last = nullptr)
{
    zelk::readcb_reset(cb);
    std::string err;
    ZelkStream *stream = zelk::stream_open(path.c_str(), nullptr, true, &err);
    EXPECT_NE(stream, nullptr) << err;
    std::string out;
    int64_t n = 0;
    for (int guard = 0; guard < 1000000; ++guard) {
        char *buffer = nullptr;
        n = zelkload_readcb_read(cb, stream, size, &buffer);
        if (n <= 0) {
            if (n == 0) {
                EXPECT_EQ(buffer, nullptr);
            }
            break;
        }
        EXPECT_LE(static_cast<size_t>(n), size);
        out.append(buffer, static_cast<size_t>(n));
    }
    if (last != nullptr) *last = n;
    zelk::stream_close(stream);
    return out;
}

// Reads the file through a converter of its own.
std::string convert_file(const std::string &path, const char *charset, const char *substitute,
                         size_t size, int64_t *last = nullptr)
{
    ZelkReadCb *cb = nullptr;
    EXPECT_TRUE(zelkload_readcb_alloc(&cb));
    EXPECT_EQ(cmconvsetup(substitute, charset, cb), 1) << charset;
    std::string out = read_through(cb, path, size, last);
    zelkload_readcb_destroy(cb);
    return out;
}

TEST(CharsetConv, EveryReadSizeGivesTheWholeText)
{
    kpload_test::TempDir dir;
    std::string gbk;
    // One ASCII byte first, so double-byte characters straddle even reads.
    for (int i = 0; i < 300; ++i) gbk += "x\xC4\xE3\xBA\xC3,\xD6\xD0\xCE\xC4\n";
    std::string latin1;
    for (int c = 0x20; c < 0x100; ++c) latin1 += static_cast<char>(c == 0x7F ? ' ' : c);
    // UTF-16: two-byte units and four-byte surrogate pairs.
    std::string utf8;
    for (int i = 0; i < 200; ++i) utf8 += "a\xC3\xA9\xF0\x9F\x98\x80\xE2\x82\xAC\n";
    const std::string utf16 = from_utf8("UTF-16LE", utf8);
    struct Case {
        const char *charset;
        std::string text;
    } cases[] = {{"GBK", gbk}, {"ISO-8859-1", latin1}, {"UTF-16LE", utf16}};
    for (const Case &c : cases) {
        std::string path = dir.write(std::string("in-") + c.charset, c.text);
        std::string expected = kpload_test::iconv_text("UTF-8", c.charset, c.text);
        ASSERT_NE(expected, "<failed>");
        for (size_t size : {4, 5, 7, 64, 1000, 65536}) {
            int64_t last = -2;
            EXPECT_EQ(convert_file(path, c.charset, nullptr, size, &last), expected)
                << c.charset << " " << size;
            EXPECT_EQ(last, 0) << c.charset << " " << size;
        }
    }
}

TEST(CharsetConv, EmptyInputEndsAtOnce)
{
    kpload_test::TempDir dir;
    std::string path = dir.write("empty", "");
    int64_t last = -2;
    EXPECT_EQ(convert_file(path, "ISO-8859-1", nullptr, 4096, &last), "");
    EXPECT_EQ(last, 0);
}

TEST(CharsetConv, UnconvertibleInputBecomesTheSubstitute)
{
    kpload_test::TempDir dir;
    // 0x81 and 0x8D are no characters of windows-1252; the input ends inside
    // a character of a double-byte set.
    std::string cp1252 = dir.write("cp1252", "a\x81"
                                             "b\x8D\x80\n");
    std::string gbk = dir.write("gbk", "x\xC4");
    struct Case {
        std::string path;
        const char *charset;
        const char *substitute;
        std::string expected;
    } cases[] = {
        {cp1252, "CP1252", nullptr,
         "a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD\xE2\x82\xAC\n"},
        {cp1252, "CP1252", "",
         "a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD\xE2\x82\xAC\n"},
        {cp1252, "CP1252", "?", "a?b?\xE2\x82\xAC\n"},
        {cp1252, "CP1252", "\xC3\xB8",
         "a\xC3\xB8"
         "b\xC3\xB8\xE2\x82\xAC\n"},
        {gbk, "GBK", "#", "x#"},
    };
    for (const Case &c : cases)
        for (size_t size : {4, 4096})
            EXPECT_EQ(convert_file(c.path, c.charset, c.substitute, size), c.expected)
                << c.charset << " " << (c.substitute ? c.substitute : "(none)") << " " << size;
}

TEST(CharsetConv, ABadUnitIsOneSubstituteAndTheRecordsAfterItStayWhole)
{
    kpload_test::TempDir dir;
    const std::string rest = "\n2,b\n3,c\n";
    struct Case {
        const char *charset;
        std::string text;
        const char *substitute;
        std::string expected;
    } cases[] = {
        // A lone high surrogate, a lone low surrogate.
        {"UTF-16LE",
         from_utf8("UTF-16LE", "1,a") + std::string("\0\xD8", 2) + from_utf8("UTF-16LE", rest),
         nullptr, "1,a\xEF\xBF\xBD" + rest},
        {"UTF-16BE",
         from_utf8("UTF-16BE", "1,a") + std::string("\xDC\0", 2) + from_utf8("UTF-16BE", rest), "?",
         "1,a?" + rest},
        {"UTF-32LE",
         from_utf8("UTF-32LE", "1,a") + std::string("\0\0\x11\0", 4) + from_utf8("UTF-32LE", rest),
         nullptr, "1,a\xEF\xBF\xBD" + rest},
        // A double-byte pair that is no character before a delimiter.
        {"GBK", "1,a\xA2\xA0|x" + rest, nullptr, "1,a\xEF\xBF\xBD|x" + rest},
    };
    for (const Case &c : cases) {
        std::string path = dir.write(std::string("bad-") + c.charset, c.text);
        for (size_t size : {4, 5, 7, 64, 4096})
            EXPECT_EQ(convert_file(path, c.charset, c.substitute, size), c.expected)
                << c.charset << " " << size;
    }
}

TEST(CharsetConv, EachInputOfTheLoadStartsAnew)
{
    // One converter reads the inputs one after the other: each is read whole,
    // with its own byte-order mark, and nothing of one (its end, a character
    // cut by it) reaches the next.
    kpload_test::TempDir dir;
    const std::string le = dir.write("le", "\xFF\xFE" + from_utf8("UTF-16LE", "1,a\n"));
    const std::string be = dir.write("be", "\xFE\xFF" + from_utf8("UTF-16BE", "2,b\n"));
    const std::string empty = dir.write("empty", "");
    const std::string cut = dir.write("cut", from_utf8("UTF-16LE", "3,c") + std::string(1, 'x'));
    const std::string latin1 = dir.write("latin1", "1,caf\xE9\n");
    const std::string latin2 = dir.write("latin2", "2,\xFC\n");
    struct Case {
        const char *charset;
        std::vector<std::pair<std::string, std::string>> inputs;  // file, text read
    } cases[] = {
        {"UTF-16",
         {{le, "1,a\n"},
          {be, "2,b\n"},
          {empty, ""},
          {le, "1,a\n"},
          {cut, "3,c\xEF\xBF\xBD"},
          {be, "2,b\n"}}},
        {"ISO-8859-1",
         {{latin1, "1,caf\xC3\xA9\n"},
          {empty, ""},
          {latin2, "2,\xC3\xBC\n"},
          {latin1, "1,caf\xC3\xA9\n"}}},
    };
    for (const Case &c : cases)
        for (size_t size : {4, 4096}) {
            ZelkReadCb *cb = nullptr;
            ASSERT_TRUE(zelkload_readcb_alloc(&cb));
            ASSERT_EQ(cmconvsetup(nullptr, c.charset, cb), 1);
            for (const auto &[file, text] : c.inputs) {
                int64_t last = -2;
                EXPECT_EQ(read_through(cb, file, size, &last), text)
                    << c.charset << " " << file << " " << size;
                EXPECT_EQ(last, 0);
            }
            zelkload_readcb_destroy(cb);
        }
}

TEST(CharsetConv, SetUpRefusesUnknownSetsAndBadSubstitutes)
{
    struct Case {
        const char *substitute;
        const char *charset;
    } cases[] = {
        {nullptr, "NO-SUCH-SET"}, {nullptr, "UTF-8//TRANSLIT"}, {nullptr, ""},
        {"ab", "ISO-8859-1"},    // two characters
        {"\xFF", "ISO-8859-1"},  // no UTF-8 character
    };
    for (const Case &c : cases) {
        ZelkReadCb *cb = nullptr;
        ASSERT_TRUE(zelkload_readcb_alloc(&cb));
        EXPECT_EQ(cmconvsetup(c.substitute, c.charset, cb), 0) << c.charset;
        zelkload_readcb_destroy(cb);
    }
    std::string longname(300, 'A');
    ZelkReadCb *cb = nullptr;
    ASSERT_TRUE(zelkload_readcb_alloc(&cb));
    EXPECT_EQ(cmconvsetup(nullptr, longname.c_str(), cb), 0);
    zelkload_readcb_destroy(cb);
}

TEST(CharsetConv, Utf8Strlen)
{
    EXPECT_EQ(utf8strlen(""), 0u);
    EXPECT_EQ(utf8strlen("abc"), 3u);
    EXPECT_EQ(utf8strlen("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), 4u);
}

}  // namespace
