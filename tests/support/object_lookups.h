#pragma once

#include "core/object_dictionary.h"

// The lookups by identifier for tests, which may keep what they find: a test owns the dictionaries
// it looks into for as long as it uses what it found. Product code keeps an object found by
// identifier only through a link (a CObjectLink) and uses one at once through WithTypedObject.
namespace Orlo::TestLookups {

struct STestLink : Runtime::CObjectLink
{
    using CObjectLink::LinkKey;
};

// The object of id in any dictionary, or null.
inline Runtime::IDynamicObject* GetObject(const Runtime::IConstDynamicObjectsDictionary& dictionary,
                                          const char* id)
{
    return dictionary.GetObject(id, STestLink::LinkKey());
}

} // namespace Orlo::TestLookups

namespace Orlo::Runtime {

template <class I>
I* GetTypedObject(const IConstDynamicObjectsDictionary& dictionary, const char* id, Core::IMessageLog* log,
                  const char* typeWord)
{
    return GetTypedObject<I>(dictionary, id, log, typeWord, TestLookups::STestLink::LinkKey());
}

} // namespace Orlo::Runtime
