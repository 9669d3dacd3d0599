// Shared by the pattern fuzz targets: a started facility, the switch of
// the installation character set, and values over buffers of their own
// exact size (so that a read past a value is caught).
#ifndef PATTERN_FUZZ_H
#define PATTERN_FUZZ_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "adf.h"
#include "adfint.h"
#include "adgstartup.h"
#include "adupat.h"
#include "cm.h"

namespace pattern_fuzz {

inline ServerControlBlock *facility()
{
    static ServerControlBlock *block = [] {
        const int32_t size = adg_srv_size();
        void *mem = std::aligned_alloc(16, (static_cast<size_t>(size) + 15) / 16 * 16);
        if (adg_startup(mem, size, nullptr, 0) != STATUS_OK) std::abort();
        auto *b = static_cast<ServerControlBlock *>(mem);
        // Bounded work per input: the budget of a search is lowered so
        // that a hard input ends in 0x21026 quickly instead of running
        // the full default budget.
        adu_pat_test_step_limit(200000, 200);
        return b;
    }();
    return block;
}

// The installation character sets: 0 single-byte, 1 double-byte, 2 UTF-8.
inline void use_charset(int which)
{
    static int current = -1;
    if (which == current) return;
    static const char *const names[] = {"ISO88591", "GBK", "UTF8"};
    ServerControlBlock *b = facility();
    if (CMset_charset(names[which]) != OK) std::abort();
    uint32_t f = b->server_flags & ~static_cast<uint32_t>(ADF_SRV_UTF8 | ADF_SRV_MULTIBYTE);
    if (CM_isUTF8) f |= ADF_SRV_UTF8;
    if (CM_isDBL) f |= ADF_SRV_MULTIBYTE;
    b->server_flags = f;
    b->charset_map = nullptr;
    if (CM_setup_default_map(&b->charset_map) != OK) std::abort();
    current = which;
}

inline AdfControlBlock session()
{
    AdfControlBlock cb{};
    cb.server_block = facility();
    cb.query_language = ADF_SQL;
    cb.max_string_length = 32000;
    return cb;
}

// A value over its own bytes.
struct Value {
    std::vector<unsigned char> bytes;
    DataValue dv{};
    Value(int16_t type, const unsigned char *p, size_t n, bool counted, size_t units)
        : bytes(n + (counted ? 2 : 0))
    {
        if (counted) {
            const uint16_t c = static_cast<uint16_t>(units);
            std::memcpy(bytes.data(), &c, 2);
        }
        if (n) std::memcpy(bytes.data() + (counted ? 2 : 0), p, n);
        dv.db_data = bytes.data();
        dv.db_length = static_cast<int32_t>(bytes.size());
        dv.db_datatype = type;
    }
    DataValue *get() { return &dv; }
};

// varchar of these bytes.
inline Value varchar(const unsigned char *p, size_t n) { return Value(21, p, n, true, n); }
// nvarchar of these bytes taken as code units (an odd last byte dropped),
// compared by code unit.
inline Value nvarchar(const unsigned char *p, size_t n)
{
    Value v(27, p, n & ~size_t{1}, true, n / 2);
    v.dv.db_collation = 7;
    return v;
}

}  // namespace pattern_fuzz

#endif
