// A skin document loaded into a skin model as the skin widget loads one, without a window: the
// pre-parse, the parse with the model factory's handlers, the build when SKIN ends, then the
// model's timers and queued calls on a manual clock. The model's state is then written, restored
// and written again (that record must read back unchanged), and the model is cleared as a failed
// load, an unload or the widget's destruction clears it.
// Nothing is looked up on disk, no thread is started and no address is opened: INCLUDE of a file,
// INCLUDE_ONCE, SCRIPT and WORKER_MODEL are refused, and OpenUrl actions open nothing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "appengine/model/model_action_handlers.h"
#include "appengine/model/model_state.h"
#include "appengine/model/skin_model.h"
#include "appengine/model/skin_model_factory.h"
#include "appengine/skin/skin_parser.h"
#include "core/message_log.h"
#include "core/thread_invoker.h"
#include "core/xml_data_object.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/skin_fuzz_support.h"

using namespace Orlo;
using namespace Orlo::AppEngine;

namespace {

// Timers that run only when the target ticks them.
class CManualTimers final : public System::ITimerProvider
{
public:
    void AddTimer(int, Core::ICommand* command) override
    {
        if (command)
            m_commands.push_back(command);
    }
    void RemoveTimer(Core::ICommand* command, bool destroy) override
    {
        std::erase(m_commands, command);
        if (destroy)
            delete command;
    }
    void Tick()
    {
        const std::vector<Core::ICommand*> commands = m_commands;
        for (Core::ICommand* command : commands)
            if (std::find(m_commands.begin(), m_commands.end(), command) != m_commands.end())
                command->Execute();
    }

private:
    std::vector<Core::ICommand*> m_commands;
};

// Queued calls run when the target pumps them, a bounded number per pump.
class CQueuedInvoker final : public System::IThreadInvoker
{
public:
    ~CQueuedInvoker() override { Drop(); }
    bool InvokeSync(Core::ICommand* command, bool takeOwnership) override
    {
        command->Execute();
        if (takeOwnership)
            delete command;
        return true;
    }
    bool InvokeAsync(Core::ICommand* command, bool takeOwnership) override
    {
        m_queue.emplace_back(command, takeOwnership);
        return true;
    }
    bool IsInvokerThread() override { return true; }
    void Pump(int limit)
    {
        for (; limit > 0 && !m_queue.empty(); --limit) {
            auto [command, owned] = m_queue.front();
            m_queue.pop_front();
            command->Execute();
            if (owned)
                delete command;
        }
    }
    void Drop()
    {
        for (auto [command, owned] : m_queue)
            if (owned)
                delete command;
        m_queue.clear();
    }

private:
    std::deque<std::pair<Core::ICommand*, bool>> m_queue;
};

// The skin widget's part of a load: the SKIN element is the model's root, MODEL only groups.
class CSkinLoad
{
public:
    CSkinLoad(CSkinParser& parser, CSkinModelFactory& factory, ISkinModel& model)
        : m_parser(parser), m_factory(factory), m_model(model), m_closed(parser)
    {
    }

    bool Load(const char* text)
    {
        m_parser.Reset();
        m_parser.SetRootElementName("SKIN");
        m_factory.RegisterPreParseHandlers();
        m_parser.AddStartHandler("SKIN", this, &CSkinLoad::PreStartSkin);
        m_parser.AddStartHandler("MODEL", this, &CSkinLoad::Pass);
        RefuseOutsideWorld();
        bool result = m_parser.ParseString(text);
        if (!result)
            return false;
        m_parser.Reset();
        m_parser.SetRootElementName("SKIN");
        m_factory.RegisterParseHandlers();
        m_parser.AddStartHandler("SKIN", this, &CSkinLoad::StartSkin);
        m_parser.AddEndHandler("SKIN", this, &CSkinLoad::EndSkin);
        m_parser.AddStartHandler("MODEL", this, &CSkinLoad::Pass);
        m_parser.AddEndHandler("MODEL", this, &CSkinLoad::End);
        RefuseOutsideWorld();
        return m_parser.ParseString(text);
    }

private:
    void RefuseOutsideWorld() { m_closed.Register({"SCRIPT", "WORKER_MODEL"}); }
    bool PreStartSkin(const Containers::IConstNamedAttributes& attributes)
    {
        m_parser.SetVariable("PIXEL_SCALE_FACTOR", "1");
        if (const char* id = attributes.GetValue("id"))
            m_model.SetName(id);
        return true;
    }
    bool StartSkin(const Containers::IConstNamedAttributes& attributes)
    {
        return m_factory.StartModel(attributes, false);
    }
    bool EndSkin() { return m_factory.BuildModel(); }
    bool Pass(const Containers::IConstNamedAttributes&) { return true; }
    bool End() { return true; }

    CSkinParser& m_parser;
    CSkinModelFactory& m_factory;
    ISkinModel& m_model;
    Fuzz::CClosedSkinParser m_closed;
};

std::string Write(const ISkinModel& model)
{
    return Fuzz::WriteDocument(model, "Skin");
}

std::string WriteRecord(const CModelState& state)
{
    Serialization::CXmlDataObject xml("Skin");
    xml.WriteObject("state", state);
    char* text = nullptr;
    if (!xml.ToString(&text) || !text)
        return {};
    const std::unique_ptr<char[]> owned(text);
    return owned.get();
}

bool ReadRecord(const std::string& text, CModelState& state)
{
    Serialization::CXmlDataObject xml("Skin");
    return xml.Parse(text.c_str()) && xml.ReadObject("state", state);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (SetOpenUrlOpener([](const char*, const char*) { return true; }), true);
    (void)quiet;
    Fuzz::CInput input(data, size);
    const uint8_t flags = input.TakeByte();
    const std::string text = input.TakeRest();

    CoreUtilities::CMemMessageLog log;
    CManualTimers timers;
    CQueuedInvoker invoker;
    CSkinModel model(&timers, &invoker, nullptr, &log);
    {
        CSkinParser parser(&log);
        CSkinModelFactory factory(&log, &parser, &model, nullptr);
        CSkinLoad load(parser, factory, model);
        // A failed load leaves the model as it stands until the widget clears it.
        load.Load(text.c_str());
        model.SetEnabled(true);
        parser.Reset();
        factory.Reset();
    }

    // The model runs a while: timer ticks and queued calls, as many as the flags say.
    for (int tick = 0; tick < (flags & 7); ++tick) {
        timers.Tick();
        invoker.Pump(64);
    }

    // Saved, restored, saved again: the record written after the restore reads back unchanged.
    // Values may move on a restore (a parameter linked to itself), so the record is what counts.
    const std::string saved = Write(model);
    {
        Serialization::CXmlDataObject xml("Skin");
        if (xml.Parse(saved.c_str()))
            model.DeSerializeFrom(xml);
    }
    invoker.Pump(64);
    const std::string restored = Write(model);
    CModelState record;
    if (!ReadRecord(restored, record) || WriteRecord(record) != restored)
        std::abort();

    if (flags & 8)
        model.SetEnabled(false);
    model.Clear();
    invoker.Drop();
    return 0;
}
