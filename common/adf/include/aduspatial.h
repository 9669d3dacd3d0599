/*
 * aduspatial.h - the geometry entries of the facility.
 *
 * Spatial operations are not available in this system.  Every spatial
 * function, the comparison and compare slot of the geometry types and the
 * extent aggregate record 0x25606 and fail without reading their operands
 * (aduspatial).  The three-dimensional distance routines over the
 * in-memory geometry records do compute (adugeoutil); they lean on the
 * internal point distances, which answer 0.0 here, and on the envelope
 * routine, which fails.
 */
#ifndef ADUSPATIAL_H_INCLUDED
#define ADUSPATIAL_H_INCLUDED

#include <stdint.h>

#include "adf.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Status shared by every failing entry declared below. A caller that checks a returned status
   should compare it against this name rather than against the literal. */
#define E_ADF5606_SPATIAL_NOT_SUPPORTED 0x25606

/* Declared without a body, so the layout of the aggregate state is not visible through this
   header. The extent steps can take it only by pointer. */
typedef struct AggregateState AggregateState;

/* ---- In-memory geometry records ---------------------------------------- */

#define ADU_GEOM_POINT_Z 1001
/* Together with ADU_GEOM_POINT_Z these form consecutive tags, 1001 to 1003, stored in
   GeometryRecord.type. A record tagged as a line string carries a PointList as its content. */
#define ADU_GEOM_LINESTRING_Z 1002
/* A record with this tag carries a RingList as its content, and its rings[0] is read as the
   outline. */
#define ADU_GEOM_POLYGON_Z 1003

/* A distance not yet found. */
#define ADU_GEOM_NO_DISTANCE 1e37

/* Collections of collections are followed this deep; deeper parts count as
 * a distance not found. */
#define ADU_GEOM_MAX_DEPTH 32

/* One vertex of a point, line string or ring. It is passed by const pointer to the point and
   segment distance routines, which do not change it. */
typedef struct GeometryPoint {
    double x;
    double y;
    double z;
    double m; /* not read by the distance routines */
} GeometryPoint;

/* A ring or a line string; a ring repeats its first point as its last. */
typedef struct PointList {
    /* Number of entries in points, counting the repeated closing point of a ring. A triangle ring
       therefore has count 4, and a line string of count n has n-1 segments between consecutive
       points. */
    uint32_t count;
    /* Indexed from 0 to count-1. For a ring, points[0] and points[count-1] hold the same
       coordinates. */
    GeometryPoint *points;
} PointList;

/* Ring 0 is the exterior ring, the others are holes. */
typedef struct RingList {
    /* Number of rings, outline included. A count of 1 is a polygon without holes, and a count of 3
       is a polygon with two holes. */
    uint32_t count;
    /* adu_geom_point_inside_3dpolygon reports an index into this array through *ring_index. That
       index says which ring decided a not-inside answer. */
    PointList *rings;
} RingList;

/* content: a GeometryPoint (point), a PointList (line string), a RingList
 * (polygon), or for a collection (part_count above 1) an array of part
 * records. */
typedef struct GeometryRecord {
    /* One of the ADU_GEOM_ tags. Together with part_count it decides which of the record forms
       content is read as. */
    uint32_t type;
    /* Above 1, the record is a collection and content points to part_count part records. Those
       parts may themselves be collections, which are followed down to ADU_GEOM_MAX_DEPTH levels. */
    uint32_t part_count;
    int64_t word1; /* not read here */
    int64_t word2; /* not read here */
    /* Untyped so that one record layout can hold any of the forms. Readers choose the cast from
       type and part_count, so those two fields must agree with what content really points to, or
       the wrong structure is read. */
    void *content;
} GeometryRecord;

/* ---- Failing entries: record 0x25606 and return its status ------------- */

#define ADU_SPATIAL_ENTRY1(name) int32_t name(AdfControlBlock *cb, DataValue *, DataValue *result);
/* Each ENTRYn macro turns a bare name into a prototype with n unnamed operand parameters between
   the control block and the result. The semicolon is part of the macro, so the list expansions
   need no separators between names. */
#define ADU_SPATIAL_ENTRY2(name)                                                                   \
    int32_t name(AdfControlBlock *cb, DataValue *, DataValue *, DataValue *result);
/* Three-operand form, used for the names in ADU_SPATIAL_ENTRIES3. The result pointer is always the
   last parameter, as in the one- and two-operand forms. */
#define ADU_SPATIAL_ENTRY3(name)                                                                   \
    int32_t name(AdfControlBlock *cb, DataValue *, DataValue *, DataValue *, DataValue *result);

/* One operand and the result. */
#define ADU_SPATIAL_ENTRIES1(X)                                                                    \
    X(adu_point_fromWKB)                                                                           \
    X(adu_linestring_fromWKB)                                                                      \
    X(adu_polygon_fromWKB)                                                                         \
    X(adu_multipoint_fromWKB)                                                                      \
    X(adu_multilinestring_fromWKB)                                                                 \
    X(adu_multipolygon_fromWKB)                                                                    \
    X(adu_geometrycollection_fromWKB)                                                              \
    X(adu_geometry_fromWKB)                                                                        \
    X(adu_point_fromText)                                                                          \
    X(adu_linestring_fromText)                                                                     \
    X(adu_polygon_fromText)                                                                        \
    X(adu_multipoint_fromText)                                                                     \
    X(adu_multilinestring_fromText)                                                                \
    X(adu_multipolygon_fromText)                                                                   \
    X(adu_geometrycollection_fromText)                                                             \
    X(adu_geometry_fromText)                                                                       \
    X(adu_geom_asBinary)                                                                           \
    X(adu_geom_asText)                                                                             \
    X(adu_geom_asTextRaw)                                                                          \
    X(adu_dimension)                                                                               \
    X(adu_geometry_type)                                                                           \
    X(adu_boundary)                                                                                \
    X(adu_envelope)                                                                                \
    X(adu_geom_perimeter)                                                                          \
    X(adu_stlength)                                                                                \
    X(adu_geom_area)                                                                               \
    X(adu_geom_volume)                                                                             \
    X(adu_centroid)                                                                                \
    X(adu_pointonsurface)                                                                          \
    X(adu_isclosed)                                                                                \
    X(adu_isring)                                                                                  \
    X(adu_isempty)                                                                                 \
    X(adu_issimple)                                                                                \
    X(adu_isvalid)                                                                                 \
    X(adu_isvalidreason)                                                                           \
    X(adu_srid)                                                                                    \
    X(adu_numpoints)                                                                               \
    X(adu_startpoint)                                                                              \
    X(adu_endpoint)                                                                                \
    X(adu_exteriorring)                                                                            \
    X(adu_numinteriorring)                                                                         \
    X(adu_numgeometries)                                                                           \
    X(adu_point_x)                                                                                 \
    X(adu_point_y)                                                                                 \
    X(adu_point_z)                                                                                 \
    X(adu_point_m)                                                                                 \
    X(adu_convexhull)                                                                              \
    X(adu_geom_nbr)                                                                                \
    X(adu_geom_hilbert)                                                                            \
    X(adu_geom_name)                                                                               \
    X(adu_geom_dimensions)

/* Two operands and the result. */
#define ADU_SPATIAL_ENTRIES2(X)                                                                    \
    X(adu_point_srid_fromWKB)                                                                      \
    X(adu_linestring_srid_fromWKB)                                                                 \
    X(adu_polygon_srid_fromWKB)                                                                    \
    X(adu_multipoint_srid_fromWKB)                                                                 \
    X(adu_multilinestring_srid_fromWKB)                                                            \
    X(adu_multipolygon_srid_fromWKB)                                                               \
    X(adu_geomcollection_srid_fromWKB)                                                             \
    X(adu_geometry_srid_fromWKB)                                                                   \
    X(adu_point_srid_fromText)                                                                     \
    X(adu_linestring_srid_fromText)                                                                \
    X(adu_polygon_srid_fromText)                                                                   \
    X(adu_multipoint_srid_fromText)                                                                \
    X(adu_multilinestring_srid_fromText)                                                           \
    X(adu_multipolygon_srid_fromText)                                                              \
    X(adu_geomcollection_srid_fromText)                                                            \
    X(adu_geometry_srid_fromText)                                                                  \
    X(adu_2geom_asText)                                                                            \
    X(adu_geom_asTextRound)                                                                        \
    X(adu_pointn)                                                                                  \
    X(adu_interiorringn)                                                                           \
    X(adu_geometryn)                                                                               \
    X(adu_geom_equals)                                                                             \
    X(adu_geom_disjoint)                                                                           \
    X(adu_geom_intersects)                                                                         \
    X(adu_geom_touches)                                                                            \
    X(adu_geom_crosses)                                                                            \
    X(adu_geom_within)                                                                             \
    X(adu_contains)                                                                                \
    X(adu_inside)                                                                                  \
    X(adu_geom_overlaps)                                                                           \
    X(adu_relate)                                                                                  \
    X(adu_distance)                                                                                \
    X(adu_intersection)                                                                            \
    X(adu_difference)                                                                              \
    X(adu_geom_union)                                                                              \
    X(adu_sym_difference)                                                                          \
    X(adu_buffer_one)                                                                              \
    X(adu_transform)                                                                               \
    X(adu_simplify)                                                                                \
    X(adu_line_interp_point)                                                                       \
    X(adu_line_locate_point)                                                                       \
    X(adu_locate_along)                                                                            \
    X(adu_interp_point)

/* Three operands and the result. */
#define ADU_SPATIAL_ENTRIES3(X)                                                                    \
    X(adu_relate_match)                                                                            \
    X(adu_buffer_two)                                                                              \
    X(adu_add_measure)                                                                             \
    X(adu_line_substring)                                                                          \
    X(adu_locate_between)                                                                          \
    X(adu_locate_between_elevations)

/* Each ENTRIESn list is applied to its matching ENTRYn macro, giving one prototype per listed
   name. For example, X(adu_dimension) becomes int32_t adu_dimension(AdfControlBlock *cb, DataValue
   *, DataValue *result);. A new function is added by listing its name under its operand count;
   putting it in the wrong list gives it the wrong signature. */
ADU_SPATIAL_ENTRIES1(ADU_SPATIAL_ENTRY1)
ADU_SPATIAL_ENTRIES2(ADU_SPATIAL_ENTRY2)
ADU_SPATIAL_ENTRIES3(ADU_SPATIAL_ENTRY3)

/* = and <> of two geometries: would set *result from adu_geom_equals;
 * returns that routine's failure. */
int32_t adu_geom_cmp(AdfControlBlock *cb, DataValue *a, DataValue *b, int32_t *result);
/* The compare slot of every geometry type and of NBR. */
int32_t adu_rtree_cmp(AdfControlBlock *cb, DataValue *a, DataValue *b, int32_t *result);

/* The extent aggregate's per-row and end steps. */
int32_t adu_N_extent(AdfControlBlock *cb, DataValue *value, AggregateState *state);
/* End step of the extent aggregate. It reads the state passed to the adu_N_extent calls for each
   row and writes the result, so it is called after those per-row calls on the same state. */
int32_t adu_E_extent(AdfControlBlock *cb, AggregateState *state, DataValue *result);

/* Internal geometry routines that fail the same way. */
int32_t adu_calculate_envelope(AdfControlBlock *cb, const GeometryRecord *geometry,
                               GeometryRecord *envelope);
/* Writers take a const record and fill a DataValue. The readers on the next line and in
   adu_read_wkb go the other way, filling a GeometryRecord that the caller supplies. */
int32_t adu_write_wkt(AdfControlBlock *cb, const GeometryRecord *geometry, DataValue *text);
int32_t adu_read_wkt(AdfControlBlock *cb, DataValue *text, GeometryRecord *geometry);
/* Binary counterpart of the text pair above, with the same direction of data: the writer takes a
   const record and the reader fills a caller's record. */
int32_t adu_write_wkb(AdfControlBlock *cb, const GeometryRecord *geometry, DataValue *bytes);
int32_t adu_read_wkb(AdfControlBlock *cb, DataValue *bytes, GeometryRecord *geometry);
/* Takes an arc as a const point list and writes a separate output list, so the source arc is never
   changed through this call. */
int32_t adu_stroke_arc(AdfControlBlock *cb, const PointList *arc, PointList *line);
/* The answer goes through the pointer while the return value carries the status. A caller must
   check the status before trusting *answer. */
int32_t adu_geo_is_simple(AdfControlBlock *cb, const GeometryRecord *geometry, int32_t *answer);
/* Same contract as adu_geo_is_simple: the status is returned and the answer is written through the
   last argument. */
int32_t adu_geo_is_valid(AdfControlBlock *cb, const GeometryRecord *geometry, int32_t *answer);

/* ---- Internal geometry routines with fixed answers ---------------------- */

int32_t adu_init_geo(void); /* 0: nothing to start */
/* Unlike adu_calculate_envelope, neither envelope form takes a control block. Both take a const
   source record and a record to fill. */
int32_t adu_create_envelope(const GeometryRecord *geometry, GeometryRecord *envelope);
int32_t adu_create_envelope_3D(const GeometryRecord *geometry, GeometryRecord *envelope);
/* Takes two points by const pointer and returns an int32_t answer directly, with no control block
   and no status. */
int32_t adu_point_equals(const GeometryPoint *a, const GeometryPoint *b);
/* Both this and adu_get_multi_type map a plain type code to another integer, without reading any
   record. */
int32_t adu_get_dim_bits(int32_t type);
int32_t adu_get_multi_type(int32_t type);
/* Point to point and point to segment: 0.0 in this system. */
double adu_calculate_distance(const GeometryPoint *a, const GeometryPoint *b, int32_t three_d);
/* The point comes first, then the segment's two ends. Like the point-to-point routine, it returns
   the distance itself rather than a status. */
double adu_calculate_segment_distance(const GeometryPoint *point, const GeometryPoint *start,
                                      const GeometryPoint *end, int32_t three_d);
/* Writes one center point through the last pointer from three const points. The return type is
   void, so no failure can be reported to the caller. */
void adu_calc_cstr_center(const GeometryPoint *a, const GeometryPoint *b, const GeometryPoint *c,
                          GeometryPoint *center);

/* Message callbacks for a geometry library: the formatted text (at most
 * 254 characters) goes to the trace. */
void geos_Notice(const char *format, ...);
/* Both callbacks take a printf-style format and its arguments. Formatted text longer than the
   stated limit does not reach the trace whole. */
void geos_Error(const char *format, ...);

/* 1 when the type's class is the geometry class, else 0. */
int32_t db_datatype_is_geom(int32_t datatype);

/* ---- Three-dimensional distances and tests ---------------------------- */

double adu_geom_seg_seg_3ddistance(const GeometryPoint *p0, const GeometryPoint *p1,
                                   const GeometryPoint *q0, const GeometryPoint *q1);
/* Writes the normal (three doubles) and, when centroid is not null, the
 * centroid; returns 1. */
int32_t adu_geom_3dpolygon_normal(const PointList *ring, double *normal, double *centroid);
/* 1 inside, 0 not inside (*ring_index then names the deciding ring). */
int32_t adu_geom_point_inside_3dpolygon(const GeometryPoint *point, const GeometryRecord *polygon,
                                        const double *normal, int32_t *ring_index);
/* Takes the polygon's envelope, normal and centroid as inputs instead of deriving them. A caller
   first gets normal and centroid from adu_geom_3dpolygon_normal and an envelope for the polygon,
   then makes this call. */
int32_t adu_geom_line_3dpolygon_intersect(const PointList *line, const GeometryRecord *polygon,
                                          const GeometryRecord *envelope, const double *normal,
                                          const double *centroid);
/* Uses the same normal and centroid inputs as the line test. The result is a double distance, not
   a status, even though a control block is passed. */
double adu_geom_point_3dpolygon_distance(AdfControlBlock *cb, const GeometryRecord *point,
                                         const GeometryRecord *polygon, const double *normal,
                                         const double *centroid);
/* Takes two records of any tag, collections included. It returns a double rather than a status;
   ADU_GEOM_NO_DISTANCE marks a distance not found, which includes the parts nested deeper than
   ADU_GEOM_MAX_DEPTH. */
double adu_geom_3ddistance_calc(AdfControlBlock *cb, const GeometryRecord *a,
                                const GeometryRecord *b);

#ifdef __cplusplus
}
#endif

#endif /* ADUSPATIAL_H_INCLUDED */
