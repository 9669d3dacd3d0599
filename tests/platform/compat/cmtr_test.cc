/*
 * Tests how text in the active installation set becomes UTF-8. Each test first calls CMset_charset
 * and then CMtr_init_locale_to_utf8 before it converts. CMtr_str_to_utf8 hands back a heap string
 * that the caller frees, and the system iconv converts it back to the original bytes as an
 * independent check. Argument vectors are converted all at once, and a failure leaves a null
 * result. The QX_CHARSET start-up choice is checked in a child that re-executes this binary with
 * one test selected.
 */
#include <gtest/gtest.h>

#include <iconv.h>
#include <unistd.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cm.h"

namespace {

// Oracle: the system converter, from UTF-8 back into the set.
std::string from_utf8(const char *set, const std::string &utf8)
{
    // iconv_open takes the target first and the source second. It yields (iconv_t)-1 when no
    // converter exists, and the marker strings make that case fail the comparison visibly.
    iconv_t cd = iconv_open(set, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return "<no converter>";
    // In the sets used here, the output is never longer than the UTF-8 input, so this room is more
    // than enough.
    std::string out(utf8.size() * 2 + 4, '\0');
    char *in = const_cast<char *>(utf8.data());
    size_t inleft = utf8.size(), oleft = out.size();
    char *o = out.data();
    // iconv advances in and o and counts down inleft and oleft. It returns (size_t)-1 when the
    // input is invalid or does not fit.
    size_t r = iconv(cd, &in, &inleft, &o, &oleft);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1)) return "<failed>";
    // The buffer is cut to the bytes actually written, that is, the room minus what is left in
    // oleft.
    out.resize(out.size() - oleft);
    return out;
}

class Transliteration : public ::testing::Test {
protected:
    void TearDown() override { ASSERT_EQ(CMset_charset("UTF8"), OK); }
    // out starts as the non-null value 1, so a failure has to set it to nullptr for the check to
    // pass. A failure returns "<status>" so it shows in the comparison, and on success the string
    // is copied and its memory freed.
    std::string conv(const std::string &in, STATUS want = OK)
    {
        char *out = reinterpret_cast<char *>(1);
        STATUS st = CMtr_str_to_utf8(in.c_str(), &out);
        EXPECT_EQ(st, want) << in;
        if (st != OK) {
            EXPECT_EQ(out, nullptr);
            return "<" + std::to_string(st) + ">";
        }
        std::string s = out;
        std::free(out);
        return s;
    }
};

// In the GBK case, the pair \xA1\xA1 is the ideographic space, which becomes the three bytes E3 80
// 80.
TEST_F(Transliteration, EachSetIntoUtf8AndBack)
{
    struct Case {
        const char *set, *iconv_name, *in, *utf8;
    } cases[] = {
        {"UTF8", "UTF-8", "caf\xC3\xA9 \xE4\xB8\xAD", "caf\xC3\xA9 \xE4\xB8\xAD"},
        {"ISO88591", "ISO-8859-1", "caf\xE9 \xA4\xFF", "caf\xC3\xA9 \xC2\xA4\xC3\xBF"},
        {"GBK", "GBK", "\xD6\xD0\xCE\xC4\xA1\xA1x", "\xE4\xB8\xAD\xE6\x96\x87\xE3\x80\x80x"},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(CMset_charset(c.set), OK);
        ASSERT_EQ(CMtr_init_locale_to_utf8(), OK);
        std::string u = conv(c.in);
        EXPECT_EQ(u, c.utf8) << c.set;
        EXPECT_EQ(from_utf8(c.iconv_name, u), c.in) << c.set;
    }
}

TEST_F(Transliteration, EveryLatin1ByteRoundTrips)
{
    ASSERT_EQ(CMset_charset("ISO88591"), OK);
    ASSERT_EQ(CMtr_init_locale_to_utf8(), OK);
    std::string all;
    // The bytes run from 1 to 255, with 0 left out because c_str input would end there. That gives
    // 127 ASCII bytes, one byte each in UTF-8, and 128 high bytes, two bytes each, for 383 in all.
    for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
    std::string u = conv(all);
    EXPECT_EQ(u.size(), 127u + 2u * 128u);
    EXPECT_EQ(from_utf8("ISO-8859-1", u), all);
}

// Each bad input must give E_CM_INVALID_INPUT and a null result, which conv checks. A null input
// is not an error: it gives OK and a null output.
TEST_F(Transliteration, BadInputIsRefused)
{
    struct Case {
        const char *set, *in;
    } cases[] = {
        {"UTF8", "ok\xC3"},        // cut short
        {"UTF8", "\xC0\xAF"},      // overlong
        {"UTF8", "\xED\xA0\x80"},  // surrogate
        {"GBK", "ab\xD6"},         // lead byte at the end
        {"GBK", "\xD6\x20"},       // not a second byte
    };
    for (const Case &c : cases) {
        ASSERT_EQ(CMset_charset(c.set), OK);
        ASSERT_EQ(CMtr_init_locale_to_utf8(), OK);
        conv(c.in, E_CM_INVALID_INPUT);
    }
    char *out = reinterpret_cast<char *>(1);
    EXPECT_EQ(CMtr_str_to_utf8(nullptr, &out), OK);
    EXPECT_EQ(out, nullptr);
}

TEST_F(Transliteration, ArgumentVector)
{
    ASSERT_EQ(CMset_charset("ISO88591"), OK);
    ASSERT_EQ(CMtr_init_locale_to_utf8(), OK);
    // The empty argument must come back as an empty string, not as a null entry.
    char a0[] = "kpload", a1[] = "--table=t\xE9", a2[] = "";
    char *argv[] = {a0, a1, a2, nullptr};
    char **u = nullptr;
    // The result holds argc entries plus a null terminator at index argc. It is released with
    // CMtr_free_argv using the same count.
    ASSERT_EQ(CMtr_argv_to_utf8(3, argv, &u), OK);
    ASSERT_NE(u, nullptr);
    EXPECT_STREQ(u[0], "kpload");
    EXPECT_STREQ(u[1], "--table=t\xC3\xA9");
    EXPECT_STREQ(u[2], "");
    EXPECT_EQ(u[3], nullptr);
    CMtr_free_argv(3, u);

    // A bad argument in the middle: failure, nothing left behind.
    ASSERT_EQ(CMset_charset("UTF8"), OK);
    // Byte 0xFF never occurs in UTF-8. u starts non-null, so the test proves that the failure
    // resets it to nullptr.
    char b1[] = "bad\xFF";
    char *bad[] = {a0, b1, a0, nullptr};
    u = reinterpret_cast<char **>(1);
    EXPECT_EQ(CMtr_argv_to_utf8(3, bad, &u), E_CM_INVALID_INPUT);
    EXPECT_EQ(u, nullptr);
}

// The start-up choice from QX_CHARSET is made before main: check it in a
// fresh copy of this program.
int run_child(const char *charset, const char *filter)
{
    // The child sets the variables, silences stdout and re-executes its own binary with a gtest
    // filter, so that only one child test runs. Exit codes 126 and 127 mark a child that could not
    // be set up. The parent returns the child's exit status, or -1 if the child did not exit
    // normally.
    pid_t pid = fork();
    if (pid == 0) {
        setenv("QX_CHARSET", charset, 1);
        setenv("CMTEST_CHILD", "1", 1);
        if (!freopen("/dev/null", "w", stdout)) _exit(126);
        std::string f = std::string("--gtest_filter=") + filter;
        execl("/proc/self/exe", "compat_tests", f.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CharsetBoot, InstallationVariableChoosesTheSet)
{
    // The lowercase name "gbk" selects GBK. An unknown name leaves the set at UTF8, but both the
    // boot map and the locale setup then report E_CM_BAD_CHARSET.
    EXPECT_EQ(run_child("gbk", "CharsetBootChild.Gbk"), 0);
    EXPECT_EQ(run_child("no-such-set", "CharsetBootChild.Unknown"), 0);
}

TEST(CharsetBootChild, Gbk)
{
    // CMTEST_CHILD is set only in children started by run_child. In a normal run these tests skip,
    // because QX_CHARSET is not the value they expect.
    if (!std::getenv("CMTEST_CHILD")) GTEST_SKIP() << "run by CharsetBoot";
    EXPECT_EQ(CMget_charset(), CM_CS_GBK);
    EXPECT_EQ(CM_isUTF8, 0);
    EXPECT_EQ(CM_map_boot(), OK);
}

TEST(CharsetBootChild, Unknown)
{
    if (!std::getenv("CMTEST_CHILD")) GTEST_SKIP() << "run by CharsetBoot";
    EXPECT_EQ(CMget_charset(), CM_CS_UTF8);
    EXPECT_EQ(CM_map_boot(), E_CM_BAD_CHARSET);
    EXPECT_EQ(CMtr_init_locale_to_utf8(), E_CM_BAD_CHARSET);
}

}  // namespace
