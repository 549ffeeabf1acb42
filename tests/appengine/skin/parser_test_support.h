/*
 * Shared equipment for tests of the skin parser: a fixture that parses a string and keeps what the
 * parser reported and which elements it visited. The fixture registers a recorder's start and end
 * handlers for a fixed set of element names; during a parse they append text events in the order
 * of the calls, and optional hooks let a test act in the middle of it. A separate helper runs code
 * under a locale with a decimal comma.
 */
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <locale.h>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "appengine/skin/skin_parser.h"
#include "core/message_log.h"
#include "tests/system/temp_folder.h"

namespace SkinTest {

// The kinds as the message log numbers them; CParserFixture::Messages compares them with the kind
// of each entry.
constexpr int kError = 0;
constexpr int kWarning = 1;
constexpr int kInfo = 2;

// Runs body on a thread whose locale writes numbers with a decimal comma.
inline void RunInCommaDecimalLocale(const std::function<void()>& body)
{
    std::thread worker([&] {
        // uselocale affects the calling thread only, so the rest of the test program keeps its
        // locale. If this locale is not installed, the assertion records a failure and leaves the
        // lambda, and body does not run.
        locale_t german = newlocale(LC_ALL_MASK, "de_DE.UTF-8", nullptr);
        ASSERT_NE(german, nullptr);
        const locale_t previous = uselocale(german);
        body();
        // The thread must leave the locale before it is freed; freeing one still in use is
        // undefined.
        uselocale(previous);
        freelocale(german);
    });
    // Waiting here keeps the captured references valid and makes what body wrote visible to the
    // caller.
    worker.join();
}

using Orlo::AppEngine::CSkinParser;
using Orlo::Containers::IConstNamedAttributes;

// "name{a=1,b=2}" with the attributes in name order, so that hash order does not matter.
inline std::string Describe(const char* name, const IConstNamedAttributes& attributes)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    std::unique_ptr<Orlo::Containers::IConstValueIterator<const char*>> names(
        attributes.CreateNamesIterator());
    std::unique_ptr<Orlo::Containers::IConstValueIterator<const char*>> values(
        attributes.CreateValuesIterator());
    // The two iterators advance in step and only the names are tested for the end, so this relies
    // on both giving the attributes in the same order. A null value is written as "(null)".
    for (names->First(), values->First(); !names->IsDone(); names->Next(), values->Next())
        pairs.emplace_back(names->GetValue(), values->GetValue() ? values->GetValue() : "(null)");
    std::sort(pairs.begin(), pairs.end());
    std::string text = std::string(name) + "{";
    for (std::size_t i = 0; i < pairs.size(); ++i)
        text += (i ? "," : "") + pairs[i].first + "=" + pairs[i].second;
    return text + "}";
}

// Records every start and end of the elements it is registered for.
class CElementRecorder
{
public:
    class CStart final : public CSkinParser::StartCommand
    {
    public:
        CStart(CElementRecorder& recorder, std::string name) : m_recorder(recorder), m_name(std::move(name))
        {
        }
        bool Execute(const IConstNamedAttributes& attributes) override
        {
            m_recorder.events.push_back(Describe(m_name.c_str(), attributes));
            // The event is stored before the hook runs, so a hook already finds its own element in
            // events. An unset hook is skipped because calling an empty std::function throws.
            if (m_recorder.onStart)
                m_recorder.onStart(m_name, attributes);
            // An element named FAIL makes its start handler return false, which lets a test
            // provoke a failing handler. Its start has been recorded by then.
            return m_name != "FAIL";
        }

    private:
        CElementRecorder& m_recorder;
        std::string m_name;
    };

    class CEnd final : public CSkinParser::EndCommand
    {
    public:
        CEnd(CElementRecorder& recorder, std::string name) : m_recorder(recorder), m_name(std::move(name)) {}
        bool Execute() override
        {
            m_recorder.events.push_back("/" + m_name);
            if (m_recorder.onEnd)
                m_recorder.onEnd(m_name);
            return true;
        }

    private:
        CElementRecorder& m_recorder;
        std::string m_name;
    };

    void Register(CSkinParser& parser, std::initializer_list<const char*> names)
    {
        for (const char* name : names) {
            // Each handler keeps a reference to this recorder, so the recorder must stay alive and
            // in place for every parse that uses them.
            parser.AddStartHandler(name, new CStart(*this, name));
            parser.AddEndHandler(name, new CEnd(*this, name));
        }
    }

    // Starts only, without the ends.
    std::vector<std::string> Starts() const
    {
        std::vector<std::string> starts;
        for (const auto& event : events) {
            // An event is never empty: a start ends in "{...}" and an end begins with '/', so its
            // first character can be read and tells the two apart.
            if (event[0] != '/')
                starts.push_back(event);
        }
        return starts;
    }

    std::vector<std::string> events;
    std::function<void(const std::string&, const IConstNamedAttributes&)> onStart;
    std::function<void(const std::string&)> onEnd;
};

// A parser with a message log and a recorder for the usual test elements.
struct CParserFixture
{
    CParserFixture()
    {
        // Elements outside this list leave no event, as no handler of the recorder is registered
        // for them.
        recorder.Register(parser, {"SKIN", "MODEL", "E", "A", "B", "C", "TEXT", "FAIL", "rect", "path"});
    }

    bool Parse(const std::string& text) { return parser.ParseString(text.c_str()); }

    std::vector<std::string> Messages(int kind) const
    {
        std::vector<std::string> texts;
        for (const auto& entry : log.GetEntries()) {
            if (entry.kind == kind)
                texts.emplace_back(entry.text.GetString());
        }
        return texts;
    }

    // Declared before the parser, which is given its address: members are built in this order and
    // destroyed in reverse, so the log outlives the parser.
    Orlo::CoreUtilities::CMemMessageLog log;
    CSkinParser parser{&log};
    CElementRecorder recorder;
};

} // namespace SkinTest
