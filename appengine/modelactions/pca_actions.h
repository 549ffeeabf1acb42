#pragma once

#include <string>
#include <vector>

#include "appengine/model/custom_actions.h"
#include "appengine/modelactions/pca_data_value.h"
#include "core/command.h"
#include "core/object_dictionary.h"
#include "system/paths.h"

namespace Orlo::DataModel {
class ICollection;
} // namespace Orlo::DataModel

namespace Orlo::System {
class CTreeWalkLimit;
} // namespace Orlo::System

namespace Orlo::AppEngine::ModelActions {

// "PCAnalyze": reads one row of parameter positions from each of a set of XML files (a folder
// walk or an io collection of paths), analyses them into principal components, stores the
// analysis in a custom property and publishes one map point per file. Model thread only.
class CPCAnalyzeAction final : public CBaseCustomAction
{
public:
    static constexpr int kDefaultMaxDepth = 64;

    explicit CPCAnalyzeAction(const Containers::IConstNamedAttributes& attributes);
    ~CPCAnalyzeAction() override;

    // Levels below a root folder that the walk enters at most.
    void SetMaxDepth(int depth) { m_maxDepth = depth; }
    const CPCADataPropertyValue& GetAnalysis() const { return m_analysis; }
    // What runs the walk, the reads and the analysis as the skin's work (it may refuse them: the
    // analysis stays as it was).
    void SetRestoreRunner(SkinRestoreRunner runner) { m_runner.Set(std::move(runner)); }

    // ICustomAction: true when the property was found. Each Connect builds the parameter list
    // anew; Disconnect forgets every object, the parameters included.
    bool Connect(IAppModelConnect& model) override;
    void Disconnect() override;
    void Execute() override;

private:
    struct SFile;
    void Gather(std::vector<SFile>& files);
    // A file by its full path and the relative path it was offered as.
    void Offer(const std::string& full, const std::string& relative,
               const std::vector<std::string>& wildcards, std::vector<SFile>& files);
    // A listed path against the root folders (the first that holds it); an absolute one as it is.
    std::string Resolve(const std::string& path) const;
    void Walk(const std::string& root, const std::string& relative, int depth,
              const std::vector<std::string>& wildcards, std::vector<SFile>& files,
              System::CTreeWalkLimit& limit);
    bool ReadRow(const std::string& path, std::vector<double>& row) const;
    // Through the skin's gate when the model has one; a refusal warns once.
    bool IsReadable(const std::string& path) const;
    void Analyse();
    void Publish(const std::vector<SFile>& files);

    std::string m_resultsStringId;
    std::string m_ioFilesCollectionId;
    std::string m_resultsCollectionId;
    std::string m_propertyId;
    std::string m_paramIds;
    std::string m_paramPaths;
    std::string m_wildcards;
    std::string m_wildcardsStringId;
    std::string m_accuracyParamId;
    std::string m_currentFilePathStringId;
    System::CRootPathList m_roots;
    const System::CFileGate* m_gate = nullptr;
    int m_maxDepth = kDefaultMaxDepth;
    CSkinWorkRunner m_runner;

    Runtime::ICaptureCustomPropertyObject* m_property = nullptr;
    Runtime::ICaptureStringObject* m_resultsString = nullptr;
    Runtime::IConstCaptureStringObject* m_wildcardsString = nullptr;
    Runtime::ICaptureParamObject* m_accuracyParam = nullptr;
    Runtime::ICaptureStringObject* m_currentFilePathString = nullptr;
    DataModel::ICollection* m_ioFilesCollection = nullptr;
    DataModel::ICollection* m_resultsCollection = nullptr;
    std::vector<Runtime::IConstCaptureParamObject*> m_params;

    CPCADataPropertyValue m_analysis;
};

// "PCProject": places the current positions of the parameters on the map of the analysis a
// custom property holds, writing the point into the x and y parameters.
class CPCProjectAction final : public CBaseCustomAction
{
public:
    explicit CPCProjectAction(const Containers::IConstNamedAttributes& attributes);
    ~CPCProjectAction() override;

    // ICustomAction: true when the property, x and y were found.
    bool Connect(IAppModelConnect& model) override;
    void Disconnect() override;
    void Execute() override;

private:
    std::string m_propertyId;
    std::string m_xParamId;
    std::string m_yParamId;
    std::string m_paramIds;

    Runtime::IConstCaptureCustomPropertyObject* m_property = nullptr;
    Runtime::ICaptureParamObject* m_x = nullptr;
    Runtime::ICaptureParamObject* m_y = nullptr;
    std::vector<Runtime::ICaptureParamObject*> m_params;
    bool m_writing = false; // x and y are in the gesture Execute began
};

// "PCSynthesize": turns the map point of the x and y parameters into positions of the
// parameters and reports the nearest analysed file. A gesture on x or y holds every target
// parameter in one capture for its whole length.
class CPCSynthesizeAction final : public CBaseCustomAction
{
public:
    explicit CPCSynthesizeAction(const Containers::IConstNamedAttributes& attributes);
    ~CPCSynthesizeAction() override;

    int GetCaptureDepth() const { return m_captureDepth; }

    // ICustomAction: true when the property, x and y were found. Disconnect during a gesture
    // ends the captures it began.
    bool Connect(IAppModelConnect& model) override;
    void Disconnect() override;
    void Execute() override;

private:
    void BeginCaptures();
    void EndCaptures();
    void ConnectGestures(bool connect);

    std::string m_propertyId;
    std::string m_xParamId;
    std::string m_yParamId;
    std::string m_paramIds;
    std::string m_closestItemParamId;
    bool m_ignoreLocked;

    Runtime::IConstCaptureCustomPropertyObject* m_property = nullptr;
    Runtime::IConstCaptureParamObject* m_x = nullptr;
    Runtime::IConstCaptureParamObject* m_y = nullptr;
    Runtime::ICaptureParamObject* m_closestItem = nullptr;
    std::vector<Runtime::ICaptureParamObject*> m_params;
    int32_t m_captureDepth = 0;
    Core::TCommand<CPCSynthesizeAction> m_beginCommand;
    Core::TCommand<CPCSynthesizeAction> m_endCommand;
};

using CPCAnalyzeActionFactory = TRestoreRunnerFactory<CPCAnalyzeAction>;
using CPCProjectActionFactory = TCustomActionFactory<CPCProjectAction>;
using CPCSynthesizeActionFactory = TCustomActionFactory<CPCSynthesizeAction>;

} // namespace Orlo::AppEngine::ModelActions
