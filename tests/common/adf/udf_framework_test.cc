// Function languages: the language table, the configured-list check,
// names, sessions and hooks, user-defined instances, the default datatype
// mappings, library loading, the per-session allocator and ADF calls.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ade.h"
#include "adeexec.h"
#include "adustr.h"
#include "cm.h"
#include "dl.h"
#include "pm.h"
#include "string_fixture.h"
#include "tr.h"

// Declared with C linkage so its address can be stored as the ADF routine in
// AdfCallsOnlyTableRoutinesWithInputsFirst, where it turns "ab" and "cd" into "cdab".
extern "C" int32_t tacnoc(AdfControlBlock *cb, DataValue *first, DataValue *second,
                          DataValue *result);

namespace {

using adu_test::StringTest;
using adu_test::Value;

// The framework is booted on top of the string fixture. Trace output goes into trace_, so tests
// can compare exact trace text.
class UdfFwTest : public StringTest {
protected:
    void SetUp() override
    {
        StringTest::SetUp();
        adeexec_boot();
        // The lambda captures nothing, so it converts to a plain function pointer, and the string
        // reaches it through the context argument.
        TRset_sink([](void *ctx, const char *text,
                      size_t n) { static_cast<std::string *>(ctx)->append(text, n); },
                   &trace_);
    }
    void TearDown() override
    {
        // The sink is removed before the fixture, which owns trace_, is torn down.
        TRset_sink(nullptr, nullptr);
        StringTest::TearDown();
    }
    std::string trace_;
};

// Loads a parameter file holding the language list (none: no parameter).
void language_list(const char *value)
{
    (void)PMinit();
    // The file name carries the process id. The inner block closes the stream, so the line is
    // written before PMload reads the file, and the file is deleted once loaded. The ASSERT
    // returns only from this helper.
    const std::string path =
        std::filesystem::temp_directory_path() / ("udf_pm_" + std::to_string(getpid()));
    {
        std::ofstream f(path);
        if (value != nullptr) f << "qx.$.config.udf_languages=" << value << "\n";
    }
    ASSERT_EQ(PMload(path.c_str()), OK);
    std::filesystem::remove(path);
}

TEST_F(UdfFwTest, ConfiguredListIsCheckedAtBootAndRundown)
{
    struct Case {
        const char *list;
        const char *boot;
        const char *term;
    };
    // Every bad item is traced, with surrounding blanks trimmed (" hang " appears as "hang"), and
    // an empty item between commas appears as empty. Case does not matter, and "sql:none" passes.
    // The "ADF,,cobol" reports are repeated at rundown, but the " hang " report is not.
    const Case cases[] = {
        {nullptr, "adeexec_boot: udf setup complete\n", "adeexec_term: udf rundown complete\n"},
        {"adf, sql:none", "adeexec_boot: udf setup complete\n",
         "adeexec_term: udf rundown complete\n"},
        {"ADF,,cobol",
         "udf_languages has bad language: \nudf_languages has bad language: cobol\n"
         "adeexec_boot: udf setup complete\n",
         "udf_languages has bad language: \nudf_languages has bad language: cobol\n"
         "adeexec_term: udf rundown complete\n"},
        {" hang ", "udf_languages has bad language: hang\nadeexec_boot: udf setup complete\n",
         "adeexec_term: udf rundown complete\n"},
    };
    for (const Case &c : cases) {
        language_list(c.list);
        trace_.clear();
        adeexec_boot();
        EXPECT_EQ(trace_, c.boot) << (c.list ? c.list : "(unset)");
        trace_.clear();
        adeexec_term();
        EXPECT_EQ(trace_, c.term) << (c.list ? c.list : "(unset)");
        // The list selects nothing: the three languages are always there.
        EXPECT_STREQ(adeexec_udf_language_name(1), "ADF");
        EXPECT_STREQ(adeexec_udf_language_name(2), "SQL");
        EXPECT_STREQ(adeexec_udf_language_name(7), "ML Model");
    }
    // Leaves the parameter unset again, so later tests boot without a language list.
    language_list(nullptr);
}

TEST_F(UdfFwTest, NamesNumbersAndSizes)
{
    const struct {
        const char *text;
        int32_t language;
    } lookups[] = {{"ml", 7},  {"mL", 7},   {"ML MODEL", 7}, {"ml model", 7}, {"Sql(", 2},
                   {"adf", 1}, {"ADF2", 1}, {"cobol", -1},   {"", 0},         {"(x", 0}};
    // Lookups are repeated under every character set in kCharsets. Matching ignores case and stops
    // at a non-letter, so "Sql(" is 2 and "ADF2" is 1. An unknown word gives -1, and an empty word
    // or a leading '(' gives 0.
    for (const char *cs : adu_test::kCharsets) {
        charset(cs);
        for (const auto &l : lookups)
            EXPECT_EQ(adeexec_udf_language(l.text), l.language) << l.text << " " << cs;
    }
    const struct {
        int32_t language;
        const char *name;
        int32_t sess;
        int32_t priv;
    } entries[] = {{0, "", 32, 0},        {1, "ADF", 32, 40},       {2, "SQL", 32, 16},
                   {3, "Unknown", 32, 0}, {7, "ML Model", 32, 192}, {9, "Unknown", 32, 0},
                   {-1, "Unknown", 32, 0}};
    // Every language number, known or not, reports a session size of 32. Private sizes are 40, 16
    // and 192 for languages 1, 2 and 7, and numbers without a language are named "Unknown".
    for (const auto &e : entries) {
        EXPECT_STREQ(adeexec_udf_language_name(e.language), e.name) << e.language;
        EXPECT_EQ(adeexec_sess_sz(e.language), e.sess) << e.language;
        EXPECT_EQ(adeexec_udf_sz(e.language), e.priv) << e.language;
    }
}

// ---- a test language in entry 3 ----

struct Seen {
    // Global, because the hooks are captureless lambdas stored as function pointers and cannot
    // reach a fixture member.
    std::vector<std::string> events;
    AdfControlBlock *cb = nullptr;
};
Seen seen;

class UdfFwLangTest : public UdfFwTest {
protected:
    void SetUp() override
    {
        UdfFwTest::SetUp();
        seen = Seen{};
        // Entry 3 is reset, filled in, and reset again in TearDown, so later tests find it empty.
        // NamesNumbersAndSizes expects "Unknown" for 3.
        LanguageControlEntry &e = adf_udf_control[3];
        e = LanguageControlEntry{};
        e.name = "test";
        e.sess_start = [](void *block, AdfControlBlock *cb) {
            seen.events.push_back("start");
            seen.cb = cb;
            // Words 2 and 3 of the block record the last two arguments given to adeexec_sess_init;
            // the test expects "5,6".
            uint64_t w[4];
            std::memcpy(w, block, sizeof w);
            seen.events.push_back(std::to_string(w[2]) + "," + std::to_string(w[3]));
            return 0;
        };
        e.sess_end = [](void *, AdfControlBlock *cb) {
            seen.events.push_back("end");
            seen.cb = cb;
            return 7;
        };
        e.create_fn = [](void *, OperationEntry *, void *, int32_t language) {
            seen.events.push_back("create " + std::to_string(language));
            // adeexec_udf_crfn passes this 11 back to its caller.
            return 11;
        };
        // adeexec_sess_sz reports this 48 for language 3, and adeexec_op_init copies the 0x80 flag
        // into new operations.
        e.sess_size = 48;
        e.private_size = 8;
        e.op_flags = 0x80;
    }
    void TearDown() override
    {
        adf_udf_control[3] = LanguageControlEntry{};
        UdfFwTest::TearDown();
    }
};

TEST_F(UdfFwLangTest, HooksSeeSessionStartAndEnd)
{
    alignas(8) unsigned char block[48];
    // The 0xAB fill shows that initialisation clears all 48 bytes, up to the last one, before the
    // hook runs.
    std::memset(block, 0xAB, sizeof block);
    EXPECT_EQ(adeexec_sess_sz(3), 48);
    ASSERT_EQ(adeexec_sess_init(&cb_, block, 3, 5, 6), 0);
    EXPECT_EQ(cb_.language_sessions[3], block);
    EXPECT_EQ(block[47], 0);  // the whole session size is cleared
    // A second start finds the block and calls nothing.
    alignas(8) unsigned char other[48];
    // The second start keeps the registered block and adds no event.
    EXPECT_EQ(adeexec_sess_init(&cb_, other, 3, 0, 0), 0);
    EXPECT_EQ(cb_.language_sessions[3], block);
    adeexec_sess_term(&cb_, 3);
    EXPECT_EQ(cb_.language_sessions[3], nullptr);
    // After the first end the slot is empty, so this second end adds no event.
    adeexec_sess_term(&cb_, 3);  // no block: no hook
    EXPECT_EQ(seen.events, (std::vector<std::string>{"start", "5,6", "end"}));
    EXPECT_EQ(seen.cb, &cb_);

    // Language numbers outside 0..8 index nothing.
    for (int32_t bad : {9, -1, 200}) {
        cb_.err_block.err_code = 0;
        EXPECT_NE(adeexec_sess_init(&cb_, block, bad, 0, 0), 0) << bad;
        EXPECT_EQ(cb_.err_block.err_code, 0x29998) << bad;
        adeexec_sess_term(&cb_, bad);
    }
}

TEST_F(UdfFwLangTest, CreateHookOnlyForLanguageOperations)
{
    // Sized as a 40-byte head, 8 bytes for each of the result and the one argument, then the test
    // language's private size of 8.
    alignas(8) unsigned char inst[40 + 8 * 2 + 8];
    ASSERT_EQ(adeexec_udf_init(inst, 3, 1, 0), 0);
    OperationEntry op{};
    adeexec_op_init("f", &op, 3);
    EXPECT_EQ(op.op_id, -1);
    EXPECT_EQ(op.op_flags, 0x80);
    auto *fi = reinterpret_cast<FunctionInstanceDescriptor *>(inst);
    // The create hook runs only while the operation carries flag 0x80. With 0x02 the call returns
    // 0 and records nothing. Without a drop hook, drfn returns 0.
    EXPECT_EQ(adeexec_udf_crfn(&cb_, &op, fi), 11);
    EXPECT_EQ(adeexec_udf_drfn(&cb_, &op, fi), 0);  // no drop hook
    op.op_flags = 0x02;
    EXPECT_EQ(adeexec_udf_crfn(&cb_, &op, fi), 0);
    EXPECT_EQ(seen.events, (std::vector<std::string>{"create 3"}));
}

TEST_F(UdfFwTest, UserDefinedInstanceLayout)
{
    struct Case {
        int32_t language;
        int32_t args;
        int32_t columns;
        int16_t extra;
        int32_t size;
        int32_t rltype;
        int16_t npreinst;
    };
    // The size is 40 + 8 × (1 + args + columns), plus the language's private size and the extra
    // count. For language 1 with 2 arguments that is 40 + 24 + 40 = 104, and with extra 10 it is
    // 114. A row result (language 7) has result type 0, precision equal to the column count, and
    // npreinst -2000 instead of -2001.
    const Case cases[] = {
        {1, 2, 0, 0, 104, 7, -2001},  // 40 + 24 + 40
        {1, 2, 0, 10, 114, 7, -2001},
        {7, 1, 3, 0, 40 + 8 * 5 + 192, 0, -2000},  // row result: columns count
        {2, 0, 0, 0, 40 + 8 + 16, 7, -2001},
    };
    for (const Case &c : cases) {
        std::vector<unsigned char> mem(512, 0xEE);
        ASSERT_EQ(adeexec_udf_init(mem.data(), c.language, c.args, c.columns), 0);
        std::memcpy(mem.data() + ADEEXEC_FI_EXTRA_OFF, &c.extra, 2);
        FunctionInstanceDescriptor fi;
        std::memcpy(&fi, mem.data(), sizeof fi);
        EXPECT_EQ(fi.fi_id, -1);
        EXPECT_EQ(fi.fi_cmplmnt, -1);
        EXPECT_EQ(fi.fi_opid, -1);
        EXPECT_EQ(fi.fi_lang, c.language);
        EXPECT_EQ(fi.fi_type, ADI_NORMAL);
        EXPECT_EQ(fi.fi_numargs, c.args);
        EXPECT_EQ(fi.fi_lenspec.fid_rltype, c.rltype);
        EXPECT_EQ(fi.fi_npreinst, c.npreinst);
        EXPECT_EQ(fi.fi_lenspec.rl_prec, c.rltype == 0 ? c.columns : 0);
        EXPECT_EQ(adeexec_fi_sz(mem.data()), c.size) << c.language;
        // Nothing past the head and the option block is written.
        const size_t end = static_cast<size_t>(ADEEXEC_FI_HEAD(1 + c.args + c.columns) +
                                               adeexec_udf_sz(c.language));
        // The byte just past the head and the option block keeps its 0xEE fill.
        EXPECT_EQ(mem[end], 0xEE);
    }
    // The ADF option block at 40 + 8n holds guards around the routine.
    std::vector<unsigned char> mem(104, 0);
    ASSERT_EQ(adeexec_udf_init(mem.data(), 1, 2, 0), 0);
    EXPECT_EQ(std::string(mem.begin() + 64, mem.begin() + 80), std::string(16, '<'));
    EXPECT_EQ(std::string(mem.begin() + 80, mem.begin() + 88), std::string(8, '\0'));
    EXPECT_EQ(std::string(mem.begin() + 88, mem.begin() + 104), std::string(16, '>'));

    // A null pointer and Adi_fis[0] give 0, and an instance with fi_id 12 gives 44.
    EXPECT_EQ(adeexec_fi_sz(nullptr), 0);
    EXPECT_EQ(adeexec_fi_sz(&Adi_fis[0]), 0);
    FunctionInstanceDescriptor builtin{};
    builtin.fi_id = 12;
    EXPECT_EQ(adeexec_fi_sz(&builtin), 44);
}

TEST_F(UdfFwTest, DefaultAndModelDatatypeMappings)
{
    struct Case {
        int32_t language;
        int16_t dt;
        int32_t length;
        int16_t want_dt;
        int32_t want_length;
        int16_t want_coll;
    };
    // The collation is preset to 5 to show whether a mapping replaces it. Languages 0 and 9 leave
    // values unchanged. For languages 3 and 7, some types map to 0, and a negative type keeps its
    // sign while the type changes (-26 becomes -20).
    const Case cases[] = {
        {0, 30, 4, 30, 4, 0},     {0, -30, 5, -30, 5, 0},   {0, 3, 12, 3, 12, 0},
        {3, 3, 12, 0, 12, 5},     {3, -20, 11, -20, 11, 0}, {9, 21, 12, 21, 12, 0},
        {3, 47, 12, 47, 12, 7},   {3, -48, 9, -48, 9, 0},   {7, 30, 4, 30, 4, 0},
        {7, -26, 21, -20, 21, 7}, {7, 18, 12, 0, 12, 5},    {7, 7, 10, 0, 10, 5},
        {7, 37, 12, 21, 12, 7},   {7, 48, 9, 20, 9, 0},     {1, 3, 12, 3, 12, 5},
    };
    for (const Case &c : cases) {
        DataValue v{};
        v.db_datatype = c.dt;
        v.db_length = c.length;
        v.db_collation = 5;
        adeexec_udf_supported_dt(&cb_, c.language, &v);
        EXPECT_EQ(v.db_datatype, c.want_dt) << c.language << " " << c.dt;
        // A result type of 0 marks an unsupported type, so its length and collation are not
        // checked.
        if (c.want_dt != 0) {
            EXPECT_EQ(v.db_length, c.want_length) << c.language << " " << c.dt;
            EXPECT_EQ(v.db_collation, c.want_coll) << c.language << " " << c.dt;
        }
    }
}

// ---- the allocator ----

struct Host {
    // Records each size asked for and serves it from the arena in order. It never reuses space,
    // and returns null once the arena is full.
    std::vector<size_t> asks;
    alignas(32) unsigned char arena[1024];
    size_t used = 0;
};

void *host_alloc(void *ctx, size_t size)
{
    auto *h = static_cast<Host *>(ctx);
    h->asks.push_back(size);
    if (h->used + size > sizeof h->arena) return nullptr;
    void *p = h->arena + h->used;
    h->used += size;
    return p;
}

TEST_F(UdfFwTest, AllocatorRoundsReusesAndMerges)
{
    Host host;
    cb_.host_alloc = host_alloc;
    cb_.host_alloc_context = &host;
    // The pool's first 8 bytes hold the control block pointer, whose host_alloc the allocator
    // calls. The next 8 bytes hold the head of the free list, which the test reads at pool + 8.
    alignas(8) unsigned char pool[32] = {};
    AdfControlBlock *cbp = &cb_;
    std::memcpy(pool, &cbp, sizeof cbp);

    char *a = static_cast<char *>(adeexec_udf_alloc(pool, 40));
    char *b = static_cast<char *>(adeexec_udf_alloc(pool, 64));
    char *c = static_cast<char *>(adeexec_udf_alloc(pool, 1));
    // Requests are rounded up: 40 and 64 both become 64, and 1 becomes 32. Consecutive host blocks
    // are adjacent, so b follows a at +64.
    EXPECT_EQ(host.asks, (std::vector<size_t>{64, 64, 32}));
    ASSERT_EQ(b, a + 64);
    // Two adjacent 64-byte blocks freed: one free block of 128.
    adeexec_udf_free(pool, a, 40);
    adeexec_udf_free(pool, b, 64);
    uint64_t head[3];
    void *first = nullptr;
    std::memcpy(&first, pool + 8, sizeof first);
    ASSERT_EQ(first, a);
    // The merged block's header holds ADEEXEC_FREE_MARK, the next pointer (null here), and the
    // size 128.
    std::memcpy(head, first, sizeof head);
    EXPECT_EQ(head[0], ADEEXEC_FREE_MARK);
    EXPECT_EQ(head[1], 0u);
    EXPECT_EQ(head[2], 128u);
    // A request of 32 is cut from the end of that block; 96 more is exact.
    EXPECT_EQ(adeexec_udf_alloc(pool, 32), a + 96);
    EXPECT_EQ(adeexec_udf_alloc(pool, 96), a);
    std::memcpy(&first, pool + 8, sizeof first);
    // The 96-byte request used up the rest of the block, so the free list is empty again.
    EXPECT_EQ(first, nullptr);
    // c freed, then a: c's block sits between; order kept by address.
    adeexec_udf_free(pool, c, 32);
    adeexec_udf_free(pool, a, 96);
    std::memcpy(&first, pool + 8, sizeof first);
    // c's block lies after a's, so the list stays ordered by address and a comes first.
    EXPECT_EQ(first, a);

    // Empty and wrapping requests get none and never reach the host.
    host.asks.clear();
    EXPECT_EQ(adeexec_udf_alloc(pool, 0), nullptr);
    // Zero is refused, and so are sizes that would wrap when rounded up. None of them calls the
    // host.
    EXPECT_EQ(adeexec_udf_alloc(pool, SIZE_MAX), nullptr);
    EXPECT_EQ(adeexec_udf_alloc(pool, SIZE_MAX - 30), nullptr);
    EXPECT_TRUE(host.asks.empty());

    // A damaged block ends the list: it is cut off and the host is asked.
    uint64_t bad = 1;
    // Overwriting the mark leaves a block the allocator does not accept. It drops the list from
    // there and asks the host for 32.
    std::memcpy(a, &bad, sizeof bad);
    EXPECT_NE(adeexec_udf_alloc(pool, 32), nullptr);
    EXPECT_EQ(host.asks, (std::vector<size_t>{32}));
    std::memcpy(&first, pool + 8, sizeof first);
    EXPECT_EQ(first, nullptr);
}

TEST_F(UdfFwTest, AllocatorKeepsABlockOfTwiceTheRequest)
{
    alignas(32) unsigned char arena[512];
    alignas(8) unsigned char pool[32] = {};
    // The free list is seeded with blocks from a local arena. Every request below is served from
    // the list, so no host is needed.
    adeexec_udf_free(pool, arena, 128);       // twice a request of 64
    adeexec_udf_free(pool, arena + 256, 96);  // smaller, but after it
    // A block of exactly twice the request (128 for 64) is taken first, even though the 96-byte
    // block is smaller. The request is cut from its end, giving arena + 64, and the next request
    // of 64 gets the remainder, arena.
    EXPECT_EQ(adeexec_udf_alloc(pool, 64), arena + 64);
    EXPECT_EQ(adeexec_udf_alloc(pool, 64), arena);  // exact
    EXPECT_EQ(adeexec_udf_alloc(pool, 64), arena + 256 + 32);
    // Best fit without a twice block: 96 rather than 160.
    alignas(8) unsigned char pool2[32] = {};
    adeexec_udf_free(pool2, arena, 160);
    adeexec_udf_free(pool2, arena + 256, 96);
    // With no block of twice the size, best fit takes the 96-byte block over the 160-byte one,
    // cutting 32 from its end: 96 − 32 = 64.
    EXPECT_EQ(adeexec_udf_alloc(pool2, 32), arena + 256 + 64);
}

// ---- library loading ----

TEST_F(UdfFwTest, LibraryNamesAndFoldersAreChecked)
{
    char path[ADEEXEC_UDFLIB_NAME_SIZE];
    const std::string longest(32, 'a');
    const std::string too_long(33, 'a');
    // Names are refused if they hold path characters, dots or hyphens, are empty, start with a
    // digit, or are over 32 characters. Each refusal clears path and traces a line beginning
    // "Refused UDF library name: ". A null name or a null path buffer is refused the same way.
    for (const char *bad : {"../x", "a/b", "", "1abc", "a.b", "a-b", too_long.c_str()}) {
        trace_.clear();
        EXPECT_EQ(adeexec_init_udflib(bad, nullptr, path), E_DL_BAD_NAME) << bad;
        EXPECT_STREQ(path, "") << bad;
        EXPECT_EQ(trace_.rfind("Refused UDF library name: ", 0), 0u) << trace_;
    }
    EXPECT_EQ(adeexec_init_udflib(nullptr, nullptr, path), E_DL_BAD_NAME);
    EXPECT_EQ(adeexec_init_udflib("abc", nullptr, nullptr), E_DL_BAD_NAME);

    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("udf_lib_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    chmod(dir.c_str(), 0700);
    {
        std::ofstream f(dir / "libnotalib.so");
        f << "not a library";
    }
    chmod((dir / "libnotalib.so").c_str(), 0600);
    std::filesystem::create_symlink(dir / "libnotalib.so", dir / "liblinked.so");
    // The folder holds a non-library file, a symlink to it, and a directory named like a library.
    std::filesystem::create_directories(dir / "libfolder.so");

    QXDLtest_folder(nullptr);
    const char *saved = std::getenv("QX_LIBRARY_DIR");
    const std::string saved_value = saved ? saved : "";
    unsetenv("QX_LIBRARY_DIR");
    trace_.clear();
    // Without a folder set by QXDLtest_folder or QX_LIBRARY_DIR, the file name "lib<name>.so" is
    // still built and traced. The call then returns E_DL_NO_FOLDER.
    EXPECT_EQ(adeexec_init_udflib(longest.c_str(), nullptr, path), E_DL_NO_FOLDER);
    EXPECT_EQ(path, "lib" + longest + ".so");
    EXPECT_EQ(trace_, "Loading UDF library " + std::string(path) + "\nUDF library " + path +
                          " not loaded: no library folder (QX_LIBRARY_DIR)\n");

    QXDLtest_folder(dir.c_str());
    const struct {
        const char *name;
        STATUS status;
    } cases[] = {{"linked", E_DL_UNTRUSTED},
                 {"folder", E_DL_UNTRUSTED},
                 {"notalib", E_DL_LOAD_FAILED},
                 {"absent", E_DL_LOAD_FAILED}};
    // A symlink and a directory give E_DL_UNTRUSTED, and a file that will not load or does not
    // exist gives E_DL_LOAD_FAILED.
    for (const auto &c : cases)
        EXPECT_EQ(adeexec_init_udflib(c.name, nullptr, path), c.status) << c.name;
    // A file writable by others, a world-writable folder, and a folder reached through a symlink
    // each give E_DL_UNTRUSTED, even for a file that was accepted before.
    chmod((dir / "libnotalib.so").c_str(), 0622);
    EXPECT_EQ(adeexec_init_udflib("notalib", nullptr, path), E_DL_UNTRUSTED);
    chmod((dir / "libnotalib.so").c_str(), 0600);
    chmod(dir.c_str(), 0777);
    EXPECT_EQ(adeexec_init_udflib("notalib", nullptr, path), E_DL_UNTRUSTED);
    chmod(dir.c_str(), 0700);
    const std::filesystem::path link_dir = dir.string() + "_link";
    std::filesystem::create_directory_symlink(dir, link_dir);
    QXDLtest_folder(link_dir.c_str());
    EXPECT_EQ(adeexec_init_udflib("notalib", nullptr, path), E_DL_UNTRUSTED);

    QXDLtest_folder(nullptr);
    // The library folder variable is restored only if it was set before. Otherwise it stays unset.
    if (saved) setenv("QX_LIBRARY_DIR", saved_value.c_str(), 1);
    std::filesystem::remove(link_dir);
    std::filesystem::remove_all(dir);
}

TEST_F(UdfFwTest, ALibraryFromTheFolderFillsEntryThree)
{
    // The test library, copied into an owner-only folder.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("udf_good_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    chmod(dir.c_str(), 0700);
    // The copy and its folder are both owner-only, so the load succeeds and traces only the
    // "Loading" line.
    std::filesystem::copy_file(KPLOAD_UDFLIB, dir / "libtestlang.so",
                               std::filesystem::copy_options::overwrite_existing);
    chmod((dir / "libtestlang.so").c_str(), 0700);
    QXDLtest_folder(dir.c_str());
    char path[ADEEXEC_UDFLIB_NAME_SIZE];
    trace_.clear();
    EXPECT_EQ(adeexec_init_udflib("testlang", nullptr, path), 0);
    EXPECT_STREQ(path, "libtestlang.so");
    EXPECT_EQ(trace_, "Loading UDF library libtestlang.so\n");
    QXDLtest_folder(nullptr);

    // The library's language is found by name and sees its sessions.
    EXPECT_EQ(adeexec_udf_language("TestLang"), 3);
    EXPECT_EQ(adeexec_sess_sz(3), 40);
    alignas(8) unsigned char block[40];
    cb_.language_sessions[3] = nullptr;
    ASSERT_EQ(adeexec_sess_init(&cb_, block, 3, 0, 0), 0);
    uint64_t first = 0;
    std::memcpy(&first, block, sizeof first);
    EXPECT_EQ(first, 0x7465737431ULL);
    adeexec_sess_term(&cb_, 3);
    EXPECT_EQ(cb_.language_sessions[3], nullptr);
    // Entry 3 is reset, since the library filled it.
    adf_udf_control[3] = LanguageControlEntry{};
    std::filesystem::remove_all(dir);
}

// ---- ADF calls ----

TEST_F(UdfFwTest, AdfCallsOnlyTableRoutinesWithInputsFirst)
{
    alignas(8) unsigned char sess[32];
    cb_.language_sessions[1] = nullptr;
    ASSERT_EQ(adeexec_sess_init(&cb_, sess, 1, 0, 0), 0);
    std::vector<unsigned char> inst(104);
    ASSERT_EQ(adeexec_udf_init(inst.data(), 1, 2, 0), 0);

    Value a = adu_test::varying(21, "ab");
    Value b = adu_test::varying(21, "cd");
    Value r = adu_test::varying(21, "", 10);
    // The result comes first and the inputs follow. Each operand's opr_base is an index into
    // bases, so operand k reads from bases[k].
    void *bases[3] = {r->db_data, a->db_data, b->db_data};
    ExprOperand ops[3] = {};
    const Value *vals[3] = {&r, &a, &b};
    void *op_ptrs[3];
    for (int k = 0; k < 3; ++k) {
        ops[k].opr_len = vals[k]->dv.db_length;
        ops[k].opr_dt = 21;
        ops[k].opr_base = static_cast<int16_t>(k);
        op_ptrs[k] = &ops[k];
    }
    const LanguageControlEntry &adf = adf_udf_control[1];
    struct Case {
        uint64_t routine;
        int32_t count;
        int32_t status;
        const char *result;
    };
    // adu_4strconcat yields "abcd", showing that the inputs arrive in order. adeexec_term, a zero
    // address, and a count of 2 for a two-argument instance all fail with code 0x29998.
    const Case cases[] = {
        {reinterpret_cast<uint64_t>(&tacnoc), 3, 0, "cdab"},
        {reinterpret_cast<uint64_t>(&adu_4strconcat), 3, 0, "abcd"},
        {reinterpret_cast<uint64_t>(&adeexec_term), 3, 0x29998, nullptr},
        {0, 3, 0x29998, nullptr},
        {reinterpret_cast<uint64_t>(&tacnoc), 2, 0x29998, nullptr},
    };
    for (const Case &c : cases) {
        // Each case stores its routine in the 8-byte slot between the guards at offset 80.
        std::memcpy(inst.data() + 64 + 16, &c.routine, 8);
        cb_.err_block.err_code = 0;
        const int32_t status =
            adf.execute(cb_.language_sessions[1], inst.data(), bases, c.count, op_ptrs);
        if (c.status == 0) {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(r.counted(), c.result);
        } else {
            EXPECT_NE(status, 0);
            EXPECT_EQ(cb_.err_block.err_code, c.status);
        }
    }
    int32_t cmp = 0;
    cb_.err_block.err_code = 0;
    // For ADF instances, compare fails with code 0x29998.
    EXPECT_NE(adf.compare(cb_.language_sessions[1], inst.data(), bases, 2, op_ptrs, &cmp), 0);
    EXPECT_EQ(cb_.err_block.err_code, 0x29998);
    adeexec_sess_term(&cb_, 1);
    EXPECT_EQ(cb_.language_sessions[1], nullptr);
}

TEST_F(UdfFwTest, CancelCallbackPassesItsContext)
{
    // A null callback, or one without a function, gives 0. Otherwise the function is called with
    // the stored context first and the other arguments passed through: 40 + 2 = 42.
    EXPECT_EQ(adeudf_cancel_callback(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    AdeCancelCallback none{nullptr, nullptr};
    EXPECT_EQ(adeudf_cancel_callback(&none, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    int ctx = 0;
    AdeCancelCallback cb{[](void *c, void *, void *, void *, void *, void *a5) {
                             return *static_cast<int *>(c) +
                                    static_cast<int32_t>(reinterpret_cast<intptr_t>(a5));
                         },
                         &ctx};
    ctx = 40;
    EXPECT_EQ(adeudf_cancel_callback(&cb, nullptr, nullptr, nullptr, nullptr,
                                     reinterpret_cast<void *>(2)),
              42);
}

}  // namespace
