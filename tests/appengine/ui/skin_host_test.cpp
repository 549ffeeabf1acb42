#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "appengine/model/model_lookup.h"
#include "appengine/ui/skin_host_parts.h"
#include "core/output_budget.h"
#include "core/xml_data_object.h"
#include "graphics/resources_proxy.h"
#include "gui/cursors.h"
#include "gui/widget_adapter.h"
#include "gui/window_facade.h"
#include "tests/appengine/ui/skin_host_test_support.h"
#include "tests/support/model_lookups.h"
#include "tests/system/temp_folder.h"
#include "win32/window_driver.h"

using namespace Orlo;
using namespace Orlo::AppEngine;
using Orlo::AppEngine::TestSupport::AddTestElements;
using Orlo::AppEngine::TestSupport::CBoxRecorder;
using Orlo::AppEngine::TestSupport::SPlacedBox;

namespace {

constexpr const char* kModelSkin = R"(<SKIN width="100" height="50">
  <MODEL><PARAM id="gain" persistent="true" min="0" max="1" default="0.25"/></MODEL>
</SKIN>)";

class SkinHost : public testing::Test
{
protected:
    static void SetUpTestSuite() { Win32::Testing::UseManualClock(true); }
    static void TearDownTestSuite() { Win32::Testing::UseManualClock(false); }
    void TearDown() override { GUI::TestHelpers::Pump(); }

    static double Gain(CGUISkinWidget& skin)
    {
        auto* gain = FindParamById(skin.GetObjects(), "gain", false);
        return gain ? gain->GetValue() : std::nan("");
    }
    static void SetGain(CGUISkinWidget& skin, double value)
    {
        auto* gain = FindParamById(skin.GetObjects(), "gain", false);
        ASSERT_NE(gain, nullptr);
        gain->BeginCapture();
        gain->SetValue(value);
        gain->EndCapture();
    }
};

// A 32 x 32 monochrome cursor file: header, one directory entry, the DIB header, the palette and
// the two masks.
std::string WriteCursorFile(const std::string& path)
{
    std::string bytes;
    auto put = [&bytes](uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes.push_back(char((value >> (8 * i)) & 0xFF));
    };
    put(0, 2), put(2, 2), put(1, 2);                                 // a cursor file of one image
    put(32, 1), put(32, 1), put(0, 2), put(1, 2), put(1, 2);         // 32 x 32, hot spot (1, 1)
    put(40 + 8 + 128 + 128, 4), put(22, 4);                          // size and offset of the image
    put(40, 4), put(32, 4), put(64, 4), put(1, 2), put(1, 2);        // DIB header: 1 bit, two masks
    for (int i = 0; i < 6; ++i)
        put(0, 4);
    put(0x000000, 4), put(0xFFFFFF, 4);                              // palette
    bytes.append(128, '\0');                                         // colour mask
    bytes.append(128, '\0');                                         // AND mask: all shown
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

TEST_F(SkinHost, TheProcessWideResourcesLoadCursorFilesOnceASkinHostExists)
{
    CTempFolder folder;
    const std::string path = WriteCursorFile(folder / "hand.cur");
    CGUISkinWidget skin;
    std::unique_ptr<GUI::CCursor> cursor(GUI::GetResourcesManager()->GetCursor(path.c_str()));
    ASSERT_TRUE(cursor);
    EXPECT_NE(cursor->GetHandle(), nullptr);
    GUI::GetResourcesManager()->Purge(false);
}

TEST_F(SkinHost, ALoadReportsItsStepsInOrder)
{
    CBoxRecorder boxes;
    CGUISkinWidget skin;
    skin.SetShowInfo(true);
    ASSERT_TRUE(skin.LoadSkin(kModelSkin, 1.0, false));
    const std::string all = boxes.All();
    size_t at = 0;
    for (const char* step : {"Pre-Parsing the skin...", "Parsing the string...",
                             "Executing Post Open Commands", "Building widgets..."}) {
        const size_t found = all.find(step, at);
        ASSERT_NE(found, std::string::npos) << step << " in " << all;
        at = found;
    }
}

TEST_F(SkinHost, AFailedFirstPassIsOneFatalErrorAndNoSecondPass)
{
    CBoxRecorder boxes;
    CGUISkinWidget skin;
    EXPECT_FALSE(skin.LoadSkin("<SKIN name=\"n\"><MODEL></SKIN>", 1.0, false));
    ASSERT_EQ(boxes.errors.size(), 1u);
    const std::string& text = boxes.errors[0];
    const size_t first = text.find("Fatal error: skin loading failed");
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find("Fatal error: skin loading failed", first + 1), std::string::npos) << text;
    EXPECT_STREQ(skin.GetSkinName(), ""); // the second pass's SKIN start never ran
    EXPECT_FALSE(skin.IsSkinLoaded("<SKIN name=\"n\"><MODEL></SKIN>", 1.0));
}

TEST_F(SkinHost, ZoomsThatAreNotPositiveNumbersFailTheLoad)
{
    for (double zoom : {0.0, -1.0, std::nan(""), double(INFINITY)}) {
        CBoxRecorder boxes;
        CGUISkinWidget skin;
        EXPECT_FALSE(skin.LoadSkin(kModelSkin, zoom, false)) << zoom;
        EXPECT_EQ(boxes.errors.size(), 1u);
    }
}

TEST_F(SkinHost, RunsWhileItsWindowIsOpenAndKeepsValuesAcrossReopening)
{
    CGUISkinWidget skin;
    ASSERT_TRUE(skin.LoadSkin(kModelSkin, 2.0, false));
    EXPECT_FALSE(skin.IsAlive()); // no window yet
    EXPECT_EQ(skin.GetSize(), Core::C2DSize(200, 100));

    GUI::CGenericWindow window;
    window.SetSize({300, 200});
    ASSERT_TRUE(window.Create(nullptr));
    ASSERT_TRUE(skin.CreateIn(static_cast<GUI::IWindow&>(window)));
    EXPECT_TRUE(skin.IsAlive());
    SetGain(skin, 0.75);

    // Closing releases the skin (its state is kept), opening again starts it.
    skin.DestroyNativeWindow();
    EXPECT_FALSE(skin.IsAlive());
    EXPECT_TRUE(skin.IsSkinLoaded(kModelSkin, 2.0));
    ASSERT_TRUE(skin.CreateIn(static_cast<GUI::IWindow&>(window)));
    EXPECT_TRUE(skin.IsAlive());

    // A reload applies the kept state to the new model.
    skin.UnloadSkin();
    EXPECT_FALSE(skin.IsAlive());
    EXPECT_TRUE(std::isnan(Gain(skin)));
    ASSERT_TRUE(skin.LoadSkin(kModelSkin, 1.0, false));
    EXPECT_TRUE(skin.IsAlive());
    EXPECT_DOUBLE_EQ(Gain(skin), 0.75);
    skin.DestroyNativeWindow();
    window.DestroyNativeWindow();
}

// In a window of ours the skin's opacity makes the top-level window translucent (0 still shows
// 35 of 255); an opaque value makes it a plain window again, and closing gives back its style.
TEST_F(SkinHost, TheWindowOpacityReachesOurTopLevelWindowAndNotifiesChangesOnly)
{
    CGUISkinWidget skin;
    int changes = 0;
    auto count = Core::MakeCommand([&] { ++changes; });
    skin.GetWindowOpacityChangedEvent().Connect(count.get());
    skin.SetWindowOpacity(0.5); // no window: stored only
    EXPECT_EQ(changes, 0);
    EXPECT_DOUBLE_EQ(skin.GetWindowOpacity(), 0.5);

    GUI::CGenericWindow window;
    ASSERT_TRUE(window.Create(nullptr));
    ASSERT_TRUE(skin.LoadSkin(kModelSkin, 1.0, false));
    ASSERT_TRUE(skin.CreateIn(static_cast<GUI::IWindow&>(window)));
    const Win32::HWND top = window.GetNativeHandle();
    const auto alpha = [top]() -> int {
        Win32::BYTE value = 0;
        return Win32::GetLayeredWindowAttributes(top, nullptr, &value, nullptr) ? value : -1; // -1: opaque
    };
    EXPECT_DOUBLE_EQ(skin.GetWindowOpacity(), 1.0); // opening starts opaque
    EXPECT_EQ(alpha(), -1);
    const struct
    {
        double opacity;
        int alpha;
        int changes;
    } cases[] = {{0.5, 145, 1}, {0.5, 145, 1}, {0.0, 35, 2}, {1.0, -1, 3}, {0.25, 90, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opacity);
        skin.SetWindowOpacity(c.opacity);
        EXPECT_EQ(alpha(), c.alpha);
        EXPECT_EQ(changes, c.changes);
        EXPECT_DOUBLE_EQ(skin.GetWindowOpacity(), c.opacity);
    }
    // Something else made the window plain; the host's next enable event gives the skin's back.
    GUI::SetWindowOpacity(top, 1.0f);
    ASSERT_EQ(alpha(), -1);
    skin.SetEnabled(false);
    EXPECT_EQ(alpha(), 90);
    skin.SetEnabled(true);
    EXPECT_EQ(alpha(), 90);
    EXPECT_EQ(changes, 4); // the same value again: no change to report
    skin.DestroyNativeWindow();
    EXPECT_EQ(alpha(), -1); // plain again, as it was before the skin
    window.DestroyNativeWindow();

    // In a host's window (a plug-in's editor) the value is only stored and reported.
    const Win32::HWND host = Win32::WrapForeignWindow(0x5B5B);
    GUI::CWidgetBase* adapter = GUI::GetWidgetForWindow(host);
    ASSERT_NE(adapter, nullptr);
    ASSERT_TRUE(skin.CreateIn(*adapter));
    changes = 0;
    skin.SetWindowOpacity(0.5);
    EXPECT_EQ(changes, 1);
    EXPECT_DOUBLE_EQ(skin.GetWindowOpacity(), 0.5);
    EXPECT_EQ(Win32::GetWindowLongW(host, Win32::GWL_EXSTYLE) & Win32::LONG(Win32::WS_EX_LAYERED), 0);
    skin.DestroyNativeWindow();
    auto* registered = static_cast<GUI::CWidgetAdapter*>(adapter);
    registered->Detach();
    GUI::GetObjectAdapterRegistry().Remove(registered);
    delete registered;
    skin.GetWindowOpacityChangedEvent().Disconnect(count.get());
}

TEST_F(SkinHost, TheSkinRecordRoundTripsThroughXmlWithOrWithoutState)
{
    struct Case
    {
        const char* name;
        bool incremental;
        bool withState;
        double expected; // after reading into a skin whose live value is 0.5
    };
    const Case cases[] = {
        {"full record", false, true, 0.75},
        {"incremental record", true, true, 0.75},
        {"full record without state", false, false, 0.25}, // emptied state: defaults
        {"incremental record without state", true, false, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GUI::CGenericWindow window;
        window.SetSize({300, 200});
        ASSERT_TRUE(window.Create(nullptr));
        CGUISkinWidget source;
        ASSERT_TRUE(source.LoadSkin(kModelSkin, 1.0, false));
        ASSERT_TRUE(source.CreateIn(static_cast<GUI::IWindow&>(window)));
        SetGain(source, 0.75);
        Serialization::CXmlDataObject record("skin", Serialization::CXmlDataObject::kAttributeMode,
                                             c.incremental);
        if (c.withState) {
            ASSERT_TRUE(source.SerializeTo(record));
        } else {
            record.WriteInt("version", 1);
        }
        source.DestroyNativeWindow();

        CGUISkinWidget target;
        ASSERT_TRUE(target.LoadSkin(kModelSkin, 1.0, false));
        ASSERT_TRUE(target.CreateIn(static_cast<GUI::IWindow&>(window)));
        SetGain(target, 0.5);
        EXPECT_TRUE(target.DeSerializeFrom(record));
        EXPECT_DOUBLE_EQ(Gain(target), c.expected);
        target.DestroyNativeWindow();
        window.DestroyNativeWindow();
    }
}

TEST_F(SkinHost, WithoutAWindowTheRecordWritesTheStateLastRead)
{
    CGUISkinWidget first;
    ASSERT_TRUE(first.LoadSkin(kModelSkin, 1.0, false));
    GUI::CGenericWindow window;
    ASSERT_TRUE(window.Create(nullptr));
    ASSERT_TRUE(first.CreateIn(static_cast<GUI::IWindow&>(window)));
    SetGain(first, 0.9);
    Serialization::CXmlDataObject record("skin");
    ASSERT_TRUE(first.SerializeTo(record));
    first.DestroyNativeWindow();

    CGUISkinWidget windowless;
    ASSERT_TRUE(windowless.DeSerializeFrom(record));
    Serialization::CXmlDataObject copy("skin");
    ASSERT_TRUE(windowless.SerializeTo(copy));
    // Loaded afterwards, the skin starts from the state read.
    ASSERT_TRUE(windowless.LoadSkin(kModelSkin, 1.0, false));
    EXPECT_DOUBLE_EQ(Gain(windowless), 0.9);
    window.DestroyNativeWindow();
}

TEST_F(SkinHost, TheChangeCounterCountsEditsAndRestartsWithTheOutermostGesture)
{
    CGUISkinWidget skin; // outlives the window that shows it
    GUI::CGenericWindow window;
    ASSERT_TRUE(window.Create(nullptr));
    ASSERT_TRUE(skin.LoadSkin(kModelSkin, 1.0, false));
    ASSERT_TRUE(skin.CreateIn(static_cast<GUI::IWindow&>(window)));
    auto* gain = FindParamById(skin.GetObjects(), "gain", false);
    ASSERT_NE(gain, nullptr);
    skin.GetSkinData().WatchCapture(gain);

    skin.GetSkinUI().BeginCapture(); // the owner's bracket: the counter restarts here only
    gain->BeginCapture();
    gain->SetValue(0.3);
    gain->EndCapture();
    const int afterFirst = skin.GetChangeCount();
    EXPECT_GE(afterFirst, 1);
    gain->BeginCapture();
    gain->SetValue(0.4);
    gain->EndCapture();
    EXPECT_GT(skin.GetChangeCount(), afterFirst);
    skin.GetSkinUI().EndCapture();
    EXPECT_FALSE(skin.GetSkinUI().IsCaptured());

    // Applying a state is no edit.
    const int before = skin.GetChangeCount();
    CModelState state;
    skin.GetModel().CaptureState(state, nullptr, false);
    skin.ApplyKeptState(state);
    EXPECT_EQ(skin.GetChangeCount(), before);

    // A gesture open when its object stops being watched no longer keeps the skin captured.
    gain->BeginCapture();
    EXPECT_TRUE(skin.GetSkinUI().IsCaptured());
    skin.GetSkinData().UnwatchCapture(gain);
    EXPECT_FALSE(skin.GetSkinUI().IsCaptured());
    gain->EndCapture();

    // Nor does a gesture left open when the skin goes.
    skin.GetSkinData().WatchCapture(gain);
    gain->BeginCapture();
    gain->BeginCapture();
    EXPECT_TRUE(skin.GetSkinUI().IsCaptured());
    int ends = 0;
    auto countEnd = Core::MakeCommand([&] { ++ends; });
    skin.GetSkinUI().GetEndCaptureEvent()->Connect(countEnd.get());
    skin.UnloadSkin();
    EXPECT_FALSE(skin.GetSkinUI().IsCaptured());
    EXPECT_EQ(ends, 1);
    skin.GetSkinUI().GetEndCaptureEvent()->Disconnect(countEnd.get());
    skin.DestroyNativeWindow();
    window.DestroyNativeWindow();
}

TEST_F(SkinHost, ModelChangesReachTheWindowThreadAndNothingAfterTheHostWent)
{
    GUI::CGenericWindow window;
    ASSERT_TRUE(window.Create(nullptr));
    auto skin = std::make_unique<CGUISkinWidget>();
    ASSERT_TRUE(skin->LoadSkin(kModelSkin, 1.0, false));
    ASSERT_TRUE(skin->CreateIn(static_cast<GUI::IWindow&>(window)));
    int changes = 0;
    GUI::TestHelpers::CFunction count([&] { ++changes; });
    skin->GetModelChangedEvent().Connect(&count);
    skin->ForwardModelChanged(); // on the window's thread: at once
    EXPECT_EQ(changes, 1);

    // From another thread: posted, and dropped when the host is gone before it runs.
    std::thread other([&] { skin->ForwardModelChanged(); });
    other.join();
    GUI::TestHelpers::Pump();
    EXPECT_EQ(changes, 2);
    std::thread late([&] { skin->ForwardModelChanged(); });
    late.join();
    skin->GetModelChangedEvent().Disconnect(&count);
    window.SetContent(nullptr, 0);
    skin.reset();
    GUI::TestHelpers::Pump();
    EXPECT_EQ(changes, 2);
    window.DestroyNativeWindow();
}

// A skin erring on a timer with long texts: its log keeps each text cut and a bounded number of
// them in memory (an error after them still counts), and its file at most 1,000 cut lines.
TEST(SkinRunTimeLog, KeepsAndWritesBoundedTexts)
{
    CTempFolder root;
    const std::string file = root / "run.log";
    CSkinRunTimeLog log;
    log.SetRunTimeFile(file);
    const std::string big(64 << 10, 'e');
    for (int i = 0; i < 1500; ++i)
        log.Log(1, (std::to_string(i) + big).c_str(), 0);
    log.Log(0, big.c_str(), 0);
    EXPECT_EQ(log.GetCount(0), 1u);
    EXPECT_LE(log.GetEntries().size(), CSkinRunTimeLog::kMaxRunTimeLines + 1);
    const size_t longest = CSkinRunTimeLog::kMaxTextBytes + std::strlen(CoreUtilities::COutputBudget::kCutMark);
    for (const auto& entry : log.GetEntries())
        ASSERT_LE(size_t(entry.text.GetLength()), longest);
    EXPECT_EQ(log.GetEntries().front().text.GetString(), "0" + big.substr(0, CSkinRunTimeLog::kMaxTextBytes - 1) +
                                                             CoreUtilities::COutputBudget::kCutMark);
    EXPECT_LE(std::filesystem::file_size(file), CSkinRunTimeLog::kMaxRunTimeLines * (longest + 2));
}

TEST_F(SkinHost, ReportFilesGoOnlyToTheUserLogsFolder)
{
    struct Case
    {
        const char* requested;
        const char* written; // in Logs; null: nothing written
    };
    const Case cases[] = {
        {"report.log", "report.log"},
        {"../../escape.log", "skin-load.log"},
        {"/tmp/elsewhere.log", "skin-load.log"},
        {"link.log", nullptr}, // a symbolic link planted there is not followed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        CTempFolder user;
        user.MakeFolder("Logs");
        user.MakeFile("target.txt", "keep");
        std::filesystem::create_symlink(user / "target.txt", user / "Logs/link.log");
        CGUISkinWidget skin;
        skin.SetShowMessages(false);
        skin.SetUserDataFolder(user.Path().c_str());
        const std::string markup = std::string("<SKIN log_file_path=\"") + c.requested + "\"/>";
        ASSERT_TRUE(skin.LoadSkin(markup.c_str(), 1.0, false));
        skin.UnloadSkin();
        ASSERT_TRUE(skin.LoadSkin(markup.c_str(), 1.0, false)); // the path is known from now on
        if (c.written) {
            EXPECT_TRUE(std::filesystem::is_regular_file(user / (std::string("Logs/") + c.written)));
        }
        std::ifstream target(user / "target.txt");
        std::string content;
        std::getline(target, content);
        EXPECT_EQ(content, "keep");
        EXPECT_FALSE(std::filesystem::exists("/tmp/elsewhere.log"));
    }
    // Without a user data folder no file is written.
    CGUISkinWidget skin;
    skin.SetShowMessages(false);
    skin.SetLogFilePath("report.log");
    EXPECT_TRUE(skin.GetSkinData().GetReportPath("report.log").empty());
}

} // namespace
