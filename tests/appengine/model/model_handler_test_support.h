#pragma once

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "appengine/model/model_lookup.h"
#include "appengine/model/skin_model.h"
#include "appengine/model/skin_model_factory.h"
#include "appengine/skin/skin_parser.h"
#include "core/memory_share.h"
#include "core/message_log.h"
#include "tests/datamodel/link_test_support.h"
#include "tests/support/model_lookups.h"
#include "tests/system/temp_folder.h"

namespace HandlerTest {

inline bool Contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Lowers the memory share of the skins loaded while it lives.
struct CShareLimit
{
    explicit CShareLimit(uint64_t bytes) : previous(Orlo::Core::CMemoryShare::GetDefaultLimit())
    {
        Orlo::Core::CMemoryShare::SetDefaultLimit(bytes);
    }
    ~CShareLimit() { Orlo::Core::CMemoryShare::SetDefaultLimit(previous); }
    uint64_t previous;
};

// A model on manual timers, its parser and factory, and a folder for the model file: documents
// go through the real pre-parse (unless everything is wanted), parse and build.
template <class F> struct THarness
{
    // Parses body inside MODEL. The listed names are wanted besides those the document uses;
    // with everything, no pre-parse runs and every name is wanted.
    bool Load(const std::string& body, std::initializer_list<const char*> wanted = {}, bool everything = true)
    {
        for (const char* name : wanted)
            model.GetWantedIds().AddExposedIdWithPrefixes(name);
        folder.MakeFile("m.xml", "<MODEL>" + body + "</MODEL>");
        return factory.ParseModel((folder / "m.xml").c_str(), !everything);
    }
    template <class I> I* Find(const char* id)
    {
        return Orlo::AppEngine::FindObjectOfKind<I>(model.GetObjects(), id, false);
    }
    std::vector<std::string> Messages(int kind) const
    {
        std::vector<std::string> texts;
        for (const auto& entry : log.GetEntries())
            if (entry.kind == kind)
                texts.emplace_back(entry.text.GetString());
        return texts;
    }

    CTempFolder folder;
    Orlo::Tests::CManualTimers timers;
    Orlo::CoreUtilities::CMemMessageLog log;
    Orlo::AppEngine::CSkinParser parser{&log};
    Orlo::AppEngine::CSkinModel model{&timers, nullptr, nullptr, &log};
    F factory{&log, &parser, &model, nullptr};
};
using CHarness = THarness<Orlo::AppEngine::CSkinModelFactory>;

} // namespace HandlerTest
