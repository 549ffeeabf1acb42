// The sub-objects the skin model publishes for what it is given: descriptions, capture state
// and actions, reset actions and value-changed events, under the parent's id and a suffix.
#include "appengine/model/skin_model.h"

#include <cfloat>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "appengine/model/collection_interfaces.h"
#include "appengine/model/model_action.h"
#include "core/dynamic_object.h"
#include "datamodel/custom_property_capture.h"
#include "datamodel/function_captures.h"
#include "datamodel/interface_holders.h"
#include "datamodel/object_groups.h"
#include "datamodel/param_capture.h"
#include "datamodel/param_text.h"
#include "datamodel/proxies/capture_value_wrappers.h"
#include "datamodel/string_capture.h"
#include "datamodel/value_to_text.h"

namespace Orlo::AppEngine {

namespace {

using namespace DataModel::Objects;
using Builder = DataModel::CDynamicObjectBuilder;

// A null id counts as empty, so the result is then just the suffix. Otherwise the two are joined
// as they are: "gain" and ".min" give "gain.min". The suffix itself must not be null.
std::string SubId(const char* id, const char* suffix)
{
    return std::string(id ? id : "") + suffix;
}

// Without a filter every id is wanted. With one, each id is asked for by its full text, so a
// sub-object can be exposed while its parent is not, and the other way round.
bool Wanted(const ISkinModelExposure* filter, const std::string& id)
{
    return !filter || filter->IsIdExposed(id.c_str());
}

// The read-only text wrapper: it reads a const char* from an Owner and offers it as a constant
// capture string, with no conversion of the value.
template <class Owner>
using TStringWrapper = DataModel::TConstCaptureValueWrapper<Owner, IConstStringInfo, CStringInfo, const char*,
                                                            DataModel::DefaultGetValueConverter<const char*, const char*,
                                                                                                const char*>>;

// The text is fetched from the owner through the getter, and the event is the owner's signal that
// it may have changed. The wrapper holds a pointer to the owner, so the owner has to outlive it.
// The default text is taken once, here.
template <class Owner, class Getter>
std::unique_ptr<IConstCaptureString> MakeStringWrapper(Owner* owner, Getter getter, Core::IEventProvider* event,
                                                       const std::string& name, const char* defaultText)
{
    auto wrapper = std::make_unique<TStringWrapper<Owner>>(owner, getter, event, nullptr);
    wrapper->GetEditableInfo().SetName(name.c_str());
    wrapper->GetEditableInfo().SetDefault(defaultText);
    return wrapper;
}

// A text of the description the skin may write: what it writes counts in share (the texts a
// document gave at first are its own), and a text past the share is not written.
template <class Getter, class Setter>
std::unique_ptr<ICaptureString>
MakeWritableStringWrapper(IParamInfo* owner, Getter getter, Setter setter, Core::IEventProvider* event,
                          const std::string& name, const char* defaultText,
                          std::shared_ptr<Core::CMemoryShare> share, const std::string& id)
{
    using Wrapper = DataModel::TCaptureValueWrapper<
        IParamInfo, IConstStringInfo, CStringInfo, const char*, const char*,
        DataModel::DefaultGetValueConverter<const char*, const char*, const char*>>;
    // Shared, because the write function below is copied into the wrapper and the copies have to
    // count against one and the same charge.
    auto charge = std::make_shared<Core::CMemoryCharge>();
    charge->Open(std::move(share), id.c_str());
    // The order is reserve, write, then give back. A longer text is thus paid for before it is
    // stored, and a shorter one frees the difference only after it has replaced the old text.
    auto write = [setter, charge](IParamInfo& info, const char* text) {
        // The terminating zero is counted: "abc" takes 4 bytes. A null text takes none, but is
        // still passed to the setter.
        const uint64_t bytes = text ? std::strlen(text) + 1 : 0;
        // A refusal leaves the old text in place, and the skin gets no error from here.
        if (!charge->HoldAtLeast(bytes))
            return;
        std::invoke(setter, info, text);
        // Going from a written text of 10 characters to one of 3, the charge holds 11 bytes during
        // the write and drops to 4 here.
        charge->HoldAtMost(bytes);
    };
    auto wrapper = std::make_unique<Wrapper>(owner, getter, write, event, nullptr);
    wrapper->GetEditableInfo().SetName(name.c_str());
    wrapper->GetEditableInfo().SetDefault(defaultText);
    return wrapper;
}

// Presents one getter of the owner as a read-only parameter that is described by the given
// description and signalled by the given event. The raw pointer from the factory goes straight
// into a unique_ptr, so a refused registration destroys the wrapper.
template <class Owner, class Getter>
std::unique_ptr<IConstCaptureParam> MakeParamWrapper(Owner* owner, const IConstParamInfo& description, Getter getter,
                                                     Core::IEventProvider* event)
{
    return std::unique_ptr<IConstCaptureParam>(
        DataModel::CreateConstValueWrapper(owner, &description, getter, event));
}

// Builds the display name of a sub-object from that of its parent: "Gain" and " Min" give "Gain
// Min". The suffix brings its own leading space, and the parent's name must not be null.
std::string NameOf(const DataModel::IConstObjectInfo& info, const char* suffix)
{
    return std::string(info.GetName()) + suffix;
}

// The number of bytes of a string's current text.
class CStringLengthOwner
{
public:
    // Only a reference is kept, so the text has to live as long as the length is read.
    explicit CStringLengthOwner(IConstCaptureString& text) : m_text(text) {}
    // Counted afresh at each call; nothing is cached that could go stale. These are bytes and not
    // characters, so a letter that takes two bytes in UTF-8 adds 2. A null text has length 0.
    int GetLength() const
    {
        const char* value = m_text.GetValue();
        return value ? int(std::strlen(value)) : 0;
    }

private:
    IConstCaptureString& m_text;
};

// Resets an object to the default of its own description, read when it runs.
template <class T> class TResetCommand final : public Core::ICommand
{
public:
    // The command refers to the object without owning it, so an action that holds this command
    // must not run after the object is gone.
    explicit TResetCommand(T& object) : m_object(object) {}
    // The way to the default is chosen at compile time by the exact type T. Parameters and strings
    // have GetDefault, a group has no value of its own and resets its members, and the remaining
    // types have GetDefaultValue. A derived class given as T would land in the last branch, so
    // callers name the interface.
    void Execute() override
    {
        if constexpr (std::is_same_v<T, ICaptureParam> || std::is_same_v<T, ICaptureString>)
            m_object.SetValue(m_object.GetInfo().GetDefault());
        else if constexpr (std::is_same_v<T, DataModel::IObjectsGroup>)
            ResetGroup(m_object);
        else
            m_object.SetValue(m_object.GetInfo().GetDefaultValue());
    }

    // Every member, nested groups included; a group met again inside itself is not walked again.
    static void ResetGroup(DataModel::IObjectsGroup& group)
    {
        // The groups being walked at this moment, from the outermost to the current one.
        std::vector<const void*> chain;
        ResetMembers(group, chain);
    }

    // Defined further down, because it calls ResetObject, which in turn calls back here for nested
    // groups. It does not depend on T.
    static void ResetMembers(DataModel::IObjectsGroup& group, std::vector<const void*>& chain);

private:
    T& m_object;
};

// Declared ahead of its definition to allow the mutual recursion with ResetMembers.
void ResetObject(Runtime::IDynamicObject& object, std::vector<const void*>& chain);

template <class T> void TResetCommand<T>::ResetMembers(DataModel::IObjectsGroup& group, std::vector<const void*>& chain)
{
    // The group enters the chain before its members are visited, so that a member leading back to
    // it is recognised. With A holding B and B holding A, the chain is A, B when A is met again,
    // and the walk stops there.
    chain.push_back(&group);
    // By id, each member looked up again: a reset runs its listeners, which may take members out
    // of the group or put others in. One taken out is skipped, one put in is not reset.
    for (const std::string& id : DataModel::GetObjectIds(group.GetObjects()))
        Runtime::WithObject(group.GetObjects(), id.c_str(),
                            [&](Runtime::IDynamicObject& member) { ResetObject(member, chain); });
    // The chain holds ancestors, not everything visited. A group that sits in two branches side by
    // side is therefore walked in both.
    chain.pop_back();
}

// Resets the object if it offers the interface T. The result says whether the interface was found,
// which lets the caller chain several types with || and stop at the first match.
template <class T> bool TryResetObjectAs(Runtime::IDynamicObject& object)
{
    auto* typed = Runtime::GetInterface<T>(object);
    if (!typed)
        return false;
    TResetCommand<T>(*typed).Execute();
    return true;
}

// Resets one member of a group by whatever interface it offers. Groups are tried first, as they
// need the chain and go through ResetMembers instead of a value.
void ResetObject(Runtime::IDynamicObject& object, std::vector<const void*>& chain)
{
    if (auto* group = Runtime::GetInterface<DataModel::IObjectsGroup>(object)) {
        // The addresses compared are both of type IObjectsGroup, as ResetMembers stores them, so
        // the same group compares equal.
        if (std::find(chain.begin(), chain.end(), group) == chain.end())
            TResetCommand<DataModel::IObjectsGroup>::ResetMembers(*group, chain);
        // A group is done here even if it was skipped, and is not tried as a value below.
        return;
    }
    // Evaluation stops at the first interface found, so an object is reset once even if it offers
    // several. An object with none of these, such as an action or a read-only value, stays as it
    // is.
    TryResetObjectAs<ICaptureParam>(object) || TryResetObjectAs<ICaptureString>(object) ||
        TryResetObjectAs<ICaptureCustomProperty>(object) || TryResetObjectAs<ICaptureCurve>(object) ||
        TryResetObjectAs<ICaptureSurface>(object);
}

// These traits compare exact types and do not look at base classes. A wrapper or proxy class would
// match none of them, which is why the templates below are called with the plain interface as I.
template <class I>
constexpr bool kIsParam = std::is_same_v<I, ICaptureParam> || std::is_same_v<I, IConstCaptureParam> ||
                          std::is_same_v<I, CCaptureParam>;
template <class I>
constexpr bool kIsString = std::is_same_v<I, ICaptureString> || std::is_same_v<I, IConstCaptureString>;
template <class I> constexpr bool kIsCurve = std::is_same_v<I, ICaptureCurve> || std::is_same_v<I, IConstCaptureCurve>;
template <class I>
constexpr bool kIsSurface = std::is_same_v<I, ICaptureSurface> || std::is_same_v<I, IConstCaptureSurface>;
// The types that get capture actions and a reset action. Groups get them too, but are named
// separately in ExposeSubObjects.
template <class I>
constexpr bool kIsWritable = std::is_same_v<I, ICaptureParam> || std::is_same_v<I, ICaptureString> ||
                             std::is_same_v<I, CCaptureParam> || std::is_same_v<I, ICaptureCurve> ||
                             std::is_same_v<I, ICaptureSurface> || std::is_same_v<I, ICaptureCustomProperty>;
template <class I>
constexpr bool kIsCapture = kIsParam<I> || kIsString<I> || kIsCurve<I> || kIsSurface<I> ||
                            std::is_same_v<I, ICaptureCustomProperty> ||
                            std::is_same_v<I, IConstCaptureCustomProperty>;

} // namespace

// Publishes one sub-object and takes it over together with an optional auxiliary it depends on. An
// id the filter does not want is a success, but then both are destroyed on return. A caller that
// keeps a raw pointer to either must therefore ask the filter first, as ExposeCapturing does.
template <class I, class Build>
bool CSkinModel::RegisterSubObject(const char* id, std::unique_ptr<I> object, const ISkinModelExposure* filter,
                                   Build build, bool withValueChanged, std::unique_ptr<Core::IDestroy> auxiliary)
{
    if (!Wanted(filter, id))
        return true;
    // The builder gets ownership 0: the dynamic object only refers to the sub-object, and the
    // model takes it over below.
    if (!m_objects.Add(id, (m_builder.*build)(object.get(), 0, 0), 1))
        return false; // the object and its auxiliary go with the unique_ptrs
    // Taken before release() empties the unique_ptr, since the event below still needs the object.
    I* kept = object.get();
    if (auxiliary)
        Adopt(auxiliary.release());
    // Reached only after the id was accepted, so an object is owned either by its unique_ptr or by
    // the model at any time, not by both.
    Adopt(new CoreUtilities::TDestroyAdapter<I>(object.release()));
    // Decided at compile time: for a type without a value-changed event, such as an action, the
    // call is not compiled at all. The event has an id of its own, so "gain.min" also yields
    // "gain.min.value_changed" if the filter wants it.
    if constexpr (std::is_base_of_v<Core::IValueChangedEventProvider, I>)
        if (withValueChanged)
            ExposeValueChangedEvent(id, *kept, filter);
    return true;
}

// Publishes the object's own event under the id with ".value_changed". An unwanted event counts as
// success.
bool CSkinModel::ExposeValueChangedEvent(const char* id, Core::IValueChangedEventProvider& object,
                                         const ISkinModelExposure* filter)
{
    const std::string eventId = SubId(id, ".value_changed");
    if (!Wanted(filter, eventId))
        return true;
    // Ownership 0, since the event belongs to the object and goes with it.
    return AddEventProvider(eventId.c_str(), object.GetValueChangedEvent(), filter, 0);
}

// Publishes an action under the id with ".ResetValue" that runs a TResetCommand on the object. T
// decides how the default is found, so it has to be one of the capture interfaces or the group
// interface and not a class derived from them.
template <class T> bool CSkinModel::ExposeResetAction(const char* id, T& object, const ISkinModelExposure* filter)
{
    const std::string actionId = SubId(id, ".ResetValue");
    // The action owns the command, which refers to the object. The object is thus expected to stay
    // alive as long as the action can be run.
    auto action = std::make_unique<CAction>(new TResetCommand<T>(object), true);
    action->GetEditableInfo().SetName("Reset");
    action->GetEditableInfo().SetDescription("Reset To Default Value");
    return RegisterSubObject<IConstAction>(actionId.c_str(), std::move(action), filter,
                                           &Builder::BuildConstAction<IConstAction>, false);
}

// Publishes whether a capture is under way as a boolean parameter. Begin and end are two separate
// events, while the wrapper listens to one, so a merger joins them and is kept alive along with
// the wrapper.
bool CSkinModel::ExposeCapturing(const char* id, Core::IConstCapture& capture, const ISkinModelExposure* filter)
{
    const std::string capturingId = SubId(id, ".capturing");
    // This has to come before the merger is made. RegisterSubObject would also return true for an
    // unwanted id, but would have destroyed the merger, and the pointer stored at the end would
    // dangle.
    if (!Wanted(filter, capturingId))
        return true;
    auto merger = std::make_unique<CoreUtilities::CEventProviderMux>(capture.GetBeginCaptureEvent(),
                                                                      capture.GetEndCaptureEvent());
    // The display name is made from the id here and not from the object's own name, since a plain
    // IConstCapture is all that is known of the object.
    const CParamInfo description(DataModel::Objects::kParamTypeBoolean, 0, 1, 0, (std::string(id) + " Capturing").c_str());
    auto wrapper = MakeParamWrapper(&capture, description, &Core::IConstCapture::IsCaptured, merger.get());
    // Kept as a raw pointer because the merger itself moves into the adapter in the call below.
    CoreUtilities::CEventProviderMux* listening = merger.get();
    using CMergerAdapter = CoreUtilities::TDestroyAdapter<CoreUtilities::CEventProviderMux>;
    // A refused registration drops the merger at once, so it leaves the parent's events.
    if (!RegisterSubObject(capturingId.c_str(), std::move(wrapper), filter, &Builder::BuildConstCaptureParam,
                           true, std::make_unique<CMergerAdapter>(merger.release())))
        return false;
    // The parent may be a widget's object: the merger leaves its events at the disconnection.
    m_disconnectable.push_back(listening);
    // Here the merger belongs to the model, and the list of disconnectable objects only refers to
    // it.
    return true;
}

// Publishes two actions that begin and end a capture on the object, under ".BeginCapture" and
// ".EndCapture". They let a skin bracket a gesture without touching the value.
bool CSkinModel::ExposeCaptureActions(const char* id, Core::ICapture& capture, const ISkinModelExposure* filter)
{
    bool ok = true;
    for (auto [suffix, name, run] : {std::tuple{".BeginCapture", "Begin Capture", &Core::ICapture::BeginCapture},
                                     std::tuple{".EndCapture", "End Capture", &Core::ICapture::EndCapture}}) {
        // The command keeps the address of the capture and the method to run on it, so the object
        // has to outlive the action.
        auto action = std::make_unique<CAction>(new Core::TCommand<Core::ICapture>(&capture, run), true);
        action->GetEditableInfo().SetName(name);
        // A gesture begun before its scope stopped still ends (an end without a begin does nothing).
        action->SetRunsWhenStopped(run == &Core::ICapture::EndCapture);
        // The call stands before "&& ok", so the second action is still registered when the first
        // one was refused, and the failure is remembered.
        ok = RegisterSubObject<IConstAction>(SubId(id, suffix).c_str(), std::move(action), filter,
                                             &Builder::BuildConstAction<IConstAction>, false) &&
             ok;
    }
    return ok;
}

// Publishes a parameter's description read-only: default, min, max, unit and name, then its value
// as text, its capture state and its metadata. A failure in one of them does not keep the others
// from being tried; the result is false if one failed.
bool CSkinModel::ExposeParamSubObjects(const char* id, IConstCaptureParam& param, const ISkinModelExposure* filter)
{
    const IConstParamInfo& info = param.GetInfo();
    // One event of the description serves the wrappers for bounds, unit and name, so a change of
    // one of these signals them all.
    Core::IEventProvider* changed = &info.GetChangedEvent();
    bool ok = true;
    struct Bound
    {
        const char* suffix;
        const char* name;
        double (IConstParamInfo::*get)() const;
    };
    // Each row ties an id suffix to a name suffix and the getter that supplies the value, so the
    // loop body has to tell apart only the range.
    for (const Bound& bound : {Bound{".default", " Default", &IConstParamInfo::GetDefault},
                               Bound{".min", " Min", &IConstParamInfo::GetMin},
                               Bound{".max", " Max", &IConstParamInfo::GetMax}}) {
        const std::string subId = SubId(id, bound.suffix);
        if (!Wanted(filter, subId))
            continue;
        // Starts from a copy of the parameter's own description, so what is not changed below is
        // the same as for the parameter itself.
        CParamInfo description(info);
        description.SetName(NameOf(info, bound.name).c_str());
        // The copied range is narrowed to the single value shown. For a parameter from -60 to 12
        // with default 0, ".min" is described as -60 to -60 with default -60 and ".max" as 12 to
        // 12 with default 12, while ".default" keeps -60 to 12 and 0. These figures are taken
        // once, at registration.
        if (bound.get == &IConstParamInfo::GetMin) {
            description.SetMax(info.GetMin());
            description.SetDefault(info.GetMin());
        } else if (bound.get == &IConstParamInfo::GetMax) {
            description.SetMin(info.GetMax());
            description.SetDefault(info.GetMax());
        }
        ok = RegisterSubObject(subId.c_str(), MakeParamWrapper(&info, description, bound.get, changed), filter,
                               &Builder::BuildConstCaptureParam, true) &&
             ok;
    }
    // The filter is asked inside RegisterSubObject, so for an unwanted id the wrapper is built and
    // dropped again.
    ok = RegisterSubObject(SubId(id, ".unit").c_str(),
                           MakeStringWrapper(&info, &IConstParamInfo::GetUnit, changed, NameOf(info, " Unit"),
                                             info.GetUnit()),
                           filter, &Builder::BuildConstCaptureString, true) &&
         ok;
    // The cast makes the owner type match the class that declares GetName, from which the
    // wrapper's type is deduced.
    ok = RegisterSubObject(SubId(id, ".name").c_str(),
                           MakeStringWrapper(static_cast<const DataModel::IConstObjectInfo*>(&info),
                                             &DataModel::IConstObjectInfo::GetName, changed, NameOf(info, " Name"),
                                             info.GetName()),
                           filter, &Builder::BuildConstCaptureString, true) &&
         ok;
    ok = ExposeTextValue(id, param, filter) && ok;
    ok = ExposeCapturing(id, param, filter) && ok;
    // AddMetadata comes first in the expression, so the metadata is added even after an earlier
    // failure.
    return AddMetadata(id, info.GetMetadata(), filter) && ok;
}

// The counterpart of ExposeParamSubObjects for a parameter whose description may be edited.
// Default, min, max, unit and name are published as writable objects that set the description
// directly, and capture and reset actions are added, as the value is writable too.
bool CSkinModel::ExposeEditableParamSubObjects(const char* id, CCaptureParam& param,
                                               const ISkinModelExposure* filter)
{
    CParamInfo& info = param.GetEditableInfo();
    Core::IEventProvider* changed = &info.GetChangedEvent();
    // lowest() is the most negative double. min() would be the smallest positive one and would
    // shut out zero and negative bounds.
    constexpr double kLowest = std::numeric_limits<double>::lowest();
    constexpr double kHighest = std::numeric_limits<double>::max();
    bool ok = true;
    struct Bound
    {
        const char* suffix;
        const char* name;
        double (IConstParamInfo::*get)() const;
        void (IParamInfo::*set)(double);
    };
    for (const Bound& bound :
         {Bound{".default", " Default", &IConstParamInfo::GetDefault, &IParamInfo::SetDefault},
          Bound{".min", " Min", &IConstParamInfo::GetMin, &IParamInfo::SetMin},
          Bound{".max", " Max", &IConstParamInfo::GetMax, &IParamInfo::SetMax}}) {
        const std::string subId = SubId(id, bound.suffix);
        if (!Wanted(filter, subId))
            continue;
        // The copy keeps the parameter's other traits, but its range is opened to all finite
        // doubles. With the range left at -60 to 12, a new minimum of -90 would lie outside the
        // range of the very object that is meant to set it.
        CParamInfo description(info);
        description.SetName(NameOf(info, bound.name).c_str());
        // Resetting to default, for a bound, means the value it had when it was registered.
        description.SetDefault((info.*bound.get)());
        description.SetMin(kLowest);
        description.SetMax(kHighest);
        // The owner is seen as IParamInfo, because the setters are declared there. The getters of
        // the constant base can be called on it as well.
        std::unique_ptr<ICaptureParam> wrapper(DataModel::CreateValueWrapper(
            static_cast<IParamInfo*>(&info), &description, bound.get, bound.set, changed));
        ok =
            RegisterSubObject(subId.c_str(), std::move(wrapper), filter, &Builder::BuildCaptureParam, true) &&
            ok;
    }
    // The unit is a text of free length, so its writes are charged to the model's memory share,
    // under the same id the object is registered with. The name below is handled in the same way.
    ok = RegisterSubObject(SubId(id, ".unit").c_str(),
                           MakeWritableStringWrapper(&info, &IConstParamInfo::GetUnit, &IParamInfo::SetUnit,
                                                     changed, NameOf(info, " Unit"), info.GetUnit(),
                                                     GetMemoryShare(), SubId(id, ".unit")),
                           filter, &Builder::BuildCaptureString, true) &&
         ok;
    ok = RegisterSubObject(SubId(id, ".name").c_str(),
                           MakeWritableStringWrapper(&info, &DataModel::IConstObjectInfo::GetName,
                                                     &DataModel::IObjectInfo::SetName, changed,
                                                     NameOf(info, " Name"), info.GetName(), GetMemoryShare(),
                                                     SubId(id, ".name")),
                           filter, &Builder::BuildCaptureString, true) &&
         ok;
    ok = ExposeTextValue(id, param, filter) && ok;
    ok = ExposeCapturing(id, param, filter) && ok;
    ok = ExposeCaptureActions(id, param, filter) && ok;
    // The type is named on purpose. Deduced, it would be CCaptureParam, and TResetCommand would
    // then not take its parameter branch.
    ok = ExposeResetAction<ICaptureParam>(id, param, filter) && ok;
    return AddMetadata(id, info.GetMetadata(), filter) && ok;
}

// Publishes the parameter's value as a text. A string object owned by the model holds the text,
// and a link from the parameter writes it. The result tells whether the string itself could be
// registered; its event and sub-objects are extras.
bool CSkinModel::ExposeTextValue(const char* id, IConstCaptureParam& param, const ISkinModelExposure* filter)
{
    const std::string textId = SubId(id, ".text_value");
    if (!Wanted(filter, textId))
        return true;
    // As long as the parameter's unit and value texts, which a skin may set.
    auto text = std::make_unique<DataModel::Objects::CChargedCaptureString>(GetMemoryShare(), textId.c_str());
    text->GetEditableInfo().SetName(NameOf(param.GetInfo(), " Value").c_str());
    // Still needed after the release below, for the event, the sub-objects and the link.
    CCaptureString* kept = text.get();
    // Registered read-only: the skin reads it, only the link below writes it.
    if (!m_objects.Add(textId.c_str(), m_builder.BuildConstCaptureString(kept, 0), 1))
        return false;
    // Adopted only once the id is accepted. On a refusal the unique_ptr still owns the text and
    // destroys it.
    Adopt(new CoreUtilities::TDestroyAdapter<CCaptureString>(text.release()));
    // Called here because ExposeStringSubObjects does not publish the event of the string itself.
    ExposeValueChangedEvent(textId.c_str(), *kept, filter);
    // Gives ids with two suffixes, such as "gain.text_value.length". It ends there, since strings
    // get no ".text_value" of their own.
    ExposeStringSubObjects(textId.c_str(), *kept, filter);
    auto link = std::make_unique<CCaptureParamToStringLink>(&param, kept);
    // The pattern is in place before the link is enabled, so the link starts out with it. It holds
    // nothing but the placeholder for the value's text.
    link->GetTextBuilder().SetPattern("{text_value}");
    link->SetEnabled(true);
    // The link is handed over with ownership 1 and can be paused with the model's other links. It
    // refers to both the parameter and the text.
    AddPausable(link.release(), 1);
    return true;
}

// Publishes what belongs to a text: its length in bytes, its default, its capture state and its
// metadata. It serves the strings given to the model as well as the value texts made by
// ExposeTextValue.
bool CSkinModel::ExposeStringSubObjects(const char* id, IConstCaptureString& text, const ISkinModelExposure* filter)
{
    const IConstStringInfo& info = text.GetInfo();
    bool ok = true;
    const std::string lengthId = SubId(id, ".length");
    if (Wanted(filter, lengthId)) {
        auto length = std::make_unique<CStringLengthOwner>(text);
        // The upper limit is far above what the int returned by GetLength can reach, so it does
        // not cut off a length.
        const CParamInfo description(DataModel::Objects::kParamTypeContinuous, 0, 1e16, 0,
                                     NameOf(info, " Length").c_str());
        // The length changes when the text does, so the text's own event signals it.
        auto wrapper = MakeParamWrapper(length.get(), description, &CStringLengthOwner::GetLength,
                                        text.GetValueChangedEvent());
        // The length owner is adopted before the wrapper that reads through it is registered. Even
        // if that registration is refused, the owner is the model's and does not leak.
        Adopt(new CoreUtilities::TDestroyAdapter<CStringLengthOwner>(length.release()));
        ok = RegisterSubObject(lengthId.c_str(), std::move(wrapper), filter, &Builder::BuildConstCaptureParam, true);
    }
    // The default comes from the description, so it listens to the description's event and not to
    // the one of the value.
    ok = RegisterSubObject(SubId(id, ".default").c_str(),
                           MakeStringWrapper(&info, &IConstStringInfo::GetDefault, &info.GetChangedEvent(),
                                             NameOf(info, " Default"), info.GetDefault()),
                           filter, &Builder::BuildConstCaptureString, true) &&
         ok;
    ok = ExposeCapturing(id, text, filter) && ok;
    return AddMetadata(id, info.GetMetadata(), filter) && ok;
}

// Publishes whether an action is running, then its name and metadata if it has a description.
// Actions have no value, so there is neither a text nor a capture state.
bool CSkinModel::ExposeActionSubObjects(const char* id, IConstAction& action, const ISkinModelExposure* filter)
{
    bool ok = true;
    const std::string runningId = SubId(id, ".running");
    if (Wanted(filter, runningId)) {
        // The name is fixed and not built with NameOf, because the action may have no description
        // to take one from.
        CParamInfo description(DataModel::Objects::kParamTypeBoolean, 0, 1, 0, " Running");
        // Two texts for the range 0 to 1: 0 reads "stopped" and 1 reads "running".
        description.SetValueToText(new CEnumToText("stopped;running", 0, false), true);
        ok = RegisterSubObject(runningId.c_str(),
                               MakeParamWrapper(&action, description, &IConstAction::IsExecuting,
                                                action.GetExecutingChangedEvent()),
                               filter, &Builder::BuildConstCaptureParam, true);
    }
    // The description is optional. Without it there is no name or metadata to publish, which is
    // not a failure: the result is then that of ".running" alone.
    const IConstActionInfo* info = action.GetInfo();
    if (!info)
        return ok;
    ok = RegisterSubObject(SubId(id, ".name").c_str(),
                           MakeStringWrapper(static_cast<const DataModel::IConstObjectInfo*>(info),
                                             &DataModel::IConstObjectInfo::GetName, &info->GetChangedEvent(),
                                             NameOf(*info, " Name"), info->GetName()),
                           filter, &Builder::BuildConstCaptureString, true) &&
         ok;
    return AddMetadata(id, info->GetMetadata(), filter) && ok;
}

// Publishes descriptions themselves as objects, one for each suffix, such as "eq.x_info" for the x
// axis of "eq". The descriptions stay the property of the object they describe.
bool CSkinModel::ExposeAxisInfos(const char* id,
                                 std::initializer_list<std::pair<const char*, const IConstParamInfo*>> axes,
                                 const ISkinModelExposure* filter)
{
    for (auto [suffix, axis] : axes) {
        const std::string infoId = SubId(id, suffix);
        // An axis that is not wanted is passed over, and the following ones are still looked at.
        if (!Wanted(filter, infoId))
            continue;
        auto object = std::make_unique<Runtime::CDynamicObject>(1);
        // AddInterface takes a pointer to a non-const object, hence the cast. It is registered as
        // the constant interface, so that is what users of the object get, and the 0 leaves
        // ownership where it was.
        object->AddInterface(const_cast<IConstParamInfo*>(axis), 0);
        if (!m_objects.Add(infoId.c_str(), object.release(), 1))
            return false; // the axes after a failed one are not attempted
    }
    return true;
}

// Chooses by type which descriptions are published: one for a parameter, two axes for a curve,
// three for a surface. For strings, actions, groups and the rest there is nothing to do, which
// counts as success.
template <class I> bool CSkinModel::ExposeInfoObjects(const char* id, I& object, const ISkinModelExposure* filter)
{
    if constexpr (kIsParam<I>)
        return ExposeAxisInfos(id, {{".info", &object.GetInfo()}}, filter);
    else if constexpr (kIsCurve<I>)
        return ExposeAxisInfos(id, {{".x_info", object.GetInfo().GetXInfo()}, {".y_info", object.GetInfo().GetYInfo()}},
                               filter);
    else if constexpr (kIsSurface<I>)
        return ExposeAxisInfos(id,
                               {{".x_info", object.GetInfo().GetXInfo()},
                                {".y_info", object.GetInfo().GetYInfo()},
                                {".z_info", object.GetInfo().GetZInfo()}},
                               filter);
    else
        return true;
}

// Sends an object to the right set of sub-objects by its interface type, at compile time. The
// order of the branches matters: CCaptureParam also satisfies kIsParam, so it has to be caught
// before the general branch, or its description would be published read-only.
template <class I> bool CSkinModel::ExposeSubObjects(const char* id, I& object, const ISkinModelExposure* filter)
{
    if constexpr (std::is_same_v<I, IConstAction>) {
        return ExposeActionSubObjects(id, object, filter);
    } else if constexpr (std::is_same_v<I, DataModel::ICollection> ||
                         std::is_same_v<I, DataModel::IConstCollection>) {
        return true; // collections have none
    } else if constexpr (std::is_same_v<I, CCaptureParam>) {
        const bool ok = ExposeEditableParamSubObjects(id, object, filter);
        // The sub-objects of the value do not include its own event, so it is added here, even if
        // one of them failed.
        return ExposeValueChangedEvent(id, object, filter) && ok;
    } else {
        bool ok = true;
        if constexpr (kIsParam<I>) {
            ok = ExposeParamSubObjects(id, object, filter);
        } else if constexpr (kIsString<I>) {
            ok = ExposeStringSubObjects(id, object, filter);
        } else {
            // Curves, surfaces, custom properties and groups share this part: they have no unit or
            // value text, just a capture state and metadata.
            ok = ExposeCapturing(id, object, filter);
            ok = AddMetadata(id, object.GetInfo().GetMetadata(), filter) && ok;
        }
        // Read-only types stop short of this. A writable group gets the same actions as a value,
        // and its reset runs through its members.
        if constexpr (kIsWritable<I> || std::is_same_v<I, DataModel::IObjectsGroup>) {
            ok = ExposeCaptureActions(id, object, filter) && ok;
            ok = ExposeResetAction<I>(id, object, filter) && ok;
        }
        return ExposeValueChangedEvent(id, object, filter) && ok;
    }
}

// The common path of the Add methods: register the object, publish its descriptions, settle
// ownership, then publish the sub-objects. An object the filter does not want still goes through
// the later steps, as its sub-objects may be wanted: a filter that exposes just "gain.min" gets
// that id without "gain".
template <class I, class Build>
bool CSkinModel::AddPlain(const char* id, I* object, const ISkinModelExposure* filter, int ownership,
                          Build build, bool* parentRegistered)
{
    // Nothing is adopted in this case, as there is nothing to own.
    if (!object)
        return false;
    const bool wanted = Wanted(filter, id);
    // Stays true for an unwanted object; false means that the model refused the id.
    bool registered = true;
    if (wanted)
        registered = m_objects.Add(id, std::invoke(build, m_builder, object, 0, 0), 1);
    const bool described = registered && ExposeInfoObjects(id, *object, filter);
    // Owned whatever happened above, so the caller never has to guess.
    if (ownership == 1) {
        // This stands before the early return below. With ownership 1 the model has the object
        // from here on, also when the call returns false, so a caller must not delete it after a
        // failure. With other values the caller stays the owner.
        Adopt(new CoreUtilities::TDestroyAdapter<I>(object));
        // A refused object may still have been handed the model's objects (a group its members,
        // a collection its items): it must let go of them before Clear destroys any.
        if (!registered)
            KeepRefusedDisconnected(dynamic_cast<Core::IDisconnect*>(object));
    }
    if (!registered || !described)
        return false;
    // Set before the sub-objects are tried, so a caller learns that the object itself is in the
    // model even if a sub-object then fails. For an unwanted object it is set to false although
    // the call may succeed. After a refusal it is left untouched.
    if (parentRegistered)
        *parentRegistered = wanted;
    return ExposeSubObjects(id, *object, filter);
}

template <class I, class Proxy, class Build>
bool CSkinModel::AddProxy(const char* id, Proxy* object, const ISkinModelExposure* filter, int ownership,
                          Build build)
{
    const bool ok = AddPlain<I>(id, object, filter, ownership, build);
    // The filter is asked again because AddPlain also returns true for an object that was not
    // wanted, and such a proxy is not to be updated.
    if (ok && object && Wanted(filter, id))
        m_updatedProxies.push_back(object);
    return ok;
}

// Like AddProxy, but the published object carries a second interface for the refresh time. The
// given builder is wrapped to add it, and AddPlain calls the wrapped one in the same way as a
// plain one.
template <class I, class Proxy, class Build>
bool CSkinModel::AddTimerProxy(const char* id, Proxy* object, const ISkinModelExposure* filter, int ownership,
                               Build build)
{
    // The dynamic object also lets the skin set the proxy's refresh time.
    Core::IRefreshTime* refreshTime = object;
    auto buildWithRefreshTime = [build, refreshTime](const Builder& builder, I* made, int owned, int extra) {
        // Asks the builder for one more extra than the caller did, for the interface added next.
        Runtime::CDynamicObject* dynamicObject = std::invoke(build, builder, made, owned, extra + 1);
        // A builder that made nothing is passed on as null, without an attempt to extend it.
        if (dynamicObject)
            DataModel::AddInterface(*dynamicObject, refreshTime, false);
        return dynamicObject;
    };
    // Stays false when AddPlain returns early for a null or refused object, so no such pointer
    // reaches the update list.
    bool registered = false;
    const bool ok = AddPlain<I>(id, object, filter, ownership, buildWithRefreshTime, &registered);
    // Depends on the proxy itself being registered and not on the overall result: a proxy the skin
    // can see is updated even when one of its sub-objects failed.
    if (registered)
        m_updatedProxies.push_back(object);
    return ok;
}

// Adds an object that listens to others or refers to them, and notes it so that it lets go of them
// when the model disconnects. Only an object that was added in full and wanted is noted here; a
// refused one the model owns is dealt with in AddPlain.
template <class I, class Object, class Build>
bool CSkinModel::AddWithDisconnect(const char* id, Object* object, const ISkinModelExposure* filter,
                                   int ownership, Build build)
{
    const bool ok = AddPlain<I>(id, object, filter, ownership, build);
    if (ok && object && Wanted(filter, id))
        m_disconnectable.push_back(object);
    return ok;
}

bool CSkinModel::AddParam(const char* id, ICaptureParam* object, const ISkinModelExposure* filter, int ownership)
{
    return AddPlain(id, object, filter, ownership, &Builder::BuildCaptureParam);
}

// The constant interface brings the same description and value text as AddParam, without the
// actions that would change the value.
bool CSkinModel::AddConstParam(const char* id, IConstCaptureParam* object, const ISkinModelExposure* filter,
                               int ownership)
{
    return AddPlain(id, object, filter, ownership, &Builder::BuildConstCaptureParam);
}

// Besides the curve, ".x_info" and ".y_info" are published for its axes.
bool CSkinModel::AddCurve(const char* id, ICaptureCurve* object, const ISkinModelExposure* filter, int ownership)
{
    return AddPlain(id, object, filter, ownership, &Builder::BuildCaptureCurve);
}

bool CSkinModel::AddConstCurve(const char* id, IConstCaptureCurve* object, const ISkinModelExposure* filter,
                               int ownership)
{
    return AddPlain(id, object, filter, ownership, &Builder::BuildConstCaptureCurve);
}

// A writable string gets length and default, and the capture and reset actions in addition.
bool CSkinModel::AddString(const char* id, ICaptureString* object, const ISkinModelExposure* filter, int ownership)
{
    return AddPlain(id, object, filter, ownership, &Builder::BuildCaptureString);
}

bool CSkinModel::AddConstString(const char* id, IConstCaptureString* object, const ISkinModelExposure* filter,
                                int ownership)
{
    return AddPlain(id, object, filter, ownership, &Builder::BuildConstCaptureString);
}

// Publishes three axis descriptions, with ".z_info" as the third.
bool CSkinModel::AddSurface(const char* id, ICaptureSurface* object, const ISkinModelExposure* filter, int ownership)
{
    return AddPlain(id, object, filter, ownership, &Builder::BuildCaptureSurface);
}

bool CSkinModel::AddConstSurface(const char* id, IConstCaptureSurface* object, const ISkinModelExposure* filter,
                                 int ownership)
{
    return AddPlain(id, object, filter, ownership, &Builder::BuildConstCaptureSurface);
}

// A custom property has no axis descriptions, but it is writable and so gets capture and reset
// actions.
bool CSkinModel::AddCustomProperty(const char* id, ICaptureCustomProperty* object, const ISkinModelExposure* filter,
                                   int ownership)
{
    return AddPlain(id, object, filter, ownership, &Builder::BuildCaptureCustomProperty);
}

bool CSkinModel::AddConstCustomProperty(const char* id, IConstCaptureCustomProperty* object,
                                        const ISkinModelExposure* filter, int ownership)
{
    return AddPlain(id, object, filter, ownership, &Builder::BuildConstCaptureCustomProperty);
}

// An action is taken by its constant interface, as running it is part of that; its sub-objects
// come from ExposeActionSubObjects.
bool CSkinModel::AddAction(const char* id, IConstAction* object, const ISkinModelExposure* filter, int ownership)
{
    return AddPlain(id, object, filter, ownership, &Builder::BuildConstAction<IConstAction>);
}

// A collection is published alone, without sub-objects. It may refer to objects of the model as
// its items, so it is noted for disconnection.
bool CSkinModel::AddCollection(const char* id, DataModel::ICollection* object, const ISkinModelExposure* filter,
                               int ownership)
{
    return AddWithDisconnect<DataModel::ICollection>(
        id, object, filter, ownership,
        &Builder::BuildCollection<DataModel::ICollection, DataModel::IConstCollection>);
}

bool CSkinModel::AddConstCollection(const char* id, DataModel::IConstCollection* object,
                                    const ISkinModelExposure* filter, int ownership)
{
    return AddWithDisconnect<DataModel::IConstCollection>(
        id, object, filter, ownership, &Builder::BuildConstCollection<DataModel::IConstCollection>);
}

// The reset action of a group resets its members, nested groups included, and not a value of the
// group.
bool CSkinModel::AddGroup(const char* id, DataModel::IObjectsGroup* object, const ISkinModelExposure* filter,
                          int ownership)
{
    return AddWithDisconnect<DataModel::IObjectsGroup>(id, object, filter, ownership,
                                                       &Builder::BuildObjectsGroup);
}

// A constant group gets its capture state, metadata and value-changed event, but no capture or
// reset actions.
bool CSkinModel::AddConstGroup(const char* id, DataModel::IConstObjectsGroup* object,
                               const ISkinModelExposure* filter, int ownership)
{
    return AddWithDisconnect<DataModel::IConstObjectsGroup>(id, object, filter, ownership,
                                                            &Builder::BuildConstObjectsGroup);
}

// Passing the concrete class instead of ICaptureParam makes the difference: the skin may then edit
// the default, the limits, the unit and the name as well. Through AddParam the same object would
// show them read-only.
bool CSkinModel::AddCaptureParam(const char* id, CCaptureParam* object, const ISkinModelExposure* filter,
                                 int ownership)
{
    return AddPlain(id, object, filter, ownership, &Builder::BuildCaptureParam);
}

// The interface is named because the proxy's own type would match no branch for actions. The proxy
// is published as a plain action and updated by the model.
bool CSkinModel::AddActionProxy(const char* id, IConstActionProxy* object, const ISkinModelExposure* filter,
                                int ownership)
{
    return AddProxy<IConstAction>(id, object, filter, ownership, &Builder::BuildConstAction<IConstAction>);
}

// A wrapper is not updated by the model as a proxy is; it is noted for disconnection instead.
bool CSkinModel::AddActionWrapper(const char* id, IConstActionWrapper* object,
                                  const ISkinModelExposure* filter, int ownership)
{
    return AddWithDisconnect<IConstAction>(id, object, filter, ownership,
                                           &Builder::BuildConstAction<IConstAction>);
}

bool CSkinModel::AddParamWrapper(const char* id, IParamWrapper* object, const ISkinModelExposure* filter,
                                 int ownership)
{
    return AddWithDisconnect<ICaptureParam>(id, object, filter, ownership, &Builder::BuildCaptureParam);
}

bool CSkinModel::AddParamProxy(const char* id, IParamProxy* object, const ISkinModelExposure* filter,
                               int ownership)
{
    return AddProxy<ICaptureParam>(id, object, filter, ownership, &Builder::BuildCaptureParam);
}

// The refresh time interface sits on the parameter's own dynamic object, so it needs no id or
// filter entry of its own.
bool CSkinModel::AddParamTimerProxy(const char* id, IParamTimerProxy* object,
                                    const ISkinModelExposure* filter, int ownership)
{
    return AddTimerProxy<ICaptureParam>(id, object, filter, ownership, &Builder::BuildCaptureParam);
}

bool CSkinModel::AddConstParamWrapper(const char* id, IConstParamWrapper* object,
                                      const ISkinModelExposure* filter, int ownership)
{
    return AddWithDisconnect<IConstCaptureParam>(id, object, filter, ownership,
                                                 &Builder::BuildConstCaptureParam);
}

// Published as a constant parameter, so the proxy gets no capture or reset actions.
bool CSkinModel::AddConstParamProxy(const char* id, IConstParamProxy* object,
                                    const ISkinModelExposure* filter, int ownership)
{
    return AddProxy<IConstCaptureParam>(id, object, filter, ownership, &Builder::BuildConstCaptureParam);
}

bool CSkinModel::AddConstParamTimerProxy(const char* id, IConstParamTimerProxy* object,
                                         const ISkinModelExposure* filter, int ownership)
{
    return AddTimerProxy<IConstCaptureParam>(id, object, filter, ownership, &Builder::BuildConstCaptureParam);
}

bool CSkinModel::AddCurveProxy(const char* id, ICurveProxy* object, const ISkinModelExposure* filter,
                               int ownership)
{
    return AddProxy<ICaptureCurve>(id, object, filter, ownership, &Builder::BuildCaptureCurve);
}

bool CSkinModel::AddCurveTimerProxy(const char* id, ICurveTimerProxy* object,
                                    const ISkinModelExposure* filter, int ownership)
{
    return AddTimerProxy<ICaptureCurve>(id, object, filter, ownership, &Builder::BuildCaptureCurve);
}

// For a skin this is the same as a constant curve given to AddConstCurve, axis descriptions
// included.
bool CSkinModel::AddConstCurveWrapper(const char* id, IConstCurveWrapper* object,
                                      const ISkinModelExposure* filter, int ownership)
{
    return AddWithDisconnect<IConstCaptureCurve>(id, object, filter, ownership,
                                                 &Builder::BuildConstCaptureCurve);
}

bool CSkinModel::AddConstCurveProxy(const char* id, IConstCurveProxy* object,
                                    const ISkinModelExposure* filter, int ownership)
{
    return AddProxy<IConstCaptureCurve>(id, object, filter, ownership, &Builder::BuildConstCaptureCurve);
}

bool CSkinModel::AddConstCurveTimerProxy(const char* id, IConstCurveTimerProxy* object,
                                         const ISkinModelExposure* filter, int ownership)
{
    return AddTimerProxy<IConstCaptureCurve>(id, object, filter, ownership, &Builder::BuildConstCaptureCurve);
}

bool CSkinModel::AddStringWrapper(const char* id, IStringWrapper* object, const ISkinModelExposure* filter,
                                  int ownership)
{
    return AddWithDisconnect<ICaptureString>(id, object, filter, ownership, &Builder::BuildCaptureString);
}

bool CSkinModel::AddStringProxy(const char* id, IStringProxy* object, const ISkinModelExposure* filter,
                                int ownership)
{
    return AddProxy<ICaptureString>(id, object, filter, ownership, &Builder::BuildCaptureString);
}

// Read and written like any other string; the refresh time comes in addition to its sub-objects.
bool CSkinModel::AddStringTimerProxy(const char* id, IStringTimerProxy* object,
                                     const ISkinModelExposure* filter, int ownership)
{
    return AddTimerProxy<ICaptureString>(id, object, filter, ownership, &Builder::BuildCaptureString);
}

bool CSkinModel::AddConstStringWrapper(const char* id, IConstStringWrapper* object,
                                       const ISkinModelExposure* filter, int ownership)
{
    return AddWithDisconnect<IConstCaptureString>(id, object, filter, ownership,
                                                  &Builder::BuildConstCaptureString);
}

bool CSkinModel::AddConstStringProxy(const char* id, IConstStringProxy* object,
                                     const ISkinModelExposure* filter, int ownership)
{
    return AddProxy<IConstCaptureString>(id, object, filter, ownership, &Builder::BuildConstCaptureString);
}

// The text is read-only to the skin, while the refresh time is published with it all the same.
bool CSkinModel::AddConstStringTimerProxy(const char* id, IConstStringTimerProxy* object,
                                          const ISkinModelExposure* filter, int ownership)
{
    return AddTimerProxy<IConstCaptureString>(id, object, filter, ownership,
                                              &Builder::BuildConstCaptureString);
}

bool CSkinModel::AddSurfaceProxy(const char* id, ISurfaceProxy* object, const ISkinModelExposure* filter,
                                 int ownership)
{
    return AddProxy<ICaptureSurface>(id, object, filter, ownership, &Builder::BuildCaptureSurface);
}

bool CSkinModel::AddSurfaceTimerProxy(const char* id, ISurfaceTimerProxy* object,
                                      const ISkinModelExposure* filter, int ownership)
{
    return AddTimerProxy<ICaptureSurface>(id, object, filter, ownership, &Builder::BuildCaptureSurface);
}

// The wrapper has the axis descriptions and read-only sub-objects of a constant surface, and is
// noted for disconnection.
bool CSkinModel::AddConstSurfaceWrapper(const char* id, IConstSurfaceWrapper* object,
                                        const ISkinModelExposure* filter, int ownership)
{
    return AddWithDisconnect<IConstCaptureSurface>(id, object, filter, ownership,
                                                   &Builder::BuildConstCaptureSurface);
}

bool CSkinModel::AddConstSurfaceProxy(const char* id, IConstSurfaceProxy* object,
                                      const ISkinModelExposure* filter, int ownership)
{
    return AddProxy<IConstCaptureSurface>(id, object, filter, ownership, &Builder::BuildConstCaptureSurface);
}

bool CSkinModel::AddConstSurfaceTimerProxy(const char* id, IConstSurfaceTimerProxy* object,
                                           const ISkinModelExposure* filter, int ownership)
{
    return AddTimerProxy<IConstCaptureSurface>(id, object, filter, ownership,
                                               &Builder::BuildConstCaptureSurface);
}

bool CSkinModel::AddCustomPropertyProxy(const char* id, ICustomPropertyProxy* object,
                                        const ISkinModelExposure* filter, int ownership)
{
    return AddProxy<ICaptureCustomProperty>(id, object, filter, ownership,
                                            &Builder::BuildCaptureCustomProperty);
}

// Combines the sub-objects of a writable custom property with the refresh time and the update by
// the model.
bool CSkinModel::AddCustomPropertyTimerProxy(const char* id, ICustomPropertyTimerProxy* object,
                                             const ISkinModelExposure* filter, int ownership)
{
    return AddTimerProxy<ICaptureCustomProperty>(id, object, filter, ownership,
                                                 &Builder::BuildCaptureCustomProperty);
}

bool CSkinModel::AddConstCustomPropertyProxy(const char* id, IConstCustomPropertyProxy* object,
                                             const ISkinModelExposure* filter, int ownership)
{
    return AddProxy<IConstCaptureCustomProperty>(id, object, filter, ownership,
                                                 &Builder::BuildConstCaptureCustomProperty);
}

// With the constant interface the value gets no capture or reset actions; its capture state,
// metadata and value-changed event are still published.
bool CSkinModel::AddConstCustomPropertyTimerProxy(const char* id, IConstCustomPropertyTimerProxy* object,
                                                  const ISkinModelExposure* filter, int ownership)
{
    return AddTimerProxy<IConstCaptureCustomProperty>(id, object, filter, ownership,
                                                      &Builder::BuildConstCaptureCustomProperty);
}

} // namespace Orlo::AppEngine
