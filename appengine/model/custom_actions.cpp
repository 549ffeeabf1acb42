/*
 * Keeps action factories in maps by type name: a map is emptied and sized, filled with clones of
 * another map's factories, and later offered to a model factory. Cloning also goes through
 * RegisterActionFactory, which settles duplicates and the fate of an owned factory. Separate from
 * the maps, a process-wide list of built-in types is kept under a mutex.
 */
#include "appengine/model/custom_actions.h"

#include <mutex>
#include <utility>

namespace Orlo::AppEngine {

void* CBaseCustomAction::ExchangeContext(void* context)
{
    return std::exchange(m_context, context);
}

void* CBaseCustomActionFactory::SetContext(void* context)
{
    return std::exchange(m_context, context);
}

void InitActionFactoryMap(ActionFactoryMap& map, const ActionFactoryMap* source)
{
    map.Clear();
    // With a load factor of 1, the 16 buckets take 16 types before an insert makes the table grow.
    map.GetMap().max_load_factor(1.0f);
    map.GetMap().rehash(kActionFactoryBuckets);
    if (source)
        CopyActionFactories(map, *source);
}

void CopyActionFactories(ActionFactoryMap& map, const ActionFactoryMap& source)
{
    for (const auto& [name, entry] : source) {
        ICustomActionFactory* factory = entry->factory.Get();
        if (!factory)
            continue;
        if (ICustomActionFactory* copy = factory->Clone())
            RegisterActionFactory(map, nullptr, name, copy, 1);
    }
}

bool RegisterActionFactory(ActionFactoryMap& map, void* context, const char* typeName,
                           ICustomActionFactory* factory, int owned)
{
    auto entry = std::make_unique<SActionFactoryEntry>();
    // The entry takes the factory before the checks below, so an owned one is deleted even when
    // the name is missing.
    entry->factory.Set(factory, owned);
    entry->typeName = typeName ? typeName : "";
    entry->context = context;
    if (!typeName || !factory)
        return false;
    // A refused entry goes with its owned factory; the first registration of the name stays.
    return map.Insert(typeName, std::move(entry)).second;
}

const SActionFactoryEntry* FindActionFactory(const ActionFactoryMap& map, const char* typeName)
{
    auto found = map.Find(typeName);
    return found == map.end() ? nullptr : found->second.get();
}

void RegisterAppObjects(const ActionFactoryMap& table, ICustomAppModel& model)
{
    for (const auto& [name, entry] : table) {
        // Passed with owned 0, so the table has to keep its factories for as long as the model
        // uses them.
        if (entry->factory.Get())
            model.AddActionFactory(name, entry->factory.Get(), 0);
    }
}

namespace {

struct SBuiltinActionTypes
{
    std::mutex mutex;
    std::vector<SBuiltinActionType> types;
};

SBuiltinActionTypes& BuiltinActionTypes()
{
    // Built on first use, so a registration from another file's static initializer finds it ready.
    static SBuiltinActionTypes types;
    return types;
}

} // namespace

bool AddBuiltinModelActionType(const char* typeName, BuiltinActionMaker make)
{
    if (!typeName || !make)
        return false;
    auto& builtins = BuiltinActionTypes();
    std::lock_guard lock(builtins.mutex);
    for (const auto& type : builtins.types) {
        if (type.typeName == typeName)
            return false;
    }
    builtins.types.push_back({typeName, make});
    return true;
}

std::vector<SBuiltinActionType> GetBuiltinModelActionTypes()
{
    auto& builtins = BuiltinActionTypes();
    std::lock_guard lock(builtins.mutex);
    // Copied under the lock, so the caller can run the makers without holding it.
    return builtins.types;
}

} // namespace Orlo::AppEngine
