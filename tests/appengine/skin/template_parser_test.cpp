/*
 * Records one small template through the parser's own element calls, then checks what instances of
 * it replay into a logging handler. A shared helper makes the recording, from beginning the
 * template to ending it. Each test then finds a template by id, instantiates it with a handler and
 * calls Run, which stops at the inner content marker first and goes on to the end when called
 * again. The tests differ in where the template comes from: the recorder itself, a serialized copy
 * or a deep copy.
 */
#include "appengine/skin/template_parser.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/memory_data_object.h"
#include "tests/appengine/skin/parser_test_support.h"

using namespace Orlo::AppEngine;
using Orlo::Containers::CNamedAttributes;

namespace {

// Replays into a list of "name{...}" and "/name".
class CReplayLog final : public IParserElementHandler
{
public:
    bool StartElement(const char* name, Orlo::Containers::INamedAttributes& attributes) override
    {
        // Turned into a string during the call, so the log does not depend on the name or
        // attributes afterwards.
        events.push_back(SkinTest::Describe(name, attributes));
        return true;
    }
    bool EndElement(const char* name) override
    {
        events.push_back(std::string("/") + name);
        return true;
    }
    std::vector<std::string> events;
};

CNamedAttributes Attributes(std::initializer_list<std::pair<const char*, const char*>> pairs)
{
    CNamedAttributes attributes;
    for (const auto& [name, value] : pairs)
        attributes.SetValue(name, value);
    return attributes;
}

// TEMPLATE id="T" p="1": <A v="$p$"><TEMPLATE_INNER_CONTENT/></A><B/>
void RecordWrap(CTemplateParser& recorder)
{
    // The p given here is the template's own value; an instance that passes no p still replays
    // v=1.
    ASSERT_TRUE(recorder.BeginTemplate(Attributes({{"id", "T"}, {"p", "1"}})));
    recorder.StartElement("A", Attributes({{"v", "$p$"}}));
    recorder.StartElement("TEMPLATE_INNER_CONTENT", Attributes({}));
    recorder.EndElement("TEMPLATE_INNER_CONTENT");
    recorder.EndElement("A");
    recorder.StartElement("B", Attributes({}));
    recorder.EndElement("B");
    recorder.EndTemplate();
}

} // namespace

TEST(TemplateParser, InstancesPauseAtTheInnerContentAndCountThemselves)
{
    CTemplateParser recorder("TEMPLATE", "TEMPLATE_INNER_CONTENT", nullptr);
    RecordWrap(recorder);
    IParsedTemplate* templ = recorder.GetTemplatesMap().Find("T");
    ASSERT_NE(templ, nullptr);
    CReplayLog replay;
    // The handler is passed by pointer, so the log is declared before the instance and outlives
    // it.
    std::unique_ptr<IParsedTemplateInstance> instance(templ->Instantiate(Attributes({{"q", "2"}}), &replay));
    EXPECT_EQ(templ->GetInstanceCount(), 1);
    // False means the replay paused at the marker: A is open, and neither its end nor B has been
    // sent.
    EXPECT_FALSE(instance->Run());
    EXPECT_EQ(replay.events, (std::vector<std::string>{"A{v=1}"}));
    char* text = nullptr;
    // p comes from the template and q from this instance, giving 12; r is known to neither and
    // stays as written. The caller deletes the returned array.
    instance->ExpandText("$p$$q$$r$", &text);
    EXPECT_STREQ(text, "12$r$");
    delete[] text;
    EXPECT_TRUE(instance->Run());
    EXPECT_EQ(replay.events, (std::vector<std::string>{"A{v=1}", "/A", "B{}", "/B"}));
    instance.reset();
    EXPECT_EQ(templ->GetInstanceCount(), 0);
}

TEST(TemplateParser, RecordsRoundTripWithTheirTrees)
{
    CTemplateParser recorder("TEMPLATE", "TEMPLATE_INNER_CONTENT", nullptr);
    RecordWrap(recorder);
    Orlo::Serialization::CMemDataObject stream;
    ASSERT_TRUE(recorder.GetTemplates().SerializeTo(stream));

    CTemplateParser::CTemplatesMap copy;
    ASSERT_TRUE(copy.DeSerializeFrom(stream));
    IParsedTemplate* templ = copy.Find("T");
    ASSERT_NE(templ, nullptr);
    CReplayLog replay;
    std::unique_ptr<IParsedTemplateInstance> instance(templ->Instantiate(Attributes({}), &replay));
    EXPECT_FALSE(instance->Run()); // the content flag survived
    EXPECT_TRUE(instance->Run());
    EXPECT_EQ(replay.events, (std::vector<std::string>{"A{v=1}", "/A", "B{}", "/B"}));
}

TEST(TemplateParser, CopiesAreDeepAndStartWithoutInstances)
{
    CTemplateParser recorder("TEMPLATE", "TEMPLATE_INNER_CONTENT", nullptr);
    RecordWrap(recorder);
    CReplayLog replay;
    // Held while the recorder is copied: a count taken over with the template would read 1 in the
    // copy instead of 0.
    std::unique_ptr<IParsedTemplateInstance> live(
        recorder.GetTemplatesMap().Find("T")->Instantiate(Attributes({}), &replay));
    CTemplateParser copy("TEMPLATE", "TEMPLATE_INNER_CONTENT", nullptr);
    copy.CopyFrom(recorder);
    EXPECT_EQ(copy.GetTemplatesMap().Find("T")->GetInstanceCount(), 0);
    // The instance is released before the recorder drops its templates. What the copy replays
    // after that must come from its own recorded tree.
    live.reset();
    recorder.Clear();
    std::unique_ptr<IParsedTemplateInstance> instance(
        copy.GetTemplatesMap().Find("T")->Instantiate(Attributes({}), &replay));
    instance->Run();
    EXPECT_EQ(replay.events.front(), "A{v=1}");
}
