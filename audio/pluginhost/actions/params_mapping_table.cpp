/*
 * Keeps the table that ties mapping slots to hosted plug-in parameters, reads and writes it, and
 * converts the clipboard data for copied mappings and plug-in names. Table, entry and pair nest,
 * and each level writes its own object and hands the next one down. Reading goes the other way
 * through ReadList, which checks a stored count before the list reader may touch the items.
 * Removal works in two steps: pairs are marked first, then Compact erases the marked ones. The
 * clipboard functions share no state with the table; one flattens a plug-in's pairs into bare
 * parameter indexes.
 */
#include "audio/pluginhost/actions/params_mapping_table.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/list_serializer.h"
#include "core/object_registry.h"

namespace Orlo::Audio::PluginHost {

namespace {

// Marks a pair for Compact. It differs from -1, which means an index that is not set, so a pair
// with an unset index survives a compaction.
constexpr int32_t kRemoved = -9999;

std::string Key(const char* prefix, size_t index)
{
    return prefix + std::to_string(index);
}

// A stored count: false when absent; count < 0 when present but damaged (negative or beyond
// the limit).
bool ReadCount(Serialization::IReadDataStream& stream, const char* name, int32_t limit, int32_t& count)
{
    int32_t value = 0;
    if (!stream.ReadInt(name, &value))
        return false;
    // With a limit of 4096, a stored 4096 passes, while 4097 and -5 both come back as -1. The
    // return value stays true for those, which lets callers tell damage from absence.
    count = value >= 0 && value <= limit ? value : -1;
    return true;
}

// Reads the stored list prefix + "Count", prefix + "0", ... over items. A count beyond limit is
// damage: false, and items stay as they were. Otherwise items grow only by those the stream holds,
// never by what its count claims.
template <class Items>
bool ReadList(Serialization::IReadDataStream& stream, const char* prefix, int32_t limit, Items& items)
{
    int32_t count = 0;
    // Only a damaged count stops here, before items are touched. An absent one passes and leaves
    // the verdict to the list reader.
    if (ReadCount(stream, (std::string(prefix) + "Count").c_str(), limit, count) && count < 0)
        return false;
    Serialization::TStdContainerDeSerializer<Items> reader(items, prefix);
    return reader.DeSerializeFrom(stream);
}

} // namespace

// --- Pair ---

bool CParamsMappingTable::PluginParamIndex::operator==(const PluginParamIndex& other) const
{
    // The range ends are compared exactly, so a NaN end would make a pair unequal even to itself.
    return pluginPropIndex == other.pluginPropIndex && paramIndex == other.paramIndex && min == other.min &&
           max == other.max;
}

bool CParamsMappingTable::PluginParamIndex::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    // The write stands left of && in the lines below, so a failed field does not keep the later
    // ones from being written.
    bool ok = stream.WriteInt("pluginPropIndex", pluginPropIndex);
    ok = stream.WriteInt("paramIndex", paramIndex) && ok;
    ok = stream.WriteDouble("min", min) && ok;
    return stream.WriteDouble("max", max) && ok;
}

bool CParamsMappingTable::PluginParamIndex::DeSerializeFrom(Serialization::IReadDataStream& stream)
{
    // An incremental record may leave out any field, and the old value then stands. In a complete
    // record a missing range end must be reset, or a reused object would keep the range of its
    // former pair. Only the two indexes decide the result.
    const bool incremental = stream.IsIncremental();
    bool both = stream.ReadInt("pluginPropIndex", &pluginPropIndex);
    both = stream.ReadInt("paramIndex", &paramIndex) && both;
    if (!stream.ReadDouble("min", &min) && !incremental)
        min = 0.0;
    if (!stream.ReadDouble("max", &max) && !incremental)
        max = 1.0;
    // A slot is never driven to NaN or beyond the range by a damaged record.
    if (!std::isfinite(min))
        min = 0.0;
    if (!std::isfinite(max))
        max = 1.0;
    return both || incremental;
}

// --- Entry ---

void CParamsMappingTable::PluginParamIndexes::Add(int plugin, int param)
{
    // The cap matches the limit used when reading: a longer list could be written, but its count
    // would be refused on the way back.
    if (!Contains(plugin, param) && m_pairs.size() < size_t(kMaxPairs))
        m_pairs.emplace_back(plugin, param);
}

bool CParamsMappingTable::PluginParamIndexes::Contains(int plugin, int param) const
{
    return std::any_of(m_pairs.begin(), m_pairs.end(), [&](const PluginParamIndex& pair) {
        return pair.pluginPropIndex == plugin && pair.paramIndex == param;
    });
}

bool CParamsMappingTable::PluginParamIndexes::Remove(int plugin, int param)
{
    bool removed = false;
    // The loop does not stop at the first match, because a list read from a stream is not checked
    // for duplicates.
    for (PluginParamIndex& pair : m_pairs)
        if (pair.pluginPropIndex == plugin && pair.paramIndex == param) {
            pair.pluginPropIndex = pair.paramIndex = kRemoved;
            removed = true;
        }
    Compact();
    return removed;
}

bool CParamsMappingTable::PluginParamIndexes::RemoveAll(int plugin)
{
    bool removed = false;
    for (PluginParamIndex& pair : m_pairs)
        if (pair.pluginPropIndex == plugin) {
            pair.pluginPropIndex = pair.paramIndex = kRemoved;
            removed = true;
        }
    Compact();
    return removed;
}

void CParamsMappingTable::PluginParamIndexes::Compact()
{
    // Both indexes must carry the mark. The remaining pairs keep their order, which matters to
    // equality and to the stored keys.
    std::erase_if(m_pairs, [](const PluginParamIndex& pair) {
        return pair.pluginPropIndex == kRemoved && pair.paramIndex == kRemoved;
    });
}

bool CParamsMappingTable::PluginParamIndexes::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    bool ok = stream.WriteInt("pCount", int32_t(m_pairs.size()));
    for (size_t i = 0; i < m_pairs.size(); ++i)
        ok = stream.WriteObject(Key("p", i).c_str(), m_pairs[i]) && ok;
    return ok;
}

bool CParamsMappingTable::PluginParamIndexes::DeSerializeFrom(Serialization::IReadDataStream& stream)
{
    const bool incremental = stream.IsIncremental();
    if (!incremental) {
        // The older form: one pair's keys directly in the entry.
        int32_t plugin = -1, param = -1;
        // Both keys must be present for the older form; with one alone the list form is tried. The
        // pair is then read again as a whole to pick up its range, and an invalid one leaves the
        // entry empty, though the read still succeeds.
        if (stream.ReadInt("pluginPropIndex", &plugin) && stream.ReadInt("paramIndex", &param)) {
            PluginParamIndex single;
            single.DeSerializeFrom(stream);
            m_pairs.clear();
            if (single.IsValid())
                m_pairs.push_back(single);
            return true;
        }
    }
    const bool ok = ReadList(stream, "p", kMaxPairs, m_pairs);
    // Without this, a slot holding one incomplete pair would count as used and FindFreeEntry would
    // pass it over.
    if (m_pairs.size() == 1 && !m_pairs[0].IsValid())
        m_pairs.clear();
    return ok || incremental;
}

// --- Table ---

// The "map" object: the table's entries as a list.
class CParamsMappingTable::CMapList final : public virtual Serialization::ISerializable
{
public:
    explicit CMapList(const std::vector<PluginParamIndexes>& entries) : m_entries(entries) {}
    // The constness of the vector passed in picks the constructor. A list made from a const table
    // has no target, so reading through it fails. Either way the vector is only referenced and
    // must outlive the list.
    explicit CMapList(std::vector<PluginParamIndexes>& entries) : m_entries(entries), m_target(&entries) {}

    bool SerializeTo(Serialization::IWriteDataStream& stream) const override
    {
        bool ok = stream.WriteInt("mCount", int32_t(m_entries.size()));
        for (size_t i = 0; i < m_entries.size(); ++i)
            ok = stream.WriteObject(Key("m", i).c_str(), m_entries[i]) && ok;
        return ok;
    }
    bool DeSerializeFrom(Serialization::IReadDataStream& stream) override
    {
        return m_target && ReadList(stream, "m", kMaxEntries, *m_target);
    }

private:
    const std::vector<PluginParamIndexes>& m_entries;
    std::vector<PluginParamIndexes>* m_target = nullptr;
};

void CParamsMappingTable::Resize(int count)
{
    // A count of -3 gives 0 entries and 5000 gives 4096. Shrinking drops the pairs of the entries
    // cut off.
    m_entries.resize(size_t(std::clamp(count, 0, int(kMaxEntries))));
}

int CParamsMappingTable::FindFreeEntry(int count) const
{
    const int end = count < 0 ? GetCount() : count;
    // An index past the table's end counts as free: with three used entries and a count of 5 the
    // answer is 3. The caller must then resize the table before it asks for that entry.
    for (int i = 0; i < end; ++i)
        if (i >= GetCount() || m_entries[size_t(i)].IsEmpty())
            return i;
    return -1;
}

void* CParamsMappingTable::GetInterface(const char* interfaceId)
{
    // The pointer returned is that of the table class itself. AsMappingTable casts it straight
    // back from void, which would go wrong if a pointer to one of the virtual bases were returned
    // here.
    return interfaceId && std::strcmp(interfaceId, kClassId) == 0 ? this : nullptr;
}

const void* CParamsMappingTable::GetInterface(const char* interfaceId) const
{
    return interfaceId && std::strcmp(interfaceId, kClassId) == 0 ? this : nullptr;
}

bool CParamsMappingTable::IsEqual(const DataModel::Objects::IDynamicPropertyValue& other) const
{
    const CParamsMappingTable* table = AsMappingTable(&other);
    return table && table->m_entries == m_entries;
}

bool CParamsMappingTable::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    return stream.WriteObject("map", CMapList(m_entries));
}

bool CParamsMappingTable::DeSerializeFrom(Serialization::IReadDataStream& stream)
{
    CMapList list(m_entries);
    // An incremental stream without a "map" leaves the entries alone and counts as success.
    return stream.ReadObject("map", list) || stream.IsIncremental();
}

const CParamsMappingTable* AsMappingTable(const DataModel::Objects::IDynamicPropertyValue* value)
{
    return value ? static_cast<const CParamsMappingTable*>(value->GetInterface(CParamsMappingTable::kClassId))
                 : nullptr;
}

// --- Clipboard ---

CPluginParamsMapList::CPluginParamsMapList(const CParamsMappingTable& table, int plugin)
{
    // A parameter driven from two slots is listed twice, as nothing here filters repeats.
    for (int i = 0; i < table.GetCount(); ++i) {
        const CParamsMappingTable::PluginParamIndexes& entry = table.GetEntry(i);
        for (int j = 0; j < entry.GetCount(); ++j)
            if (entry.GetAt(j).pluginPropIndex == plugin && entry.GetAt(j).paramIndex >= 0 &&
                items.size() < size_t(CParamsMappingTable::kMaxPairs))
                items.push_back(entry.GetAt(j).paramIndex);
    }
}

bool CPluginParamsMapList::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    bool ok = stream.WriteInt("itemCount", int32_t(items.size()));
    for (size_t i = 0; i < items.size(); ++i)
        ok = stream.WriteInt(Key("item", i).c_str(), items[i]) && ok;
    return ok;
}

bool CPluginParamsMapList::DeSerializeFrom(Serialization::IReadDataStream& stream)
{
    // Cleared first, so that a refused count leaves an empty list and not the previous one.
    items.clear();
    int32_t count = 0;
    if (!ReadCount(stream, "itemCount", CParamsMappingTable::kMaxPairs, count) || count < 0)
        return false;
    // The count has been checked by now, which bounds this allocation. An item that cannot be read
    // stays -1 at its place, so the others keep their positions.
    std::vector<int32_t> read(size_t(count), -1);
    bool ok = true;
    for (size_t i = 0; i < read.size(); ++i)
        ok = stream.ReadInt(Key("item", i).c_str(), &read[i]) && ok;
    items = std::move(read);
    return ok;
}

std::vector<char> MakePluginNameData(const char* name)
{
    const char* text = name ? name : "";
    // The extra byte is the terminating NUL; a null name gives just that one byte.
    return std::vector<char>(text, text + std::strlen(text) + 1);
}

std::string ReadPluginNameData(const void* data, size_t size)
{
    if (!data)
        return {};
    const char* text = static_cast<const char*>(data);
    // The search is bounded by size, so data without a NUL is not read past its end. The four
    // bytes A, b, NUL, x give "Ab".
    const void* end = std::memchr(text, 0, size);
    return std::string(text, end ? static_cast<const char*>(end) : text + size);
}

ORLO_REGISTER_FACTORY(CParamsMappingTable, DataModel::Objects::IDynamicPropertyValue);

} // namespace Orlo::Audio::PluginHost
