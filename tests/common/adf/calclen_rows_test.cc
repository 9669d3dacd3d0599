// The registry generator and the instances whose length rule names another
// instance: the named instance must exist, and an ADI_LEN_EXTERN* rule
// needs the length routine that instance carries.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#ifdef KPLOAD_SOURCE_DIR
namespace {

namespace fs = std::filesystem;

// The data files with the row of instance 961 given another length rule;
// the generator's check output; *status is its exit status.
std::string check_with_row_961(const fs::path &dir, const std::string &tail, int *status)
{
    // Each case gets its own directory, so a refusal left by one case never reaches the next
    // case's data.
    fs::create_directories(dir);
    // The generator checks rows against the whole data set, so every .txt file is copied and only
    // instances.txt is then changed. overwrite_existing lets a directory left by an earlier run be
    // reused.
    for (const auto &e :
         fs::directory_iterator(fs::path(KPLOAD_SOURCE_DIR) / "common/adf/adi/data"))
        if (e.path().extension() == ".txt")
            fs::copy_file(e.path(), dir / e.path().filename(),
                          fs::copy_options::overwrite_existing);
    std::ifstream in(dir / "instances.txt");
    std::stringstream out;
    std::string line;
    while (std::getline(in, line)) {
        // The test "961 " with its trailing space at offset 0 matches only the row of instance
        // 961, not rows such as 9610. The leading columns stay fixed and only the length rule and
        // its fields after them come from tail.
        if (line.rfind("961 ", 0) == 0) line = "961 | NORMAL | 49 | -1 | 0x0 | 24 | 31 | " + tail;
        out << line << "\n";
    }
    // The file is closed before the same path is truncated and rewritten below.
    in.close();
    std::ofstream(dir / "instances.txt", std::ios::trunc) << out.str();
    // 2>&1 sends the generator's diagnostics into the captured output, where the refusal texts are
    // looked for.
    const std::string cmd = "python3 '" + std::string(KPLOAD_SOURCE_DIR) +
                            "/tools/gen_registry.py' --check --data '" + dir.string() + "' 2>&1";
    std::string output;
    FILE *p = popen(cmd.c_str(), "r");
    *status = -1;
    if (p == nullptr) return "popen failed";
    char buf[512];
    while (fgets(buf, sizeof buf, p) != nullptr) output += buf;
    *status = pclose(p);
    return output;
}

TEST(LengthRuleRows, NamedInstancesAreChecked)
{
    // The process id keeps two concurrent runs from sharing directories.
    const fs::path root = fs::temp_directory_path() / ("adi_lenrows_" + std::to_string(::getpid()));
    struct Case {
        const char *tail;
        const char *refusal;  // "" = accepted
    } cases[] = {
        {"ADI_LEN_EXTERN | 961 | 0 | 0 | SET_SKIP | adu_1flt_coerce | adu_1flt_len | -", ""},
        {"ADI_LEN_EXTERN | 442 | 0 | 0 | SET_SKIP | adu_1flt_coerce | adu_1flt_len | -",
         "ADI_LEN_EXTERN names instance 442, which has no length routine"},
        {"ADI_LEN_EXTERN_COUNTVEC | 81 | 0 | 0 | SET_SKIP | adu_1flt_coerce | adu_1flt_len | -",
         "ADI_LEN_EXTERN_COUNTVEC names instance 81, which has no length routine"},
        {"ADI_LEN_INDIRECT | 2000 | 0 | 0 | SET_SKIP | adu_1flt_coerce | - | -",
         "ADI_LEN_INDIRECT names instance 2000, which has no row"},
        {"ADI_LEN_INDIRECT | 442 | 0 | 0 | SET_SKIP | adu_1flt_coerce | - | -", ""},
        {"ADI_LEN_EXTERN | 961 | 0 | 0 | SET_SKIP | adu_1flt_coerce | - | -",
         "needs its length routine"},
    };
    int i = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tail);
        int status = -1;
        const std::string out = check_with_row_961(root / std::to_string(i++), c.tail, &status);
        // An empty refusal marks a row the generator must accept. Every other case must fail,
        // point into instances.txt, and carry its text.
        if (*c.refusal == '\0') {
            EXPECT_EQ(status, 0) << out;
        } else {
            EXPECT_NE(status, 0);
            EXPECT_NE(out.find("instances.txt:"), std::string::npos) << out;
            EXPECT_NE(out.find(c.refusal), std::string::npos) << out;
        }
    }
    // The per-case copies are removed only after all cases ran.
    fs::remove_all(root);
}

}  // namespace
#endif
