// The function-language framework: the language table, the life-cycle
// calls forwarded to each language's hooks, user-defined instances,
// language names, the default datatype mapping, library loading and the
// per-session allocator.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "adeexec.h"
#include "cm.h"
#include "dl.h"
#include "pm.h"
#include "st.h"
#include "tr.h"

namespace {

constexpr int32_t kInternal = 0x29998;
constexpr char kUnit[] = "common/adf/ade/adeexecudf";

// Accepts only indexes inside the control table; entry_of and session_of rely on it, so an
// out-of-range language gets null instead of reading past either array.
bool language_ok(int32_t language) { return language >= 0 && language < ADF_LANGUAGE_COUNT; }

const LanguageControlEntry *entry_of(int32_t language)
{
    return language_ok(language) ? &adf_udf_control[language] : nullptr;
}

void *session_of(AdfControlBlock *cb, int32_t language)
{
    return cb != nullptr && language_ok(language) ? cb->language_sessions[language] : nullptr;
}

// ---- the configured language list ----

bool blank(char c) { return c == ' ' || c == '\t'; }

// Checks the length first, so a prefix such as "sq" cannot match "sql" even if the comparison
// would stop at the shorter text.
bool item_is(const char *item, int32_t length, const char *word)
{
    const int32_t n = static_cast<int32_t>(std::strlen(word));
    return length == n && STcompare(item, length, word, n, 1) == 0;
}

// Splits the configured value on ',' or ':', trims spaces and tabs from each item, and only
// reports items it does not know; nothing is refused or changed. "hang" is accepted only at
// rundown, and an empty item such as the middle of "sql,,adf" has length 0 and is reported as bad.
void check_language_list(bool rundown)
{
    const char *value = nullptr;
    if (PMgetTS("qx.$.config.udf_languages", &value) != OK || value == nullptr) return;
    const char *p = value;
    for (;;) {
        const char *end = p;
        while (*end != '\0' && *end != ',' && *end != ':') ++end;
        const char *a = p;
        const char *b = end;
        while (a < b && blank(*a)) ++a;
        while (b > a && blank(b[-1])) --b;
        const int32_t length = static_cast<int32_t>(b - a);
        const bool good = item_is(a, length, "none") || item_is(a, length, "adf") ||
                          item_is(a, length, "sql") || (rundown && item_is(a, length, "hang"));
        if (!good) TRdisplay("udf_languages has bad language: %.#s\n", length, a);
        // The separator scan stopped on the terminator, so this was the last item; otherwise the
        // next item starts just past the separator.
        if (*end == '\0') break;
        p = end + 1;
    }
}

// ---- instance fields (read and written at their byte offsets) ----

template <typename T> T get_at(const void *base, size_t offset)
{
    // Copying through memcpy reads a field at any byte offset without alignment or aliasing
    // problems; put_at writes the same way.
    T v;
    std::memcpy(&v, static_cast<const char *>(base) + offset, sizeof v);
    return v;
}

template <typename T> void put_at(void *base, size_t offset, T v)
{
    std::memcpy(static_cast<char *>(base) + offset, &v, sizeof v);
}

// ---- the allocator ----

struct FreeBlock {
    // Must equal ADEEXEC_FREE_MARK; block_sound rejects any block whose mark, size or 32-byte
    // multiple is off.
    uint64_t mark;
    FreeBlock *next;
    uint64_t size;
};

bool block_sound(const FreeBlock *b)
{
    return b->mark == ADEEXEC_FREE_MARK && b->size != 0 && b->size % 32 == 0;
}

FreeBlock **list_head(void *pool)
{
    // The pool keeps the control block pointer at offset 0 (read by adeexec_udf_alloc) and the
    // free-list head at offset 8.
    return reinterpret_cast<FreeBlock **>(static_cast<char *>(pool) + 8);
}

// Rounds up to a multiple of 32; 0 when the request is empty or would wrap.
uint64_t rounded(size_t size)
{
    const uint64_t s = size;
    if (s == 0 || s > UINT64_MAX - 31) return 0;
    // Example: 40 gives (40 + 31) & ~31 = 64, and 64 stays 64.
    return (s + 31) & ~uint64_t{31};
}

}  // namespace

extern "C" {

// Only entry 0 is written out; C++ zero-initializes the remaining entries, so their names and
// hooks are null until a language install fills them.
LanguageControlEntry adf_udf_control[ADF_LANGUAGE_COUNT] = {
    {"",      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0,       0,
     1,       4,       2,       1,       0x82,    0,       -1,      -2001,   7},
};

void adeexec_boot(void)
{
    // The languages are installed before the configured list is checked.
    adeexec_udf_opt_boot();
    adf_exec_ADF_install();
    adf_exec_SQL_install();
    adf_exec_MLMODEL_install();
    check_language_list(false);
    TRdisplay("adeexec_boot: udf setup complete\n");
}

void adeexec_term(void)
{
    check_language_list(true);
    TRdisplay("adeexec_term: udf rundown complete\n");
}

int32_t adeexec_lang_init(int32_t language, void *arg1, void *arg2)
{
    const LanguageControlEntry *e = entry_of(language);
    return e != nullptr && e->lang_startup != nullptr ? e->lang_startup(arg1, arg2) : 0;
}

int32_t adeexec_lang_term(int32_t language, void *arg1, void *arg2)
{
    const LanguageControlEntry *e = entry_of(language);
    return e != nullptr && e->lang_shutdown != nullptr ? e->lang_shutdown(arg1, arg2) : 0;
}

int32_t adeexec_sess_sz(int32_t language)
{
    const LanguageControlEntry *e = entry_of(language);
    // A language never gets a session block smaller than ADEEXEC_SESS_MIN, even if its own size is
    // zero or unset.
    return e != nullptr && e->sess_size > ADEEXEC_SESS_MIN ? e->sess_size : ADEEXEC_SESS_MIN;
}

int32_t adeexec_udf_sz(int32_t language)
{
    const LanguageControlEntry *e = entry_of(language);
    return e != nullptr && e->private_size > 0 ? e->private_size : 0;
}

int32_t adeexec_sess_init(AdfControlBlock *cb, void *block, int32_t language, uint64_t word3,
                          uint64_t word4)
{
    if (!language_ok(language))
        return aduErrorFcn(cb, kInternal, kUnit, __LINE__, 2, 0, "adeexec_sess_init language");
    if (cb == nullptr || block == nullptr)
        return aduErrorFcn(cb, kInternal, kUnit, __LINE__, 2, 0, "adeexec_sess_init block");
    // A language that already has a session keeps it; the new block is left untouched and 0 is
    // returned.
    if (cb->language_sessions[language] != nullptr) return 0;
    std::memset(block, 0, static_cast<size_t>(adeexec_sess_sz(language)));
    // The block is registered in the control block before sess_start runs, so the hook can already
    // reach it through cb.
    cb->language_sessions[language] = block;
    put_at<uint64_t>(block, 16, word3);
    put_at<uint64_t>(block, 24, word4);
    const LanguageControlEntry *e = entry_of(language);
    return e->sess_start != nullptr ? e->sess_start(block, cb) : 0;
}

void adeexec_sess_term(AdfControlBlock *cb, int32_t language)
{
    void *block = session_of(cb, language);
    if (block == nullptr) return;
    const LanguageControlEntry *e = entry_of(language);
    // The hook's result is ignored and the slot is cleared either way.
    if (e->sess_end != nullptr) (void)e->sess_end(block, cb);
    cb->language_sessions[language] = nullptr;
}

int32_t adeexec_fi_sz(const void *descriptor)
{
    if (descriptor == nullptr) return 0;
    const int16_t id = get_at<int16_t>(descriptor, 0);
    // A negative first field marks an instance laid out by adeexec_udf_init, which writes -1
    // there; its size is derived from the same offsets that function fills.
    if (id < 0) {
        const int32_t args = get_at<int16_t>(descriptor, 30);
        const int32_t code = get_at<int32_t>(descriptor, 12);
        const int32_t columns = code == ADI_ROW_RESULT ? get_at<int16_t>(descriptor, 20) : 0;
        const int32_t extra = get_at<int16_t>(descriptor, ADEEXEC_FI_EXTRA_OFF);
        // One slot plus each argument and result column; negative counts add nothing. Example: 2
        // args, no row result gives n = 3.
        const int32_t n = 1 + (args > 0 ? args : 0) + (columns > 0 ? columns : 0);
        return ADEEXEC_FI_HEAD(n) + adeexec_udf_sz(get_at<uint8_t>(descriptor, 9)) +
               (extra > 0 ? extra : 0);
    }
    const auto at = reinterpret_cast<uintptr_t>(descriptor);
    const auto first = reinterpret_cast<uintptr_t>(&Adi_fis[0]);
    const auto last = reinterpret_cast<uintptr_t>(&Adi_fis[Adi_fis_size]);
    // Descriptors inside the static Adi_fis table report size 0.
    if (at >= first && at < last) return 0;
    return 44;
}

void adeexec_op_init(const char *name, OperationEntry *op, int32_t language)
{
    if (op == nullptr) return;
    const LanguageControlEntry *e = entry_of(language);
    // An unknown language falls back to entry 0's defaults, so op is always filled.
    if (e == nullptr) e = &adf_udf_control[0];
    op->op_name = name;
    op->op_id = -1;
    op->op_use = static_cast<uint8_t>(e->op_use);
    op->op_type = static_cast<uint8_t>(e->op_kind);
    op->op_qlangs = e->op_qlangs;
    op->op_systems = e->op_systems;
    op->op_flags = e->op_flags;
}

int32_t adeexec_udf_init(void *instance, int32_t language, int32_t args, int32_t columns)
{
    // Counts are stored as 16-bit fields at offsets 30 and 20, hence the 32767 limit; with no
    // control block available the error code is returned rather than recorded.
    if (instance == nullptr || args < 0 || columns < 0 || args > 32767 || columns > 32767)
        return kInternal;
    const LanguageControlEntry *e = entry_of(language);
    if (e == nullptr) e = &adf_udf_control[0];
    const int32_t n = 1 + args + columns;
    // Clears the header for n slots plus the language's private area, the same total adeexec_fi_sz
    // computes without the extra count.
    std::memset(instance, 0,
                static_cast<size_t>(ADEEXEC_FI_HEAD(n)) +
                    static_cast<size_t>(adeexec_udf_sz(language)));
    put_at<int16_t>(instance, 0, -1);
    put_at<int16_t>(instance, 2, -1);
    put_at<int32_t>(instance, 4, e->fi_flags);
    put_at<uint8_t>(instance, 8, static_cast<uint8_t>(e->op_kind));
    put_at<uint8_t>(instance, 9, static_cast<uint8_t>(language));
    put_at<int16_t>(instance, 10, -1);
    put_at<int32_t>(instance, 12, e->length_code);
    if (e->length_code == ADI_ROW_RESULT)
        put_at<int16_t>(instance, 20, static_cast<int16_t>(columns));
    put_at<int16_t>(instance, 28, e->null_rule);
    put_at<int16_t>(instance, 30, static_cast<int16_t>(args));
    // When the language was out of range and entry 0 was used, no setup hook runs.
    return language_ok(language) && e->inst_setup != nullptr ? e->inst_setup(instance) : 0;
}

static bool defined_through_language(const OperationEntry *op)
{
    return op != nullptr && (op->op_flags & 0x80) != 0;
}

static int32_t instance_language(const void *instance)
{
    return instance != nullptr ? get_at<uint8_t>(instance, 9) : -1;
}

int32_t adeexec_udf_compile(AdfControlBlock *cb, OperationEntry *op, void *instance, void *word1,
                            void *word2)
{
    const int32_t language = instance_language(instance);
    const LanguageControlEntry *e = entry_of(language);
    // Only operations whose flags carry bit 0x80 reach the compile hook; any other call returns 0
    // without calling a hook.
    if (!defined_through_language(op) || e == nullptr || e->compile == nullptr) return 0;
    return e->compile(session_of(cb, language), op, instance, word1, word2, language);
}

int32_t adeexec_udf_postreg(AdfControlBlock *cb, void *word, void *instance, void *word1,
                            void *word2)
{
    const int32_t language = instance_language(instance);
    const LanguageControlEntry *e = entry_of(language);
    // Unlike compile, create and drop, the post-registration hook runs without the 0x80 flag
    // check.
    if (e == nullptr || e->postreg == nullptr) return 0;
    return e->postreg(session_of(cb, language), word, instance, word1, word2, language);
}

int32_t adeexec_udf_crfn(AdfControlBlock *cb, OperationEntry *op, FunctionInstanceDescriptor *fi)
{
    const int32_t language = instance_language(fi);
    const LanguageControlEntry *e = entry_of(language);
    if (!defined_through_language(op) || e == nullptr || e->create_fn == nullptr) return 0;
    return e->create_fn(session_of(cb, language), op, fi, language);
}

int32_t adeexec_udf_drfn(AdfControlBlock *cb, OperationEntry *op, FunctionInstanceDescriptor *fi)
{
    const int32_t language = instance_language(fi);
    const LanguageControlEntry *e = entry_of(language);
    if (!defined_through_language(op) || e == nullptr || e->drop_fn == nullptr) return 0;
    return e->drop_fn(session_of(cb, language), op, fi, language);
}

int32_t adeexec_udf_language(const char *name)
{
    if (name == nullptr) name = "";
    const auto *p = reinterpret_cast<const u_char *>(name);
    const bool utf8 = CMischarset_utf8() != 0;
    // Measures the leading run of characters whose attribute bits 0x07 are set; in UTF-8 a
    // multibyte character is measured by its property instead, and one cut short by the terminator
    // ends the run.
    while (*p != 0) {
        if (*p < 0x80 || !utf8) {
            if ((CM_AttrTab[*p] & 0x07) == 0) break;
            ++p;
            continue;
        }
        int32_t len = CMbytecnt(p);
        int32_t have = 0;
        while (have < len && p[have] != 0) ++have;
        if (have < len || (cmu_getutf8property(p, len) & 0x07) == 0) break;
        p += len;
    }
    const int32_t run = static_cast<int32_t>(reinterpret_cast<const char *>(p) - name);
    // Searching from the last entry down means a later language wins when two share a name; either
    // the full or short name matches, but only if its length equals the run.
    for (int32_t language = ADF_LANGUAGE_COUNT - 1; language >= 0; --language) {
        const LanguageControlEntry &e = adf_udf_control[language];
        for (const char *candidate : {e.name, e.short_name}) {
            if (candidate == nullptr) continue;
            const int32_t n = static_cast<int32_t>(std::strlen(candidate));
            if (n == run && STcompare(candidate, n, name, run, 1) == 0) return language;
        }
    }
    return -1;
}

const char *adeexec_udf_language_name(int32_t language)
{
    const LanguageControlEntry *e = entry_of(language);
    // Only language 0 may come back with an empty name; any other empty or null name yields
    // "Unknown".
    if (e == nullptr || e->name == nullptr || (language != 0 && e->name[0] == '\0'))
        return "Unknown";
    return e->name;
}

void adeexec_udf_supported_dt(AdfControlBlock *cb, int32_t language, DataValue *value)
{
    if (value == nullptr) return;
    const LanguageControlEntry *e = entry_of(language);
    if (e != nullptr && e->supported_dt != nullptr) {
        (void)e->supported_dt(cb, value);
        return;
    }
    // A negative type marks a nullable value; the sign and the one length byte for the null
    // indicator are removed here and put back at the end.
    const bool nullable = value->db_datatype < 0;
    if (nullable) {
        value->db_datatype = static_cast<int16_t>(-value->db_datatype);
        value->db_length -= 1;
    }
    switch (value->db_datatype) {
        case 5:
        case 10:
        case 23:
        case 24:
        case 30:
        case 31:
        case 48: value->db_collation = 0; break;
        case 20:
        case 21:
        case 26:
        case 27:
        case 32:
        case 37:
            // With a language entry, arg_collation of -1 keeps the value's existing collation.
            if (e == nullptr)
                value->db_collation = 0;
            else if (e->arg_collation != -1)
                value->db_collation = static_cast<int16_t>(e->arg_collation);
            break;
        case 47: value->db_collation = 7; break;
        default:
            // For any language but 0 an unlisted type is marked unsupported by type 0 and the
            // nullable form is not restored.
            if (language != 0) {
                value->db_datatype = 0;
                return;
            }
            value->db_collation = 0;
            break;
    }
    if (nullable) {
        value->db_datatype = static_cast<int16_t>(-value->db_datatype);
        value->db_length += 1;
    }
}

int32_t adeexec_init_udflib(const char *name, void *loader_word, char *path)
{
    // Clearing the path first means a refused name leaves the caller an empty path.
    if (path != nullptr) path[0] = '\0';
    const char *why = nullptr;
    size_t n = 0;
    if (name == nullptr || name[0] == '\0') {
        why = "empty name";
    } else {
        const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
        const auto digit = [](char c) { return c >= '0' && c <= '9'; };
        if (!letter(name[0])) why = "name does not start with a letter";
        for (n = 0; why == nullptr && name[n] != '\0'; ++n) {
            // Rejects a name reaching ADEEXEC_UDFLIB_NAME_MAX characters with more to come; a
            // letter first, then letters, digits and '_' only.
            if (n >= ADEEXEC_UDFLIB_NAME_MAX)
                why = "name longer than 32 characters";
            else if (!letter(name[n]) && !digit(name[n]) && name[n] != '_')
                why = "name holds a character other than a letter, digit or '_'";
        }
    }
    if (why == nullptr && path == nullptr) why = "no path buffer";
    if (why != nullptr) {
        TRdisplay("Refused UDF library name: %s\n", why);
        return E_DL_BAD_NAME;
    }
    // Example: name "geo" loads "libgeo.so".
    std::snprintf(path, ADEEXEC_UDFLIB_NAME_SIZE, "lib%s.so", name);
    TRdisplay("Loading UDF library %s\n", path);
    char errtext[DL_ERRTEXT_LEN] = {};
    PTR handle = nullptr;
    const STATUS status = QXDLload(nullptr, path, loader_word, &handle, errtext);
    if (status != OK) TRdisplay("UDF library %s not loaded: %s\n", path, errtext);
    return static_cast<int32_t>(status);
}

void *adeexec_udf_alloc(void *pool, size_t size)
{
    const uint64_t want = rounded(size);
    if (pool == nullptr || want == 0) return nullptr;
    FreeBlock **link = list_head(pool);
    FreeBlock *best = nullptr;
    bool kept = false;
    // The walk goes through the link pointer so an exact fit can be unlinked in place; a block
    // that fails block_sound cuts the list off there and ends the walk.
    for (FreeBlock *cur = *link; cur != nullptr; cur = *link) {
        if (!block_sound(cur)) {
            *link = nullptr;
            break;
        }
        if (cur->size == want) {
            *link = cur->next;
            return cur;
        }
        // Keeps the smallest larger block, but stops looking once it holds one exactly twice the
        // request.
        if (cur->size > want && !kept && (best == nullptr || cur->size < best->size)) {
            best = cur;
            kept = cur->size == 2 * want;
        }
        link = &cur->next;
    }
    if (best != nullptr) {
        // The request is carved from the tail so the head, with its mark and link, stays in the
        // list. Example: a 192-byte block and a 64-byte request leave 128 bytes free and return
        // the block's address plus 128.
        best->size -= want;
        return reinterpret_cast<char *>(best) + best->size;
    }
    AdfControlBlock *cb = get_at<AdfControlBlock *>(pool, 0);
    // With no fitting free block the memory comes from the host allocator of the control block
    // stored in the pool.
    if (cb == nullptr || cb->host_alloc == nullptr) return nullptr;
    return cb->host_alloc(cb->host_alloc_context, static_cast<size_t>(want));
}

void adeexec_udf_free(void *pool, void *memory, size_t size)
{
    uint64_t have = rounded(size);
    if (pool == nullptr || memory == nullptr || have == 0) return;
    auto *freed = static_cast<char *>(memory);
// The list stays in ascending address order, which lets the walk stop at the first block past the
// freed one and merge with neighbours on either side.
restart:
    FreeBlock **link = list_head(pool);
    FreeBlock *cur = *link;
    while (cur != nullptr) {
        if (!block_sound(cur)) {
            *link = nullptr;
            cur = nullptr;
            break;
        }
        char *start = reinterpret_cast<char *>(cur);
        if (start + cur->size == freed) {
            // The block before absorbs the freed one; place the merged block again.
            *link = cur->next;
            have += cur->size;
            freed = start;
            // Restarting lets the grown block also join the block that follows it, if that block
            // now touches its end.
            goto restart;
        }
        // The freed range ends where this block begins, so the freed range becomes the head of one
        // merged block. Example: 64 bytes at 0x1000 and a 128-byte block at 0x1040 become 192
        // bytes at 0x1000.
        if (freed + have == start) {
            auto *merged = reinterpret_cast<FreeBlock *>(freed);
            merged->mark = ADEEXEC_FREE_MARK;
            merged->next = cur->next;
            merged->size = have + cur->size;
            *link = merged;
            return;
        }
        if (start > freed) break;
        link = &cur->next;
        cur = *link;
    }
    // No neighbour touched the range, so it is linked in before the first block at a higher
    // address, or at the end.
    auto *block = reinterpret_cast<FreeBlock *>(freed);
    block->mark = ADEEXEC_FREE_MARK;
    block->next = cur;
    block->size = have;
    *link = block;
}

int32_t adeudf_cancel_callback(AdeCancelCallback *callback, void *a1, void *a2, void *a3, void *a4,
                               void *a5)
{
    // A missing callback or routine counts as 0, as if nothing asked to cancel.
    if (callback == nullptr || callback->routine == nullptr) return 0;
    return callback->routine(callback->context, a1, a2, a3, a4, a5);
}

}  // extern "C"
