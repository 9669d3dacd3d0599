// The JSON entries, the set-up of the host's sort arrays for JSON
// aggregation with ORDER BY, and the credential-type names.
#include "adujson.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "adityname.h"

namespace {

constexpr char kUnit[] = "common/adf/adu/adujson";

// The JSON functions are not available: status 5, no error recorded.
constexpr int32_t kNotAvailable = STATUS_ERROR;

// A credential type's code is its index in this list, so the order fixes the codes that both
// lookups below answer.
const char *const kCredentialNames[] = {
    "AWS_SIMPLE",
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
    "INVALID",
};
constexpr int32_t kCredentialCount = sizeof kCredentialNames / sizeof kCredentialNames[0];

// The host's sort-node chain.
constexpr size_t kSegmentCountAt = 80;
// From the base: the segment count and the first node's offset. From a node: the next node's
// offset at 0, its kind, and the fields copied out below. Node offsets are relative to the base,
// not to the previous node, and -1 ends the chain.
constexpr size_t kFirstNodeAt = 12;
constexpr size_t kNodeKindAt = 8;
constexpr int16_t kSortNodeKind = 139;
constexpr size_t kRowCountAt = 4932;
constexpr size_t kSortValueAt = 4936;
constexpr size_t kKeyListAt = 4952;
constexpr size_t kKeyCountAt = 5272;

// memcpy reads the field at any alignment, since node offsets are arbitrary.
template <typename T> T read_at(const char *p, size_t offset)
{
    T v;
    std::memcpy(&v, p + offset, sizeof v);
    return v;
}

int32_t chain_error(AdfControlBlock *cb, int32_t line, const char *text)
{
    return aduErrorFcn(cb, E_ADF5707_JSON_SORT, kUnit, line, 2, 0, text);
}

// Walks the chain from the base and calls visit(node) for every sort node
// with rows.  Fails on a chain longer than the bound, one that comes back
// to its first node, or a negative offset other than the end mark.
template <typename Visit> int32_t walk(AdfControlBlock *cb, const char *base, Visit visit)
{
    int32_t offset = read_at<int32_t>(base, kFirstNodeAt);
    const int32_t first = offset;
    // steps counts the nodes already visited, so a chain of exactly ADU_JSON_MAX_SORT_NODES nodes
    // passes and one more fails. A loop that does not pass through the first node is caught only
    // by this bound.
    for (int32_t steps = 0; offset != -1; ++steps) {
        if (offset < 0 || steps >= ADU_JSON_MAX_SORT_NODES)
            return chain_error(cb, __LINE__, "Invalid sort node chain");
        const char *node = base + offset;
        // Only nodes of kind 139 with a positive row count are visited. Other nodes are passed
        // over, but their next offsets are still followed.
        if (read_at<int16_t>(node, kNodeKindAt) == kSortNodeKind &&
            read_at<int32_t>(node, kRowCountAt) > 0)
            visit(node);
        offset = read_at<int32_t>(node, 0);
        if (offset == first) return chain_error(cb, __LINE__, "Invalid sort node chain");
    }
    return STATUS_OK;
}

}  // namespace

extern "C" int32_t adu_json_value(AdfControlBlock *, DataValue *, DataValue *, DataValue *,
                                  DataValue *, DataValue *, DataValue *)
{
    return kNotAvailable;
}

extern "C" int32_t adu_json_query(AdfControlBlock *, DataValue *, DataValue *, DataValue *,
                                  DataValue *)
{
    return kNotAvailable;
}

extern "C" int32_t adu_is_json(AdfControlBlock *, DataValue *, DataValue *, int32_t *)
{
    return kNotAvailable;
}

extern "C" int32_t adu_json_exists(AdfControlBlock *, DataValue *, DataValue *, DataValue *,
                                   int32_t *)
{
    return kNotAvailable;
}

extern "C" int32_t adu_json_path_test(AdfControlBlock *, DataValue *, DataValue *, DataValue *,
                                      DataValue *)
{
    return kNotAvailable;
}

extern "C" int32_t adu_json_arrayagg(AdfControlBlock *, DataValue *, DataValue *, DataValue *)
{
    return kNotAvailable;
}

extern "C" int32_t adu_json_objectagg(AdfControlBlock *, DataValue *, DataValue *, DataValue *)
{
    return kNotAvailable;
}

extern "C" int32_t adu_json_array(AdfControlBlock *, DataValue *, DataValue *, DataValue *)
{
    return kNotAvailable;
}

extern "C" int32_t adu_json_object(AdfControlBlock *, DataValue *, DataValue *, DataValue *)
{
    return kNotAvailable;
}

extern "C" int32_t adu_json_find_cred(AdfControlBlock *, DataValue *, DataValue *)
{
    return kNotAvailable;
}

// Finds the sort nodes that have rows and gives the caller four parallel arrays, one entry per
// node in chain order: row counts, key counts, sort values and pointers to each node's key list.
// The chain is walked twice, once to count so the arrays can be sized and once to fill them.
extern "C" int32_t adu_json_find_ordersort(AdfControlBlock *cb, void *const *base, int32_t *count,
                                           int32_t **row_counts, int32_t **key_counts,
                                           void ***key_lists, int32_t **sort_values)
{
    *count = 0;
    *row_counts = nullptr;
    *key_counts = nullptr;
    *key_lists = nullptr;
    *sort_values = nullptr;
    // The outputs are cleared first, so every failure, and a chain with no sort rows, leaves count
    // 0 and null arrays.
    const char *b = base != nullptr ? static_cast<const char *>(*base) : nullptr;
    if (b == nullptr) return chain_error(cb, __LINE__, "Invalid sort node chain");
    // A segment count of 0 is refused before the chain is read.
    if (read_at<int32_t>(b, kSegmentCountAt) == 0)
        return chain_error(cb, __LINE__, "Invalid segment count of 0");

    int32_t n = 0;
    int32_t st = walk(cb, b, [&n](const char *) { ++n; });
    if (st != STATUS_OK) return st;
    // Finding no sort node with rows is a success with nothing reserved.
    if (n == 0) return STATUS_OK;

    const size_t items = static_cast<size_t>(n);
    // Each array is requested only after the one before it succeeded. On failure the message names
    // the first array that failed, and every array obtained so far is released.
    int32_t *rows = static_cast<int32_t *>(std::malloc(items * sizeof(int32_t)));
    int32_t *keys =
        rows != nullptr ? static_cast<int32_t *>(std::malloc(items * sizeof(int32_t))) : nullptr;
    int32_t *values =
        keys != nullptr ? static_cast<int32_t *>(std::malloc(items * sizeof(int32_t))) : nullptr;
    void **lists =
        values != nullptr ? static_cast<void **>(std::malloc(items * sizeof(void *))) : nullptr;
    if (lists == nullptr) {
        const char *what = rows == nullptr     ? "Failed to reserve memory for sort_qenrows"
                           : keys == nullptr   ? "Failed to reserve memory for sort_numkeys"
                           : values == nullptr ? "Failed to reserve memory for sort_shds"
                                               : "Failed to reserve memory for sort_keylist";
        std::free(values);
        std::free(keys);
        std::free(rows);
        return aduErrorFcn(cb, E_ADF2042_MEMORY_ALLOCATION, kUnit, __LINE__, 2, 0, what);
    }

    int32_t i = 0;
    st = walk(cb, b, [&](const char *node) {
        if (i >= n) return;  // the chain changed under us: keep within the arrays
        rows[i] = read_at<int32_t>(node, kRowCountAt);
        keys[i] = read_at<int32_t>(node, kKeyCountAt);
        values[i] = read_at<int32_t>(node, kSortValueAt);
        lists[i] = const_cast<char *>(node + kKeyListAt);
        ++i;
    });
    // If the second walk fails or finds fewer nodes than the first, all four arrays are released.
    // On success they pass to the caller, and the key-list entries point into the nodes
    // themselves.
    if (st != STATUS_OK || i != n) {
        std::free(lists);
        std::free(values);
        std::free(keys);
        std::free(rows);
        return st != STATUS_OK ? st : chain_error(cb, __LINE__, "Invalid sort node chain");
    }
    *count = n;
    *row_counts = rows;
    *key_counts = keys;
    *sort_values = values;
    *key_lists = lists;
    return STATUS_OK;
}

// Matches name against the list without regard to case, so "basic" answers the code of "BASIC". A
// null or unknown name answers ADU_CRED_INVALID.
extern "C" int32_t adu_credential_type_from_string(const char *name)
{
    if (name == nullptr) return ADU_CRED_INVALID;
    for (int32_t code = 0; code < kCredentialCount; ++code)
        if (strcasecmp(name, kCredentialNames[code]) == 0) return code;
    return ADU_CRED_INVALID;
}

extern "C" int32_t adu_credential_string_from_type(int32_t code, const char **name)
{
    // An out-of-range code sets an empty name and answers STATUS_WARN rather than an error.
    if (code < 0 || code >= kCredentialCount) {
        *name = "";
        return STATUS_WARN;
    }
    *name = kCredentialNames[code];
    return STATUS_OK;
}
