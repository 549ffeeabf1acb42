// The lists a plug-in slot reads from presets and the clipboard: the parameter mapping table and
// the MIDI routing table (stored documents in every mode, complete or incremental), the
// clipboard's list of a copied plug-in's mapped parameters and its name data. What was read is
// written, read into a fresh value and written again: the two writings must agree, and the
// fresh value equals the one read. A stored count beyond its bound leaves the table as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "audio/pluginhost/actions/params_mapping_table.h"
#include "audio/pluginhost/midi_routing_table.h"
#include "core/memory_data_object.h"
#include "core/xml_data_object.h"
#include "fuzz/fuzz_support.h"
#include "system/clipboard.h"
#include "system/object_clipboard.h"

using namespace Orlo;
using Audio::MIDI::CMIDIRoutingTable;
using Audio::PluginHost::CParamsMappingTable;
using Audio::PluginHost::CPluginParamsMapList;

namespace {

std::string Write(const Serialization::ISerialize& object, int32_t mode)
{
    return Fuzz::WriteDocument(object, "State", mode);
}

// Read, written, read into a fresh value, written again.
template <class Value> void RoundTrip(const Value& read, int32_t mode)
{
    const std::string written = Write(read, mode);
    Value fresh;
    Serialization::CXmlDataObject xml("State", mode);
    if (!xml.Parse(written.c_str(), written.size()) || !fresh.DeSerializeFrom(xml) || !fresh.IsEqual(read) ||
        Write(fresh, mode) != written)
        std::abort();
}

CParamsMappingTable MakeTable()
{
    CParamsMappingTable table;
    table.Resize(3);
    table.GetEntry(0).Add(1, 4);
    table.GetEntry(0).Add(2, 7);
    table.GetEntry(0).GetAt(1).min = 0.25;
    table.GetEntry(2).Add(1, 5);
    return table;
}

CMIDIRoutingTable MakeRouting()
{
    CMIDIRoutingTable routing;
    routing.AddConnection({0, 0, 1, 2, 0});
    routing.AddConnection({1, 2, 0, 1, 10});
    routing.AddConnection({1, 0, 1, 1, 3});
    return routing;
}

std::vector<std::pair<std::string, std::string>> MakeSeeds()
{
    std::vector<std::pair<std::string, std::string>> seeds;
    for (int32_t mode = 0; mode < 3; ++mode) {
        const std::string m = std::to_string(mode);
        seeds.emplace_back("mapping_" + m + ".xml", Fuzz::Seed(uint8_t(mode << 2), Write(MakeTable(), mode)));
        seeds.emplace_back("routing_" + m + ".xml",
                           Fuzz::Seed(uint8_t(1 | mode << 2), Write(MakeRouting(), mode)));
    }
    seeds.emplace_back("mapping_incremental.xml", Fuzz::Seed(16, Write(MakeTable(), 0)));
    seeds.emplace_back("routing_incremental.xml", Fuzz::Seed(1 | 16, Write(MakeRouting(), 0)));
    // The clipboard list as the object clipboard stores it.
    System::CClipboard clipboard;
    Serialization::CObjectClipboard objects(clipboard);
    objects.Copy(CPluginParamsMapList(MakeTable(), 1), nullptr, CPluginParamsMapList::kItemName);
    const Core::CCharString format =
        Serialization::MakeObjectFormatName(nullptr, CPluginParamsMapList::kItemName);
    const std::unique_ptr<Core::IConstBuffer> stored(clipboard.GetData(format.GetString()));
    if (stored)
        seeds.emplace_back(
            "clipboard_list",
            Fuzz::Seed(2, std::string(static_cast<const char*>(stored->GetBuffer()), stored->GetSize())));
    return seeds;
}

} // namespace

// Choice byte: bits 0-1 the reader (0 the mapping table, 1 the MIDI routing table, 2 the
// clipboard list and name data; 3 as 2); bits 2-3 the document's storage mode; bit 4 incremental.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::WriteSeedsIfAsked(MakeSeeds);
    Fuzz::CInput input(data, size);
    const uint8_t flags = input.TakeByte();
    const int reader = flags & 3;
    const int32_t mode = ((flags >> 2) & 3) % 3;

    if (reader >= 2) {
        const std::string rest(reinterpret_cast<const char*>(data) + (size > 0 ? 1 : 0),
                               size > 0 ? size - 1 : 0);
        Audio::PluginHost::ReadPluginNameData(rest.data(), rest.size());
        System::CClipboard clipboard;
        Serialization::CObjectClipboard objects(clipboard);
        const Core::CCharString format =
            Serialization::MakeObjectFormatName(nullptr, CPluginParamsMapList::kItemName);
        clipboard.SetData(rest.data(), int(rest.size()), format.GetString());
        CPluginParamsMapList list;
        if (!objects.Paste(list, nullptr, CPluginParamsMapList::kItemName))
            return 0;
        // What was pasted copies and pastes back the same.
        CPluginParamsMapList again;
        if (!objects.Copy(list, nullptr, CPluginParamsMapList::kItemName) ||
            !objects.Paste(again, nullptr, CPluginParamsMapList::kItemName) || again.items != list.items)
            std::abort();
        return 0;
    }

    const std::string text = input.TakeRest();
    Serialization::CXmlDataObject xml("State", mode, (flags & 16) != 0);
    if (!xml.Parse(text.c_str(), text.size()))
        return 0;
    if (reader == 0) {
        CParamsMappingTable table = MakeTable();
        table.DeSerializeFrom(xml);
        RoundTrip(table, mode);
    } else {
        CMIDIRoutingTable routing = MakeRouting();
        routing.DeSerializeFrom(xml);
        RoundTrip(routing, mode);
    }
    return 0;
}
