// Debugging aids of compiled patterns: the disassembler, the instruction
// trace, the *PATTERN-LIST dump and loader with their files, and the graph
// dump of a search.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../../../common/adf/adu/adupatbld.h"
#include "adgstartup.h"
#include "adupat.h"
#include "adustr.h"
#include "cv.h"
#include "pattern_builder.h"
#include "string_fixture.h"
#include "tr.h"

namespace {

using pattern_test::PatProg;

// Splits text at each newline with std::getline, so a final newline adds no empty element but a
// blank line in the middle becomes "". The instruction-trace check relies on that to see the empty
// second line.
std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> out;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

// Reads the whole file in binary mode and returns it as one string; a file that does not exist
// yields an empty string.
std::string file_text(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Uses lstat, not stat, so a symbolic link is reported as present even when its target does not
// exist, and the link is never followed.
bool exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Each test gets a private temporary folder, a trace sink that collects every trace line into
// trace_, and ISO 8859-1 as the session character set. The debug flag and both folder variables
// are restored afterwards so that no test depends on another.
class PatternDebug : public adu_test::StringTest {
protected:
    void SetUp() override
    {
        adu_test::StringTest::SetUp();
        charset("ISO88591");
        // ADU_pat_debug is saved here because some tests set it to 1; TearDown writes the saved
        // value back.
        debug_ = ADU_pat_debug.load();
        // The sink gets trace_ as its context and appends exactly n bytes per call, so tests
        // compare the trace text verbatim.
        TRset_sink([](void *ctx, const char *text,
                      size_t n) { static_cast<std::string *>(ctx)->append(text, n); },
                   &trace_);
        // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array, not a
        // string literal.
        char tmpl[] = "/tmp/i57b-patdbg-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // With QX_PAT_DEBUG_DIR cleared, a named dump has no folder and is refused. The file test
        // depends on this before it sets the variable.
        unsetenv("QX_PAT_DEBUG_DIR");
    }
    void TearDown() override
    {
        ADU_pat_debug = debug_;
        // The sink is detached before trace_ is destroyed, so no later trace call can write into a
        // dead string.
        TRset_sink(nullptr, nullptr);
        unsetenv("QX_PAT_DEBUG_DIR");
        unsetenv("QX_DOTROOT");
        // Removes the temporary folder and everything the test put into it, including links and
        // the sub folder made by the graph test.
        std::string cmd = "rm -rf '" + dir_ + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        adu_test::StringTest::TearDown();
    }
    // The buffer is counted in 16-bit words, and its first word holds its length in words. bytes()
    // copies twice that value as read at call time, for example 600 words give 1200 bytes.
    struct Compiled {
        std::vector<uint16_t> buf;
        SEA_CTX sea{};
        int32_t status = 0;
        // Points into buf, so the pointer is only valid while buf is not reallocated; compile
        // assigns the buffer before it takes this pointer.
        CompiledPattern *pattern() { return reinterpret_cast<CompiledPattern *>(buf.data()); }
        std::vector<uint8_t> bytes() const
        {
            const auto *b = reinterpret_cast<const uint8_t *>(buf.data());
            return std::vector<uint8_t>(b, b + 2 * buf[0]);
        }
    };
    // Compiles an 8-bit LIKE pattern; the search state is kept (free it).
    void compile(Compiled &c, const std::string &text, uint32_t flags = 0)
    {
        // The capacity of 600 words is passed to the compiler in the first word. The search
        // context is then reset and aimed at this buffer, so each compile starts from a clean
        // state.
        c.buf.assign(600, 0);
        c.buf[0] = 600;
        c.sea = SEA_CTX{};
        c.sea.pattern = c.pattern();
        adu_test::Value pat = adu_test::varying(21, text);
        c.status = adu_patcomp_like(&cb_, pat.get(), nullptr, flags, &c.sea);
    }
    // Compiles with no flags and expects success. It frees the search state at once and returns a
    // copy of the program bytes, which stays valid after the context is gone.
    std::vector<uint8_t> program(const std::string &text)
    {
        Compiled c;
        compile(c, text);
        EXPECT_EQ(c.status, 0) << text;
        adu_patcomp_free(&c.sea);
        return c.bytes();
    }
    void write(const std::string &name, const std::string &text)
    {
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before a later compile reads it.
        std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
    }
    std::string trace_;
    std::string dir_;
    int32_t debug_ = 0;
};

// The expected dump of "a_b" compiled with no flags: the list header, a label line with the mode
// and flags, then one line per instruction between *PATTERN and *END-PATTERN.
const std::vector<std::string> kDumpAB = {"*PATTERN-LIST 1 0 12",
                                          "# LIKE,AD_PAT_NO_ESCAPE",
                                          "*PATTERN 14",
                                          "PAT_LIT 1 'a'",
                                          "PAT_ANY_1",
                                          "PAT_LIT 1 'b'",
                                          "PAT_FINAL",
                                          "PAT_COMMENT 3 'a_b'",
                                          "PAT_NOP",
                                          "*END-PATTERN",
                                          "*END-PATTERN-LIST"};

TEST_F(PatternDebug, DumpToTheTrace)
{
    std::vector<uint8_t> p = program("a_b");
    // A null name and the name "TRACE" both send the dump to the trace sink instead of a file.
    for (const char *name : {static_cast<const char *>(nullptr), "TRACE"}) {
        trace_.clear();
        pat_dump(reinterpret_cast<CompiledPattern *>(p.data()), name);
        EXPECT_EQ(lines_of(trace_), kDumpAB);
    }
    trace_.clear();
    // The same program is wrapped as a pattern-typed data value; dumping it through
    // adu_patcomp_dump must give identical text.
    DataValue v{p.data(), static_cast<int32_t>(p.size()), ADU_DT_PATTERN_ID, 0, 0, 0};
    adu_patcomp_dump(&v, nullptr);
    EXPECT_EQ(lines_of(trace_), kDumpAB);
    // The label line names the mode, the escape and every flag set.
    std::vector<uint8_t> q = PatProg(AD_PAT_NOT | (4 << AD_PAT_MODE_SHIFT) | AD_PAT_HAS_ESCAPE |
                                         AD_PAT_WO_CASE | AD_PAT_BIGNORE,
                                     AD_PAT_HINT_COLLATE | AD_PAT_HINT_FORCE_FAIL | 0x20)
                                 .bytes();
    trace_.clear();
    pat_dump(reinterpret_cast<CompiledPattern *>(q.data()), nullptr);
    EXPECT_EQ(lines_of(trace_)[1],
              "# NOT SIMILAR TO,AD_PAT_HAS_ESCAPE,WO_CASE,BIGNORE,COLLATE,FORCE_FAIL,"
              "RSVD_UNUSED=20");
    // A value shorter than its header is not read.
    trace_.clear();
    // Six bytes is less than the header, so no instruction is read and only "pat bad code" reaches
    // the trace.
    v.db_length = 6;
    adu_patcomp_dump(&v, nullptr);
    EXPECT_EQ(trace_, "pat bad code\n");
}

// Disassembles one instruction: pc moves past the instruction and o past the text written. So used
// is the instruction's length in bytes and the returned string is exactly the text produced; wide
// selects 16-bit units.
std::string disass(const std::vector<uint8_t> &code, int32_t wide = 0, size_t *used = nullptr)
{
    char buf[256];
    char *o = buf;
    *o = '\0';
    const uint8_t *pc = code.data();
    int64_t pending = 0;
    EXPECT_EQ(adu_pat_disass(buf, sizeof buf, &pc, &o, &pending, wide), 0);
    if (used) *used = static_cast<size_t>(pc - code.data());
    return std::string(buf, static_cast<size_t>(o - buf));
}

// Builds an instruction from opcode and operand bytes followed by raw operand data.
std::vector<uint8_t> code(std::initializer_list<int> bytes, const std::string &data = "")
{
    std::vector<uint8_t> c;
    for (int b : bytes) c.push_back(static_cast<uint8_t>(b));
    c.insert(c.end(), data.begin(), data.end());
    return c;
}

TEST_F(PatternDebug, InstructionTexts)
{
    // size is opcode plus operand bytes plus data, for example PAT_LIT 4 'it's' is 1+1+4 = 6
    // bytes. Bitmap bytes print bit 0 first: 0x05 gives 10100000 and 0x80 gives 00000001. A bad
    // opcode consumes only its own byte.
    struct Case {
        const char *what;
        std::vector<uint8_t> code;
        int32_t wide;
        const char *text;
        size_t size;
    } cases[] = {
        {"single quote escaped", code({PAT_LIT, 4}, "it's"), 0, "PAT_LIT 4 'it\\x27s'", 6},
        {"line feed escaped", code({PAT_LIT, 1}, "\n"), 0, "PAT_LIT 1 '\\x0A'", 3},
        {"double quote as itself", code({PAT_LIT, 1}, "\""), 0, "PAT_LIT 1 '\"'", 3},
        {"high byte escaped", code({PAT_LIT, 1}, "\xE9"), 0, "PAT_LIT 1 '\\xE9'", 3},
        {"N", code({PAT_ANY_N, 3}), 0, "PAT_ANY_N 3", 2},
        {"N and M", code({PAT_ANY_N_M, 1, 2}), 0, "PAT_ANY_N_M 1 2", 3},
        {"count operand", code({PAT_CASE, 2}), 0, "PAT_CASE 2", 2},
        {"bitmap, bit 0 first", code({PAT_BSET_1, 96, 2}, "\x05\x80"), 0,
         "PAT_BSET_1 96 2 '10100000 00000001'", 5},
        {"empty bitmap", code({PAT_NBSET_1, 0, 0}), 0, "PAT_NBSET_1 0 0 ''", 3},
        {"negated set: total and include length", code({PAT_NSET_1, 3, 2}, "ab"), 0,
         "PAT_NSET_1 3 2 'ab'", 5},
        {"16-bit units", code({PAT_LIT, 4}, std::string("a\0b\0", 4)), 1, "PAT_LIT 4 '0061 0062 '",
         6},
        {"opcode 200", code({200, 1}), 0, "Bad op code:200", 1},
    };
    for (auto &c : cases) {
        size_t used = 0;
        EXPECT_EQ(disass(c.code, c.wide, &used), c.text) << c.what;
        EXPECT_EQ(used, c.size) << c.what;
    }
    // An offset: a label line with the instruction's address, the target's
    // address after the offset.
    std::vector<uint8_t> j = code({PAT_JUMP, 5});
    // The target lies 5 bytes past the end of the 2-byte jump, at offset 7, so the buffer is
    // lengthened to 10 bytes to contain that address.
    j.resize(10);
    char at[24], to[24];
    // CVptrax writes an address as text. The expected output is a label line with the jump's own
    // address, then the instruction naming the target address.
    CVptrax(j.data(), at);
    CVptrax(j.data() + 2 + 5, to);
    EXPECT_EQ(disass(j), std::string("#") + at + "\nPAT_JUMP 5 #" + to);
}

TEST_F(PatternDebug, LongOperandsContinue)
{
    // 300 bytes: 250 letters, then double quotes, which are escaped on the
    // continued part only.
    const std::string data = std::string(250, 'a') + std::string(50, '"');
    // The literal is one double quote, 249 letters and 50 double quotes, 300 bytes in all. That is
    // more than one dump line of at most 255 characters can hold.
    std::vector<uint8_t> p = PatProg().data(PAT_LIT, "\"" + data.substr(1)).op(PAT_FINAL).bytes();
    pat_dump(reinterpret_cast<CompiledPattern *>(p.data()), nullptr);
    std::vector<std::string> lines = lines_of(trace_);
    ASSERT_GE(lines.size(), 6u) << trace_;
    EXPECT_EQ(lines[3].substr(0, 16), "PAT_LIT 300 '\"aa");
    EXPECT_LE(lines[3].size(), 255u);
    ASSERT_EQ(lines[4][0], '\t');
    EXPECT_EQ(lines[4].find('"'), std::string::npos) << lines[4];
    EXPECT_NE(lines[4].find("\\x22\\x22"), std::string::npos) << lines[4];
    EXPECT_EQ(lines[5], "PAT_FINAL");
    // The instruction trace: an 80-byte line, full parts handed over with a
    // newline, continuations after two tabs.
    trace_.clear();
    // trace_op returns the address just past the 100-byte literal. Joining the first part with the
    // continuation, minus its two tabs, must rebuild the full text, so no character is lost at the
    // split.
    std::vector<uint8_t> lit = code({PAT_LIT, 100}, std::string(100, 'x'));
    EXPECT_EQ(trace_op(lit.data(), 0), lit.data() + lit.size());
    lines = lines_of(trace_);
    ASSERT_EQ(lines.size(), 3u) << trace_;
    EXPECT_EQ(lines[1], "");
    EXPECT_LE(lines[0].size(), 79u);
    ASSERT_EQ(lines[2].substr(0, 2), "\t\t");
    EXPECT_EQ(lines[0] + lines[2].substr(2), "PAT_LIT 100 '" + std::string(100, 'x') + "'");
}

TEST_F(PatternDebug, DumpFilesOnlyAsPlainNamesInTheDebugFolder)
{
    std::vector<uint8_t> p = program("a_b");
    auto *pat = reinterpret_cast<CompiledPattern *>(p.data());
    // No folder: no file, whatever the name.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // With no folder set, no file appears even in the current directory, and the failure is
    // reported on the trace.
    pat_dump(pat, "i57b-nofolder.lst");
    EXPECT_FALSE(exists(std::string(cwd) + "/i57b-nofolder.lst"));
    EXPECT_NE(trace_.find("Can't open debugging file (i57b-nofolder.lst)\n SIopen returns"),
              std::string::npos)
        << trace_;
    setenv("QX_PAT_DEBUG_DIR", dir_.c_str(), 1);
    trace_.clear();
    // With the folder set, the dump goes only to the file and the trace stays empty. The file
    // holds the lines of kDumpAB with newlines and mode 0600.
    pat_dump(pat, "ab.lst");
    EXPECT_EQ(trace_, "");
    std::string want;
    for (const auto &l : kDumpAB) want += l + "\n";
    EXPECT_EQ(file_text(dir_ + "/ab.lst"), want);
    struct stat st;
    ASSERT_EQ(stat((dir_ + "/ab.lst").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Names that could reach outside the folder, hidden names, links.
    ASSERT_EQ(symlink((dir_ + "/target").c_str(), (dir_ + "/link.lst").c_str()), 0);
    // Refused names: a parent path, an absolute path, a leading dot, a slash, an empty name, 65
    // characters, a space and an existing link. Each one must get the open-failure message naming
    // it.
    const std::vector<std::string> refused = {
        "../escape.lst",      "/tmp/abs.lst", ".hidden", "a/b", "",
        std::string(65, 'n'), "sp ace",       "link.lst"};
    for (const std::string &name : refused) {
        trace_.clear();
        pat_dump(pat, name.c_str());
        EXPECT_NE(trace_.find("Can't open debugging file (" + name + ")"), std::string::npos)
            << name;
    }
    EXPECT_FALSE(exists(dir_ + "/target"));
    EXPECT_FALSE(exists(dir_ + "/../escape.lst"));
    EXPECT_FALSE(exists(dir_ + "/.hidden"));
    // The directive of a pattern: the dump is written, the search is left
    // unmatched.
    ADU_pat_debug = 1;
    Compiled c;
    compile(c, "a_b\\O=directive.lst");
    EXPECT_EQ(c.status, 0);
    EXPECT_TRUE(c.sea.flags & SEA_NO_MATCH);
    adu_patcomp_free(&c.sea);
    EXPECT_NE(file_text(dir_ + "/directive.lst").find("PAT_LIT 1 'a'\nPAT_ANY_1\nPAT_LIT 1 'b'\n"),
              std::string::npos)
        << trace_ << file_text(dir_ + "/directive.lst");
}

// ab.lst holds the dump of "a_b". Each case compiles "xyz\I=name" and expects the loaded file to
// replace the compiled program. On every error, the message is on the trace and the search is
// marked SEA_NO_MATCH, while the compile status stays 0.
TEST_F(PatternDebug, LoadReplacesTheProgram)
{
    setenv("QX_PAT_DEBUG_DIR", dir_.c_str(), 1);
    ADU_pat_debug = 1;
    const std::vector<uint8_t> ab = program("a_b");
    pat_dump(reinterpret_cast<const CompiledPattern *>(ab.data()), "ab.lst");
    struct Case {
        const char *what;
        std::string file;     // empty: the dump of 'a_b'
        const char *message;  // on the trace; null: none
        std::string program;  // hex of the alternatives (after the header); empty: the dump's
    } cases[] = {
        {"a dump reloads unchanged", "", nullptr, ""},
        {"alternatives outside a list, continued string",
         "*PATTERN 6\nPAT_LIT 4 'ab\\\n\tcd'\nPAT_FINAL\n*END-PATTERN\n", nullptr,
         "0500"
         "1604"
         "61626364"
         "0800"},
        {"not in a pattern", "junk line\n", "Not in pattern - line dropped\n", ""},
        {"*PATTERN inside an open alternative", "*PATTERN 4\nPAT_ANY_1\n*PATTERN 2\n*END-PATTERN\n",
         "OP not recognised - *PATTERN\n", ""},
        {"unknown name", "*PATTERN 2\nPAT_BOGUS\n", "OP not recognised - PAT_BOGUS\n", ""},
        {"N missing", "*PATTERN 2\nPAT_ANY_N\n", "Param N missing - PAT_ANY_N\n", ""},
        {"N syntax", "*PATTERN 2\nPAT_ANY_N x\n", "Param N syntax PAT_ANY_N x\n", ""},
        {"extra words", "*PATTERN 2\nPAT_FINAL 3\n", "Extra params - PAT_FINAL\n", ""},
        {"string shorter than its count", "*PATTERN 2\nPAT_LIT 3 'ab'\n", "String mis-write\n", ""},
        {"escape", "*PATTERN 2\nPAT_LIT 1 \\q\n", "Escape char x expected\n", ""},
        {"hex", "*PATTERN 2\nPAT_LIT 1 \\xZ1\n", "Non-hex digit\n", ""},
        {"continuation at the end of the file", "*PATTERN 2\nPAT_LIT 2 a\\\n",
         "Continuation record not got\n", ""},
        {"list parameters", "*PATTERN-LIST 1 zz 12\n", "*PATTERN-LIST parm error\n", ""},
        {"pattern parameter", "*PATTERN x\n", "*PATTERN parm error\n", ""},
        {"list closed inside an alternative",
         "*PATTERN-LIST 1 0 6\n*PATTERN 2\nPAT_FINAL\n*END-PATTERN-LIST\n",
         "Missing *END-PATTERN\n", ""},
        {"empty bitmap still needs its word", "*PATTERN 2\nPAT_BSET_1 0 0\n",
         "Bitset param expected - PAT_BSET_1\n", ""},
        {"bit value", "*PATTERN 2\nPAT_BSET_1 0 1 '0101x101'\n", "Bad bit value - PAT_BSET_1\n",
         ""},
        {"bitmap word too short", "*PATTERN 2\nPAT_BSET_1 0 2 '01010101'\n",
         "Bitset structure problem - PAT_BSET_1\n", ""},
        {"a program failing the check", "*PATTERN 4\nPAT_JUMP 100\nPAT_FINAL\n*END-PATTERN\n",
         "Loaded pattern list fails the program check\n", ""},
        {"no such file", "-", "Can't open debugging file (missing.lst)\n SIopen returns", ""},
    };
    for (auto &c : cases) {
        trace_.clear();
        std::string name = "ab.lst";
        // "-" picks a name that is never written; an empty file field reuses ab.lst; otherwise
        // case.lst is rewritten for this case alone.
        if (c.file == "-") {
            name = "missing.lst";
        } else if (!c.file.empty()) {
            name = "case.lst";
            write(name, c.file);
        }
        Compiled k;
        compile(k, "xyz\\I=" + name);
        EXPECT_EQ(k.status, 0) << c.what;
        const bool failed = (k.sea.flags & SEA_NO_MATCH) != 0;
        adu_patcomp_free(&k.sea);
        if (c.message) {
            EXPECT_NE(trace_.find(c.message), std::string::npos) << c.what << ": " << trace_;
            EXPECT_TRUE(failed) << c.what;
            continue;
        }
        EXPECT_EQ(trace_, "") << c.what;
        EXPECT_FALSE(failed) << c.what;
        const std::vector<uint8_t> got = k.bytes();
        if (c.program.empty()) {
            EXPECT_EQ(got, ab) << c.what;
        } else {
            // The hex of the loaded program is compared from byte 8 on, after the header.
            EXPECT_EQ(adu_test::hex_of(std::string(got.begin() + 8, got.end())), c.program)
                << c.what;
        }
    }
}

// Reuses the fixture's temporary folder, trace sink and variable cleanup for the graph dump.
class PatternDot : public PatternDebug {};

TEST_F(PatternDot, GraphFileAndLabels)
{
    Compiled c;
    compile(c, std::string(45, 'q') + "%");
    ASSERT_EQ(c.status, 0);
    const uint8_t seg[] = {'a', 'b'};
    c.sea.seg_start = const_cast<uint8_t *>(seg);
    c.sea.seg_end = const_cast<uint8_t *>(seg) + 2;
    PAT_CTX cur{};
    // pc is set 10 bytes into the buffer, where the 45-byte literal starts; this offset appears as
    // 000a in the graph.
    cur.pc = reinterpret_cast<uint8_t *>(c.buf.data()) + 10;
    cur.code_end = cur.pc + 2;
    cur.pos = const_cast<uint8_t *>(seg) + 1;
    cur.sp = 2;
    cur.N = 5;
    cur.M = 6;
    cur.frames[0] = PatRepeatFrame{7, 8, 0};  // frame 1, the outermost
    cur.frames[1] = PatRepeatFrame{9, 9, 0};  // frame 2, the innermost: not shown
    cur.flags = PAT_CTX_GREEDY;
    cur.state = 1;
    // The folder variable is put in front of the name as it is.
    setenv("QX_DOTROOT", (dir_ + "/").c_str(), 1);
    // With QX_DOTROOT ending in '/', the file lands in the folder as dmp.dot. With ".../x" it
    // becomes xdmp.dot, because the name is added with no separator.
    adu_pat_dot("dmp.dot", &c.sea, &cur);
    const std::string dot = file_text(dir_ + "/dmp.dot");
    setenv("QX_DOTROOT", (dir_ + "/x").c_str(), 1);
    adu_pat_dot("dmp.dot", &c.sea, &cur);
    EXPECT_TRUE(exists(dir_ + "/xdmp.dot"));
    // Unset: the current directory.
    unsetenv("QX_DOTROOT");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // Creates dir_/sub on first use and enters it, so the dump with QX_DOTROOT unset lands there;
    // the original directory is restored right after.
    ASSERT_EQ(chdir((dir_ + "/sub").c_str()) == 0 || (mkdir((dir_ + "/sub").c_str(), 0700) == 0 &&
                                                      chdir((dir_ + "/sub").c_str()) == 0),
              true);
    adu_pat_dot("dmp.dot", &c.sea, &cur);
    ASSERT_EQ(chdir(cwd), 0);
    // The same context produces byte-identical output whichever folder it is written to.
    EXPECT_EQ(file_text(dir_ + "/sub/dmp.dot"), dot);
    adu_patcomp_free(&c.sea);

    // rfind with position 0 checks that the file starts with the graph header; the label is the
    // name without ".dot".
    EXPECT_EQ(dot.rfind("digraph seapatctx{fontname=Courier;fontsize=10;ordering=out;labelloc=t;"
                        "labeljust=l;label=\"dmp\";\n",
                        0),
              0u)
        << dot;
    EXPECT_NE(dot.find("[shape=record,label=\"{SEA_CTX}\"]\nCURRENT->n"), std::string::npos);
    EXPECT_NE(dot.find("[style=dotted,label=\"pat0\"]\n"), std::string::npos);
    // The context: two counter pairs, and the byte past the segment as 00.
    EXPECT_NE(dot.find("{PAT_CTX 0(p0)|greedy|{ch=+1|ch:62000000}|{state:1|sp:2}|{L:0|O:0}"
                       "|{0|N:5|M:6}|{1|N:7|M:8}}\"]"),
              std::string::npos)
        << dot;
    // Pair 0 is the context's own N and M (5, 6) and pair 1 is the outer frame (7, 8). The inner
    // frame (9, 9) gets no entry even though sp is 2.
    EXPECT_EQ(dot.find("|{2|"), std::string::npos);
    // The 45-byte literal does not fit one piece of 40: its first piece
    // ends in \l, the next in \r.
    EXPECT_NE(dot.find("000a\\ LIT\\ 45\\ 'qqq"), std::string::npos) << dot;
    EXPECT_NE(dot.find("qqqq\\l"), std::string::npos) << dot;
    EXPECT_NE(dot.find("'\\r"), std::string::npos) << dot;
    // The file ends with the closing brace of the digraph and a newline.
    EXPECT_EQ(dot.substr(dot.size() - 2), "}\n");
}

TEST_F(PatternDot, EscapesAndLongFolder)
{
    char path[] = "/tmp/i57b-emit-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // fdopen takes over fd, so the fclose below also closes the descriptor.
    FILE *f = fdopen(fd, "w");
    const char text[] = "a b\"<>{|}\\\x01\xE9  \0\0";
    dot_emit(f, text, sizeof text - 1);
    fclose(f);
    // Space, quote, angle brackets, braces and bar get a backslash. Bytes 0x01 and 0xE9 appear as
    // octal 001 and 351. The final two spaces and two null bytes leave nothing in the output.
    EXPECT_EQ(file_text(path), "a\\ b\\\"\\<\\>\\{\\|\\}\\\\\\\\\\\\\\\\001\\\\\\\\351");
    unlink(path);
    // A folder longer than a location: the dump is skipped.
    setenv("QX_DOTROOT", std::string(5000, 'd').c_str(), 1);
    SEA_CTX sea{};
    adu_pat_dot(nullptr, &sea, nullptr);
    EXPECT_NE(trace_.find("Can't open debugging file ("), std::string::npos);
}

}  // namespace
