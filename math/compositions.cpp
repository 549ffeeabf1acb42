#include "math/compositions.h"

#include <algorithm>
#include <memory>

#include "core/object_registry.h"
#include "core/typed_value.h"
#include "math/binary_functions.h"
#include "math/library_functions.h"

namespace Orlo::Math {

ORLO_REGISTER_FACTORY(CFunctionsSum, IFunction);
ORLO_REGISTER_FACTORY(CFunctionsProduct, IFunction);
ORLO_REGISTER_FACTORY(CFunctionsDifference, IFunction);
ORLO_REGISTER_FACTORY(CFunctionsDivision, IFunction);
ORLO_REGISTER_FACTORY(CFunctionsComposition, IFunction);
ORLO_REGISTER_FACTORY(CConstantComposition, IConstant);
ORLO_REGISTER_FACTORY(CBinaryFunctionComposition, IBinaryFunction);

namespace {

constexpr const char* kFunctionsName = "functions";
constexpr const char* kItemPrefix = "item";

} // namespace

// TNFunctionsAggregate

// One part reader per stored slot. Reader i starts with function i when the aggregate owns it
// (a stored item of the same class is read into that object), otherwise empty.
template <class I>
class TNFunctionsAggregate<I>::CListReader final : public virtual Serialization::IDeSerialize
{
public:
    explicit CListReader(const TNFunctionsAggregate& owner) : m_owner(owner) {}

    std::vector<std::unique_ptr<TPartReader<I>>>& GetReaders() { return m_readers; }

    bool DeSerializeFrom(Serialization::IReadDataStream& stream) override
    {
        const bool incremental = stream.IsIncremental();
        const int32_t existing = int32_t(m_owner.m_functions.size());
        int32_t count = 0;
        if (!stream.ReadInt(Serialization::MakeListCountName(kItemPrefix).GetString(), &count) || count < 0 ||
            count > kMaxStoredFunctionsCount) {
            if (!incremental)
                return false;
            count = existing;
        }
        m_readers.reserve(size_t(std::min(count, existing)));
        bool ok = true;
        for (int32_t i = 0; i < count; ++i) {
            I* current = i < existing && m_owner.IsOwning()
                             ? const_cast<I*>(m_owner.m_functions[size_t(i)].Get())
                             : nullptr;
            m_readers.push_back(std::make_unique<TPartReader<I>>(current));
            ok = stream.ReadObject(Serialization::MakeListItemName(kItemPrefix, i).GetString(),
                                   *m_readers.back()) &&
                 ok;
            // The list grows only by the items the stream holds: a stored count is outside input.
            if (i >= existing && !m_readers.back()->IsCalled()) {
                m_readers.pop_back();
                return incremental;
            }
            // A complete list is all or nothing: no use reading on after a failed item.
            if (!ok && !incremental)
                return false;
        }
        return ok || incremental;
    }

private:
    const TNFunctionsAggregate& m_owner;
    std::vector<std::unique_ptr<TPartReader<I>>> m_readers;
};

template <class I> TNFunctionsAggregate<I>::TNFunctionsAggregate(int count, int owning) : m_owning(owning)
{
    m_functions.resize(size_t(count > 0 ? count : 0));
    SetOwning(owning);
}

template <class I>
TNFunctionsAggregate<I>::TNFunctionsAggregate(const TNFunctionsAggregate& other) : m_owning(1)
{
    m_functions.reserve(other.m_functions.size());
    for (const auto& function : other.m_functions)
        m_functions.emplace_back(function.Get() ? function->Clone() : nullptr, 1);
}

template <class I> TNFunctionsAggregate<I>::~TNFunctionsAggregate() = default;

template <class I> void TNFunctionsAggregate<I>::SetOwning(int owning)
{
    m_owning = owning;
    for (auto& function : m_functions)
        function.Set(function.Get(), owning);
}

template <class I> void TNFunctionsAggregate<I>::SetFunction(int index, I* function)
{
    if (index < 0 || size_t(index) >= m_functions.size())
        return;
    m_functions[size_t(index)].Set(function, m_owning);
}

template <class I> const I* TNFunctionsAggregate<I>::GetFunction(int index) const
{
    if (index < 0 || size_t(index) >= m_functions.size())
        return nullptr;
    return m_functions[size_t(index)].Get();
}

template <class I> uint64_t TNFunctionsAggregate<I>::CountEvaluationSteps() const
{
    uint64_t steps = 1;
    for (const auto& slot : m_functions)
        if (slot.Get())
            steps = AddSteps(steps, slot->CountEvaluationSteps());
    return steps;
}

template <class I> int TNFunctionsAggregate<I>::GetCount() const
{
    return int(m_functions.size());
}

template <class I> void TNFunctionsAggregate<I>::SetCount(int count)
{
    const size_t size = size_t(count > 0 ? count : 0);
    if (size == m_functions.size())
        return;
    // Holders delete what they own as they go; new slots start empty with the aggregate's flag.
    m_functions.resize(size);
    SetOwning(m_owning);
}

template <class I> bool TNFunctionsAggregate<I>::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    return stream.WriteObject(kFunctionsName, TTypedListWriter(m_functions, kItemPrefix));
}

template <class I> bool TNFunctionsAggregate<I>::DeSerializeFrom(Serialization::IReadDataStream& stream)
{
    const bool incremental = stream.IsIncremental();
    // A partial read must update copies, never the borrowed functions themselves.
    if (!IsOwning() && incremental) {
        for (auto& function : m_functions) {
            if (function.Get())
                function.Set(function->Clone(), 1);
        }
        SetOwning(1);
    }

    CListReader reader(*this);
    if (!stream.ReadObject(kFunctionsName, reader)) {
        // The readers delete the objects they created.
        if (!incremental)
            m_functions.clear();
        return incremental;
    }

    auto& readers = reader.GetReaders();
    // Old functions beyond the stored count go (owned ones deleted by their holders).
    m_functions.resize(readers.size());
    for (size_t i = 0; i < readers.size(); ++i) {
        TPartReader<I>& item = *readers[i];
        auto& slot = m_functions[i];
        if (item.HasCreated())
            slot.Set(item.ReleaseCreated().release(), 1);
        else if (item.IsStoredNull())
            // A stored empty slot empties the slot: keeping the old function would leave a stale
            // one, and a borrowed one would end up owned.
            slot.Set(nullptr, 1);
        // Otherwise the slot's own (owned) object was read in place, or the item was absent
        // from an incremental stream: the function stays.
    }
    SetOwning(1);
    return true;
}

template class TNFunctionsAggregate<IFunction>;

// CFunctionsComposition

double CFunctionsComposition::Evaluate(double x) const
{
    double value = x;
    for (const auto& function : GetSlots()) {
        if (function.Get())
            value = function->Evaluate(value);
    }
    return value;
}

// CConstantComposition

namespace {

constexpr const char* kOuterName = "function";
constexpr const char* kConstantName = "constFunction";
constexpr const char* kBinaryName = "binaryFunction";

} // namespace

CConstantComposition::CConstantComposition()
    : m_outer(GetIdentityFunction().Clone(), 1), m_inner(new CConstant(0.0), 1)
{
}

CConstantComposition::CConstantComposition(IFunction* outer, IConstant* inner, int owns)
    : m_outer(outer, owns), m_inner(inner, owns)
{
    if (!outer)
        m_outer.Set(&GetIdentityFunction(), 0);
    if (!inner)
        m_inner.Set(new CConstant(0.0), 1);
}

bool CConstantComposition::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    bool ok = stream.WriteObject(kOuterName, Serialization::CTypeSerializer(m_outer.Get()));
    ok = stream.WriteObject(kConstantName, Serialization::CTypeSerializer(m_inner.Get())) && ok;
    return ok;
}

bool CConstantComposition::DeSerializeFrom(Serialization::IReadDataStream& stream)
{
    const bool outerRead =
        ReadClonedPart(stream, kOuterName, m_outer, [this] { m_outer.Set(&GetIdentityFunction(), 0); });
    const bool innerRead =
        ReadClonedPart(stream, kConstantName, m_inner, [this] { m_inner.Set(new CConstant(0.0), 1); });
    return outerRead && innerRead;
}

// CBinaryFunctionComposition

CBinaryFunctionComposition::CBinaryFunctionComposition()
    : m_outer(&GetIdentityFunction(), 0), m_inner(&GetAverageFunction(), 0)
{
}

CBinaryFunctionComposition::CBinaryFunctionComposition(IFunction* outer, IBinaryFunction* inner, int owns)
    : m_outer(outer, owns), m_inner(inner, owns)
{
    if (!outer)
        m_outer.Set(&GetIdentityFunction(), 0);
    if (!inner)
        m_inner.Set(&GetAverageFunction(), 0);
}

bool CBinaryFunctionComposition::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    bool ok = stream.WriteObject(kOuterName, Serialization::CTypeSerializer(m_outer.Get()));
    ok = stream.WriteObject(kBinaryName, Serialization::CTypeSerializer(m_inner.Get())) && ok;
    return ok;
}

bool CBinaryFunctionComposition::DeSerializeFrom(Serialization::IReadDataStream& stream)
{
    const bool outerRead =
        ReadClonedPart(stream, kOuterName, m_outer, [this] { m_outer.Set(&GetIdentityFunction(), 0); });
    const bool innerRead =
        ReadClonedPart(stream, kBinaryName, m_inner, [this] { m_inner.Set(&GetAverageFunction(), 0); });
    return (outerRead && innerRead) || stream.IsIncremental();
}

} // namespace Orlo::Math
