#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "datamodel/custom_property_info.h"

// Which input parameters of which hosted plug-ins each mapping slot of a skin drives, as a custom
// property value shared by every load-plug-in action naming the same property; and the clipboard
// list of one plug-in's mapped parameters. No lock: a property's value is only replaced by a
// changed copy.
namespace Orlo::Audio::PluginHost {

class CParamsMappingTable final : public virtual DataModel::Objects::IDynamicPropertyValue
{
public:
    static constexpr const char* kClassId = "{D0A22DA4-83B1-4dd4-A037-7509D066EE26}";
    // Stored counts beyond these are damage: the read fails and keeps what was there.
    static constexpr int32_t kMaxEntries = 4096;
    static constexpr int32_t kMaxPairs = 65536;

    // One hosted parameter driven by a slot, over the normalised range min to max.
    struct PluginParamIndex : public virtual Serialization::ISerializable
    {
        PluginParamIndex() = default;
        PluginParamIndex(int32_t plugin, int32_t param, double minimum = 0.0, double maximum = 1.0)
            : pluginPropIndex(plugin), paramIndex(param), min(minimum), max(maximum)
        {
        }
        PluginParamIndex(const PluginParamIndex&) = default;
        PluginParamIndex& operator=(const PluginParamIndex&) = default;
        bool operator==(const PluginParamIndex& other) const;
        // Both indexes set.
        bool IsValid() const { return pluginPropIndex != -1 && paramIndex != -1; }

        // "pluginPropIndex", "paramIndex", "min", "max". A missing index keeps its value; a
        // missing end of a complete (non-incremental) record takes its default; an end that is
        // no finite number becomes 0 or 1.
        bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
        bool DeSerializeFrom(Serialization::IReadDataStream& stream) override;

        int32_t pluginPropIndex = -1;
        int32_t paramIndex = -1;
        double min = 0.0;
        double max = 1.0;
    };

    // The pairs of one mapping slot; empty: a free slot.
    class PluginParamIndexes : public virtual Serialization::ISerializable
    {
    public:
        // Appends (plugin, param, 0, 1) unless that pair is listed.
        void Add(int plugin, int param);
        // Take out every pair of both indexes (of the plug-in slot); true when one went.
        bool Remove(int plugin, int param);
        bool RemoveAll(int plugin);
        bool IsEmpty() const { return m_pairs.empty(); }
        int GetCount() const { return int(m_pairs.size()); }
        const PluginParamIndex& GetAt(int index) const { return m_pairs[size_t(index)]; }
        PluginParamIndex& GetAt(int index) { return m_pairs[size_t(index)]; }
        bool Contains(int plugin, int param) const;
        bool operator==(const PluginParamIndexes& other) const { return m_pairs == other.m_pairs; }

        // "pCount" and "p0", "p1", ...; also reads the older form of one pair's keys directly in
        // the entry. A single pair missing an index reads as an empty entry.
        bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
        bool DeSerializeFrom(Serialization::IReadDataStream& stream) override;

    private:
        void Compact();

        std::vector<PluginParamIndex> m_pairs;
    };

    CParamsMappingTable() = default;
    CParamsMappingTable(const CParamsMappingTable& other) = default;
    CParamsMappingTable& operator=(const CParamsMappingTable&) = default;

    int GetCount() const { return int(m_entries.size()); }
    const PluginParamIndexes& GetEntry(int index) const { return m_entries[size_t(index)]; }
    PluginParamIndexes& GetEntry(int index) { return m_entries[size_t(index)]; }
    // New entries are empty; at most kMaxEntries.
    void Resize(int count);
    void CopyFrom(const CParamsMappingTable& other) { m_entries = other.m_entries; }
    // The first slot among the first count (all when negative) that drives nothing; -1 for none.
    int FindFreeEntry(int count) const;

    // IDynamicObject: the class id answers the table; every other id null.
    void* GetInterface(const char* interfaceId) override;
    const void* GetInterface(const char* interfaceId) const override;
    // IDynamicPropertyValue
    DataModel::Objects::IDynamicPropertyValue* Clone() const override
    {
        return new CParamsMappingTable(*this);
    }
    bool IsEqual(const DataModel::Objects::IDynamicPropertyValue& other) const override;
    // ITypeSerializable
    const char* GetTypeId() const override { return kClassId; }
    // ISerializable: "map" holding "mCount" and "m0", "m1", ...; both report what the stream
    // answered.
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    bool DeSerializeFrom(Serialization::IReadDataStream& stream) override;

private:
    class CMapList;

    std::vector<PluginParamIndexes> m_entries;
};

// The table held by a property value, or null when the value is none or another kind.
const CParamsMappingTable* AsMappingTable(const DataModel::Objects::IDynamicPropertyValue* value);

// The clipboard list of a copied plug-in's mapped parameters: "itemCount", then "item0", ...
// (at most kMaxPairs; a read without "itemCount" or with a count beyond it fails and keeps
// nothing).
class CPluginParamsMapList final : public virtual Serialization::ISerializable
{
public:
    static constexpr const char* kItemName = "PluginParamsMap";

    CPluginParamsMapList() = default;
    // The parameter index of every pair of plugin (0 or more) in table order.
    CPluginParamsMapList(const CParamsMappingTable& table, int plugin);

    std::vector<int32_t> items;

    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    bool DeSerializeFrom(Serialization::IReadDataStream& stream) override;
};

// The clipboard item of a plug-in's custom name: the UTF-8 text with its NUL.
constexpr const char* kPluginNameItem = "PluginName";
constexpr const char* kPluginNameDataType = "{A4DF3AE3-ED5B-4804-9290-FDBC9350A708}";
std::vector<char> MakePluginNameData(const char* name);
// The text up to the first NUL or the end of the data, whichever comes first.
std::string ReadPluginNameData(const void* data, size_t size);

} // namespace Orlo::Audio::PluginHost
