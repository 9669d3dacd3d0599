// End-to-end runs of --generate_opt_file and --opt_file against the fixture
// database: the template of a table exactly, reading the file back, and the
// options file's own failures.
#include "run_kpload.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <map>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using kpload_test::run_kpload;
using kpload_test::RunResult;

const char kHeader[] = R"(#
# Options can be specified either with command line switches, or an options file. 
# The only exception is section 'general', which can be done either way (if you do 
# both, the command line overrides). 
#
# Blank lines are allowed. Extra whitespace is ignored. Comments begin with '#'. 
#
# Each option must fit in one line, so: 
#   option_name = value 
# The only exception is 'input files', which accepts multiple (comma separated) 
# values. It can continue to extra lines, as long as the line ends with a comma. 
# Examples: 
#   input files = 'xxx' 
#   input files = 'xxx','xxx' 
#   input files = 'xxx','xxx','xxx', 
#                 'xxx','xxx' 
#
# To not use an option, you can do any of the following:
#   (1) Blank out the value after '=' 
#   (2) Put the default value (where applicable) 
#   (3) Delete the line 
#   (4) Put (none) for the value 
#
# Many options are boolean. They will accept multiple values (case insensitive): 
#   true,t,yes,y,on,1 
#   false,f,no,n,off,0 
#
# --header is handled with 'skip first N rows' 
#
# Section [columns] is a combination of --attributes and --dateformat 
# Example: 
#   [columns]
#     (skip) 
#     custid 
#     trandt: format='%Y-%m-%d' 
#     createdt: format=ISO 
# To skip a column, put (skip) instead of a column name
# --ignfirst is handled by putting (skip) on the first line
# --ignlast is handled by putting (skip) on the last line
# --dateformat is handled by adding format after the column name
#
)";

// Everything after "[general]\n" up to the column lines, for the engine
// library's option table as it stands.
const char kSections[] = R"(
[delimiter]
  field                       = ','   # one character in quotes; \t, \001, \u0009 allowed
  record                      = '\n'  # one character in quotes

[error handling]
  max errors                  =       # a number; empty: 1
  log file                    =       # file name in quotes

[file level]
  quote char                  = '"'   # one character in quotes
  escape char                 = '"'   # one character in quotes
  escapes                     = no    # yes or no
  empty string                = null  # NULL or EMPTY: what an empty field loads as
  skip first n rows           = 0     # number of records
  rollback                    = yes   # yes or no
  charset conversion          =       # a character set name, e.g. ISO88591; empty: UTF-8
  substitute char             =       # one character in quotes; empty: U+FFFD
  no utf8 check               = no    # yes or no
  money char                  =       # one character in quotes; empty: the installation's
  rowmode                     = bulk  # BULK or PDT
  textmode                    = no    # yes or no
  auto detect compression     = no    # yes or no
  cluster                     = no    # yes or no
  stats                       = no    # yes or no

[info]
  verbose                     = no    # yes or no
  frequency                   =       # number of records; empty: every report
  timing                      = no    # yes or no

[null handling]
  nullvalue                   =       # quoted text, e.g. 'NULL'; empty: an empty field is NULL
  strictnulls                 = no    # yes or no
  nonchar_leading_spaces_null = no    # yes or no

[datatype:date]
  format                      =       # format of ANSI date columns: a name (ISO) or a pattern in quotes

[datatype:time]
  format                      =       # format of time columns: a name (ISO) or a pattern in quotes

[datatype:timestamp]
  format                      =       # format of timestamp columns: a name (ISO) or a pattern in quotes

[columns]
)";

class OptFileRun : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new kpload_test::TempDir();
        fixture_ok_ = kpload_test::make_fixture(dir_->path());
        data_ = dir_->write("data.csv", "1,a\n");
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override
    {
        if (kpload_test::kpload_binary().empty()) GTEST_SKIP() << "KPLOAD_BIN is not set";
        ASSERT_TRUE(fixture_ok_);
    }
    static RunResult run(const std::vector<std::string> &args)
    {
        return run_kpload(args, {{"QX_KPLOAD_DATA", dir_->path()}, {"QX_CHARSET", "UTF8"}});
    }
    // The login the fixture's tables belong to.
    static std::string user()
    {
        const passwd *pw = getpwuid(geteuid());
        return pw != nullptr ? pw->pw_name : "";
    }
    // The template with its input files filled in.
    static std::string filled(const std::string &text, const std::string &inputs)
    {
        const std::string line =
            "  input files                 =       # quoted names, comma separated\n";
        std::string out = text;
        size_t at = out.find(line);
        EXPECT_NE(at, std::string::npos);
        if (at != std::string::npos)
            out.replace(at, line.size(), "  input files = " + inputs + "\n");
        return out;
    }

    // The rows of a query on the fixture database.
    static std::string query(const std::string &sql)
    {
        return kpload_test::query_rows(dir_->path() + "/kpfixture.db", sql);
    }

    static kpload_test::TempDir *dir_;
    static bool fixture_ok_;
    static std::string data_;
};

kpload_test::TempDir *OptFileRun::dir_;
bool OptFileRun::fixture_ok_;
std::string OptFileRun::data_;

TEST_F(OptFileRun, TemplateOfATable)
{
    RunResult r = run({"kpfixture", "--generate_opt_file", "-t", "required_t"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string(kHeader) +
                         "\n[general]\n"
                         "  database                    = kpfixture  # database name\n"
                         "  table name                  = " +
                         user() +
                         ".required_t  # [owner.]table\n"
                         "  input files                 =       # quoted names, comma separated\n" +
                         kSections +
                         "  a  # INTEGER  NOT NULL\n"
                         "  b  # VARCHAR  NOT NULL\n");
}

TEST_F(OptFileRun, TemplateNamesTheTableBehindASynonym)
{
    RunResult r = run({"kpfixture", "-g", "-t", "ORD"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(
        r.out.find("\n  table name                  = " + user() + ".orders  # [owner.]table\n"),
        std::string::npos);
    // Every column in catalog order, with its type and nullability.
    EXPECT_NE(r.out.find("[columns]\n  id  # INTEGER  NOT NULL\n  customer  # VARCHAR  NULL\n"),
              std::string::npos);
    const std::string tail =
        "  who  # VARCHAR  NULL\n  stamp  # TIMESTAMP WITHOUT TIME ZONE  NULL\n";
    ASSERT_GT(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
}

// A template, once its input files are filled in, loads its table as
// written, with the database and table taken from the file.
TEST_F(OptFileRun, TemplateReadsBack)
{
    struct Case {
        std::string table;
        std::string record;  // one record for every column of the table
        std::string rows_query;
        std::string rows;  // after two loads
    };
    const Case cases[] = {
        {"orders", "300,carol,,,,,30,,,,,,,,,,,,,\n",
         "select id, customer, note, big from orders where id = 300",
         "300|carol|NULL|30\n300|carol|NULL|30\n"},
        {"required_t", "1,a\n", "select a, b from required_t", "1|a\n1|a\n"},
    };
    const std::string loaded = "loading\nprocessed 1 records, loaded 1 records, 0 errors\n";
    for (const Case &c : cases) {
        RunResult t = run({"kpfixture", "-g", "-t", c.table});
        ASSERT_EQ(t.status, 0) << t.err;
        const std::string data = dir_->write(c.table + "-template.csv", c.record);
        std::string file = dir_->write(c.table + ".opt", filled(t.out, "'" + data + "'"));
        RunResult r = run({"--opt_file", file});
        EXPECT_EQ(r.out, loaded) << c.table;
        EXPECT_EQ(r.err, "") << c.table;
        EXPECT_EQ(r.status, 0) << c.table;
        // Also with the database and table on the command line.
        r = run({"kpfixture", "-o", file, "-t", c.table});
        EXPECT_EQ(r.out, loaded) << c.table;
        EXPECT_EQ(r.err, "") << c.table;
        EXPECT_EQ(r.status, 0) << c.table;
        EXPECT_EQ(query(c.rows_query), c.rows) << c.table;
    }
}

// Names the options-file reader cannot read back are comment lines in the
// template: the file still reads, and means only what it says.
TEST_F(OptFileRun, TemplateCommentsOutNamesThatDoNotReadBack)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open((dir_->path() + "/kpfixture.db").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE odd_cols (id integer, \"Name\" varchar(5), "
                           "\"two\nlines\" integer)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    const std::string loaded = "loading\nprocessed 1 records, loaded 1 records, 0 errors\n";

    // Columns: "id" and "Name" are entries; a newline in a name adds no line.
    RunResult t = run({"kpfixture", "-g", "-t", "odd_cols"});
    EXPECT_EQ(t.err, "");
    EXPECT_EQ(t.status, 0);
    const std::string columns =
        "[columns]\n"
        "  id  # INTEGER  NULL\n"
        "  Name  # VARCHAR  NULL\n"
        "  # column \"two\\x0Alines\" cannot be written in an options file  # INTEGER  NULL\n";
    ASSERT_GT(t.out.size(), columns.size());
    EXPECT_EQ(t.out.substr(t.out.size() - columns.size()), columns);
    std::string file = dir_->write(
        "odd_cols.opt", filled(t.out, "'" + dir_->write("odd_cols.csv", "5,ann\n") + "'"));
    RunResult r = run({"--opt_file", file});
    EXPECT_EQ(r.out, loaded);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(query("select * from odd_cols"), "5|ann|NULL\n");

    // A table name with capitals and a blank: given with --table instead.
    t = run({"kpfixture", "-g", "-t", "\"Mixed Case\""});
    EXPECT_EQ(t.status, 0) << t.err;
    EXPECT_NE(t.out.find("\n  database                    = kpfixture  # database name\n"
                         "  # table name \"" +
                         user() +
                         "\".\"Mixed Case\" cannot be written in an options file: give it with "
                         "--table\n  input files"),
              std::string::npos)
        << t.out;
    file =
        dir_->write("mixed.opt", filled(t.out, "'" + dir_->write("mixed.csv", "8,eight\n") + "'"));
    r = run({"--opt_file", file});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "No table name specified\nUsage: kpload [options] database file ...\nTry kpload "
              "--help\n");
    EXPECT_EQ(r.status, 1);
    r = run({"--opt_file", file, "-t", "\"Mixed Case\""});
    EXPECT_EQ(r.out, loaded);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(query("select k, v from \"Mixed Case\" where k = 8"), "8|eight\n");
}

// A column is an entry of the template's [columns] under its own name when
// the reader takes the name and finds that column by it, capitals and all:
// the template then loads as written. A name the file cannot hold (a blank,
// a quote, a letter beyond ASCII), or one that would name two columns (ID
// and İD fold alike), stays a comment line, and its column is left out.
TEST_F(OptFileRun, TemplateColumnsLoadAsWritten)
{
    const std::string db = dir_->path() + "/kpfixture.db";
    const std::string dotted_I = "\xC4\xB0", kelvin = "\xE2\x84\xAA", uni = "\xC3\x9Cn\xC3\xAF";
    // The comment line of a column left out.
    auto left_out = [](const std::string &quoted, const std::string &type) {
        return "  # column " + quoted + " cannot be written in an options file  # " + type +
               "  NULL\n";
    };
    struct Case {
        std::string table, create;  // the table and its column definitions
        std::string columns;        // the template's [columns] section
        std::string record;         // one record for the columns it lists
        std::string rows;           // the table once loaded
    };
    const Case cases[] = {
        {"caps_t", "\"Name\" varchar(10), \"createdAt\" date, \"ZIP_Code\" varchar(5)",
         "  Name  # VARCHAR  NULL\n"
         "  createdAt  # ANSIDATE  NULL\n"
         "  ZIP_Code  # VARCHAR  NULL\n",
         "ann,2024-01-05,12345\n", "ann|2024-01-05|12345\n"},
        {"words_t",
         "id integer not null, \"Name\" varchar(10), \"2nd_Try\" integer, x_1 integer, "
         "\"_\" integer, \"123\" integer",
         "  id  # INTEGER  NOT NULL\n"
         "  Name  # VARCHAR  NULL\n"
         "  2nd_Try  # INTEGER  NULL\n"
         "  x_1  # INTEGER  NULL\n"
         "  _  # INTEGER  NULL\n"
         "  123  # INTEGER  NULL\n",
         "1,bob,2,3,4,5\n", "1|bob|2|3|4|5\n"},
        {"kept_t",
         "\"Code\" varchar(5), \"Full Name\" varchar(10), \"it's\" integer, \"" + uni +
             "\" integer, \"say \"\"hi\"\"\" integer, \"a-b\" integer",
         "  Code  # VARCHAR  NULL\n" + left_out("\"Full Name\"", "VARCHAR") +
             left_out("\"it's\"", "INTEGER") + left_out("\"" + uni + "\"", "INTEGER") +
             left_out("\"say \"\"hi\"\"\"", "INTEGER") + left_out("\"a-b\"", "INTEGER"),
         "x\n", "x|NULL|NULL|NULL|NULL|NULL\n"},
        // ID and İD (capital I with a dot above) both fold to id, K and the
        // Kelvin sign to k: such a name would name two columns.
        {"alike_t",
         "\"ID\" integer, \"" + dotted_I + "D\" integer, \"K\" integer, \"" + kelvin +
             "\" integer, \"Ok\" integer",
         left_out("\"ID\"", "INTEGER") + left_out("\"" + dotted_I + "D\"", "INTEGER") +
             left_out("\"K\"", "INTEGER") + left_out("\"" + kelvin + "\"", "INTEGER") +
             "  Ok  # INTEGER  NULL\n",
         "9\n", "NULL|NULL|NULL|NULL|9\n"},
    };
    const std::string loaded = "loading\nprocessed 1 records, loaded 1 records, 0 errors\n";
    for (const Case &c : cases) {
        ASSERT_TRUE(kpload_test::exec_sql(db, "CREATE TABLE " + c.table + " (" + c.create + ");"));
        RunResult t = run({"kpfixture", "-g", "-t", c.table});
        EXPECT_EQ(t.err, "") << c.table;
        EXPECT_EQ(t.status, 0) << c.table;
        const std::string columns = "\n[columns]\n" + c.columns;
        ASSERT_GT(t.out.size(), columns.size()) << c.table;
        EXPECT_EQ(t.out.substr(t.out.size() - columns.size()), columns) << c.table;
        const std::string data = dir_->write(c.table + ".csv", c.record);
        const std::string file = dir_->write(c.table + ".opt", filled(t.out, "'" + data + "'"));
        RunResult r = run({"--opt_file", file});
        EXPECT_EQ(r.out, loaded) << c.table;
        EXPECT_EQ(r.err, "") << c.table;
        EXPECT_EQ(r.status, 0) << c.table;
        EXPECT_EQ(query("select * from " + c.table), c.rows) << c.table;
    }
}

// A one-character value means the character it names, read from the
// options file as from the command line: an escape is decoded, and one
// UTF-8 character is one character whatever its length. A value that names
// no character is refused, by either way of giving it.
TEST_F(OptFileRun, OneCharacterValuesMeanTheCharacterTheyName)
{
    const std::string db = dir_->path() + "/kpfixture.db";
    ASSERT_TRUE(
        kpload_test::exec_sql(db, "CREATE TABLE chars_t (id integer, v varchar(10), m money);"));
    const std::string usage = "Usage: kpload [options] database file ...\nTry kpload --help\n";
    const std::string e_acute = "\xc3\xa9", euro = "\xe2\x82\xac";
    // FF is no UTF-8: the substitute replaces it.
    const std::string one = std::string("1,a\xff") + "b,1\n";
    const std::string loaded = "loading\nprocessed 1 records, loaded 1 records, 0 errors\n";
    const std::string refused = "Value must be a single character in quotes (single or double)\n"
                                "Escape sequences may be used\nLine 5, pos 1\n";
    struct Case {
        std::string section, key, option;  // in the options file; on the command line
        std::string value;                 // as written (in quotes in the file)
        std::string data;                  // the input file
        std::string rows;                  // id, hex(v), m once loaded
        std::string out, err;              // of both runs
        std::string file_err;              // when the options-file run refuses otherwise
    };
    const Case cases[] = {
        {"file level", "substitute char", "substitute", "?", one, "1|613F62|1\n", loaded, "", ""},
        {"file level", "substitute char", "substitute", "\\077", one, "1|613F62|1\n", loaded, "",
         ""},
        {"file level", "substitute char", "substitute", "\\u00e9", one, "1|61C3A962|1\n", loaded,
         "", ""},
        {"file level", "substitute char", "substitute", e_acute, one, "1|61C3A962|1\n", loaded, "",
         ""},
        {"file level", "substitute char", "substitute", "\\351", one, "1|61C3A962|1\n", loaded, "",
         ""},
        {"file level", "substitute char", "substitute", "\\\\", one, "1|615C62|1\n", loaded, "",
         ""},
        {"file level", "substitute char", "substitute", "\\t", one, "1|610962|1\n", loaded, "", ""},
        {"file level", "money char", "money_char", "\\043", "1,x,#5\n", "1|78|5\n", loaded, "", ""},
        {"file level", "money char", "money_char", euro, "1,x," + euro + "5\n", "1|78|5\n", loaded,
         "", ""},
        {"file level", "money char", "money_char", "\\u20AC", "1,x," + euro + "5\n", "1|78|5\n",
         loaded, "", ""},
        {"delimiter", "field", "fdelim", "\\u007c", "1|x|2\n", "1|78|2\n", loaded, "", ""},
        {"delimiter", "field", "fdelim", "\\t", "1\tx\t2\n", "1|78|2\n", loaded, "", ""},
        {"delimiter", "record", "rdelim", "\\073", "1,x,2;", "1|78|2\n", loaded, "", ""},
        {"file level", "quote char", "quote_char", "\\u0027", "1,'x,y',2\n", "1|782C79|2\n", loaded,
         "", ""},
        {"file level", "escape char", "escape_char", "\\\\", "1,\"x\\\"y\",2\n", "1|782279|2\n",
         loaded, "", ""},
        // Refused: what names no character, or no character the option takes.
        {"file level", "substitute char", "substitute", "\\u0000", one, "", "",
         "invalid value for --substitute: NUL cannot be used\n" + usage, ""},
        {"file level", "substitute char", "substitute", "\\uD800", one, "", "",
         "invalid value for --substitute: a surrogate code point names no character\n" + usage, ""},
        // One byte is one character to the options file, but not UTF-8.
        {"file level", "substitute char", "substitute", "\xff", one, "", "",
         "Failed to transliterate command line arguments.\n",
         "invalid value for --substitute: the character is not valid UTF-8\n" + usage},
        {"file level", "money char", "money_char", "\\000", "1,x,5\n", "",
         "processed 0 records, loaded 0 records, 0 errors\n",
         "invalid value for --money_char: NUL cannot be used\n" + usage, ""},
        {"delimiter", "field", "fdelim", e_acute, "1" + e_acute + "x" + e_acute + "2\n", "",
         "processed 0 records, loaded 0 records, 0 errors\n",
         "invalid value for --fdelim: only ASCII characters can be used\n" + usage, ""},
        // An escape names a character: \377 and \u0080 are beyond ASCII too.
        {"delimiter", "field", "fdelim", "\\377",
         "1\xffx\xff"
         "2\n",
         "", "processed 0 records, loaded 0 records, 0 errors\n",
         "invalid value for --fdelim: only ASCII characters can be used\n" + usage, ""},
        {"file level", "quote char", "quote_char", "\\u0080", "1,x,2\n", "",
         "processed 0 records, loaded 0 records, 0 errors\n",
         "invalid value for --quote_char: only ASCII characters can be used\n" + usage, ""},
        // The options file refuses two characters and a lone backslash itself.
        {"file level", "substitute char", "substitute", e_acute + e_acute, one, "", "",
         "invalid value for --substitute: give one character (escape sequences may be used)\n" +
             usage,
         "Error in options file for option 'substitute char'\n" + refused},
        {"file level", "money char", "money_char", "\\", "1,x,5\n", "",
         "processed 0 records, loaded 0 records, 0 errors\n",
         "invalid value for --money_char: a lone backslash starts an escape sequence; write "
         "\\\\\n" +
             usage,
         "Error in options file for option 'money char'\n" + refused},
    };
    for (const Case &c : cases) {
        const std::string what = c.key + " = '" + c.value + "'";
        const std::string data = dir_->write("chars.csv", c.data);
        const std::string options =
            dir_->write("chars.opt", "[general]\ntable name = chars_t\ninput files = '" + data +
                                         "'\n[" + c.section + "]\n" + c.key + " = '" + c.value +
                                         "'\n[columns]\nid\nv\nm\n");
        for (bool from_file : {true, false}) {
            ASSERT_TRUE(kpload_test::exec_sql(db, "DELETE FROM chars_t"));
            RunResult r = from_file
                              ? run({"kpfixture", "--opt_file", options})
                              : run({"kpfixture", "-t", "chars_t", "--" + c.option, c.value, data});
            const std::string how = from_file ? " (options file)" : " (command line)";
            if (from_file && !c.file_err.empty()) {
                EXPECT_EQ(r.out, "") << what << how;
                EXPECT_EQ(r.err, c.file_err) << what << how;
            } else {
                EXPECT_EQ(r.out, c.out) << what << how;
                EXPECT_EQ(r.err, c.err) << what << how;
            }
            EXPECT_EQ(r.status, c.rows.empty() ? 1 : 0) << what << how;
            EXPECT_EQ(query("select id, hex(v), m from chars_t"), c.rows) << what << how;
        }
    }
}

// The header's [columns] example, taken out of its comment, is a [columns]
// section that reads the dates it shows.
TEST_F(OptFileRun, TheTemplatesColumnsExampleLoads)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open((dir_->path() + "/kpfixture.db").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE example_t (custid integer, trandt date, createdt date)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    RunResult t = run({"kpfixture", "-g", "-t", "example_t"});
    ASSERT_EQ(t.status, 0) << t.err;
    const std::string from = "#   [columns]\n", to = "# To skip";
    const size_t begin = t.out.find(from), end = t.out.find(to);
    ASSERT_NE(begin, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    std::string example;
    for (size_t at = begin; at < end;) {
        const size_t eol = t.out.find('\n', at) + 1;
        example += t.out.substr(at + 1, eol - at - 1);  // the line without its '#'
        at = eol;
    }
    EXPECT_EQ(example,
              "   [columns]\n     (skip) \n     custid \n     trandt: format='%Y-%m-%d' \n     "
              "createdt: format=ISO \n");
    const std::string csv = dir_->write("example.csv", "x,7,2024-01-05,2024-02-06\n");
    const std::string file =
        dir_->write("example.opt",
                    "[general]\ntable name = example_t\ninput files = '" + csv + "'\n" + example);
    RunResult r = run({"kpfixture", "--opt_file", file});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "loading\nprocessed 1 records, loaded 1 records, 0 errors\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(query("select * from example_t"), "7|2024-01-05|2024-02-06\n");
}

// A quoted date format reads in the options file as the same format does
// on the command line, whether or not it is written after a "+": in
// [columns] and in the datatype sections alike. A format that begins with
// two "+" keeps the second one as a character to match, as there.
TEST_F(OptFileRun, DateFormatsWithAndWithoutThePlus)
{
    const std::string db = dir_->path() + "/kpfixture.db";
    ASSERT_TRUE(kpload_test::exec_sql(
        db, "CREATE TABLE plus_t (id integer, d date, t time, ts timestamp);"));
    const std::string loaded = "loading\nprocessed 1 records, loaded 1 records, 0 errors\n";
    const std::string words = "1,Jan 1 2000,10.30,05/01/2024 10:00\n";
    const std::string words_row = "1|2000-01-01|10:30:00|2024-01-05 10:00:00\n";
    const std::string plus = "1,+2000-01-02,10:30:00,2024-01-05 10:00:00\n";
    const std::string plus_row = "1|2000-01-02|10:30:00|2024-01-05 10:00:00\n";
    struct Case {
        std::string sections;    // the options file's datatype sections
        std::string columns;     // its [columns] section
        std::string dateformat;  // the same formats on the command line
        std::string data, rows;
    };
    const Case cases[] = {
        {"", "id\nd: format='+%b %d %Y'\nt: format='%H.%i'\nts: format='+%d/%m/%Y %H:%i'\n",
         "d=+%b %d %Y,t=%H.%i,ts=+%d/%m/%Y %H:%i", words, words_row},
        {"", "id\nd: format='%b %d %Y'\nt: format='+%H.%i'\nts: format='%d/%m/%Y %H:%i'\n",
         "d=%b %d %Y,t=+%H.%i,ts=%d/%m/%Y %H:%i", words, words_row},
        {"[datatype:date]\nformat = '+%b %d %Y'\n[datatype:time]\nformat = '%H.%i'\n"
         "[datatype:timestamp]\nformat = '+%d/%m/%Y %H:%i'\n",
         "id\nd\nt\nts\n", "d=+%b %d %Y,t=%H.%i,ts=+%d/%m/%Y %H:%i", words, words_row},
        {"[datatype:date]\nformat = '%b %d %Y'\n[datatype:time]\nformat = '+%H.%i'\n"
         "[datatype:timestamp]\nformat = '%d/%m/%Y %H:%i'\n",
         "id\nd\nt\nts\n", "d=%b %d %Y,t=+%H.%i,ts=%d/%m/%Y %H:%i", words, words_row},
        {"", "id\nd: format='++%Y-%m-%d'\nt\nts\n", "d=++%Y-%m-%d", plus, plus_row},
        {"[datatype:date]\nformat = '++%Y-%m-%d'\n", "id\nd\nt\nts\n", "d=++%Y-%m-%d", plus,
         plus_row},
    };
    for (const Case &c : cases) {
        const std::string data = dir_->write("plus.csv", c.data);
        const std::string options =
            dir_->write("plus.opt", "[general]\ntable name = plus_t\ninput files = '" + data +
                                        "'\n" + c.sections + "[columns]\n" + c.columns);
        for (bool from_file : {true, false}) {
            ASSERT_TRUE(kpload_test::exec_sql(db, "DELETE FROM plus_t"));
            RunResult r =
                from_file ? run({"kpfixture", "--opt_file", options})
                          : run({"kpfixture", "-t", "plus_t", "--dateformat", c.dateformat, data});
            const std::string what =
                c.dateformat + (from_file ? " (options file)" : " (command line)");
            EXPECT_EQ(r.out, loaded) << what;
            EXPECT_EQ(r.err, "") << what;
            EXPECT_EQ(r.status, 0) << what;
            EXPECT_EQ(query("select * from plus_t"), c.rows) << what;
        }
    }
}

// A section header is the section whatever its case: its keys are found
// and used as under the header in lower case.
TEST_F(OptFileRun, SectionHeadersInAnyCase)
{
    const std::string db = dir_->path() + "/kpfixture.db";
    ASSERT_TRUE(
        kpload_test::exec_sql(db, "CREATE TABLE case_t (id integer, d date, v varchar(5));"));
    const std::string data = dir_->write("case.csv", "header\n1;05.01.2024;x\n2;06.01.2024;y\n");
    const std::string file = dir_->write(
        "case.opt", "[General]\ndatabase = kpfixture\ntable name = case_t\ninput files = '" + data +
                        "'\n[Delimiter]\nfield = ';'\n[FILE LEVEL]\nskip first n rows = 1\n"
                        "[DATATYPE:DATE]\nformat = '%d.%m.%Y'\n[Null Handling]\nnullvalue = "
                        "'x'\n[ Error Handling ]\nmax errors = 0\n[COLUMNS]\nid\nd\nv\n");
    RunResult r = run({"--opt_file", file});
    EXPECT_EQ(r.out, "loading\nprocessed 2 records, loaded 2 records, 0 errors\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(query("select * from case_t"), "1|2024-01-05|NULL\n2|2024-01-06|y\n");
}

// An options file saved with a UTF-8 byte-order mark, as some editors
// save it, reads as the same file without the mark; a file of the mark
// alone is empty.
TEST_F(OptFileRun, AByteOrderMarkAtTheStart)
{
    const std::string mark = "\xEF\xBB\xBF";
    ASSERT_TRUE(kpload_test::exec_sql(dir_->path() + "/kpfixture.db",
                                      "CREATE TABLE bom_t (a integer, b varchar(5));"));
    const std::string data = dir_->write("bom.csv", "1,x\n2,y\n");
    const std::string body =
        "[general]\ntable name = bom_t\ninput files = '" + data + "'\n[columns]\na\nb\n";
    const std::string loaded = "loading\nprocessed 2 records, loaded 2 records, 0 errors\n";
    struct Case {
        std::string text;
        std::string out, err;
        int status;
        std::string rows;
    };
    const std::string only_mark = dir_->path() + "/bom.opt";
    const Case cases[] = {
        {mark + body, loaded, "", 0, "1|x\n2|y\n"},
        {mark + "# saved on another system\r\n" + body, loaded, "", 0, "1|x\n2|y\n"},
        {mark, "", "Options file '" + only_mark + "' is empty\n", 1, ""},
        {mark + "[general]$\n" + body, "",
         "Invalid format in options file\nUnrecognized character at line 1, pos 10\n", 1, ""},
        {mark + mark + body, "",
         "Invalid format in options file\nUnrecognized character at line 1, pos 1\n", 1, ""},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(kpload_test::exec_sql(dir_->path() + "/kpfixture.db", "DELETE FROM bom_t;"));
        const std::string file = dir_->write("bom.opt", c.text);
        RunResult r = run({"kpfixture", "--opt_file", file});
        EXPECT_EQ(r.out, c.out) << c.text;
        EXPECT_EQ(r.err, c.err) << c.text;
        EXPECT_EQ(r.status, c.status) << c.text;
        EXPECT_EQ(query("select * from bom_t"), c.rows) << c.text;
    }
}

TEST_F(OptFileRun, FileFailures)
{
    const std::string dir = dir_->path();
    const std::string empty = dir_->write("empty.opt", "");
    const std::string bad =
        dir_->write("bad.opt", "[general]\ndatabase = kpfixture\n[info]\nverbose = t\n");
    const std::string no_table_column =
        dir_->write("nocol.opt", "[general]\ntable name = required_t\ninput files = '" + data_ +
                                     "'\n[columns]\na\nc\n");
    const std::string no_files =
        dir_->write("nofiles.opt", "[general]\ntable name = required_t\n[columns]\na\nb\n");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"kpfixture", "--opt_file", dir + "/nosuch.opt"},
         "Options file '" + dir + "/nosuch.opt' does not exist\n"},
        {{"kpfixture", "--opt_file", dir}, "Options file '" + dir + "' does not exist\n"},
        {{"kpfixture", "--opt_file", empty}, "Options file '" + empty + "' is empty\n"},
        {{"kpfixture", "--opt_file", bad},
         "Error in options file for option 'verbose'\nValue must be a boolean\nLine 4, pos 1\n"},
        {{"kpfixture", "--opt_file", no_table_column},
         "Error in options file, section [columns]\nColumn 'c' does not exist in table\n"},
        {{"kpfixture", "--opt_file", no_files},
         "No files to load specified\nUsage: kpload [options] database file ...\nTry kpload "
         "--help\n"},
    };
    for (const Case &c : cases) {
        RunResult r = run(c.args);
        EXPECT_EQ(r.err, c.err) << c.args.back();
        EXPECT_EQ(r.out, "") << c.args.back();
        EXPECT_EQ(r.status, 1) << c.args.back();
    }
}

}  // namespace
