// Memory: malloc underneath, with a live-block count and a one-shot
// failure for tests.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "me.h"

namespace {
std::atomic<int64_t> live_blocks{0};
// Requests still to go before the injected failure; 0 = none armed.
std::atomic<int32_t> fail_countdown{0};

bool injected_failure()
{
    int32_t n = fail_countdown.load();
    while (n > 0) {
        // The countdown is decremented atomically. The one request that moves it from 1 to 0
        // fails, and then nothing stays armed. For example, MEtest_fail_nth(3) lets two requests
        // through and fails the third.
        if (fail_countdown.compare_exchange_weak(n, n - 1)) return n == 1;
    }
    return false;
}
}  // namespace

extern "C" PTR QXMEreqmem(uint32_t, size_t size, int32_t zero, STATUS *status)
{
    void *block = nullptr;
    if (!injected_failure()) {
        // A request for zero bytes asks for one byte, so success always returns a non-null block.
        size_t n = size ? size : 1;
        block = zero ? std::calloc(1, n) : std::malloc(n);
    }
    if (status) *status = block ? OK : E_ME_NO_MEMORY;
    // Injected and real failures both report E_ME_NO_MEMORY. Only a successful request adds to the
    // live count.
    if (block) live_blocks.fetch_add(1);
    return block;
}

extern "C" STATUS MEfree(PTR block)
{
    if (!block) return E_ME_BAD_FREE;
    // A null block is refused and leaves the count alone.
    live_blocks.fetch_sub(1);
    std::free(block);
    return OK;
}

extern "C" void MEtest_fail_nth(int32_t n) { fail_countdown.store(n > 0 ? n : 0); }

extern "C" int64_t MEtest_live_blocks(void) { return live_blocks.load(); }

extern "C" void QXMEmove(int32_t source_length, const void *source, char pad, int32_t capacity,
                         void *target)
{
    if (capacity <= 0) return;
    // Copies min(source_length, capacity) bytes and fills the rest with pad. With length 3 and
    // capacity 5, that is 3 bytes and 2 pads; a non-positive length means all pad.
    const int32_t n =
        source_length <= 0 ? 0 : (source_length < capacity ? source_length : capacity);
    auto *t = static_cast<char *>(target);
    if (n > 0) std::memcpy(t, source, static_cast<size_t>(n));
    std::memset(t + n, static_cast<unsigned char>(pad), static_cast<size_t>(capacity - n));
}
