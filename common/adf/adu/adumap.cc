// The installation's character-set map: loaded through the compatibility
// layer into the charset_map slot of the current ServerControlBlock.
//
// The slot changes only under map_lock, by atomic stores, and a map is
// stored only into an empty slot, so sessions that find the slot empty
// and load at the same time leave one map in it. Sessions read the slot
// without the lock.

#include <atomic>
#include <mutex>

#include "adf.h"
#include "adgstartup.h"
#include "adunvchr.h"
#include "compat.h"

namespace {

std::mutex map_lock;

}  // namespace

extern "C" int32_t adu_readmap(const char *name)
{
    ServerControlBlock *b = Adf_globs;
    if (b == nullptr || name == nullptr) return STATUS_ERROR;
    PTR map = nullptr;
    if (CM_map_load(name, &map) != OK || map == nullptr) return STATUS_ERROR;
    std::lock_guard<std::mutex> guard(map_lock);
    std::atomic_ref<void *> slot(b->charset_map);
    if (slot.load(std::memory_order_acquire) != nullptr) {
        // Another session loaded it first: keep that one.
        (void)CM_map_unload(&map);
        return STATUS_OK;
    }
    slot.store(map, std::memory_order_release);
    return STATUS_OK;
}

// Releases the map and empties the slot. The host calls this only while no
// session converts text: a conversion that already read the slot would go
// on using the released map.
extern "C" int32_t adu_deletemap(void)
{
    ServerControlBlock *b = Adf_globs;
    if (b == nullptr) return STATUS_ERROR;
    std::lock_guard<std::mutex> guard(map_lock);
    std::atomic_ref<void *> slot(b->charset_map);
    PTR map = slot.load(std::memory_order_acquire);
    if (CM_map_unload(&map) != OK) return STATUS_ERROR;
    slot.store(nullptr, std::memory_order_release);
    return STATUS_OK;
}
