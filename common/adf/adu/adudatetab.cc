// Date name and template tables: session date formats, date unit, am/pm
// and zone names, month names, and the templates that give the shape of a
// date text its meaning. All read-only; every lookup is an exact match.
#include <strings.h>

#include <bit>
#include <cstring>
#include <string_view>

#include "adudate.h"

extern "C" {

// Holds the read-only name tables of the date code and their lookups. Session format names map to
// codes by a linear, case-insensitive scan, and codes map back to names. Date names and month
// names are found by binary search, so their rows must stay in ascending byte order. Date-text
// templates are found through an open-addressed hash built at compile time, so adding a row
// changes no run-time code. A miss gives -1, "", nullptr or _No_datename, depending on the lookup.
const DateFormatEntry Adu_date_format_list[] = {
    {"us", 0, 0},      {"multinational", 1, 0},  {"finland", 2, 0}, {"sweden", 2, 0},
    {"iso", 3, 0},     {"german", 4, 0},         {"ymd", 5, 0},     {"mdy", 6, 0},
    {"dmy", 7, 0},     {"multinational4", 8, 0}, {"iso4", 9, 0},    {"iso4t", 11, 0},
    {"iso4tc", 12, 0}, {"iso8601", 13, 0},       {"ansi", 10, 0},   {nullptr, 0, 0},
};

const char Adu_dformat_prefix[] = "UNFIGYMDNIXIII";

// Twelve short names, eleven long ones ("may" has no separate long form) and a null sentinel make
// up the 24 rows.
const MonthNameEntry Adu_monthtab[24] = {
    {"jan", 1, 0},      {"feb", 2, 0},       {"mar", 3, 0},       {"apr", 4, 0},
    {"may", 5, 0},      {"jun", 6, 0},       {"jul", 7, 0},       {"aug", 8, 0},
    {"sep", 9, 0},      {"oct", 10, 0},      {"nov", 11, 0},      {"dec", 12, 0},
    {"january", 1, 0},  {"february", 2, 0},  {"march", 3, 0},     {"april", 4, 0},
    {"june", 6, 0},     {"july", 7, 0},      {"august", 8, 0},    {"september", 9, 0},
    {"october", 10, 0}, {"november", 11, 0}, {"december", 12, 0}, {nullptr, 0, 0},
};

// ad0_13tab_look binary-searches these rows, so any new name must go in its byte-order place;
// "gmt" comes before "gmt-1" and '-' sorts before the digits.
const DateNameEntry Adu_datename[] = {
    {"adt", 't', 0, -180},
    {"am", 'a', 0, 0},
    {"ast", 't', 0, -240},
    {"bst", 't', 0, 60},
    {"cdt", 't', 0, -300},
    {"centuries", 'C', 0, -1},
    {"century", 'C', 0, -1},
    {"cst", 't', 0, -360},
    {"day", 'D', 0, -1},
    {"dayofweek", 'E', 0, -1},
    {"dayofyear", 'y', 0, -1},
    {"days", 'D', 0, -1},
    {"dow", 'E', 0, -1},
    {"doy", 'y', 0, -1},
    {"edt", 't', 0, -240},
    {"epoch", 'e', 0, -1},
    {"est", 't', 0, -300},
    {"frac_second", 'X', 0, -1},
    {"gmt", 't', 0, 0},
    {"gmt-1", 't', 0, -60},
    {"gmt-10", 't', 0, -600},
    {"gmt-11", 't', 0, -660},
    {"gmt-12", 't', 0, -720},
    {"gmt-2", 't', 0, -120},
    {"gmt-3", 't', 0, -180},
    {"gmt-35", 't', 0, -210},
    {"gmt-4", 't', 0, -240},
    {"gmt-5", 't', 0, -300},
    {"gmt-6", 't', 0, -360},
    {"gmt-7", 't', 0, -420},
    {"gmt-8", 't', 0, -480},
    {"gmt-9", 't', 0, -540},
    {"gmt1", 't', 0, 60},
    {"gmt10", 't', 0, 600},
    {"gmt105", 't', 0, 630},
    {"gmt11", 't', 0, 660},
    {"gmt12", 't', 0, 720},
    {"gmt13", 't', 0, 780},
    {"gmt2", 't', 0, 120},
    {"gmt3", 't', 0, 180},
    {"gmt35", 't', 0, 210},
    {"gmt4", 't', 0, 240},
    {"gmt5", 't', 0, 300},
    {"gmt55", 't', 0, 330},
    {"gmt6", 't', 0, 360},
    {"gmt7", 't', 0, 420},
    {"gmt8", 't', 0, 480},
    {"gmt9", 't', 0, 540},
    {"gmt95", 't', 0, 570},
    {"hour", 'H', 0, -1},
    {"hours", 'H', 0, -1},
    {"hr", 'H', 0, -1},
    {"hrs", 'H', 0, -1},
    {"iso-week", 'w', 0, -1},
    {"iso-weeks", 'w', 0, -1},
    {"iso-wk", 'w', 0, -1},
    {"iso-wks", 'w', 0, -1},
    {"iso-year", 'i', 0, -1},
    {"iso-years", 'i', 0, -1},
    {"iso-yr", 'i', 0, -1},
    {"iso-yrs", 'i', 0, -1},
    {"mdt", 't', 0, -360},
    {"microsecond", 'x', 0, -1},
    {"microseconds", 'x', 0, -1},
    {"millisecond", 'm', 0, -1},
    {"milliseconds", 'm', 0, -1},
    {"min", 'I', 0, -1},
    {"mins", 'I', 0, -1},
    {"minute", 'I', 0, -1},
    {"minutes", 'I', 0, -1},
    {"mo", 'M', 0, -1},
    {"month", 'M', 0, -1},
    {"months", 'M', 0, -1},
    {"mos", 'M', 0, -1},
    {"mst", 't', 0, -420},
    {"nanosecond", 'X', 0, -1},
    {"nanoseconds", 'X', 0, -1},
    {"ndt", 't', 0, -150},
    {"nst", 't', 0, -210},
    {"pdt", 't', 0, -420},
    {"pm", 'a', 0, 12},
    {"pst", 't', 0, -480},
    {"qtr", 'Q', 0, -1},
    {"qtrs", 'Q', 0, -1},
    {"quarter", 'Q', 0, -1},
    {"quarters", 'Q', 0, -1},
    {"sec", 'S', 0, -1},
    {"second", 'S', 0, -1},
    {"seconds", 'S', 0, -1},
    {"secs", 'S', 0, -1},
    {"timezone_hour", 'R', 0, -1},
    {"timezone_minute", 'T', 0, -1},
    {"week", 'W', 0, -1},
    {"weeks", 'W', 0, -1},
    {"wk", 'W', 0, -1},
    {"wks", 'W', 0, -1},
    {"ydt", 't', 0, -420},
    {"year", 'Y', 0, -1},
    {"years", 'Y', 0, -1},
    {"yr", 'Y', 0, -1},
    {"yrs", 'Y', 0, -1},
    {"yst", 't', 0, -480},
};

// The row count to pass as rows to ad0_13tab_look for Adu_datename.
const int32_t Adu_dt_size = sizeof(Adu_datename) / sizeof(Adu_datename[0]);

// Returned by ad0_13tab_look on a miss instead of a null pointer.
const DateNameEntry _No_datename = {"not found", 'u', 0, 0};

}  // extern "C"

namespace {

// Sorted by key in byte order.
constexpr DateTemplateEntry kTemplates[] = {
    {"A+n", "y", 33, 0x1},
    {"A+n-n", "yq", 33, 0x1},
    {"A+nn", "dh", 34, 0x9},
    {"A+nn:n", "dhi", 34, 0x9},
    {"A+nn:n:n", "dhis", 34, 0x9},
    {"A+nn:n:n.n", "dhisl", 34, 0x9},
    {"A-n", "x", 33, 0x1},
    {"A-n-n", "xq", 33, 0x1},
    {"A-nn", "eh", 34, 0x9},
    {"A-nn:n", "ehi", 34, 0x9},
    {"A-nn:n:n", "ehis", 34, 0x9},
    {"A-nn:n:n.n", "ehisl", 34, 0x9},
    {"An", "y", 33, 0x1},
    {"An-n", "yq", 33, 0x1},
    {"An-n-n", "ymd", 4, 0},
    {"An-n-nTn:n:n", "ymdhis", 9, 0x8},
    {"An-n-nTn:n:n+n", "ymdhisb", 18, 0x8},
    {"An-n-nTn:n:n+n:n", "ymdhisbv", 18, 0x8},
    {"An-n-nTn:n:n-n", "ymdhisc", 18, 0x8},
    {"An-n-nTn:n:n-n:n", "ymdhiscv", 18, 0x8},
    {"An-n-nTn:n:n.n", "ymdhisl", 9, 0x8},
    {"An-n-nTn:n:n.n+n", "ymdhislb", 18, 0x8},
    {"An-n-nTn:n:n.n+n:n", "ymdhislbv", 18, 0x8},
    {"An-n-nTn:n:n.n-n", "ymdhislc", 18, 0x8},
    {"An-n-nTn:n:n.n-n:n", "ymdhislcv", 18, 0x8},
    {"An-n-nTn:n:n.nZ", "ymdhislbv", 18, 0x8},
    {"An-n-nTn:n:nZ", "ymdhisbv", 18, 0x8},
    {"An-n-nn:n:n", "ymdhis", 9, 0x8},
    {"An-n-nn:n:n+n:n", "ymdhisbv", 18, 0x8},
    {"An-n-nn:n:n-n:n", "ymdhiscv", 18, 0x8},
    {"An-n-nn:n:n.n", "ymdhisl", 9, 0x8},
    {"An-n-nn:n:n.n+n:n", "ymdhislbv", 18, 0x8},
    {"An-n-nn:n:n.n-n:n", "ymdhislcv", 18, 0x8},
    {"An:n", "hi", 6, 0x8},
    {"An:n+n:n", "hibv", 7, 0x8},
    {"An:n-n:n", "hicv", 7, 0x8},
    {"An:n:n", "his", 6, 0x8},
    {"An:n:n+n:n", "hisbv", 7, 0x8},
    {"An:n:n-n:n", "hiscv", 7, 0x8},
    {"An:n:n.n", "hisl", 6, 0x8},
    {"An:n:n.n+n:n", "hislbv", 7, 0x8},
    {"An:n:n.n-n:n", "hislcv", 7, 0x8},
    {"Ann", "dh", 34, 0x9},
    {"Ann:n", "dhi", 34, 0x9},
    {"Ann:n:n", "dhis", 34, 0x9},
    {"Ann:n:n.n", "dhisl", 34, 0x9},
    {"Dn", "D", 3, 0x2},
    {"Dn m n", "dmy", 3, 0},
    {"Dn-m-n", "dmy", 3, 0},
    {"Dn-n", "dm", 3, 0x4},
    {"Dn-n-n", "dmy", 3, 0x2},
    {"Dn.n.n", "dmy", 3, 0},
    {"Dn/n", "dm", 3, 0},
    {"Dn/n/n", "dmy", 3, 0},
    {"Dn_n_n", "ymd", 3, 0},
    {"Dr", "r", 3, 0},
    {"Dz", "f", 3, 0},
    {"Fn", "K", 3, 0x2},
    {"Fn m n", "dmy", 3, 0},
    {"Fn-m-n", "dmy", 3, 0},
    {"Fn-n", "md", 3, 0x4},
    {"Fn-n-n", "ymd", 3, 0x2},
    {"Fn.n.n", "ymd", 3, 0},
    {"Fn/n", "md", 3, 0},
    {"Fn/n/n", "mdy", 3, 0},
    {"Fn_n_n", "ymd", 3, 0},
    {"Fr", "r", 3, 0},
    {"Fz", "f", 3, 0},
    {"Gn", "G", 3, 0x2},
    {"Gn m n", "dmy", 3, 0},
    {"Gn-m-n", "dmy", 3, 0},
    {"Gn-n", "md", 3, 0x4},
    {"Gn-n-n", "mdy", 3, 0x2},
    {"Gn.n.n", "dmy", 3, 0},
    {"Gn/n", "md", 3, 0},
    {"Gn/n/n", "mdy", 3, 0},
    {"Gn_n_n", "ymd", 3, 0},
    {"Gr", "r", 3, 0},
    {"Gz", "f", 3, 0},
    {"In", "J", 3, 0x4},
    {"In m n", "dmy", 3, 0},
    {"In-m-n", "dmy", 3, 0},
    {"In-n", "md", 3, 0x4},
    {"In-n-n", "mdy", 3, 0x2},
    {"In.n.n", "ymd", 3, 0},
    {"In/n", "md", 3, 0},
    {"In/n/n", "mdy", 3, 0},
    {"In_n_n", "ymd", 3, 0},
    {"Ir", "r", 3, 0},
    {"Iz", "f", 3, 0},
    {"Mm-n-n", "mdy", 3, 0},
    {"Mn", "M", 3, 0x2},
    {"Mn-n", "md", 3, 0x4},
    {"Mn-n-n", "mdy", 3, 0x2},
    {"Mn.n.n", "mdy", 3, 0},
    {"Mn/n", "md", 3, 0},
    {"Mn/n/n", "mdy", 3, 0},
    {"Mn_n_n", "ymd", 3, 0},
    {"Mr", "r", 3, 0},
    {"Mz", "f", 3, 0},
    {"Nn", "K", 3, 0x2},
    {"Nn m n", "dmy", 3, 0},
    {"Nn-m-n", "dmy", 3, 0},
    {"Nn-n", "md", 3, 0x4},
    {"Nn-n-n", "mdy", 3, 0x2},
    {"Nn.n.n", "ymd", 3, 0},
    {"Nn/n", "md", 3, 0},
    {"Nn/n/n", "dmy", 3, 0},
    {"Nn_n_n", "ymd", 3, 0},
    {"Nr", "r", 3, 0},
    {"Nz", "f", 3, 0},
    {"Un", "K", 3, 0x2},
    {"Un m n", "dmy", 3, 0},
    {"Un-m-n", "dmy", 3, 0},
    {"Un-n", "md", 3, 0x4},
    {"Un-n-n", "mdy", 3, 0x2},
    {"Un.n.n", "ymd", 3, 0},
    {"Un/n", "md", 3, 0},
    {"Un/n/n", "mdy", 3, 0},
    {"Un_n_n", "ymd", 3, 0},
    {"Ur", "r", 3, 0},
    {"Uz", "f", 3, 0},
    {"Xn-n-n", "ymd", 3, 0},
    {"Xn_n_n", "ymd", 3, 0},
    {"Yn", "Y", 3, 0x2},
    {"Yn m n", "ymd", 3, 0},
    {"Yn-m-n", "ymd", 3, 0},
    {"Yn-n", "md", 3, 0x4},
    {"Yn-n-n", "ymd", 3, 0x2},
    {"Yn.n.n", "ymd", 3, 0},
    {"Yn/n", "md", 3, 0},
    {"Yn/n/n", "ymd", 3, 0},
    {"Yn_n_n", "ymd", 3, 0},
    {"Yr", "r", 3, 0},
    {"Yz", "f", 3, 0},
};

// Exact-match lookup of the templates: an open-addressed hash of the keys,
// built at compile time (a key costs one hash and, usually, one compare).
constexpr size_t kTemplateCount = sizeof(kTemplates) / sizeof(kTemplates[0]);
// Must stay above the row count: build_template_index probes for a free slot with no stop, and
// with every slot taken it would never end.
constexpr size_t kTemplateSlots = 512;  // a power of two, well above the rows

// A key (at most 24 bytes) read as three little-endian words, each
// multiplied by its own odd constant, then mixed.
constexpr uint32_t key_mix(uint64_t w0, uint64_t w1, uint64_t w2, size_t length)
{
    // Every key byte ends up in w0 to w2, and the length is mixed in as well; only the low bits,
    // masked by the slot count, choose a slot.
    uint64_t h = (w0 * 0x9E3779B97F4A7C15ull) ^ (w1 * 0xC2B2AE3D27D4EB4Full) ^
                 (w2 * 0x165667B19E3779F9ull) ^ length;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return static_cast<uint32_t>(h ^ (h >> 32));
}

// The compile-time hash used to build the index; it must give exactly what key_hash gives at run
// time, or lookups miss rows that exist.
constexpr uint32_t key_hash_bytes(const char *key, size_t length)
{
    uint64_t w[3] = {0, 0, 0};
    for (size_t i = 0; i < length; ++i)
        w[i >> 3] |= static_cast<uint64_t>(static_cast<unsigned char>(key[i])) << ((i & 7) * 8);
    return key_mix(w[0], w[1], w[2], length);
}

// Up to eight bytes as a little-endian word: whole words are loaded as one.
inline uint64_t key_word(const char *p, size_t m)
{
    // A full word is loaded with memcpy, in host order; key_hash takes this path only on
    // little-endian hosts. Shorter tails read only m bytes, never past the key.
    if (m >= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        return w;
    }
    uint64_t w = 0;
    for (size_t i = 0; i < m; ++i)
        w |= static_cast<uint64_t>(static_cast<unsigned char>(p[i])) << (i * 8);
    return w;
}

inline uint32_t key_hash(const char *key, size_t length)
{
    // A big-endian host would load the words in the other order, so it takes the byte-by-byte form
    // that build_template_index uses.
    if constexpr (std::endian::native != std::endian::little) return key_hash_bytes(key, length);
    const uint64_t w0 = key_word(key, length);
    const uint64_t w1 = length > 8 ? key_word(key + 8, length - 8) : 0;
    const uint64_t w2 = length > 16 ? key_word(key + 16, length - 16) : 0;
    return key_mix(w0, w1, w2, length);
}

// A constexpr strlen, needed because the index is built at compile time.
constexpr size_t key_length(const char *key)
{
    size_t n = 0;
    while (key[n] != '\0') ++n;
    return n;
}

// slot holds a row index, or -1 for an empty slot; length caches each key's length so probes skip
// rows of another length before memcmp.
struct TemplateIndex {
    int16_t slot[kTemplateSlots];
    uint8_t length[kTemplateCount];
};

// Linear probing, rows inserted in table order; int16_t slots allow at most 32767 rows.
constexpr TemplateIndex build_template_index()
{
    TemplateIndex t{};
    for (size_t i = 0; i < kTemplateSlots; ++i) t.slot[i] = -1;
    for (size_t i = 0; i < kTemplateCount; ++i) {
        const size_t n = key_length(kTemplates[i].dt_key);
        t.length[i] = static_cast<uint8_t>(n);
        size_t h = key_hash_bytes(kTemplates[i].dt_key, n) & (kTemplateSlots - 1);
        while (t.slot[h] != -1) h = (h + 1) & (kTemplateSlots - 1);
        t.slot[h] = static_cast<int16_t>(i);
    }
    return t;
}

constexpr TemplateIndex kTemplateIndex = build_template_index();

// Month names with the words "now" and "today", in byte order for find_exact; "nov" and "november"
// come before "now" because 'v' sorts before 'w'.
const DateNameEntry kMonthNames[] = {
    {"apr", 'm', 0, 4},       {"april", 'm', 0, 4},    {"aug", 'm', 0, 8},
    {"august", 'm', 0, 8},    {"dec", 'm', 0, 12},     {"december", 'm', 0, 12},
    {"feb", 'm', 0, 2},       {"february", 'm', 0, 2}, {"jan", 'm', 0, 1},
    {"january", 'm', 0, 1},   {"jul", 'm', 0, 7},      {"july", 'm', 0, 7},
    {"jun", 'm', 0, 6},       {"june", 'm', 0, 6},     {"mar", 'm', 0, 3},
    {"march", 'm', 0, 3},     {"may", 'm', 0, 5},      {"nov", 'm', 0, 11},
    {"november", 'm', 0, 11}, {"now", 'R', 0, 0},      {"oct", 'm', 0, 10},
    {"october", 'm', 0, 10},  {"sep", 'm', 0, 9},      {"september", 'm', 0, 9},
    {"today", 'Z', 0, 0},
};

// Binary search of rows sorted by a NUL-terminated key in byte order.
template <typename Row, size_t N, typename Key>
const Row *find_exact(const Row (&rows)[N], std::string_view name, Key key)
{
    // Only equal length and bytes match, since name is a sized view; string_view compares char
    // bytes as unsigned, so rows must ascend in that order.
    size_t lo = 0, hi = N;
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        const int c = std::string_view(key(rows[mid])).compare(name);
        if (c == 0) return &rows[mid];
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

}  // namespace

extern "C" {

// Binary search over a NUL-terminated name, as opposed to the sized views of the other lookups; a
// null name or table, or a rows count of zero or less, gives _No_datename.
const DateNameEntry *ad0_13tab_look(const char *name, const DateNameEntry *table, int32_t rows)
{
    if (name == nullptr || table == nullptr) return &_No_datename;
    int32_t lo = 0, hi = rows - 1;
    while (lo <= hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        // Byte by byte as signed characters; a name never reads past the
        // 16 bytes of a row.
        const signed char *a = reinterpret_cast<const signed char *>(name);
        const signed char *b = reinterpret_cast<const signed char *>(table[mid].dn_name);
        int c = 0;
        size_t i = 0;
        // Signed comparison places bytes of 0x80 and above before ASCII; for all-ASCII names it
        // matches byte order.
        for (; i < sizeof table[mid].dn_name; ++i) {
            if (a[i] != b[i]) {
                c = a[i] < b[i] ? -1 : 1;
                break;
            }
            if (a[i] == 0) break;
        }
        // A row name of all 16 bytes: the name matches only if it ends there.
        if (i == sizeof table[mid].dn_name && a[i] != 0) c = 1;
        if (c == 0) return &table[mid];
        if (c < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return &_No_datename;
}

// Case-sensitive and sized, so name needs no terminator. Lengths below 3 or above 9 are refused at
// once, as no row is shorter than "apr" or longer than "september". A miss gives nullptr.
const DateNameEntry *adu_monthname_lookup(const char *name, int32_t length)
{
    if (name == nullptr || length < 3 || length > 9) return nullptr;
    return find_exact(kMonthNames, std::string_view(name, static_cast<size_t>(length)),
                      [](const DateNameEntry &e) { return e.dn_name; });
}

const DateTemplateEntry *adu_dttemplate_lookup(const char *key, int32_t length)
{
    // The shortest keys ("An", "Dn") have 2 bytes and the longest ("An-n-nTn:n:n.n+n:n") has 18,
    // so other lengths cannot match; the cap also keeps key_hash within its three words.
    if (key == nullptr || length < 2 || length > 18) return nullptr;
    const size_t n = static_cast<size_t>(length);
    size_t h = key_hash(key, n) & (kTemplateSlots - 1);
    // Probing follows build_template_index's order and stops at the first empty slot, which a key
    // not in the table always reaches because slots exceed rows.
    for (int16_t i; (i = kTemplateIndex.slot[h]) != -1; h = (h + 1) & (kTemplateSlots - 1)) {
        if (kTemplateIndex.length[i] != n) continue;
        if (std::memcmp(kTemplates[i].dt_key, key, n) == 0) return &kTemplates[i];
    }
    return nullptr;
}

// Case-insensitive over the whole name, so "ISO4" gives the same code as "iso4"; a null or unknown
// name gives -1.
int32_t adu_date_format(const char *name)
{
    if (name == nullptr) return -1;
    for (const DateFormatEntry *e = Adu_date_format_list; e->df_name != nullptr; ++e)
        if (strcasecmp(e->df_name, name) == 0) return e->df_code;
    return -1;
}

const char *adu_date_string(int32_t code)
{
    // The first row with the code wins, so code 2 gives "finland", never "sweden"; an unknown code
    // gives an empty string.
    for (const DateFormatEntry *e = Adu_date_format_list; e->df_name != nullptr; ++e)
        if (e->df_code == code) return e->df_name;
    return "";
}

}  // extern "C"
