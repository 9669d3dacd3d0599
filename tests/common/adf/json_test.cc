// The JSON entries (registered, not available), the set-up of the host's
// sort arrays for JSON aggregation with ORDER BY, and the credential-type
// names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "adfint.h"
#include "adires.h"
#include "adityname.h"
#include "adujson.h"
#include "resolve_fixture.h"

namespace {

using resolve_test::RegistryTest;

// An instance routine converted to the type it is called with.
template <typename F> F as(ADF_ROUTINE routine)
{
    // Passes through a plain function pointer type between the two casts, the usual route for
    // converting one function pointer type to another.
    return reinterpret_cast<F>(reinterpret_cast<void (*)(void)>(routine));
}

TEST(JsonCredentials, NamesToCodes)
{
    struct Case {
        const char *name;
        int32_t code;
    } cases[] = {
        {"aws_simple", 0},
        {"AWS_SESSION", 1},
        {"aws_Token", 2},
        {"GCS_SERVICE_1", 3},
        {"gcs_token", 4},
        {"Azure_OAuth2_Client", 5},
        {"AZURE_SHARED_KEY", 6},
        {"azure_token", 7},
        {"basic", 8},
        {"TOKEN", 9},
        {"OAuth", 10},
        {"INVALID", 11},
        {"unlisted", 11},
        {"", 11},
        {"AWS_SIMPLE ", 11},
        {"AWS", 11},
        {"GCS_SERVICE_12", 11},
    };
    // Names match without regard to case but must match whole. A trailing blank, a prefix or an
    // extra digit gives 11, the same code INVALID maps to.
    for (const Case &c : cases)
        EXPECT_EQ(adu_credential_type_from_string(c.name), c.code) << c.name;
}

TEST(JsonCredentials, CodesToNames)
{
    const char *const names[] = {"AWS_SIMPLE",
                                 "AWS_SESSION",
                                 "AWS_TOKEN",
                                 "GCS_SERVICE_1",
                                 "GCS_TOKEN",
                                 "AZURE_OAUTH2_CLIENT",
                                 "AZURE_SHARED_KEY",
                                 "AZURE_TOKEN",
                                 "BASIC",
                                 "TOKEN",
                                 "OAUTH",
                                 "INVALID"};
    // Each code from 0 to 11 gives its upper-case name, and that name maps back to the same code.
    for (int32_t code = 0; code < 12; ++code) {
        const char *name = nullptr;
        EXPECT_EQ(adu_credential_string_from_type(code, &name), STATUS_OK);
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(name, names[code]);
        EXPECT_EQ(adu_credential_type_from_string(name), code);
    }
    // Codes outside 0 to 11 give a warning. The name starts as "x" so the check shows it was
    // overwritten with the empty string.
    for (int32_t code : {12, -1, 1 << 30}) {
        const char *name = "x";
        EXPECT_EQ(adu_credential_string_from_type(code, &name), STATUS_WARN) << code;
        EXPECT_STREQ(name, "") << code;
    }
}

class JsonFns : public RegistryTest {
protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        // Points the error block at msg_, so a refused call leaves its message text where
        // message() reads it.
        sql_.err_block.msg_buffer = msg_;
        sql_.err_block.msg_buffer_length = sizeof msg_;
    }
    std::string message() const
    {
        // Only msg_length bytes count; the buffer is not read as a terminated string.
        return std::string(msg_, static_cast<size_t>(sql_.err_block.msg_length));
    }
    char msg_[256] = {};
};

// Each JSON function resolves to its instance; the routine answers 5 and
// leaves the error block and the result alone.
TEST_F(JsonFns, FunctionsFailWithoutAnErrorCode)
{
    // Function name, argument type codes, and for the aggregate forms the instance id expected.
    struct Case {
        const char *name;
        std::vector<int16_t> args;
        int16_t fi_id = -1;  // the instance expected, where the ids are fixed
    } cases[] = {
        {"json_value", {22, 21, 21, 21, 139}},
        {"json_query", {22, 21, 139}},
        {"is_json", {30, 30}},
        {"is_not_json", {21, 30}},
        {"json_exists", {21, 21, 139}},
        {"not_json_exists", {21, 21, 139}},
        {"json_path_test", {22, 21, 30}},
        {"json_array", {22, 139}},
        {"json_array", {21, 139}},  // varchar reaches the long varchar form
        {"json_object", {22, 139}},
        {"json_arrayagg", {21, 139}, 2361},
        {"json_objectagg", {21, 139}, 2359},
        {"json_arrayagg", {22, 139}, 2341},
        {"json_objectagg", {22, 139}, 2343},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ResolveBlock rb{};
        ASSERT_EQ(adi_opid(&sql_, c.name, &rb.rb_opid), STATUS_OK);
        rb.rb_numargs = static_cast<int16_t>(c.args.size());
        for (size_t i = 0; i < c.args.size(); ++i) rb.rb_dtargs[i] = c.args[i];
        // Resolution picks the instance from the argument types; the json_array case with type 21
        // still has to resolve.
        ASSERT_EQ(adi_resolve(&sql_, &rb, 0), STATUS_OK);
        ASSERT_NE(rb.rb_fidesc, nullptr);
        if (c.fi_id >= 0) {
            EXPECT_EQ(rb.rb_fidesc->fi_id, c.fi_id);
        }
        ADF_ROUTINE routine = nullptr;
        ASSERT_EQ(adi_function(&sql_, rb.rb_fidesc, &routine), STATUS_OK);
        ASSERT_NE(routine, nullptr);
        // Every routine takes the block, at most six operands and the
        // result; none reads them.
        std::vector<DataValue> ops(7);
        unsigned char result[8];
        std::memset(result, 0xEE, sizeof result);
        DataValue r{};
        r.db_data = result;
        r.db_length = sizeof result;
        // The result follows the operands: with two arguments it sits in ops[2], and unused slots
        // stay zeroed.
        ops[c.args.size()] = r;
        // Preset to an unusual value so any write to the error code is caught.
        sql_.err_block.err_code = 0x12345;
        using Seven = int32_t (*)(AdfControlBlock *, DataValue *, DataValue *, DataValue *,
                                  DataValue *, DataValue *, DataValue *);
        // Called with the right arity through the instance's argument count.
        int32_t st = -1;
        // The pointer count must equal the argument count plus one. The cases use only 2, 3 and 5
        // arguments, and FAIL() stops the test on any other count.
        switch (c.args.size()) {
            case 2:
                st = as<int32_t (*)(AdfControlBlock *, DataValue *, DataValue *, DataValue *)>(
                    routine)(&sql_, &ops[0], &ops[1], &ops[2]);
                break;
            case 3:
                st = as<int32_t (*)(AdfControlBlock *, DataValue *, DataValue *, DataValue *,
                                    DataValue *)>(routine)(&sql_, &ops[0], &ops[1], &ops[2],
                                                           &ops[3]);
                break;
            case 5:
                // Five operands plus the result fill the six DataValue parameters of Seven.
                st =
                    as<Seven>(routine)(&sql_, &ops[0], &ops[1], &ops[2], &ops[3], &ops[4], &ops[5]);
                break;
            default: FAIL();
        }
        EXPECT_EQ(st, STATUS_ERROR);
        EXPECT_EQ(sql_.err_block.err_code, 0x12345);
        for (unsigned char b : result) EXPECT_EQ(b, 0xEE);
    }
    sql_.err_block.err_code = 0x12345;
    // The credential lookup fails the same way with null arguments, leaving the error code
    // untouched.
    EXPECT_EQ(adu_json_find_cred(&sql_, nullptr, nullptr), STATUS_ERROR);
    EXPECT_EQ(sql_.err_block.err_code, 0x12345);
}

// The host's chain: a base area, then nodes, each with the offset of the
// next node (-1 ends), its kind, and for a sort node its row count, sort
// value, key list and key count.
class Chain {
public:
    // Node size: node i starts 128 + i*5280 bytes from the base, so node 3 starts at 15968.
    static constexpr size_t kNode = 5280;
    // The base area is 128 bytes, with the segment count at offset 80 and the first node's offset
    // at 12 (-1 with no nodes). Nodes are linked in storage order until relinked.
    explicit Chain(int32_t segments, size_t nodes) : bytes_(128 + nodes * kNode, 0)
    {
        put<int32_t>(80, segments);
        put<int32_t>(12, nodes == 0 ? -1 : 128);
        for (size_t i = 0; i < nodes; ++i)
            link(i, i + 1 < nodes ? static_cast<int32_t>(i + 1) : -1);
    }
    // Node i continues at node next (-1: the end).
    void link(size_t i, int32_t next)
    {
        // Links hold offsets from the base, not node numbers, so linking to node 3 stores 15968.
        put<int32_t>(at(i), next < 0 ? -1 : static_cast<int32_t>(at(static_cast<size_t>(next))));
    }
    // Stores any offset, even one that points nowhere, for the bad-chain cases.
    void raw_link(size_t i, int32_t offset) { put<int32_t>(at(i), offset); }
    void node(size_t i, int16_t kind, int32_t rows = 0, int32_t keys = 0, int32_t value = 0)
    {
        // Kind at +8, row count at +4932, sort value at +4936 and key count at +5272; the key list
        // itself starts at +4952.
        put<int16_t>(at(i) + 8, kind);
        put<int32_t>(at(i) + 4932, rows);
        put<int32_t>(at(i) + 4936, value);
        put<int32_t>(at(i) + 5272, keys);
    }
    void *base() { return bytes_.data(); }
    void *key_list(size_t i) { return bytes_.data() + at(i) + 4952; }

private:
    static size_t at(size_t i) { return 128 + i * kNode; }
    template <typename T> void put(size_t offset, T v)
    {
        std::memcpy(bytes_.data() + offset, &v, sizeof v);
    }
    std::vector<char> bytes_;
};

struct SortArrays {
    // Starts at -7 so the test can see the routine wrote the count.
    int32_t count = -7;
    int32_t *rows = nullptr;
    int32_t *keys = nullptr;
    void **lists = nullptr;
    int32_t *values = nullptr;
    // Frees whatever the routine left in the four pointers; free on a null pointer does nothing.
    ~SortArrays()
    {
        std::free(rows);
        std::free(keys);
        std::free(lists);
        std::free(values);
    }
};

TEST_F(JsonFns, SortArraysFollowTheChain)
{
    Chain chain(3, 5);
    chain.node(0, 139, 5, 2, 41);
    chain.node(1, 7, 8, 8, 8);    // not a sort node
    chain.node(2, 139, 0, 3, 3);  // a sort node without rows
    chain.node(3, 139, 9, 1, 42);
    chain.node(4, 139, 1, 4, 43);
    // Chain order differs from storage order: 0, 3, 1, 2, 4.
    chain.link(0, 3);
    chain.link(3, 1);
    chain.link(1, 2);
    chain.link(2, 4);
    chain.link(4, -1);
    void *base = chain.base();
    SortArrays a;
    ASSERT_EQ(
        adu_json_find_ordersort(&sql_, &base, &a.count, &a.rows, &a.keys, &a.lists, &a.values),
        STATUS_OK);
    // Only nodes of kind 139 with rows are counted, in chain order: 0, 3 and 4. Node 1 has another
    // kind and node 2 has no rows.
    ASSERT_EQ(a.count, 3);
    const int32_t rows[] = {5, 9, 1}, keys[] = {2, 1, 4}, values[] = {41, 42, 43};
    const size_t nodes[] = {0, 3, 4};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(a.rows[i], rows[i]) << i;
        EXPECT_EQ(a.keys[i], keys[i]) << i;
        EXPECT_EQ(a.values[i], values[i]) << i;
        // The key lists are addresses inside the chain's own bytes, not copies.
        EXPECT_EQ(a.lists[i], chain.key_list(nodes[i])) << i;
    }
}

TEST_F(JsonFns, SortArraysRefuseBadChains)
{
    {
        SCOPED_TRACE("no base area");
        void *none = nullptr;
        SortArrays a;
        EXPECT_EQ(
            adu_json_find_ordersort(&sql_, &none, &a.count, &a.rows, &a.keys, &a.lists, &a.values),
            STATUS_ERROR);
        EXPECT_EQ(sql_.err_block.err_code, E_ADF5707_JSON_SORT);
        // Even on failure the count is zeroed and no array is handed back.
        EXPECT_EQ(a.count, 0);
        EXPECT_EQ(a.rows, nullptr);
    }
    struct Case {
        const char *what;
        int32_t segments;
        size_t nodes;
        void (*shape)(Chain &);
        // Code 0 expects success with no sort node; any other code expects that error and a
        // message containing text.
        int32_t code;  // 0: success with no sort node
        const char *text;
    } cases[] = {
        {"segment count 0", 0, 2, [](Chain &c) { c.node(0, 139, 4); }, E_ADF5707_JSON_SORT,
         "Invalid segment count of 0"},
        {"no sort node", 1, 3, [](Chain &c) { c.node(1, 139, 0); }, 0, nullptr},
        {"empty chain", 1, 0, [](Chain &) {}, 0, nullptr},
        {"last node points back to the first", 1, 3,
         [](Chain &c) {
             // A sort node in the middle gives the scan a real node before the last node loops
             // back to the first.
             c.node(1, 139, 4);
             c.link(2, 0);
         },
         E_ADF5707_JSON_SORT, "Invalid sort node chain"},
        {"a node points to itself", 1, 1, [](Chain &c) { c.link(0, 0); }, E_ADF5707_JSON_SORT,
         "Invalid sort node chain"},
        {"a loop behind the first node", 1, 3,
         [](Chain &c) {
             // Node 2 links back to node 1, so the loop only shows after the scan has left node 0.
             c.node(2, 139, 4);
             c.link(2, 1);
         },
         E_ADF5707_JSON_SORT, "Invalid sort node chain"},
        {"a negative offset", 1, 2, [](Chain &c) { c.raw_link(0, -128); }, E_ADF5707_JSON_SORT,
         "Invalid sort node chain"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Chain chain(c.segments, c.nodes);
        c.shape(chain);
        void *base = chain.base();
        SortArrays a;
        sql_.err_block.err_code = 0;
        sql_.err_block.msg_length = 0;
        const int32_t st =
            adu_json_find_ordersort(&sql_, &base, &a.count, &a.rows, &a.keys, &a.lists, &a.values);
        // Every case, failing or not, must leave the count at 0 and all four arrays null.
        EXPECT_EQ(a.count, 0);
        EXPECT_EQ(a.rows, nullptr);
        EXPECT_EQ(a.keys, nullptr);
        EXPECT_EQ(a.lists, nullptr);
        EXPECT_EQ(a.values, nullptr);
        if (c.code == 0) {
            EXPECT_EQ(st, STATUS_OK);
            EXPECT_EQ(sql_.err_block.err_code, 0);
            continue;
        }
        EXPECT_EQ(st, STATUS_ERROR);
        EXPECT_EQ(sql_.err_block.err_code, c.code);
        // The message only has to contain the expected phrase, not equal it.
        EXPECT_NE(message().find(c.text), std::string::npos) << message();
    }
}

}  // namespace
