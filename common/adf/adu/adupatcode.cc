// Numbers and instructions of compiled patterns: the variable-length number
// form, the instruction decoder and the choice of a family member.

#include <cstdint>
#include <cstring>

#include "adupat.h"

namespace {

// The bytes a number with this first byte takes after it.
int32_t tail_bytes(uint8_t first)
{
    // A first byte from 0 to 252 is the value itself; 253, 254 and 255 are followed by 2, 4 and 8
    // bytes of value.
    switch (first) {
        case 253: return 2;
        case 254: return 4;
        case 255: return 8;
        default: return 0;
    }
}

// A null end means the bytes are not checked. Otherwise n must be non-negative and at least n
// bytes must remain between p and end.
bool fits(const uint8_t *p, const uint8_t *end, int64_t n)
{
    return end == nullptr || (n >= 0 && end >= p && end - p >= n);
}

// The arithmetic is done on uintptr_t, so a negative d wraps around and moves the pointer
// backward.
const uint8_t *offset_by(const uint8_t *p, int64_t d)
{
    return reinterpret_cast<const uint8_t *>(reinterpret_cast<uintptr_t>(p) +
                                             static_cast<uintptr_t>(d));
}

// Decodes at *cursor; end null means the program is trusted.
int32_t decode(const uint8_t **cursor, const uint8_t *end, int32_t *n_out, int32_t *m_out,
               int32_t *value_out, const uint8_t **data_out, const uint8_t **target_out)
{
    // Returns 0 when decoded, 1 for an opcode above PAT_LAST_OPCODE, and 2 for bytes that run past
    // end. *cursor moves only on 0.
    const uint8_t *p = *cursor;
    if (!fits(p, end, 1)) return 2;
    const uint8_t op = *p;
    if (op > PAT_LAST_OPCODE) return 1;
    const PatternOpcodeInfo &info = ad_pat_opcodes[op];
    ++p;
    int32_t v = 0;
    if (info.n_kind == PAT_KIND_NUMBER) {
        if (!adu_pat_num_read(&p, end, &v)) return 2;
        if (n_out) *n_out = v;
    }
    // Open-tailed instructions that carry no m number report m as -1.
    if (info.m_kind == PAT_KIND_NUMBER) {
        if (!adu_pat_num_read(&p, end, &v)) return 2;
        if (m_out) *m_out = v;
    } else if (info.tail_kind == PAT_TAIL_OPEN && m_out) {
        *m_out = -1;
    }
    switch (info.opnd_kind) {
        case PAT_KIND_NUMBER:
            if (!adu_pat_num_read(&p, end, &v)) return 2;
            if (value_out) *value_out = v;
            break;
        case PAT_KIND_OFFSET:
            if (!adu_pat_num_read(&p, end, &v)) return 2;
            // The offset counts from the byte after the offset number: v = -10 gives a target 10
            // bytes before it.
            if (target_out) *target_out = offset_by(p, v);
            break;
        case PAT_KIND_LIT:
        case PAT_KIND_SET:
            if (!adu_pat_num_read(&p, end, &v) || !fits(p, end, v)) return 2;
            // data_out is filled only when value_out is also requested.
            if (value_out) {
                *value_out = v;
                if (data_out) *data_out = p;
            }
            p = offset_by(p, v);
            break;
        // The first number inside the set is its include count. It is read (bounded by set_end
        // when checking) and skipped, so data_out points past it.
        case PAT_KIND_NSET: {
            if (!adu_pat_num_read(&p, end, &v) || !fits(p, end, v)) return 2;
            const uint8_t *set_end = offset_by(p, v);
            if (value_out) {
                const uint8_t *q = p;
                int32_t include = 0;
                if (!adu_pat_num_read(&q, end ? set_end : nullptr, &include)) return 2;
                *value_out = v;
                if (data_out) *data_out = q;
            }
            p = set_end;
            break;
        }
        // The base and the byte length of a bitmap are read only to skip it; nothing is reported.
        case PAT_KIND_BSET:
        case PAT_KIND_NBSET: {
            int32_t base = 0;
            if (!adu_pat_num_read(&p, end, &base) || !adu_pat_num_read(&p, end, &v) ||
                !fits(p, end, v))
                return 2;
            p = offset_by(p, v);
            break;
        }
        default: break;
    }
    *cursor = p;
    return 0;
}

}  // namespace

// Answers 1 and advances *cursor, or answers 0 and leaves it. The 2-byte form is sign-extended.
extern "C" int32_t adu_pat_num_read(const uint8_t **cursor, const uint8_t *end, int32_t *value)
{
    const uint8_t *p = *cursor;
    if (!fits(p, end, 1)) return 0;
    const int32_t more = tail_bytes(*p);
    if (!fits(p + 1, end, more)) return 0;
    switch (more) {
        case 0: *value = *p; break;
        case 2: {
            int16_t s;
            std::memcpy(&s, p + 1, 2);
            *value = s;
            break;
        }
        default: {
            // The four-byte form and the low half of the eight-byte form.
            uint32_t u;
            std::memcpy(&u, p + 1, 4);
            *value = static_cast<int32_t>(u);
            break;
        }
    }
    *cursor = p + 1 + more;
    return 1;
}

// The shortest form is chosen, and out needs room for up to 9 bytes. 252 takes 1 byte; -1 takes 3
// bytes (253 and a 16-bit value); 70000 takes 5 bytes.
extern "C" int32_t adu_pat_num_write(int64_t v, uint8_t *out)
{
    if (v >= 0 && v <= 252) {
        out[0] = static_cast<uint8_t>(v);
        return 1;
    }
    if (v >= INT16_MIN && v <= INT16_MAX) {
        const int16_t s = static_cast<int16_t>(v);
        out[0] = 253;
        std::memcpy(out + 1, &s, 2);
        return 3;
    }
    if (v >= INT32_MIN && v <= INT32_MAX) {
        const int32_t s = static_cast<int32_t>(v);
        out[0] = 254;
        std::memcpy(out + 1, &s, 4);
        return 5;
    }
    out[0] = 255;
    std::memcpy(out + 1, &v, 8);
    return 9;
}

// Decodes without bounds; the outputs and *cursor are written only when the decode succeeds.
extern "C" int32_t adu_pat_decode(uint8_t **cursor, int32_t *n_out, int32_t *m_out,
                                  int32_t *value_out, uint8_t **data_out, uint8_t **target_out)
{
    const uint8_t *p = *cursor;
    const uint8_t *data = nullptr;
    const uint8_t *target = nullptr;
    const int32_t r = decode(&p, nullptr, n_out, m_out, value_out, data_out ? &data : nullptr,
                             target_out ? &target : nullptr);
    if (r != 0) return r;
    if (data_out && data) *data_out = const_cast<uint8_t *>(data);
    if (target_out && target) *target_out = const_cast<uint8_t *>(target);
    *cursor = const_cast<uint8_t *>(p);
    return 0;
}

extern "C" int32_t adu_pat_decode_within(const uint8_t **cursor, const uint8_t *end, int32_t *n_out,
                                         int32_t *m_out, int32_t *value_out,
                                         const uint8_t **data_out, const uint8_t **target_out)
{
    // A null end is refused here, so bounds are skipped only through adu_pat_decode.
    if (end == nullptr) return 2;
    return decode(cursor, end, n_out, m_out, value_out, data_out, target_out);
}

// The members of a family are the consecutive opcodes from ad_pat_optypesidx[family] that share
// its family, and the last family index is refused. The count class is 0, 1 or 2, and counts that
// are negative or above 2 use class 2: a count of 5 looks for class 2. With w set, the open-tailed
// member of that class is chosen first, then, for a non-zero count, the last open-tailed member
// with a numeric n. A non-zero m takes the first member with a numeric m. Otherwise the
// closed-tailed members are searched the same way. PAT_BUGCHK is returned when nothing fits.
extern "C" int32_t adu_pat_family_member(int32_t family, int32_t count, int32_t m, int32_t w)
{
    if (family < 0 || family >= AD_PAT_NFAMILIES - 1) return PAT_BUGCHK;
    const int32_t first = ad_pat_optypesidx[family];
    if (ad_pat_opcodes[first].family != family) return PAT_BUGCHK;
    int32_t last = first;
    while (last + 1 <= PAT_LAST_OPCODE && ad_pat_opcodes[last + 1].family == family) ++last;
    const int32_t cls = (count >= 0 && count <= 2) ? count : 2;
    const auto &op = [](int32_t i) -> const PatternOpcodeInfo & { return ad_pat_opcodes[i]; };
    if (w) {
        for (int32_t i = first; i <= last; ++i)
            if (op(i).tail_kind == PAT_TAIL_OPEN && op(i).count_class == cls) return i;
        if (count != 0)
            for (int32_t i = last; i >= first; --i)
                if (op(i).tail_kind == PAT_TAIL_OPEN && op(i).n_kind == PAT_KIND_NUMBER) return i;
        return PAT_BUGCHK;
    }
    if (m != 0) {
        for (int32_t i = first; i <= last; ++i)
            if (op(i).m_kind == PAT_KIND_NUMBER) return i;
        return PAT_BUGCHK;
    }
    for (int32_t i = first; i <= last; ++i)
        if (op(i).tail_kind != PAT_TAIL_OPEN && op(i).count_class == cls) return i;
    for (int32_t i = last; i >= first; --i)
        if (op(i).tail_kind != PAT_TAIL_OPEN && op(i).n_kind == PAT_KIND_NUMBER) return i;
    return PAT_BUGCHK;
}
