// Maps by name, the decoder and substitutes in a map's head, and code points
// to a set's bytes.
#include <gtest/gtest.h>

#include <string>

#include "cm.h"

namespace {

PTR load(const std::string &name, STATUS expect = OK)
{
    PTR slot = reinterpret_cast<PTR>(0x1);  // overwritten on every path
    EXPECT_EQ(CM_map_load_alias(name.data(), static_cast<int32_t>(name.size()), &slot), expect)
        << name;
    return slot;
}

TEST(Maps, LoadByAlias)
{
    struct Case {
        std::string name;
        STATUS status;
        const char *map;  // the map's name, null for an empty slot
    } cases[] = {
        {"utf8", OK, nullptr},
        {"UTF-8", OK, nullptr},
        {"iso88591", OK, "iso88591"},
        {"Latin1", OK, "iso88591"},
        {"gbk", OK, "gbk"},
        {"CP936", OK, "gbk"},
        {"koi8r", E_CM_MAP_NOT_FOUND, nullptr},
        {"../x", E_CM_MAP_NOT_FOUND, nullptr},
        {"a/b", E_CM_MAP_NOT_FOUND, nullptr},
        {"", E_CM_MAP_NOT_FOUND, nullptr},
        {std::string(65, 'a'), E_CM_MAP_NOT_FOUND, nullptr},
        {"gbk//IGNORE", E_CM_MAP_NOT_FOUND, nullptr},
        {std::string("gbk\0x", 5), E_CM_MAP_NOT_FOUND, nullptr},
    };
    for (const Case &c : cases) {
        PTR slot = load(c.name, c.status);
        if (c.map == nullptr) {
            EXPECT_EQ(slot, nullptr) << c.name;
        } else {
            EXPECT_STREQ(CM_map_name(slot), c.map);
        }
    }
    // Only the given length is read.
    PTR slot = nullptr;
    EXPECT_EQ(CM_map_load_alias("gbkx", 3, &slot), OK);
    EXPECT_STREQ(CM_map_name(slot), "gbk");
    EXPECT_EQ(CM_map_unload(&slot), OK);
    EXPECT_EQ(slot, nullptr);
}

TEST(Maps, DecoderInTheHead)
{
    struct Case {
        const char *map;
        std::string bytes;
        uint16_t unit;  // 0xFFFD: no character of the set
        int32_t length;
    } cases[] = {
        {"gbk", "\xA1\xA1", 0x3000, 2}, {"gbk", "\xD6\xD0x", 0x4E2D, 2},
        {"gbk", "A\xD6", 'A', 1},       {"gbk", "\x81", 0xFFFD, 1},  // a lone first byte at the end
        {"gbk", "\x81\x20", 0xFFFD, 1},                              // no second byte after it
        {"gbk", "\x80", 0xFFFD, 1},     {"iso88591", "\xE9", 0xE9, 1},
    };
    for (const Case &c : cases) {
        PTR map = load(c.map);
        const CM_MAP_HEAD *head = static_cast<const CM_MAP_HEAD *>(map);
        ASSERT_NE(head->cm_decoder, nullptr);
        EXPECT_EQ(head->cm_subst16, '?');
        EXPECT_EQ(head->cm_subst32, static_cast<uint32_t>('?'));
        const u_char *p = reinterpret_cast<const u_char *>(c.bytes.data());
        int32_t len = -1;
        uint16_t u =
            head->cm_decoder(static_cast<const CM_MAP *>(map), p, p + c.bytes.size(), &len);
        if (c.unit == 0xFFFD) {
            EXPECT_GE(u, 0xFFFD) << c.map;
        } else {
            EXPECT_EQ(u, c.unit) << c.map;
        }
        EXPECT_EQ(len, c.length) << c.map;
    }
    // The installation's UTF-8 map has no decoder.
    PTR utf8 = nullptr;
    ASSERT_EQ(CM_map_load("utf8", &utf8), OK);
    EXPECT_EQ(static_cast<const CM_MAP_HEAD *>(utf8)->cm_decoder, nullptr);
}

TEST(Maps, CodePointToBytes)
{
    PTR gbk = load("gbk"), latin = load("latin1");
    struct Case {
        PTR map;
        uint32_t cp;
        uint32_t bytes;
    } cases[] = {
        {gbk, 0x3000, 0xA1A1},
        {gbk, 0x4E2D, 0xD6D0},
        {gbk, 'a', 'a'},
        {gbk, 0x00C0, 0},
        {gbk, 0x1F600, 0},
        {gbk, 0, 0},
        {latin, 0x20AC, 0},
        {latin, 0xE9, 0xE9},
        {nullptr, 0x20AC, 0xE282AC},
        {nullptr, 0x1F600, 0xF09F9880},
        {nullptr, 0xD800, 0},
        {nullptr, 0x110000, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CM_map_unitochar(c.map, c.cp), c.bytes) << std::hex << c.cp;
    // Every GBK character the decoder knows maps back to the same bytes,
    // unless the set has two encodings of it.
    const CM_MAP_HEAD *head = static_cast<const CM_MAP_HEAD *>(gbk);
    int mismatches = 0;
    for (int a = 0x81; a <= 0xFE; ++a)
        for (int b = 0x40; b <= 0xFE; ++b) {
            if (b == 0x7F) continue;
            const u_char pair[2] = {static_cast<u_char>(a), static_cast<u_char>(b)};
            int32_t len = 0;
            uint16_t u = head->cm_decoder(static_cast<const CM_MAP *>(gbk), pair, pair + 2, &len);
            if (u >= 0xFFFD) continue;
            uint32_t back = CM_map_unitochar(gbk, u);
            if (back != static_cast<uint32_t>((a << 8) | b)) {
                ++mismatches;
                EXPECT_NE(back, 0u) << std::hex << a << b;
            }
        }
    EXPECT_LT(mismatches, 20);
}

}  // namespace
