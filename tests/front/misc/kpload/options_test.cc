// The option model: frequency texts, the help layout, the first pass (and
// its wiping of secrets), the stage-2 argument list.
#include "kpload.h"

#include <zelkload.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A decimal count may carry a K, M or G suffix in either case, multiplying it by 1024, 1048576 or
// 1073741824. Results above 2147483647 clamp to it, text after a suffix is ignored, and -1 marks
// text that does not parse.
TEST(Frequency, ParsesNumbersAndSuffixes)
{
    struct Case {
        const char *text;
        int32_t value;
    };
    // For example, 3G is 3 × 1073741824 = 3221225472, which is beyond 2147483647, so it clamps.
    // "10x" has no known suffix, and blanks, a sign or a fraction are refused, so those all give
    // -1.
    const Case cases[] = {
        {"0", 0},
        {"1000", 1000},
        {"64K", 65536},
        {"64k", 65536},
        {"2M", 2097152},
        {"1g", 1073741824},
        {"3G", 2147483647},
        {"2147483647", 2147483647},
        {"2147483648", 2147483647},
        {"99999999999999999999999", 2147483647},
        {"1Kxyz", 1024},
        {"10x", -1},
        {"", -1},
        {"K", -1},
        {"-5", -1},
        {" 5", -1},
        {"5 ", -1},
        {"1.5K", -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kpload_parse_frequency(c.text), c.value) << "'" << c.text << "'";
}

// A small option table whose layout is known exactly.
MergedOption row(const char *names, const char *arg, const char *text, const char *text2,
                 uint32_t order, uint32_t hidden = 0)
{
    // Value-initialized, so every field the row does not set is zero or null.
    MergedOption o{};
    o.kind = MO_KIND_OPTION;
    o.help_names = names;
    o.help_arg = arg;
    o.help_text = text;
    o.help_text2 = text2;
    o.help_order = order;
    o.hidden = hidden;
    return o;
}

// help() prints only records with a nonzero help_order, sorted by it. Hidden records print no line
// but still count toward the column widths, and so does a record with no names.
TEST(Help, LaysOutThreeColumns)
{
    std::vector<MergedOption> table = {
        row("-c --gamma", "x", "Gamma", "second line", 3),
        row("-b --beta-flag-long-name", nullptr, "Beta", nullptr, 1),
        row("-d --delta-flag-fits-in", nullptr, "Delta", nullptr, 6),
        row("-a --alpha", "name", "Alpha", nullptr, 2),
        row("-z --zeta", "veryverylong", "Hidden but widens", nullptr, 5, 1),
        row("-n --not-in-help", "arg", "Never", nullptr, 0),
        row(nullptr, nullptr, nullptr, nullptr, 4),
    };
    // A value-initialized record closes the table, since help() walks it up to its end record.
    table.push_back(MergedOption{});
    // help() reads the global kpload_options, so the test points it at its own table and restores
    // the saved one right after capturing, before any check runs.
    MergedOption *saved = kpload_options;
    kpload_options = table.data();
    testing::internal::CaptureStderr();
    help();
    std::string err = testing::internal::GetCapturedStderr();
    kpload_options = saved;
    // W1 = 10 ("-a --alpha", "-c --gamma", "-z --zeta" is 9), W2 = 12
    // ("veryverylong", from the hidden record): text at column 24.  Names
    // without an argument that do not fit before it put their text on the
    // next line, in the same column; names of 23 characters still fit.
    const std::string expected = "Usage: kpload [options] database file ...\n"
                                 "Options:\n"
                                 "-b --beta-flag-long-name\n"
                                 "                        Beta\n"
                                 "-a --alpha name         Alpha\n"
                                 "-c --gamma x            Gamma\n"
                                 "                        second line\n"
                                 "                        \n"
                                 "-d --delta-flag-fits-in Delta\n";
    // The nameless record prints a line of 24 blanks. The -d names are 23 characters, so with one
    // blank they reach column 24; the -b names are 24, so their text moves to the next line.
    EXPECT_EQ(err, expected);
}

// The expected column is derived from the real table the way help() lays it out, so the test
// follows any change to the option set.
TEST(Help, EveryHelpTextOfTheRealTableStartsInOneColumn)
{
    MergedOption *saved = kpload_options;
    kpload_options = kpload_generate_merge();
    ASSERT_NE(kpload_options, nullptr);
    testing::internal::CaptureStderr();
    help();
    std::string err = testing::internal::GetCapturedStderr();
    size_t w1 = 0, w2 = 0, shown = 0;
    std::vector<std::pair<std::string, size_t>> texts;  // help text, its column
    for (MergedOption *o = kpload_options; o->kind != MO_KIND_END; ++o) {
        // Records with help_order 0 never appear and do not widen the columns, as -n in the small
        // table shows.
        if (o->help_order == 0) continue;
        std::string names = o->help_names ? o->help_names : "",
                    arg = o->help_arg ? o->help_arg : "";
        // Only records with an argument, or with no names, widen the two columns; a long name
        // without an argument instead pushes its text to the next line.
        if (names.empty() || !arg.empty()) {
            w1 = std::max(w1, names.size());
            w2 = std::max(w2, arg.size());
        }
    }
    for (MergedOption *o = kpload_options; o->kind != MO_KIND_END; ++o) {
        // Hidden records were counted in the widths above but print no line.
        if (o->help_order == 0 || o->hidden) continue;
        ++shown;
        // Text column = widest names + widest argument + 2 blanks, e.g. 10 + 12 + 2 = 24 in the
        // small table.
        texts.emplace_back(o->help_text ? o->help_text : "", w1 + w2 + 2);
    }
    // The generated table is released with std::free, matching how the fixture below frees it.
    std::free(kpload_options);
    kpload_options = saved;
    // rfind at position 0 tests that the output starts with the usage header.
    ASSERT_EQ(err.rfind("Usage: kpload [options] database file ...\nOptions:\n", 0), 0u);
    // Every option line carries its help text from column w1 + w2 + 2.
    EXPECT_GT(w1 + w2, 0u);
    size_t found = 0;
    for (const auto &[text, column] : texts) {
        // A help text follows a blank and ends its line; its column is its offset from the
        // preceding newline.
        size_t pos = err.find(" " + text + "\n");
        ASSERT_NE(pos, std::string::npos) << text;
        size_t line_start = err.rfind('\n', pos) + 1;
        EXPECT_EQ(pos + 1 - line_start, column) << text;
        ++found;
    }
    EXPECT_EQ(found, shown);
    EXPECT_EQ(err.find("autocommit"), std::string::npos);  // hidden
}

// Runs the first pass over `args` with a fresh context and option table.
class FirstPass : public ::testing::Test {
protected:
    // Each test gets a zeroed context, a freshly generated table, a short-option string built from
    // that table and an empty input-name list.
    void SetUp() override
    {
        kpload_ctx = LoaderContext{};
        saved_ = kpload_options;
        kpload_options = kpload_generate_merge();
        kpload_short_options = kpload_generate_cmdline(kpload_options);
        allocate_file_parms(&kpload_input_names);
    }
    void TearDown() override
    {
        // Values kept by the first pass are freed record by record before the table itself; free
        // of a null value does nothing.
        for (MergedOption *o = kpload_options; o->kind != MO_KIND_END; ++o) std::free(o->value);
        std::free(kpload_options);
        kpload_options = saved_;
        std::free(kpload_short_options);
        kpload_short_options = nullptr;
        std::free(kpload_input_names.items);
        kpload_input_names = FileNameList{};
        std::free(kpload_ctx.stage2_argv);
        kpload_ctx = LoaderContext{};
    }
    // Two writable copies of the arguments: the "real" vector and the
    // UTF-8 copy.
    void run(const std::vector<std::string> &args)
    {
        // Each argument gets two separate NUL-terminated buffers, so a wipe is checked in each
        // vector on its own.
        for (const auto &a : args) {
            real_.push_back(std::vector<char>(a.begin(), a.end()));
            real_.back().push_back('\0');
            copy_.push_back(real_.back());
        }
        // run appends to the members, so a second call needs them cleared first.
        for (auto &v : real_) real_ptrs_.push_back(v.data());
        for (auto &v : copy_) copy_ptrs_.push_back(v.data());
        // Both pointer arrays end with a null, as argv does.
        real_ptrs_.push_back(nullptr);
        copy_ptrs_.push_back(nullptr);
        // The UTF-8 copy goes in as the second vector and the real one as the third.
        kpload_first_pass(static_cast<int>(args.size()), copy_ptrs_.data(), real_ptrs_.data());
    }
    // The whole buffer, NUL included, is searched, so a secret cut short by an inserted NUL but
    // not overwritten is still found.
    static bool contains(const std::vector<char> &v, const char *needle)
    {
        return std::string(v.begin(), v.end()).find(needle) != std::string::npos;
    }

    MergedOption *saved_ = nullptr;
    std::vector<std::vector<char>> real_, copy_;
    std::vector<char *> real_ptrs_, copy_ptrs_;
};

TEST_F(FirstPass, TakesDatabaseFilesAndValues)
{
    // After the database name, bare arguments are input files; --user sets the real user, +user
    // the effective one, and --errcount=5 carries its value after '='.
    run({"kpload", "db", "-t", "Sales.orders", "a.csv", "--user", "bob", "+user", "eve", "b.csv",
         "--errcount=5"});
    ASSERT_NE(kpload_ctx.database, nullptr);
    EXPECT_STREQ(kpload_ctx.database, "db");
    ASSERT_EQ(kpload_input_names.count, 2);
    EXPECT_STREQ(kpload_input_names.items[0], "a.csv");
    EXPECT_STREQ(kpload_input_names.items[1], "b.csv");
    // The name list is null-terminated after its count.
    EXPECT_EQ(kpload_input_names.items[2], nullptr);
    EXPECT_STREQ(kpload_ctx.real_user, "bob");
    EXPECT_STREQ(kpload_ctx.effective_user, "eve");
    EXPECT_STREQ(kpload_find_long("table")->value, "Sales.orders");
    EXPECT_TRUE(kpload_option_in_use("--errcount"));
    EXPECT_FALSE(kpload_option_in_use("--skip"));

    // Options that take no value contribute their name alone; those that
    // do, the name and the value; in table order.
    kpload_build_stage2(&kpload_ctx);
    // The database and file names are not part of the stage-2 list.
    std::vector<std::string> list;
    for (char **p = kpload_ctx.stage2_argv; *p != nullptr; ++p) list.push_back(*p);
    EXPECT_EQ(list, (std::vector<std::string>{"--table", "Sales.orders", "--user", "bob", "+user",
                                              "eve", "--errcount", "5"}));
    EXPECT_EQ(kpload_ctx.stage2_argc, 8);
}

TEST_F(FirstPass, WipesSecretsFromBothArgumentVectors)
{
    struct Case {
        std::vector<std::string> args;
        const char *kept;  // what must stay of the option's own argument
    };
    // The four spellings are: a separate value, the '=' form, a short option with its value
    // attached, and a short option with a separate value.
    const Case cases[] = {
        {{"kpload", "db", "--password", "s3cret", "--verbose", "--credential_path", "/sec/cred"},
         "--password"},
        {{"kpload", "db", "--password=s3cret", "--verbose", "--credential_path=/sec/cred"},
         "--password="},
        {{"kpload", "db", "-Ps3cret", "--verbose", "-L/sec/cred"}, "-P"},
        {{"kpload", "db", "-P", "s3cret", "--verbose", "-L", "/sec/cred"}, "-P"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[2]);
        // gtest calls SetUp and TearDown once per test, so each case resets the globals by hand.
        TearDown();
        SetUp();
        real_.clear();
        copy_.clear();
        real_ptrs_.clear();
        copy_ptrs_.clear();
        run(c.args);
        ASSERT_NE(kpload_ctx.password, nullptr);
        EXPECT_STREQ(kpload_ctx.password, "s3cret");
        ASSERT_NE(kpload_ctx.credential_path, nullptr);
        EXPECT_STREQ(kpload_ctx.credential_path, "/sec/cred");
        for (size_t i = 0; i < real_.size(); ++i) {
            EXPECT_FALSE(contains(real_[i], "s3cret")) << "real argv[" << i << "]";
            EXPECT_FALSE(contains(copy_[i], "s3cret")) << "copy argv[" << i << "]";
            EXPECT_FALSE(contains(real_[i], "/sec/cred")) << "real argv[" << i << "]";
            EXPECT_FALSE(contains(copy_[i], "/sec/cred")) << "copy argv[" << i << "]";
        }
        // argv[2] is the password option's own argument; only its option text survives, e.g.
        // "--password=" once the value after '=' is wiped.
        EXPECT_STREQ(real_ptrs_[2], c.kept);
        EXPECT_STREQ(real_ptrs_[1], "db");

        kpload_build_stage2(&kpload_ctx);
        for (char **p = kpload_ctx.stage2_argv; *p != nullptr; ++p) {
            EXPECT_STRNE(*p, "--password");
            EXPECT_STRNE(*p, "--credential_path");
            EXPECT_STRNE(*p, "s3cret");
            EXPECT_STRNE(*p, "/sec/cred");
        }
        // Neither secret option reaches stage 2, so --verbose is the only entry left.
        ASSERT_EQ(kpload_ctx.stage2_argc, 1);
        EXPECT_STREQ(kpload_ctx.stage2_argv[0], "--verbose");
    }
}

TEST_F(FirstPass, FindsRecordsByLongAndShortName)
{
    EXPECT_STREQ(kpload_find_long("table")->long_name, "--table");
    EXPECT_STREQ(kpload_find_long("errcount")->long_name, "--errcount");
    // Short letters map to the same records as long names, 'U' to the +user one.
    EXPECT_STREQ(kpload_find_short('t')->long_name, "--table");
    EXPECT_STREQ(kpload_find_short('U')->long_name, "+user");
}

TEST(SortRoutines, OrderByHelpAndByTemplatePlace)
{
    MergedOption a{}, b{};
    a.help_order = 2;
    b.help_order = 10;
    // sort_help compares help_order alone: 2 sorts before 10, and equal orders give 0.
    EXPECT_LT(sort_help(&a, &b), 0);
    EXPECT_GT(sort_help(&b, &a), 0);
    EXPECT_EQ(sort_help(&a, &a), 0);
    a.template_section = 1;
    a.template_position = 9;
    b.template_section = 2;
    b.template_position = 0;
    // sort_optfile orders by template_section first, so section 1 position 9 precedes section 2
    // position 0; within section 1, position 9 follows position 0.
    EXPECT_LT(sort_optfile(&a, &b), 0);
    b.template_section = 1;
    EXPECT_GT(sort_optfile(&a, &b), 0);
}

}  // namespace
