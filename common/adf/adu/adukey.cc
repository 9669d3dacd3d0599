// Key builders of the keybld slot: numeric, date, logical-key, binary and
// character types.  Each turns a comparison value into a key of the
// column's type and says what the key means (KeyType).  They take values
// that are not nullable.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "adc.h"
#include "adckey.h"
#include "adudate.h"
#include "adunvchr.h"
#include "adupat.h"
#include "adustr.h"
#include "cm.h"
#include "me.h"
#include "cv.h"

namespace {

constexpr char kUnit[] = "common/adf/adu/adukey";
constexpr int32_t kBadOperator = 0x23002;
constexpr int32_t kNoCoercion = 0x22009;
constexpr int32_t kPackedOverflow = 0x10503;
constexpr int32_t kMoneyAbove = 0x25031;
constexpr int32_t kMoneyBelow = 0x25032;
// The largest money magnitude, in hundredths, that a key may hold. An m beyond it in either
// direction is routed to outside().
constexpr double kMoneyLimit = 99999999999999.0;

// load and store copy through memcpy, so key data need not be aligned for T.
template <typename T> T load(const void *p)
{
    T x;
    std::memcpy(&x, p, sizeof x);
    return x;
}

template <typename T> void store(void *p, T x) { std::memcpy(p, &x, sizeof x); }

// LIKE is not among these operators; only the character builder accepts it.
bool valid_operator(int16_t op)
{
    return op == ADC_OP_NE || op == ADC_OP_LT || op == ADC_OP_LE || op == ADC_OP_EQ ||
           op == ADC_OP_GT || op == ADC_OP_GE;
}

// The operators whose key is an upper bound; all others build the low key.
bool is_high_op(int16_t op) { return op == ADC_OP_LT || op == ADC_OP_LE; }

// The key a builder writes: the high key for < and <=, else the low key.
DataValue &target_key(KeyBuildBlock *kb)
{
    return is_high_op(kb->kb_op) ? kb->kb_high : kb->kb_low;
}

// The key types the numeric builders can read.
bool numeric_readable(int16_t t)
{
    // The type codes read_number handles: 30 as an integer, 31 as a float, 10 as packed decimal, 5
    // as hundredths, and the rest by conversion into type 5. Any other key type makes the numeric
    // builders answer AllMatch.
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
    // Read after a failed conversion. STATUS_SEVERE, one of the listed codes, or any code from
    // 0x29990 to 0x2999F makes the builder return the failure. Any other code means the value
    // cannot become a key, and the builders then answer NoMatch.
    const int32_t c = cb->err_block.err_code;
    return status == STATUS_SEVERE || c == kNoCoercion || c == 0x22062 || c == 0x27012 ||
           c == 0x22042 || (c & 0xFFFF0) == 0x29990;
}

// The table shared by the families: where a value outside the column's
// range leaves the request.
enum class Place { Inside, Above, Below };

int32_t outside(KeyBuildBlock *kb, Place where)
{
    // How a value beyond the column's range settles the request without a key. = and <> give
    // NoMatch. > and >= give NoMatch for a value above the range and AllMatch for one below it; <
    // and <= do the reverse. Example: for a 1-byte integer column, key > 1000 matches nothing and
    // key < 1000 matches every row.
    const bool eq = kb->kb_op == ADC_OP_EQ || kb->kb_op == ADC_OP_NE;
    if (eq)
        kb->kb_type = NoMatch;
    else if (kb->kb_op == ADC_OP_GT || kb->kb_op == ADC_OP_GE)
        kb->kb_type = where == Place::Above ? NoMatch : AllMatch;
    else
        kb->kb_type = where == Place::Above ? AllMatch : NoMatch;
    return STATUS_OK;
}

// Sets the key type the operator needs once a key is built: exact for =, none for <>, low for >
// and >=, high for < and <=.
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
    // The sign is the low nibble of byte p/2, the last byte, and 0xB or 0xD means negative. For p
    // = 5 the value takes 3 bytes and the sign sits in pk[2].
    const unsigned char sign = pk[p / 2] & 0x0F;
    return sign == 0x0B || sign == 0x0D;
}

bool packed_has_fraction(const unsigned char *pk, int32_t p, int32_t s)
{
    // Digits fill the nibbles from the high nibble of byte 0, and the sign is the last nibble, so
    // the scale digits are the s nibbles just before it. For p = 5 and s = 2, nibbles is 6 and k
    // runs over 3 and 4: the low nibble of pk[1] and the high nibble of pk[2].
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
    // The conversion target is an 8-byte type-5 value in a local buffer, so the key is read back
    // as a double.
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
        // Facility failures end the build with their status. Other codes are kept in *code, which
        // lets the money builder treat its range codes as above or below.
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
    // Returns true to end the builder: with an error for an operator outside the six comparisons,
    // with AllMatch for a key type read_number cannot read, and with success but no key when the
    // key has no data.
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

// Reads the key into n->d. When a character key does not convert, it sets *no_match instead. It
// returns a failure status when the key cannot be read at all.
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
                    // A 1-byte integer is signed, so 0xFF reads as -1.
                    n->whole = static_cast<int8_t>(*static_cast<unsigned char *>(k.db_data));
                    break;
                case 2: n->whole = load<int16_t>(k.db_data); break;
                case 4: n->whole = load<int32_t>(k.db_data); break;
                case 8: n->whole = load<int64_t>(k.db_data); break;
                default: return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
            }
            n->d = static_cast<double>(n->whole);
            break;
        case 31: n->d = k.db_length == 4 ? load<float>(k.db_data) : load<double>(k.db_data); break;
        case 10: {
            // db_prec holds the precision in its high byte and the scale in its low byte, so
            // 0x0A02 is precision 10, scale 2.
            const int32_t p = k.db_prec >> 8, s = k.db_prec & 0xFF;
            if (CVpkf(k.db_data, p, s, &n->d) != OK)
                return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
            break;
        }
        // Type 5 is stored in hundredths, so 12345 reads as 123.45.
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
    // The column width comes from the low key's descriptor, and only 1, 2, 4 and 8 are handled.
    const int32_t width = kb->kb_low.db_length;
    if (width != 1 && width != 2 && width != 4 && width != 8)
        return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
    int32_t status;
    if (numeric_start(cb, kb, &status)) return status;

    // The column's largest and smallest values: width 2 gives 32767 and -32768. Width 8 uses
    // INT64_MAX directly, because shifting 1 by 63 would overflow.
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
        // CVpkl8 yields v with the fraction dropped. An overflow code places the value above or
        // below, by its packed sign, instead of failing.
        const STATUS st = CVpkl8(pk, p, s, &v);
        if (st == kPackedOverflow) {
            where = neg ? Place::Below : Place::Above;
        } else if (st != OK) {
            return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
        } else {
            fraction = packed_has_fraction(pk, p, s);
            // A value equal to a bound but with a fraction lies past it: 127.5 for width 1 is
            // above, since no 1-byte integer is >= 127.5. A negative value with a fraction is
            // floored, so -2.5 truncates to -2 and becomes -3.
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
        // Integer keys are exact, so only their range is tested.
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
            // floor gives the same largest integer not above the value as the packed path: 3.7
            // gives 3 and -2.5 gives -3.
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
        // A fractional value has no exact key, so adc_key_inexact is set. = and <> then match
        // nothing, while > and >= move to the next integer. For example, key > 3.7 builds low key
        // 4, and key < 3.7 builds high key 3.
        adc_key_inexact = true;
        if (kb->kb_op == ADC_OP_EQ || kb->kb_op == ADC_OP_NE) {
            kb->kb_type = NoMatch;
            return STATUS_OK;
        }
        if (!is_high_op(kb->kb_op)) v += 1;
    }
    preset(kb);
    DataValue &key = target_key(kb);
    // A null target buffer means the caller wants only the key type, so nothing is written.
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
    // Float keys accept only 4- and 8-byte columns, and for width 4 the value is stored as a
    // float.
    const int32_t width = kb->kb_low.db_length;
    if (width != 4 && width != 8) return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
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
    // A value beyond the largest finite value of the column cannot be stored. For example, 1e39 in
    // a 4-byte column, or an infinity, goes to outside(); NaN has already been settled as NoKey.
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
    // Money keys are built as a double in hundredths. Type 5 keys are used as they are, integers
    // are scaled by 100, and other numbers are scaled by 100 and then rounded through
    // adu_11mny_round.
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
        // Rounding that changes the value makes the key inexact. A rounding failure with the above
        // or below code is kept in failure so it reaches outside(); any other failure returns.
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
        // A character value that fails to convert for any other reason matches nothing.
        if (!ok && failure != kMoneyAbove && failure != kMoneyBelow) {
            kb->kb_type = NoMatch;
            return STATUS_OK;
        }
    }
    // Either a reported range code or a magnitude past kMoneyLimit settles the key through
    // outside().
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
    // Precision and scale come from the column (kb_low), not from the key. A precision outside 1
    // to 39, or a scale above the precision, is an internal error.
    const int32_t p = kb->kb_low.db_prec >> 8, s = kb->kb_low.db_prec & 0xFF;
    if (p < 1 || p > 39 || s > p) return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
    // With no key buffer, the conversion still runs into scratch so that an overflow is still
    // found. 24 bytes hold the largest allowed precision, which needs 39/2 + 1 = 20 bytes.
    unsigned char scratch[24] = {};
    void *out = key.db_data != nullptr ? key.db_data : scratch;

    STATUS st;
    bool negative = false;
    if (t == 30) {
        Number n;
        bool no_match = false;
        if ((status = read_number(cb, kb, &n, &no_match)) != STATUS_OK) return status;
        negative = n.whole < 0;
        // Each path converts straight into the key and records the sign, so an overflow can be
        // placed above or below.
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
    if (st != OK) return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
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
    // A null key value builds nothing and succeeds.
    if (kb->kb_key.db_data == nullptr) return STATUS_OK;
    if (!valid_operator(kb->kb_op)) return aduErrorFcn(cb, kBadOperator, kUnit, __LINE__, 0);
    DateWorkRecord rec{};
    int32_t status;
    // Values already of a date type go straight into the internal form. Others are first converted
    // into the column's type in a 64-byte work buffer, and a value that does not convert matches
    // nothing.
    if (is_date_type(adf_base_type(kb->kb_key.db_datatype))) {
        status = adu_6to_dtntrnl(cb, &kb->kb_key, &rec);
        if (status != STATUS_OK) return status;
    } else {
        unsigned char buf[64] = {};
        DataValue v = kb->kb_low;
        if (v.db_length < 1 || v.db_length > static_cast<int32_t>(sizeof buf))
            return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
        v.db_data = buf;
        status = adc_cvinto(cb, &kb->kb_key, &v);
        if (status != STATUS_OK) {
            if (facility_failure(cb, status)) return status;
            kb->kb_type = NoMatch;
            return STATUS_OK;
        }
        if ((status = adu_6to_dtntrnl(cb, &v, &rec)) != STATUS_OK) return status;
    }
    // Only the key the operator bounds is written.
    DataValue &key = target_key(kb);
    if (key.db_data == nullptr) return STATUS_OK;
    return adu_7from_dtntrnl(cb, &key, &rec);
}

// ---- Logical keys --------------------------------------------------------------

extern "C" int32_t adu_bbldkey(AdfControlBlock *cb, KeyBuildBlock *kb)
{
    // Logical-key columns copy the value's bytes into the key unchanged, so the value must have
    // exactly the column's length. Key types outside the fixed and varying lists give AllMatch.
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
        // A varying value must both occupy and claim exactly want bytes; for an 8-byte column that
        // is db_length 10 with a count of 8. Any other value cannot equal a key of the column's
        // width, so nothing matches.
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
    // For binary columns, an exact match of length, type and precision is copied byte for byte.
    // Anything else goes through adc_cvinto into the target key.
    if (kb->kb_key.db_data == nullptr) return STATUS_OK;
    if (!valid_operator(kb->kb_op)) return aduErrorFcn(cb, kBadOperator, kUnit, __LINE__, 0);
    const DataValue &k = kb->kb_key;
    DataValue &key = target_key(kb);
    if (k.db_length == kb->kb_low.db_length && k.db_datatype == kb->kb_low.db_datatype &&
        k.db_prec == kb->kb_low.db_prec) {
        if (key.db_data != nullptr)
            std::memmove(key.db_data, k.db_data, static_cast<size_t>(k.db_length));
        // The copy path clears err_code, so no earlier code is left behind on success.
        cb->err_block.err_code = 0;
        return STATUS_OK;
    }
    if (key.db_data == nullptr) return STATUS_OK;
    // Only a facility failure is returned. A value the conversion refuses gives NoMatch and
    // success.
    const int32_t status = adc_cvinto(cb, &kb->kb_key, &key);
    if (status != STATUS_OK) {
        if (facility_failure(cb, status)) return status;
        kb->kb_type = NoMatch;
    }
    return STATUS_OK;
}

// ---- Character types ------------------------------------------------------------
//
// c, char, varchar, text and longtext: equality, inequality and LIKE values
// go through a pattern scanner, the range operators copy the value into the
// one key they bound.  Work is byte by byte on the installation character
// set, stepping by character length and never past the value's end.

namespace {

constexpr int32_t kPatternInSet = 0x21016;
constexpr int32_t kBadSet = 0x21015;
constexpr int32_t kEscapeAtEnd = 0x21017;
constexpr int32_t kBadEscape = 0x21018;
constexpr int32_t kNoWorkArea = 0x22042;

// The varying character types keep a 2-byte count before their bytes.
bool is_varying(int16_t t) { return t == 21 || t == 37 || t == 41; }

// Input classes of the scanner.
enum { kOrdinary, kDash, kAnyOne, kAnyString, kSetStart, kSetEnd, kEnd };

// Scanner table: action and next state by state and class; 99 ends.
struct Step {
    // action picks what act() does with the character, and next is the following state, with 99
    // ending the scan.
    int8_t action, next;
};
// Rows are states: 0 outside brackets, 1 just after '[', 2 after a set character, 3 after a '-' in
// a set, 4 after a range. Columns follow the class order above. Example: "[a-c]" goes 0→1 (action
// 3), 1→2 (a pending), 2→3 (dash), 3→4 (action 5), 4→0 (close), leaving low key a and high key c.
constexpr Step kTable[5][7] = {
    {{1, 0}, {1, 0}, {2, 0}, {9, 99}, {3, 1}, {8, 99}, {10, 99}},
    {{4, 2}, {4, 2}, {7, 99}, {7, 99}, {7, 99}, {6, 0}, {8, 99}},
    {{11, 2}, {0, 3}, {7, 99}, {7, 99}, {7, 99}, {12, 0}, {8, 99}},
    {{5, 4}, {8, 99}, {7, 99}, {7, 99}, {7, 99}, {8, 99}, {8, 99}},
    {{4, 2}, {8, 99}, {7, 99}, {7, 99}, {7, 99}, {6, 0}, {8, 99}},
};

// A character: its bytes inside the value.
struct Char {
    const unsigned char *p = nullptr;
    int32_t n = 0;
};

// Byte order of two characters; a proper prefix is smaller.
int compare(const Char &a, const Char &b)
{
    // Example: "a" against "ab" finds one equal byte, and then the shorter is smaller.
    const int32_t n = a.n < b.n ? a.n : b.n;
    const int c = std::memcmp(a.p, b.p, static_cast<size_t>(n));
    if (c != 0) return c;
    return a.n < b.n ? -1 : (a.n > b.n ? 1 : 0);
}

// One key being written: its bytes (after a count), capacity and position.
struct Out {
    unsigned char *p = nullptr;  // null: the caller wants no such key
    int32_t cap = 0;
    int32_t used = 0;
    int32_t room() const { return cap - used; }
    // used advances even when p is null, so room() tracks a key the caller did not ask for exactly
    // like one it did, and the two keys stay in step.
    void put(const unsigned char *b, int32_t n)
    {
        if (p != nullptr) std::memcpy(p + used, b, static_cast<size_t>(n));
        used += n;
    }
    // Pads the rest with b and marks the key full, so a later put finds no room.
    void fill(unsigned char b)
    {
        if (p != nullptr && cap > used) std::memset(p + used, b, static_cast<size_t>(cap - used));
        used = cap;
    }
};

// Builds the low and high keys of a character =, <> or LIKE value in one pass. next() reads one
// character and gives its class, kTable picks the action and the next state, and act() writes both
// keys. low_ and high_ grow together, and stop_ ends the pass early once the key type is settled.
class Scanner {
public:
    Scanner(AdfControlBlock *cb, KeyBuildBlock *kb, int32_t kind, const unsigned char *v,
            int32_t len)
        : cb_(cb), kb_(kb), kind_(kind), p_(v), end_(v + len), rules_(adu_install_rules())
    {
        const int16_t ct = adf_base_type(kb->kb_low.db_datatype);
        column_ = ct;
        // Keys of varying columns are written after their 2-byte count, which finish() fills in.
        // Both keys use the low key's length as their capacity.
        const int32_t skip = is_varying(ct) ? 2 : 0;
        const int32_t cap = kb->kb_low.db_length - skip;
        low_.cap = high_.cap = cap < 0 ? 0 : cap;
        if (kb->kb_low.db_data != nullptr)
            low_.p = static_cast<unsigned char *>(kb->kb_low.db_data) + skip;
        if (kb->kb_high.db_data != nullptr)
            high_.p = static_cast<unsigned char *>(kb->kb_high.db_data) + skip;
        // The low key's padding is a blank for kind 1, 0x01 for kind 2 and a zero byte otherwise.
        low_filler_ = kind == 1 ? ' ' : (kind == 2 ? 0x01 : 0x00);
        like_ = kb->kb_op == ADC_OP_LIKE;
        // Under QUEL, the control bytes 1 to 4 in a non-LIKE value act as pattern characters (see
        // next()).
        quel_ = cb->query_language == ADF_QUEL && !like_;
        // seen_ records that a pattern character has been met; a LIKE value counts as having one
        // from the start.
        seen_ = like_;
        const int e = kb->kb_pat_flags & AD_PAT_ESCAPE_MASK;
        // Escapes count only for LIKE, and only when the escape bits of kb_pat_flags are
        // AD_PAT_HAS_ESCAPE or 3.
        has_escape_ = like_ && (e == AD_PAT_HAS_ESCAPE || e == 3);
    }

    // Runs until state 99 or stop_, and errors from next() or act() return at once. stop_ is
    // tested after both calls, so a key type that is already settled is not overwritten.
    int32_t run()
    {
        int state = 0;
        while (state != 99) {
            Char c;
            int cls;
            int32_t status = next(&c, &cls);
            if (status != STATUS_OK) return status;
            if (stop_) return STATUS_OK;
            const Step s = kTable[state][cls];
            if ((status = act(s.action, c)) != STATUS_OK) return status;
            if (stop_) return STATUS_OK;
            state = s.next;
        }
        return STATUS_OK;
    }

    // For varying columns, writes the number of bytes each present key used into its count.
    void finish()
    {
        if (!is_varying(column_)) return;
        for (DataValue *k : {&kb_->kb_low, &kb_->kb_high}) {
            if (k->db_data == nullptr) continue;
            const Out &o = k == &kb_->kb_low ? low_ : high_;
            const uint16_t n = static_cast<uint16_t>(o.used);
            std::memcpy(k->db_data, &n, 2);
        }
    }

private:
    Char take()
    {
        // The character length comes from the installation rules. A length below 1 is taken as 1,
        // and one running past the end is cut there, so take() never reads beyond the value.
        Char c{p_, adu_charlen(rules_, p_)};
        if (c.n < 1) c.n = 1;
        if (c.n > end_ - p_) c.n = static_cast<int32_t>(end_ - p_);
        p_ += c.n;
        return c;
    }

    bool is_escape(const Char &c) const
    {
        if (c.n == 1) return c.p[0] == kb_->kb_escape;
        // A two-byte character is compared, high byte first, against kb_escape.
        if (c.n == 2) return ((c.p[0] << 8) | c.p[1]) == kb_->kb_escape;
        return false;
    }

    // Sets cls for the next character, or kEnd at the end of the value. It loops only to skip
    // characters that are dropped.
    int32_t next(Char *c, int *cls)
    {
        for (;;) {
            if (p_ >= end_) {
                *cls = kEnd;
                return STATUS_OK;
            }
            *c = take();
            const unsigned char b = c->p[0];
            const bool single = c->n == 1;
            if (like_) {
                // After an escape, '[' and ']' become set brackets, while '_', '%', '-' or the
                // escape itself become ordinary characters. '|' gives AllMatch and stops. Anything
                // else, or an escape as the last character, is an error.
                if (has_escape_ && is_escape(*c)) {
                    if (p_ >= end_) return aduErrorFcn(cb_, kEscapeAtEnd, kUnit, __LINE__, 0);
                    const Char e = take();
                    const unsigned char x = e.p[0];
                    if (e.n == 1 && x == '[')
                        *cls = kSetStart;
                    else if (e.n == 1 && x == ']')
                        *cls = kSetEnd;
                    else if ((e.n == 1 && (x == '_' || x == '%' || x == '-')) || is_escape(e)) {
                        *c = e;
                        *cls = kOrdinary;
                    } else if (e.n == 1 && x == '|') {
                        kb_->kb_type = AllMatch;
                        stop_ = true;
                        return STATUS_OK;
                    } else {
                        return aduErrorFcn(cb_, kBadEscape, kUnit, __LINE__, 0);
                    }
                    if (*cls == kSetStart) seen_ = true;
                    return STATUS_OK;
                }
                if (single && b == '-')
                    *cls = kDash;
                else if (single && b == '_')
                    *cls = kAnyOne;
                else if (single && b == '%')
                    *cls = kAnyString;
                else
                    *cls = kOrdinary;
            } else if (quel_ && single && b >= 1 && b <= 4) {
                // The QUEL control bytes: 1 is any string, 2 any one character, 3 set start and 4
                // set end.
                static const int map[5] = {0, kAnyString, kAnyOne, kSetStart, kSetEnd};
                *cls = map[b];
            } else if (quel_ && single && b == '-') {
                *cls = kDash;
            } else {
                *cls = kOrdinary;
            }
            // For kind 1, ordinary blanks and zero bytes are skipped entirely, so they never enter
            // a key.
            if (*cls == kOrdinary && kind_ == 1 && single && (b == ' ' || b == 0)) continue;
            if (*cls == kAnyOne || *cls == kAnyString || *cls == kSetStart) seen_ = true;
            return STATUS_OK;
        }
    }

    void no_match()
    {
        kb_->kb_type = NoMatch;
        stop_ = true;
    }

    // Stretches the set's bounds so that they cover c.
    void widen(const Char &c)
    {
        if (compare(c, min_) < 0) min_ = c;
        if (compare(c, max_) > 0) max_ = c;
    }

    int32_t act(int action, const Char &c)
    {
        static const unsigned char kFF = 0xFF, k00 = 0x00;
        switch (action) {
            case 0: break;
            case 1:
                // A literal goes into both keys when both have room. When it does not fit, a
                // kind-3 value with no pattern character yet only sets adc_key_inexact and the
                // scan goes on; any other value matches nothing.
                if (low_.room() >= c.n && high_.room() >= c.n) {
                    low_.put(c.p, c.n);
                    high_.put(c.p, c.n);
                } else if (kind_ == 3 && !seen_) {
                    adc_key_inexact = true;  // dropped beyond the capacity
                } else {
                    no_match();
                }
                break;
            // '_' makes a range: the low key gets the smallest character ('!' for kind 1, else the
            // low filler) and the high key gets 0xFF.
            case 2: {
                if (low_.room() < 1 || high_.room() < 1) {
                    no_match();
                    break;
                }
                kb_->kb_type = RangeKey;
                const unsigned char smallest = kind_ == 1 ? '!' : low_filler_;
                low_.put(&smallest, 1);
                high_.put(&kFF, 1);
                break;
            }
            // min_ starts above, and max_ below, every one-byte character, so the first member
            // replaces both.
            case 3:
                min_ = {&kFF, 1};
                max_ = {&k00, 1};
                break;
            // The set character waits in pending_ until it is known whether a '-' follows.
            case 4: pending_ = c; break;
            // A range such as c-a, whose end is not above its start, adds nothing to the set.
            case 5:
                if (compare(c, pending_) > 0) {
                    if (compare(pending_, min_) < 0) min_ = pending_;
                    if (compare(c, max_) > 0) max_ = c;
                }
                break;
            // The pending character was a plain member, so the bounds widen to cover it and the
            // new character is held.
            case 11:
                widen(pending_);
                pending_ = c;
                break;
            case 12: widen(pending_); return close();
            case 6: return close();
            case 7: return aduErrorFcn(cb_, kPatternInSet, kUnit, __LINE__, 0);
            case 8: return aduErrorFcn(cb_, kBadSet, kUnit, __LINE__, 0);
            // '%' ends the scan. With no characters before it any value matches. Otherwise the
            // high key is filled with 0xFF and, for fixed columns, the low key with the filler, so
            // the pair bounds every continuation.
            case 9:
                if (low_.used == 0 && high_.used == 0) {
                    kb_->kb_type = AllMatch;
                } else {
                    kb_->kb_type = RangeKey;
                    if (!is_varying(column_)) low_.fill(low_filler_);
                    high_.fill(0xFF);
                }
                stop_ = true;
                break;
            case 10: return end_of_value();
            default: return aduErrorFcn(cb_, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
        }
        return STATUS_OK;
    }

    // An empty set leaves min_ above max_ and adds nothing. Otherwise the set's smallest member
    // goes to the low key and its largest to the high key, so "[ab]" puts a and b. A one-member
    // set keeps the key type, a larger set makes a range, and a bound that does not fit matches
    // nothing.
    int32_t close()
    {
        const int order = compare(min_, max_);
        if (order > 0) return STATUS_OK;
        if (low_.room() < min_.n || high_.room() < max_.n) {
            no_match();
            return STATUS_OK;
        }
        low_.put(min_.p, min_.n);
        high_.put(max_.p, max_.n);
        if (order < 0) kb_->kb_type = RangeKey;
        return STATUS_OK;
    }

    void blanks()
    {
        low_.fill(' ');
        high_.fill(' ');
    }

    // Decides how the keys end by column type (20, 21, 32, 37) and kind. For type 20, a kind-2
    // value or one with no pattern character is padded with blanks, and a kind-3 pattern matches
    // nothing. Combinations not handled here are internal errors.
    int32_t end_of_value()
    {
        stop_ = true;
        // When both keys are already full, nothing is left to settle.
        if (low_.room() <= 0 && high_.room() <= 0) return STATUS_OK;
        const int16_t kt = adf_base_type(kb_->kb_key.db_datatype);
        switch (column_) {
            case 20:
                if (kind_ == 1)
                    kb_->kb_type = AllMatch;
                else if (kind_ == 2 || !seen_)
                    blanks();
                else
                    kb_->kb_type = NoMatch;
                return STATUS_OK;
            case 21:
                if (kind_ == 1)
                    kb_->kb_type = AllMatch;
                else if (kind_ == 3 && kt == 20 && seen_)
                    kb_->kb_type = NoMatch;
                return STATUS_OK;
            case 32:
                if (kind_ == 1) {
                    blanks();
                    return STATUS_OK;
                }
                break;
            case 37:
                if (kind_ == 1) {
                    kb_->kb_type = AllMatch;
                    return STATUS_OK;
                }
                if (kind_ == 2) return STATUS_OK;
                break;
            default: break;
        }
        return aduErrorFcn(cb_, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
    }

    AdfControlBlock *cb_;
    KeyBuildBlock *kb_;
    int32_t kind_;
    const unsigned char *p_, *end_;
    int32_t rules_;
    int16_t column_ = 0;
    Out low_, high_;
    unsigned char low_filler_ = 0;
    bool like_ = false, quel_ = false, seen_ = false, has_escape_ = false, stop_ = false;
    // min_ and max_ bound the current set, and pending_ holds the last set character read.
    Char min_, max_, pending_;
};

// < <= > >=: the value into the one key that bounds the range.
int32_t range_path(AdfControlBlock *cb, KeyBuildBlock *kb, int32_t kind, const unsigned char *v,
                   int32_t len)
{
    const bool high = kb->kb_op == ADC_OP_LT || kb->kb_op == ADC_OP_LE;
    kb->kb_type = high ? HighKey : LowKey;
    DataValue &key = high ? kb->kb_high : kb->kb_low;
    const int16_t ct = adf_base_type(kb->kb_low.db_datatype);
    const bool quel = cb->query_language == ADF_QUEL;
    // Under QUEL, a byte from 1 to 3 anywhere in the value makes every row a candidate, and byte 4
    // is an error. This check runs even when no key buffer is wanted.
    if (quel) {
        for (int32_t i = 0; i < len; ++i) {
            if (v[i] >= 1 && v[i] <= 3) {
                kb->kb_type = AllMatch;
                return STATUS_OK;
            }
            if (v[i] == 4) return aduErrorFcn(cb, kBadSet, kUnit, __LINE__, 0);
        }
    }
    if (key.db_data == nullptr) return STATUS_OK;
    const int32_t skip = is_varying(ct) ? 2 : 0;
    Out o;
    o.p = static_cast<unsigned char *>(key.db_data) + skip;
    o.cap = kb->kb_low.db_length - skip;
    if (o.cap < 0) o.cap = 0;
    const int32_t rules = adu_install_rules();
    const unsigned char *p = v, *end = v + len;
    // Whole characters are copied until the next one does not fit; that character and the rest are
    // dropped, and the key is marked inexact.
    while (p < end) {
        int32_t n = adu_charlen(rules, p);
        if (n < 1) n = 1;
        if (n > end - p) n = static_cast<int32_t>(end - p);
        if (n > o.room()) {
            adc_key_inexact = true;  // the rest does not fit
            break;
        }
        o.put(p, n);
        p += n;
    }
    // Column types 32 and 20, and kind 3, pad with blanks. Other keys left short act as prefixes
    // of longer values and are marked inexact.
    if (ct == 32 || ct == 20 || kind == 3)
        o.fill(' ');
    else if (o.used < o.cap)
        adc_key_inexact = true;  // a prefix of longer values too
    if (skip != 0) {
        const uint16_t n = static_cast<uint16_t>(o.used);
        std::memcpy(key.db_data, &n, 2);
    }
    return STATUS_OK;
}

// The collations whose keys are built by adu_utf8cbldkey: 1 to 6 in a UTF-8 installation,
// otherwise only 1, 2 and 6.
bool utf8_key_collation(int16_t collation)
{
    const uint16_t c = static_cast<uint16_t>(collation);
    if (CM_isUTF8) return c >= 1 && c <= 6;
    return c == 1 || c == 2 || c == 6;
}

}  // namespace

// Routes a character key: type 13 to the pattern builder, UTF-8 collations to adu_utf8cbldkey, <
// <= > >= to range_path, and =, <> and LIKE to the Scanner.
extern "C" int32_t adu_cbldkey(AdfControlBlock *cb, KeyBuildBlock *kb)
{
    const int16_t kt = adf_base_type(kb->kb_key.db_datatype);
    const int16_t ct = adf_base_type(kb->kb_low.db_datatype);
    if (kt == 13) return adu_patcomp_kbld(cb, kb);
    // Key types outside the character list give AllMatch. So do types 26 and 27, unless their
    // collation takes the UTF-8 path.
    if (kt != 20 && kt != 21 && kt != 26 && kt != 27 && kt != 32 && kt != 37 && kt != 41) {
        kb->kb_type = AllMatch;
        return STATUS_OK;
    }
    const int16_t op = kb->kb_op;
    if (op != ADC_OP_NE && op != ADC_OP_LT && op != ADC_OP_LE && op != ADC_OP_EQ &&
        op != ADC_OP_GT && op != ADC_OP_GE && op != ADC_OP_LIKE)
        return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
    if (op == ADC_OP_EQ && kt == 32 && ct != 32) kb->kb_type = AllMatch;
    // kind is 1 when either side is type 32, else 2 when either is type 37, else 3. It picks the
    // padding, the low filler and how the end of the value is handled.
    const int32_t kind = (kt == 32 || ct == 32) ? 1 : ((kt == 37 || ct == 37) ? 2 : 3);

    if (utf8_key_collation(kb->kb_key.db_collation)) {
        if (kb->kb_key.db_data == nullptr) return STATUS_OK;
        return adu_utf8cbldkey(cb, kind, kb);
    }
    if (kt == 26 || kt == 27) {
        kb->kb_type = AllMatch;
        return STATUS_OK;
    }
    if (kb->kb_key.db_data == nullptr) return STATUS_OK;

    char *addr = nullptr;
    int32_t len = 0;
    int32_t status = adu_3straddr(cb, &kb->kb_key, &addr);
    if (status == STATUS_OK) status = adu_size(cb, &kb->kb_key, &len);
    if (status != STATUS_OK) return status;
    const auto *v = reinterpret_cast<const unsigned char *>(addr);

    if (op != ADC_OP_NE && op != ADC_OP_EQ && op != ADC_OP_LIKE)
        return range_path(cb, kb, kind, v, len);

    // The Scanner may replace this type with RangeKey, AllMatch or NoMatch as it reads.
    kb->kb_type = op == ADC_OP_EQ ? ExactKey : (op == ADC_OP_NE ? NoKey : RangeKey);
    // With either pattern flag set, no key is built and every row is a candidate.
    if ((kb->kb_pat_flags & (AD_PAT_WO_CASE | AD_PAT_BIGNORE)) != 0) {
        kb->kb_type = AllMatch;
        return STATUS_OK;
    }
    Scanner s(cb, kb, kind, v, len);
    status = s.run();
    // A status with its low bit set returns before finish(), so the counts are not written.
    if ((status & 1) != 0) return status;
    s.finish();
    return status;
}

// Builds the key through the national-character builder. The value and both keys are described as
// type-27 values in one work area. The value is coerced in, adu_nvchr_utf8_bldkey builds on the
// swapped-in descriptors, and the keys the operator uses are coerced back.
extern "C" int32_t adu_utf8cbldkey(AdfControlBlock *cb, int32_t kind, KeyBuildBlock *kb)
{
    if (!utf8_key_collation(kb->kb_key.db_collation) || kb->kb_key.db_data == nullptr)
        return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
    const int32_t k = kb->kb_key.db_length, l = kb->kb_low.db_length, h = kb->kb_high.db_length;
    if (k < 0 || l < 0 || h < 0) return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
    // Each type-27 value needs a 2-byte count plus 2 bytes per unit of the original length, so the
    // area is 6 + 2(k + l + h) bytes. For example, lengths 10, 20 and 20 need 106 bytes and fit in
    // local. A larger area is requested and freed at the end.
    const size_t size = 2 * (static_cast<size_t>(k) + l + 2) + 2 * static_cast<size_t>(h) + 2;
    alignas(8) unsigned char local[4004];
    unsigned char *area = local;
    bool allocated = false;
    if (size > sizeof local) {
        STATUS st = OK;
        area = static_cast<unsigned char *>(QXMEreqmem(0, size, 1, &st));
        if (area == nullptr) return aduErrorFcn(cb, kNoWorkArea, kUnit, __LINE__, 2, 4, &st);
        allocated = true;
    } else {
        std::memset(area, 0, size);
    }

    auto nvarchar = [&](unsigned char *at, int32_t units, int16_t collation) {
        DataValue v{};
        v.db_data = at;
        v.db_length = 2 + 2 * units;
        v.db_datatype = 27;
        v.db_collation = collation;
        return v;
    };
    DataValue nk = nvarchar(area, k, kb->kb_key.db_collation);
    DataValue nl = nvarchar(area + nk.db_length, l, kb->kb_low.db_collation);
    DataValue nh = nvarchar(area + nk.db_length + nl.db_length, h, kb->kb_high.db_collation);
    // A key the caller does not want also stays without data in its type-27 form.
    if (kb->kb_low.db_data == nullptr) nl.db_data = nullptr;
    if (kb->kb_high.db_data == nullptr) nh.db_data = nullptr;

    // A failed step keeps a stand-in's own report, else records 0x29999.
    auto failed = [&](int32_t status) {
        // A failure already reported as E_ADF9998_INTERNAL_TEXT is passed on; any other failure is
        // reported as an internal error of this unit.
        if (cb->err_block.err_code == E_ADF9998_INTERNAL_TEXT) return status;
        return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
    };
    int32_t status = adu_nvchr_coerce(cb, &kb->kb_key, &nk);
    if (status != STATUS_OK) {
        status = failed(status);
    } else {
        // The builder works on kb itself, so the caller's descriptors are saved and the type-27
        // ones swapped in. The results are then taken back into nl and nh, and the originals are
        // restored whatever the status.
        const DataValue saved[3] = {kb->kb_key, kb->kb_low, kb->kb_high};
        kb->kb_key = nk;
        kb->kb_low = nl;
        kb->kb_high = nh;
        status = adu_nvchr_utf8_bldkey(cb, kind, kb);
        nl = kb->kb_low;
        nh = kb->kb_high;
        kb->kb_key = saved[0];
        kb->kb_low = saved[1];
        kb->kb_high = saved[2];
        if (status != STATUS_OK) {
            status = failed(status);
        } else {
            // The fill beyond the column's bytes is meant to be cut.
            AduTruncationScope quiet(cb, ADF_TRUNC_IGNORE);
            const int16_t op = kb->kb_op;
            // The low key is coerced back except for <>, < and <=, and the high key except for <>,
            // > and >=. A failure on the low key skips the high one.
            if (op != ADC_OP_NE && op != ADC_OP_LT && op != ADC_OP_LE &&
                kb->kb_low.db_data != nullptr &&
                (status = adu_nvchr_coerce(cb, &nl, &kb->kb_low)) != STATUS_OK)
                status = failed(status);
            else if (op != ADC_OP_NE && op != ADC_OP_GT && op != ADC_OP_GE &&
                     kb->kb_high.db_data != nullptr &&
                     (status = adu_nvchr_coerce(cb, &nh, &kb->kb_high)) != STATUS_OK)
                status = failed(status);
        }
    }
    if (allocated) MEfree(area);
    return status;
}
