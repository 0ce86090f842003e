// The routing matrix panel: its grid from the create parameters and the
// template, the column rule of its touches, and its masks.

#include "RoutingViewsFixture.h"

using namespace KZ;
using namespace KZTest;

namespace
{
// Finds the panel by name, so a page used with this helper must call its matrix "matrix".
RCPtr<LRoutingMatrixPanel> MatrixOf (RoutingPage& page) { return page.Get<LRoutingMatrixPanel> ("matrix"); }

std::string Name (unsigned r, unsigned c)
{
    // Row first, both padded to two digits: (4, 5) gives "routingButton-04-05". That is 19
    // characters and the terminator, well within the buffer for any index below 64.
    char name[32];
    std::snprintf (name, sizeof name, "routingButton-%02u-%02u", r, c);
    return name;
}

// The cells as a row-by-row text of 0 and 1.
std::string Cells (const RCPtr<LRoutingMatrixPanel>& panel)
{
    // Works on the matrix the panel hands out, not on its buttons, so tests check the button
    // values and texts separately.
    RoutingMatrix matrix;
    panel->GetRoutingMatrix (matrix);
    std::string cells;
    for (unsigned long r = 0; r < matrix.rows; ++r)
    {
        for (unsigned long c = 0; c < matrix.columns; ++c)
            cells += matrix.Get (r, c) != 0 ? '1' : '0';
        // The slash stands between rows only, so an empty 2 x 3 matrix reads "000/000".
        cells += r + 1 < matrix.rows ? "/" : "";
    }
    return cells;
}

// A 7 x 8 matrix of 240 x 140: cell (r, c) is 30 x 20 at (30c, 20r).
struct SmallGrid : RoutingPage
{
    SmallGrid() : RoutingPage (Matrix ("matrix", 0, 0, 240, 140, "7", "8")) {}
    // Clicks the middle of the cell: (4, 5) becomes (165, 90), inside x 150 to 180 and y 80 to
    // 100. The numbers hold only for the 7 x 8 grid; after a Resize they point at other cells.
    void Touch (unsigned r, unsigned c) { Click (30 * c + 15, 20 * r + 10); }
};
} // namespace

TEST (RoutingMatrixPanel, SevenByEightMakesFiftySixEmptyButtonsOnAnEvenGrid)
{
    // 400 / 8 and 350 / 7 both give 50, so cells are square and the positions below are whole
    // numbers that compare exactly as doubles. A button keeps two pixels free on each side: cell
    // (1, 2) starts at (102, 52) and measures 46 x 46.
    RoutingPage page (Matrix ("matrix", 0, 0, 400, 350, "7", "8"), 400, 350);
    ASSERT_EQ ("", page.thrown);
    const RCPtr<LRoutingMatrixPanel> panel = MatrixOf (page);
    ASSERT_NE (nullptr, panel.Get());
    EXPECT_EQ (nullptr, panel->FindChild ("routingNodeTemplateButton").Get()) << "the template is detached";
    unsigned rows = 0, columns = 0;
    panel->GetSize (rows, columns);
    EXPECT_EQ (7u, rows);
    EXPECT_EQ (8u, columns);
    int buttons = 0;
    for (unsigned r = 0; r < 7; ++r)
    {
        for (unsigned c = 0; c < 8; ++c)
        {
            SCOPED_TRACE (Name (r, c));
            const RCPtr<LButton> button = As<LButton> (panel->FindChild (Name (r, c).c_str()));
            ASSERT_NE (nullptr, button.Get());
            // Lookup by name and lookup by index must reach the same button; swapped rows and
            // columns would show up here.
            EXPECT_EQ (button.Get(), panel->GetNodeButton (r, c).Get());
            EXPECT_EQ (0.0, button->GetValue());
            EXPECT_STREQ ("", button->GetText().GetCString());
            const RectT<double>& rect = button->GetRect();
            EXPECT_EQ (50.0 * c + 2, rect.x);
            EXPECT_EQ (50.0 * r + 2, rect.y);
            EXPECT_EQ (46.0, rect.width);
            EXPECT_EQ (46.0, rect.height);
            ++buttons;
        }
    }
    EXPECT_EQ (56, buttons);
    EXPECT_EQ (56u, panel->GetChildren().GetCount()) << "the cells are the panel's only children";
}

TEST (RoutingMatrixPanel, WithoutParametersOneButtonFillsTheClientLessTwoPixels)
{
    // Empty row and column parameters mean a 1 x 1 matrix, whose single button gets 200 - 4 by 120
    // - 4.
    RoutingPage page (Matrix ("matrix", 0, 0, 200, 120, "", ""));
    const RCPtr<LRoutingMatrixPanel> panel = MatrixOf (page);
    ASSERT_NE (nullptr, panel.Get());
    const RCPtr<LControl> button = panel->FindChild ("routingButton-00-00");
    ASSERT_NE (nullptr, button.Get());
    const RectT<double>& rect = button->GetRect();
    EXPECT_EQ (2.0, rect.x);
    EXPECT_EQ (2.0, rect.y);
    EXPECT_EQ (196.0, rect.width);
    EXPECT_EQ (116.0, rect.height);
    EXPECT_EQ (1u, panel->GetChildren().GetCount());
}

TEST (RoutingMatrixPanel, RowsThatAreNoNumberGiveNoButtonsAndNoMasks)
{
    // Text that is no number counts as zero rows, unlike empty text, which gives one. Eight valid
    // columns do not help: no rows means no cells.
    RoutingPage page (Matrix ("matrix", 0, 0, 200, 120, "x", "8"));
    const RCPtr<LRoutingMatrixPanel> panel = MatrixOf (page);
    ASSERT_NE (nullptr, panel.Get());
    EXPECT_EQ (0u, panel->GetChildren().GetCount());
    Array<unsigned long long> masks;
    // The array goes in with one element, so a count of 0 afterwards shows that GetRoutingMasks
    // empties it and does not merely add nothing.
    masks.Add (5);
    panel->GetRoutingMasks (masks);
    EXPECT_EQ (0u, masks.GetCount());
}

// The masks hold 64 columns: a larger count is reported and held to 64; an
// absurd one allocates nothing.
TEST (RoutingMatrixPanel, CountsAreHeldToSixtyFour)
{
    // The limit holds for rows and columns separately: 65 is one too many, 2000000000 still fits a
    // signed 32-bit integer, and 99999999999 exceeds even an unsigned one. Each must end at 64
    // without wrapping to some small count, while the valid 2 and 3 stay as they are.
    const struct
    {
        const char* rows;
        const char* columns;
        unsigned expectedRows, expectedColumns;
    } cases[] = { { "2", "65", 2, 64 }, { "2000000000", "3", 64, 3 }, { "99999999999", "99999999999", 64, 64 } };
    for (const auto& c : cases)
    {
        RoutingPage page (Matrix ("matrix", 0, 0, 640, 640, c.rows, c.columns), 640, 640);
        ASSERT_EQ ("", page.thrown);
        const RCPtr<LRoutingMatrixPanel> panel = MatrixOf (page);
        ASSERT_NE (nullptr, panel.Get());
        unsigned rows = 0, columns = 0;
        panel->GetSize (rows, columns);
        EXPECT_EQ (c.expectedRows, rows) << c.rows;
        EXPECT_EQ (c.expectedColumns, columns) << c.columns;
        // The children are counted against the held sizes, 2 * 64 = 128 in the first case, so no
        // button is made for a column that was cut off.
        EXPECT_EQ (rows * columns, panel->GetChildren().GetCount());
        EXPECT_NE (std::string::npos, page.createOutput.find ("RoutingMatrixPanel")) << page.createOutput;
    }
    SmallGrid page;
    const RCPtr<LRoutingMatrixPanel> panel = MatrixOf (page);
    // Resize does not hold a count to 64 as the create parameters do. It refuses 65 in either
    // direction and keeps the 7 x 8 grid.
    EXPECT_EQ (KZ_E_INVALIDARG, panel->Resize (2, 65));
    EXPECT_EQ (KZ_E_INVALIDARG, panel->Resize (65, 2));
    unsigned rows = 0, columns = 0;
    panel->GetSize (rows, columns);
    EXPECT_EQ (7u, rows);
    EXPECT_EQ (8u, columns);
}

// A size that overflows leaves the matrix there was.
TEST (RoutingMatrix, AFailedSizeLeavesTheMatrixAsItWas)
{
    RoutingMatrix matrix;
    ASSERT_TRUE (matrix.Initialize (2, 3));
    matrix.Set (1, 2, 1);
    // The largest unsigned long times itself wraps around to 1, so a size check on the bare
    // product would take this for a one-cell matrix. Initialize has to notice the overflow before
    // it touches the rows, columns or cells it already has.
    const unsigned long most = static_cast<unsigned long> (-1);
    EXPECT_FALSE (matrix.Initialize (most, most));
    EXPECT_EQ (2ul, matrix.rows);
    EXPECT_EQ (3ul, matrix.columns);
    EXPECT_EQ (1, matrix.Get (1, 2));
}

TEST (RoutingMatrixPanel, AMissingTemplateEndsItsCreation)
{
    RoutingPage page (Matrix ("matrix", 0, 0, 200, 120, "2", "2", false));
    EXPECT_TRUE (StartsWith (page.thrown, "Runtime Error : Null Pointer : Failed to find templateRoutingNodeButton"))
        << page.thrown;
}

// A row is an input and a column an output. An output takes one input at most, so a touch clears
// the rest of its column; an input may feed several outputs, so the rest of its row stays.
TEST (RoutingMatrixPanel, ATouchRoutesItsInputAndTakesTheColumnFromAnyOther)
{
    SmallGrid page;
    const RCPtr<LRoutingMatrixPanel> panel = MatrixOf (page);
    ASSERT_NE (nullptr, panel.Get());
    const RCPtr<LNotificationCounter> changes = LNotificationCounter::On (RCPtr<LControl> (panel), "NID_ROUTING_MATRIX_CHANGED");
    page.Touch (4, 5);
    page.Touch (1, 2);
    page.Touch (4, 7);
    ASSERT_EQ (3, changes->count);
    ASSERT_EQ ("00000000/00100000/00000000/00000000/00000101/00000000/00000000", Cells (panel));

    // Column 5 moves from row 4 to row 2, while row 4 keeps column 7: its text goes from 00000101
    // to 00000001. Two cells change, but one notification goes out.
    page.Touch (2, 5);
    EXPECT_EQ (4, changes->count) << "one notification per touch";
    EXPECT_EQ ("00000000/00100000/00000100/00000000/00000001/00000000/00000000", Cells (panel));
    EXPECT_EQ (1.0, panel->GetNodeButton (2, 5)->GetValue());
    EXPECT_STREQ ("X", panel->GetNodeButton (2, 5)->GetText().GetCString());
    EXPECT_EQ (0.0, panel->GetNodeButton (4, 5)->GetValue());
    EXPECT_STREQ ("", panel->GetNodeButton (4, 5)->GetText().GetCString());
    EXPECT_EQ (1.0, panel->GetNodeButton (4, 7)->GetValue()) << "an input may feed several outputs";
}

TEST (RoutingMatrixPanel, TheSameCellTwiceEmptiesItsColumn)
{
    SmallGrid page;
    const RCPtr<LRoutingMatrixPanel> panel = MatrixOf (page);
    const RCPtr<LNotificationCounter> changes = LNotificationCounter::On (RCPtr<LControl> (panel), "NID_ROUTING_MATRIX_CHANGED");
    page.Touch (3, 1);
    // The cell is already routed, so this touch takes the route away and leaves output 1 without
    // any input.
    page.Touch (3, 1);
    EXPECT_EQ (2, changes->count);
    EXPECT_EQ ("00000000/00000000/00000000/00000000/00000000/00000000/00000000", Cells (panel));
    EXPECT_STREQ ("", panel->GetNodeButton (3, 1)->GetText().GetCString());
}

TEST (RoutingMatrixPanel, MasksHaveOneBitPerRoutedOutput)
{
    SmallGrid page;
    const RCPtr<LRoutingMatrixPanel> panel = MatrixOf (page);
    page.Touch (0, 0);
    page.Touch (0, 3);
    Array<unsigned long long> masks;
    panel->GetRoutingMasks (masks);
    ASSERT_EQ (7u, masks.GetCount());
    // One mask per row, with bit c for column c: columns 0 and 3 give 1 + 8 = 0x9.
    EXPECT_EQ (0x9ull, masks.GetAt (0));
    for (std::uint32_t r = 1; r < 7; ++r)
        EXPECT_EQ (0ull, masks.GetAt (r)) << r;

    // Back through the masks: the cells and the buttons follow.
    masks.GetAt (0) = 0;
    // Bit 7 stands for column 7, the last character of the last row in the text below.
    masks.GetAt (6) = 0x80;
    EXPECT_EQ (KZ_OK, panel->SetRoutingMasks (masks));
    EXPECT_EQ ("00000000/00000000/00000000/00000000/00000000/00000000/00000001", Cells (panel));
    EXPECT_STREQ ("X", panel->GetNodeButton (6, 7)->GetText().GetCString());
    // Six masks for seven rows: the count has to match the rows exactly.
    masks.SetCount (6);
    EXPECT_EQ (KZ_E_INVALIDARG, panel->SetRoutingMasks (masks));
}

TEST (RoutingMatrixPanel, AMatrixOfAnotherSizeIsRefused)
{
    SmallGrid page;
    const RCPtr<LRoutingMatrixPanel> panel = MatrixOf (page);
    // A route already in place lets the comparison with the earlier cells catch a refusal that
    // first empties the matrix. The route at (0, 0) in the other matrix likewise catches one that
    // copies the part that fits.
    page.Touch (5, 6);
    const std::string before = Cells (panel);
    // One row too few, one column too many, and a matrix that would fit into a corner: each is
    // refused whole.
    for (const auto& size : { std::make_pair (6ul, 8ul), std::make_pair (7ul, 9ul), std::make_pair (1ul, 1ul) })
    {
        RoutingMatrix other;
        ASSERT_TRUE (other.Initialize (size.first, size.second));
        other.Set (0, 0, 1);
        KZRESULT result = KZ_OK;
        CapturedStderrOf ([&] { result = panel->SetRoutingMatrix (other); });
        EXPECT_EQ (static_cast<KZRESULT> (0x80000003), result) << size.first << " x " << size.second;
        EXPECT_EQ (before, Cells (panel));
        EXPECT_EQ (0.0, panel->GetNodeButton (0, 0)->GetValue());
    }
    RoutingMatrix same;
    ASSERT_TRUE (same.Initialize (7, 8));
    same.Set (0, 0, 1);
    // An accepted matrix replaces the old one and is not merged into it, so the touched cell (5,
    // 6) is empty afterwards.
    EXPECT_EQ (KZ_OK, panel->SetRoutingMatrix (same));
    EXPECT_EQ (1.0, panel->GetNodeButton (0, 0)->GetValue());
    EXPECT_EQ (0.0, panel->GetNodeButton (5, 6)->GetValue());
}

TEST (RoutingMatrixPanel, ResizeRebuildsAnEmptyGrid)
{
    SmallGrid page;
    const RCPtr<LRoutingMatrixPanel> panel = MatrixOf (page);
    // Gives the old grid a route, which the resized one must not carry over although cell (1, 1)
    // exists in both.
    page.Touch (1, 1);
    EXPECT_EQ (KZ_OK, panel->Resize (2, 3));
    EXPECT_EQ (6u, panel->GetChildren().GetCount());
    EXPECT_EQ ("000/000", Cells (panel));
    EXPECT_EQ (nullptr, panel->FindChild ("routingButton-06-07").Get());
    ASSERT_NE (nullptr, panel->FindChild ("routingButton-01-02").Get());
    // 240 x 140 in three columns and two rows.
    EXPECT_EQ (162.0, panel->GetNodeButton (1, 2)->GetRect().x);
    // Cells are now 80 x 70, so cell (1, 2) starts at (160, 70), plus the two pixels of margin.
    EXPECT_EQ (72.0, panel->GetNodeButton (1, 2)->GetRect().y);
    // Column 200 / 80 = 2 and row 100 / 70 = 1. Touch (1, 2) would click (75, 30), which now lies
    // in cell (0, 0).
    page.Click (200, 100);
    EXPECT_EQ ("000/001", Cells (panel));
}
