// The registry tables generated from common/adf/adi/data: their contents,
// the invariants their readers rely on, the type index, the stubs of
// routines not built yet, and the generator's refusal of faulty rows.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "adf.h"
#include "adirtab.h"
#include "adirtab_gen.h"

namespace {

using Fn = void (*)(void);

// kDtRows counts the END_OF_DTs terminator as the last row. kOpRows does not count the operation
// terminator, which sits at index kOpRows. kLookupRows is the lookup table's length, indexed
// directly by instance id.
constexpr int kDtRows = 227;
constexpr int kOpRows = 690;
constexpr int kLookupRows = 2493;

// The instance table ends with a terminator row (fi_id -99), so one is subtracted from the number
// of descriptor-sized rows in Adi_fis_size.
int fi_table_rows()
{
    return Adi_fis_size / static_cast<int>(sizeof(FunctionInstanceDescriptor)) - 1;
}
// The lookup table has no terminator: every index from 0 to its length minus one is an instance
// id, filled or empty.
int lookup_rows() { return Adi_fil_size / static_cast<int>(sizeof(FunctionInstanceLookup)); }

// The name of the routine at an address the tables hold; "" for null.
std::string routine_name(Fn f)
{
    // Empty slots map to "", which services() uses to leave them out of its string.
    if (f == nullptr) return "";
    for (int i = 0; i < adi_registry::kRoutineNameCount; ++i)
        if (adi_registry::kRoutineNames[i].address == f) return adi_registry::kRoutineNames[i].name;
    // An address that no name entry lists comes back as "?unknown". Any expectation then fails
    // with a visible name instead of matching by accident.
    return "?unknown";
}

// Casts the differently typed slot and routine pointers to one common type, so addresses from any
// slot can be compared with each other and with kRoutineNames.
template <typename P> Fn as_fn(P p) { return reinterpret_cast<Fn>(p); }

// Slot i of a row's services, as an address.
Fn slot(const CommonServiceTable &s, int i)
{
    // The cases follow the slot order fixed in records_test. Index 24 and anything above it fall
    // to the default and read adc_user_last.
    switch (i) {
        case 0: return as_fn(s.adc_lenchk);
        case 1: return as_fn(s.adc_compare);
        case 2: return as_fn(s.adc_keybld);
        case 3: return as_fn(s.adc_getempty);
        case 4: return as_fn(s.adc_klen);
        case 5: return as_fn(s.adc_kcvt);
        case 6: return as_fn(s.adc_valchk);
        case 7: return as_fn(s.adc_hashprep);
        case 8: return as_fn(s.adc_helem);
        case 9: return as_fn(s.adc_hmin);
        case 10: return as_fn(s.adc_hmax);
        case 11: return as_fn(s.adc_dhmin);
        case 12: return as_fn(s.adc_dhmax);
        case 13: return as_fn(s.adc_isminmax);
        case 14: return as_fn(s.adc_xform);
        case 15: return as_fn(s.adc_hg_dtln);
        case 16: return as_fn(s.adc_seglen);
        case 17: return as_fn(s.adc_minmaxdv);
        case 18: return as_fn(s.adc_unused18);
        case 19: return as_fn(s.adc_unused19);
        case 20: return as_fn(s.adc_tmlen);
        case 21: return as_fn(s.adc_tmcvt);
        case 22: return as_fn(s.adc_dbtoev);
        case 23: return as_fn(s.adc_unused23);
        default: return as_fn(s.adc_user_last);
    }
}

// Labels for services(), indexed like slot(). The slots without a service name are printed by
// their number.
const char *const kSlotNames[25] = {"lenchk",  "compare", "keybld",   "getempty", "klen",
                                    "kcvt",    "valchk",  "hashprep", "helem",    "hmin",
                                    "hmax",    "dhmin",   "dhmax",    "isminmax", "xform",
                                    "hg_dtln", "seglen",  "minmaxdv", "18",       "19",
                                    "tmlen",   "tmcvt",   "dbtoev",   "23",       "24"};

// All 25 slots of a row as "slot=routine" for the filled ones.
std::string services(const DatatypeEntry &d)
{
    // Joins the filled slots in slot order, separated by single blanks. A row with no filled slot
    // gives "", as row 0 expects.
    std::string out;
    for (int i = 0; i < 25; ++i) {
        std::string n = routine_name(slot(d.dt_services, i));
        if (n.empty()) continue;
        if (!out.empty()) out += " ";
        out += std::string(kSlotNames[i]) + "=" + n;
    }
    return out;
}

const std::string kSetA = "lenchk=adc_1lenchk_bsk getempty=adc_1getempty_bsk klen=adc_1klen_bsk "
                          "kcvt=adc_2kcvt_bsk valchk=adc_1valchk_bsk";
// Slots 8 to 12 in the form services() prints. Several WholeRows cases that share this run splice
// it in.
const std::string kHistA = "helem=adc_1helem_bsk hmin=adc_1hmin_bsk hmax=adc_1hmax_bsk "
                           "dhmin=adc_2dhmin_bsk dhmax=adc_1dhmax_bsk";
// Slots 15, 17, 20 and 21 in services() form. These are the trailing slots the histogram-capable
// rows share.
const std::string kTailA = "hg_dtln=adc_1hg_dtln_bsk minmaxdv=adc_1minmaxdv_bsk "
                           "tmlen=adc_1tmlen_bsk tmcvt=adc_2tmcvt_bsk";

// ---------------------------------------------------------------------------
// Datatype table

TEST(DatatypeTable, SizeAndTerminator)
{
    // ASSERT rather than EXPECT, because every later test indexes Adi_1RO_datatypes up to kDtRows
    // - 1 and would read past the table if the size were different.
    ASSERT_EQ(Adi_dts_size, kDtRows * 424);
    // The terminator is recognised by its name and by id 0.
    const DatatypeEntry &end = Adi_1RO_datatypes[kDtRows - 1];
    EXPECT_STREQ(end.dt_name, "END_OF_DTs");
    EXPECT_EQ(end.dt_id, 0);
    // Readers stop at the first id of 0, as the primary() lambda below does. A zero id earlier
    // would silently hide every row after it.
    for (int r = 0; r < kDtRows - 1; ++r)
        EXPECT_NE(Adi_1RO_datatypes[r].dt_id, 0) << "row " << r << " ends the table early";
}

TEST(DatatypeTable, WholeRows)
{
    // emb, paren, len, prec, scale and under are checked against dt_embed_len, dt_paren_pos,
    // dt_def_len, dt_def_prec, dt_def_scale and dt_underlying_id.
    struct Case {
        int row;
        const char *name;
        int id, family, alt;
        uint32_t stat;
        int emb, paren, len, prec, scale, under;
        std::string services;
    };
    // Row 0 has id 40 and no services. Because primary() starts at row 1, id 40 has no primary row
    // at all.
    const std::vector<Case> cases = {
        {0, "abrtsstr", 40, 0, 40, 0x0, 0, -1, 0, 0, 0, 0, ""},
        {1, "c", 32, 0, 32, 0x3, 1, 1, 1, 0, 0, 0,
         "lenchk=adc_1lenchk_bsk compare=adu_ccmp keybld=adu_cbldkey getempty=adc_1getempty_bsk "
         "klen=adc_1klen_bsk kcvt=adc_2kcvt_bsk valchk=adc_1valchk_bsk "
         "hashprep=adc_1hashprep_bsk " +
             kHistA + " isminmax=adc_1isminmax_bsk " + kTailA},
        {5, "decimal", 10, 0, 10, 0x13, 0, 7, 3, 5, 0, 0,
         "lenchk=adc_1lenchk_bsk compare=adc_dec_compare keybld=adu_decbldkey "
         "getempty=adc_1getempty_bsk "
         "klen=adc_1klen_bsk kcvt=adc_2kcvt_bsk valchk=adc_1valchk_bsk "
         "hashprep=adc_1hashprep_bsk " +
             kHistA + " " + kTailA},
        {6, "longtext", 41, 0, 41, 0x81, 0, -1, 0, 0, 0, 0,
         "lenchk=adc_1lenchk_bsk compare=adu_textcmp keybld=adu_cbldkey getempty=adc_1getempty_bsk "
         "klen=adc_1klen_bsk kcvt=adc_2kcvt_bsk minmaxdv=adc_1minmaxdv_bsk tmlen=adc_1tmlen_bsk "
         "tmcvt=adc_2tmcvt_bsk"},
        {13, "long varchar", 22, 0, 28, 0x1A3, 0, 12, 0, 0, 0, 21,
         "lenchk=adc_1lenchk_bsk compare=adu_lvarcharcmp getempty=adc_1getempty_bsk "
         "valchk=adc_1valchk_bsk xform=adc_lvch_xform tmlen=adc_1tmlen_bsk tmcvt=adc_2tmcvt_bsk"},
        {14, "bit", 14, 0, 14, 0x11, 0, 3, 1, 0, 0, 0,
         "lenchk=adc_1lenchk_bsk compare=adc_bit_compare keybld=adu_bitbldkey "
         "getempty=adc_1getempty_bsk "
         "klen=adc_1klen_bsk kcvt=adc_2kcvt_bsk valchk=adc_1valchk_bsk "
         "hashprep=adc_inplace_hashprep " +
             kHistA + " isminmax=adc_1isminmax_bsk " + kTailA + " dbtoev=adc_1dbtoev_orvane"},
        {27, "binary large object", 25, 0, 25, 0x1B2, 0, 19, 0, 0, 0, 24,
         "lenchk=adc_1lenchk_bsk getempty=adc_1getempty_bsk valchk=adc_1valchk_bsk "
         "xform=adc_lvch_xform "
         "tmlen=adc_1tmlen_bsk tmcvt=adc_2tmcvt_bsk dbtoev=adc_1dbtoev_orvane"},
        {49, "timestamp without time zone", 9, 3, 9, 0x2, 0, 9, 0, 0, 6, 0,
         "lenchk=adc_1lenchk_bsk compare=adu_4date_cmp keybld=adu_dbldkey "
         "getempty=adc_1getempty_bsk "
         "klen=adc_1klen_bsk kcvt=adc_2kcvt_bsk valchk=adc_1valchk_bsk "
         "hashprep=adc_inplace_hashprep " +
             kHistA + " isminmax=adc_1isminmax_bsk " + kTailA},
        {57, "UTF8", 47, 0, 47, 0x0, 0, -1, 0, 0, 0, 0, "lenchk=adc_1lenchk_bsk"},
        {66, "long nvarchar locator", 29, 0, 29, 0x4E1, 0, -1, 0, 0, 0, 27,
         "lenchk=adc_1lenchk_bsk getempty=adc_1getempty_bsk valchk=adc_1valchk_bsk"},
        {69, "pattern", 13, 0, 13, 0x1, 0, 7, 1, 0, 0, 0,
         "lenchk=adc_1lenchk_bsk compare=adu_patcompare getempty=adc_1getempty_bsk "
         "klen=adc_1klen_bsk kcvt=adc_2kcvt_bsk valchk=adc_1valchk_bsk hashprep=adc_vch_hashprep " +
             kHistA + " isminmax=adc_1isminmax_bsk " + kTailA},
        {186, "st_multipolygonzm", 103, 56, 103, 0x9F2, 0, 17, 0, 0, 0, 24,
         "lenchk=adc_1lenchk_bsk compare=adu_rtree_cmp getempty=adc_1getempty_bsk "
         "valchk=adc_1valchk_bsk xform=adc_lvch_xform tmlen=adc_1tmlen_bsk tmcvt=adc_2tmcvt_bsk "
         "dbtoev=adc_1dbtoev_orvane"},
        {216, "NBR", 64, 56, 64, 0x73, 0, 3, 1, 0, 0, 0,
         "lenchk=adc_1lenchk_bsk compare=adu_rtree_cmp keybld=adu_bitbldkey "
         "getempty=adc_1getempty_bsk "
         "klen=adc_1klen_bsk kcvt=adc_2kcvt_bsk valchk=adc_1valchk_bsk "
         "hashprep=adc_inplace_hashprep " +
             kHistA + " isminmax=adc_1isminmax_bsk " + kTailA + " dbtoev=adc_1dbtoev_orvane"},
        {220, "array", 96, 0, 96, 0x10B3, 0, -1, 0, 0, 0, 0,
         "lenchk=adc_lenchk_meta compare=adc_byte_compare keybld=adu_bitbldkey "
         "getempty=adc_getempty_meta "
         "klen=adc_klen_meta kcvt=adc_kcvt_meta valchk=adc_valchk_meta "
         "hashprep=adc_inplace_hashprep "
         "helem=adc_helem_meta hmin=adc_hmin_meta hmax=adc_hmax_meta dhmin=adc_dhmin_meta "
         "dhmax=adc_dhmax_meta isminmax=adc_isminmax_meta hg_dtln=adc_hg_dtln_meta "
         "minmaxdv=adc_minmaxdv_meta tmlen=adc_tmlen_meta tmcvt=adc_tmcvt_meta "
         "dbtoev=adc_dbtoev_meta"},
        {225, "~dmy~", 43, 0, 43, 0x80, 0, -1, 0, 0, 0, 0,
         "lenchk=adc_1lenchk_bsk tmcvt=adc_2tmcvt_bsk"},
    };
    // SCOPED_TRACE tags every failure below with the row number, since the checks themselves print
    // no row.
    for (const Case &c : cases) {
        SCOPED_TRACE("row " + std::to_string(c.row));
        const DatatypeEntry &d = Adi_1RO_datatypes[c.row];
        EXPECT_STREQ(d.dt_name, c.name);
        EXPECT_EQ(d.dt_id, c.id);
        EXPECT_EQ(d.dt_family_id, c.family);
        EXPECT_EQ(d.dt_alt_id, c.alt);
        EXPECT_EQ(d.dt_stat, c.stat);
        // dt_reserved must be zero in every checked row.
        EXPECT_EQ(d.dt_reserved, 0);
        EXPECT_EQ(d.dt_embed_len, c.emb);
        EXPECT_EQ(d.dt_paren_pos, c.paren);
        EXPECT_EQ(d.dt_def_len, c.len);
        EXPECT_EQ(d.dt_def_prec, c.prec);
        EXPECT_EQ(d.dt_def_scale, c.scale);
        EXPECT_EQ(d.dt_underlying_id, c.under);
        EXPECT_EQ(services(d), c.services);
        // The generated rows carry no coercion chain and both coercion bitmaps are all zero, so
        // anything a reader finds there was put in after the table was generated.
        EXPECT_EQ(d.dt_first_coercion, nullptr);
        for (int b = 0; b < ADI_COERCE_MAP_BYTES; ++b) {
            EXPECT_EQ(d.dt_coerce_quel[b], 0);
            EXPECT_EQ(d.dt_coerce_sql[b], 0);
        }
    }
}

// Walks every row, the terminator included.
TEST(DatatypeTable, NamesAreNulPadded)
{
    for (int r = 0; r < kDtRows; ++r) {
        const DatatypeEntry &d = Adi_1RO_datatypes[r];
        // strnlen is bounded by the array size, so a name with no NUL cannot make the scan run
        // past the field.
        size_t n = strnlen(d.dt_name, sizeof d.dt_name);
        // At least one NUL must fit in the field, so dt_name can be read as a C string. ASSERT
        // stops this row before the padding loop.
        ASSERT_LT(n, sizeof d.dt_name) << "row " << r;
        // Every byte after the name is NUL, so two rows with equal names compare equal byte for
        // byte.
        for (size_t i = n; i < sizeof d.dt_name; ++i) EXPECT_EQ(d.dt_name[i], '\0') << "row " << r;
    }
}

// The primary row of an id is the first one found when scanning from row 1 up to the id-0
// terminator.
TEST(DatatypeTable, PrimaryRowOfAnIdIsItsFirstFromRowOne)
{
    // Row 0 is skipped, so an id that appears only in row 0 (id 40) gives "".
    auto primary = [](int id) -> std::string {
        for (int r = 1; Adi_1RO_datatypes[r].dt_id != 0; ++r)
            if (Adi_1RO_datatypes[r].dt_id == id) return Adi_1RO_datatypes[r].dt_name;
        return "";
    };
    const std::map<int, std::string> cases = {
        {32, "c"},
        {20, "char"},
        {22, "long varchar"},
        {25, "long byte"},
        {37, "text"},
        {30, "integer"},
        {31, "float"},
        {9, "timestamp without time zone"},
        {28, "long nvarchar"},
        {56, "geometry"},
        {103, "multipolygonzm"},
        {40, ""},
    };
    // One expectation per id, labelled with the id.
    for (const auto &[id, name] : cases) EXPECT_EQ(primary(id), name) << "id " << id;
}

// Rows 70 to 215 inclusive make up the block of geometry rows, and all of them carry the same
// flags, underlying id and service set.
TEST(DatatypeTable, GeometryRowsShareTheirAttributes)
{
    std::set<int> ids;
    // The range is inclusive on both ends, matching the loop in
    // PerTypeTables.EveryGeometryTypeHasTwoOrThreeDimensions.
    for (int r = 70; r <= 215; ++r) {
        const DatatypeEntry &d = Adi_1RO_datatypes[r];
        SCOPED_TRACE(d.dt_name);
        EXPECT_EQ(d.dt_family_id, 56);
        EXPECT_EQ(d.dt_alt_id, d.dt_id);
        EXPECT_EQ(d.dt_stat, 0x9F2u);
        EXPECT_EQ(d.dt_underlying_id, 24);
        EXPECT_EQ(d.dt_embed_len, 0);
        // The three defaults are never negative in the rows shown, so a sum of 0 means all three
        // are zero.
        EXPECT_EQ(d.dt_def_len + d.dt_def_prec + d.dt_def_scale, 0);
        // Row 70 is the reference, so the whole block must agree with the first row of the block.
        EXPECT_EQ(services(d), services(Adi_1RO_datatypes[70]));
        ids.insert(d.dt_id);
    }
    // The block edges: row 69 ("pattern") has family 0. Row 216 ("NBR") has family 56 but other
    // flags and services, and its id 64 must not appear inside the block.
    EXPECT_EQ(Adi_1RO_datatypes[69].dt_family_id, 0);
    EXPECT_EQ(Adi_1RO_datatypes[216].dt_family_id, 56);  // NBR
    EXPECT_EQ(ids.count(64), 0u);
}

// Two rows naming one routine must hold one address, and two different routines must hold two.
// Only then can routine_name() turn an address back into the right name.
TEST(DatatypeTable, SameRoutineMeansSameAddress)
{
    // A routine is one address wherever the tables name it, built or not.
    const DatatypeEntry *t = Adi_1RO_datatypes;
    // Rows 2 and 9 share adu_varcharcmp, while row 1's adu_ccmp is a different address. Rows 4 and
    // 7 share the in-place hashprep, which differs from row 35's.
    EXPECT_EQ(t[2].dt_services.adc_compare, t[9].dt_services.adc_compare);     // adu_varcharcmp
    EXPECT_NE(t[1].dt_services.adc_compare, t[2].dt_services.adc_compare);     // adu_ccmp
    EXPECT_EQ(t[4].dt_services.adc_hashprep, t[7].dt_services.adc_hashprep);   // inplace
    EXPECT_NE(t[4].dt_services.adc_hashprep, t[35].dt_services.adc_hashprep);  // 1hashprep_bsk
    // Names must be unique and addresses pairwise different. routine_name() returns the first
    // match, so a shared address would report the wrong name for one of the routines.
    std::set<std::string> names;
    for (int i = 0; i < adi_registry::kRoutineNameCount; ++i) {
        EXPECT_TRUE(names.insert(adi_registry::kRoutineNames[i].name).second);
        for (int j = 0; j < i; ++j)
            EXPECT_NE(adi_registry::kRoutineNames[i].address,
                      adi_registry::kRoutineNames[j].address)
                << adi_registry::kRoutineNames[i].name << " and "
                << adi_registry::kRoutineNames[j].name;
    }
}

// ---------------------------------------------------------------------------
// Per-type tables and the type index

TEST(PerTypeTables, Values)
{
    // Case holds one entry of each per-type array, indexed directly by type id.
    struct Case {
        int id, cls, storage, dims, p0, p1, p2, p3;
    };
    // Id 0 and id 142, one past the largest built-in id 141, are read as well and must be all
    // zero.
    const std::vector<Case> cases = {
        {0, 0, 0, 0, 0, 0, 0, 0},        {3, 8, 0, 0, 6, 6, 10, 10},
        {5, 2, 0, 0, 0, 0, 12, 12},      {14, 4, 1, 0, 0, 0, 0, 0},
        {15, 4, 5, 0, 0, 0, 0, 0},       {16, 4, 3, 0, 0, 0, 0, 0},
        {20, 6, 1, 0, 10, 11, 5, 6},     {21, 6, 2, 0, 11, 10, 6, 5},
        {26, 7, 1, 0, 6, 7, 3, 4},       {29, 7, 4, 0, 0, 0, 0, 0},
        {39, 1, 0, 0, 99, 99, 99, 99},   {41, 6, 2, 0, 99, 99, 99, 99},
        {44, 1, 0, 0, 0, 0, 0, 0},       {55, 5, 0, 0, 2, 2, 2, 2},
        {56, 11, 3, 2, 18, 18, 18, 18},  {60, 0, 0, 0, 0, 0, 0, 0},
        {64, 11, 0, 0, 0, 0, 0, 0},      {66, 10, 0, 0, 19, 19, 13, 13},
        {67, 10, 0, 0, 18, 18, 12, 12},  {71, 11, 3, 3, 18, 18, 18, 18},
        {92, 11, 3, 2, 18, 18, 18, 18},  {96, 13, 0, 0, 0, 0, 0, 0},
        {137, 11, 3, 3, 18, 18, 18, 18}, {139, 12, 3, 0, 0, 0, 0, 0},
        {141, 12, 3, 0, 0, 0, 0, 0},     {142, 0, 0, 0, 0, 0, 0, 0},
    };
    // Indexes the arrays with the id itself, not with adi_type_index().
    for (const Case &c : cases) {
        SCOPED_TRACE("id " + std::to_string(c.id));
        EXPECT_EQ(dt_class[c.id], c.cls);
        EXPECT_EQ(dt_storage_class[c.id], c.storage);
        EXPECT_EQ(dt_geom_dims[c.id], c.dims);
        EXPECT_EQ(dt_precedence[c.id][0], c.p0);
        EXPECT_EQ(dt_precedence[c.id][1], c.p1);
        EXPECT_EQ(dt_precedence[c.id][2], c.p2);
        EXPECT_EQ(dt_precedence[c.id][3], c.p3);
    }
}

// Every id of a geometry row has class 11 in dt_class and a dimension count of 2 or 3.
TEST(PerTypeTables, EveryGeometryTypeHasTwoOrThreeDimensions)
{
    for (int r = 70; r <= 215; ++r) {
        int id = Adi_1RO_datatypes[r].dt_id;
        EXPECT_EQ(dt_class[id], 11) << id;
        EXPECT_TRUE(dt_geom_dims[id] == 2 || dt_geom_dims[id] == 3) << id;
    }
}

// Ids 1 to 141 map to themselves. 8192 to 8333 map to 142 to 283 (8319 - 8050 = 269), and 16384 to
// 16526 map to 284 to 426 (16511 - 16100 = 411). Negative ids use their magnitude (-8192 gives
// 142). Any other id, 0, -32768 and the int32 extremes give -1.
TEST(TypeIndex, Boundaries)
{
    const std::vector<std::pair<int32_t, int32_t>> cases = {
        {0, -1},       {1, 1},       {141, 141},      {142, -1},       {8049, -1},
        {8080, -1},    {8191, -1},   {8192, 142},     {8319, 269},     {8333, 283},
        {8334, -1},    {16241, -1},  {16383, -1},     {16384, 284},    {16511, 411},
        {16526, 426},  {16527, -1},  {32767, -1},     {-20, 20},       {-8192, 142},
        {-16384, 284}, {-32768, -1}, {INT32_MIN, -1}, {INT32_MAX, -1}, {-141, 141},
    };
    // Each pair is id then expected index.
    for (const auto &[id, index] : cases) EXPECT_EQ(adi_type_index(id), index) << "id " << id;
}

// ---------------------------------------------------------------------------
// Operation table

TEST(OperationTable, SizeIdsAndTerminator)
{
    // The operation table holds kOpRows real rows plus one terminator of 48 bytes.
    ASSERT_EQ(Adi_3RO_ops_size, (kOpRows + 1) * 48);
    std::set<int> ids;
    for (int r = 0; r < kOpRows; ++r) {
        // ASSERT, because a negative id in a real row would be read as the terminator's -1.
        ASSERT_GE(Adi_3RO_operations[r].op_id, 0) << r;
        ids.insert(Adi_3RO_operations[r].op_id);
        // Table rows carry no chain: op_next stays null and op_reserved stays zero.
        EXPECT_EQ(Adi_3RO_operations[r].op_reserved, 0);
        EXPECT_EQ(Adi_3RO_operations[r].op_next, nullptr);
    }
    // 690 rows share 467 ids between 0 and 475. With 476 possible ids, exactly the nine listed
    // below are unused.
    EXPECT_EQ(ids.size(), 467u);
    EXPECT_EQ(*ids.begin(), 0);
    EXPECT_EQ(*ids.rbegin(), 475);
    std::vector<int> absent;
    for (int i = 0; i <= 475; ++i)
        if (!ids.count(i)) absent.push_back(i);
    EXPECT_EQ(absent, (std::vector<int>{117, 130, 310, 311, 312, 313, 314, 399, 435}));

    // The terminator follows the last real row: id -1, 255 in use and type, -1 instances, and a
    // name that points to an empty string rather than null.
    const OperationEntry &end = Adi_3RO_operations[kOpRows];
    EXPECT_EQ(end.op_id, -1);
    EXPECT_EQ(end.op_use, 255);
    EXPECT_EQ(end.op_type, 255);
    EXPECT_EQ(end.op_cntfi, -1);
    ASSERT_NE(end.op_name, nullptr);
    EXPECT_STREQ(end.op_name, "");
}

// Returns the first row with the exact name, or null when no real row has it. The terminator is
// never searched.
const OperationEntry *op_row(const char *name)
{
    for (int r = 0; r < kOpRows; ++r)
        if (std::strcmp(Adi_3RO_operations[r].op_name, name) == 0) return &Adi_3RO_operations[r];
    return nullptr;
}

// Returns the first row with an id. PrimaryNameOfSharedIds relies on that first row being the id's
// primary name.
const OperationEntry *op_first(int id)
{
    for (int r = 0; r < kOpRows; ++r)
        if (Adi_3RO_operations[r].op_id == id) return &Adi_3RO_operations[r];
    return nullptr;
}

// For an id shared by several names, the first row carries the primary name. Names such as " +"
// and " -" begin with a blank, and the comparison keeps it.
TEST(OperationTable, PrimaryNameOfSharedIds)
{
    const std::map<int, std::string> cases = {
        {0, "<>"},
        {2, "**"},
        {32, "avg"},
        {73, "trim"},
        {78, "user"},
        {96, "decimal"},
        {125, "current_timestamp"},
        {254, "geometry"},
        {412, "is interval day to second"},
        {457, "bit_and_agg"},
        {74, " +"},
        {75, " -"},
    };
    for (const auto &[id, name] : cases) {
        const OperationEntry *op = op_first(id);
        ASSERT_NE(op, nullptr) << id;
        EXPECT_EQ(std::string(op->op_name), name) << id;
    }
}

// All rows of one id must be adjacent. An id is closed once the next row has a different id, and
// meeting a closed id again fails. Example: avg and avgu (id 32) must be neighbours.
TEST(OperationTable, SynonymsFollowOneAnother)
{
    std::set<int> closed;
    for (int r = 0; r < kOpRows; ++r) {
        int id = Adi_3RO_operations[r].op_id;
        EXPECT_EQ(closed.count(id), 0u) << "row " << r << " id " << id;
        // The last row never closes its id, which is harmless because no row follows it.
        if (r + 1 < kOpRows && Adi_3RO_operations[r + 1].op_id != id) closed.insert(id);
    }
}

TEST(OperationTable, WholeRows)
{
    // systems is checked against op_systems. The remaining fields map to the op_ members of the
    // same name.
    struct Case {
        const char *name;
        int id, use, type, qlangs, systems, flags;
    };
    const std::vector<Case> cases = {
        {"<>", 0, 3, 1, 3, 7, 0x82},
        {"!=", 0, 3, 1, 3, 7, 0x82},
        {"**", 2, 3, 2, 3, 1, 0x82},
        {"power", 2, 3, 2, 3, 1, 0x82},
        {" -", 75, 1, 2, 3, 7, 0x82},
        {"avg", 32, 1, 3, 3, 7, 0x83},
        {"avgu", 32, 1, 3, 1, 1, 0x83},
        {"count(*)", 39, 1, 3, 2, 3, 0x83},
        {"trim", 73, 1, 4, 3, 1, 0x82},
        {"rtrim", 73, 1, 4, 2, 1, 0x82},
        {"current_user", 78, 1, 4, 3, 7, 0x82},
        {"usercode", 78, 1, 4, 3, 1, 0x82},
        {"varbinary", 115, 1, 4, 3, 1, 0x82},
        {"varbyte", 115, 1, 4, 2, 1, 0x82},
        {"is not null", 46, 2, 1, 3, 7, 0x82},
        {"is unknown", 226, 2, 1, 2, 3, 0x82},
        {"is not distinct from", 394, 3, 1, 2, 7, 0x82},
        {"like_regex", 460, 3, 1, 2, 7, 0x2},
        {"json_exists", 421, 1, 1, 3, 1, 0x82},
        {"json_array", 428, 1, 2, 3, 1, 0x82},
        {"date", 40, 1, 4, 3, 5, 0x82},
        {"listagg", 346, 1, 3, 3, 1, 0xAB},
        {"nvl2", 235, 1, 4, 3, 7, 0x2082},
        {"ncs", 418, 1, 4, 3, 3, 0x280},
        {"qxresolve", 475, 1, 4, 3, 1, 0x80},
        {"st_asBinary", 132, 1, 4, 3, 1, 0x80},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // ASSERT, because every check below dereferences the row found by name.
        const OperationEntry *op = op_row(c.name);
        ASSERT_NE(op, nullptr);
        EXPECT_EQ(op->op_id, c.id);
        EXPECT_EQ(op->op_use, c.use);
        EXPECT_EQ(op->op_type, c.type);
        EXPECT_EQ(op->op_qlangs, c.qlangs);
        EXPECT_EQ(op->op_systems, c.systems);
        EXPECT_EQ(op->op_flags, c.flags);
    }
}

// The map gives one id for each flags value in use, so a value that disappears or changes on its
// representative id is caught.
TEST(OperationTable, OneFlagsValuePerId)
{
    // One id for every flags value the operations use; all rows of an id agree.
    const std::map<int, int> cases = {
        {11, 0x80},    {0, 0x82},     {332, 0x2},    {379, 0x3},   {376, 0x57},
        {32, 0x83},    {346, 0xAB},   {306, 0xC3},   {344, 0xC7},  {35, 0x182},
        {91, 0x280},   {303, 0x282},  {468, 0x482},  {436, 0x882}, {83, 0x1082},
        {235, 0x2082}, {102, 0x2282}, {469, 0x4082}, {474, 0x80},  {473, 0x82},
    };
    for (const auto &[id, flags] : cases) EXPECT_EQ(op_first(id)->op_flags, flags) << id;
    // emplace keeps the first flags seen for each id. Any later row of that id with different
    // flags fails, labelled with its name.
    std::map<int, int> seen;
    for (int r = 0; r < kOpRows; ++r) {
        const OperationEntry &op = Adi_3RO_operations[r];
        auto [it, fresh] = seen.emplace(op.op_id, op.op_flags);
        EXPECT_EQ(it->second, op.op_flags) << op.op_name;
        (void)fresh;
    }
}

// op_cntfi / op_first_fi describe exactly the run of each operation's
// instances before the coercion groups.
TEST(OperationTable, InstanceCountsMatchTheInstanceTable)
{
    // Builds, for each operation, the run of non-coercion instance rows as a count plus the index
    // of its first row.
    const int rows = fi_table_rows();
    std::map<int, std::pair<int, int>> runs;  // opid -> (count, first)
    for (int i = 0; i < rows; ++i) {
        const FunctionInstanceDescriptor &f = Adi_fis[i];
        if (f.fi_type == ADI_COERCION || f.fi_type == ADI_COPY_COERCION) continue;
        auto [it, fresh] = runs.emplace(f.fi_opid, std::make_pair(0, i));
        // Each new row of an operation must directly follow its run so far. Example: a run
        // starting at row 10 with 3 rows needs its next row at 13, otherwise the operation is
        // split.
        EXPECT_EQ(it->second.second + it->second.first, i)
            << "operation " << f.fi_opid << " is split";
        ++it->second.first;
        (void)fresh;
    }
    // Every operation row must describe its run exactly. An operation with no run has op_cntfi 0
    // and op_first_fi -1.
    for (int r = 0; r < kOpRows; ++r) {
        const OperationEntry &op = Adi_3RO_operations[r];
        SCOPED_TRACE(op.op_name);
        auto it = runs.find(op.op_id);
        if (it == runs.end()) {
            EXPECT_EQ(op.op_cntfi, 0);
            EXPECT_EQ(op.op_first_fi, -1);
            continue;
        }
        EXPECT_EQ(op.op_cntfi, it->second.first);
        EXPECT_EQ(op.op_first_fi, it->second.second);
        // Each instance in the run has the kind the operation declares in op_type.
        for (int i = op.op_first_fi; i < op.op_first_fi + op.op_cntfi; ++i)
            EXPECT_EQ(Adi_fis[i].fi_type, op.op_type);
    }
    // These ids exist as operations but have no instances.
    for (int id : {393, 394, 378}) {
        EXPECT_EQ(op_first(id)->op_cntfi, 0) << id;
        EXPECT_EQ(op_first(id)->op_first_fi, -1) << id;
    }
    // Coercions named after an operation are not counted: float8 (49)
    // has only its NORMAL instances.
    for (int i = op_first(49)->op_first_fi; i < op_first(49)->op_first_fi + op_first(49)->op_cntfi;
         ++i)
        EXPECT_EQ(Adi_fis[i].fi_type, ADI_NORMAL);
}

// ---------------------------------------------------------------------------
// Function-instance table and lookup table

std::vector<int> group_order() { return {1, 2, 3, 4, 5, 7, 6}; }

// Returns the position of a kind in group_order(), or -1 for a kind outside it. Kind 7 sorts
// before kind 6.
int group_rank(int kind)
{
    auto order = group_order();
    for (size_t i = 0; i < order.size(); ++i)
        if (order[i] == kind) return static_cast<int>(i);
    return -1;
}

// The terminator's fields are the values a reader can use to find the table's end.
TEST(InstanceTable, TerminatorAndSizes)
{
    const int rows = fi_table_rows();
    // ASSERT, because the generated row count must match the count the registry header records
    // before the terminator can be read at Adi_fis[rows].
    ASSERT_EQ(rows, adi_registry::kInstanceRows);
    const FunctionInstanceDescriptor &end = Adi_fis[rows];
    EXPECT_EQ(end.fi_id, -99);
    EXPECT_EQ(end.fi_cmplmnt, -99);
    EXPECT_EQ(end.fi_lang, 255);
    EXPECT_EQ(end.fi_opid, -1);
    EXPECT_EQ(end.fi_type, 0);
    EXPECT_EQ(end.fi_numargs, 0);
    ASSERT_EQ(lookup_rows(), kLookupRows);
    // Start-up derives the largest instance id from the lookup size.
    EXPECT_EQ(lookup_rows() - 2, 2491);
}

// Rows are ordered by kind group. Within one kind, except the coercion kind, operation ids never
// decrease.
TEST(InstanceTable, RowsAreOrderedByKindGroupThenOperation)
{
    const int rows = fi_table_rows();
    for (int i = 0; i < rows; ++i) {
        const FunctionInstanceDescriptor &f = Adi_fis[i];
        // ASSERT, because a kind outside group_order() would make every rank comparison after it
        // meaningless.
        ASSERT_GE(group_rank(f.fi_type), 0) << "row " << i << " kind " << int(f.fi_type);
        // Real rows have fi_lang 0, while the terminator has 255.
        EXPECT_EQ(f.fi_lang, 0);
        if (i == 0) continue;
        const FunctionInstanceDescriptor &p = Adi_fis[i - 1];
        EXPECT_LE(group_rank(p.fi_type), group_rank(f.fi_type)) << "row " << i;
        if (p.fi_type == f.fi_type && f.fi_type != ADI_COERCION) {
            EXPECT_LE(p.fi_opid, f.fi_opid) << "row " << i;
        }
    }
    // The group starts recorded for the tests are those of the table.
    int prev = -1;
    // A group start of -1 means the group holds no rows. Otherwise starts rise strictly, the row
    // at a start has the group's kind, and the row before it does not, so each start is the first
    // row of its group.
    for (int g = 0; g < 7; ++g) {
        int start = adi_registry::kGroupStart[g];
        if (start < 0) {
            EXPECT_EQ(adi_registry::kGroupRows[g], 0);
            continue;
        }
        EXPECT_GT(start, prev);
        EXPECT_EQ(Adi_fis[start].fi_type, group_order()[g]);
        if (start > 0) {
            EXPECT_NE(Adi_fis[start - 1].fi_type, group_order()[g]);
        }
        prev = start;
    }
}

// The 48 listed ids must never be used. Every id in the table lies in 0 to 2491, 2491 being the
// largest instance id taken from the lookup size.
TEST(InstanceTable, IdsLieInRangeAndAvoidTheUnusedIds)
{
    std::set<int> unused(std::begin(adi_registry::kUnusedFiIds),
                         std::end(adi_registry::kUnusedFiIds));
    EXPECT_EQ(unused.size(), 48u);
    for (int id : {576, 600, 1002, 1011, 1215, 1380, 1387, 1486, 1583, 2351, 2355, 2492})
        EXPECT_EQ(unused.count(id), 1u) << id;
    for (int i = 0; i < fi_table_rows(); ++i) {
        int id = Adi_fis[i].fi_id;
        EXPECT_GE(id, 0);
        EXPECT_LE(id, 2491);
        EXPECT_EQ(unused.count(id), 0u) << "row " << i << " uses unused id " << id;
    }
}

// Only comparison rows may name a complement. Every comparison row that names one must find at
// least one comparison row with that id, and each such row must name the first row back. Example:
// 1347 and 1348.
TEST(InstanceTable, ComplementsPointBack)
{
    const int rows = fi_table_rows();
    for (int i = 0; i < rows; ++i) {
        const FunctionInstanceDescriptor &f = Adi_fis[i];
        if (f.fi_type != ADI_COMPARISON) {
            EXPECT_EQ(f.fi_cmplmnt, -1) << "row " << i;
            continue;
        }
        if (f.fi_cmplmnt == -1) continue;
        bool found = false;
        // All rows with the complement's id are checked, since an id can appear in several rows,
        // as 951 does.
        for (int j = 0; j < rows; ++j) {
            const FunctionInstanceDescriptor &g = Adi_fis[j];
            if (g.fi_id != f.fi_cmplmnt || g.fi_type != ADI_COMPARISON) continue;
            found = true;
            EXPECT_EQ(g.fi_cmplmnt, f.fi_id) << "row " << j;
        }
        EXPECT_TRUE(found) << "complement " << f.fi_cmplmnt << " of row " << i;
    }
}

// Rows of one id are mapped to their last row because later rows overwrite earlier ones in the
// map. The lookup entry must point exactly there.
TEST(InstanceTable, LookupRowsPointAtTheLastRowOfTheirId)
{
    const int rows = fi_table_rows();
    std::map<int, int> last;
    for (int i = 0; i < rows; ++i) last[Adi_fis[i].fi_id] = i;
    EXPECT_EQ(static_cast<int>(last.size()), adi_registry::kDistinctFiIds);
    int with_routine = 0;
    for (int k = 0; k < lookup_rows(); ++k) {
        const FunctionInstanceLookup &l = Adi_fi_lkup[k];
        auto it = last.find(k);
        // An id with no rows has all four lookup pointers null.
        if (it == last.end()) {
            EXPECT_EQ(l.fl_desc, nullptr) << k;
            EXPECT_EQ(l.fl_routine, nullptr) << k;
            EXPECT_EQ(l.fl_agg_begin, nullptr) << k;
            EXPECT_EQ(l.fl_agg_end, nullptr) << k;
            continue;
        }
        ASSERT_EQ(l.fl_desc, &Adi_fis[it->second]) << k;
        EXPECT_EQ(l.fl_desc->fi_id, k);
        if (l.fl_routine != nullptr) ++with_routine;
    }
    // The count of ids with a routine must equal the count the registry header records.
    EXPECT_EQ(with_routine, adi_registry::kFiIdsWithRoutine);
}

// Rows the executor runs have no routine pointers at all. Every other row must have a main
// routine.
TEST(InstanceTable, EveryRowHasARoutineOrIsRunByTheExecutor)
{
    for (int i = 0; i < fi_table_rows(); ++i) {
        const FunctionInstanceDescriptor &f = Adi_fis[i];
        const FunctionInstanceLookup &l = Adi_fi_lkup[f.fi_id];
        SCOPED_TRACE("row " + std::to_string(i) + " id " + std::to_string(f.fi_id));
        if (adi_registry::kExecutorRow[i]) {
            EXPECT_EQ(l.fl_routine, nullptr);
            EXPECT_EQ(l.fl_agg_begin, nullptr);
            EXPECT_EQ(l.fl_agg_end, nullptr);
        } else {
            EXPECT_NE(l.fl_routine, nullptr);
        }
        bool extern_len = f.fi_lenspec.fid_rltype == ADI_LEN_EXTERN ||
                          f.fi_lenspec.fid_rltype == ADI_LEN_EXTERN_COUNTVEC;
        // An aggregate with a routine also needs its begin and end routines. A non-aggregate has
        // no end routine, and has a begin routine exactly when its result length is computed
        // externally.
        if (f.fi_type == ADI_AGGREGATE && l.fl_routine != nullptr) {
            EXPECT_NE(l.fl_agg_begin, nullptr);
            EXPECT_NE(l.fl_agg_end, nullptr);
        } else if (f.fi_type != ADI_AGGREGATE) {
            EXPECT_EQ(l.fl_agg_end, nullptr);
            EXPECT_EQ(l.fl_agg_begin != nullptr, extern_len);
        }
    }
}

// Coercion rows the type families name beyond the complete table's count of
// 365 (see instances.txt, the block of coercions the table still lacked).
constexpr int32_t kCoercionsBeyondTheCount = 66;

// The fixed targets are 2558 rows, 2445 distinct ids and 1701 ids with a routine. Each group's
// current rows may not pass its target, except the coercion group, which may go up to 66 beyond
// it.
TEST(InstanceTable, GrowsTowardsTheCompleteTable)
{
    EXPECT_EQ(adi_registry::kTargetRows, 2558);
    EXPECT_EQ(adi_registry::kTargetDistinctIds, 2445);
    EXPECT_EQ(adi_registry::kTargetWithRoutine, 1701);
    // Per-group target rows in group_order() order. Their sum must come to the 2558 target.
    const int32_t groups[7] = {684, 131, 111, 1210, 0, 57, 365};
    int sum = 0;
    for (int g = 0; g < 7; ++g) {
        EXPECT_EQ(adi_registry::kTargetGroupRows[g], groups[g]);
        // The type families name more coercions than the complete table's
        // count admits (uuid, boolean, logical keys and bit strings each list
        // theirs): the coercion group may pass it by those, and no further.
        const int32_t beyond = g == 6 ? kCoercionsBeyondTheCount : 0;
        EXPECT_LE(adi_registry::kGroupRows[g], groups[g] + beyond) << "group " << g;
        sum += groups[g];
    }
    EXPECT_EQ(sum, 2558);
    EXPECT_LE(adi_registry::kInstanceRows, adi_registry::kTargetRows);
    EXPECT_LE(adi_registry::kDistinctFiIds, adi_registry::kTargetDistinctIds);
    // Every id that is neither used nor listed unused is still to come.
    EXPECT_EQ(adi_registry::kTargetDistinctIds + 48, kLookupRows);
}

// Holds one expected instance. An empty routine name means the lookup slot is null.
struct SampleRow {
    int id, kind, opid, cmplmnt;
    uint32_t flags;
    std::vector<int> args;
    int result, rltype, rlength, ws, npreinst;
    const char *routine, *begin, *end;
};

// Each sample is looked up through Adi_fi_lkup by id, which also checks the lookup entry points at
// a row with that id.
TEST(InstanceTable, SampleRows)
{
    const std::vector<SampleRow> cases = {
        {1348,
         ADI_COMPARISON,
         0,
         1347,
         0x2000,
         {39, 39},
         38,
         ADI_FIXED,
         1,
         0,
         ADE_NPI_CMP_SET_SKIP,
         "",
         "",
         ""},
        {59,
         ADI_OPERATOR,
         1,
         -1,
         0x40000,
         {31, 31},
         31,
         ADI_SHORTER,
         0,
         0,
         ADE_NPI_SET_SKIP,
         "",
         "",
         ""},
        {81,
         ADI_AGGREGATE,
         29,
         -1,
         0,
         {39},
         30,
         ADI_FIXED,
         1,
         0,
         ADE_NPI_SKIP,
         "adu_N1a_any",
         "adu_B0a_noagwork",
         "adu_E0a_anycount"},
        {533,
         ADI_AGGREGATE,
         32,
         -1,
         0,
         {10},
         -10,
         ADI_DECAVG,
         0,
         20,
         ADE_NPI_SKIP,
         "adu_N3n_avg_dec",
         "adu_B0n_agg_dec",
         "adu_E3n_avg_dec"},
        {442, ADI_NORMAL, 11, -1, 0x1, {}, 30, ADI_FIXED, 8, 0, ADE_NPI_IGNORE, "", "", ""},
        {1435,
         ADI_COPY_COERCION,
         -1,
         -1,
         0x1,
         {38},
         20,
         ADI_FIXED,
         7,
         0,
         ADE_NPI_SET_SKIP,
         "adu_ascii",
         "",
         ""},
        {213,
         ADI_COERCION,
         49,
         -1,
         0,
         {30},
         31,
         ADI_FIXED,
         8,
         0,
         ADE_NPI_SET_SKIP,
         "adu_1flt_coerce",
         "",
         ""},
    };
    for (const SampleRow &c : cases) {
        SCOPED_TRACE("instance " + std::to_string(c.id));
        const FunctionInstanceLookup &l = Adi_fi_lkup[c.id];
        ASSERT_NE(l.fl_desc, nullptr);
        const FunctionInstanceDescriptor &f = *l.fl_desc;
        EXPECT_EQ(f.fi_id, c.id);
        EXPECT_EQ(f.fi_type, c.kind);
        EXPECT_EQ(f.fi_opid, c.opid);
        EXPECT_EQ(f.fi_cmplmnt, c.cmplmnt);
        EXPECT_EQ(f.fi_flags, c.flags);
        // ASSERT the argument count first, because the loop below indexes c.args up to that count.
        ASSERT_EQ(f.fi_numargs, static_cast<int>(c.args.size()));
        // Argument slots 0 to 4 are compared: slots past fi_numargs must be zero, so stray
        // argument types are caught.
        for (int a = 0; a < 5; ++a)
            EXPECT_EQ(f.fi_dtarg[a], a < f.fi_numargs ? c.args[a] : 0) << "argument " << a;
        EXPECT_EQ(f.fi_dtresult, c.result);
        EXPECT_EQ(f.fi_lenspec.fid_rltype, c.rltype);
        EXPECT_EQ(f.fi_lenspec.fid_rlength, c.rlength);
        // rl_prec is zero in every sample.
        EXPECT_EQ(f.fi_lenspec.rl_prec, 0);
        EXPECT_EQ(f.fi_wslength, c.ws);
        EXPECT_EQ(f.fi_npreinst, c.npreinst);
        EXPECT_EQ(routine_name(as_fn(l.fl_routine)), c.routine);
        EXPECT_EQ(routine_name(as_fn(l.fl_agg_begin)), c.begin);
        EXPECT_EQ(routine_name(as_fn(l.fl_agg_end)), c.end);
    }
}

// -1 marks group 4, which has no rows here and a target of 0.
TEST(InstanceTable, SampleRowsOpenTheirGroups)
{
    // Each sample row is the first of its kind group in the full table.
    const int expected[7] = {1348, 59, 81, 442, -1, 1435, 213};
    for (int g = 0; g < 7; ++g) {
        int start = adi_registry::kGroupStart[g];
        if (expected[g] < 0) {
            EXPECT_EQ(start, -1);
            continue;
        }
        ASSERT_GE(start, 0) << "group " << g;
        EXPECT_EQ(Adi_fis[start].fi_id, expected[g]) << "group " << g;
    }
}

TEST(InstanceTable, SharedIdsAndNamedInstances)
{
    // 951 is entered under all six comparisons; its lookup row is ">=".
    int rows951 = 0;
    for (int i = 0; i < fi_table_rows(); ++i) rows951 += Adi_fis[i].fi_id == 951;
    EXPECT_EQ(rows951, 6);
    // 951 appears under six comparison operations. Its lookup entry points at the last of those
    // rows, whose operation id is 10.
    EXPECT_EQ(Adi_fi_lkup[951].fl_desc->fi_opid, 10);
    // Instances that resolution and family resolution name.
    const std::map<int, std::pair<int, std::vector<int>>> named = {
        {48, {3, {3, 3}}},     {714, {3, {22, 22}}},  {729, {3, {25, 25}}},  {929, {3, {28, 28}}},
        {713, {35, {22, 22}}}, {732, {35, {25, 25}}}, {903, {35, {28, 28}}},
    };
    // Each named instance must have its operation id and exactly its listed argument types.
    for (const auto &[id, op] : named) {
        const FunctionInstanceDescriptor *f = Adi_fi_lkup[id].fl_desc;
        ASSERT_NE(f, nullptr) << id;
        EXPECT_EQ(f->fi_opid, op.first) << id;
        EXPECT_EQ(std::vector<int>(f->fi_dtarg, f->fi_dtarg + f->fi_numargs), op.second) << id;
    }
    // Each of these ids must have a lookup entry whose row carries that same id.
    for (int id : {552, 957, 958, 959, 960, 961, 2465, 1347, 952, 953}) {
        ASSERT_NE(Adi_fi_lkup[id].fl_desc, nullptr) << id;
        EXPECT_EQ(Adi_fi_lkup[id].fl_desc->fi_id, id);
    }
    // Instance 48 must have both 0x200 and 0x400 set and 0x200000 clear.
    EXPECT_EQ(Adi_fi_lkup[48].fl_desc->fi_flags & 0x600u, 0x600u);
    EXPECT_EQ(Adi_fi_lkup[48].fl_desc->fi_flags & 0x200000u, 0u);
}

// ---------------------------------------------------------------------------
// Stubs of routines not built yet

TEST(Stubs, RecordTheInternalErrorWithTheirName)
{
    // A routine with a probe set is a stub. Calling the probe must fail as severe, with code
    // 0x29998 in the facility class and the routine's name in the message.
    int stubs = 0;
    for (int i = 0; i < adi_registry::kRoutineNameCount; ++i) {
        const adi_registry::RoutineName &r = adi_registry::kRoutineNames[i];
        if (r.probe == nullptr) continue;  // built
        ++stubs;
        SCOPED_TRACE(r.name);
        AdfControlBlock cb{};
        char msg[256] = {};
        cb.err_block.msg_buffer = msg;
        // One byte of the buffer is held back from the length passed in, so the zero-filled buffer
        // still ends in a NUL when printed with <<.
        cb.err_block.msg_buffer_length = sizeof msg - 1;
        EXPECT_EQ(r.probe(&cb), STATUS_SEVERE);
        EXPECT_EQ(cb.err_block.err_code, 0x29998);
        EXPECT_EQ(cb.err_block.err_class, ERRCLASS_FACILITY);
        // The message is read by msg_length, so the check does not rely on a terminator being
        // written.
        EXPECT_NE(std::string(msg, cb.err_block.msg_length).find(r.name), std::string::npos) << msg;
    }
    // With no stubs left, the test reports a skip rather than a pass.
    if (stubs == 0) GTEST_SKIP() << "every routine is built";
}

// Finds the name entry for row 1's compare routine and calls it through the service slot. A stub
// must fail as severe and leave the result untouched.
TEST(Stubs, ASlotStubGivesNoAnswer)
{
    const DatatypeEntry &c = Adi_1RO_datatypes[1];
    int i = 0;
    while (i < adi_registry::kRoutineNameCount &&
           adi_registry::kRoutineNames[i].address != as_fn(c.dt_services.adc_compare))
        ++i;
    ASSERT_LT(i, adi_registry::kRoutineNameCount);
    // A built compare would return a real answer, so the test only runs while that routine is a
    // stub.
    if (adi_registry::kRoutineNames[i].probe == nullptr) GTEST_SKIP() << "adu_ccmp is built";
    AdfControlBlock cb{};
    unsigned char a[4] = {'a', 'b', 'c', 'd'}, b[4] = {'a', 'b', 'c', 'e'};
    DataValue va{a, 4, 32, 0, 0, 0}, vb{b, 4, 32, 0, 0, 0};
    // 12345 is a marker value: any write through the result pointer would change it.
    int32_t result = 12345;
    EXPECT_EQ(c.dt_services.adc_compare(&cb, &va, &vb, &result), STATUS_SEVERE);
    EXPECT_EQ(result, 12345);
    EXPECT_EQ(cb.err_block.err_code, 0x29998);
}

// ---------------------------------------------------------------------------
// The generator refuses faulty rows

#ifdef KPLOAD_SOURCE_DIR
namespace fs = std::filesystem;

// One faulty copy of the data directory: an edit of the first line of file
// that contains key (from replaced by to; an empty from drops the line).
struct Fault {
    // file is the data file to edit; key picks its first matching line; from and to are the text
    // swapped on that line; message is the text expected in the generator's error for that copy.
    const char *file;
    std::string key, from, to, message;
};

// Each test gets its own directory under the system temp directory, named with the process id so
// test processes running at once do not share copies.
class Generator : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = fs::temp_directory_path() / ("adi_data_" + std::to_string(::getpid()));
        // Clears what a failed earlier run with the same process id may have left.
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    // Copies only the .txt data files into a fresh subdirectory, so each fault is applied to a
    // clean copy of the real rows.
    fs::path copy_data(const std::string &name)
    {
        fs::path dir = root_ / name;
        fs::create_directories(dir);
        for (const auto &e :
             fs::directory_iterator(fs::path(KPLOAD_SOURCE_DIR) / "common/adf/adi/data"))
            if (e.path().extension() == ".txt") fs::copy_file(e.path(), dir / e.path().filename());
        return dir;
    }

    // Edits only the first line containing key, or drops it when from is empty. Returns false,
    // leaving the file as it was, when from is not on that line. Returns false after rewriting the
    // file unchanged when no line has the key. Every rewritten line ends in a newline.
    static bool edit_line(const fs::path &path, const Fault &f)
    {
        std::ifstream in(path);
        std::string out, line;
        bool done = false;
        while (std::getline(in, line)) {
            if (!done && line.find(f.key) != std::string::npos) {
                done = true;
                if (f.from.empty()) continue;
                size_t at = line.find(f.from);
                if (at == std::string::npos) return false;
                line.replace(at, f.from.size(), f.to);
            }
            out += line + "\n";
        }
        std::ofstream(path, std::ios::trunc) << out;
        return done;
    }

    // Checks every fault in its own copy with one run of the generator and
    // expects each copy to be refused with its message.
    void expect_refused(const std::vector<Fault> &faults)
    {
        // All copies are checked in one generator run, with one --data argument each, and stderr
        // is merged into the captured output.
        std::string cmd =
            "python3 '" + std::string(KPLOAD_SOURCE_DIR) + "/tools/gen_registry.py' --check";
        std::vector<fs::path> dirs;
        for (size_t i = 0; i < faults.size(); ++i) {
            fs::path dir = copy_data("case" + std::to_string(i));
            ASSERT_TRUE(edit_line(dir / faults[i].file, faults[i])) << faults[i].message;
            dirs.push_back(dir);
            cmd += " --data '" + dir.string() + "'";
        }
        std::string output;
        FILE *p = popen((cmd + " 2>&1").c_str(), "r");
        ASSERT_NE(p, nullptr);
        char buf[1024];
        while (fgets(buf, sizeof buf, p) != nullptr) output += buf;
        int status = pclose(p);
        // pclose returns the command's exit status, which must be non-zero when any copy is
        // refused.
        EXPECT_NE(status, 0);
        for (size_t i = 0; i < faults.size(); ++i) {
            SCOPED_TRACE(faults[i].message);
            // Each copy's error line starts with the tool name, the copy's directory and the file.
            // The line must also contain the fault's message.
            std::string head = "gen_registry: " + dirs[i].string() + ": " + faults[i].file + ":";
            size_t at = output.find(head);
            ASSERT_NE(at, std::string::npos) << output;
            // If the line has no newline, find gives npos and substr takes the rest of the output.
            std::string line = output.substr(at, output.find('\n', at) - at);
            EXPECT_NE(line.find(faults[i].message), std::string::npos) << line;
        }
    }

    fs::path root_;
};

// The unedited rows must pass, and the whole output must be exactly one line built from the same
// counts the compiled tables carry.
TEST_F(Generator, AcceptsTheRealRows)
{
    fs::path dir = copy_data("real");
    std::string cmd = "python3 '" + std::string(KPLOAD_SOURCE_DIR) +
                      "/tools/gen_registry.py' --check --data '" + dir.string() + "' 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string output;
    char buf[1024];
    while (fgets(buf, sizeof buf, p) != nullptr) output += buf;
    EXPECT_EQ(pclose(p), 0) << output;
    // One progress line, whose counts are those of the tables built from
    // the same rows: the routines still stubs, the instance rows held and
    // the complete table's row count.
    int stubs = 0;
    for (int i = 0; i < adi_registry::kRoutineNameCount; ++i)
        if (adi_registry::kRoutineNames[i].probe != nullptr) ++stubs;
    // Same count as fi_table_rows(): descriptor rows less the terminator.
    size_t rows = Adi_fis_size / sizeof(FunctionInstanceDescriptor) - 1;
    EXPECT_EQ(output, "gen_registry: " + std::to_string(stubs) + " of " +
                          std::to_string(adi_registry::kRoutineNameCount) +
                          " routines the registry names are stubs; " + std::to_string(rows) +
                          " of 2558 instance rows\n");
}

TEST_F(Generator, RefusesFaultyInstanceRows)
{
    // Each case rewrites the row of instance 1347 ("=" over any two values).
    const std::string key = "1347  | COMPARISON";
    // The exact text of row 1347 as the data file spells it, spacing included. If the file's
    // spacing differs, edit_line finds no match and the ASSERT in expect_refused fails before the
    // generator runs.
    const std::string row =
        "1347  | COMPARISON    | 8    | 1348    | 0x2000   | 39,39 | 38     | ADI_FIXED   | 1";
    // Builds a fault that swaps the whole 1347 row for a variant.
    auto with = [&](const std::string &to, const std::string &message) {
        return Fault{"instances.txt", key, row, to, message};
    };
    // The shared end of most variants: flags, arguments, result type, length kind and length.
    const std::string tail = " | 0x2000 | 39,39 | 38 | ADI_FIXED | 1";
    // Each fault breaks one rule, for example an unused id, an id outside 0 to 2491, a complement
    // that does not point back, or a wrong column count. Each must be reported with its message.
    expect_refused({
        with("576 | COMPARISON | 8 | 1348" + tail, "@unused"),
        with("2492 | COMPARISON | 8 | 1348" + tail, "above 2491"),
        with("-5 | COMPARISON | 8 | 1348" + tail, "below 0"),
        {"instances.txt", "1348  | COMPARISON", "| 1347 ", "| 101 ",
         "complement 101 is no comparison"},
        {"instances.txt", "1348  | COMPARISON", "| 1347 ", "| 59 ",
         "complement 59 is no comparison"},
        with("1347 | COMPARISON | 8 | 951" + tail, "does not point back"),
        with("1347 | NORMAL | 8 | -1" + tail, "differs from the op_type"),
        with("1347 | COMPARISON | 117 | 1348" + tail, "no operation"),
        with("1347 | COMPARISON | -1 | 1348" + tail, "only coercions"),
        with("1347 | COMPARISON | 8 | 1348 | 0x2000 | 39,9999 | 38 | ADI_FIXED | 1", "no datatype"),
        with("1347 | COMPARISON | 8 | 1348 | 0x2000 | 1,2,3,4,5,6,7,8 | 38 | ADI_FIXED | 1",
             "more than 7"),
        with("1347 | COMPARISON | 8 | 1348 | 0x2000 | 39,39 | 38 | ADI_NOPE | 1", "not a number"),
        with("1347 | COMPARISON | 8 | 1348 | 0x2000 | 39,39", "columns"),
        with("1347 | NORPAL | 8 | 1348" + tail, "kind must be"),
        {"instances.txt", "442   | NORMAL", "442 ", "961 ", "other routines"},
        {"instances.txt", key, "| CMP_SET_SKIP | exec ", "| LATER | exec ", "npreinst"},
        {"instances.txt", key, "| exec ", "|  ", "not a routine name"},
        {"instances.txt", key, "| exec              | - ", "| adu_x | adu_y ", "begin routine"},
        {"instances.txt", "81    | AGGREGATE", "| adu_B0a_noagwork |", "| - |",
         "needs begin and end"},
        {"instances.txt", "@unused 576", "576 577", "576 576", "listed twice"},
    });
}

// The same refusal check applied to the other data files. For example, the END_OF_DTs fault has an
// empty from, so the terminator line is dropped and the last row must report that it lacks id 0.
TEST_F(Generator, RefusesFaultyOtherRows)
{
    expect_refused({
        {"datatypes.txt", "\"c\"", "| A ", "| Z ", "unknown letter"},
        {"datatypes.txt", "END_OF_DTs", "", "", "last row must have id 0"},
        {"datatypes.txt", "\"abrtsstr\"", "| 40 ", "| 0 ", "ends the table early"},
        {"datatypes.txt", "\"array\"", "adc_dbtoev_meta", "adc_other_dbtoev",
         "differs from the set"},
        {"datatypes.txt", "\"c\"", "\"c\"", "\"c", "unterminated"},
        {"operations.txt", "\"!=\"", "0x82", "0x80", "flags differs"},
        {"operations.txt", "\"avgu\"", "| 32 ", "| 29 ", "does not follow"},
        {"pertype.txt", "20  |", "| 6 ", "| 600 ", "above 127"},
        {"routines.txt", "routine | header", "routine | header",
         "routine | header\nadu_nowhere | adu/nowhere.h", "no table names"},
    });
}
#endif

}  // namespace
