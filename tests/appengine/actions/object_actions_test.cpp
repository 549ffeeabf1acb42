/*
 * Saves, loads, copies and pastes model objects through skin actions and checks what reaches the
 * target object, the disk, the clipboard and the error boxes. A test parses ACTION elements into
 * the fixture's model, runs them by id inside a simulated click, and usually watches whether the
 * value of p arrives in q. Paste actions learn of clipboard changes on the model's timers, so a
 * tick has to come between filling the clipboard and pasting. The clipboard, the message box sink,
 * the load size limit, the dialog program and the warning log outlive a single test, so the code
 * that changes them empties or resets them.
 */
#include "appengine/actions/object_clipboard_actions.h"
#include "appengine/actions/object_file_actions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "appengine/actions/object_actions_support.h"
#include "appengine/actions/shell_actions.h"
#include "appengine/model/model_action.h"
#include "appengine/skin/load_report.h"
#include "appengine/ui/gui_action_factories.h"
#include "core/command.h"
#include "core/message_log.h"
#include "core/xml_data_object.h"
#include "datamodel/param_capture.h"
#include "datamodel/string_capture.h"
#include "gui/clipboard_formats.h"
#include "gui/file_dialogs.h"
#include "system/clipboard.h"
#include "system/folder_access.h"
#include "system/shell.h"
#include "tests/appengine/modelactions/model_actions_test_support.h"
#include "tests/support/model_lookups.h"

using namespace Orlo;
using namespace Orlo::AppEngine;
using DataModel::Objects::CCaptureParam;
using DataModel::Objects::CCaptureString;
using Strings = std::vector<std::string>;

namespace {

// Stands in for the real message boxes while it lives. Error boxes are kept in the order shown;
// warnings and infos are dropped, so an empty list only means that no error was shown.
class CBoxRecorder final : public IMessageBoxSink
{
public:
    CBoxRecorder() { SetMessageBoxSink(this); }
    // Leaves no sink at all instead of putting an earlier one back, so two recorders must not
    // overlap.
    ~CBoxRecorder() override { SetMessageBoxSink(nullptr); }
    void ShowErrorMessage(void*, const char* text, const char* caption) override
    {
        // Stored as "caption: text", for example "Load File Error: Could not load data from
        // file.", which lets one string comparison check both parts.
        boxes.push_back(std::string(caption) + ": " + text);
    }
    void ShowWarningMessage(void*, const char*, const char*) override {}
    void ShowInfoMessage(void*, const char*, const char*) override {}
    Strings boxes;
};

// A missing or empty file gives an empty string, so a search for "<Export" in it ends in npos and
// the calling test fails there instead of crashing.
std::string FileText(const std::string& path)
{
    std::stringstream text;
    // The temporary stream lives until the end of the statement, long enough for its buffer to be
    // copied. Binary mode keeps the bytes as they are on disk.
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
}

// Parameters "p" (0..10, at 3) and "q", a string "s", and the object actions registered.
struct ObjectActions : testing::Test, ModelActionsTest::SModelHarness
{
    ObjectActions()
    {
        RegisterGUIActionFactories(factory); // the UI elements handler's table
        // The two start apart, p at 3 and q at 0, so a q of 3 later on can only have come from p's
        // saved or copied value.
        p = AddParam("p", 3);
        q = AddParam("q", 0);
        s = new CCaptureString("text");
        model.AddString("s", s, nullptr, 1);
        // The clipboard is shared by the tests of the process. What an earlier one left there
        // could switch a paste action on before the test has copied anything.
        System::GetSystemClipboard().Empty();
    }
    // The destructor body runs before the members are destroyed, so the box recorder is still
    // installed while the model is torn down.
    ~ObjectActions() override { model.Clear(); }

    CCaptureParam* AddParam(const char* id, double value)
    {
        auto* param = new CCaptureParam;
        // The range is widened before the value is set, so that 3 here, and the 7 pasted later,
        // lie inside it.
        param->GetEditableInfo().SetMax(10);
        param->SetValue(value);
        model.AddParam(id, param, nullptr, 1);
        return param;
    }
    // Looked up anew on each call instead of being kept in a member. The helpers below use the
    // result unchecked, so "alive" has to be in the model before they run.
    Runtime::ICaptureParamObject* Alive() const { return FindParamById(model.GetObjects(), "alive", false); }
    // As a click on the skin runs it (the clipboard actions run only then).
    void Run(const char* id)
    {
        // The gesture ends with this object, so it has to be a named local that outlives the
        // Execute call; an unnamed temporary would be gone before it.
        const System::CUserGestureScope click;
        Action(id)->Execute();
    }
    // "alive" at 1, with a listener that disconnects the model the first time it drops to 0 (a
    // script that watches it); the caller disconnects the listener.
    std::unique_ptr<Core::ICommand> DisconnectWhenAliveDrops(bool& heard)
    {
        // Set before the listener is connected, so this change is not heard, and so that going to
        // 0 is a real change afterwards.
        Alive()->SetValue(1);
        // The command holds a reference to the caller's flag, so the flag has to outlive the
        // connection.
        auto unload = Core::MakeCommand([this, &heard] {
            // The value is tested first, so a change to 1 leaves the flag alone. The first 0 finds
            // it false, sets it and disconnects; a later 0 finds it true and does nothing.
            if (Alive()->GetValue() == 0 && !std::exchange(heard, true))
                model.DisconnectAll();
        });
        // The event gets a bare pointer while the caller gets the ownership. Dropping the returned
        // command before disconnecting it would leave the event pointing at a dead object.
        Alive()->GetValueChangedEvent()->Connect(unload.get());
        return unload;
    }
    // p saved to a file, then loaded into q under that listener.
    std::unique_ptr<Core::ICommand> RunLoadWhileAliveDrops(bool& heard)
    {
        // EXPECT and not ASSERT, because the fatal form returns without a value and does not
        // compile in a function that returns one.
        EXPECT_TRUE(Parse("<ACTION type='SaveObject' id='save' object_id='p' file_path='p.xml' root_path='" +
                          folder.Path() + "'/><ACTION type='LoadObject' id='load' object_id='q' "
                                          "file_path='p.xml' root_path='" +
                          folder.Path() + "'/>"));
        // Saved before the listener is attached, so only the load can set it off.
        Run("save");
        auto unload = DisconnectWhenAliveDrops(heard);
        Run("load");
        return unload;
    }
    // "7" pasted from the clipboard into q under that listener.
    std::unique_ptr<Core::ICommand> RunPasteWhileAliveDrops(bool& heard)
    {
        EXPECT_TRUE(
            Parse("<ACTION type='PasteObject' id='paste' object_id='q' applicative_type='system::text'/>"));
        // The text goes in after the paste action exists, and the tick below lets the action
        // notice it. Both come before the listener, which is meant to hear the paste alone.
        GUI::SetTextInDataObject(System::GetSystemClipboard(), "7");
        timers.Tick(); // the paste switches itself on
        auto unload = DisconnectWhenAliveDrops(heard);
        Run("paste");
        return unload;
    }

    // Members are built before the constructor's body runs, so errors raised while the fixture
    // fills the model are recorded too.
    CBoxRecorder boxes;
    CCaptureParam* p;
    CCaptureParam* q;
    CCaptureString* s;
};

} // namespace

// Two types must match for a load: the applicative type named by the action and the data type of
// the object. "toQ" agrees in both. "toS" names no applicative type but aims a parameter's file at
// a string, and "asCurve" has the right kind of object but asks for "curve" where the file says
// "preset".
TEST_F(ObjectActions, SavedObjectsLoadBackOnlyIntoTheSameTypes)
{
    const std::string file = folder / "p.xml";
    ASSERT_TRUE(Parse(
        "<ACTION type='SaveObject' id='save' object_id='p' applicative_type='preset' file_path='" + file +
        "'/>"
        "<ACTION type='LoadObject' id='toQ' object_id='q' applicative_type='preset' file_path='" +
        file +
        "'/>"
        "<ACTION type='LoadObject' id='toS' object_id='s' file_path='" +
        file +
        "'/>"
        "<ACTION type='LoadObject' id='asCurve' object_id='q' applicative_type='curve' file_path='" +
        file + "'/>"))
        << testing::PrintToString(Messages(0));
    Run("save");
    Serialization::CXmlDataObject saved(nullptr);
    ASSERT_TRUE(saved.LoadFile(file.c_str()));
    // The search from index 1 passes over a tag that opens the file at index 0, so Export has to
    // be the very next tag.
    EXPECT_EQ(FileText(file).find("<Export"), FileText(file).find('<', 1));
    char* text = nullptr;
    // ReadString hands over an array that the caller frees with delete[], which is why text is
    // released before it is reused for the second value.
    ASSERT_TRUE(saved.ReadString("applicative_type", &text));
    EXPECT_STREQ(text, "preset");
    delete[] text;
    ASSERT_TRUE(saved.ReadString("data_type", &text));
    EXPECT_EQ(std::string(text),
              GUIActions::GetObjectDataType(*Orlo::TestLookups::GetObject(model.GetObjects(), "p")));
    delete[] text;
    EXPECT_TRUE(saved.HasValue("content"));

    Run("toQ");
    EXPECT_EQ(q->GetValue(), 3);
    // Checked before the failing loads run, so that the two boxes expected at the end can only be
    // theirs, one each.
    EXPECT_TRUE(boxes.boxes.empty());
    Run("toS");
    Run("asCurve");
    // A refused load leaves its target as it was.
    EXPECT_EQ(s->GetValue(), std::string("text"));
    EXPECT_EQ(boxes.boxes, (Strings{"Load File Error: Could not load data from file.",
                                    "Load File Error: Could not load data from file."}));
}

// A failed load's error box is a box of the skin's as every other: a timer's load failing each tick
// opens no more boxes than a skin may open unanswered, then one warning, until the user acts.
TEST_F(ObjectActions, ErrorBoxesOfLoadsNoOneClickedAreBounded)
{
    CoreUtilities::CMemMessageLog warnings;
    // The log is a local registered through a global pointer, so it has to be unregistered before
    // the test returns.
    GUIActions::SetShellWarningLog(&warnings);
    // The slash binds tighter than the plus, so the path is joined first and then placed between
    // the two pieces of XML. No such file is made, so each load fails.
    ASSERT_TRUE(
        Parse("<ACTION type='LoadObject' id='load' object_id='q' file_path='" + folder / "none.xml" + "'/>"));
    Run("load"); // a click: what boxes came before are the user's past
    // With a limit of 8, the click's box is the first and the timer's next 7 runs fill the rest.
    // The remaining 17 of the 24 runs open nothing and share a single warning.
    for (int i = 0; i < 3 * GUIActions::CSkinModalScope::kMaxOpen; ++i)
        Action("load")->Execute(); // as a timer runs it
    EXPECT_EQ(boxes.boxes.size(), size_t(GUIActions::CSkinModalScope::kMaxOpen));
    EXPECT_EQ(warnings.GetCount(1), 1u);
    Run("load"); // the user's click
    // The new click starts a fresh count, so one more box appears, 9 in all.
    EXPECT_EQ(boxes.boxes.size(), size_t(GUIActions::CSkinModalScope::kMaxOpen) + 1);
    GUIActions::SetShellWarningLog(nullptr);
}

// Unreadable inputs fail as loads: a FIFO (without blocking), a file over the size limit.
TEST_F(ObjectActions, LoadsRefuseFifosAndOversizedFiles)
{
    const std::string file = folder / "p.xml";
    const std::string fifo = folder / "pipe.xml";
    // Nothing ever opens the writing end, so a plain blocking open for reading would hang the test
    // here instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_TRUE(Parse("<ACTION type='SaveObject' id='save' object_id='p' file_path='" + file +
                      "'/><ACTION type='LoadObject' id='load' object_id='q' file_path='" + file +
                      "'/><ACTION type='LoadObject' id='pipe' object_id='q' file_path='" + fifo + "'/>"));
    Run("save");
    Run("pipe");
    // The limit applies to the whole process. It is put back straight after the one load it is
    // meant for, before any check.
    const size_t limit = Serialization::CXmlDataObject::GetMaxLoadSize();
    // Ten bytes are fewer than the saved file holds, so the same file that loads below is refused
    // here.
    Serialization::CXmlDataObject::SetMaxLoadSize(10);
    Run("load");
    Serialization::CXmlDataObject::SetMaxLoadSize(limit);
    EXPECT_EQ(q->GetValue(), 0);
    // One box for the pipe and one for the oversized file.
    EXPECT_EQ(boxes.boxes.size(), 2u);
    // The unchanged file loads once the limit is back, which shows that its size was the only
    // reason for the refusal.
    Run("load");
    EXPECT_EQ(q->GetValue(), 3);
}

TEST_F(ObjectActions, AFilePathLoadStoresThePathAndAliveIsOffDuringTheLoad)
{
    const std::string file = folder / "anything.bin";
    // The content is not XML on purpose: a "system::filepath" load puts the path itself into the
    // string, so what the file holds must not matter.
    folder.MakeFile("anything.bin", "not xml");
    // The action refers to "where" before the STRING element that declares it, and the parse still
    // has to succeed.
    ASSERT_TRUE(Parse("<ACTION type='LoadObject' id='path' object_id='s' applicative_type='system::filepath' "
                      "file_path_string_id='where'/><STRING id='where'/>"
                      "<ACTION type='SaveObject' id='save' object_id='p' file_path='p.xml' root_path='" +
                      folder.Path() +
                      "'/><ACTION type='LoadObject' id='load' object_id='q' file_path='p.xml' "
                      "root_path='" +
                      folder.Path() + "'/>"))
        << testing::PrintToString(Messages(0));
    // Set after parsing, so the action must read the string when it runs and not when it is built.
    FindStringById(model.GetObjects(), "where", false)->SetValue(file.c_str());
    Run("path");
    EXPECT_EQ(s->GetValue(), file);

    ASSERT_NE(Alive(), nullptr);
    Run("save");
    std::vector<double> seen;
    // Notes the value of "alive" at each change of q, which is the moment the load writes its
    // result.
    auto watch = Core::MakeCommand([&] { seen.push_back(Alive()->GetValue()); });
    q->GetValueChangedEvent()->Connect(watch.get());
    // Starting from both 1 and 0 shows that the load restores the value it found and does not
    // simply switch "alive" back on.
    for (double before : {1.0, 0.0}) {
        Alive()->SetValue(before);
        // Back to 0 so that loading 3 is a change and the listener is called. The clear below
        // drops the entry this reset may have added.
        q->SetValue(0);
        seen.clear();
        Run("load");
        EXPECT_EQ(seen.back(), 0.0);
        EXPECT_EQ(Alive()->GetValue(), before);
        // The load must also end its capture of the parameter; one left open would count as an
        // edit still in progress.
        EXPECT_FALSE(q->IsCaptured());
    }
    q->GetValueChangedEvent()->Disconnect(watch.get());
}

// A listener of "alive" that disconnects the model as the load begins: the disconnect waits for
// the run to return, so the load finishes and "alive" comes back.
TEST_F(ObjectActions, ALoadDisconnectedAsItBeginsFinishesFirst)
{
    bool heard = false;
    const auto listener = RunLoadWhileAliveDrops(heard);
    // Detached first, because the command and the flag it refers to are locals that are gone
    // before the fixture clears the model.
    Alive()->GetValueChangedEvent()->Disconnect(listener.get());
    // Shows that "alive" did drop and the disconnect was asked for; without this the checks below
    // would also pass on an undisturbed load.
    EXPECT_TRUE(heard);
    EXPECT_EQ(q->GetValue(), 3.0);
    EXPECT_EQ(Alive()->GetValue(), 1.0);
}

// The dialog program is a script that answers with a path, or cancels.
TEST_F(ObjectActions, DialogActionsRunTheEmbeddedActionOnTheChosenPath)
{
    const std::string script = folder / "dialog";
    // The script prints the file "answer" beside it and exits with the number in the file "exit",
    // so a test steers the dialog by rewriting those two files. The unnamed stream closes at the
    // end of the statement, so the script is complete before it is run.
    std::ofstream(script) << "#!/bin/sh\ncat \"$(dirname \"$0\")/answer\" 2>/dev/null\n"
                             "exit $(cat \"$(dirname \"$0\")/exit\")\n";
    // Adds the execute permission, which a freshly written file lacks.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    GUI::Dialogs::SetFileDialogProgram(script);
    GUI::Dialogs::SetFileDialogPortalBus(GUI::Dialogs::kNoFileDialogPortal);
    AddParam("chosen", 0);
    ASSERT_TRUE(
        Parse("<ACTION type='DisplayObjectSaveDialog' id='saveAs' object_id='p' file_types='*.preset' "
              "result_param_id='chosen'/>"
              "<ACTION type='DisplayObjectLoadDialog' id='open' object_id='q' result_param_id='chosen'/>"))
        << testing::PrintToString(Messages(0));
    auto* chosen = FindParamById(model.GetObjects(), "chosen", false);

    // Exit code 1 stands for a cancelled dialog. The result parameter is set to 1 first, so the 0
    // expected afterwards must come from the action.
    folder.MakeFile("exit", "1");
    chosen->SetValue(1);
    Run("saveAs");
    EXPECT_EQ(chosen->GetValue(), 0);
    EXPECT_FALSE(std::filesystem::exists(folder / "mine.preset"));

    folder.MakeFile("exit", "0");
    // The answer ends in a newline, as a program's output does. The action has to strip it and add
    // the extension from file_types, so "mine" is saved as "mine.preset".
    folder.MakeFile("answer", folder / "mine\n");
    Run("saveAs");
    EXPECT_EQ(chosen->GetValue(), 1);
    EXPECT_NE(FileText(folder / "mine.preset").find("<Export"), std::string::npos);

    folder.MakeFile("answer", folder / "mine.preset\n");
    Run("open");
    EXPECT_EQ(q->GetValue(), 3);
    GUI::Dialogs::SetFileDialogProgram("");
    GUI::Dialogs::SetFileDialogPortalBus("");
    // Only the first pattern counts, and its "*." is cut off, so "*.a;*.b" gives "a". A pattern
    // without a dot comes back unchanged.
    EXPECT_EQ(GUIActions::GetDefaultExtension("*.a;*.b"), "a");
    EXPECT_EQ(GUIActions::GetDefaultExtension("*"), "*");
}

// A skin's object files stay in its folders: a path from an attribute or from a model string that
// a script or a preset set, outside them, writes and reads nothing; its data folder and what the
// user chose in its dialogs work.
TEST_F(ObjectActions, SkinObjectFilesStayInsideTheSkinsFolders)
{
    folder.MakeFolder("skin");
    folder.MakeFolder("outside");
    folder.MakeFile("outside/victim.xml", "victim");
    // Only an armed gate with folders set restricts the paths. The other tests here leave it alone
    // and may write anywhere in the temporary folder.
    System::CFileGate& gate = model.ArmFileGate();
    gate.SetSkinFolder((folder / "skin").c_str());
    gate.SetDataFolder((folder / "data/skin").c_str());
    CoreUtilities::CMemMessageLog warnings;
    GUIActions::SetShellWarningLog(&warnings);
    // Neither the data folder nor "sub" is made by the test, so the save has to create the missing
    // folders on its way.
    const std::string data = folder / "data/skin/sub/p.xml";
    // One string serves as the target of "toString" and the source of "fromString", so writing and
    // reading are tried on the same file outside.
    s->SetValue((folder / "outside/victim.xml").c_str());
    const std::string script = folder / "dialog";
    std::ofstream(script) << "#!/bin/sh\ncat \"$(dirname \"$0\")/answer\"\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    GUI::Dialogs::SetFileDialogProgram(script);
    GUI::Dialogs::SetFileDialogPortalBus(GUI::Dialogs::kNoFileDialogPortal);
    ASSERT_TRUE(Parse("<ACTION type='SaveObject' id='toString' object_id='p' file_path_string_id='s'/>"
                      "<ACTION type='SaveObject' id='outside' object_id='p' file_path='" +
                      folder / "outside/new.xml" +
                      "'/>"
                      "<ACTION type='SaveObject' id='intoSkin' object_id='p' file_path='" +
                      folder / "skin/p.xml" +
                      "'/>"
                      "<ACTION type='SaveObject' id='intoData' object_id='p' file_path='" +
                      data +
                      "'/>"
                      "<ACTION type='LoadObject' id='fromData' object_id='q' file_path='" +
                      data +
                      "'/>"
                      "<ACTION type='LoadObject' id='fromString' object_id='q' file_path_string_id='s'/>"
                      "<ACTION type='DisplayObjectSaveDialog' id='saveAs' object_id='p'/>"))
        << testing::PrintToString(Messages(0));

    // The skin's own folder is among the refused targets: a skin saves into its data folder, not
    // next to its own files. Counting from before each run ties exactly one warning to each
    // refusal.
    for (const char* id : {"toString", "outside", "intoSkin"}) {
        SCOPED_TRACE(id);
        const unsigned warned = warnings.GetCount(1);
        Run(id);
        EXPECT_EQ(warnings.GetCount(1) - warned, 1u);
    }
    EXPECT_EQ(FileText(folder / "outside/victim.xml"), "victim");
    EXPECT_FALSE(std::filesystem::exists(folder / "outside/new.xml"));
    EXPECT_FALSE(std::filesystem::exists(folder / "skin/p.xml"));
    Run("fromString");
    // The refused load fails like any other, with an error box. It is the only box so far, so the
    // three refused saves were reported in the log alone.
    EXPECT_EQ(boxes.boxes, (Strings{"Load File Error: Could not load data from file."}));

    Run("intoData");
    EXPECT_NE(FileText(data).find("<Export"), std::string::npos);
    Run("fromData");
    EXPECT_EQ(q->GetValue(), 3);

    // The user picks the file in the dialog: from then on the skin may write it.
    folder.MakeFile("answer", folder / "outside/victim.xml\n");
    Run("saveAs");
    EXPECT_NE(FileText(folder / "outside/victim.xml").find("<Export"), std::string::npos);
    Run("toString");
    EXPECT_NE(FileText(folder / "outside/victim.xml").find("<Export"), std::string::npos);
    GUI::Dialogs::SetFileDialogProgram("");
    GUI::Dialogs::SetFileDialogPortalBus("");
    GUIActions::SetShellWarningLog(nullptr);
}

TEST_F(ObjectActions, TextCopyAndPasteGoThroughTheParameterTexts)
{
    ASSERT_TRUE(
        Parse("<ACTION type='CopyObject' id='copy' object_id='p' applicative_type='system::text'/>"
              "<ACTION type='PasteObject' id='paste' object_id='q' applicative_type='system::text'/>"))
        << testing::PrintToString(Messages(0));
    // Nothing to paste yet: the paste action switched itself off.
    EXPECT_EQ(FindParamById(model.GetObjects(), "paste.enabled", false)->GetValue(), 0);
    Run("copy");
    // Gives the paste action its chance to see the new clipboard content and switch itself on.
    timers.Tick();
    char* text = nullptr;
    ASSERT_TRUE(GUI::GetTextFromDataObject(System::GetSystemClipboard(), text));
    char* expected = nullptr;
    // The expected text comes from the parameter's own conversion, so the test does not depend on
    // how a 3 is formatted.
    p->GetInfo().GetValueToText()->ValueToText(3, &expected);
    EXPECT_STREQ(text, expected);
    double parsed = -1;
    // Checks that q can read what p wrote. If the two conversions disagreed, the paste below would
    // fail, and this line names the cause.
    EXPECT_TRUE(q->GetInfo().GetValueToText()->TextToValue(text, &parsed)) << text;
    delete[] text;
    delete[] expected;
    Run("paste");
    EXPECT_EQ(q->GetValue(), 3);
    EXPECT_TRUE(boxes.boxes.empty());

    // There is text to paste, so the action runs, but it cannot be read as a value. That is an
    // error with a box, and q keeps its 3.
    GUI::SetTextInDataObject(System::GetSystemClipboard(), "no number");
    timers.Tick();
    Run("paste");
    EXPECT_EQ(q->GetValue(), 3);
    EXPECT_EQ(boxes.boxes, (Strings{"Paste Error: Could not paste data from clipboard."}));
}

// The same for a paste.
TEST_F(ObjectActions, APasteDisconnectedAsItBeginsFinishesFirst)
{
    bool heard = false;
    const auto listener = RunPasteWhileAliveDrops(heard);
    Alive()->GetValueChangedEvent()->Disconnect(listener.get());
    EXPECT_TRUE(heard);
    EXPECT_EQ(q->GetValue(), 7.0);
    EXPECT_EQ(Alive()->GetValue(), 1.0);
}

// A listener of the paste switch that disconnects the model as the switch turns stops nothing
// half-way: the switch's capture ends.
TEST_F(ObjectActions, APasteSwitchWhoseListenerDisconnectsTheModelEndsItsCapture)
{
    ASSERT_TRUE(Parse("<ACTION type='PasteObject' id='paste' object_id='q' applicative_type='system::text'/>"));
    Runtime::ICaptureParamObject* enabled = FindParamById(model.GetObjects(), "paste.enabled", false);
    ASSERT_NE(enabled, nullptr);
    bool disconnected = false;
    auto unload = Core::MakeCommand([this, &disconnected] {
        if (!std::exchange(disconnected, true))
            model.DisconnectAll();
    });
    // Connected while the switch is still off, so the disconnect happens inside the very change
    // from 0 to 1 that the tick causes.
    enabled->GetValueChangedEvent()->Connect(unload.get());
    GUI::SetTextInDataObject(System::GetSystemClipboard(), "7");
    timers.Tick();
    enabled->GetValueChangedEvent()->Disconnect(unload.get());
    EXPECT_TRUE(disconnected);
    EXPECT_EQ(enabled->GetValue(), 1.0);
    EXPECT_FALSE(enabled->IsCaptured());
}

// A copy that cannot render keeps what the user had on the clipboard.
TEST_F(ObjectActions, AFailedCopyKeepsTheClipboard)
{
    // An action object has no value to write as text, so the copy has nothing to offer. It must
    // find that out before it empties the clipboard.
    model.AddAction("act", new DataModel::Objects::CAction(nullptr, true), nullptr, 1);
    ASSERT_TRUE(
        Parse("<ACTION type='CopyObject' id='copy' object_id='act' applicative_type='system::text'/>"));
    GUI::SetTextInDataObject(System::GetSystemClipboard(), "mine");
    Run("copy");
    char* text = nullptr;
    ASSERT_TRUE(GUI::GetTextFromDataObject(System::GetSystemClipboard(), text));
    EXPECT_STREQ(text, "mine");
    delete[] text;
}

// Object formats carry the data type: the paste action of another type turns its switch off,
// polled on the model's timers only when the clipboard changed.
TEST_F(ObjectActions, ObjectPasteFollowsTheClipboardThroughItsSwitch)
{
    ASSERT_TRUE(Parse("<ACTION type='CopyObject' id='copy' object_id='p' applicative_type='preset'/>"
                      "<ACTION type='PasteObject' id='toQ' object_id='q' applicative_type='preset'/>"
                      "<ACTION type='PasteObject' id='toS' object_id='s' applicative_type='preset'/>"))
        << testing::PrintToString(Messages(0));
    auto enabled = [&](const char* id) { return FindParamById(model.GetObjects(), id, false)->GetValue(); };
    EXPECT_EQ(enabled("toQ.enabled"), 0);
    // One timer for each paste action; the copy action needs none.
    EXPECT_EQ(timers.GetCount(), 2);
    Run("copy");
    // The format name carries the applicative type in brackets and ends with the data type of the
    // copied object. A paste action can therefore tell from the name alone whether the content
    // suits its target.
    const std::string format =
        std::string("_TarvoAudio_-[preset]-") + GUIActions::kObjectClipboardDataType +
        GUIActions::GetObjectDataType(*Orlo::TestLookups::GetObject(model.GetObjects(), "p"));
    EXPECT_TRUE(System::GetSystemClipboard().IsFormatAvailable(format.c_str()));
    timers.Tick();
    // Both q and p are parameters, so their data types agree. The string s has another one, so its
    // switch stays off although "preset" matches.
    EXPECT_EQ(enabled("toQ.enabled"), 1);
    EXPECT_EQ(enabled("toS.enabled"), 0);
    // Without a clipboard change the switch is left alone.
    FindParamById(model.GetObjects(), "toQ.enabled", false)->SetValue(0);
    timers.Tick();
    EXPECT_EQ(enabled("toQ.enabled"), 0);
    // One byte that is no valid object: the switch follows the presence of the format and does not
    // look into the data.
    System::GetSystemClipboard().SetData("x", 1, format.c_str()); // changed, still the format
    timers.Tick();
    EXPECT_EQ(enabled("toQ.enabled"), 1);

    // Replaces that byte with a real object, without which the paste below would fail.
    Run("copy");
    timers.Tick();
    Run("toQ");
    EXPECT_EQ(q->GetValue(), 3);
    Run("toS"); // switched off: nothing happens
    EXPECT_EQ(s->GetValue(), std::string("text"));
    EXPECT_TRUE(boxes.boxes.empty());

    // Data over the read limit is refused.
    q->SetValue(0);
    const size_t limit = Serialization::CXmlDataObject::GetMaxLoadSize();
    // Eight bytes are too few for the copied object, which is still on the clipboard and was
    // pasted without trouble above. The limit is restored before the checks, as later loads share
    // it.
    Serialization::CXmlDataObject::SetMaxLoadSize(8);
    Run("toQ");
    Serialization::CXmlDataObject::SetMaxLoadSize(limit);
    EXPECT_EQ(q->GetValue(), 0);
    EXPECT_EQ(boxes.boxes, (Strings{"Paste Error: Could not paste data from clipboard."}));
}
