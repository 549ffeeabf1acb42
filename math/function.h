#pragma once

#include <cstdint>

#include "core/data_stream.h"

// Function objects: small serialisable objects that turn numbers into a number. Curves, position
// mappings and response shapes are functions of one variable, surfaces functions of two, and
// constants values without an argument. Every concrete class reports its registered class id
// through GetTypeId, so that stored objects are re-created through the object registry; the
// interface ids live with the registry's traits (core/type_info.h).
//
// Function objects are never shared between holders: a holder that needs one of its own clones
// it. The process-wide instances of the library (library_functions.h, binary_functions.h) are
// borrowed prototypes that nobody deletes or changes.
namespace Orlo::Math {

// a + b, held at the largest count: a tree's steps add up without wrapping.
inline uint64_t AddSteps(uint64_t a, uint64_t b)
{
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

class IBaseFunction
{
public:
    virtual double Evaluate(double x) const = 0;
    // About how many functions one evaluation runs: 1 for a plain one, the nodes of a tree (a
    // formula's, a curve made of curves). What samples a function many times counts this per
    // sample.
    virtual uint64_t CountEvaluationSteps() const { return 1; }
    virtual ~IBaseFunction() = default;
};

// y = f(x).
class IFunction : public virtual Serialization::ITypeSerializable, public virtual IBaseFunction
{
public:
    // A new object of the same class in the same state, owned by the caller.
    virtual IFunction* Clone() const = 0;
};

// z = f(x, y).
class IBinaryFunction : public virtual Serialization::ITypeSerializable
{
public:
    virtual double Evaluate(double x, double y) const = 0;
    virtual uint64_t CountEvaluationSteps() const { return 1; }
    virtual IBinaryFunction* Clone() const = 0;
};

// A value without an argument.
class IConstant : public virtual Serialization::ITypeSerializable
{
public:
    virtual double GetValue() const = 0;
    virtual uint64_t CountEvaluationSteps() const { return 1; }
    virtual IConstant* Clone() const = 0;
};

// A function of one variable that is the same value for every x. Saved as "value".
class CConstantFunction final : public virtual IFunction
{
public:
    static constexpr const char* kClassId = "{72E2E475-5248-41cb-BBE2-9E1F1E4BAF30}";

    explicit CConstantFunction(double value = 0.0) : m_value(value) {}
    CConstantFunction(const CConstantFunction&) = default;

    double GetValue() const { return m_value; }
    // Not virtual, no notification: the parametrized formulas re-target their constants with it.
    void SetValue(double value) { m_value = value; }

    // IBaseFunction
    double Evaluate(double x) const override;
    // IFunction
    IFunction* Clone() const override;
    // ITypeSerializable
    const char* GetTypeId() const override { return kClassId; }
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    bool DeSerializeFrom(Serialization::IReadDataStream& stream) override;

private:
    double m_value;
};

// A function of two variables that is the same value everywhere. Saved as "value".
class CConstantBinaryFunction final : public virtual IBinaryFunction
{
public:
    static constexpr const char* kClassId = "{D21815E0-885C-4996-B493-90E08E953055}";

    explicit CConstantBinaryFunction(double value = 0.0) : m_value(value) {}
    CConstantBinaryFunction(const CConstantBinaryFunction&) = default;

    double GetValue() const { return m_value; }
    void SetValue(double value) { m_value = value; }

    // IBinaryFunction
    double Evaluate(double x, double y) const override;
    IBinaryFunction* Clone() const override;
    // ITypeSerializable
    const char* GetTypeId() const override { return kClassId; }
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    bool DeSerializeFrom(Serialization::IReadDataStream& stream) override;

private:
    double m_value;
};

// The plain constant: the leaf of every tree of constants. Saved as "value".
class CConstant final : public virtual IConstant
{
public:
    static constexpr const char* kClassId = "{8794ACBA-1CC8-4ab8-902F-3A2C352E66CE}";

    explicit CConstant(double value = 0.0) : m_value(value) {}
    CConstant(const CConstant&) = default;

    void SetValue(double value) { m_value = value; }

    // IConstant
    double GetValue() const override { return m_value; }
    IConstant* Clone() const override;
    // ITypeSerializable
    const char* GetTypeId() const override { return kClassId; }
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    bool DeSerializeFrom(Serialization::IReadDataStream& stream) override;

private:
    double m_value;
};

} // namespace Orlo::Math
