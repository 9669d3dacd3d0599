// Pattern text, flags, escape and data through the compiler, the program
// check and the machine, in each character model.  Every program the
// compiler writes must pass the program check; the pattern compiled once
// and the same text compiled per call must give the same answer; nothing
// may crash, leak or read outside a value.
//
// Input: byte 0 the model (single-byte, double-byte, UTF-8 installation,
// or nvarchar compared by code unit), byte 1 the flags (mode, case, with
// or without escape), byte 2 the escape character, byte 3 the pattern's
// length in bytes, then the pattern and the data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pattern_fuzz.h"

using namespace pattern_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4 || size > 4096) return 0;
    facility();
    const int model = data[0] % 4;
    const uint8_t f = data[1];
    uint32_t flags = static_cast<uint32_t>((f & 7) % 5) << AD_PAT_MODE_SHIFT;
    if (f & 0x08) flags |= AD_PAT_WO_CASE;
    if (f & 0x10) flags |= AD_PAT_HAS_ESCAPE;
    if (f & 0x20) flags |= AD_PAT_NOT;
    const size_t plen = data[3] < size - 4 ? data[3] : size - 4;
    const unsigned char *ptext = data + 4, *dtext = data + 4 + plen;
    const size_t dlen = size - 4 - plen;
    use_charset(model == 3 ? 0 : model);
    AdfControlBlock cb = session();

    const bool units = model == 3;
    Value pattern = units ? nvarchar(ptext, plen) : varchar(ptext, plen);
    Value subject = units ? nvarchar(dtext, dlen) : varchar(dtext, dlen);
    const unsigned char esc_unit[2] = {data[2], 0};
    Value escape = units ? Value(26, esc_unit, 2, false, 1) : Value(20, data + 2, 1, false, 1);
    if (units) pattern.dv.db_collation = 7;
    DataValue *esc = (flags & AD_PAT_HAS_ESCAPE) ? escape.get() : nullptr;

    // Compiled per call.
    int32_t per_call = 77;
    const int32_t s1 = adu_like_all(&cb, subject.get(), pattern.get(), esc, flags, &per_call);

    // Compiled once into a pattern value.
    std::vector<unsigned char> room(8192, 0xEE);
    DataValue program{};
    program.db_data = room.data();
    program.db_length = static_cast<int32_t>(room.size());
    program.db_datatype = ADU_DT_PATTERN_ID;
    const int32_t s2 = units ? adu_like_comp_uni(&cb, pattern.get(), &program, esc, flags)
                             : adu_like_comp(&cb, pattern.get(), &program, esc, flags);
    if (s2 != 0) return 0;
    uint16_t words;
    std::memcpy(&words, room.data(), 2);
    const size_t bytes = 2u * words;
    if (bytes < 8 || bytes > room.size()) std::abort();
    // The program alone, in a buffer of its own size.
    std::vector<unsigned char> exact(room.begin(), room.begin() + static_cast<ptrdiff_t>(bytes));
    if (!adu_pat_code_ok(exact.data(), static_cast<int32_t>(bytes))) std::abort();
    program.db_data = exact.data();
    program.db_length = static_cast<int32_t>(bytes);
    int32_t once = 77;
    const int32_t s3 = adu_like_all(&cb, subject.get(), &program, nullptr, 0, &once);
    // The same text gives the same answer whether compiled once or per call.
    if (s1 == 0 && s3 == 0 && (per_call == 0) != (once == 0)) std::abort();
    return 0;
}
