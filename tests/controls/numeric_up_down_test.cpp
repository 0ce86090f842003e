/*
 * Checks a numeric field made of a text box and two step buttons, from typed text to stored value
 * and back. Typed characters pass the box's filter, and leaving the box or calling ValidateText
 * turns the text into a value held within the range, or brings back the old text if it is no
 * number. Buttons and arrow keys change the value by the step. UpDownPage builds the control with
 * its parts and a second focus target; tests normally set range and decimals before the value,
 * because both shape what is shown.
 */
#include "FakeMeasurer.h"
#include "StandardControlsHelpers.h"

#include <gtest/gtest.h>

namespace numeric_up_down_test
{

using namespace KZ;
using namespace KZTest;

namespace
{

using Log = std::vector<std::string>;

// The parts become children of the up-down, so their positions count from its corner at (10, 10).
std::string UpDown (const std::string& parts)
{
    return Placed ("Framework.NumericUpDown", "ud", "LL", 10, 10, 200, 30, "", parts);
}

// The up-down finds its parts by these child names. The buttons share the right 40 units, up above
// down, each half the height of the box.
const std::string kAllParts = Placed ("Framework.TextBox", "textBox", "TB", 0, 0, 160, 30)
                              + Placed ("Framework.Button", "buttonUp", "L14", 160, 0, 40, 15)
                              + Placed ("Framework.Button", "buttonDown", "L14", 160, 15, 40, 15);

// An up-down "ud" with its three parts and a focusable button "b".
struct UpDownPage
{
    // The button "b" must accept the focus, since Enter moves it there to make the box lose it.
    explicit UpDownPage (const std::string& parts = kAllParts)
        : page (UpDown (parts) + At ("Framework.Button", "b", "L14", 220, 10, 40, 30, CreateParam ("NOT_FOCUSABLE", "false"))),
          upDown (page.Get<LNumericUpDown> ("ud"))
    {
    }
    RCPtr<LTextBox> Box() const { return upDown->GetTextBox(); }
    std::string Shown() const { return Box()->GetText().GetCString(); }
    // Types the text over the box's content and leaves the box.
    void Enter (const std::string& text)
    {
        // Characters sent through the page reach the focused control, so the box needs the focus
        // before typing starts.
        Box()->SetFocus (true);
        Box()->SetSelection (0, -1);
        Box()->ProcessKey (RCPtr<LKeyParam> (new LKeyParam (KeyCode (VKEY_DELETE, 0), true)));
        for (char c : text)
            page.Key (KeyCode::Character (c));
        // Moving the focus away is what triggers the check of the typed text.
        page.Get<LControl> ("b")->SetFocus (true);
    }

    // Members are built in this order and destroyed in reverse: the measurer is in place for the
    // page's whole life, and upDown is looked up in a finished page.
    ScopedMeasurer measurer;
    ControlsPage page;
    RCPtr<LNumericUpDown> upDown;
};

} // namespace

TEST (NumericUpDown, FreshlyConstructedHoldsStepOneAndNoDecimals)
{
    // Without a descriptor there are no child controls, hence no text box, but step and decimals
    // already have their defaults.
    RCPtr<LNumericUpDown> upDown (new LNumericUpDown (nullptr, "u"));
    EXPECT_EQ (1.0, upDown->GetStep());
    EXPECT_EQ (0, upDown->GetDecimals());
    EXPECT_EQ (nullptr, upDown->GetTextBox().Get());
}

TEST (NumericUpDown, TypedTextIsCheckedWhenTheBoxIsLeft)
{
    struct Case
    {
        int decimals;
        double before;
        const char* typed;
        const char* shown;
        double after;
    };
    // Malformed or empty text brings back the old value in its own format, as "1.2.3" gives
    // "1.00". Numbers outside the range are clamped, so 25 becomes 10. Text equal to the current
    // value can stay as typed: "07" remains when the value is 7, while "0.0" is still rewritten as
    // "0.00" with two decimals.
    const Case cases[] = {
        { 0, 4, "-", "4", 4 },       { 0, 4, "5-", "4", 4 },      { 0, 4, "-3", "-3", -3 },
        { 0, 7, "07", "07", 7 },     { 2, 0, "0.0", "0.00", 0 },  { 0, 0, "0", "0", 0 },
        { 2, 1, "1.2.3", "1.00", 1 }, { 0, 4, "25", "10", 10 },   { 0, 4, "-99", "-10", -10 },
        { 0, 4, "", "4", 4 },         { 2, 1, "2.5", "2.50", 2.5 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "typed \"" << c.typed << "\" decimals " << c.decimals);
        UpDownPage p;
        ASSERT_NE (nullptr, p.upDown.Get());
        // The page is new for each case, so range, decimals and starting value are set again, the
        // value last so that it is shown under the other two.
        p.upDown->SetValueRange (0, -10.0, 10.0);
        p.upDown->SetDecimals (c.decimals);
        p.upDown->SetScaledValue (c.before);
        p.Enter (c.typed);
        EXPECT_EQ (c.shown, p.Shown());
        EXPECT_DOUBLE_EQ (c.after, p.upDown->GetScaledValue());
    }
}

TEST (NumericUpDown, ZeroTypedAsDecimalsShowsPlainZero)
{
    UpDownPage p;
    p.upDown->SetValueRange (0, -10.0, 10.0);
    p.Enter ("0.0"); // the point is filtered out without decimals
    EXPECT_EQ ("0", p.Shown());
    // Starting from 3 makes the zero a real change. The text is set directly instead of typed, so
    // that the validation itself has to deal with the point.
    p.upDown->SetScaledValue (3.0);
    p.Box()->SetText ("0.0");
    p.Box()->ValidateText();
    EXPECT_EQ ("0", p.Shown());
    EXPECT_EQ (0.0, p.upDown->GetScaledValue());
}

TEST (NumericUpDown, FilterFollowsDecimalsAndRange)
{
    UpDownPage p;
    // The minus sign is allowed only once the lower bound is negative, and the point only once
    // there are decimals.
    p.upDown->SetValueRange (0, 0.0, 10.0);
    EXPECT_STREQ ("0123456789", p.Box()->characterFilter.GetCString());
    p.upDown->SetValueRange (0, -10.0, 10.0);
    EXPECT_STREQ ("0123456789-", p.Box()->characterFilter.GetCString());
    p.upDown->SetDecimals (2);
    EXPECT_STREQ ("0123456789.-", p.Box()->characterFilter.GetCString());
    EXPECT_TRUE (p.Box()->filterAllows);
    // A negative count of decimals is reported on stderr and the earlier 2 is kept.
    EXPECT_NE (std::string::npos, CapturedStderrOf ([&] { p.upDown->SetDecimals (-1); }).find ("NumericUpDown"));
    EXPECT_EQ (2, p.upDown->GetDecimals());
}

TEST (NumericUpDown, ShownValuesRoundHalvesAwayFromZero)
{
    UpDownPage p;
    p.upDown->SetValueRange (0, -10.0, 10.0);
    // Rounding halves to even would show 2 and -2 for the first two. The last case also makes sure
    // that a negative value rounded to zero shows no minus sign.
    const std::pair<double, const char*> cases[] = { { 2.5, "3" }, { -2.5, "-3" }, { 0.4, "0" }, { -0.4, "0" } };
    for (const auto& [value, shown] : cases)
    {
        p.upDown->SetScaledValue (value);
        EXPECT_EQ (shown, p.Shown()) << value;
    }
}

TEST (NumericUpDown, ButtonsAndArrowKeysStepWithinTheRange)
{
    UpDownPage p;
    p.upDown->SetValueRange (0, -2.0, 2.0);
    p.upDown->SetScaledValue (0.0);
    RCPtr<LNameRecorder> recorder (new LNameRecorder ("ud "));
    recorder->Listen (RCPtr<LNotificationDistributor> (p.upDown.Get()), { "NID_VALUE_CHANGE" });
    // From 0 with step 1 the four repeats give 1, 2, 2, 2; the last two hit the upper bound and
    // announce nothing, hence two log entries.
    for (int i = 0; i < 4; ++i)
        p.upDown->GetUpButton()->Distribute (LNotification::Create ("NID_BUTTON_AUTOREPEAT"));
    EXPECT_EQ (2.0, p.upDown->GetScaledValue());
    EXPECT_EQ ("2", p.Shown());
    EXPECT_EQ (2u, InputLog().size()) << "no change at the bound";
    p.upDown->GetDownButton()->Distribute (LNotification::Create ("NID_BUTTON_AUTOREPEAT"));
    EXPECT_EQ (1.0, p.upDown->GetScaledValue());

    // The box has the focus, yet the arrow keys step the up-down. They do so through a timed
    // press, so the value is read only after the clock has moved on and a tick has run.
    p.Box()->SetFocus (true);
    p.page.Key (KeyCode (VKEY_DOWN, 0));
    p.page.SetTime (0.2);
    p.page.Tick();
    EXPECT_EQ (0.0, p.upDown->GetScaledValue()) << "after the simulated press";
    p.page.Key (KeyCode (VKEY_UP, 0));
    p.page.SetTime (0.4);
    p.page.Tick();
    EXPECT_EQ (1.0, p.upDown->GetScaledValue());
}

TEST (NumericUpDown, FocusBelongsToTheBoxNotTheButtons)
{
    UpDownPage p;
    EXPECT_FALSE (p.upDown->IsNotFocusable());
    EXPECT_TRUE (p.upDown->GetUpButton()->IsNotFocusable());
    EXPECT_TRUE (p.upDown->GetDownButton()->IsNotFocusable());
    EXPECT_TRUE (p.upDown->GetUpButton()->autoRepeat);
}

TEST (NumericUpDown, MissingPartsAreReportedAndNothingBreaks)
{
    // The three rounds have no part at all, only the text box, and only the up button.
    for (const std::string& parts : { std::string(), Placed ("Framework.TextBox", "textBox", "TB", 0, 0, 160, 30),
                                      Placed ("Framework.Button", "buttonUp", "L14", 160, 0, 40, 15) })
    {
        // Declared outside the inner block so that the text outlives the page it came from.
        std::string output;
        {
            ScopedMeasurer measurer;
            ControlsPage page (UpDown (parts));
            output = page.createOutput;
            RCPtr<LNumericUpDown> upDown = page.Get<LNumericUpDown> ("ud");
            ASSERT_NE (nullptr, upDown.Get());
            upDown->SetValueRange (0, -5.0, 5.0);
            upDown->SetDecimals (1);
            upDown->SetScaledValue (3.0);
            // The keys are passed in directly, since there may be no box to receive them. No tick
            // follows, so the value is compared before a timed press could finish.
            upDown->OnUnhandledChildKey (RCPtr<LKeyParam> (new LKeyParam (KeyCode (VKEY_UP, 0), true)));
            upDown->OnUnhandledChildKey (RCPtr<LKeyParam> (new LKeyParam (KeyCode (VKEY_DOWN, 0), true)));
            EXPECT_DOUBLE_EQ (3.0, upDown->GetScaledValue());
            if (RCPtr<LTextBox> box = upDown->GetTextBox())
            {
                EXPECT_EQ ("3.0", std::string (box->GetText().GetCString()));
            }
        }
        EXPECT_NE (std::string::npos, output.find ("NumericUpDown")) << "reported";
    }
}

TEST (NumericUpDown, RelaysTheValidationOfItsBox)
{
    UpDownPage p;
    p.upDown->SetValueRange (0, -10.0, 10.0);
    RCPtr<LNameRecorder> recorder (new LNameRecorder ("ud "));
    recorder->Listen (RCPtr<LNotificationDistributor> (p.upDown.Get()), { "NID_TEXTBOX_VALIDATING", "NID_TEXTBOX_VALIDATED" });
    // With the value at 7, the text "07" means the same number and is left as it is.
    p.upDown->SetScaledValue (7.0);
    p.Box()->SetText ("07");
    InputLog().clear();
    p.Box()->ValidateText();
    EXPECT_EQ ((Log { "ud NID_TEXTBOX_VALIDATING", "ud NID_TEXTBOX_VALIDATED" }), InputLog());
    EXPECT_EQ ("07", p.Shown());

    // A listener of the up-down sees the text first and may refuse it.
    struct Refuser : LNotificationClient
    {
        // Other payloads make the cast give null and are left alone. Clearing the flag here
        // reaches the box, whose ValidateText returns the refusal.
        NotificationHandlerResultCode ReceiveNotification (const RCPtr<LNotificationDistributor>&,
                                                           const ConstRCPtr<LNotification>& n) override
        {
            if (auto* params = dynamic_cast<LTextValidationParams*> (n->GetPayload().Get()))
                params->valid = false;
            return 1;
        }
    };
    RCPtr<Refuser> refuser (new Refuser);
    refuser->RegisterForNotification (RCPtr<LNotificationDistributor> (p.upDown.Get()), "NID_TEXTBOX_VALIDATING", 0);
    // 9 lies within the range, so only the refusal can keep the value at 7.
    p.Box()->SetText ("9");
    EXPECT_FALSE (p.Box()->ValidateText()->valid);
    EXPECT_EQ (7.0, p.upDown->GetScaledValue()) << "the refused text sets nothing";
}

} // namespace numeric_up_down_test
