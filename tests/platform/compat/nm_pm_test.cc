/*
 * Checks installation variables read from the process environment and the parameter file loader.
 * The NM calls return either the live value, a heap copy the caller frees with MEfree, or a
 * bounded copy that refuses to cut; empty and unset variables read as not set. The Parameters
 * fixture clears PM state, sets QX_HOSTNAME to "nodea" and points each test at a temporary file
 * for this process, which write() fills and TearDown removes. PMinit must come before PMload.
 * PMget then resolves dotted names in which '$' stands for this host, and capture() collects trace
 * output so that the messages of failed loads can be checked.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "me.h"
#include "nm.h"
#include "pm.h"
#include "tr.h"

namespace {

TEST(InstallationVariables, SetUnsetAndEmpty)
{
    setenv("QX_NMTEST", "abc", 1);
    char *v = nullptr;
    NMgtAt("QX_NMTEST", &v);
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v, "abc");

    char *copy = nullptr;
    ASSERT_EQ(NMgtAtCopy("QX_NMTEST", &copy), OK);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "abc");
    EXPECT_NE(copy, v);
    MEfree(copy);

    char buf[4];
    // Four bytes hold "abc" and its terminator exactly; with three the value is refused and buf is
    // left empty.
    EXPECT_EQ(NMgtOrvAtCopy("QX_NMTEST", buf, sizeof buf), OK);
    EXPECT_STREQ(buf, "abc");
    // One byte short: refused, never cut.
    EXPECT_EQ(NMgtOrvAtCopy("QX_NMTEST", buf, 3), E_NM_TOO_LONG);
    EXPECT_STREQ(buf, "");

    // An empty value counts as not set for the bounded copy.
    setenv("QX_NMTEST", "", 1);
    EXPECT_EQ(NMgtOrvAtCopy("QX_NMTEST", buf, sizeof buf), E_NM_NOT_SET);
    unsetenv("QX_NMTEST");
    NMgtAt("QX_NMTEST", &v);
    EXPECT_EQ(v, nullptr);
    // An unset variable still gives OK from NMgtAtCopy, with a null result, whereas the bounded
    // copy reports E_NM_NOT_SET.
    EXPECT_EQ(NMgtAtCopy("QX_NMTEST", &copy), OK);
    EXPECT_EQ(copy, nullptr);
    EXPECT_EQ(NMgtOrvAtCopy("QX_NMTEST", buf, sizeof buf), E_NM_NOT_SET);
}

TEST(InstallationVariables, CopyReportsMemoryFailure)
{
    setenv("QX_NMTEST", "x", 1);
    MEtest_fail_nth(1);
    char *copy = reinterpret_cast<char *>(1);
    EXPECT_EQ(NMgtAtCopy("QX_NMTEST", &copy), E_ME_NO_MEMORY);
    EXPECT_EQ(copy, nullptr);
    unsetenv("QX_NMTEST");
}

// Trace sink: ctx is the std::string to fill, and exactly n bytes of text are appended.
void capture(void *ctx, const char *text, size_t n)
{
    static_cast<std::string *>(ctx)->append(text, n);
}

class Parameters : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clears PM state left by an earlier test, so PMinit returns OK rather than PM_DUP_INIT.
        PMfree();
        setenv("QX_HOSTNAME", "nodea", 1);
        // One file per process: ctest runs the tests of this suite side by side.
        path_ = std::string(::testing::TempDir()) + "pm_test_config_" + std::to_string(getpid());
    }
    void TearDown() override
    {
        PMfree();
        unsetenv("QX_HOSTNAME");
        unsetenv("QX_CONFIG_FILE");
        std::remove(path_.c_str());
    }
    void write(const char *text)
    {
        FILE *f = std::fopen(path_.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(text, f);
        std::fclose(f);
    }
    // Returns the value, or the status as "<n>", so that each case compares a single string.
    std::string get(const char *name)
    {
        const char *v = nullptr;
        STATUS s = PMget(name, &v);
        return s == OK ? std::string(v) : "<" + std::to_string(s) + ">";
    }
    std::string path_;
};

TEST_F(Parameters, InitLoadAndHostMatching)
{
    // A load before PMinit is refused, and a second PMinit reports PM_DUP_INIT.
    EXPECT_EQ(PMload(nullptr), PM_NOT_INIT);
    EXPECT_EQ(PMinit(), OK);
    EXPECT_EQ(PMinit(), PM_DUP_INIT);
    // The file holds a comment, a blank line, '*' wildcard hosts, this host written as "NodeA", a
    // value with trailing spaces that are expected to be trimmed, and an empty value.
    write("# comment\n"
          "\n"
          "qx.*.remotefs.env.classpath = /any/host.jar\n"
          "qx.NodeA.remotefs.env.classpath=/node/a.jar:/b.jar  \n"
          "qx.*.remotefs.env.libhdfs_opts = -Xmx1g -Dx=1\n"
          "qx.nodeb.remotefs.env.libhdfs_opts = -Xmx9g\n"
          "qx.$.config.udf_languages = python\n"
          "qx.*.empty =\n");
    setenv("QX_CONFIG_FILE", path_.c_str(), 1);
    ASSERT_EQ(PMload(nullptr), OK);
    // The host is reported in lowercase.
    EXPECT_STREQ(PMhost(), "nodea");
    const std::string not_found = "<" + std::to_string(PM_NOT_FOUND) + ">";
    struct Case {
        const char *name;
        std::string want;
    } cases[] = {
        {"qx.$.remotefs.env.classpath", "/node/a.jar:/b.jar"},  // exact host beats '*'
        {"QX.$.REMOTEFS.ENV.CLASSPATH", "/node/a.jar:/b.jar"},  // names ignore case
        {"qx.othernode.remotefs.env.classpath", "/any/host.jar"},
        {"qx.$.remotefs.env.libhdfs_opts", "-Xmx1g -Dx=1"},  // other host's entry ignored
        {"qx.nodeb.remotefs.env.libhdfs_opts", "-Xmx9g"},
        {"qx.$.config.udf_languages", "python"},  // '$' in the file: this host
        {"qx.nodeb.config.udf_languages", not_found},
        {"qx.$.empty", ""},
        {"qx.$.remotefs.env", not_found},  // fewer parts: no match
        {"qx.$.remotefs.env.classpath.x", not_found},
    };
    // A name matches only when it has as many dotted parts as the file entry, as the last two
    // cases show.
    for (const Case &c : cases) EXPECT_EQ(get(c.name), c.want) << c.name;
}

TEST_F(Parameters, NoFileMeansNoParameters)
{
    ASSERT_EQ(PMinit(), OK);
    ASSERT_EQ(PMload(nullptr), OK);
    const char *v = "x";
    EXPECT_EQ(PMget("qx.$.remotefs.env.classpath", &v), PM_NOT_FOUND);
    EXPECT_EQ(v, nullptr);
}

TEST_F(Parameters, BadFilesFailAndKeepWhatWasLoaded)
{
    ASSERT_EQ(PMinit(), OK);
    // The first good load defines a = 1; each bad file that follows must fail and leave that value
    // in place.
    write("qx.*.a = 1\n");
    ASSERT_EQ(PMload(path_.c_str()), OK);
    std::string trace;
    TRset_sink(capture, &trace);
    struct Case {
        const char *text;
        STATUS want;
        const char *trace;
        std::string error;  // after "File '<path>'"
    } cases[] = {
        {"qx.*.a = 2\nno equals sign here\n", PM_SYNTAX_ERROR, "line 2",
         ", line 2: expected name = value"},
        {"= value\n", PM_SYNTAX_ERROR, "line 1", ", line 1: expected name = value"},
        {"qx..a = 2\n", PM_SYNTAX_ERROR, "line 1", ", line 1: empty part in the name qx..a"},
        {"qx a = 2\n", PM_SYNTAX_ERROR, "line 1", ", line 1: expected name = value"},
    };
    for (const Case &c : cases) {
        trace.clear();
        write(c.text);
        EXPECT_EQ(PMload(path_.c_str()), c.want) << c.text;
        // The trace must name the failing line.
        EXPECT_NE(trace.find(c.trace), std::string::npos) << trace;
        // The stored reason joins the quoted path with the line and cause.
        EXPECT_EQ(PMload_error(), "File '" + path_ + "'" + c.error);
        EXPECT_EQ(get("qx.$.a"), "1") << c.text;
    }
    trace.clear();
    EXPECT_EQ(PMload("/nonexistent/dir/config"), PM_OPEN_FAILED);
    EXPECT_NE(trace.find("/nonexistent/dir/config"), std::string::npos);
    EXPECT_STREQ(PMload_error(),
                 "File '/nonexistent/dir/config': cannot read: No such file or directory");
    // The sink is detached before the fixture ends, since trace would go out of scope.
    TRset_sink(nullptr, nullptr);
    EXPECT_EQ(get("qx.$.a"), "1");
    // A good load clears the reason.
    write("qx.*.a = 3\n");
    EXPECT_EQ(PMload(path_.c_str()), OK);
    // The reason is cleared by the next good load.
    EXPECT_STREQ(PMload_error(), "");
}

}  // namespace
