// Values for the common-service tests: bytes owned by the test, a
// DataValue over them on request, nullable forms with their null byte.
#ifndef ADC_VALUES_H
#define ADC_VALUES_H

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "adf.h"
#include "resolve_fixture.h"

namespace adc_test {

struct Value {
    std::vector<unsigned char> bytes;
    int16_t type = 0;
    int16_t prec = 0;
    int16_t collation = 0;

    // A DataValue over the bytes (valid while the Value lives unchanged).
    DataValue dv()
    {
        DataValue v{};
        v.db_data = bytes.empty() ? nullptr : bytes.data();
        v.db_length = static_cast<int32_t>(bytes.size());
        v.db_datatype = type;
        v.db_prec = prec;
        v.db_collation = collation;
        return v;
    }
};

inline Value raw(int16_t type, std::initializer_list<int> b, int16_t prec = 0)
{
    Value v;
    for (int x : b) v.bytes.push_back(static_cast<unsigned char>(x));
    v.type = type;
    v.prec = prec;
    return v;
}

template <typename T> Value num(int16_t type, T x)
{
    Value v;
    v.bytes.resize(sizeof x);
    std::memcpy(v.bytes.data(), &x, sizeof x);
    v.type = type;
    return v;
}

// A counted (varying) value: 16-bit count, then the bytes.
inline Value counted(int16_t type, const std::vector<unsigned char> &b, int extra = 0)
{
    Value v;
    const uint16_t n = static_cast<uint16_t>(b.size());
    v.bytes.resize(2);
    std::memcpy(v.bytes.data(), &n, 2);
    v.bytes.insert(v.bytes.end(), b.begin(), b.end());
    v.bytes.resize(v.bytes.size() + static_cast<size_t>(extra), 0);
    v.type = type;
    return v;
}

// Bit varying of the given bits ("101"), count first.
inline Value bits(const char *text)
{
    const int32_t n = static_cast<int32_t>(std::strlen(text));
    Value v;
    v.bytes.resize(4 + static_cast<size_t>((n + 7) / 8), 0);
    std::memcpy(v.bytes.data(), &n, 4);
    for (int32_t i = 0; i < n; ++i)
        if (text[i] == '1') v.bytes[4 + i / 8] |= static_cast<unsigned char>(0x80 >> (i % 8));
    v.type = 15;
    return v;
}

// The nullable form: type negated, a null byte appended (NULL when set).
inline Value nullable(Value v, bool is_null = false)
{
    v.bytes.push_back(is_null ? 1 : 0);
    v.type = static_cast<int16_t>(-v.type);
    return v;
}

// A session of the started facility with the limits the tests use.
inline AdfControlBlock session()
{
    AdfControlBlock cb = resolve_test::make_session(ADF_SQL);
    cb.max_string_length = 32000;
    cb.max_decimal_precision = 39;
    return cb;
}

}  // namespace adc_test

#endif
