// The output select panel: its selection mask under touches, toggle-all and
// a mask set from outside.

#include "RoutingViewsFixture.h"

using namespace KZ;
using namespace KZTest;

namespace
{
// Eight outputs of 30 x 20 in a row (output i at x = 30i; the last two in a
// sub-panel), toggle-all below; outputs 0 leaves them out.
std::string Panel (int outputs, bool withToggleAll = true)
{
    std::string buttons;
    for (int i = 0; i < outputs && i < 6; ++i)
        buttons += Placed ("Framework.Button", "output" + std::to_string (i), "L14", 30 * i, 0, 30, 20);
    // Outputs 6 and 7 sit in a sub-panel at x = 180 and count their x from its edge. Output 7 is
    // at 30 in there, which makes 210 on the page, the same 30 * 7 a direct button would have, so
    // one formula finds every output.
    if (outputs > 6)
    {
        std::string nested;
        for (int i = 6; i < outputs; ++i)
            nested += Placed ("Framework.Button", "output" + std::to_string (i), "L14", 30 * (i - 6), 0, 30, 20);
        buttons += Placed ("Framework.Panel", "more", "LL", 180, 0, 60, 20, "", nested);
    }
    if (withToggleAll)
        buttons += Placed ("Framework.Button", "toggleAllOutputsButton", "L14", 0, 40, 60, 20);
    return Placed (kOutputSelectClass, "outputs", "LL", 0, 0, 240, 60, "", buttons);
}

// A page with nothing but the panel at (0, 0), so positions in the panel are also click positions.
// Touches land in the middle of a button: output 3 spans x 90 to 120 and is touched at (105, 10),
// toggle-all at (30, 50).
struct OutputPage : RoutingPage
{
    explicit OutputPage (int outputs) : RoutingPage (Panel (outputs)) {}
    RCPtr<LOutputSelectPanel> Outputs() { return Get<LOutputSelectPanel> ("outputs"); }
    void TouchOutput (int i) { Click (30 * i + 15, 10); }
    void ToggleAll() { Click (30, 50); }
    // Reads the buttons in the panel's own numbering, so element i belongs to bit i of the
    // selection mask.
    std::vector<double> Checked()
    {
        std::vector<double> values;
        for (std::uint32_t i = 0; i < Outputs()->GetOutputCount(); ++i)
            values.push_back (Outputs()->GetOutputButton (i)->GetValue());
        return values;
    }
};
} // namespace

TEST (OutputSelectPanel, AnOutputTouchedTwiceSelectsAndClearsIt)
{
    OutputPage page (8);
    const RCPtr<LOutputSelectPanel> panel = page.Outputs();
    ASSERT_NE (nullptr, panel.Get());
    EXPECT_EQ (8u, panel->GetOutputCount()) << "buttons in sub-panels count";
    EXPECT_EQ (0xFFu, panel->GetAllOutputsMask());
    EXPECT_EQ (std::vector<double> (8, 0.0), page.Checked());
    const RCPtr<LNotificationCounter> changes = LNotificationCounter::On (RCPtr<LControl> (panel), "NID_OUTPUT_SELECTION_CHANGED");

    page.TouchOutput (3);
    EXPECT_EQ (0x08u, panel->GetSelectionMask());
    EXPECT_EQ (1, changes->count);
    EXPECT_EQ ((std::vector<double> { 0, 0, 0, 1, 0, 0, 0, 0 }), page.Checked());
    page.TouchOutput (3);
    EXPECT_EQ (0u, panel->GetSelectionMask());
    EXPECT_EQ (2, changes->count);
    EXPECT_EQ (std::vector<double> (8, 0.0), page.Checked());

    page.TouchOutput (7);
    EXPECT_EQ (0x80u, panel->GetSelectionMask()) << "the nested output is the last";
}

TEST (OutputSelectPanel, ToggleAllSelectsEveryOutputThenNone)
{
    OutputPage page (8);
    const RCPtr<LOutputSelectPanel> panel = page.Outputs();
    const RCPtr<LNotificationCounter> changes = LNotificationCounter::On (RCPtr<LControl> (panel), "NID_OUTPUT_SELECTION_CHANGED");
    page.TouchOutput (3);
    // With just bit 3 set, toggle-all fills the mask up rather than inverting it, which would give
    // 0xF7. From the full mask the second one then clears.
    page.ToggleAll();
    EXPECT_EQ (0xFFu, panel->GetSelectionMask());
    EXPECT_EQ (std::vector<double> (8, 1.0), page.Checked());
    page.ToggleAll();
    EXPECT_EQ (0u, panel->GetSelectionMask());
    // One notification for the touch and one for each toggle-all, however many bits a change
    // covers.
    EXPECT_EQ (3, changes->count);
}

TEST (OutputSelectPanel, BitsBeyondTheOutputsGoWithTheNextClear)
{
    OutputPage page (8);
    const RCPtr<LOutputSelectPanel> panel = page.Outputs();
    const RCPtr<LNotificationCounter> changes = LNotificationCounter::On (RCPtr<LControl> (panel), "NID_OUTPUT_SELECTION_CHANGED");
    // Nine bits for eight outputs: bit 8 has no button to show it, yet the mask reads back with
    // it.
    panel->SetSelectionMask (0x1FF);
    EXPECT_EQ (0x1FFu, panel->GetSelectionMask()) << "kept as given";
    EXPECT_EQ (std::vector<double> (8, 1.0), page.Checked());
    EXPECT_EQ (0, changes->count) << "setting distributes nothing";
    // 0x1FF is not equal to the all-outputs mask 0xFF but contains it. That counts as everything
    // selected, so toggle-all clears, bit 8 included.
    page.ToggleAll();
    EXPECT_EQ (0u, panel->GetSelectionMask());

    panel->SetSelectionMask (0x1FF);
    // Clearing bit 0 alone would leave 0x1FE; the touch drops bit 8 as well and leaves 0xFE.
    page.TouchOutput (0);
    EXPECT_EQ (0xFEu, panel->GetSelectionMask());
    EXPECT_EQ ((std::vector<double> { 0, 1, 1, 1, 1, 1, 1, 1 }), page.Checked());
}

TEST (OutputSelectPanel, WithoutOutputsToggleAllClears)
{
    OutputPage page (0);
    const RCPtr<LOutputSelectPanel> panel = page.Outputs();
    ASSERT_NE (nullptr, panel.Get());
    EXPECT_EQ (0u, panel->GetOutputCount());
    EXPECT_EQ (0u, panel->GetAllOutputsMask());
    // There is nothing to select here, so toggle-all ends at 0 even from a mask whose bits 0 and 2
    // belong to no output.
    panel->SetSelectionMask (0x5);
    page.ToggleAll();
    EXPECT_EQ (0u, panel->GetSelectionMask());
}

TEST (OutputSelectPanel, AMissingToggleAllButtonEndsItsCreation)
{
    // OutputPage always brings the toggle-all button, hence the plain page. The failure does not
    // leave the constructor; its text is kept in page.thrown, and just the beginning is compared.
    RoutingPage page (Panel (3, false));
    EXPECT_TRUE (StartsWith (page.thrown, "Runtime Error : Null Pointer : Cannot find toggleAllOutputsButton"))
        << page.thrown;
}
