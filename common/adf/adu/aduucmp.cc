// Unicode collation tables: the process-wide cache of tables loaded by
// name from collation files, and the composite lookups that read their
// recomposition directories (Hangul syllables are composed by arithmetic,
// as the directories do not hold them).
//
// A collation file is outside input: the loader reads at most 6 MiB of it,
// checks every record's kind, counts and extent before it reads the
// record, clears the pointer slots and loader flags the file carries, and
// refuses a table whose recomposition directories do not fit their area.
// A refused table leaves nothing behind: no node, no memory, the mutex
// free.

#include <pthread.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "adf.h"
#include "aduhangul.h"
#include "aduucol.h"
#include "cm.h"
#include "me.h"
#include "st.h"

extern "C" {
CollationCacheNode *Adf_ucol_db = nullptr;
pthread_mutex_t Adf_ucoldb_mtx;
int32_t Adf_ucoldb_initd = 0;
}

namespace {

constexpr size_t kEntryBytes = sizeof(UnicodeCollationTable);
constexpr size_t kEntryBlocks = kEntryBytes / CM_COL_BLOCK;  // 3584
constexpr size_t kFileLimit = 6u * 1024 * 1024;
// What 6 MiB of file leaves for the records after the entries and sizes.
constexpr uint64_t kMaxVariable = kFileLimit - kEntryBytes - 16;  // 2,621,424
constexpr size_t kPageBytes = 256 * sizeof(uint16_t);             // 512
constexpr size_t kDirBytes = 256 * sizeof(uint16_t *);            // 2048
constexpr uint64_t kMinRecomp = kPageBytes + kDirBytes;
// A directory per starter and a page per (starter, high byte) is far more
// than any table needs; the area is capped so a file cannot ask for more.
constexpr uint64_t kMaxRecomp = 16u * 1024 * 1024;
constexpr uint32_t kLoaderFlags =
    ADU_UC_CONTRACTION | ADU_UC_EXPANSION | ADU_UC_DECOMPOSITION | ADU_UC_CASEMAP;

std::once_flag g_init_once;

bool cache_ready() { return __atomic_load_n(&Adf_ucoldb_initd, __ATOMIC_ACQUIRE) != 0; }

uint64_t round8(uint64_t n) { return (n + 7) & ~uint64_t{7}; }

int32_t rd_i32(const char *p)
{
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
int16_t rd_i16(const char *p)
{
    int16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
uint16_t rd_u16(const char *p)
{
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void free_node(CollationCacheNode *node)
{
    if (!node) return;
    if (node->vardata) MEfree(node->vardata);
    MEfree(node);
}

// The recomposition area being filled: directories and pages are carved
// from it at multiples of 8.
struct RecompArea {
    char *base;
    uint64_t size;
    uint64_t used;
    uint16_t *empty_page;
    uint16_t **empty_dir;

    void *take(uint64_t bytes)
    {
        const uint64_t at = round8(used);
        if (at > size || bytes > size - at) return nullptr;
        used = at + bytes;
        return base + at;
    }
};

bool setup_recomp(RecompArea &area, UnicodeCollationTable *table)
{
    area.used = 0;
    area.empty_page = static_cast<uint16_t *>(area.take(kPageBytes));
    area.empty_dir = static_cast<uint16_t **>(area.take(kDirBytes));
    if (!area.empty_page || !area.empty_dir) return false;
    for (int i = 0; i < 256; ++i) area.empty_dir[i] = area.empty_page;
    for (auto &e : table->entries) e.uc_recomp = area.empty_dir;
    return true;
}

bool enter_pair(RecompArea &area, UnicodeCharEntry &starter, uint16_t next, uint16_t composite)
{
    if (starter.uc_recomp == area.empty_dir) {
        auto **dir = static_cast<uint16_t **>(area.take(kDirBytes));
        if (!dir) return false;
        for (int i = 0; i < 256; ++i) dir[i] = area.empty_page;
        starter.uc_recomp = dir;
    }
    uint16_t *&page = starter.uc_recomp[next >> 8];
    if (page == area.empty_page) {
        auto *fresh = static_cast<uint16_t *>(area.take(kPageBytes));
        if (!fresh) return false;
        page = fresh;
    }
    page[next & 0xFF] = composite;
    return true;
}

// Walks the records in file order and links them to their entries.
bool link_records(char *vardata, uint64_t varsize, RecompArea &area, UnicodeCollationTable *table)
{
    std::vector<CollationContraction *> tails;  // last contraction per unit
    uint64_t off = 0;
    while (off < varsize) {
        if (varsize - off < 40) return false;  // no record is smaller
        char *rec = vardata + off;
        const int32_t kind = rd_i32(rec);
        uint64_t size;
        switch (kind) {
            case ADU_UCREC_CONTRACTION: {
                const int32_t n = rd_i32(rec + 8);
                if (n < 0) return false;
                size = round8(40 + 2 * uint64_t(n));
                if (size > varsize - off) return false;
                auto *c = reinterpret_cast<CollationContraction *>(rec + 8);
                c->cc_next = nullptr;
                const uint16_t unit = c->cc_units[0];
                UnicodeCharEntry &e = table->entries[unit];
                if (tails.empty()) tails.assign(ADU_UCOL_UNITS, nullptr);
                if (tails[unit])
                    tails[unit]->cc_next = c;
                else
                    e.uc_contraction = c;
                tails[unit] = c;
                e.uc_flags |= ADU_UC_CONTRACTION;
                break;
            }
            case ADU_UCREC_EXPANSION: {
                const int32_t n = rd_i32(rec + 8);
                if (n < 0) return false;
                size = 40 + 40 * uint64_t(n);
                if (size > varsize - off) return false;
                UnicodeCharEntry &e = table->entries[rd_u16(rec + 12)];
                e.uc_expansion = reinterpret_cast<CollationExpansion *>(rec + 8);
                e.uc_flags |= ADU_UC_EXPANSION;
                break;
            }
            case ADU_UCREC_DECOMPOSITION: {
                const int32_t n = rd_i32(rec + 8);
                if (n < 0) return false;
                size = round8(40 + 2 * uint64_t(n));
                if (size > varsize - off) return false;
                auto *d = reinterpret_cast<CollationDecomposition *>(rec + 8);
                UnicodeCharEntry &e = table->entries[d->cd_composite];
                e.uc_decomposition = d;
                e.uc_flags |= ADU_UC_DECOMPOSITION;
                // Only a decomposition into two units is a pair; the reserved
                // word marks a composite that is never composed back.
                if (n == 2 && rd_i32(rec + 4) == 0 &&
                    !enter_pair(area, table->entries[d->cd_units[0]], d->cd_units[1],
                                d->cd_composite))
                    return false;
                break;
            }
            case ADU_UCREC_CASEMAP: {
                const int16_t lower = rd_i16(rec + 8), title = rd_i16(rec + 10),
                              upper = rd_i16(rec + 12);
                if (lower < 0 || title < 0 || upper < 0) return false;
                size = round8(38 + 2 * (uint64_t(lower) + uint64_t(title) + uint64_t(upper)));
                if (size > varsize - off) return false;
                UnicodeCharEntry &e = table->entries[rd_u16(rec + 14)];
                e.uc_casemap = reinterpret_cast<CaseMappingData *>(rec + 8);
                e.uc_flags |= ADU_UC_CASEMAP;
                break;
            }
            default: return false;
        }
        off += size;
    }
    return off == varsize;
}

// Reads the file into node; false when it is no complete table.
bool read_table(CM_COL_FILE *file, CollationCacheNode *node, char *block)
{
    char *entries = reinterpret_cast<char *>(&node->table);
    for (size_t i = 0; i < kEntryBlocks; ++i) {
        if (CMread_col(block, file) != OK) return false;
        std::memcpy(entries + i * CM_COL_BLOCK, block, CM_COL_BLOCK);
    }
    // Pointers are the loader's, and so are the flags it derives from the
    // records: whatever the file holds there is dropped.
    for (auto &e : node->table.entries) {
        e.uc_contraction = nullptr;
        e.uc_expansion = nullptr;
        e.uc_decomposition = nullptr;
        e.uc_casemap = nullptr;
        e.uc_recomp = nullptr;
        e.uc_flags &= ~kLoaderFlags;
    }
    if (CMread_col(block, file) != OK) return false;
    uint64_t varsize, recsize;
    std::memcpy(&varsize, block, 8);
    std::memcpy(&recsize, block + 8, 8);
    if (varsize == 0) {
        // No records: the table gets its own empty page and directory.
        recsize = kMinRecomp;
    } else if (varsize > kMaxVariable || varsize % 8 != 0 || recsize < kMinRecomp ||
               recsize > kMaxRecomp) {
        return false;
    }
    STATUS st = OK;
    node->vardata = static_cast<char *>(QXMEreqmem(0, varsize + recsize, 1, &st));
    if (!node->vardata || st != OK) return false;
    uint64_t have = varsize < CM_COL_BLOCK - 16 ? varsize : CM_COL_BLOCK - 16;
    std::memcpy(node->vardata, block + 16, have);
    while (have < varsize) {
        if (CMread_col(block, file) != OK) return false;
        const uint64_t n = varsize - have < CM_COL_BLOCK ? varsize - have : CM_COL_BLOCK;
        std::memcpy(node->vardata + have, block, n);
        have += n;
    }
    RecompArea area{node->vardata + varsize, recsize, 0, nullptr, nullptr};
    if (!setup_recomp(area, &node->table)) return false;
    return link_records(node->vardata, varsize, area, &node->table);
}

}  // namespace

extern "C" {

int32_t adu_col_init(void)
{
    std::call_once(g_init_once, [] {
        pthread_mutex_init(&Adf_ucoldb_mtx, nullptr);
        __atomic_store_n(&Adf_ucoldb_initd, 1, __ATOMIC_RELEASE);
    });
    return 0;
}

int32_t aduucolinit(const char *name, UnicodeCollationTable **table, void *handle)
{
    if (!cache_ready()) adu_col_init();
    char buf[ADU_UCOL_NAME_MAX + 1] = {};
    if (name) std::strncpy(buf, name, ADU_UCOL_NAME_MAX);
    reinterpret_cast<ST_TRIM_FUNC>(ST_fvp[ST_SLOT_TRIM])(buf);

    if (int rc = pthread_mutex_lock(&Adf_ucoldb_mtx)) return rc;
    for (CollationCacheNode *n = Adf_ucol_db; n; n = n->next) {
        if (std::strcmp(n->name, buf) == 0) {
            ++n->refcount;
            *table = &n->table;
            pthread_mutex_unlock(&Adf_ucoldb_mtx);
            return 0;
        }
    }
    *table = nullptr;
    if (buf[0] == '\0') {
        pthread_mutex_unlock(&Adf_ucoldb_mtx);
        return 0;
    }

    CM_COL_FILE own;
    CM_COL_FILE *file = handle ? static_cast<CM_COL_FILE *>(handle) : &own;
    if (CMopen_col(buf, file, 0) != OK && (!CMischarset_utf8() || CMopen_col(buf, file, 2) != OK)) {
        pthread_mutex_unlock(&Adf_ucoldb_mtx);
        return 1;
    }
    STATUS st = OK;
    auto *node =
        static_cast<CollationCacheNode *>(QXMEreqmem(0, sizeof(CollationCacheNode), 1, &st));
    char *block = node ? static_cast<char *>(QXMEreqmem(0, CM_COL_BLOCK, 1, &st)) : nullptr;
    bool ok = false;
    if (node && block) {
        node->refcount = 2;
        std::memcpy(node->name, buf, sizeof buf);
        ok = read_table(file, node, block);
    }
    CMclose_col(file, 0);
    if (block) MEfree(block);
    if (!ok) {
        free_node(node);
        pthread_mutex_unlock(&Adf_ucoldb_mtx);
        return 1;
    }
    node->next = Adf_ucol_db;
    Adf_ucol_db = node;
    *table = &node->table;
    pthread_mutex_unlock(&Adf_ucoldb_mtx);
    return 0;
}

int32_t aduucolterm(UnicodeCollationTable **table)
{
    if (!cache_ready() || !table || !*table) return 0;
    if (int rc = pthread_mutex_lock(&Adf_ucoldb_mtx)) return rc;
    for (CollationCacheNode **link = &Adf_ucol_db; *link; link = &(*link)->next) {
        CollationCacheNode *n = *link;
        if (&n->table != *table) continue;
        if (--n->refcount <= 0) {
            *link = n->next;
            free_node(n);
        }
        break;
    }
    pthread_mutex_unlock(&Adf_ucoldb_mtx);
    return 0;
}

uint16_t adu_get_recomb(const UnicodeCollationTable *table, uint16_t starter, uint16_t next)
{
    const uint16_t c = table->entries[starter].uc_recomp[next >> 8][next & 0xFF];
    if (c || !aduhangul::may_follow(next)) return c;
    return static_cast<uint16_t>(aduhangul::compose(starter, next));
}

// Units are read by byte copy: a value may lie at an odd address.
uint16_t adu_get_1_nfc(const UnicodeCollationTable *table, const uint16_t **cursor,
                       const uint16_t *end)
{
    const uint16_t *p = *cursor;
    if (p >= end) return 0;
    uint16_t unit;
    std::memcpy(&unit, p++, 2);
    while (p < end) {
        uint16_t next;
        std::memcpy(&next, p, 2);
        const uint16_t c = adu_get_recomb(table, unit, next);
        if (!c) break;
        unit = c;
        ++p;
    }
    *cursor = p;
    return unit;
}

int32_t adu_map_conv_normc(const UnicodeCollationTable *table, uint16_t starter,
                           const uint16_t *units, int32_t count, uint16_t *out, int32_t *out_count)
{
    int32_t i = 0;
    uint16_t unit = starter;
    while (i < count) {
        const uint16_t c = adu_get_recomb(table, unit, units[i]);
        if (!c) break;
        unit = c;
        ++i;
    }
    out[0] = unit;
    for (int32_t k = i; k < count; ++k) out[1 + k - i] = units[k];
    *out_count = 1 + (count > i ? count - i : 0);
    return 0;
}

}  // extern "C"
