// Helpers of the runtime's tests: a fixture database per test, statements
// built from text pieces and parameters, and a second plain SQLite
// connection to look at the file.
#ifndef KPLOAD_TESTS_EQRT_TEST_UTIL_H
#define KPLOAD_TESTS_EQRT_TEST_UTIL_H

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "eqrt.h"
#include "eqrt_engine.h"

namespace eqrt_test {

// A piece of a statement: text, or a string parameter.
struct Piece {
    bool param;
    std::string text;
};
inline Piece T(std::string text) { return {false, std::move(text)}; }
inline Piece P(std::string text) { return {true, std::move(text)}; }

inline void write_pieces(const std::vector<Piece> &pieces)
{
    for (const Piece &p : pieces) {
        if (p.param)
            QXputdomio(QX_TYPE_CHAR, static_cast<int32_t>(p.text.size()), p.text.data());
        else
            QXwritio(p.text.c_str());
    }
}

inline std::string error_text()
{
    char buf[1500];
    QXLQisInqSqlio(QX_ITEM_ERROR_TEXT, buf, sizeof buf);
    return buf;
}

// Runs a singleton select and fetches every column as text (1500 bytes).
// Returns the columns; *found tells whether a row came.
inline std::vector<std::string> select1(const std::vector<Piece> &pieces, size_t columns,
                                        bool *found = nullptr)
{
    std::vector<std::string> out;
    QXsqInit(&sqlca);
    QXsqMods(1);
    write_pieces(pieces);
    QXretinit();
    bool row = false;
    while (QXnextget()) {
        row = true;
        for (size_t i = 0; i < columns; ++i) {
            char buf[1500];
            QXgetdomio(QX_TYPE_CHAR, sizeof buf, buf);
            out.emplace_back(buf);
        }
    }
    int32_t code = sqlca.sqlcode;
    QXsqFlush();
    sqlca.sqlcode = code;
    if (found) *found = row;
    return out;
}

// Runs an own statement.
inline int32_t immediate(const std::string &text)
{
    QXsqInit(&sqlca);
    QXsqExImmed(text.c_str());
    QXsyncup();
    return sqlca.sqlcode;
}

inline int32_t xact(int32_t op)
{
    QXsqInit(&sqlca);
    QXxact(op);
    return sqlca.sqlcode;
}

// Every row of a cursor, each column as text.
inline std::vector<std::vector<std::string>> cursor_rows(const std::vector<Piece> &pieces,
                                                         size_t columns)
{
    std::vector<std::vector<std::string>> rows;
    QXsqInit(&sqlca);
    QXcsOpen("c1", 1, 2);
    write_pieces(pieces);
    QXcsQuery();
    if (sqlca.sqlcode < 0) return rows;
    for (;;) {
        QXsqInit(&sqlca);
        if (!QXcsRetScroll("c1", 1, 2)) break;
        std::vector<std::string> row;
        for (size_t i = 0; i < columns; ++i) {
            char buf[1501];
            QXcsGetio(QX_TYPE_CHAR, sizeof buf, buf);
            row.emplace_back(buf);
        }
        QXcsERetrieve();
        rows.push_back(row);
    }
    int32_t code = sqlca.sqlcode;
    QXsqInit(&sqlca);
    QXcsClose("c1", 1, 2);
    EXPECT_EQ(sqlca.sqlcode, 0);
    sqlca.sqlcode = code;
    return rows;
}

// A plain SQLite connection to the same file.
class Peek {
public:
    explicit Peek(const std::string &path)
    {
        EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        sqlite3_busy_timeout(db_, 2000);
    }
    ~Peek() { sqlite3_close_v2(db_); }
    Peek(const Peek &) = delete;
    Peek &operator=(const Peek &) = delete;
    sqlite3 *db() { return db_; }
    // First column of the first row as text ("<none>" without a row,
    // "<error: ...>" on failure).
    std::string scalar(const std::string &sql)
    {
        sqlite3_stmt *st = nullptr;
        std::string out = "<none>";
        int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr);
        if (rc == SQLITE_OK && (rc = sqlite3_step(st)) == SQLITE_ROW) {
            const unsigned char *t = sqlite3_column_text(st, 0);
            out = t ? reinterpret_cast<const char *>(t) : "<null>";
        } else if (rc != SQLITE_DONE) {
            out = std::string("<error: ") + sqlite3_errmsg(db_) + ">";
        }
        sqlite3_finalize(st);
        return out;
    }
    int exec(const std::string &sql)
    {
        return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
    }

private:
    sqlite3 *db_ = nullptr;
};

// Each test gets a fresh data directory with the fixture database
// "kpfix" (user "kpuser").
class FixtureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/eqrt_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        ASSERT_FALSE(fixture_file().empty());
        std::filesystem::copy_file(fixture_file(), path());
        setenv("QX_KPLOAD_DATA", dir_.c_str(), 1);
        setenv("QX_KPLOAD_BUSY_TIMEOUT", "100", 1);
        unsetenv("QX_KPLOAD_STRING_TRUNCATION");
    }
    void TearDown() override
    {
        QXsqInit(&sqlca);
        if (QXLQasGetThrAdfcb() != nullptr) QXsqDisconnect();
        std::filesystem::remove_all(dir_);
    }
    // Connects to database as user (through "+user=").
    int32_t connect(const char *database = "kpfix", const char *user = "kpuser")
    {
        std::string opt = std::string("+user=") + user;
        QXsqInit(&sqlca);
        QXLQssSetSqlio(QX_ITEM_CONNECT_OPTIONS, 1);
        QXsqConnect(0, database, opt.c_str(), static_cast<const char *>(nullptr));
        return sqlca.sqlcode;
    }
    std::string path(const char *database = "kpfix") const { return dir_ + "/" + database + ".db"; }
    std::string dir_;

    // The fixture is built once per run (with the builder script) and
    // copied into each test's directory.
    static const std::string &fixture_file()
    {
        // Kept for the whole run (never destroyed) so that the exit handler
        // removing its directory can still read it.
        static const std::string *file = [] {
            static char dir[] = "/tmp/eqrt_fixture_XXXXXX";
            if (mkdtemp(dir) == nullptr) return new std::string();
            std::string cmd = "sh '" KPLOAD_SOURCE_DIR "/tools/fixtures/make_fixture_db.sh' '" +
                              std::string(dir) + "' kpfix kpuser >/dev/null";
            if (std::system(cmd.c_str()) != 0) return new std::string();
            static const pid_t owner = getpid();
            std::atexit([] {
                // Children that exit (death tests) leave it to the parent.
                std::error_code ec;
                if (getpid() == owner) std::filesystem::remove_all(dir, ec);
            });
            return new std::string(std::string(dir) + "/kpfix.db");
        }();
        return *file;
    }
};

}  // namespace eqrt_test

#endif
