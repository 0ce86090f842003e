#pragma once

#include "ObjectBase/TaggableObject.h"
#include "Utilities/Storage/KZArray.h"
#include "Utilities/Storage/Pair.h"
#include "Utilities/Storage/RCPtrArray.h"
#include "Utilities/Storage/StringT.h"

namespace KZ
{

class LMenuItemDescriptor;
class LMenuItemUpdater;

// The part of an item that a menu's owner may query and change.
struct MenuItemState
{
    bool enabled = false;
    bool checked = false;
    StringT text;
};

typedef Array<Pair<StringT, StringT>> MenuPathList;

//==============================================================================
// A menu as data: an ordered list of items, each an LMenuItemDescriptor whose
// own items form its submenu. An item holds its parent through a counted link
// that the parent counts as contained, so a tree goes with its last outside
// reference. Message thread only.
class LMenuDescriptor : public virtual LTaggableObject
{
public:
    LMenuDescriptor() = default;
    ~LMenuDescriptor() override;

    static RCPtr<LMenuDescriptor> Create();

    std::uint32_t GetItemCount() const { return mItems.GetCount(); }
    // An index at or past the count is reported and answers an empty holder.
    const RCPtr<LMenuItemDescriptor>& GetItem (std::uint32_t index);

    // The index, or the insertion's (reported) failure.
    int InsertItemDescriptor (std::uint32_t index, const RCPtr<LMenuItemDescriptor>& item);
    int InsertItem (std::uint32_t index, const StringT& text, const StringT& command, bool enabled, bool checked);
    int AppendItem (const StringT& text, const StringT& command, bool enabled, bool checked);
    int InsertSeparator (std::uint32_t index);
    // The number of items left; KZ_E_INVALIDARG for a bad index.
    int RemoveItem (std::uint32_t index);
    // Every item, last first, then this descriptor's own parent link; 0.
    KZRESULT Clear();
    void SetParent (const RCPtr<LMenuDescriptor>& parent);
    const RCPtr<LMenuDescriptor>& GetParent() const { return mParent; }

    // The last direct item with exactly that text (command); -1 when none.
    int FindItemByText (const StringT& text) const;
    int FindItemByCommand (const StringT& command) const;

    // Sets Enabled of every leaf in the tree with the command: 0 when at
    // least one matched, 1 when none.
    KZRESULT SetCommandEnabled (const StringT& command, bool enabled);
    KZRESULT GetItemState (std::uint32_t index, MenuItemState& state);
    // 1 when nothing changes.
    KZRESULT SetItemState (std::uint32_t index, const MenuItemState& state);
    // Lets the updater's control answer for every command item.
    KZRESULT UpdateItems (const RCPtr<LMenuItemUpdater>& updater);

    // A deep copy; the copy's top has no parent.
    RCPtr<LMenuDescriptor> Clone() const;

    // Builds a tree from (dotted path, text) pairs: "0.NID_X" a command,
    // "1.File." a submenu filled from the "File.n.label" paths, "File.1.-" a
    // separator; a text "Label|status" carries a status text. Entries out of
    // order or malformed are reported and dropped.
    static RCPtr<LMenuDescriptor> BuildFromPathList (const MenuPathList& pairs);

    KZRESULT RemoveContainedReferences() override;

private:
    RCPtrArray<LMenuItemDescriptor> mItems;
    RCPtr<LMenuDescriptor> mParent;
};

//==============================================================================
// One row of a menu; a submenu entry when it has items of its own.
class LMenuItemDescriptor : public LMenuDescriptor
{
public:
    LMenuItemDescriptor (const StringT& text, const StringT& command, bool enabled, bool checked, bool separator);
    ~LMenuItemDescriptor() override = default;

    StringT ToString() const override { return Text; }

    bool IsSubmenu() const { return GetItemCount() > 0; }
    // A separator keeps its flag (reported).
    void SetEnabled (bool enabled);
    // A separator or a submenu entry keeps its flag (reported).
    void SetChecked (bool checked);

    StringT Text;
    StringT HotKeyText;
    StringT StatusText;
    StringT Command;
    bool Enabled = true;
    bool Checked = false;
    bool IsSeparator = false;
};

} // namespace KZ
