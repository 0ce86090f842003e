// The analogue control lines' pages under a main control with the engine
// offline and the simulated board on a temporary tree: the GPIO page alone,
// and the phantom power test and the manual audio page on the device-tests
// page. The microsecond clock is the test's; the wait dialog's modal run is
// the fake application's, which ticks that clock between idle passes.
#pragma once

#include "VerdictsFixture.h"

#include "Application/ApplicationPlatform.h"
#include "Controls/Label.h"
#include "GPIOTestView.h"
#include "PhantomPowerSubtestView.h"
#include "PhantomPowerTestTimeoutDialog.h"
#include "PhantomPowerTestView.h"
#include "QB17ManualAudioAuxTestView.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace KZTest
{

constexpr const char* kPhantomValue = "/sys/class/gpio/gpio67/value";
constexpr const char* kGroundLiftValue = "/sys/class/gpio/gpio68/value";
constexpr const char* kAttenuatorValue = "/sys/class/gpio/gpio171/value";
constexpr const char* kLineValues[] = { kPhantomValue, kGroundLiftValue, kAttenuatorValue };

// The high-resolution clock at a time the test sets, in the platform's own
// tick rate (the counter keeps the rate it read first).
class TestClock
{
public:
    TestClock() : mSaved (KZ::GetApplicationPlatform())
    {
        Rate() = mSaved.getHighResolutionTicksPerSecond();
        KZ::GetApplicationPlatform().getHighResolutionTicks = [] {
            return Micros().load() / 1000 * (Rate() / 1000) + Micros().load() % 1000 * Rate() / 1000000;
        };
        Micros() = 1000000000; // far from zero, like a clock that has run
    }
    ~TestClock() { KZ::GetApplicationPlatform() = mSaved; }

    void Advance (double seconds) { Micros() += static_cast<std::int64_t> (seconds * 1000000.0 + 0.5); }

private:
    static std::atomic<std::int64_t>& Micros()
    {
        static std::atomic<std::int64_t> micros { 0 };
        return micros;
    }
    static std::int64_t& Rate()
    {
        static std::int64_t rate = 1000000;
        return rate;
    }
    KZ::ApplicationPlatform mSaved;
};

// The application's modal run: the dialog in a root window of its own, then
// idle passes, each after the clock moved on by step, until the window is
// closed; what "timeoutLabel" showed after each pass is kept.
class ModalRun : public FakeApplicationServices
{
public:
    ModalRun (const KZ::RCPtr<KZ::LControlFactory>& factory, TestClock& clock) : mClock (clock)
    {
        this->factory = factory;
    }

    int RunModal (const KZ::RCPtr<KZ::LControl>& control, int) override
    {
        ++runs;
        shown.emplace_back();
        FakeOSWindow window;
        KZ::RCPtr<KZ::LRootWindow> root (new KZ::LRootWindow (nullptr, &window));
        root->SetRootControl (control);
        const auto* dialog = dynamic_cast<const KZ::LPhantomPowerTestTimeoutDialog*> (control.Get());
        for (int pass = 0; pass < passLimit && window.closedWith.empty(); ++pass)
        {
            if (pass == 1 && duringRun)
                duringRun (*root, window);
            root->ProcessPendingWork (true);
            if (dialog != nullptr && dialog->GetTimeoutLabel() != nullptr)
                shown.back().push_back (dialog->GetTimeoutLabel()->GetText().GetCString());
            mClock.Advance (step);
        }
        root->SetRootControl (nullptr);
        return window.closedWith.empty() ? -1 : window.closedWith.back();
    }

    int runs = 0;
    double step = 1.0;
    int passLimit = 100;
    std::function<void (KZ::LRootWindow&, FakeOSWindow&)> duringRun;
    std::vector<std::vector<std::string>> shown;

private:
    TestClock& mClock;
};

// The wait dialog as the skin gives it: message, countdown, and a close button.
inline std::string WaitDialog (const std::string& name = "waitDialog", const std::string& className = "TestApp.WaitDialog")
{
    return Box (name, 0, 0, 200, 100, "",
                Box ("messageLabel", 10, 10, 180, 30, "", "", "Framework.Label")
                    + Box ("timeoutLabel", 10, 50, 80, 30, "", "", "Framework.Label") + ButtonBox ("buttonClose", 120, 50),
                className);
}

// The phantom power test at (0,0) with its on and off pages.
// With resultTabs the tab buttons show their page's result, as in the product.
inline std::string PhantomPowerTest (bool resultTabs = false)
{
    const std::string tabs = "TestApp.Device.PhantomPowerSwitchTestView.TabControl";
    auto tab = [resultTabs] (const std::string& name, int x) {
        return resultTabs ? ResultTabBox (name, x, 0, 70, 30) : ButtonBox (name, x, 0, 70, 30);
    };
    const std::string buttons
        = Box ("buttonHolder", 0, 0, 150, 30, "", tab ("phantomPowerOnTest", 0) + tab ("phantomPowerOffTest", 75),
               tabs + ".ButtonHolder");
    const std::string onPage
        = Box ("phantomPowerOnTest", 0, 0, 150, 170, "",
               ButtonBox ("enablePhantomPowerButton", 10, 10, 60, 30) + PanelBox ("TestApp.ManualVerificationTest", 0, 100),
               "TestApp.Device.PhantomPowerSwitchOnTestView");
    const std::string offPage = Box ("phantomPowerOffTest", 0, 0, 150, 170, "",
                                     PanelBox ("TestApp.ManualVerificationTest", 0, 100),
                                     "TestApp.Device.PhantomPowerSwitchOffTestView");
    const std::string pages = Box ("pageHolder", 0, 30, 150, 170, "", onPage + offPage, tabs + ".PageHolder");
    return Box ("phantomPowerTest", 0, 0, 150, 200, "", Box ("tabControl", 0, 0, 150, 200, "", buttons + pages, tabs),
                "TestApp.Device.PhantomPowerSwitchTestView");
}

// The manual audio page at (150,0), hidden until the test shows it.
// Its "errorLabel" above the panel, hidden until the card fails.
inline std::string AudioAuxTest (const std::string& attributes = "IsVisible=\"false\"")
{
    return Box ("audioAuxTest", 150, 0, 150, 170, attributes,
                Box ("errorLabel", 0, 60, 150, 30, "IsVisible=\"false\"", "", "Framework.Label")
                    + PanelBox ("TestApp.ManualVerificationTest", 0, 100),
                "TestApp.Device.ManualAudioAuxTest");
}

// The texts of the manual audio page's "errorLabel".
inline std::string AudioAuxStrings()
{
    return "<S><StringTable ID=\"TestApp.Device.ManualAudioAuxTest|errorLabel\">"
           "<String ID=\"CARD_BUSY\"><Locale LCID=\"9\">busy</Locale></String>"
           "<String ID=\"CARD_FAILED\"><Locale LCID=\"9\">failed</Locale></String></StringTable></S>";
}

// mainControl / viewDevice / deviceTests / { phantomPowerTest, audioAuxTest,
// "elsewhere" (a button outside both) }, and the top-level wait dialog.
inline std::string AnalogueSkin (const std::string& deviceTests, const std::string& waitDialog = WaitDialog())
{
    const std::string page = Box ("deviceTests", 0, 0, 300, 200, "", deviceTests + ButtonBox ("elsewhere", 220, 175, 60, 20),
                                  LTestDeviceTestsView::kClassName);
    return Box ("mainControl", 0, 0, 300, 200, "",
                Box ("viewDevice", 0, 0, 300, 200, "", page, LTestDeviceView::kClassName), "TestApp.MainControl")
           + waitDialog;
}

// The three toggle buttons of the GPIO page; skip leaves one out.
inline std::string GpioPage (const std::string& skip = "")
{
    std::string buttons;
    int x = 10;
    for (const char* name : { "togglePhantomPowerButton", "toggleXLRGroundLiftButton", "toggleTRSAttenuatorButton" })
    {
        if (skip != name)
            buttons += ButtonBox (name, x, 10, 80, 30);
        x += 90;
    }
    return Box ("gpio", 0, 0, 300, 200, "", buttons, "TestApp.Diagnostic.GPIOTestView");
}
constexpr Spot kGpioPhantom { 50, 25 };
constexpr Spot kGpioGroundLift { 140, 25 };
constexpr Spot kGpioAttenuator { 230, 25 };

constexpr Spot kEnablePhantom { 40, 55 };
constexpr Spot kPass { 35, 155 };
constexpr Spot kOnTab { 35, 15 };
constexpr Spot kOffTab { 110, 15 };
constexpr Spot kElsewhere { 250, 185 };

// The fixture with the clock, labels registered and the modal run installed
// once a skin is loaded.
class AnalogueLines : public VerdictsFixture
{
public:
    KZ::RCPtr<KZ::LControl> LoadPage (const std::string& topLevel, const char* name = "mainControl",
                                      const std::string& strings = "<S/>")
    {
        modal.reset();
        // Labels of the page itself are made with it.
        registerMore = [] (KZ::LControlFactory& factory) {
            factory.RegisterClass (KZ::LLabel::kClassName, &KZ::ControlCreator<KZ::LLabel>);
        };
        KZ::RCPtr<KZ::LControl> top = Load (topLevel, name, strings);
        modal.reset (new ModalRun (ui->app.services.factory, clock));
        return top;
    }
    ~AnalogueLines() { modal.reset(); }

    KZ::RCPtr<KZ::LPhantomPowerTestView> PhantomTest()
    {
        return ControlAs<KZ::LPhantomPowerTestView> ("viewDevice/deviceTests/phantomPowerTest");
    }
    KZ::RCPtr<KZ::LPhantomPowerOnSubtestView> OnPage()
    {
        return ControlAs<KZ::LPhantomPowerOnSubtestView> (
            "viewDevice/deviceTests/phantomPowerTest/tabControl/pageHolder/phantomPowerOnTest");
    }
    KZ::RCPtr<KZ::LPhantomPowerOffSubtestView> OffPage()
    {
        return ControlAs<KZ::LPhantomPowerOffSubtestView> (
            "viewDevice/deviceTests/phantomPowerTest/tabControl/pageHolder/phantomPowerOffTest");
    }
    KZ::RCPtr<KZ::LQB17ManualAudioAuxTestView> AuxPage()
    {
        return ControlAs<KZ::LQB17ManualAudioAuxTestView> ("viewDevice/deviceTests/audioAuxTest");
    }
    std::string Line (const char* path) { return BoardFile (path); }

    TestClock clock;
    std::unique_ptr<ModalRun> modal;
};

} // namespace KZTest
