// A started facility for the string tests: a session with a long string
// limit, the installation character set switchable per test, and values
// that own their bytes.
#ifndef STRING_FIXTURE_H
#define STRING_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "adf.h"
#include "resolve_fixture.h"

namespace adu_test {

// The three installation character sets the string routines care about.
inline const char *const kCharsets[] = {"ISO88591", "GBK", "UTF8"};

// A DataValue over its own bytes (db_data stays valid while it lives).
struct Value {
    std::vector<unsigned char> bytes;
    DataValue dv{};
    Value() = default;
    Value(const Value &o) : bytes(o.bytes), dv(o.dv) { dv.db_data = bytes.data(); }
    Value &operator=(const Value &o)
    {
        bytes = o.bytes;
        dv = o.dv;
        dv.db_data = bytes.data();
        return *this;
    }
    DataValue *operator->() { return &dv; }
    DataValue *get() { return &dv; }
    // The bytes after a varying value's count, count bytes of them.
    std::string counted() const;
    uint16_t count() const;
    std::string all() const { return std::string(bytes.begin(), bytes.end()); }
};

// A fixed value (char, c, byte, nchar, ...) holding exactly these bytes.
Value fixed(int16_t type, std::string_view bytes, int16_t collation = 0);
// A varying value (varchar, text, ...) with these bytes and room for
// capacity bytes after the count (at least the bytes).
Value varying(int16_t type, std::string_view bytes, int32_t capacity = -1, int16_t collation = 0);
// An nvarchar value of these code units, room for capacity units.
Value nvarchar(std::u16string_view units, int32_t capacity = -1);
// A destination of the type, length bytes, filled with fill.
Value area(int16_t type, int32_t length, unsigned char fill = 0xEE);
// Little-endian bytes of UTF-16 code units.
std::string utf16(std::u16string_view units);

class StringTest : public resolve_test::RegistryTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Switches the installation character set and the server flags that
    // follow it.
    void charset(const char *name);
    AdfControlBlock cb_{};

private:
    uint32_t saved_flags_ = 0;
};

// Bytes as lower-case hexadecimal text, and back.
inline std::string hex_of(const std::string &bytes)
{
    std::string s;
    char b[3];
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%02x", c);
        s += b;
    }
    return s;
}

inline std::string bytes_of(const std::string &hex)
{
    std::string s;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        s += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return s;
}

}  // namespace adu_test

#endif
