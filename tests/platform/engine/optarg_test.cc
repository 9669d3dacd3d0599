// Option scanner: letters, long names, values, positionals, refusals.

#include "zelkload.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// One expected outcome of a single zelk_optarg_next call: the code it returns, the value it must
// leave in the out pointer, and the index zelk_optarg_curarg must report afterwards. Codes in
// these cases are the option letter, 1 for a positional, '?' for a refusal and -1 for the end.
struct Step {
    int result;
    // A null here means the call must set the out pointer to null. It is not enough to leave the
    // pointer untouched, because the test seeds it with a non-null sentinel.
    const char *value;  // nullptr: no value
    // The index of the argument where the returned item starts; for the final -1 it equals the
    // argument count. For example, "-F" "10" at indexes 4 and 5 reports 4, and the end of a
    // six-entry list reports 6.
    int curarg;
};

// One scan scenario for the parameterized test. The name becomes the gtest parameter suffix, so it
// may hold only letters, digits and underscores.
struct Case {
    const char *name;
    const char *definition;
    std::vector<std::string> args;  // args[0] is the program name
    // Every list ends with a -1 step, so each case also checks that the scan stops at the right
    // index.
    std::vector<Step> steps;        // up to and including the -1
};

// The command's own rescan table (four long options, each with a value).
constexpr const char *kRescan = "a:/attributes d:/dateformat n:/nullvalue L:/credential_path";
// The definition format is a letter, then ':' when the option takes a value, then optionally '/'
// and a long name. A long name may itself start with '+', as in U:/+user, which is matched as the
// argument "+user". The entry x: has no long name, so "-x" works and "--x" is refused.
constexpr const char *kDef = "t:/table u:/user U:/+user v/verbose F:/frequency h/help x:";

// The cases pin down these rules. A value is taken from the next argument even when that argument
// starts with '-'. There is no abbreviation of long names ("--tab" is refused). A bare "--" is
// refused rather than ending the options. Flags cannot be bundled, and a flag given "=value" is
// refused. A lone "-" and an unknown "+word" come back as positionals.
std::vector<Case> cases()
{
    // Each refusal returns the offending argument itself as the value. After a refused "-vt", the
    // following "x" is scanned as a positional, because a refused option consumes no value.
    return {
        {"letters_and_values",
         kDef,
         {"kpload", "-t", "tab", "-v", "-F", "10"},
         {{'t', "tab", 1}, {'v', nullptr, 3}, {'F', "10", 4}, {-1, nullptr, 6}}},
        {"attached_short_value",
         kDef,
         {"kpload", "-ttab", "-F5K"},
         {{'t', "tab", 1}, {'F', "5K", 2}, {-1, nullptr, 3}}},
        {"long_names",
         kDef,
         {"kpload", "--table", "tab", "--verbose", "--help"},
         {{'t', "tab", 1}, {'v', nullptr, 3}, {'h', nullptr, 4}, {-1, nullptr, 5}}},
        {"long_equals_forms",
         kDef,
         {"kpload", "--table=a=b", "--frequency=", "+user=bob"},
         {{'t', "a=b", 1}, {'F', "", 2}, {'U', "bob", 3}, {-1, nullptr, 4}}},
        {"plus_user_separate_value",
         kDef,
         {"kpload", "+user", "bob", "db"},
         {{'U', "bob", 1}, {1, "db", 3}, {-1, nullptr, 4}}},
        {"positionals_between_options",
         kDef,
         {"kpload", "db", "-v", "f1", "f2"},
         {{1, "db", 1}, {'v', nullptr, 2}, {1, "f1", 3}, {1, "f2", 4}, {-1, nullptr, 5}}},
        {"lone_dash_and_unknown_plus_are_positional",
         kDef,
         {"kpload", "-", "+data.csv", "+"},
         {{1, "-", 1}, {1, "+data.csv", 2}, {1, "+", 3}, {-1, nullptr, 4}}},
        {"value_that_looks_like_an_option",
         kDef,
         {"kpload", "--table", "--verbose", "-t", "-v"},
         {{'t', "--verbose", 1}, {'t', "-v", 3}, {-1, nullptr, 5}}},
        {"letter_without_long_name",
         kDef,
         {"kpload", "-x", "1", "--x", "2"},
         {{'x', "1", 1}, {'?', "--x", 3}, {1, "2", 4}, {-1, nullptr, 5}}},
        {"unknown_options",
         kDef,
         {"kpload", "-Q", "--tables", "--tab", "--", "---table"},
         {{'?', "-Q", 1},
          {'?', "--tables", 2},
          {'?', "--tab", 3},
          {'?', "--", 4},
          {'?', "---table", 5},
          {-1, nullptr, 6}}},
        {"no_bundling_and_no_value_for_a_flag",
         kDef,
         {"kpload", "-vt", "x", "--verbose=1", "-vx"},
         {{'?', "-vt", 1},
          {1, "x", 2},
          {'?', "--verbose=1", 3},
          {'?', "-vx", 4},
          {-1, nullptr, 5}}},
        {"missing_value_long",
         kDef,
         {"kpload", "-v", "--table"},
         {{'v', nullptr, 1}, {'?', "--table", 2}, {-1, nullptr, 3}}},
        {"missing_value_short", kDef, {"kpload", "-F"}, {{'?', "-F", 1}, {-1, nullptr, 2}}},
        {"missing_value_plus", kDef, {"kpload", "+user"}, {{'?', "+user", 1}, {-1, nullptr, 2}}},
        {"plus_name_needs_plus_entry",
         "u:/user",
         {"kpload", "+user", "bob", "--+user"},
         {{1, "+user", 1}, {1, "bob", 2}, {'?', "--+user", 3}, {-1, nullptr, 4}}},
        // The command's rescan of its stage-2 list from index 0: its own four
        // options are letters, every other entry comes back with a value so
        // that it can be passed on as it is.
        {"caller_table_rescan",
         kRescan,
         {"--fdelim", "|", "--attributes", "a,,b", "--cluster", "--credential_path", "/c",
          "--nullvalue", "NULL", "+user", "bob", "--dateformat=x=ISO"},
         {{'?', "--fdelim", 0},
          {1, "|", 1},
          {'a', "a,,b", 2},
          {'?', "--cluster", 4},
          {'L', "/c", 5},
          {'n', "NULL", 7},
          {1, "+user", 9},
          {1, "bob", 10},
          {'d', "x=ISO", 11},
          {-1, nullptr, 12}}},
        {"empty_definition",
         "",
         {"kpload", "-t", "db"},
         {{'?', "-t", 1}, {1, "db", 2}, {-1, nullptr, 3}}},
        // Malformed entries are ignored, the well-formed ones still work.
        {"malformed_definition_entries",
         "?: :x /y t:table q:/  v",
         {"kpload", "-?", "-:", "-v", "-t"},
         {{'?', "-?", 1}, {'?', "-:", 2}, {'v', nullptr, 3}, {'?', "-t", 4}, {-1, nullptr, 5}}},
    };
}

// Parameterized over Case, so each scenario runs as its own named test.
class OptargTest : public ::testing::TestWithParam<Case> {};

TEST_P(OptargTest, Sequence)
{
    const Case &c = GetParam();
    std::vector<char *> argv;
    // The scanner takes a mutable char* array, as argv is. The pointers stay valid for the whole
    // test because the strings belong to the Case returned by GetParam.
    for (const std::string &a : c.args) argv.push_back(const_cast<char *>(a.c_str()));
    // The scan starts after the program name only when args[0] is "kpload". The rescan case passes
    // a list with no program name and starts at index 0.
    int first = c.args.empty() || c.args[0] != "kpload" ? 0 : 1;
    ZelkOptargState st;
    // Reset sets the first index to scan and must come before the first call to next on this
    // state.
    zelk_optarg_reset(&st, first);
    for (size_t i = 0; i < c.steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        // A non-null sentinel proves that each call writes the out pointer. With a null seed, a
        // step expecting nullptr would pass even if the scanner never touched the pointer.
        char *value = reinterpret_cast<char *>(0x1);  // must be overwritten
        int r =
            zelk_optarg_next(&st, static_cast<int>(argv.size()), argv.data(), c.definition, &value);
        EXPECT_EQ(r, c.steps[i].result);
        if (c.steps[i].value == nullptr) {
            EXPECT_EQ(value, nullptr);
        } else {
            // ASSERT rather than EXPECT, so that the string comparison below never reads through a
            // null pointer.
            ASSERT_NE(value, nullptr);
            EXPECT_STREQ(value, c.steps[i].value);
        }
        EXPECT_EQ(zelk_optarg_curarg(&st), c.steps[i].curarg);
    }
}

// ValuesIn takes every Case from cases(). The lambda uses Case::name as the suffix, giving names
// such as Cases/OptargTest.Sequence/letters_and_values.
INSTANTIATE_TEST_SUITE_P(Cases, OptargTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case> &i) {
                             return std::string(i.param.name);
                         });

TEST(Optarg, ValueIsTheArgumentItselfSoItCanBeWiped)
{
    // The command overwrites the password in place through the returned
    // pointer: it must point into the argument, not at a copy.
    std::string a0 = "kpload", a1 = "--password", a2 = "secret", a3 = "-Psecret2";
    // std::string::data() gives a writable char* (since C++17), so argv points into these strings
    // and value can be compared with them by address.
    char *argv[] = {a0.data(), a1.data(), a2.data(), a3.data()};
    ZelkOptargState st;
    zelk_optarg_reset(&st, 1);
    char *value = nullptr;
    ASSERT_EQ(zelk_optarg_next(&st, 4, argv, "P:/password", &value), 'P');
    // For a value given as a separate argument, the pointer is argv[2] itself.
    EXPECT_EQ(value, argv[2]);
    ASSERT_EQ(zelk_optarg_next(&st, 4, argv, "P:/password", &value), 'P');
    // For an attached value, "-Psecret2", the pointer is two characters past the start of argv[3],
    // just after "-P".
    EXPECT_EQ(value, argv[3] + 2);
}

TEST(Optarg, NullEntryEndsTheListAndEndIsSticky)
{
    std::string a0 = "kpload", a1 = "-v";
    // argc says 3, but the null at index 2 ends the list early.
    char *argv[] = {a0.data(), a1.data(), nullptr};
    ZelkOptargState st;
    zelk_optarg_reset(&st, 1);
    char *value = nullptr;
    EXPECT_EQ(zelk_optarg_next(&st, 3, argv, "v/verbose", &value), 'v');
    EXPECT_EQ(zelk_optarg_next(&st, 3, argv, "v/verbose", &value), -1);
    // Once the end is reached, further calls keep returning -1 instead of walking on past the
    // null.
    EXPECT_EQ(zelk_optarg_next(&st, 3, argv, "v/verbose", &value), -1);
    // A value missing because the list ends at a NULL entry is refused.
    std::string t = "-t";
    // "-t" at index 0 needs a value, but index 1 is null. The call refuses "-t", and the "-v" at
    // index 2 is never reached because the null ends the list.
    char *argv2[] = {t.data(), nullptr, a1.data()};
    zelk_optarg_reset(&st, 0);
    EXPECT_EQ(zelk_optarg_next(&st, 3, argv2, "t:/table", &value), '?');
    EXPECT_EQ(zelk_optarg_next(&st, 3, argv2, "t:/table", &value), -1);
}

TEST(Optarg, ResetRestartsTheScan)
{
    std::string a0 = "kpload", a1 = "db", a2 = "-v";
    char *argv[] = {a0.data(), a1.data(), a2.data()};
    ZelkOptargState st;
    char *value = nullptr;
    // Both rounds reuse one state object. Each yields the positional "db", then 'v', then the end,
    // which shows that reset clears the sticky end state.
    for (int round = 0; round < 2; ++round) {
        zelk_optarg_reset(&st, 1);
        EXPECT_EQ(zelk_optarg_next(&st, 3, argv, "v", &value), 1);
        EXPECT_EQ(zelk_optarg_next(&st, 3, argv, "v", &value), 'v');
        EXPECT_EQ(zelk_optarg_next(&st, 3, argv, "v", &value), -1);
    }
}

TEST(Optarg, GeneratedDefinitionScansEveryOptionOfTheTable)
{
    // Every option of the merged table is reachable under its short and its
    // long name, with a value exactly when it takes one.
    MergedOption *table = kpload_generate_merge();
    ASSERT_NE(table, nullptr);
    // The definition is built from the merged table. Both the string and the table are released
    // with std::free at the end.
    char *def = kpload_generate_cmdline(table);
    ASSERT_NE(def, nullptr);
    // The table ends at its MO_KIND_END row; rows with no short name, such as section headers, are
    // skipped below.
    for (MergedOption *m = table; m->kind != MO_KIND_END; ++m) {
        if (m->short_name == nullptr) continue;
        SCOPED_TRACE(m->short_name);
        std::string s = m->short_name, l = m->long_name, v = "val";
        std::string ls = l + "=" + v;
        // The argument layout is short name, "val", long name, "val", then "long=val". There is no
        // program name, so the scan resets to index 0.
        std::vector<char *> argv = {s.data(), v.data(), l.data(), v.data(), ls.data()};
        ZelkOptargState st;
        zelk_optarg_reset(&st, 0);
        char *value = nullptr;
        // The expected return is the letter after '-'. It goes through unsigned char so that any
        // byte above 127 compares as the positive int the scanner would return.
        int letter = static_cast<unsigned char>(m->short_name[1]);
        EXPECT_EQ(zelk_optarg_next(&st, 5, argv.data(), def, &value), letter);
        // For "-t" style options taking a value, the expected trace is 't' with "val", 't' with
        // "val", 't' with "val", then -1. For a flag such as -v, it is 'v' with null, the
        // positional "val", 'v', the positional "val", then '?' for "--verbose=val", because a
        // flag takes no value; after that comes -1.
        if (m->takes_arg) {
            EXPECT_STREQ(value, "val");
        } else {
            EXPECT_EQ(value, nullptr);
            EXPECT_EQ(zelk_optarg_next(&st, 5, argv.data(), def, &value), 1);
        }
        EXPECT_EQ(zelk_optarg_next(&st, 5, argv.data(), def, &value), letter);
        if (m->takes_arg) {
            EXPECT_STREQ(value, "val");
            EXPECT_EQ(zelk_optarg_next(&st, 5, argv.data(), def, &value), letter);
            EXPECT_STREQ(value, "val");
        } else {
            EXPECT_EQ(zelk_optarg_next(&st, 5, argv.data(), def, &value), 1);
            EXPECT_EQ(zelk_optarg_next(&st, 5, argv.data(), def, &value), '?');
        }
        EXPECT_EQ(zelk_optarg_next(&st, 5, argv.data(), def, &value), -1);
    }
    std::free(def);
    std::free(table);
}

}  // namespace
