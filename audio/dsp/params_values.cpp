/*
 * Holds parameter values in two forms, one with a fixed count and one that can be resized and
 * assigned. Copies of both own their values.
 */
#include "audio/dsp/params_values.h"

#include <cstring>

namespace Orlo::Audio::DSP {

CParamsValues::CParamsValues(int count, const double* initial) : m_values(count, initial) {}

// The address of the first element is taken only when there is one; an empty source passes null.
CParamsValues::CParamsValues(const CParamsValues& other)
    : Containers::IConstCount(), Containers::IConstValueVector<double>(), Containers::IValueVector<double>(),
      m_values(other.GetCount(), other.GetCount() > 0 ? &other.m_values[0] : nullptr)
{
}

// The list is built on the first call and shared by later ones.
const CParamsValues& CParamsValues::GetEmpty()
{
    static const CParamsValues empty;
    return empty;
}

CDynamicParamsValues::CDynamicParamsValues(int count, const double* initial) : m_values(count, initial) {}

CDynamicParamsValues::CDynamicParamsValues(const CDynamicParamsValues& other)
    : Containers::IConstCount(), Containers::IConstValueVector<double>(), Containers::IValueVector<double>(),
      m_values(other.m_values)
{
}

CDynamicParamsValues& CDynamicParamsValues::operator=(const CDynamicParamsValues& other)
{
    if (this != &other) {
        const int count = other.GetCount();
        // The size must be set before the raw copy, which needs room for count values.
        m_values.SetSize(count, true);
        if (count > 0)
            std::memcpy(m_values.GetData(), other.m_values.GetData(), sizeof(double) * std::size_t(count));
    }
    return *this;
}

} // namespace Orlo::Audio::DSP
