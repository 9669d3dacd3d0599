// The credentials file: checks of the path, the KEY=value lines, the kinds
// of credentials, and that the locked buffer is released on every path.
#include "credentials.h"
#include "kpload.h"
#include "run_kpload.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>

namespace {

// AddressSanitizer turns mlock into a no-op: the locked size then shows
// nothing, and only its release can be checked.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMlockCounts = false;
#else
constexpr bool kMlockCounts = true;
#endif

// Kilobytes of memory this process has locked.
long locked_kb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmLck:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

std::string text(const char *p) { return p != nullptr ? p : "(null)"; }

class Credentials : public ::testing::Test {
protected:
    void SetUp() override { kpload_ctx = LoaderContext{}; }
    void TearDown() override
    {
        kpload_release_credentials();
        std::free(path_copy_);
    }

    // Runs kpload_set_credential_info on a path; its result, stderr in err_.
    int run(const std::string &path)
    {
        std::free(path_copy_);
        path_copy_ = strdup(path.c_str());
        kpload_ctx.credential_path = path_copy_;
        testing::internal::CaptureStderr();
        int ok = kpload_set_credential_info(&kpload_ctx);
        err_ = testing::internal::GetCapturedStderr();
        return ok;
    }
    int run_file(const std::string &content) { return run(dir_.write("creds", content)); }

    // The record's fields by name, for the kind it holds.
    static std::map<std::string, std::string> fields()
    {
        std::map<std::string, std::string> f;
        const CredentialInfo *info = kpload_credential_info;
        if (info == nullptr) return f;
        EXPECT_EQ(info->reserved, nullptr);
        f["kind"] = std::to_string(info->kind);
        if (info->kind == KPLOAD_CRED_AWS_KEYS || info->kind == KPLOAD_CRED_AWS_TOKEN) {
            auto *r = static_cast<const AwsCredentials *>(info->record);
            f["endpoint"] = text(r->endpoint);
            f["region"] = text(r->region);
            f["access"] = text(r->access_key);
            f["secret"] = text(r->secret_key);
            f["token"] = text(r->session_token);
        } else if (info->kind == KPLOAD_CRED_AZURE) {
            auto *r = static_cast<const AzureCredentials *>(info->record);
            f["endpoint"] = text(r->endpoint);
            f["id"] = text(r->client_id);
            f["secret"] = text(r->client_secret);
            EXPECT_EQ(r->reserved, nullptr);
        } else if (info->kind == KPLOAD_CRED_GCS) {
            auto *r = static_cast<const GcsCredentials *>(info->record);
            f["email"] = text(r->email);
            f["key_id"] = text(r->private_key_id);
            f["key"] = text(r->private_key);
        }
        return f;
    }

    kpload_test::TempDir dir_;
    char *path_copy_ = nullptr;
    std::string err_;
};

TEST_F(Credentials, KindsAndValues)
{
    using Fields = std::map<std::string, std::string>;
    struct Case {
        std::string file;
        Fields expected;
    };
    const Case cases[] = {
        {"AWS_ACCESS_KEY=AKIA1\nAWS_SECRET_KEY=s3cr=t\nAWS_ENDPOINT=s3.eu-west-2.amazonaws.com\n",
         {{"kind", "1"},
          {"endpoint", "s3.eu-west-2.amazonaws.com"},
          {"region", "eu-west-2"},
          {"access", "AKIA1"},
          {"secret", "s3cr=t"},
          {"token", "(null)"}}},
        // An explicit region wins; lower-case keys are accepted; a later
        // line replaces an earlier one.
        {"aws_access_key=old\nAws_Region=us-east-1\nAWS_ENDPOINT=s3.eu-west-2.x\naws_access_key="
         "new",
         {{"kind", "1"},
          {"endpoint", "s3.eu-west-2.x"},
          {"region", "us-east-1"},
          {"access", "new"},
          {"secret", "(null)"},
          {"token", "(null)"}}},
        // A session token makes kind 2; the Azure keys are ignored.
        {"AWS_SESSION_TOKEN=tok\nAZURE_CLIENT_ID=cid\n",
         {{"kind", "2"},
          {"endpoint", "(null)"},
          {"region", "(null)"},
          {"access", "(null)"},
          {"secret", "(null)"},
          {"token", "tok"}}},
        {"AZURE_CLIENT_ID=cid\n",
         {{"kind", "4"}, {"endpoint", "(null)"}, {"id", "cid"}, {"secret", "(null)"}}},
        // Escapes: backslash-n is a line feed, two backslashes one; others stay.
        {"GCS_EMAIL=a@b\nGCS_PRIVATE_KEY=-----BEGIN-----\\nABC\\\\DEF\\t\\n-----END-----\n",
         {{"kind", "6"},
          {"email", "a@b"},
          {"key_id", "(null)"},
          {"key", "-----BEGIN-----\nABC\\DEF\\t\n-----END-----"}}},
        // CR LF line ends leave no carriage return in the values.
        {"AZURE_CLIENT_ENDPOINT=https://"
         "login.example\r\nAZURE_CLIENT_ID=cid\r\nAZURE_CLIENT_SECRET=sec\r\n",
         {{"kind", "4"}, {"endpoint", "https://login.example"}, {"id", "cid"}, {"secret", "sec"}}},
        {"AZURE_CLIENT_SECRET=sec\r",
         {{"kind", "4"}, {"endpoint", "(null)"}, {"id", "(null)"}, {"secret", "sec"}}},
    };
    for (const Case &c : cases) {
        kpload_release_credentials();
        EXPECT_EQ(run_file(c.file), 1) << c.file << err_;
        EXPECT_EQ(err_, "") << c.file;
        EXPECT_EQ(fields(), c.expected) << c.file;
        // The secrets stay in a locked buffer; the path is wiped.
        if (kMlockCounts) {
            EXPECT_GT(locked_kb(), 0);
        }
        EXPECT_STREQ(path_copy_, "");
    }
    kpload_release_credentials();
    EXPECT_EQ(locked_kb(), 0);
    EXPECT_EQ(kpload_credential_info, nullptr);
}

// The VmFlags of the mapping of this process that holds an address ("" when
// none does).
std::string vm_flags_at(const void *address)
{
    const auto a = reinterpret_cast<uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        uintptr_t lo = 0, hi = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx ", &lo, &hi) == 2 && line.find('-') < 17) {
            inside = lo <= a && a < hi;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            return line.substr(8);
        }
    }
    return "";
}

TEST_F(Credentials, SecretsStayOutOfCoreDumpsWhileHeld)
{
    if (prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 1) GTEST_SKIP() << "this process cannot dump core";
    ASSERT_EQ(run_file("AWS_ACCESS_KEY=secret-access\nAWS_SECRET_KEY=secret-key\n"), 1) << err_;
    const char *secret =
        static_cast<const AwsCredentials *>(kpload_credential_info->record)->secret_key;
    EXPECT_STREQ(secret, "secret-key");
    // Neither a core dump of the process nor its pages would show them.
    EXPECT_EQ(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
    EXPECT_NE((" " + vm_flags_at(secret) + " ").find(" dd "), std::string::npos)
        << vm_flags_at(secret);
    // Wiped and released: dumps are as they were.
    kpload_clear_credential_buffer();
    EXPECT_EQ(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 1);
    EXPECT_EQ(locked_kb(), 0);
}

TEST_F(Credentials, EveryMessageAndNothingLeftLocked)
{
    const std::string unable = "Unable to set Credential\n";
    const std::string reading = "Error while reading and setting Credential Infos\n";
    const std::string d = dir_.path();
    ASSERT_EQ(mkdir((d + "/adir").c_str(), 0700), 0);
    dir_.write("empty", "");
    const std::string unreadable = dir_.write("unreadable", "AWS_ACCESS_KEY=x\n");
    ASSERT_EQ(chmod(unreadable.c_str(), 0), 0);
    const bool root = geteuid() == 0;  // root reads it anyway

    struct Case {
        std::string path;  // a path, or "" for the file below
        std::string file;
        std::string err;
    };
    const Case cases[] = {
        {"relative/creds", "", "Credential path 'relative/creds' is not absolute\n"},
        {d + "/missing", "", "Credential file '" + d + "/missing' does not exist\n"},
        {d + "/adir", "", "Credential file '" + d + "/adir' does not exist\n"},
        {d + "/empty", "", "Credential file '" + d + "/empty' does not exist or is empty\n"},
        {"", "AWS_ACCESS_KEY=k\n\nAWS_SECRET_KEY=s\n",
         "Invalid Credential info provided ''\n" + unable + reading},
        {"", "\n", "Invalid Credential info provided ''\n" + unable + reading},
        // The line itself is never shown: it may be a secret.
        {"", "AWS_ACCESS_KEY=k\nmy-secret-without-key\n",
         "Invalid Credential info provided ''\n" + unable + reading},
        {"", "AWS_ACCESS_KEY=k\nAWS_PASSWORD=hunter2\n",
         "Invalid Credential info provided 'AWS_PASSWORD'\n" + unable + reading},
        {"", "AWS_ENDPOINT=s3.eu-west-1.x\nAWS_REGION=eu\n",
         "Unable to determine authentication type from credential names\n" + unable + reading},
        {"", std::string("AWS_ACCESS_KEY=k\n\0AWS_SECRET_KEY=s\n", 35), reading},
    };
    for (const Case &c : cases) {
        int ok = c.path.empty() ? run_file(c.file) : run(c.path);
        EXPECT_EQ(ok, 0) << c.path << c.file;
        EXPECT_EQ(err_, c.err) << c.path << c.file;
        EXPECT_EQ(kpload_credential_info, nullptr);
        EXPECT_EQ(locked_kb(), 0) << c.path << c.file;
    }
    if (!root) {
        EXPECT_EQ(run(unreadable), 0);
        EXPECT_EQ(err_, "Unable to read Credential file " + unreadable + "\n");
        EXPECT_EQ(locked_kb(), 0);
    }
    // No path: nothing to do.
    kpload_ctx.credential_path = nullptr;
    EXPECT_EQ(kpload_set_credential_info(&kpload_ctx), 1);
}

TEST(CredentialText, Unflatten)
{
    struct Case {
        std::string in;
        std::string out;
        int replaced;
    };
    const Case cases[] = {
        {"a\\nb", "a\nb", 1},
        {"a\\\\nb", "a\\nb", 1},
        {"\\\\\\\\", "\\\\", 2},
        {"a\\tb\\", "a\\tb\\", 0},
        {"", "", 0},
    };
    for (const Case &c : cases) {
        std::string buf = c.in;
        int n = unflatten_string(buf.data(), buf.size());
        EXPECT_EQ(std::string(buf.c_str()), c.out) << c.in;
        EXPECT_EQ(n, c.replaced) << c.in;
        // The bytes given up are cleared.
        for (size_t i = c.out.size(); i < buf.size(); ++i) EXPECT_EQ(buf[i], '\0') << c.in;
    }
}

// A load with credentials: the run reads the file, and none of its secret
// values shows in any output of the run, in its log file or in the database.
TEST(CredentialRun, SecretsAppearInNoOutput)
{
    if (kpload_test::kpload_binary().empty()) GTEST_SKIP() << "KPLOAD_BIN is not set";
    kpload_test::TempDir dir;
    ASSERT_TRUE(kpload_test::make_fixture(dir.path()));
    // One record for every column of the fixture's orders table.
    const std::string data = dir.write("data.csv", "3,carol,,,,,30,,,,,,,,,,,,,\n");
    kpload_test::TempDir logs;  // not the database's directory
    const std::string log = logs.path() + "/load.log";
    const char *secrets[] = {"AKIAQQQQSECRETACCESS", "wJalrXUtnFEMI-SECRET-KEY",
                             "FQoGZXIvYXdzE-TOKEN"};
    const std::string creds = dir.write(
        "creds", std::string("AWS_ACCESS_KEY=") + secrets[0] + "\r\nAWS_SECRET_KEY=" + secrets[1] +
                     "\r\nAWS_SESSION_TOKEN=" + secrets[2] + "\r\n");
    const std::map<std::string, std::string> env = {{"QX_KPLOAD_DATA", dir.path()},
                                                    {"QX_CHARSET", "UTF8"}};

    auto r = kpload_test::run_kpload(
        {"kpfixture", data, "-t", "orders", "--credential_path", creds, "--log", log}, env);
    // The credentials were taken and the load committed.
    EXPECT_EQ(r.out, "loading\nprocessed 1 records, loaded 1 records, 0 errors\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    auto contents = [](const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        EXPECT_TRUE(in.good()) << path;
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const std::string logged = contents(log);
    // The database file holds the loaded row (SQLite keeps text as it is).
    const std::string stored = contents(dir.path() + "/kpfixture.db");
    EXPECT_NE(stored.find("carol"), std::string::npos);
    for (const char *s : secrets) {
        EXPECT_EQ(r.out.find(s), std::string::npos) << s;
        EXPECT_EQ(r.err.find(s), std::string::npos) << s;
        EXPECT_EQ(logged.find(s), std::string::npos) << s;
        EXPECT_EQ(stored.find(s), std::string::npos) << s;
    }

    auto bad = kpload_test::run_kpload(
        {"kpfixture", data, "-t", "orders", "--credential_path", "creds"}, env);
    EXPECT_EQ(bad.err, "Credential path 'creds' is not absolute\nUnable to set credential info\n");
    EXPECT_EQ(bad.status, 1);
}

}  // namespace
