#pragma once

#include <memory>
#include <unordered_set>
#include <vector>

#include "core/char_string.h"
#include "core/command.h"
#include "core/data_stream.h"
#include "core/named_attributes.h"
#include "datamodel/custom_property_init.h"

namespace Orlo::Math {
class IFunction;
class IBinaryFunction;
} // namespace Orlo::Math

namespace Orlo::Core {
class IMessageLog;
} // namespace Orlo::Core

namespace Orlo::Runtime {
class IConstDynamicObjectsDictionary;
} // namespace Orlo::Runtime


namespace Orlo::AppEngine {
class CModelState;
// The largest collection count that a state (a saved skin, a preset) may ask for; process-wide,
// any thread. Negative values count as 0.
void SetStateCollectionCountLimit(int limit);
int GetStateCollectionCountLimit();

} // namespace Orlo::AppEngine

namespace Orlo::Serialization {

// A name and a value held by value: double, int, char* (kept as a text) or a nested state.
template <class T> class TSerializableNamedValue final : public virtual ISerializable
{
public:
    using Stored = std::conditional_t<std::is_same_v<T, char*>, Core::CCharString, T>;

    Core::CCharString name;
    Stored value{};

    bool SerializeTo(IWriteDataStream& stream) const override;
    bool DeSerializeFrom(IReadDataStream& stream) override;
};

// A name and a shared, owned value object with the command that prepares a newly made one.
// Copies share both until one side sets another.
template <class T> class TSerializableNamedTypedPointer final : public virtual ISerializable
{
public:
    Core::CCharString name;

    T* GetValue() const { return m_value.get(); }
    Core::TIArgCommand<T*>* GetInitCommand() const { return m_init.get(); }
    // Takes ownership; the very pointer already held changes nothing.
    void SetValue(T* value)
    {
        if (value != m_value.get())
            m_value.reset(value);
    }
    void SetInitCommand(Core::TIArgCommand<T*>* command)
    {
        if (command != m_init.get())
            m_init.reset(command);
    }

    bool SerializeTo(IWriteDataStream& stream) const override;
    bool DeSerializeFrom(IReadDataStream& stream) override;

private:
    std::shared_ptr<T> m_value;
    std::shared_ptr<Core::TIArgCommand<T*>> m_init;
};

} // namespace Orlo::Serialization

namespace Orlo::AppEngine {

// The persisted values of a skin model, written as a versioned keyed record. A capture lists the
// entries in the order a model's dictionary took its objects (by name for other dictionaries); a
// read keeps the record's order. One thread at a time.
class CModelState final : public virtual Serialization::ISerializable
{
public:
    static constexpr int32_t kVersion = 5;
    static constexpr int kDefaultCollectionCountLimit = 10000;

    using ParamEntry = Serialization::TSerializableNamedValue<double>;
    using CurveEntry = Serialization::TSerializableNamedTypedPointer<Math::IFunction>;
    using SurfaceEntry = Serialization::TSerializableNamedTypedPointer<Math::IBinaryFunction>;
    using StringEntry = Serialization::TSerializableNamedValue<char*>;
    using PropertyEntry = Serialization::TSerializableNamedTypedPointer<DataModel::Objects::IDynamicPropertyValue>;
    using CountEntry = Serialization::TSerializableNamedValue<int32_t>;
    using StateEntry = Serialization::TSerializableNamedValue<CModelState>;

    // The item callback is borrowed and must outlive the state.
    explicit CModelState(DataModel::Objects::ICustomPropertyInitFactory* itemCallback = nullptr);
    CModelState(const CModelState& other);
    CModelState& operator=(const CModelState& other);
    ~CModelState() override;

    void Clear();

    // Returns the previous callback; gives every stored property a fresh, unbound init command.
    DataModel::Objects::ICustomPropertyInitFactory*
    SetItemCallback(DataModel::Objects::ICustomPropertyInitFactory* itemCallback);
    // Fresh init commands, and the next Apply runs them again.
    void ResetItemCallback();

    // Fills the state from the objects that the persistency policy saves in context (which
    // may be null). Collection counts are taken whatever the policy says. True when the state
    // holds an item callback.
    bool Capture(const Runtime::IConstDynamicObjectsDictionary& dictionary,
                 const Containers::IConstNamedAttributes* context, bool partial);
    // Puts the values back where the policy lets them be restored in the state's context. A
    // complete state resets to their defaults the objects it does not mention. Collection counts
    // are held to 0 ... GetStateCollectionCountLimit(); a lowered one is a warning in log (may be
    // null).
    bool Apply(const Runtime::IConstDynamicObjectsDictionary& dictionary, Core::IMessageLog* log = nullptr);

    // ISerialize / IDeSerialize
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    bool DeSerializeFrom(Serialization::IReadDataStream& stream) override;

    bool IsPartial() const { return m_partial; }
    bool IsItemCallbackApplied() const { return m_itemCallbackApplied; }
    const Containers::CNamedAttributes& GetContext() const { return m_context; }

    std::vector<ParamEntry> params;
    std::vector<CurveEntry> curves;
    std::vector<SurfaceEntry> surfaces;
    std::vector<StringEntry> strings;
    std::vector<PropertyEntry> properties;
    std::vector<CountEntry> collectionCounts;
    std::vector<StateEntry> groups;
    std::vector<StateEntry> meta;

private:
    // The groups being captured or applied, outermost first: a group met again inside itself
    // is passed over.
    using GroupChain = std::vector<const void*>;

    // The groups one capture met: each is written once, where it is first met, so groups that
    // hold a group twice (or share one) make a state as large as the model, not a tree of its
    // paths; a group inside itself is met already.
    using GroupsMet = std::unordered_set<const void*>;

    bool CaptureInto(const Runtime::IConstDynamicObjectsDictionary& dictionary,
                     const Containers::IConstNamedAttributes* context, bool partial, GroupsMet& met);
    bool ApplyTo(const Runtime::IConstDynamicObjectsDictionary& dictionary, GroupChain& chain,
                 Core::IMessageLog* log);
    void ApplyCollectionCounts(const Runtime::IConstDynamicObjectsDictionary& dictionary,
                               Core::IMessageLog* log);
    void ResetUnmentioned(const Runtime::IConstDynamicObjectsDictionary& dictionary);
    void SortLists();
    void RenewPropertyInits();

    DataModel::Objects::ICustomPropertyInitFactory* m_itemCallback;
    bool m_itemCallbackApplied = false;
    Containers::CNamedAttributes m_context;
    bool m_partial = false;
};

// The largest collection count that a state (a saved skin, a preset) may ask for; process-wide,
// any thread. Negative values count as 0.
void SetStateCollectionCountLimit(int limit);
int GetStateCollectionCountLimit();

} // namespace Orlo::AppEngine
