/*
 * Builds a triangle mesh from a flat list of coordinates, all of it inside the constructor.
 * Triangulate picks three seed points, sorts the rest by distance from their circumcentre and adds
 * them one at a time: HashKey finds a hull vertex in about the right direction, Visible finds the
 * hull edges facing the point, AddTriangle fills in behind them and Legalize flips edges. The
 * triangles and half-edges are parallel arrays in which entries 3t to 3t+2 belong to triangle t.
 * The hull is a ring of point indices held in m_hullNext and m_hullPrev, with m_hullTri giving the
 * half-edge that leaves each vertex along the hull. The loops that search or walk the hull draw on
 * one shared step budget, and the result is emptied if it runs out.
 */
#include "appengine/modelactions/delaunay_triangulation.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Orlo::AppEngine::ModelActions {

namespace {

constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
// Doubles as the "no usable value" mark: a seed candidate with this radius never wins the search.
constexpr double kLargest = std::numeric_limits<double>::max();
// Beyond this ratio of squared lengths to an orientation determinant, the sign is noise.
constexpr double kOrientLimit = 1e14;

double SquaredDistance(double ax, double ay, double bx, double by)
{
    const double dx = ax - bx;
    const double dy = ay - by;
    return dx * dx + dy * dy;
}

// The circumcentre of (a, b, c) relative to a; false when two points coincide or all three
// lie on a line.
bool CircumcentreOffset(double ax, double ay, double bx, double by, double cx, double cy, double& x,
                        double& y)
{
    // Working relative to a keeps the products small when the points lie far from the origin. For
    // a (0,0), b (2,0), c (0,2): bl and cl are 4, det is 4, and the offset comes out as (1,1).
    const double dx = bx - ax;
    const double dy = by - ay;
    const double ex = cx - ax;
    const double ey = cy - ay;
    const double bl = dx * dx + dy * dy;
    const double cl = ex * ex + ey * ey;
    const double det = dx * ey - dy * ex;
    if (bl == 0.0 || cl == 0.0 || det == 0.0)
        return false;
    x = (ey * bl - dy * cl) / (2.0 * det);
    y = (dx * cl - ex * bl) / (2.0 * det);
    return true;
}

double SquaredCircumradius(double ax, double ay, double bx, double by, double cx, double cy)
{
    double x = 0.0, y = 0.0;
    if (!CircumcentreOffset(ax, ay, bx, by, cx, cy, x, y))
        return kLargest;
    const double r = x * x + y * y;
    // An overflowing or NaN radius counts as no circle, just like three points on a line.
    return std::isfinite(r) ? r : kLargest;
}

} // namespace

CDelaunayTriangulation::CDelaunayTriangulation(const std::vector<double>& coords) : m_coords(coords)
{
    Triangulate();
    // The caller keeps only the result.
    m_hullPrev = {};
    m_hullNext = {};
    m_hullTri = {};
    m_hash = {};
    m_edgeStack = {};
}

size_t CDelaunayTriangulation::HashKey(double x, double y) const
{
    const double dx = x - m_centerX;
    const double dy = y - m_centerY;
    const double sum = std::fabs(dx) + std::fabs(dy);
    // A point on the centre itself has no angle.
    if (!(sum > 0.0) || !std::isfinite(sum))
        return 0;
    const double p = dx / sum;
    const double angle = (dy > 0.0 ? 3.0 - p : 1.0 + p) / 4.0;
    const double key = std::floor(angle * double(m_hashSize));
    if (!(key >= 0.0))
        return 0;
    // The angle can round up to exactly 1, which makes key equal m_hashSize; the modulo wraps that
    // to slot 0.
    return size_t(std::min(key, double(m_hashSize))) % m_hashSize;
}

// Edge (q, r) of the hull is visible from p.
bool CDelaunayTriangulation::Visible(uint64_t p, uint64_t q, uint64_t r) const
{
    const double px = X(p), py = Y(p);
    // Twice the signed area of (p, q, r), positive when they turn counterclockwise with y up. The
    // hull ring runs clockwise, so a point inside gets a negative value for each edge. For p
    // (0,0), q (1,0), r (0,1), g is 1 and the edge is visible.
    const double g = (Y(r) - py) * (X(q) - px) - (X(r) - px) * (Y(q) - py);
    if (g == 0.0)
        return false;
    const double l = SquaredDistance(X(r), Y(r), px, py) + SquaredDistance(X(q), Y(q), px, py);
    return std::fabs(l / g) <= kOrientLimit && g > 0.0;
}

// p1 lies inside the circumcircle of (p0, pr, pl).
bool CDelaunayTriangulation::InCircle(uint64_t p0, uint64_t pr, uint64_t pl, uint64_t p1) const
{
    const double px = X(p1), py = Y(p1);
    const double ax = X(p0) - px, ay = Y(p0) - py;
    const double bx = X(pr) - px, by = Y(pr) - py;
    const double cx = X(pl) - px, cy = Y(pl) - py;
    const double a2 = ax * ax + ay * ay;
    const double b2 = bx * bx + by * by;
    const double c2 = cx * cx + cy * cy;
    // The sign holds only for triangles stored clockwise with y up, as the seed is. The comparison
    // is strict, so four points on one circle, such as a square's corners, are not flipped back
    // and forth.
    return ax * (by * c2 - b2 * cy) - ay * (bx * c2 - b2 * cx) + a2 * (bx * cy - by * cx) < 0.0;
}

void CDelaunayTriangulation::Link(uint64_t a, uint64_t b)
{
    // With b as kInvalid only a's side is written, which marks a as a hull edge.
    m_halfEdges[a] = b;
    if (b != kInvalid)
        m_halfEdges[b] = a;
}

uint64_t CDelaunayTriangulation::AddTriangle(uint64_t i0, uint64_t i1, uint64_t i2, uint64_t a, uint64_t b,
                                             uint64_t c)
{
    // The result is also the index of the first half-edge: t runs from i0 to i1, t+1 from i1 to
    // i2, t+2 from i2 to i0. The arguments a, b and c are their twins in that order.
    const uint64_t t = m_triangles.size();
    m_triangles.insert(m_triangles.end(), {i0, i1, i2});
    m_halfEdges.insert(m_halfEdges.end(), {kInvalid, kInvalid, kInvalid});
    Link(t, a);
    Link(t + 1, b);
    Link(t + 2, c);
    return t;
}

uint64_t CDelaunayTriangulation::Legalize(uint64_t a)
{
    m_edgeStack.clear();
    uint64_t ar = 0;
    for (; m_stepsLeft > 0; --m_stepsLeft) {
        const uint64_t b = m_halfEdges[a];
        const uint64_t a0 = a - a % 3;
        // The half-edge before a in the same triangle, wrapping within its three. For a = 4, a0 is
        // 3, al is 5 and ar is 3.
        ar = a0 + (a + 2) % 3;
        if (b == kInvalid) {
            if (m_edgeStack.empty())
                break;
            a = m_edgeStack.back();
            m_edgeStack.pop_back();
            continue;
        }
        const uint64_t b0 = b - b % 3;
        const uint64_t al = a0 + (a + 1) % 3;
        const uint64_t bl = b0 + (b + 2) % 3;
        const uint64_t p0 = m_triangles[ar];
        const uint64_t pr = m_triangles[a];
        const uint64_t pl = m_triangles[al];
        const uint64_t p1 = m_triangles[bl];
        if (InCircle(p0, pr, pl, p1)) {
            // The two triangles share the edge pr-pl; rewriting one corner in each replaces it
            // with p0-p1. The three links below then reconnect the outer edges and the new shared
            // one.
            m_triangles[a] = p1;
            m_triangles[b] = p0;
            const uint64_t hbl = m_halfEdges[bl];
            // The flipped edge was on the hull on the other side: the hull entry follows it.
            if (hbl == kInvalid) {
                uint64_t e = m_hullStart;
                do {
                    if (m_hullTri[e] == bl) {
                        m_hullTri[e] = a;
                        break;
                    }
                    e = m_hullPrev[e];
                } while (e != m_hullStart && m_stepsLeft > 0 && --m_stepsLeft > 0);
            }
            Link(a, hbl);
            // Must come before ar is linked to bl, because that overwrites the old twin of ar read
            // here.
            Link(b, m_halfEdges[ar]);
            Link(ar, bl);
            // A flip exposes two outer edges to test. The loop goes on with a, and the other waits
            // on the stack.
            m_edgeStack.push_back(b0 + (b + 1) % 3);
        } else {
            if (m_edgeStack.empty())
                break;
            a = m_edgeStack.back();
            m_edgeStack.pop_back();
        }
    }
    // The half-edge before the last one tested. When called on the edge facing a newly added
    // point, this is the one leaving that point towards the old edge's start, which Triangulate
    // stores as the point's hull edge.
    return ar;
}

void CDelaunayTriangulation::Triangulate()
{
    // An odd trailing value is ignored.
    const uint64_t n = m_coords.size() / 2;
    std::vector<uint64_t> ids;
    ids.reserve(n);
    double minX = kLargest, minY = kLargest, maxX = -kLargest, maxY = -kLargest;
    for (uint64_t i = 0; i < n; ++i) {
        if (!std::isfinite(X(i)) || !std::isfinite(Y(i)))
            continue;
        ids.push_back(i);
        minX = std::min(minX, X(i));
        minY = std::min(minY, Y(i));
        maxX = std::max(maxX, X(i));
        maxY = std::max(maxY, Y(i));
    }
    if (ids.size() < 3)
        return;
    const double cx = (minX + maxX) / 2.0;
    const double cy = (minY + maxY) / 2.0;
    const double spread = SquaredDistance(minX, minY, maxX, maxY);

    uint64_t i0 = kInvalid, i1 = kInvalid, i2 = kInvalid;
    double best = kLargest;
    for (const uint64_t i : ids) {
        const double d = SquaredDistance(cx, cy, X(i), Y(i));
        // The first point is taken whatever its distance, so a seed exists even if the distances
        // overflow.
        if (i0 == kInvalid || d < best) {
            i0 = i;
            best = d;
        }
    }
    best = kLargest;
    for (const uint64_t i : ids) {
        if (i == i0)
            continue;
        const double d = SquaredDistance(X(i0), Y(i0), X(i), Y(i));
        // Copies of the first seed are passed over, since two coinciding points have no
        // circumcircle with a third.
        if (d > 0.0 && (i1 == kInvalid || d < best)) {
            i1 = i;
            best = d;
        }
    }
    if (i1 == kInvalid)
        return; // every point coincides
    best = kLargest;
    for (const uint64_t i : ids) {
        if (i == i0 || i == i1)
            continue;
        const double r = SquaredCircumradius(X(i0), Y(i0), X(i1), Y(i1), X(i), Y(i));
        if (r < best) {
            i2 = i;
            best = r;
        }
    }
    if (!(best < kLargest))
        return; // all points on one line

    {
        const double det = (X(i1) - X(i0)) * (Y(i2) - Y(i0)) - (X(i2) - X(i0)) * (Y(i1) - Y(i0));
        const double l =
            SquaredDistance(X(i1), Y(i1), X(i0), Y(i0)) + SquaredDistance(X(i2), Y(i2), X(i0), Y(i0));
        // Makes the seed clockwise with y up, which Visible and InCircle rely on. For (0,0),
        // (1,0), (0,1) det is 1, so the last two are swapped.
        if (det != 0.0 && std::fabs(l / det) <= kOrientLimit && det > 0.0)
            std::swap(i1, i2);
    }
    // The seeds span a triangle, so the centre exists.
    CircumcentreOffset(X(i0), Y(i0), X(i1), Y(i1), X(i2), Y(i2), m_centerX, m_centerY);
    m_centerX += X(i0);
    m_centerY += Y(i0);

    std::vector<double> distances(n, 0.0);
    for (const uint64_t i : ids)
        distances[i] = SquaredDistance(X(i), Y(i), m_centerX, m_centerY);
    std::sort(ids.begin(), ids.end(), [&](uint64_t a, uint64_t b) {
        // Ties fall back to the index, so the order, and with it the mesh, does not depend on the
        // sort.
        return distances[a] != distances[b] ? distances[a] < distances[b] : a < b;
    });

    // For 1000 points this is 16777216 + 256000 = 17033216 steps.
    m_stepsLeft = kBaseSteps + kStepsPerPoint * n;
    // 1000 points give 32 slots. HashKey needs this and the centre, so both are set before the
    // first insertion.
    m_hashSize = size_t(std::ceil(std::sqrt(double(n))));
    m_hash.assign(m_hashSize, kInvalid);
    m_hullPrev.assign(n, kInvalid);
    m_hullNext.assign(n, kInvalid);
    m_hullTri.assign(n, kInvalid);
    m_hullStart = i0;
    m_hullNext[i0] = m_hullPrev[i2] = i1;
    m_hullNext[i1] = m_hullPrev[i0] = i2;
    m_hullNext[i2] = m_hullPrev[i1] = i0;
    // Half-edges 0, 1 and 2 are those of the seed triangle, which must therefore be the first one
    // added.
    m_hullTri[i0] = 0;
    m_hullTri[i1] = 1;
    m_hullTri[i2] = 2;
    m_hash[HashKey(X(i0), Y(i0))] = i0;
    m_hash[HashKey(X(i1), Y(i1))] = i1;
    m_hash[HashKey(X(i2), Y(i2))] = i2;

    // The most triangles n points can form: 4 points, one inside the other three, give 3.
    const size_t maxTriangles = n >= 3 ? 2 * n - 5 : 1;
    m_triangles.reserve(3 * maxTriangles);
    m_halfEdges.reserve(3 * maxTriangles);
    AddTriangle(i0, i1, i2, kInvalid, kInvalid, kInvalid);

    auto nearSeed = [&](double x, double y) {
        for (const uint64_t s : {i0, i1, i2}) {
            if (std::fabs(x - X(s)) <= kEpsilon && std::fabs(y - Y(s)) <= kEpsilon)
                return true;
        }
        return false;
    };

    // A point this close to a hull point would only make slivers.
    auto tooClose = [&](uint64_t a, uint64_t b) {
        // Relative to the bounding box, so scale does not matter: with a diagonal of 1000, points
        // nearer than 1e-7 are too close.
        return SquaredDistance(X(a), Y(a), X(b), Y(b)) / spread < 1e-20;
    };

    double xp = 0.0, yp = 0.0;
    for (size_t k = 0; k < ids.size() && m_stepsLeft > 0; ++k) {
        const uint64_t i = ids[k];
        const double x = X(i);
        const double y = Y(i);
        if (k > 0 && std::fabs(x - xp) <= kEpsilon && std::fabs(y - yp) <= kEpsilon)
            continue;
        xp = x;
        yp = y;
        if (i == i0 || i == i1 || i == i2 || nearSeed(x, y))
            continue;

        uint64_t start = kInvalid;
        const size_t key = HashKey(x, y);
        for (size_t j = 0; j < m_hashSize && m_stepsLeft > 0; ++j, --m_stepsLeft) {
            const uint64_t candidate = m_hash[(key + j) % m_hashSize];
            // A vertex whose next is itself has left the hull. Its hash entries are not removed,
            // so they are passed over here.
            if (candidate != kInvalid && candidate != m_hullNext[candidate]) {
                start = candidate;
                break;
            }
        }
        if (start == kInvalid)
            continue;
        start = m_hullPrev[start];

        uint64_t e = start;
        bool skip = false;
        for (;; --m_stepsLeft) {
            if (tooClose(i, e) || m_stepsLeft == 0) {
                skip = true;
                break;
            }
            const uint64_t q = m_hullNext[e];
            if (Visible(i, e, q))
                break;
            e = q;
            // A full turn without a visible edge means the point cannot be attached, and it is
            // left out.
            if (e == start) {
                skip = true;
                break;
            }
        }

        // Every hull point the new triangles would join is checked before any is added.
        for (uint64_t n = m_hullNext[e]; !skip && m_stepsLeft > 0; n = m_hullNext[n], --m_stepsLeft) {
            // Tested before visibility, because the vertex at the far end of the last visible edge
            // is joined too.
            skip = tooClose(i, n);
            if (!Visible(i, n, m_hullNext[n]))
                break;
        }
        for (uint64_t p = e; !skip && e == start && m_stepsLeft > 0 && Visible(i, m_hullPrev[p], p);
             p = m_hullPrev[p], --m_stepsLeft)
            skip = tooClose(i, m_hullPrev[p]);
        if (skip)
            continue;

        // The third edge lies against the old hull edge leaving e and becomes its twin; the other
        // two are the new hull.
        uint64_t t = AddTriangle(e, i, m_hullNext[e], kInvalid, kInvalid, m_hullTri[e]);
        m_hullTri[i] = Legalize(t + 2);
        m_hullTri[e] = t;

        uint64_t next = m_hullNext[e];
        for (uint64_t q = m_hullNext[next]; Visible(i, next, q); q = m_hullNext[next]) {
            t = AddTriangle(next, i, q, m_hullTri[i], kInvalid, m_hullTri[next]);
            m_hullTri[i] = Legalize(t + 2);
            m_hullNext[next] = next; // off the hull
            next = q;
        }
        // If the walk moved past start, the edge before e was already found not visible. Only when
        // start itself matched can more visible edges lie behind it.
        if (e == start) {
            for (uint64_t q = m_hullPrev[e]; Visible(i, q, e); q = m_hullPrev[e]) {
                t = AddTriangle(q, i, e, kInvalid, m_hullTri[e], m_hullTri[q]);
                // The result is not needed: here it is the edge from i to e, which is now inside
                // the mesh.
                Legalize(t + 2);
                m_hullTri[q] = t;
                m_hullNext[e] = e;
                e = q;
            }
        }
        // Legalize searches the ring from m_hullStart, so it has to name a vertex still on the
        // hull.
        m_hullStart = m_hullPrev[i] = e;
        m_hullNext[e] = m_hullPrev[next] = i;
        m_hullNext[i] = next;
        m_hash[HashKey(x, y)] = i;
        m_hash[HashKey(X(e), Y(e))] = e;
    }
    if (m_stepsLeft == 0) {
        // Quadratic for these points: no triangulation rather than minutes of work.
        m_triangles.clear();
        m_halfEdges.clear();
    }
}

} // namespace Orlo::AppEngine::ModelActions
