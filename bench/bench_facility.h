// A started facility and a session block for the benchmarks: one per
// process, made on first use.
#ifndef BENCH_FACILITY_H_INCLUDED
#define BENCH_FACILITY_H_INCLUDED

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "adf.h"
#include "adgstartup.h"

namespace bench_support {

struct Facility {
    std::vector<std::max_align_t> mem;
    AdfControlBlock cb{};
    Facility()
    {
        const int32_t size = adg_srv_size();
        mem.resize(static_cast<size_t>(size) / sizeof(std::max_align_t) + 1);
        if (adg_startup(mem.data(), size, nullptr, 0) != STATUS_OK) std::abort();
        cb.server_block = Adf_globs;
        cb.max_string_length = 32000;
        cb.string_truncation = ADF_TRUNC_ERROR;
    }
};

inline Facility &facility()
{
    static Facility f;
    return f;
}

}  // namespace bench_support

#endif
