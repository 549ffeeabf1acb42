#pragma once

#include <cstdint>
#include <memory>

#include "core/collections.h"
#include "core/string_hash.h"
#include "core/walk_check.h"

namespace Orlo::Containers {

// A map from name to text: element attributes of skin documents, action settings, the context
// of data streams. Names are case-sensitive; null and empty names are never stored.
class IConstNamedAttributes
{
public:
    // Null for a null or absent name (and for a name stored with a null value).
    virtual const char* GetValue(const char* name) const = 0;
    // New iterators owned by the caller; the i-th name and the i-th value form a pair.
    virtual IConstValueIterator<const char*>* CreateNamesIterator() const = 0;
    virtual IConstValueIterator<const char*>* CreateValuesIterator() const = 0;
    virtual ~IConstNamedAttributes() = default;
};

class INamedAttributes : public virtual IConstNamedAttributes
{
public:
    // Stores a copy of value (null allowed) under name, replacing the previous value.
    virtual void SetValue(const char* name, const char* value) = 0;
    virtual void Remove(const char* name) = 0;
    virtual void Clear() = 0;
};

// The attribute set. Iteration follows the hash table, not insertion; inserting, removing and
// clearing invalidate live iterators (checked in the builds that check walks). Texts from GetValue stay valid until that name's value is
// replaced or removed. One thread at a time.
class CNamedAttributes : public virtual INamedAttributes, public virtual IConstNamedAttributes
{
public:
    CNamedAttributes() = default;
    CNamedAttributes(const CNamedAttributes& source);
    explicit CNamedAttributes(const IConstNamedAttributes& source);
    CNamedAttributes& operator=(const CNamedAttributes& source);
    CNamedAttributes& operator=(const IConstNamedAttributes& source);
    ~CNamedAttributes() override = default;

    virtual int32_t GetCount() const;

    // Adds every pair of source through SetValue; names that source lacks stay.
    void CopyFrom(const IConstNamedAttributes& source);

    // IConstNamedAttributes
    const char* GetValue(const char* name) const override;
    IConstValueIterator<const char*>* CreateNamesIterator() const override;
    IConstValueIterator<const char*>* CreateValuesIterator() const override;

    // INamedAttributes
    void SetValue(const char* name, const char* value) override;
    void Remove(const char* name) override;
    void Clear() override;

protected:
    // Stores value, taking it over, under name; an empty or null name frees it.
    void StoreOwnedValue(const char* name, std::unique_ptr<char[]> value);

private:
    CoreUtilities::TStringKeyedMap<std::unique_ptr<char[]>> m_map;
    CChangeCount m_changes{"named attributes"};
};

} // namespace Orlo::Containers

namespace Orlo::AppEngine {

// The attribute set the skin parser fills from the XML reader's UTF-16 attributes.
class CXMLNamedAttributes : public Containers::CNamedAttributes
{
public:
    // Converts both texts to UTF-8 (unpaired surrogates become U+FFFD) and stores them as
    // SetValue does: a later value replaces an earlier one, an empty name stores nothing.
    virtual void SetXMLValue(const char16_t* name, const char16_t* value);
};

} // namespace Orlo::AppEngine
