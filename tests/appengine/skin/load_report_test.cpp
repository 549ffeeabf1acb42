/*
 * Checks how the messages of a load are turned into a report, shown in a message box or written to
 * a file. Each box test installs a recorder as the global message box sink, fills a log with
 * messages of kind 0 (error), 1 (warning) or 2 (info), and compares the icon, caption and text
 * that arrive. The most serious kind that is reported chooses the icon and heading. The box
 * honours the show flags and a limit of one hundred messages, whereas the file lists everything.
 */
#include "appengine/skin/load_report.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/message_log.h"
#include "tests/system/temp_folder.h"

using namespace Orlo::AppEngine;
using Orlo::CoreUtilities::CMemMessageLog;

namespace {

// Holds copies of the strings, so a box can be examined after the call that showed it has
// returned.
struct SBox
{
    std::string icon;
    std::string text;
    std::string caption;
};

// Is the global sink for as long as it lives. The destructor sets the sink to null rather than
// back to an earlier one, so two recorders must not overlap.
class CBoxRecorder final : public IMessageBoxSink
{
public:
    CBoxRecorder() { SetMessageBoxSink(this); }
    ~CBoxRecorder() override { SetMessageBoxSink(nullptr); }

    void ShowErrorMessage(void*, const char* text, const char* caption) override
    {
        Add("error", text, caption);
    }
    void ShowWarningMessage(void*, const char* text, const char* caption) override
    {
        Add("warning", text, caption);
    }
    void ShowInfoMessage(void*, const char* text, const char* caption) override
    {
        Add("info", text, caption);
    }

    std::vector<SBox> boxes;

private:
    void Add(const char* icon, const char* text, const char* caption)
    {
        boxes.push_back({icon, text, caption});
    }
};

std::string ReadFile(const std::string& path)
{
    // On POSIX a text stream leaves '\r' in place, so the tests can see the line ends. A file that
    // cannot be opened gives an empty string, not an error.
    std::ifstream file(path);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

} // namespace

TEST(LoadReport, ErrorsComeFirstWithTheKindsAskedFor)
{
    CBoxRecorder sink;
    CMemMessageLog log;
    log.Log(0, "E1", 0);
    log.Log(1, "W1", 0);
    log.Log(2, "I1", 0);
    log.Log(0, "E2", 0);
    // The two flags ask for warnings and for infos; errors are listed without being asked for. The
    // heading uses only the file name of the path, or "the skin" when the path is empty.
    ShowLoadReport(log, nullptr, false, false, "/skins/dark/main.xml");
    ShowLoadReport(log, nullptr, true, true, "");
    ASSERT_EQ(sink.boxes.size(), 2u);
    EXPECT_EQ(sink.boxes[0].icon, "error");
    EXPECT_EQ(sink.boxes[0].caption, "OUIML Loading Error");
    EXPECT_EQ(sink.boxes[0].text, "There were errors while loading main.xml:\n- error: E1\n- error: E2");
    // The error E1 decides the heading, but the lines stay in log order: E2 comes after the
    // warning and the info.
    EXPECT_EQ(sink.boxes[1].text,
              "There were errors while loading the skin:\n- error: E1\n- warning: W1\n- info: "
              "I1\n- error: E2");
}

TEST(LoadReport, ListsAtMostOneHundredMessages)
{
    struct Case
    {
        int errors;
        bool trailingInfo;
        bool overflow;
    };
    constexpr Case kCases[] = {
        {150, false, true},
        {100, false, false}, // exactly the last stored ones
        {100, true, true},   // an info that would not be listed still counts as left out
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.errors);
        CBoxRecorder sink;
        CMemMessageLog log;
        for (int i = 0; i < c.errors; ++i)
            log.Log(0, "e", 0);
        if (c.trailingInfo)
            log.Log(2, "i", 0);
        ShowLoadReport(log, nullptr, true, false, "x.xml");
        ASSERT_EQ(sink.boxes.size(), 1u);
        const std::string& text = sink.boxes[0].text;
        std::size_t listed = 0;
        // Each listed message starts with a line break and "- ". The heading and the closing
        // overflow line do not, so this counts messages only.
        for (std::size_t at = text.find("\n- "); at != std::string::npos; at = text.find("\n- ", at + 1))
            ++listed;
        EXPECT_EQ(listed, 100u);
        const std::string overflow = "\nToo many messages emitted, stopping now.";
        // The size is compared first because the unsigned subtraction would wrap for a shorter
        // text and make compare throw.
        EXPECT_EQ(text.size() >= overflow.size() &&
                      text.compare(text.size() - overflow.size(), overflow.size(), overflow) == 0,
                  c.overflow);
    }
}

TEST(LoadReport, WarningsAndInfosWithoutErrors)
{
    CBoxRecorder sink;
    CMemMessageLog log;
    log.Log(1, "W", 0);
    log.Log(2, "I", 0);
    ShowLoadReport(log, nullptr, true, false, "a.xml");
    ASSERT_EQ(sink.boxes.size(), 1u);
    EXPECT_EQ(sink.boxes[0].icon, "warning");
    EXPECT_EQ(sink.boxes[0].caption, "OUIML Warning");
    EXPECT_EQ(sink.boxes[0].text, "There were warnings while loading a.xml:\n- warning: W");

    // Warnings not shown: the load counts as a success, logged and shown as an info.
    ShowLoadReport(log, nullptr, false, false, "a.xml");
    EXPECT_EQ(sink.boxes.size(), 1u);
    EXPECT_STREQ(log.GetEntries().back().text.GetString(), "Skin loading successful");
    ShowLoadReport(log, nullptr, false, true, "a.xml");
    ASSERT_EQ(sink.boxes.size(), 2u);
    EXPECT_EQ(sink.boxes[1].icon, "info");
    EXPECT_EQ(sink.boxes[1].caption, "OUIML Info");
    // Success stands here twice: the call before logged it without showing a box, and this one
    // logged it again before listing. The hidden warning W is not mentioned. In a report of infos
    // alone the lines carry no "info:" label.
    EXPECT_EQ(sink.boxes[1].text,
              "Information logged while loading a.xml:\n- I\n- Skin loading successful\n- Skin "
              "loading successful");
}

TEST(LoadReport, AnEmptyLogShowsTheSuccessAsAnInfo)
{
    CBoxRecorder sink;
    CMemMessageLog log;
    ShowLoadReport(log, nullptr, true, true, "/s/main.xml");
    ASSERT_EQ(sink.boxes.size(), 1u);
    EXPECT_EQ(sink.boxes[0].text, "Information logged while loading main.xml:\n- Skin loading successful");
    SetMessageBoxSink(nullptr);
    ShowLoadReport(log, nullptr, true, true, "/s/main.xml"); // no sink: nothing shown, nothing breaks
    // Success is logged once per call, with or without a sink, hence two infos.
    EXPECT_EQ(log.GetCount(2), 2u);
}

// The file log ends its lines the Windows way.
TEST(LoadReport, FileReportListsEverythingWithoutLimit)
{
    CTempFolder folder;
    CMemMessageLog errors;
    for (int i = 0; i < 150; ++i)
        errors.Log(0, "e", 0);
    errors.Log(2, "i", 0);
    WriteLoadReport(errors, (folder / "errors.log").c_str(), false, false, "");
    const std::string text = ReadFile(folder / "errors.log");
    EXPECT_EQ(text.rfind("There were errors while loading the OUIML file:\r\n", 0), 0u);
    // One heading, 150 errors and the info make 152 lines. Neither the limit of the box nor the
    // false flags hold anything back.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 152);

    CMemMessageLog warnings;
    warnings.Log(1, "w", 0);
    warnings.Log(2, "i", 0);
    WriteLoadReport(warnings, (folder / "warnings.log").c_str(), true, false, "");
    // File lines have no "- " and no label for the kind, and the info is written although its flag
    // is false.
    EXPECT_EQ(ReadFile(folder / "warnings.log"), "There were warnings while loading the skin:\r\nw\r\ni\r\n");

    CMemMessageLog clean;
    WriteLoadReport(clean, (folder / "clean.log").c_str(), true, true, "a.xml");
    // With nothing to list there is no heading either, only the success line.
    EXPECT_EQ(ReadFile(folder / "clean.log"), "Skin loading successful\r\n");
}
