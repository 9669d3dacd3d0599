// Key builders of the numeric, date, logical-key and binary types: each
// turns a comparison value into a key of the column's type and says what
// the key means (KeyType).  They take values that are not nullable.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "adc.h"
#include "adckey.h"
#include "adudate.h"
#include "cv.h"

namespace {

constexpr char kUnit[] = "common/adf/adu/adukey";
constexpr int32_t kBadOperator = 0x23002;
constexpr int32_t kNoCoercion = 0x22009;
constexpr int32_t kPackedOverflow = 0x10503;
constexpr int32_t kMoneyAbove = 0x25031;
constexpr int32_t kMoneyBelow = 0x25032;
constexpr double kMoneyLimit = 99999999999999.0;

template <typename T> T load(const void *p)
{
    T x;
    std::memcpy(&x, p, sizeof x);
    return x;
}

template <typename T> void store(void *p, T x) { std::memcpy(p, &x, sizeof x); }

bool valid_operator(int16_t op)
{
    return op == ADC_OP_NE || op == ADC_OP_LT || op == ADC_OP_LE || op == ADC_OP_EQ ||
           op == ADC_OP_GT || op == ADC_OP_GE;
}

bool is_high_op(int16_t op) { return op == ADC_OP_LT || op == ADC_OP_LE; }

// The key a builder writes: the high key for < and <=, else the low key.
DataValue &target_key(KeyBuildBlock *kb)
{
    return is_high_op(kb->kb_op) ? kb->kb_high : kb->kb_low;
}

// The key types the numeric builders can read.
bool numeric_readable(int16_t t)
{
    switch (t) {
        case 5:
        case 10:
        case 20:
        case 21:
        case 26:
        case 27:
        case 30:
        case 31:
        case 32:
        case 37: return true;
        default: return false;
    }
}

// Whether a failed conversion is a fault of the facility (not built, no
// memory, an internal error, no conversion or cast instance at all) rather
// than of the value.
bool facility_failure(const AdfControlBlock *cb, int32_t status)
{
    const int32_t c = cb->err_block.err_code;
    return status == STATUS_SEVERE || c == kNoCoercion || c == 0x22062 || c == 0x27012 ||
           c == 0x22042 || (c & 0xFFFF0) == 0x29990;
}

// The table shared by the families: where a value outside the column's
// range leaves the request.
enum class Place { Inside, Above, Below };

int32_t outside(KeyBuildBlock *kb, Place where)
{
    const bool eq = kb->kb_op == ADC_OP_EQ || kb->kb_op == ADC_OP_NE;
    if (eq)
        kb->kb_type = NoMatch;
    else if (kb->kb_op == ADC_OP_GT || kb->kb_op == ADC_OP_GE)
        kb->kb_type = where == Place::Above ? NoMatch : AllMatch;
    else
        kb->kb_type = where == Place::Above ? AllMatch : NoMatch;
    return STATUS_OK;
}

void preset(KeyBuildBlock *kb)
{
    switch (kb->kb_op) {
        case ADC_OP_EQ: kb->kb_type = ExactKey; break;
        case ADC_OP_NE: kb->kb_type = NoKey; break;
        case ADC_OP_GT:
        case ADC_OP_GE: kb->kb_type = LowKey; break;
        default: kb->kb_type = HighKey; break;
    }
}

// Sign and fraction of a packed decimal of precision p, scale s.
bool packed_negative(const unsigned char *pk, int32_t p)
{
    const unsigned char sign = pk[p / 2] & 0x0F;
    return sign == 0x0B || sign == 0x0D;
}

bool packed_has_fraction(const unsigned char *pk, int32_t p, int32_t s)
{
    const int32_t nibbles = 2 * (p / 2 + 1);
    for (int32_t k = nibbles - 1 - s; k < nibbles - 1; ++k) {
        const unsigned char b = pk[k / 2];
        if (((k & 1) == 0 ? b >> 4 : b & 0x0F) != 0) return true;
    }
    return false;
}

// A character key as money (hundredths).  Returns STATUS_OK with *ok set
// when converted, STATUS_OK with *ok clear when the value itself does not
// convert, else the failing status.
int32_t character_as_money(AdfControlBlock *cb, KeyBuildBlock *kb, double *money, bool *ok,
                           int32_t *code)
{
    unsigned char buf[8] = {};
    DataValue m{};
    m.db_data = buf;
    m.db_length = 8;
    m.db_datatype = 5;
    *ok = false;
    *code = 0;
    const int32_t status = adc_cvinto(cb, &kb->kb_key, &m);
    if (status != STATUS_OK) {
        *code = cb->err_block.err_code;
        if (facility_failure(cb, status)) return status;
        return STATUS_OK;
    }
    *money = load<double>(buf);
    *ok = true;
    return STATUS_OK;
}

// The common start of the float, integer, money and decimal builders.
// Returns true when the builder is done (status in *status).
bool numeric_start(AdfControlBlock *cb, KeyBuildBlock *kb, int32_t *status)
{
    *status = STATUS_OK;
    if (!valid_operator(kb->kb_op)) {
        *status = aduErrorFcn(cb, kBadOperator, kUnit, __LINE__, 0);
        return true;
    }
    const int16_t t = adf_base_type(kb->kb_key.db_datatype);
    if (!numeric_readable(t)) {
        kb->kb_type = AllMatch;
        return true;
    }
    return kb->kb_key.db_data == nullptr;
}

// A readable key as a double; integer keys also exactly in *whole.
struct Number {
    double d = 0;
    bool is_int = false;
    int64_t whole = 0;
    bool overflow = false;  // a decimal beyond the i64 range
    bool negative = false;
};

int32_t read_number(AdfControlBlock *cb, KeyBuildBlock *kb, Number *n, bool *no_match)
{
    const DataValue &k = kb->kb_key;
    const int16_t t = adf_base_type(k.db_datatype);
    *no_match = false;
    switch (t) {
        case 30:
            n->is_int = true;
            switch (k.db_length) {
                case 1:
                    n->whole = static_cast<int8_t>(*static_cast<unsigned char *>(k.db_data));
                    break;
                case 2: n->whole = load<int16_t>(k.db_data); break;
                case 4: n->whole = load<int32_t>(k.db_data); break;
                case 8: n->whole = load<int64_t>(k.db_data); break;
                default: return aduErrorFcn(cb, E_AD9999_INTERNAL, kUnit, __LINE__, 0);
            }
            n->d = static_cast<double>(n->whole);
            break;
        case 31: n->d = k.db_length == 4 ? load<float>(k.db_data) : load<double>(k.db_data); break;
        case 10: {
            const int32_t p = k.db_prec >> 8, s = k.db_prec & 0xFF;
            if (CVpkf(k.db_data, p, s, &n->d) != OK)
                return aduErrorFcn(cb, E_AD9999_INTERNAL, kUnit, __LINE__, 0);
            break;
        }
        case 5: n->d = load<double>(k.db_data) / 100.0; break;
        default: {
            double m = 0;
            bool ok = false;
            int32_t code = 0;
            const int32_t status = character_as_money(cb, kb, &m, &ok, &code);
            if (status != STATUS_OK) return status;
            if (!ok) {
                *no_match = true;
                return STATUS_OK;
            }
            n->d = m / 100.0;
            break;
        }
    }
    n->negative = n->d < 0;
    return STATUS_OK;
}

}  // namespace

// ---- Integer and boolean -------------------------------------------------

extern "C" int32_t adu_ibldkey(AdfControlBlock *cb, KeyBuildBlock *kb)
{
    const int32_t width = kb->kb_low.db_length;
    if (width != 1 && width != 2 && width != 4 && width != 8)
        return aduErrorFcn(cb, E_AD9999_INTERNAL, kUnit, __LINE__, 0);
    int32_t status;
    if (numeric_start(cb, kb, &status)) return status;

    const int64_t hi = width == 8 ? INT64_MAX : (int64_t{1} << (8 * width - 1)) - 1;
    const int64_t lo = -hi - 1;
    const DataValue &k = kb->kb_key;
    const int16_t t = adf_base_type(k.db_datatype);

    int64_t v = 0;
    bool fraction = false;
    Place where = Place::Inside;
    if (t == 10) {
        const int32_t p = k.db_prec >> 8, s = k.db_prec & 0xFF;
        const auto *pk = static_cast<const unsigned char *>(k.db_data);
        const bool neg = packed_negative(pk, p);
        const STATUS st = CVpkl8(pk, p, s, &v);
        if (st == kPackedOverflow) {
            where = neg ? Place::Below : Place::Above;
        } else if (st != OK) {
            return aduErrorFcn(cb, E_AD9999_INTERNAL, kUnit, __LINE__, 0);
        } else {
            fraction = packed_has_fraction(pk, p, s);
            if (v > hi || (v == hi && fraction && !neg))
                where = Place::Above;
            else if (v < lo || (v == lo && fraction && neg))
                where = Place::Below;
            else if (fraction && neg) {
                // v is truncated toward zero; keep the floor in v.
                v -= 1;
            }
        }
    } else {
        Number n;
        bool no_match = false;
        if ((status = read_number(cb, kb, &n, &no_match)) != STATUS_OK) return status;
        if (no_match) {
            kb->kb_type = NoMatch;
            return STATUS_OK;
        }
        if (n.is_int) {
            v = n.whole;
            if (v > hi)
                where = Place::Above;
            else if (v < lo)
                where = Place::Below;
        } else if (std::isnan(n.d)) {
            kb->kb_type = NoKey;
            return STATUS_OK;
        } else {
            const double fl = std::floor(n.d);
            // 2^63 is the first double above the i64 range.
            if (width == 8 ? n.d >= 9223372036854775808.0 : n.d > static_cast<double>(hi))
                where = Place::Above;
            else if (n.d < static_cast<double>(lo))
                where = Place::Below;
            else {
                fraction = fl != n.d;
                v = static_cast<int64_t>(fl);
            }
        }
    }
    if (where != Place::Inside) return outside(kb, where);

    // v is now the largest integer not above the value.
    if (fraction) {
        adc_key_inexact = true;
        if (kb->kb_op == ADC_OP_EQ || kb->kb_op == ADC_OP_NE) {
            kb->kb_type = NoMatch;
            return STATUS_OK;
        }
        if (!is_high_op(kb->kb_op)) v += 1;
    }
    preset(kb);
    DataValue &key = target_key(kb);
    if (key.db_data != nullptr) {
        switch (width) {
            case 1:
                *static_cast<unsigned char *>(key.db_data) = static_cast<unsigned char>(v);
                break;
            case 2: store(key.db_data, static_cast<int16_t>(v)); break;
            case 4: store(key.db_data, static_cast<int32_t>(v)); break;
            default: store(key.db_data, v); break;
        }
    }
    return STATUS_OK;
}

// ---- Float -------------------------------------------------------------------

extern "C" int32_t adu_fbldkey(AdfControlBlock *cb, KeyBuildBlock *kb)
{
    const int32_t width = kb->kb_low.db_length;
    if (width != 4 && width != 8) return aduErrorFcn(cb, E_AD9999_INTERNAL, kUnit, __LINE__, 0);
    int32_t status;
    if (numeric_start(cb, kb, &status)) return status;
    Number n;
    bool no_match = false;
    if ((status = read_number(cb, kb, &n, &no_match)) != STATUS_OK) return status;
    if (no_match) {
        kb->kb_type = NoMatch;
        return STATUS_OK;
    }
    if (std::isnan(n.d)) {
        kb->kb_type = NoKey;
        return STATUS_OK;
    }
    const double bound = width == 4 ? static_cast<double>(std::numeric_limits<float>::max())
                                    : std::numeric_limits<double>::max();
    if (n.d > bound) return outside(kb, Place::Above);
    if (n.d < -bound) return outside(kb, Place::Below);
    preset(kb);
    DataValue &key = target_key(kb);
    if (key.db_data != nullptr) {
        if (width == 4)
            store(key.db_data, static_cast<float>(n.d));
        else
            store(key.db_data, n.d);
    }
    return STATUS_OK;
}

// ---- Money -------------------------------------------------------------------

extern "C" int32_t adu_mbldkey(AdfControlBlock *cb, KeyBuildBlock *kb)
{
    int32_t status;
    if (numeric_start(cb, kb, &status)) return status;
    const DataValue &k = kb->kb_key;
    const int16_t t = adf_base_type(k.db_datatype);
    double m = 0;
    int32_t failure = 0;  // code of a failed rounding or conversion
    if (t == 5) {
        m = load<double>(k.db_data);
    } else if (t == 30) {
        Number n;
        bool no_match = false;
        if ((status = read_number(cb, kb, &n, &no_match)) != STATUS_OK) return status;
        m = static_cast<double>(n.whole) * 100.0;
    } else if (t == 10 || t == 31) {
        if (t == 31 && k.db_length == 4) {
            m = static_cast<double>(load<float>(k.db_data) * 100.0f);
        } else {
            Number n;
            bool no_match = false;
            if ((status = read_number(cb, kb, &n, &no_match)) != STATUS_OK) return status;
            m = n.d * 100.0;
        }
        if (std::isnan(m)) {
            kb->kb_type = NoKey;
            return STATUS_OK;
        }
        const double before = m;
        status = adu_11mny_round(cb, &m);
        if (status != STATUS_OK) {
            failure = cb->err_block.err_code;
            if (failure != kMoneyAbove && failure != kMoneyBelow) return status;
        } else if (m != before) {
            adc_key_inexact = true;
        }
    } else {
        bool ok = false;
        if ((status = character_as_money(cb, kb, &m, &ok, &failure)) != STATUS_OK) return status;
        if (!ok && failure != kMoneyAbove && failure != kMoneyBelow) {
            kb->kb_type = NoMatch;
            return STATUS_OK;
        }
    }
    if (failure == kMoneyAbove || m > kMoneyLimit) return outside(kb, Place::Above);
    if (failure == kMoneyBelow || m < -kMoneyLimit) return outside(kb, Place::Below);
    preset(kb);
    DataValue &key = target_key(kb);
    if (key.db_data != nullptr) store(key.db_data, m);
    return STATUS_OK;
}

// ---- Decimal -----------------------------------------------------------------

extern "C" int32_t adu_decbldkey(AdfControlBlock *cb, KeyBuildBlock *kb)
{
    int32_t status;
    if (numeric_start(cb, kb, &status)) return status;
    const DataValue &k = kb->kb_key;
    const int16_t t = adf_base_type(k.db_datatype);
    DataValue &key = target_key(kb);
    const int32_t p = kb->kb_low.db_prec >> 8, s = kb->kb_low.db_prec & 0xFF;
    if (p < 1 || p > 39 || s > p) return aduErrorFcn(cb, E_AD9999_INTERNAL, kUnit, __LINE__, 0);
    unsigned char scratch[24] = {};
    void *out = key.db_data != nullptr ? key.db_data : scratch;

    STATUS st;
    bool negative = false;
    if (t == 30) {
        Number n;
        bool no_match = false;
        if ((status = read_number(cb, kb, &n, &no_match)) != STATUS_OK) return status;
        negative = n.whole < 0;
        st = CVl8pk(n.whole, p, s, out);
    } else if (t == 10) {
        const int32_t kp = k.db_prec >> 8, ks = k.db_prec & 0xFF;
        negative = packed_negative(static_cast<const unsigned char *>(k.db_data), kp);
        st = CVpkpk(k.db_data, kp, ks, p, s, out);
    } else {
        Number n;
        bool no_match = false;
        if ((status = read_number(cb, kb, &n, &no_match)) != STATUS_OK) return status;
        if (no_match) {
            kb->kb_type = NoMatch;
            return STATUS_OK;
        }
        if (std::isnan(n.d)) {
            kb->kb_type = NoKey;
            return STATUS_OK;
        }
        negative = n.d < 0;
        st = CVfpk(p, s, out, n.d);
    }
    if (st == kPackedOverflow) return outside(kb, negative ? Place::Below : Place::Above);
    if (st != OK) return aduErrorFcn(cb, E_AD9999_INTERNAL, kUnit, __LINE__, 0);
    return STATUS_OK;
}

// ---- Dates, times, timestamps, intervals -------------------------------------

namespace {

bool is_date_type(int16_t t)
{
    switch (t) {
        case 3:
        case 4:
        case 6:
        case 7:
        case 8:
        case 9:
        case 18:
        case 19:
        case 33:
        case 34: return true;
        default: return false;
    }
}

}  // namespace

extern "C" int32_t adu_dbldkey(AdfControlBlock *cb, KeyBuildBlock *kb)
{
    if (kb->kb_key.db_data == nullptr) return STATUS_OK;
    if (!valid_operator(kb->kb_op)) return aduErrorFcn(cb, kBadOperator, kUnit, __LINE__, 0);
    DateWorkRecord rec{};
    int32_t status;
    if (is_date_type(adf_base_type(kb->kb_key.db_datatype))) {
        status = adu_6to_dtntrnl(cb, &kb->kb_key, &rec);
        if (status != STATUS_OK) return status;
    } else {
        unsigned char buf[64] = {};
        DataValue v = kb->kb_low;
        if (v.db_length < 1 || v.db_length > static_cast<int32_t>(sizeof buf))
            return aduErrorFcn(cb, E_AD9999_INTERNAL, kUnit, __LINE__, 0);
        v.db_data = buf;
        status = adc_cvinto(cb, &kb->kb_key, &v);
        if (status != STATUS_OK) {
            if (facility_failure(cb, status)) return status;
            kb->kb_type = NoMatch;
            return STATUS_OK;
        }
        if ((status = adu_6to_dtntrnl(cb, &v, &rec)) != STATUS_OK) return status;
    }
    DataValue &key = target_key(kb);
    if (key.db_data == nullptr) return STATUS_OK;
    return adu_7from_dtntrnl(cb, &key, &rec);
}

// ---- Logical keys --------------------------------------------------------------

extern "C" int32_t adu_bbldkey(AdfControlBlock *cb, KeyBuildBlock *kb)
{
    if (!valid_operator(kb->kb_op)) return aduErrorFcn(cb, kBadOperator, kUnit, __LINE__, 0);
    const DataValue &k = kb->kb_key;
    const int16_t t = adf_base_type(k.db_datatype);
    const int32_t want = kb->kb_low.db_length;
    const bool fixed = t == 11 || t == 12 || t == 20 || t == 32;
    const bool varying = t == 21 || t == 37 || t == 41;
    if (!fixed && !varying) {
        kb->kb_type = AllMatch;
        return STATUS_OK;
    }
    if (k.db_data == nullptr) return STATUS_OK;
    const auto *bytes = static_cast<const unsigned char *>(k.db_data);
    if (varying) {
        if (k.db_length - 2 != want || load<uint16_t>(bytes) != want) {
            kb->kb_type = NoMatch;
            return STATUS_OK;
        }
        bytes += 2;
    } else if (k.db_length != want) {
        kb->kb_type = NoMatch;
        return STATUS_OK;
    }
    preset(kb);
    DataValue &key = target_key(kb);
    if (key.db_data != nullptr)
        std::memmove(key.db_data, bytes, static_cast<size_t>(key.db_length));
    return STATUS_OK;
}

// ---- Binary types ----------------------------------------------------------------

extern "C" int32_t adu_bitbldkey(AdfControlBlock *cb, KeyBuildBlock *kb)
{
    if (kb->kb_key.db_data == nullptr) return STATUS_OK;
    if (!valid_operator(kb->kb_op)) return aduErrorFcn(cb, kBadOperator, kUnit, __LINE__, 0);
    const DataValue &k = kb->kb_key;
    DataValue &key = target_key(kb);
    if (k.db_length == kb->kb_low.db_length && k.db_datatype == kb->kb_low.db_datatype &&
        k.db_prec == kb->kb_low.db_prec) {
        if (key.db_data != nullptr)
            std::memmove(key.db_data, k.db_data, static_cast<size_t>(k.db_length));
        cb->err_block.err_code = 0;
        return STATUS_OK;
    }
    if (key.db_data == nullptr) return STATUS_OK;
    const int32_t status = adc_cvinto(cb, &kb->kb_key, &key);
    if (status != STATUS_OK) {
        if (facility_failure(cb, status)) return status;
        kb->kb_type = NoMatch;
    }
    return STATUS_OK;
}
