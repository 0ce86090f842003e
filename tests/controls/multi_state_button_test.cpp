/*
 * Drives a button that steps through several states, using simulated pointer, key and timer input
 * on a small test page. With N states, state s stands for the value s / (N - 1), and the look
 * shown is s * 7 plus an offset for focus, pointer, press or disabling. A test builds its page,
 * fetches the button "m" from it, feeds it input and then compares value, state, look index or the
 * shared input log.
 */
#include "CoreTestHelpers.h"
#include "StandardControlsHelpers.h"

#include "System/KeyUtils.h"

#include <gtest/gtest.h>

namespace multi_state_button_test
{

using namespace KZ;
using namespace KZTest;

namespace
{

// "m" at (10, 10), 40 x 30, with 35 looks (enough for five states), and a
// plain button "other" beside it.
std::string MultiState (const std::string& params)
{
    return At (kMultiStateButtonClass, "m", "K32", 10, 10, 40, 30, params)
           + At ("Framework.Button", "other", "L14", 100, 10, 40, 30);
}

std::string ThreeStates (bool autoValue = true)
{
    return CreateParam ("NUMBER_OF_STATES", "3") + CreateParam ("AUTO_VALUE_SET", autoValue ? "true" : "false");
}

} // namespace

TEST (MultiStateButton, ClicksStepThroughTheStatesInARing)
{
    ControlsPage page (MultiState (ThreeStates()));
    RCPtr<LMultiStateButton> m = page.Get<LMultiStateButton> ("m");
    ASSERT_NE (nullptr, m.Get());
    RCPtr<LNameRecorder> recorder (new LNameRecorder (""));
    // The empty prefix leaves bare notification names in the log, as the comparison below expects
    // them.
    recorder->Listen (RCPtr<LNotificationDistributor> (m.Get()), { "NID_VALUE_CHANGE", "NID_LEFT_CLICK" });

    // Three states have the values 0, 0.5 and 1; from state 0, four clicks give 1, 2, back to 0,
    // then 1.
    const double values[] = { 0.5, 1.0, 0.0, 0.5 };
    const int states[] = { 1, 2, 0, 1 };
    for (int i = 0; i < 4; ++i)
    {
        // The log is shared and compared as a whole, so entries of the previous round must go
        // first. The comparison also fixes the order: the value change comes before the click.
        InputLog().clear();
        page.Click (20, 20);
        EXPECT_EQ (values[i], m->GetValue()) << i;
        EXPECT_EQ (states[i], m->GetState());
        EXPECT_EQ ((std::vector<std::string> { "NID_VALUE_CHANGE", "NID_LEFT_CLICK" }), InputLog()) << i;
    }
}

TEST (MultiStateButton, WithoutAutomaticValueClicksLeaveTheState)
{
    ControlsPage page (MultiState (ThreeStates (false)));
    RCPtr<LMultiStateButton> m = page.Get<LMultiStateButton> ("m");
    ASSERT_NE (nullptr, m.Get());
    // 0.3 * (3 - 1) = 0.6 gives state 1, but the value itself is kept as set and is not snapped to
    // 0.5.
    m->SetValue (0.3);
    EXPECT_EQ (1, m->GetState()) << "0.6 of the range rounds to state 1";
    page.Click (20, 20);
    EXPECT_EQ (0.3, m->GetValue());
}

TEST (MultiStateButton, EachStateHasItsBlockOfSevenLooks)
{
    ControlsPage page (MultiState (ThreeStates()));
    RCPtr<LMultiStateButton> m = page.Get<LMultiStateButton> ("m");
    ASSERT_NE (nullptr, m.Get());
    ASSERT_TRUE (m->HasFocus()) << "the first focusable control";
    // The block of state 1 starts at look 7: focused is 7 + 3, with the pointer over it 7 + 4,
    // pressed 7 + 5 and disabled 7 + 6.
    m->SetValue (0.5);
    EXPECT_EQ (10, m->GetActiveLookIndex()) << "state 1, focused";
    page.Move (20, 20);
    EXPECT_EQ (11, m->GetActiveLookIndex()) << "state 1, focused, pointer over";
    page.Press (20, 20);
    EXPECT_EQ (12, m->GetActiveLookIndex()) << "pressed";
    page.Move (200, 150);
    EXPECT_EQ (11, m->GetActiveLookIndex()) << "pressed, dragged off";
    page.Release (200, 150);
    m->SetEnabled (false);
    EXPECT_EQ (13, m->GetActiveLookIndex());
    m->SetValue (1.0);
    EXPECT_EQ (20, m->GetActiveLookIndex()) << "disabled in state 2";
    m->SetEnabled (true);
    m->SetChecked (false);
    // Unchecking goes back to state 0. The expectation holds whether or not the focus outlived the
    // disabling.
    EXPECT_EQ (m->HasFocus() ? 3 : 0, m->GetActiveLookIndex()) << "state 0";
}

TEST (MultiStateButton, EnterShowsThePressedLookThenSteps)
{
    ControlsPage page (MultiState (ThreeStates()));
    RCPtr<LMultiStateButton> m = page.Get<LMultiStateButton> ("m");
    ASSERT_NE (nullptr, m.Get());
    m->SetValue (0.5);
    // Enter only starts a timed press: it is pending at 1.1 and done by 1.16, when state 1 becomes
    // 2 and the focused look is 2 * 7 + 3 = 17.
    page.SetTime (1.0);
    page.Key (KeyCode (VKEY_RETURN, 0));
    EXPECT_EQ (12, m->GetActiveLookIndex());
    page.SetTime (1.1);
    page.Tick();
    EXPECT_EQ (12, m->GetActiveLookIndex()) << "still pending";
    EXPECT_EQ (1, m->GetState());
    page.SetTime (1.16);
    page.Tick();
    EXPECT_EQ (2, m->GetState());
    EXPECT_EQ (17, m->GetActiveLookIndex());

    // A second simulated click while one is pending completes the first.
    page.SetTime (2.0);
    // The button is in state 2 here, so completing the first click wraps round to 0; the tick at
    // 2.2 completes the second one and gives 1.
    m->SimulateClick();
    m->SimulateClick();
    EXPECT_EQ (0, m->GetState()) << "one step";
    EXPECT_EQ (5, m->GetActiveLookIndex()) << "the second shows state 0 pressed";
    page.SetTime (2.2);
    page.Tick();
    EXPECT_EQ (1, m->GetState());
}

TEST (MultiStateButton, StateCountsBelowOneCountAsOneAndRadioIsRefused)
{
    const struct
    {
        const char* params;
        bool reported;
    } cases[] = {
        { "", false },
        { "<CreateParam ID=\"NUMBER_OF_STATES\">0</CreateParam>", true },
        { "<CreateParam ID=\"NUMBER_OF_STATES\">-3</CreateParam>", true },
        { "<CreateParam ID=\"NUMBER_OF_STATES\">x</CreateParam>", true },
        { "<CreateParam ID=\"NUMBER_OF_STATES\">1</CreateParam>", false },
    };
    // A missing count is accepted silently, while zero, a negative number and a text are reported;
    // either way the button ends up with one state.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.params);
        ControlsPage page (MultiState (std::string (c.params) + CreateParam ("AUTO_VALUE_SET", "true")));
        RCPtr<LMultiStateButton> m = page.Get<LMultiStateButton> ("m");
        ASSERT_NE (nullptr, m.Get());
        EXPECT_EQ (c.reported, page.createOutput.find ("MultiStateButton.cpp") != std::string::npos) << page.createOutput;
        EXPECT_EQ (0.0, m->NormalizedToValue (1.0)) << "a single state";
        page.Click (20, 20);
        page.Click (20, 20);
        EXPECT_EQ (0.0, m->GetValue());
        EXPECT_EQ (0, m->GetState());
        // Any look below 7 belongs to the block of state 0.
        EXPECT_LT (m->GetActiveLookIndex(), 7);
    }

    ControlsPage page (MultiState (ThreeStates() + CreateParam ("IS_RADIO", "true")));
    RCPtr<LMultiStateButton> m = page.Get<LMultiStateButton> ("m");
    ASSERT_NE (nullptr, m.Get());
    EXPECT_NE (std::string::npos, page.createOutput.find ("MultiStateButton.cpp"));
    EXPECT_FALSE (m->IsRadio());
    // Only turning radio on fails; turning it off agrees with what the button is already and
    // succeeds.
    EXPECT_EQ (KZ_E_FAIL, m->SetRadioButton (true));
    EXPECT_EQ (KZ_OK, m->SetRadioButton (false));
    EXPECT_FALSE (m->IsRadio());
}

} // namespace multi_state_button_test
