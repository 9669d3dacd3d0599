/*
 * Checks the time-zone layer: loading zones by database name, by absolute path or from a POSIX
 * rule text, answering offsets and daylight flags for GMT or local seconds, and refusing bad names
 * and files with distinct status codes. Offsets are cross-checked against the C library, and
 * serialised handles must answer like the ones they came from. Installation zone choice is driven
 * by QX_TIMEZONE_NAME and TZ, the year cutoff by QX_YEAR_CUTOFF; the fixtures restore these
 * variables and call tzset so later tests see the original zone. Further tests cover the shared
 * handle cache, year lengths and a clock that can be pinned.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tm.h"

namespace {

// Owns one handle from TMtz_load or TMtz_deserialize and frees it when the scope ends, so an
// ASSERT that returns early still releases it.
struct Zone {
    PTR z = nullptr;
    ~Zone() { TMtz_free(z); }
};

// Restores TZ and the installation variables a test changes.
class TimeZones : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char *tz = std::getenv("TZ");
        // The flag is kept apart from the text because an unset TZ and an empty TZ are different
        // settings, and TearDown restores whichever one was found.
        had_tz_ = tz != nullptr;
        if (tz) tz_ = tz;
    }
    void TearDown() override
    {
        if (had_tz_)
            setenv("TZ", tz_.c_str(), 1);
        else
            unsetenv("TZ");
        // After TZ changes, tzset makes the C library reread it; otherwise localtime_r in later
        // tests could keep the zone of this one.
        tzset();
        // These two are removed outright rather than restored, so the tests assume neither was set
        // when they started.
        unsetenv("QX_TIMEZONE_NAME");
        unsetenv("QX_YEAR_CUTOFF");
    }
    bool had_tz_ = false;
    std::string tz_;
};

// The C library reads the same database: its answers are the oracle, from
// 1901 to 2099, past the last transition written in the files.
TEST_F(TimeZones, OffsetsAgreeWithTheCLibrary)
{
    for (const char *name : {"Europe/Berlin", "America/New_York", "Australia/Sydney",
                             "Asia/Kolkata", "America/Sao_Paulo", "UTC", "Pacific/Chatham"}) {
        Zone zone;
        ASSERT_EQ(TMtz_load(name, &zone.z), OK) << name;
        EXPECT_STREQ(TMtz_name(zone.z), name);
        setenv("TZ", name, 1);
        tzset();
        int mismatches = 0;
        // The step of three days plus 3607 seconds is not a whole number of hours. The sampled
        // time of day therefore drifts through every hour across the range, reaching both sides of
        // many transitions.
        for (int64_t t = -2145916800; t < 4102444800; t += 86400 * 3 + 3607) {
            time_t tt = static_cast<time_t>(t);
            struct tm tm;
            ASSERT_NE(localtime_r(&tt, &tm), nullptr);
            // The offset must match tm_gmtoff and the daylight flags must agree as booleans. Only
            // the first four mismatches are reported, to keep the output short, but all of them
            // are counted.
            if (TMtz_search(zone.z, TM_GMT_SECS, t) != tm.tm_gmtoff ||
                (TMtz_isdst(zone.z, t) != 0) != (tm.tm_isdst > 0)) {
                if (++mismatches < 5)
                    ADD_FAILURE() << name << " at " << t << ": "
                                  << TMtz_search(zone.z, TM_GMT_SECS, t) << " vs " << tm.tm_gmtoff;
            }
        }
        EXPECT_EQ(mismatches, 0) << name;
    }
}

TEST_F(TimeZones, LocalSecondsAndRuleOnlyZones)
{
    Zone berlin, rule;
    ASSERT_EQ(TMtz_load("Europe/Berlin", &berlin.z), OK);
    struct Case {
        int64_t secs;
        int32_t kind, off;
    } cases[] = {
        {1625140800 + 7200, TM_LOCAL_SECS, 7200},  // 2021-07-01 14:00 local
        {1609459200, TM_LOCAL_SECS, 3600},
        {1616893200 - 1, TM_GMT_SECS, 3600},  // one second before the change
        {1616893200, TM_GMT_SECS, 7200},
        {2540246400, TM_GMT_SECS, 7200},  // 2050, from the zone's rule
        {2525817600, TM_GMT_SECS, 3600},
    };
    // With TM_LOCAL_SECS the seconds are read as a local wall-clock count, so the first case adds
    // the 7200-second summer offset to a GMT instant.
    for (const Case &c : cases) EXPECT_EQ(TMtz_search(berlin.z, c.kind, c.secs), c.off) << c.secs;

    // A POSIX rule text that names no file is a zone of its own.
    ASSERT_EQ(TMtz_load("EST5EDT,M3.2.0,M11.1.0", &rule.z), OK);
    EXPECT_EQ(TMtz_search(rule.z, TM_GMT_SECS, 1625097600), -4 * 3600);
    EXPECT_EQ(TMtz_search(rule.z, TM_GMT_SECS, 1609459200), -5 * 3600);
    EXPECT_TRUE(TMtz_isdst(rule.z, 1625097600));
}

TEST_F(TimeZones, BadNamesAndFiles)
{
    struct Case {
        const char *name;
        STATUS st;
    } cases[] = {
        {"../../etc/passwd", E_TM_BAD_ZONE},
        {"/etc/passwd", E_TM_BAD_FILE},  // read as a path, but no zone file
        {"Europe/../../../etc/passwd", E_TM_BAD_ZONE},
        {"Europe/", E_TM_BAD_ZONE},
        {"No/Such_Zone", E_TM_BAD_ZONE},
        {"", E_TM_BAD_ZONE},
        {"zone.tab", E_TM_BAD_FILE},  // in the database directory, not a zone
        {"Europe", E_TM_BAD_ZONE},    // a directory
    };
    for (const Case &c : cases) {
        // Starting from a non-null dummy proves that a failed load itself writes nullptr, rather
        // than leaving the handle as it was.
        PTR z = reinterpret_cast<PTR>(1);
        EXPECT_EQ(TMtz_load(c.name, &z), c.st) << c.name;
        EXPECT_EQ(z, nullptr);
    }
}

// QX_TIMEZONE_NAME takes precedence over TZ. A leading ':' in TZ is dropped, and a path inside the
// zoneinfo directory yields the name relative to it. An unknown name fails with E_TM_BAD_ZONE.
TEST_F(TimeZones, InstallationZoneChoice)
{
    struct Case {
        const char *qx, *tz, *name;
        STATUS st;
    } cases[] = {
        {"Asia/Tokyo", "Europe/Berlin", "Asia/Tokyo", OK},
        {nullptr, ":Europe/Berlin", "Europe/Berlin", OK},
        {nullptr, "/usr/share/zoneinfo/America/New_York", "America/New_York", OK},
        {nullptr, "Not/A_Zone", nullptr, E_TM_BAD_ZONE},
    };
    for (const Case &c : cases) {
        if (c.qx)
            setenv("QX_TIMEZONE_NAME", c.qx, 1);
        else
            unsetenv("QX_TIMEZONE_NAME");
        setenv("TZ", c.tz, 1);
        Zone zone;
        EXPECT_EQ(TMtz_init(&zone.z), c.st) << c.tz;
        if (c.name) {
            ASSERT_NE(zone.z, nullptr);
            EXPECT_STREQ(TMtz_name(zone.z), c.name);
        }
    }
}

namespace fs = std::filesystem;

// A directory outside the zone database with a copy of Europe/Berlin in it:
// the tests need no /etc/localtime.
class ZoneFiles : public TimeZones {
protected:
    void SetUp() override
    {
        TimeZones::SetUp();
        std::string tmpl = ::testing::TempDir() + "/kpload_tz_XXXXXX";
        // mkdtemp replaces the XXXXXX in place, which is why the template's own buffer is passed
        // and then taken as the directory name.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        berlin_ = dir_ + "/berlin";
        // The copy lives outside the database, so a load from it goes through the absolute-path
        // branch rather than a zone-name lookup.
        fs::copy_file("/usr/share/zoneinfo/Europe/Berlin", berlin_);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(dir_, ec);
        TimeZones::TearDown();
    }
    std::string write(const std::string &name, const std::string &bytes)
    {
        // The temporary stream is flushed and closed before the path is returned, so the file is
        // complete when a test loads it.
        std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
        return dir_ + "/" + name;
    }
    std::string dir_, berlin_;
};

// Summer and winter offsets (2021-07-01 and 2021-01-01, GMT).
constexpr int64_t kSummer = 1625097600, kWinter = 1609459200;

TEST_F(ZoneFiles, AZoneFileIsReadFromAnAbsolutePathAnywhere)
{
    // The name reported for a path shows how links are treated. A link into the zoneinfo directory
    // takes the zone's database name ("Asia/Tokyo"). A link to the copy outside it keeps the link
    // path as given. A path with "../" is kept exactly as written.
    fs::create_symlink("/usr/share/zoneinfo/Asia/Tokyo", dir_ + "/localtime");
    fs::create_symlink(berlin_, dir_ + "/link");
    struct Case {
        std::string name, zone_name;
        int32_t summer, winter;
    } cases[] = {
        {":" + berlin_, berlin_, 7200, 3600},
        {berlin_, berlin_, 7200, 3600},
        // A link into a zoneinfo directory, as /etc/localtime usually is.
        {":" + dir_ + "/localtime", "Asia/Tokyo", 9 * 3600, 9 * 3600},
        {dir_ + "/link", dir_ + "/link", 7200, 3600},
        {":/usr/share/zoneinfo/Asia/Tokyo", "Asia/Tokyo", 9 * 3600, 9 * 3600},
        {"/usr/share/zoneinfo/../zoneinfo/Asia/Tokyo", "/usr/share/zoneinfo/../zoneinfo/Asia/Tokyo",
         9 * 3600, 9 * 3600},
    };
    for (const Case &c : cases) {
        Zone zone;
        ASSERT_EQ(TMtz_load(c.name.c_str(), &zone.z), OK) << c.name;
        EXPECT_EQ(TMtz_name(zone.z), c.zone_name);
        EXPECT_EQ(TMtz_search(zone.z, TM_GMT_SECS, kSummer), c.summer) << c.name;
        EXPECT_EQ(TMtz_search(zone.z, TM_GMT_SECS, kWinter), c.winter) << c.name;
    }

    // The copy answers as the zone of the database does, rule years too.
    Zone copy, named;
    ASSERT_EQ(TMtz_load((":" + berlin_).c_str(), &copy.z), OK);
    ASSERT_EQ(TMtz_load("Europe/Berlin", &named.z), OK);
    // Both kinds of seconds are compared over the whole range, so the copy must also agree on the
    // rule-based years after the last stored transition.
    for (int64_t t = -2145916800; t < 4102444800; t += 86400 * 5 + 3607) {
        ASSERT_EQ(TMtz_search(copy.z, TM_GMT_SECS, t), TMtz_search(named.z, TM_GMT_SECS, t)) << t;
        ASSERT_EQ(TMtz_search(copy.z, TM_LOCAL_SECS, t), TMtz_search(named.z, TM_LOCAL_SECS, t))
            << t;
    }
}

// A path longer than a serialised name holds is named by its last bytes.
TEST_F(ZoneFiles, ALongPathIsCutToFitTheSerialisedName)
{
    std::string deep = dir_;
    // Three directory levels of 100 characters each push the full path past 255 bytes.
    for (char ch : {'a', 'b', 'c'}) deep += "/" + std::string(100, ch);
    fs::create_directories(deep);
    fs::copy_file(berlin_, deep + "/berlin");
    const std::string path = deep + "/berlin";
    ASSERT_GT(path.size(), 255u);
    Zone zone, copy;
    ASSERT_EQ(TMtz_load(path.c_str(), &zone.z), OK);
    // The expected name is "..." plus the last 252 bytes of the path, 255 bytes in all. The
    // serialise and deserialise round trip below must keep it unchanged.
    const std::string name = "..." + path.substr(path.size() - 252);
    EXPECT_EQ(TMtz_name(zone.z), name);
    std::vector<char> buf(TM_SERIAL_SIZE);
    ASSERT_EQ(TMtz_serialize(zone.z, buf.data(), buf.size()), OK);
    ASSERT_EQ(TMtz_deserialize(buf.data(), buf.size(), &copy.z), OK);
    EXPECT_EQ(TMtz_name(copy.z), name);
    EXPECT_EQ(TMtz_search(copy.z, TM_GMT_SECS, kSummer), 7200);
}

TEST_F(ZoneFiles, PathsThatGiveNoZoneAreRefused)
{
    std::string bytes;
    {
        std::ifstream in(berlin_, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(bytes.size(), 100u);
    write("text", "Europe/Berlin\n");
    write("cut", bytes.substr(0, bytes.size() / 2));
    // The padding brings the file to one byte over 1 MiB, while the zone data inside stays valid.
    write("big", bytes + std::string((1 << 20) + 1 - bytes.size(), '\0'));
    // A link to itself cannot be resolved, and this maps to E_TM_NO_ACCESS rather than a bad-file
    // status.
    fs::create_symlink(dir_ + "/loop", dir_ + "/loop");
    ASSERT_EQ(mkfifo((dir_ + "/fifo").c_str(), 0600), 0);
    struct Case {
        std::string name;
        STATUS st;
    } cases[] = {
        {dir_ + "/none", E_TM_BAD_ZONE},
        {":" + dir_ + "/none", E_TM_BAD_ZONE},
        {dir_ + "/text/berlin", E_TM_BAD_ZONE},  // a file in the way of a directory
        {dir_ + "/text", E_TM_BAD_FILE},
        {":" + dir_ + "/cut", E_TM_BAD_FILE},
        {dir_ + "/big", E_TM_BAD_FILE},  // a zone file of more than 1 MiB
        {dir_, E_TM_BAD_FILE},           // a directory
        {":" + dir_ + "/", E_TM_BAD_FILE},
        {dir_ + "/loop", E_TM_NO_ACCESS},
        // Only regular files are opened: a FIFO would block the open.
        {dir_ + "/fifo", E_TM_BAD_FILE},
        {"/dev/null", E_TM_BAD_FILE},
        // Relative paths are zone names, never read from the current
        // directory (which holds a file of that name).
        {"berlin", E_TM_BAD_ZONE},
        {":berlin", E_TM_BAD_ZONE},
        {"./berlin", E_TM_BAD_ZONE},
    };
    char *cwd = getcwd(nullptr, 0);
    ASSERT_NE(cwd, nullptr);
    // Working from the temporary directory puts a file named "berlin" in the current directory, so
    // the relative-name cases would find it if relative paths were read as files.
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    for (const Case &c : cases) {
        PTR z = reinterpret_cast<PTR>(1);
        EXPECT_EQ(TMtz_load(c.name.c_str(), &z), c.st) << c.name;
        EXPECT_EQ(z, nullptr);
    }
    // The working directory is restored before the fixture removes the temporary directory; getcwd
    // allocated cwd, so it is released with free.
    EXPECT_EQ(chdir(cwd), 0);
    std::free(cwd);
}

// TMtz_setting names what TMtz_init reads, and TMtz_init reads it.
TEST_F(ZoneFiles, InstallationZoneFromAPath)
{
    struct Case {
        const char *qx;
        std::string tz, variable, value;
        STATUS st;
    } cases[] = {
        {nullptr, ":" + berlin_, "TZ", ":" + berlin_, OK},
        {nullptr, berlin_, "TZ", berlin_, OK},
        {"", ":" + berlin_, "TZ", ":" + berlin_, OK},
        {"Nowhere/Bogus", ":" + berlin_, "QX_TIMEZONE_NAME", "Nowhere/Bogus", E_TM_BAD_ZONE},
        {"", ":" + dir_ + "/none", "TZ", ":" + dir_ + "/none", E_TM_BAD_ZONE},
        {nullptr, "", "", "/etc/localtime", OK},
    };
    for (const Case &c : cases) {
        if (c.qx)
            setenv("QX_TIMEZONE_NAME", c.qx, 1);
        else
            unsetenv("QX_TIMEZONE_NAME");
        if (c.tz.empty())
            unsetenv("TZ");
        else
            setenv("TZ", c.tz.c_str(), 1);
        // variable starts as "x" to show that TMtz_setting overwrites it, even in the last case
        // where neither variable is set and it reports no variable and /etc/localtime.
        const char *variable = "x", *value = nullptr;
        TMtz_setting(&variable, &value);
        EXPECT_EQ(variable ? variable : "", c.variable) << c.tz;
        EXPECT_EQ(value ? value : "(null)", c.value) << c.tz;
        // The fallback case stops before TMtz_init, because the machine's own zone cannot be
        // predicted. An empty QX_TIMEZONE_NAME counts as unset, so TZ is used.
        if (c.value == "/etc/localtime") continue;  // the machine's own zone
        Zone zone;
        EXPECT_EQ(TMtz_init(&zone.z), c.st) << c.tz;
        if (c.st == OK) {
            ASSERT_NE(zone.z, nullptr);
            EXPECT_EQ(TMtz_name(zone.z), berlin_);
            EXPECT_EQ(TMtz_search(zone.z, TM_GMT_SECS, kSummer), 7200);
        } else {
            EXPECT_EQ(zone.z, nullptr);
        }
    }
}

TEST_F(TimeZones, SerialisedZoneAnswersAlike)
{
    for (const char *name : {"Europe/Berlin", "America/New_York", "Australia/Sydney", "UTC"}) {
        Zone zone, copy;
        ASSERT_EQ(TMtz_load(name, &zone.z), OK);
        // The buffer is pre-filled with 'x', so deserialisation cannot depend on unwritten bytes
        // being zero.
        std::vector<char> buf(TM_SERIAL_SIZE, 'x');
        ASSERT_EQ(TMtz_serialize(zone.z, buf.data(), buf.size()), OK) << name;
        ASSERT_EQ(TMtz_deserialize(buf.data(), buf.size(), &copy.z), OK) << name;
        EXPECT_STREQ(TMtz_name(copy.z), name);
        for (int64_t t = -2145916800; t < 4102444800; t += 86400 * 7 + 11)
            ASSERT_EQ(TMtz_search(copy.z, TM_GMT_SECS, t), TMtz_search(zone.z, TM_GMT_SECS, t))
                << name << " " << t;
    }
}

TEST_F(TimeZones, SerialisationLimitsAndDamage)
{
    Zone zone;
    ASSERT_EQ(TMtz_load("America/New_York", &zone.z), OK);
    std::vector<char> buf(TM_SERIAL_SIZE);
    // 20 bytes is too small and yields E_TM_BAD_BUFFER instead of a partial write.
    EXPECT_EQ(TMtz_serialize(zone.z, buf.data(), 20), E_TM_BAD_BUFFER);

    // A small buffer keeps the latest transitions: recent instants still right.
    std::vector<char> small(400);
    // With 400 bytes, the recent instants and the later rule-year instant must still match the
    // full zone.
    ASSERT_EQ(TMtz_serialize(zone.z, small.data(), small.size()), OK);
    Zone cut;
    ASSERT_EQ(TMtz_deserialize(small.data(), small.size(), &cut.z), OK);
    for (int64_t t : {int64_t{1625097600}, int64_t{1609459200}, int64_t{2540246400}})
        EXPECT_EQ(TMtz_search(cut.z, TM_GMT_SECS, t), TMtz_search(zone.z, TM_GMT_SECS, t));

    ASSERT_EQ(TMtz_serialize(zone.z, buf.data(), buf.size()), OK);
    struct Damage {
        size_t at;
        char byte;
        size_t size;
    } damages[] = {
        {0, 'X', TM_SERIAL_SIZE},    // magic
        {4, 9, TM_SERIAL_SIZE},      // version
        {15, 0x7F, TM_SERIAL_SIZE},  // transition count far beyond the buffer
        {0, 'Q', 15},                // shorter than a header
        {0, 'Q', 200},               // cut inside the transitions
    };
    // Each case copies the intact buffer, overwrites one byte and hands over the given length.
    // Every case must fail with E_TM_BAD_BUFFER and leave the handle null.
    for (const Damage &d : damages) {
        std::vector<char> b = buf;
        b[d.at] = d.byte;
        PTR z = reinterpret_cast<PTR>(1);
        EXPECT_EQ(TMtz_deserialize(b.data(), d.size, &z), E_TM_BAD_BUFFER) << d.at;
        EXPECT_EQ(z, nullptr);
    }
}

TEST_F(TimeZones, YearCutoff)
{
    struct Case {
        const char *value;
        STATUS st;
        int32_t cutoff;
    } cases[] = {
        {nullptr, OK, TM_NO_YEAR_CUTOFF},
        {"", OK, TM_NO_YEAR_CUTOFF},
        {"50", OK, 50},
        {" 0 ", OK, 0},
        {"99", OK, 99},
        {"100", E_TM_BAD_CUTOFF, TM_NO_YEAR_CUTOFF},
        {"-1", E_TM_BAD_CUTOFF, TM_NO_YEAR_CUTOFF},
        {"ab", E_TM_BAD_CUTOFF, TM_NO_YEAR_CUTOFF},
    };
    for (const Case &c : cases) {
        if (c.value)
            setenv("QX_YEAR_CUTOFF", c.value, 1);
        else
            unsetenv("QX_YEAR_CUTOFF");
        int32_t cutoff = 1234;
        // An unset or empty variable gives TM_NO_YEAR_CUTOFF with OK. Values 0 to 99 are accepted,
        // blanks around them included. Out-of-range or non-numeric text gives E_TM_BAD_CUTOFF and
        // still resets the output, which started at 1234, to TM_NO_YEAR_CUTOFF.
        EXPECT_EQ(TMtz_year_cutoff(&cutoff), c.st) << (c.value ? c.value : "unset");
        EXPECT_EQ(cutoff, c.cutoff);
    }
}

}  // namespace

namespace {

// Around both 2026 changes in Berlin and New York, checked against Python's
// zoneinfo with fold=0: a skipped local time takes the offset before the
// change, a repeated one its first instant.
TEST(TimeZoneChanges, Offsets2026)
{
    struct Case {
        const char *zone;
        int32_t kind;
        int64_t secs;
        int32_t off;
    } cases[] = {
        {"Europe/Berlin", TM_GMT_SECS, 1774745999, 3600},         // 2026-03-29T00:59:59 GMT
        {"Europe/Berlin", TM_GMT_SECS, 1774746000, 7200},         // 2026-03-29T01:00:00 GMT
        {"Europe/Berlin", TM_LOCAL_SECS, 1774745999, 3600},       // 2026-03-29T00:59:59 local
        {"Europe/Berlin", TM_LOCAL_SECS, 1774746000, 3600},       // 2026-03-29T01:00:00 local
        {"Europe/Berlin", TM_LOCAL_SECS, 1774747800, 3600},       // 2026-03-29T01:30:00 local
        {"Europe/Berlin", TM_LOCAL_SECS, 1774749599, 3600},       // 2026-03-29T01:59:59 local
        {"Europe/Berlin", TM_LOCAL_SECS, 1774749600, 3600},       // 2026-03-29T02:00:00 local
        {"Europe/Berlin", TM_GMT_SECS, 1792889999, 7200},         // 2026-10-25T00:59:59 GMT
        {"Europe/Berlin", TM_GMT_SECS, 1792890000, 3600},         // 2026-10-25T01:00:00 GMT
        {"Europe/Berlin", TM_LOCAL_SECS, 1792893599, 7200},       // 2026-10-25T01:59:59 local
        {"Europe/Berlin", TM_LOCAL_SECS, 1792893600, 7200},       // 2026-10-25T02:00:00 local
        {"Europe/Berlin", TM_LOCAL_SECS, 1792895400, 7200},       // 2026-10-25T02:30:00 local
        {"Europe/Berlin", TM_LOCAL_SECS, 1792897199, 7200},       // 2026-10-25T02:59:59 local
        {"Europe/Berlin", TM_LOCAL_SECS, 1792897200, 3600},       // 2026-10-25T03:00:00 local
        {"America/New_York", TM_GMT_SECS, 1772953199, -18000},    // 2026-03-08T06:59:59 GMT
        {"America/New_York", TM_GMT_SECS, 1772953200, -14400},    // 2026-03-08T07:00:00 GMT
        {"America/New_York", TM_LOCAL_SECS, 1772931599, -18000},  // 2026-03-08T00:59:59 local
        {"America/New_York", TM_LOCAL_SECS, 1772931600, -18000},  // 2026-03-08T01:00:00 local
        {"America/New_York", TM_LOCAL_SECS, 1772933400, -18000},  // 2026-03-08T01:30:00 local
        {"America/New_York", TM_LOCAL_SECS, 1772935199, -18000},  // 2026-03-08T01:59:59 local
        {"America/New_York", TM_LOCAL_SECS, 1772935200, -18000},  // 2026-03-08T02:00:00 local
        {"America/New_York", TM_GMT_SECS, 1793512799, -14400},    // 2026-11-01T05:59:59 GMT
        {"America/New_York", TM_GMT_SECS, 1793512800, -18000},    // 2026-11-01T06:00:00 GMT
        {"America/New_York", TM_LOCAL_SECS, 1793494799, -14400},  // 2026-11-01T00:59:59 local
        {"America/New_York", TM_LOCAL_SECS, 1793494800, -14400},  // 2026-11-01T01:00:00 local
        {"America/New_York", TM_LOCAL_SECS, 1793496600, -14400},  // 2026-11-01T01:30:00 local
        {"America/New_York", TM_LOCAL_SECS, 1793498399, -14400},  // 2026-11-01T01:59:59 local
        {"America/New_York", TM_LOCAL_SECS, 1793498400, -18000},  // 2026-11-01T02:00:00 local
    };
    for (const Case &c : cases) {
        PTR zone = nullptr;
        // TMtz_cached hands out a shared handle that this test never frees. In the skipped local
        // hour (1774749600 local in Berlin), the result is the offset before the change, 3600. In
        // the repeated hour, each value up to 1792897199 local still gets the earlier offset,
        // 7200.
        ASSERT_EQ(TMtz_cached(c.zone, &zone), OK);
        EXPECT_EQ(TMtz_search(zone, c.kind, c.secs), c.off) << c.zone << " " << c.secs;
    }
}

TEST(TimeZoneChanges, CacheKeepsOneHandlePerName)
{
    PTR a = nullptr, b = nullptr, c = nullptr;
    ASSERT_EQ(TMtz_cached("Asia/Tokyo", &a), OK);
    ASSERT_EQ(TMtz_cached("Asia/Tokyo", &b), OK);
    ASSERT_EQ(TMtz_cached("UTC", &c), OK);
    // The same name gives the same pointer, and a different zone gives a different one. A failed
    // lookup writes null into the handle that earlier held UTC.
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(TMtz_search(a, TM_GMT_SECS, 0), 9 * 3600);
    EXPECT_EQ(TMtz_cached("No/Such_Zone", &c), E_TM_BAD_ZONE);
    EXPECT_EQ(c, nullptr);
}

TEST(Calendar, YearSizes)
{
    struct Case {
        int32_t year, days;
    } cases[] = {{1700, 365}, {1900, 365}, {2000, 366}, {2024, 366}, {2026, 365}, {4, 366}};
    for (const Case &c : cases) {
        int32_t days = 0;
        // The length is both returned and written through the pointer. 1700 and 1900 divide by 100
        // but not 400, so they have 365 days; 2000 divides by 400 and year 4 by 4, so they have
        // 366.
        EXPECT_EQ(TMyrsize(c.year, &days), c.days) << c.year;
        EXPECT_EQ(days, c.days) << c.year;
    }
}

TEST(Clock, PinnedAndReal)
{
    TM_NOW at{1774751400, 123456789}, now{};
    // While pinned, TMnow returns exactly the pinned seconds and nanoseconds, and passing nullptr
    // unpins the clock.
    TMnow_pin(&at);
    TMnow(&now);
    EXPECT_EQ(now.TM_secs, at.TM_secs);
    EXPECT_EQ(now.TM_nsecs, at.TM_nsecs);
    TMnow_pin(nullptr);
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    TMnow(&now);
    // The real clock is read after clock_gettime, so it may not be earlier. The 60-second upper
    // bound allows for slow machines, and nanoseconds must lie in [0, 1e9).
    EXPECT_GE(now.TM_secs, ts.tv_sec);
    EXPECT_LE(now.TM_secs, ts.tv_sec + 60);
    EXPECT_GE(now.TM_nsecs, 0);
    EXPECT_LT(now.TM_nsecs, 1000000000);
}

}  // namespace
