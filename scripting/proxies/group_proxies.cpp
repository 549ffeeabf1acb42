/*
 * Lets scripts work with the model's custom properties and object groups: save them to and load
 * them from dictionaries, copy one into another, and change which objects a group holds. A call
 * resolves the proxy's object to the model interface it needs, passes Reachable, then leaves the
 * work to the model's serializers or to the group itself. Memory held on a script's behalf is
 * tracked by CTemporaryScriptCharge objects: m_loaded covers the last charged load or copy,
 * m_added the members put in by Add. A copy between groups goes through an intermediate object, so
 * that its cost is known before the target changes.
 */
#include "scripting/proxies/group_proxies.h"

#include <angelscript.h>
#include <scriptarray.h>
#include <scriptdictionary.h>
#include <scripthandle.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "core/collections.h"
#include "core/dynamic_object.h"
#include "core/memory_data_object.h"
#include "core/object_dictionary.h"
#include "core/stream_attributes.h"
#include "core/work_clock.h"
#include "datamodel/custom_property_capture.h"
#include "datamodel/model_value_serializers.h"
#include "datamodel/object_groups.h"
#include "scripting/libraries/script_memory.h"
#include "scripting/proxies/app_script_engine.h"
#include "scripting/proxies/dictionary_streams.h"
#include "scripting/proxies/property_value_wrappers.h"
#include "scripting/proxies/value_proxies.h"

namespace Orlo::AppEngineAngelScript {

using namespace AngelScript;
using DataModel::Objects::ICaptureCustomProperty;
using DataModel::Objects::IConstCaptureCustomProperty;

namespace {

// Whether the proxy may reach its object now; reports why not.
bool Reachable(const CASProxyBase& proxy, const void* target)
{
    if (!proxy.IsAccessAllowed())
        return false;
    if (target == nullptr) {
        ReportDeadObject();
        return false;
    }
    return true;
}

// Depth-first search through the members, comparing objects by address. The container itself
// counts as a match, so a group contains itself. seen holds the containers already entered, which
// ends the search on a cycle and keeps a group shared by several parents from being walked again.
// An object more than 64 levels down is still compared but not looked into.
bool Contains(const Runtime::IDynamicObject& container, const Runtime::IDynamicObject& group,
              std::set<const Runtime::IDynamicObject*>& seen, int depth)
{
    if (&container == &group)
        return true;
    if (depth > 64 || !seen.insert(&container).second)
        return false;
    const auto* inner = static_cast<const DataModel::IConstObjectsGroup*>(
        container.GetInterface(Runtime::TInterfaceTraits<DataModel::IConstObjectsGroup>::kInterfaceId));
    if (inner == nullptr)
        return false;
    std::unique_ptr<Containers::IConstIterator<Runtime::IDynamicObject>> members(
        inner->GetObjects().CreateConstObjectsIterator());
    if (!members)
        return false;
    for (members->First(); !members->IsDone(); members->Next())
        if (const Runtime::IDynamicObject* member = members->GetValue();
            member && Contains(*member, group, seen, depth + 1))
            return true;
    return false;
}

// Counts the bytes of the texts and data a serializer writes, keeping none: what a copy between
// model objects will hold, known before it is made.
class CCountingWriteStream final : public virtual Serialization::IWriteDataStream
{
public:
    bool WriteObject(const char*, const Serialization::ISerialize& object) override
    {
        return object.SerializeTo(*this);
    }
    bool WriteData(const char*, const void*, size_t size) override { return Add(size); }
    // The terminating zero is counted: "abc" adds 4 bytes, and a null text adds 1 like an empty
    // one.
    bool WriteString(const char*, const char* text) override { return Add(text ? std::strlen(text) + 1 : 1); }
    bool WriteDouble(const char*, const double&) override { return Add(sizeof(double)); }
    bool WriteFloat(const char*, const float&) override { return Add(sizeof(float)); }
    bool WriteInt64(const char*, const int64_t&) override { return Add(sizeof(int64_t)); }
    bool WriteInt(const char*, const int32_t&) override { return Add(sizeof(int32_t)); }
    bool WriteBool(const char*, const bool&) override { return Add(1); }
    const Containers::IConstNamedAttributes* GetContext() const override { return nullptr; }

    size_t GetBytes() const { return m_bytes; }

private:
    // The sum stops at SIZE_MAX instead of wrapping, because a wrapped total would look small and
    // pass the budget. It returns true throughout so that the serializer runs to its end and the
    // total is complete.
    bool Add(size_t bytes)
    {
        m_bytes = bytes > SIZE_MAX - m_bytes ? SIZE_MAX : m_bytes + bytes;
        return true;
    }

    size_t m_bytes = 0;
};

// Writes into another stream (a memory data object a copy is built in), charging the run for
// each value as it is made, by what the object builds for it (an entry, its name, its bytes; a
// nested object), and counting the bytes of the stored form the target will hold. Refused at the
// budget or the skin's share, or stopped by the skin's clock, it writes nothing more and fails:
// a copy of nested groups charged by its stored form, counted first, took past 2 GB.
class CChargedWriteStream final : public virtual Serialization::IWriteDataStream
{
public:
    // Shared by reference between a stream and the nested streams made for its objects, so one
    // refusal stops them together. building takes the cost of the intermediate object as it grows,
    // stored adds up the value bytes alone, and refused is not reset once set.
    struct SCharge
    {
        AngelScriptEngine::CTemporaryScriptCharge& building;
        size_t stored = 0;
        bool refused = false;
    };

    CChargedWriteStream(Serialization::IWriteDataStream& target, SCharge& charge)
        : m_target(target), m_charge(charge)
    {
    }

    bool WriteObject(const char* name, const Serialization::ISerialize& object) override
    {
        if (!Take(name, sizeof(Serialization::CMemDataObject), 0))
            return false;
        // The target decides which stream the object is serialized into; the wrapper puts a
        // charging stream around that one too. Without it nested values would reach the target
        // uncharged. refused is asked again afterwards in case the target reports success although
        // a nested write failed.
        const CChargedObject charged(object, m_charge);
        return m_target.WriteObject(name, charged) && !m_charge.refused;
    }
    bool WriteData(const char* name, const void* data, size_t size) override
    {
        return Take(name, size, size) && m_target.WriteData(name, data, size);
    }
    bool WriteString(const char* name, const char* text) override
    {
        const size_t bytes = text ? std::strlen(text) + 1 : 1;
        return Take(name, bytes, bytes) && m_target.WriteString(name, text);
    }
    bool WriteDouble(const char* name, const double& value) override
    {
        return Take(name, sizeof value, sizeof value) && m_target.WriteDouble(name, value);
    }
    bool WriteFloat(const char* name, const float& value) override
    {
        return Take(name, sizeof value, sizeof value) && m_target.WriteFloat(name, value);
    }
    bool WriteInt64(const char* name, const int64_t& value) override
    {
        return Take(name, sizeof value, sizeof value) && m_target.WriteInt64(name, value);
    }
    bool WriteInt(const char* name, const int32_t& value) override
    {
        return Take(name, sizeof value, sizeof value) && m_target.WriteInt(name, value);
    }
    bool WriteBool(const char* name, const bool& value) override
    {
        return Take(name, 1, 1) && m_target.WriteBool(name, value);
    }
    const Containers::IConstNamedAttributes* GetContext() const override { return m_target.GetContext(); }

private:
    // An entry's own block and its place in the table, besides its name and value.
    static constexpr size_t kEntryBytes = 64;

    class CChargedObject final : public virtual Serialization::ISerialize
    {
    public:
        CChargedObject(const Serialization::ISerialize& object, SCharge& charge)
            : m_object(object), m_charge(charge)
        {
        }
        bool SerializeTo(Serialization::IWriteDataStream& stream) const override
        {
            CChargedWriteStream charged(stream, m_charge);
            return m_object.SerializeTo(charged) && !m_charge.refused;
        }

    private:
        const Serialization::ISerialize& m_object;
        SCharge& m_charge;
    };

    // Charges one entry before it is written: building takes the fixed 64 bytes, the name with its
    // terminating zero and the built size, while stored grows by the stored size alone. An int
    // named "x" takes 64 + 2 + 4 = 70 bytes from the budget and adds 4 to stored. After a refusal
    // it fails at once.
    bool Take(const char* name, size_t built, size_t stored)
    {
        if (m_charge.refused)
            return false;
        const size_t nameBytes = name ? std::strlen(name) + 1 : 1;
        if (!Core::WorkCheck("a script's copy of groups") ||
            !m_charge.building.Take(kEntryBytes + nameBytes + built)) {
            m_charge.refused = true;
            return false;
        }
        m_charge.stored = stored > SIZE_MAX - m_charge.stored ? SIZE_MAX : m_charge.stored + stored;
        return true;
    }

    Serialization::IWriteDataStream& m_target;
    SCharge& m_charge;
};

} // namespace

bool GroupContains(const Runtime::IDynamicObject& container, const Runtime::IDynamicObject& group)
{
    std::set<const Runtime::IDynamicObject*> seen;
    return Contains(container, group, seen, 0);
}

CASConstCaptureCustomPropertyProxy::CASConstCaptureCustomPropertyProxy(CASProxyTree& tree,
                                                                       Runtime::IDynamicObject* object,
                                                                       int kind)
    : CASProxyBase(tree), m_constTarget(object)
{
    m_kind = kind;
}

// The base keeps the object for reading and m_target keeps the same object for writing, so
// Invalidate has to clear both pointers.
CASCaptureCustomPropertyProxy::CASCaptureCustomPropertyProxy(CASProxyTree& tree,
                                                             Runtime::IDynamicObject* object)
    : CASConstCaptureCustomPropertyProxy(tree, object, 9), m_target(object)
{
}

void CASCaptureCustomPropertyProxy::Invalidate()
{
    CASConstCaptureCustomPropertyProxy::Invalidate();
    m_target = nullptr;
}

// Copies in three steps: a dry run of the serializer counts the bytes, a new charge takes them,
// and then the value is set. The earlier m_loaded is kept until the new value is in place, so for
// a moment both charges are held, and a refusal leaves the old value with its old charge.
CASCaptureCustomPropertyProxy&
CASCaptureCustomPropertyProxy::Assign(const CASConstCaptureCustomPropertyProxy& other)
{
    auto* target = InterfaceOf<ICaptureCustomProperty>(m_target);
    const auto* source = InterfaceOf<IConstCaptureCustomProperty>(other.GetConstTarget());
    // Folds both sides into one check: once access is allowed, a missing interface on either side
    // arrives as null and is reported as a dead object.
    if (!Reachable(*this, target && source ? target : nullptr))
        return *this;
    // The copy is charged as a load's is, before it is made (refused: nothing changes).
    CCountingWriteStream count;
    Serialization::CWriteDataStreamAttribute value(count, "");
    DataModel::ModelTypedValueSerializer<DataModel::Objects::IDynamicPropertyValue,
                                         DataModel::Objects::IConstCustomPropertyInfo>(source)
        .SerializeTo(value);
    auto copied = std::make_unique<AngelScriptEngine::CTemporaryScriptCharge>();
    if (!copied->Take(count.GetBytes()))
        return *this;
    target->SetValue(source->GetValue());
    m_loaded = std::move(copied);
    return *this;
}

bool CASConstCaptureCustomPropertyProxy::SaveTo(CScriptDictionary* dictionary) const
{
    const auto* property = InterfaceOf<IConstCaptureCustomProperty>(m_constTarget);
    asIScriptContext* context = asGetActiveContext();
    // asGetActiveContext returns null outside a running script, and the stream needs the context's
    // engine. A target that is present but lacks the interface gives false without a report.
    if (!Reachable(*this, m_constTarget) || property == nullptr || dictionary == nullptr ||
        context == nullptr)
        return false;
    AngelScriptEngine::CASDictionaryWriteDataStream stream(context->GetEngine(), dictionary);
    Serialization::CWriteDataStreamAttribute value(stream, "");
    return DataModel::ModelTypedValueSerializer<DataModel::Objects::IDynamicPropertyValue,
                                                DataModel::Objects::IConstCustomPropertyInfo>(property)
        .SerializeTo(value);
}

bool CASCaptureCustomPropertyProxy::LoadFrom(CScriptDictionary* dictionary)
{
    auto* property = InterfaceOf<ICaptureCustomProperty>(m_target);
    asIScriptContext* context = asGetActiveContext();
    if (!Reachable(*this, m_target) || property == nullptr || dictionary == nullptr || context == nullptr)
        return false;
    auto loaded = std::make_unique<AngelScriptEngine::CTemporaryScriptCharge>();
    bool result = false;
    {
        // The inner block destroys the stream, which was given a plain pointer to the charge,
        // before ownership of that charge moves to m_loaded.
        AngelScriptEngine::CASDictionaryReadDataStream stream(context->GetEngine(), dictionary);
        stream.ChargeTo(loaded.get());
        Serialization::CReadDataStreamAttribute value(stream, "");
        result =
            DataModel::ModelTypedValueDeSerializer<DataModel::Objects::IDynamicPropertyValue,
                                                   DataModel::Objects::IConstCustomPropertyInfo>(property)
                .DeSerializeFrom(value);
    }
    // Replaced even when the read failed, because values read before the failure may already be in
    // the model and have to stay charged.
    m_loaded = std::move(loaded);
    return result;
}

// Defined here because the header merely declares CTemporaryScriptCharge, and destroying the
// unique_ptr needs the complete type.
CASCaptureCustomPropertyProxy::~CASCaptureCustomPropertyProxy() = default;

// SetValue takes a property value, so the curve's function is wrapped in a CFunctionPropertyValue
// first. A missing interface on the target or a missing curve leaves the value as it was.
CASCaptureCustomPropertyProxy& CASCaptureCustomPropertyProxy::Assign(const CASConstCaptureCurveProxy& curve)
{
    auto* target = InterfaceOf<ICaptureCustomProperty>(m_target);
    const DataModel::Objects::IConstCaptureCurve* source = curve.GetConstTarget();
    if (Reachable(*this, target && source ? target : nullptr)) {
        const DataModel::Objects::CFunctionPropertyValue value(source->GetValue());
        target->SetValue(value);
    }
    return *this;
}

CASConstObjectsGroupProxy::CASConstObjectsGroupProxy(CASProxyTree& tree, Runtime::IDynamicObject* object,
                                                     const CASAppScriptEngine* appEngine, int kind)
    : CASProxyBase(tree), m_constTarget(object), m_appEngine(appEngine), m_stringArrayType(nullptr)
{
    m_kind = kind;
    // The array type is looked up once, here. Without an application engine or its script engine
    // it stays null, and GetKeys then returns null.
    if (m_appEngine != nullptr)
        if (asIScriptEngine* engine = const_cast<CASAppScriptEngine*>(m_appEngine)->GetEngine().GetEngine())
            m_stringArrayType = engine->GetTypeInfoByDecl("array<string>");
}

CScriptHandle CASConstObjectsGroupProxy::At(const std::string& alias) const
{
    const auto* group = InterfaceOf<DataModel::IConstObjectsGroup>(m_constTarget);
    if (!Reachable(*this, m_constTarget) || group == nullptr || alias.empty() || m_appEngine == nullptr)
        return {};
    CScriptHandle handle;
    Runtime::WithObject(group->GetObjects(), alias.c_str(), [&](Runtime::IDynamicObject& object) {
        handle = *m_appEngine->FindScriptObject(&object);
    });
    return handle;
}

CScriptArray* CASConstObjectsGroupProxy::GetKeys() const
{
    const auto* group = InterfaceOf<DataModel::IConstObjectsGroup>(m_constTarget);
    if (!Reachable(*this, m_constTarget) || group == nullptr || m_stringArrayType == nullptr)
        return nullptr;
    std::unique_ptr<Containers::IConstValueIterator<const char*>> names(
        group->GetObjects().CreateNamesIterator());
    if (!names)
        return nullptr;
    // The names are gathered first because the array is created with its final size. A null name
    // becomes an empty text and keeps its place.
    std::vector<std::string> keys;
    for (names->First(); !names->IsDone(); names->Next())
        keys.emplace_back(names->GetValue() ? names->GetValue() : "");
    CScriptArray* array = CScriptArray::Create(m_stringArrayType, static_cast<asUINT>(keys.size()));
    // Each name is the scripts' memory; a refusal ends the run, so the names stop there.
    for (asUINT i = 0; array && i < keys.size(); ++i) {
        auto* name = static_cast<std::string*>(array->At(i));
        if (!AngelScriptEngine::ReserveScriptText(*name, keys[i].size()))
            break;
        *name = keys[i];
    }
    return array;
}

bool CASConstObjectsGroupProxy::SaveTo(CScriptDictionary* dictionary) const
{
    const auto* group = InterfaceOf<DataModel::IConstObjectsGroup>(m_constTarget);
    asIScriptContext* context = asGetActiveContext();
    if (!Reachable(*this, m_constTarget) || group == nullptr || dictionary == nullptr || context == nullptr)
        return false;
    AngelScriptEngine::CASDictionaryWriteDataStream stream(context->GetEngine(), dictionary);
    // The walk has to exist before the serializer starts and be asked after it ends, so the order
    // of the two operands below matters. A walk cut short gives false even if the serializer
    // succeeded, though entries written by then may be in the dictionary.
    const DataModel::CGroupWalk walk;
    return DataModel::CObjectsGroupContentSerializer(group, nullptr).SerializeTo(stream) && !walk.IsCut();
}

// Works as the custom property's LoadFrom does: the new charge fills while reading and replaces
// m_loaded at the end even when the result is false, since members read so far may keep their new
// values.
bool CASObjectsGroupProxy::LoadFrom(CScriptDictionary* dictionary)
{
    auto* group = InterfaceOf<DataModel::IObjectsGroup>(m_target);
    asIScriptContext* context = asGetActiveContext();
    if (!Reachable(*this, m_target) || group == nullptr || dictionary == nullptr || context == nullptr)
        return false;
    auto loaded = std::make_unique<AngelScriptEngine::CTemporaryScriptCharge>();
    bool result = false;
    {
        AngelScriptEngine::CASDictionaryReadDataStream stream(context->GetEngine(), dictionary);
        stream.ChargeTo(loaded.get());
        const DataModel::CGroupWalk walk;
        result = DataModel::CObjectsGroupContentDeSerializer(group, nullptr).DeSerializeFrom(stream) &&
                 !walk.IsCut();
    }
    m_loaded = std::move(loaded);
    return result;
}

CASObjectsGroupProxy::~CASObjectsGroupProxy() = default;

// Copies in two stages, so a refusal or a cut during writing is found before the target is
// touched. For an int and the text "ab" the target is charged 4 + 3 = 7 bytes, while the building
// charge also pays for the entries and their names.
CASObjectsGroupProxy& CASObjectsGroupProxy::Assign(const CASConstObjectsGroupProxy& other)
{
    auto* group = InterfaceOf<DataModel::IObjectsGroup>(m_target);
    const auto* source = InterfaceOf<DataModel::IConstObjectsGroup>(other.GetConstTarget());
    if (!Reachable(*this, group && source ? m_target : nullptr))
        return *this;
    // The copy on the way is charged by what it builds as it builds it, each group written once
    // and on the skin's clock; then what the target keeps, by the stored form's bytes, before
    // anything is read into it (refused or cut: nothing changes).
    AngelScriptEngine::CTemporaryScriptCharge copying;
    CChargedWriteStream::SCharge charge{copying};
    // Declared after copying and so destroyed before it: the building charge lasts as long as the
    // memory it accounts for, on early returns too.
    Serialization::CMemDataObject values;
    {
        const DataModel::CGroupWalk walk;
        CChargedWriteStream charged(values, charge);
        // refused and IsCut are asked besides the result, because a partial object must not be
        // read into the target as if it were whole.
        if (!DataModel::CObjectsGroupContentSerializer(source, nullptr).SerializeTo(charged) ||
            charge.refused || walk.IsCut())
            return *this;
    }
    auto copied = std::make_unique<AngelScriptEngine::CTemporaryScriptCharge>();
    if (!copied->Take(charge.stored))
        return *this;
    {
        const DataModel::CGroupWalk walk;
        DataModel::CObjectsGroupContentDeSerializer(group, nullptr).DeSerializeFrom(values);
    }
    m_loaded = std::move(copied);
    return *this;
}

CASObjectsGroupProxy::CASObjectsGroupProxy(CASProxyTree& tree, Runtime::IDynamicObject* object,
                                           const CASAppScriptEngine* appEngine)
    : CASConstObjectsGroupProxy(tree, object, appEngine, 11), m_target(object)
{
}

void CASObjectsGroupProxy::Invalidate()
{
    CASConstObjectsGroupProxy::Invalidate();
    m_target = nullptr;
}

// The work happens in the engine's callback for id, so added stays false when the callback does
// not run. The checks come before the charge and the charge before the change, so a refused Add
// leaves the group as it was.
bool CASObjectsGroupProxy::Add(const std::string& id, const std::string& alias)
{
    if (!Reachable(*this, m_target))
        return false;
    auto* group = InterfaceOf<DataModel::IObjectsGroup>(m_target);
    if (group == nullptr || id.empty() || m_appEngine == nullptr)
        return false;
    auto* engine = const_cast<CASAppScriptEngine*>(m_appEngine);
    bool added = false;
    engine->WithObject(id, [&](Runtime::IDynamicObject& object) {
        // The candidate is searched for this group, not the reverse. If A holds B, adding A to B
        // finds B inside A and is refused, while adding B to A once more is no cycle and passes.
        if (GroupContains(object, *m_target))
            return;
        // A new member is the scripts' memory: charged until it is removed or the proxy goes.
        const std::string& name = alias.empty() ? id : alias;
        // An alias already present takes no new charge, since Remove gives back one charge for it.
        // A new alias "ab" costs 2 + 256 = 258 bytes.
        if (!Runtime::HasObject(group->GetObjects(), name.c_str())) {
            if (!m_added)
                m_added = std::make_unique<AngelScriptEngine::CTemporaryScriptCharge>();
            if (!m_added->Take(name.size() + kMemberBytes))
                return;
        }
        // The engine follows it: a collection item's object leaves the group with its item.
        engine->AddScriptGroupMember(*m_target, name, id, object);
        added = true;
    });
    return added;
}

void CASObjectsGroupProxy::Remove(const std::string& alias)
{
    if (!Reachable(*this, m_target))
        return;
    auto* group = InterfaceOf<DataModel::IObjectsGroup>(m_target);
    // The HasObject test also guards the refund below: removing an alias that is not there would
    // otherwise give back bytes for no member.
    if (group == nullptr || alias.empty() || !Runtime::HasObject(group->GetObjects(), alias.c_str()))
        return;
    if (m_appEngine)
        const_cast<CASAppScriptEngine*>(m_appEngine)->ForgetScriptGroupMember(*m_target, alias);
    group->Remove(alias.c_str());
    if (m_added)
        m_added->Give(alias.size() + kMemberBytes);
}

} // namespace Orlo::AppEngineAngelScript
