// Read callbacks of the load handle: a get-buffer routine installed by the
// caller (a character-set conversion), or the library's own UTF-8 check.
//
// UTF-8 check: invalid byte sequences (by maximal subpart, so one
// substitute stands for one broken character) are replaced by the
// substitute when one is given; without one the bytes pass unchanged and
// the load rejects each record that holds them.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "zelkint.h"

struct ZelkReadCb {
    enum Mode { Unset, GetBuffer, Utf8Check } mode = Unset;
    void *state = nullptr;
    ZelkGetBuffer getbuf = nullptr;
    ZelkFreeState freefn = nullptr;
    std::string substitute;          // Utf8Check: "" means reject instead
    std::vector<unsigned char> raw;  // Utf8Check: bytes read, not yet checked
    size_t raw_len = 0;
    std::vector<char> out;  // Utf8Check: checked bytes
    // Bytes handed out but not yet taken (a routine may give more than asked).
    char *pending = nullptr;
    size_t pending_len = 0;
};

namespace zelk {

bool readcb_rejects_invalid(const ZelkReadCb *cb)
{
    return cb && cb->mode == ZelkReadCb::Utf8Check && cb->substitute.empty();
}

const std::string *readcb_substitute(const ZelkReadCb *cb)
{
    if (!cb || cb->mode != ZelkReadCb::Utf8Check || cb->substitute.empty()) return nullptr;
    return &cb->substitute;
}

bool readcb_converts(const ZelkReadCb *cb) { return cb && cb->mode == ZelkReadCb::GetBuffer; }

void readcb_reset(ZelkReadCb *cb)
{
    if (!cb) return;
    cb->pending = nullptr;
    cb->pending_len = 0;
    cb->raw_len = 0;
    cb->out.clear();
}

namespace {

constexpr size_t kChunk = 1 << 16;

bool valid_utf8(const std::string &s)
{
    size_t i = 0;
    while (i < s.size()) {
        size_t bad = 0;
        int n =
            utf8_step(reinterpret_cast<const unsigned char *>(s.data()) + i, s.size() - i, &bad);
        if (n <= 0) return false;
        i += static_cast<size_t>(n);
    }
    return true;
}

void release_state(ZelkReadCb *cb)
{
    if (cb->freefn && cb->state) cb->freefn(cb->state);
    cb->state = nullptr;
    cb->freefn = nullptr;
    cb->getbuf = nullptr;
}

// Without a substitute the records are checked instead: the next piece of
// input is read into cb->raw and handed out as it is (*data). Its length,
// 0 at the end, negative on a read error.
int64_t pass_more(ZelkReadCb *cb, ZelkStream *stream, char **data)
{
    if (stream_feof(stream)) return 0;
    if (cb->raw.size() < kChunk) cb->raw.resize(kChunk);
    int64_t n = stream_read(stream, cb->raw.data(), 1, kChunk);
    if (n > 0) *data = reinterpret_cast<char *>(cb->raw.data());
    return n;
}

// Reads and checks the next piece of input into cb->out, putting the
// substitute in place of invalid sequences: its length, 0 at the end,
// negative on a read error.
int64_t check_more(ZelkReadCb *cb, ZelkStream *stream)
{
    cb->out.clear();
    while (cb->out.empty()) {
        bool at_end = stream_feof(stream) != 0;
        if (!at_end) {
            if (cb->raw.size() < cb->raw_len + kChunk) cb->raw.resize(cb->raw_len + kChunk);
            int64_t n = stream_read(stream, cb->raw.data() + cb->raw_len, 1, kChunk);
            if (n < 0) return n;
            cb->raw_len += static_cast<size_t>(n);
            at_end = n == 0 || stream_feof(stream) != 0;
        }
        if (cb->raw_len == 0) return 0;
        const unsigned char *p = cb->raw.data();
        size_t i = 0;
        cb->out.reserve(cb->raw_len + 16);
        while (i < cb->raw_len) {
            size_t start = i;
            while (i < cb->raw_len && p[i] < 0x80) ++i;  // ASCII runs at once
            cb->out.insert(cb->out.end(), p + start, p + i);
            if (i == cb->raw_len) break;
            size_t bad = 0;
            int n = utf8_step(p + i, cb->raw_len - i, &bad);
            if (n > 0) {
                cb->out.insert(cb->out.end(), p + i, p + i + n);
                i += static_cast<size_t>(n);
            } else if (n < 0 && !at_end) {
                break;  // a character split by the read: wait for its rest
            } else {
                if (n < 0) bad = cb->raw_len - i;  // cut off by the end of the input
                cb->out.insert(cb->out.end(), cb->substitute.begin(), cb->substitute.end());
                i += bad;
            }
        }
        std::memmove(cb->raw.data(), cb->raw.data() + i, cb->raw_len - i);
        cb->raw_len -= i;
        if (at_end && cb->out.empty() && cb->raw_len == 0) return 0;
    }
    return static_cast<int64_t>(cb->out.size());
}

}  // namespace
}  // namespace zelk

extern "C" {

int zelkload_readcb_alloc(ZelkReadCb **context)
{
    if (!context) return 0;
    *context = new (std::nothrow) ZelkReadCb;
    return *context != nullptr;
}

int zelkload_readcb_setup(ZelkReadCb *cb, const char *substitute, void *state, ZelkGetBuffer getbuf,
                          ZelkFreeState freefn)
{
    (void)substitute;  // the routine's owner applies it
    if (!cb || !getbuf || cb->mode != ZelkReadCb::Unset) return 0;
    cb->mode = ZelkReadCb::GetBuffer;
    cb->state = state;
    cb->getbuf = getbuf;
    cb->freefn = freefn;
    return 1;
}

int zelkload_utf8chk_setup(const char *substitute, ZelkReadCb *cb)
{
    if (!cb || cb->mode != ZelkReadCb::Unset) return 0;
    std::string sub = substitute ? substitute : "";
    if (!zelk::valid_utf8(sub)) return 0;
    cb->mode = ZelkReadCb::Utf8Check;
    cb->substitute = std::move(sub);
    return 1;
}

int64_t zelkload_readcb_read(ZelkReadCb *cb, ZelkStream *stream, size_t size, char **buffer)
{
    if (buffer) *buffer = nullptr;
    if (!cb || !stream || !buffer || size == 0) return -1;
    if (cb->pending_len == 0) {
        int64_t n;
        char *p = nullptr;
        switch (cb->mode) {
            case ZelkReadCb::GetBuffer: n = cb->getbuf(cb->state, stream, size, &p); break;
            case ZelkReadCb::Utf8Check:
                if (cb->substitute.empty()) {
                    n = zelk::pass_more(cb, stream, &p);
                } else {
                    n = zelk::check_more(cb, stream);
                    p = cb->out.data();
                }
                break;
            default: return -1;
        }
        if (n <= 0) return n;
        if (!p) return -1;
        cb->pending = p;
        cb->pending_len = static_cast<size_t>(n);
    }
    size_t n = std::min(size, cb->pending_len);
    *buffer = cb->pending;
    cb->pending += n;
    cb->pending_len -= n;
    return static_cast<int64_t>(n);
}

void zelkload_readcb_destroy(ZelkReadCb *cb)
{
    if (!cb) return;
    zelk::release_state(cb);
    delete cb;
}

}  // extern "C"
