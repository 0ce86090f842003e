// The control FIFO's lines read into commands: each verb at its bounds and
// just beyond, numbers that do not fit, words left over, names that step out
// of their folder; every accepted line reads back from its written form.

#include "App/ControlLines.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using KZ::Sim::ControlCommand;
using KZ::Sim::ParseControlLine;
using Verb = ControlCommand::Verb;

namespace
{

// A row pairs one input line with the command it must parse to. A row without a verb expects
// refusal, and its other fields are then not looked at.
struct LineCase
{
    // The defaults are expectations too: for an accepted verb other than input, an operand left
    // out of the row must come back as 0 or as an empty name. The row for "quit" thus also demands
    // number 0, value 0 and no name.
    LineCase (std::string l, std::optional<Verb> v, long long n = 0, long long x = 0, std::string f = {})
        : line (std::move (l)), verb (v), number (n), value (x), name (std::move (f))
    {
    }

    // Held as a std::string so that a row may contain a NUL. The last row of otherCases is built
    // with an explicit length and keeps what follows its NUL, and that line must be refused rather
    // than read as "state x".
    std::string line;
    std::optional<Verb> verb;   // nothing: refused
    // The index an operand pair begins with, as 15 in "hotplug 15 0" or 11 in "fault led 11
    // stuck". Verbs with a single operand leave it 0: "wait 60000" puts its 60000 in value.
    long long number;
    // Words and fractions arrive here as integers: ok is 0, stuck, silent and hang are 1, chatty
    // is 2, and a board time is counted in thousandths, so "board time 2.5" gives 2500 and "board
    // time 0.05" gives 50.
    long long value;
    // The tool, cable set or file exactly as written. A path is not normalised, so "./x..json"
    // keeps its leading "./".
    std::string name;
};

// Input lines: the device simulation's own reading, bounds included.
const LineCase inputCases[] = {
    { "touch down 9 0 1", Verb::input },
    { "touch down 10 0.5 0.5", std::nullopt },
    { "touch up 0 extra", std::nullopt },
    { "key 767", Verb::input },
    { "key 768", std::nullopt },
    { "key 0", std::nullopt },
    { "key 2147483648", std::nullopt },
    { "wheel 1000 -1000", Verb::input },
    { "wheel 1000.5", std::nullopt },
    { "wheel 0 -1e308", std::nullopt },
    { "wheel 1e400", std::nullopt },
    { "pointer 0.5 0.5 0.5", std::nullopt },
};

// Refusals come from different rules, so keep a row for each when changing one. "board time
// 10.001" is past the upper bound, while "board time 0.0005" is in range but finer than a
// thousandth. In a relative path ".." is refused as a whole component, as in "sub/..", yet
// accepted inside a name, as in "x..json".
const LineCase otherCases[] = {
    { "", Verb::blank },
    { "  \t ", Verb::blank },
    { "# hotplug 99 1", Verb::blank },
    { "quit", Verb::quit },
    { "quit now", std::nullopt },
    { "QUIT", std::nullopt },
    { "nonsense", std::nullopt },

    { "hotplug 1 1", Verb::hotplug, 1, 1 },
    { "hotplug 15 0", Verb::hotplug, 15, 0 },
    { "hotplug 16 1", std::nullopt },
    { "hotplug 0 2", std::nullopt },
    { "hotplug -1 1", std::nullopt },
    { "hotplug 1", std::nullopt },
    { "hotplug 1 1 1", std::nullopt },

    { "midi switch 127 1", Verb::midiSwitch, 127, 1 },
    { "midi switch 128 1", std::nullopt },
    { "midi switch 3 2", std::nullopt },
    { "midi switch 3 1x", std::nullopt },
    { "midi switch 3 1 1", std::nullopt },
    { "midi pot 0 127", Verb::midiPot, 0, 127 },
    { "midi pot 0 128", std::nullopt },
    { "midi pot 0 -1", std::nullopt },
    { "midi encoder 3 +1000", Verb::midiEncoder, 3, 1000 },
    { "midi encoder 3 -1000", Verb::midiEncoder, 3, -1000 },
    { "midi encoder 3 1001", std::nullopt },
    { "midi encoder 3 -1001", std::nullopt },
    { "midi encoder 3 2147483647", std::nullopt },
    { "midi encoder 3 -2147483648", std::nullopt },
    { "midi encoder 3 -9223372036854775808", std::nullopt },
    { "midi encoder 3 99999999999999999999999999", std::nullopt },
    { "midi encoder 3 -", std::nullopt },
    { "midi encoder 3 1.5", std::nullopt },
    { "midi knob 3 1", std::nullopt },

    { "wait 0", Verb::wait, 0, 0 },
    { "wait 60000", Verb::wait, 0, 60000 },
    { "wait 60001", std::nullopt },
    { "wait 2147483647", std::nullopt },
    { "wait -1", std::nullopt },
    { "wait", std::nullopt },
    { "busy 0", Verb::busy, 0, 0 },
    { "busy 60000", Verb::busy, 0, 60000 },
    { "busy 60001", std::nullopt },
    { "busy end", Verb::busyEnd },
    { "busy end now", std::nullopt },
    { "busy over", std::nullopt },
    { "busy -5", std::nullopt },
    { "busy 5 5", std::nullopt },

    { "fault led 11 stuck", Verb::faultLed, 11, 1 },
    { "fault led 4 ok", Verb::faultLed, 4, 0 },
    { "fault led 128 stuck", std::nullopt },
    { "fault led 99999999999999999999 stuck", std::nullopt },
    { "fault led 4 loose", std::nullopt },
    { "fault loopback drop 1000000", Verb::faultLoopbackDrop, 0, 1000000 },
    { "fault loopback drop 1000001", std::nullopt },
    { "fault loopback drop -1", std::nullopt },
    { "fault loopback ok", Verb::faultLoopbackOk },
    { "fault loopback ok now", std::nullopt },
    { "fault board silent", Verb::faultBoard, 0, 1 },
    { "fault board ok", Verb::faultBoard, 0, 0 },
    { "fault board mute", std::nullopt },
    { "fault board silent now", std::nullopt },
    { "fault tool Vestrel hang", Verb::faultTool, 0, 1, "Vestrel" },
    { "fault tool fw_printenv ok", Verb::faultTool, 0, 0, "fw_printenv" },
    { "fault tool uname chatty", Verb::faultTool, 0, 2, "uname" },
    { "fault tool ilitekv1.1 hang", Verb::faultTool, 0, 1, "ilitekv1.1" },
    { "fault tool ../sh hang", std::nullopt },
    { "fault tool usr/bin/sh hang", std::nullopt },
    { "fault tool -v hang", std::nullopt },
    { std::string ("fault tool ") + std::string (65, 'x') + " hang", std::nullopt },
    { "fault tool Vestrel stuck", std::nullopt },
    { "fault tool Vestrel", std::nullopt },
    { "fault tool Vestrel hang now", std::nullopt },

    { "board time 1", Verb::boardTime, 0, 1000 },
    { "board time 0", Verb::boardTime, 0, 0 },
    { "board time 0.05", Verb::boardTime, 0, 50 },
    { "board time 0.125", Verb::boardTime, 0, 125 },
    { "board time 2.5", Verb::boardTime, 0, 2500 },
    { "board time 10", Verb::boardTime, 0, 10000 },
    { "board time 10.000", Verb::boardTime, 0, 10000 },
    { "board time 10.001", std::nullopt },
    { "board time 0.0005", std::nullopt },
    { "board time -0.5", std::nullopt },
    { "board time +1", std::nullopt },
    { "board time .5", std::nullopt },
    { "board time 1.", std::nullopt },
    { "board time 1e-1", std::nullopt },
    { "board time 0x1", std::nullopt },
    { "board time 99999999999999999999", std::nullopt },
    { "board time", std::nullopt },
    { "board time 1 s", std::nullopt },
    { "board clock 1", std::nullopt },

    { "cables qb17-cables-xlr", Verb::cables, 0, 0, "qb17-cables-xlr" },
    { "cables ../default", std::nullopt },
    { "cables .hidden", std::nullopt },
    { "cables a b", std::nullopt },

    { "state x.json", Verb::state, 0, 0, "x.json" },
    { "state sub/x.json", Verb::state, 0, 0, "sub/x.json" },
    { "state ./x..json", Verb::state, 0, 0, "./x..json" },
    { "state /tmp/x.json", Verb::state, 0, 0, "/tmp/x.json" },
    // An absolute name is the script's choice, ".." and all.
    { "state /tmp/../tmp/x.json", Verb::state, 0, 0, "/tmp/../tmp/x.json" },
    { "state ../x.json", std::nullopt },
    { "state sub/../../x.json", std::nullopt },
    { "state ..", std::nullopt },
    { "state sub/..", std::nullopt },
    { "state name with spaces.json", std::nullopt },
    { "state", std::nullopt },
    { "controls c.json", Verb::controls, 0, 0, "c.json" },
    { "controls ../../c.json", std::nullopt },
    { "screenshot s.png", Verb::screenshot, 0, 0, "s.png" },
    { "screenshot ../../x.png", std::nullopt },
    { "screenshot a.png b.png", std::nullopt },
    { std::string ("state x\0/../../y.json", 20), std::nullopt },
};

// Runs one row through parsing, comparison and a round trip through the written form. A failed
// ASSERT returns from this function alone, so the loops that call it go on to their next row.
void Check (const LineCase& c)
{
    const auto command = ParseControlLine (c.line);
    // Presence is compared before anything is dereferenced: past this point the command and the
    // expected verb either both hold a value or are both empty.
    ASSERT_EQ (command.has_value(), c.verb.has_value()) << '"' << c.line << '"';
    // Here the line was refused as expected, and there is no command to write back.
    if (! command)
        return;
    EXPECT_EQ (command->verb, *c.verb) << c.line;
    // An input command carries its operands in its input member, about which the rows say nothing.
    // Its round trip below is still checked.
    if (command->verb != Verb::input)
    {
        EXPECT_EQ (command->number, c.number) << c.line;
        EXPECT_EQ (command->value, c.value) << c.line;
        EXPECT_EQ (command->name, c.name) << c.line;
    }
    // The written form reads back as the same command.
    const std::string written = KZ::Sim::FormatControlCommand (*command);
    // Commands are compared, not texts, because different spellings may give one command: "board
    // time 10" and "board time 10.000" both mean 10000, and the written form need not match the
    // original line.
    const auto again = ParseControlLine (written);
    ASSERT_TRUE (again.has_value()) << c.line << " -> " << written;
    // For an input command this is the one check here that goes beyond its verb.
    EXPECT_TRUE (*again == *command) << c.line << " -> " << written;
}

// Acceptance, verb and round trip are checked here, not the parsed operands. Touch slot 9 and key
// 767 are the last accepted, 10 and 768 the first refused. "-1e308" still fits a double but is
// refused as a wheel amount, whereas "1e400" does not fit one at all.
TEST (ControlLinesTest, InputLines)
{
    for (const auto& c : inputCases)
        Check (c);
}

TEST (ControlLinesTest, EveryOtherVerbAtItsBoundsAndBeyond)
{
    for (const auto& c : otherCases)
        Check (c);
}

// A refused fault tool line says why: its fault word (lower case, as every
// word of a line), its name's form, its shape. Other lines say nothing more.
TEST (ControlLinesTest, ARefusedToolFaultSaysWhy)
{
    // The explanations are compared word for word, so rewording one in the parser means changing
    // it here. HANG gets the hint about lower case because it matches a known fault once lowered.
    // The word stuck, valid for a led but not for a tool, gets the list of faults instead.
    const std::pair<std::string, std::string> cases[] = {
        { "fault tool Vestrel HANG", "the fault is written in lower case: hang" },
        { "fault tool uname Chatty", "the fault is written in lower case: chatty" },
        { "fault tool uname OK", "the fault is written in lower case: ok" },
        { "fault tool Vestrel stuck", "a tool's fault is hang, chatty or ok, not stuck" },
        { "fault tool usr/bin/sh hang", "a tool is named as its command is, by the program's file name (letters, "
                                        "digits, _ - . +; up to 64 characters), never by a path" },
        { "fault tool Vestrel", "a tool's fault line is \"fault tool NAME FAULT\", FAULT one of hang, chatty or ok" },
        { "fault tool Vestrel hang now",
          "a tool's fault line is \"fault tool NAME FAULT\", FAULT one of hang, chatty or ok" },
        // Accepted, or no tool fault: nothing to add.
        { "fault tool Vestrel hang", "" },
        { "fault led 3 STUCK", "" },
        { "quit now", "" },
    };
    // The question is also put for a line that parses, and the answer must then be empty, so a
    // caller may ask without parsing first.
    for (const auto& [line, why] : cases)
        EXPECT_EQ (KZ::Sim::WhyNotControlLine (line), why) << line;
}

// Covers what the table of input lines leaves out. The numbers used, such as 0.25 and 0.75, are
// exact in binary, so plain equality holds without a tolerance.
TEST (ControlLinesTest, InputLinesCarryTheirValues)
{
    const auto touch = ParseControlLine ("touch move 3 0.25 0.75");
    ASSERT_TRUE (touch.has_value());
    EXPECT_EQ (touch->input.kind, KZ::Sim::SimInputCommand::Kind::touch);
    EXPECT_EQ (touch->input.phase, KZ::Sim::SimTouch::move);
    EXPECT_EQ (touch->input.slot, 3);
    EXPECT_EQ (touch->input.x, 0.25);
    EXPECT_EQ (touch->input.y, 0.75);
    const auto wheel = ParseControlLine ("wheel -15");
    ASSERT_TRUE (wheel.has_value());
    EXPECT_EQ (wheel->input.kind, KZ::Sim::SimInputCommand::Kind::wheel);
    EXPECT_EQ (wheel->input.vertical, -15.0);
    // A single number after "wheel" is the vertical amount, and the horizontal one left out must
    // read as zero.
    EXPECT_EQ (wheel->input.horizontal, 0.0);
}

} // namespace
