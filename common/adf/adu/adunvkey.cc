// Search keys of the national types (the keybld slot of nchar and
// nvarchar) and of UTF-8 character columns, which reach here as nvarchar
// work values.  Comparisons convert and normalise the value into the key;
// LIKE copies the pattern's literal prefix and fills the rest of the key.
#include <cstdint>
#include <cstring>

#include "adckey.h"
#include "adunvchr.h"
#include "adupat.h"
#include "adustr.h"
#include "aduucore.h"
#include "me.h"

namespace {

// Fills the low and high search keys of a key-build block from a comparison value or a LIKE
// pattern. Both entry points do nothing without a key value. They send the six comparison
// operators to compare_keys and every other operator to like_keys, and differ only in the Fill
// used for an open prefix and in whether the national-only pattern rules apply. compare_keys
// converts once into a work area shaped like the low key and normalises into whichever bound the
// operator needs. like_keys converts and normalises the pattern and copies its literal units into
// both keys until a wildcard, after which open_prefix fills the rest; when the key fills first, it
// sets the key type instead.
constexpr char kUnit[] = "common/adf/adu/adunvkey";
// Error codes for an escape that ends the pattern and for an escape followed by a unit it cannot
// escape.
constexpr int32_t kEscapeAtEnd = 0x21017;
constexpr int32_t kBadEscape = 0x21018;

// Owns work memory from QXMEreqmem for one call.
class Work {
public:
    ~Work()
    {
        if (p_ != nullptr) MEfree(p_);
    }
    // Each Work is asked for memory once; a request below 2 bytes is raised to 2, and a failed
    // request reports the allocator's status.
    int32_t get(AdfControlBlock *cb, int64_t size)
    {
        STATUS st = OK;
        p_ = static_cast<unsigned char *>(
            QXMEreqmem(0, static_cast<size_t>(size < 2 ? 2 : size), 1, &st));
        if (p_ == nullptr) return aduErrorFcn(cb, E_ADF2042_MEMALLOC, kUnit, __LINE__, 2, 4, &st);
        return STATUS_OK;
    }
    unsigned char *data() { return p_; }

private:
    unsigned char *p_ = nullptr;
};

// A bound of the key is built only when its data pointer is set.
bool wanted(const DataValue &v) { return v.db_data != nullptr; }

int32_t compare_keys(AdfControlBlock *cb, KeyBuildBlock *kb)
{
    Work mem;
    // The work area takes the low key's length and, through the copied descriptor, its type, so
    // the value is coerced into the low key's shape even when only the high bound is built.
    int32_t s = mem.get(cb, kb->kb_low.db_length);
    if (s != STATUS_OK) return s;
    DataValue work = kb->kb_low;
    work.db_data = mem.data();
    auto into = [&](DataValue *key) {
        int32_t st = adu_nvchr_coerce(cb, &kb->kb_key, &work);
        if (st == STATUS_OK) st = adu_unorm(cb, &work, key);
        return st;
    };
    // NE builds no bound and returns OK; LT and LE need only the high bound, GT and GE (the
    // default) only the low, and EQ coerces once and normalises into both.
    switch (kb->kb_op) {
        case ADC_OP_NE: break;
        case ADC_OP_LT:
        case ADC_OP_LE:
            if (wanted(kb->kb_high)) s = into(&kb->kb_high);
            break;
        case ADC_OP_EQ:
            if (wanted(kb->kb_low) || wanted(kb->kb_high)) {
                s = adu_nvchr_coerce(cb, &kb->kb_key, &work);
                if (s == STATUS_OK && wanted(kb->kb_low)) s = adu_unorm(cb, &work, &kb->kb_low);
                if (s == STATUS_OK && wanted(kb->kb_high)) s = adu_unorm(cb, &work, &kb->kb_high);
            }
            break;
        default:
            if (wanted(kb->kb_low)) s = into(&kb->kb_low);
            break;
    }
    return s;
}

bool comparison(int16_t op)
{
    return op == ADC_OP_NE || op == ADC_OP_LT || op == ADC_OP_LE || op == ADC_OP_EQ ||
           op == ADC_OP_GT || op == ADC_OP_GE;
}

// Units that fill the open tail of the low and high keys after a LIKE prefix.
struct Fill {
    uint16_t low, high;
    bool utf8;  // the high fill is spread for the UTF-8 bytes of the column
};

// A key's unit at position i.
void put(DataValue &key, int32_t i, uint16_t unit)
{
    // Bounds that are not wanted have no data and are skipped, so callers can write both keys
    // without checking. nvarchar keys start after their 2-byte count: unit 3 lands at byte 8,
    // while in an nchar key it lands at byte 6.
    if (key.db_data == nullptr) return;
    auto *d = static_cast<unsigned char *>(key.db_data);
    const int32_t at = (adf_base_type(key.db_datatype) == ADU_DT_NCHAR ? 0 : 2) + 2 * i;
    std::memcpy(d + at, &unit, 2);
}

void open_prefix(KeyBuildBlock *kb, int32_t i, int32_t c, const Fill &f)
{
    const bool low = wanted(kb->kb_low), high = wanted(kb->kb_high);
    // Positions i..c-1 are the part of the key the pattern leaves open.
    for (int32_t k = i; k < c; ++k) put(kb->kb_low, k, f.low);
    if (!high) return;
    if (!f.utf8) {
        for (int32_t k = i; k < c; ++k) put(kb->kb_high, k, f.high);
        return;
    }
    // For UTF-8 only the first third of the open units take the high fill; when there is also a
    // low key, a remainder of 2 adds one 0x06D5 and the rest become 'z'. Example: 8 open units
    // give 2 high-fill units, one 0x06D5 and 5 of 'z'. Without a low key the units past the first
    // third are not written.
    const int32_t r = c - i, q = r / 3;
    int32_t k = i;
    for (; k < i + q; ++k) put(kb->kb_high, k, f.high);
    if (!low) return;
    if (r % 3 == 2) put(kb->kb_high, k++, 0x06D5);
    for (; k < c; ++k) put(kb->kb_high, k, u'z');
}

int32_t like_keys(AdfControlBlock *cb, KeyBuildBlock *kb, const Fill &fill, bool national_slot)
{
    // Only in the national slot are pattern-typed keys handed to adu_patcomp_kbld_uni, and any of
    // the three pattern flags turns the key into AllMatch.
    if (national_slot) {
        if (adf_base_type(kb->kb_key.db_datatype) == ADU_DT_PATTERN)
            return adu_patcomp_kbld_uni(cb, kb);
        if ((kb->kb_pat_flags & (AD_PAT_WO_CASE | AD_PAT_DIACRIT_OFF | AD_PAT_BIGNORE)) != 0) {
            kb->kb_type = AllMatch;
            return STATUS_OK;
        }
    }
    if (!wanted(kb->kb_low) && !wanted(kb->kb_high)) return STATUS_OK;

    // Each half of the work block holds twice the key's length in bytes, at least 2: the first
    // half takes the coerced pattern and the second its normalised form.
    const int64_t half =
        2 * static_cast<int64_t>(kb->kb_key.db_length < 1 ? 1 : kb->kb_key.db_length);
    Work mem;
    int32_t s = mem.get(cb, 2 * half);
    if (s != STATUS_OK) return s;
    DataValue conv{}, norm{};
    conv.db_data = mem.data();
    conv.db_length = static_cast<int32_t>(half);
    conv.db_datatype = ADU_DT_NVARCHAR;
    conv.db_collation = kb->kb_key.db_collation;
    norm = conv;
    norm.db_data = mem.data() + half;
    s = adu_nvchr_coerce(cb, &kb->kb_key, &conv);
    if (s == STATUS_OK) s = adu_unorm(cb, &conv, &norm);
    if (s != STATUS_OK) return s;

    uint16_t n = 0;
    // n is the normalised pattern's unit count, read from its 2-byte header.
    std::memcpy(&n, norm.db_data, 2);
    const auto *units = static_cast<const unsigned char *>(norm.db_data) + 2;
    auto unit = [&](int32_t j) {
        uint16_t u;
        std::memcpy(&u, units + 2 * j, 2);
        return u;
    };

    // Key capacity c comes from the low key's shape; each wanted nvarchar bound gets a count of c,
    // its full length, so open_prefix fills every unit the pattern leaves open.
    const DataValue &shape = kb->kb_low;
    int32_t c;
    if (adf_base_type(shape.db_datatype) == ADU_DT_NCHAR) {
        c = shape.db_length / 2;
    } else {
        c = (shape.db_length - 2) / 2;
        const uint16_t count = static_cast<uint16_t>(c < 0 ? 0 : c);
        if (wanted(kb->kb_low)) std::memcpy(kb->kb_low.db_data, &count, 2);
        if (wanted(kb->kb_high)) std::memcpy(kb->kb_high.db_data, &count, 2);
    }

    const bool escapes = (kb->kb_pat_flags & AD_PAT_HAS_ESCAPE) != 0;
    int32_t i = 0, j = 0;
    // Each literal unit goes into both keys at the same position; j walks the pattern and i the
    // key, and j gains one extra step for each escape.
    if (c > 0) {
        for (;;) {
            // The pattern ran out with room left, so the tail is opened: pattern "ab" in a 5-unit
            // key gives "ab" and then 3 units of fill in each bound.
            if (j >= n) {
                open_prefix(kb, i, c, fill);
                return STATUS_OK;
            }
            uint16_t u = unit(j);
            if (escapes && u == kb->kb_escape) {
                // Escaped %, _, - and the escape unit itself are literals; escaped [ or ] end the
                // fixed prefix, escaped | in the national slot gives AllMatch, and any other
                // escaped unit is an error.
                if (j + 1 >= n) return aduErrorFcn(cb, kEscapeAtEnd, kUnit, __LINE__, 0);
                u = unit(++j);
                if (u == '[' || u == ']') {
                    open_prefix(kb, i, c, fill);
                    return STATUS_OK;
                }
                if (u == '|' && national_slot) {
                    kb->kb_type = AllMatch;
                    return STATUS_OK;
                }
                if (u != '%' && u != '_' && u != '-' && u != kb->kb_escape)
                    return aduErrorFcn(cb, kBadEscape, kUnit, __LINE__, 0);
            } else if (u == '%' || u == '_') {
                open_prefix(kb, i, c, fill);
                return STATUS_OK;
            }
            put(kb->kb_low, i, u);
            put(kb->kb_high, i, u);
            ++j;
            if (++i == c) break;
        }
    }
    // The key is full: the rest of the pattern decides.
    bool only_percent = true;
    // A full key stays exact only if nothing but % signs is left in the pattern; any other
    // leftover unit gives NoMatch. With c of 0 the loop is skipped and the whole pattern is judged
    // here.
    for (int32_t k = j; k < n; ++k) only_percent = only_percent && unit(k) == '%';
    kb->kb_type = only_percent ? ExactKey : NoMatch;
    return STATUS_OK;
}

}  // namespace

extern "C" int32_t adu_nvchbld_key(AdfControlBlock *cb, KeyBuildBlock *kb)
{
    // Without a key value neither bound is touched.
    if (kb->kb_key.db_data == nullptr) return STATUS_OK;
    if (comparison(kb->kb_op)) return compare_keys(cb, kb);
    return like_keys(cb, kb, Fill{0x0000, 0xFFFF, false}, true);
}

extern "C" int32_t adu_nvchr_utf8_bldkey(AdfControlBlock *cb, int32_t mode, KeyBuildBlock *kb)
{
    // One fill per mode, indexed by mode - 1; modes outside 1..3 are an internal error.
    static constexpr Fill kFills[] = {
        {0x0020, 0xFFFF, true}, {0x0001, 0x00FF, true}, {0x0000, 0xFFFF, true}};
    if (mode < 1 || mode > 3) return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
    if (kb->kb_key.db_data == nullptr) return STATUS_OK;
    if (comparison(kb->kb_op)) return compare_keys(cb, kb);
    return like_keys(cb, kb, kFills[mode - 1], false);
}
