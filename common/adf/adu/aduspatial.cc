// The spatial entries: spatial operations are not available, so every
// spatial function, the comparison of two geometries, the compare slot of
// the geometry types and the extent aggregate record 0x25606 and fail
// before looking at any operand; the result is left as it was.
#include "aduspatial.h"

#include "adires.h"

namespace {

// Supplies the spatial entry points as stubs that report the unsupported-spatial error through
// spatial_unavailable. Each stub ignores its operands; this covers the generated entries, the
// R-tree compare, the extent aggregate pair, the WKT and WKB readers and writers, envelope, arc
// stroking and the simple/valid tests. adu_geom_cmp only turns the answer of adu_geom_equals into
// a compare result. db_datatype_is_geom is a real test of the type class.
constexpr char kUnit[] = "common/adf/adu/aduspatial";

// Records E_ADF5606_SPATIAL_NOT_SUPPORTED with only the unit and the caller's line and returns
// that status.
int32_t spatial_unavailable(AdfControlBlock *cb, int32_t line)
{
    return aduErrorFcn(cb, E_ADF5606_SPATIAL_NOT_SUPPORTED, kUnit, line, 0);
}

}  // namespace

// FAIL1, FAIL2 and FAIL3 define C entries with two, three and four DataValue parameters. The
// ENTRIES lists from aduspatial.h apply them to each name, so every entry in a list reports the
// line where that list is expanded.
#define ADU_SPATIAL_FAIL1(name)                                                                    \
    extern "C" int32_t name(AdfControlBlock *cb, DataValue *, DataValue *)                         \
    {                                                                                              \
        return spatial_unavailable(cb, __LINE__);                                                  \
    }
#define ADU_SPATIAL_FAIL2(name)                                                                    \
    extern "C" int32_t name(AdfControlBlock *cb, DataValue *, DataValue *, DataValue *)            \
    {                                                                                              \
        return spatial_unavailable(cb, __LINE__);                                                  \
    }
#define ADU_SPATIAL_FAIL3(name)                                                                    \
    extern "C" int32_t name(AdfControlBlock *cb, DataValue *, DataValue *, DataValue *,            \
                            DataValue *)                                                           \
    {                                                                                              \
        return spatial_unavailable(cb, __LINE__);                                                  \
    }

ADU_SPATIAL_ENTRIES1(ADU_SPATIAL_FAIL1)
ADU_SPATIAL_ENTRIES2(ADU_SPATIAL_FAIL2)
ADU_SPATIAL_ENTRIES3(ADU_SPATIAL_FAIL3)

extern "C" int32_t adu_geom_cmp(AdfControlBlock *cb, DataValue *a, DataValue *b, int32_t *result)
{
    // equal is filled through work, a 4-byte value of datatype 30 that points at it. A failing
    // status from adu_geom_equals is returned with *result left unchanged. Otherwise equal 1
    // yields 0 and any other value yields 1, so this gives equality only, never an order.
    int32_t equal = 0;
    DataValue work{};
    work.db_datatype = 30;
    work.db_length = 4;
    work.db_data = &equal;
    const int32_t status = adu_geom_equals(cb, a, b, &work);
    if (status != STATUS_OK) return status;
    *result = equal == 1 ? 0 : 1;
    return STATUS_OK;
}

extern "C" int32_t adu_rtree_cmp(AdfControlBlock *cb, DataValue *, DataValue *, int32_t *)
{
    return spatial_unavailable(cb, __LINE__);
}

extern "C" int32_t adu_N_extent(AdfControlBlock *cb, DataValue *, AggregateState *)
{
    return spatial_unavailable(cb, __LINE__);
}

extern "C" int32_t adu_E_extent(AdfControlBlock *cb, AggregateState *, DataValue *)
{
    return spatial_unavailable(cb, __LINE__);
}

extern "C" int32_t adu_calculate_envelope(AdfControlBlock *cb, const GeometryRecord *,
                                          GeometryRecord *)
{
    return spatial_unavailable(cb, __LINE__);
}

extern "C" int32_t adu_write_wkt(AdfControlBlock *cb, const GeometryRecord *, DataValue *)
{
    return spatial_unavailable(cb, __LINE__);
}

extern "C" int32_t adu_read_wkt(AdfControlBlock *cb, DataValue *, GeometryRecord *)
{
    return spatial_unavailable(cb, __LINE__);
}

extern "C" int32_t adu_write_wkb(AdfControlBlock *cb, const GeometryRecord *, DataValue *)
{
    return spatial_unavailable(cb, __LINE__);
}

extern "C" int32_t adu_read_wkb(AdfControlBlock *cb, DataValue *, GeometryRecord *)
{
    return spatial_unavailable(cb, __LINE__);
}

extern "C" int32_t adu_stroke_arc(AdfControlBlock *cb, const PointList *, PointList *)
{
    return spatial_unavailable(cb, __LINE__);
}

extern "C" int32_t adu_geo_is_simple(AdfControlBlock *cb, const GeometryRecord *, int32_t *)
{
    return spatial_unavailable(cb, __LINE__);
}

extern "C" int32_t adu_geo_is_valid(AdfControlBlock *cb, const GeometryRecord *, int32_t *)
{
    return spatial_unavailable(cb, __LINE__);
}

extern "C" int32_t db_datatype_is_geom(int32_t datatype)
{
    // Yields 1 when the type class of datatype is geometry and 0 otherwise; it records no error.
    return adi_type_class(datatype) == ADI_CLASS_GEOMETRY ? 1 : 0;
}
