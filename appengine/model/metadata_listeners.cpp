/*
 * Connects a set of commands to the change events of a description's saved metadata entries and
 * walks down into the entries' own descriptions by building nested listeners. Each kept entry owns
 * what it obtained from the metadata factory and gives it back in its destructor, so destroying
 * the outermost object unwinds the whole tree.
 */
#include "appengine/model/metadata_listeners.h"

#include "core/collections.h"
#include "core/data_stream.h"
#include "core/dynamic_object.h"
#include "core/named_objects_factory.h"
#include "core/value_holders.h"
#include "datamodel/object_info.h"

namespace Orlo::AppEngine {

namespace {

template <class I> I* Create(const Runtime::INamedObjectsFactory& metadata, const char* name, System::IThreadInvoker* invoker)
{
    // The cast from void pointer holds only because the identifier asked for is that of I; Destroy
    // has to be called with the same I.
    return static_cast<I*>(metadata.CreateObject(name, Runtime::TInterfaceTraits<I>::kInterfaceId, invoker));
}

template <class I> void Destroy(const Runtime::INamedObjectsFactory& metadata, I* object)
{
    if (object)
        metadata.DestroyObject(object, Runtime::TInterfaceTraits<I>::kInterfaceId);
}

} // namespace

// One entry: its event object and connections, and the listeners of its own description, which
// is kept alive as long as they are (their event objects come from its metadata).
struct CMetadataListeners::Entry
{
    const Runtime::INamedObjectsFactory& metadata;
    Core::IValueChangedEventProvider* event = nullptr;
    std::vector<std::unique_ptr<CoreUtilities::CCallbackHelper>> connections;
    DataModel::IConstObjectInfo* description = nullptr;
    std::unique_ptr<CMetadataListeners> nested;

    explicit Entry(const Runtime::INamedObjectsFactory& factory) : metadata(factory) {}
    ~Entry()
    {
        // The order matters: connections refer to the event, and the nested entries hold a
        // reference to metadata that belongs to the description, so both go before what they
        // depend on.
        connections.clear();
        Destroy(metadata, event);
        nested.reset();
        Destroy(metadata, description);
    }
    bool IsEmpty() const { return !event && !nested; }
};

CMetadataListeners::CMetadataListeners(const DataModel::IConstObjectInfo& description,
                                       System::IThreadInvoker* invoker, std::vector<Core::ICommand*> commands)
{
    const Runtime::INamedObjectsFactory* metadata = description.GetMetadata();
    // A list of nothing but nulls becomes empty here, and the object then stays without entries.
    std::erase(commands, nullptr);
    if (!metadata || commands.empty())
        return;
    std::unique_ptr<Containers::IConstValueIterator<const char*>> names(metadata->CreateNamesIterator());
    if (!names)
        return;
    for (names->First(); !names->IsDone(); names->Next()) {
        const char* name = names->GetValue();
        // Only saved values count as changes of the object.
        auto* value = Create<Serialization::IValueSerializable>(*metadata, name, nullptr);
        if (!value)
            continue;
        // The object served only as a test that the entry can be saved.
        Destroy(*metadata, value);
        auto entry = std::make_unique<Entry>(*metadata);
        entry->event = Create<Core::IValueChangedEventProvider>(*metadata, name, invoker);
        if (entry->event)
            for (Core::ICommand* command : commands)
                entry->connections.push_back(
                    std::make_unique<CoreUtilities::CCallbackHelper>(entry->event->GetValueChangedEvent(), command));
        entry->description = Create<DataModel::IConstObjectInfo>(*metadata, name, nullptr);
        if (entry->description) {
            // The recursion ends at a description without metadata or saved entries. An entry with
            // no event of its own is still kept when something below it has one.
            entry->nested = std::make_unique<CMetadataListeners>(*entry->description, invoker, commands);
            if (entry->nested->IsEmpty())
                entry->nested.reset();
        }
        // A dropped entry gives its description back here, as its destructor runs at the end of
        // the pass.
        if (!entry->IsEmpty())
            m_entries.push_back(std::move(entry));
    }
}

// Defined here because destroying the vector needs the complete Entry type, which the header only
// declares.
CMetadataListeners::~CMetadataListeners() = default;

} // namespace Orlo::AppEngine
