// The command's catalog queries, word for word, against the fixture.
#include <atomic>
#include <cstdlib>
#include <map>
#include <new>

#include "eqrt_test_util.h"

// The program's operator new, which fails while armed: memory running out
// in the runtime's SQL functions, which SQLite's own code calls.
namespace {
// While this flag is set, every operator new in the program throws; the test flips it on only
// around a single step.
std::atomic<bool> g_new_fails{false};
}  // namespace

// This replaces the global operator new for the whole test binary. A zero-byte request is raised
// to one byte, because operator new must return a distinct non-null pointer even for size zero.
void *operator new(std::size_t n)
{
    if (g_new_fails.load(std::memory_order_relaxed)) throw std::bad_alloc();
    if (void *p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// (The memory operator new took from malloc goes back to free.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void *p) noexcept { std::free(p); }
// The sized form is replaced too, so every delete, whatever form it takes, returns memory to free.
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

using namespace eqrt_test;

namespace {

// Each test starts connected; an ASSERT failure in SetUp stops the test before its body runs.
class CatalogTest : public FixtureTest {
protected:
    void SetUp() override
    {
        FixtureTest::SetUp();
        ASSERT_EQ(connect(), 0) << error_text();
    }
};

// The column query is split over three constants that write_pieces joins in order, each ending
// where the next begins.
const char kColumns1[] =
    "select TRIM(column_name), TRIM(column_datatype), TRIM(column_nulls), "
    "TRIM(column_length), TRIM(column_has_default), TRIM(case "
    "LOWER(TRIM(column_default_val))when 'current_timestamp' then current_timestamp when "
    "'sysdate' then current_timestamp when ";
const char kColumns2[] =
    "'current_time' then current_time when 'current_date' then current_date when 'user' "
    "then user when 'current_user' then current_user when 'system_user' then system_user "
    "when 'timestamp_unix' then timestamp_unix when 'null' then '' else COALESCE(";
// The query ends with "table_owner=", and the owner parameter follows.
const char kColumns3[] = "column_default_val, '')end)from qxcolumns where table_owner=";

// The column cursor as the command runs it: name, datatype, nulls (one
// character), length (integer), has-default (one character), default.
struct ColumnRow {
    std::string name, datatype, nulls;
    int32_t length;
    std::string has_default, def;
};

// The cursor steps must run in this order: open, write the query, run it, then RetScroll, six
// Getio calls and ERetrieve for each row, then close.
std::vector<ColumnRow> read_columns(const std::string &owner, const std::string &table)
{
    std::vector<ColumnRow> rows;
    // sqlca is reset before each call, so that sqlcode reflects only that call.
    QXsqInit(&sqlca);
    QXcsOpen("colcursor", 7, 8);
    write_pieces({T(kColumns1), T(kColumns2), T(kColumns3), P(owner), T("and table_name="),
                  P(table), T("order by column_sequence")});
    QXcsQuery();
    EXPECT_EQ(sqlca.sqlcode, 0) << error_text();
    for (;;) {
        QXsqInit(&sqlca);
        if (!QXcsRetScroll("colcursor", 7, 8)) break;
        // Each size includes the terminator: nulls[2] holds one character, and def holds up to
        // 1500.
        char name[256], datatype[64], nulls[2], has_default[2], def[1501];
        ColumnRow r{};
        // The Getio calls must follow the select list in order, since each call takes the next
        // column.
        QXcsGetio(QX_TYPE_CHAR, sizeof name, name);
        QXcsGetio(QX_TYPE_CHAR, sizeof datatype, datatype);
        QXcsGetio(QX_TYPE_CHAR, sizeof nulls, nulls);
        QXcsGetio(QX_TYPE_INT, 4, &r.length);
        QXcsGetio(QX_TYPE_CHAR, sizeof has_default, has_default);
        QXcsGetio(QX_TYPE_CHAR, sizeof def, def);
        QXcsERetrieve();
        EXPECT_EQ(sqlca.sqlcode, 0) << error_text();
        r.name = name;
        r.datatype = datatype;
        r.nulls = nulls;
        r.has_default = has_default;
        r.def = def;
        rows.push_back(r);
    }
    // The loop ends when RetScroll reports no further row, which leaves sqlcode at QX_SQL_NOROW.
    EXPECT_EQ(sqlca.sqlcode, QX_SQL_NOROW);
    QXsqInit(&sqlca);
    QXcsClose("colcursor", 7, 8);
    EXPECT_EQ(sqlca.sqlcode, 0);
    return rows;
}

TEST_F(CatalogTest, NameCaseRulesAndUser)
{
    auto r = select1({T("select dbmsinfo('db_name_case'), dbmsinfo('db_delimited_case')")}, 2);
    EXPECT_EQ(sqlca.sqlcode, 0);
    EXPECT_EQ(r, (std::vector<std::string>{"LOWER", "MIXED"}));
    r = select1({T("select dbmsinfo('db_name_case'), dbmsinfo('db_delimited_case'), "
                   "dbmsinfo('username')")},
                3);
    EXPECT_EQ(r, (std::vector<std::string>{"LOWER", "MIXED", "kpuser"}));
    r = select1({T("select dbmsinfo('no_such_item'), dbmsinfo('zelk_port')")}, 2);
    // Unknown items come back as empty strings, not as errors.
    EXPECT_EQ(r, (std::vector<std::string>{"", ""}));
}

TEST_F(CatalogTest, LeaderHost)
{
    QXsqInit(&sqlca);
    QXsqMods(1);
    QXwritio("select DBMSINFO('zelk_isremote_leader'), DBMSINFO('zelk_leader_host')");
    QXretinit();
    // Both buffers start as "?" so that a value never written shows up in the comparison.
    char flag[2] = "?", host[255] = "?";
    ASSERT_TRUE(QXnextget());
    QXgetdomio(QX_TYPE_CHAR, sizeof flag, flag);
    QXgetdomio(QX_TYPE_CHAR, sizeof host, host);
    QXsqFlush();
    EXPECT_EQ(sqlca.sqlcode, 0);
    EXPECT_STREQ(flag, "N");
    char server[255];
    // The server host reported for the session is "localhost".
    QXLQisInqSqlio(QX_ITEM_SERVER_HOST, server, sizeof server);
    EXPECT_STREQ(server, "localhost");
}

TEST_F(CatalogTest, SynonymCountAndResolution)
{
    struct Case {
        const char *synonym, *owner;
        const char *count;
        bool resolves;
        const char *table;
    } cases[] = {
        {"ord", "kpuser", "1", true, "orders"},
        {"bob_syn", "bob", "1", true, "bob_items"},
        {"bob_syn", "kpuser", "0", false, ""},
        // Owned by the user, base table of bob: counted, but no row.
        {"their_items", "kpuser", "1", false, ""},
        {"orders", "kpuser", "0", false, ""},
    };
    // The count filters on synonym_owner, but resolution filters on table_owner. So their_items,
    // owned by kpuser but based on a table of bob, counts 1 and yet resolves no row.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.synonym) + "/" + c.owner);
        auto n = select1({T("select count(*)from qxsynonyms where synonym_name="), P(c.synonym),
                          T("and synonym_owner="), P(c.owner)},
                         1);
        EXPECT_EQ(sqlca.sqlcode, 0) << error_text();
        EXPECT_EQ(n, std::vector<std::string>{c.count});
        bool found = false;
        auto t = select1({T("select table_name from qxsynonyms where synonym_name="), P(c.synonym),
                          T("and table_owner="), P(c.owner)},
                         1, &found);
        EXPECT_EQ(found, c.resolves);
        // A lookup that finds no row sets sqlcode to QX_SQL_NOROW.
        EXPECT_EQ(sqlca.sqlcode, c.resolves ? 0 : QX_SQL_NOROW);
        if (c.resolves) {
            EXPECT_EQ(t, std::vector<std::string>{c.table});
        }
    }
}

TEST_F(CatalogTest, TableValidation)
{
    struct Case {
        const char *owner, *table;
        int32_t count, relspec;
        const char *type;
    } cases[] = {
        {"kpuser", "orders", 1, 18, "T"},    {"kpuser", "Mixed Case", 1, 18, "T"},
        {"kpuser", "it's", 1, 18, "T"},      {"bob", "bob_items", 1, 18, "T"},
        {"kpuser", "bob_items", 0, 0, ""},   {"kpuser", "heap_t", 1, 3, "T"},
        {"kpuser", "order_view", 1, 0, "V"}, {"kpuser", "no_table", 0, 0, ""},
        {"kpuser", "ORDERS", 0, 0, ""},      {"kpuser", "qxrt_tables", 0, 0, ""},
    };
    // "ORDERS" finds nothing, so names are matched exactly. qxrt_tables finds nothing as a user
    // table.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.owner) + "." + c.table);
        QXsqInit(&sqlca);
        QXsqMods(1);
        QXwritio("select count(*), max(r.relspec), max(t.table_type)from qxrelation R inner "
                 "join qxtables T on t.table_owner=r.relowner and t.table_name=r.relid where "
                 "r.relowner=");
        QXputdomio(QX_TYPE_CHAR, 0, c.owner);
        QXwritio("and r.relid=");
        QXputdomio(QX_TYPE_CHAR, 0, c.table);
        QXretinit();
        // The -1 values and "?" show whether the fetch wrote each field.
        int32_t count = -1, relspec = -1;
        char type[2] = "?";
        ASSERT_TRUE(QXnextget()) << error_text();
        QXgetdomio(QX_TYPE_INT, 4, &count);
        QXgetdomio(QX_TYPE_INT, 4, &relspec);
        QXgetdomio(QX_TYPE_CHAR, sizeof type, type);
        // The aggregates always return exactly one row, even when the count is 0.
        EXPECT_FALSE(QXnextget());
        QXsqFlush();
        EXPECT_EQ(sqlca.sqlcode, 0) << error_text();
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(relspec, c.relspec);
        EXPECT_STREQ(type, c.type);
    }
}

TEST_F(CatalogTest, ColumnCount)
{
    struct Case {
        const char *owner, *table, *count;
    } cases[] = {{"kpuser", "orders", "20"},
                 {"bob", "bob_items", "2"},
                 {"kpuser", "bob_items", "0"},
                 {"kpuser", "order_view", "2"}};
    for (const Case &c : cases) {
        auto n = select1({T("select count(*)from qxcolumns where table_owner="), P(c.owner),
                          T("and table_name="), P(c.table)},
                         1);
        EXPECT_EQ(sqlca.sqlcode, 0) << error_text();
        EXPECT_EQ(n, std::vector<std::string>{c.count}) << c.table;
    }
}

TEST_F(CatalogTest, ColumnsTypesAndDefaults)
{
    auto rows = read_columns("kpuser", "orders");
    ASSERT_EQ(rows.size(), 20u);
    Peek peek(path());
    // Today's date is read straight through SQLite, so the expected value for the current_date
    // default is computed the same way.
    const std::string today = peek.scalar("select current_date");
    struct Want {
        const char *datatype, *nulls;
        int32_t length;
        const char *has_default, *def;
    };
    const std::map<std::string, Want> want = {
        {"id", {"INTEGER", "N", 4, "N", ""}},
        {"customer", {"VARCHAR", "Y", 20, "Y", "'x'"}},
        {"note", {"CHAR", "Y", 10, "Y", "'it''s'"}},
        {"created", {"ANSIDATE", "Y", 4, "Y", today.c_str()}},
        {"qty", {"SMALLINT", "Y", 2, "Y", ""}},
        {"price", {"DECIMAL", "Y", 10, "Y", ""}},
        {"big", {"BIGINT", "N", 8, "Y", "0"}},
        {"ratio", {"FLOAT", "Y", 8, "Y", ""}},
        {"code", {"C", "Y", 3, "Y", ""}},
        {"memo", {"TEXT", "Y", 100, "Y", ""}},
        {"nname", {"NCHAR", "Y", 4, "Y", ""}},
        {"nvname", {"NVARCHAR", "Y", 30, "Y", ""}},
        {"flag", {"BOOLEAN", "Y", 1, "Y", ""}},
        {"amount", {"MONEY", "Y", 8, "Y", ""}},
        {"t1", {"TIME WITHOUT TIME ZONE", "Y", 10, "Y", ""}},
        {"t2", {"TIME WITH TIME ZONE", "Y", 10, "Y", ""}},
        {"ts1", {"TIMESTAMP WITHOUT TIME ZONE", "Y", 14, "Y", ""}},
        {"ts2", {"TIMESTAMP WITH TIME ZONE", "Y", 14, "Y", ""}},
        {"who", {"VARCHAR", "Y", 32, "Y", "kpuser"}},
    };
    // The last row, stamp, is skipped here because its default is a timestamp taken at query time.
    for (size_t i = 0; i + 1 < rows.size(); ++i) {
        const ColumnRow &r = rows[i];
        SCOPED_TRACE(r.name);
        auto it = want.find(r.name);
        ASSERT_NE(it, want.end());
        EXPECT_EQ(r.datatype, it->second.datatype);
        EXPECT_EQ(r.nulls, it->second.nulls);
        EXPECT_EQ(r.length, it->second.length);
        EXPECT_EQ(r.has_default, it->second.has_default);
        EXPECT_EQ(r.def, it->second.def);
    }
    // sysdate: the current timestamp at query time.
    EXPECT_EQ(rows.back().name, "stamp");
    EXPECT_EQ(rows.back().def.substr(0, 10), today);
    // The 19 characters are the date, a space and the time; the first 10 must be today's date.
    EXPECT_EQ(rows.back().def.size(), 19u);
}

TEST_F(CatalogTest, DelimitedTableColumnsInOrder)
{
    auto rows = read_columns("kpuser", "Mixed Case");
    ASSERT_EQ(rows.size(), 2u);
    // Rows come in column_sequence order, even for a delimited table name that contains a space.
    EXPECT_EQ(rows[0].name, "k");
    EXPECT_EQ(rows[0].nulls, "N");
    EXPECT_EQ(rows[0].has_default, "N");
    EXPECT_EQ(rows[1].name, "v");
    EXPECT_EQ(rows[1].def, "");
}

TEST_F(CatalogTest, QuotesInParametersStayData)
{
    const char *tricky[] = {"x' or '1'='1", "orders' --", "'", "orders\" or 1=1"};
    for (const char *t : tricky) {
        auto n = select1({T("select count(*)from qxcolumns where table_owner="), P("kpuser"),
                          T("and table_name="), P(t)},
                         1);
        EXPECT_EQ(sqlca.sqlcode, 0) << error_text();
        // Each string is matched as a literal table name, so none matches any table.
        EXPECT_EQ(n, std::vector<std::string>{"0"}) << t;
    }
    auto n = select1({T("select count(*)from qxcolumns where table_owner="), P("kpuser"),
                      T("and table_name="), P("it's")},
                     1);
    // "it's" is an existing table name, and its quote is matched as data, giving a count of 1.
    EXPECT_EQ(n, std::vector<std::string>{"1"});
}

TEST_F(CatalogTest, UserEditedCatalogTables)
{
    Peek peek(path());
    // Rows are written straight into the backing tables through SQLite. They then appear through
    // the catalog queries: o2 counts as a synonym, and carol's table reports relspec 5 and type T.
    ASSERT_EQ(peek.exec("INSERT INTO qxrt_synonyms VALUES ('o2', 'kpuser', 'orders', 'kpuser');"
                        "INSERT INTO qxrt_tables VALUES ('empty_t', 'carol', 5);"),
              SQLITE_OK);
    auto n = select1({T("select count(*)from qxsynonyms where synonym_name="), P("o2"),
                      T("and synonym_owner="), P("kpuser")},
                     1);
    EXPECT_EQ(n, std::vector<std::string>{"1"});
    auto v = select1({T("select count(*), max(r.relspec), max(t.table_type)from qxrelation R "
                        "inner join qxtables T on t.table_owner=r.relowner and "
                        "t.table_name=r.relid where r.relowner="),
                      P("carol"), T("and r.relid="), P("empty_t")},
                     3);
    EXPECT_EQ(v, (std::vector<std::string>{"1", "5", "T"}));
}

// A function of the runtime that runs out of memory fails its statement
// with SQLite's "out of memory"; no exception crosses SQLite's code.
TEST_F(CatalogTest, MemoryThatRunsOutInAFunctionFailsItsStatement)
{
    char msg[256] = "";
    // A raw SQLite handle on the engine session, so statements run directly and not through the
    // cursor calls.
    sqlite3 *db = eqrt_engine_session(msg, sizeof msg);
    ASSERT_NE(db, nullptr) << msg;
    for (const char *sql : {"select dbmsinfo('db_delimited_case')",
                            "select qxrt_datatype('long nvarchar(2000) with null')"}) {
        SCOPED_TRACE(sql);
        sqlite3_stmt *st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, sql, -1, &st, nullptr), SQLITE_OK);
        int rc = SQLITE_OK;
        bool thrown = false;
        // The flag is armed only around the step, so prepare allocates normally.
        g_new_fails = true;
        try {
            // catch (...) records any exception that escapes sqlite3_step, whatever its type.
            rc = sqlite3_step(st);
        } catch (...) {
            thrown = true;
        }
        // The flag is disarmed before any EXPECT, since gtest itself allocates when recording
        // results.
        g_new_fails = false;
        EXPECT_FALSE(thrown);
        EXPECT_EQ(rc, SQLITE_NOMEM);
        EXPECT_STREQ(sqlite3_errmsg(db), "out of memory");
        sqlite3_finalize(st);
        // The session goes on.
        ASSERT_EQ(sqlite3_prepare_v2(db, sql, -1, &st, nullptr), SQLITE_OK);
        EXPECT_EQ(sqlite3_step(st), SQLITE_ROW);
        sqlite3_finalize(st);
    }
}

}  // namespace
