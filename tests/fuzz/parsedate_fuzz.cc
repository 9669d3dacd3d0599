// Feeds arbitrary text to the date text parser under every session date
// format and target type, and prints what it accepts. Nothing may crash,
// leak or read outside the text.
//
// Input: byte 0 the session date format (any value, so unknown ones too),
// byte 1 the target type, byte 2 the flags (literal, precision flag, a
// varying source, a session zone, the year cut-off), the rest the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "adf.h"
#include "adgstartup.h"
#include "adudate.h"
#include "tm.h"

namespace {

ServerControlBlock *facility()
{
    static ServerControlBlock *block = [] {
        const int32_t size = adg_srv_size();
        void *mem = std::aligned_alloc(16, (static_cast<size_t>(size) + 15) / 16 * 16);
        if (adg_startup(mem, size, nullptr, 0) != STATUS_OK) std::abort();
        return static_cast<ServerControlBlock *>(mem);
    }();
    return block;
}

void *zone()
{
    static void *z = [] {
        PTR h = nullptr;
        if (TMtz_cached("America/New_York", &h) != OK) h = nullptr;
        return static_cast<void *>(h);
    }();
    return z;
}

constexpr int16_t kTargets[] = {3, 4, 6, 7, 8, 9, 18, 19, 33, 34, 39};
constexpr int32_t kLengths[] = {12, 4, 10, 10, 10, 14, 14, 14, 3, 12, 16};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3 || size > 8192) return 0;
    Adf_globs = facility();
    const TM_NOW at = {1782907200, 250000000};
    TMnow_pin(&at);
    AdfControlBlock cb{};
    cb.server_block = Adf_globs;
    cb.query_language = ADF_SQL;
    cb.max_string_length = 32000;
    cb.date_format = static_cast<int8_t>(data[0]) % 17;
    const int k = data[1] % 11;
    const uint8_t flags = data[2];
    cb.timezone = (flags & 0x8) ? zone() : nullptr;
    cb.year_cutoff = (flags & 0x10) ? 50 : -1;
    cb.compat_flags = (flags & 0x20) ? 1 : 0;

    // The text in a buffer of its own size, so a read past it is caught.
    const size_t n = size - 3;
    const bool varying = (flags & 0x4) != 0 && n <= 65535;
    std::vector<unsigned char> text(n + (varying ? 2 : 0));
    if (varying) {
        const uint16_t count = static_cast<uint16_t>(n);
        std::memcpy(text.data(), &count, 2);
    }
    if (n > 0) std::memcpy(text.data() + (varying ? 2 : 0), data + 3, n);
    DataValue src{};
    src.db_data = text.data();
    src.db_length = static_cast<int32_t>(text.size());
    src.db_datatype = varying ? 21 : 20;

    alignas(8) unsigned char out[16] = {};
    DataValue target{};
    target.db_data = out;
    target.db_length = kLengths[k];
    target.db_datatype = kTargets[k];
    target.db_prec = static_cast<int16_t>((flags >> 6) * 3);
    const int32_t st = adu_0parsedate(&cb, &src, &target, flags & 0x1, flags & 0x2);
    if (st == STATUS_OK && target.db_datatype != 39) {
        char shown[62];
        DataValue dest{};
        dest.db_data = shown;
        dest.db_length = sizeof shown;
        dest.db_datatype = 21;
        adu_6datetostr(&cb, &target, &dest);
    }
    TMnow_pin(nullptr);
    return 0;
}
