/*
 * Checks the XML text that CSkinParserToXmlString builds when recorded skin content is replayed
 * into it. Each test passes a fragment to RecordAndWrite, which records it in an ordinary pass and
 * runs the recording against the writer, whose messages go to the log supplied by the test.
 */
#include "appengine/skin/skin_parser_to_xml_string.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/appengine/skin/parser_test_support.h"

using namespace Orlo::AppEngine;

namespace {

// Records the content of C in a skin pass, then replays it into a parser that writes XML.
std::string RecordAndWrite(const std::string& content, Orlo::CoreUtilities::CMemMessageLog& writerLog)
{
    SkinTest::CParserFixture f;
    std::unique_ptr<IParsedTemplate> recorded;
    f.recorder.onStart = [&](const std::string& name, const Orlo::Containers::IConstNamedAttributes&) {
        // Recording starts in C's start handler and stops in its end handler, so C itself is not
        // part of the output.
        if (name == "C")
            f.parser.BeginRecording(nullptr);
    };
    f.recorder.onEnd = [&](const std::string& name) {
        if (name == "C")
            recorded.reset(f.parser.EndRecording(nullptr));
    };
    EXPECT_TRUE(f.Parse("<SKIN><C>" + content + "</C></SKIN>"));
    if (!recorded)
        return "(nothing recorded)";
    CSkinParserToXmlString writer(&writerLog);
    Orlo::Containers::CNamedAttributes none;
    std::unique_ptr<IParsedTemplateInstance> instance(recorded->Instantiate(none, &writer));
    instance->Run();
    instance.reset();
    return writer.GetXmlText().GetString();
}

} // namespace

TEST(SkinParserToXmlString, WritesUnhandledElementsAsTags)
{
    Orlo::CoreUtilities::CMemMessageLog log;
    EXPECT_EQ(RecordAndWrite("<path d='M0 0L1 1'/>", log), "<path d=\"M0 0L1 1\">\n</path>\n");
    EXPECT_EQ(log.GetCount(SkinTest::kInfo), 1u); // still reported as unknown
}

TEST(SkinParserToXmlString, EscapesEveryAmpersandAndQuote)
{
    Orlo::CoreUtilities::CMemMessageLog log;
    // The reader delivers "&#x41;" for "&amp;#x41;": written back, it must stay text, not become "A".
    EXPECT_EQ(RecordAndWrite("<g v='a&quot;&lt;b&amp;#x41;&#x9;'/>", log),
              "<g v=\"a&quot;&lt;b&amp;#x41;&#x09;\">\n</g>\n");
}

TEST(SkinParserToXmlString, DirectivesTakeEffectInsteadOfBeingWritten)
{
    Orlo::CoreUtilities::CMemMessageLog log;
    // The variable and the loop are evaluated during the replay: $index$ counts from 0, giving 0:5
    // and 1:5.
    EXPECT_EQ(
        RecordAndWrite("<VARIABLE id='w' value='5'/><REPEAT count='2'><rect x='$index$:$w$'/></REPEAT>", log),
        "<rect x=\"0:5\">\n</rect>\n<rect x=\"1:5\">\n</rect>\n");
}
