/*
 * Implements a function of one variable, a function of two and a plain constant, each resting on
 * one stored number. All three write that number under the same key and load it through one shared
 * reader, so they treat a missing value alike.
 */
#include "math/function.h"

#include "core/object_registry.h"

namespace Orlo::Math {

ORLO_REGISTER_FACTORY(CConstantFunction, IFunction);
ORLO_REGISTER_FACTORY(CConstantBinaryFunction, IBinaryFunction);
ORLO_REGISTER_FACTORY(CConstant, IConstant);

namespace {

// Writers and reader share this key; after a change, values saved under the old one count as
// missing.
constexpr const char* kValueName = "value";

// A missing value resets the constant from a complete stream and keeps it from an incremental one.
bool ReadConstantValue(Serialization::IReadDataStream& stream, double& value)
{
    // A local target keeps a failed read from touching the held value.
    double read = 0.0;
    if (stream.ReadDouble(kValueName, &read)) {
        value = read;
        return true;
    }
    // With 2.5 held and nothing read, 2.5 stays and the load still succeeds.
    if (stream.IsIncremental())
        return true;
    // Here 2.5 becomes 0.0 before false is returned, so a failed load does not preserve the old
    // value.
    value = 0.0;
    return false;
}

} // namespace

// CConstantFunction

double CConstantFunction::Evaluate(double) const
{
    return m_value;
}

IFunction* CConstantFunction::Clone() const
{
    // The raw pointer leaves the new object for the caller to release.
    return new CConstantFunction(*this);
}

bool CConstantFunction::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    return stream.WriteDouble(kValueName, m_value);
}

bool CConstantFunction::DeSerializeFrom(Serialization::IReadDataStream& stream)
{
    return ReadConstantValue(stream, m_value);
}

// CConstantBinaryFunction

double CConstantBinaryFunction::Evaluate(double, double) const
{
    return m_value;
}

IBinaryFunction* CConstantBinaryFunction::Clone() const
{
    return new CConstantBinaryFunction(*this);
}

bool CConstantBinaryFunction::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    return stream.WriteDouble(kValueName, m_value);
}

bool CConstantBinaryFunction::DeSerializeFrom(Serialization::IReadDataStream& stream)
{
    return ReadConstantValue(stream, m_value);
}

// CConstant

IConstant* CConstant::Clone() const
{
    return new CConstant(*this);
}

bool CConstant::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    return stream.WriteDouble(kValueName, m_value);
}

bool CConstant::DeSerializeFrom(Serialization::IReadDataStream& stream)
{
    return ReadConstantValue(stream, m_value);
}

} // namespace Orlo::Math
