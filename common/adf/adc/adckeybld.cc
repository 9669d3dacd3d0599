// Search keys: the dispatcher that answers every datatype's key request.
// It settles the operators that need no value, copies a value of the
// column's own type straight into the keys, and otherwise calls the key
// builder of the column's type, then completes the other bound.
#include <cstdint>
#include <cstring>

#include "adc.h"
#include "adckey.h"
#include "adcint.h"

// Reset to false before each builder call and read after it: when set, a strict LT or GT bound
// only changes its operator and the key is not stepped.
thread_local bool adc_key_inexact = false;

namespace {

constexpr char kUnit[] = "common/adf/adc/adckeybld";
// Recorded for a key of datatype 0 and for any operator the switch in adc_keybld has no case for.
constexpr int32_t kBadOperator = 0x23002;

DataValue *present(DataValue &v) { return v.db_data != nullptr ? &v : nullptr; }

int32_t full_range(AdfControlBlock *cb, KeyBuildBlock *kb)
{
    return adc_minmaxdv(cb, present(kb->kb_low), present(kb->kb_high));
}

int32_t empty_range(AdfControlBlock *cb, KeyBuildBlock *kb)
{
    return adc_minmaxdv(cb, present(kb->kb_high), present(kb->kb_low));
}

// A successful completion clears a code left by a conversion on the way.
int32_t done(AdfControlBlock *cb, int32_t status)
{
    if (status == STATUS_OK) cb->err_block.err_code = 0;
    return status;
}

int32_t plain_length(const DataValue &v)
{
    // A negative id is nullable and carries one extra byte, e.g. 5 bytes for a nullable 4-byte
    // integer give 4.
    return v.db_datatype < 0 ? v.db_length - 1 : v.db_length;
}

void clear_null_byte(DataValue &v) { adf_clear_null(&v); }

void set_null_bit(DataValue &v) { adf_set_null(&v); }

// The inclusive step; exact false changes only the operator.
void inclusive(KeyBuildBlock *kb, int32_t type, int32_t len, bool exact)
{
    // Turns a strict bound inclusive: GT steps the low key up one unit and becomes GE, LT steps
    // the high key down and becomes LE, e.g. GT 7 on an integer becomes GE 8.
    const bool up = kb->kb_op == ADC_OP_GT;
    if (!up && kb->kb_op != ADC_OP_LT) return;
    DataValue &k = up ? kb->kb_low : kb->kb_high;
    auto *p = static_cast<unsigned char *>(k.db_data);
    const int16_t newop = up ? ADC_OP_GE : ADC_OP_LE;
    const int32_t t = adf_base_type(static_cast<int16_t>(type));
    // Without an exact key or a buffer the key bytes stay as they are and only the operator
    // changes.
    if (!exact || p == nullptr) {
        kb->kb_op = newop;
        return;
    }
    switch (t) {
        case 30: {
            int64_t v, lo, hi;
            switch (len) {
                case 1: v = static_cast<int8_t>(p[0]), lo = INT8_MIN, hi = INT8_MAX; break;
                case 2: v = adc::load<int16_t>(p), lo = INT16_MIN, hi = INT16_MAX; break;
                case 4: v = adc::load<int32_t>(p), lo = INT32_MIN, hi = INT32_MAX; break;
                case 8: v = adc::load<int64_t>(p), lo = INT64_MIN, hi = INT64_MAX; break;
                default: kb->kb_op = newop; return;
            }
            // At the type's limit nothing moves and the return keeps the operator strict, e.g. GT
            // 127 on a 1-byte integer stays GT.
            if (up ? v == hi : v == lo) return;
            v += up ? 1 : -1;
            switch (len) {
                case 1: p[0] = static_cast<unsigned char>(static_cast<int8_t>(v)); break;
                case 2: adc::store(p, static_cast<int16_t>(v)); break;
                case 4: adc::store(p, static_cast<int32_t>(v)); break;
                default: adc::store(p, v); break;
            }
            break;
        }
        case 20: {
            if (len < 1) return;
            unsigned char &b = p[len - 1];
            // Only the last byte moves; a last byte of 0xFF going up or 0x00 going down leaves key
            // and operator unchanged.
            if (up ? b == 0xFF : b == 0x00) return;
            b = static_cast<unsigned char>(up ? b + 1 : b - 1);
            break;
        }
        case 21:
        case 37: {
            if (len < 2) return;
            int32_t n = adc::load<uint16_t>(p);
            // The count is cut to the buffer; an empty string is not stepped and its operator
            // stays strict.
            if (n > len - 2) n = len - 2;
            if (n == 0) return;
            unsigned char &b = p[2 + n - 1];
            if (up ? b == 0xFF : b == 0x00) return;
            b = static_cast<unsigned char>(up ? b + 1 : b - 1);
            break;
        }
        case 5: adc::store(p, adc::load<double>(p) + (up ? 1.0 : -1.0)); break;
        default: break;
    }
    kb->kb_op = newop;
}

// Types whose key layout equals the column's, so a key of the same id and length is copied byte
// for byte; type 10 also needs equal precision.
bool same_type_shortcut(int16_t t)
{
    switch (t) {
        case 3:
        case 5:
        case 10:
        case 11:
        case 12:
        case 30:
        case 31:
        case 38: return true;
        default: return false;
    }
}

}  // namespace

extern "C" int32_t adc_ixopt(KeyBuildBlock *kb, int32_t column_type, int32_t key_length)
{
    // Always treats the key as exact; operators other than LT and GT are left alone.
    inclusive(kb, column_type, key_length, true);
    return STATUS_OK;
}

// Operators needing no key value come first, then those that cannot narrow the range, then a
// same-type copy, and only then the column type's builder.
extern "C" int32_t adc_keybld(AdfControlBlock *cb, KeyBuildBlock *kb)
{
    const int16_t op = kb->kb_op;
    const int16_t column = kb->kb_low.db_datatype;
    const bool column_nullable = column < 0;
    const int16_t ctype = adf_base_type(column);
    const int32_t klen = plain_length(kb->kb_low);

    if (op == ADC_OP_NOTNULL) {
        // Both bounds get the full range; a nullable column gives HighKey, a plain one AllMatch.
        kb->kb_type = column_nullable ? HighKey : AllMatch;
        return done(cb, full_range(cb, kb));
    }
    // Every operator id from ISFALSE to NOTTRUE is a boolean test: each present bound gets 1 for
    // NOTFALSE and ISTRUE, 0 otherwise; only ISFALSE and ISTRUE are exact.
    if (op >= ADC_OP_ISFALSE && op <= ADC_OP_NOTTRUE) {
        kb->kb_type = (op == ADC_OP_ISFALSE || op == ADC_OP_ISTRUE) ? ExactKey : NoKey;
        const unsigned char b = (op == ADC_OP_NOTFALSE || op == ADC_OP_ISTRUE) ? 1 : 0;
        for (DataValue *k : {present(kb->kb_low), present(kb->kb_high)}) {
            if (k == nullptr) continue;
            if (adf_base_type(k->db_datatype) != 38)
                return aduErrorFcn(cb, E_ADF2004_BAD_DTID, kUnit, __LINE__, 0);
            static_cast<unsigned char *>(k->db_data)[0] = b;
            clear_null_byte(*k);
        }
        return done(cb, STATUS_OK);
    }
    if (op == ADC_OP_ISNULL) {
        if (!column_nullable) {
            kb->kb_type = NoMatch;
            return done(cb, empty_range(cb, kb));
        }
        kb->kb_type = ExactKey;
        if (present(kb->kb_low) != nullptr) set_null_bit(kb->kb_low);
        if (present(kb->kb_high) != nullptr) set_null_bit(kb->kb_high);
        return done(cb, STATUS_OK);
    }

    if (kb->kb_key.db_datatype == 0) return aduErrorFcn(cb, kBadOperator, kUnit, __LINE__, 0);
    const DatatypeEntry *krow = adc::row_of(kb->kb_key.db_datatype);
    const DatatypeEntry *crow = adc::row_of(column);
    if (krow == nullptr || crow == nullptr) return adc::bad_type(cb, kUnit, __LINE__);

    // NOT LIKE, and NE under QUEL, cannot narrow the scan and get the full range; NE in other
    // languages falls through to NoKey.
    if (op == ADC_OP_NOTLIKE || (op == ADC_OP_NE && cb->query_language == ADF_QUEL)) {
        kb->kb_type = column_nullable ? HighKey : AllMatch;
        return done(cb, full_range(cb, kb));
    }

    switch (op) {
        case ADC_OP_EQ:
        case ADC_OP_EQ_NULLS: kb->kb_type = ExactKey; break;
        case ADC_OP_LT:
        case ADC_OP_LE: kb->kb_type = HighKey; break;
        case ADC_OP_GT:
        case ADC_OP_GE: kb->kb_type = LowKey; break;
        case ADC_OP_LIKE: kb->kb_type = RangeKey; break;
        case ADC_OP_NE: kb->kb_type = NoKey; break;
        default: return aduErrorFcn(cb, kBadOperator, kUnit, __LINE__, 0);
    }

    const int16_t ktype = adf_base_type(kb->kb_key.db_datatype);
    const bool key_nullable = kb->kb_key.db_datatype < 0;
    const bool has_data = kb->kb_key.db_data != nullptr;
    // With no key value and a key type not flagged DT_STAT_BUILTIN_1, only kb_type may change (to
    // AllMatch when the types differ) and no bound is written.
    if (!has_data && (krow->dt_stat & DT_STAT_BUILTIN_1) == 0) {
        if (ktype != ctype) kb->kb_type = AllMatch;
        return done(cb, STATUS_OK);
    }

    // A NULL key matches nothing, except under EQ_NULLS with key and column nullable, where both
    // bounds become NULL.
    if (has_data && adf_is_null(&kb->kb_key)) {
        if (op == ADC_OP_EQ_NULLS && key_nullable && column_nullable) {
            kb->kb_type = ExactKey;
            if (present(kb->kb_low) != nullptr) set_null_bit(kb->kb_low);
            if (present(kb->kb_high) != nullptr) set_null_bit(kb->kb_high);
            return done(cb, STATUS_OK);
        }
        kb->kb_type = NoMatch;
        return done(cb, empty_range(cb, kb));
    }

    const int32_t keylen = plain_length(kb->kb_key);
    // E.g. 4-byte integer column and key with GT 7: low gets 7, high is filled by adc_minmaxdv,
    // and inclusive turns it into GE 8.
    if (has_data && ktype == ctype && keylen == klen && same_type_shortcut(ctype) &&
        (ctype != 10 || kb->kb_key.db_prec == kb->kb_low.db_prec)) {
        const void *value = kb->kb_key.db_data;
        auto put = [&](DataValue &k) {
            if (k.db_data == nullptr) return;
            // memmove stays correct even if the key and a bound share storage; klen excludes the
            // null byte, which is then cleared.
            std::memmove(k.db_data, value, static_cast<size_t>(klen));
            clear_null_byte(k);
        };
        switch (op) {
            case ADC_OP_EQ:
            case ADC_OP_EQ_NULLS:
            case ADC_OP_NE:
                kb->kb_type = op == ADC_OP_NE ? NoKey : ExactKey;
                put(kb->kb_low);
                put(kb->kb_high);
                break;
            case ADC_OP_LT:
            case ADC_OP_LE:
                kb->kb_type = HighKey;
                put(kb->kb_high);
                (void)adc_minmaxdv(cb, present(kb->kb_low), nullptr);
                if (op == ADC_OP_LT) inclusive(kb, ctype, klen, true);
                break;
            case ADC_OP_GT:
            case ADC_OP_GE:
                kb->kb_type = LowKey;
                put(kb->kb_low);
                (void)adc_minmaxdv(cb, nullptr, present(kb->kb_high));
                if (op == ADC_OP_GT) inclusive(kb, ctype, klen, true);
                break;
            default: kb->kb_type = NoKey; break;
        }
        return done(cb, STATUS_OK);
    }

    const ADC_KEYBLD_FUNC builder = crow->dt_services.adc_keybld;
    if (builder == nullptr) return adc::bad_type(cb, kUnit, __LINE__);
    adc_key_inexact = false;
    int32_t status;
    // The builder sees base types only: the copy gets absolute ids and lengths one shorter but
    // shares the buffers, so the real bounds' null bytes are cleared first.
    if (key_nullable || column_nullable || op == ADC_OP_EQ_NULLS) {
        KeyBuildBlock copy = *kb;
        for (DataValue *v : {&copy.kb_key, &copy.kb_low, &copy.kb_high}) {
            if (v->db_datatype < 0) {
                v->db_datatype = adf_base_type(v->db_datatype);
                v->db_length -= 1;
            }
        }
        if (present(kb->kb_low) != nullptr) clear_null_byte(kb->kb_low);
        if (present(kb->kb_high) != nullptr) clear_null_byte(kb->kb_high);
        if (op == ADC_OP_EQ_NULLS) copy.kb_op = ADC_OP_EQ;
        status = builder(cb, &copy);
        // Only kb_type comes back from the copy; the key bytes were written through the shared
        // buffers, and a kb_op change on the copy is dropped.
        kb->kb_type = copy.kb_type;
    } else {
        status = builder(cb, kb);
    }
    if (adc::failed(status)) return status;
    if (!has_data) return done(cb, status);
    const bool exact = !adc_key_inexact;

    switch (kb->kb_type) {
        case NoMatch: return done(cb, empty_range(cb, kb));
        case ExactKey:
            // An exact key is copied from low to high; with only a high buffer the whole request
            // reruns with high as the low bound, and that call's status is returned without done.
            if (kb->kb_low.db_data != nullptr && kb->kb_high.db_data != nullptr) {
                std::memmove(kb->kb_high.db_data, kb->kb_low.db_data, static_cast<size_t>(klen));
                clear_null_byte(kb->kb_low);
                clear_null_byte(kb->kb_high);
            } else if (kb->kb_high.db_data != nullptr) {
                KeyBuildBlock again = *kb;
                again.kb_low = kb->kb_high;
                again.kb_high.db_data = nullptr;
                status = adc_keybld(cb, &again);
                kb->kb_type = again.kb_type;
                return status;
            }
            return done(cb, STATUS_OK);
        case HighKey:
            // The low bound is filled by adc_minmaxdv; a strict LT is then stepped only if the
            // builder left the key exact.
            status = adc_minmaxdv(cb, present(kb->kb_low), nullptr);
            if (kb->kb_op == ADC_OP_LT && kb->kb_high.db_data != nullptr)
                inclusive(kb, ctype, klen, exact);
            return done(cb, status);
        case LowKey:
            status = adc_minmaxdv(cb, nullptr, present(kb->kb_high));
            if (kb->kb_op == ADC_OP_GT && kb->kb_low.db_data != nullptr)
                inclusive(kb, ctype, klen, exact);
            return done(cb, status);
        case AllMatch: return done(cb, full_range(cb, kb));
        default: return done(cb, STATUS_OK);
    }
}
