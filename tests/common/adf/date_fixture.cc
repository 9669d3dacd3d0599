// The date tests' started facility and value builders.
#include "date_fixture.h"

#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "adgstartup.h"
#include "tm.h"

namespace date_test {

namespace {

// Host routine for "_bintim": ignores the request and its last argument and writes kPinnedBintim
// as 8 bytes into the result's data, matching result_length 8 below.
int32_t answer_bintim(DbmsinfoRequest *, DataValue *result, void *)
{
    const int64_t v = kPinnedBintim;
    std::memcpy(result->db_data, &v, 8);
    return STATUS_OK;
}

// Started once per program; its request table and block live as long.
ServerControlBlock *date_block()
{
    // The lambda runs once per program; if start-up throws, the static stays uninitialized and the
    // next call tries again.
    static ServerControlBlock *block = [] {
        // Room for the table header and one request entry; calloc zeroes every field not set
        // below.
        const size_t table = sizeof(DbmsinfoRequestTable) + sizeof(DbmsinfoRequest);
        auto *requests = static_cast<DbmsinfoRequestTable *>(std::calloc(1, table));
        requests->rt_type = ADF_DBMSINFO_TABLE_TYPE;
        requests->rt_tag = static_cast<int32_t>(ADF_DBMSINFO_TABLE_TAG);
        requests->rt_count = 1;
        DbmsinfoRequest &r = requests->rt_requests[0];
        r.request_routine = answer_bintim;
        std::strcpy(r.request_name, "_bintim");
        r.request_kind = 7;
        r.result_length = 8;
        r.result_type = 30;
        const int32_t size = adg_srv_size();
        // aligned_alloc needs a size that is a multiple of the alignment, so the size is rounded
        // up: 100 becomes 112.
        void *mem = std::aligned_alloc(16, (static_cast<size_t>(size) + 15) / 16 * 16);
        // Adf_globs is saved around start-up and put back, so it keeps its value here; SetUp
        // installs the block for each test.
        ServerControlBlock *saved = Adf_globs;
        if (adg_startup(mem, size, requests, 0) != STATUS_OK)
            throw std::runtime_error("start-up failed");
        Adf_globs = saved;
        return static_cast<ServerControlBlock *>(mem);
    }();
    return block;
}

}  // namespace

Value orvanedate(uint8_t status, int16_t y, int16_t m, int32_t d, int32_t ms)
{
    Value v(ADF_ORVANEDATE, ADF_ORVANEDATE_LEN);
    v.bytes[0] = status;
    // The day is split: bits 16..23 go into byte 1 and the low 16 bits into bytes 6..7; d = 70000
    // (0x11170) gives byte 1 = 0x01 and 0x1170.
    v.bytes[1] = static_cast<unsigned char>((d >> 16) & 0xFF);
    v.put<int16_t>(2, y);
    v.put<int16_t>(4, m);
    v.put<uint16_t>(6, static_cast<uint16_t>(d & 0xFFFF));
    v.put<int32_t>(8, ms);
    return v;
}

Value ansidate(int y, int m, int d)
{
    // Four bytes: the year as u16, then month and day as one byte each.
    Value v(ADF_ANSIDATE, ADF_ANSIDATE_LEN);
    v.put<uint16_t>(0, static_cast<uint16_t>(y));
    v.bytes[2] = static_cast<unsigned char>(m);
    v.bytes[3] = static_cast<unsigned char>(d);
    return v;
}

static void zone_bytes(Value &v, int at, int zone)
{
    // The zone in minutes plus 15360, written high byte first: 120 gives 15480 = 0x3C78, so 0x3C
    // then 0x78; -60 gives 15300 = 0x3BC4.
    const uint16_t z = static_cast<uint16_t>(zone + 15360);
    v.bytes[at] = static_cast<unsigned char>(z >> 8);
    v.bytes[at + 1] = static_cast<unsigned char>(z & 0xFF);
}

Value time_value(int16_t type, int32_t secs, int32_t ns, int zone)
{
    // Seconds at 0, nanoseconds at 4, zone at 8.
    Value v(type, ADF_TIME_LEN);
    v.put<int32_t>(0, secs);
    v.put<int32_t>(4, ns);
    zone_bytes(v, 8, zone);
    return v;
}

Value timestamp(int16_t type, int y, int m, int d, int32_t secs, int32_t ns, int zone, int16_t prec)
{
    // Date in bytes 0..3, seconds at 4, nanoseconds at 8, zone at 12.
    Value v(type, ADF_TIMESTAMP_LEN, prec);
    v.put<uint16_t>(0, static_cast<uint16_t>(y));
    v.bytes[2] = static_cast<unsigned char>(m);
    v.bytes[3] = static_cast<unsigned char>(d);
    v.put<int32_t>(4, secs);
    v.put<int32_t>(8, ns);
    zone_bytes(v, 12, zone);
    return v;
}

Value ytom(int16_t y, int8_t m)
{
    Value v(ADF_INTERVAL_YTOM, ADF_INTERVAL_YTOM_LEN);
    v.put<int16_t>(0, y);
    v.bytes[2] = static_cast<unsigned char>(m);
    return v;
}

Value dtos(int32_t d, int32_t s, int32_t ns)
{
    Value v(ADF_INTERVAL_DTOS, ADF_INTERVAL_DTOS_LEN);
    v.put<int32_t>(0, d);
    v.put<int32_t>(4, s);
    v.put<int32_t>(8, ns);
    return v;
}

Value empty_of(int16_t type)
{
    switch (type) {
        case ADF_ORVANEDATE: return Value(type, ADF_ORVANEDATE_LEN);
        case ADF_ANSIDATE: return Value(type, ADF_ANSIDATE_LEN);
        case ADF_TIME_WO_TZ:
        case ADF_TIME_W_TZ:
        case ADF_TIME_LOCAL_TZ: return Value(type, ADF_TIME_LEN);
        case ADF_INTERVAL_YTOM: return Value(type, ADF_INTERVAL_YTOM_LEN);
        case ADF_INTERVAL_DTOS: return Value(type, ADF_INTERVAL_DTOS_LEN);
        // Every other type, the timestamp kinds included, gets the timestamp length with precision
        // 9.
        default: return Value(type, ADF_TIMESTAMP_LEN, 9);
    }
}

Value integer(int32_t length, int64_t value)
{
    Value v(ADF_DATE_INTEGER, length);
    // Copies the first length bytes of value, at most 8; on a little-endian host these are its
    // low-order bytes, so integer(4, 77) reads back 77.
    std::memcpy(v.bytes.data(), &value, static_cast<size_t>(length > 8 ? 8 : length));
    return v;
}

void DateTest::SetUp()
{
    // SetUp saves the global, installs the shared block, starts cb_ fresh for SQL and pins the
    // clock, so every test sees the same now.
    saved_ = Adf_globs;
    Adf_globs = date_block();
    cb_ = AdfControlBlock{};
    cb_.server_block = Adf_globs;
    cb_.query_language = ADF_SQL;
    const TM_NOW at = {kPinnedClock, kPinnedClockNanos};
    TMnow_pin(&at);
}

void DateTest::TearDown()
{
    // TearDown undoes SetUp: frees the loaded zone, unpins the clock and restores the global.
    if (zone_ != nullptr) TMtz_free(zone_);
    zone_ = nullptr;
    TMnow_pin(nullptr);
    Adf_globs = saved_;
}

void DateTest::use_zone(const std::string &name)
{
    // Any previous zone is freed before loading; an empty name leaves cb_.timezone null.
    if (zone_ != nullptr) TMtz_free(zone_);
    zone_ = nullptr;
    if (!name.empty()) {
        ASSERT_EQ(TMtz_load(name.c_str(), &zone_), OK) << name;
    }
    cb_.timezone = zone_;
}

DateWorkRecord DateTest::read(Value v)
{
    DateWorkRecord r{};
    // EXPECT rather than ASSERT, so a failed conversion is reported and the zeroed record is still
    // returned.
    EXPECT_EQ(adu_6to_dtntrnl(&cb_, v.get(), &r), STATUS_OK);
    return r;
}

}  // namespace date_test
