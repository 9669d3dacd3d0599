// The installation's character-set map: loaded through the compatibility
// layer into the charset_map slot of the current ServerControlBlock.

#include <atomic>

#include "adf.h"
#include "adgstartup.h"
#include "compat.h"

extern "C" int32_t adu_readmap(const char *name)
{
    ServerControlBlock *b = Adf_globs;
    if (b == nullptr || name == nullptr) return STATUS_ERROR;
    PTR map = nullptr;
    if (CM_map_load(name, &map) != OK || map == nullptr) return STATUS_ERROR;
    // Sessions read the slot without a lock: publish the map whole.
    std::atomic_ref<void *>(b->charset_map).store(map, std::memory_order_release);
    return STATUS_OK;
}
