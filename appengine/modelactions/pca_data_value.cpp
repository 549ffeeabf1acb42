/*
 * Turns rows of numbers into principal components, lays the rows out as a triangulated
 * two-dimensional map and stores the rows in a property value. Rows pass from the model's waiting
 * list into one matrix; Compute derives the eigenvectors from it, and the map's Build projects the
 * rows on them. Project and Synthesize then go from positions to a map point and back through the
 * same eigenvectors and ranges. The map reads the model through a pointer and keeps its own copy
 * of the points, so Build has to follow Compute, which is the order Update keeps. Reading a stream
 * replaces the rows and runs Update again.
 */
#include "appengine/modelactions/pca_data_value.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include <Eigen/Eigenvalues>

#include "appengine/modelactions/delaunay_triangulation.h"
#include "core/object_registry.h"

namespace Orlo::AppEngine::ModelActions {

using DataModel::Objects::IDynamicPropertyValue;

ORLO_REGISTER_FACTORY(CPCADataPropertyValue, IDynamicPropertyValue);

// Stored data are little-endian doubles, read straight into the matrix.
static_assert(std::endian::native == std::endian::little);

namespace {

// Relaxed order is enough for these four: each is a plain number that guards no other memory.
std::atomic<int64_t> g_maxValues{SPCALimits{}.maxValues};
std::atomic<int64_t> g_maxVariables{SPCALimits{}.maxVariables};
std::atomic<int64_t> g_maxElements{SPCALimits{}.maxElements};
std::atomic<int64_t> g_maxWork{SPCALimits{}.maxWork};

// Worked out in double so that large counts cannot overflow an integer product. 1,000 rows of 10
// columns cost 1,000 × 100 + 8 × 1,000 = 108,000.
bool IsWithinWork(Eigen::Index rows, Eigen::Index columns)
{
    const double p = double(columns);
    return double(rows) * p * p + 8 * p * p * p <= double(g_maxWork.load(std::memory_order_relaxed));
}

} // namespace

// CPCAModel

void CPCAModel::Clear()
{
    // The variables count survives, so rows of the same width can be added again straight away.
    m_data.resize(0, 0);
    m_pending.clear();
    DropDecomposition();
    m_dirty = true;
}

void CPCAModel::DropDecomposition()
{
    m_eigenvalues.resize(0);
    m_eigenvectors.resize(0, 0);
    m_eigenvectorsT.resize(0, 0);
}

// Both the matrix and the waiting rows are laid out by this count, so neither can be kept when it
// changes; setting the same count again loses nothing.
void CPCAModel::SetVariablesCount(int count)
{
    if (count == m_variablesCount)
        return;
    m_variablesCount = count;
    Clear();
}

bool CPCAModel::AddRow(const std::vector<double>& values)
{
    // The whole row is checked before any of it is stored, so a refused row leaves no partial
    // entry that would shift the rows after it. A count that is not positive refuses every row,
    // which also keeps the division in TakePendingRows away from zero.
    if (m_variablesCount <= 0 || values.size() != size_t(m_variablesCount))
        return false;
    for (const double value : values) {
        if (!std::isfinite(value))
            return false;
    }
    m_pending.insert(m_pending.end(), values.begin(), values.end());
    m_dirty = true;
    return true;
}

// Const because readers reach it through GetData; only the mutable storage changes, not the
// logical content. The matrix is reallocated when rows were waiting, so pointers into its elements
// do not outlive the next GetData after an AddRow.
void CPCAModel::TakePendingRows() const
{
    if (m_pending.empty())
        return;
    const Eigen::Index rows = m_data.rows();
    const Eigen::Index added = Eigen::Index(m_pending.size()) / m_variablesCount;
    Eigen::MatrixXd grown(rows + added, m_variablesCount);
    if (rows > 0)
        grown.topRows(rows) = m_data;
    for (Eigen::Index row = 0; row < added; ++row) {
        // The waiting list runs row by row while Eigen's matrix is stored column by column, so
        // elements are placed one at a time: with 3 variables, row 1, column 2 comes from index 1
        // * 3 + 2 = 5.
        for (Eigen::Index column = 0; column < m_variablesCount; ++column)
            grown(rows + row, column) = m_pending[size_t(row * m_variablesCount + column)];
    }
    m_data.swap(grown);
    m_pending.clear();
}

const Eigen::MatrixXd& CPCAModel::GetData() const
{
    TakePendingRows();
    return m_data;
}

bool CPCAModel::Compute()
{
    try {
        // GetData takes in the waiting rows here, so m_data below is complete. An empty model
        // counts as success and stays dirty.
        if (!m_dirty || GetData().size() == 0)
            return true;
        if (!IsWithinWork(m_data.rows(), m_data.cols())) {
            // Too much work is not an error. The old eigenvectors go because they may belong to
            // other data, and m_dirty stays set so that a later call tries again, for instance
            // after the limits were raised.
            DropDecomposition();
            return true;
        }
        const Eigen::RowVectorXd mean = m_data.colwise().mean();
        const Eigen::MatrixXd centered = m_data.rowwise() - mean;
        // Not divided by the number of rows: that would scale the eigenvalues alike and change
        // neither the directions nor the shares. A column holding 1 and 3 has mean 2, centred
        // values -1 and 1, and a scatter of 2.
        const Eigen::MatrixXd scatter = centered.transpose() * centered;
        // Finite rows may still have a variance past double's range: no decomposition then, and a
        // failure, since its shares would be inf / inf.
        if (!scatter.allFinite()) {
            DropDecomposition();
            return false;
        }
        Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(scatter, Eigen::ComputeEigenvectors);
        if (solver.info() != Eigen::Success) {
            DropDecomposition();
            return true;
        }
        m_eigenvalues = solver.eigenvalues();
        // The sum can overflow although each eigenvalue is finite: two of 1e308 add up to
        // infinity, and GetExplainedVariance divides by that sum.
        if (!std::isfinite(m_eigenvalues.sum()) || !solver.eigenvectors().allFinite()) {
            DropDecomposition();
            return false;
        }
        m_eigenvectors = solver.eigenvectors();
        // The eigenvectors of a symmetric matrix come out orthonormal, so the transpose is the
        // inverse and FromComponents undoes ToComponents up to rounding.
        m_eigenvectorsT = m_eigenvectors.transpose();
        m_dirty = false;
        return true;
    } catch (const std::bad_alloc&) {
        Clear();
        return false;
    }
}

// Compares shapes only and does not look at m_dirty: after AddRow the earlier eigenvectors still
// count until Compute runs again.
bool CPCAModel::HasDecomposition() const
{
    const Eigen::MatrixXd& data = GetData();
    return data.rows() > 0 && m_variablesCount > 0 && m_eigenvectors.rows() == m_variablesCount &&
           m_eigenvectors.cols() == m_variablesCount && data.cols() == m_variablesCount;
}

double CPCAModel::GetExplainedVariance(int k) const
{
    const Eigen::Index count = m_eigenvalues.size();
    if (count == 0)
        return 0.0;
    const double total = m_eigenvalues.sum();
    // A k below zero counts as 0 and one above the number of components as all of them, which
    // keeps tail() within the vector.
    const Eigen::Index taken = std::min<Eigen::Index>(std::max(k, 0), count);
    // The solver sorts eigenvalues in increasing order, so the largest are at the end. For 1, 3, 6
    // and k = 2 the share is (3 + 6) / 10 = 0.9.
    const double top = m_eigenvalues.tail(taken).sum();
    return total != 0.0 ? top / total : top;
}

bool CPCAModel::ProjectAll(Eigen::MatrixXd& output) const
{
    try {
        if (!HasDecomposition()) {
            output.resize(0, 0);
            return false;
        }
        // The rows are projected without subtracting the mean. That only shifts each column by a
        // constant, which the scaling by minimum and range below cancels.
        output = GetData() * m_eigenvectors;
        const Eigen::RowVectorXd minimum = output.colwise().minCoeff();
        const Eigen::RowVectorXd maximum = output.colwise().maxCoeff();
        if ((maximum.array() != minimum.array()).any()) {
            for (Eigen::Index column = 0; column < output.cols(); ++column) {
                const double range = maximum(column) - minimum(column);
                if (range != 0.0)
                    output.col(column) = (output.col(column).array() - minimum(column)) / range;
                else
                    output.col(column).setZero();
            }
        }
        return true;
    } catch (const std::bad_alloc&) {
        output.resize(0, 0);
        return false;
    }
}

void CPCAModel::ToComponents(std::vector<double>& v) const
{
    // A vector of the wrong length, or a model without eigenvectors, leaves v untouched.
    if (v.size() != size_t(m_eigenvectors.rows()) || m_eigenvectors.size() == 0)
        return;
    Eigen::Map<Eigen::RowVectorXd> row(v.data(), Eigen::Index(v.size()));
    // Each result element depends on the whole input, so the product is finished in its own vector
    // before v is overwritten through the map.
    const Eigen::RowVectorXd result = row * m_eigenvectors;
    row = result;
}

void CPCAModel::FromComponents(std::vector<double>& v) const
{
    if (v.size() != size_t(m_eigenvectorsT.rows()) || m_eigenvectorsT.size() == 0)
        return;
    Eigen::Map<Eigen::RowVectorXd> row(v.data(), Eigen::Index(v.size()));
    const Eigen::RowVectorXd result = row * m_eigenvectorsT;
    row = result;
}

// CPCAMap

void CPCAMap::Clear()
{
    m_points.resize(0, 0);
    m_uMin = m_uMax = m_vMin = m_vMax = 0.0;
    m_triangles.clear();
}

bool CPCAMap::Build()
{
    Clear();
    const int m = m_model ? m_model->GetVariablesCount() : 0;
    try {
        // The map needs two components to span it. Having none is a valid empty map, hence true.
        if (m < 2 || !m_model->HasDecomposition())
            return true;
        const Eigen::MatrixXd projected = m_model->GetData() * m_model->GetEigenvectors();
        const Eigen::Index n = projected.rows();
        const Eigen::Index u = m - 1;
        const Eigen::Index v = m - 2;
        m_uMin = projected.col(u).minCoeff();
        m_uMax = projected.col(u).maxCoeff();
        m_vMin = projected.col(v).minCoeff();
        m_vMax = projected.col(v).maxCoeff();

        // Rows 0 to n-1 keep the indices of the analysed rows and the four corners follow.
        // Synthesize relies on this order to tell real rows from corners.
        Eigen::MatrixXd points(n + 4, m);
        points.topRows(n) = projected;
        Eigen::Index a = 0, b = 0, c = 0, d = 0;
        for (Eigen::Index row = 0; row < n; ++row) {
            // minCoeff and maxCoeff return an element of the column, so the exact comparison finds
            // at least one row; with equal values the last one is kept.
            if (projected(row, u) == m_uMin)
                a = row;
            if (projected(row, u) == m_uMax)
                b = row;
            if (projected(row, v) == m_vMin)
                c = row;
            if (projected(row, v) == m_vMax)
                d = row;
        }
        // Each corner takes its u from s and its v from t; the other components lean towards
        // the nearer of the two.
        auto corner = [&](Eigen::Index row, Eigen::Index s, Eigen::Index t) {
            points(row, u) = projected(s, u);
            points(row, v) = projected(t, v);
            // |f| is the distance from s to the corner and |g| the distance from t, so each weight
            // uses the other point's distance. With f = 1 and g = 3, ws = 9 / 10 and wt = 1 / 10.
            // When both distances are 0 the two points share equally.
            const double f = projected(t, v) - projected(s, v);
            const double g = projected(s, u) - projected(t, u);
            const double h = f * f + g * g;
            const double ws = h != 0.0 ? g * g / h : 0.5;
            const double wt = h != 0.0 ? f * f / h : 0.5;
            for (Eigen::Index i = 0; i < v; ++i)
                points(row, i) = ws * projected(s, i) + wt * projected(t, i);
        };
        corner(n + 0, a, c);
        corner(n + 1, b, c);
        corner(n + 2, a, d);
        corner(n + 3, b, d);

        std::vector<double> coords;
        coords.reserve(size_t(2 * (n + 4)));
        // One u, v pair per row, in row order, so that a vertex index in the triangles is also a
        // row of m_points.
        for (Eigen::Index row = 0; row < n + 4; ++row) {
            coords.push_back(points(row, u));
            coords.push_back(points(row, v));
        }
        std::vector<uint64_t> triangles = CDelaunayTriangulation(coords).GetTriangles();
        m_points = std::move(points);
        m_triangles = std::move(triangles);
        return true;
    } catch (const std::bad_alloc&) {
        Clear();
        return false;
    }
}

void CPCAMap::Project(const std::vector<double>& positions, double& x, double& y) const
{
    const int m = m_model ? m_model->GetVariablesCount() : 0;
    if (m < 2 || !m_model->HasDecomposition() || positions.size() != size_t(m))
        return;
    std::vector<double> components = positions;
    m_model->ToComponents(components);
    x = 0.0;
    y = 0.0;
    // A range of zero in either direction would mean dividing by zero, so both coordinates then
    // stay 0. With u from -2 to 6, a component of 0 gives x = 2 / 8 = 0.25.
    if (m_uMax != m_uMin && m_vMax != m_vMin) {
        x = (components[size_t(m - 1)] - m_uMin) / (m_uMax - m_uMin);
        y = (components[size_t(m - 2)] - m_vMin) / (m_vMax - m_vMin);
    }
}

int32_t CPCAMap::Synthesize(double x, double y, std::vector<double>& positions) const
{
    const int m = m_model ? m_model->GetVariablesCount() : 0;
    if (m < 2 || !m_model->HasDecomposition() || positions.size() != size_t(m))
        return -1;
    const Eigen::Index u = m - 1;
    const Eigen::Index v = m - 2;
    // The inverse of the scaling in Project: x = 0.25 over -2 to 6 gives -2 + 0.25 * 8 = 0.
    const double pu = m_uMin + x * (m_uMax - m_uMin);
    const double pv = m_vMin + y * (m_vMax - m_vMin);
    // From here positions holds components, not parameter positions. The two map components are
    // set now; the others keep the caller's numbers unless a triangle is found.
    positions[size_t(u)] = pu;
    positions[size_t(v)] = pv;

    const Eigen::Index analysed = m_points.rows() >= 4 ? m_points.rows() - 4 : 0;
    int32_t result = -1;
    for (size_t t = 0; t + 2 < m_triangles.size(); t += 3) {
        const Eigen::Index ia = Eigen::Index(m_triangles[t]);
        const Eigen::Index ib = Eigen::Index(m_triangles[t + 1]);
        const Eigen::Index ic = Eigen::Index(m_triangles[t + 2]);
        const double xa = m_points(ia, u), ya = m_points(ia, v);
        const double xb = m_points(ib, u), yb = m_points(ib, v);
        const double xc = m_points(ic, u), yc = m_points(ic, v);
        const double det = (ya - yc) * (xc - xb) + (xa - xc) * (yb - yc);
        // la, lb and lc are the barycentric weights of the point, which add up to 1; the point
        // lies in the triangle when none is negative.
        const double la = ((xc - xb) * (pv - yc) + (yb - yc) * (pu - xc)) / det;
        const double lb = ((yc - ya) * (pu - xc) + (xa - xc) * (pv - yc)) / det;
        // Written as a negated range test so that NaN fails too: a triangle without area has det =
        // 0, and its infinite or NaN weights are skipped.
        if (!(la >= 0.0 && la <= 1.0) || !(lb >= 0.0 && lb <= 1.0))
            continue;
        double lc = 1.0 - la - lb;
        // Rounding can push a point on the edge between A and B slightly outside: la = 0.6 and lb
        // = 0.4000001 give lc = -0.0000001, which is taken as 0 rather than losing the triangle.
        if (std::fabs(lc) < 1e-6)
            lc = 0.0;
        else if (!(lc >= 0.0 && lc <= 1.0))
            continue;
        for (Eigen::Index i = 0; i < v; ++i)
            positions[size_t(i)] = la * m_points(ia, i) + lb * m_points(ib, i) + lc * m_points(ic, i);
        // The analysed vertex with the largest weight; ties prefer A, then C, then B.
        const std::pair<Eigen::Index, double> order[] = {{ia, la}, {ic, lc}, {ib, lb}};
        double best = -1.0;
        for (const auto& [index, weight] : order) {
            // Corners are passed over even with the largest weight. With weights A 0.2, B 0.5, C
            // 0.3 and B a corner, the result is C.
            if (index < analysed && weight > best) {
                best = weight;
                result = int32_t(index);
            }
        }
        // All three vertices are corners, so no analysed row is at hand and row 0 is reported.
        if (best < 0.0)
            result = analysed > 0 ? 0 : -1;
        break;
    }
    // Runs whether or not a triangle was found, since positions holds components by now and has to
    // be turned back.
    m_model->FromComponents(positions);
    return result;
}

// CPCADataPropertyValue

CPCADataPropertyValue::CPCADataPropertyValue() : m_map(&m_model) {}

// The map is bound to this object's own model. A memberwise copy would keep the pointer to the
// other value's model, which may be destroyed first.
CPCADataPropertyValue::CPCADataPropertyValue(const CPCADataPropertyValue& other)
    : m_model(other.m_model), m_map(&m_model)
{
    m_map.Build();
}

CPCADataPropertyValue& CPCADataPropertyValue::operator=(const CPCADataPropertyValue& other)
{
    if (this != &other) {
        // Only the model is assigned; m_map keeps its pointer to this m_model and is rebuilt from
        // the new content.
        m_model = other.m_model;
        m_map.Build();
    }
    return *this;
}

bool CPCADataPropertyValue::Update()
{
    const bool computed = m_model.Compute();
    // Build stands first so that it runs even when Compute failed: the map is then emptied instead
    // of showing the previous analysis.
    return m_map.Build() && computed;
}

void CPCADataPropertyValue::SetLimits(const SPCALimits& limits)
{
    g_maxValues.store(limits.maxValues, std::memory_order_relaxed);
    g_maxVariables.store(limits.maxVariables, std::memory_order_relaxed);
    g_maxElements.store(limits.maxElements, std::memory_order_relaxed);
    g_maxWork.store(limits.maxWork, std::memory_order_relaxed);
}

SPCALimits CPCADataPropertyValue::GetLimits()
{
    return {g_maxValues.load(std::memory_order_relaxed), g_maxVariables.load(std::memory_order_relaxed),
            g_maxElements.load(std::memory_order_relaxed), g_maxWork.load(std::memory_order_relaxed)};
}

void* CPCADataPropertyValue::GetInterface(const char* interfaceId)
{
    // The cast to const picks the const overload; without it this method would call itself without
    // end.
    return const_cast<void*>(static_cast<const CPCADataPropertyValue*>(this)->GetInterface(interfaceId));
}

const void* CPCADataPropertyValue::GetInterface(const char* interfaceId) const
{
    if (!interfaceId || std::strcmp(interfaceId, kClassId) != 0)
        return nullptr;
    // The pointer leaves as void* to this exact class, so a caller must cast it back to
    // CPCADataPropertyValue and not to a base, as IsEqual does.
    return this;
}

bool CPCADataPropertyValue::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    // GetData takes in the waiting rows first, so rows added since the last Compute are stored as
    // well. The counts come from the matrix, so a cleared model writes 0 and 0.
    const Eigen::MatrixXd& data = m_model.GetData();
    return stream.WriteInt64("variables_count", int64_t(data.cols())) &&
           stream.WriteInt64("values_count", int64_t(data.rows())) &&
           stream.WriteData("binary_data", data.data(), size_t(data.size()) * sizeof(double));
}

bool CPCADataPropertyValue::DeSerializeFrom(Serialization::IReadDataStream& stream)
{
    const Eigen::MatrixXd& current = m_model.GetData();
    // Preset with the present sizes, so a stream that has only one of the counts keeps the other.
    int64_t variables = current.cols();
    int64_t values = current.rows();
    const bool readVariables = stream.ReadInt64("variables_count", &variables);
    const bool readValues = stream.ReadInt64("values_count", &values);
    if (!readVariables && !readValues)
        return true; // nothing of ours in the stream

    // Every claim is checked before anything is allocated for it.
    const SPCALimits limits = GetLimits();
    if (variables < 0 || values < 0 || variables > limits.maxVariables || values > limits.maxValues)
        return false;
    // Dividing avoids a product that could overflow. With the default limits and 1,000,000 rows,
    // 16,777,216 / 1,000,000 gives 16, so 17 variables are refused.
    if (values != 0 && variables > limits.maxElements / values)
        return false;

    try {
        if (variables == 0 || values == 0) {
            m_model.Clear();
            return Update();
        }
        Eigen::MatrixXd data = Eigen::MatrixXd::Zero(Eigen::Index(values), Eigen::Index(variables));
        const Eigen::Index keptRows = std::min<Eigen::Index>(values, current.rows());
        const Eigen::Index keptColumns = std::min<Eigen::Index>(variables, current.cols());
        // Matters when the stream has counts but no data block: the overlap with the present data
        // stays and the rest is zero. Going from 3 to 5 rows keeps the first three and adds two of
        // zeros.
        data.topLeftCorner(keptRows, keptColumns) = current.topLeftCorner(keptRows, keptColumns);

        const size_t expected = size_t(values) * size_t(variables) * sizeof(double);
        size_t size = 0;
        // The first call, without a buffer, only asks for the length, so a block of another size
        // is refused before anything is written into the matrix.
        if (stream.ReadDataBuffer("binary_data", nullptr, &size)) {
            if (size != expected)
                return false;
            if (!stream.ReadDataBuffer("binary_data", data.data(), &size) || size != expected)
                return false;
            if (!data.allFinite())
                return false;
        }
        // The new data were built in a local matrix, so the refusals above leave the model
        // unchanged; from here on the old rows are gone.
        m_model.m_data = std::move(data);
        m_model.m_pending.clear();
        // Set directly, because SetVariablesCount would clear the data just moved in.
        m_model.m_variablesCount = int32_t(variables);
        // Without this Compute would return early and keep the eigenvectors of the old data.
        m_model.m_dirty = true;
        return Update();
    } catch (const std::bad_alloc&) {
        return false;
    }
}

IDynamicPropertyValue* CPCADataPropertyValue::Clone() const
{
    try {
        return new CPCADataPropertyValue(*this);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

bool CPCADataPropertyValue::IsEqual(const IDynamicPropertyValue& other) const
{
    // The interface is a virtual base, from which static_cast cannot go down to this class, so the
    // class id lookup does it and gives null for a value of another kind.
    const auto* value = static_cast<const CPCADataPropertyValue*>(other.GetInterface(kClassId));
    if (!value)
        return false;
    const Eigen::MatrixXd& a = m_model.GetData();
    const Eigen::MatrixXd& b = value->m_model.GetData();
    // The sizes are compared first because Eigen's == requires matrices of equal dimensions. The
    // elements are compared exactly, so the same rows in another order are not equal.
    return a.rows() == b.rows() && a.cols() == b.cols() && a == b;
}

} // namespace Orlo::AppEngine::ModelActions
