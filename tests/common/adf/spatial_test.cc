// The spatial entries: every spatial function name resolves to an instance
// whose first routine records 0x25606 before touching an operand; the
// comparison, sort order and extent aggregate of geometries fail the same
// way; the fixed answers, the geometry type test and the message callbacks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "adc.h"
#include "adfint.h"
#include "adires.h"
#include "aduspatial.h"
#include "resolve_fixture.h"
#include "tr.h"

namespace {

using resolve_test::RegistryTest;

// An instance routine converted to the type it is called with.
template <typename F> F as(ADF_ROUTINE routine)
{
    // The routine is cast first to a plain no-argument function pointer and then to F. Calling it
    // through F only fits when F matches how the routine was defined, so each caller picks F from
    // the instance kind and the operand count.
    return reinterpret_cast<F>(reinterpret_cast<void (*)(void)>(routine));
}

// Every failure check in this file compares err_code with this one code. A routine that failed for
// any other reason, for example on a null operand, does not satisfy the checks.
constexpr int32_t kSpatial = E_ADF5606_SPATIAL_NOT_SUPPORTED;

// A result area that must come back untouched.
struct Result {
    // Sixteen bytes preset to 0xEE. untouched() scans them after the call, so a routine that wrote
    // any result byte before returning its error still fails the test.
    unsigned char bytes[16];
    // dv.db_data points into this object's own bytes. A copy of a Result would keep pointing at
    // the original's bytes, so each Result is used only where it was built.
    DataValue dv{};
    // Callers pass the instance's result type, so the routine sees a destination of the type it
    // expects, 16 bytes long.
    explicit Result(int16_t type)
    {
        std::memset(bytes, 0xEE, sizeof bytes);
        dv.db_data = bytes;
        dv.db_length = sizeof bytes;
        dv.db_datatype = type;
    }
    // Returns false at the first byte that no longer holds the fill value.
    bool untouched() const
    {
        for (unsigned char b : bytes)
            if (b != 0xEE) return false;
        return true;
    }
};

class SpatialFns : public RegistryTest {
protected:
    // The base fixture's SetUp runs first so sql_ is ready before msg_, which lives as long as the
    // fixture, is attached as its message buffer.
    void SetUp() override
    {
        RegistryTest::SetUp();
        sql_.err_block.msg_buffer = msg_;
        sql_.err_block.msg_buffer_length = sizeof msg_;
    }
    // Clears the code and message length before a call, so the checks after it see only what that
    // call recorded and not a code left by an earlier case.
    void fresh()
    {
        sql_.err_block.err_code = 0;
        sql_.err_block.msg_length = 0;
    }
    // Operands without data: a routine that read one would crash.
    static std::vector<DataValue> operands(const std::vector<int16_t> &types)
    {
        // Each operand has a type and a length of 32 but a null data pointer. A routine that read
        // an operand before failing would crash instead of passing, so a pass shows the error is
        // recorded before any operand is touched.
        std::vector<DataValue> v(types.size());
        for (size_t i = 0; i < types.size(); ++i) {
            v[i].db_datatype = types[i];
            v[i].db_length = 32;
            v[i].db_data = nullptr;
        }
        return v;
    }
    // Calls the routine of an instance (or a coercion) of n operands.
    int32_t call(ADF_ROUTINE routine, uint8_t kind, std::vector<DataValue> &ops, Result &r)
    {
        AdfControlBlock *cb = &sql_;
        // A comparison reads ops[0] and ops[1], so it needs two operands.
        if (kind == ADI_COMPARISON) {
            int32_t cmp = 0x5A5A;
            const int32_t st = as<ADC_COMPARE_FUNC>(routine)(cb, &ops[0], &ops[1], &cmp);
            EXPECT_EQ(cmp, 0x5A5A);
            return st;
        }
        switch (ops.size()) {
            case 1:
                return as<int32_t (*)(AdfControlBlock *, DataValue *, DataValue *)>(routine)(
                    cb, &ops[0], &r.dv);
            case 2:
                return as<int32_t (*)(AdfControlBlock *, DataValue *, DataValue *, DataValue *)>(
                    routine)(cb, &ops[0], &ops[1], &r.dv);
            case 3:
                return as<int32_t (*)(AdfControlBlock *, DataValue *, DataValue *, DataValue *,
                                      DataValue *)>(routine)(cb, &ops[0], &ops[1], &ops[2], &r.dv);
            default: ADD_FAILURE() << "operand count " << ops.size(); return -1;
        }
    }
    // Zero-filled, so a message shorter than the buffer stays terminated within it.
    char msg_[256] = {};
};

// Every spatial name of the operation table, with operands that resolve.
TEST_F(SpatialFns, EverySpatialNameResolvesToAnEntryThatFails)
{
    // Operand type lists reused across the cases below: each case resolves its names with one of
    // these lists as rb_dtargs.
    const std::vector<int16_t> G{56}, GG{56, 56}, GI{56, 30}, GF{56, 31}, GFF{56, 31, 31};
    const std::vector<int16_t> TEXT{22}, WKB{25}, TEXT_SRID{22, 30}, WKB_SRID{25, 30};
    const std::vector<int16_t> GGT{56, 56, 21}, GFI{56, 31, 30};
    struct Case {
        std::vector<const char *> names;
        int16_t opid;
        std::vector<int16_t> args;
    } cases[] = {
        {{"long_varchar", "asText", "st_asText"}, 131, G},
        {{"long_byte", "long_binary", "asBinary", "st_asBinary"}, 132, G},
        {{"point", "pointfromtext", "st_pointfromtext", "pointfromwkb", "st_pointfromwkb"},
         246,
         TEXT},
        {{"point", "pointfromwkb"}, 246, WKB},
        {{"line", "linefromtext", "st_linefromtext", "linefromwkb", "st_linefromwkb"}, 249, TEXT},
        {{"poly", "polyfromtext", "st_polyfromtext", "polyfromwkb", "st_polyfromwkb"}, 250, TEXT},
        {{"mpoint", "mpointfromtext", "st_mpointfromtext", "mpointfromwkb", "st_mpointfromwkb"},
         251,
         TEXT},
        {{"mline", "mlinefromtext", "st_mlinefromtext", "mlinefromwkb", "st_mlinefromwkb"},
         252,
         TEXT},
        {{"mpoly", "mpolyfromtext", "st_mpolyfromtext", "mpolyfromwkb", "st_mpolyfromwkb"},
         253,
         TEXT},
        {{"geomc", "geomcollfromtext", "st_geomcollfromtext", "geomcollfromwkb",
          "st_geomcollfromwkb"},
         302,
         TEXT},
        {{"geometry", "geometryfromtext", "st_geometryfromtext", "geomfromtext", "st_geomfromtext",
          "geometryfromwkb", "st_geometryfromwkb", "geomfromwkb", "st_geomfromwkb"},
         254,
         TEXT},
        {{"geometry", "geomfromwkb"}, 254, WKB},
        {{"geometryz", "geometryzfromtext", "st_geometryzfromtext", "geomzfromtext",
          "st_geomzfromtext", "geometryzfromwkb", "st_geometryzfromwkb", "geomzfromwkb",
          "st_geomzfromwkb"},
         401,
         TEXT},
        {{"geometrym", "geometrymfromtext", "st_geometrymfromtext", "geommfromtext",
          "st_geommfromtext", "geometrymfromwkb", "st_geometrymfromwkb", "geommfromwkb",
          "st_geommfromwkb"},
         402,
         WKB},
        {{"geometryzm", "geometryzmfromtext", "st_geometryzmfromtext", "geomzmfromtext",
          "st_geomzmfromtext", "geometryzmfromwkb", "st_geometryzmfromwkb", "geomzmfromwkb",
          "st_geomzmfromwkb"},
         403,
         TEXT},
        {{"x", "st_x"}, 247, G},
        {{"y", "st_y"}, 248, G},
        {{"z", "st_z"}, 395, G},
        {{"m", "st_m"}, 396, G},
        {{"asTextRound", "st_asTextRound"}, 255, GI},
        {{"asTextRaw", "st_asTextRaw"}, 301, G},
        {{"nbr"}, 256, G},
        {{"hilbert"}, 257, G},
        {{"qxgeomname"}, 261, G},
        {{"qxgeomdimensions"}, 262, G},
        {{"overlaps", "st_overlaps"}, 258, GG},
        {{"inside", "st_inside"}, 259, GG},
        {{"equals", "st_equals"}, 267, GG},
        {{"disjoint", "st_disjoint"}, 268, GG},
        {{"intersects", "st_intersects"}, 269, GG},
        {{"touches", "st_touches"}, 270, GG},
        {{"crosses", "st_crosses"}, 271, GG},
        {{"within", "st_within"}, 272, GG},
        {{"contains", "st_contains"}, 273, GG},
        {{"relate", "st_relate"}, 274, GG},
        {{"distance", "st_distance"}, 275, GG},
        {{"intersection", "st_intersection"}, 276, GG},
        {{"difference", "st_difference"}, 277, GG},
        {{"symdifference", "st_symdifference"}, 278, GG},
        {{"union", "st_union"}, 297, GG},
        {{"buffer", "st_buffer"}, 279, GF},
        {{"convexhull", "st_convexhull"}, 280, G},
        {{"perimeter", "st_perimeter"}, 260, G},
        {{"st_length"}, 286, G},
        {{"area", "st_area"}, 289, G},
        {{"volume", "st_volume"}, 400, G},
        {{"dimension", "st_dimension"}, 263, G},
        {{"geometrytype", "st_geometrytype"}, 264, G},
        {{"boundary", "st_boundary"}, 265, G},
        {{"envelope", "st_envelope"}, 266, G},
        {{"pointn", "st_pointn"}, 281, GI},
        {{"startpoint", "st_startpoint"}, 282, G},
        {{"endpoint", "st_endpoint"}, 283, G},
        {{"isclosed", "st_isclosed"}, 284, G},
        {{"isring", "st_isring"}, 285, G},
        {{"centroid", "st_centroid"}, 287, G},
        {{"pointonsurface", "st_pointonsurface"}, 288, G},
        {{"exteriorring", "st_exteriorring"}, 290, G},
        {{"numinteriorring", "st_numinteriorring"}, 291, G},
        {{"interiorringn", "st_interiorringn"}, 292, GI},
        {{"numgeometries", "st_numgeometries"}, 293, G},
        {{"geometryn", "st_geometryn"}, 294, GI},
        {{"isempty", "st_isempty"}, 295, G},
        {{"issimple", "st_issimple"}, 296, G},
        {{"isvalid", "st_isvalid"}, 337, G},
        {{"isvalidreason", "st_isvalidreason"}, 338, G},
        {{"srid", "st_srid"}, 298, G},
        {{"numpoints", "st_numpoints"}, 299, G},
        {{"transform", "st_transform"}, 300, GI},
        {{"simplify", "st_simplify"}, 339, GF},
        {{"addmeasure", "st_addmeasure", "add_measure", "st_add_measure"}, 368, GFF},
        {{"line_interpolate_point", "st_line_interpolate_point"}, 369, GF},
        {{"line_locate_point", "st_line_locate_point"}, 370, GG},
        {{"line_substring", "st_line_substring", "linesubstring", "st_linesubstring"}, 371, GFF},
        {{"locatealong", "st_locatealong", "locate_along", "st_locate_along"}, 372, GF},
        {{"locatebetween", "st_locatebetween", "locate_between", "st_locate_between"}, 373, GFF},
        {{"locatebetweenelevations", "st_locatebetweenelevations", "locate_between_elevations",
          "st_locate_between_elevations"},
         374,
         GFF},
        {{"interpolatepoint", "st_interpolatepoint", "interpolate_point", "st_interpolate_point"},
         375,
         GG},
        {{"=", "<>", "!="}, -1, GG},
        // the binary constructors of the other types
        {{"linefromwkb", "st_linefromwkb"}, 249, WKB},
        {{"polyfromwkb", "st_polyfromwkb"}, 250, WKB},
        {{"mpointfromwkb", "st_mpointfromwkb"}, 251, WKB},
        {{"mlinefromwkb", "st_mlinefromwkb"}, 252, WKB},
        {{"mpolyfromwkb", "st_mpolyfromwkb"}, 253, WKB},
        {{"geomcollfromwkb", "st_geomcollfromwkb"}, 302, WKB},
        // with a spatial reference id, from text and from binary
        {{"pointfromtext", "st_pointfromwkb"}, 246, TEXT_SRID},
        {{"line", "linefromtext"}, 249, TEXT_SRID},
        {{"polyfromtext"}, 250, TEXT_SRID},
        {{"mpointfromtext"}, 251, TEXT_SRID},
        {{"mlinefromtext"}, 252, TEXT_SRID},
        {{"mpolyfromtext"}, 253, TEXT_SRID},
        {{"geomcollfromtext"}, 302, TEXT_SRID},
        {{"geomfromtext", "geometryzfromtext", "geommfromtext", "geomzmfromtext"}, -1, TEXT_SRID},
        {{"pointfromwkb"}, 246, WKB_SRID},
        {{"linefromwkb"}, 249, WKB_SRID},
        {{"polyfromwkb"}, 250, WKB_SRID},
        {{"mpointfromwkb"}, 251, WKB_SRID},
        {{"mlinefromwkb"}, 252, WKB_SRID},
        {{"mpolyfromwkb"}, 253, WKB_SRID},
        {{"geomcollfromwkb"}, 302, WKB_SRID},
        {{"geomfromwkb", "geometryzfromwkb", "geommfromwkb", "geomzmfromwkb"}, -1, WKB_SRID},
        // the second forms of asText, relate and buffer
        {{"asText", "st_asText"}, 131, GI},
        {{"relate", "st_relate"}, 274, GGT},
        {{"buffer", "st_buffer"}, 279, GFI},
    };
    // For each name, resolution follows the chain name -> operator id -> instance by operand types
    // -> first routine that would run, and that routine must fail with the spatial code.
    for (const Case &c : cases) {
        for (const char *name : c.names) {
            SCOPED_TRACE(name);
            // Preset to -1 so a name that resolved without writing an id would fail the id check.
            int16_t opid = -1;
            ASSERT_EQ(adi_opid(&sql_, name, &opid), STATUS_OK);
            // A case opid of -1 skips the id check. Those rows only need their names to resolve
            // and fail.
            if (c.opid >= 0) {
                EXPECT_EQ(opid, c.opid);
            }
            // Value-initialised, so the argument slots beyond the case's own operand count stay
            // zero.
            ResolveBlock rb{};
            rb.rb_opid = opid;
            rb.rb_numargs = static_cast<int16_t>(c.args.size());
            for (size_t i = 0; i < c.args.size(); ++i) rb.rb_dtargs[i] = c.args[i];
            // ASSERT stops this name at the first step that fails, because every later step reads
            // what this step produced.
            ASSERT_EQ(adi_resolve(&sql_, &rb, 0), STATUS_OK);
            const FunctionInstanceDescriptor *fi = rb.rb_fidesc;
            ASSERT_NE(fi, nullptr);
            // The first routine that runs: an operand's coercion into the
            // instance's parameter type, else the instance's own.
            ADF_ROUTINE routine = nullptr;
            // Starts as the instance's own kind and changes to ADI_COERCION only if an operand
            // coercion is chosen below.
            uint8_t kind = fi->fi_type;
            std::vector<DataValue> ops = operands(c.args);
            // Stops at the first operand whose type differs from the instance's parameter type,
            // because that coercion runs before the instance. For example, args {56, 30} against a
            // declared {56, 31} skip i=0 and take the coercion from 30 to 31, called on that
            // operand alone.
            for (size_t i = 0; i < c.args.size() && routine == nullptr; ++i) {
                if (fi->fi_dtarg[i] == c.args[i]) continue;
                int16_t co = -1;
                ASSERT_EQ(adi_ficoerce(&sql_, c.args[i], fi->fi_dtarg[i], &co), STATUS_OK);
                // The coercion's routine is read straight from the lookup table row indexed by the
                // coercion instance id.
                routine = Adi_fi_lkup[co].fl_routine;
                kind = ADI_COERCION;
                ops = operands({c.args[i]});
            }
            // Every operand already matched, so the instance's own routine is the first to run.
            if (routine == nullptr) {
                ASSERT_EQ(adi_function(&sql_, fi, &routine), STATUS_OK);
            }
            ASSERT_NE(routine, nullptr);
            // The result area is typed with the instance's result even when a coercion is called,
            // since it only has to stay untouched.
            Result r(fi->fi_dtresult);
            fresh();
            // The instance id is streamed into the message so a failing row names the instance,
            // not just the name traced above.
            EXPECT_EQ(call(routine, kind, ops, r), STATUS_ERROR) << "instance " << fi->fi_id;
            EXPECT_EQ(sql_.err_block.err_code, kSpatial) << "instance " << fi->fi_id;
            EXPECT_TRUE(r.untouched());
        }
    }
}

TEST_F(SpatialFns, ComparingSortingAndExtentFail)
{
    // The compare slot of geometry types and NBR, as sorting reaches it.
    for (int16_t type : {56, 57, 64, 65, 100, 137, -62}) {
        SCOPED_TRACE(type);
        // Both operands carry the type under test and no data, so a compare slot that read either
        // one would crash. cmp must keep its preset value.
        std::vector<DataValue> ops = operands({type, type});
        int32_t cmp = 0x5A5A;
        fresh();
        EXPECT_EQ(adc_compare(&sql_, &ops[0], &ops[1], &cmp), STATUS_ERROR);
        EXPECT_EQ(sql_.err_block.err_code, kSpatial);
        EXPECT_EQ(cmp, 0x5A5A);
    }
    // extent (st_extent): the per-row and the end step.
    for (const char *name : {"extent", "st_extent"}) {
        SCOPED_TRACE(name);
        ResolveBlock rb{};
        // adi_opid writes the id straight into the resolve block, with no separate variable.
        ASSERT_EQ(adi_opid(&sql_, name, &rb.rb_opid), STATUS_OK);
        rb.rb_numargs = 1;
        rb.rb_dtargs[0] = 56;
        ASSERT_EQ(adi_resolve(&sql_, &rb, 0), STATUS_OK);
        ASSERT_NE(rb.rb_fidesc, nullptr);
        // These checks tie both names to instance 2070 with a 120-byte work area. The code below
        // uses row 2070 of Adi_fi_lkup directly and relies on that link.
        EXPECT_EQ(rb.rb_fidesc->fi_id, 2070);
        EXPECT_EQ(rb.rb_fidesc->fi_wslength, 120);
    }
    // One lookup row supplies both routines: fl_routine is the per-row step and fl_agg_end the end
    // step.
    const FunctionInstanceLookup &row = Adi_fi_lkup[2070];
    // The per-row step gets a data-less operand and a null aggregate state, and must report the
    // spatial code without touching either.
    std::vector<DataValue> ops = operands({57});
    fresh();
    EXPECT_EQ(as<int32_t (*)(AdfControlBlock *, DataValue *, AggregateState *)>(row.fl_routine)(
                  &sql_, &ops[0], nullptr),
              STATUS_ERROR);
    EXPECT_EQ(sql_.err_block.err_code, kSpatial);
    // The end step has a null state and a result area that must come back unchanged.
    Result r(-56);
    fresh();
    EXPECT_EQ(as<int32_t (*)(AdfControlBlock *, AggregateState *, DataValue *)>(row.fl_agg_end)(
                  &sql_, nullptr, &r.dv),
              STATUS_ERROR);
    EXPECT_EQ(sql_.err_block.err_code, kSpatial);
    EXPECT_TRUE(r.untouched());
}

TEST_F(SpatialFns, InternalRoutinesFailOrGiveTheirFixedAnswer)
{
    // Zero-initialised records, passed as both input and output where a routine takes two.
    GeometryRecord g{};
    DataValue v{};
    int32_t answer = 0x5A5A;
    struct Case {
        const char *name;
        int32_t status;
    } cases[] = {
        {"adu_calculate_envelope", adu_calculate_envelope(&sql_, &g, &g)},
        {"adu_write_wkt", adu_write_wkt(&sql_, &g, &v)},
        {"adu_read_wkt", adu_read_wkt(&sql_, &v, &g)},
        {"adu_write_wkb", adu_write_wkb(&sql_, &g, &v)},
        {"adu_read_wkb", adu_read_wkb(&sql_, &v, &g)},
        {"adu_stroke_arc", adu_stroke_arc(&sql_, nullptr, nullptr)},
        {"adu_geo_is_simple", adu_geo_is_simple(&sql_, &g, &answer)},
        {"adu_geo_is_valid", adu_geo_is_valid(&sql_, &g, &answer)},
    };
    for (const Case &c : cases) EXPECT_EQ(c.status, STATUS_ERROR) << c.name;
    EXPECT_EQ(sql_.err_block.err_code, kSpatial);
    // Neither the simplicity test nor the validity test writes its answer when it fails.
    EXPECT_EQ(answer, 0x5A5A);

    // Two points with different coordinates, so a distance of 0.0 between a and b is a fixed
    // answer, not a computed one.
    const GeometryPoint a{1, 2, 3, 4}, b{5, 6, 7, 8};
    // These routines give fixed answers whatever their input: OK for initialisation, 0 for
    // envelopes, point equality, dimension bits and multi type, and 0.0 for both distances.
    EXPECT_EQ(adu_init_geo(), STATUS_OK);
    EXPECT_EQ(adu_create_envelope(&g, &g), 0);
    EXPECT_EQ(adu_create_envelope_3D(&g, &g), 0);
    EXPECT_EQ(adu_point_equals(&a, &a), 0);
    EXPECT_EQ(adu_get_dim_bits(1003), 0);
    EXPECT_EQ(adu_get_multi_type(1003), 0);
    EXPECT_EQ(adu_calculate_distance(&a, &b, 1), 0.0);
    EXPECT_EQ(adu_calculate_segment_distance(&a, &a, &b, 1), 0.0);
    GeometryPoint center{9, 9, 9, 9};
    // The centre routine leaves its output alone: center keeps the 9 it was preset with.
    adu_calc_cstr_center(&a, &b, &a, &center);
    EXPECT_EQ(center.x, 9.0);
}

TEST_F(SpatialFns, GeometryTypeTest)
{
    struct Case {
        int32_t type;
        int32_t geom;
    } cases[] = {
        {56, 1}, {59, 1}, {60, 0}, {64, 1},  {65, 1},  {66, 0},  {67, 0}, {68, 1},
        {95, 1}, {96, 0}, {99, 0}, {100, 1}, {137, 1}, {138, 0}, {22, 0}, {-57, 1},
    };
    // db_datatype_is_geom answers 1 or 0 per code. The list pairs accepted codes with nearby codes
    // that give 0, and includes -57, which gives 1.
    for (const Case &c : cases) EXPECT_EQ(db_datatype_is_geom(c.type), c.geom) << c.type;
}

// Global because the sink is a plain function pointer with only a void* context. capture appends
// exactly length bytes, so the text it is handed needs no terminator.
std::string trace_text;
void capture(void *, const char *text, size_t length) { trace_text.append(text, length); }

// capture is installed as the trace sink only around each single callback and removed right after,
// so nothing else traced reaches trace_text.
TEST_F(SpatialFns, MessageCallbacksTraceTheTextCutTo254)
{
    // 300 characters, longer than 254. The third case shows the formatted text is cut to 254
    // before the prefix and newline are added, so 300 q's come out as 254.
    const std::string long_text(300, 'q');
    struct Case {
        void (*callback)(const char *, ...);
        const char *format;
        const char *argument;
        std::string expected;
    } cases[] = {
        {geos_Notice, "ring %s", "open", "GEOS notice: ring open\n"},
        {geos_Error, "%s", "self-intersection", "GEOS error: self-intersection\n"},
        {geos_Error, "%s", long_text.c_str(), "GEOS error: " + std::string(254, 'q') + "\n"},
    };
    for (const Case &c : cases) {
        trace_text.clear();
        TRset_sink(capture, nullptr);
        // The callbacks are variadic and printf-like: c.format is expanded with the one string
        // argument.
        c.callback(c.format, c.argument);
        TRset_sink(nullptr, nullptr);
        EXPECT_EQ(trace_text, c.expected);
    }
    // A text that cannot be formatted (a lone surrogate has no multibyte
    // form in any locale) is replaced by the failure's own text.
    const wchar_t bad[] = {0xD800, 0};
    // Each callback names itself in its fallback text, so the two expected strings differ in both
    // prefix and function name.
    struct Failing {
        void (*callback)(const char *, ...);
        const char *expected;
    } failing[] = {
        {geos_Notice, "GEOS notice: vsnprintf() failed in geos_Notice()\n"},
        {geos_Error, "GEOS error: vsnprintf() failed in geos_Error()\n"},
    };
    for (const Failing &f : failing) {
        trace_text.clear();
        TRset_sink(capture, nullptr);
        // "%ls" forces a wide-to-multibyte conversion of the lone surrogate, which is what makes
        // the formatting fail.
        f.callback("%ls", bad);
        TRset_sink(nullptr, nullptr);
        EXPECT_EQ(trace_text, f.expected);
    }
}

}  // namespace
