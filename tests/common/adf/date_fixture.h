// A started facility for the date tests: the host answers "_bintim" with a
// pinned statement time, the session zone is chosen per test (none = GMT),
// and helpers build the stored bytes of each date type.
#ifndef DATE_FIXTURE_H
#define DATE_FIXTURE_H

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "adf.h"
#include "adudate.h"

namespace date_test {

// The statement time the test host answers: 2026-03-29 12:00:00 GMT.
inline constexpr int64_t kPinnedBintim = 1774785600;
// The real clock, pinned for every test: 2026-07-01 12:00:00.25 GMT.
inline constexpr int64_t kPinnedClock = 1782907200;
inline constexpr int32_t kPinnedClockNanos = 250000000;

// A stored value with its DataValue; the bytes live in the object.
struct Value {
    std::array<unsigned char, 32> bytes{};
    DataValue dv{};
    Value() = default;
    Value(int16_t type, int32_t length, int16_t prec = 0)
    {
        dv.db_data = bytes.data();
        dv.db_length = length;
        dv.db_datatype = type;
        dv.db_prec = prec;
    }
    Value(const Value &o) : bytes(o.bytes), dv(o.dv) { dv.db_data = bytes.data(); }
    Value &operator=(const Value &o)
    {
        bytes = o.bytes;
        dv = o.dv;
        dv.db_data = bytes.data();
        return *this;
    }
    DataValue *get() { return &dv; }
    template <typename T> void put(int at, T v) { std::memcpy(bytes.data() + at, &v, sizeof v); }
    template <typename T> T at(int off) const
    {
        T v;
        std::memcpy(&v, bytes.data() + off, sizeof v);
        return v;
    }
};

// Builders of stored values (zone in minutes, current form).
Value orvanedate(uint8_t status, int16_t y, int16_t m, int32_t d, int32_t ms);
Value ansidate(int y, int m, int d);
Value time_value(int16_t type, int32_t secs, int32_t ns, int zone = 0);
Value timestamp(int16_t type, int y, int m, int d, int32_t secs, int32_t ns = 0, int zone = 0,
                int16_t prec = 9);
Value ytom(int16_t y, int8_t m);
Value dtos(int32_t d, int32_t s, int32_t ns);
Value empty_of(int16_t type);  // a zeroed value of a date type's length
Value integer(int32_t length, int64_t v = 0);

// Facility started with a request table answering "_bintim"; the block is
// made current for each test and the previous one restored afterwards.
class DateTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Session zone by name; "" = none (GMT).
    void use_zone(const std::string &name);
    DateWorkRecord read(Value v);
    AdfControlBlock cb_{};

private:
    ServerControlBlock *saved_ = nullptr;
    void *zone_ = nullptr;
};

}  // namespace date_test

#endif
