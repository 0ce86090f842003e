#pragma once

#include "Controls/Button.h"
#include "Controls/ListBox.h"
#include "Controls/Panel.h"

#include <vector>

namespace KZ
{

// A sortable table made of list boxes side by side: the children
// "listboxNoScroll1", "listboxNoScroll2", ... are its columns, the optional
// buttons "buttonColumnHeader1", ... their headers. The columns hold the same
// rows and behave as one list: a selection in one column is copied to the
// others, hovering an item lights the whole row, the columns scroll their
// rows together with the panel's vertical bar, and a header click sorts all
// rows by that column's texts, ascending first and then alternating, each
// column keeping its own direction. Announces "NID_SELECTION_CHANGE" (once
// per change a column reports), "NID_ITEM_ACTIVATED" and
// "NID_ITEM_DOUBLE_CLICKED", each without payload. Skin class
// "Framework.listbox2ColumnSortable". Message thread only.
class LMultiColumnListBox : public LPanel
{
public:
    typedef LNotificationHandler<LMultiColumnListBox> TableHandler;
    static constexpr const char* kClassName = "Framework.listbox2ColumnSortable";

    LMultiColumnListBox (const RCPtr<LControl>& parent, const StringT& name);
    ~LMultiColumnListBox() override;

    std::uint32_t GetColumnCount() const { return static_cast<std::uint32_t> (columns.size()); }
    std::uint32_t GetHeaderCount() const { return static_cast<std::uint32_t> (headers.size()); }
    RCPtr<LListBox> GetColumn (std::uint32_t column) const;
    // Whether the next sort by the column is ascending.
    bool IsSortAscending (std::uint32_t column) const;

    // Rows. Operations on every column go from the last column to the first;
    // bad indices are reported and change nothing.
    std::uint32_t GetRowCount();
    std::int32_t GetCurrentRow();
    bool IsMultipleSelection();
    void SetMultipleSelection (bool on, std::int32_t mode = 1);
    RCPtr<LTaggableObject> GetItemData (std::uint32_t column, std::uint32_t row);
    KZRESULT SetItemData (std::uint32_t column, std::uint32_t row, const RCPtr<LTaggableObject>& data);
    KZRESULT SetRowData (std::uint32_t row, const std::vector<RCPtr<LTaggableObject>>& data);
    StringT GetItemText (std::uint32_t column, std::uint32_t row);
    KZRESULT SetItemText (std::uint32_t column, std::uint32_t row, const StringT& text);
    KZRESULT SetRowTexts (std::uint32_t row, const std::vector<StringT>& texts);
    // One entry per column; the index, or KZ_E_INVALIDARG (nothing changed)
    // for an index past the end or a count other than the column count.
    KZRESULT InsertRow (std::uint32_t index, const std::vector<RCPtr<LTaggableObject>>& data);
    KZRESULT InsertRowTexts (std::uint32_t index, const std::vector<StringT>& texts);
    // The new row count.
    KZRESULT RemoveRow (std::uint32_t row);
    bool RemoveAllRows();
    KZRESULT SetRowCount (std::uint32_t count);
    KZRESULT SelectRows (std::int32_t first, std::int32_t last, bool exclusive);
    KZRESULT DeselectRow (std::uint32_t row);
    void ClearSelection();
    bool IsRowSelected (std::uint32_t row);
    bool GetRowMarked (std::uint32_t row);
    void SetRowMarked (std::uint32_t row, bool marked);
    KZRESULT SetAllRowsMarked (bool marked);
    // Sorts every row by the column's texts (case-insensitive) in the
    // column's present direction, then turns that direction round. Rows
    // keep their selection and mark; only item data moves. 0, or
    // KZ_E_INVALIDARG for a column past the end.
    KZRESULT SortByColumn (std::uint32_t column);
    void UpdateClientExtent();

    NotificationHandlerResultCode OnColumnSelectionChanged (const RCPtr<LNotificationDistributor>& sender,
                                                            const ConstRCPtr<LNotification>& notification);
    NotificationHandlerResultCode OnColumnItemHoverChanged (const RCPtr<LNotificationDistributor>& sender,
                                                            const ConstRCPtr<LNotification>& notification);
    NotificationHandlerResultCode OnColumnItemActivated (const RCPtr<LNotificationDistributor>& sender,
                                                         const ConstRCPtr<LNotification>& notification);
    NotificationHandlerResultCode OnColumnItemDoubleClicked (const RCPtr<LNotificationDistributor>& sender,
                                                             const ConstRCPtr<LNotification>& notification);
    NotificationHandlerResultCode OnFirstColumnScrolled (const RCPtr<LNotificationDistributor>& sender,
                                                         const ConstRCPtr<LNotification>& notification);
    NotificationHandlerResultCode OnFirstColumnExtentChanged (const RCPtr<LNotificationDistributor>& sender,
                                                              const ConstRCPtr<LNotification>& notification);
    NotificationHandlerResultCode OnHeaderClicked (const RCPtr<LNotificationDistributor>& sender,
                                                   const ConstRCPtr<LNotification>& notification);

    void OnScrollOffsetChanged (const PointT<double>& oldOffset, const PointT<double>& newOffset) override;
    void OnChildRectangleChanged (LControl* child) override;
    // Below the headers, as tall as the first column's rows.
    RectT<double> GetLayoutArea() override;
    KZRESULT Initialize() override;
    KZRESULT PostInitialize() override;
    NotificationHandlerResultCode OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                  const ConstRCPtr<LNotification>& notification) override;
    KZRESULT UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name) override;

protected:
    // Runs change with the map's entry {column, id} taken out, so that the
    // column's echo of the change does not come back here. An entry that
    // cannot be taken out or put back is reported; change runs all the same.
    template <class Change>
    void WithEntrySuspended (const RCPtr<LListBox>& column, const char* id, Change change);
    // The index of a column or header among its kind, from the last; -1.
    std::int32_t ColumnOf (const LNotificationDistributor* sender) const;
    bool InRange (std::uint32_t column, std::uint32_t row);
    void BindColumn (const RCPtr<LListBox>& column, bool first);
    void AdjustColumnSizes();
    static void DockVertically (LControl& control);

    RCPtr<TableHandler> tableHandler;
    std::vector<RCPtr<LListBox>> columns;
    std::vector<RCPtr<LButton>> headers;
    std::vector<bool> ascending;
};

} // namespace KZ
