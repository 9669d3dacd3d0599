// The text of an encoded version number, and the registered functions that
// this facility does not provide.

#include <cstdio>
#include <cstring>

#include "adumisc.h"
#include "adustr.h"

namespace {

constexpr char kUnit[] = "common/adf/adu/aduversion";

// Reports an internal error carrying the given text and the caller's source line.
int32_t text_error(AdfControlBlock *cb, const char *text, int line)
{
    return aduErrorFcn(cb, E_ADF9998_INTERNAL_TEXT, kUnit, line, 2, 0, text);
}

// Reports the named function as unavailable; the stubs below return this status and read none of
// their operands.
int32_t unavailable(AdfControlBlock *cb, const char *name, int line)
{
    return aduErrorFcn(cb, E_ADF8999_UNAVAILABLE, kUnit, line, 2, 0, name);
}

}  // namespace

extern "C" int32_t adu_cmptversion(AdfControlBlock *cb, DataValue *n, DataValue *result)
{
    uint32_t v = 0;
    // The input may be 1, 2, 4 or 8 bytes. The 1- and 2-byte forms are sign-extended before
    // becoming unsigned, so a negative input lands above 0x20000000, in the character branch
    // below.
    switch (n->db_length) {
        case 1:
            v = static_cast<uint32_t>(
                static_cast<int32_t>(*static_cast<const int8_t *>(n->db_data)));
            break;
        case 2: {
            int16_t x;
            std::memcpy(&x, n->db_data, 2);
            v = static_cast<uint32_t>(static_cast<int32_t>(x));
            break;
        }
        case 4: std::memcpy(&v, n->db_data, 4); break;
        case 8: {
            uint64_t x;
            std::memcpy(&x, n->db_data, 8);
            // An 8-byte input above 32 bits is refused rather than cut.
            if (x > 0xFFFFFFFFu) return text_error(cb, "cmptversion input overflow", __LINE__);
            v = static_cast<uint32_t>(x);
            break;
        }
        default: return text_error(cb, "cmptversion input length", __LINE__);
    }
    // The result must be a varchar; its data is a 2-byte count followed by the text.
    if (static_cast<uint16_t>(result->db_datatype) != ADU_DT_VARCHAR)
        return text_error(cb, "cmptversion result", __LINE__);
    char text[32];
    int32_t length = 0;
    // Values up to 0x20000000 are decimal. Above 9999999 the text is Err; otherwise major is
    // v/10000, minor the next two digits and patch the last two, and a zero patch is dropped:
    // 20305 gives 2.3.5 and 20300 gives 2.3.
    if (v <= 0x20000000u) {
        if (v > 9999999u) {
            length = std::snprintf(text, sizeof text, "Err");
        } else {
            const unsigned major = v / 10000, minor = v / 100 % 100, patch = v % 100;
            length = patch != 0 ? std::snprintf(text, sizeof text, "%u.%u.%u", major, minor, patch)
                                : std::snprintf(text, sizeof text, "%u.%u", major, minor);
        }
    } else {
        // Four characters, low byte first, up to a zero byte; a blank in the
        // highest byte leaves three.
        const unsigned char bytes[4] = {
            static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
            static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
        const int32_t most = bytes[3] == ' ' ? 3 : 4;
        // The copy stops at the first zero byte, so the text may be shorter than the limit; it is
        // never zero-terminated.
        while (length < most && bytes[length] != 0) {
            text[length] = static_cast<char>(bytes[length]);
            ++length;
        }
    }
    // The count and the text, never past the result.
    if (result->db_length < 2) return text_error(cb, "cmptversion result", __LINE__);
    // Text longer than the room after the count is reported through adu_record_value_truncation. A
    // non-zero status from it ends the call; otherwise the text is cut. With db_length 5, the text
    // 2.3.5 keeps 3 characters, giving 2.3.
    if (length > result->db_length - 2) {
        if (int32_t s = adu_record_value_truncation(cb, 0)) return s;
        length = result->db_length - 2;
    }
    auto *out = static_cast<unsigned char *>(result->db_data);
    const auto count = static_cast<uint16_t>(length);
    std::memcpy(out, &count, 2);
    std::memcpy(out + 2, text, static_cast<size_t>(length));
    return STATUS_OK;
}

extern "C" int32_t adu_strtodate(AdfControlBlock *cb, DataValue *, DataValue *, DataValue *)
{
    return unavailable(cb, "str_to_date", __LINE__);
}

extern "C" int32_t adu_aes_decrypt_varchar_2arg(AdfControlBlock *cb, DataValue *, DataValue *,
                                                DataValue *)
{
    return unavailable(cb, "aes_decrypt_varchar", __LINE__);
}

extern "C" int32_t adu_aes_decrypt_varchar_3arg(AdfControlBlock *cb, DataValue *, DataValue *,
                                                DataValue *, DataValue *)
{
    return unavailable(cb, "aes_decrypt_varchar", __LINE__);
}

extern "C" int32_t adu_aes_encrypt_varchar_2arg(AdfControlBlock *cb, DataValue *, DataValue *,
                                                DataValue *)
{
    return unavailable(cb, "aes_encrypt_varchar", __LINE__);
}

extern "C" int32_t adu_aes_encrypt_varchar_3arg(AdfControlBlock *cb, DataValue *, DataValue *,
                                                DataValue *, DataValue *)
{
    return unavailable(cb, "aes_encrypt_varchar", __LINE__);
}
