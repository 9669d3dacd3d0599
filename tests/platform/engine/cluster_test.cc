// Cluster loads: the escaped load query (built, parsed back exactly,
// malformed texts refused) and loads through it into the session.
#include <fstream>

#include "../eqrt/eqrt_test_util.h"
#include "zelkcluster.h"
#include "zelkload.h"

using namespace eqrt_test;

namespace {

// Every option, file name and directory goes through this escape before it is put into a cluster
// query, so the parser can undo it exactly.
std::string esc(const std::string &s) { return zelk::escape_query_text(s); }

// Each awkward value is placed in the table id, the directory, an option value, an attribute list
// and two file names. The query is built, parsed back, and every field is compared with the
// unescaped original, so the escape and the parse must be exact inverses. The empty value gives,
// for example, the file name ".csv" and the directory "/data/".
TEST(ClusterQuery, EveryValueComesBackExactly)
{
    // Texts that would end a quoted constant, or look like an escape, a list
    // separator or the next keyword.
    const std::vector<std::string> nasty = {"it's",       "back\\slash",  "\\'", "'", "\\",
                                            "a', 'b",     "x' files ('y", "(",   ")", "",
                                            "line\nfeed", "tab\t,é"};
    for (const std::string &v : nasty) {
        SCOPED_TRACE(v);
        // The table id is passed to the builder raw, while the directory, options and files are
        // passed escaped; the parse must still return the table id exactly as given.
        std::string table = "\"own'er\".\"t\\" + v + "\"";
        std::string dir = "/data/" + v;
        std::vector<std::string> opts = {"-n", v, "--fdelim", "|", "-a", "\"a\",\"" + v + "\""};
        std::vector<std::string> files = {v + ".csv", "/abs/" + v};
        std::vector<std::string> eopts, efiles;
        for (auto &o : opts) eopts.push_back(esc(o));
        for (auto &f : files) efiles.push_back(esc(f));
        std::vector<std::string_view> vo(eopts.begin(), eopts.end()),
            vf(efiles.begin(), efiles.end());
        // The escape's output must itself pass the separate escaped-text check that the parser
        // relies on.
        for (auto &e : eopts) EXPECT_TRUE(zelk::is_escaped_query_text(e));
        // The flag true and the cutoff 49 come back as leader_only and year_cutoff, checked below.
        std::string q = zelk::build_cluster_query(table, esc(dir), true, 49, vo, vf);
        zelk::ClusterQuery back;
        std::string err;
        ASSERT_TRUE(zelk::parse_cluster_query(q, &back, &err)) << err << "\n" << q;
        EXPECT_EQ(back.table_id, table);
        EXPECT_EQ(back.directory, dir);
        EXPECT_TRUE(back.leader_only);
        EXPECT_EQ(back.year_cutoff, 49u);
        EXPECT_EQ(back.options, opts);
        EXPECT_EQ(back.files, files);
    }
}

// File names here are already escaped: "b\'s.csv" appears unchanged inside its quotes, so the
// builder quotes them without escaping them again. An empty list prints as "()" and the flag
// prints as 0.
TEST(ClusterQuery, TheTextIsTheDocumentedGrammar)
{
    std::vector<std::string_view> none, files = {"a.csv", "b\\'s.csv"};
    EXPECT_EQ(zelk::build_cluster_query("\"u\".\"t\"", "/w", false, 0, none, files),
              "load into '\"u\".\"t\"' directory '/w' leader_only 0 year_cutoff 0 options () files "
              "('a.csv', "
              "'b\\'s.csv')");
}

// The good text parses with a null error pointer, so the pointer is optional. Each bad text below
// differs from it in one place, and each refusal must fill in a non-empty error.
TEST(ClusterQuery, MalformedTextsAreRefused)
{
    const std::string good =
        "load into 't' directory '/w' leader_only 0 year_cutoff 50 options ('-n', 'x') files ('a')";
    zelk::ClusterQuery q;
    ASSERT_TRUE(zelk::parse_cluster_query(good, &q, nullptr));
    // clang-format 14 does not settle on one layout for this list
    // clang-format off
    const char *bad[] = {
        "",
        "load into 't' directory '/w' leader_only 0 year_cutoff 50 options () files ()",  // no file
        "load into 't' directory '/w' leader_only 0 year_cutoff 50 options () files ('a",  // unterminated
        "load into 't\\x' directory '/w' leader_only 0 year_cutoff 50 options () files ('a')",  // bad escape
        "load into 't\\' directory '/w' leader_only 0 year_cutoff 50 options () files ('a')",  // quote escaped away
        "load into 't' directory '/w' leader_only 2 year_cutoff 50 options () files ('a')",  // flag
        "load into 't' directory '/w' leader_only 0 year_cutoff 99999999999 options () files ('a')",
        "load into 't' directory '/w' leader_only 0 year_cutoff  50 options () files ('a')",  // blank
        "load into 't' directory '/w' leader_only 0 year_cutoff 50 options () files ('a') ",  // trailing
        "load into 't' directory '/w' leader_only 0 year_cutoff 50 options () files ('a');x",
        "load into 't' directory '/w' leader_only 0 year_cutoff 50 options ('a' 'b') files ('a')",
        "load into 't' directory '/w' leader_only 0 year_cutoff 50 options ('a',) files ('a')",
        "LOAD into 't' directory '/w' leader_only 0 year_cutoff 50 options () files ('a')",
        "load into t directory '/w' leader_only 0 year_cutoff 50 options () files ('a')",
    };
    // clang-format on
    for (const char *b : bad) {
        SCOPED_TRACE(b);
        std::string err;
        EXPECT_FALSE(zelk::parse_cluster_query(b, &q, &err));
        EXPECT_FALSE(err.empty());
    }
}

// A quote counts as escaped only after an odd run of backslashes. With two backslashes and then a
// quote, the pair is one escaped backslash and the quote is bare, so it is refused. With three
// backslashes and then a quote, the pair is one escaped backslash and the third escapes the quote,
// so it is accepted. A lone backslash before another character, or at the end, is refused.
TEST(ClusterQuery, EscapedTextCheck)
{
    struct Case {
        const char *text;
        bool escaped;
    } cases[] = {{"", true},       {"plain", true},  {"a\\'b", true},
                 {"a\\\\b", true}, {"a'b", false},   {"a\\b", false},
                 {"a\\", false},   {"\\\\'", false}, {"\\\\\\'", true}};
    for (const Case &c : cases) EXPECT_EQ(zelk::is_escaped_query_text(c.text), c.escaped) << c.text;
}

// SetUp creates table t with a unique index on id directly in the database file. It then connects
// the session, prepares a zelk insert, reads the endpoint credentials through dbmsinfo, opens a
// network connection and gives the load handle that connection and the table id.
class ClusterLoadTest : public FixtureTest {
protected:
    void SetUp() override
    {
        FixtureTest::SetUp();
        {
            // The inner block ends this Peek before connect() runs.
            Peek p(path());
            ASSERT_EQ(p.exec("create table t (id integer not null, name varchar(10));"
                             "create unique index t_id on t (id);"),
                      SQLITE_OK);
        }
        ASSERT_EQ(connect(), 0) << error_text();
        ASSERT_EQ(immediate("prepare for zelk insert on t"), 0) << error_text();
        auto ep = select1(
            {T("select dbmsinfo('zelk_port'), dbmsinfo('zelk_user'), dbmsinfo('zelk_password')")},
            3);
        ASSERT_EQ(ep.size(), 3u);
        // The connection takes a null-terminated list of key/value pairs whose values point into
        // ep.
        const char *kv[] = {"host",        "localhost", "port",        ep[0].c_str(), "user",
                            ep[1].c_str(), "password",  ep[2].c_str(), nullptr};
        conn_ = zelknet_dbconnect(kv);
        ASSERT_FALSE(zelknet_has_error(conn_));
        h_ = zelkload_new(1, "fail");
        ASSERT_EQ(cui_print_table_id("t", "kpuser", table_id_), 0);
        // The handle holds pointers to table_id_ and conn_, and TearDown releases the connection
        // separately after the handle.
        h_->table_id = table_id_;
        h_->connection = conn_;
    }
    void TearDown() override
    {
        zelkload_free(h_);
        zelknet_disconnect(conn_);
        FixtureTest::TearDown();
    }
    void write(const std::string &name, const std::string &data)
    {
        std::ofstream f(dir_ + "/" + name, std::ios::binary);
        f << data;
    }
    // Sets the cluster load up with escaped options and files, the data
    // directory as the working directory.
    bool init(std::vector<std::string> options, std::vector<std::string> files,
              int32_t *usage = nullptr, bool escape = true)
    {
        // stage2_ keeps the options raw, and opts_ keeps them escaped unless escape is false. Both
        // are members because the char pointers collected below point into their strings.
        stage2_ = options;
        opts_.clear();
        for (auto &o : options) opts_.push_back(escape ? esc(o) : o);
        files_.clear();
        for (auto &f : files) files_.push_back(escape ? esc(f) : f);
        std::vector<char *> s2, pa;
        for (auto &o : stage2_) s2.push_back(o.data());
        for (auto &o : opts_) pa.push_back(o.data());
        s2.push_back(nullptr);
        pa.push_back(nullptr);
        // fptr_ is a member because h_->files keeps pointing at it, and into files_, after init
        // returns. Calling init again rebuilds all three.
        fptr_.clear();
        for (auto &f : files_) fptr_.push_back(f.data());
        fptr_.push_back(nullptr);
        h_->files = fptr_.data();
        h_->file_count = files_.size();
        // dir_escaped_ stays alive as a member because only its c_str() is handed to the load.
        dir_escaped_ = esc(dir_);
        // Starting at -1 lets a test see whether zelkload_init_cluster wrote a usage value at all.
        int32_t u = -1;
        int ok = zelkload_init_cluster(h_, static_cast<int32_t>(stage2_.size()), s2.data(),
                                       static_cast<int32_t>(opts_.size()), pa.data(), &u,
                                       dir_escaped_.c_str());
        if (usage) *usage = u;
        return ok != 0;
    }
    // The error lines come as a null-terminated array, possibly null itself. They are copied out
    // before the array is freed.
    std::vector<std::string> lines()
    {
        std::vector<std::string> out;
        char **l = zelkload_get_errstrs(h_);
        for (char **p = l; p && *p; ++p) out.emplace_back(*p);
        zelkload_free_errstrs(l);
        return out;
    }
    // Reads t straight from the database file, ordered by id, and shows a null name as "<null>".
    std::vector<std::string> rows()
    {
        std::vector<std::string> out;
        Peek p(path());
        sqlite3_stmt *st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(p.db(),
                                     "select id, coalesce(name, '<null>') from t order by id", -1,
                                     &st, nullptr),
                  SQLITE_OK);
        // If prepare failed, st is null and the loop is skipped.
        while (st && sqlite3_step(st) == SQLITE_ROW)
            out.push_back(std::to_string(sqlite3_column_int(st, 0)) + "|" +
                          reinterpret_cast<const char *>(sqlite3_column_text(st, 1)));
        sqlite3_finalize(st);
        return out;
    }

    ZelkConnection *conn_ = nullptr;
    ZelkLoad *h_ = nullptr;
    char table_id_[872] = "";
    std::vector<std::string> stage2_, opts_, files_;
    std::vector<char *> fptr_;
    std::string dir_escaped_;
};

// "-n N'A" sets the text read as null, so records 1 and 3 load with a null name, while "x\y" is
// kept literally. The first file name is relative to the data directory and the second is
// absolute.
TEST_F(ClusterLoadTest, RelativeNamesWithQuotesLoadAndFollowTheSessionsCommit)
{
    write("it's.csv", "1|N'A\n2|x\\y\n");
    write("b.csv", "3|N'A\n");
    ASSERT_TRUE(init({"--table", "t", "--fdelim", "|", "-n", "N'A", "--cluster"},
                     {"it's.csv", dir_ + "/b.csv"}))
        << testing::PrintToString(lines());
    const char *q = zelkload_cluster_query(h_);
    ASSERT_NE(q, nullptr);
    // The option value appears in the query in its escaped form.
    EXPECT_NE(std::string(q).find("'N\\'A'"), std::string::npos) << q;
    ASSERT_TRUE(zelkload_send_query_cluster(h_)) << testing::PrintToString(lines());
    ASSERT_TRUE(zelkload_commit(h_)) << testing::PrintToString(lines());
    EXPECT_EQ(h_->rows_loaded, 3u);
    EXPECT_EQ(h_->rows_rejected, 0u);
    ASSERT_TRUE(zelkload_disconnect(h_));
    // The rows are read only after the session's own commit.
    ASSERT_EQ(xact(QX_XACT_COMMIT), 0) << error_text();
    EXPECT_EQ(rows(), (std::vector<std::string>{"1|<null>", "2|x\\y", "3|<null>"}));
}

// With the comma as delimiter, the second record repeats id 1 and the unique index rejects it. The
// error count of 5 lets the load go on, giving 1 loaded and 1 rejected; the session's rollback
// then removes the loaded row.
TEST_F(ClusterLoadTest, TheCommandsRollbackUndoesTheRows)
{
    write("a.csv", "1,a\n1,dup\n");
    ASSERT_TRUE(init({"--errcount", "5"}, {"a.csv"}));
    ASSERT_TRUE(zelkload_send_query_cluster(h_));
    ASSERT_TRUE(zelkload_commit(h_));
    EXPECT_EQ(h_->rows_loaded, 1u);
    EXPECT_EQ(h_->rows_rejected, 1u);
    ASSERT_EQ(xact(QX_XACT_ROLLBACK), 0);
    EXPECT_TRUE(rows().empty());
}

// The unreadable second file fails the send, and the last error line names it. The commit then
// refuses, so even after the session commits, t stays empty.
TEST_F(ClusterLoadTest, AFileThatCannotBeReadFailsTheLoadAndNothingIsKept)
{
    write("a.csv", "1,a\n");
    ASSERT_TRUE(init({}, {"a.csv", "missing.csv"}));
    EXPECT_FALSE(zelkload_send_query_cluster(h_));
    std::vector<std::string> l = lines();
    ASSERT_FALSE(l.empty());
    EXPECT_NE(l.back().find("missing.csv"), std::string::npos) << l.back();
    EXPECT_FALSE(zelkload_commit(h_));  // a failed load is never kept
    ASSERT_TRUE(zelkload_disconnect(h_));
    ASSERT_EQ(xact(QX_XACT_COMMIT), 0);
    EXPECT_TRUE(rows().empty());
}

// Each case expects exactly one error line, a particular usage value (1 for option errors, 0 for
// escaping or missing files) and no cluster query.
TEST_F(ClusterLoadTest, SetUpRefusals)
{
    struct Case {
        const char *name;
        std::vector<std::string> options;
        std::vector<std::string> files;
        bool escape;
        int32_t usage;
        const char *message;
    } cases[] = {
        {"unknown option", {"--nosuch"}, {"a.csv"}, true, 1, "unknown load option '--nosuch'"},
        {"missing value", {"--fdelim"}, {"a.csv"}, true, 1, "needs a value"},
        {"value not escaped",
         {"-n", "it's"},
         {"a.csv"},
         false,
         0,
         "load argument 2 is not escaped"},
        {"name not escaped", {}, {"it's.csv"}, false, 0, "input file name 1 is not escaped"},
        {"no files", {}, {}, true, 0, "no input files"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh handle starts each case with no error lines, so the connection and table id must
        // be attached to it again.
        zelkload_free(h_);
        h_ = zelkload_new(1, "fail");
        h_->table_id = table_id_;
        h_->connection = conn_;
        int32_t usage = -1;
        // With escape false, raw values such as "it's" reach the load unescaped, and the
        // escaped-text check refuses them.
        EXPECT_FALSE(init(c.options, c.files, &usage, c.escape));
        EXPECT_EQ(usage, c.usage);
        std::vector<std::string> l = lines();
        ASSERT_EQ(l.size(), 1u);
        EXPECT_NE(l[0].find(c.message), std::string::npos) << l[0];
        EXPECT_EQ(zelkload_cluster_query(h_), nullptr);
    }
}

// "maybe" passes init; the value is checked only when the engine runs the query, and that failure
// gives a single error line.
TEST_F(ClusterLoadTest, OptionValuesAreCheckedWhenTheEngineRunsTheQuery)
{
    write("a.csv", "1,a\n");
    ASSERT_TRUE(init({"--rollback", "maybe"}, {"a.csv"}));
    EXPECT_FALSE(zelkload_send_query_cluster(h_));
    std::vector<std::string> l = lines();
    ASSERT_EQ(l.size(), 1u);
    EXPECT_NE(l[0].find("rollback must be on or off"), std::string::npos) << l[0];
}

}  // namespace
