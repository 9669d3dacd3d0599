// The UTF-16 parameter forms of error reporting: their texts reach the
// message in the installation character set of the started facility.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "adf.h"
#include "adferr.h"
#include "adgstartup.h"
#include "cm.h"
#include "me.h"

namespace {

constexpr const char *kFile = "tests/error_utf16_test";

struct Session {
    AdfControlBlock cb{};
    char buffer[256]{};
    Session()
    {
        cb.err_block.msg_buffer = buffer;
        cb.err_block.msg_buffer_length = sizeof buffer;
    }
    std::string message() const
    {
        return std::string(buffer, static_cast<size_t>(cb.err_block.msg_length));
    }
};

// Byte size of a UTF-16 text, as the callers pass it.
int32_t size_of(const std::u16string &s) { return static_cast<int32_t>(2 * s.size()); }

// Starts the facility in the given installation character set and makes
// it current; the previous block and set come back afterwards.
class Utf16ErrorTest : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override
    {
        saved_ = Adf_globs;
        ASSERT_EQ(CMset_charset(GetParam()), OK);
        const int32_t size = adg_srv_size();
        memory_.resize(static_cast<size_t>(size) / sizeof(std::max_align_t) + 1);
        ASSERT_EQ(adg_startup(memory_.data(), size, nullptr, 0), STATUS_OK);
        ASSERT_NE(Adf_globs->charset_map, nullptr);
        live_ = MEtest_live_blocks();
    }
    void TearDown() override
    {
        EXPECT_EQ(MEtest_live_blocks(), live_) << "a converted text was kept";
        Adf_globs = saved_;
        CMset_charset("UTF8");
    }
    bool latin1() const { return std::string(GetParam()) == "ISO88591"; }

private:
    ServerControlBlock *saved_ = nullptr;
    std::vector<std::max_align_t> memory_;
    int64_t live_ = 0;
};

TEST_P(Utf16ErrorTest, TextsArriveInTheInstallationSet)
{
    const std::u16string city = u"Z\u00fcrich";
    const std::u16string name = u"\u00c5sa \u00e9t\u00e9";
    Session s;
    EXPECT_EQ(aduErrorFcnUCS2(&s.cb, 0x21001, kFile, 12, 4, size_of(city), city.data(),
                              size_of(name), name.data()),
              STATUS_ERROR);
    EXPECT_EQ(s.cb.err_block.err_code, 0x21001);
    EXPECT_STREQ(s.cb.err_block.source_file, kFile);
    EXPECT_EQ(s.cb.err_block.source_line, 12);
    EXPECT_EQ(s.message(), latin1()
                               ? "a value of type Z\xFCrich is not a date, time or interval"
                               : "a value of type Z\xC3\xBCrich is not a date, time or interval");

    // The forms with the error unit's own position, and the 16-bit choice
    // of adu_error8_16NV, convert alike.
    Session own;
    EXPECT_EQ(adu_errorUCS2NV(&own.cb, 0x21001, 2, size_of(city), city.data()), STATUS_ERROR);
    EXPECT_STREQ(own.cb.err_block.source_file, ADU_ERROR_UNIT);
    Session chosen;
    EXPECT_EQ(adu_error8_16NV(1, &chosen.cb, 0x21001, 2, size_of(city), city.data()), STATUS_ERROR);
    EXPECT_EQ(chosen.message(), own.message());
    EXPECT_EQ(own.message(), latin1()
                                 ? "a value of type Z\xFCrich is not a date, time or interval"
                                 : "a value of type Z\xC3\xBCrich is not a date, time or interval");
}

TEST_P(Utf16ErrorTest, UnconvertibleCharactersAreSubstituted)
{
    // The euro sign is not in ISO-8859-1; a lone surrogate is in no set.
    // Either becomes '?', and the code is reported all the same.
    const std::u16string text = u"1\u20ac x\xdc00yz";
    Session s;
    EXPECT_EQ(aduErrorFcnUCS2(&s.cb, 0x21001, kFile, 3, 2, size_of(text), text.data()),
              STATUS_ERROR);
    EXPECT_EQ(s.cb.err_block.err_code, 0x21001);
    EXPECT_EQ(s.message(),
              latin1() ? "a value of type 1? x?yz is not a date, time or interval"
                       : "a value of type 1\xE2\x82\xAC x?yz is not a date, time or interval");
}

INSTANTIATE_TEST_SUITE_P(Installation, Utf16ErrorTest, ::testing::Values("UTF8", "ISO88591"));

}  // namespace
