// What a wah instance reads from outside: the host's state blob (length field and XML text), the
// state record in every context (host, "Undo", "Preset", "Init"; complete or incremental, the
// host controller locked or not) and the global settings file's record; each is written back.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/plugin/global_settings.h"
#include "audio/plugin/plugin_internals.h"
#include "audio/plugin/plugin_state.h"
#include "core/named_attributes.h"
#include "core/xml_data_object.h"
#include "datamodel/persistency_policy.h"
#include "datamodel/proxies/mt_capture_objects.h"
#include "fuzz/fuzz_support.h"
#include "products/wah/pellow_wah.h"
#include "products/wah/product_info.h"
#include "system/performance_counter.h"

using namespace Orlo;
using namespace Orlo::Audio;
using namespace Orlo::Audio::Plugin;

namespace {

// The shared thread's timers never fire: nothing runs behind the input's back.
class CFrozenCounter final : public System::IPerformanceCounter
{
public:
    int64_t GetTicks() const override { return 1000000; }
    int64_t GetFrequency() const override { return 1000000; }
};

// The parameter objects a format adapter would connect.
class CParamObjects final : public CInputParamObjects
{
public:
    explicit CParamObjects(const Containers::IConstVector<DataModel::Objects::IConstParamInfo>& infos)
    {
        for (int i = 0; i < infos.GetCount(); ++i) {
            auto param = std::make_unique<DataModel::Objects::CMTCaptureParam>();
            param->GetEditableInfo().CopyFrom(*infos.GetAt(i));
            param->SetValue(infos.GetAt(i)->GetDefault());
            m_params.push_back(std::move(param));
        }
    }
    int GetCount() const override { return int(m_params.size()); }
    const DataModel::Objects::ICaptureParam* GetAt(int index) const override
    {
        return m_params[std::size_t(index)].get();
    }
    DataModel::Objects::ICaptureParam* GetAt(int index) override { return m_params[std::size_t(index)].get(); }

private:
    std::vector<std::unique_ptr<DataModel::Objects::CMTCaptureParam>> m_params;
};

// The process's settings over a temporary folder (no global settings file in it), removed at exit.
struct CEnvironment
{
    CEnvironment()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "orlo_fuzz_XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr)
            root = pattern;
        settings = std::make_unique<CAudioPluginStaticSettings>(std::make_unique<CAudioPluginDllFilePaths>(
            &GetPackageInfo(), (root + "/lib/Pellow Wah.so").c_str(), (root + "/config").c_str(),
            (root + "/docs").c_str()));
        CAudioPluginInternalsBase::SetSharedLoopCounter(&counter);
    }
    ~CEnvironment()
    {
        std::error_code error;
        if (!root.empty())
            std::filesystem::remove_all(root, error);
    }

    std::string root;
    CFrozenCounter counter;
    std::unique_ptr<CAudioPluginStaticSettings> settings;
};

struct CInstance
{
    explicit CInstance(CEnvironment& environment)
    {
        CAudioPluginDescription description;
        description.filter = new DSP::Filters::CStereoPellowWah;
        description.productInfo = &GetProductInfo();
        description.packageInfo = &GetPackageInfo();
        internals = std::make_unique<CAudioPluginInternals>(description, *environment.settings, "VST3");
        inputs = std::make_unique<CParamObjects>(internals->GetInputParamsInfo());
        outputs = std::make_unique<CParamObjects>(internals->GetOutputParamsInfo());
        internals->ConnectParamObjects(inputs.get(), outputs.get());
    }

    // The parameter objects die after the internals, which let them go first.
    std::unique_ptr<CParamObjects> inputs;
    std::unique_ptr<CParamObjects> outputs;
    std::unique_ptr<CAudioPluginInternals> internals;
};

void Print(const Serialization::CXmlDataObject& document)
{
    char* printed = nullptr;
    if (document.ToString(&printed))
        delete[] printed;
}

constexpr const char* kContexts[] = {nullptr, "Undo", "Preset", "Init"};

} // namespace

// Choice byte: 0-3 a state record in the context kContexts[n] (bit 2 incremental, bit 3 host
// controller locked), 4 the host blob (the rest, bytes as they are), 5 the global settings file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CEnvironment environment;
    Fuzz::CInput input(data, size);
    const uint8_t flags = input.TakeByte();
    const int kind = (flags & 0x30) == 0 ? flags & 3 : (flags & 0x30) == 0x10 ? 4 : 5;

    if (kind == 5) {
        const std::string text = input.TakeRest();
        CAudioPluginDefaultSettings settings;
        CInstance instance(environment);
        settings.InitDefaults(instance.internals->GetInputParamsInfo(), instance.internals->GetOutputParamsInfo());
        Serialization::CXmlDataObject document("GlobalSettings");
        if (document.Parse(text.c_str(), text.size()))
            settings.DeSerializeFrom(document);
        Serialization::CXmlDataObject written("GlobalSettings");
        settings.SerializeTo(written);
        Print(written);
        return 0;
    }

    CInstance instance(environment);
    if (kind == 4) {
        ReadHostStateBlob(*instance.internals, data + 1, size - 1);
        std::vector<uint8_t> blob;
        WriteHostStateBlob(*instance.internals, blob);
        return 0;
    }
    const std::string text = input.TakeRest();
    Containers::CNamedAttributes context;
    if (kContexts[kind])
        context.SetValue(DataModel::kApplicativeContext, kContexts[kind]);
    if (flags & 8)
        context.SetValue("host_controller_locked", "true");
    Serialization::CXmlDataObject document("Root", Serialization::CXmlBaseDataObject::kAttributeMode, (flags & 4) != 0);
    document.SetContext(&context);
    if (document.Parse(text.c_str(), text.size()))
        instance.internals->DeSerialize(document);
    Serialization::CXmlDataObject written("Preset");
    written.SetContext(&context);
    instance.internals->Serialize(written);
    Print(written);
    return 0;
}
