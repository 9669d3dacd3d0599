// Operator and function-instance lookups: names, records, instance lists,
// descriptors, routines and coercions, with session operators first.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "adf.h"
#include "adires.h"
#include "resolve_fixture.h"

namespace {

using resolve_test::descriptor;
using resolve_test::instance;
using resolve_test::RegistryTest;
using resolve_test::SessionRegistry;

// Adds nothing to RegistryTest; the tests below use its sql_ and quel_ sessions and register
// session operators through SessionRegistry.
class LookupTest : public RegistryTest {};

// Lookup folds case ("LIKE" and "Like" both give 80) and depends on the session language: a name
// known only in the other language gives STATUS_INFO with id -1, while unknown names, prefixes
// ("lik") and extensions ("likes") give STATUS_ERROR.
TEST_F(LookupTest, OpidLookupByNameAndLanguage)
{
    struct Case {
        const char *name;
        int32_t language;
        int32_t status;
        int16_t id;
    } cases[] = {
        {"LIKE", ADF_SQL, STATUS_OK, 80},        {"like", ADF_QUEL, STATUS_INFO, -1},
        {"avgu", ADF_SQL, STATUS_INFO, -1},      {"AvgU", ADF_QUEL, STATUS_OK, 32},
        {"AnsiDate", ADF_SQL, STATUS_OK, 176},   {"=", ADF_QUEL, STATUS_OK, 8},
        {"nosuchop", ADF_SQL, STATUS_ERROR, -1}, {"lik", ADF_SQL, STATUS_ERROR, -1},
        {"likes", ADF_SQL, STATUS_ERROR, -1},
    };
    for (const auto &c : cases) {
        // A fresh session for each case, so an error code left by one case cannot leak into the
        // next check.
        AdfControlBlock cb = resolve_test::make_session(c.language);
        // The id and entry start as non-result values, so the checks prove the lookup writes both
        // on every path: -1 and nullptr when the name is not found.
        int16_t id = 123;
        const OperationEntry *e = reinterpret_cast<const OperationEntry *>(1);
        EXPECT_EQ(adi_opid_lu(&cb, c.name, &id, &e), c.status) << c.name;
        EXPECT_EQ(id, c.id) << c.name;
        // A null entry yields -2, which no case expects, so the check fails without dereferencing
        // it.
        if (c.status == STATUS_OK)
            EXPECT_EQ(e != nullptr ? e->op_id : -2, c.id);
        else
            EXPECT_EQ(e, nullptr);
        // adi_opid_lu reports only through its status and outputs; the error block stays zero even
        // for STATUS_ERROR.
        EXPECT_EQ(cb.err_block.err_code, 0) << "adi_opid_lu records nothing";
    }
    int16_t id = 0;
    // adi_opid, unlike adi_opid_lu, records an error code for an unknown name, and it fails
    // outright where adi_opid_lu returned STATUS_INFO for a name from the other language.
    EXPECT_EQ(adi_opid(&sql_, "nosuchop", &id), STATUS_ERROR);
    EXPECT_EQ(sql_.err_block.err_code, E_ADF2001_OPNAME_TOO_LONG);
    EXPECT_EQ(adi_opid(&quel_, "like", &id), STATUS_ERROR);
    EXPECT_EQ(adi_opid(&sql_, "Like", &id), STATUS_OK);
    EXPECT_EQ(id, 80);
}

// Session operators are searched before built-ins, and name matching folds case beyond ASCII, so
// the upper-case spelling finds -6 while a prefix of the stored name does not.
TEST_F(LookupTest, SessionOperatorsComeFirstWhateverTheLanguage)
{
    SessionRegistry reg(quel_);
    reg.add_operation(-6, "gr\xC3\xB6\xC3\x9F"
                          "e");  // "größe"
    // Id 8 is also the built-in "=", so this entry checks which of the two wins.
    reg.add_operation(8, "session_eq", ADI_COMPARISON);
    int16_t id = 0;
    EXPECT_EQ(adi_opid_lu(&quel_,
                          "GR\xC3\x96\xC3\x9F"
                          "E",
                          &id, nullptr),
              STATUS_OK);
    EXPECT_EQ(id, -6);
    EXPECT_EQ(adi_opid_lu(&quel_, "gr\xC3\xB6\xC3\x9F", &id, nullptr), STATUS_ERROR);
    // A session operator hides the built-in operator of the same id.
    char name[ADI_OPNAME_MAX + 1];
    // Under quel_, which holds the registry, both name lookups return the session name; sql_ still
    // gives the built-in "=".
    EXPECT_EQ(adi_opname(&quel_, 8, name), STATUS_OK);
    EXPECT_STREQ(name, "session_eq");
    EXPECT_STREQ(adi_opname_str(&quel_, 8), "session_eq");
    EXPECT_STREQ(adi_opname_str(&sql_, 8), "=");
}

// Names match when their first 256 characters are equal, case folded: the two 301-character names
// here differ only at position 300, so the lookup still succeeds.
TEST_F(LookupTest, NamesAreEqualAfter256EqualCharacters)
{
    SessionRegistry reg(sql_);
    static const std::string stored = std::string(300, 'a') + "x";
    reg.add_operation(-6, stored.c_str());
    const std::string given = std::string(300, 'A') + "y";
    int16_t id = 0;
    EXPECT_EQ(adi_opid_lu(&sql_, given.c_str(), &id, nullptr), STATUS_OK);
    EXPECT_EQ(id, -6);
}

TEST_F(LookupTest, OpnameOfBuiltinSessionAndUnknownOperators)
{
    char name[ADI_OPNAME_MAX + 1];
    EXPECT_EQ(adi_opname(&sql_, 80, name), STATUS_OK);
    EXPECT_STREQ(name, "like");
    std::strcpy(name, "junk");
    // A failed adi_opname empties the caller's buffer ("junk" becomes "") and records
    // E_ADF2002_BAD_OPID.
    EXPECT_EQ(adi_opname(&sql_, 9999, name), STATUS_ERROR);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(sql_.err_block.err_code, E_ADF2002_BAD_OPID);
    // adi_opname_str never fails; any unknown id, positive or negative, gives the fixed text
    // "UNK-op".
    EXPECT_STREQ(adi_opname_str(&sql_, 9999), "UNK-op");
    EXPECT_STREQ(adi_opname_str(&sql_, -77), "UNK-op");

    const char *p = nullptr;
    EXPECT_EQ(adi_opname_ext(&sql_, 8, &p), STATUS_OK);
    EXPECT_STREQ(p, "=");
    // adi_opname_ext hands back a pointer to the stored name and clears it to nullptr on failure.
    EXPECT_EQ(adi_opname_ext(&sql_, 9999, &p), STATUS_ERROR);
    EXPECT_EQ(p, nullptr);

    // A session name longer than 65 characters: not copied, status 4.
    SessionRegistry reg(sql_);
    static const std::string long_name(70, 'n');
    reg.add_operation(-6, long_name.c_str());
    // Cleared first, so the check below proves the warning records no error code.
    sql_.err_block.err_code = 0;
    std::strcpy(name, "kept");
    // For a name too long for the buffer, adi_opname returns STATUS_WARN and leaves the buffer
    // untouched.
    EXPECT_EQ(adi_opname(&sql_, -6, name), STATUS_WARN);
    EXPECT_STREQ(name, "kept");
    EXPECT_EQ(sql_.err_block.err_code, 0);

    OperatorInfo info;
    // The 0x55 fill means the 65-character result below must have been terminated by adi_op_info
    // itself, since no zero byte is already there.
    std::memset(&info, 0x55, sizeof info);
    EXPECT_EQ(adi_op_info(&sql_, -6, &info), STATUS_WARN);
    EXPECT_EQ(info.opi_id, -6);
    EXPECT_EQ(std::string(info.opi_name), std::string(65, 'n'));
    EXPECT_EQ(sql_.err_block.err_code, 0);
}

TEST_F(LookupTest, OperatorRecords)
{
    OperatorInfo info;
    ASSERT_EQ(adi_op_info(&sql_, 80, &info), STATUS_OK);
    EXPECT_EQ(info.opi_id, 80);
    EXPECT_STREQ(info.opi_name, "like");
    EXPECT_EQ(info.opi_use, ADI_INFIX);
    EXPECT_EQ(info.opi_type, ADI_COMPARISON);
    EXPECT_EQ(info.opi_qlangs, 2);
    EXPECT_EQ(info.opi_flags, 0x82);
    EXPECT_EQ(adi_op_info(&sql_, 9999, &info), STATUS_ERROR);
    // On an unknown id adi_op_info still writes opi_id as -1 before returning STATUS_ERROR.
    EXPECT_EQ(info.opi_id, -1);
    EXPECT_EQ(sql_.err_block.err_code, E_ADF2002_BAD_OPID);

    OperationEntry e{};
    ASSERT_EQ(adi_op_info_ext(&sql_, 235, &e), STATUS_OK);
    EXPECT_STREQ(e.op_name, "nvl2");
    EXPECT_EQ(e.op_flags, 0x2082);
    // adi_op_info_ext copies the whole entry; on failure it clears the copy to id -1 and a null
    // name.
    EXPECT_EQ(adi_op_info_ext(&sql_, 9999, &e), STATUS_ERROR);
    EXPECT_EQ(e.op_id, -1);
    EXPECT_EQ(e.op_name, nullptr);

    const OperationEntry *ro = nullptr;
    ASSERT_EQ(adi_op_info_extRO(&sql_, 3, &ro), STATUS_OK);
    EXPECT_EQ(ro->op_id, 3);
    // adi_op_info_extRO returns a pointer to the stored entry and nullptr on failure, here for id
    // -1 while no session operator exists.
    EXPECT_EQ(adi_op_info_extRO(&sql_, -1, &ro), STATUS_ERROR);
    EXPECT_EQ(ro, nullptr);
}

// adi_fitab sees only the built-in table, while adi_fitab_ext also reports session instances
// through fit_first, chained ahead of the built-ins.
TEST_F(LookupTest, InstanceListsOfBuiltinAndSessionOperators)
{
    FiTabResult fit{};
    ASSERT_EQ(adi_fitab(&sql_, 8, &fit), STATUS_OK);
    ASSERT_GT(fit.fit_cntfi, 0);
    for (int32_t i = 0; i < fit.fit_cntfi; ++i) EXPECT_EQ(fit.fit_builtin[i].fi_opid, 8);
    const FunctionInstanceDescriptor *builtin = fit.fit_builtin;
    const int32_t count = fit.fit_cntfi;
    // adi_fitab on an unknown id reports count 0 and a null table.
    EXPECT_EQ(adi_fitab(&sql_, 9999, &fit), STATUS_ERROR);
    EXPECT_EQ(fit.fit_cntfi, 0);
    EXPECT_EQ(fit.fit_builtin, nullptr);

    // The operation with no instance at all.
    ASSERT_EQ(adi_fitab_ext(&sql_, 394, &fit), STATUS_OK);
    EXPECT_EQ(fit.fit_cntfi, 0);
    EXPECT_EQ(fit.fit_first, nullptr);

    SessionRegistry reg(sql_);
    OperationEntry *eq = reg.add_operation(8, "=", ADI_COMPARISON);
    const FunctionInstanceDescriptor *mine =
        reg.add_instance(eq, descriptor(0, 8, 0, {55, 55}, 38, ADI_COMPARISON));
    OperationEntry *own = reg.add_operation(-6, "own");
    const FunctionInstanceDescriptor *own_fi =
        reg.add_instance(own, descriptor(0, -6, 0, {30}, 30));

    ASSERT_EQ(adi_fitab(&sql_, 8, &fit), STATUS_OK);  // the table alone
    EXPECT_EQ(fit.fit_builtin, builtin);
    ASSERT_EQ(adi_fitab_ext(&sql_, 8, &fit), STATUS_OK);
    EXPECT_EQ(fit.fit_cntfi, count);
    EXPECT_EQ(fit.fit_builtin, builtin);
    EXPECT_EQ(fit.fit_first, mine);
    // The session instance's successor is the start of the built-in table, so walking from
    // fit_first visits the session instances, then all built-ins.
    EXPECT_EQ(adi_session_fi_next(mine), builtin);

    // An operator defined only in the session has no built-in rows: count 0, null table, and
    // fit_first is its own instance.
    ASSERT_EQ(adi_fitab_ext(&sql_, -6, &fit), STATUS_OK);
    EXPECT_EQ(fit.fit_cntfi, 0);
    EXPECT_EQ(fit.fit_builtin, nullptr);
    EXPECT_EQ(fit.fit_first, own_fi);

    // -10 is refused as a bad session id, but -5 and -3 as bad operator ids; a failed
    // adi_fitab_ext sets the count to -1, unlike adi_fitab's 0.
    struct Case {
        int32_t opid;
        int32_t code;
    } unknown[] = {{-10, E_ADF2064_BAD_SESSION_OPID},
                   {-5, E_ADF2002_BAD_OPID},
                   {-3, E_ADF2002_BAD_OPID},
                   {9999, E_ADF2002_BAD_OPID}};
    for (const auto &c : unknown) {
        EXPECT_EQ(adi_fitab_ext(&sql_, c.opid, &fit), STATUS_ERROR) << c.opid;
        EXPECT_EQ(sql_.err_block.err_code, c.code) << c.opid;
        EXPECT_EQ(fit.fit_cntfi, -1);
        EXPECT_EQ(fit.fit_first, nullptr);
    }
}

TEST_F(LookupTest, DescriptorsByInstanceId)
{
    const FunctionInstanceDescriptor *d = nullptr;
    ASSERT_EQ(adi_fidesc(&sql_, 951, &d), STATUS_OK);
    EXPECT_EQ(d->fi_id, 951);
    EXPECT_EQ(d->fi_opid, 10);  // the last of its six rows
    for (int32_t id : {-4, -5, -1, 576, 2492, 2493, 16383, 32767, -32768}) {
        // Reset before each call so the check proves a failed lookup writes nullptr.
        d = reinterpret_cast<const FunctionInstanceDescriptor *>(1);
        EXPECT_EQ(adi_fidesc(&sql_, id, &d), STATUS_ERROR) << id;
        EXPECT_EQ(d, nullptr) << id;
        EXPECT_EQ(sql_.err_block.err_code, E_ADF2010_BAD_FIID) << id;
    }
    SessionRegistry reg(sql_);
    OperationEntry *own = reg.add_operation(-6, "own");
    const FunctionInstanceDescriptor *first = reg.add_instance(own, descriptor(0, -6, 0, {30}, 30));
    const FunctionInstanceDescriptor *second =
        reg.add_instance(own, descriptor(0, -6, 0, {31}, 31));
    // Session instances are numbered downwards as they are added: the first gets -5, the second
    // -6, and -7 does not exist yet.
    ASSERT_EQ(adi_fidesc(&sql_, -5, &d), STATUS_OK);
    EXPECT_EQ(d, first);
    ASSERT_EQ(adi_fidesc(&sql_, -6, &d), STATUS_OK);
    EXPECT_EQ(d, second);
    EXPECT_EQ(adi_fidesc(&sql_, -7, &d), STATUS_ERROR);
}

TEST_F(LookupTest, RoutinesOfInstances)
{
    ADF_ROUTINE r = nullptr;
    ASSERT_EQ(adi_function(&sql_, instance(213), &r), STATUS_OK);
    EXPECT_NE(r, nullptr);
    // Preset to a non-null value, so the check proves adi_function writes nullptr for an instance
    // that has no routine.
    r = reinterpret_cast<ADF_ROUTINE>(1);
    ASSERT_EQ(adi_function(&sql_, instance(1347), &r), STATUS_OK);
    EXPECT_EQ(r, nullptr);  // performed by the executor
    // The instance id inside the descriptor is checked, so a descriptor built with any of these
    // ids is refused with E_ADF2010_BAD_FIID.
    for (int16_t id : {-1, -5, 576, 2492, 32000}) {
        const auto d = descriptor(id, 8, 0, {30, 30}, 38);
        EXPECT_EQ(adi_function(&sql_, &d, &r), STATUS_ERROR) << id;
        EXPECT_EQ(sql_.err_block.err_code, E_ADF2010_BAD_FIID);
    }
    EXPECT_EQ(adi_function(&sql_, nullptr, &r), STATUS_ERROR);
}

TEST_F(LookupTest, CoercionInstances)
{
    struct Case {
        int32_t from, to;
        int32_t status, code;
        int16_t id;
    } cases[] = {
        {30, 31, STATUS_OK, 0, 213},
        {-30, -31, STATUS_OK, 0, 213},
        {30, 21, STATUS_OK, 0, 1630},
        {21, 21, STATUS_OK, 0, 334},
        {22, 41, STATUS_OK, 0, 1632},
        {30, 30, STATUS_OK, 0, 915},
        {30, 38, STATUS_OK, 0, 2090},
        {55, 37, STATUS_OK, 0, 1913},
        {26, 12, STATUS_OK, 0, 554},
        {14, 41, STATUS_OK, 0, 573},
        {36, 22, STATUS_OK, 0, 584},
        {28, 29, STATUS_OK, 0, 597},
        {38, 31, STATUS_ERROR, E_ADF2009_NOCOERCION, -1},
        {31, 30, STATUS_OK, 0, 921},
        {10, 31, STATUS_OK, 0, 923},
        {9999, 30, STATUS_ERROR, E_ADF2004_BAD_DTID, -1},
        {30, 8100, STATUS_ERROR, E_ADF2004_BAD_DTID, -1},  // no index: never aliased
        {8100, 21, STATUS_ERROR, E_ADF2004_BAD_DTID, -1},
        {30, 0, STATUS_ERROR, E_ADF2004_BAD_DTID, -1},
    };
    for (const auto &c : cases) {
        // On failure id keeps -1, which these checks cannot tell apart from -1 written by the
        // call.
        int16_t id = -1;
        EXPECT_EQ(adi_ficoerce(&sql_, c.from, c.to, &id), c.status) << c.from << "->" << c.to;
        EXPECT_EQ(id, c.id) << c.from << "->" << c.to;
        if (c.status != STATUS_OK) {
            EXPECT_EQ(sql_.err_block.err_code, c.code);
        }
    }
}

TEST_F(LookupTest, CopyCoercionsAndTheirFallback)
{
    int16_t id = -1;
    // A copy-specific coercion exists for 38 to 20, so its id is returned.
    EXPECT_EQ(adi_cpficoerce(&sql_, 38, 20, &id), STATUS_OK);
    EXPECT_EQ(id, 1435);
    EXPECT_EQ(adi_cpficoerce(&sql_, 21, 21, &id), STATUS_OK);  // only a plain coercion
    EXPECT_EQ(id, 334);
    // Without either kind of coercion the copy lookup records E_ADF200A_NOCOPYCOERCION, not the
    // plain E_ADF2009_NOCOERCION.
    EXPECT_EQ(adi_cpficoerce(&sql_, 38, 31, &id), STATUS_ERROR);
    EXPECT_EQ(sql_.err_block.err_code, E_ADF200A_NOCOPYCOERCION);
    EXPECT_EQ(adi_cpficoerce(&sql_, 30, 9999, &id), STATUS_ERROR);
    EXPECT_EQ(sql_.err_block.err_code, E_ADF2004_BAD_DTID);
}

TEST_F(LookupTest, FullCoercionCopiesTheDescriptor)
{
    int16_t id = -1;
    FunctionInstanceDescriptor out{};
    ASSERT_EQ(adi_ficoerce_full(&sql_, 30, 31, &id, &out), STATUS_OK);
    EXPECT_EQ(id, 213);
    // The output is a byte-for-byte copy of instance 213's descriptor.
    EXPECT_EQ(std::memcmp(&out, instance(213), sizeof out), 0);
    // A null id pointer is accepted when only the descriptor is wanted.
    ASSERT_EQ(adi_ficoerce_full(&sql_, 30, 31, nullptr, &out), STATUS_OK);
    EXPECT_EQ(adi_ficoerce_full(&sql_, 38, 31, &id, &out), STATUS_ERROR);
    EXPECT_EQ(sql_.err_block.err_code, E_ADF2009_NOCOERCION);
}

}  // namespace
