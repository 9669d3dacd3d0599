// Options of user-defined instances (the instance's and operation's own,
// the ADF, SQL and ML Model tables, alternatives, compounds, ranges and
// obscured texts), the ADF test registrations and the graph dumps.
#include <gtest/gtest.h>
#include <stdio.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ade.h"
#include "adeexec.h"
#include "adireg.h"
#include "adires.h"
#include "adustr.h"
#include "me.h"
#include "string_fixture.h"

// Exercises the option machinery of user-defined function instances: setting and reading options
// as text, integers and bits, per-language option tables, ranged integers, type options that
// choose which members exist, compounds, obscured texts, ADF routine addresses, the ADF test
// registrations and the DOT dumps of descriptors. The fixture boots the executor for each test and
// hands out instance buffers that live until the test ends. It can also route error reports into
// its own buffer. Cases are applied in order, so each row's expectations depend on the rows before
// it. Results are checked through descriptor fields or through raw reads of the option block at
// fixed byte offsets via `at`.
extern "C" int32_t tacnoc(AdfControlBlock *cb, DataValue *first, DataValue *second,
                          DataValue *result);
// Only its address is used, as the value the "MNY_MUL" routine name must store.
extern "C" int32_t adu_10mny_multu(AdfControlBlock *cb, DataValue *a, DataValue *b,
                                   DataValue *result);

namespace {

using adu_test::StringTest;
using adu_test::Value;

// Turns a function address into the same 64-bit form that `at<uint64_t>` reads back from the
// routine slot, so the two can be compared directly.
uint64_t address_of(const void *p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }

// Fixture for user-defined instances; `cb_` comes from StringTest, and the executor is booted on
// top of that setup.
class UdfOptTest : public StringTest {
protected:
    void SetUp() override
    {
        StringTest::SetUp();
        // Runs after the base setup so every test starts with the fixture's control block prepared
        // and the executor booted.
        adeexec_boot();
    }
    // A fresh instance of the language with args arguments.
    void *instance(int32_t language, int32_t args = 2)
    {
        // The 0xCD fill makes bytes that init leaves alone differ from zero. Each buffer is a
        // separate inner vector, so moving the inner vectors when mem_ grows keeps earlier
        // pointers valid.
        mem_.emplace_back(512, 0xCD);
        EXPECT_EQ(adeexec_udf_init(mem_.back().data(), language, args, 0), 0);
        return mem_.back().data();
    }
    // The formatted text of the last report.
    std::string message() const
    {
        // Meaningful only after catch_messages; the length comes from the error block, not from a
        // terminator in msg_.
        return std::string(msg_, static_cast<size_t>(cb_.err_block.msg_length));
    }
    void catch_messages()
    {
        // Later reports are formatted into msg_, which holds up to 512 bytes.
        cb_.err_block.msg_buffer = msg_;
        cb_.err_block.msg_buffer_length = sizeof msg_;
    }
    std::vector<std::vector<unsigned char>> mem_;
    char msg_[512] = {};
};

// Reads a T at a byte offset through memcpy, so offsets that are unaligned for T, such as a
// pointer inside the option block, are read without an aliasing or alignment fault.
template <typename T> T at(const void *base, size_t offset)
{
    T v;
    std::memcpy(&v, static_cast<const char *>(base) + offset, sizeof v);
    return v;
}

TEST_F(UdfOptTest, InstanceAndOperationOptionsBehindTheLanguageOnes)
{
    void *fi = instance(ADEEXEC_LANG_ADF);
    auto *d = static_cast<FunctionInstanceDescriptor *>(fi);
    // A value-initialized operation, so op_use, op_type and op_flags start from what op_init
    // writes.
    OperationEntry op{};
    adeexec_op_init("f", &op, ADEEXEC_LANG_ADF);
    struct Case {
        const char *name;
        const char *text;  // null: set through the integer setter
        uint64_t value;
        int32_t rc;
        uint32_t flags;
        int32_t rltype;
        int16_t npreinst;
        uint8_t use;
        uint8_t type;
    };
    // Cases apply in order; each row shows the fields after it.
    const Case cases[] = {
        {"varfi", "true", 0, 0, 0x1, 7, -2001, 1, 4},
        {"VARFI", "maybe", 0, 2, 0x1, 7, -2001, 1, 4},
        {"commutative", "TRUE", 0, 0, 0x40001, 7, -2001, 1, 4},
        {"varfi", "false", 0, 0, 0x40000, 7, -2001, 1, 4},
        {"nullskip", "skip", 0, 0, 0x40000, 7, -2002, 1, 4},
        {"nullskip", "never", 0, 2, 0x40000, 7, -2002, 1, 4},
        {"lenspec", "ADI_FIXED", 0, 0, 0x40000, 7, -2002, 1, 4},
        {"lenspec", "adi_tsum", 0, 0, 0x40000, 12, -2002, 1, 4},
        {"use", "INFIX", 0, 0, 0x40000, 12, -2002, 3, 4},
        {"optype", "AGGREGATE", 0, 0, 0x40000, 12, -2002, 3, 3},
        {"varfi", nullptr, 1, 5, 0x40000, 12, -2002, 3, 3},
        {"nosuch", "x", 0, 4, 0x40000, 12, -2002, 3, 3},
        {"nosuch", nullptr, 1, 4, 0x40000, 12, -2002, 3, 3},
        {"lenspec", nullptr, 1004, 0, 0x40000, 1004, -2002, 3, 3},
        {"fixed", nullptr, 100, 0, 0x40000, 1004, -2002, 3, 3},
        {"prec", nullptr, 70000, 2, 0x40000, 1004, -2002, 3, 3},  // does not fit 2 bytes
    };
    // Option names match regardless of case ("VARFI"). A refused value returns 2 and leaves every
    // field as the previous row had it. Example: "commutative" adds 0x40000 while varfi stays set,
    // giving 0x40001; "varfi false" then clears only 0x1.
    for (const Case &c : cases) {
        // The setters get a mutable copy because a text setter may rewrite its text in place, as
        // obscured values are.
        std::string text = c.text != nullptr ? c.text : "";
        // Integer values on an option that takes text return 5 (varfi with 1). An unknown name
        // returns 4 through either setter.
        const int32_t rc = c.text != nullptr
                               ? adeexec_udf_setopt_str(&cb_, &op, fi, c.name, text.data())
                               : adeexec_udf_setopt_int(&cb_, &op, fi, c.name, 0, c.value);
        EXPECT_EQ(rc, c.rc) << c.name << " " << text;
        EXPECT_EQ(d->fi_flags, c.flags) << c.name;
        EXPECT_EQ(d->fi_lenspec.fid_rltype, c.rltype) << c.name;
        EXPECT_EQ(d->fi_npreinst, c.npreinst) << c.name;
        EXPECT_EQ(op.op_use, c.use) << c.name;
        EXPECT_EQ(op.op_type, c.type) << c.name;
    }
    // The integer "fixed" row stored 100 as the result length. The refused 70000 precision left
    // rl_prec at 0.
    EXPECT_EQ(d->fi_lenspec.fid_rlength, 100);
    EXPECT_EQ(d->fi_lenspec.rl_prec, 0);

    // The bit setter: chain_fn switches on op_flags bit 0x100, and clearing orvexec leaves that
    // word unchanged.
    EXPECT_EQ(adeexec_udf_setopt_set(&cb_, &op, fi, "chain_fn", 1), 0);
    EXPECT_EQ(adeexec_udf_setopt_set(&cb_, &op, fi, "orvexec", 0), 0);
    EXPECT_EQ(op.op_flags, 0x100);
    // "fixed" is not a bit option, so the bit setter refuses it with 5.
    EXPECT_EQ(adeexec_udf_setopt_set(&cb_, &op, fi, "fixed", 1), 5);
    EXPECT_EQ(adeexec_udf_setopt_set(&cb_, &op, fi, "nosuch", 1), 4);

    // No option changes where the option block and the extra bytes lie.
    std::string row = "ADI_ROW_RESULT", fixed = "ADI_FIXED";
    // ADI_ROW_RESULT is accepted here. The later precision of 3 is refused with 2, and rl_prec
    // keeps 0.
    EXPECT_EQ(adeexec_udf_setopt_str(&cb_, &op, fi, "lenspec", row.data()), 0);  // no columns
    EXPECT_EQ(adeexec_udf_setopt_int(&cb_, &op, fi, "prec", 0, 3), 2);
    EXPECT_EQ(d->fi_lenspec.rl_prec, 0);
    // A zero-filled second instance with one argument, initialized as ML Model with a last
    // argument of 2.
    mem_.emplace_back(512, 0);
    void *rows = mem_.back().data();
    ASSERT_EQ(adeexec_udf_init(rows, ADEEXEC_LANG_MLMODEL, 1, 2), 0);
    // On this instance the lenspec text is refused with 2 and the row result stays. varfi is still
    // found through the operation and sets only flag 0x1.
    EXPECT_EQ(adeexec_udf_setopt_str(&cb_, &op, rows, "lenspec", fixed.data()), 2);
    EXPECT_EQ(adeexec_udf_setopt_set(&cb_, &op, rows, "varfi", 1), 0);
    const auto *r = static_cast<FunctionInstanceDescriptor *>(rows);
    EXPECT_EQ(r->fi_lenspec.fid_rltype, ADI_ROW_RESULT);
    EXPECT_EQ(r->fi_lenspec.rl_prec, 2);
    EXPECT_EQ(r->fi_flags, 0x1u);

    // Without an operation only the language's own options are looked at.
    std::string yes = "true";
    EXPECT_EQ(adeexec_udf_setopt_str(&cb_, nullptr, fi, "varfi", yes.data()), 4);
    // A language without an option table.
    void *plain = instance(3);
    // Language 3 has no option table, so even an instance-level name returns 9.
    EXPECT_EQ(adeexec_udf_setopt_str(&cb_, &op, plain, "varfi", yes.data()), 9);
    const char *text = "x";
    // On failure the getter clears the caller's text pointer; it was "x" before the call.
    EXPECT_EQ(adeexec_udf_getopt_str(plain, "varfi", &text), 9);
    EXPECT_EQ(text, nullptr);
}

TEST_F(UdfOptTest, SqlTreeAndInline)
{
    void *fi = instance(ADEEXEC_LANG_SQL, 1);
    // The language's option block, read below at raw offsets: the tree value at 0 and the inline
    // bit as a 32-bit word at 8.
    const char *block = static_cast<const char *>(adeexec_udf_optblock(fi));
    std::string yes = "TRUE", tree = "5";
    EXPECT_EQ(adeexec_udf_setopt_str(&cb_, nullptr, fi, "inline", yes.data()), 0);
    // "tree" takes only integers, so text returns 5. A 40-bit value fits its 64-bit slot
    // unchanged.
    EXPECT_EQ(adeexec_udf_setopt_str(&cb_, nullptr, fi, "tree", tree.data()), 5);
    EXPECT_EQ(adeexec_udf_setopt_int(&cb_, nullptr, fi, "tree", 0, 0x1122334455ULL), 0);
    EXPECT_EQ(at<uint64_t>(block, 0), 0x1122334455ULL);
    EXPECT_EQ(at<uint32_t>(block, 8), 1u);
    EXPECT_EQ(adeexec_udf_setopt_set(&cb_, nullptr, fi, "inline", 0), 0);
    uint8_t bit = 9;
    EXPECT_EQ(adeexec_udf_getopt_bit(fi, "inline", &bit), 0);
    EXPECT_EQ(bit, 0);
    // Reading an integer option as a bit is a kind mismatch, answered with 5 as the setters do.
    EXPECT_EQ(adeexec_udf_getopt_bit(fi, "tree", &bit), 5);
    uint64_t value = 0;
    EXPECT_EQ(adeexec_udf_getopt_int(fi, "tree", &value), 0);
    EXPECT_EQ(value, 0x1122334455ULL);
}

TEST_F(UdfOptTest, RangedIntegersReportTheViolatedBound)
{
    // Each range appears to be laid out as {0, lower, upper}. "signed" uses -10..10, and "memory"
    // uses 73400320 as its lower bound.
    static LanguageOptionRange range{0, -10, 10};
    static LanguageOptionRange floor{0, 73400320, -1};
    const void *tables[] = {&range, &floor};
    // A hand-built table whose third entry carries ADEEXEC_OPT_END and ends the list. value_table
    // picks the entry in `tables` that holds each option's range.
    LanguageOptionDesc table[3] = {};
    std::strcpy(table[0].name, "signed");
    table[0].kind = ADEEXEC_OPT_RANGED;
    table[0].width = 4;
    table[0].value_table = 0;
    std::strcpy(table[1].name, "memory");
    table[1].kind = ADEEXEC_OPT_RANGED_NONNEG;
    table[1].width = 8;
    table[1].offset = 8;
    table[1].value_table = 1;
    table[2].alt_bits = ADEEXEC_OPT_END;
    struct Case {
        const char *name;
        uint8_t negative;
        uint64_t value;
        int32_t rc;
        int32_t code;  // reported, 0 none
        int64_t bound;
        int64_t stored;
    };
    catch_messages();
    const Case cases[] = {
        {"signed", 1, 5, 0, 0, 0, -5},
        {"signed", 0, 10, 0, 0, 0, 10},
        {"signed", 0, 11, 2, 0x20607, 10, 10},
        {"signed", 1, 11, 2, 0x20606, -10, 10},
        {"signed", 1, UINT64_MAX, 2, 0x20606, -10, 10},
        {"memory", 0, 1000, 2, 0x20606, 73400320, 0},
        {"memory", 0, 73400320, 0, 0, 0, 73400320},
        {"memory", 0, UINT64_MAX, 0, 0, 0, -1},
        {"memory", 1, 1, 2, 0x20606, 73400320, -1},
    };
    // The value arrives as magnitude plus a negative flag. For example, negative 5 stores -5, and
    // negative UINT64_MAX still fails only the lower bound and reports 0x20606 with -10.
    for (const Case &c : cases) {
        alignas(8) unsigned char block[16] = {};
        // Failing rows first write their expected old value into the slot, so the stored-value
        // check proves a refusal leaves the slot untouched. Passing rows start from zero.
        if (c.rc != 0)
            std::memcpy(block + (c.name[0] == 's' ? 0 : 8), &c.stored, c.name[0] == 's' ? 4 : 8);
        // Cleared so that an earlier row's report cannot satisfy this row's code check.
        cb_.err_block.err_code = 0;
        EXPECT_EQ(
            adeexec_udf_gen_setopt_int(&cb_, block, table, tables, c.name, c.negative, c.value),
            c.rc)
            << c.name << " " << c.value;
        EXPECT_EQ(cb_.err_block.err_code, c.code) << c.name << " " << c.value;
        // "signed" is 4 bytes at offset 0 and "memory" 8 bytes at offset 8. UINT64_MAX on "memory"
        // is accepted and reads back as -1 through the signed 8-byte read.
        const int64_t stored = c.name[0] == 's' ? at<int32_t>(block, 0) : at<int64_t>(block, 8);
        EXPECT_EQ(stored, c.stored) << c.name << " " << c.value;
        if (c.code != 0) {
            // Each report's text must name the offending option.
            EXPECT_NE(message().find(c.name), std::string::npos) << message();
        }
    }
    // Text on a ranged integer, and a ranged integer without its range.
    alignas(8) unsigned char block[16] = {};
    std::string v = "5";
    // Text on a ranged integer returns 5, and so does the integer setter when no range tables are
    // given.
    EXPECT_EQ(adeexec_udf_gen_setopt_str(&cb_, block, table, tables, "signed", v.data()), 5);
    EXPECT_EQ(adeexec_udf_gen_setopt_int(&cb_, block, table, nullptr, "signed", 0, 1), 5);
}

TEST_F(UdfOptTest, ModelTypeAndCredentialTypeChooseTheirOptions)
{
    void *fi = instance(ADEEXEC_LANG_MLMODEL, 1);
    const char *block = static_cast<const char *>(adeexec_udf_optblock(fi));
    // For ML Model the option block starts 56 bytes into the instance.
    EXPECT_EQ(block, static_cast<char *>(fi) + 56);
    std::vector<std::string> texts;
    // Stored texts are pointers into these strings (see the offset 88 check). Reserving capacity
    // prevents reallocation, which would move short strings' buffers and leave the stored pointers
    // dangling.
    texts.reserve(32);
    auto set = [&](const std::string &name, const char *value) {
        texts.emplace_back(value);
        return adeexec_udf_setopt_str(&cb_, nullptr, fi, name.c_str(), texts.back().data());
    };
    // Choosing onnx decides which members exist later: url and signature are then unknown names
    // (4), while path is accepted.
    EXPECT_EQ(set("type", "onnx"), 0);
    EXPECT_STREQ(at<const char *>(block, 0), "onnx");
    EXPECT_EQ(set("url", "http://x"), 4);  // a genai option
    EXPECT_EQ(set("path", "/m/model.onnx"), 0);
    EXPECT_EQ(at<const char *>(block, 88), texts.back().data());
    EXPECT_EQ(set("signature", "s"), 4);  // tensorflow only
    // Once a type is chosen, any further type text is refused with 2, even the same type in
    // another case.
    EXPECT_EQ(set("type", "genai"), 2);
    EXPECT_EQ(set("type", "ONNX"), 2);  // a type is chosen once
    EXPECT_EQ(set("gpu_enabled", "true"), 0);
    EXPECT_EQ(set("gpu_enabled", "yes"), 2);
    uint8_t bit = 0;
    EXPECT_EQ(adeexec_udf_getopt_bit(fi, "gpu_enabled", &bit), 0);
    EXPECT_EQ(bit, 1);
    // The flag shares its word with the alternatives.
    EXPECT_EQ(at<uint64_t>(block, 8), 0x101u);
    EXPECT_EQ(set(".", "x"), 7);
    EXPECT_EQ(adeexec_udf_setopt_int(&cb_, nullptr, fi, "num_container_instances", 0, 3), 0);
    EXPECT_EQ(adeexec_udf_setopt_int(&cb_, nullptr, fi, "memory", 0, 73400320), 0);
    uint64_t memory = 0;
    EXPECT_EQ(adeexec_udf_getopt_int(fi, "memory", &memory), 0);
    EXPECT_EQ(memory, 73400320u);
    // gpu_enabled is a bit option, so the integer setter answers 5.
    EXPECT_EQ(adeexec_udf_setopt_int(&cb_, nullptr, fi, "gpu_enabled", 0, 1), 5);

    // Credentials: the type chooses the members; obscured ones are masked
    // in place and read back as "****".
    const char *text = nullptr;
    // An obscured member reads back as "****" even before any credential type is chosen or any
    // value is set.
    EXPECT_EQ(adeexec_udf_getopt_str(fi, "gcs_private_key", &text), 0);
    EXPECT_STREQ(text, "****");
    EXPECT_EQ(set("credential_type", "GCS_SERVICE_1"), 0);
    EXPECT_EQ(set("aws_access_key", "AK"), 4);
    // A member is addressed as the compound name, a NUL, then the member name; the explicit length
    // keeps the embedded NUL inside the std::string.
    EXPECT_EQ(set(std::string("credential\0gcs_private_key", 26), "s3cret"), 0);
    // The slot holds the caller's own buffer, which was XOR-masked in place, as the loop below
    // confirms by unmasking it.
    EXPECT_EQ(at<const char *>(block, 56), texts.back().data());
    std::string masked = texts.back();
    EXPECT_NE(masked, "s3cret");
    for (char &c : masked) c = static_cast<char>(c ^ ADEEXEC_OPT_OBSCURE_MASK);
    EXPECT_EQ(masked, "s3cret");
    EXPECT_EQ(set(std::string("credential\0nosuch", 17), "v"), 4);
    // A member name given without the "credential" prefix is also accepted, and plain members read
    // back as stored.
    EXPECT_EQ(set("gcs_email", "a@b"), 0);
    EXPECT_EQ(adeexec_udf_getopt_str(fi, "gcs_private_key", &text), 0);
    EXPECT_STREQ(text, "****");
    EXPECT_EQ(adeexec_udf_getopt_str(fi, std::string("credential\0gcs_email", 20).c_str(), &text),
              0);
    EXPECT_STREQ(text, "a@b");
    // aws_region belongs to another credential type, so it is unknown (4) and the text pointer is
    // cleared.
    EXPECT_EQ(adeexec_udf_getopt_str(fi, "aws_region", &text), 4);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(adeexec_udf_getopt_str(fi, "gpu_enabled", &text), 5);
    // A text holding the mask byte would read back cut short: refused,
    // and left as it was.
    std::string bad = "a\xff";
    // Appended separately because "a\xffb" would be read by the compiler as one hex escape.
    bad.push_back('b');
    EXPECT_EQ(adeexec_udf_setopt_str(&cb_, nullptr, fi, "gcs_private_key", bad.data()), 2);
    EXPECT_EQ(bad, std::string("a\xff") + "b");

    // inqopt looks up a name by language alone, with no instance. Here "CREDENTIAL" matches
    // regardless of case and returns 0, "type" returns 4, and ADF has no "credential" option.
    EXPECT_EQ(adeexec_udf_inqopt(ADEEXEC_LANG_MLMODEL, "CREDENTIAL"), 0);
    EXPECT_EQ(adeexec_udf_inqopt(ADEEXEC_LANG_MLMODEL, "type"), 4);
    EXPECT_EQ(adeexec_udf_inqopt(ADEEXEC_LANG_ADF, "credential"), 4);
}

TEST_F(UdfOptTest, CompoundOpensOnceAndClosesWithItsName)
{
    void *fi = instance(ADEEXEC_LANG_MLMODEL, 1);
    const char *block = static_cast<const char *>(adeexec_udf_optblock(fi));
    std::vector<std::string> texts;
    texts.reserve(16);
    auto set = [&](const std::string &name, const char *value) {
        texts.emplace_back(value);
        return adeexec_udf_setopt_str(&cb_, nullptr, fi, name.c_str(), texts.back().data());
    };
    // A compound's name carries an empty member part.
    const std::string compound("credential\0", 11);
    const struct {
        const std::string &name;
        const char *value;
        int32_t rc;
        uint64_t word;
    } steps[] = {
        {compound, "(", 0, 0x400},
        {compound, ")", 0, 0x0},
        {compound, "whole", 0, 0x200},
        {compound, "(", 2, 0x200},
    };
    // The compound's state lives in the word at offset 8. "(" opens it (0x400), ")" closes it (0),
    // and a whole text sets 0x200, after which opening again is refused with 2.
    for (const auto &s : steps) {
        EXPECT_EQ(set(s.name, s.value), s.rc) << s.value;
        EXPECT_EQ(at<uint64_t>(block, 8), s.word) << s.value;
    }
    const char *text = nullptr;
    // Reading the bare compound name returns the whole text that was set.
    EXPECT_EQ(adeexec_udf_getopt_str(fi, compound.c_str(), &text), 0);
    EXPECT_STREQ(text, "whole");
}

TEST_F(UdfOptTest, IteratorReadsAndHidesObscuredValues)
{
    void *fi = instance(ADEEXEC_LANG_MLMODEL, 1);
    std::vector<std::string> texts;
    texts.reserve(16);
    auto set = [&](const std::string &name, const char *value) {
        texts.emplace_back(value);
        return adeexec_udf_setopt_str(&cb_, nullptr, fi, name.c_str(), texts.back().data());
    };
    // Choosing tensorflow and AWS_SIMPLE decides which members the iterator can visit.
    ASSERT_EQ(set("type", "tensorflow"), 0);
    ASSERT_EQ(set("path", "/m"), 0);
    ASSERT_EQ(set("credential_type", "AWS_SIMPLE"), 0);
    ASSERT_EQ(set(std::string("credential\0aws_secret_key", 25), "k"), 0);
    auto walk = [&](int16_t include_unset) {
        std::string out;
        OptionIterator it{};
        it.include_unset = include_unset;
        // Each call advances the iterator until it returns nonzero. Text-like kinds are printed as
        // text, with "-" for a null text, and all other kinds as their integer value.
        while (adeexec_udf_opt_iter(fi, &it) == 0) {
            out += it.desc->name;
            out += "=";
            if (it.kind == ADEEXEC_OPT_TEXT || it.kind == ADEEXEC_OPT_OBSCURED ||
                it.kind == ADEEXEC_OPT_COMPOUND || it.kind == ADEEXEC_OPT_COMPOUND_END)
                out += it.text != nullptr ? it.text : "-";
            else
                out += std::to_string(it.value);
            out += ";";
        }
        // The iterator marks its exhaustion by leaving position at -1.
        EXPECT_EQ(it.position, -1);
        return out;
    };
    // Without include_unset only set members appear, plus gpu_enabled and the compound's opening
    // and closing entries. The secret shows as "****".
    EXPECT_EQ(walk(0),
              "type=tensorflow;path=/m;gpu_enabled=0;credential_type=AWS_SIMPLE;credential=-;"
              "aws_secret_key=****;credential=-;");
    // With include_unset every member of the chosen alternatives appears, including tensorflow's
    // signature and source and all of AWS_SIMPLE's members.
    EXPECT_EQ(walk(1),
              "type=tensorflow;path=/m;signature=-;source=-;memory=0;gpu_enabled=0;"
              "credential_type=AWS_SIMPLE;credential=-;aws_access_key=-;aws_secret_key=****;"
              "aws_endpoint=-;aws_region=-;aws_session_token=-;credential=-;");
}

TEST_F(UdfOptTest, AdfRoutineHoldsOnlyTableAddresses)
{
    void *fi = instance(ADEEXEC_LANG_ADF);
    const char *block = static_cast<const char *>(adeexec_udf_optblock(fi));
    // The guards around the routine address.
    EXPECT_EQ(std::string(block, 16), std::string(16, '<'));
    EXPECT_EQ(std::string(block + 24, 16), std::string(16, '>'));
    struct Case {
        const char *text;  // null: the integer setter with address
        uint64_t address;
        int32_t rc;
        uint64_t stored;
    };
    const uint64_t cat = address_of(reinterpret_cast<const void *>(&adu_4strconcat));
    const uint64_t mul = address_of(reinterpret_cast<const void *>(&adu_10mny_multu));
    const uint64_t tac = address_of(reinterpret_cast<const void *>(&tacnoc));
    const Case cases[] = {
        {"cat", 0, 0, cat},
        {"MNY_MUL", 0, 0, mul},
        {"strcat", 0, 2, mul},
        {nullptr, tac, 0, tac},
        {nullptr, address_of(reinterpret_cast<const void *>(&adeexec_term)), 2, tac},
        {nullptr, 0, 2, tac},
    };
    // Names are looked up in the routine table regardless of case. An unknown name ("strcat")
    // returns 2 and leaves the previous address. The integer setter accepts only addresses found
    // in the table, so adeexec_term and 0 are refused.
    for (const Case &c : cases) {
        std::string text = c.text != nullptr ? c.text : "";
        const int32_t rc = c.text != nullptr
                               ? adeexec_udf_setopt_str(&cb_, nullptr, fi, "routine", text.data())
                               : adeexec_udf_setopt_int(&cb_, nullptr, fi, "ROUTINE", 0, c.address);
        EXPECT_EQ(rc, c.rc) << text << c.address;
        EXPECT_EQ(at<uint64_t>(block, 16), c.stored) << text << c.address;
    }
    uint64_t routine = 0;
    EXPECT_EQ(adeexec_udf_getopt_int(fi, "routine", &routine), 0);
    EXPECT_EQ(routine, tac);

    // A money routine of the table is reached and answers: 0 + 0 cents.
    std::string name = "mny_add";
    ASSERT_EQ(adeexec_udf_setopt_str(&cb_, nullptr, fi, "routine", name.data()), 0);
    alignas(8) unsigned char sess[32];
    // Cleared so that session init starts with no prior ADF session in slot 1.
    cb_.language_sessions[1] = nullptr;
    ASSERT_EQ(adeexec_sess_init(&cb_, sess, 1, 0, 0), 0);
    // An 8-byte value of type 5 holding zeros, used as the only base that the operands refer to.
    Value a = adu_test::fixed(5, std::string(8, '\0'));
    void *bases[1] = {a->db_data};
    ExprOperand ops[3] = {};
    void *op_ptrs[3] = {&ops[0], &ops[1], &ops[2]};
    // Each operand is 8 bytes of type 5; the fields not set here stay zero from
    // value-initialization.
    for (ExprOperand &o : ops) {
        o.opr_len = 8;
        o.opr_dt = 5;
    }
    cb_.err_block.err_code = 0;
    catch_messages();
    // Runs the instance through language 1's control entry. Success is checked by return code,
    // error code and the result bytes staying zero.
    EXPECT_EQ(adf_udf_control[1].execute(sess, fi, bases, 3, op_ptrs), 0);
    EXPECT_EQ(cb_.err_block.err_code, 0);
    EXPECT_EQ(a.all(), std::string(8, '\0'));
    adeexec_sess_term(&cb_, 1);
}

// ---- the ADF test registrations ----

TEST_F(UdfOptTest, TestRegistrationsAreResolvedFirst)
{
    // adeexec_udf_test must create the language 1 session itself, so the slot starts empty.
    cb_.language_sessions[1] = nullptr;
    ASSERT_EQ(adeexec_udf_test(&cb_, ADEEXEC_LANG_ADF), 0);
    void *sess = cb_.language_sessions[1];
    ASSERT_NE(sess, nullptr);
    struct Case {
        const char *name;
        int16_t type;
        uint64_t routine;
    };
    const Case cases[] = {
        {"concat", 21, address_of(reinterpret_cast<const void *>(&adu_4strconcat))},
        {"TACNOC", 21, address_of(reinterpret_cast<const void *>(&tacnoc))},
        {"tacnoc", 37, address_of(reinterpret_cast<const void *>(&tacnoc))},
    };
    // Lookup ignores case: "TACNOC" with type 21 and "tacnoc" with type 37 both resolve to
    // tacnoc's instance.
    for (const Case &c : cases) {
        int16_t opid = -1;
        const OperationEntry *op = nullptr;
        ASSERT_EQ(adi_opid_lu(&cb_, c.name, &opid, &op), 0) << c.name;
        EXPECT_NE(op->op_next, nullptr) << c.name;  // the session's entry
        ResolveBlock rb{};
        rb.rb_opid = opid;
        rb.rb_numargs = 2;
        rb.rb_dtargs[0] = c.type;
        rb.rb_dtargs[1] = c.type;
        ASSERT_EQ(adi_resolve(&cb_, &rb, 0), 0) << c.name;
        ASSERT_NE(rb.rb_fidesc, nullptr);
        // Registered instances get negative ids, language 1, the argument type as their result
        // type and ADI_TSUM lengths.
        EXPECT_LT(rb.rb_fidesc->fi_id, 0) << c.name;
        EXPECT_EQ(rb.rb_fidesc->fi_lang, 1) << c.name;
        EXPECT_EQ(rb.rb_fidesc->fi_dtresult, c.type) << c.name;
        EXPECT_EQ(rb.rb_fidesc->fi_lenspec.fid_rltype, ADI_TSUM);
        uint64_t routine = 0;
        EXPECT_EQ(adeexec_udf_getopt_int(rb.rb_fidesc, "routine", &routine), 0);
        EXPECT_EQ(routine, c.routine) << c.name;
    }
    // Everything the registrations took goes back.
    std::vector<void *> ops;
    // The session list is walked up to an entry whose op_id is -1 or to its end; the registrations
    // made exactly two entries.
    for (OperationEntry *op = cb_.session_operators; op != nullptr && op->op_id != -1;
         op = op->op_next)
        ops.push_back(op);
    EXPECT_EQ(ops.size(), 2u);
    // Session instance ids count down from -5, so id -5 is index 0, -6 is index 1, and so on down
    // to one above lowest_session_fiid.
    for (int32_t id = -5; id >= cb_.lowest_session_fiid + 1; --id) MEfree(cb_.session_fis[-id - 5]);
    MEfree(cb_.session_fis);
    // The pointers are cleared after freeing so that session termination does not see freed
    // memory.
    cb_.session_fis = nullptr;
    cb_.session_operators = nullptr;
    for (void *op : ops) MEfree(op);
    adeexec_sess_term(&cb_, 1);
    MEfree(sess);
}

// ---- graph dumps ----

class Stream {
public:
    // open_memstream grows data_ as text is written; data_ and size_ are valid only after a flush
    // or close.
    Stream() : file_(open_memstream(&data_, &size_)) {}
    ~Stream()
    {
        // fclose writes the final buffer address into data_, so it must run before the free.
        if (file_ != nullptr) fclose(file_);
        std::free(data_);
    }
    FILE *file() { return file_; }
    std::string text()
    {
        // Without the flush, data_ and size_ may not yet show the latest writes.
        fflush(file_);
        return std::string(data_, size_);
    }

private:
    char *data_ = nullptr;
    size_t size_ = 0;
    FILE *file_;
};

TEST_F(UdfOptTest, DotEmitEscapesTheRecordSyntax)
{
    const struct {
        std::string text;
        int32_t length;
        const char *out;
    } cases[] = {
        {"a b|c  ", 7, "a\\ b\\|c"},
        {"<{\"x\"}>", 7, "\\<\\{\\\"x\\\"\\}\\>"},
        {"a\\b", 3, "a\\\\\\\\b"},
        {std::string("t\tu\xe9", 4), 4, "t\\\\011u\\\\351"},
        {std::string("ab\0cd", 5), 5, "ab"},
        {"abcdef", 3, "abc"},
        {"   ", 3, ""},
    };
    // Record metacharacters get a backslash, and a backslash becomes four. Tab and byte 0xe9
    // become two backslashes and three octal digits (011, 351). Trailing blanks are dropped,
    // output stops at a NUL, and the length limits the input ("abcdef" with 3 gives "abc").
    for (const auto &c : cases) {
        Stream s;
        adeexec_dot_emit(s.file(), c.text.data(), c.length);
        EXPECT_EQ(s.text(), c.out) << c.text;
    }
}

TEST_F(UdfOptTest, DotOfBuiltinDescriptors)
{
    FunctionInstanceDescriptor fi{};
    fi.fi_id = 42;
    fi.fi_cmplmnt = -1;
    fi.fi_flags = 0x1A;
    fi.fi_type = 4;
    fi.fi_opid = 7;
    fi.fi_npreinst = -2001;
    fi.fi_dtresult = 21;
    Stream none;
    // Fields in order: id and complement, flags as 8 hex digits with type, opid with npreinst,
    // then n argument count and r result type. With no arguments, no argument-type group is
    // written.
    adeexec_fi_dot1(none.file(), &fi);
    EXPECT_EQ(none.text(), "|{42|C-1}|{0000001A|4}|{-|7|-2001}|{n0|r21}");
    fi.fi_numargs = 7;  // only five argument types are kept
    for (int k = 0; k < ADI_MAX_ARGS_STORED; ++k) fi.fi_dtarg[k] = static_cast<int16_t>(30 + k);
    Stream seven;
    adeexec_fi_dot1(seven.file(), &fi);
    EXPECT_EQ(seven.text(),
              "|{42|C-1}|{0000001A|4}|{-|7|-2001}|{n7|r21}|{{30}|{31}|{32}|{33}|{34}}");
}

TEST_F(UdfOptTest, DotOfUserDefinedInstances)
{
    // An ADF instance with named arguments: the extra bytes after its
    // option block hold "a b" and "x|"; the count covers only "a b\0x".
    std::vector<unsigned char> mem(200, 0);
    ASSERT_EQ(adeexec_udf_init(mem.data(), ADEEXEC_LANG_ADF, 2, 0), 0);
    auto *fi = reinterpret_cast<FunctionInstanceDescriptor *>(mem.data());
    const int16_t types[3] = {21, 21, -30};
    const int16_t precs[3] = {0, 0, 0};
    const int32_t lens[3] = {12, 10, 5};
    std::memcpy(mem.data() + 32, types, 6);
    std::memcpy(mem.data() + 38, precs, 6);
    std::memcpy(mem.data() + 44, lens, 12);
    const char names[] = "a b\0x|";
    // ADF's option block is 40 bytes, so the names start 64 + 40 bytes into the instance.
    std::memcpy(mem.data() + 64 + 40, names, sizeof names);
    const int16_t extra = 5;
    std::memcpy(mem.data() + 22, &extra, 2);
    std::string cat = "cat";
    ASSERT_EQ(adeexec_udf_setopt_str(&cb_, nullptr, fi, "routine", cat.data()), 0);
    Stream s;
    adeexec_udf_fie_dot1(s.file(), fi);
    char routine[40];
    std::snprintf(routine, sizeof routine, "0x%llx",
                  static_cast<unsigned long long>(
                      address_of(reinterpret_cast<const void *>(&adu_4strconcat))));
    // The routine address is printed in hex after the name, so the expected text is built at run
    // time.
    EXPECT_EQ(s.text(), "|{-1|C-1}|{00000000|4|n2}|{ADF|-1|-2001}|{l7|f0,0,5,0|}"
                        "|{{RET|21|12|0}|{a\\ b|21|10|0}|{x|-30|5|0}}|{ 0,0,routine=" +
                            std::string(routine) + "}");

    // A meta-typed argument: its length-prefixed descriptor, then the next
    // argument's name.
    std::vector<unsigned char> meta(200, 0);
    ASSERT_EQ(adeexec_udf_init(meta.data(), ADEEXEC_LANG_SQL, 2, 0), 0);
    const int16_t mtypes[3] = {0, -99, 30};
    const int32_t mlens[3] = {0, 9, 4};
    std::memcpy(meta.data() + 32, mtypes, 6);
    std::memcpy(meta.data() + 44, mlens, 12);
    const unsigned char mextra[] = {3, 0, 'a', 'b', 'c', 'n', 0};
    // SQL's option block is 16 bytes, so the extra bytes start at 64 + 16. They hold a 2-byte
    // length of 3, "abc", then the name "n".
    std::memcpy(meta.data() + 64 + 16, mextra, sizeof mextra);
    const int16_t mcount = sizeof mextra;
    std::memcpy(meta.data() + 22, &mcount, 2);
    Stream ms;
    adeexec_udf_fie_dot1(ms.file(), meta.data());
    const std::string mout = ms.text();
    // The -99 argument's row shows the label and not the descriptor bytes, and the next argument
    // still gets its name "n".
    EXPECT_NE(mout.find("|{{nullable\\ldomain|-99|9|0}|{n|30|4|0}}"), std::string::npos) << mout;

    // ML Model: alternatives decide what is written; an obscured value
    // never is.
    std::vector<unsigned char> ml(400, 0);
    ASSERT_EQ(adeexec_udf_init(ml.data(), ADEEXEC_LANG_MLMODEL, 0, 0), 0);
    std::string type = "genai", url = "u\"1", key = "k", ctype = "AZURE_OAUTH2_CLIENT";
    ASSERT_EQ(adeexec_udf_setopt_str(&cb_, nullptr, ml.data(), "type", type.data()), 0);
    ASSERT_EQ(adeexec_udf_setopt_str(&cb_, nullptr, ml.data(), "url", url.data()), 0);
    ASSERT_EQ(adeexec_udf_setopt_str(&cb_, nullptr, ml.data(), "credential_type", ctype.data()), 0);
    ASSERT_EQ(adeexec_udf_setopt_str(&cb_, nullptr, ml.data(),
                                     std::string("credential\0azure_client_secret", 31).c_str(),
                                     key.data()),
              0);
    Stream m;
    adeexec_udf_fie_dot1(m.file(), ml.data());
    const std::string out = m.text();
    // rfind from position 0 checks that the dump starts with this prefix. That prefix holds the
    // flag word, then type and url with their quotes escaped.
    EXPECT_EQ(out.rfind("|{-1|C-1}|{00000000|4|n0}|{ML Model|-1|-2000}|{l0|f0,0,0,0|}"
                        "|{ 0,0,.=Flag:0x4b0}|{ 0,0,type=\\\"genai\\\"}"
                        "|{ 128,320,url=\\\"u\\\"1\\\"}",
                        0),
              0u)
        << out;
    // An obscured member that is set prints only the word obscured; the "|k" check below shows the
    // secret itself never appears.
    EXPECT_NE(out.find("|{ 1072,14,azure_client_secret=\\\"obscured\\\"}"), std::string::npos)
        << out;
    EXPECT_NE(out.find("|{ 1072,14,azure_client_id=}"), std::string::npos) << out;
    EXPECT_EQ(out.find("gcs_email"), std::string::npos) << out;  // not the chosen credential
    EXPECT_EQ(out.find("|k"), std::string::npos) << out;
    // The compound's opening and closing entries appear with "=(" and ")" markers, and members of
    // the unchosen credential types are absent.
    EXPECT_NE(out.find("|{=( 1536,1086,credential="), std::string::npos) << out;
    EXPECT_NE(out.find("|{) 1536,1086,credential=}"), std::string::npos) << out;
    EXPECT_NE(out.find("|{ 0,0,num_container_instances=\\\"obsolete\\\"}"), std::string::npos)
        << out;
}

}  // namespace
