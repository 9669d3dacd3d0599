// The processed argument list, the date-format list and the expansion of the
// input file names.
#include "kpload.h"
#include "loadargs.h"
#include "run_kpload.h"

#include <zelkload.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Writes a file below dir, making the directories on its way.
void put(const kpload_test::TempDir &dir, const std::string &name)
{
    // Joins the name onto the directory, so a name with slashes, such as "data/sub.csv/inner.csv",
    // lands in nested directories.
    std::filesystem::path p = std::filesystem::path(dir.path()) / name;
    // Makes every missing parent first, which also lets a name turn a directory like "sub.csv"
    // into an existing directory rather than a file.
    std::filesystem::create_directories(p.parent_path());
    // One short line is enough to make the entry a non-empty regular file.
    std::ofstream(p) << "1\n";
}

using Strings = std::vector<std::string>;

// The merged option table and its definition for the duration of a test.
class LoadArgs : public ::testing::Test {
protected:
    // Saves the global option table and short-option string so TearDown can free the ones built
    // here and put the saved ones back.
    void SetUp() override
    {
        saved_options_ = kpload_options;
        saved_short_ = kpload_short_options;
        kpload_options = kpload_generate_merge();
        kpload_short_options = kpload_generate_cmdline(kpload_options);
        // A fatal failure here stops the test body from running, so no test uses a null
        // short-option string.
        ASSERT_NE(kpload_short_options, nullptr);
        // A fresh context per test, with unquoted names lowered and quoted names kept as typed,
        // which the expected outputs rely on: "Col=iso" becomes "\"col\"=iso".
        kpload_ctx = LoaderContext{};
        std::strcpy(kpload_ctx.regular_case, "LOWER");
        std::strcpy(kpload_ctx.delimited_case, "MIXED");
    }
    void TearDown() override
    {
        // Releases whatever process_arguments stored in the context, before the option table it
        // was built from is freed.
        free_processed_arguments(&kpload_ctx);
        std::free(kpload_options);
        std::free(kpload_short_options);
        kpload_options = saved_options_;
        kpload_short_options = saved_short_;
    }

    // process_arguments over a copy of `stage2`; the processed list.
    Strings process(const Strings &stage2, int escape, int expect_ok = 1)
    {
        // stage2_ holds pointers into texts_, so texts_ is assigned in full before any pointer is
        // taken and is not touched again until the next call.
        stage2_.clear();
        texts_ = stage2;
        for (auto &t : texts_) stage2_.push_back(t.data());
        // The trailing null gives an argv-style terminator; the count passed excludes it.
        stage2_.push_back(nullptr);
        int ok = process_arguments(&kpload_ctx, static_cast<int32_t>(texts_.size()), stage2_.data(),
                                   escape);
        EXPECT_EQ(ok, expect_ok);
        Strings out;
        // On failure the processed list is not read at all.
        if (!ok) return out;
        for (int32_t i = 0; i < kpload_ctx.processed_argc; ++i) {
            EXPECT_NE(kpload_ctx.processed_argv[i], nullptr);
            // A null entry is recorded as "(null)" so the comparison fails with a readable value
            // instead of crashing.
            out.emplace_back(kpload_ctx.processed_argv[i] ? kpload_ctx.processed_argv[i]
                                                          : "(null)");
        }
        // The processed list must also be null-terminated at processed_argc.
        EXPECT_EQ(kpload_ctx.processed_argv[kpload_ctx.processed_argc], nullptr);
        return out;
    }

    Strings texts_;
    std::vector<char *> stage2_;
    MergedOption *saved_options_ = nullptr;
    char *saved_short_ = nullptr;
};

// The cases show the renames (--nullvalue to -n, --attributes to -a, --dateformat to -d) and that,
// with escape set, a quote becomes \' and a backslash becomes \\.
TEST_F(LoadArgs, ProcessedListRewritesAndDropsTheCommandsOwnOptions)
{
    struct Case {
        Strings stage2;
        int escape;
        Strings expected;
    };
    const Case cases[] = {
        // Values that spell options are values, never options.
        {{"--nullvalue", "--credential_path", "--log", "--dateformat", "--table", "t"},
         0,
         {"-n", "--credential_path", "--log", "--dateformat", "--table", "t"}},
        {{"--log", "--nullvalue", "--substitute", "--attributes"},
         0,
         {"--log", "--nullvalue", "--substitute", "--attributes"}},
        // The credential path and the password never reach the engine.
        {{"--table", "t", "--credential_path", "/secret/creds", "--password", "pw", "--verbose"},
         0,
         {"--table", "t", "--verbose"}},
        // Attributes and date formats in engine form, the null value as is.
        {{"--attributes", "A, \"b c\"", "--dateformat", "Col=iso", "--nullvalue", "it's"},
         0,
         {"-a", "\"a\",\"b c\"", "-d", "\"col\"=iso", "-n", "it's"}},
        // Cluster mode escapes every value: the null value and the attribute
        // list included.
        {{"--nullvalue", "it's", "--attributes", "\"o'k\"", "--log", "c:\\x", "--skip", "2"},
         1,
         {"-n", "it\\'s", "-a", "\"o\\'k\"", "--log", "c:\\\\x", "--skip", "2"}},
        {{"--dateformat", "a=\"dd'mm\""}, 1, {"-d", "\"a\"=\"dd\\'mm\""}},
        {{}, 0, {}},
    };
    for (const Case &c : cases) {
        // The entered arguments joined with spaces, printed when a case fails.
        std::string call;
        for (const auto &a : c.stage2) call += a + " ";
        EXPECT_EQ(process(c.stage2, c.escape), c.expected) << call;
    }
}

// The context keeps the attribute text as typed, while the processed list gets the engine form; a
// later call without --attributes leaves it null.
TEST_F(LoadArgs, AttributeTextIsTheValueAsEntered)
{
    process({"--attributes", "A,b", "--verbose"}, 0);
    ASSERT_NE(kpload_ctx.attributes, nullptr);
    EXPECT_STREQ(kpload_ctx.attributes, "A,b");
    process({"--verbose"}, 0);
    EXPECT_EQ(kpload_ctx.attributes, nullptr);
}

// EXPECT_EXIT runs the call in a child process and checks both exit code 1 and the whole stderr
// text.
TEST_F(LoadArgs, MalformedAttributesEndTheCommand)
{
    EXPECT_EXIT(process({"--attributes", "a b"}, 0), testing::ExitedWithCode(1),
                "^Cannot process attributes: a b\\.\n$");
}

// The end pointer is the first comma outside quotes, or the string's end; a doubled quote inside
// quotes stays inside. In "\"dd,mm\",x" the comma at offset 3 is quoted, so the end is offset 7.
TEST(DateFormat, EndOfOneFormat)
{
    struct Case {
        const char *text;
        long end;  // offset of the end; -1: NULL
    };
    const Case cases[] = {
        {"", 0},           {",iso", 0},        {"iso", 3},
        {"iso,us", 3},     {"\"dd,mm\",x", 7}, {"\"a\"\"b\"", 6},  // two quotes stand for one
        {"\"a\"\",b", -1},                                         // never closed
        {"\"abc", -1},     {"\"ab\"x,y", 4},  // the caller refuses what follows
    };
    for (const Case &c : cases) {
        const char *end = kpload_parse_dateformat(c.text);
        // A negative offset means the call must return null, as for a quote that is never closed.
        if (c.end < 0)
            EXPECT_EQ(end, nullptr) << c.text;
        else
            EXPECT_EQ(end, c.text + c.end) << c.text;
    }
}

class DateFormats : public ::testing::Test {
protected:
    // Only the context is needed here; the option table plays no part in the date-format list.
    void SetUp() override
    {
        kpload_ctx = LoaderContext{};
        std::strcpy(kpload_ctx.regular_case, "LOWER");
        std::strcpy(kpload_ctx.delimited_case, "MIXED");
    }
    static std::string run(const char *list, int escape)
    {
        // The returned text is heap memory owned by the caller and freed below; a null result
        // counts as a failure and is compared as "".
        char *text = process_dateformats(&kpload_ctx, list, escape);
        EXPECT_NE(text, nullptr) << list;
        std::string out = text != nullptr ? text : "";
        std::free(text);
        return out;
    }
};

TEST_F(DateFormats, EngineForm)
{
    struct Case {
        const char *list;
        int escape;
        const char *expected;
    };
    // A format with no column name gets an empty name: "OrderDate=iso,us" gives
    // "\"orderdate\"=iso,=us".
    const Case cases[] = {
        {"iso", 0, "=iso"},
        {"OrderDate=iso,us", 0, "\"orderdate\"=iso,=us"},
        {"\"Mixed Col\"=iso", 0, "\"Mixed Col\"=iso"},
        // A quoted format keeps its comma.
        {"a=\"dd,mm,yyyy\",b=iso", 0, "\"a\"=\"dd,mm,yyyy\",\"b\"=iso"},
        {"\"dd\"\"mm\"", 0, "=\"dd\"\"mm\""},
        {"a=,b=iso", 0, "\"a\"=,\"b\"=iso"},
        {"a=x'y\\z", 1, "\"a\"=x\\'y\\\\z"},
        {"a=x'y", 0, "\"a\"=x'y"},
    };
    for (const Case &c : cases) EXPECT_EQ(run(c.list, c.escape), c.expected) << c.list;
}

TEST_F(DateFormats, MalformedListsEndTheCommand)
{
    // 300 characters is long enough to make the name-length check fail.
    const std::string long_name(300, 'c');
    struct Case {
        std::string list;
        std::string message;
    };
    // The message quotes the list from the bad format onward: "iso,\"ab\"x,us" reports '"ab"x,us'.
    const Case cases[] = {
        {"\"dd-mm", "^Invalid date format: '\"dd-mm'\n$"},
        {"iso,\"ab\"x,us", "^Invalid date format: '\"ab\"x,us'\n$"},
        {long_name + "=iso", "^Column name too long: '" + long_name + "'\n$"},
    };
    for (const Case &c : cases)
        EXPECT_EXIT(process_dateformats(&kpload_ctx, c.list.c_str(), 0), testing::ExitedWithCode(1),
                    c.message)
            << c.list;
}

// ---- input expansion -------------------------------------------------------

class Expand : public ::testing::Test {
protected:
    // The files cover each pattern form; "sub.csv" is a directory whose name matches "*.csv", so
    // the expected lists prove directories are skipped.
    void SetUp() override
    {
        for (const char *name : {"a.csv", "b.csv", "c.txt", "x2024y.csv", "2024.dat", "abcdef"})
            put(dir_, std::string("data/") + name);
        put(dir_, "data/sub.csv/inner.csv");  // a directory named like a match
        ASSERT_EQ(mkdir((dir_.path() + "/empty").c_str(), 0700), 0);
        // Prepares list_ so its items array exists before clear or expand touches items[0].
        allocate_file_parms(&list_);
    }
    void TearDown() override
    {
        // Frees the entries before the array that holds them.
        clear();
        std::free(list_.items);
    }
    // Frees each entry and resets the count and the terminator, so one list can be reused case
    // after case.
    void clear()
    {
        for (int32_t i = 0; i < list_.count; ++i) std::free(list_.items[i]);
        list_.count = 0;
        list_.items[0] = nullptr;
    }
    Strings expand(const std::string &name)
    {
        // Results are appended to list_, which is why each case clears it first.
        expand_filename(name.c_str(), &list_);
        Strings out(list_.items, list_.items + list_.count);
        EXPECT_EQ(list_.items[list_.count], nullptr);
        // Sorted because directory reading order is not fixed.
        std::sort(out.begin(), out.end());
        return out;
    }

    kpload_test::TempDir dir_;
    FileNameList list_{};
};

TEST_F(Expand, PatternsSelectRegularFiles)
{
    const std::string d = dir_.path() + "/data/";
    struct Case {
        std::string name;
        Strings expected;
    };
    // The names covered are the forms *, abc*, *abc, abc*def and *abc*; names that are not
    // patterns, or sit in a missing directory, come back unchanged, and an empty directory yields
    // "/dev/null".
    const Case cases[] = {
        {d + "*.csv", {d + "a.csv", d + "b.csv", d + "x2024y.csv"}},
        {d + "a*", {d + "a.csv", d + "abcdef"}},
        {d + "*2024*", {d + "2024.dat", d + "x2024y.csv"}},
        {d + "a*f", {d + "abcdef"}},
        {d + "*",
         {d + "2024.dat", d + "a.csv", d + "abcdef", d + "b.csv", d + "c.txt", d + "x2024y.csv"}},
        // A directory stands for its regular files.
        {dir_.path() + "/data",
         {d + "2024.dat", d + "a.csv", d + "abcdef", d + "b.csv", d + "c.txt", d + "x2024y.csv"}},
        // Not patterns: passed on unchanged.
        {d + "a*b*c", {d + "a*b*c"}},
        {d + "plain.csv", {d + "plain.csv"}},
        {dir_.path() + "/nosuchdir/*.csv", {dir_.path() + "/nosuchdir/*.csv"}},
        // An empty directory loads nothing.
        {dir_.path() + "/empty", {"/dev/null"}},
        {dir_.path() + "/empty/*", {"/dev/null"}},
    };
    for (const Case &c : cases) {
        clear();
        EXPECT_EQ(expand(c.name), c.expected) << c.name;
    }
}

// Unusable patterns exit with status 1 and a message; patterns with no match exit with status 3
// and write nothing to stderr.
TEST_F(Expand, PatternsThatCannotBeUsedOrMatchNothing)
{
    const std::string d = dir_.path() + "/data/";
    const std::string limited = "^Wildcard \\(\\*\\) file names are limited to these cases:\n"
                                "  \\* \n  abc\\* \n  \\*abc \n  abc\\*def \n  \\*abc\\* \n";
    struct Case {
        std::string name;
        int status;
        std::string stderr_text;
    };
    // "abc*cdef" needs at least 7 characters, but "abcdef" has 6, so the shared "c" cannot serve
    // both prefix and suffix.
    const Case cases[] = {
        {dir_.path() + "/*/a.csv", 1,
         "^Wildcard \\(\\*\\) names cannot be used for directories\nFile: .*/a.csv\n$"},
        {d + "*a*b*", 1, limited + "File: .*\\*a\\*b\\*\n$"},
        // Overlapping prefix and suffix match nothing.
        {d + "abc*cdef", 3, "^$"},
        {d + "*.parquet", 3, "^$"},
        {d + "zz*", 3, "^$"},
        {d + "*nomatch*", 3, "^$"},
        {dir_.path() + "/empty/*.csv", 3, "^$"},
    };
    for (const Case &c : cases)
        EXPECT_EXIT(expand(c.name), testing::ExitedWithCode(c.status), c.stderr_text) << c.name;
}

TEST_F(Expand, WorkingDirectoryWhenThePatternHasNoDirectory)
{
    // The old directory is restored before any expectation, so a failure cannot leave later tests
    // in the wrong directory.
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir((dir_.path() + "/data").c_str()), 0);
    Strings got = expand("*.txt");
    ASSERT_EQ(chdir(old), 0);
    // A pattern with no directory part is searched in the working directory and its matches are
    // prefixed "./".
    EXPECT_EQ(got, Strings{"./c.txt"});
}

TEST(EscapedCwd, EscapedIntoTheBufferOrRefused)
{
    kpload_test::TempDir dir;
    // The quote in the directory name forces escaping.
    put(dir, "it's/f");
    char old[4096], cwd[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir((dir.path() + "/it's").c_str()), 0);
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    const std::string plain = cwd;
    char buffer[1024];
    int ok = kpload_escaped_cwd(buffer, sizeof buffer);
    // Room for the directory but not for its escaped form: refused, never
    // sent unescaped.
    std::vector<char> tight(plain.size() + 1);
    testing::internal::CaptureStderr();
    int tight_ok = kpload_escaped_cwd(tight.data(), tight.size());
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(chdir(old), 0);
    EXPECT_EQ(ok, 1);
    // The last four characters, "it's", become "it\\'s"; the rest of the path is unchanged.
    EXPECT_EQ(std::string(buffer), plain.substr(0, plain.size() - 4) + "it\\'s");
    EXPECT_EQ(tight_ok, 0);
    // On refusal the buffer holds an empty string, not a cut-off path.
    EXPECT_STREQ(tight.data(), "");
    EXPECT_EQ(err.rfind("cannot escape string ", 0), 0u) << err;
}

}  // namespace
