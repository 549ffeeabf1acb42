/*
 * Checks how a list of command-line arguments becomes render options. The tests pass
 * ParseRenderOptions the arguments with an options struct and an error string that start out new,
 * then read back what the call put in them. On success the fields hold the values given, or
 * defaults for what was left out; on failure the error string says which argument was refused and
 * why. No test creates the files it names, so parsing has to succeed on the names alone.
 */
#include "tools/render_options.h"

#include <gtest/gtest.h>

using namespace Orlo::Tools;

namespace {

TEST(ParseRenderOptions, ReadsEveryOptionAndKeepsSettingsInOrder)
{
    RenderOptions options;
    std::string error;
    // Each setting is one argument even with a space in its name, as a shell passes a quoted word.
    // --playing and --list take no value, so the --plugin that follows --playing is read as the
    // next option.
    const std::vector<std::string> args = {"--in", "a.flac", "--out", "b.wav", "--set", "Lo Freq=400",
                                           "--set", "Auto Mode=On", "--preset", "p.preset", "--block", "256",
                                           "--tempo", "98.5", "--sig", "6/8", "--playing",
                                           "--plugin", "X.vst3", "--list"};
    ASSERT_TRUE(ParseRenderOptions(args, options, error)) << error;
    EXPECT_EQ(options.inputFile, "a.flac");
    EXPECT_EQ(options.outputFile, "b.wav");
    // Has to stop the test on failure: the lines below index the vector and would read past its
    // end.
    ASSERT_EQ(options.settings.size(), 2u);
    EXPECT_EQ(options.settings[0], (std::pair<std::string, std::string>{"Lo Freq", "400"}));
    EXPECT_EQ(options.settings[1].second, "On");
    EXPECT_EQ(options.presetFile, "p.preset");
    EXPECT_EQ(options.blockSize, 256);
    // Exact comparison works because 98.5 has an exact binary form; a tempo such as 98.6 would
    // rest on how the text is rounded.
    EXPECT_EQ(options.tempo, 98.5);
    EXPECT_EQ(options.timeSigNumerator, 6);
    EXPECT_EQ(options.timeSigDenominator, 8);
    EXPECT_TRUE(options.playing);
    EXPECT_EQ(options.plugin, "X.vst3");
    EXPECT_TRUE(options.list);
}

// Hosts always report a tempo and a time signature; the generated signal's rate can be chosen.
TEST(ParseRenderOptions, ReportsTheTempoHostsDefaultToAndTakesTheSignalRate)
{
    RenderOptions options;
    std::string error;
    // --rate is accepted only because no --in is given; the table of refusals below has the same
    // rate turned down next to an input file.
    ASSERT_TRUE(ParseRenderOptions({"--out", "o.wav", "--rate", "44100"}, options, error)) << error;
    EXPECT_EQ(options.sampleRate, 44100.0);
    EXPECT_EQ(options.tempo, 120.0);
    EXPECT_EQ(options.timeSigNumerator, 4);
    EXPECT_EQ(options.timeSigDenominator, 4);
    EXPECT_FALSE(options.playing);
}

// Names and values lose the spaces around them; --version needs no output.
TEST(ParseRenderOptions, TrimsSettingsAndTakesVersion)
{
    RenderOptions options;
    std::string error;
    // The split at "=" leaves " Position " and " 60 ", and both sides are then trimmed. The tab
    // before 2.5 goes too, while the spaces inside "Hi Freq" and "2.5 kHz" stay.
    ASSERT_TRUE(ParseRenderOptions({"--out", "o.wav", "--set", " Position = 60 ", "--set", "Hi Freq=\t2.5 kHz"},
                                   options, error))
        << error;
    ASSERT_EQ(options.settings.size(), 2u);
    EXPECT_EQ(options.settings[0], (std::pair<std::string, std::string>{"Position", "60"}));
    EXPECT_EQ(options.settings[1], (std::pair<std::string, std::string>{"Hi Freq", "2.5 kHz"}));
    // A second struct, so that the output file stored by the first call cannot stand in for the
    // --out missing here.
    RenderOptions version;
    ASSERT_TRUE(ParseRenderOptions({"--version"}, version, error)) << error;
    EXPECT_TRUE(version.version);
}

TEST(ParseRenderOptions, RefusesBadOptionsAndValuesWithOneLineNamingThem)
{
    // The expected text is a fragment of the message, so a row pins down only the words it is
    // about.
    struct Case { std::vector<std::string> args; const char* expected; };
    // Rows about other options also carry an --out, so that a missing output is not what gets
    // refused. Some values sit at an edge: a rate of 999 is one below the minimum, and 7/6 has a
    // valid numerator, so only its denominator can fail. "-3" starts with a dash yet must be
    // refused as a tempo, not taken for an option. "nan" compares false with both limits, so a
    // check for too low or too high alone would let it pass. " = 3" and "Gain = " are empty on one
    // side only after trimming.
    const Case cases[] = {
        {{"--out", "o.wav", "--bogus"}, "unknown option '--bogus' (--help lists the options)"},
        {{"--out"}, "--out needs a value"},
        {{"--out", "o.wav", "--block", "0"}, "'0' for --block"},
        {{"--out", "o.wav", "--block", "12.5"}, "'12.5' for --block"},
        {{"--out", "o.wav", "--block", "99999999"}, "for --block"},
        {{"--out", "o.wav", "--rate", "fast"}, "'fast' for --rate"},
        {{"--out", "o.wav", "--tempo", "-3"}, "for --tempo: give a tempo from 1 to 999 BPM"},
        {{"--out", "o.wav", "--tempo"}, "--tempo needs a value: give a tempo from 1 to 999 BPM"},
        {{"--out", "o.wav", "--tempo", "nan"}, "for --tempo"},
        {{"--out", "o.wav", "--sig", "4"}, "for --sig"},
        {{"--out", "o.wav", "--sig", "7/6"}, "for --sig: give N/D, N from 1 to 64 and D one of 1, 2, 4, 8, 16, 32, 64"},
        {{"--out", "o.wav", "--sig", "0/4"}, "for --sig"},
        {{"--out", "o.wav", "--set", "=3"}, "for --set"},
        {{"--out", "o.wav", "--set", "Gain"}, "for --set: give Name=value"},
        {{"--out", "o.wav", "--set", " = 3"}, "for --set"},
        {{"--out", "o.wav", "--set", "Gain = "}, "for --set"},
        {{"--out", ""}, "for --out"},
        {{"--out", "o.wav", "--rate", "999"}, "for --rate: give a rate from 1000 to 768000 Hz"},
        {{"--in", "a.wav", "--out", "o.wav", "--rate", "44100"}, "with --in the file's own rate is used"},
        {{"--set", "Gain=1"}, "no output file"},
        // A value forgotten before the next option: that option is not a file name or a value.
        {{"--out", "--playing"}, "option --out needs a value: give a file name, or - for standard input or output "
                                 "(--playing is an option)"},
        {{"--in", "--out", "o.wav"}, "option --in needs a value"},
        {{"--out", "o.wav", "--preset", "--list"}, "option --preset needs a value: give a file name (--list is"},
        {{"--out", "o.wav", "--set", "--help"}, "option --set needs a value"},
        {{"--out", "o.wav", "--plugin", "-h"}, "option --plugin needs a value"},
        // A file holds a whole rate: the render would run at one rate and the file say another.
        {{"--out", "o.wav", "--rate", "44100.5"}, "'44100.5' for --rate: give a rate from 1000 to 768000 Hz, a whole"},
        {{"--out", "o.wav", "--tempo", "0x10"}, "'0x10' for --tempo"},
        {{"--out", "o.wav", "--tempo", " 120"}, "' 120' for --tempo"},
        // One of two would be dropped without a word.
        {{"--out", "a.wav", "--out", "b.wav"}, "option --out is given twice: give it once (only --set repeats)"},
        {{"--in", "a.wav", "--out", "o.wav", "--in", "b.wav"}, "option --in is given twice"},
        {{"--out", "o.wav", "--preset", "a.preset", "--preset", "b.preset"}, "option --preset is given twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // New for each row: values left from an earlier row could hide a missing output or look
        // like an option given twice.
        RenderOptions options;
        std::string error;
        EXPECT_FALSE(ParseRenderOptions(c.args, options, error));
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
        // This also rules out a newline at the end of the message, so whoever prints it has to add
        // the line break.
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

} // namespace
