/*
 * Builds test DataValues whose db_data points into their own byte vectors, in fixed, counted
 * (two-byte count before the data), UTF-16 and filled-area forms, and runs the string fixture.
 * fixed, varying and area fill the bytes first and then point dv at them. nvarchar encodes through
 * utf16, sizes through varying, and then rewrites the count in code units. StringTest saves the
 * server flags in SetUp, lets charset switch the installation set together with its UTF-8 and
 * multibyte flags, and restores UTF8 and the saved flags in TearDown.
 */
#include "string_fixture.h"

#include <cstring>

#include "cm.h"

namespace adu_test {

std::string Value::counted() const
{
    // The count is taken as a byte count here, so for an nvarchar value this returns only the
    // first count bytes of its units.
    return std::string(bytes.begin() + 2, bytes.begin() + 2 + count());
}

uint16_t Value::count() const
{
    uint16_t n;
    // memcpy reads the unaligned count in host order, matching the memcpy write in varying.
    std::memcpy(&n, bytes.data(), 2);
    return n;
}

Value fixed(int16_t type, std::string_view bytes, int16_t collation)
{
    Value v;
    v.bytes.assign(bytes.begin(), bytes.end());
    // reserve(1) gives an empty vector storage, so db_data still points somewhere for an empty
    // fixed value.
    if (v.bytes.empty()) v.bytes.reserve(1);
    v.dv.db_data = v.bytes.data();
    v.dv.db_length = static_cast<int32_t>(bytes.size());
    v.dv.db_datatype = type;
    v.dv.db_collation = collation;
    return v;
}

Value varying(int16_t type, std::string_view bytes, int32_t capacity, int16_t collation)
{
    // A negative capacity means room for exactly the bytes, and a smaller capacity is raised to
    // the byte count: "abcd" with capacity 2 still gives 2 + 4 = 6 bytes.
    const size_t room = capacity < 0 ? bytes.size() : static_cast<size_t>(capacity);
    Value v;
    v.bytes.assign(2 + (room > bytes.size() ? room : bytes.size()), 0);
    const uint16_t n = static_cast<uint16_t>(bytes.size());
    std::memcpy(v.bytes.data(), &n, 2);
    std::memcpy(v.bytes.data() + 2, bytes.data(), bytes.size());
    v.dv.db_data = v.bytes.data();
    v.dv.db_length = static_cast<int32_t>(v.bytes.size());
    v.dv.db_datatype = type;
    v.dv.db_collation = collation;
    return v;
}

std::string utf16(std::u16string_view units)
{
    std::string s;
    for (char16_t u : units) {
        s.push_back(static_cast<char>(u & 0xFF));
        s.push_back(static_cast<char>(u >> 8));
    }
    return s;
}

Value nvarchar(std::u16string_view units, int32_t capacity)
{
    const std::string b = utf16(units);
    // capacity counts code units, so it is doubled into bytes: capacity 4 gives room 8 and a
    // 10-byte value.
    const int32_t room = capacity < 0 ? static_cast<int32_t>(b.size()) : 2 * capacity;
    Value v = varying(27, b, room);
    const uint16_t n = static_cast<uint16_t>(units.size());
    // varying stored the byte count, so it is overwritten with the unit count: u"ab" holds 4 bytes
    // but count 2.
    std::memcpy(v.bytes.data(), &n, 2);
    return v;
}

Value area(int16_t type, int32_t length, unsigned char fill)
{
    Value v;
    v.bytes.assign(static_cast<size_t>(length), fill);
    v.dv.db_data = v.bytes.data();
    v.dv.db_length = length;
    v.dv.db_datatype = type;
    return v;
}

void StringTest::SetUp()
{
    RegistryTest::SetUp();
    // Saved because charset rewrites the shared block's flags, and TearDown puts them back.
    saved_flags_ = block_->server_flags;
    cb_ = sql_;
    // Tests start with a 32000-byte limit and with truncation as an error, so any test that wants
    // a silent or warned cut must ask for it.
    cb_.max_string_length = 32000;
    cb_.string_truncation = ADF_TRUNC_ERROR;
}

void StringTest::TearDown()
{
    CMset_charset("UTF8");
    block_->server_flags = saved_flags_;
    RegistryTest::TearDown();
}

void StringTest::charset(const char *name)
{
    ASSERT_EQ(CMset_charset(name), OK) << name;
    // Both flags are cleared before being set from the new set, so a switch from GBK to ISO88591
    // drops the multibyte flag.
    uint32_t f = block_->server_flags & ~static_cast<uint32_t>(ADF_SRV_UTF8 | ADF_SRV_MULTIBYTE);
    if (CM_isUTF8) f |= ADF_SRV_UTF8;
    if (CM_isDBL) f |= ADF_SRV_MULTIBYTE;
    block_->server_flags = f;
}

}  // namespace adu_test
