// The principal-component value read from a stored document (every mode, complete or
// incremental) over a value that holds an analysis, then the analysis it carries: the
// decomposition, the map's triangulation, and points projected on and synthesised from the map.
// A value that was read writes, reads back equal and writes the same again; a refused read
// leaves the value as it was. The limits are lowered so that every analysis fits the time budget
// (the checks against them are the same).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "appengine/modelactions/pca_data_value.h"
#include "core/xml_data_object.h"
#include "fuzz/fuzz_support.h"

using namespace Orlo;
using AppEngine::ModelActions::CPCADataPropertyValue;

namespace {

std::string Write(const CPCADataPropertyValue& value, int32_t mode)
{
    return Fuzz::WriteDocument(value, "Value", mode);
}

// A few rows of three variables, spread over two components.
void Fill(CPCADataPropertyValue& value)
{
    auto& model = value.GetModel();
    model.SetVariablesCount(3);
    for (int row = 0; row < 6; ++row)
        model.AddRow({0.1 * row, 0.5 - 0.05 * row * row, 0.3 + 0.01 * row});
    value.Update();
}

std::vector<std::pair<std::string, std::string>> MakeSeeds()
{
    CPCADataPropertyValue value;
    Fill(value);
    std::vector<std::pair<std::string, std::string>> seeds;
    for (int32_t mode = 0; mode < 3; ++mode)
        seeds.emplace_back("value_" + std::to_string(mode) + ".xml",
                           Fuzz::Seed(uint8_t(mode), Write(value, mode)));
    seeds.emplace_back("value_incremental.xml", Fuzz::Seed(4, Write(value, 0)));
    // Data of a few kilobytes: in element mode its text is longer than the writer's first blocks.
    CPCADataPropertyValue large;
    large.GetModel().SetVariablesCount(4);
    for (int row = 0; row < 96; ++row)
        large.GetModel().AddRow({0.01 * row, 1.0 - 0.02 * row, 0.5 + 0.001 * row * row, (row % 7) * 0.1});
    large.Update();
    seeds.emplace_back("large_1.xml", Fuzz::Seed(1, Write(large, 1)));
    CPCADataPropertyValue empty;
    seeds.emplace_back("empty.xml", Fuzz::Seed(0, Write(empty, 0)));
    return seeds;
}

} // namespace

// Choice byte: bits 0-1 the storage mode (3 as 0), bit 2 incremental, bit 3 an empty value to
// read over. Then the document, a NUL, and map points as pairs of bytes (0..255 over -0.5..1.5).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool limited = (CPCADataPropertyValue::SetLimits({256, 12, 1024, AppEngine::ModelActions::SPCALimits{}.maxWork}), true);
    (void)limited;
    Fuzz::WriteSeedsIfAsked(MakeSeeds);
    Fuzz::CInput input(data, size);
    const uint8_t flags = input.TakeByte();
    const int32_t mode = (flags & 3) % 3;
    const std::string text = input.TakeText();

    CPCADataPropertyValue value;
    if (!(flags & 8))
        Fill(value);
    const std::string before = Write(value, mode);
    Serialization::CXmlDataObject xml("Value", mode, (flags & 4) != 0);
    if (!xml.Parse(text.c_str(), text.size()))
        return 0;
    if (!value.DeSerializeFrom(xml)) {
        if (Write(value, mode) != before)
            std::abort();
        return 0;
    }

    const std::string written = Write(value, mode);
    CPCADataPropertyValue fresh;
    Serialization::CXmlDataObject again("Value", mode);
    if (!again.Parse(written.c_str(), written.size()) || !fresh.DeSerializeFrom(again) ||
        !fresh.IsEqual(value) || Write(fresh, mode) != written)
        std::abort();

    const auto& model = value.GetModel();
    const int variables = model.GetVariablesCount();
    model.GetExplainedVariance(2);
    Eigen::MatrixXd projection;
    model.ProjectAll(projection);
    std::vector<double> positions(size_t(variables), 0.5);
    for (int point = 0; point < 16; ++point) {
        const double x = -0.5 + 2.0 * input.TakeByte() / 255.0;
        const double y = -0.5 + 2.0 * input.TakeByte() / 255.0;
        const int32_t nearest = value.GetMap().Synthesize(x, y, positions);
        if (nearest >= model.GetData().rows())
            std::abort();
        double px = -1.0, py = -1.0;
        value.GetMap().Project(positions, px, py);
    }
    return 0;
}
