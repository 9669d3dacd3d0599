// An input field skipped in the middle of the record, by an empty name in
// --attributes or by "(skip)" between columns of an options file, is left
// out of the load and the other fields reach their columns.
#include "run_kpload.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kpload_test::RunResult;

std::string rows(const std::string &db_path, const char *sql)
{
    return kpload_test::query_rows(db_path, sql);
}

TEST(SkippedField, MiddleFieldIsLeftOut)
{
    if (kpload_test::kpload_binary().empty()) GTEST_SKIP() << "KPLOAD_BIN is not set";
    kpload_test::TempDir dir;
    ASSERT_TRUE(kpload_test::make_fixture(dir.path()));
    const std::string data = dir.write("in.csv", "7,x,tea\n");
    const std::string opt =
        dir.write("skip.opt", "[general]\n  database = kpfixture\n  table name = required_t\n"
                              "  input files = '" +
                                  data +
                                  "'\n"
                                  "[columns]\n  a\n  (skip)\n  b\n");
    const std::vector<std::vector<std::string>> runs = {
        {"kpfixture", "-t", "required_t", "--attributes", "a,,b", data},
        {"--opt_file", opt},
    };
    for (const auto &args : runs) {
        SCOPED_TRACE(args[0]);
        RunResult r =
            kpload_test::run_kpload(args, {{"QX_KPLOAD_DATA", dir.path()}, {"QX_CHARSET", "UTF8"}});
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, "loading\nprocessed 1 records, loaded 1 records, 0 errors\n");
        EXPECT_EQ(r.status, 0);
    }
    EXPECT_EQ(rows(dir.path() + "/kpfixture.db", "select a, b from required_t"), "7|tea\n7|tea\n");
}

}  // namespace
