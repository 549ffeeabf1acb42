/*
 * Keeps name-to-text pairs in a string-keyed hash map whose values are owned character arrays. The
 * UTF-8 and UTF-16 setters each make their own copy of the text and meet in StoreOwnedValue, which
 * either replaces a value or inserts a new name. Changes to the set of names are counted in
 * m_changes, which the iterators are created with so that a walk can notice them.
 */
#include "core/named_attributes.h"

#include <cstring>
#include <string>

#include "core/utf_conversion.h"

namespace Orlo::Containers {

namespace {

std::unique_ptr<char[]> CopyText(const char* text, std::size_t length)
{
    std::unique_ptr<char[]> copy(new char[length + 1]);
    std::memcpy(copy.get(), text, length);
    copy[length] = '\0';
    return copy;
}

std::unique_ptr<char[]> CopyText(const char* text)
{
    // Null stays null instead of becoming empty text, so a name can be held without a value.
    return text ? CopyText(text, std::strlen(text)) : nullptr;
}

using Map = CoreUtilities::TStringKeyedMap<std::unique_ptr<char[]>>;

IConstValueIterator<const char*>* NewIterator(const Map& map, const CChangeCount& changes, bool names)
{
    if (names)
        return NewCheckedValueIterator<const char*>(
            map, changes, [](const Map::Map::value_type& node) { return node.first; });
    return NewCheckedValueIterator<const char*>(
        map, changes, [](const Map::Map::value_type& node) -> const char* { return node.second.get(); });
}

} // namespace

CNamedAttributes::CNamedAttributes(const CNamedAttributes& source) : CNamedAttributes()
{
    CopyFrom(source);
}

CNamedAttributes::CNamedAttributes(const IConstNamedAttributes& source) : CNamedAttributes()
{
    CopyFrom(source);
}

CNamedAttributes& CNamedAttributes::operator=(const CNamedAttributes& source)
{
    return operator=(static_cast<const IConstNamedAttributes&>(source));
}

CNamedAttributes& CNamedAttributes::operator=(const IConstNamedAttributes& source)
{
    // Clearing first would empty the source too if both were the same object.
    if (&source == static_cast<const IConstNamedAttributes*>(this))
        return *this;
    Clear();
    CopyFrom(source);
    return *this;
}

int32_t CNamedAttributes::GetCount() const
{
    return static_cast<int32_t>(m_map.size());
}

void CNamedAttributes::CopyFrom(const IConstNamedAttributes& source)
{
    std::unique_ptr<IConstValueIterator<const char*>> names(source.CreateNamesIterator());
    std::unique_ptr<IConstValueIterator<const char*>> values(source.CreateValuesIterator());
    if (!names || !values)
        return;
    // Names and values advance in step because the i-th of each form a pair; the walk ends with
    // the shorter one.
    for (names->First(), values->First(); !names->IsDone() && !values->IsDone();
         names->Next(), values->Next())
        SetValue(names->GetValue(), values->GetValue());
}

const char* CNamedAttributes::GetValue(const char* name) const
{
    auto found = m_map.Find(name);
    return found != m_map.end() ? found->second.get() : nullptr;
}

IConstValueIterator<const char*>* CNamedAttributes::CreateNamesIterator() const
{
    return NewIterator(m_map, m_changes, true);
}

IConstValueIterator<const char*>* CNamedAttributes::CreateValuesIterator() const
{
    return NewIterator(m_map, m_changes, false);
}

void CNamedAttributes::SetValue(const char* name, const char* value)
{
    if (!name)
        return;
    // The copy exists before the old text is freed, so value may point at this name's current
    // text.
    StoreOwnedValue(name, CopyText(value));
}

void CNamedAttributes::StoreOwnedValue(const char* name, std::unique_ptr<char[]> value)
{
    if (!name || !*name)
        return;
    auto found = m_map.Find(name);
    // Replacing a value keeps the map's node, so it is not counted as a change and running
    // iterators stay usable.
    if (found != m_map.end())
        found->second = std::move(value);
    else if (m_map.Insert(name, std::move(value)).second)
        m_changes.Count();
}

void CNamedAttributes::Remove(const char* name)
{
    if (m_map.Erase(name))
        m_changes.Count();
}

void CNamedAttributes::Clear()
{
    // Clearing an empty set removes no node, so it does not disturb iterators.
    if (m_map.size() != 0)
        m_changes.Count();
    m_map.Clear();
}

} // namespace Orlo::Containers

namespace Orlo::AppEngine {

void CXMLNamedAttributes::SetXMLValue(const char16_t* name, const char16_t* value)
{
    if (!name)
        return;
    const std::string utf8Name = System::ToUTF8String(name);
    std::unique_ptr<char[]> utf8Value;
    if (value) {
        const std::string converted = System::ToUTF8String(value);
        // The extra character takes the terminator, which the copy below includes. A null value
        // skips this block and is stored as null.
        utf8Value.reset(new char[converted.size() + 1]);
        std::memcpy(utf8Value.get(), converted.c_str(), converted.size() + 1);
    }
    StoreOwnedValue(utf8Name.c_str(), std::move(utf8Value));
}

} // namespace Orlo::AppEngine
