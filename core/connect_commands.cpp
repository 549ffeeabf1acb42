/*
 * Looks ids up in a borrowed dictionary and hands back interface pointers as void*. FindObjectById
 * first settles whether a miss may be logged, then takes one of two lookups: the object itself for
 * IDynamicObject, a typed interface otherwise. The typed lookup also gets the word from
 * GetKindWord for its message. Both functions recognise a type by the address of its type info, so
 * they rely on one instance per type.
 */
#include "core/connect_commands.h"

#include "core/char_string.h"
#include "core/message_log.h"
#include "core/object_dictionary.h"

namespace Orlo::AppEngine {

namespace {

struct KindWord
{
    const Runtime::IRTTypeInfo& type;
    const char* word;
};

template <class T> const Runtime::IRTTypeInfo& TypeOf()
{
    return Runtime::TTypeInfo<T>::GetInstance();
}

} // namespace

const char* GetKindWord(const Runtime::IRTTypeInfo& type)
{
    using namespace Runtime;
    // Built on the first call and then kept. A type without a row can still be looked up; it is
    // just called "object" in the message.
    static const KindWord kWords[] = {
        {TypeOf<ICaptureParamObject>(), "parameter"},
        {TypeOf<IConstCaptureParamObject>(), "read only parameter"},
        {TypeOf<DataModel::TICaptureObject<const Math::IFunction&, DataModel::Objects::IConstCurveInfo>>(),
         "curve"},
        {TypeOf<
             DataModel::TIConstCaptureObject<const Math::IFunction&, DataModel::Objects::IConstCurveInfo>>(),
         "read only curve"},
        {TypeOf<DataModel::TICaptureObject<const Math::IBinaryFunction&,
                                           DataModel::Objects::IConstSurfaceInfo>>(),
         "surface"},
        {TypeOf<DataModel::TIConstCaptureObject<const Math::IBinaryFunction&,
                                                DataModel::Objects::IConstSurfaceInfo>>(),
         "read only surface"},
        {TypeOf<ICaptureStringObject>(), "string"},
        {TypeOf<IConstCaptureStringObject>(), "read only string"},
        {TypeOf<ICaptureCustomPropertyObject>(), "custom property"},
        {TypeOf<IConstCaptureCustomPropertyObject>(), "read only custom property"},
        {TypeOf<DataModel::Objects::IConstAction>(), "action"},
        {TypeOf<DataModel::IConstCollection>(), "read only collection"},
        {TypeOf<Core::IEventProvider>(), "event"},
        {TypeOf<AppEngine::ISkinModel>(), "model"},
    };
    for (const KindWord& kind : kWords) {
        if (&kind.type == &type)
            return kind.word;
    }
    return "object";
}

CDictionaryObjectResolver::CDictionaryObjectResolver(
    const Runtime::IConstDynamicObjectsDictionary& dictionary, Core::IMessageLog* log)
    : m_dictionary(dictionary), m_log(log)
{
}

void* CDictionaryObjectResolver::FindObjectById(const char* id, const Runtime::IRTTypeInfo& type, bool report,
                                                const Runtime::CObjectLinkKey& key)
{
    // A null log is what silences the lookup, so report being false and a resolver built without a
    // log take the same path.
    Core::IMessageLog* log = report ? m_log : nullptr;
    if (&type == &Runtime::TTypeInfo<Runtime::IDynamicObject>::GetInstance())
        return Runtime::GetDynamicObject(m_dictionary, id, log, key);
    // The FindObjectById template casts this void* straight to I*, so it must already point at the
    // interface that type names, not at another base of the object.
    return Runtime::GetTypedInterface(m_dictionary, id, type.GetTypeId(), log, GetKindWord(type), key);
}

} // namespace Orlo::AppEngine
