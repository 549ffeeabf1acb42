#pragma once

#include <cstdint>
#include <vector>

#include <Eigen/Core>

#include "datamodel/custom_property_info.h"

namespace Orlo::AppEngine::ModelActions {

// Principal-component analysis of rows of parameter positions: the data X (one row per
// snapshot, one column per variable) and the eigen-decomposition of its scatter matrix. With m
// variables, component m-1 is the first principal component (largest eigenvalue), m-2 the second.
class CPCAModel final
{
public:
    CPCAModel() = default;

    // Releases the data and the decomposition.
    void Clear();
    // A different count clears the model.
    void SetVariablesCount(int count);
    int GetVariablesCount() const { return m_variablesCount; }
    // False (nothing added) unless values holds the variables count of finite numbers.
    bool AddRow(const std::vector<double>& values);
    // The decomposition, when the data changed since the last one; none when it would take more
    // than SPCALimits::maxWork. False when memory ran out (the model is then cleared) or when the
    // total variance passes double's range (no decomposition is held).
    bool Compute();
    bool IsDirty() const { return m_dirty; }
    // Whether a decomposition of at least one row is held.
    bool HasDecomposition() const;
    // Share of the total variance explained by the k largest components.
    double GetExplainedVariance(int k) const;
    // Every row projected on the components, each column scaled to 0..1 over the rows (a column
    // without range becomes 0; when no column has a range the projection is left raw).
    bool ProjectAll(Eigen::MatrixXd& output) const;
    // v × V and v × transpose(V); v holds the variables count of numbers.
    void ToComponents(std::vector<double>& v) const;
    void FromComponents(std::vector<double>& v) const;

    const Eigen::MatrixXd& GetData() const;
    const Eigen::VectorXd& GetEigenvalues() const { return m_eigenvalues; }
    const Eigen::MatrixXd& GetEigenvectors() const { return m_eigenvectors; }

private:
    friend class CPCADataPropertyValue;

    // Rows added since the data were last read wait here (row after row), so that adding n rows
    // copies the matrix once rather than n times.
    void TakePendingRows() const;
    void DropDecomposition();

    mutable Eigen::MatrixXd m_data;
    mutable std::vector<double> m_pending;
    int32_t m_variablesCount = 0;
    bool m_dirty = true;
    Eigen::VectorXd m_eigenvalues;
    Eigen::MatrixXd m_eigenvectors;
    Eigen::MatrixXd m_eigenvectorsT;
};

// The two-dimensional map of a model: the analysed rows and four bounding-box corners in
// component coordinates, triangulated over the first two components.
class CPCAMap final
{
public:
    explicit CPCAMap(const CPCAModel* model) : m_model(model) {}

    // Rebuilds from the model's decomposition (empty without one, or with fewer than two
    // variables). False when memory ran out (the map is then empty).
    bool Build();
    void Clear();
    // Places positions (the variables count of them) on the map; x and y are 0..1 inside the
    // analysed range and not clamped. Nothing is written without a map.
    void Project(const std::vector<double>& positions, double& x, double& y) const;
    // Turns the map point (x, y) into positions (the variables count of them, filled by the
    // caller) and gives the index of the analysed row nearest in the triangle used, or -1 when
    // no triangle holds the point (the caller's numbers then only pass through the components).
    int32_t Synthesize(double x, double y, std::vector<double>& positions) const;

    const std::vector<uint64_t>& GetTriangles() const { return m_triangles; }
    const Eigen::MatrixXd& GetPoints() const { return m_points; }

private:
    const CPCAModel* m_model;
    Eigen::MatrixXd m_points;
    double m_uMin = 0.0;
    double m_uMax = 0.0;
    double m_vMin = 0.0;
    double m_vMax = 0.0;
    std::vector<uint64_t> m_triangles;
};

// Bounds on what a stored value may claim, checked before anything is allocated.
struct SPCALimits
{
    int64_t maxValues = 1'000'000;    // rows
    int64_t maxVariables = 4'096;     // columns
    int64_t maxElements = 16'777'216; // rows × columns (128 MiB of doubles)
    // Multiply-adds of one decomposition, rows × columns² for the scatter matrix and
    // 8 × columns³ for the eigen-solver (about half a second): beyond it the data are kept but not
    // decomposed, so no value holds its thread for seconds.
    int64_t maxWork = int64_t(1) << 31;
};

// A custom-property value holding an analysis and its map. Only the data are stored ("variables_count",
// "values_count", "binary_data": little-endian column-major doubles); the decomposition and the map
// are recomputed after reading.
class CPCADataPropertyValue final : public virtual DataModel::Objects::IDynamicPropertyValue
{
public:
    static constexpr const char* kClassId = "{8A0BC79F-ADAB-4435-9537-FBEF9CBB138C}";

    CPCADataPropertyValue();
    CPCADataPropertyValue(const CPCADataPropertyValue& other);
    CPCADataPropertyValue& operator=(const CPCADataPropertyValue& other);

    CPCAModel& GetModel() { return m_model; }
    const CPCAModel& GetModel() const { return m_model; }
    const CPCAMap& GetMap() const { return m_map; }
    // Computes the model when needed and rebuilds the map; false when memory ran out.
    bool Update();

    // Process-wide; any thread.
    static void SetLimits(const SPCALimits& limits);
    static SPCALimits GetLimits();

    // IDynamicObject: the class id gives the value itself.
    void* GetInterface(const char* interfaceId) override;
    const void* GetInterface(const char* interfaceId) const override;
    // ITypeSerializable
    const char* GetTypeId() const override { return kClassId; }
    // ISerialize, IDeSerialize. A stream claiming counts beyond the limits, a data block of the
    // wrong length or non-finite elements reads false and leaves the value as it was.
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    bool DeSerializeFrom(Serialization::IReadDataStream& stream) override;
    // IDynamicPropertyValue: equal when the data are (the decomposition is not compared).
    DataModel::Objects::IDynamicPropertyValue* Clone() const override;
    bool IsEqual(const DataModel::Objects::IDynamicPropertyValue& other) const override;

private:
    CPCAModel m_model;
    CPCAMap m_map;
};

} // namespace Orlo::AppEngine::ModelActions
