#include "App/SimReports.h"

#include "Alsa/SimAlsa.h"
#include "App/SimFiles.h"
#include "SimulatedBoard.h"

#include "Application/FrameworkApp.h"
#include "ControlBase/Control.h"
#include "ControlBase/ControlDescriptor.h"
#include "Application/WindowOSServices.h"
#include "ControlBase/RootWindow.h"
#include "TestAppCommon/MultiDeviceAudioRoutingTestView.h"
#include "TestAppCommon/SerialTestView.h"
#include "TestAppCommon/TestModule.h"

#include <juce_core/juce_core.h>

namespace KZ
{
namespace Sim
{

namespace
{

juce::String Text (const StringT& text)
{
    return juce::String::fromUTF8 (text.GetCString());
}

const char* ResultName (int code)
{
    static const char* const names[] = { "Untested", "Failed", "Passed", "Testing", "Inconclusive" };
    return code >= 0 && code < 5 ? names[code] : "Unknown";
}

juce::var Object (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    auto* object = new juce::DynamicObject();
    for (const auto& member : members)
        object->setProperty (member.first, member.second);
    return juce::var (object);
}

bool WriteWhole (const std::string& path, const juce::var& json)
{
    const juce::String text = juce::JSON::toString (json) + "\n";
    return WriteFileWhole (path, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

RCPtr<LControl> MainControl()
{
    if (FrameworkApp::GetRootWindowCount() == 0)
        return {};
    const RCPtr<LRootWindow> window = FrameworkApp::GetRootWindow (0);
    return window != nullptr ? window->GetRootControl() : RCPtr<LControl>();
}

struct ModuleWalk
{
    juce::Array<juce::var> modules;
    LSerialTestView* serial = nullptr;
    LMultiDeviceAudioRoutingTestView* routing = nullptr;

    void Visit (LControl& control, const juce::String& path)
    {
        if (auto* module = dynamic_cast<ITestModule*> (&control))
        {
            const int code = static_cast<int> (module->GetTestResult());
            modules.add (Object ({ { "path", path }, { "result", ResultName (code) }, { "code", code } }));
        }
        if (serial == nullptr)
            serial = dynamic_cast<LSerialTestView*> (&control);
        if (routing == nullptr)
            routing = dynamic_cast<LMultiDeviceAudioRoutingTestView*> (&control);
        auto& children = control.GetChildren();
        for (std::uint32_t i = 0; i < children.GetCount(); ++i)
        {
            const RCPtr<LControl> child = children.GetAt (i);
            if (child != nullptr)
                Visit (*child, path + "/" + Text (child->GetName()));
        }
    }
};

juce::var Board (const SimControlBoard& board)
{
    juce::Array<juce::var> leds;
    const auto colours = board.GetLeds();
    const auto stuck = board.GetStuckLeds();
    for (std::size_t i = 0; i < colours.size(); ++i)
        leds.add (Object ({ { "led", (int) i },
                            { "red", (int) colours[i].red },
                            { "green", (int) colours[i].green },
                            { "blue", (int) colours[i].blue },
                            { "stuck", stuck[i] } }));
    const MidiBytes data = board.GetManufacturingData();
    juce::String hex, serial;
    for (std::size_t i = 0; i < data.size(); ++i)
    {
        hex << juce::String::toHexString ((int) data[i]).paddedLeft ('0', 2).toUpperCase();
        if (i < 15)
            serial << (data[i] >= 0x20 && data[i] < 0x7F ? juce::String::charToString ((juce::juce_wchar) data[i]) : "?");
    }
    // The board's real-time clock as the kernel reads it.
    const rtc_time clock = SimulatedBoard::Get().GetRtcTime();
    const juce::String rtc = juce::String::formatted ("%04d-%02d-%02d %02d:%02d:%02d", clock.tm_year + 1900,
                                                      clock.tm_mon + 1, clock.tm_mday, clock.tm_hour, clock.tm_min,
                                                      clock.tm_sec);
    juce::Array<juce::var> hanging, chatty;
    for (const std::string& tool : SimulatedBoard::Get().GetHangingTools())
        hanging.add (juce::String (tool));
    for (const std::string& tool : SimulatedBoard::Get().GetChattyTools())
        chatty.add (juce::String (tool));
    return Object ({ { "leds", leds },
                     { "manufacturingData", hex },
                     { "serial", serial },
                     { "rtc", rtc },
                     { "hangingTools", hanging },
                     { "chattyTools", chatty },
                     { "hungCalls", SimulatedBoard::Get().GetHungCalls() } });
}

juce::var Cards()
{
    auto* cards = new juce::DynamicObject();
    for (const char* card : kReportedCards)
    {
        const long long misses = AlsaCounter (card, "misses");
        const long long late = AlsaCounter (card, "late");
        cards->setProperty (card, Object ({ { "misses", (juce::int64) misses },
                                            { "late", (juce::int64) late },
                                            { "dropouts", (juce::int64) (misses + late) } }));
    }
    return juce::var (cards);
}

// What the routing page's generator was given: a choice that never reaches
// it shows here.
juce::var Routing (const LMultiDeviceAudioRoutingTestView* view)
{
    auto* routing = new juce::DynamicObject();
    routing->setProperty ("found", view != nullptr);
    const LMultiDeviceAudioRoutingEngine* engine = view != nullptr ? view->GetEngine().Get() : nullptr;
    const bool prepared = engine != nullptr && engine->IsPrepared();
    routing->setProperty ("prepared", prepared);
    if (prepared)
    {
        routing->setProperty ("frequency", engine->GetGeneratorSettings().frequency);
        routing->setProperty ("level", engine->GetGeneratorSettings().levelDb);
    }
    return juce::var (routing);
}

// takesInput: the window is not behind a modal box.
void AddShowing (juce::Array<juce::var>& out, int window, int left, int top, bool takesInput, LControl& control,
                 const juce::String& path)
{
    if (! control.IsShowing (true))
        return;
    const PointT<double> at = control.GetScreenRect();
    const RectT<double>& rect = control.GetRect();
    juce::Array<juce::var> box { juce::roundToInt (left + at.x), juce::roundToInt (top + at.y),
                                 juce::roundToInt (rect.width), juce::roundToInt (rect.height) };
    const RCPtr<LControlDescriptor>& descriptor = control.GetDescriptor();
    out.add (Object ({ { "window", window },
                       { "path", path },
                       { "class", descriptor != nullptr ? Text (descriptor->Class) : juce::String() },
                       { "rect", box },
                       { "look", (int) control.GetActiveLookIndex() },
                       { "enabled", takesInput && control.IsEnabled (true) },
                       { "focus", control.HasOrContainsFocus() },
                       { "text", Text (control.GetText()) } }));
    auto& children = control.GetChildren();
    for (std::uint32_t i = 0; i < children.GetCount(); ++i)
    {
        const RCPtr<LControl> child = children.GetAt (i);
        if (child != nullptr)
            AddShowing (out, window, left, top, takesInput, *child, path + "/" + Text (child->GetName()));
    }
}

} // namespace

bool WriteStateFile (const std::string& path, const SimControlBoard& board, const std::string& cables)
{
    ModuleWalk walk;
    const RCPtr<LControl> main = MainControl();
    const RCPtr<LControl> device = main != nullptr ? main->FindChild ("viewDevice") : RCPtr<LControl>();
    if (device != nullptr)
        walk.Visit (*device, Text (device->GetName()));
    juce::var serial = Object ({ { "found", walk.serial != nullptr },
                                 { "ready", walk.serial != nullptr && walk.serial->IsReadyForScan() } });
    if (walk.serial != nullptr)
        serial.getDynamicObject()->setProperty ("result", ResultName ((int) walk.serial->GetTestResult()));
    const juce::var state = Object ({ { "modules", walk.modules },
                                      { "serial", serial },
                                      { "board", Board (board) },
                                      { "cards", Cards() },
                                      { "cables", juce::String (cables) },
                                      { "routing", Routing (walk.routing) } });
    return WriteWhole (path, state);
}

bool WriteControlsFile (const std::string& path, const InputProgress& input)
{
    juce::Array<juce::var> controls;
    int width = 0, height = 0;
    // A window running a modal loop (a box) keeps the input from every
    // window opened before it.
    std::uint32_t firstTakingInput = 0;
    for (std::uint32_t i = 0; i < FrameworkApp::GetRootWindowCount(); ++i)
    {
        const RCPtr<LRootWindow> window = FrameworkApp::GetRootWindow (i);
        if (window != nullptr && window->GetServices() != nullptr && window->GetServices()->IsModalRunning())
            firstTakingInput = i;
    }
    for (std::uint32_t i = 0; i < FrameworkApp::GetRootWindowCount(); ++i)
    {
        const RCPtr<LRootWindow> window = FrameworkApp::GetRootWindow (i);
        if (window == nullptr || window->GetRootControl() == nullptr)
            continue;
        std::int32_t x = 0, y = 0, w = 0, h = 0;
        window->GetBounds (x, y, w, h);
        if (i == 0)
        {
            width = w;
            height = h;
        }
        LControl& root = *window->GetRootControl();
        AddShowing (controls, (int) i, x, y, i >= firstTakingInput, root, Text (root.GetName()));
    }
    const juce::var report = Object ({ { "screen", juce::Array<juce::var> { width, height } },
                                       { "input", Object ({ { "queued", input.queued }, { "taken", input.taken } }) },
                                       { "controls", controls } });
    return WriteWhole (path, report);
}

} // namespace Sim
} // namespace KZ
