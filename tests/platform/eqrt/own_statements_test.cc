// The command's own statements, the published engine endpoints and the
// session in a forked child.
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <set>

#include "eqrt_test_util.h"

using namespace eqrt_test;

namespace {

// Every test here starts connected as kpuser on a fresh copy of the fixture.
class OwnStatementTest : public FixtureTest {
protected:
    void SetUp() override
    {
        FixtureTest::SetUp();
        ASSERT_EQ(connect(), 0) << error_text();
    }
    void TearDown() override
    {
        // The merge callback is cleared before disconnecting, so test_merge and its test-local
        // MergeLog cannot be reached once a test ends.
        eqrt_engine_set_copy_merge(nullptr, nullptr);
        FixtureTest::TearDown();
    }

    // The insert prepare on table_argument gives sqlcode; on success it
    // targets the table `resolved`, on failure its message holds `message`
    // (any message when that is empty). The prepare is rolled back.
    void expect_insert_prepare(const char *table_argument, int32_t sqlcode, const char *resolved,
                               const char *message);
};

// The table goes to the first conversion and n to a following %d. A format without %d ignores n,
// and output is cut at 1023 characters.
std::string fmt(const char *format, const char *table, int n = 0)
{
    char buf[1024];
    std::snprintf(buf, sizeof buf, format, table, n);
    return buf;
}

void OwnStatementTest::expect_insert_prepare(const char *table_argument, int32_t sqlcode,
                                             const char *resolved, const char *message)
{
    SCOPED_TRACE(table_argument);
    // A negative sqlcode means failure. With sqlcode 0, the engine must report insert mode for the
    // resolved table.
    EXPECT_EQ(immediate(fmt("prepare for zelk insert on %s", table_argument)), sqlcode)
        << error_text();
    char table[300];
    int32_t mode = eqrt_engine_target(table, sizeof table);
    if (sqlcode == 0) {
        EXPECT_EQ(mode, EQRT_LOAD_INSERT);
        EXPECT_STREQ(table, resolved);
    } else {
        EXPECT_FALSE(error_text().empty());
        // An empty message always matches, because find("") returns 0.
        EXPECT_NE(error_text().find(message), std::string::npos) << error_text();
    }
    // Rolling back drops the pending prepare, so each case starts from the same state.
    ASSERT_EQ(xact(QX_XACT_ROLLBACK), 0);
}

// Regular names fold to lower case, an owner prefix is honoured, and synonyms of the user and of
// bob resolve. Views, the heap table, three-part names, trailing statements and open quotes are
// refused.
TEST_F(OwnStatementTest, PrepareInsertResolvesTablesAsTheDatabaseDoes)
{
    struct Case {
        const char *table_argument;
        int32_t sqlcode;
        const char *resolved;
    } cases[] = {
        {"orders", 0, "orders"},
        {"ORDERS", 0, "orders"},  // regular names fold to lower case
        {"kpuser.orders", 0, "orders"},
        {"KPUSER.Orders", 0, "orders"},
        {"\"Mixed Case\"", 0, "Mixed Case"},  // delimited names keep their case
        {"\"it's\"", 0, "it's"},
        {"\xC3\x84PFEL", 0, "\xC3\xA4pfel"},  // non-ASCII letters fold too
        {"\"\xC3\x84PFEL\"", QX_SQL_NOTABLE, ""},
        {"ord", 0, "orders"},  // synonym of the user
        {"bob.bob_items", 0, "bob_items"},
        {"bob.bob_syn", 0, "bob_items"},    // synonym of bob
        {"bob_items", QX_SQL_NOTABLE, ""},  // bob's, not the user's
        {"their_items", 0, "bob_items"},    // the user's synonym for bob's table
        {"\"ORDERS\"", QX_SQL_NOTABLE, ""},
        {"no_table", QX_SQL_NOTABLE, ""},
        {"order_view", QX_SQL_NOTABLE, ""},
        {"heap_t", QX_SQL_NOTABLE, ""},
        {"a.b.c", QX_SQL_SYNTAX, ""},
        {"orders; drop table orders", QX_SQL_SYNTAX, ""},
        {"\"open", QX_SQL_SYNTAX, ""},
    };
    for (const Case &c : cases) expect_insert_prepare(c.table_argument, c.sqlcode, c.resolved, "");
    Peek peek(path());
    // Every prepare was rolled back, so the table still holds the fixture's two rows.
    EXPECT_EQ(peek.scalar("select count(*) from orders"), "2");
}

// Tables keep the case they were created with; a regular name (folded to
// lower case) finds them whatever it is, a delimited name only as written.
TEST_F(OwnStatementTest, RegularNamesFindTablesWhateverTheirCase)
{
    {
        // The tables and the synonym row are written through a separate connection, which is
        // closed when this scope ends and before any prepare runs.
        Peek peek(path());
        ASSERT_EQ(peek.exec("create table People (id integer);"
                            "create table \"ÄÖ\" (id integer); create table \"Äö\" (id integer);"
                            "insert into qxrt_synonyms values ('Staff', 'kpuser', 'People', "
                            "'kpuser');"),
                  SQLITE_OK);
    }
    struct Case {
        const char *table_argument;
        int32_t sqlcode;
        const char *resolved;  // or a part of the message
    } cases[] = {
        {"People", 0, "People"},
        {"people", 0, "People"},
        {"kpuser.PEOPLE", 0, "People"},
        {"\"People\"", 0, "People"},
        {"\"people\"", QX_SQL_NOTABLE, "does not exist"},
        {"\"PEOPLE\"", QX_SQL_NOTABLE, "does not exist"},
        {"STAFF", 0, "People"},  // a synonym, whatever the case of its name
        {"bob.people", QX_SQL_NOTABLE, "does not exist"},
        {"\xC3\xA4\xC3\xB6", QX_SQL_NOTABLE, "differ only in case"},
        {"\"\xC3\x84\xC3\x96\"", 0, "\xC3\x84\xC3\x96"},
    };
    // The third field holds the resolved name on success and the expected message part on failure.
    for (const Case &c : cases)
        expect_insert_prepare(c.table_argument, c.sqlcode, c.sqlcode == 0 ? c.resolved : "",
                              c.sqlcode == 0 ? "" : c.resolved);
}

// Each statement must fail with a negative code and a message that contains the reason and ends in
// a newline. The row count afterwards shows that none of them changed orders.
TEST_F(OwnStatementTest, RefusalsSayWhy)
{
    struct Case {
        const char *statement, *message;
    } cases[] = {
        {"prepare for zelk insert on order_view", "view"},
        {"prepare for zelk insert on heap_t", "not stored by the engine"},
        {"prepare for zelk insert on no_table", "does not exist"},
        {"create stats for no_table", "does not exist"},
        {"copy table heap_t from external", "not stored by the engine"},
        {"drop table orders", "not known"},
        {"set autocommit on", "not known"},
        {"prepare for zelk copy into orders with streams=0", "stream count"},
        {"prepare for zelk copy into orders with streams=x", "not known"},
        {"prepare for zelk copy into orders", "not known"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.statement);
        EXPECT_LT(immediate(c.statement), 0);
        std::string text = error_text();
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
        EXPECT_EQ(text.back(), '\n');
        xact(QX_XACT_ROLLBACK);
    }
    Peek peek(path());
    EXPECT_EQ(peek.scalar("select count(*) from orders"), "2");
}

TEST_F(OwnStatementTest, InsertCredentialsAreRandomAndChecked)
{
    // With autocommit off, each prepare stays open until the explicit commit below.
    ASSERT_EQ(immediate("set autocommit off"), 0);
    std::set<std::string> passwords, users;
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(immediate(fmt("prepare for zelk insert on %s", "orders")), 0) << error_text();
        QXsqInit(&sqlca);
        QXsqMods(1);
        // The three dbmsinfo items give the endpoint that the insert prepare published.
        QXwritio("select dbmsinfo('zelk_port'), dbmsinfo('zelk_user'), "
                 "dbmsinfo('zelk_password')");
        QXretinit();
        char port[127], user[127], password[127];
        ASSERT_TRUE(QXnextget());
        QXgetdomio(QX_TYPE_CHAR, sizeof port, port);
        QXgetdomio(QX_TYPE_CHAR, sizeof user, user);
        QXgetdomio(QX_TYPE_CHAR, sizeof password, password);
        QXsqFlush();
        ASSERT_EQ(sqlca.sqlcode, 0);
        int p = std::atoi(port);
        // The port must lie between 1024 and 65535, and the password must be at least 32
        // characters.
        EXPECT_GE(p, 1024);
        EXPECT_LE(p, 65535);
        EXPECT_GE(std::strlen(password), 32u);
        users.insert(user);
        passwords.insert(password);

        EXPECT_EQ(eqrt_engine_endpoint_count(), 1);
        // An empty host is accepted, just like localhost and 127.0.0.1.
        for (const char *host : {"localhost", "127.0.0.1", ""})
            EXPECT_EQ(eqrt_engine_check_endpoint(host, port, user, password), 0) << host;
        std::string wrong = password;
        // Changing only the last character gives a wrong password of the same length.
        wrong.back() = wrong.back() == 'a' ? 'b' : 'a';
        EXPECT_EQ(eqrt_engine_check_endpoint("localhost", port, user, wrong.c_str()), -1);
        EXPECT_EQ(eqrt_engine_check_endpoint("localhost", port, user, ""), -1);
        EXPECT_EQ(eqrt_engine_check_endpoint("localhost", port, "someone", password), -1);
        EXPECT_EQ(eqrt_engine_check_endpoint("example.com", port, user, password), -1);
        // Committing ends the load, so the endpoint check fails and the password item is empty.
        ASSERT_EQ(xact(QX_XACT_COMMIT), 0);
        // After the load the credentials are gone.
        EXPECT_EQ(eqrt_engine_check_endpoint("localhost", port, user, password), -1);
        auto after = select1({T("select dbmsinfo('zelk_password')")}, 1);
        EXPECT_EQ(after, std::vector<std::string>{""});
    }
    // Three rounds must give three distinct passwords and three distinct users.
    EXPECT_EQ(passwords.size(), 3u);
    EXPECT_EQ(users.size(), 3u);
}

TEST_F(OwnStatementTest, CopyPublishesOneEndpointPerStream)
{
    // Copying through the synonym ord with four streams publishes one row per stream in
    // qxkptable_datastreams.
    ASSERT_EQ(immediate(fmt("prepare for zelk copy into %s with streams=%d", "ord", 4)), 0)
        << error_text();
    auto rows =
        cursor_rows({T("select qhost, port, username, password from qxkptable_datastreams")}, 4);
    // cursor_rows leaves the code of the last fetch, which is no-row after the fourth row.
    EXPECT_EQ(sqlca.sqlcode, QX_SQL_NOROW);
    ASSERT_EQ(rows.size(), 4u);
    std::set<std::string> users;
    for (size_t k = 0; k < rows.size(); ++k) {
        const auto &r = rows[k];
        EXPECT_EQ(r[0], "");  // the leader's host
        users.insert(r[2]);
        // The check returns the stream index of the matching endpoint, so row k must give k.
        EXPECT_EQ(eqrt_engine_check_endpoint("localhost", r[1].c_str(), r[2].c_str(), r[3].c_str()),
                  static_cast<int32_t>(k));
        char host[64], port[64], user[64];
        // The size 64 applies to each of the three buffers.
        ASSERT_EQ(eqrt_engine_endpoint(static_cast<int32_t>(k), host, port, user, sizeof host), 0);
        EXPECT_EQ(port, r[1]);
        EXPECT_EQ(user, r[2]);
    }
    EXPECT_EQ(users.size(), 4u);
    // Index 4 lies past the last stream, so the call returns -1.
    EXPECT_EQ(eqrt_engine_endpoint(4, nullptr, nullptr, nullptr, 0), -1);
    // The insert-mode items stay empty in copy mode.
    EXPECT_EQ(select1({T("select dbmsinfo('zelk_password')")}, 1), std::vector<std::string>{""});
    char table[64];
    EXPECT_EQ(eqrt_engine_target(table, sizeof table), EQRT_LOAD_COPY);
    EXPECT_STREQ(table, "orders");
}

// MergeLog records what the merge callback received. A non-null fail_with makes the callback fail
// with that text.
struct MergeLog {
    std::string table;
    int32_t streams = 0;
    const char *fail_with = nullptr;
};

// The callback writes through the runtime's own SQLite handle. The rows with ids 1000 and up
// therefore belong to the open transaction and become visible only on commit.
int32_t test_merge(void *state, sqlite3 *db, const char *table, int32_t streams, char *error,
                   size_t error_size)
{
    auto *log = static_cast<MergeLog *>(state);
    log->table = table;
    log->streams = streams;
    if (log->fail_with) {
        // The reason is copied into the caller's buffer, cut to error_size, and 1 reports the
        // failure.
        std::snprintf(error, error_size, "%s", log->fail_with);
        return 1;
    }
    for (int32_t k = 0; k < streams; ++k) {
        std::string sql = "insert into orders (id) values (" + std::to_string(1000 + k) + ")";
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return 1;
    }
    return 0;
}

TEST_F(OwnStatementTest, CopyFromExternalMergesInsideTheTransaction)
{
    // Without an engine library the copy cannot run.
    ASSERT_EQ(immediate(fmt("prepare for zelk copy into %s with streams=%d", "orders", 3)), 0);
    // When no merge callback is set, the copy fails with QX_SQL_ENGINE even after a valid prepare.
    EXPECT_EQ(immediate(fmt("copy table %s from external", "orders")), QX_SQL_ENGINE);
    ASSERT_EQ(xact(QX_XACT_ROLLBACK), 0);

    MergeLog log;
    eqrt_engine_set_copy_merge(test_merge, &log);
    // A copy needs its prepare in the same transaction, for the same table.
    EXPECT_EQ(immediate(fmt("copy table %s from external", "orders")), QX_SQL_SEQUENCE);
    ASSERT_EQ(immediate(fmt("prepare for zelk copy into %s with streams=%d", "orders", 3)), 0);
    EXPECT_EQ(immediate(fmt("copy table %s from external", "\"Mixed Case\"")), QX_SQL_SEQUENCE);
    ASSERT_EQ(immediate(fmt("prepare for zelk copy into %s with streams=%d", "orders", 3)), 0);
    // ord resolves to orders, so it matches the prepare, and the callback sees orders with 3
    // streams.
    EXPECT_EQ(immediate(fmt("copy table %s from external", "ord")), 0) << error_text();
    EXPECT_EQ(log.table, "orders");
    EXPECT_EQ(log.streams, 3);
    Peek peek(path());
    // Peek is a separate connection, so it cannot see the uncommitted merge rows until the commit.
    EXPECT_EQ(peek.scalar("select count(*) from orders where id >= 1000"), "0");
    ASSERT_EQ(xact(QX_XACT_COMMIT), 0);
    EXPECT_EQ(peek.scalar("select count(*) from orders where id >= 1000"), "3");

    // A failed merge: the engine's message id leads the text.
    struct Case {
        const char *reason, *text;
    } cases[] = {{"E_KP1006 A datastream failed.", "E_KP1006 A datastream failed.\n"},
                 {"spool missing", "E_QX0133 The datastream copy failed: spool missing\n"}};
    for (const Case &c : cases) {
        log.fail_with = c.reason;
        ASSERT_EQ(immediate(fmt("prepare for zelk copy into %s with streams=%d", "orders", 2)), 0);
        EXPECT_EQ(immediate(fmt("copy table %s from external", "orders")), QX_SQL_ENGINE);
        EXPECT_EQ(error_text(), c.text);
        xact(QX_XACT_ROLLBACK);
    }
}

TEST_F(OwnStatementTest, CreateStatsCommitsOnlyStatistics)
{
    Peek peek(path());
    // After the load's commit (the command's order) statistics are made.
    ASSERT_EQ(xact(QX_XACT_COMMIT), 0);
    // After the commit, create stats writes a sqlite_stat1 row for orders.
    EXPECT_EQ(immediate(fmt("create stats for %s", "orders")), 0) << error_text();
    EXPECT_EQ(peek.scalar("select count(*) from sqlite_stat1 where tbl='orders'"), "1");

    // With uncommitted rows it refuses rather than commit them.
    ASSERT_EQ(immediate("prepare for zelk insert on orders"), 0);
    // The session handle is the runtime's SQLite connection, so the row inserted through it stays
    // uncommitted inside the open load.
    sqlite3 *db = eqrt_engine_session(nullptr, 0);
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(sqlite3_exec(db, "insert into orders (id) values (77)", nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Making statistics would commit row 77, so it is refused with a sequence error, and the
    // rollback removes the row.
    EXPECT_EQ(immediate(fmt("create stats for %s", "orders")), QX_SQL_SEQUENCE);
    ASSERT_EQ(xact(QX_XACT_ROLLBACK), 0);
    EXPECT_EQ(peek.scalar("select count(*) from orders where id=77"), "0");

    // The catalogs do not show the statistics table.
    EXPECT_EQ(select1({T("select count(*) from qxtables where table_name like 'sqlite%'")}, 1),
              std::vector<std::string>{"0"});
}

// A forked child (a datastream loader) must never use the parent's SQLite
// handle; it can still check the endpoints it inherited.
TEST_F(OwnStatementTest, ForkedChildNeverTouchesTheSession)
{
    ASSERT_EQ(immediate(fmt("prepare for zelk copy into %s with streams=%d", "orders", 2)), 0);
    auto rows =
        cursor_rows({T("select qhost, port, username, password from qxkptable_datastreams")}, 4);
    ASSERT_EQ(rows.size(), 2u);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Each failed check sets its own bit in the exit status. Bit 0: select is not
        // QX_SQL_PROCESS. Bit 1: the message does not mention another process. Bit 2: a session
        // handle is returned. Bit 3: the copy is not refused. Bit 4: the second endpoint is not
        // found as stream 1. Bit 5: the session remains after disconnect.
        int bad = 0;
        select1({T("select 1")}, 1);
        bad |= sqlca.sqlcode != QX_SQL_PROCESS;
        bad |= (error_text().find("another process") == std::string::npos) << 1;
        bad |= (eqrt_engine_session(nullptr, 0) != nullptr) << 2;
        bad |= (immediate("copy table orders from external") != QX_SQL_PROCESS) << 3;
        bad |= (eqrt_engine_check_endpoint("localhost", rows[1][1].c_str(), rows[1][2].c_str(),
                                           rows[1][3].c_str()) != 1)
               << 4;
        QXsqInit(&sqlca);
        QXsqDisconnect();  // forgets the parent's session, leaves it alone
        bad |= (QXLQasGetThrAdfcb() != nullptr) << 5;
        // _exit skips the atexit handlers and test teardown in the child, leaving the directories
        // and the session to the parent.
        _exit(bad);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    // Status 0 means every check in the child passed.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The parent's session and transaction are intact.
    EXPECT_EQ(eqrt_engine_endpoint_count(), 2);
    sqlite3 *db = eqrt_engine_session(nullptr, 0);
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(sqlite3_exec(db, "insert into orders (id) values (3)", nullptr, nullptr, nullptr),
              SQLITE_OK);
    ASSERT_EQ(xact(QX_XACT_COMMIT), 0) << error_text();
    Peek peek(path());
    EXPECT_EQ(peek.scalar("select count(*) from orders"), "3");
}

}  // namespace
