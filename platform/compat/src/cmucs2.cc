// UTF-16 (UCS-2, little-endian) text into the native character set of a
// character-set map: UTF-8 and ISO-8859-1 are encoded here, the double-byte
// set through the system converter (iconv), one character at a time.
#include "cmucs2.h"

#include <iconv.h>

#include <cstring>

#include "cm.h"

namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

enum class Set { Utf8, Latin1, Gbk };

Set target_set(const void *map)
{
    const char *name = CM_map_name(const_cast<void *>(map));
    if (name == nullptr || std::strcmp(name, "utf8") == 0) return Set::Utf8;
    if (std::strcmp(name, "iso88591") == 0) return Set::Latin1;
    return Set::Gbk;
}

int encode_utf8(uint32_t cp, u_char *out)
{
    if (cp < 0x80) {
        out[0] = static_cast<u_char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<u_char>(0xC0 | (cp >> 6));
        out[1] = static_cast<u_char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<u_char>(0xE0 | (cp >> 12));
        out[1] = static_cast<u_char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<u_char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<u_char>(0xF0 | (cp >> 18));
    out[1] = static_cast<u_char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<u_char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<u_char>(0x80 | (cp & 0x3F));
    return 4;
}

// Writes characters of one set; the system converter is opened on the
// first character that needs it and closed with the encoder.
class Encoder {
public:
    explicit Encoder(Set set) : set_(set) {}
    ~Encoder()
    {
        if (cd_ != kNoConverter) iconv_close(cd_);
    }
    Encoder(const Encoder &) = delete;
    Encoder &operator=(const Encoder &) = delete;

    // The bytes of code point cp into out (room for 8); 0 when the set has
    // no such character.
    int encode(uint32_t cp, u_char *out)
    {
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
        switch (set_) {
            case Set::Utf8: return encode_utf8(cp, out);
            case Set::Latin1:
                if (cp > 0xFF) return 0;
                out[0] = static_cast<u_char>(cp);
                return 1;
            case Set::Gbk: break;
        }
        if (cp < 0x80) {
            out[0] = static_cast<u_char>(cp);
            return 1;
        }
        if (cd_ == kNoConverter) {
            cd_ = iconv_open("GBK", "UTF-32LE");
            if (cd_ == kNoConverter) return 0;
        }
        u_char in[4] = {static_cast<u_char>(cp), static_cast<u_char>(cp >> 8),
                        static_cast<u_char>(cp >> 16), static_cast<u_char>(cp >> 24)};
        char *inp = reinterpret_cast<char *>(in);
        size_t inleft = sizeof in;
        char *outp = reinterpret_cast<char *>(out);
        size_t outleft = 8;
        if (iconv(cd_, &inp, &inleft, &outp, &outleft) == static_cast<size_t>(-1) || inleft != 0) {
            iconv(cd_, nullptr, nullptr, nullptr, nullptr);
            return 0;
        }
        return static_cast<int>(8 - outleft);
    }

private:
    Set set_;
    iconv_t cd_ = kNoConverter;
};

bool high_surrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool low_surrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

int32_t CM_UCS2_LE_to_nat(const void *block, int32_t mode, const u_char **src,
                          const u_char *src_end, u_char **dst, u_char *dst_end)
{
    if (block == nullptr || src == nullptr || dst == nullptr || *src == nullptr ||
        *dst == nullptr || src_end == nullptr || dst_end == nullptr || *src > src_end ||
        *dst > dst_end)
        return CM_RES_INVALID;
    CM_CONV_BLOCK b;
    std::memcpy(&b, block, sizeof b);
    const bool substitute = (b.cb_flags & CM_CVF_SUBSTITUTE) != 0;
    const bool input_ends = (mode & CM_MODE_INPUT_ENDS) != 0;
    Encoder enc(target_set(b.cb_map));

    // The substitute in the target set: the block's character when the set
    // has it, else '?'.
    u_char subst[8] = {'?'};
    int subst_len = 0;
    auto substitute_bytes = [&]() {
        if (subst_len == 0) {
            if (b.cb_subst > 0) subst_len = enc.encode(static_cast<uint32_t>(b.cb_subst), subst);
            if (subst_len == 0) {
                subst[0] = '?';
                subst_len = 1;
            }
        }
    };

    const u_char *s = *src;
    u_char *d = *dst;
    int32_t result = CM_RES_DONE;
    bool substituted = false;
    while (s < src_end) {
        const size_t left = static_cast<size_t>(src_end - s);
        size_t consumed = 2;
        bool invalid = false;
        uint32_t cp = 0;
        if (left < 2) {
            if (!input_ends) break;  // half a unit: wait for the rest
            invalid = true;
            consumed = left;
        } else {
            const uint32_t u = s[0] | (static_cast<uint32_t>(s[1]) << 8);
            if (high_surrogate(u)) {
                if (left < 4) {
                    if (!input_ends) break;  // the partner may come with the next input
                    invalid = true;
                } else {
                    const uint32_t u2 = s[2] | (static_cast<uint32_t>(s[3]) << 8);
                    if (low_surrogate(u2)) {
                        cp = 0x10000 + ((u - 0xD800) << 10) + (u2 - 0xDC00);
                        consumed = 4;
                    } else {
                        invalid = true;
                    }
                }
            } else if (low_surrogate(u)) {
                invalid = true;
            } else {
                cp = u;
            }
        }

        u_char bytes[8];
        int n = invalid ? 0 : enc.encode(cp, bytes);
        const u_char *out = bytes;
        if (n == 0) {
            if (!substitute) {
                result = invalid ? CM_RES_INVALID : CM_RES_STOPPED;
                break;
            }
            substitute_bytes();
            out = subst;
            n = subst_len;
        }
        if (static_cast<size_t>(dst_end - d) < static_cast<size_t>(n)) {
            result = (mode & CM_MODE_WHOLE_TARGET) ? CM_RES_TARGET_FULL : CM_RES_SEGMENT_FULL;
            break;
        }
        if (out == subst) substituted = true;
        std::memcpy(d, out, static_cast<size_t>(n));
        d += n;
        s += consumed;
    }

    if (result == CM_RES_DONE && input_ends && s == src_end && (b.cb_flags & CM_CVF_PAD_TARGET))
        std::memset(d, b.cb_tgt_pad & 0xFF, static_cast<size_t>(dst_end - d));
    *src = s;
    *dst = d;
    return result | (substituted ? CM_RES_SUBSTITUTED : 0);
}
