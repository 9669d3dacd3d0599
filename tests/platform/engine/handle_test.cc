// Loads through the load handle's public calls into a database of the
// embedded-query session, the way the command drives them.
#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <zlib.h>

#include <fstream>
#include <sstream>

#include "../eqrt/eqrt_test_util.h"
#include "zelkload.h"

using namespace eqrt_test;

namespace {

void write_file(const std::string &path, const std::string &data)
{
    // Binary mode writes "\r\n" and compressed bytes unchanged. An existing file is truncated.
    std::ofstream f(path, std::ios::binary);
    f << data;
}

std::string read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// A gzip file made of one gzip member per part.
void write_gzip(const std::string &path, const std::vector<std::string> &parts)
{
    // Each part is compressed into its own temporary file and the bytes are appended, which gives
    // one gzip member per part. With {"1,one\n2,tw", "o\n3,three\n"} the record "2,two" spans the
    // member boundary.
    std::string all;
    for (const std::string &p : parts) {
        std::string tmp = path + ".part";
        gzFile g = gzopen(tmp.c_str(), "wb");
        ASSERT_NE(g, nullptr);
        ASSERT_EQ(gzwrite(g, p.data(), static_cast<unsigned>(p.size())),
                  static_cast<int>(p.size()));
        // gzclose writes the member's trailer, so it has to run before the temporary file is read
        // back.
        gzclose(g);
        all += read_file(tmp);
        std::remove(tmp.c_str());
    }
    write_file(path, all);
}

// A zip archive: entries with a name ending in '/' are directories.
void write_zip(const std::string &path,
               const std::vector<std::pair<std::string, std::string>> &entries)
{
    struct archive *a = archive_write_new();
    archive_write_set_format_zip(a);
    ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
    for (const auto &[name, data] : entries) {
        struct archive_entry *e = archive_entry_new();
        archive_entry_set_pathname(e, name.c_str());
        bool dir = name.back() == '/';
        // Directory entries get size 0 and no data. File entries carry their contents with a
        // matching size.
        archive_entry_set_filetype(e, dir ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, dir ? 0 : static_cast<la_int64_t>(data.size()));
        archive_write_header(a, e);
        if (!dir) archive_write_data(a, data.data(), data.size());
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
}

// Copies the handle's error lines into strings and frees the array. A null array or an immediate
// null entry gives an empty vector.
std::vector<std::string> lines_of(ZelkLoad *h)
{
    std::vector<std::string> out;
    char **l = zelkload_get_errstrs(h);
    for (char **p = l; p && *p; ++p) out.emplace_back(*p);
    zelkload_free_errstrs(l);
    return out;
}

// Fixture on top of FixtureTest: SetUp creates the tables t (unique id), odd (with a long byte
// column) and wide (varchar(200)) through a direct Peek handle, then connects the embedded-query
// session. Each test then calls prepare and start.
class LoadTest : public FixtureTest {
protected:
    void SetUp() override
    {
        // The inner block closes the Peek handle before connect() opens the session.
        FixtureTest::SetUp();
        {
            Peek p(path());
            ASSERT_EQ(p.exec("create table t (id integer not null, name varchar(5), d ansidate);"
                             "create unique index t_id on t (id);"
                             "create table odd (id integer, span long byte);"
                             "create table wide (id integer, v varchar(200));"),
                      SQLITE_OK);
        }
        ASSERT_EQ(connect(), 0) << error_text();
    }
    void TearDown() override
    {
        // The handle is freed before the engine connection it points to is closed.
        zelkload_free(h_);
        zelknet_disconnect(conn_);
        FixtureTest::TearDown();
    }

    // Prepares a load of table and opens the engine connection and handle.
    void prepare(const char *table = "t", const char *truncation = "fail")
    {
        // Runs in order: the session prepares the table for insert, the engine's published port,
        // user and password are read with dbmsinfo, a network connection is opened with them, and
        // a handle is created with the given truncation mode and tied to the table and the
        // connection.
        ASSERT_EQ(immediate(std::string("prepare for zelk insert on ") + table), 0) << error_text();
        ep_ = select1(
            {T("select dbmsinfo('zelk_port'), dbmsinfo('zelk_user'), dbmsinfo('zelk_password')")},
            3);
        ASSERT_EQ(ep_.size(), 3u);
        // Alternating key and value pointers ended by nullptr. The values point into ep_, which
        // outlives the call.
        const char *kv[] = {"host",         "127.0.0.1", "port",         ep_[0].c_str(), "user",
                            ep_[1].c_str(), "password",  ep_[2].c_str(), nullptr};
        conn_ = zelknet_dbconnect(kv);
        ASSERT_NE(conn_, nullptr);
        ASSERT_FALSE(zelknet_has_error(conn_));
        h_ = zelkload_new(1, truncation);
        ASSERT_NE(h_, nullptr);
        // table_id_ is a member, so the table_id pointer stored on the handle stays valid for the
        // fixture's lifetime.
        ASSERT_EQ(cui_print_table_id(table, "kpuser", table_id_), 0);
        h_->table_id = table_id_;
        h_->connection = conn_;
    }

    // Sets the load up with options: false (and the error lines) on failure.
    bool start(std::vector<std::string> options, int32_t *usage = nullptr)
    {
        // opts_ keeps the option strings alive after start returns, because argv holds pointers
        // into their buffers.
        opts_ = std::move(options);
        std::vector<char *> argv;
        for (std::string &o : opts_) argv.push_back(o.data());
        argv.push_back(nullptr);
        int32_t show = -1;
        // show receives the usage indicator only when zelkload_init_remote fails. If init succeeds
        // and sending the query fails, *usage keeps the caller's value, which is -1 in the refusal
        // tests.
        if (!zelkload_init_remote(h_, static_cast<int32_t>(opts_.size()), argv.data(), nullptr, 0,
                                  &show)) {
            if (usage) *usage = show;
            return false;
        }
        return zelkload_send_query_remote(h_) != 0;
    }

    // Loads the files as the single-node driver does (members of archives
    // one after the other); false when a call failed.
    bool load_files(const std::vector<std::string> &files)
    {
        // For each file, the first member is loaded, then every member kpload_another_zip names.
        // zelkload_next is drained until it returns 0 (done) or a negative value (failure).
        for (const std::string &f : files) {
            const char *member = nullptr;
            std::string member_copy;
            for (;;) {
                if (!zelkload_init_file(h_, f.c_str(), member)) return false;
                int r;
                while ((r = zelkload_next(h_)) > 0) {}
                if (r < 0) return false;
                const char *next = kpload_another_zip(h_);
                // A nonzero zelkload_reduce_max_rows means the row or error limit was reached, so
                // no further member is started.
                if (!next || zelkload_reduce_max_rows(h_)) break;
                // The member name is copied into a string this function owns, so member stays
                // valid across the next zelkload_init_file call.
                member_copy = next;
                member = member_copy.c_str();
            }
            if (!zelkload_free_file(h_, 0)) return false;
        }
        return true;
    }

    // The rows of the table after the session committed, "id|name|d".
    std::vector<std::string> committed_rows(const char *table = "t")
    {
        // Commits the session first, then reads through a separate Peek handle ordered by the
        // first column. Values are joined with '|' and NULL becomes "<null>", for example
        // "2|b,o|<null>".
        EXPECT_EQ(xact(QX_XACT_COMMIT), 0) << error_text();
        std::vector<std::string> out;
        Peek p(path());
        sqlite3_stmt *st = nullptr;
        std::string sql = std::string("select * from ") + table + " order by 1";
        EXPECT_EQ(sqlite3_prepare_v2(p.db(), sql.c_str(), -1, &st, nullptr), SQLITE_OK);
        while (st && sqlite3_step(st) == SQLITE_ROW) {
            std::string r;
            for (int k = 0; k < sqlite3_column_count(st); ++k) {
                const unsigned char *t = sqlite3_column_text(st, k);
                r += (k ? "|" : "") + std::string(t ? reinterpret_cast<const char *>(t) : "<null>");
            }
            out.push_back(r);
        }
        sqlite3_finalize(st);
        return out;
    }

    std::string file(const std::string &name) const { return dir_ + "/" + name; }

    ZelkConnection *conn_ = nullptr;
    ZelkLoad *h_ = nullptr;
    std::vector<std::string> ep_;
    std::vector<std::string> opts_;
    char table_id_[872] = "";
};

TEST_F(LoadTest, PlainFileLoadsIntoTheSessionTransaction)
{
    prepare();
    // The first record ends in CRLF, the second quotes a comma inside a field, and empty fields
    // become NULL. So the rows are 1, 2 with "b,o" and no date, and 3 with no name.
    write_file(file("a.csv"), "1,ann,2024-01-05\r\n2,\"b,o\",\n3,,2024-02-29\n");
    ASSERT_TRUE(start({"--table", "t", "--verbose"}));
    uint64_t last = 0;
    // A lambda without captures converts to the plain callback pointer. It keeps the last row
    // count reported, which must end at 3.
    zelkload_set_progresscb(
        h_, [](void *s, uint64_t rows) { *static_cast<uint64_t *>(s) = rows; }, &last);
    ASSERT_TRUE(load_files({file("a.csv")})) << testing::PrintToString(lines_of(h_));
    // A nonzero second argument keeps the load's rows; FinishWithoutCommitLeavesTheTableAsBefore
    // passes 0 to discard them.
    ASSERT_TRUE(zelkload_finish(h_, 1));
    EXPECT_EQ(h_->rows_loaded, 3u);
    EXPECT_EQ(h_->rows_rejected, 0u);
    EXPECT_EQ(last, 3u);
    EXPECT_EQ(lines_of(h_), std::vector<std::string>{});
    ASSERT_TRUE(zelkload_disconnect(h_));
    EXPECT_EQ(committed_rows(), (std::vector<std::string>{"1|ann|2024-01-05", "2|b,o|<null>",
                                                          "3|<null>|2024-02-29"}));
}

TEST_F(LoadTest, GzipFileIsRecognisedByContent)
{
    prepare();
    // Named .csv on purpose, and made of two gzip members.
    write_gzip(file("z.csv"), {"1,one\n2,tw", "o\n3,three\n"});
    // The attribute list names only id and name, so d is NULL in every row.
    ASSERT_TRUE(start({"-a", "\"id\",\"name\""}));
    ASSERT_TRUE(load_files({file("z.csv")}));
    ASSERT_TRUE(zelkload_finish(h_, 1));
    EXPECT_EQ(committed_rows(),
              (std::vector<std::string>{"1|one|<null>", "2|two|<null>", "3|three|<null>"}));
}

TEST_F(LoadTest, TextModeReadsGzipBytesAsText)
{
    prepare("odd");
    write_gzip(file("z.gz"), {"1\n"});
    ASSERT_TRUE(start({"--textmode", "-a", "\"id\""}));
    // The compressed bytes are not an integer: the first record is rejected,
    // which stops the load at its error limit (an error result).
    EXPECT_FALSE(load_files({file("z.gz")}));
    EXPECT_EQ(h_->rows_loaded, 0u);
    EXPECT_EQ(h_->rows_rejected, 1u);
    EXPECT_EQ(lines_of(h_).size(), 1u);
}

TEST_F(LoadTest, ZipArchiveMembersLoadOneAfterTheOther)
{
    prepare();
    // The "dir/" entry is a directory and is passed over. The first init with a null member loads
    // a.csv, and kpload_another_zip then names dir/b.csv, which is loaded by name.
    write_zip(file("two.zip"), {{"dir/", ""}, {"a.csv", "1,a\n2,b\n"}, {"dir/b.csv", "3,c\n"}});
    ASSERT_TRUE(start({"-a", "\"id\",\"name\""}));
    ASSERT_TRUE(zelkload_init_file(h_, file("two.zip").c_str(), nullptr));
    while (zelkload_next(h_) > 0) {}
    const char *next = kpload_another_zip(h_);
    ASSERT_NE(next, nullptr);
    EXPECT_STREQ(next, "dir/b.csv");
    ASSERT_TRUE(zelkload_init_file(h_, file("two.zip").c_str(), "dir/b.csv"));
    while (zelkload_next(h_) > 0) {}
    // After the last file member no further name is offered.
    EXPECT_EQ(kpload_another_zip(h_), nullptr);
    ASSERT_TRUE(zelkload_free_file(h_, 0));
    // A member the archive does not have is an error, not an empty input.
    EXPECT_FALSE(zelkload_init_file(h_, file("two.zip").c_str(), "nosuch.csv"));
    ASSERT_TRUE(zelkload_finish(h_, 1));
    EXPECT_EQ(committed_rows(),
              (std::vector<std::string>{"1|a|<null>", "2|b|<null>", "3|c|<null>"}));
}

TEST_F(LoadTest, AnArchiveWithoutFileMembersIsAnEmptyInput)
{
    prepare();
    write_file(file("empty.zip"), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    write_zip(file("folders.zip"), {{"dir/", ""}, {"dir/sub/", ""}});
    // last.zip's only file comes first, so once it is loaded only a directory remains, and that
    // must not count as another member.
    write_zip(file("last.zip"), {{"a.csv", "1,a\n"}, {"dir/", ""}});
    write_file(file("b.csv"), "2,b\n");
    ASSERT_TRUE(start({"-a", "\"id\",\"name\""}));
    for (const char *name : {"empty.zip", "folders.zip", "last.zip"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(zelkload_init_file(h_, file(name).c_str(), nullptr));
        while (zelkload_next(h_) > 0) {}
        // No next member, asked once or again, and no error.
        EXPECT_EQ(kpload_another_zip(h_), nullptr);
        EXPECT_EQ(kpload_another_zip(h_), nullptr);
        EXPECT_TRUE(zelkload_free_file(h_, 0)) << testing::PrintToString(lines_of(h_));
    }
    // After three archives with nothing left to load, a plain file still loads with no error
    // lines.
    ASSERT_TRUE(load_files({file("b.csv")}));
    EXPECT_EQ(lines_of(h_), std::vector<std::string>{});
    ASSERT_TRUE(zelkload_finish(h_, 1));
    EXPECT_EQ(committed_rows(), (std::vector<std::string>{"1|a|<null>", "2|b|<null>"}));
}

TEST_F(LoadTest, SkipAppliesToEachFileAndTheRowLimitToTheLoad)
{
    struct Case {
        const char *name;
        std::vector<std::string> options;
        uint64_t skip_field, max_rows;
        std::vector<std::string> rows;
    } cases[] = {
        {"skip option",
         {"--skip", "1"},
         0,
         0,
         {"2|b|<null>", "3|c|<null>", "5|e|<null>", "6|f|<null>"}},
        {"header", {"--header"}, 0, 0, {"2|b|<null>", "3|c|<null>", "5|e|<null>", "6|f|<null>"}},
        {"handle skip wins", {"--skip", "1"}, 2, 0, {"3|c|<null>", "6|f|<null>"}},
        {"row limit across files",
         {},
         0,
         4,
         {"1|a|<null>", "2|b|<null>", "3|c|<null>", "4|d|<null>"}},
        {"skip and limit", {"--skip", "2"}, 0, 2, {"3|c|<null>", "6|f|<null>"}},
    };
    write_file(file("1.csv"), "1,a\n2,b\n3,c\n");
    write_file(file("2.csv"), "4,d\n5,e\n6,f\n");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        prepare();
        // The handle's skip field is set before start. When it is nonzero it overrides --skip, so
        // skip 2 leaves only records 3 and 6.
        h_->skip = c.skip_field;
        h_->max_rows = c.max_rows;
        std::vector<std::string> o = c.options;
        o.insert(o.end(), {"-a", "\"id\",\"name\""});
        ASSERT_TRUE(start(o)) << testing::PrintToString(lines_of(h_));
        ASSERT_TRUE(load_files({file("1.csv"), file("2.csv")}));
        // The limit is reported as reached exactly when a row limit was set. In these cases the
        // loaded rows always end at the limit.
        EXPECT_EQ(zelkload_reduce_max_rows(h_) != 0, c.max_rows != 0);
        ASSERT_TRUE(zelkload_finish(h_, 1));
        EXPECT_EQ(committed_rows(), c.rows);
        // Each case frees its handle and connection and nulls them, so TearDown does not free them
        // again and the next prepare starts clean. The table is then emptied directly.
        zelkload_free(h_);
        h_ = nullptr;
        zelknet_disconnect(conn_);
        conn_ = nullptr;
        Peek(path()).exec("delete from t");
    }
}

TEST_F(LoadTest, RejectedRowsGiveLinesAndTheLogFile)
{
    prepare();
    // Logs never go into the database's directory.
    ASSERT_EQ(mkdir(file("logs").c_str(), 0700), 0);
    std::string log = file("logs/load.log");
    // The records are ok, name too long for varchar(5) under truncation "fail", id not an integer,
    // id 1 repeated against the unique index, three fields for two attributes, and ok. That gives
    // 2 loaded and 4 rejected, within --errcount 10.
    write_file(file("r.csv"), "1,ok\n2,toolong\nx,bad\n1,dup\n4,fine,extra\n5,last\n");
    ASSERT_TRUE(start({"--errcount", "10", "--log", log, "-a", "\"id\",\"name\""}));
    EXPECT_STREQ(h_->log_file, log.c_str());
    ASSERT_TRUE(load_files({file("r.csv")}));
    ASSERT_TRUE(zelkload_finish(h_, 1));
    EXPECT_EQ(h_->rows_loaded, 2u);
    EXPECT_EQ(h_->rows_rejected, 4u);
    std::string f = "File '" + file("r.csv") + "', record ";
    std::vector<std::string> expected = {
        f + "2, column 'name': value does not fit varchar(5) (7 bytes) and "
            "QX_KPLOAD_STRING_TRUNCATION is fail: 'toolong'",
        f + "3, column 'id': ",
        f + "4: UNIQUE constraint failed: t.id",
        f + "5: the record has 3 fields, expected 2",
    };
    std::vector<std::string> got = lines_of(h_);
    ASSERT_EQ(got.size(), expected.size());
    // Only the prefixes are compared, because each line continues with more text. The record
    // number counts from 1 within the file.
    for (size_t k = 0; k < got.size(); ++k)
        EXPECT_EQ(got[k].substr(0, expected[k].size()), expected[k]) << got[k];
    EXPECT_NE(got[1].find("'x'"), std::string::npos) << got[1];
    std::string text;
    for (const std::string &l : got) text += l + "\n";
    // The log holds exactly the error lines, each ending with a newline, and is created with mode
    // 0600.
    EXPECT_EQ(read_file(log), text);
    struct stat sb;
    ASSERT_EQ(stat(log.c_str(), &sb), 0);
    EXPECT_EQ(sb.st_mode & 0777, 0600u);
    EXPECT_EQ(committed_rows(), (std::vector<std::string>{"1|ok|<null>", "5|last|<null>"}));
}

TEST_F(LoadTest, ErrorLimitStopsReadingWhenTheLoadWillRollBack)
{
    struct Case {
        std::vector<std::string> options;
        uint64_t loaded, rejected;
        bool stopped;
    } cases[] = {
        {{}, 1, 1, true},  // default limit 1
        {{"--errcount", "2"}, 2, 2, true},
        {{"--rollback", "off"}, 3, 2, false},  // committed anyway: read everything
        {{"--errcount", "0"}, 1, 1, true},     // as not given
        {{"--errcount", "3"}, 3, 2, false},    // not reached
    };
    write_file(file("e.csv"), "1,a\nx,b\n2,c\ny,d\n3,e\n");
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        prepare();
        std::vector<std::string> o = c.options;
        o.insert(o.end(), {"-a", "\"id\",\"name\""});
        ASSERT_TRUE(start(o));
        // A load stopped at its limit ends with an error result, whose
        // reasons are the rejected rows' lines.
        EXPECT_EQ(load_files({file("e.csv")}), !c.stopped);
        EXPECT_EQ(h_->rows_loaded, c.loaded);
        EXPECT_EQ(h_->rows_rejected, c.rejected);
        // The error limit is reported through the same call as the row limit.
        EXPECT_EQ(zelkload_reduce_max_rows(h_) != 0, c.stopped);
        EXPECT_EQ(lines_of(h_).size(), c.rejected);
        if (c.stopped) {
            EXPECT_LT(zelkload_next(h_), 0);  // and stays stopped
        }
        // Finishing with 0 and rolling back the session leaves t empty for the next case.
        ASSERT_TRUE(zelkload_finish(h_, 0));
        zelkload_free(h_);
        h_ = nullptr;
        zelknet_disconnect(conn_);
        conn_ = nullptr;
        ASSERT_EQ(xact(QX_XACT_ROLLBACK), 0);
    }
}

TEST_F(LoadTest, InvalidUtf8WithAndWithoutSubstitute)
{
    // "\xC3(" is a broken two-byte character; "\xE2\x82" is cut by the comma.
    std::string data = "1,a\xC3(b,\n2,ok,\n3,\xE2\x82,\n";
    struct Case {
        const char *substitute;
        std::vector<std::string> rows;
        size_t rejected;
    } cases[] = {
        {"?", {"1|a?(b|<null>", "2|ok|<null>", "3|?|<null>"}, 0},
        {"", {"2|ok|<null>"}, 2},
    };
    write_file(file("u.csv"), data);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.substitute);
        prepare();
        ZelkReadCb *cb = nullptr;
        ASSERT_TRUE(zelkload_readcb_alloc(&cb));
        ASSERT_TRUE(zelkload_utf8chk_setup(c.substitute, cb));
        h_->readcb_context = cb;
        // The read routine and its context are set before start, so every byte read passes through
        // the UTF-8 check.
        h_->read_routine = zelkload_readcb_read;
        ASSERT_TRUE(start({"--errcount", "100", "-a", "\"id\",\"name\",\"d\""}));
        ASSERT_TRUE(load_files({file("u.csv")}));
        EXPECT_EQ(h_->rows_rejected, c.rejected);
        if (c.rejected) {
            std::vector<std::string> l = lines_of(h_);
            ASSERT_EQ(l.size(), 2u);
            // The invalid bytes appear escaped in lowercase hex, with the hint to name the
            // character set.
            EXPECT_EQ(l[0], "File '" + file("u.csv") +
                                "', record 1, column 'name': invalid UTF-8: 'a\\xc3(b'"
                                " (for a file in another character set, name it with --charset)");
        }
        ASSERT_TRUE(zelkload_finish(h_, 1));
        EXPECT_EQ(committed_rows(), c.rows);
        zelkload_free(h_);  // destroys the read callback too
        h_ = nullptr;
        zelknet_disconnect(conn_);
        conn_ = nullptr;
        Peek(path()).exec("delete from t");
    }
}

TEST_F(LoadTest, Utf8CheckKeepsCharactersSplitBetweenReads)
{
    // Records of valid three-byte characters, well past the check's 64 KiB
    // reads, so that characters straddle reads. The same file is loaded
    // twice: checked with a substitute, then checked record by record.
    std::string row, data;
    for (int k = 0; k < 30; ++k) row += "\xE2\x82\xAC";  // the euro sign
    // Each value is 30 euro signs of 3 bytes, 90 bytes in all. Records "n,<value>\n" are added
    // until the data reaches 200000 bytes, so n records are loaded on each of the two passes.
    int n = 0;
    while (data.size() < 200000) data += std::to_string(++n) + "," + row + "\n";
    prepare("wide");
    write_file(file("w.csv"), data);
    ASSERT_TRUE(start({}));
    for (const char *sub : {"?", ""}) {
        SCOPED_TRACE(sub);
        ZelkReadCb *cb = nullptr;
        ASSERT_TRUE(zelkload_readcb_alloc(&cb));
        ASSERT_TRUE(zelkload_utf8chk_setup(sub, cb));
        // The handle's current read callback is destroyed before the pointer is overwritten, so
        // each pass installs a fresh check.
        zelkload_readcb_destroy(h_->readcb_context);
        h_->readcb_context = cb;
        h_->read_routine = zelkload_readcb_read;
        ASSERT_TRUE(load_files({file("w.csv")}));
        EXPECT_EQ(h_->rows_rejected, 0u) << testing::PrintToString(lines_of(h_));
    }
    EXPECT_EQ(h_->rows_loaded, 2u * static_cast<uint64_t>(n));
    ASSERT_TRUE(zelkload_finish(h_, 1));
    // No stored value differs from the row, so no character was split, lost or substituted where
    // it straddled a read.
    EXPECT_EQ(Peek(path()).scalar("select count(*) from wide where v <> '" + row + "'"), "0");
}

TEST_F(LoadTest, FinishWithoutCommitLeavesTheTableAsBefore)
{
    Peek(path()).exec("insert into t values (9, 'old', null)");
    prepare();
    write_file(file("a.csv"), "1,a,\n2,b,\n");
    ASSERT_TRUE(start({}));
    ASSERT_TRUE(load_files({file("a.csv")}));
    EXPECT_EQ(h_->rows_loaded, 2u);
    // Finishing with 0 discards the load's two rows, while row 9 from before the load remains.
    ASSERT_TRUE(zelkload_finish(h_, 0));
    ASSERT_TRUE(zelkload_disconnect(h_));
    // Even the session's commit keeps only what was there.
    EXPECT_EQ(committed_rows(), std::vector<std::string>{"9|old|<null>"});
}

TEST_F(LoadTest, AnUnfinishedLoadIsUndoneWhenTheHandleIsFreed)
{
    prepare();
    write_file(file("a.csv"), "1,a,\n");
    ASSERT_TRUE(start({}));
    ASSERT_TRUE(load_files({file("a.csv")}));
    // Freeing the handle without finish undoes the load, so the session's commit in committed_rows
    // finds t empty.
    zelkload_free(h_);
    h_ = nullptr;
    EXPECT_EQ(committed_rows(), std::vector<std::string>{});
}

TEST_F(LoadTest, FreeingAfterTheSessionEndedTheTransactionOrDisconnected)
{
    write_file(file("a.csv"), "1,a,\n");
    for (bool disconnect : {false, true}) {
        SCOPED_TRACE(disconnect);
        prepare();
        ASSERT_TRUE(start({}));
        ASSERT_TRUE(load_files({file("a.csv")}));
        // The session ends its transaction, and in the second pass disconnects, before the handle
        // is freed.
        ASSERT_EQ(xact(QX_XACT_ROLLBACK), 0);
        if (disconnect) {
            QXsqInit(&sqlca);
            QXsqDisconnect();
        }
        zelkload_free(h_);  // must not touch a closed session or open a transaction
        h_ = nullptr;
        zelknet_disconnect(conn_);
        conn_ = nullptr;
        EXPECT_EQ(Peek(path()).scalar("select count(*) from t"), "0");
        // Without the disconnect a direct insert must succeed, which shows the freed handle left
        // no lock on the table.
        if (!disconnect) {
            EXPECT_EQ(Peek(path()).exec("insert into t values (7, 'w', null)"),
                      SQLITE_OK);  // not locked
            EXPECT_EQ(Peek(path()).exec("delete from t"), SQLITE_OK);
        }
    }
}

TEST_F(LoadTest, ConnectionsAreCheckedAgainstThePublishedEndpoint)
{
    prepare();
    struct Case {
        const char *name;
        std::vector<std::string> kv;
    } cases[] = {
        {"wrong password",
         {"host", "localhost", "port", ep_[0], "user", ep_[1], "password", "not-the-password"}},
        {"wrong user",
         {"host", "localhost", "port", ep_[0], "user", "kpnobody", "password", ep_[2]}},
        {"wrong port", {"host", "localhost", "port", "1", "user", ep_[1], "password", ep_[2]}},
        {"other host", {"host", "192.0.2.1", "port", ep_[0], "user", ep_[1], "password", ep_[2]}},
        {"no password", {"host", "localhost", "port", ep_[0], "user", ep_[1]}},
        {"unknown key",
         {"host", "localhost", "port", ep_[0], "user", ep_[1], "password", ep_[2], "x", "y"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<const char *> kv;
        for (const std::string &s : c.kv) kv.push_back(s.c_str());
        kv.push_back(nullptr);
        ZelkConnection *bad = zelknet_dbconnect(kv.data());
        // zelknet_dbconnect returns a connection object even when it fails. The failure shows
        // through zelknet_has_error.
        ASSERT_NE(bad, nullptr);
        EXPECT_TRUE(zelknet_has_error(bad));
        // The text is sized from the reported length, must say more than a single character, and
        // must not contain the password, wrong or right.
        std::string text(zelknet_get_error_string_length(bad), '\0');
        zelknet_get_error_string(bad, text.data());
        EXPECT_GT(text.size(), 1u);
        EXPECT_EQ(text.find(ep_[2]), std::string::npos) << "the password shows in: " << text;
        EXPECT_EQ(text.find("not-the-password"), std::string::npos) << text;
        // A load cannot start on it.
        ZelkLoad *h = zelkload_new(1, "fail");
        h->table_id = table_id_;
        h->connection = bad;
        char *none[] = {nullptr};
        // No usage pointer is passed here; init must refuse a connection that carries an error.
        EXPECT_FALSE(zelkload_init_remote(h, 0, none, nullptr, 0, nullptr));
        zelkload_free(h);
        zelknet_disconnect(bad);
    }
}

TEST_F(LoadTest, SetUpRefusals)
{
    write_file(file("a.csv"), "1\n");
    struct Case {
        const char *name;
        const char *table;
        std::vector<std::string> options;
        const char *message;
        int32_t usage;
    } cases[] = {
        {"type without conversion",
         "odd",
         {},
         "column 'span' of type 'long byte' cannot be loaded",
         0},
        {"column left out", "odd", {"-a", "\"id\""}, nullptr, 0},
        {"unknown option", "t", {"--nosuch"}, "unknown load option '--nosuch'", 1},
        {"missing value", "t", {"--fdelim"}, "needs a value", 1},
        {"bad delimiter", "t", {"--fdelim", "ab"}, "--fdelim", 1},
        {"bad rollback", "t", {"--rollback", "maybe"}, "rollback must be on or off", 1},
        {"bad count", "t", {"--errcount", "-1"}, "invalid error count", 1},
        {"autocommit", "t", {"--autocommit"}, "--autocommit", 1},
        {"unknown column", "t", {"-a", "\"id\",\"nosuch\""}, "nosuch", 0},
        {"bad date format", "t", {"-d", "\"d\"=\"+%Q\""}, "", 1},
        {"log not writable",
         "t",
         {"--log", "/nonexistent-dir/x.log"},
         "cannot open the log file",
         0},
        {"log is an input", "t", {"--log", "@input"}, "is one of the input files", 0},
    };
    std::string input = file("a.csv");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        prepare(c.table);
        char *files[] = {input.data(), nullptr};
        // The handle is given the input file list, so a --log path equal to an input, substituted
        // for "@input" below, can be refused.
        h_->files = files;
        h_->file_count = 1;
        std::vector<std::string> o = c.options;
        for (std::string &s : o)
            if (s == "@input") s = input;
        int32_t usage = -1;
        bool ok = start(o, &usage);
        if (!c.message) {
            EXPECT_TRUE(ok) << testing::PrintToString(lines_of(h_));
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(usage, c.usage);
            std::vector<std::string> l = lines_of(h_);
            ASSERT_EQ(l.size(), 1u);
            EXPECT_NE(l[0].find(c.message), std::string::npos) << l[0];
        }
        EXPECT_EQ(read_file(input), "1\n");  // the input is never touched
        zelkload_free(h_);
        h_ = nullptr;
        zelknet_disconnect(conn_);
        conn_ = nullptr;
        ASSERT_EQ(xact(QX_XACT_ROLLBACK), 0);
    }
}

TEST_F(LoadTest, DefaultsFillColumnsLeftOutOfTheAttributes)
{
    prepare();
    char name[] = "\"name\"";
    // The C++ escape puts a backslash before the inner quote, and the stored value is it's.
    char value[] = "str('it\\'s')";
    ZelkDefaultValue defaults[] = {{name, value}, {nullptr, nullptr}};
    h_->default_values = defaults;
    // "2024-1-2" is stored as 2024-01-02, and the empty date field gives NULL.
    write_file(file("a.csv"), "1|2024-1-2\n2|\n");
    ASSERT_TRUE(start({"--fdelim", "|", "-a", "\"id\",\"d\""}));
    ASSERT_TRUE(load_files({file("a.csv")}));
    ASSERT_TRUE(zelkload_finish(h_, 1));
    EXPECT_EQ(committed_rows(), (std::vector<std::string>{"1|it's|2024-01-02", "2|it's|<null>"}));
}

// A table of 1,900 columns loads every value with the attribute list
// naming its columns in capitals, a default for the column left out and a
// date format for a column named in another case.
TEST_F(LoadTest, AWideTableLoadsEveryValueThroughAttributesInCapitals)
{
    const int columns = 1900;
    std::string create = "create table wide1900 (";
    std::string attributes;
    for (int k = 1; k <= columns; ++k) {
        // c1899 is varchar(5), c1900 is ansidate, and c1 to c1898 are integers. The attribute list
        // names every column except c1899, in capitals: "C1",...,"C1898","C1900".
        const char *type = k == columns ? "ansidate" : k == columns - 1 ? "varchar(5)" : "integer";
        create += (k > 1 ? ", c" : "c") + std::to_string(k) + " " + type;
        if (k != columns - 1)
            attributes += (attributes.empty() ? "\"C" : ",\"C") + std::to_string(k) + "\"";
    }
    ASSERT_EQ(Peek(path()).exec(create + ")"), SQLITE_OK);
    prepare("wide1900");
    char name[] = "\"C1899\"";
    char value[] = "str('dflt')";
    ZelkDefaultValue defaults[] = {{name, value}, {nullptr, nullptr}};
    h_->default_values = defaults;
    std::string data;
    std::vector<std::string> expect;
    for (int r = 1; r <= 40; ++r) {
        std::string row;
        for (int k = 1; k <= columns - 2; ++k) {
            // Values are r*10000+k, so row 2, column 5 holds 20005.
            const std::string v = std::to_string(r * 10000 + k);
            data += v + ",";
            row += v + "|";
        }
        // The day is r%28+1, padded to two digits. For example, r=27 gives 28/03/2024, stored as
        // 2024-03-28, and r=28 gives 01.
        const std::string day = (r % 28 + 1 < 10 ? "0" : "") + std::to_string(r % 28 + 1);
        data += day + "/03/2024\n";
        row += "dflt|2024-03-" + day;
        expect.push_back(row);
    }
    write_file(file("wide.csv"), data);
    ASSERT_TRUE(start({"-a", attributes, "-d", "\"C1900\"=\"+%d/%m/%Y\""}))
        << testing::PrintToString(lines_of(h_));
    ASSERT_TRUE(load_files({file("wide.csv")})) << testing::PrintToString(lines_of(h_));
    ASSERT_TRUE(zelkload_finish(h_, 1));
    EXPECT_EQ(h_->rows_loaded, 40u);
    EXPECT_EQ(committed_rows("wide1900"), expect);
}

// Where the set-up meets several faults at once it tells the first of: a
// default for a column the table lacks, a date format for one, a name of
// the attribute list the table lacks, a name it repeats (in any case).
TEST_F(LoadTest, SetUpRefusalsComeInTheirOrder)
{
    write_file(file("a.csv"), "1\n");
    const std::vector<std::string> dateformat = {"-d", "\"NoDate\"=ISO"};
    const std::vector<std::string> unknown = {"-a", "\"id\",\"ID\",\"gone\""};
    const std::vector<std::string> repeated = {"-a", "\"name\",\"id\",\"NAME\""};
    struct Case {
        const char *name;
        bool bad_default;
        std::vector<std::vector<std::string>> options;
        const char *message;
        int32_t usage;
    } cases[] = {
        {"a default first",
         true,
         {dateformat, unknown},
         "default value for column 'Gone', which is not in table 't'",
         0},
        {"then a date format",
         false,
         {dateformat, unknown},
         "date format for column 'NoDate', which is not in table 't'",
         1},
        {"then an unknown name",
         false,
         {unknown},
         "column 'gone' of the attribute list is not in table 't'",
         0},
        // Told when the load is sent, after the set-up.
        {"then a repeated one",
         false,
         {repeated},
         "column 'NAME' appears twice in the attribute list",
         -1},
    };
    // Each case adds the next fault while removing the earlier ones. The unknown list also repeats
    // id as ID, so a name the table lacks is told before a repeated one.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        prepare();
        char name[] = "\"Gone\"";
        char value[] = "str('x')";
        ZelkDefaultValue defaults[] = {{name, value}, {nullptr, nullptr}};
        // Only the first case sets the default, for column "Gone", which t lacks.
        if (c.bad_default) h_->default_values = defaults;
        std::vector<std::string> o;
        for (const auto &option : c.options) o.insert(o.end(), option.begin(), option.end());
        int32_t usage = -1;
        EXPECT_FALSE(start(o, &usage));
        // usage -1 in the last case shows init succeeded and only sending the query failed,
        // because start writes usage only when init fails.
        EXPECT_EQ(usage, c.usage);
        EXPECT_EQ(lines_of(h_), std::vector<std::string>{c.message});
        zelkload_free(h_);
        h_ = nullptr;
        zelknet_disconnect(conn_);
        conn_ = nullptr;
        ASSERT_EQ(xact(QX_XACT_ROLLBACK), 0);
    }
}

TEST_F(LoadTest, MissingAndUnreadableInputs)
{
    prepare();
    ASSERT_TRUE(start({}));
    // A missing file and a directory are both refused at init.
    EXPECT_FALSE(zelkload_init_file(h_, file("nosuch.csv").c_str(), nullptr));
    EXPECT_FALSE(zelkload_init_file(h_, dir_.c_str(), nullptr));
    write_file(file("trunc.gz"), "\x1f\x8b\x08");  // a gzip header cut short
    // The truncated gzip passes init, and its fault shows only when reading: zelkload_next ends
    // with a negative value.
    ASSERT_TRUE(zelkload_init_file(h_, file("trunc.gz").c_str(), nullptr));
    int r;
    while ((r = zelkload_next(h_)) > 0) {}
    EXPECT_LT(r, 0);
    std::vector<std::string> l = lines_of(h_);
    // The three error lines appear in the order the inputs failed.
    ASSERT_EQ(l.size(), 3u);
    EXPECT_NE(l[0].find("nosuch.csv"), std::string::npos) << l[0];
    EXPECT_NE(l[1].find("directory"), std::string::npos) << l[1];
    EXPECT_NE(l[2].find("gzip"), std::string::npos) << l[2];
    ASSERT_TRUE(zelkload_finish(h_, 0));
}

}  // namespace
