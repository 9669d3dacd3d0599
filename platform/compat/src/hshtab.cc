// The keyed entry table: fixed bucket chains, entries allocated one by one.
#include <cstdlib>
#include <cstring>

#include "hsh.h"

namespace {

struct Entry {
    Entry *next;
    Entry *made_before;  // every entry of the table, newest first
    uint32_t hash;
    int32_t key_length;
    bool own;  // allocated alone, not from the table's area
    // followed by the entry's own bytes (aligned for any data)
    alignas(16) unsigned char bytes[1];
};

constexpr size_t kHeader = offsetof(Entry, bytes);
constexpr size_t kArea = 2048;

}  // namespace

struct alignas(16) HSH_TABLE {
    Entry **chains;
    Entry *newest;
    int32_t buckets;
    int32_t key_offset;
    int32_t entry_size;
    int32_t max_entries;
    int32_t count;
    // Entries are first carved from this area (allocated with the table),
    // then allocated one by one.
    unsigned char *area;
    size_t area_left;
};

extern "C" {

HSH_TABLE *HSH_New(int32_t buckets, int32_t key_offset, int32_t entry_size, int32_t,
                   int32_t max_entries, const char *, int32_t)
{
    if (buckets < 1 || key_offset < 0 || entry_size < key_offset || max_entries < 0) return nullptr;
    // The table, its chain heads and a first area for entries in one block.
    const size_t heads = (static_cast<size_t>(buckets) * sizeof(Entry *) + alignof(Entry) - 1) &
                         ~(alignof(Entry) - 1);
    HSH_TABLE *t = static_cast<HSH_TABLE *>(std::malloc(sizeof(HSH_TABLE) + heads + kArea));
    if (t == nullptr) return nullptr;
    std::memset(static_cast<void *>(t), 0, sizeof(HSH_TABLE) + heads);
    t->chains = reinterpret_cast<Entry **>(t + 1);
    t->area = reinterpret_cast<unsigned char *>(t + 1) + heads;
    t->area_left = kArea;
    t->buckets = buckets;
    t->key_offset = key_offset;
    t->entry_size = entry_size;
    t->max_entries = max_entries;
    return t;
}

void *HSH_Insert(HSH_TABLE *t, const void *key, int32_t key_length, int32_t entry_size)
{
    if (t == nullptr || key_length < 0 || (key_length > 0 && key == nullptr) ||
        entry_size < t->key_offset + key_length || t->count >= t->max_entries)
        return nullptr;
    const size_t size =
        (kHeader + static_cast<size_t>(entry_size) + alignof(Entry) - 1) & ~(alignof(Entry) - 1);
    Entry *e;
    bool own = false;
    if (size <= t->area_left) {
        e = reinterpret_cast<Entry *>(t->area);
        t->area += size;
        t->area_left -= size;
        std::memset(e, 0, size);
    } else {
        e = static_cast<Entry *>(std::calloc(1, size));
        if (e == nullptr) return nullptr;
        own = true;
    }
    e->own = own;
    e->hash = HSH_ZELK(key, static_cast<size_t>(key_length), -1);
    e->key_length = key_length;
    if (key_length) std::memcpy(e->bytes + t->key_offset, key, static_cast<size_t>(key_length));
    Entry **chain = &t->chains[e->hash % static_cast<uint32_t>(t->buckets)];
    e->next = *chain;
    *chain = e;
    e->made_before = t->newest;
    t->newest = e;
    ++t->count;
    return e->bytes;
}

void *HSH_Find(const HSH_TABLE *t, const void *key, int32_t key_length)
{
    if (t == nullptr || key_length < 0 || (key_length > 0 && key == nullptr)) return nullptr;
    uint32_t hash = HSH_ZELK(key, static_cast<size_t>(key_length), -1);
    for (Entry *e = t->chains[hash % static_cast<uint32_t>(t->buckets)]; e != nullptr; e = e->next)
        if (e->hash == hash && e->key_length == key_length &&
            (key_length == 0 ||
             std::memcmp(e->bytes + t->key_offset, key, static_cast<size_t>(key_length)) == 0))
            return e->bytes;
    return nullptr;
}

void HSH_Release(HSH_TABLE *t)
{
    if (t == nullptr) return;
    for (Entry *e = t->newest; e != nullptr;) {
        Entry *older = e->made_before;
        if (e->own) std::free(e);
        e = older;
    }
    std::free(t);
}

}  // extern "C"
