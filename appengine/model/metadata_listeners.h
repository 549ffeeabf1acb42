#pragma once

#include <memory>
#include <vector>

#include "core/event_provider.h"

namespace Orlo::System {
class IThreadInvoker;
} // namespace Orlo::System

namespace Orlo::Runtime {
class INamedObjectsFactory;
} // namespace Orlo::Runtime

namespace Orlo::DataModel {
class IConstObjectInfo;
} // namespace Orlo::DataModel

namespace Orlo::AppEngine {

// Keeps commands registered on the value changes of every saved metadata entry of a
// description, at any depth (an entry's own description is followed too). Event objects are
// asked for with the invoker, so the commands run on that thread. The description and the
// commands must outlive the listeners.
class CMetadataListeners final
{
public:
    CMetadataListeners(const DataModel::IConstObjectInfo& description, System::IThreadInvoker* invoker,
                       std::vector<Core::ICommand*> commands);
    CMetadataListeners(const CMetadataListeners&) = delete;
    CMetadataListeners& operator=(const CMetadataListeners&) = delete;
    ~CMetadataListeners();

    bool IsEmpty() const { return m_entries.empty(); }

private:
    struct Entry;
    std::vector<std::unique_ptr<Entry>> m_entries;
};

} // namespace Orlo::AppEngine
