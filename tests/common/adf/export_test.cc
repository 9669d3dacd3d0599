// Export forms of values for clients of given capabilities, and the
// segment-by-segment transform of long values into output pieces.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "adc.h"
#include "adc_values.h"
#include "cm.h"

namespace {

using adc_test::nullable;
using adc_test::Value;
using Bytes = std::vector<unsigned char>;

Value sized(int16_t type, int n, int16_t prec = 0)
{
    Value v;
    v.bytes.assign(static_cast<size_t>(n), 0);
    v.type = type;
    v.prec = prec;
    return v;
}

class ExportForms : public resolve_test::RegistryTest {
protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        cb_ = adc_test::session();
    }
    AdfControlBlock cb_{};
};

TEST_F(ExportForms, FormByClientCapability)
{
    struct Case {
        const char *name;
        Value value;
        uint32_t flags;
        int32_t status;
        int16_t type;
        int32_t length;
    } cases[] = {
        {"bit(12) with bit support", sized(14, 2, 4), 0x2, STATUS_OK, 14, 2},
        {"uuid with byte support", sized(55, 16), 0x4, STATUS_OK, 23, 16},
        {"uuid without byte or uuid support", sized(55, 16), 0, STATUS_OK, 21, 38},
        {"uuid with uuid support", sized(55, 16), 0x400, STATUS_OK, 55, 16},
        {"ipv6 without address or byte support", sized(67, 16), 0, STATUS_OK, 21, 41},
        {"ipv4 with byte support", sized(66, 4), 0x4, STATUS_OK, 23, 4},
        {"ipv4 without", sized(66, 4), 0x1, STATUS_OK, 21, 17},
        {"byte without byte support", sized(23, 7), 0, STATUS_OK, 20, 7},
        {"NBR without byte support", sized(64, 7), 0, STATUS_OK, 20, 7},
        {"nullable varbyte without byte support", nullable(sized(24, 10)), 0, STATUS_OK, -21, 11},
        {"varchar goes out as it is", sized(21, 10), 0, STATUS_WARN, 21, 10},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        cb_.client_flags = c.flags;
        DataValue v = c.value.dv();
        DataValue e{};
        EXPECT_EQ(adc_dbtoev(&cb_, &v, &e), c.status);
        EXPECT_EQ(e.db_datatype, c.type);
        EXPECT_EQ(e.db_length, c.length);
        EXPECT_EQ(e.db_data, v.db_data);
    }
}

TEST_F(ExportForms, FailuresNameTheirCause)
{
    cb_.client_flags = 0;
    Value dec = sized(10, 3, 5 * 256);
    DataValue d = dec.dv();
    DataValue e{};
    adc_dbtoev(&cb_, &d, &e);
    EXPECT_EQ(cb_.err_block.err_code, 0x2101A);
    // The bit count comes from the bit family.
    Value bit = sized(14, 2, 4);
    DataValue b = bit.dv();
    cb_.err_block.err_code = 0;
    EXPECT_EQ(adc_dbtoev(&cb_, &b, &e), STATUS_OK);
    // 12 bits (one whole byte and 4 of the last): a varchar of 12 + 2.
    EXPECT_EQ(e.db_datatype, 21);
    EXPECT_EQ(e.db_length, 14);
    // A type the routine has no rule for.
    Value text = sized(37, 4);
    DataValue t = text.dv();
    EXPECT_EQ(adc_1dbtoev_orvane(&cb_, &t, &e), STATUS_SEVERE);
    EXPECT_EQ(cb_.err_block.err_code, 0x29999);
}

// A caller of the transform: input segments, output pieces of a given size,
// every stop answered as a real caller would.
class LongValueTransform : public ExportForms {
protected:
    struct Run {
        std::vector<Bytes> pieces;
        int32_t status = 0;
        int32_t error = 0;
    };

    // Feeds the inputs one by one; flushes each full piece; finishes.
    Run transform(int16_t type, const std::vector<Bytes> &inputs, int32_t piece, bool in_prefixed,
                  bool out_prefixed)
    {
        Run r;
        LongValueWorkspace ws{};
        Bytes out(static_cast<size_t>(piece), 0xEE);
        ws.type_id = type;
        ws.in_prefixed = in_prefixed;
        ws.out_prefixed = out_prefixed;
        ws.out_data = out.data();
        ws.out_size = piece;
        ws.state = LVW_START;
        size_t next = 0;
        auto flush = [&] {
            r.pieces.emplace_back(out.begin(), out.begin() + ws.out_used);
            ws.out_used = 0;
        };
        for (int guard = 0; guard < 10000; ++guard) {
            const int32_t s = adc_xform(&cb_, &ws);
            if (s != STATUS_INFO) {
                if (s == STATUS_OK && ws.out_used > 0) flush();
                r.status = s;
                r.error = s == STATUS_OK ? 0 : cb_.err_block.err_code;
                return r;
            }
            EXPECT_EQ(cb_.err_block.err_code, 0x20002);
            switch (ws.state) {
                case LVW_NEED_INPUT:
                case LVW_SEGMENT_EMPTY:
                    if (next < inputs.size()) {
                        ws.in_data = const_cast<unsigned char *>(inputs[next].data());
                        ws.in_len = static_cast<int32_t>(inputs[next].size());
                        ws.in_pos = 0;
                        ++next;
                    } else {
                        ws.u.xf.xf_state = 4;  // the value ends
                    }
                    break;
                case LVW_PIECE_FULL:
                case LVW_NO_PREFIX_ROOM:
                case LVW_ONE_BYTE_ROOM: flush(); break;
                default: ADD_FAILURE() << "slave state " << ws.state; return r;
            }
            ws.state = ws.state == LVW_ONE_BYTE_ROOM ? LVW_PIECE_FULL : ws.state;
        }
        ADD_FAILURE() << "the transform never ended";
        return r;
    }
};

Bytes str(const std::string &s) { return Bytes(s.begin(), s.end()); }

Bytes concat(const std::vector<Bytes> &pieces)
{
    Bytes all;
    for (const Bytes &p : pieces) all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST_F(LongValueTransform, NvarcharUnitsStayWhole)
{
    // One segment of 3 units (count prefix 3) into pieces of 3 bytes.
    LongValueWorkspace ws{};
    Bytes in = {3, 0, 'a', 0, 'b', 0, 'c', 0};
    Bytes out(3, 0xEE);
    ws.type_id = 28;
    ws.in_prefixed = 1;
    ws.in_data = in.data();
    ws.in_len = static_cast<int32_t>(in.size());
    ws.out_data = out.data();
    ws.out_size = 3;
    ws.state = LVW_START;
    EXPECT_EQ(adc_xform(&cb_, &ws), STATUS_INFO);
    EXPECT_EQ(ws.state, LVW_PIECE_FULL);
    EXPECT_EQ(ws.out_used, 2);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 2), Bytes({'a', 0}));
    EXPECT_EQ(ws.type_id, 28);

    const Run r = transform(28, {in}, 3, true, false);
    EXPECT_EQ(r.status, STATUS_OK);
    EXPECT_EQ(r.pieces, (std::vector<Bytes>{{'a', 0}, {'b', 0}, {'c', 0}}));
}

TEST_F(LongValueTransform, StopsAndFinishes)
{
    // A 4-byte piece cannot hold a count and a unit.
    LongValueWorkspace ws{};
    Bytes in = {1, 0, 'a', 0};
    Bytes out(4, 0);
    ws.type_id = 28;
    ws.in_prefixed = 1;
    ws.out_prefixed = 1;
    ws.in_data = in.data();
    ws.in_len = 4;
    ws.out_data = out.data();
    ws.out_size = 4;
    ws.state = LVW_START;
    EXPECT_EQ(adc_xform(&cb_, &ws), STATUS_INFO);
    EXPECT_EQ(ws.state, LVW_NO_PREFIX_ROOM);
    EXPECT_EQ(ws.out_used, 0);

    // Finishing with an empty output ends the value.
    LongValueWorkspace fin{};
    fin.type_id = 22;
    fin.u.xf.xf_state = 4;
    fin.out_data = out.data();
    fin.out_size = 4;
    EXPECT_EQ(adc_xform(&cb_, &fin), STATUS_OK);

    // A transform state outside 0 to 4 is refused.
    LongValueWorkspace bad{};
    bad.type_id = 22;
    bad.u.xf.xf_state = 9;
    EXPECT_EQ(adc_xform(&cb_, &bad), STATUS_SEVERE);
    EXPECT_EQ(cb_.err_block.err_code, 0x29999);
}

TEST_F(LongValueTransform, PiecesCarryTheirCounts)
{
    const Run r =
        transform(22, {{5, 0, 'a', 'b', 'c'}, {'d', 'e', 2, 0}, {'f', 'g'}}, 5, true, true);
    EXPECT_EQ(r.status, STATUS_OK);
    EXPECT_EQ(r.pieces,
              (std::vector<Bytes>{{3, 0, 'a', 'b', 'c'}, {3, 0, 'd', 'e', 'f'}, {1, 0, 'g'}}));
}

// Every cut of a 2-, 3- and 4-byte character by the end of a piece: the
// next piece starts with the saved leading bytes, nothing is lost or
// doubled, and no piece ends inside a character.
TEST_F(LongValueTransform, Utf8CharactersCutAtEveryByte)
{
    ASSERT_EQ(CMset_charset("UTF8"), OK);
    const std::string chars[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
    for (const std::string &ch : chars) {
        for (size_t lead = 0; lead < 4; ++lead) {
            const std::string text = std::string(lead, 'x') + ch + "yz";
            SCOPED_TRACE(text);
            const Run r = transform(22, {str(text)}, 4, false, false);
            ASSERT_EQ(r.status, STATUS_OK);
            EXPECT_EQ(concat(r.pieces), str(text));
            for (const Bytes &p : r.pieces) {
                ASSERT_FALSE(p.empty());
                EXPECT_NE(p.front() & 0xC0, 0x80) << "piece starts inside a character";
            }
        }
    }
    // Input segments cut inside a character need no saving: the piece goes on.
    const Run split = transform(22,
                                {str("a\xE2\x82"), str("\xAC"
                                                       "b")},
                                16, false, false);
    EXPECT_EQ(split.status, STATUS_OK);
    EXPECT_EQ(concat(split.pieces), str("a\xE2\x82\xAC"
                                        "b"));
}

TEST_F(LongValueTransform, DoubleByteAndBinaryValues)
{
    ASSERT_EQ(CMset_charset("GBK"), OK);
    const Bytes gbk = {'a', 'b', 0xB0, 0xA1, 'c', 0xB0, 0xA2};
    const Run r = transform(22, {gbk}, 3, false, false);
    EXPECT_EQ(r.status, STATUS_OK);
    EXPECT_EQ(concat(r.pieces), gbk);
    ASSERT_EQ(CMset_charset("UTF8"), OK);
    // Long byte values are bytes: a lead-byte pattern at a piece end is kept
    // as it is and the value finishes cleanly.
    const Bytes bin = {1, 2, 3, 0xE2, 0xF0, 0x80};
    const Run b = transform(25, {bin}, 4, false, false);
    EXPECT_EQ(b.status, STATUS_OK);
    EXPECT_EQ(b.pieces, (std::vector<Bytes>{{1, 2, 3, 0xE2}, {0xF0, 0x80}}));
    ASSERT_EQ(CMset_charset("UTF8"), OK);
}

}  // namespace
