// Consistency of the merged option table with what the command, the
// options-file reader and the template expect of it.

#include "zelkload.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Rows from kpload_generate_merge are released with std::free, so unique_ptr needs this deleter in
// place of delete.
struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};

// Each test gets a freshly generated table. rows_ holds a pointer to each of its rows before the
// MO_KIND_END marker.
class OptionTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        table_.reset(kpload_generate_merge());
        ASSERT_NE(table_, nullptr);
        // The END row is left out of rows_. These pointers stay valid only as long as table_ owns
        // the block.
        for (MergedOption *m = table_.get(); m->kind != MO_KIND_END; ++m) rows_.push_back(m);
    }
    // A linear search by exact long name that skips rows with none; it returns nullptr when no row
    // matches.
    const MergedOption *find_long(const std::string &name) const
    {
        for (const MergedOption *m : rows_)
            if (m->long_name != nullptr && std::string(m->long_name) == name) return m;
        return nullptr;
    }
    std::unique_ptr<MergedOption, FreeDeleter> table_;
    std::vector<MergedOption *> rows_;
};

std::string lower(std::string s)
{
    // Goes through unsigned char because passing a negative char to tolower is undefined.
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

TEST_F(OptionTable, NamesAreWellFormedAndUnique)
{
    std::set<char> letters;
    std::set<std::string> longs;
    for (const MergedOption *m : rows_) {
        // Only option and section rows may appear before END.
        ASSERT_TRUE(m->kind == MO_KIND_OPTION || m->kind == MO_KIND_SECTION);
        if (m->long_name != nullptr) {
            std::string l = m->long_name;
            SCOPED_TRACE(l);
            // "--table" passes the first test and "+user" the second. "--" and "+" alone fail,
            // because at least one character must follow the prefix.
            EXPECT_TRUE((l.size() > 2 && l.compare(0, 2, "--") == 0) ||
                        (l.size() > 1 && l[0] == '+'));
            // set::insert returns false in .second for a name already seen, which flags a repeat.
            EXPECT_TRUE(longs.insert(l).second) << "long name repeats";
            // Every option the command line takes has a one-letter short name.
            ASSERT_NE(m->short_name, nullptr);
            // A short name is exactly '-' plus one letter, such as "-t". Letters are compared
            // case-sensitively, so -u and -U are distinct.
            EXPECT_EQ(std::strlen(m->short_name), 2u);
            EXPECT_EQ(m->short_name[0], '-');
            EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(m->short_name[1])));
            EXPECT_TRUE(letters.insert(m->short_name[1]).second) << "letter repeats";
        } else {
            // A row with no long name, such as a section header or a file-only key, must also have
            // no short name.
            EXPECT_EQ(m->short_name, nullptr);
        }
    }
}

// The map holds the long name and whether that option takes an argument.
TEST_F(OptionTable, EveryNameTheCommandUsesIsPresent)
{
    // --name: takes an argument?
    const std::map<std::string, bool> names = {
        {"--table", true},
        {"--user", true},
        {"+user", true},
        {"--password", true},
        {"--generate_opt_file", false},
        {"--help", false},
        {"--opt_file", true},
        {"--credential_path", true},
        {"--auto_detect_compression", false},
        {"--cluster", false},
        {"--charset", true},
        {"--datastream", true},
        {"--errcount", true},
        {"--frequency", true},
        {"--log", true},
        {"--nonchar_leading_spaces_null", false},
        {"--notnull_empty", false},
        {"--noutf8check", false},
        {"--nullvalue", true},
        {"--rollback", true},
        {"--skip", true},
        {"--stats", false},
        {"--substitute", true},
        {"--textmode", false},
        {"--timing", false},
        {"--verbose", false},
        {"--leader_only", false},
        {"--profile", true},
        {"--ignfirst", false},
        {"--ignlast", false},
        {"--attributes", true},
        {"--dateformat", true},
    };
    for (const auto &[name, arg] : names) {
        SCOPED_TRACE(name);
        const MergedOption *m = find_long(name);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->kind, MO_KIND_OPTION);
        // takes_arg is compared as non-zero, so any non-zero value counts as taking an argument.
        EXPECT_EQ(m->takes_arg != 0, arg);
    }
    // Letters that the command's messages and its rescan table show.
    const std::map<std::string, std::string> letters = {
        {"--table", "-t"},
        {"--leader_only", "-O"},
        {"--frequency", "-F"},
        {"--verbose", "-v"},
        {"--log", "-l"},
        {"--textmode", "-T"},
        {"--auto_detect_compression", "-Z"},
        {"--attributes", "-a"},
        {"--dateformat", "-d"},
        {"--nullvalue", "-n"},
        {"--credential_path", "-L"},
    };
    for (const auto &[name, letter] : letters) {
        SCOPED_TRACE(name);
        const MergedOption *m = find_long(name);
        ASSERT_NE(m, nullptr);
        EXPECT_STREQ(m->short_name, letter.c_str());
    }
    // The record with the letter A exists (the command refuses it) and is
    // not shown in the help.
    const MergedOption *a = nullptr;
    // The test above keeps letters unique, so at most one row can match "-A".
    for (const MergedOption *m : rows_)
        if (m->short_name != nullptr && std::string(m->short_name) == "-A") a = m;
    ASSERT_NE(a, nullptr);
    // Either a hidden flag or a help_order of 0 keeps the row out of the help.
    EXPECT_TRUE(a->hidden != 0 || a->help_order == 0);
}

TEST_F(OptionTable, HelpColumnsAndOrder)
{
    std::set<uint32_t> orders;
    for (const MergedOption *m : rows_) {
        // A help_order of 0 means the row is not shown in the help; shown rows need a distinct
        // order number.
        if (m->help_order == 0) continue;
        SCOPED_TRACE(m->long_name ? m->long_name : "?");
        EXPECT_TRUE(orders.insert(m->help_order).second) << "help order repeats";
        ASSERT_NE(m->help_names, nullptr);
        ASSERT_NE(m->help_text, nullptr);
        // The first help column names the option under both its names.
        EXPECT_EQ(std::string(m->help_names), std::string(m->short_name) + " " + m->long_name);
        // A row has an argument column in the help exactly when it takes an argument.
        EXPECT_EQ(m->help_arg != nullptr, m->takes_arg != 0);
    }
    // Every option the command line takes and does not refuse is in the help.
    for (const MergedOption *m : rows_) {
        // Every visible long-named option must be in the help, which means a nonzero order.
        if (m->long_name != nullptr && m->hidden == 0) {
            EXPECT_NE(m->help_order, 0u) << m->long_name;
        }
    }
}

// Header rows carry the section name, no key and template position 0, plus a nonzero template
// section number. Option rows that belong to a section must refer to a header and agree with its
// section number.
TEST_F(OptionTable, SectionsKeysAndTemplatePositions)
{
    const std::vector<std::string> expected_sections = {
        "general",       "delimiter",     "error handling", "file level",         "info",
        "null handling", "datatype:date", "datatype:time",  "datatype:timestamp", "columns"};
    // This map is filled from the header rows and used at the second loop to check each option's
    // template_section.
    std::map<std::string, uint32_t> sections;  // name -> template section
    for (const MergedOption *m : rows_) {
        if (m->kind != MO_KIND_SECTION) continue;
        ASSERT_NE(m->section, nullptr);
        EXPECT_EQ(m->key, nullptr);
        EXPECT_EQ(m->template_position, 0u);
        EXPECT_NE(m->template_section, 0u);
        EXPECT_TRUE(sections.emplace(m->section, m->template_section).second) << m->section;
    }
    EXPECT_EQ(sections.size(), expected_sections.size());
    for (const std::string &s : expected_sections) EXPECT_EQ(sections.count(s), 1u) << s;
    // Section names are found ignoring case by the reader: no two may clash.
    std::set<std::string> folded;
    // The reader finds sections ignoring case, so names like "Info" and "info" would collide;
    // folding each name to lower case catches such a pair.
    for (const auto &[name, pos] : sections) EXPECT_TRUE(folded.insert(lower(name)).second);

    std::set<std::pair<std::string, std::string>> entries;
    std::set<std::pair<uint32_t, uint32_t>> positions;
    for (const MergedOption *m : rows_) {
        // Options without a section are checked in the last loop.
        if (m->kind != MO_KIND_OPTION || m->section == nullptr) continue;
        SCOPED_TRACE(std::string(m->section) + "/" + (m->key ? m->key : "?"));
        ASSERT_NE(m->key, nullptr);
        // A keyed option whose section has no header row would have nothing to compare its
        // template section with.
        ASSERT_EQ(sections.count(m->section), 1u) << "section without a header record";
        // The columns section gets a header but holds no keyed options.
        EXPECT_NE(std::string(m->section), "columns");
        EXPECT_TRUE(entries.emplace(m->section, m->key).second) << "(section, key) repeats";
        EXPECT_EQ(m->template_section, sections[m->section]);
        EXPECT_NE(m->template_position, 0u);
        // Positions are unique per pair of section and position, so different sections may reuse
        // the same position number.
        EXPECT_TRUE(positions.emplace(m->template_section, m->template_position).second)
            << "template position repeats";
    }
    for (const MergedOption *m : rows_)
        if (m->kind == MO_KIND_OPTION && m->section == nullptr) {
            // An option outside any section has no key and no template section.
            EXPECT_EQ(m->key, nullptr);
            EXPECT_EQ(m->template_section, 0u);
        }
}

// Where each key lives and which long option it stands for (NULL: none).
struct KeyRow {
    const char *section;
    const char *key;
    // nullptr when the key stands for no command-line option.
    const char *long_name;
};

// The keys in the table must match this list exactly. The count check catches a key added to the
// table but not listed here, and the loop catches a listed key that is missing.
TEST_F(OptionTable, EveryKeyTheReaderKnowsIsTiedToItsOption)
{
    const KeyRow keys[] = {
        {"general", "database", nullptr},
        {"general", "table name", "--table"},
        {"general", "input files", nullptr},
        {"delimiter", "field", nullptr},
        {"delimiter", "record", nullptr},
        {"error handling", "max errors", "--errcount"},
        {"error handling", "log file", "--log"},
        {"file level", "charset conversion", "--charset"},
        {"file level", "escape char", nullptr},
        {"file level", "quote char", nullptr},
        {"file level", "money char", nullptr},
        {"file level", "skip first n rows", "--skip"},
        {"file level", "substitute char", "--substitute"},
        {"file level", "auto detect compression", "--auto_detect_compression"},
        {"file level", "cluster", "--cluster"},
        {"file level", "escapes", nullptr},
        {"file level", "no utf8 check", "--noutf8check"},
        {"file level", "stats", "--stats"},
        {"file level", "textmode", "--textmode"},
        {"file level", "empty string", nullptr},
        {"file level", "rowmode", nullptr},
        {"file level", "rollback", "--rollback"},
        {"info", "frequency", "--frequency"},
        {"info", "timing", "--timing"},
        {"info", "verbose", "--verbose"},
        {"null handling", "nullvalue", "--nullvalue"},
        {"null handling", "nonchar_leading_spaces_null", "--nonchar_leading_spaces_null"},
        {"null handling", "strictnulls", nullptr},
        {"datatype:date", "format", nullptr},
        {"datatype:time", "format", nullptr},
        {"datatype:timestamp", "format", nullptr},
    };
    size_t keyed = 0;
    for (const MergedOption *m : rows_)
        if (m->kind == MO_KIND_OPTION && m->key != nullptr) ++keyed;
    // The list holds 31 rows, so the table must have exactly 31 keyed option rows.
    EXPECT_EQ(keyed, std::size(keys)) << "a key the options-file reader does not check";
    for (const KeyRow &k : keys) {
        SCOPED_TRACE(std::string(k.section) + "/" + k.key);
        const MergedOption *found = nullptr;
        // Building a string from m->section relies on the previous test's rule that keyed options
        // always have a section.
        for (const MergedOption *m : rows_)
            if (m->key != nullptr && std::string(m->section) == k.section &&
                std::string(m->key) == k.key)
                found = m;
        ASSERT_NE(found, nullptr);
        // Keys that become options in use reach the engine under a long name.
        bool general = std::string(k.section) == "general" ||
                       std::string(k.section).rfind("datatype:", 0) == 0;
        // Keys outside these sections must have a long name even when none is listed;
        // "delimiter/field" is one. Keys inside them have one only when listed, so
        // "general/database" has none, while "general/table name" has --table.
        EXPECT_EQ(found->long_name != nullptr, !general || k.long_name != nullptr);
        if (k.long_name != nullptr) {
            EXPECT_STREQ(found->long_name, k.long_name);
        }
    }
}

// The options-file reader's value checks, per key, for template values.
bool is_word(const std::string &v)
{
    // Letters, digits and underscores only. For example, "ISO_8601" passes, while "a-b" and the
    // empty string fail.
    if (v.empty()) return false;
    for (unsigned char c : v)
        if (!std::isalnum(c) && c != '_') return false;
    return true;
}

// Accepts one quoted character. The quotes are single or double and must match. The character may
// be plain, a backslash escape from the set in the code, a backslash with three octal digits, or a
// backslash with u and four hex digits.
bool is_single_char_string(const std::string &v)
{
    // Three characters is the shortest form: a quote, one character, a quote.
    if (v.size() < 3 || (v[0] != '\'' && v[0] != '"') || v.back() != v[0]) return false;
    std::string in = v.substr(1, v.size() - 2);
    // The quote character cannot appear inside, so a single quote must be written inside double
    // quotes, and the reverse.
    if (in.find(v[0]) != std::string::npos) return false;
    // A lone backslash is refused because it would start an escape with nothing after it.
    if (in.size() == 1) return in[0] != '\\';
    if (in[0] != '\\') return false;
    // Two inner characters form an escape, so backslash-t passes and backslash-q fails.
    if (in.size() == 2) return std::strchr("\\abfnrtv", in[1]) != nullptr;
    if (in.size() == 4)
        return in[1] >= '0' && in[1] <= '7' && in[2] >= '0' && in[2] <= '7' && in[3] >= '0' &&
               in[3] <= '7';
    if (in.size() == 6 && in[1] == 'u') {
        for (size_t i = 2; i < 6; ++i)
            if (!std::isxdigit(static_cast<unsigned char>(in[i]))) return false;
        return true;
    }
    return false;
}

bool template_value_accepted(const std::string &key, const std::string &v)
{
    // Nothing after the equals sign, or (none), leaves the option unset.
    if (v.empty() || lower(v) == "(none)") return true;
    // The sets are static, so they are built once on first use.
    static const std::set<std::string> chars = {"field",      "record",     "escape char",
                                                "quote char", "money char", "substitute char"};
    static const std::set<std::string> digits = {"skip first n rows", "max errors", "frequency"};
    static const std::set<std::string> booleans = {"auto detect compression",
                                                   "cluster",
                                                   "escapes",
                                                   "no utf8 check",
                                                   "rollback",
                                                   "stats",
                                                   "textmode",
                                                   "timing",
                                                   "verbose",
                                                   "nonchar_leading_spaces_null",
                                                   "strictnulls"};
    static const std::set<std::string> words = {"true",  "on",  "yes", "y", "1",
                                                "false", "off", "no",  "n", "0"};
    if (chars.count(key)) return is_single_char_string(v);
    if (digits.count(key))
        return !v.empty() && v.find_first_not_of("0123456789") == std::string::npos;
    // The boolean words are compared lower-cased, so "Yes" and "OFF" pass.
    if (booleans.count(key)) return words.count(lower(v)) != 0;
    if (key == "rowmode") return lower(v) == "bulk" || lower(v) == "pdt";
    if (key == "empty string") return lower(v) == "null" || lower(v) == "empty";
    if (key == "database" || key == "table name" || key == "charset conversion") return is_word(v);
    if (key == "log file" || key == "nullvalue" || key == "input files")
        return v.size() >= 3 && (v[0] == '\'' || v[0] == '"') && v.back() == v[0];
    // A format is a bare word, or any value of two or more characters that starts with a quote.
    if (key == "format") return is_word(v) || (v.size() >= 2 && (v[0] == '\'' || v[0] == '"'));
    // A key with no rule here is refused, so every new key needs a rule before its template value
    // passes.
    return false;
}

TEST_F(OptionTable, TemplateValuesLoadAsWritten)
{
    for (const MergedOption *m : rows_) {
        if (m->kind != MO_KIND_OPTION || m->key == nullptr) continue;
        SCOPED_TRACE(m->key);
        // A null template value counts as empty, and the rule at the top accepts an empty value as
        // unset.
        std::string v = m->template_value ? m->template_value : "";
        EXPECT_TRUE(template_value_accepted(m->key, v)) << "template value " << v;
        // A comment never ends the line early or breaks the template layout.
        if (m->template_comment != nullptr) {
            // The template writes each comment on one line, so a newline inside one would break
            // the layout.
            EXPECT_EQ(std::strchr(m->template_comment, '\n'), nullptr);
        }
    }
    // Options that are always in use when set in the file carry no value in
    // the template that would change a load: they are unset or the default.
    const std::map<std::string, std::string> defaults = {
        {"max errors", ""},      {"log file", ""},           {"charset conversion", ""},
        {"substitute char", ""}, {"money char", ""},         {"frequency", ""},
        {"nullvalue", ""},       {"skip first n rows", "0"}, {"rollback", "yes"},
        {"input files", ""}};
    for (const MergedOption *m : rows_) {
        if (m->key != nullptr && defaults.count(m->key)) {
            // The template value must equal this string exactly: "" for unset, "0" for skip first
            // n rows, and "yes" for rollback.
            EXPECT_EQ(std::string(m->template_value), defaults.at(m->key)) << m->key;
        }
    }
}

// Two calls must return separate blocks, so the command can change its own copy freely.
TEST_F(OptionTable, EachCallGivesAFreshCopy)
{
    std::unique_ptr<MergedOption, FreeDeleter> other(kpload_generate_merge());
    ASSERT_NE(other, nullptr);
    ASSERT_NE(other.get(), table_.get());
    // The caller writes values and sorts its copy; another copy is untouched.
    static char value[] = "x";
    rows_[0]->value = value;
    rows_[0]->qtyused_cmdline = 1;
    // The first row of the other copy keeps its null value and its zero count.
    EXPECT_EQ(other.get()[0].value, nullptr);
    EXPECT_EQ(other.get()[0].qtyused_cmdline, 0);
    size_t n = 0;
    while (other.get()[n].kind != MO_KIND_END) ++n;
    // Both copies have the same number of rows before END.
    EXPECT_EQ(n, rows_.size());
}

TEST(Cmdline, DefinitionListsEveryLetterWithItsLongName)
{
    // A hand-made table shows the format: letter, ':' for a value, '/' long name.
    MergedOption t[5] = {};
    // The initializer is positional, so its values follow MergedOption's member order; reordering
    // that struct changes what each of these rows means.
    t[0] = {MO_KIND_OPTION,
            "--table",
            "-t",
            nullptr,
            "table",
            nullptr,
            nullptr,
            nullptr,
            nullptr,
            nullptr,
            nullptr,
            nullptr,
            1,
            1,
            0,
            0,
            0,
            0,
            0};
    t[1] = {MO_KIND_OPTION,
            "--help",
            "-h",
            nullptr,
            nullptr,
            nullptr,
            nullptr,
            nullptr,
            nullptr,
            nullptr,
            nullptr,
            nullptr,
            0,
            2,
            0,
            0,
            0,
            0,
            0};
    t[2] = {
        MO_KIND_OPTION, "+user", "-U", nullptr, "user", nullptr, nullptr, nullptr, nullptr, nullptr,
        nullptr,        nullptr, 1,    3,       0,      0,       0,       0,       0};
    // A section row has no long or short name, so it adds nothing to the definition.
    t[3] = {MO_KIND_SECTION,
            nullptr,
            nullptr,
            nullptr,
            nullptr,
            nullptr,
            nullptr,
            "general",
            nullptr,
            nullptr,
            nullptr,
            nullptr,
            0,
            0,
            1,
            0,
            0,
            0,
            0};
    // The `= {}` at declaration zeroed t[4], so only its kind needs setting.
    t[4].kind = MO_KIND_END;
    char *def = kpload_generate_cmdline(t);
    ASSERT_NE(def, nullptr);
    // Entries appear in row order, separated by single spaces. The flag h gets no ':', the +user
    // long name keeps its plus, and the section row adds nothing.
    EXPECT_STREQ(def, "t:/table h/help U:/+user");
    std::free(def);
    // A null table yields a null definition rather than an empty one.
    EXPECT_EQ(kpload_generate_cmdline(nullptr), nullptr);
}

}  // namespace
