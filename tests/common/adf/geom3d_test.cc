// Three-dimensional distances and tests between points, line strings and
// polygons.  The point distances they lean on answer 0.0 in this system and
// the envelope routine fails, which several expectations below show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "aduspatial.h"

namespace {

using Points = std::vector<GeometryPoint>;

// A 3D point whose fourth coordinate is 0.
GeometryPoint P(double x, double y, double z) { return {x, y, z, 0.0}; }

// A polygon over rings that live as long as it does.
struct Polygon {
    // points owns the coordinates, lists holds one PointList per ring pointing into points, rings
    // points into lists, and record.content points to rings.
    std::vector<Points> points;
    std::vector<PointList> lists;
    RingList rings{};
    GeometryRecord record{};
    explicit Polygon(std::vector<Points> r) : points(std::move(r))
    {
        // Built from the member points after the move, so each PointList refers to storage the
        // Polygon owns. A ring with no points gets count 0.
        for (Points &p : points) lists.push_back({static_cast<uint32_t>(p.size()), p.data()});
        // With no rings the count is 0 and the ring array is null.
        rings = {static_cast<uint32_t>(lists.size()), lists.empty() ? nullptr : lists.data()};
        record.type = ADU_GEOM_POLYGON_Z;
        record.part_count = 1;
        record.content = &rings;
    }
    // Copying is deleted because a copy's pointers would still refer to the original. The deleted
    // copy also leaves no implicit move.
    Polygon(const Polygon &) = delete;
};

// Same ownership as Polygon, with record.content pointing to the one PointList.
struct Line {
    Points points;
    PointList list{};
    GeometryRecord record{};
    explicit Line(Points p) : points(std::move(p))
    {
        list = {static_cast<uint32_t>(points.size()), points.data()};
        record.type = ADU_GEOM_LINESTRING_Z;
        record.part_count = 1;
        record.content = &list;
    }
    Line(const Line &) = delete;
};

// record.content points at the Point's own p, so the Point must outlive any use of its record.
struct Point {
    GeometryPoint p;
    GeometryRecord record{};
    explicit Point(GeometryPoint q) : p(q)
    {
        record.type = ADU_GEOM_POINT_Z;
        record.part_count = 1;
        record.content = &p;
    }
    Point(const Point &) = delete;
};

// A closed ring of five points, the last repeating the first, counter-clockwise seen from +z. at
// shifts both x and y, so square(1, 0, 1) spans 1..2.
Points square(double side, double z = 0.0, double at = 0.0)
{
    return {P(at, at, z), P(at + side, at, z), P(at + side, at + side, z), P(at, at + side, z),
            P(at, at, z)};
}

// Gives cb_ a 256-byte message buffer for any error the routines report.
class Geometry3d : public ::testing::Test {
protected:
    void SetUp() override
    {
        cb_.err_block.msg_buffer = msg_;
        cb_.err_block.msg_buffer_length = sizeof msg_;
    }
    AdfControlBlock cb_{};
    char msg_[256] = {};
};

TEST_F(Geometry3d, SegmentToSegment)
{
    // Row: label, segments p0-p1 and q0-q1, and the distance. In the first row, p runs along x at
    // z 0 and q along y at x 1, z 2. Their closest points, (1, 0, 0) and (1, 0, 2), are 2 apart.
    struct Case {
        const char *what;
        GeometryPoint p0, p1, q0, q1;
        double distance;
    } cases[] = {
        {"skew, closest points inside both: the common perpendicular", P(0, 0, 0), P(2, 0, 0),
         P(1, -1, 2), P(1, 1, 2), 2.0},
        {"skew, oblique", P(0, 0, 0), P(2, 2, 0), P(0, 2, 3), P(2, 0, 3), 3.0},
        {"crossing", P(0, 0, 0), P(2, 2, 0), P(0, 2, 0), P(2, 0, 0), 0.0},
        // Parallel and end-point cases come from the point-to-segment
        // distance, which answers 0.0 here.
        {"parallel", P(0, 0, 0), P(1, 0, 0), P(0, 5, 7), P(1, 5, 7), 0.0},
        {"closest point beyond one end", P(0, 0, 0), P(1, 0, 0), P(5, -1, 3), P(5, 1, 3), 0.0},
    };
    // Each row is checked in both argument orders.
    for (const Case &c : cases) {
        EXPECT_DOUBLE_EQ(adu_geom_seg_seg_3ddistance(&c.p0, &c.p1, &c.q0, &c.q1), c.distance)
            << c.what;
        // The same distance with the segments swapped.
        EXPECT_DOUBLE_EQ(adu_geom_seg_seg_3ddistance(&c.q0, &c.q1, &c.p0, &c.p1), c.distance)
            << c.what;
    }
}

// Five rays of two points each: edges 0, 2, 4, ... run along a ray (through
// the centroid, so they add nothing); the others join the rays.
Points star(bool start_on_ray)
{
    Points p;
    // For each of five angles a = 2πi/5, an inner point at radius 1 and then an outer point at
    // radius 2.
    for (int i = 0; i < 5; ++i) {
        const double a = 2 * M_PI * i / 5;
        p.push_back(P(std::cos(a), std::sin(a), 0));
        p.push_back(P(2 * std::cos(a), 2 * std::sin(a), 0));
    }
    // Rotating by one starts the ring at an outer point, so the even edges become the joining
    // edges.
    if (!start_on_ray) std::rotate(p.begin(), p.begin() + 1, p.end());
    // Closing the ring gives 11 points.
    p.push_back(p.front());
    return p;
}

TEST_F(Geometry3d, RingNormalAndCentroid)
{
    // A joining edge runs from (2 cos a, 2 sin a) to (cos b, sin b) with b = a + 2π/5. Its cross
    // product has z = 2 cos a sin b - 2 sin a cos b = 2 sin(2π/5). Five such sampled edges divided
    // by 5 give this value, while edges along a ray have a cross product of 0.
    const double joint = 2 * std::sin(2 * M_PI / 5);  // one joining edge's share
    // Row: label, ring, and the expected normal and centroid. The square's normal flips sign with
    // orientation and points along x for the ring in x = 3.
    struct Case {
        const char *what;
        Points ring;
        double normal[3];
        double centroid[3];
    } cases[] = {
        {"unit square", square(1), {0, 0, 0.4}, {0.5, 0.5, 0}},
        {"square turned the other way",
         {P(0, 0, 0), P(0, 1, 0), P(1, 1, 0), P(1, 0, 0), P(0, 0, 0)},
         {0, 0, -0.4},
         {0.5, 0.5, 0}},
        {"square upright in x = 3",
         {P(3, 0, 0), P(3, 1, 0), P(3, 1, 1), P(3, 0, 1), P(3, 0, 0)},
         {0.4, 0, 0},
         {3, 0.5, 0.5}},
        // 11 points: edges 0, 2, 4, 6 and 8 are sampled, divided by 5.
        {"11 points, sampled edges along the rays", star(true), {0, 0, 0}, {0, 0, 0}},
        {"11 points, sampled edges joining the rays", star(false), {0, 0, joint}, {0, 0, 0}},
        // Fewer than two points: no edges, nothing to average.
        {"one point", {P(7, 8, 9)}, {0, 0, 0}, {0, 0, 0}},
        {"no point", {}, {0, 0, 0}, {0, 0, 0}},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A point past the count must never be read.
        GeometryPoint stray = P(100, 100, 100);
        // An empty ring still gets a non-null pointer, to stray, so only the count 0 keeps it from
        // being read.
        PointList ring{static_cast<uint32_t>(c.ring.size()),
                       c.ring.empty() ? &stray : c.ring.data()};
        // Outputs start at -1, so the zero results show they are written even for rings without
        // edges.
        double normal[3] = {-1, -1, -1}, centroid[3] = {-1, -1, -1};
        // Every row returns 1, including the rings of one point and of none.
        EXPECT_EQ(adu_geom_3dpolygon_normal(&ring, normal, centroid), 1);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(normal[i], c.normal[i], 1e-12) << i;
            EXPECT_NEAR(centroid[i], c.centroid[i], 1e-12) << i;
        }
        double again[3];
        // A null centroid is accepted, and the normal comes out bitwise identical.
        EXPECT_EQ(adu_geom_3dpolygon_normal(&ring, again, nullptr), 1);
        EXPECT_EQ(std::memcmp(again, normal, sizeof normal), 0);
    }
}

TEST_F(Geometry3d, PointInsidePolygon)
{
    // holed has exterior 0..4 and hole 1..2 at z 0. upright lies in x = 1. The others cover a hole
    // with no points, a one-point exterior, and no rings at all.
    Polygon holed({square(4), square(1, 0, 1)});
    Polygon upright({{P(1, 0, 0), P(1, 4, 0), P(1, 4, 4), P(1, 0, 4), P(1, 0, 0)}});
    Polygon empty_hole({square(4), {}});
    Polygon one_point_exterior({{P(2, 2, 0)}});
    Polygon no_rings({});
    const double odd[3] = {0.9, 0.5, 0.2};  // truncates to 0, 0, 0: x is dropped
    const double along_z[3] = {0.3, -0.7, -2.5};
    // The ring field receives the index of the ring that put the point outside (0 for the
    // exterior, 1 for the hole), and stays -1 when the point is inside.
    struct Case {
        const char *what;
        const Polygon &polygon;
        GeometryPoint point;
        const double *normal;
        int32_t inside;
        int32_t ring;  // -1: not written
    } cases[] = {
        {"inside the exterior, outside the hole", holed, P(3, 3, 0), nullptr, 1, -1},
        {"inside the hole", holed, P(1.5, 1.5, 0), nullptr, 0, 1},
        {"outside the exterior", holed, P(5, 5, 0), nullptr, 0, 0},
        {"given normal along z", holed, P(3, 3, 0), along_z, 1, -1},
        {"upright polygon, own normal", upright, P(1, 2, 2), nullptr, 1, -1},
        {"upright polygon, normal (0.9, 0.5, 0.2) drops x", upright, P(1, 2, 2), odd, 1, -1},
        {"flat polygon, normal (0.9, 0.5, 0.2) drops x", holed, P(3, 3, 0), odd, 0, 0},
        {"a hole without points is passed", empty_hole, P(3, 3, 0), nullptr, 1, -1},
        {"an exterior of one point has no edges", one_point_exterior, P(2, 2, 0), nullptr, 0, 0},
        {"no rings: contains the point", no_rings, P(9, 9, 9), nullptr, 1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Preset to -1, so rows expecting -1 show that the ring was not written.
        int32_t ring = -1;
        EXPECT_EQ(adu_geom_point_inside_3dpolygon(&c.point, &c.polygon.record, c.normal, &ring),
                  c.inside);
        EXPECT_EQ(ring, c.ring);
    }
}

TEST_F(Geometry3d, LineAgainstPolygon)
{
    Polygon plain({square(4)});
    Polygon holed({square(4), square(1, 0, 1)});
    // far_box has corners at z 5 and 6, above the polygon at z 0, while own_box covers the
    // polygon. Only content is set on the envelope records.
    GeometryPoint far_box[2] = {P(0, 0, 5), P(4, 4, 6)};
    PointList far_list{2, far_box};
    GeometryRecord far_envelope{};
    far_envelope.content = &far_list;
    GeometryPoint own_box[2] = {P(0, 0, 0), P(4, 4, 0)};
    PointList own_list{2, own_box};
    GeometryRecord own_envelope{};
    own_envelope.content = &own_list;
    // Row: label, polygon, line points, optional envelope, and whether they meet. A line lying in
    // the plane, one through the hole, and one with a single point all count as not meeting.
    struct Case {
        const char *what;
        const Polygon &polygon;
        Points line;
        const GeometryRecord *envelope;
        int32_t meets;
    } cases[] = {
        {"through the polygon", plain, {P(2, 2, -1), P(2, 2, 1)}, nullptr, 1},
        {"second segment through it", plain, {P(9, 9, 9), P(2, 2, 1), P(2, 2, -1)}, nullptr, 1},
        {"through it, inside its envelope", plain, {P(2, 2, -1), P(2, 2, 1)}, &own_envelope, 1},
        {"skipped by an envelope it misses", plain, {P(2, 2, -1), P(2, 2, 1)}, &far_envelope, 0},
        {"lying in the plane", plain, {P(-1, 2, 0), P(5, 2, 0)}, nullptr, 0},
        {"above, not reaching the plane", plain, {P(2, 2, 1), P(2, 2, 3)}, nullptr, 0},
        {"through the plane outside the polygon", plain, {P(6, 6, -1), P(6, 6, 1)}, nullptr, 0},
        {"through the hole", holed, {P(1.5, 1.5, -1), P(1.5, 1.5, 1)}, nullptr, 0},
        {"one point", plain, {P(2, 2, 0)}, nullptr, 0},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        PointList line{static_cast<uint32_t>(c.line.size()), c.line.data()};
        // First call: the routine finds the plane itself from null normal and centroid. Second
        // call: the exterior ring's own values are passed in, and both must agree.
        EXPECT_EQ(adu_geom_line_3dpolygon_intersect(&line, &c.polygon.record, c.envelope, nullptr,
                                                    nullptr),
                  c.meets);
        double normal[3], centroid[3];
        // The return value is not checked. lists[0] exists because every polygon in these rows has
        // a ring.
        adu_geom_3dpolygon_normal(&c.polygon.lists[0], normal, centroid);
        EXPECT_EQ(adu_geom_line_3dpolygon_intersect(&line, &c.polygon.record, c.envelope, normal,
                                                    centroid),
                  c.meets);
    }
}

TEST_F(Geometry3d, PointToPolygon)
{
    Polygon plain({square(4)});
    Polygon no_rings({});
    // Row: label, polygon, point and distance. Above and below, the distance is |z| to the plane z
    // = 0 (3 and 2.5) when the point lies over the square.
    struct Case {
        const char *what;
        const Polygon &polygon;
        GeometryPoint point;
        double distance;
    } cases[] = {
        {"above", plain, P(2, 2, 3), 3.0},
        {"below", plain, P(1, 3, -2.5), 2.5},
        {"in the polygon", plain, P(2, 2, 0), 0.0},
        // Beside the polygon: the distance to its exterior ring, through the
        // point-to-segment distance (0.0 here).
        {"beside", plain, P(6, 2, 5), 0.0},
        {"no rings", no_rings, P(6, 2, 5), 0.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Wrapped per case so record.content points at this row's point.
        Point point(c.point);
        EXPECT_DOUBLE_EQ(adu_geom_point_3dpolygon_distance(&cb_, &point.record, &c.polygon.record,
                                                           nullptr, nullptr),
                         c.distance);
    }
}

TEST_F(Geometry3d, DistanceBetweenGeometries)
{
    Polygon plain({square(4)});
    Polygon lifted({square(4, 3)});
    Point above(P(2, 2, 3));
    Point far_above(P(2, 2, 8));
    Point beside(P(9, 9, 9));
    Line through({P(2, 2, -1), P(2, 2, 1)});
    // The copies of the records still point at far_above.p and above.p. Type 0 with two parts is a
    // collection, whose distance is the smaller over its parts: 8 and 3 give 3.
    GeometryRecord two_points[2] = {far_above.record, above.record};
    GeometryRecord points{};
    points.type = 0;
    points.part_count = 2;
    points.content = two_points;
    GeometryRecord other{};
    // Type 1004 with no content is an unknown pairing: distance 0 and no error code.
    other.type = 1004;
    struct Case {
        const char *what;
        const GeometryRecord *a;
        const GeometryRecord *b;
        double distance;
    } cases[] = {
        {"point above a polygon", &above.record, &plain.record, 3.0},
        {"polygon and a point above it", &plain.record, &above.record, 3.0},
        {"line through a polygon", &through.record, &plain.record, 0.0},
        {"polygon and a line through it", &plain.record, &through.record, 0.0},
        {"collection of points above a polygon", &points, &plain.record, 3.0},
        {"collection against itself", &points, &points, 0.0},
        {"point and point (0.0 here)", &beside.record, &above.record, 0.0},
        {"unknown pairing", &other, &plain.record, 0.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // err_code is reset so each row shows that it sets no error.
        cb_.err_block.err_code = 0;
        EXPECT_DOUBLE_EQ(adu_geom_3ddistance_calc(&cb_, c.a, c.b), c.distance);
        EXPECT_EQ(cb_.err_block.err_code, 0);
    }
    // Two polygons: the envelopes cannot be had, so the overlap tests are
    // skipped, the distances decide (0.0 through the point distances), and
    // the envelope's failure stays recorded.
    cb_.err_block.err_code = 0;
    EXPECT_DOUBLE_EQ(adu_geom_3ddistance_calc(&cb_, &plain.record, &lifted.record), 0.0);
    EXPECT_EQ(cb_.err_block.err_code, E_ADF5606_SPATIAL_NOT_SUPPORTED);
}

// Collections nested depth levels deep, each holding the next level and a
// point 9 above the polygon; the innermost holds a point 1 above it.
struct Nested {
    // levels[i] is a two-part collection over parts[2i] and parts[2i + 1]. parts is sized before
    // any address is taken, so the pointers stay valid.
    std::vector<GeometryRecord> levels;
    std::vector<GeometryRecord> parts;  // two per level
    GeometryPoint near_point = P(2, 2, 1), far_point = P(2, 2, 9);
    explicit Nested(int depth) : levels(static_cast<size_t>(depth)), parts(2 * levels.size())
    {
        for (size_t i = 0; i < levels.size(); ++i) {
            GeometryRecord &inner = parts[2 * i];
            GeometryRecord &far = parts[2 * i + 1];
            // The far part is a point 9 above the square's centre (2, 2).
            far = GeometryRecord{ADU_GEOM_POINT_Z, 1, 0, 0, &far_point};
            // The inner part is a collection over the next level's parts or, at the innermost
            // level, the near point 1 above.
            if (i + 1 < levels.size())
                inner = GeometryRecord{0, 2, 0, 0, &parts[2 * (i + 1)]};
            else
                inner = GeometryRecord{ADU_GEOM_POINT_Z, 1, 0, 0, &near_point};
            levels[i] = GeometryRecord{0, 2, 0, 0, &parts[2 * i]};
        }
    }
};

TEST_F(Geometry3d, NestedCollectionsAreFollowedToABoundedDepth)
{
    Polygon plain({square(4)});
    struct Case {
        int depth;
        double distance;
    } cases[] = {{1, 1.0}, {10, 1.0}, {ADU_GEOM_MAX_DEPTH - 1, 1.0}, {40, 9.0}, {5000, 9.0}};
    for (const Case &c : cases) {
        Nested n(c.depth);
        EXPECT_DOUBLE_EQ(adu_geom_3ddistance_calc(&cb_, &n.levels[0], &plain.record), c.distance)
            << c.depth;
    }
}

}  // namespace
