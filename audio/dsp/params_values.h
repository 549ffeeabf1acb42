#pragma once

#include "core/array.h"
#include "core/collections.h"
#include "core/dynamic_vector.h"

namespace Orlo::Audio::DSP {

// Values of a filter's parameters whose number is fixed when the owner is built (a filter's
// output values). Writes outside the count are ignored; reads stay inside it.
class CParamsValues : public virtual Containers::IValueVector<double>, public virtual Containers::IConstCount
{
public:
    // count values copied from initial, or 0.0 when it is null.
    explicit CParamsValues(int count = 0, const double* initial = nullptr);
    CParamsValues(const CParamsValues& other);
    CParamsValues& operator=(const CParamsValues&) = delete;

    // IConstCount
    int GetCount() const override { return m_values.GetCount(); }

    // IConstValueVector; index below the count.
    double GetAt(int index) const override { return m_values[index]; }

    // IValueVector
    void SetAt(int index, double value) override
    {
        if (index >= 0 && index < m_values.GetCount())
            m_values[index] = value;
    }

    // A shared empty list, for filters without values of a kind.
    static const CParamsValues& GetEmpty();

private:
    Core::Array<double> m_values;
};

// Resizable values without index checks, for snapshots and increment lists sized once per
// prepare step and filled every block (the audio thread then never allocates).
class CDynamicParamsValues : public virtual Containers::IValueVector<double>,
                             public virtual Containers::IConstCount
{
public:
    using Vector = Core::TDynamicVector<double, Core::CStepGrowthStrategy, Core::TMemoryCopier>;

    // Capacity and count = count; values copied from initial when it is given, else 0.0.
    explicit CDynamicParamsValues(int count = 0, const double* initial = nullptr);
    CDynamicParamsValues(const CDynamicParamsValues& other);
    // Takes other's count (the buffer may shrink) and values. Allocates only when it grows.
    CDynamicParamsValues& operator=(const CDynamicParamsValues& other);

    // Changing the count here keeps the values that fit.
    Vector& GetVector() { return m_values; }
    const Vector& GetVector() const { return m_values; }
    void SetCount(int count, bool shrink = false) { m_values.SetSize(count, shrink); }
    const double* GetData() const { return m_values.GetData(); }

    // IConstCount
    int GetCount() const override { return m_values.GetCount(); }

    // IConstValueVector, IValueVector: 0 <= index < count.
    double GetAt(int index) const override { return m_values[index]; }
    void SetAt(int index, double value) override { m_values[index] = value; }

private:
    Vector m_values;
};

} // namespace Orlo::Audio::DSP
