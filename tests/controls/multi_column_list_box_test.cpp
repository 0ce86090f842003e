/*
 * Checks a table made of separate list boxes, one for each column, whose rows must stay together
 * whatever is done to one of them. A skin is built as text, TablePage loads it and fills the rows,
 * and the tests then act through mouse points or direct calls and read every column back as
 * comma-separated text. Sorting, selecting, marking and hovering in one column must show in the
 * others, with one notification for a selection. Bad arguments must leave the rows as they were.
 */
#include "CoreTestHelpers.h"
#include "ListBoxHelpers.h"

#include <gtest/gtest.h>

namespace multi_column_list_box_test
{

using namespace KZ;
using namespace KZTest;

namespace
{

// "table" at (10, 10), 240 x 150: a header row of 16 pixels, then the
// columns, 80 wide and 128 high with rows of 16.
std::string TableSkin (int columns, int headers)
{
    // The control names count from 1, while GetColumn and ClickHeader count from 0. Columns and
    // headers are counted separately so that a test can ask for a table where they do not match.
    std::string children;
    for (int i = 1; i <= headers; ++i)
        children += Placed ("Framework.Button", "buttonColumnHeader" + std::to_string (i), "L14", (i - 1) * 80, 0, 80, 16);
    for (int i = 1; i <= columns; ++i)
        children += Placed ("Framework.listboxNoScroll", "listboxNoScroll" + std::to_string (i), "LL", (i - 1) * 80, 16,
                            80, 128, "", RowTemplate (16));
    // Three columns of 80 fill the width of 240, so a fourth would lie outside the table.
    return Placed ("Framework.listbox2ColumnSortable", "table", "LL", 10, 10, 240, 150, "", children);
}

struct TablePage
{
    explicit TablePage (int columns = 2, int headers = 2)
        : page (TableSkin (columns, headers)), table (page.Get<LMultiColumnListBox> ("table"))
    {
    }
    // Each row needs one text for each column. InsertRowTexts refuses a shorter row and the result
    // is not checked here, so such a row would be missing without notice.
    void Rows (std::initializer_list<std::vector<const char*>> rows)
    {
        for (const std::vector<const char*>& row : rows)
        {
            std::vector<StringT> texts;
            for (const char* text : row)
                texts.push_back (StringT (text));
            // Inserting at the current row count appends, which keeps the rows in the order of the
            // braces.
            table->InsertRowTexts (table->GetRowCount(), texts);
        }
    }
    // The window point of a header, or of row r of a column.
    void ClickHeader (int column) { page.Click (10 + column * 80 + 40, 18); }
    // The sum is the table's origin, the header's height, the rows above and half a row. Row 3 of
    // column 1 gives x 10 + 80 + 40 = 130 and y 10 + 16 + 48 + 8 = 82.
    void ClickRow (int column, int row) { page.Click (10 + column * 80 + 40, 10 + 16 + row * 16 + 8); }
    std::string Column (std::uint32_t c) { return ItemTexts (*table->GetColumn (c)); }

    // The page must stay declared before the table, because members are initialised in this order
    // and the table is looked up in the page.
    ControlsPage page;
    RCPtr<LMultiColumnListBox> table;
};

} // namespace

TEST (MultiColumnListBox, FindsItsColumnsAndHeaders)
{
    TablePage p;
    ASSERT_NE (nullptr, p.table.Get());
    EXPECT_EQ (2u, p.table->GetColumnCount());
    EXPECT_EQ (2u, p.table->GetHeaderCount());
    // A complaint from the control would name its source file in the output written while the page
    // is created, so its absence means that the skin was accepted.
    EXPECT_EQ (std::string::npos, p.page.createOutput.find ("MultiColumnListBox.cpp"));
    // Of the two columns only the first can take the focus.
    EXPECT_TRUE (p.table->GetColumn (1)->IsNotFocusable());
    EXPECT_FALSE (p.table->GetColumn (0)->IsNotFocusable());
    EXPECT_EQ (0u, p.table->GetRowCount());
}

TEST (MultiColumnListBox, HeaderClicksSortAscendingThenDescendingPerColumn)
{
    TablePage p;
    // The numbers identify the rows, so the second column shows whether whole rows moved.
    // Ascending by name gives "", A, a2, b, and their numbers follow as 3,4,1,2.
    p.Rows ({ { "b", "2" }, { "A", "4" }, { "a2", "1" }, { "", "3" } });
    struct Step
    {
        int header;
        const char* first;
        const char* second;
    };
    // The steps run on one table, each starting from the order the last one left, so their
    // sequence matters.
    const Step steps[] = {
        { 0, ",A,a2,b", "3,4,1,2" },
        { 0, "b,a2,A,", "2,1,4,3" },
        { 1, "a2,b,,A", "1,2,3,4" },
        { 1, "A,,b,a2", "4,3,2,1" },
        // The first column's own direction was untouched: ascending again.
        { 0, ",A,a2,b", "3,4,1,2" },
    };
    for (const Step& s : steps)
    {
        SCOPED_TRACE (s.header);
        p.ClickHeader (s.header);
        EXPECT_EQ (s.first, p.Column (0));
        EXPECT_EQ (s.second, p.Column (1));
    }
    // The flag tells the direction of the next sort, not of the last one. Column 0 was sorted up,
    // down and up, so down is next; column 1 went up and down, so up is next.
    EXPECT_FALSE (p.table->IsSortAscending (0));
    EXPECT_TRUE (p.table->IsSortAscending (1));
    EXPECT_EQ (KZ_E_INVALIDARG, p.table->SortByColumn (2));
}

TEST (MultiColumnListBox, SortMovesWholeRowsAndKeepsTheirSelectionAndMarks)
{
    TablePage p;
    // Bob and Di are selected and Cy is marked. Sorted by name, Cy goes from 0 to 2, while Bob and
    // Di end up at 1 and 3 again, so it is the mark that shows the move.
    p.Rows ({ { "Cy", "100" }, { "Bob", "42" }, { "Al", "7" }, { "Di", "9" } });
    p.table->SetMultipleSelection (true);
    p.table->SelectRows (1, -1, false);
    // With false as the last argument the row is added, and the row selected before stays
    // selected.
    p.table->SelectRows (3, -1, false);
    p.table->SetRowMarked (0, true);

    EXPECT_EQ (KZ_OK, p.table->SortByColumn (0));
    EXPECT_EQ ("Al,Bob,Cy,Di", p.Column (0));
    // The second column is not in order by itself, which shows that it followed the names.
    EXPECT_EQ ("7,42,100,9", p.Column (1));
    for (std::uint32_t c = 0; c < 2; ++c)
    {
        SCOPED_TRACE (c);
        EXPECT_EQ ("1,3", Selected (*p.table->GetColumn (c)));
        EXPECT_TRUE (p.table->GetColumn (c)->GetItemAlternate (2));
        EXPECT_FALSE (p.table->GetColumn (c)->GetItemAlternate (0));
    }
    EXPECT_TRUE (p.table->GetRowMarked (2));
}

TEST (MultiColumnListBox, AClickSelectsTheRowInEveryColumnWithOneNotification)
{
    TablePage p;
    p.Rows ({ { "a", "1" }, { "b", "2" }, { "c", "3" }, { "d", "4" } });
    // The recorder listens to the table and not to a column, so its log shows how many
    // notifications reach the outside for one click.
    RCPtr<ListRecorder> recorder (new ListRecorder (p.table.Get(), { "NID_SELECTION_CHANGE" }));
    p.ClickRow (1, 3);
    EXPECT_EQ (std::vector<std::string> ({ "NID_SELECTION_CHANGE" }), recorder->log);
    EXPECT_EQ ("3", Selected (*p.table->GetColumn (0)));
    EXPECT_EQ ("3", Selected (*p.table->GetColumn (1)));

    recorder->log.clear();
    p.ClickRow (0, 1);
    EXPECT_EQ (std::vector<std::string> ({ "NID_SELECTION_CHANGE" }), recorder->log);
    EXPECT_EQ ("1", Selected (*p.table->GetColumn (0)));
    EXPECT_EQ ("1", Selected (*p.table->GetColumn (1)));
    EXPECT_EQ (1, p.table->GetCurrentRow());

    // With multiple selection a row added in one column keeps the others.
    p.table->SetMultipleSelection (true);
    // Cleared after the switch to multiple selection, so that only the next call can fill the log.
    recorder->log.clear();
    // This goes to the column directly and not through the table, and the first column must still
    // follow.
    p.table->GetColumn (1)->SelectRange (2, -1, false);
    EXPECT_EQ (std::vector<std::string> ({ "NID_SELECTION_CHANGE" }), recorder->log);
    EXPECT_EQ ("1,2", Selected (*p.table->GetColumn (0)));
}

TEST (MultiColumnListBox, HoverLightsTheWholeRow)
{
    TablePage p;
    p.Rows ({ { "a", "1" }, { "b", "2" }, { "c", "3" } });
    // Reads the look a row control shows at the moment: 1 under the mouse and 0 otherwise.
    auto look = [&p] (std::uint32_t column, std::int32_t row) {
        return p.table->GetColumn (column)->GetRowControl (row)->GetActiveLookIndex();
    };
    for (int column : { 0, 1 })
    {
        SCOPED_TRACE (column);
        // The middle of row 2: 10 + 16 + 32 + 8 = 66.
        p.page.Move (10 + column * 80 + 40, 10 + 16 + 2 * 16 + 8);
        EXPECT_EQ (1, look (0, 2));
        EXPECT_EQ (1, look (1, 2));
        EXPECT_EQ (0, look (0, 1));
        EXPECT_EQ (0, look (1, 1));
        // The table ends at x 250 and y 160, so this point is outside and the light must go out in
        // both columns.
        p.page.Move (290, 190);
        EXPECT_EQ (0, look (0, 2));
        EXPECT_EQ (0, look (1, 2));
    }
}

TEST (MultiColumnListBox, RowOperationsRefuseBadArguments)
{
    TablePage p;
    p.Rows ({ { "a", "1" } });
    const std::vector<StringT> shortRow { StringT ("x") };
    const std::vector<StringT> fullRow { StringT ("x"), StringT ("y") };
    struct Case
    {
        const char* name;
        std::function<KZRESULT()> call;
    };
    // With one row and two columns, row 0 is the only one that exists, but inserting is allowed at
    // 0 and at 1. SetItemText takes the column first and then the row.
    const Case cases[] = {
        { "insert with too few texts", [&] { return p.table->InsertRowTexts (0, shortRow); } },
        { "insert past the end", [&] { return p.table->InsertRowTexts (2, fullRow); } },
        { "set texts with too few", [&] { return p.table->SetRowTexts (0, shortRow); } },
        { "set texts past the end", [&] { return p.table->SetRowTexts (1, fullRow); } },
        { "set text past the end", [&] { return p.table->SetItemText (0, 1, StringT ("x")); } },
        { "set text in no column", [&] { return p.table->SetItemText (2, 0, StringT ("x")); } },
        { "remove past the end", [&] { return p.table->RemoveRow (1); } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (KZ_E_INVALIDARG, c.call());
        // All cases share one table, so a refused call that changed a text would show here under
        // its own name.
        EXPECT_EQ ("a", p.Column (0));
        EXPECT_EQ ("1", p.Column (1));
    }
    // Inserting at the row count is the last valid place, and the new row's index comes back.
    // RemoveRow returns the number of rows left instead.
    EXPECT_EQ (1, p.table->InsertRowTexts (1, fullRow));
    EXPECT_EQ (StringT ("y"), p.table->GetItemText (1, 1));
    EXPECT_EQ (1, p.table->RemoveRow (0));
    EXPECT_EQ ("x", p.Column (0));
}

TEST (MultiColumnListBox, ThreeColumnsWithTwoHeadersIsReportedAndBothHeadersSort)
{
    TablePage p (3, 2);
    // The mismatch is reported when the page is created, but the table is still built with all
    // three columns.
    EXPECT_NE (std::string::npos, p.page.createOutput.find ("MultiColumnListBox.cpp"));
    ASSERT_EQ (3u, p.table->GetColumnCount());
    p.Rows ({ { "b", "1", "x" }, { "a", "2", "y" } });
    p.ClickHeader (0);
    EXPECT_EQ ("a,b", p.Column (0));
    // The third column has no header of its own and must still move with the rows.
    EXPECT_EQ ("y,x", p.Column (2));
    p.ClickHeader (1);
    EXPECT_EQ ("1,2", p.Column (1));
    EXPECT_EQ ("b,a", p.Column (0));
}

TEST (MultiColumnListBox, AMissingHandlerEntryIsReportedAndPutBack)
{
    TablePage p;
    p.Rows ({ { "b", "1" }, { "a", "2" }, { "c", "3" } });
    LListBox& second = *p.table->GetColumn (1);
    // The second column's selection entry is gone.
    p.table->UnregisterNotification (RCPtr<LNotificationDistributor> (&second), "NID_SELECTION_CHANGE");

    // A selection copied into that column cannot suspend its entry.
    RCPtr<ListRecorder> recorder (new ListRecorder (p.table.Get(), { "NID_SELECTION_CHANGE" }));
    std::string report = CapturedStderrOf ([&] { p.ClickRow (0, 0); });
    EXPECT_NE (std::string::npos, report.find ("MultiColumnListBox.cpp"));
    // The failed suspension is reported but does not stop the copy, and the outside still hears
    // one notification.
    EXPECT_EQ ("0", Selected (second));
    EXPECT_EQ (std::vector<std::string> ({ "NID_SELECTION_CHANGE" }), recorder->log);

    // The sort cannot take it out either; it sorts and puts every entry back.
    p.table->UnregisterNotification (RCPtr<LNotificationDistributor> (&second), "NID_SELECTION_CHANGE");
    report = CapturedStderrOf ([&] { EXPECT_EQ (KZ_OK, p.table->SortByColumn (0)); });
    EXPECT_NE (std::string::npos, report.find ("MultiColumnListBox.cpp"));
    EXPECT_EQ ("a,b,c", p.Column (0));
    // The selection was on "b" in row 0, and after the sort "b" stands in row 1.
    EXPECT_EQ ("1", Selected (second));

    recorder->log.clear();
    // A click in the second column reaches the first only through the entry that was taken out, so
    // this shows that the sort registered it again.
    p.ClickRow (1, 2);
    EXPECT_EQ (std::vector<std::string> ({ "NID_SELECTION_CHANGE" }), recorder->log);
    EXPECT_EQ ("2", Selected (*p.table->GetColumn (0)));
}

TEST (MultiColumnListBox, AColumnTakesAPermutationOfItsDataOnly)
{
    TablePage p;
    p.Rows ({ { "a", "1" }, { "b", "2" }, { "c", "3" } });
    LListBox& first = *p.table->GetColumn (0);
    first.SetItemAlternate (0, true);
    struct Case
    {
        const char* name;
        std::vector<std::uint32_t> from;
    };
    // The list has three items. The last two cases have the right length, so the values have to be
    // checked as well, and the whole call must be refused before a text moves.
    const Case bad[] = {
        { "too short", { 0, 1 } },
        { "an item twice", { 0, 0, 1 } },
        { "past the end", { 0, 1, 3 } },
    };
    for (const Case& c : bad)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (KZ_E_INVALIDARG, first.PermuteItemData (c.from));
        EXPECT_EQ ("a,b,c", ItemTexts (first));
    }
    // Each entry names the old index of the item that goes to that place, so { 2, 0, 1 } turns
    // a,b,c into c,a,b. Read the other way round it would give b,c,a.
    EXPECT_EQ (KZ_OK, first.PermuteItemData ({ 2, 0, 1 }));
    EXPECT_EQ ("c,a,b", ItemTexts (first));
    // The rows show the moved texts; the mark stays with the position.
    EXPECT_EQ (StringT ("c"), first.GetRowControl (0)->GetText());
    // Only the data moves, so a caller that wants the mark to stay with its row has to move it as
    // well.
    EXPECT_TRUE (first.GetItemAlternate (0));
    // The call works on one column alone, and the rest of the table is out of step until the same
    // order is applied there.
    EXPECT_EQ ("1,2,3", p.Column (1));
}

} // namespace multi_column_list_box_test
