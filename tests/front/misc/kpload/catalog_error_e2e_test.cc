// A statement of the catalog lookups that fails: the runtime's error text
// on standard error once, with no empty line after it, status 1, nothing
// loaded.
#include "run_kpload.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>

namespace {

using kpload_test::exec_sql;

using kpload_test::RunResult;

// A value that SQLite refuses to compute: reading it fails the statement.
const std::string kOverflow = "abs(-9223372036854775807 - 1)";

TEST(CatalogStatementFailure, PrintsTheRuntimeTextWithoutAnEmptyLine)
{
    if (kpload_test::kpload_binary().empty()) GTEST_SKIP() << "KPLOAD_BIN is not set";
    struct {
        const char *what;
        std::string schema;
    } cases[] = {
        // The synonym lookup reads a synonym table whose rows cannot be read.
        {"synonyms", "create view qxrt_synonyms as select " + kOverflow + " as synonym_name, " +
                         kOverflow +
                         " as synonym_owner, 't' as table_name, 'kptest' as "
                         "table_owner;"},
        // The table's kind: its storage cannot be read.
        {"tables", "create view qxrt_tables as select 't' as table_name, 'kptest' as "
                   "table_owner, " +
                       kOverflow + " as storage;"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        kpload_test::TempDir dir;
        const std::string db = dir.path() + "/broken.db";
        ASSERT_TRUE(exec_sql(db, "create table t (id integer not null);" + c.schema));
        const std::string csv = dir.write("in.csv", "1\n2\n");
        RunResult r =
            kpload_test::run_kpload({"+user=kptest", "--table", "t", "broken", csv},
                                    {{"QX_KPLOAD_DATA", dir.path()}, {"QX_CHARSET", "UTF8"}});
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "E_QX0100 select: integer overflow.\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(kpload_test::query_rows(db, "select count(*) from t"), "0\n");
    }
}

}  // namespace
