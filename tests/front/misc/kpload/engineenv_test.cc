// The environment the engine library reads: Java location, remote
// file-system options from the configuration parameters, log control; and the
// leader host name.
#include "engineenv.h"
#include "kpload.h"
#include "run_kpload.h"

#include <compat.h>
#include <eqrt.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace {

using Env = std::map<std::string, std::optional<std::string>>;

const char *const kVariables[] = {"QX_MTS_JAVA_HOME", "JAVA_HOME",    "ZELK_JVM_PATH",
                                  "CLASSPATH",        "LIBHDFS_OPTS", "QX_CONFIG_FILE",
                                  "QX_HOSTNAME",      "KPLOG"};

// Saves and restores the variables a test touches.
class EngineEnv : public ::testing::Test {
protected:
    // Saves each variable before clearing it, keeping nullopt for one that was unset, so TearDown
    // can tell unset from empty. It then names the node node1, the host whose qx.node1 entry the
    // configuration test expects to apply.
    void SetUp() override
    {
        for (const char *v : kVariables) {
            const char *value = std::getenv(v);
            saved_[v] = value ? std::optional<std::string>(value) : std::nullopt;
            unsetenv(v);
        }
        setenv("QX_HOSTNAME", "node1", 1);
    }
    void TearDown() override
    {
        // Runs over every saved name, so a variable a test set that was absent beforehand is
        // removed again rather than left behind.
        for (auto &[name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        PMfree();
    }
    // Returns nullopt for an unset variable, so expectations can tell unset from set-to-empty.
    static std::optional<std::string> get(const char *name)
    {
        const char *v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    }
    void mkdirs(const std::string &path)
    {
        // Creates the path under this test's temporary directory, parents included.
        std::filesystem::create_directories(dir_.path() + "/" + path);
    }

    kpload_test::TempDir dir_;
    Env saved_;
};

TEST_F(EngineEnv, JavaHomeCandidates)
{
    const std::string message = "Failed to initialize Java configuration parameters because the "
                                "lib directory was not found in "
                                "QX_MTS_JAVA_HOME\n";
    // A home long enough that a buffer cut to its length plus 16 bytes
    // would overflow with the longer candidate.
    const std::string deep = "j" + std::string(200, 'x');
    mkdirs("both/lib/amd64/server");
    mkdirs("both/lib/server");
    mkdirs("old/lib/server");
    // Has lib but neither server directory, so no candidate exists.
    mkdirs("none/lib");
    mkdirs(deep + "/lib/amd64/server");
    struct Case {
        std::string home;
        std::string jvm_path;
        std::string err;
    };
    const std::string d = dir_.path() + "/";
    // The "both" case expects lib/amd64/server, so that candidate wins when both exist. For "none"
    // the message is printed, yet ZELK_JVM_PATH still becomes the lib/server path. JAVA_HOME
    // follows QX_MTS_JAVA_HOME in every case.
    const Case cases[] = {
        {d + "both", d + "both/lib/amd64/server", ""},
        {d + "old", d + "old/lib/server", ""},
        {d + "none", d + "none/lib/server", message},
        {d + deep, d + deep + "/lib/amd64/server", ""},
    };
    for (const Case &c : cases) {
        // Set to a stale value before each case, so each expectation proves the call overwrote it.
        setenv("ZELK_JVM_PATH", "/stale", 1);
        setenv("QX_MTS_JAVA_HOME", c.home.c_str(), 1);
        testing::internal::CaptureStderr();
        kpload_java_environment();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.home;
        EXPECT_EQ(get("ZELK_JVM_PATH"), c.jvm_path) << c.home;
        EXPECT_EQ(get("JAVA_HOME"), c.home);
    }
}

TEST_F(EngineEnv, WithoutJavaHomeTheJvmPathIsRemoved)
{
    // QX_MTS_JAVA_HOME is unset here, cleared in SetUp: the stale path must go while an existing
    // JAVA_HOME stays.
    setenv("ZELK_JVM_PATH", "/stale", 1);
    setenv("JAVA_HOME", "/usr/lib/jvm/mine", 1);
    kpload_java_environment();
    EXPECT_EQ(get("ZELK_JVM_PATH"), std::nullopt);
    EXPECT_EQ(get("JAVA_HOME"), "/usr/lib/jvm/mine");
}

TEST_F(EngineEnv, ClassPathAndHadoopOptionsFromTheConfiguration)
{
    // The node1 entry matches the host set in SetUp and the * entry matches any host; the "other"
    // entry must not apply. Values are appended to existing ones: /mine.jar becomes
    // /mine.jar:/opt/h/a.jar:/opt/h/b.jar with a colon, and -Dmine=1 becomes -Dmine=1 -Xmx1g -Dx=y
    // with a space.
    const std::string config =
        dir_.write("config.dat", "qx.node1.remotefs.env.classpath = /opt/h/a.jar:/opt/h/b.jar\n"
                                 "qx.*.remotefs.env.libhdfs_opts = -Xmx1g -Dx=y\n"
                                 "qx.other.remotefs.env.classpath = /wrong\n");
    // A file with only a comment sets nothing, so variables keep their prior state, unset ones
    // staying unset.
    const std::string empty = dir_.write("empty.dat", "# nothing\n");
    struct Case {
        std::string config;
        Env before;
        Env after;
    };
    const Case cases[] = {
        {config,
         {{"CLASSPATH", "/mine.jar"}, {"LIBHDFS_OPTS", "-Dmine=1"}},
         {{"CLASSPATH", "/mine.jar:/opt/h/a.jar:/opt/h/b.jar"},
          {"LIBHDFS_OPTS", "-Dmine=1 -Xmx1g -Dx=y"}}},
        {config,
         {{"CLASSPATH", std::nullopt}, {"LIBHDFS_OPTS", std::nullopt}},
         {{"CLASSPATH", "/opt/h/a.jar:/opt/h/b.jar"}, {"LIBHDFS_OPTS", "-Xmx1g -Dx=y"}}},
        {empty,
         {{"CLASSPATH", "/mine.jar"}, {"LIBHDFS_OPTS", std::nullopt}},
         {{"CLASSPATH", "/mine.jar"}, {"LIBHDFS_OPTS", std::nullopt}}},
    };
    for (const Case &c : cases) {
        setenv("QX_CONFIG_FILE", c.config.c_str(), 1);
        // Applied per case because the previous case's results remain in the environment.
        for (const auto &[name, value] : c.before) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        kpload_engine_environment();
        for (const auto &[name, value] : c.after)
            EXPECT_EQ(get(name.c_str()), value) << name << " with " << c.config;
    }
}

TEST_F(EngineEnv, UnreadableConfigurationEndsTheCommand)
{
    const std::string bad = dir_.write("bad.dat", "this line has no value\n");
    setenv("QX_CONFIG_FILE", bad.c_str(), 1);
    // The call runs in a child process, and the anchored pattern requires the whole of standard
    // error to be the two lines.
    EXPECT_EXIT(kpload_engine_environment(), testing::ExitedWithCode(1),
                "^Failed to load the configuration parameter system\\.\nFile '.*bad\\.dat', "
                "line 1: expected name = value\n$");
}

TEST_F(EngineEnv, EngineLogIsAlwaysReplaced)
{
    // The fixed value replaces both an empty setting and one that already names a level.
    for (const char *before : {"", "default = trace:stdout"}) {
        setenv("KPLOG", before, 1);
        init_zelk_env();
        EXPECT_EQ(get("KPLOG"), "default = error:stderr");
    }
}

TEST(LeaderHost, TrailingBlanksRemovedEmptyIsLocalhost)
{
    struct Case {
        const char *host;
        size_t size;
        const char *expected;
    };
    // The size counts the terminating NUL: "abcdef" with 4 keeps "abc". For "ab   x" with 5 the
    // cut leaves "ab  ", whose trailing blanks are then removed. Blank-only input gives localhost.
    const Case cases[] = {
        {"leader.example   ", 256, "leader.example"},
        {"", 256, "localhost"},
        {"    ", 256, "localhost"},
        {"abcdef", 4, "abc"},
        {"ab   x", 5, "ab"},
    };
    for (const Case &c : cases) {
        char buffer[256];
        kpload_copy_host_name(buffer, c.size, c.host);
        EXPECT_STREQ(buffer, c.expected) << "'" << c.host << "'";
    }
}

TEST(LeaderHost, FromTheSession)
{
    kpload_test::TempDir dir;
    ASSERT_TRUE(kpload_test::make_fixture(dir.path()));
    setenv("QX_KPLOAD_DATA", dir.path().c_str(), 1);
    // Connects to the fixture through QX_KPLOAD_DATA; 1 is the success result these calls give
    // here.
    ASSERT_EQ(dbconnect("kpfixture", "", nullptr, nullptr), 1);
    char host[256];
    EXPECT_EQ(zelk_leader_name(host, sizeof host), 1);
    EXPECT_STREQ(host, "localhost");
    // Disconnects before the variable is removed, so no session outlives this test.
    QXsqDisconnect();
    unsetenv("QX_KPLOAD_DATA");
}

}  // namespace
