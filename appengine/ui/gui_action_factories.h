#pragma once

#include <cstddef>

namespace Orlo::AppEngine {

class CSkinModelFactory;
class ICustomActionFactory;

// The action types a skin's GUI adds to the model's built-in ones (dialogs, message box, URL and
// folder opening, object files and the object clipboard), in registration order. A type whose
// factory is not built yet has no maker and is not registered: ACTION elements of that type
// report an unknown type.
struct SGUIActionType
{
    const char* typeName;
    ICustomActionFactory* (*make)();
};

const SGUIActionType* GetGUIActionTypes(std::size_t& count);

// Registers every type that has a maker in the factory's built-in map (owned by the map).
void RegisterGUIActionFactories(CSkinModelFactory& factory);

} // namespace Orlo::AppEngine
