#pragma once

#include <string>
#include <vector>

#include "appengine/model/skin_model.h"
#include "appengine/model/skin_model_factory.h"
#include "appengine/skin/skin_parser.h"
#include "core/message_log.h"
#include "tests/system/temp_folder.h"

namespace FactoryTest {

// The texts of the log's messages of one kind, in order.
inline std::vector<std::string> MessagesOf(const Orlo::CoreUtilities::CMemMessageLog& log, int kind)
{
    std::vector<std::string> texts;
    for (const auto& entry : log.GetEntries())
        if (entry.kind == kind)
            texts.emplace_back(entry.text.GetString());
    return texts;
}

// A model, a parser and a factory of type F over one log, and a folder for model files.
template <class F = Orlo::AppEngine::CSkinModelFactory> struct TModelHarness
{
    // Writes body as a model file and returns its path.
    std::string Write(const std::string& body)
    {
        folder.MakeFile("m.xml", body);
        return folder / "m.xml";
    }
    bool PreParse(const std::string& body) { return factory.PreParseModel(Write(body).c_str()); }
    bool Parse(const std::string& body, bool preParse) { return factory.ParseModel(Write(body).c_str(), preParse); }

    std::vector<std::string> Messages(int kind) const { return MessagesOf(log, kind); }

    CTempFolder folder;
    Orlo::CoreUtilities::CMemMessageLog log;
    Orlo::AppEngine::CSkinParser parser{&log};
    Orlo::AppEngine::CSkinModel model{nullptr, nullptr, nullptr, &log};
    F factory{&log, &parser, &model, nullptr};
};

} // namespace FactoryTest
