/*
 * Keeps the table behind a dynamic object: AddChild files an ownership holder under its interface
 * id, and both GetInterface forms look the id up and return the pointer that holder gives.
 */
#include "core/dynamic_object.h"

#include <bit>

namespace Orlo::Runtime {

namespace {

constexpr int kMinimumBuckets = 4;

std::size_t BucketsFor(int expectedCount)
{
    // The minimum is applied while the count is still signed, so 0 or -1 gives 4 instead of a huge
    // size; 5 gives 8.
    return std::bit_ceil(
        static_cast<std::size_t>(expectedCount > kMinimumBuckets ? expectedCount : kMinimumBuckets));
}

} // namespace

CDynamicObject::CDynamicObject() : m_children(kMinimumBuckets) {}

CDynamicObject::CDynamicObject(int expectedCount) : m_children(BucketsFor(expectedCount)) {}

CDynamicObject::~CDynamicObject() = default;

bool CDynamicObject::AddChild(Core::IVoid* child, const char* interfaceId)
{
    // Ownership is taken before the id is checked, so the early return destroys the child too.
    std::unique_ptr<Core::IVoid> owned(child);
    if (!interfaceId || !*interfaceId)
        return false;
    return m_children.Insert(interfaceId, std::move(owned)).second;
}

int CDynamicObject::GetCount() const
{
    return static_cast<int>(m_children.size());
}

void* CDynamicObject::GetInterface(const char* interfaceId)
{
    auto found = m_children.Find(interfaceId);
    return found != m_children.end() && found->second ? found->second->GetVoid() : nullptr;
}

const void* CDynamicObject::GetInterface(const char* interfaceId) const
{
    auto found = m_children.Find(interfaceId);
    // A const unique_ptr still yields a non-const object; the cast selects the const GetVoid.
    return found != m_children.end() && found->second
               ? static_cast<const Core::IVoid&>(*found->second).GetVoid()
               : nullptr;
}

} // namespace Orlo::Runtime
