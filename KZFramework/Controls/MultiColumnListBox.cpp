/*
 * Shows a table as list boxes side by side and makes them act as one list. Initialize collects the
 * columns and headers by name and binds their notifications to handlers in tableHandler, where
 * OnNotification sends them once the control is created. The first column speaks for the table:
 * row count, current row, vertical offset and content height are read from it. Handlers carry
 * selection, hover and scrolling from one column to the others; for selection and scrolling the
 * changed column's entry is taken out meanwhile, so that the handler is not started again.
 */
#include "Controls/MultiColumnListBox.h"

#include "ObjectBase/Exception.h"
#include "Utilities/Storage/ValueBoxes.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>

namespace KZ
{

namespace
{
// A child's name: the prefix and the number.
StringT Numbered (const char* prefix, std::uint32_t n)
{
    return StringT ((prefix + std::to_string (n)).c_str());
}

// Wraps a text as an object, so that the text calls can go through the data calls and share their
// checks.
RCPtr<LTaggableObject> TextItem (const StringT& text)
{
    return RCPtr<LTaggableObject> (new LWrapperStringable<StringT, &StringToString, LTaggableObject> (text));
}
} // namespace

LMultiColumnListBox::LMultiColumnListBox (const RCPtr<LControl>& parent, const StringT& name) : LPanel (parent, name)
{
}

LMultiColumnListBox::~LMultiColumnListBox()
{
    ascending.clear();
    headers.clear();
    columns.clear();
    // The handler table was made with a pointer to this object, so it goes while the object is
    // still whole.
    tableHandler = nullptr;
}

RCPtr<LListBox> LMultiColumnListBox::GetColumn (std::uint32_t column) const
{
    return column < columns.size() ? columns[column] : RCPtr<LListBox>();
}

bool LMultiColumnListBox::IsSortAscending (std::uint32_t column) const
{
    return column < ascending.size() && ascending[column];
}

std::int32_t LMultiColumnListBox::ColumnOf (const LNotificationDistributor* sender) const
{
    // Compared as distributors, since the base part of a list box need not have the address of the
    // list box itself.
    for (std::size_t i = columns.size(); i-- > 0;)
        if (static_cast<const LNotificationDistributor*> (columns[i].Get()) == sender)
            return static_cast<std::int32_t> (i);
    return -1;
}

template <class Change>
void LMultiColumnListBox::WithEntrySuspended (const RCPtr<LListBox>& column, const char* id, Change change)
{
    // Makes the change while the column's entry for id is out of the handler table, so the
    // notification it raises does not run the handler again. change is called once, whether or not
    // the entry could be taken out.
    std::unique_ptr<NotificationHandlerSuspender<LMultiColumnListBox>> suspension;
    try
    {
        suspension.reset (new NotificationHandlerSuspender<LMultiColumnListBox> (
            tableHandler, RCPtr<LNotificationDistributor> (column.Get()), id));
    }
    catch (const std::exception& e)
    {
        // Without the entry nothing can echo back: the change is still made.
        std::fprintf (stderr, "%s\n", e.what());
        KZ_ASSERT (false);
    }
    change();
    if (suspension != nullptr)
    {
        try
        {
            suspension->Restore();
        }
        catch (const std::exception& e)
        {
            std::fprintf (stderr, "%s\n", e.what());
            KZ_ASSERT (false);
        }
    }
}

//==============================================================================
// Rows

bool LMultiColumnListBox::InRange (std::uint32_t column, std::uint32_t row)
{
    // The column test comes first: without columns it ends the check before GetRowCount would
    // report.
    return column < columns.size() && row < GetRowCount();
}

std::uint32_t LMultiColumnListBox::GetRowCount()
{
    if (columns.empty())
    {
        KZ_ASSERT (false);
        return 0;
    }
    // Right for the table only while all columns have the same number of items, which is why rows
    // are inserted and removed in every column.
    return static_cast<std::uint32_t> (columns.front()->GetItemCount());
}

std::int32_t LMultiColumnListBox::GetCurrentRow()
{
    if (columns.empty())
        return -1;
    const std::int32_t current = columns.front()->GetFocusIndex();
    if (current < 0 || current >= columns.front()->GetItemCount())
        return -1;
    return current;
}

bool LMultiColumnListBox::IsMultipleSelection()
{
    return ! columns.empty() && columns.front()->IsMultiSelect();
}

void LMultiColumnListBox::SetMultipleSelection (bool on, std::int32_t mode)
{
    for (std::size_t i = columns.size(); i-- > 0;)
        columns[i]->SetMultiSelect (on, mode);
}

RCPtr<LTaggableObject> LMultiColumnListBox::GetItemData (std::uint32_t column, std::uint32_t row)
{
    if (! InRange (column, row))
    {
        KZ_ASSERT (false);
        return RCPtr<LTaggableObject>();
    }
    return columns[column]->GetItem (static_cast<std::int32_t> (row));
}

KZRESULT LMultiColumnListBox::SetItemData (std::uint32_t column, std::uint32_t row, const RCPtr<LTaggableObject>& data)
{
    if (! InRange (column, row))
    {
        KZ_ASSERT (false);
        return KZ_E_INVALIDARG;
    }
    return columns[column]->SetItemData (static_cast<std::int32_t> (row), data);
}

KZRESULT LMultiColumnListBox::SetRowData (std::uint32_t row, const std::vector<RCPtr<LTaggableObject>>& data)
{
    if (columns.empty() || row >= GetRowCount() || data.size() != columns.size())
    {
        KZ_ASSERT (false);
        return KZ_E_INVALIDARG;
    }
    // The sizes are checked before the first write, but a later failure ends the loop: if column 1
    // of 3 fails, column 0 has its new data and column 2 its old.
    for (std::uint32_t c = 0; c < columns.size(); ++c)
    {
        const KZRESULT result = SetItemData (c, row, data[c]);
        if (result < 0)
            return result;
    }
    return KZ_OK;
}

StringT LMultiColumnListBox::GetItemText (std::uint32_t column, std::uint32_t row)
{
    if (! InRange (column, row))
    {
        KZ_ASSERT (false);
        return StringT();
    }
    return columns[column]->GetItemText (static_cast<std::int32_t> (row));
}

KZRESULT LMultiColumnListBox::SetItemText (std::uint32_t column, std::uint32_t row, const StringT& text)
{
    return SetItemData (column, row, TextItem (text));
}

KZRESULT LMultiColumnListBox::SetRowTexts (std::uint32_t row, const std::vector<StringT>& texts)
{
    std::vector<RCPtr<LTaggableObject>> data;
    for (const StringT& text : texts)
        data.push_back (TextItem (text));
    return SetRowData (row, data);
}

KZRESULT LMultiColumnListBox::InsertRow (std::uint32_t index, const std::vector<RCPtr<LTaggableObject>>& data)
{
    if (columns.empty() || index > GetRowCount() || data.size() != columns.size())
    {
        KZ_ASSERT (false);
        return KZ_E_INVALIDARG;
    }
    // Holds the table while the columns change, as their notifications may reach code that lets go
    // of it.
    RCPtr<LControl> keep (this);
    KZRESULT result = KZ_OK;
    // The first column comes last, so the row count and content height read from it change only
    // after the others have the row. A failure stops the loop, and columns already done keep their
    // row; the extent is set anew either way.
    for (std::size_t c = columns.size(); c-- > 0;)
    {
        result = columns[c]->InsertItem (static_cast<std::int32_t> (index), data[c]);
        if (result < 0)
        {
            KZ_ASSERT (false);
            break;
        }
    }
    UpdateClientExtent();
    return result;
}

KZRESULT LMultiColumnListBox::InsertRowTexts (std::uint32_t index, const std::vector<StringT>& texts)
{
    std::vector<RCPtr<LTaggableObject>> data;
    for (const StringT& text : texts)
        data.push_back (TextItem (text));
    return InsertRow (index, data);
}

KZRESULT LMultiColumnListBox::RemoveRow (std::uint32_t row)
{
    if (columns.empty() || row >= GetRowCount())
    {
        KZ_ASSERT (false);
        return KZ_E_INVALIDARG;
    }
    RCPtr<LControl> keep (this);
    KZRESULT result = KZ_OK;
    for (std::size_t c = columns.size(); c-- > 0;)
    {
        result = columns[c]->RemoveItem (static_cast<std::int32_t> (row));
        if (result < 0)
        {
            KZ_ASSERT (false);
            break;
        }
    }
    UpdateClientExtent();
    return result;
}

bool LMultiColumnListBox::RemoveAllRows()
{
    RCPtr<LControl> keep (this);
    for (std::size_t c = columns.size(); c-- > 0;)
        if (columns[c]->RemoveAllItems() < 0)
        {
            KZ_ASSERT (false);
            return false;
        }
    UpdateClientExtent();
    return true;
}

KZRESULT LMultiColumnListBox::SetRowCount (std::uint32_t count)
{
    RCPtr<LControl> keep (this);
    KZRESULT result = KZ_OK;
    for (std::size_t c = columns.size(); c-- > 0;)
    {
        result = columns[c]->SetItemCount (static_cast<std::int32_t> (count));
        if (result < 0)
        {
            KZ_ASSERT (false);
            break;
        }
    }
    UpdateClientExtent();
    return result;
}

KZRESULT LMultiColumnListBox::SelectRows (std::int32_t first, std::int32_t last, bool exclusive)
{
    KZRESULT result = KZ_OK;
    for (std::size_t c = columns.size(); c-- > 0;)
    {
        // A last of -1 is how the calls in this code ask for the single row first.
        result = columns[c]->SelectRange (first, last, exclusive);
        if (result < 0)
            break;
    }
    return result;
}

KZRESULT LMultiColumnListBox::DeselectRow (std::uint32_t row)
{
    KZRESULT result = KZ_S_FALSE;
    // Each pass overwrites the result, so the answer is that of the first column, or KZ_S_FALSE
    // without columns.
    for (std::size_t c = columns.size(); c-- > 0;)
        result = columns[c]->DeselectItem (static_cast<std::int32_t> (row));
    return result;
}

void LMultiColumnListBox::ClearSelection()
{
    for (std::size_t c = columns.size(); c-- > 0;)
        columns[c]->ClearSelection();
}

bool LMultiColumnListBox::IsRowSelected (std::uint32_t row)
{
    // The first column stands for the row, as the handlers keep the others in step. The selection
    // is a number, and 0.5 or more counts as selected.
    return ! columns.empty() && row < GetRowCount()
           && columns.front()->GetItemSelection (static_cast<std::int32_t> (row)) >= 0.5;
}

bool LMultiColumnListBox::GetRowMarked (std::uint32_t row)
{
    if (columns.empty())
    {
        KZ_ASSERT (false);
        return false;
    }
    // A mark is the alternate state of the row's items; a row past the end is unmarked, without a
    // report.
    return row < GetRowCount() && columns.front()->GetItemAlternate (static_cast<std::int32_t> (row));
}

void LMultiColumnListBox::SetRowMarked (std::uint32_t row, bool marked)
{
    for (std::size_t c = columns.size(); c-- > 0;)
        columns[c]->SetItemAlternate (static_cast<std::int32_t> (row), marked);
}

KZRESULT LMultiColumnListBox::SetAllRowsMarked (bool marked)
{
    for (std::size_t c = columns.size(); c-- > 0;)
    {
        const KZRESULT result = columns[c]->SetAllItemsAlternate (marked);
        if (result < 0)
            return result;
    }
    return KZ_OK;
}

//==============================================================================
// Sorting

KZRESULT LMultiColumnListBox::SortByColumn (std::uint32_t column)
{
    // Sorts a list of texts and row numbers, then applies the resulting order to each column, so
    // that a row stays together. The marks and the selection are noted first and set again at the
    // new places.
    if (column >= columns.size())
    {
        KZ_ASSERT (false);
        return KZ_E_INVALIDARG;
    }
    RCPtr<LControl> keep (this);
    const std::uint32_t n = GetRowCount();
    struct Record
    {
        StringT text;
        std::uint32_t row;
    };
    std::vector<Record> records;
    records.reserve (n);
    std::vector<bool> marked (n);
    std::vector<bool> selected (n);
    const RCPtr<LListBox>& key = columns[column];
    for (std::uint32_t j = 0; j < n; ++j)
    {
        // Texts, marks and selection are all read before anything changes, since the steps below
        // clear or move them.
        records.push_back ({ key->GetItemText (static_cast<std::int32_t> (j)), j });
        marked[j] = GetRowMarked (j);
        selected[j] = key->GetItemSelection (static_cast<std::int32_t> (j)) >= 0.5;
    }

    // The columns' own selection changes during the move are not copies to
    // make: their entries are out of the map until the end. An entry that
    // cannot be taken out is reported and the sort goes on.
    for (std::size_t c = columns.size(); c-- > 0;)
        if (tableHandler == nullptr
            || tableHandler->UnregisterHandler (RCPtr<LNotificationDistributor> (columns[c].Get()),
                                                "NID_SELECTION_CHANGE")
                   < 0)
            KZ_ASSERT (false);

    // With the entries still in place, each cleared column would be copied to the others and
    // announced as a change of the table's selection.
    ClearSelection();
    const bool up = ascending[column];
    std::sort (records.begin(), records.end(), [up] (const Record& a, const Record& b) {
        const int order = StringT::CompareText (a.text.GetCString(), b.text.GetCString(), false);
        // Equal texts answer false both ways, as std::sort demands; an "or equal" here would break
        // its rules. The order of rows with equal text is not fixed.
        return up ? order < 0 : order > 0;
    });
    // The flag holds the direction of the column's next sort. It starts as true, so a first sort
    // goes up and a second one down; each column has its own.
    ascending[column] = ! up;

    // Only data references move; the other state of an item stays with its
    // position, so the marks and the selection are carried over below.
    std::vector<std::uint32_t> from (n);
    // from[k] is the old row whose data goes to place k. For "b", "a", "c" sorted upwards the
    // records end as rows 1, 0, 2, so place 0 takes the data of row 1.
    for (std::uint32_t k = 0; k < n; ++k)
        from[k] = records[k].row;
    for (std::size_t c = columns.size(); c-- > 0;)
        if (columns[c]->PermuteItemData (from) < 0)
            KZ_ASSERT (false);
    for (std::uint32_t k = n; k-- > 0;)
    {
        const std::uint32_t former = records[k].row;
        if (GetRowMarked (k) != marked[former])
            SetRowMarked (k, marked[former]);
        // A row selected at 1 that is now at 0 has records[0].row equal to 1, so selected[1] is
        // looked up and place 0 selected. Not exclusive, or each selected row would drop the one
        // before it.
        if (selected[former])
            SelectRows (static_cast<std::int32_t> (k), -1, false);
    }

    // Every column gets its entry back, also one that was missing.
    for (std::size_t c = columns.size(); c-- > 0;)
        if (tableHandler == nullptr
            || tableHandler->AddHandler (&LMultiColumnListBox::OnColumnSelectionChanged,
                                         RCPtr<LNotificationDistributor> (columns[c].Get()), "NID_SELECTION_CHANGE")
                   < 0)
            KZ_ASSERT (false);
    return KZ_OK;
}

//==============================================================================
// Keeping the columns in step

NotificationHandlerResultCode LMultiColumnListBox::OnColumnSelectionChanged (
    const RCPtr<LNotificationDistributor>& sender, const ConstRCPtr<LNotification>&)
{
    RCPtr<LControl> keep (this);
    LListBox* source = dynamic_cast<LListBox*> (sender.Get());
    if (source == nullptr)
    {
        KZ_ASSERT (false);
        return 1;
    }
    const std::int32_t s = ColumnOf (sender.Get());
    if (s < 0)
        KZ_ASSERT (false);
    else
    {
        const bool multi = columns.front()->IsMultiSelect();
        // The whole selection of the sender is compared, not just the row that changed, and only
        // differing rows are written. If a single selection goes from row 2 to row 0, the others
        // get row 2 deselected, row 1 skipped and row 0 selected.
        for (std::int32_t r = static_cast<std::int32_t> (GetRowCount()); r-- > 0;)
        {
            // A row the sender does not have counts as not selected.
            const bool wanted = r < source->GetItemCount() && source->GetItemSelection (r) >= 0.5;
            for (std::size_t j = columns.size(); j-- > 0;)
            {
                const RCPtr<LListBox>& other = columns[j];
                if (static_cast<std::int32_t> (j) == s || r >= other->GetItemCount()
                    || (other->GetItemSelection (r) >= 0.5) == wanted)
                    continue;
                // Exclusive only in single selection, where a new row replaces the old one; in
                // multiple selection it joins the others.
                WithEntrySuspended (other, "NID_SELECTION_CHANGE", [&] {
                    if (wanted)
                        other->SelectRange (r, -1, ! multi);
                    else
                        other->DeselectItem (r);
                });
            }
        }
    }
    // Sent after the columns have been matched, so a listener that reads the table sees the new
    // selection and not a half-copied one.
    Distribute (LNotification::Create ("NID_SELECTION_CHANGE", nullptr));
    return 1;
}

NotificationHandlerResultCode LMultiColumnListBox::OnColumnItemHoverChanged (
    const RCPtr<LNotificationDistributor>& sender, const ConstRCPtr<LNotification>& notification)
{
    if (columns.empty())
        return 1;
    const std::int32_t s = ColumnOf (sender.Get());
    if (s < 0)
    {
        KZ_ASSERT (false);
        return 1;
    }
    const LItemConditionsParam* param
        = notification != nullptr ? dynamic_cast<const LItemConditionsParam*> (notification->GetPayload().Get())
                                  : nullptr;
    if (param == nullptr)
    {
        KZ_ASSERT (false);
        return 1;
    }
    RCPtr<LControl> keep (this);
    // The end of a hover passes the test below whatever mouseOver says, so the row loses its hot
    // state in the other columns too.
    const bool hover = (param->newConditions & LConditionsParam::kHover) != 0;
    // A hover set by code (as this very step does) is not spread again.
    if (hover && ! param->mouseOver)
        return 1;
    for (std::size_t j = columns.size(); j-- > 0;)
        if (static_cast<std::int32_t> (j) != s)
            columns[j]->SetRowHot (param->itemIndex, hover);
    return 1;
}

NotificationHandlerResultCode LMultiColumnListBox::OnColumnItemActivated (const RCPtr<LNotificationDistributor>&,
                                                                          const ConstRCPtr<LNotification>&)
{
    // Sent on as the table's own notification, so a listener binds to the table and not to each
    // column.
    Distribute (LNotification::Create ("NID_ITEM_ACTIVATED", nullptr));
    return 1;
}

NotificationHandlerResultCode LMultiColumnListBox::OnColumnItemDoubleClicked (const RCPtr<LNotificationDistributor>&,
                                                                              const ConstRCPtr<LNotification>&)
{
    Distribute (LNotification::Create ("NID_ITEM_DOUBLE_CLICKED", nullptr));
    return 1;
}

NotificationHandlerResultCode LMultiColumnListBox::OnFirstColumnScrolled (const RCPtr<LNotificationDistributor>&,
                                                                          const ConstRCPtr<LNotification>&)
{
    // Only the vertical offset comes from the column; the horizontal one is the table's own.
    // SetScrollOffset leads on to OnScrollOffsetChanged, which moves the other columns.
    if (! columns.empty())
        SetScrollOffset (PointT<double> (mScrollOffset.x, columns.front()->GetScrollOffset().y));
    return 1;
}

NotificationHandlerResultCode LMultiColumnListBox::OnFirstColumnExtentChanged (const RCPtr<LNotificationDistributor>&,
                                                                               const ConstRCPtr<LNotification>&)
{
    // The scroll step is taken from the row height, so it follows a height that changed with the
    // content.
    if (! columns.empty())
        SetStepMode (1, 1, columns.front()->GetRowHeight());
    SyncScrollBars();
    UpdateClientExtent();
    return 1;
}

NotificationHandlerResultCode LMultiColumnListBox::OnHeaderClicked (const RCPtr<LNotificationDistributor>& sender,
                                                                    const ConstRCPtr<LNotification>&)
{
    for (std::size_t i = headers.size(); i-- > 0;)
        if (static_cast<LNotificationDistributor*> (headers[i].Get()) == sender.Get())
        {
            if (i < columns.size())
                SortByColumn (static_cast<std::uint32_t> (i));
            break;
        }
    return 1;
}

void LMultiColumnListBox::OnScrollOffsetChanged (const PointT<double>& oldOffset, const PointT<double>& newOffset)
{
    RCPtr<LControl> keep (this);
    auto scrollColumns = [&] {
        for (const RCPtr<LListBox>& column : columns)
            column->SetScrollOffset (PointT<double> (column->GetScrollOffset().x, newOffset.y));
    };
    // Only the first column has a scroll entry, so only that one is suspended; otherwise moving it
    // would call OnFirstColumnScrolled and set the offset once more.
    if (columns.empty() || tableHandler == nullptr)
        scrollColumns();
    else
        WithEntrySuspended (columns.front(), "NID_SCROLL_OFFSET_CHANGE", scrollColumns);
    LPanel::OnScrollOffsetChanged (oldOffset, newOffset);
}

void LMultiColumnListBox::OnChildRectangleChanged (LControl* child)
{
    // The right edge of the last column sets the table's width, so other children do not matter
    // here. Numbers in names start at 1: with three columns the last is "listboxNoScroll3".
    if (child != nullptr && ! columns.empty()
        && child->GetName().Equals (Numbered ("listboxNoScroll", static_cast<std::uint32_t> (columns.size())).GetCString()))
        UpdateClientExtent();
}

RectT<double> LMultiColumnListBox::GetLayoutArea()
{
    if (columns.empty())
        return RectT<double> (0.0, 0.0, 0.0, 0.0);
    const LListBox& first = *columns.front();
    // A panel narrower than its scroll bar would give a negative width; with a bar of 16, a width
    // of 300 gives 284 and one of 10 gives 0.
    const double width = std::max (0.0, GetClientRect().width - GetBarThickness().width);
    return RectT<double> (first.GetRect().x, first.GetRect().y, width, first.GetClientRect().height);
}

void LMultiColumnListBox::UpdateClientExtent()
{
    if (columns.empty())
        return;
    // As wide as the right edge of the last column, as high as the first column's content: a last
    // column at 200 with a width of 80 gives 280.
    const LListBox& last = *columns.back();
    SetClientExtent (last.GetRect().x + last.GetRect().width, columns.front()->GetContentExtent().height);
}

//==============================================================================
// Creation

void LMultiColumnListBox::DockVertically (LControl& control)
{
    // Position and size of the vertical axis are read and written together, so the values that do
    // not change are passed back as they came.
    PositionSpec position;
    SizeSpec size;
    if (control.GetPosition (1, position, size) < 0)
    {
        KZ_ASSERT (false);
        return;
    }
    position.docked = true;
    control.SetPosition (1, position, size);
}

void LMultiColumnListBox::BindColumn (const RCPtr<LListBox>& column, bool first)
{
    const RCPtr<LNotificationDistributor> source (column.Get());
    KZ_ASSERT (tableHandler->AddHandler (&LMultiColumnListBox::OnColumnItemHoverChanged, source,
                                         "NID_ITEM_HOVER_CONDITION_CHANGE")
               >= 0);
    KZ_ASSERT (tableHandler->AddHandler (&LMultiColumnListBox::OnColumnSelectionChanged, source, "NID_SELECTION_CHANGE")
               >= 0);
    KZ_ASSERT (tableHandler->AddHandler (&LMultiColumnListBox::OnColumnItemActivated, source, "NID_ITEM_ACTIVATED")
               >= 0);
    KZ_ASSERT (tableHandler->AddHandler (&LMultiColumnListBox::OnColumnItemDoubleClicked, source,
                                         "NID_ITEM_DOUBLE_CLICKED")
               >= 0);
    // Only the first column leads the scrolling and gives the content height, so the others get no
    // entry for these two.
    if (first)
    {
        KZ_ASSERT (
            tableHandler->AddHandler (&LMultiColumnListBox::OnFirstColumnScrolled, source, "NID_SCROLL_OFFSET_CHANGE")
            >= 0);
        KZ_ASSERT (tableHandler->AddHandler (&LMultiColumnListBox::OnFirstColumnExtentChanged, source,
                                             "NID_CLIENT_EXTENT_CHANGE")
                   >= 0);
    }
}

KZRESULT LMultiColumnListBox::Initialize()
{
    const KZRESULT panelResult = LPanel::Initialize();
    try
    {
        if (tableHandler == nullptr)
            tableHandler = new TableHandler (this);
    }
    catch (const std::exception&)
    {
        KZ_ASSERT (false);
    }
    // Counts from 1 and stops at the first number that is missing or no list box: with 1, 2 and 4
    // the table has two columns. Child 1 becomes columns[0] and the leading column.
    for (std::uint32_t i = 1;; ++i)
    {
        RCPtr<LListBox> column (dynamic_cast<LListBox*> (FindChild (Numbered ("listboxNoScroll", i)).Get()));
        if (column == nullptr)
            break;
        columns.push_back (column);
        if (tableHandler != nullptr)
            BindColumn (column, i == 1);
        DockVertically (*column);
    }
    for (std::uint32_t i = 1;; ++i)
    {
        RCPtr<LButton> header (dynamic_cast<LButton*> (FindChild (Numbered ("buttonColumnHeader", i)).Get()));
        if (header == nullptr)
            break;
        headers.push_back (header);
        if (tableHandler != nullptr)
            KZ_ASSERT (tableHandler->AddHandler (&LMultiColumnListBox::OnHeaderClicked,
                                                 RCPtr<LNotificationDistributor> (header.Get()), "NID_LEFT_CLICK")
                       >= 0);
        DockVertically (*header);
    }
    const bool headersMatch = headers.empty() || headers.size() == columns.size();
    KZ_ASSERT (headersMatch);
    KZ_ASSERT (! columns.empty());
    ascending.assign (columns.size(), true);
    SetAutoClientExtent (0, 0, 0);
    SetStepMode (1, 1, columns.empty() ? 0 : columns.front()->GetRowHeight());
    // A failed panel is a failed table; a header row that does not match the
    // columns is reported and still works.
    if (panelResult < 0)
        return panelResult;
    if (tableHandler == nullptr)
        return KZ_E_FAIL;
    return headers.empty() ? panelResult : (headersMatch ? KZ_S_FALSE : KZ_OK);
}

void LMultiColumnListBox::AdjustColumnSizes()
{
    for (std::size_t c = columns.size(); c-- > 0;)
    {
        LListBox& column = *columns[c];
        const RCPtr<LControlDescriptor>& descriptor = column.GetDescriptor();
        if (descriptor == nullptr || descriptor->Layout == nullptr)
            continue;
        // Only limits that are zero in the skin are replaced; GetMinMaxSize fills in the others,
        // so they are written back unchanged. With YMinSizeAbs 0 and YMaxSizeAbs 400 the column
        // gets one row as its least height and keeps its greatest.
        const LLayoutDescriptor& skin = *descriptor->Layout;
        LimitSpec minimum;
        LimitSpec maximum;
        if (skin.XMaxSizeAbs == 0.0 && column.GetMinMaxSize (0, minimum, maximum) >= 0)
        {
            maximum.rel = 0.0f;
            maximum.abs = 0.0;
            column.SetSize (0, minimum, maximum);
        }
        if ((skin.YMinSizeAbs == 0.0 || skin.YMaxSizeAbs == 0.0) && column.GetMinMaxSize (1, minimum, maximum) >= 0)
        {
            if (skin.YMinSizeAbs == 0.0)
            {
                minimum.rel = 0.0f;
                minimum.abs = column.GetRowHeight();
            }
            if (skin.YMaxSizeAbs == 0.0)
            {
                maximum.rel = 0.0f;
                maximum.abs = 0.0;
            }
            column.SetSize (1, minimum, maximum);
        }
    }
}

KZRESULT LMultiColumnListBox::PostInitialize()
{
    LPanel::PostInitialize();
    // Only the first column takes the keyboard focus.
    for (std::size_t c = columns.size(); c-- > 1;)
        columns[c]->SetNotFocusable (true);
    if (! columns.empty())
        SetStepMode (1, 1, columns.front()->GetRowHeight());
    SyncScrollBars();
    // Before the extent, which is computed from the last column's rectangle.
    AdjustColumnSizes();
    UpdateClientExtent();
    return KZ_OK;
}

NotificationHandlerResultCode LMultiColumnListBox::OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                                   const ConstRCPtr<LNotification>& notification)
{
    // Before creation is finished, notifications go to the panel only. A handler's answer of 1
    // ends the matter; 0 passes the notification on to the panel.
    if (mCreated && tableHandler != nullptr)
        if (const NotificationHandlerResultCode result = tableHandler->Dispatch (sender, notification))
            return result;
    return LPanel::OnNotification (sender, notification);
}

KZRESULT LMultiColumnListBox::UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name)
{
    // The panel's part follows whether or not the table had an entry, and its result is the
    // answer.
    if (tableHandler != nullptr)
        tableHandler->RemoveHandler (sender, name);
    return LPanel::UnregisterNotification (sender, name);
}

} // namespace KZ
