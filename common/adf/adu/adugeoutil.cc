// Geometry helpers: the internal routines with fixed answers, the message
// callbacks for a geometry library, and the three-dimensional distances and
// tests between points, line strings and polygons held in GeometryRecords.
//
// Degenerate input is handled soundly: a ring of fewer than two points has
// no edges (its normal and centroid are zero and the point-in-polygon test
// finds no crossing in it), a polygon without rings contains every point,
// and collections nested deeper than ADU_GEOM_MAX_DEPTH count as a distance
// not found instead of exhausting the stack.
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "aduspatial.h"
#include "tr.h"

// ---- Fixed answers --------------------------------------------------------

extern "C" int32_t adu_init_geo(void) { return STATUS_OK; }

extern "C" int32_t adu_create_envelope(const GeometryRecord *, GeometryRecord *) { return 0; }

extern "C" int32_t adu_create_envelope_3D(const GeometryRecord *, GeometryRecord *) { return 0; }

extern "C" int32_t adu_point_equals(const GeometryPoint *, const GeometryPoint *) { return 0; }

extern "C" int32_t adu_get_dim_bits(int32_t) { return 0; }

extern "C" int32_t adu_get_multi_type(int32_t) { return 0; }

extern "C" double adu_calculate_distance(const GeometryPoint *, const GeometryPoint *, int32_t)
{
    return 0.0;
}

extern "C" double adu_calculate_segment_distance(const GeometryPoint *, const GeometryPoint *,
                                                 const GeometryPoint *, int32_t)
{
    return 0.0;
}

extern "C" void adu_calc_cstr_center(const GeometryPoint *, const GeometryPoint *,
                                     const GeometryPoint *, GeometryPoint *)
{}

// ---- Message callbacks ----------------------------------------------------

namespace {

// Formats the message into buffer (256 bytes): at most 254 characters and
// the terminator, or the text of the failure.
void geos_message(char *buffer, const char *failed, const char *format, va_list ap)
{
    // vsnprintf is given 255 rather than the buffer's 256, so a message is cut to 254 characters
    // plus the terminator. A negative return, which signals a formatting failure, puts the fixed
    // failure text in its place.
    if (std::vsnprintf(buffer, 255, format, ap) < 0) std::snprintf(buffer, 256, "%s", failed);
}

}  // namespace

// Formats its arguments through geos_message and writes the text to the trace output with a notice
// prefix; the argument list is closed before the trace call because it is no longer needed.
extern "C" void geos_Notice(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    char buffer[256];
    geos_message(buffer, "vsnprintf() failed in geos_Notice()", format, ap);
    va_end(ap);
    TRdisplay("GEOS notice: %s\n", buffer);
}

// Works like geos_Notice, but with an error prefix and its own failure text.
extern "C" void geos_Error(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    char buffer[256];
    geos_message(buffer, "vsnprintf() failed in geos_Error()", format, ap);
    va_end(ap);
    TRdisplay("GEOS error: %s\n", buffer);
}

// ---- Three-dimensional distances and tests --------------------------------

namespace {

// Three-component vector for the computations below. vec keeps only x, y and z of a point, so any
// further field of a GeometryPoint is ignored here.
struct Vec {
    double x, y, z;
};

Vec vec(const GeometryPoint &p) { return {p.x, p.y, p.z}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator*(double s, Vec a) { return {s * a.x, s * a.y, s * a.z}; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec cross(Vec a, Vec b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double length(Vec a) { return std::sqrt(dot(a, a)); }
Vec load(const double *v) { return {v[0], v[1], v[2]}; }

bool within01(double v) { return v >= 0.0 && v <= 1.0; }

// The point comes first, then the segment's two ends, in the order adu_calculate_segment_distance
// takes them.
double point_segment(const GeometryPoint &p, const GeometryPoint &a, const GeometryPoint &b)
{
    return adu_calculate_segment_distance(&p, &a, &b, 1);
}

const RingList *rings_of(const GeometryRecord *polygon)
{
    return polygon != nullptr ? static_cast<const RingList *>(polygon->content) : nullptr;
}

// Gives zero both for a polygon without a RingList and for one whose ring array is null, so loops
// bounded by ring_count never touch a missing array.
uint32_t ring_count(const GeometryRecord *polygon)
{
    const RingList *r = rings_of(polygon);
    return r != nullptr && r->rings != nullptr ? r->count : 0;
}

// Has no checks: callers must keep i below ring_count, which also guarantees that the RingList and
// its ring array exist.
const PointList *ring(const GeometryRecord *polygon, uint32_t i)
{
    return &rings_of(polygon)->rings[i];
}

// Normal and centroid of the exterior ring; zero for a polygon without one.
void exterior_normal(const GeometryRecord *polygon, double *normal, double *centroid)
{
    // Without rings, both outputs are zeroed so that callers can still pass them on; the centroid
    // is optional and is skipped when null.
    if (ring_count(polygon) == 0) {
        for (int i = 0; i < 3; ++i) {
            normal[i] = 0.0;
            if (centroid != nullptr) centroid[i] = 0.0;
        }
        return;
    }
    // Ring 0 is taken as the exterior, so holes play no part in the normal.
    adu_geom_3dpolygon_normal(ring(polygon, 0), normal, centroid);
}

// Declared ahead because point_polygon falls back to calc for the distance to a ring, while calc
// in turn reaches point_polygon.
double calc(AdfControlBlock *cb, const GeometryRecord *a, const GeometryRecord *b, int depth);

}  // namespace

// Closest distance between segments p0–p1 and q0–q1. s and t are the parameters of the closest
// points on the two infinite lines. Example: p from (0,0,0) to (1,0,0) and q from (0.5,-1,1) to
// (0.5,1,1) give a 1, c 4, b 0 and d 4, then s 0.5 and t 0.5, so the points are (0.5,0,0) and
// (0.5,0,1) and the distance is 1.
extern "C" double adu_geom_seg_seg_3ddistance(const GeometryPoint *p0, const GeometryPoint *p1,
                                              const GeometryPoint *q0, const GeometryPoint *q1)
{
    const Vec u = vec(*p1) - vec(*p0);
    const Vec v = vec(*q1) - vec(*q0);
    const Vec w = vec(*q0) - vec(*p0);
    const double a = dot(u, u);
    const double c = dot(v, v);
    const double b = dot(u, v);
    const double d = a * c - b * b;
    // d is zero when the segments are parallel or one has zero length; the distances from p's two
    // ends to segment q then decide.
    if (d == 0.0) return std::fmin(point_segment(*p0, *q0, *q1), point_segment(*p1, *q0, *q1));
    const double uw = dot(u, w);
    const double vw = dot(v, w);
    const double s = (c * uw - b * vw) / d;
    const double t = (b * uw - a * vw) / d;
    const bool s_in = within01(s);
    const bool t_in = within01(t);
    if (s_in && t_in) return length((vec(*q0) + t * v) - (vec(*p0) + s * u));
    // When only one parameter is in range, the other segment's nearer end, chosen by the sign of
    // the out-of-range parameter, is measured against the first segment.
    if (s_in) return point_segment(t < 0.0 ? *q0 : *q1, *p0, *p1);
    if (t_in) return point_segment(s < 0.0 ? *p0 : *p1, *q0, *q1);
    // When both parameters are out of range, each segment's nearer end is measured to the other
    // segment, and the smaller distance wins.
    return std::fmin(point_segment(s <= 0.0 ? *p0 : *p1, *q0, *q1),
                     point_segment(t <= 0.0 ? *q0 : *q1, *p0, *p1));
}

// The centroid is the mean of the corners, leaving out the closing point that repeats the first.
// The normal sums, over the edges used, the cross product of each edge with the vector from its
// start to the centroid.
extern "C" int32_t adu_geom_3dpolygon_normal(const PointList *ring, double *normal,
                                             double *centroid)
{
    Vec n{0.0, 0.0, 0.0};
    Vec c{0.0, 0.0, 0.0};
    const uint32_t count = ring != nullptr && ring->points != nullptr ? ring->count : 0;
    // Fewer than two points: no edges and nothing to average.
    if (count >= 2) {
        const GeometryPoint *p = ring->points;
        const uint32_t corners = count - 1;  // the closing point is left out
        for (uint32_t i = 0; i < corners; ++i) c = c + vec(p[i]);
        c = (1.0 / corners) * c;
        auto edge = [&](uint32_t k) {
            const Vec pk = vec(p[k]);
            n = n + cross(vec(p[k + 1]) - pk, c - pk);
        };
        // Rings of up to five points use all count - 1 edges, while longer rings sample five edges
        // spaced by step. With count 11, step is 2 and the edges start at points 0, 2, 4, 6 and 8;
        // the last sampled edge always ends inside the ring.
        if (count <= 5) {
            for (uint32_t k = 0; k + 1 < count; ++k) edge(k);
        } else {
            const uint32_t step = (count - 1) / 5;
            for (uint32_t i = 0; i < 5; ++i) edge(i * step);
        }
        // The sum is scaled by one fifth however many edges went in, so the normal is not of unit
        // length. point_polygon divides by its squared length, and the axis choice in
        // adu_geom_point_inside_3dpolygon works on whole-unit magnitudes of it.
        n = (1.0 / 5.0) * n;
    }
    normal[0] = n.x;
    normal[1] = n.y;
    normal[2] = n.z;
    if (centroid != nullptr) {
        centroid[0] = c.x;
        centroid[1] = c.y;
        centroid[2] = c.z;
    }
    // Always returns 1, including for a ring of fewer than two points, whose normal and centroid
    // come back as zero.
    return 1;
}

// Returns 1 when the point lies in the exterior ring and in no hole, judged in the plane that
// drops one axis. Otherwise it returns 0 and, when ring_index is given, stores the ring that
// decided: 0 for a point outside the exterior, or the hole's index for a point inside a hole.
extern "C" int32_t adu_geom_point_inside_3dpolygon(const GeometryPoint *point,
                                                   const GeometryRecord *polygon,
                                                   const double *normal, int32_t *ring_index)
{
    const uint32_t rings = ring_count(polygon);
    if (rings == 0) return 1;
    double own[3];
    if (normal == nullptr) {
        adu_geom_3dpolygon_normal(ring(polygon, 0), own, nullptr);
        normal = own;
    }
    // Drop the axis the normal points along most (on whole units).
    const double ax = std::fabs(std::trunc(normal[0]));
    const double ay = std::fabs(std::trunc(normal[1]));
    const double az = std::fabs(std::trunc(normal[2]));
    // Ties favour x over y, and x or y over z. Because components are truncated first, a normal
    // such as (0.4, 0.3, 0.9) truncates to all zeros and drops x.
    int drop = ax >= ay ? 0 : 1;
    if (az > (drop == 0 ? ax : ay)) drop = 2;
    auto plane = [drop](const GeometryPoint &p, double &h, double &k) {
        switch (drop) {
            case 0: h = p.y, k = p.z; break;
            case 1: h = p.x, k = p.z; break;
            default: h = p.x, k = p.y; break;
        }
    };
    double ph, pk;
    plane(*point, ph, pk);
    // Each ring gets a signed crossing count along k. An edge rising past the point's k with e
    // positive adds one, and a falling edge with e negative subtracts one. The half-open test ka
    // <= pk < kb counts a vertex shared by two edges only once.
    for (uint32_t i = 0; i < rings; ++i) {
        const PointList *r = ring(polygon, i);
        int64_t winding = 0;
        if (r->points != nullptr && r->count >= 2) {
            for (uint32_t j = 1; j < r->count; ++j) {
                double ha, ka, hb, kb;
                plane(r->points[j - 1], ha, ka);
                plane(r->points[j], hb, kb);
                // Edges that are level in k cannot cross the line k = pk, so they are skipped.
                if (ka == kb) continue;
                const double e = (pk - ka) * (hb - ha) - (kb - ka) * (ph - ha);
                if (ka <= pk && pk < kb && e > 0.0) ++winding;
                if (kb <= pk && pk < ka && e < 0.0) --winding;
            }
        }
        // A zero count on the exterior means the point is outside, and a nonzero count on a hole
        // means it is inside that hole. Either case settles the answer at once, so later rings are
        // not examined.
        if ((i == 0 && winding == 0) || (i > 0 && winding != 0)) {
            if (ring_index != nullptr) *ring_index = static_cast<int32_t>(i);
            return 0;
        }
    }
    return 1;
}

extern "C" int32_t adu_geom_line_3dpolygon_intersect(const PointList *line,
                                                     const GeometryRecord *polygon,
                                                     const GeometryRecord *envelope,
                                                     const double *normal, const double *centroid)
{
    double own_normal[3], own_centroid[3];
    // The plane is n·x = d, with d taken at the centroid. The normal and centroid are computed
    // from the exterior ring only when the caller leaves one of them out.
    if (normal == nullptr || centroid == nullptr) {
        exterior_normal(polygon, own_normal, own_centroid);
        if (normal == nullptr) normal = own_normal;
        if (centroid == nullptr) centroid = own_centroid;
    }
    const Vec n = load(normal);
    const double d = dot(n, load(centroid));
    if (line == nullptr || line->points == nullptr || line->count < 2) return 0;
    const PointList *box =
        envelope != nullptr ? static_cast<const PointList *>(envelope->content) : nullptr;
    // An envelope is used only if it has at least two corners; points[0] is read as the low corner
    // and points[1] as the high one.
    if (box != nullptr && (box->points == nullptr || box->count < 2)) box = nullptr;
    for (uint32_t j = 1; j < line->count; ++j) {
        const GeometryPoint &a = line->points[j - 1];
        const GeometryPoint &b = line->points[j];
        if (box != nullptr) {
            const GeometryPoint &lo = box->points[0];
            const GeometryPoint &hi = box->points[1];
            // A segment with both ends beyond the same face of the box is skipped without the
            // plane test.
            if ((a.x < lo.x && b.x < lo.x) || (a.x > hi.x && b.x > hi.x) ||
                (a.y < lo.y && b.y < lo.y) || (a.y > hi.y && b.y > hi.y) ||
                (a.z < lo.z && b.z < lo.z) || (a.z > hi.z && b.z > hi.z))
                continue;
        }
        const Vec pa = vec(a);
        const Vec dir = vec(b) - pa;
        const double g = dot(dir, n);
        // A segment parallel to the plane is skipped, even one lying in it.
        if (g == 0.0) continue;
        // t places the crossing along the segment. For a from (0,0,-1) to b (0,0,1) against normal
        // (0,0,1) with d 0, g is 2 and t is 0.5, so the hit is (0,0,0). A t outside [0, 1] means
        // the plane is met beyond the segment's ends.
        const double t = (d - dot(n, pa)) / g;
        if (t > 1.0 || t < 0.0) continue;
        const Vec hit = pa + t * dir;
        const GeometryPoint p{hit.x, hit.y, hit.z, 0.0};
        int32_t ring_index = 0;
        // The hit point is tested with the same normal, so the axis choice matches the plane used
        // here.
        if (adu_geom_point_inside_3dpolygon(&p, polygon, normal, &ring_index) == 1) return 1;
    }
    return 0;
}

namespace {

// When the point, seen in the plane that drops one axis, falls inside the polygon, the answer is
// its distance to the polygon's plane. Otherwise the answer is the distance to the ring that ruled
// it out, measured as a line string.
double point_polygon(AdfControlBlock *cb, const GeometryRecord *point,
                     const GeometryRecord *polygon, const double *normal, const double *centroid,
                     int depth)
{
    double own_normal[3], own_centroid[3];
    if (normal == nullptr || centroid == nullptr) {
        exterior_normal(polygon, own_normal, own_centroid);
        if (normal == nullptr) normal = own_normal;
        if (centroid == nullptr) centroid = own_centroid;
    }
    const GeometryPoint *p = static_cast<const GeometryPoint *>(point->content);
    if (p == nullptr) return ADU_GEOM_NO_DISTANCE;
    const Vec n = load(normal);
    const double nn = dot(n, n);
    // t moves p along n onto the plane, so |t·n| is the perpendicular distance. A zero normal, as
    // for a polygon without rings, gives t 0 and a distance of 0.
    const double t = nn != 0.0 ? (dot(n, load(centroid)) - dot(n, vec(*p))) / nn : 0.0;
    int32_t ring_index = 0;
    if (adu_geom_point_inside_3dpolygon(p, polygon, normal, &ring_index) == 1) return length(t * n);
    GeometryRecord line{};
    line.type = ADU_GEOM_LINESTRING_Z;
    line.part_count = 1;
    // The ring is wrapped as a one-part line string on the stack and passed to calc one level
    // deeper, so the depth limit also bounds this path.
    line.content = const_cast<PointList *>(ring(polygon, static_cast<uint32_t>(ring_index)));
    return calc(cb, point, &line, depth + 1);
}

// A line string whose content or point array is missing yields null, which the distance helpers
// turn into ADU_GEOM_NO_DISTANCE.
const PointList *line_of(const GeometryRecord *g)
{
    const PointList *l = static_cast<const PointList *>(g->content);
    return l != nullptr && l->points != nullptr ? l : nullptr;
}

// Takes the minimum over the segments of line; a zero distance ends the search, since no distance
// is smaller. A line of one point has no segment and keeps ADU_GEOM_NO_DISTANCE.
double point_line(const GeometryPoint *p, const PointList *line)
{
    double best = ADU_GEOM_NO_DISTANCE;
    if (p == nullptr || line == nullptr) return best;
    for (uint32_t j = 1; j < line->count; ++j) {
        const double d = point_segment(*p, line->points[j - 1], line->points[j]);
        if (d == 0.0) return 0.0;
        best = std::fmin(best, d);
    }
    return best;
}

// Compares every segment of a with every segment of b, so the work grows with the product of their
// segment counts.
double line_line(const PointList *a, const PointList *b)
{
    double best = ADU_GEOM_NO_DISTANCE;
    if (a == nullptr || b == nullptr) return best;
    for (uint32_t i = 1; i < a->count; ++i)
        for (uint32_t j = 1; j < b->count; ++j)
            best = std::fmin(best, adu_geom_seg_seg_3ddistance(&a->points[i - 1], &a->points[i],
                                                               &b->points[j - 1], &b->points[j]));
    return best;
}

// The segment distances between a line and every ring of a polygon.
double line_rings(const PointList *line, const GeometryRecord *polygon)
{
    double best = ADU_GEOM_NO_DISTANCE;
    for (uint32_t r = 0; r < ring_count(polygon); ++r) {
        const PointList *pr = ring(polygon, r);
        if (pr->points != nullptr) best = std::fmin(best, line_line(line, pr));
    }
    return best;
}

// The distances from every point of a line to a polygon, its exterior
// normal and centroid computed once.
double points_polygon(AdfControlBlock *cb, const PointList *line, const GeometryRecord *polygon,
                      int depth)
{
    double best = ADU_GEOM_NO_DISTANCE;
    if (line == nullptr) return best;
    double normal[3], centroid[3];
    exterior_normal(polygon, normal, centroid);
    for (uint32_t i = 0; i < line->count; ++i) {
        // Each vertex is wrapped in a temporary one-part point record that lives only for its own
        // call.
        GeometryRecord point{};
        point.type = ADU_GEOM_POINT_Z;
        point.part_count = 1;
        point.content = &line->points[i];
        best = std::fmin(best, point_polygon(cb, &point, polygon, normal, centroid, depth));
    }
    return best;
}

// Returns zero as soon as the line crosses the polygon inside it. Otherwise the answer is the
// smaller of the edge-to-edge distances and the distances from the line's vertices to the polygon,
// which covers a vertex lying over the polygon's face.
double line_polygon(AdfControlBlock *cb, const PointList *line, const GeometryRecord *polygon,
                    int depth)
{
    if (line == nullptr) return ADU_GEOM_NO_DISTANCE;
    if (adu_geom_line_3dpolygon_intersect(line, polygon, nullptr, nullptr, nullptr) == 1)
        return 0.0;
    return std::fmin(line_rings(line, polygon), points_polygon(cb, line, polygon, depth));
}

// Tests closed boxes on all three axes, so boxes that only touch count as overlapping. Both lists
// must hold at least two points, low corner first.
bool overlap(const PointList *a, const PointList *b)
{
    const GeometryPoint &alo = a->points[0], &ahi = a->points[1];
    const GeometryPoint &blo = b->points[0], &bhi = b->points[1];
    return alo.x <= bhi.x && blo.x <= ahi.x && alo.y <= bhi.y && blo.y <= ahi.y && alo.z <= bhi.z &&
           blo.z <= ahi.z;
}

double polygon_polygon(AdfControlBlock *cb, const GeometryRecord *a, const GeometryRecord *b,
                       int depth)
{
    // Envelopes: when either cannot be obtained, the overlap tests are
    // skipped and the distances below decide alone.
    GeometryPoint corners_a[2]{}, corners_b[2]{};
    // Each envelope gets a two-corner list on the stack for adu_calculate_envelope to fill;
    // content is read back afterwards rather than assumed to still be box_a or box_b.
    PointList box_a{2, corners_a}, box_b{2, corners_b};
    GeometryRecord env_a{}, env_b{};
    env_a.content = &box_a;
    env_b.content = &box_b;
    const bool have_envelopes = adu_calculate_envelope(cb, a, &env_a) == STATUS_OK &&
                                adu_calculate_envelope(cb, b, &env_b) == STATUS_OK;
    if (have_envelopes) {
        const PointList *ea = static_cast<const PointList *>(env_a.content);
        const PointList *eb = static_cast<const PointList *>(env_b.content);
        // The crossing tests run only when both envelopes are usable and overlap. Each ring of one
        // polygon is tested against the other's plane and interior, using that envelope as a
        // filter, and any crossing gives 0.
        if (ea != nullptr && eb != nullptr && ea->points != nullptr && eb->points != nullptr &&
            ea->count >= 2 && eb->count >= 2 && overlap(ea, eb)) {
            double normal_a[3], centroid_a[3], normal_b[3], centroid_b[3];
            exterior_normal(a, normal_a, centroid_a);
            exterior_normal(b, normal_b, centroid_b);
            for (uint32_t r = 0; r < ring_count(a); ++r)
                if (adu_geom_line_3dpolygon_intersect(ring(a, r), b, &env_b, normal_b,
                                                      centroid_b) == 1)
                    return 0.0;
            for (uint32_t r = 0; r < ring_count(b); ++r)
                if (adu_geom_line_3dpolygon_intersect(ring(b, r), a, &env_a, normal_a,
                                                      centroid_a) == 1)
                    return 0.0;
        }
    }
    // Without a crossing, the distance is the smallest of the ring-to-ring edge distances and the
    // distances from every vertex of each polygon to the other.
    double best = ADU_GEOM_NO_DISTANCE;
    for (uint32_t r = 0; r < ring_count(a); ++r) {
        const PointList *ra = ring(a, r);
        if (ra->points == nullptr) continue;
        best = std::fmin(best, line_rings(ra, b));
    }
    for (uint32_t r = 0; r < ring_count(a); ++r)
        if (ring(a, r)->points != nullptr)
            best = std::fmin(best, points_polygon(cb, ring(a, r), b, depth));
    for (uint32_t r = 0; r < ring_count(b); ++r)
        if (ring(b, r)->points != nullptr)
            best = std::fmin(best, points_polygon(cb, ring(b, r), a, depth));
    return best;
}

// Dispatches on the pair of geometry types once collections are expanded. depth grows by one for
// each collection level and for each ring fallback in point_polygon.
double calc(AdfControlBlock *cb, const GeometryRecord *a, const GeometryRecord *b, int depth)
{
    if (a == nullptr || b == nullptr || depth > ADU_GEOM_MAX_DEPTH) return ADU_GEOM_NO_DISTANCE;
    // A record with more than one part holds an array of part records in content. A collection
    // against a single geometry pairs each part with it, and two collections pair every part with
    // every part; a one-part record is handled by its own type.
    const bool a_many = a->part_count > 1;
    const bool b_many = b->part_count > 1;
    if (a_many || b_many) {
        double best = ADU_GEOM_NO_DISTANCE;
        const GeometryRecord *pa = static_cast<const GeometryRecord *>(a->content);
        const GeometryRecord *pb = static_cast<const GeometryRecord *>(b->content);
        if ((a_many && pa == nullptr) || (b_many && pb == nullptr)) return best;
        const uint32_t na = a_many ? a->part_count : 1;
        const uint32_t nb = b_many ? b->part_count : 1;
        for (uint32_t i = 0; i < na; ++i)
            for (uint32_t j = 0; j < nb; ++j)
                best =
                    std::fmin(best, calc(cb, a_many ? &pa[i] : a, b_many ? &pb[j] : b, depth + 1));
        return best;
    }
    const uint32_t ta = a->type;
    const uint32_t tb = b->type;
    if (ta == ADU_GEOM_POINT_Z && tb == ADU_GEOM_POINT_Z) {
        const GeometryPoint *pa = static_cast<const GeometryPoint *>(a->content);
        const GeometryPoint *pb = static_cast<const GeometryPoint *>(b->content);
        if (pa == nullptr || pb == nullptr) return ADU_GEOM_NO_DISTANCE;
        return adu_calculate_distance(pa, pb, 1);
    }
    // Mixed pairs are handled in both orders by swapping the arguments, so each helper serves one
    // order only.
    if (ta == ADU_GEOM_POINT_Z && tb == ADU_GEOM_LINESTRING_Z)
        return point_line(static_cast<const GeometryPoint *>(a->content), line_of(b));
    if (ta == ADU_GEOM_LINESTRING_Z && tb == ADU_GEOM_POINT_Z)
        return point_line(static_cast<const GeometryPoint *>(b->content), line_of(a));
    if (ta == ADU_GEOM_POINT_Z && tb == ADU_GEOM_POLYGON_Z)
        return point_polygon(cb, a, b, nullptr, nullptr, depth);
    if (ta == ADU_GEOM_POLYGON_Z && tb == ADU_GEOM_POINT_Z)
        return point_polygon(cb, b, a, nullptr, nullptr, depth);
    if (ta == ADU_GEOM_LINESTRING_Z && tb == ADU_GEOM_LINESTRING_Z)
        return line_line(line_of(a), line_of(b));
    if (ta == ADU_GEOM_LINESTRING_Z && tb == ADU_GEOM_POLYGON_Z)
        return line_polygon(cb, line_of(a), b, depth);
    if (ta == ADU_GEOM_POLYGON_Z && tb == ADU_GEOM_LINESTRING_Z)
        return line_polygon(cb, line_of(b), a, depth);
    if (ta == ADU_GEOM_POLYGON_Z && tb == ADU_GEOM_POLYGON_Z)
        return polygon_polygon(cb, a, b, depth);
    // Any other pair of types yields 0.0.
    return 0.0;
}

}  // namespace

// Starts at depth 0 and lets point_polygon compute the normal and centroid for whichever one the
// caller leaves null.
extern "C" double adu_geom_point_3dpolygon_distance(AdfControlBlock *cb,
                                                    const GeometryRecord *point,
                                                    const GeometryRecord *polygon,
                                                    const double *normal, const double *centroid)
{
    if (point == nullptr || polygon == nullptr) return ADU_GEOM_NO_DISTANCE;
    return point_polygon(cb, point, polygon, normal, centroid, 0);
}

// Entry point for the distance between any two geometry records; null records give
// ADU_GEOM_NO_DISTANCE through calc.
extern "C" double adu_geom_3ddistance_calc(AdfControlBlock *cb, const GeometryRecord *a,
                                           const GeometryRecord *b)
{
    return calc(cb, a, b, 0);
}
