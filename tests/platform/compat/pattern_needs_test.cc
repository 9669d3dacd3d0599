// Layer services that pattern matching and the expression executor call:
// 64-bit and packed arithmetic with their exceptions, bit arrays, trace
// lines, text helpers, locations, stream files, parameters and loading.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bt.h"
#include "cv.h"
#include "dl.h"
#include "ex.h"
#include "lo.h"
#include "mh.h"
#include "pm.h"
#include "si.h"
#include "st.h"
#include "tr.h"

namespace {

// Set by the handler and cleared before each call, so 0 means nothing was raised.
int32_t raised = 0;
// Records the exception number and returns EXCONTINUES, so the arithmetic routine finishes and
// returns its result; the tests can then check both the answer and the code.
int32_t note_and_continue(EX_ARGS *args)
{
    raised = args->exarg_num;
    return EXCONTINUES;
}

class PatternNeedsRaise : public ::testing::Test {
protected:
    // The handler is installed with frame_, which lives as long as the fixture, and EXdelete
    // removes it in TearDown.
    void SetUp() override { ASSERT_EQ(EXsetup(note_and_continue, &frame_), OK); }
    void TearDown() override { EXPECT_EQ(EXdelete(), OK); }
    EX_CONTEXT frame_;
};

TEST_F(PatternNeedsRaise, IntegerOverflowAndZeroDivisor)
{
    using Fn = int64_t (*)(int64_t, int64_t);
    struct Row {
        Fn fn;
        int64_t a, b, answer;
        int32_t code;
    };
    // Examples: INT64_MIN - 1 gives INT64_MAX, INT64_MAX * 2 gives -2 and INT64_MIN / -1 gives
    // INT64_MIN, each raising EXINTOVF; -7 / 2 truncates to -3; dividing by 0 returns 0 and raises
    // EXDIVZERO.
    const Row rows[] = {
        {MHi8sub, 5, 7, -2, 0},        {MHi8sub, INT64_MIN, 1, INT64_MAX, EXINTOVF},
        {MHi8mul, -4, 5, -20, 0},      {MHi8mul, INT64_MAX, 2, -2, EXINTOVF},
        {MHi8div, -7, 2, -3, 0},       {MHi8div, INT64_MIN, -1, INT64_MIN, EXINTOVF},
        {MHi8div, 9, 0, 0, EXDIVZERO},
    };
    for (const Row &r : rows) {
        raised = 0;
        EXPECT_EQ(r.fn(r.a, r.b), r.answer) << r.a << " " << r.b;
        EXPECT_EQ(raised, r.code) << r.a << " " << r.b;
    }
}

// Formats at scale s with no width, returning "bad" when the conversion fails so that the mismatch
// shows in the expectation.
std::string pk_text(const void *packed, int32_t p, int32_t s)
{
    char buf[64];
    int32_t len = 0;
    if (CVpka(packed, p, s, '.', 0, s, CV_PK_NOWIDTH, buf, &len) != OK) return "bad";
    return std::string(buf, static_cast<size_t>(len));
}

TEST_F(PatternNeedsRaise, PackedIntoTheResultsPrecisionAndScale)
{
    using Fn = STATUS (*)(const void *, int32_t, int32_t, const void *, int32_t, int32_t, void *,
                          int32_t, int32_t);
    struct Row {
        Fn fn;
        const char *a, *b;
        int32_t p, s;
        const char *answer;
        int32_t code;
    };
    // Operands are read at precision 9, scale 2, and the result is written at r.p, r.s. For
    // example, 0.05 * 0.5 = 0.025 rounds to 0.03, and 999 * 999 = 998001 does not fit five digits,
    // so EXDECOVF is raised and the result reads 0.
    const Row rows[] = {
        {MHn_pkadd, "1.25", "2.5", 5, 2, "3.75", 0},
        {MHn_pksub, "1.25", "2.5", 5, 2, "-1.25", 0},
        {MHn_pkmul, "1.5", "-2.5", 5, 2, "-3.75", 0},
        {MHn_pkmul, "0.05", "0.5", 5, 2, "0.03", 0},  // 0.025 rounded half away from zero
        {MHn_pkdiv, "1", "3", 6, 3, "0.333", 0},
        {MHn_pkmul, "999", "999", 5, 0, "0", EXDECOVF},
        {MHn_pkadd, "99999", "1", 5, 0, "0", EXDECOVF},
        {MHn_pkdiv, "5", "0", 5, 2, "0.00", EXDIVZERO},
    };
    for (const Row &r : rows) {
        unsigned char a[20], b[20], out[20];
        ASSERT_EQ(CVapk(r.a, '.', 9, 2, a), OK);
        ASSERT_EQ(CVapk(r.b, '.', 9, 2, b), OK);
        // Every case starts from the same bytes rather than from the previous case's result.
        std::memset(out, 0xEE, sizeof out);
        raised = 0;
        r.fn(a, 9, 2, b, 9, 2, out, r.p, r.s);
        EXPECT_EQ(raised, r.code) << r.a << " " << r.b;
        EXPECT_EQ(pk_text(out, r.p, r.s), r.answer) << r.a << " " << r.b;
    }
    unsigned char v[8], out[8];
    ASSERT_EQ(CVapk("-12.5", '.', 5, 1, v), OK);
    EXPECT_EQ(MHpkneg(v, 5, 1, out), OK);
    EXPECT_EQ(pk_text(out, 5, 1), "12.5");
    EXPECT_EQ(MHpkabs(v, 5, 1, out), OK);
    EXPECT_EQ(pk_text(out, 5, 1), "12.5");
    // The same buffer is both source and target.
    EXPECT_EQ(MHpkabs(out, 5, 1, out), OK) << "in place";
    EXPECT_EQ(pk_text(out, 5, 1), "12.5");
}

TEST(PatternNeedsMath, LibraryFunctionsAndBitArrays)
{
    EXPECT_DOUBLE_EQ(MHatan2(1, 1), M_PI / 4);
    EXPECT_DOUBLE_EQ(MHpow(2, 0.5), std::sqrt(2.0));
    EXPECT_DOUBLE_EQ(MHln(MHexp(3)), 3);
    EXPECT_TRUE(std::isnan(MHsqrt(-1)));

    // target := target op source over 12 bits; bits 12-15 keep their value.
    struct Row {
        void (*fn)(int32_t, const char *, char *);
        unsigned char want0, want1;
    };
    const Row rows[] = {
        {qxBTand, 0x0C, 0xF1},
        {qxBTor, 0x3F, 0xF3},
        {qxBTxor, 0x33, 0xF2},
    };
    for (const Row &r : rows) {
        const char source[2] = {0x0F, 0x03};
        char target[2] = {0x3C, static_cast<char>(0xF1)};
        r.fn(12, source, target);
        EXPECT_EQ(static_cast<unsigned char>(target[0]), r.want0);
        EXPECT_EQ(static_cast<unsigned char>(target[1]), r.want1);
    }
}

TEST(PatternNeedsText, TraceLinesPrintfAndHex)
{
    std::string out;
    TRset_sink([](void *ctx, const char *text,
                  size_t n) { static_cast<std::string *>(ctx)->append(text, n); },
               &out);
    // Writes only the first three bytes and then a newline; length 0 with null text writes a bare
    // newline; a negative length is refused.
    EXPECT_EQ(TRwrite(0, 3, "abcdef"), OK);
    EXPECT_EQ(TRwrite(0, 0, nullptr), OK);
    EXPECT_NE(TRwrite(0, -1, "x"), OK);
    TRset_sink(nullptr, nullptr);
    EXPECT_EQ(out, "abc\n\n");

    char small[6];
    // Room for 6 keeps "42-ab" and its terminator, and the call returns the buffer.
    EXPECT_STREQ(QXSTprintf(small, sizeof small, "%d-%s", 42, "abcdef"), "42-ab");

    char hex[17];
    int probe = 0;
    CVptrax(&probe, hex);
    void *back = nullptr;
    ASSERT_EQ(CVaxptr(hex, &back), OK) << hex;
    EXPECT_EQ(back, &probe);

    struct Row {
        const char *text;
        STATUS status;
        uint32_t value;
    };
    // Surrounding spaces and either case are accepted, and eight hex digits at most fit in 32
    // bits. A "0x" prefix, empty text and an inner space are syntax errors, and on any failure v
    // keeps 7.
    const Row rows[] = {
        {"ff", OK, 255},
        {" 1A2b ", OK, 0x1A2B},
        {"FFFFFFFF", OK, 0xFFFFFFFF},
        {"100000000", CV_OVERFLOW, 7},
        {"0x10", CV_SYNTAX, 7},
        {"", CV_SYNTAX, 7},
        {"12 3", CV_SYNTAX, 7},
    };
    for (const Row &r : rows) {
        uint32_t v = 7;
        EXPECT_EQ(CVuahxl(r.text, &v), r.status) << r.text;
        EXPECT_EQ(v, r.value) << r.text;
    }
}

TEST(PatternNeedsText, WordSplitter)
{
    // The splitter is reached through the ST_fvp table slot and cast to its type.
    auto split = reinterpret_cast<ST_GETWORDS_FUNC>(ST_fvp[ST_SLOT_GETWORDS]);
    ASSERT_NE(split, nullptr);
    struct Row {
        std::string line;
        int32_t room;
        std::vector<std::string> words;
    };
    // Quotes group words and are dropped, and an unclosed quote runs to the end of the line. The
    // room passed in count caps the words: room 1 on "one two" gives only "one", and twelve
    // numbers stop at ten with room ST_MAX_WORDS.
    const std::vector<Row> rows = {
        {"*PATTERN 14\n", 10, {"*PATTERN", "14"}},
        {"  PAT_LIT  3 \"a b\"  x", 10, {"PAT_LIT", "3", "a b", "x"}},
        {"PAT_COMMENT 0 \"\"", 10, {"PAT_COMMENT", "0", ""}},
        {"a \"open quote", 10, {"a", "open quote"}},
        {"1 2 3 4 5 6 7 8 9 10 11 12",
         ST_MAX_WORDS,
         {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
        {"one two", 1, {"one"}},
        {"   \t\n", 10, {}},
    };
    for (const Row &r : rows) {
        // The splitter receives a writable copy of each line.
        std::string line = r.line;
        char *words[ST_MAX_WORDS] = {};
        int32_t count = r.room;
        EXPECT_EQ(split(line.data(), &count, words), static_cast<int32_t>(r.words.size()))
            << r.line;
        ASSERT_EQ(count, static_cast<int32_t>(r.words.size())) << r.line;
        for (size_t i = 0; i < r.words.size(); ++i) EXPECT_EQ(words[i], r.words[i]) << r.line;
    }
}

TEST(PatternNeedsFiles, LocationPartsAndStreams)
{
    struct Row {
        const char *text;
        int32_t kind;
        const char *path, *prefix, *suffix;
    };
    // The path keeps a lone leading '/', the suffix follows the last dot, a name starting with a
    // dot has no suffix, and LO_PATH yields only a path.
    const Row rows[] = {
        {"/tmp/dump/dmp.dot", LO_FILENAME, "/tmp/dump", "dmp", "dot"},
        {"dmp.dot", LO_FILENAME, "", "dmp", "dot"},
        {"/x.tar.gz", LO_FILENAME, "/", "x.tar", "gz"},
        {"dir/.hidden", LO_FILENAME, "dir", ".hidden", ""},
        {"/var/lib", LO_PATH, "/var/lib", "", ""},
    };
    for (const Row &r : rows) {
        LOCATION loc;
        ASSERT_EQ(LOfroms(r.kind, r.text, &loc), OK);
        std::vector<char> dev(LO_MAX_LOC), path(LO_MAX_LOC), prefix(LO_MAX_LOC), suffix(LO_MAX_LOC),
            version(LO_MAX_LOC);
        ASSERT_EQ(
            LOdetail(&loc, dev.data(), path.data(), prefix.data(), suffix.data(), version.data()),
            OK);
        EXPECT_STREQ(path.data(), r.path) << r.text;
        EXPECT_STREQ(prefix.data(), r.prefix) << r.text;
        EXPECT_STREQ(suffix.data(), r.suffix) << r.text;
        EXPECT_STREQ(dev.data(), "");
    }

    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("pattern_needs_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    LOCATION loc;
    ASSERT_EQ(LOfroms(LO_FILENAME, (dir / "out.txt").c_str(), &loc), OK);
    FILE *f = nullptr;
    ASSERT_EQ(SIopen(&loc, "w", &f), OK);
    EXPECT_EQ(SIfprintf(f, "*PATTERN %d\n", 14), 12);
    int32_t written = -1;
    EXPECT_EQ(SIwrite(9, "PAT_FINAL", &written, f), OK);
    EXPECT_EQ(written, 9);
    std::fclose(f);
    ASSERT_EQ(SIopen(&loc, "r", &f), OK);
    char line[512];
    ASSERT_EQ(SIgetrec(line, sizeof line, f), OK);
    EXPECT_STREQ(line, "*PATTERN 14\n");
    ASSERT_EQ(SIgetrec(line, sizeof line, f), OK);
    EXPECT_STREQ(line, "PAT_FINAL");
    EXPECT_EQ(SIgetrec(line, sizeof line, f), E_SI_ENDFILE);
    std::fclose(f);

    // Writing through a symbolic link, an unknown mode, a missing file.
    std::filesystem::create_symlink(dir / "out.txt", dir / "link.txt");
    ASSERT_EQ(LOfroms(LO_FILENAME, (dir / "link.txt").c_str(), &loc), OK);
    // Opening through a symbolic link for writing fails, mode "a" is not a known request, and
    // reading a missing file fails to open.
    EXPECT_EQ(SIopen(&loc, "w", &f), E_SI_OPEN_FAILED);
    EXPECT_EQ(SIopen(&loc, "a", &f), E_SI_BAD_REQUEST);
    ASSERT_EQ(LOfroms(LO_FILENAME, (dir / "none.txt").c_str(), &loc), OK);
    EXPECT_EQ(SIopen(&loc, "r", &f), E_SI_OPEN_FAILED);
    std::filesystem::remove_all(dir);
}

TEST(PatternNeedsSettings, HostDefaultAndThreadSafeGet)
{
    // The current host is saved so that it can be put back. Request 1 sets the host in lowercase,
    // while any other request or an empty name is refused.
    const std::string before = PMhost();
    EXPECT_EQ(PMsetDefault(1, "Node7"), OK);
    EXPECT_STREQ(PMhost(), "node7");
    EXPECT_EQ(PMsetDefault(2, "x"), PM_BAD_REQUEST);
    EXPECT_EQ(PMsetDefault(1, ""), PM_BAD_REQUEST);
    EXPECT_EQ(PMsetDefault(1, before.c_str()), OK);
    const char *a = nullptr, *b = nullptr;
    // For a missing name the thread-safe get must match PMget in both status and value.
    EXPECT_EQ(PMgetTS("qx.$.no.such.parameter", &a), PMget("qx.$.no.such.parameter", &b));
    EXPECT_EQ(a, b);
}

TEST(PatternNeedsLoad, PlainNamesFromTheLibraryFolder)
{
    char err[DL_ERRTEXT_LEN];
    PTR handle = nullptr;
    for (const char *bad : {"../libm.so.6", ".hidden.so", "a/b.so", "", "lib x.so", "/lib/libm.so"})
        EXPECT_EQ(QXDLload(nullptr, bad, nullptr, &handle, err), E_DL_BAD_NAME) << bad;

    // With no test folder and QX_LIBRARY_DIR unset there is no folder to load from; the saved
    // value is restored at the end.
    QXDLtest_folder(nullptr);
    const char *saved = std::getenv("QX_LIBRARY_DIR");
    const std::string saved_value = saved ? saved : "";
    unsetenv("QX_LIBRARY_DIR");
    EXPECT_EQ(QXDLload(nullptr, "libm.so.6", nullptr, &handle, err), E_DL_NO_FOLDER);

    // A copy of the C math library in a folder of its own.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("pattern_dl_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    Dl_info info{};
    // dladdr finds the file of the loaded math library; a renamed copy can be found only through
    // the test folder.
    ASSERT_NE(dladdr(reinterpret_cast<void *>(&::cbrt), &info), 0);
    std::filesystem::copy_file(info.dli_fname, dir / "libmathcopy.so");
    QXDLtest_folder(dir.c_str());
    ASSERT_EQ(QXDLload(nullptr, "libmathcopy.so", nullptr, &handle, err), OK) << err;
    ASSERT_NE(handle, nullptr);
    EXPECT_NE(dlsym(handle, "cbrt"), nullptr);
    dlclose(handle);
    // A missing library fills err and leaves handle null.
    EXPECT_EQ(QXDLload(nullptr, "libnone.so", nullptr, &handle, err), E_DL_LOAD_FAILED);
    EXPECT_NE(err[0], '\0');
    EXPECT_EQ(handle, nullptr);
    QXDLtest_folder(nullptr);
    if (saved) setenv("QX_LIBRARY_DIR", saved_value.c_str(), 1);
    std::filesystem::remove_all(dir);
}

}  // namespace
