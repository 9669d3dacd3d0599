// The coercions of the date, time, timestamp and interval types into the
// character types and longtext: found by the registry, sized by their length rule and
// run through the text form of any value.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "adf.h"
#include "adfint.h"
#include "adilen.h"
#include "adires.h"
#include "adudate.h"
#include "adustrfn.h"
#include "date_fixture.h"

namespace {

using namespace date_test;

// Looks up, in Adi_fi_lkup, the routine registered for a function instance id.
ADF_ROUTINE routine_of(int16_t id) { return Adi_fi_lkup[id].fl_routine; }

class RowsDateTextTest : public DateTest {};

TEST_F(RowsDateTextTest, CoercionsReachTheTextForm)
{
    // adu_ascii and the registry routine have different pointer types, so both pass through void*
    // before being compared.
    const ADF_ROUTINE ascii = reinterpret_cast<ADF_ROUTINE>(reinterpret_cast<void *>(adu_ascii));
    // Every listed source id must coerce into every listed target id. Each instance found must be
    // a coercion whose result type is the target and whose routine is adu_ascii.
    for (int16_t from : {3, 4, 6, 7, 8, 9, 18, 19, 33, 34}) {
        for (int16_t to : {32, 20, 37, 21, 41}) {
            SCOPED_TRACE(std::to_string(from) + " -> " + std::to_string(to));
            int16_t id = -1;
            ASSERT_EQ(adi_ficoerce(&cb_, from, to, &id), STATUS_OK);
            const FunctionInstanceDescriptor *fi = nullptr;
            ASSERT_EQ(adi_fidesc(&cb_, id, &fi), STATUS_OK);
            EXPECT_EQ(fi->fi_type, ADI_COERCION);
            EXPECT_EQ(fi->fi_dtresult, to);
            EXPECT_EQ(routine_of(id), ascii);
        }
    }
}

TEST_F(RowsDateTextTest, CoercionsGiveTheText)
{
    // 37800 seconds is 10:30, and at precision 3 the nanoseconds 123456789 print as .123.
    Value ts = timestamp(ADF_TIMESTAMP_WO_TZ, 2001, 12, 25, 37800, 123456789, 0, 3);
    // The time stores 10:30 plus 330 minutes with a zone of -330 and prints the local 10:30 with
    // -05:30. Precision 0 leaves no fraction.
    Value tz = time_value(ADF_TIME_W_TZ, 10 * 3600 + 30 * 60 + 330 * 60, 0, -330);
    tz.dv.db_prec = 0;
    struct Case {
        const char *what;
        Value v;
        int16_t to;
        int32_t length;  // the result length the coercion's rule gives
        std::string want;
    } cases[] = {
        {"ansidate into c", ansidate(2001, 12, 25), 32, 10, "2001-12-25"},
        {"ansidate into varchar", ansidate(2001, 12, 25), 21, 12, "2001-12-25"},
        {"timestamp(3) into char", ts, 20, 23, "2001-12-25 10:30:00.123"},
        {"time with zone into text", tz, 37, 16, "10:30:00-05:30"},
        {"year to month into char, blank padded", ytom(-1, -2), 20, 8, "-1-02   "},
        {"day to second into varchar", dtos(3, 3661, 0), 21, 19, "3 01:01:01"},
        {"ansidate into longtext", ansidate(2001, 12, 25), 41, 12, "2001-12-25"},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        int16_t id = -1;
        ASSERT_EQ(adi_ficoerce(&cb_, c.v.dv.db_datatype, c.to, &id), STATUS_OK);
        const FunctionInstanceDescriptor *fi = nullptr;
        ASSERT_EQ(adi_fidesc(&cb_, id, &fi), STATUS_OK);
        DataValue *ops[1] = {c.v.get()};
        DataValue shape{};
        shape.db_datatype = c.to;
        // The result length comes from the coercion's own length spec, and the expected lengths
        // are checked against it.
        ASSERT_EQ(adi_0calclen(&cb_, &fi->fi_lenspec, 1, ops, 0, &shape), STATUS_OK);
        EXPECT_EQ(shape.db_length, c.length);
        // The 0x7f fill makes any byte the routine leaves unwritten show up in the compared text.
        std::vector<char> buf(static_cast<size_t>(shape.db_length), '\x7f');
        DataValue r{};
        r.db_data = buf.data();
        r.db_datatype = c.to;
        r.db_length = shape.db_length;
        using Conv = int32_t (*)(AdfControlBlock *, DataValue *, DataValue *);
        auto run = reinterpret_cast<Conv>(reinterpret_cast<void *>(routine_of(id)));
        ASSERT_EQ(run(&cb_, c.v.get(), &r), STATUS_OK) << cb_.err_block.err_code;
        std::string got;
        // Results of 21, 37 and 41 start with a 2-byte count, and only that many bytes are
        // compared. Other targets are compared over their full length, so blank padding counts, as
        // in "-1-02   ".
        if (c.to == 21 || c.to == 37 || c.to == 41) {
            uint16_t n = 0;
            std::memcpy(&n, buf.data(), 2);
            got.assign(buf.data() + 2, n);
        } else {
            got.assign(buf.data(), buf.size());
        }
        EXPECT_EQ(got, c.want);
    }
}

}  // namespace
