#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "appengine/skin/app_objects_dictionary.h"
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

// The same in the order a model's dictionary took its entries (a document's declaration order),
// else by name; true when the dictionary keeps that order. The walk is a snapshot: visit may not
// remove entries of the dictionary.
template <class F>
bool ForEachDictionaryEntryInAddOrder(const Runtime::IConstDynamicObjectsDictionary& dictionary, F visit)
{
    std::vector<std::pair<const char*, Runtime::IDynamicObject*>> entries;
    ForEachDictionaryEntry(dictionary, [&](const char* name, Runtime::IDynamicObject& object) {
        entries.emplace_back(name, &object);
    });
    const auto* ordered = dynamic_cast<const IConstAppObjectsDictionary*>(&dictionary);
    std::vector<uint64_t> ranks(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        ranks[i] = ordered ? ordered->GetAddOrder(entries[i].first) : 0;
    std::vector<size_t> order(entries.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (ranks[a] != ranks[b])
            return ranks[a] < ranks[b];
        return std::strcmp(entries[a].first, entries[b].first) < 0;
    });
    for (size_t i : order)
        visit(entries[i].first, *entries[i].second);
    return ordered != nullptr;
}

} // namespace Orlo::AppEngine
