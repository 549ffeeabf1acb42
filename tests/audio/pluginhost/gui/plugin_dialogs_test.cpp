/*
 * Covers the plug-in chooser and the load-error message at two levels. The first fixture swaps the
 * dialog functions for lambdas that note their arguments in g_asked and return a preset answer, so
 * the choice logic runs without a window. The second installs an empty set of functions and
 * answers the real dialog with injected keys over an owner window. Both keep the functions they
 * replaced and put them back in TearDown. The factories come from an iterator that renames one
 * object as it moves, so a result has to be a clone to keep its name.
 */
#include "audio/pluginhost/gui/plugin_dialogs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gui/widget_adapter.h"
#include "tests/gui/gui_test_helpers.h"
#include "win32/window_driver.h"

namespace {

using namespace Orlo;
using namespace Orlo::Audio::PluginHost;

class CNamedFactory final : public IAudioPluginPropertyValueFactory
{
public:
    explicit CNamedFactory(std::string name) : m_name(std::move(name)) {}

    const char* GetName() const override { return m_name.c_str(); }
    IAudioPluginPropertyValue* CreatePropertyValue() const override { return nullptr; }
    IAudioPluginPropertyValueFactory* Clone() const override { return new CNamedFactory(m_name); }

    std::string m_name;
};

// Hands out one factory object that it renames as it moves, as a module's shell does.
class CShellIterator final : public Containers::IConstIterator<IAudioPluginPropertyValueFactory>
{
public:
    // The factory has an empty name until First() or Next() moves to an entry.
    explicit CShellIterator(std::vector<std::string> names) : m_names(std::move(names)), m_current("") {}

    bool IsDone() const override { return m_index >= m_names.size(); }
    // Sets the index without renaming the factory, so the name matches the position only after
    // First() or Next().
    void Reset() override { m_index = 0; }
    void First() override { Move(0); }
    void Next() override { Move(m_index + 1); }
    // Gives the same address at every position. Whoever wants to keep an entry must clone it
    // before moving on.
    const IAudioPluginPropertyValueFactory* GetValue() const override { return &m_current; }

private:
    // Past the end the factory keeps its last name: with A, B and C, moving to index 3 ends the
    // walk while GetValue() still says "C".
    void Move(size_t index)
    {
        m_index = index;
        if (index < m_names.size())
            m_current.m_name = m_names[index];
    }

    std::vector<std::string> m_names;
    CNamedFactory m_current;
    size_t m_index = 0;
};

struct CAsked
{
    int chooserRuns = 0;
    std::string title, prompt, text, caption;
    std::vector<std::string> names;
    // What the fake chooser returns: an index into the names, or -1 for a cancelled dialog.
    int answer = -1;
};
// Global because the fake dialog functions capture nothing. SetUp resets it, and a test that calls
// the chooser repeatedly must reset it between calls, since names are appended.
CAsked g_asked;

class PluginDialogs : public testing::Test
{
protected:
    void SetUp() override
    {
        g_asked = CAsked();
        PluginDialogFunctions functions;
        functions.showError = [](Win32::HWND, const char* text, const char* caption) {
            g_asked.text = text;
            g_asked.caption = caption;
        };
        functions.choose = [](Win32::HWND, const char* title, const char* prompt,
                              const std::vector<Core::CCharString>& names) {
            ++g_asked.chooserRuns;
            g_asked.title = title;
            g_asked.prompt = prompt;
            for (const auto& name : names)
                g_asked.names.push_back(name.GetString());
            return g_asked.answer;
        };
        m_previous = SetPluginDialogFunctions(functions);
    }
    void TearDown() override { SetPluginDialogFunctions(m_previous); }

    PluginDialogFunctions m_previous;
};

TEST_F(PluginDialogs, TheChooserAsksOnlyAmongSeveralPlugins)
{
    struct Case
    {
        std::vector<std::string> names;
        int answer;
        const char* expected; // null: no factory
        int chooserRuns;
    };
    // The single plug-in is paired with the answer -1: getting "Only" with no chooser run shows
    // that the answer was never asked for. With three names the answer 3 is one past the last
    // index and counts as no choice.
    const Case cases[] = {
        {{}, 0, nullptr, 0},
        {{"Only"}, -1, "Only", 0},
        {{"A", "B", "C"}, 2, "C", 1},
        {{"A", "B", "C"}, -1, nullptr, 1}, // cancelled
        {{"A", "B", "C"}, 3, nullptr, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names.size());
        g_asked = CAsked();
        g_asked.answer = c.answer;
        CShellIterator iterator(c.names);
        // The caller owns the returned factory, so the unique_ptr frees it after each case.
        std::unique_ptr<IAudioPluginPropertyValueFactory> chosen(ChoosePlugin(nullptr, iterator, "VST3"));
        EXPECT_EQ(g_asked.chooserRuns, c.chooserRuns);
        if (!c.expected) {
            EXPECT_EQ(chosen, nullptr);
            continue;
        }
        ASSERT_NE(chosen, nullptr);
        EXPECT_STREQ(chosen->GetName(), c.expected);
        // The iterator's factory is a member of the iterator, so returning its address would make
        // the unique_ptr delete memory that was never allocated on its own.
        EXPECT_NE(chosen.get(), iterator.GetValue());
    }
    // The fresh record answers -1, so this call is cancelled. Only the texts and the order of the
    // names matter here.
    g_asked = CAsked();
    CShellIterator iterator({"A", "B", "C"});
    std::unique_ptr<IAudioPluginPropertyValueFactory> none(ChoosePlugin(nullptr, iterator, "VST3"));
    EXPECT_EQ(g_asked.title, "VST3 Plug-In Shell - Select");
    EXPECT_EQ(g_asked.prompt, "Please select the plug-in to insert:");
    EXPECT_EQ(g_asked.names, (std::vector<std::string>{"A", "B", "C"}));
}

TEST_F(PluginDialogs, TheLoadErrorNamesThePluginAndTheAcceptedFormat)
{
    ShowLoadError(nullptr, "Big Verb", "VST 2");
    EXPECT_EQ(g_asked.caption, "Error Loading the Plug-In");
    EXPECT_EQ(g_asked.text, "Could not load \"Big Verb\"\n\nPlease check that this is a compatible 64-bit "
                            "x86-64 Linux VST 2 plug-in.");
    // Null names count as empty text, which is why two spaces stand before "plug-in" in the
    // expected message.
    ShowLoadError(nullptr, nullptr, nullptr);
    EXPECT_EQ(g_asked.text,
              "Could not load \"\"\n\nPlease check that this is a compatible 64-bit x86-64 Linux  plug-in.");
}

// The chooser as the user meets it: the real drop-down dialog over the owner, answered with
// the keyboard.
class PluginChooserDialog : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The window class is registered once for the whole suite, because each test's SetUp
        // creates its owner window from it.
        Win32::WNDCLASSEXA top{};
        top.cbSize = sizeof top;
        top.lpfnWndProc = Win32::DefWindowProcW;
        top.lpszClassName = "PluginChooserTestOwner";
        Win32::RegisterClassExA(&top);
    }
    void SetUp() override
    {
        m_previous = SetPluginDialogFunctions({});
        m_owner =
            Win32::CreateWindowExA(0, "PluginChooserTestOwner", "owner", Win32::WS_POPUP | Win32::WS_VISIBLE,
                                   100, 80, 600, 400, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(m_owner, nullptr);
    }
    void TearDown() override
    {
        SetPluginDialogFunctions(m_previous);
        Win32::DestroyWindow(m_owner);
        GUI::TestHelpers::Pump();
    }
    // Keys typed once the dialog's loop runs, then the choice.
    std::string Choose(std::vector<uint32_t> keys)
    {
        GUI::CWidgetBase* owner = GUI::GetWidgetForWindow(m_owner);
        // Queued before ChoosePlugin, which does not return until the dialog has been answered.
        // The function holds its own copy of the keys and runs from the dialog's message loop.
        owner->GetThreadInvoker()->InvokeAsync(new GUI::TestHelpers::CFunction([keys] {
                                                   for (uint32_t key : keys) {
                                                       Win32::Testing::InjectKey(key, true);
                                                       Win32::Testing::InjectKey(key, false);
                                                   }
                                               }),
                                               true);
        CShellIterator iterator({"Gain", "Gain (mono)", "Gain (sidechain)"});
        std::unique_ptr<IAudioPluginPropertyValueFactory> chosen(ChoosePlugin(m_owner, iterator, "VST3"));
        // The owner must accept input again after the dialog, whether a plug-in was chosen or not.
        EXPECT_TRUE(Win32::IsWindowEnabled(m_owner));
        // The name is copied into the returned string before the factory that holds it is
        // destroyed.
        return chosen ? chosen->GetName() : "(none)";
    }

    PluginDialogFunctions m_previous;
    Win32::HWND m_owner = nullptr;
};

TEST_F(PluginChooserDialog, TheDialogAnswersTheListedFactoryOrNone)
{
    constexpr uint32_t kReturn = 0xff0d, kEscape = 0xff1b, kDown = 0xff54;
    // Return alone picks the first entry, so the list opens with it selected. Two steps down reach
    // the third, and Escape drops a selection that has already moved.
    EXPECT_EQ(Choose({kReturn}), "Gain");
    EXPECT_EQ(Choose({kDown, kDown, kReturn}), "Gain (sidechain)");
    EXPECT_EQ(Choose({kDown, kEscape}), "(none)");
}

} // namespace
