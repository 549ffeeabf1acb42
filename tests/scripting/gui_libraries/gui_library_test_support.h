#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/scripting/script_test_support.h"

namespace ScriptTest {

using namespace AngelScript;

// An engine with the named libraries; Run calls a function of the built module and answers
// "ok" or the script exception's text.
struct CLibraryFixture : CEngineFixture
{
    explicit CLibraryFixture(std::initializer_list<const char*> libraries)
    {
        for (const char* name : libraries) {
            EXPECT_TRUE(engine.EnableLibrary(name));
            EXPECT_STREQ(engine.GetEngine()->GetDefaultNamespace(), "") << name;
        }
    }

    // Text, with the engine's messages on failure.
    std::string Eval(const std::string& code)
    {
        log.Clear();
        std::string text = Text(code);
        if (text == "<failed>")
            for (int kind = 0; kind < 3; ++kind)
                for (const std::string& message : Messages(kind))
                    text += " " + message;
        return text;
    }

    std::string Run(const char* declaration)
    {
        asIScriptFunction* function = engine.GetModule()->GetFunctionByDecl(declaration);
        if (function == nullptr)
            return "<no function>";
        asIScriptContext* context = engine.GetEngine()->CreateContext();
        context->Prepare(function);
        const int result = context->Execute();
        std::string text = "ok";
        if (result == asEXECUTION_EXCEPTION)
            text = context->GetExceptionString();
        else if (result != asEXECUTION_FINISHED)
            text = "<not finished>";
        context->Release();
        return text;
    }
};

} // namespace ScriptTest
