/*
 * Turns one control line into a ControlCommand and a command back into text. ParseControlLine has
 * the line cut into words, and Parse matches the verb, the number of words and the bounds; a line
 * that fits no form gives nullopt, so a caller never sees a half-read command. ActsBeforeStart and
 * WhyNotControlLine parse the line again themselves, so they agree with what the runner accepts.
 * FormatControlCommand must change together with Parse, or a command no longer reads back. Nothing
 * is kept between calls.
 */
#include "App/ControlLines.h"

#include <cctype>
#include <vector>

namespace KZ
{
namespace Sim
{

namespace
{

using Verb = ControlCommand::Verb;

// Cuts at runs of white space, so no word is empty; the helpers below and Parse read word[0] on
// the strength of that. A blank line gives no words at all.
std::vector<std::string> Words (const std::string& line)
{
    static const char* const space = " \t\n\v\f\r";
    std::vector<std::string> words;
    for (std::size_t at = line.find_first_not_of (space); at != std::string::npos; at = line.find_first_not_of (space, at))
    {
        const std::size_t end = line.find_first_of (space, at);
        words.push_back (line.substr (at, end == std::string::npos ? std::string::npos : end - at));
        // After the last word end is npos, and a search from npos finds nothing, which ends the
        // loop.
        at = end;
    }
    return words;
}

// A whole word of decimal digits with an optional sign, within [low, high].
bool Integer (const std::string& word, long long low, long long high, long long& value)
{
    std::size_t at = word[0] == '-' || word[0] == '+' ? 1 : 0;
    // A sign alone has no digits and is refused; leading zeros are taken, so "+007" is 7.
    if (at == word.size())
        return false;
    long long magnitude = 0;
    for (; at < word.size(); ++at)
    {
        if (word[at] < '0' || word[at] > '9')
            return false;
        // Far past every bound, long before the type's end.
        if (magnitude > 1000000000000LL)
            return false;
        magnitude = magnitude * 10 + (word[at] - '0');
    }
    // Written before the bounds are checked, so value may hold a number out of range when this
    // returns false.
    value = word[0] == '-' ? -magnitude : magnitude;
    return value >= low && value <= high;
}

// A decimal share with up to three places ("1", "0.25", "2.5") in
// thousandths, within [0, high].
bool Thousandths (const std::string& word, long long high, long long& value)
{
    const std::size_t point = word.find ('.');
    const std::string whole = word.substr (0, point);
    const std::string places = point == std::string::npos ? std::string() : word.substr (point + 1);
    // Six whole digits keep std::stoll and the multiplication far inside long long. ".5" has no
    // whole part and "1." no places, so both are refused.
    if (whole.empty() || whole.size() > 6 || places.size() > 3 || (point != std::string::npos && places.empty()))
        return false;
    // This refuses a sign and a second point too: "1.2.3" has the places "2.3", whose point is no
    // digit.
    for (const char c : whole + places)
        if (c < '0' || c > '9')
            return false;
    // The places are padded to three digits before they are read: "0.25" gives "2500", cut to
    // "250", so 250; "2.5" gives 2000 + 500.
    value = std::stoll (whole) * 1000 + (places.empty() ? 0 : std::stoll ((places + "00").substr (0, 3)));
    return value <= high;
}

// FILE: absolute, or relative without stepping out of its folder.
bool FileName (const std::string& word)
{
    if (word[0] == '/')
        return true;
    // Whole components are compared, so "a/../b" is refused while "a..b" passes.
    for (std::size_t at = 0; at <= word.size();)
    {
        std::size_t end = word.find ('/', at);
        if (end == std::string::npos)
            end = word.size();
        if (word.compare (at, end - at, "..") == 0)
            return false;
        at = end + 1;
    }
    return true;
}

std::string Lower (std::string word)
{
    // std::tolower is undefined for a negative char, which a byte outside ASCII may be, hence the
    // cast to unsigned char.
    for (char& c : word)
        c = static_cast<char> (std::tolower (static_cast<unsigned char> (c)));
    return word;
}

// Parse and WhyNotControlLine share this test, so the reason given fits the refusal. A slash is
// not among the characters taken, and the check of the first one keeps out "." and "..".
bool ToolName (const std::string& word)
{
    if (word.size() > ControlCommand::maxToolName || word[0] == '.' || word[0] == '-')
        return false;
    for (const char c : word)
        if (! std::isalnum (static_cast<unsigned char> (c)) && c != '_' && c != '-' && c != '.' && c != '+')
            return false;
    return true;
}

// Each form checks the word count before it reads w[1] and beyond, and fills c on the way. A form
// that fails may leave numbers in c, but no later form matches such a line, so c is then dropped
// for nullopt.
std::optional<ControlCommand> Parse (const std::string& line, const std::vector<std::string>& w)
{
    ControlCommand c;
    const std::size_t n = w.size();
    // A # counts only at the start of the first word. Further on it is a word like the others, so
    // "wait 5 # pause" has too many words and is refused.
    if (n == 0 || w[0][0] == '#')
        return c;
    const std::string& verb = w[0];
    if (verb == "touch" || verb == "pointer" || verb == "wheel" || verb == "key")
    {
        const auto input = LDeviceSimulation::ParseInputCommand (line);
        if (! input)
            return std::nullopt;
        c.verb = Verb::input;
        c.input = *input;
        return c;
    }
    if (verb == "hotplug" && n == 3 && Integer (w[1], 0, ControlCommand::maxConnector, c.number)
        && Integer (w[2], 0, 1, c.value))
    {
        c.verb = Verb::hotplug;
        return c;
    }
    // The range of the last number depends on the kind: 0 or 1 for a switch, a data byte for a
    // pot, and signed steps for an encoder, which turns either way.
    if (verb == "midi" && n == 4 && Integer (w[2], 0, ControlCommand::maxMidiData, c.number))
    {
        if (w[1] == "switch" && Integer (w[3], 0, 1, c.value))
            c.verb = Verb::midiSwitch;
        else if (w[1] == "pot" && Integer (w[3], 0, ControlCommand::maxMidiData, c.value))
            c.verb = Verb::midiPot;
        else if (w[1] == "encoder" && Integer (w[3], -ControlCommand::maxEncoderSteps, ControlCommand::maxEncoderSteps, c.value))
            c.verb = Verb::midiEncoder;
        else
            return std::nullopt;
        return c;
    }
    if ((verb == "screenshot" || verb == "state" || verb == "controls") && n == 2 && FileName (w[1]))
    {
        c.verb = verb == "screenshot" ? Verb::screenshot : verb == "state" ? Verb::state : Verb::controls;
        c.name = w[1];
        return c;
    }
    if (verb == "wait" && n == 2 && Integer (w[1], 0, ControlCommand::maxWaitMs, c.value))
    {
        c.verb = Verb::wait;
        return c;
    }
    if (verb == "busy" && n == 2 && Integer (w[1], 0, ControlCommand::maxBusyMs, c.value))
    {
        c.verb = Verb::busy;
        return c;
    }
    // Integer refuses "end" at its first letter, before it writes c.value, so the value is still 0
    // here.
    if (verb == "busy" && n == 2 && w[1] == "end")
    {
        c.verb = Verb::busyEnd;
        return c;
    }
    if (verb == "fault" && n == 4 && w[1] == "led" && Integer (w[2], 0, ControlCommand::maxLed, c.number)
        && (w[3] == "stuck" || w[3] == "ok"))
    {
        c.verb = Verb::faultLed;
        c.value = w[3] == "stuck" ? 1 : 0;
        return c;
    }
    if (verb == "fault" && n == 4 && w[1] == "loopback" && w[2] == "drop"
        && Integer (w[3], 0, ControlCommand::maxDropIndex, c.value))
    {
        c.verb = Verb::faultLoopbackDrop;
        return c;
    }
    if (verb == "fault" && n == 3 && w[1] == "loopback" && w[2] == "ok")
    {
        c.verb = Verb::faultLoopbackOk;
        return c;
    }
    if (verb == "fault" && n == 3 && w[1] == "board" && (w[2] == "silent" || w[2] == "ok"))
    {
        c.verb = Verb::faultBoard;
        c.value = w[2] == "silent" ? 1 : 0;
        return c;
    }
    // A board tool's name: a program's file name, never a path.
    if (verb == "fault" && n == 4 && w[1] == "tool" && ToolName (w[2])
        && (w[3] == "hang" || w[3] == "chatty" || w[3] == "ok"))
    {
        c.verb = Verb::faultTool;
        c.name = w[2];
        c.value = w[3] == "hang" ? 1 : w[3] == "chatty" ? 2 : 0;
        return c;
    }
    if (verb == "board" && n == 3 && w[1] == "time" && Thousandths (w[2], ControlCommand::maxBoardTimeMilli, c.value))
    {
        c.verb = Verb::boardTime;
        return c;
    }
    // A scenario's name, never a path.
    if (verb == "cables" && n == 2 && w[1].find ('/') == std::string::npos && w[1][0] != '.')
    {
        c.verb = Verb::cables;
        c.name = w[1];
        return c;
    }
    if (verb == "quit" && n == 1)
    {
        c.verb = Verb::quit;
        return c;
    }
    return std::nullopt;
}

} // namespace

// The number, value and name count for every verb, which works because Parse leaves the unused
// ones at their defaults.
bool ControlCommand::operator== (const ControlCommand& o) const
{
    return verb == o.verb && number == o.number && value == o.value && name == o.name
        && (verb != Verb::input || input == o.input);
}

std::optional<ControlCommand> ParseControlLine (const std::string& line)
{
    // A name with a NUL in it would name another file.
    if (line.find ('\0') != std::string::npos)
        return std::nullopt;
    return Parse (line, Words (line));
}

// The FIFO hands over the leading carried lines early for as long as this returns true, so the
// first false also holds back the lines behind it and their order is kept. A refused line gives
// true, as reporting it needs no running application.
bool ActsBeforeStart (const std::string& line)
{
    const auto command = ParseControlLine (line);
    if (! command)
        return true;
    switch (command->verb)
    {
        case Verb::blank:
        case Verb::hotplug:
        case Verb::faultLed:
        case Verb::faultLoopbackDrop:
        case Verb::faultLoopbackOk:
        case Verb::faultBoard:
        case Verb::faultTool:
        case Verb::boardTime:
        case Verb::cables: return true;
        case Verb::input:
        case Verb::midiSwitch:
        case Verb::midiPot:
        case Verb::midiEncoder:
        case Verb::screenshot:
        case Verb::wait:
        case Verb::busy:
        case Verb::busyEnd:
        case Verb::state:
        case Verb::controls:
        case Verb::quit: return false;
    }
    return false;
}

bool IsBoardMessage (const ControlCommand& command)
{
    return command.verb == Verb::midiSwitch || command.verb == Verb::midiPot || command.verb == Verb::midiEncoder;
}

// An empty result means that the line parses or that there is nothing to add, so it is no test for
// a usable line. The word count, the name and the fault are checked in turn, and the first that
// fails is told.
std::string WhyNotControlLine (const std::string& line)
{
    if (ParseControlLine (line))
        return {};
    const std::vector<std::string> w = Words (line);
    if (w.size() < 2 || w[0] != "fault" || w[1] != "tool")
        return {};
    static const char* const faults = "hang, chatty or ok";
    if (w.size() != 4)
        return std::string ("a tool's fault line is \"fault tool NAME FAULT\", FAULT one of ") + faults;
    if (! ToolName (w[2]))
        return "a tool is named as its command is, by the program's file name (letters, digits, _ - . +; up to "
               + std::to_string (ControlCommand::maxToolName) + " characters), never by a path";
    // As every word of a line, the fault is written in lower case.
    const std::string fault = Lower (w[3]);
    // The line has failed to parse although its count and name are right, so a match in lower case
    // means capitals were used: "Hang" is answered with "hang".
    if (fault == "hang" || fault == "chatty" || fault == "ok")
        return "the fault is written in lower case: " + fault;
    return std::string ("a tool's fault is ") + faults + ", not " + w[3];
}

// No bounds are checked here; a command outside them gives a line that Parse refuses.
std::string FormatControlCommand (const ControlCommand& c)
{
    const std::string number = std::to_string (c.number), value = std::to_string (c.value);
    switch (c.verb)
    {
        case Verb::blank: return {};
        case Verb::input: return LDeviceSimulation::FormatInputCommand (c.input);
        case Verb::hotplug: return "hotplug " + number + " " + value;
        case Verb::midiSwitch: return "midi switch " + number + " " + value;
        case Verb::midiPot: return "midi pot " + number + " " + value;
        case Verb::midiEncoder: return "midi encoder " + number + " " + value;
        case Verb::screenshot: return "screenshot " + c.name;
        case Verb::wait: return "wait " + value;
        case Verb::busy: return "busy " + value;
        case Verb::busyEnd: return "busy end";
        case Verb::faultLed: return "fault led " + number + (c.value != 0 ? " stuck" : " ok");
        case Verb::faultLoopbackDrop: return "fault loopback drop " + value;
        case Verb::faultLoopbackOk: return "fault loopback ok";
        case Verb::faultBoard: return c.value != 0 ? "fault board silent" : "fault board ok";
        case Verb::faultTool: return "fault tool " + c.name + (c.value == 1 ? " hang" : c.value == 2 ? " chatty" : " ok");
        case Verb::boardTime:
        {
            // Adding 1000 keeps the leading zeros of the places: 2050 gives "1050", cut to "050",
            // then "05", so "2.05". For 1000 all the zeros go, and "1" is written without a point.
            std::string places = std::to_string (1000 + c.value % 1000).substr (1);
            while (! places.empty() && places.back() == '0')
                places.pop_back();
            return "board time " + std::to_string (c.value / 1000) + (places.empty() ? "" : "." + places);
        }
        case Verb::cables: return "cables " + c.name;
        case Verb::state: return "state " + c.name;
        case Verb::controls: return "controls " + c.name;
        case Verb::quit: return "quit";
    }
    return {};
}

// The parts are only joined; it is FileName that has kept ".." out of a relative name.
std::string ReportPath (const std::string& folder, const std::string& name)
{
    return name[0] == '/' ? name : folder + "/" + name;
}

} // namespace Sim
} // namespace KZ
