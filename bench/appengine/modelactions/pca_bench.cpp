/*
 * Times the triangulation of random points, and an analysis action run over a folder of generated
 * presets. The action reaches its objects by id, so a small model view stands in for the
 * application and serves one captured property and three parameters. The order for the action is
 * files, attributes, view, Connect, the timed Execute calls, then Disconnect while the view is
 * still alive. Fixed random seeds give repeated runs of one build the same data.
 */
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "appengine/modelactions/delaunay_triangulation.h"
#include "appengine/modelactions/pca_actions.h"
#include "core/dynamic_object.h"
#include "core/named_attributes.h"
#include "datamodel/custom_property_capture.h"
#include "datamodel/param_capture.h"

using namespace Orlo;
using namespace Orlo::AppEngine;
using namespace Orlo::AppEngine::ModelActions;

namespace {

// Goal: 100,000 points in at most 15 times the time of 10,000.
void BM_Triangulate(benchmark::State& state)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    // Two coordinates for each point: 10,000 points make 20,000 values.
    std::vector<double> coords(size_t(2 * state.range(0)));
    for (double& c : coords)
        c = uniform(random);
    for (auto _ : state) {
        CDelaunayTriangulation triangulation(coords);
        benchmark::DoNotOptimize(triangulation.GetTriangles().data());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_Triangulate)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// The model view of an action: a custom property and three parameters.
class CModelView final : public IAppModelConnect
{
public:
    CModelView()
    {
        m_objects["analysis"].AddInterface<Runtime::ICaptureCustomPropertyObject>(&m_property, 0);
        for (int i = 0; i < 3; ++i) {
            // Each parameter is allocated on its own, so the raw pointer handed to AddInterface
            // stays good when m_params grows.
            auto& param = m_params.emplace_back(std::make_unique<DataModel::Objects::CCaptureParam>());
            m_objects["p" + std::to_string(i)].AddInterface<Runtime::IConstCaptureParamObject>(param.get(),
                                                                                               0);
        }
    }
    Runtime::IDynamicObject* GetObject(const char* id) override
    {
        // Ids other than analysis, p0, p1 and p2 give null. A std::map keeps its nodes in place,
        // so a returned pointer lasts as long as the view.
        auto found = m_objects.find(id);
        return found == m_objects.end() ? nullptr : &found->second;
    }
    System::IThreadInvoker* GetThreadInvoker() override { return nullptr; }
    System::ITimerProvider* GetTimerProvider() override { return nullptr; }

private:
    // Declared ahead of m_objects, which is given raw pointers to these: members are destroyed in
    // reverse order, so the objects go before what they point to.
    DataModel::Objects::CCaptureCustomProperty m_property;
    std::vector<std::unique_ptr<DataModel::Objects::CCaptureParam>> m_params;
    std::map<std::string, Runtime::CDynamicObject> m_objects;
};

// Goal: 1,000 small preset files in at most 12 times the time of 100.
void BM_Analyse(benchmark::State& state)
{
    std::string folder = (std::filesystem::temp_directory_path() / "orlo_pca_XXXXXX").string();
    // mkdtemp writes the final name over the XXXXXX in folder itself, so the paths below use the
    // real one.
    if (!::mkdtemp(folder.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }
    std::mt19937 random(3);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    for (int i = 0; i < state.range(0); ++i) {
        std::ofstream(folder + "/p" + std::to_string(i) + ".preset")
            << "<Preset><Filter a='" << uniform(random) << "' b='" << uniform(random) << "' c='"
            << uniform(random) << "'/></Preset>";
    }
    Containers::CNamedAttributes attributes;
    attributes.SetValue("property_id", "analysis");
    attributes.SetValue("param_ids", "p0;p1;p2");
    attributes.SetValue("param_paths", "Filter/a;Filter/b;Filter/c");
    attributes.SetValue("root_path", folder.c_str());
    attributes.SetValue("wildcards", "*.preset");
    CModelView view;
    CPCAnalyzeAction action(attributes);
    // After SkipWithError the loop over state runs no iteration, so Execute is not reached without
    // a connection, while the clean-up below still happens.
    if (!action.Connect(view))
        state.SkipWithError("not linked");
    for (auto _ : state) {
        action.Execute();
        benchmark::DoNotOptimize(action.GetAnalysis().GetModel().GetData().data());
    }
    action.Disconnect();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_Analyse)->Arg(100)->Arg(1'000)->Unit(benchmark::kMillisecond);

} // namespace
