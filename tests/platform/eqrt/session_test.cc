// Connecting, bad databases, fetch rules and transactions.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "eqrt_test_util.h"

using namespace eqrt_test;

namespace {

using SessionTest = FixtureTest;

bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// Each bad database name must fail the connect with its listed sqlcode and an error text
// containing the listed phrase, and leave no thread control block behind.
TEST_F(SessionTest, ConnectRefusesBadDatabases)
{
    {
        // A plain text file with the database suffix, so the connect reaches a real file and must
        // find that it holds no database; the inner block closes the stream, so the text is
        // written before any connect.
        std::ofstream junk(dir_ + "/junk.db");
        junk << "this is not a database file, just text that is long enough to matter......";
    }
    // A directory with the database suffix, which must be refused as not a database file instead
    // of being opened.
    std::filesystem::create_directory(dir_ + "/adir.db");
    struct Case {
        const char *database;
        int32_t sqlcode;
        // The phrase is looked for anywhere in the error text, not compared with the whole text.
        const char *message;
    } cases[] = {
        {"nosuch", QX_SQL_CONNECT, "does not exist"},
        {"../kpfix", QX_SQL_CONNECT, "not valid"},
        {"a/b", QX_SQL_CONNECT, "not valid"},
        {"", QX_SQL_CONNECT, "not valid"},
        {".kpfix", QX_SQL_CONNECT, "not valid"},
        {"kp fix", QX_SQL_CONNECT, "not valid"},
        {"junk", QX_SQL_CORRUPT, "damaged"},
        {"adir", QX_SQL_CONNECT, "not a database file"},
    };
    for (const Case &c : cases) {
        // Tags every failed expectation in this pass with the database name tried.
        SCOPED_TRACE(c.database);
        EXPECT_EQ(connect(c.database), c.sqlcode);
        std::string text = error_text();
        EXPECT_TRUE(has(text, c.message)) << text;
        // Error texts end in a newline even when the connect fails.
        EXPECT_EQ(text.back(), '\n');
        // A refused connect must not leave the thread's control block set.
        EXPECT_EQ(QXLQasGetThrAdfcb(), nullptr);
    }
    // Nothing was created on the way.
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/nosuch.db"));
}

TEST_F(SessionTest, ConnectOptions)
{
    // Options need session item 15.
    QXsqInit(&sqlca);
    // With session item 15 not set, an option argument is refused: the connect fails and the error
    // text names the item.
    QXsqConnect(0, "kpfix", "+user=kpuser", static_cast<const char *>(nullptr));
    EXPECT_LT(sqlca.sqlcode, 0);
    EXPECT_TRUE(has(error_text(), "item 15"));

    QXsqInit(&sqlca);
    // Enabling the item lets options through, but an unknown option still fails the connect.
    QXLQssSetSqlio(QX_ITEM_CONNECT_OPTIONS, 1);
    QXsqConnect(0, "kpfix", "-nosuch", static_cast<const char *>(nullptr));
    EXPECT_LT(sqlca.sqlcode, 0);

    // Password and user option; the real user is overridden by +user.
    QXsqInit(&sqlca);
    // The real user is set before the connect; the +user option below replaces it as the name that
    // dbmsinfo('username') reports.
    QXsqUser("realuser");
    QXLQssSetSqlio(QX_ITEM_CONNECT_OPTIONS, 1);
    // The variadic argument list ends with a null pointer, cast so that it is passed as a char
    // pointer.
    QXsqConnect(0, "kpfix", "-dbms_password", "secret", "+user=effective",
                static_cast<const char *>(nullptr));
    ASSERT_EQ(sqlca.sqlcode, 0) << error_text();
    EXPECT_EQ(select1({T("select dbmsinfo('username')")}, 1),
              std::vector<std::string>{"effective"});
    // QXsqInit resets sqlca before each call, so the sqlcode checked next belongs to that call
    // alone.
    QXsqInit(&sqlca);
    QXsqDisconnect();

    // Without options the real user is the session's user.
    QXsqInit(&sqlca);
    QXsqUser("realuser");
    // An empty option string passes no options, so item 15 is not needed here.
    QXsqConnect(0, "kpfix", "", static_cast<const char *>(nullptr));
    ASSERT_EQ(sqlca.sqlcode, 0) << error_text();
    EXPECT_EQ(select1({T("select dbmsinfo('username')")}, 1), std::vector<std::string>{"realuser"});
    QXsqInit(&sqlca);
    QXsqDisconnect();

    // An unusable real user fails the connect instead of being ignored.
    QXsqInit(&sqlca);
    // A 40-character user name must make the connect fail and leave no control block.
    QXsqUser(std::string(40, 'u').c_str());
    QXsqConnect(0, "kpfix", static_cast<const char *>(nullptr));
    EXPECT_LT(sqlca.sqlcode, 0);
    EXPECT_EQ(QXLQasGetThrAdfcb(), nullptr);

    // A second connect while connected is refused and keeps the session.
    ASSERT_EQ(connect(), 0);
    // While a session is open, a second connect fails and the first session's control block stays
    // in place.
    EXPECT_LT(connect(), 0);
    EXPECT_NE(QXLQasGetThrAdfcb(), nullptr);
}

// The environment variable chooses the session's truncation mode: unset gives error mode, values
// match without regard to case, and an unknown value fails the connect.
TEST_F(SessionTest, StringTruncationSetting)
{
    struct Case {
        const char *value;
        int32_t sqlcode;
        uint16_t mode;
    } cases[] = {{nullptr, 0, ADF_TRUNC_ERROR},
                 {"ignore", 0, ADF_TRUNC_IGNORE},
                 {"WARN", 0, ADF_TRUNC_WARN},
                 {"fail", 0, ADF_TRUNC_ERROR},
                 {"sometimes", QX_SQL_CONNECT, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        // setenv with overwrite set, so each case sees only its own value.
        if (c.value)
            setenv("QX_KPLOAD_STRING_TRUNCATION", c.value, 1);
        else
            unsetenv("QX_KPLOAD_STRING_TRUNCATION");
        EXPECT_EQ(connect(), c.sqlcode);
        AdfControlBlock *cb = QXLQasGetThrAdfcb();
        if (c.sqlcode == 0) {
            ASSERT_NE(cb, nullptr);
            EXPECT_EQ(cb->string_truncation, c.mode);
            // Disconnecting after each success keeps the next case's connect from being refused as
            // a second connect.
            QXsqInit(&sqlca);
            QXsqDisconnect();
        } else {
            EXPECT_EQ(cb, nullptr);
        }
    }
}

// The catalog tables are dropped through a direct SQLite connection; the first connect must create
// both of them in the file again.
TEST_F(SessionTest, CatalogTablesCreatedOnFirstConnect)
{
    {
        // The direct connection is scoped so that it is closed before the session connects.
        Peek peek(path());
        ASSERT_EQ(peek.exec("DROP TABLE qxrt_tables; DROP TABLE qxrt_synonyms;"), SQLITE_OK);
    }
    ASSERT_EQ(connect(), 0) << error_text();
    Peek peek(path());
    // A count of 2 means both catalog tables exist again.
    EXPECT_EQ(peek.scalar("select count(*) from sqlite_master where name in "
                          "('qxrt_tables','qxrt_synonyms')"),
              "2");
    // Views are the session's, never the file's.
    EXPECT_EQ(peek.scalar("select count(*) from sqlite_master where name like 'qx%' and "
                          "type = 'view'"),
              "0");
}

// Runs check as an unprivileged user when the tests run as root (root
// writes read-only files); the check returns "" when it passed.
std::string as_unprivileged(const std::string &dir, std::string (*check)())
{
    // When not running as root, the check runs in this process; only root forks and drops
    // privileges.
    if (geteuid() != 0) return check();
    int pipefd[2];
    if (pipe(pipefd) != 0) return "no pipe";
    // Makes the directory readable and searchable by others, so the unprivileged child can reach
    // the file.
    chmod(dir.c_str(), 0755);
    pid_t pid = fork();
    if (pid == 0) {
        close(pipefd[0]);
        // The group is changed first, because once the user id is no longer root the process may
        // no longer change its group.
        std::string result =
            (setgid(65534) == 0 && setuid(65534) == 0) ? check() : "cannot drop root";
        // The child reports a failure through the pipe as text; on success it writes nothing and
        // exits with 0.
        if (!result.empty() && write(pipefd[1], result.data(), result.size()) < 0) _exit(2);
        // _exit leaves the forked copy without running exit handlers or the test framework's
        // teardown.
        _exit(result.empty() ? 0 : 1);
    }
    // Closing the parent's write end lets read return 0 once the child has exited.
    close(pipefd[1]);
    std::string out;
    char buf[512];
    ssize_t n;
    while ((n = read(pipefd[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(pipefd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // An abnormal end, or a nonzero exit with no text, gives "child failed"; otherwise the child's
    // text is returned, so "" means the check passed.
    if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && out.empty())) return "child failed";
    return out;
}

// A free function, because checks run through as_unprivileged are plain function pointers and
// cannot reach the fixture.
int32_t plain_connect()
{
    QXsqInit(&sqlca);
    QXLQssSetSqlio(QX_ITEM_CONNECT_OPTIONS, 1);
    QXsqConnect(0, "kpfix", "+user=kpuser", static_cast<const char *>(nullptr));
    return sqlca.sqlcode;
}

// SQLite's allocator with one allocation that fails: the fail_at-th after
// the count was reset (0: none), as when the address space runs out for a
// larger block while smaller ones are still found.
sqlite3_mem_methods real_allocator;
// Counts malloc and realloc calls through the wrappers together, since the last reset.
long allocations = 0;
long fail_at = 0;

void *failing_malloc(int n)
{
    // Pre-increment makes the first call number 1, so fail_at 3 fails the third call and fail_at 0
    // never matches.
    return ++allocations == fail_at ? nullptr : real_allocator.xMalloc(n);
}

void *failing_realloc(void *p, int n)
{
    // Shares the counter with failing_malloc, so a realloc can be the call that fails.
    return ++allocations == fail_at ? nullptr : real_allocator.xRealloc(p, n);
}

// Installs the allocator above for its lifetime (SQLite takes another
// allocator only while it is shut down: no connection may be open).
class FailingAllocator {
public:
    FailingAllocator()
    {
        // SQLite accepts a new allocator only while shut down; if this step or reading the current
        // allocator fails, ready_ stays false.
        if (sqlite3_shutdown() != SQLITE_OK ||
            sqlite3_config(SQLITE_CONFIG_GETMALLOC, &real_allocator) != SQLITE_OK)
            return;
        // The copy keeps the real free, size, roundup and init functions; only the two calls that
        // allocate are wrapped.
        sqlite3_mem_methods methods = real_allocator;
        methods.xMalloc = failing_malloc;
        methods.xRealloc = failing_realloc;
        installed_ = sqlite3_config(SQLITE_CONFIG_MALLOC, &methods) == SQLITE_OK;
        // Ready only when the wrappers were installed and SQLite started again with them.
        ready_ = installed_ && sqlite3_initialize() == SQLITE_OK;
    }
    ~FailingAllocator()
    {
        // Clears fail_at so the shutdown and the restart cannot hit a failing allocation.
        fail_at = 0;
        sqlite3_shutdown();
        // The real allocator is put back only if it was replaced, but SQLite is always started
        // again.
        if (installed_) sqlite3_config(SQLITE_CONFIG_MALLOC, &real_allocator);
        sqlite3_initialize();
    }
    // Copying is deleted, because a copy's destructor would shut SQLite down and restore the
    // allocator a second time.
    FailingAllocator(const FailingAllocator &) = delete;
    FailingAllocator &operator=(const FailingAllocator &) = delete;
    bool ready() const { return ready_; }

private:
    bool installed_ = false, ready_ = false;
};

// Wherever memory runs out in a connect, the connect fails with a reason
// that says so (SQLite's own text names only the step for some of them:
// "unable to open a temporary database file ...") and leaves no session.
TEST_F(SessionTest, MemoryThatRunsOutWhileConnectingIsNamed)
{
    FailingAllocator allocator;
    ASSERT_TRUE(allocator.ready());
    // Each attempt restarts the count, so allocation numbers are counted from this connect;
    // fail_at is cleared afterwards, so checks and disconnects allocate normally.
    auto attempt = [this](long failing) {
        allocations = 0;
        fail_at = failing;
        const int32_t code = connect();
        fail_at = 0;
        return code;
    };
    auto disconnect = [] {
        QXsqInit(&sqlca);
        QXsqDisconnect();
    };
    // A run with no failing allocation measures how many calls are made: if needed is 120, the
    // loop fails call 1, then call 2, and so on up to 120.
    ASSERT_EQ(attempt(0), 0) << error_text();
    disconnect();
    // The count is read after the disconnect, so it also includes the disconnect's calls; failing
    // one of those lets the connect succeed.
    const long needed = allocations;
    int failed = 0;
    for (long n = 1; n <= needed; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(needed));
        // A connect that succeeds despite the failing call is disconnected before the next try.
        if (attempt(n) == 0) {
            disconnect();
            continue;
        }
        ++failed;
        // Every connect that fails must say "out of memory" and leave no control block.
        EXPECT_TRUE(has(error_text(), "out of memory")) << error_text();
        EXPECT_EQ(QXLQasGetThrAdfcb(), nullptr);
    }
    // At least one failure shows that the wrappers reached the connect.
    EXPECT_GT(failed, 0);
}

TEST_F(SessionTest, ReadOnlyDatabaseWithCatalogsReadsButRefusesLoads)
{
    // The file is made read-only; root could still write it, which is why the check runs through
    // as_unprivileged.
    ASSERT_EQ(chmod(path().c_str(), 0444), 0);
    // The lambda captures nothing, so it converts to the function pointer; it returns "" on
    // success or text naming the step that failed.
    std::string result = as_unprivileged(dir_, [] {
        if (plain_connect() != 0) return "connect: " + error_text();
        if (select1({T("select dbmsinfo('db_name_case')")}, 1) != std::vector<std::string>{"LOWER"})
            return std::string("select failed");
        // Preparing a load must fail with QX_SQL_READONLY, and the error text must say read-only.
        if (immediate("prepare for zelk insert on orders") != QX_SQL_READONLY ||
            !has(error_text(), "read-only"))
            return "prepare: " + error_text();
        QXsqInit(&sqlca);
        QXsqDisconnect();
        return std::string();
    });
    EXPECT_EQ(result, "");
}

TEST_F(SessionTest, ReadOnlyDatabaseWithoutCatalogsCannotConnect)
{
    {
        Peek peek(path());
        // With qxrt_tables dropped, the connect would have to create the catalog, which a
        // read-only file does not allow.
        ASSERT_EQ(peek.exec("DROP TABLE qxrt_tables;"), SQLITE_OK);
    }
    ASSERT_EQ(chmod(path().c_str(), 0444), 0);
    std::string result = as_unprivileged(dir_, [] {
        if (plain_connect() != QX_SQL_READONLY || !has(error_text(), "cannot be written"))
            return "connect: " + error_text();
        return std::string();
    });
    EXPECT_EQ(result, "");
}

TEST_F(SessionTest, LockedDatabaseFailsWithoutHanging)
{
    // An exclusive transaction on a second connection holds the file's lock.
    Peek locker(path());
    ASSERT_EQ(locker.exec("BEGIN EXCLUSIVE"), SQLITE_OK);
    // The connect returns QX_SQL_BUSY while the lock is held.
    EXPECT_EQ(connect(), QX_SQL_BUSY);
    EXPECT_TRUE(has(error_text(), "locked")) << error_text();
    // Releases the lock so that the next connect can go through.
    locker.exec("ROLLBACK");

    // Locked after the connect: a select fails the same way.
    ASSERT_EQ(connect(), 0);
    ASSERT_EQ(locker.exec("BEGIN EXCLUSIVE"), SQLITE_OK);
    select1({T("select count(*) from qxtables")}, 1);
    // select1's result is ignored here; the busy state is read from sqlca.
    EXPECT_EQ(sqlca.sqlcode, QX_SQL_BUSY);
    locker.exec("ROLLBACK");
}

TEST_F(SessionTest, FetchRules)
{
    ASSERT_EQ(connect(), 0);
    QXsqInit(&sqlca);
    QXsqMods(1);
    // The seven columns are taken in order, one by each QXgetdomio call below.
    QXwritio("select 'abcdef', NULL, NULL, ' 42 ', 'h\xC3\xA9llo', 7, 2.5");
    QXretinit();
    ASSERT_TRUE(QXnextget());
    // The buffer named empty is prefilled with x characters, showing that the NULL column
    // overwrites it with an empty string.
    char cut[4], empty[8] = "xxxxxxx", utf[3];
    int32_t null_int = -1, from_text = 0, seven = 0;
    char real[16];
    // The 4-byte buffer takes "abc" and the terminator out of 'abcdef'; this cut sets the 'W'
    // warning checked below.
    QXgetdomio(QX_TYPE_CHAR, sizeof cut, cut);
    // A NULL column fetched as an integer gives 0.
    QXgetdomio(QX_TYPE_INT, 4, &null_int);
    QXgetdomio(QX_TYPE_CHAR, sizeof empty, empty);
    // ' 42 ' converts to 42 despite the blanks around it.
    QXgetdomio(QX_TYPE_INT, 4, &from_text);
    // "h" plus the two bytes of é plus the terminator would need 4 bytes, so only "h" fits and the
    // split character is dropped.
    QXgetdomio(QX_TYPE_CHAR, sizeof utf, utf);
    QXgetdomio(QX_TYPE_INT, 4, &seven);
    QXgetdomio(QX_TYPE_CHAR, sizeof real, real);
    EXPECT_EQ(sqlca.sqlcode, 0) << error_text();
    EXPECT_STREQ(cut, "abc");
    EXPECT_EQ(null_int, 0);
    EXPECT_STREQ(empty, "");
    EXPECT_EQ(from_text, 42);
    EXPECT_STREQ(utf, "h");  // the two-byte character does not fit whole
    EXPECT_EQ(seven, 7);
    EXPECT_STREQ(real, "2.5");
    EXPECT_EQ(sqlca.sqlwarn[0], 'W');
    // One column too many.
    QXgetdomio(QX_TYPE_CHAR, sizeof real, real);
    EXPECT_LT(sqlca.sqlcode, 0);
    // Ends the open retrieval before the test finishes.
    QXsqFlush();
}

TEST_F(SessionTest, FetchFailures)
{
    ASSERT_EQ(connect(), 0);
    struct Case {
        const char *sql;
        // 'abc' cannot convert, and 4294967296 (2^32) does not fit 4 bytes; an 8-byte integer, a
        // zero-length char and type 99 fail as QX_SQL_SEQUENCE.
        int32_t type, length, sqlcode;
    } cases[] = {
        {"select 'abc'", QX_TYPE_INT, 4, QX_SQL_CONVERT},
        {"select 4294967296", QX_TYPE_INT, 4, QX_SQL_CONVERT},
        {"select 1", QX_TYPE_INT, 8, QX_SQL_SEQUENCE},
        {"select 1", QX_TYPE_CHAR, 0, QX_SQL_SEQUENCE},
        {"select 1", 99, 4, QX_SQL_SEQUENCE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        QXsqInit(&sqlca);
        QXsqMods(1);
        QXwritio(c.sql);
        QXretinit();
        ASSERT_TRUE(QXnextget());
        // A zeroed 16-byte buffer is large enough for every length used in the cases.
        char buf[16] = {};
        QXgetdomio(c.type, c.length, buf);
        EXPECT_EQ(sqlca.sqlcode, c.sqlcode);
        EXPECT_FALSE(error_text().empty());
        // Each failed retrieval is ended before the next case starts.
        QXsqFlush();
    }
}

// select1 must return exactly one row from a single select: no row gives QX_SQL_NOROW, while
// several rows, a delete, two statements, an unbound marker or an unknown column give
// QX_SQL_SYNTAX.
TEST_F(SessionTest, SelectRules)
{
    ASSERT_EQ(connect(), 0);
    struct Case {
        std::vector<Piece> pieces;
        int32_t sqlcode;
    } cases[] = {
        {{T("select id from orders where id=-1")}, QX_SQL_NOROW},
        {{T("select id from orders")}, QX_SQL_SYNTAX},  // more than one row
        {{T("delete from orders")}, QX_SQL_SYNTAX},
        {{T("select 1; delete from orders")}, QX_SQL_SYNTAX},
        {{T("select 1 where 1=?")}, QX_SQL_SYNTAX},  // marker without parameter
        {{T("select nosuch from orders")}, QX_SQL_SYNTAX},
        {{T("select count(*) from orders where customer="), P("o'brien")}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pieces[0].text);
        select1(c.pieces, 1);
        EXPECT_EQ(sqlca.sqlcode, c.sqlcode) << error_text();
    }
    // The orders table still holds its two rows, so the refused statements deleted nothing.
    Peek peek(path());
    EXPECT_EQ(peek.scalar("select count(*) from orders"), "2");
}

TEST_F(SessionTest, ErrorTextIsClearedByTheNextStatement)
{
    ASSERT_EQ(connect(), 0);
    select1({T("select nosuch")}, 1);
    EXPECT_LT(sqlca.sqlcode, 0);
    std::string text = error_text();
    // rfind at position 0 checks that the text starts with E_QX.
    EXPECT_EQ(text.rfind("E_QX", 0), 0u) << text;
    EXPECT_EQ(text.back(), '\n');
    char small[6];
    // A 6-byte buffer receives the first five characters and the terminator.
    QXLQisInqSqlio(QX_ITEM_ERROR_TEXT, small, sizeof small);
    EXPECT_STREQ(small, "E_QX0");
    select1({T("select 1")}, 1);
    EXPECT_EQ(sqlca.sqlcode, 0);
    // A statement that succeeds clears the previous error text.
    EXPECT_EQ(error_text(), "");
}

// With no session, selects, immediate statements, commits and disconnect all fail with
// QX_SQL_CONNECT.
TEST_F(SessionTest, StatementsWithoutSession)
{
    select1({T("select 1")}, 1);
    EXPECT_EQ(sqlca.sqlcode, QX_SQL_CONNECT);
    EXPECT_EQ(immediate("set autocommit off"), QX_SQL_CONNECT);
    EXPECT_EQ(xact(QX_XACT_COMMIT), QX_SQL_CONNECT);
    QXsqInit(&sqlca);
    QXsqDisconnect();
    EXPECT_EQ(sqlca.sqlcode, QX_SQL_CONNECT);
}

TEST_F(SessionTest, StopEndsTheProcessOnFailure)
{
    // EXPECT_EXIT runs the block in a child process: after a failed select, QXsqStop must exit
    // with code 1 and print the session error.
    EXPECT_EXIT(
        {
            select1({T("select 1")}, 1);
            QXsqStop(&sqlca);
        },
        ::testing::ExitedWithCode(1), "There is no database session");
    // Success: QXsqStop returns.
    ASSERT_EQ(connect(), 0);
    select1({T("select 1")}, 1);
    // With sqlcode 0, QXsqStop returns and the test goes on.
    QXsqStop(&sqlca);
    SUCCEED();
}

// Rows written through the engine interface belong to the session's
// transaction: the command's commit or rollback decides, as a second
// connection to the file sees.
TEST_F(SessionTest, CommitAndRollbackDecideAboutLoadedRows)
{
    ASSERT_EQ(connect(), 0);
    // A second connection to the file, which sees rows only after they are committed.
    Peek peek(path());
    struct Case {
        int32_t op;
        int id;
        const char *after;
    } cases[] = {{QX_XACT_COMMIT, 100, "1"}, {QX_XACT_ROLLBACK, 101, "0"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        // With autocommit off, the insert waits for the command's commit or rollback.
        ASSERT_EQ(immediate("set autocommit off"), 0);
        ASSERT_EQ(immediate("prepare for zelk insert on orders"), 0) << error_text();
        char err[256];
        // The SQLite handle of the load; on failure it is null and err holds the reason.
        sqlite3 *db = eqrt_engine_session(err, sizeof err);
        ASSERT_NE(db, nullptr) << err;
        std::string ins = "insert into orders (id) values (" + std::to_string(c.id) + ")";
        ASSERT_EQ(sqlite3_exec(db, ins.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        std::string q = "select count(*) from orders where id=" + std::to_string(c.id);
        // Before the transaction ends, the second connection does not see the new row.
        EXPECT_EQ(peek.scalar(q), "0");
        EXPECT_EQ(xact(c.op), 0) << error_text();
        // After a commit the row is visible ("1"); after a rollback it is gone ("0").
        EXPECT_EQ(peek.scalar(q), c.after);
        // The load ended with the transaction.
        char table[64];
        // Ending the transaction also ends the load: no target table is left and no endpoints
        // remain.
        EXPECT_EQ(eqrt_engine_target(table, sizeof table), EQRT_LOAD_NONE);
        EXPECT_EQ(eqrt_engine_endpoint_count(), 0);
    }
}

TEST_F(SessionTest, DisconnectRollsBack)
{
    ASSERT_EQ(connect(), 0);
    ASSERT_EQ(immediate("prepare for zelk insert on orders"), 0);
    // The error buffer is passed as null with length 0.
    sqlite3 *db = eqrt_engine_session(nullptr, 0);
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(sqlite3_exec(db, "insert into orders (id) values (555)", nullptr, nullptr, nullptr),
              SQLITE_OK);
    QXsqInit(&sqlca);
    // Disconnecting with the load's insert pending rolls it back, so a connection opened
    // afterwards finds no row 555.
    QXsqDisconnect();
    Peek peek(path());
    EXPECT_EQ(peek.scalar("select count(*) from orders where id=555"), "0");
}

TEST_F(SessionTest, CommitAfterTheDatabaseDroppedTheTransactionFails)
{
    ASSERT_EQ(connect(), 0);
    ASSERT_EQ(immediate("prepare for zelk insert on orders"), 0);
    sqlite3 *db = eqrt_engine_session(nullptr, 0);
    ASSERT_NE(db, nullptr);
    // Someone ends the transaction behind the session's back.
    ASSERT_EQ(sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_LT(xact(QX_XACT_COMMIT), 0);
    EXPECT_TRUE(has(error_text(), "rolled back")) << error_text();
}

}  // namespace
