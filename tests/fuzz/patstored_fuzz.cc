// Arbitrary bytes as a stored pattern value, and as a *PATTERN-LIST text
// given to the program loader, each then run over a few data values.  A
// program that fails the program check must be refused with 0x29998
// ("pat bad code") before it runs; one that passes runs within its
// bounds.  Nothing may crash, leak or read outside a value.
//
// Input: byte 0 bit 0 chooses a stored value (0) or a list text (1); the
// rest is the value or the text.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pattern_fuzz.h"

using namespace pattern_fuzz;

namespace {

// Runs a program over data of each kind; refusals must name the fault.
void run_all(AdfControlBlock &cb, const unsigned char *prog, size_t n)
{
    const bool sound = adu_pat_code_ok(prog, static_cast<int32_t>(n)) != 0;
    static const unsigned char sample[] = "abcab\xC3\xA9xyz";
    static const unsigned char wide[] = {'a', 0, 'b', 0, 'c', 0, 0xE9, 0, 'x', 0};
    for (int k = 0; k < 3; ++k) {
        use_charset(k == 1 ? 2 : 0);
        std::vector<unsigned char> copy(prog, prog + n);
        DataValue pv{};
        pv.db_data = copy.data();
        pv.db_length = static_cast<int32_t>(n);
        pv.db_datatype = ADU_DT_PATTERN_ID;
        Value d = k == 2 ? nvarchar(wide, sizeof wide) : varchar(sample, sizeof sample - 1);
        int32_t result = 77;
        cb.err_block.err_code = 0;
        const int32_t s = adu_like_all(&cb, d.get(), &pv, nullptr, 0, &result);
        if (!sound && (s == 0 || cb.err_block.err_code != E_ADF9998_PAT_BAD_CODE)) std::abort();
    }
}

const std::string &debug_dir()
{
    static const std::string dir = [] {
        char tmpl[] = "/tmp/patstored-fuzz-XXXXXX";
        if (mkdtemp(tmpl) == nullptr) std::abort();
        setenv("QX_PAT_DEBUG_DIR", tmpl, 1);
        return std::string(tmpl);
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 8192) return 0;
    facility();
    AdfControlBlock cb = session();
    char msg[256];
    cb.err_block.msg_buffer = msg;
    cb.err_block.msg_buffer_length = sizeof msg;
    if ((data[0] & 1) == 0) {
        run_all(cb, data + 1, size - 1);
        return 0;
    }
    // The list text goes to a file the loader reads through the load
    // directive of a pattern.
    const std::string path = debug_dir() + "/in.lst";
    FILE *out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) std::abort();
    if (size > 1 && std::fwrite(data + 1, 1, size - 1, out) != size - 1) std::abort();
    std::fclose(out);
    use_charset(0);
    ADU_pat_debug = 1;
    std::vector<uint16_t> buf(4096, 0);
    buf[0] = static_cast<uint16_t>(buf.size());
    SEA_CTX sea{};
    sea.pattern = reinterpret_cast<CompiledPattern *>(buf.data());
    static const unsigned char directive[] = "x\\I=in.lst";
    Value text = varchar(directive, sizeof directive - 1);
    const int32_t s = adu_patcomp_like(&cb, text.get(), nullptr, 0, &sea);
    const bool failed = (sea.flags & SEA_NO_MATCH) != 0;
    adu_patcomp_free(&sea);
    ADU_pat_debug = 0;
    if (s != 0 || failed) return 0;
    const size_t n = 2u * buf[0];
    if (n < 8 || n > 2 * buf.size()) std::abort();
    // A program the loader accepted passed the program check.
    if (!adu_pat_code_ok(buf.data(), static_cast<int32_t>(n))) std::abort();
    run_all(cb, reinterpret_cast<const unsigned char *>(buf.data()), n);
    return 0;
}
