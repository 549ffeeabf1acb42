#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Orlo::AppEngine::ModelActions {

// Delaunay triangulation of points in the plane by a sweep over a growing convex hull: a seed
// triangle near the middle, the other points added in order of distance from its circumcentre,
// each joined to the part of the hull it sees, the Delaunay property restored by edge flips.
// Fewer than three distinct points or all points on one line give no triangle. Points with a
// non-finite coordinate are left out. Points that make the hull walks quadratic (thousands on one
// convex curve) give no triangle once the walks take more than kBaseSteps and kStepsPerPoint
// steps a point.
class CDelaunayTriangulation final
{
public:
    static constexpr uint64_t kInvalid = ~uint64_t(0);
    // A fraction of a second of hull and hash steps, beyond what a million scattered points take.
    static constexpr uint64_t kBaseSteps = uint64_t(1) << 24;
    static constexpr uint64_t kStepsPerPoint = 256;

    // coords holds x0, y0, x1, y1, ...; it is read during construction only.
    explicit CDelaunayTriangulation(const std::vector<double>& coords);

    // Point indices, three per triangle.
    const std::vector<uint64_t>& GetTriangles() const { return m_triangles; }
    // For each entry of the triangles, the opposite half-edge in the neighbouring triangle, or
    // kInvalid on the hull.
    const std::vector<uint64_t>& GetHalfEdges() const { return m_halfEdges; }

private:
    double X(uint64_t i) const { return m_coords[2 * i]; }
    double Y(uint64_t i) const { return m_coords[2 * i + 1]; }
    size_t HashKey(double x, double y) const;
    bool Visible(uint64_t p, uint64_t q, uint64_t r) const;
    bool InCircle(uint64_t p0, uint64_t pr, uint64_t pl, uint64_t p1) const;
    uint64_t AddTriangle(uint64_t i0, uint64_t i1, uint64_t i2, uint64_t a, uint64_t b, uint64_t c);
    void Link(uint64_t a, uint64_t b);
    uint64_t Legalize(uint64_t a);
    void Triangulate();

    const std::vector<double>& m_coords;
    std::vector<uint64_t> m_triangles;
    std::vector<uint64_t> m_halfEdges;
    std::vector<uint64_t> m_hullPrev;
    std::vector<uint64_t> m_hullNext;
    std::vector<uint64_t> m_hullTri;
    uint64_t m_hullStart = kInvalid;
    std::vector<uint64_t> m_hash;
    double m_centerX = 0.0;
    double m_centerY = 0.0;
    size_t m_hashSize = 0;
    std::vector<uint64_t> m_edgeStack;
    // Hull and hash steps left; the triangulation is abandoned when they run out.
    uint64_t m_stepsLeft = 0;
};

} // namespace Orlo::AppEngine::ModelActions
