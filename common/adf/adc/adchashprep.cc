// The hash-preparation dispatcher.
#include <cstring>

#include "adc.h"
#include "adcint.h"

namespace {
constexpr char kUnit[] = "common/adf/adc/adchashprep";
}  // namespace

// The three bytes that every null value hashes as; callers get a pointer to them, so all nulls
// hash equal.
extern "C" const unsigned char null_hash[3] = {0xFF, 0xFF, 0xFF};

// Checks the row and the buffer size, then hands plain and meta values to the row's slot. A
// nullable value is prepared here: a null becomes null_hash, and a non-null value goes to the slot
// as its base type.
extern "C" int32_t adc_hashprep(AdfControlBlock *cb, DataValue *value, DataValue *hash)
{
    const DatatypeEntry *row = adc::row_of(value->db_datatype);
    if (row == nullptr) return adc::bad_type(cb, kUnit, __LINE__);
    // The input, null byte included, must fit the hash value.
    if (value->db_length > hash->db_length)
        return aduErrorFcn(cb, E_ADF3010_BAD_HASH_LEN, kUnit, __LINE__, 0);
    const ADC_HASHPREP_FUNC slot = row->dt_services.adc_hashprep;
    if (value->db_datatype >= 0 || adc::is_meta(row)) {
        if (slot == nullptr) return adc::bad_type(cb, kUnit, __LINE__);
        return slot(cb, value, hash);
    }
    if (adf_is_null(value)) {
        // hash now aliases a const array, so a caller must not write through hash->db_data.
        hash->db_data = const_cast<unsigned char *>(null_hash);
        hash->db_length = sizeof null_hash;
        return STATUS_OK;
    }
    if (slot == nullptr) return adc::bad_type(cb, kUnit, __LINE__);
    DataValue copy{};
    copy.db_data = value->db_data;
    copy.db_prec = value->db_prec;
    copy.db_collation = value->db_collation;
    copy.db_datatype = adf_base_type(value->db_datatype);
    // The copy drops the null byte; for example, a nullable value of length 11 is prepared as 10
    // bytes of its base type.
    copy.db_length = value->db_length - 1;
    return slot(cb, &copy, hash);
}

// ---- The built-in preparations ---------------------------------------------

namespace {

// The bytes up to the last character that is neither a blank nor a
// double-byte blank, walked by the installation's characters.
int32_t kept_multibyte(const DataValue &v, const unsigned char *p, int32_t n)
{
    // kept marks the end of the last character that is not blank; blanks and double-byte blanks
    // are stepped over without moving it. For example, "ab" followed by two blanks gives 2.
    const int32_t rules = adc::text_rules(v);
    const bool utf8 = rules == ADU_RULES_UTF8;
    const unsigned char *q = p, *end = p + n;
    int32_t kept = 0;
    while (q < end) {
        if (*q == ' ') {
            ++q;
            continue;
        }
        if (adu_dblblank(q, end, utf8)) {
            q += 2;
            continue;
        }
        q += adc::char_bytes(rules, q, end);
        kept = static_cast<int32_t>(q - p);
    }
    return kept;
}

// Count and bytes into the caller's buffer.
void counted_copy(DataValue *hash, const unsigned char *bytes, int32_t kept)
{
    // The output is a 16-bit count followed by the kept bytes, so its length is kept + 2.
    auto *out = static_cast<unsigned char *>(hash->db_data);
    adc::store<uint16_t>(out, static_cast<uint16_t>(kept));
    std::memcpy(out + 2, bytes, static_cast<size_t>(kept));
    hash->db_length = kept + 2;
}

}  // namespace

// The hash aliases the value's own bytes and length, and nothing is copied.
extern "C" int32_t adc_inplace_hashprep(AdfControlBlock *, DataValue *value, DataValue *hash)
{
    hash->db_data = value->db_data;
    hash->db_length = value->db_length;
    return STATUS_OK;
}

extern "C" int32_t adc_vch_hashprep(AdfControlBlock *cb, DataValue *value, DataValue *hash)
{
    const adc::Bytes b = adc::counted_bytes(*value);
    // Starts from the counted bytes, then cuts trailing blanks.
    int32_t kept = b.n;
    // Characters are walked only where a blank byte may end a double-byte
    // character or a double-byte blank may stand: in a double-byte
    // installation, for data that is not UTF-8.  A UTF-8 blank is one
    // byte that no other character contains, so trailing blank bytes are
    // trailing blanks.
    if (cb->server_block != nullptr && (cb->server_block->server_flags & ADF_SRV_MULTIBYTE) &&
        adc::text_rules(*value) == ADU_RULES_DOUBLE) {
        // Interior blanks are walked over but kept; only blanks after the last other character are
        // cut.
        kept = kept_multibyte(*value, b.p, b.n);
    } else {
        while (kept > 0 && b.p[kept - 1] == ' ') --kept;
    }
    // When trimming leaves the stored count unchanged, the value is already in prepared form and
    // is used in place.
    const uint16_t count = value->db_length >= 2 ? adc::load<uint16_t>(value->db_data) : 0;
    if (kept == count) {
        hash->db_data = value->db_data;
        hash->db_length = kept + 2;
        return STATUS_OK;
    }
    // Otherwise the trimmed text is rewritten with its new count into the caller's hash buffer.
    counted_copy(hash, b.p, kept);
    return STATUS_OK;
}

extern "C" int32_t adc_1hashprep_bsk(AdfControlBlock *cb, DataValue *value, DataValue *hash)
{
    auto *p = static_cast<unsigned char *>(value->db_data);
    const int32_t L = value->db_length;
    auto *out = static_cast<unsigned char *>(hash->db_data);
    switch (value->db_datatype) {
        case 3:
            // Needs at least 12 bytes; the hash is the 10 bytes that follow the first 2, used in
            // place.
            if (L < 12) return aduErrorFcn(cb, E_ADF2005_BAD_DTLEN, kUnit, __LINE__, 0);
            hash->db_data = p + 2;
            hash->db_length = 10;
            return STATUS_OK;
        case 10: {
            if (L < 1) return aduErrorFcn(cb, E_ADF2005_BAD_DTLEN, kUnit, __LINE__, 0);
            std::memcpy(out, p, static_cast<size_t>(L));
            // If all bytes are zero except the last byte's low nibble, the last byte is forced to
            // 0x0C, so every such form hashes the same.
            bool zero = (out[L - 1] & 0xF0) == 0;
            for (int32_t i = 0; zero && i < L - 1; ++i) zero = out[i] == 0;
            if (zero) out[L - 1] = 0x0C;
            hash->db_length = L;
            return STATUS_OK;
        }
        case 15: {
            if (L < 4) return aduErrorFcn(cb, E_ADF2005_BAD_DTLEN, kUnit, __LINE__, 0);
            // The bit count is written first, then the whole bytes; a partial last byte is written
            // as zero. For example, 12 bits copies 1 byte and zeroes the next.
            const int32_t bits = adc::varbit_count(*value);
            const int32_t whole = bits / 8;
            adc::store<int32_t>(out, bits);
            std::memcpy(out + 4, p + 4, static_cast<size_t>(whole));
            if (bits % 8 != 0) out[4 + whole] = 0;
            hash->db_length = whole + (bits % 8 != 0 ? 1 : 0);
            return STATUS_OK;
        }
        case 24: {
            const adc::Bytes b = adc::counted_bytes(*value);
            // Trailing zero bytes are cut; as with varchar, the value is used in place when its
            // count already matches.
            int32_t kept = b.n;
            while (kept > 0 && b.p[kept - 1] == 0) --kept;
            if (kept == adc::load<uint16_t>(p)) {
                hash->db_data = p;
                hash->db_length = kept + 2;
                return STATUS_OK;
            }
            counted_copy(hash, b.p, kept);
            return STATUS_OK;
        }
        case 27: {
            // The units, then zero bytes up to the value's length.  Trailing
            // blanks (U+0020) do not decide equality: they become zero units.
            if (L < 2) return aduErrorFcn(cb, E_ADF2005_BAD_DTLEN, kUnit, __LINE__, 0);
            int32_t units = adc::load<uint16_t>(p);
            // The stored count is capped at the units the length can hold; for example, L = 10
            // allows at most 4 units.
            if (units > (L - 2) / 2) units = (L - 2) / 2;
            int32_t kept = units;
            while (kept > 0 && adc::load<uint16_t>(p + 2 + 2 * (kept - 1)) == 0x0020) --kept;
            std::memcpy(out, p + 2, static_cast<size_t>(2 * kept));
            // The tail is zero-filled up to L, so every prepared value has the full length L.
            std::memset(out + 2 * kept, 0, static_cast<size_t>(L - 2 * kept));
            hash->db_length = L;
            return STATUS_OK;
        }
        case 32: {
            const int32_t rules = adc::text_rules(*value);
            const bool utf8 = rules == ADU_RULES_UTF8;
            // Every blank and double-byte blank is dropped, interior ones included; the remaining
            // characters are joined in order into out.
            const unsigned char *q = p, *end = p + (L < 0 ? 0 : L);
            unsigned char *o = out;
            while (q < end) {
                if (*q == ' ') {
                    ++q;
                    continue;
                }
                if (adu_dblblank(q, end, utf8)) {
                    q += 2;
                    continue;
                }
                const int32_t n = adc::char_bytes(rules, q, end);
                std::memcpy(o, q, static_cast<size_t>(n));
                o += n;
                q += n;
            }
            hash->db_length = static_cast<int32_t>(o - out);
            return STATUS_OK;
        }
        case 37: {
            const adc::Bytes b = adc::counted_bytes(*value);
            hash->db_data = p;
            // The counted value is used in place with no trimming, so trailing bytes still affect
            // the hash.
            hash->db_length = b.n + 2;
            return STATUS_OK;
        }
        // The hash descriptor is left exactly as the caller passed it.
        case 96: return STATUS_OK;
        default: return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
    }
}
