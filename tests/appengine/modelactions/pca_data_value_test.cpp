/*
 * Checks the path from rows of numbers to a two-dimensional map and back. Rows go into a model,
 * whose decomposition projects them to points; the map triangulates those points together with the
 * corners of their bounding box, and mixes rows again for a position on it. Expected results come
 * from closed forms, counts worked out by hand, or properties such as the empty circumcircle, so
 * they do not depend on the order of triangles or the sign of an eigenvector. A model needs its
 * variable count before rows, and Compute or Update before its results are read. The work limits
 * are static state shared by the tests, so a test that changes them has to put them back.
 */
#include "appengine/modelactions/pca_data_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "appengine/modelactions/delaunay_triangulation.h"
#include "core/memory_data_object.h"
#include "core/object_registry.h"
#include "core/xml_data_object.h"

using namespace Orlo;
using namespace Orlo::AppEngine::ModelActions;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Twice the signed area of a, b, p, read from a flat x, y array: positive when they turn
// counter-clockwise with y upwards. For (0,0), (1,0), (0,1) it is 1 * 1 - 0 * 0 = 1; swapping the
// last two gives -1.
double Cross(const std::vector<double>& c, uint64_t a, uint64_t b, uint64_t p)
{
    return (c[2 * b] - c[2 * a]) * (c[2 * p + 1] - c[2 * a + 1]) -
           (c[2 * b + 1] - c[2 * a + 1]) * (c[2 * p] - c[2 * a]);
}

// Every triangle has area and one orientation, and no point lies inside a triangle's circumcircle.
void ExpectDelaunay(const std::vector<double>& c, const std::vector<uint64_t>& triangles)
{
    const size_t n = c.size() / 2;
    for (size_t t = 0; t < triangles.size(); t += 3) {
        const uint64_t a = triangles[t], b = triangles[t + 1], d = triangles[t + 2];
        // The strict bound refuses both zero area and counter-clockwise order. A failure here
        // leaves this helper but not the calling test, which goes on with its next check.
        ASSERT_LT(Cross(c, a, b, d), 0.0) << "triangle " << t / 3;
        for (uint64_t p = 0; p < n; ++p) {
            // The corners lie on the circle themselves, and a non-finite point would make the
            // determinant NaN, which fails any comparison.
            if (p == a || p == b || p == d || !std::isfinite(c[2 * p]) || !std::isfinite(c[2 * p + 1]))
                continue;
            // Moving p to the origin reduces the circle test to a 3x3 determinant of each corner's
            // x, y and squared distance from p.
            const double ax = c[2 * a] - c[2 * p], ay = c[2 * a + 1] - c[2 * p + 1];
            const double bx = c[2 * b] - c[2 * p], by = c[2 * b + 1] - c[2 * p + 1];
            const double dx = c[2 * d] - c[2 * p], dy = c[2 * d + 1] - c[2 * p + 1];
            // For the clockwise corners (0,0), (0,1), (1,0), the point (0.5,0.5) gives -0.5, while
            // (1,1), on the circle, gives 0. The small tolerance below admits such co-circular
            // points, rounding, and near-duplicates that were left out of the triangulation.
            const double det = (ax * ax + ay * ay) * (bx * dy - dx * by) -
                               (bx * bx + by * by) * (ax * dy - dx * ay) +
                               (dx * dx + dy * dy) * (ax * by - bx * ay);
            // Clockwise triangles: a point inside gives a clearly negative determinant.
            EXPECT_GT(det, -1e-9) << "point " << p << " inside triangle " << t / 3;
        }
    }
}

TEST(DelaunayTriangulation, CountsOfTrianglesForSmallAndDegenerateSets)
{
    // The gap between 1 and the next larger double, so 1 + e is the closest distinct neighbour of
    // 1.
    const double e = std::numeric_limits<double>::epsilon();
    struct Case
    {
        const char* name;
        std::vector<double> coords;
        size_t triangles;
    };
    // With n points used and h on the hull, the count is 2n - 2 - h: the rectangle gives 8 - 2 - 4
    // = 2, and the centre point raises it to 10 - 2 - 4 = 4. Had the near-duplicate been counted
    // as a sixth point, its case would give 6 instead of 4.
    const Case cases[] = {
        {"rectangle", {0, 0, 4, 0, 0, 2, 4, 2}, 2},
        {"square and centre", {0, 0, 2, 0, 0, 2, 2, 2, 1, 1}, 4},
        {"triangle", {0, 0, 1, 0, 0, 1}, 1},
        {"two points", {0, 0, 1, 1}, 0},
        {"all equal", {3, 3, 3, 3, 3, 3, 3, 3}, 0},
        {"collinear", {0, 0, 1, 1, 2, 2, 5, 5}, 0},
        {"a near-duplicate counts once", {0, 0, 4, 0, 0, 2, 4, 2, 1, 1, 1 + e, 1}, 4},
        {"a point almost on a corner is left out", {0, 0, 4, 0, 0, 2, 4, 2, 2, 1, 4 + 1e-12, 2 - 1e-12}, 4},
        {"non-finite points are left out", {0, 0, kNaN, 1, 4, 0, 0, 2, kInf, 0, 4, 2}, 2},
        {"only non-finite besides two", {0, 0, kNaN, kNaN, 1, 1}, 0},
    };
    for (const Case& test : cases) {
        CDelaunayTriangulation triangulation(test.coords);
        EXPECT_EQ(triangulation.GetTriangles().size(), 3 * test.triangles) << test.name;
        ExpectDelaunay(test.coords, triangulation.GetTriangles());
        // Indices refer to the input array, with skipped points still holding their slots;
        // renumbering after the filter would make them point at the wrong coordinates.
        for (const uint64_t index : triangulation.GetTriangles()) {
            EXPECT_TRUE(std::isfinite(test.coords[2 * index])) << test.name;
            EXPECT_TRUE(std::isfinite(test.coords[2 * index + 1])) << test.name;
        }
    }
}

// Points on one convex curve all stay on the hull, and each walks it: quadratic work, which a
// stored analysis of a million such rows would turn into minutes. Beyond the step bound there is
// no triangle; scattered points of the same count still triangulate.
TEST(DelaunayTriangulation, PointsThatMakeTheWalksQuadraticGiveNoTriangle)
{
    std::vector<double> parabola, grid;
    for (int i = 0; i < 40000; ++i) {
        parabola.insert(parabola.end(), {double(i), double(i) * i});
        // The integer division gives the row, so 40000 points fill a 200 x 200 grid, the same
        // count as on the parabola.
        grid.insert(grid.end(), {double(i % 200), double(i / 200)});
    }
    EXPECT_TRUE(CDelaunayTriangulation(parabola).GetTriangles().empty());
    // 199 x 199 cells of two triangles each make 79202, whichever diagonal splits a cell.
    EXPECT_EQ(CDelaunayTriangulation(grid).GetTriangles().size() / 3, size_t(2 * 199 * 199));
}

TEST(DelaunayTriangulation, RandomAndCocircularPointsGiveADelaunayTriangulationOfTheirHull)
{
    // A fixed seed repeats the same points on each run, so a failure can be reproduced.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::vector<double> coords;
    // 300 numbers make 150 points, the n in the bounds below.
    for (int i = 0; i < 300; ++i)
        coords.push_back(uniform(random));
    CDelaunayTriangulation scattered(coords);
    ExpectDelaunay(coords, scattered.GetTriangles());
    // Euler: 2n - 2 - h triangles; at least 2n - 2 - n, and most of the points are inside.
    EXPECT_GT(scattered.GetTriangles().size() / 3, size_t(150 * 2 - 2 - 40));
    // A hull has at least three points, which caps the count at 2 * 150 - 2 - 3 = 295. The lower
    // bound of 258 holds as long as fewer than 40 points are on the hull.
    EXPECT_LE(scattered.GetTriangles().size() / 3, size_t(150 * 2 - 5));
    // Each interior half-edge has its twin.
    const std::vector<uint64_t>& halves = scattered.GetHalfEdges();
    for (size_t i = 0; i < halves.size(); ++i) {
        // Edges on the hull have no neighbouring triangle and carry this marker, which must be
        // filtered out before the value is used as an index.
        if (halves[i] != CDelaunayTriangulation::kInvalid) {
            EXPECT_EQ(halves[halves[i]], i);
        }
    }

    // A regular 12-gon with its centre: 12 triangles meeting at the centre.
    std::vector<double> polygon;
    for (int i = 0; i < 12; ++i) {
        polygon.push_back(std::cos(i * M_PI / 6));
        polygon.push_back(std::sin(i * M_PI / 6));
    }
    polygon.insert(polygon.end(), {0.0, 0.0});
    CDelaunayTriangulation wheel(polygon);
    // 13 points with 12 on the hull give 26 - 2 - 12 = 12 triangles, three indices each.
    EXPECT_EQ(wheel.GetTriangles().size(), 3u * 12);

    // A grid: many co-circular quadruples, two triangles per cell.
    std::vector<double> grid;
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 6; ++x)
            grid.insert(grid.end(), {double(x), double(y)});
    }
    CDelaunayTriangulation cells(grid);
    // 6 x 5 points enclose 5 x 4 cells.
    EXPECT_EQ(cells.GetTriangles().size(), 3u * 2 * 5 * 4);
}

// Rows placed along axes rotated by angle with spreads a > b (> c), around a mean offset, so
// that the scatter matrix has eigenvalues 2c², 2b², 2a² with the axes as eigenvectors.
struct SRotatedData
{
    // Each axis gets a pair of rows at equal distances either side of the mean, so the pairs
    // cancel and the mean stays exact up to rounding. A pair at distance s adds 2s² to the scatter
    // along its axis: a = 0.4 gives 0.32, b = 0.2 gives 0.08.
    SRotatedData(int variables, double angle, double a, double b, double c = 0.0)
        : u{std::cos(angle), std::sin(angle), 0.0}, w{-std::sin(angle), std::cos(angle), 0.0}, z{0.0, 0.0,
                                                                                                 1.0}
    {
        const double mean[3] = {0.3, 0.5, 0.2};
        auto add = [&](const double* axis, double s) {
            std::vector<double> row;
            // With two variables the third coordinate is dropped, which loses nothing, because u
            // and w have a zero there.
            for (int i = 0; i < variables; ++i)
                row.push_back(mean[i] + s * axis[i]);
            rows.push_back(row);
        };
        // The order +a, -a, +b, -b is relied on by the projection test, which checks results by
        // row number.
        add(u, a);
        add(u, -a);
        add(w, b);
        add(w, -b);
        if (variables == 3) {
            add(z, c);
            add(z, -c);
        }
    }
    double u[3], w[3], z[3];
    std::vector<std::vector<double>> rows;
};

// An eigenvector may come out with either sign, so the absolute value is taken: for unit vectors
// it is 1 exactly when they are parallel. The axis must have at least as many entries as the
// vector.
double AbsDot(const Eigen::VectorXd& vector, const double* axis)
{
    double dot = 0.0;
    for (Eigen::Index i = 0; i < vector.size(); ++i)
        dot += vector(i) * axis[i];
    return std::fabs(dot);
}

TEST(PCAModel, DecompositionMatchesAClosedFormReference)
{
    for (const int variables : {2, 3}) {
        const double a = 0.4, b = 0.2, c = 0.05;
        SRotatedData data(variables, 0.6, a, b, c);
        CPCAModel model;
        model.SetVariablesCount(variables);
        for (const auto& row : data.rows)
            ASSERT_TRUE(model.AddRow(row));
        ASSERT_TRUE(model.Compute());
        ASSERT_FALSE(model.IsDirty());
        const Eigen::VectorXd& values = model.GetEigenvalues();
        const Eigen::MatrixXd& vectors = model.GetEigenvectors();
        const int m = variables;
        // Eigenvalues are in ascending order, so the main component is the last column, not the
        // first.
        EXPECT_NEAR(values(m - 1), 2 * a * a, 1e-12);
        EXPECT_NEAR(values(m - 2), 2 * b * b, 1e-12);
        EXPECT_NEAR(AbsDot(vectors.col(m - 1), data.u), 1.0, 1e-12);
        EXPECT_NEAR(AbsDot(vectors.col(m - 2), data.w), 1.0, 1e-12);
        if (m == 3) {
            EXPECT_NEAR(values(0), 2 * c * c, 1e-12);
            EXPECT_NEAR(AbsDot(vectors.col(0), data.z), 1.0, 1e-12);
        }
        const double total = 2 * (a * a + b * b + (m == 3 ? c * c : 0.0));
        // The argument is how many of the largest components to count. With two variables the
        // first holds 0.32 of 0.4, a share of 0.8.
        EXPECT_NEAR(model.GetExplainedVariance(1), 2 * a * a / total, 1e-12);
        EXPECT_NEAR(model.GetExplainedVariance(2), 2 * (a * a + b * b) / total, 1e-12);
        // Asking for more components than there are variables counts them all instead of failing.
        EXPECT_NEAR(model.GetExplainedVariance(10), 1.0, 1e-12);
    }
}

TEST(PCAModel, ProjectAllScalesEachComponentOverTheRows)
{
    SRotatedData data(2, 0.6, 0.4, 0.2);
    CPCAModel model;
    model.SetVariablesCount(2);
    for (const auto& row : data.rows)
        model.AddRow(row);
    model.Compute();
    Eigen::MatrixXd projection;
    ASSERT_TRUE(model.ProjectAll(projection));
    ASSERT_EQ(projection.rows(), 4);
    // By hand: along u the rows sit at +a, -a, 0, 0 around the mean; along w at 0, 0, +b, -b.
    const double first[] = {1.0, 0.0, 0.5, 0.5};
    // Scaling maps the lowest coordinate to 0 and the highest to 1: along w, from -0.2 to 0.2, a
    // row at 0 lands on (0 + 0.2) / 0.4 = 0.5.
    const double second[] = {0.5, 0.5, 1.0, 0.0};
    // Row 0 sits at +a and should project to 1; a value below one half means the eigenvector has
    // the opposite sign, which turns each p into 1 - p. Row 2 tells the same for the second
    // component.
    const bool flipFirst = projection(0, 1) < 0.5;
    const bool flipSecond = projection(2, 0) < 0.5;
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(projection(i, 1), flipFirst ? 1.0 - first[i] : first[i], 1e-12) << i;
        EXPECT_NEAR(projection(i, 0), flipSecond ? 1.0 - second[i] : second[i], 1e-12) << i;
    }
}

TEST(PCAModel, RowsWhoseVariancePassesDoublesRangeLeaveNoDecomposition)
{
    // The entries are finite, so AddRow takes them and the failure only shows in Compute. In the
    // first set the squares reach 1e400, past the largest double of about 1.8e308; in the second,
    // 1.7e308 + 1.7e308 is already too large.
    for (const std::vector<std::vector<double>>& rows :
         {std::vector<std::vector<double>>{{1e200, -1e200}, {-1e200, 1e200}, {1e200, 1e200}},
          std::vector<std::vector<double>>{{1.7e308, 0.5}, {1.7e308, 0.25}, {-1.7e308, 0.75}}}) {
        CPCAModel model;
        model.SetVariablesCount(2);
        for (const auto& row : rows)
            ASSERT_TRUE(model.AddRow(row));
        EXPECT_FALSE(model.Compute()) << rows[0][0];
        EXPECT_FALSE(model.HasDecomposition()) << rows[0][0];
        // Without a decomposition the share reads as 0 and not as NaN from dividing by an unusable
        // total.
        EXPECT_EQ(model.GetExplainedVariance(2), 0.0) << rows[0][0];
        Eigen::MatrixXd projection;
        EXPECT_FALSE(model.ProjectAll(projection)) << rows[0][0];
    }
}

TEST(PCAModel, DegenerateDataGiveNoNaN)
{
    struct Case
    {
        const char* name;
        int variables;
        std::vector<std::vector<double>> rows;
        bool raw; // no column has a range: ProjectAll leaves the values raw
    };
    const Case cases[] = {
        {"one row", 3, {{0.2, 0.4, 0.6}}, true},
        {"identical rows", 2, {{0.2, 0.7}, {0.2, 0.7}, {0.2, 0.7}}, true},
        {"fewer rows than variables", 4, {{0.1, 0.2, 0.3, 0.4}, {0.4, 0.3, 0.2, 0.1}}, false},
        {"a constant column", 3, {{0.1, 0.5, 0.9}, {0.2, 0.5, 0.1}, {0.8, 0.5, 0.3}}, false},
        {"one variable", 1, {{0.1}, {0.9}, {0.4}}, false},
    };
    for (const Case& test : cases) {
        // Going through the property value instead of a bare model lets Update build the map as
        // well, so both are tested on the same degenerate rows.
        CPCADataPropertyValue value;
        CPCAModel& model = value.GetModel();
        model.SetVariablesCount(test.variables);
        for (const auto& row : test.rows)
            ASSERT_TRUE(model.AddRow(row)) << test.name;
        ASSERT_TRUE(value.Update()) << test.name;
        EXPECT_TRUE(model.GetEigenvalues().allFinite()) << test.name;
        Eigen::MatrixXd projection;
        ASSERT_TRUE(model.ProjectAll(projection)) << test.name;
        EXPECT_TRUE(projection.allFinite()) << test.name;
        // Exact equality is meant below: without a range to divide by, the projection must be the
        // plain product, with no centring or scaling.
        const Eigen::MatrixXd raw = model.GetData() * model.GetEigenvectors();
        if (test.raw) {
            EXPECT_TRUE(projection == raw) << test.name;
        } else {
            EXPECT_GE(projection.minCoeff(), 0.0) << test.name;
            EXPECT_LE(projection.maxCoeff(), 1.0) << test.name;
        }
        std::vector<double> positions(size_t(test.variables), 0.25);
        // 7 lies outside the 0 to 1 range of the map, so an untouched value can be told from a
        // written one.
        double x = 7, y = 7;
        value.GetMap().Project(positions, x, y);
        if (test.variables < 2) {
            EXPECT_EQ(x, 7) << test.name; // no map: nothing written
            EXPECT_EQ(value.GetMap().Synthesize(0.5, 0.5, positions), -1) << test.name;
        }
        // The comparison goes through std::string because == on two char pointers would compare
        // addresses. In both cases the rows fall on a single point, and so do the corners of their
        // bounding box, which leaves nothing to triangulate.
        if (test.rows.size() == 1 || test.name == std::string("identical rows")) {
            EXPECT_TRUE(value.GetMap().GetTriangles().empty()) << test.name;
            EXPECT_EQ(value.GetMap().Synthesize(0.5, 0.5, positions), -1) << test.name;
        }
        // Holds whether Synthesize wrote the positions or refused and left the 0.25 in place.
        for (const double p : positions)
            EXPECT_TRUE(std::isfinite(p)) << test.name;
    }
    // A row of the wrong length or with a non-finite entry is refused whole, so the model stays
    // empty.
    CPCAModel model;
    model.SetVariablesCount(2);
    EXPECT_FALSE(model.AddRow({0.1}));
    EXPECT_FALSE(model.AddRow({0.1, kNaN}));
    EXPECT_FALSE(model.AddRow({kInf, 0.1}));
    EXPECT_EQ(model.GetData().rows(), 0);
}

// Five analysed files of three variables.
CPCADataPropertyValue MakeAnalysis()
{
    CPCADataPropertyValue value;
    value.GetModel().SetVariablesCount(3);
    const double rows[5][3] = {
        {0.1, 0.2, 0.9}, {0.8, 0.1, 0.3}, {0.5, 0.9, 0.4}, {0.3, 0.5, 0.5}, {0.9, 0.7, 0.1},
    };
    for (const auto& row : rows)
        value.GetModel().AddRow({row[0], row[1], row[2]});
    // The result is not checked, as the limits test also calls this with a bound under which no
    // decomposition is made.
    value.Update();
    return value;
}

TEST(PCAMap, SynthesisMixesTheRowsOfTheTriangleHoldingThePoint)
{
    const CPCADataPropertyValue value = MakeAnalysis();
    const CPCAMap& map = value.GetMap();
    const Eigen::MatrixXd& points = map.GetPoints();
    // Five rows come first, then the four corners at indices 5 to 8; the index checks below depend
    // on that order.
    ASSERT_EQ(points.rows(), 9);
    ASSERT_FALSE(map.GetTriangles().empty());
    // Column 2 belongs to the largest eigenvalue and serves as the horizontal axis, column 1 as
    // the vertical one.
    const double uMin = points.col(2).head(5).minCoeff(), uMax = points.col(2).head(5).maxCoeff();
    const double vMin = points.col(1).head(5).minCoeff(), vMax = points.col(1).head(5).maxCoeff();
    // The corners are the bounding box of the analysed rows.
    EXPECT_EQ(points(5, 2), uMin);
    EXPECT_EQ(points(8, 2), uMax);
    EXPECT_EQ(points(5, 1), vMin);
    EXPECT_EQ(points(8, 1), vMax);

    bool found = false;
    const std::vector<uint64_t>& triangles = map.GetTriangles();
    for (size_t t = 0; t < triangles.size(); t += 3) {
        const uint64_t a = triangles[t], b = triangles[t + 1], c = triangles[t + 2];
        // Corners are not analysed rows: an index of 5 or more has no row in GetData, so the
        // expected mean could not be read.
        if (a >= 5 || b >= 5 || c >= 5)
            continue;
        found = true;
        // At the centroid the three weights are 1/3 each, which makes the expected mix a plain
        // mean.
        const double u = (points(a, 2) + points(b, 2) + points(c, 2)) / 3;
        const double v = (points(a, 1) + points(b, 1) + points(c, 1)) / 3;
        std::vector<double> positions(3, 0.0);
        // Map coordinates run from 0 to 1 across the bounding box, so the point is rescaled first.
        // With equal weights, rounding decides which corner counts as closest, and any of the
        // three is accepted.
        const int32_t closest =
            map.Synthesize((u - uMin) / (uMax - uMin), (v - vMin) / (vMax - vMin), positions);
        EXPECT_TRUE(closest == int32_t(a) || closest == int32_t(b) || closest == int32_t(c));
        for (int i = 0; i < 3; ++i) {
            const double mean = (value.GetModel().GetData()(a, i) + value.GetModel().GetData()(b, i) +
                                 value.GetModel().GetData()(c, i)) /
                                3;
            EXPECT_NEAR(positions[size_t(i)], mean, 1e-9);
        }
        // Close to a vertex, that vertex is the nearest file.
        const double nu = points(b, 2) * 0.9 + u * 0.1, nv = points(b, 1) * 0.9 + v * 0.1;
        EXPECT_EQ(map.Synthesize((nu - uMin) / (uMax - uMin), (nv - vMin) / (vMax - vMin), positions),
                  int32_t(b));
    }
    // Without this, a map whose triangles all touch a corner would skip the loop body and pass
    // untested.
    EXPECT_TRUE(found);

    // Projecting an analysed row gives its map point; outside the map nothing holds the point.
    std::vector<double> positions = {0.5, 0.9, 0.4};
    // Starting at -1, outside the map's range, shows that Project really wrote both.
    double x = -1, y = -1;
    map.Project(positions, x, y);
    EXPECT_NEAR(x, (points(2, 2) - uMin) / (uMax - uMin), 1e-12);
    EXPECT_NEAR(y, (points(2, 1) - vMin) / (vMax - vMin), 1e-12);
    std::vector<double> outside = {0.7, 0.7, 0.7};
    EXPECT_EQ(map.Synthesize(1.5, 0.5, outside), -1);
    EXPECT_EQ(map.Synthesize(kNaN, 0.5, outside), -1);
}

TEST(PCADataPropertyValue, RoundTripsThroughXmlAndMemoryStreams)
{
    const CPCADataPropertyValue source = MakeAnalysis();
    // The copy gets no call to Update, so reading must also rebuild the decomposition and the map,
    // or Synthesize would differ from the source.
    auto check = [&](Serialization::IReadWriteDataStream& stream, const char* name) {
        ASSERT_TRUE(source.SerializeTo(stream)) << name;
        CPCADataPropertyValue copy;
        ASSERT_TRUE(copy.DeSerializeFrom(stream)) << name;
        EXPECT_TRUE(copy.IsEqual(source)) << name;
        EXPECT_TRUE(source.IsEqual(copy)) << name;
        std::vector<double> a = {0, 0, 0}, b = {0, 0, 0};
        EXPECT_EQ(copy.GetMap().Synthesize(0.4, 0.6, a), source.GetMap().Synthesize(0.4, 0.6, b)) << name;
        // Exact equality requires the doubles to survive the text form of XML without losing a
        // bit.
        EXPECT_EQ(a, b) << name;
    };
    Serialization::CXmlDataObject xml("Root");
    check(xml, "xml");
    Serialization::CMemDataObject memory;
    check(memory, "memory");

    // The byte layout: counts, then column-major little-endian doubles.
    int64_t variables = 0, values = 0;
    ASSERT_TRUE(memory.ReadInt64("variables_count", &variables));
    ASSERT_TRUE(memory.ReadInt64("values_count", &values));
    EXPECT_EQ(variables, 3);
    EXPECT_EQ(values, 5);
    double block[15] = {};
    // Goes in as the capacity of the block and comes back as the bytes read, 15 * 8 = 120.
    size_t size = sizeof block;
    ASSERT_TRUE(memory.ReadDataBuffer("binary_data", block, &size));
    EXPECT_EQ(size, sizeof block);
    EXPECT_EQ(block[0], 0.1);
    // The second element is the first variable of the second row. Each column holds five values,
    // so the second variable starts at index 5; in row order, 0.2 would stand here instead.
    EXPECT_EQ(block[1], 0.8);
    EXPECT_EQ(block[5], 0.2);

    // Created by class id through the registry, cloned, compared.
    std::unique_ptr<DataModel::Objects::IDynamicPropertyValue> created(
        Runtime::CreateObject<DataModel::Objects::IDynamicPropertyValue>(CPCADataPropertyValue::kClassId));
    ASSERT_NE(created, nullptr);
    EXPECT_STREQ(created->GetTypeId(), CPCADataPropertyValue::kClassId);
    EXPECT_FALSE(created->IsEqual(source));
    // The clone belongs to the caller, and the smart pointer releases it.
    std::unique_ptr<DataModel::Objects::IDynamicPropertyValue> clone(source.Clone());
    EXPECT_TRUE(clone->IsEqual(source));
    DataModel::Objects::CEmptyDynamicPropertyValue empty;
    EXPECT_FALSE(source.IsEqual(empty));
    // The same data with a stale decomposition still compare equal.
    CPCADataPropertyValue stale;
    stale.GetModel().SetVariablesCount(3);
    for (Eigen::Index i = 0; i < 5; ++i) {
        const Eigen::RowVectorXd row = source.GetModel().GetData().row(i);
        stale.GetModel().AddRow({row(0), row(1), row(2)});
    }
    EXPECT_TRUE(stale.IsEqual(source));
}

// A stored value of a few bytes may claim thousands of variables: its decomposition would hold
// the reading thread for seconds. The data are kept (and saved again) without a decomposition.
TEST(PCADataPropertyValue, DataTooLargeToDecomposeAreKeptWithoutADecomposition)
{
    Serialization::CXmlDataObject xml("Root");
    // No data block is given, only the counts. By the formula below, the work would be 4 * 4096² +
    // 8 * 4096³, about 5.5e11.
    ASSERT_TRUE(xml.Parse(R"(<Root variables_count="4096" values_count="4"/>)"));
    CPCADataPropertyValue value;
    EXPECT_TRUE(value.DeSerializeFrom(xml));
    EXPECT_EQ(value.GetModel().GetData().cols(), 4096);
    EXPECT_FALSE(value.GetModel().HasDecomposition());
    EXPECT_TRUE(value.GetMap().GetTriangles().empty());

    // The bound counts the scatter (rows x variables^2) and the solver (8 x variables^3).
    const SPCALimits saved = CPCADataPropertyValue::GetLimits();
    // Five rows of three variables cost 45 + 216 = 261. The bound is inclusive: a limit of 261
    // still decomposes, 260 does not.
    for (const auto& [work, decomposed] : {std::pair{5 * 9 + 8 * 27, true}, std::pair{5 * 9 + 8 * 27 - 1, false}}) {
        SCOPED_TRACE(work);
        SPCALimits limits = saved;
        limits.maxWork = work;
        CPCADataPropertyValue::SetLimits(limits);
        const CPCADataPropertyValue analysis = MakeAnalysis(); // 5 rows of 3 variables
        EXPECT_EQ(analysis.GetModel().HasDecomposition(), decomposed);
        EXPECT_EQ(analysis.GetMap().GetTriangles().empty(), !decomposed);
    }
    // The limits are static and would carry over into later tests. The loop uses EXPECT and not
    // ASSERT, so a failed check still reaches this line.
    CPCADataPropertyValue::SetLimits(saved);
}

TEST(PCADataPropertyValue, ForgedStreamsReadFalseAndKeepTheValue)
{
    struct Case
    {
        const char* name;
        int64_t variables;
        int64_t values;
        size_t blockBytes; // SIZE_MAX: no block
        double fill;
    };
    // Two variables by three values need 48 bytes, so 40 and 56 are one double short and one over.
    // 4096 * 2^62 is 2^74, which wraps to 0 in 64 bits and could pass for an empty value if the
    // counts were multiplied before being checked.
    const Case cases[] = {
        {"negative variables", -1, 2, 16, 0.5},
        {"negative values", 2, -5, 16, 0.5},
        {"too many variables", 5000, 1, 5000 * 8, 0.5},
        {"too many values", 1, 2'000'000, 8, 0.5},
        {"product over the bound", 4096, 1'000'000, 8, 0.5},
        {"product that would overflow", 4096, int64_t(1) << 62, 8, 0.5},
        {"short block", 2, 3, 40, 0.5},
        {"long block", 2, 3, 56, 0.5},
        {"NaN element", 2, 3, 48, kNaN},
        {"infinite element", 2, 3, 48, kInf},
    };
    for (const Case& test : cases) {
        CPCADataPropertyValue value = MakeAnalysis();
        const CPCADataPropertyValue before = MakeAnalysis();
        Serialization::CMemDataObject stream;
        stream.WriteInt64("variables_count", test.variables);
        stream.WriteInt64("values_count", test.values);
        if (test.blockBytes != SIZE_MAX) {
            // One double more than the division gives, so the buffer covers the bytes written and
            // has a first element to fill.
            std::vector<double> block(test.blockBytes / 8 + 1, 0.25);
            block[0] = test.fill;
            stream.WriteData("binary_data", block.data(), test.blockBytes);
        }
        EXPECT_FALSE(value.DeSerializeFrom(stream)) << test.name;
        EXPECT_TRUE(value.IsEqual(before)) << test.name;
        // Compared separately because IsEqual ignores a stale decomposition and would not notice a
        // map that was lost or rebuilt differently.
        EXPECT_EQ(value.GetMap().GetTriangles(), before.GetMap().GetTriangles()) << test.name;
    }
    // Counts of zero clear; a missing block keeps what fits.
    CPCADataPropertyValue value = MakeAnalysis();
    Serialization::CMemDataObject zero;
    zero.WriteInt64("variables_count", 3);
    zero.WriteInt64("values_count", 0);
    EXPECT_TRUE(value.DeSerializeFrom(zero));
    EXPECT_EQ(value.GetModel().GetData().size(), 0);
    CPCADataPropertyValue shrunk = MakeAnalysis();
    Serialization::CMemDataObject counts;
    // With no variables_count in the stream, the three variables of the current value stay.
    counts.WriteInt64("values_count", 2);
    EXPECT_TRUE(shrunk.DeSerializeFrom(counts));
    ASSERT_EQ(shrunk.GetModel().GetData().rows(), 2);
    // Rows keep their place when the matrix shrinks: row 1 is still 0.8, 0.1, 0.3. Cutting the
    // column-major block after six numbers would put 0.2 here instead.
    EXPECT_EQ(shrunk.GetModel().GetData()(1, 2), 0.3);
}

} // namespace
