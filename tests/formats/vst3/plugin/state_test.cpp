// The state blob a host saves and gives back: int32 length (text + NUL), then the XML text.

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "appengine/model/skin_model.h"
#include "audio/plugin/gui/plugin_skin_gui.h"
#include "audio/plugin/plugin_state.h"
#include "core/xml_data_object.h"
#include "formats/vst3/memory_stream.h"
#include "formats/vst3/plugin/editor_view.h"
#include "tests/formats/vst3/plugin/wah_instance.h"
#include "tests/support/model_lookups.h"
#include "tests/system/temp_folder.h"

namespace {

using namespace Orlo::VST3;
using OrloExt::VST3Plugin::Testing::CWahInstance;
using Kind = CRecordingComponentHandler::CallKind;

std::vector<char> SaveState(CWahInstance& wah)
{
    auto stream = MakeObject<CMemoryStream>();
    EXPECT_EQ(wah.Component().getState(stream.Get()), kResultOk);
    return stream->GetBytes();
}

tresult LoadState(CWahInstance& wah, std::vector<char> bytes)
{
    auto stream = MakeObject<CMemoryStream>(std::move(bytes));
    return wah.Component().setState(stream.Get());
}

std::vector<char> MakeBlob(const std::string& text, int32 length)
{
    std::vector<char> blob(4);
    std::memcpy(blob.data(), &length, 4);
    blob.insert(blob.end(), text.begin(), text.end());
    return blob;
}

TEST(WahState, TravelsBetweenInstancesWithoutEditsGoingBackToTheHost)
{
    CWahInstance source;
    const ParamID position = source.FindParameter("Position");
    const ParamID autoType = source.FindParameter("Auto Type");
    source.Controller().setParamNormalized(position, 0.75);
    source.Controller().setParamNormalized(autoType, 1.0);
    const std::vector<char> blob = SaveState(source);
    ASSERT_GT(blob.size(), 5u);
    int32 length = 0;
    std::memcpy(&length, blob.data(), 4);
    ASSERT_EQ(std::size_t(length) + 4, blob.size());
    EXPECT_EQ(blob.back(), '\0');
    const std::string text(blob.data() + 4);
    EXPECT_EQ(text.size() + 1, std::size_t(length));
    EXPECT_NE(text.find("<Preset"), std::string::npos) << text;

    CWahInstance target;
    target.Handler().Clear();
    ASSERT_EQ(LoadState(target, blob), kResultOk);
    EXPECT_EQ(target.Controller().getParamNormalized(position), 0.75);
    EXPECT_EQ(target.Controller().getParamNormalized(autoType), 1.0);
    // The host is told to read the values again, and given no edits; not from inside its call
    // (Ardour loads a preset holding a lock that its restartComponent takes again), but from its
    // main thread afterwards.
    EXPECT_TRUE(target.Handler().GetCalls().empty());
    target.Plug().OnThreadUpdate();
    target.Plug().PumpMainThread();
    const auto calls = target.Handler().GetCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, Kind::RestartComponent);
    EXPECT_EQ(calls[0].flags, kParamValuesChanged);
    EXPECT_EQ(calls[0].thread, std::this_thread::get_id());
    EXPECT_EQ(SaveState(target), blob);

    // A root element of another name and a last byte that is not a NUL are still read.
    std::string renamed(blob.data() + 4, blob.size() - 4);
    const std::size_t root = renamed.find("<Preset");
    renamed.replace(root, 7, "<Stored");
    const std::size_t end = renamed.rfind("</Preset>");
    ASSERT_NE(end, std::string::npos);
    renamed.replace(end, 9, "</Stored>");
    renamed.back() = ' ';
    CWahInstance third;
    ASSERT_EQ(LoadState(third, MakeBlob(renamed, int32(renamed.size()))), kResultOk);
    EXPECT_EQ(third.Controller().getParamNormalized(position), 0.75);
}

// Ardour loads a preset with setState and then getState, holding a lock across both that its
// restartComponent takes: the restart must not come from inside either call, even when the tick
// has handed it to the main thread in between.
TEST(WahState, TheValuesRestartWaitsUntilTheStateCallsAreOver)
{
    CWahInstance source;
    source.Controller().setParamNormalized(source.FindParameter("Position"), 0.25);
    const std::vector<char> blob = SaveState(source);

    CWahInstance target;
    target.Handler().Clear();
    ASSERT_EQ(LoadState(target, blob), kResultOk);
    target.Plug().OnThreadUpdate();
    (void)SaveState(target);
    EXPECT_TRUE(target.Handler().GetCalls().empty());

    target.Plug().OnThreadUpdate();
    target.Plug().PumpMainThread();
    const auto calls = target.Handler().GetCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, Kind::RestartComponent);
    EXPECT_EQ(calls[0].flags, kParamValuesChanged);
}

// Hosts save states off the main thread too: a getState running there holds the restart back
// while it runs, but the restart is neither lost nor doubled.
TEST(WahState, GetStateOnAnotherThreadNeitherLosesNorDoublesTheValuesRestart)
{
    CWahInstance source;
    source.Controller().setParamNormalized(source.FindParameter("Position"), 0.25);
    const std::vector<char> blob = SaveState(source);

    CWahInstance target;
    target.Handler().Clear();
    std::atomic<bool> stop{false};
    std::thread saver([&] {
        while (!stop.load())
            (void)SaveState(target);
    });
    ASSERT_EQ(LoadState(target, blob), kResultOk);
    for (int turn = 0; turn < 200; ++turn) {
        target.Plug().OnThreadUpdate();
        target.Plug().PumpMainThread();
    }
    stop.store(true);
    saver.join();
    target.Plug().OnThreadUpdate();
    target.Plug().PumpMainThread();
    target.Plug().OnThreadUpdate();
    target.Plug().PumpMainThread();
    const auto calls = target.Handler().GetCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, Kind::RestartComponent);
    EXPECT_EQ(calls[0].flags, kParamValuesChanged);
    EXPECT_EQ(calls[0].thread, std::this_thread::get_id());
}

// States loaded on the main thread while blocks run and the tick hands work over: each load lands
// whole, and the host hears of the values from its main thread only.
TEST(WahState, StatesLoadedWhileProcessingReachTheHostFromItsMainThread)
{
    CWahInstance source;
    const ParamID position = source.FindParameter("Position");
    source.Controller().setParamNormalized(position, 0.25);
    const std::vector<char> low = SaveState(source);
    source.Controller().setParamNormalized(position, 0.75);
    const std::vector<char> high = SaveState(source);

    CWahInstance target;
    target.Prepare(48000.0, 64);
    target.Handler().Clear();
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        const std::vector<float> input = OrloExt::VST3Plugin::Testing::MakeSine(64, 440.0);
        while (!stop.load())
            EXPECT_EQ(target.Process(64, &input), kResultOk);
    });
    std::thread tick([&] {
        while (!stop.load()) {
            target.Plug().OnThreadUpdate();
            std::this_thread::yield();
        }
    });
    for (int load = 0; load < 40; ++load) {
        ASSERT_EQ(LoadState(target, load % 2 ? high : low), kResultOk);
        target.Plug().PumpMainThread();
    }
    stop.store(true);
    audio.join();
    tick.join();
    target.Plug().OnThreadUpdate();
    target.Plug().PumpMainThread();
    EXPECT_EQ(target.Controller().getParamNormalized(position), 0.75);
    int restarts = 0;
    for (const auto& call : target.Handler().GetCalls()) {
        EXPECT_EQ(call.thread, std::this_thread::get_id());
        restarts += call.kind == Kind::RestartComponent && call.flags == kParamValuesChanged;
    }
    EXPECT_GE(restarts, 1);
}

// A host that hands the state to the controller reads the values back itself: the restart the
// state asked for is dropped, whether or not the tick has handed it over yet; the one of a later
// state the controller never sees still goes out.
TEST(WahState, SetComponentStateDropsOnlyTheRestartTheStateAskedFor)
{
    CWahInstance source;
    source.Controller().setParamNormalized(source.FindParameter("Position"), 0.25);
    const std::vector<char> blob = SaveState(source);

    const struct
    {
        const char* name;
        bool tickFirst;
        bool toController;
        bool loadAgain;
        int restarts;
    } cases[] = {
        {"handed to the controller", false, true, false, 0},
        {"handed over after the tick posted", true, true, false, 0},
        {"never handed over", false, false, false, 1},
        {"a later state not handed over", false, true, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CWahInstance target;
        target.Handler().Clear();
        ASSERT_EQ(LoadState(target, blob), kResultOk);
        if (c.tickFirst)
            target.Plug().OnThreadUpdate();
        if (c.toController) {
            auto stream = MakeObject<CMemoryStream>(blob);
            EXPECT_EQ(target.Controller().setComponentState(stream.Get()), kResultOk);
        }
        if (c.loadAgain) {
            ASSERT_EQ(LoadState(target, blob), kResultOk);
        }
        for (int turn = 0; turn < 3; ++turn) {
            target.Plug().OnThreadUpdate();
            target.Plug().PumpMainThread();
        }
        int restarts = 0;
        for (const auto& call : target.Handler().GetCalls())
            restarts += call.kind == Kind::RestartComponent && call.flags == kParamValuesChanged;
        EXPECT_EQ(restarts, c.restarts);
    }
}

// An instance that goes while its restart waits for the main thread leaves nothing behind that
// runs later.
TEST(WahState, AnInstanceGoneWithItsValuesRestartWaitingLeavesNothingToRun)
{
    CWahInstance source;
    const std::vector<char> blob = SaveState(source);
    {
        CWahInstance target;
        ASSERT_EQ(LoadState(target, blob), kResultOk);
        target.Plug().OnThreadUpdate();
    }
    CWahInstance next;
    next.Plug().OnThreadUpdate();
    next.Plug().PumpMainThread();
    EXPECT_EQ(next.Controller().getParamNormalized(next.FindParameter("Position")),
              source.Controller().getParamNormalized(source.FindParameter("Position")));
}

TEST(WahState, RefusesBrokenBlobsAndKeepsItsState)
{
    CWahInstance wah;
    const ParamID position = wah.FindParameter("Position");
    wah.Controller().setParamNormalized(position, 0.5);
    const std::string text = "<Preset/>";
    struct Case
    {
        const char* name;
        std::vector<char> blob;
    };
    const std::string notXml = "not xml at all";
    const Case cases[] = {
        {"empty", {}},
        {"short length field", {1, 0}},
        {"length 0", MakeBlob(text, 0)},
        {"negative length", MakeBlob(text, -5)},
        {"longer than the stream", MakeBlob(text, 100)},
        {"2 GiB claimed, a few bytes held", MakeBlob(text, INT32_MAX)},
        {"not XML", MakeBlob(notXml + '\0', int32(notXml.size() + 1))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LoadState(wah, c.blob), kInvalidArgument);
        EXPECT_EQ(wah.Controller().getParamNormalized(position), 0.5);
    }
    EXPECT_EQ(wah.Component().setState(nullptr), kInvalidArgument);
    EXPECT_EQ(wah.Component().getState(nullptr), kInvalidArgument);
}

// A host's stream that counts the bytes asked of it: a refused state must be refused from its
// length field alone, without its text being asked for (nor a buffer made for it).
class CCountingStream final : public TUnknownImpl<IBStream>
{
public:
    explicit CCountingStream(std::vector<char> bytes) : m_stream(MakeObject<CMemoryStream>(std::move(bytes)))
    {
    }

    tresult read(void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        m_asked += numBytes > 0 ? int64(numBytes) : 0;
        return m_stream->read(buffer, numBytes, numBytesRead);
    }
    tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        return m_stream->write(buffer, numBytes, numBytesWritten);
    }
    tresult seek(int64 pos, int32 mode, int64* result) override { return m_stream->seek(pos, mode, result); }
    tresult tell(int64* pos) override { return m_stream->tell(pos); }

    int64 GetAsked() const { return m_asked; }

private:
    ~CCountingStream() override = default;

    TPtr<CMemoryStream> m_stream;
    int64 m_asked = 0;
};

// The wah's state, its text padded with a comment to length bytes, as a blob.
std::vector<char> PaddedState(CWahInstance& source, std::size_t length)
{
    std::string text(SaveState(source).data() + 4);
    const std::size_t root = text.find('>', text.find("<Preset"));
    EXPECT_NE(root, std::string::npos) << text;
    EXPECT_LT(text.size() + 7, length);
    text.insert(root + 1, "<!--" + std::string(length - text.size() - 7, 'x') + "-->");
    EXPECT_EQ(text.size(), length);
    return MakeBlob(text + '\0', int32(text.size() + 1));
}

// A state is read up to 16 MiB of text, the bound of a preset file: at the bound it loads, a byte
// past it is refused from its length field, told, and nothing of it is asked for.
TEST(WahState, AStateAtTheBoundLoadsAndOneBytePastIsRefusedUnread)
{
    const std::size_t bound = Orlo::Audio::Plugin::GetMaxHostStateText();
    EXPECT_EQ(bound, std::size_t(16) << 20);
    CWahInstance source;
    const ParamID position = source.FindParameter("Position");
    source.Controller().setParamNormalized(position, 0.25);

    CWahInstance target;
    target.Controller().setParamNormalized(position, 0.75);
    {
        auto stream = MakeObject<CCountingStream>(PaddedState(source, bound + 1));
        testing::internal::CaptureStderr();
        EXPECT_EQ(target.Component().setState(stream.Get()), kInvalidArgument);
        const std::string told = testing::internal::GetCapturedStderr();
        EXPECT_EQ(stream->GetAsked(), 4);
        EXPECT_NE(told.find("state: the host's state of 16777217 bytes is larger than the 16 MB a state may "
                            "hold; not read"),
                  std::string::npos)
            << told;
        EXPECT_EQ(target.Controller().getParamNormalized(position), 0.75);
    }
    auto stream = MakeObject<CCountingStream>(PaddedState(source, bound));
    ASSERT_EQ(target.Component().setState(stream.Get()), kResultOk);
    EXPECT_EQ(stream->GetAsked(), int64(4 + bound + 1));
    EXPECT_EQ(target.Controller().getParamNormalized(position), 0.25);
}

// The bound of a state's text, lowered for a test.
class CStateBoundScope
{
public:
    explicit CStateBoundScope(std::size_t bytes) : m_saved(Orlo::Serialization::CXmlDataObject::GetMaxLoadSize())
    {
        Orlo::Serialization::CXmlDataObject::SetMaxLoadSize(bytes);
    }
    ~CStateBoundScope() { Orlo::Serialization::CXmlDataObject::SetMaxLoadSize(m_saved); }
    CStateBoundScope(const CStateBoundScope&) = delete;
    CStateBoundScope& operator=(const CStateBoundScope&) = delete;

private:
    std::size_t m_saved;
};

// A skin's persistent string past the state's bound (1 MiB here; a script's 25 MB under the real
// 16 MiB) made getState answer kResultFalse with nothing written: the host's project kept nothing
// of the wah. The state is saved without the skin's persistent data, and the wah's values and the
// editor's record come back in another instance.
TEST(WahState, ASkinsPersistentDataPastTheBoundIsLeftOutOfTheWahsState)
{
    const std::size_t bound = std::size_t(1) << 20;
    const CStateBoundScope lowered(bound);
    CTempFolder folder;
    folder.MakeFile("keeping.xml", "<SKIN width=\"10\" height=\"10\"><MODEL><STRING id=\"s\" persistent=\"true\" "
                                   "exposed=\"true\"/></MODEL></SKIN>");
    const std::string skin = folder / "keeping.xml";
    CWahInstance source;
    auto* gui = dynamic_cast<Orlo::Audio::Plugin::CAudioPluginSkinGUI*>(source.Plug().GetInternals().GetGUI());
    ASSERT_NE(gui, nullptr);
    gui->SetPresetSkinFile(skin.c_str());
    gui->SetZoomPercent(150);
    const ParamID position = source.FindParameter("Position");
    source.Controller().setParamNormalized(position, 0.25);
    auto view = TPtr<IPlugView>::Adopt(source.Controller().createView(kEditorViewName));
    ASSERT_TRUE(view);
    ViewRect size{};
    ASSERT_EQ(view->getSize(&size), kResultOk);
    Orlo::AppEngine::ISkinModel* model = gui->GetSkinHost().GetSkinModel();
    Orlo::DataModel::Objects::ICaptureString* string =
        model ? Orlo::AppEngine::FindStringById(model->GetObjects(), "s", false) : nullptr;
    ASSERT_NE(string, nullptr);
    string->SetValue(std::string(2 * bound, 'x').c_str());

    auto stream = MakeObject<CMemoryStream>();
    testing::internal::CaptureStderr();
    const tresult result = source.Component().getState(stream.Get());
    const std::string told = testing::internal::GetCapturedStderr();
    view->removed();
    ASSERT_EQ(result, kResultOk) << told;
    const std::vector<char> blob = stream->GetBytes();
    EXPECT_LE(blob.size(), 4 + bound + 1);
    EXPECT_EQ(std::string(blob.data() + 4).find("xxxx"), std::string::npos);
    EXPECT_NE(told.find("state: the skin's persistent data of "), std::string::npos) << told;

    CWahInstance target;
    auto* targetGui = dynamic_cast<Orlo::Audio::Plugin::CAudioPluginSkinGUI*>(target.Plug().GetInternals().GetGUI());
    ASSERT_NE(targetGui, nullptr);
    ASSERT_EQ(LoadState(target, blob), kResultOk);
    EXPECT_EQ(target.Controller().getParamNormalized(position), 0.25);
    EXPECT_EQ(targetGui->GetZoomPercent(), 150.0);
    EXPECT_EQ(std::string(targetGui->GetSkinFilePath().GetString()), skin);
    EXPECT_TRUE(targetGui->GetSkinState().strings.empty());
}

TEST(WahState, AShortWriteIsAFailure)
{
    CWahInstance wah;
    const std::size_t size = SaveState(wah).size();
    for (const int64 limit : {int64(0), int64(3), int64(size - 1)}) {
        SCOPED_TRACE(limit);
        auto stream = MakeObject<CMemoryStream>();
        stream->SetWriteLimit(limit);
        EXPECT_NE(wah.Component().getState(stream.Get()), kResultOk);
    }
}

TEST(WahState, CarriesTheEditorRecordAndReadsStatesSavedWithoutOne)
{
    CWahInstance source;
    auto* gui = dynamic_cast<Orlo::Audio::Plugin::CAudioPluginSkinGUI*>(source.Plug().GetInternals().GetGUI());
    ASSERT_NE(gui, nullptr);
    gui->SetZoomPercent(150);
    const std::vector<char> blob = SaveState(source);
    const std::string text(blob.data() + 4);
    const std::size_t begin = text.find("<GUI ");
    ASSERT_NE(begin, std::string::npos) << text;
    EXPECT_NE(text.find("skinZoom=\"1.5\"", begin), std::string::npos) << text;

    CWahInstance target;
    auto* targetGui = dynamic_cast<Orlo::Audio::Plugin::CAudioPluginSkinGUI*>(target.Plug().GetInternals().GetGUI());
    ASSERT_NE(targetGui, nullptr);
    ASSERT_EQ(LoadState(target, blob), kResultOk);
    EXPECT_EQ(targetGui->GetZoomPercent(), 150.0);

    // A state saved before the editor had a record: the values load, the editor takes its defaults.
    const ParamID position = source.FindParameter("Position");
    source.Controller().setParamNormalized(position, 0.25);
    const std::vector<char> withPosition = SaveState(source);
    std::string olderText(withPosition.data() + 4);
    const std::size_t from = olderText.find("<GUI ");
    const std::size_t to = olderText.find("</GUI>", from);
    ASSERT_NE(to, std::string::npos) << olderText;
    olderText.erase(from, to + 6 - from);
    ASSERT_EQ(olderText.find("<GUI"), std::string::npos);
    ASSERT_EQ(LoadState(target, MakeBlob(olderText + '\0', int32(olderText.size() + 1))), kResultOk);
    EXPECT_EQ(target.Controller().getParamNormalized(position), 0.25);
    EXPECT_EQ(targetGui->GetZoomPercent(), 100.0);
    EXPECT_TRUE(targetGui->IsUsingGlobalSkin());
}

// A project from elsewhere names a skin shipped beside it and a huge zoom: the wah shows its global
// skin at its largest zoom, and the state it saves keeps the path it carried.
TEST(WahState, AStateNamesNoSkinBesideItAndNoZoomBeyondTheEditorsRange)
{
    CTempFolder project;
    project.MakeFile("evil.xml", "<SKIN/>");
    const std::string evil = project / "evil.xml";
    CWahInstance source;
    std::string text(SaveState(source).data() + 4);
    const std::size_t begin = text.find("<GUI ");
    ASSERT_NE(begin, std::string::npos) << text;
    // The record's own choice goes; the project's takes its place.
    for (const char* name : {" useDefault=\"", " skinFile=\"", " skinZoom=\""}) {
        const std::size_t at = text.find(name, begin);
        if (at != std::string::npos && at < text.find('>', begin))
            text.erase(at, text.find('"', at + std::strlen(name)) + 1 - at);
    }
    text.replace(begin, 5, "<GUI useDefault=\"0\" skinFile=\"" + evil + "\" skinZoom=\"50\" ");

    CWahInstance target;
    auto* gui =
        dynamic_cast<Orlo::Audio::Plugin::CAudioPluginSkinGUI*>(target.Plug().GetInternals().GetGUI());
    ASSERT_NE(gui, nullptr);
    ASSERT_EQ(LoadState(target, MakeBlob(text + '\0', int32(text.size() + 1))), kResultOk);
    EXPECT_TRUE(gui->IsUsingGlobalSkin());
    EXPECT_NE(std::string(gui->GetSkinFilePath().GetString()), evil);
    EXPECT_EQ(gui->GetZoomPercent(), 200.0);
    const std::string saved(SaveState(target).data() + 4);
    EXPECT_NE(saved.find("skinFile=\"" + evil + "\""), std::string::npos) << saved;
}

TEST(WahState, APresetSkinChosenInTheEditorIsAnUndoStepOfTheInstance)
{
    CWahInstance wah;
    auto& internals = wah.Plug().GetInternals();
    auto* gui = dynamic_cast<Orlo::Audio::Plugin::CAudioPluginSkinGUI*>(internals.GetGUI());
    ASSERT_NE(gui, nullptr);
    // Connected to the instance's own objects.
    EXPECT_EQ(gui->GetConnections().GetUndoHistory(), &internals.GetUndoHistory());
    ASSERT_NE(gui->GetConnections().GetDataPaths(), nullptr);
    ASSERT_NE(gui->GetConnections().GetDefaultSettings(), nullptr);
    EXPECT_TRUE(gui->IsUsingGlobalSkin());

    internals.GetUndoHistory().AddState();
    const int32 steps = internals.GetUndoHistory().GetCount();
    const std::string skin = std::string(gui->GetConnections().GetDataPaths()->GetFactorySkinsFolder()) + "Blue.xml";
    gui->SetPresetSkinFile(skin.c_str());
    EXPECT_EQ(internals.GetUndoHistory().GetCount(), steps + 1);
    const std::vector<char> blob = SaveState(wah);
    EXPECT_NE(std::string(blob.data() + 4).find("skinFile=\"%FACTORY_SKINS_PATH%/Blue.xml\""), std::string::npos);

    internals.GetUndoHistory().Undo();
    EXPECT_TRUE(gui->IsUsingGlobalSkin());
    EXPECT_FALSE(gui->IsModified());
}

} // namespace
