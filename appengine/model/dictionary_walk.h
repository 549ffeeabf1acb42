#pragma once

#include <memory>

#include "core/collections.h"
#include "core/object_dictionary.h"

namespace Orlo::AppEngine {

// Calls visit (name, object) for every entry, walking names and objects in step.
template <class F> void ForEachDictionaryEntry(const Runtime::IConstDynamicObjectsDictionary& dictionary, F visit)
{
    std::unique_ptr<Containers::IIterator<Runtime::IDynamicObject>> objects(dictionary.CreateObjectsIterator());
    std::unique_ptr<Containers::IConstValueIterator<const char*>> names(dictionary.CreateNamesIterator());
    if (!objects || !names)
        return;
    for (objects->First(), names->First(); !objects->IsDone() && !names->IsDone(); objects->Next(), names->Next())
        if (auto* object = objects->GetValue())
            visit(names->GetValue(), *object);
}

} // namespace Orlo::AppEngine
