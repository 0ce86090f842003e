// The GPIO page: its three lines on the simulated board and their buttons.

#include "AnalogueLinesFixture.h"

#include <gtest/gtest.h>

using namespace KZ;
using namespace KZTest;

namespace
{
// Pin numbers count across the chips: 171 is the attenuator's, offset 11 on the chip whose numbers
// begin at 160. The order matches kLineValues.
constexpr const char* kDirections[] = { "/sys/class/gpio/gpio67/direction", "/sys/class/gpio/gpio68/direction",
                                        "/sys/class/gpio/gpio171/direction" };

RCPtr<LGPIOTestView> GpioOf (AnalogueLines& app) { return As<LGPIOTestView> (app.ui->root->GetRootControl()); }

// Reads the values in the index order of kLineValues, so position i here and in Lines speaks of
// the same line.
std::vector<double> Buttons (const RCPtr<LGPIOTestView>& view)
{
    return { view->GetPhantomPowerButton()->GetValue(), view->GetXLRGroundLiftButton()->GetValue(),
             view->GetTRSAttenuatorButton()->GetValue() };
}

// Takes a snapshot of the three value files, so that one comparison catches both a missing change
// on the wanted line and a stray one on its neighbours.
std::vector<std::string> Lines (AnalogueLines& app)
{
    std::vector<std::string> lines;
    for (const char* path : kLineValues)
        lines.push_back (app.Line (path));
    return lines;
}

// Changes the files behind the page's back, as another user of the pins would. The index is not
// checked, so values must be no longer than kLineValues.
void WriteLines (AnalogueLines& app, const std::vector<std::string>& values)
{
    for (std::size_t i = 0; i < values.size(); ++i)
        app.WriteBoardFile (kLineValues[i], values[i]);
}
} // namespace

TEST (GpioPage, ConstructionExportsTheLinesAsOutputsAndWritesNoValue)
{
    AnalogueLines app;
    // The marker is neither 0 nor 1, so a value written by the constructor would replace it and
    // show in the last comparison.
    WriteLines (app, { "untouched", "untouched", "untouched" });
    // Made directly instead of through LoadPage, so that what follows comes from the constructor
    // and not from initialising or showing.
    const RCPtr<LGPIOTestView> view (new LGPIOTestView (nullptr, "gpio"));
    EXPECT_EQ ("171", app.BoardFile ("/sys/class/gpio/export")) << "the attenuator's line is exported last";
    for (const char* direction : kDirections)
        EXPECT_EQ ("out", app.BoardFile (direction)) << direction;
    EXPECT_EQ ((std::vector<std::string> { "untouched", "untouched", "untouched" }), Lines (app));
}

TEST (GpioPage, InitialisingAndEachShowingWriteThePresentValuesBackAndShowThem)
{
    AnalogueLines app;
    // The values end in a newline, as sysfs returns them; the page has to read past it to get 1.0
    // or 0.0.
    WriteLines (app, { "1\n", "0\n", "1\n" });
    ASSERT_NE (nullptr, app.LoadPage (GpioPage(), "gpio").Get());
    const RCPtr<LGPIOTestView> view = GpioOf (app);
    ASSERT_NE (nullptr, view.Get());
    EXPECT_EQ ((std::vector<double> { 1.0, 0.0, 1.0 }), Buttons (view));
    EXPECT_EQ ((std::vector<std::string> { "1", "0", "1" }), Lines (app)) << "written back";

    // Another page switches phantom power on and the attenuator off while this one is hidden.
    view->SetVisible (false);
    // The third value now differs from the 1.0 its button shows, which lets the next check tell a
    // page that reads while hidden from an idle one.
    WriteLines (app, { "1\n", "0\n", "0\n" });
    EXPECT_EQ ((std::vector<double> { 1.0, 0.0, 1.0 }), Buttons (view)) << "nothing is read while hidden";
    view->SetVisible (true);
    EXPECT_EQ ((std::vector<double> { 1.0, 0.0, 0.0 }), Buttons (view));
    EXPECT_EQ ((std::vector<std::string> { "1", "0", "0" }), Lines (app));

    // Other condition changes read nothing.
    WriteLines (app, { "0", "1", "1" });
    // The files now hold the opposite of all three buttons (0, 1, 1 against 1, 0, 0), so a reading
    // caused by either call would show.
    view->SetEnabled (false);
    view->SetEnabled (true);
    EXPECT_EQ ((std::vector<double> { 1.0, 0.0, 0.0 }), Buttons (view));
}

TEST (GpioPage, AClickFlipsTheLineAndItsButtonAndTwoClicksRestoreBoth)
{
    struct Case
    {
        Spot spot;
        std::size_t line;
    };
    const Case cases[] = { { kGpioPhantom, 0 }, { kGpioGroundLift, 1 }, { kGpioAttenuator, 2 } };
    for (const Case& c : cases)
    {
        // Both levels are needed: a click that simply wrote 1 would pass from "0" and fail from
        // "1".
        for (const char* start : { "0", "1" })
        {
            AnalogueLines app;
            WriteLines (app, { start, start, start });
            ASSERT_NE (nullptr, app.LoadPage (GpioPage(), "gpio").Get());
            const RCPtr<LGPIOTestView> view = GpioOf (app);
            const std::string flipped = start[0] == '1' ? "0" : "1";
            std::vector<std::string> expected { start, start, start };
            std::vector<double> shown (3, start[0] == '1' ? 1.0 : 0.0);

            app.Click (c.spot);
            // For the ground lift from "0", the files should now read 0, 1, 0 and the buttons 0.0,
            // 1.0, 0.0; the other two positions keep their start value.
            expected[c.line] = flipped;
            shown[c.line] = 1.0 - shown[c.line];
            EXPECT_EQ (expected, Lines (app)) << c.line << " from " << start;
            EXPECT_EQ (shown, Buttons (view)) << c.line << " from " << start;

            app.Click (c.spot);
            EXPECT_EQ ((std::vector<std::string> { start, start, start }), Lines (app)) << c.line;
            EXPECT_EQ (std::vector<double> (3, start[0] == '1' ? 1.0 : 0.0), Buttons (view)) << c.line;
        }
    }
}

TEST (GpioPage, HidingOrDestroyingThePageChangesNoLine)
{
    AnalogueLines app;
    ASSERT_NE (nullptr, app.LoadPage (GpioPage(), "gpio").Get());
    app.Click (kGpioPhantom);
    app.Click (kGpioAttenuator);
    // A mix of levels is set up on purpose: both a reset to 0 and a switch to 1 on hiding would be
    // noticed.
    ASSERT_EQ ((std::vector<std::string> { "1", "0", "1" }), Lines (app));
    // The view is reached through a temporary pointer. A kept RCPtr would hold the page alive past
    // app.ui.reset() and put its destructor after the last check.
    GpioOf (app)->SetVisible (false);
    EXPECT_EQ ((std::vector<std::string> { "1", "0", "1" }), Lines (app));
    app.modal.reset();
    app.ui.reset();
    EXPECT_EQ ((std::vector<std::string> { "1", "0", "1" }), Lines (app));
}

TEST (GpioPage, AButtonWhoseBankDoesNotResolveStillFlips)
{
    AnalogueLines app;
    // Bank 5 is the chip whose label reads "gpio5"; without it the attenuator has no line.
    app.WriteBoardFile ("/sys/class/gpio/gpiochip160/label", "gpio9\n");
    // Marker text again: a click that still reached the file would overwrite it.
    app.WriteBoardFile (kAttenuatorValue, "untouched");
    ASSERT_NE (nullptr, app.LoadPage (GpioPage(), "gpio").Get());
    const RCPtr<LGPIOTestView> view = GpioOf (app);
    EXPECT_EQ (0.0, view->GetTRSAttenuatorButton()->GetValue());
    app.Click (kGpioAttenuator);
    EXPECT_EQ (1.0, view->GetTRSAttenuatorButton()->GetValue());
    app.Click (kGpioAttenuator);
    EXPECT_EQ (0.0, view->GetTRSAttenuatorButton()->GetValue());
    // This third click leaves the button at 1.0, so that the 0.0 after the next showing is a real
    // change.
    app.Click (kGpioAttenuator);
    EXPECT_EQ ("untouched", app.Line (kAttenuatorValue));
    // The next showing reads 0 for it.
    view->SetVisible (false);
    view->SetVisible (true);
    EXPECT_EQ (0.0, view->GetTRSAttenuatorButton()->GetValue());
}

TEST (GpioPage, ASkinWithoutAButtonEndsTheCreationNamingIt)
{
    for (const char* missing : { "togglePhantomPowerButton", "toggleXLRGroundLiftButton", "toggleTRSAttenuatorButton" })
    {
        AnalogueLines app;
        // The creation runs inside the lambda because the exception is the expected outcome; a
        // skin that loads in spite of the gap leaves a text that fails the prefix check.
        const std::string text = ExceptionTextOf ([&] { app.LoadPage (GpioPage (missing), "gpio"); });
        EXPECT_TRUE (StartsWith (text, std::string ("Runtime Error : Null Pointer : Cannot find child ") + missing))
            << text;
        EXPECT_TRUE (Contains (text, "UI/GPIOTestView")) << text;
    }
}
