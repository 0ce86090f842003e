/*
 * Builds, copies and edits menus held as trees of items, and lets a control set the state of their
 * entries. BuildFromPathList first sorts its pairs into one list per menu name, then FillFromList
 * turns the lists into items from the top down. The array of items and the items' links to their
 * parent are two separate records: insertion writes the array and then the link, removal clears
 * the link and then the array entry. An array slot may be empty, so the loops test for it.
 */
#include "Controls/MenuDescriptor.h"

#include "ControlBase/Control.h"
#include "ControlBase/MenuItemUpdater.h"
#include "Utilities/Storage/StringSplit.h"

#include <cstdlib>
#include <map>
#include <set>

namespace KZ
{

namespace
{

// Label and text of the entries of one menu. An entry's place in the list is the number its path
// must carry.
typedef Array<Pair<StringT, StringT>> LabelList;
// Submenu entries under the submenu's name without its dots. The map is flat: a submenu inside
// "File" has a list under its own name, not under a joined one.
typedef std::map<StringT, LabelList> ParentLists;

bool StartsWithDigit (const StringT& text)
{
    const char* c = text.GetCString();
    return c[0] >= '0' && c[0] <= '9';
}

bool EndsWith (const StringT& text, char c)
{
    const int length = text.GetLength();
    return length > 0 && text.GetCString()[length - 1] == c;
}

RCPtr<LMenuItemDescriptor> CopyItem (const LMenuItemDescriptor& source)
{
    RCPtr<LMenuItemDescriptor> copy (
        new LMenuItemDescriptor (source.Text, source.Command, source.Enabled, source.Checked, source.IsSeparator));
    copy->StatusText = source.StatusText;
    copy->HotKeyText = source.HotKeyText;
    LMenuDescriptor& from = const_cast<LMenuItemDescriptor&> (source);
    for (std::uint32_t i = 0; i < from.GetItemCount(); ++i)
    {
        const RCPtr<LMenuItemDescriptor>& child = from.GetItem (i);
        if (child != nullptr)
            copy->InsertItemDescriptor (copy->GetItemCount(), CopyItem (*child));
    }
    return copy;
}

// Fills target from list. filling holds the lists on the way down from the
// top: a submenu that names one of them would be filled without end, so it
// is refused.
void FillFromList (LMenuDescriptor& target, const LabelList& list, const ParentLists& parents,
                   std::set<StringT>& filling)
{
    target.Clear();
    for (std::uint32_t i = 0; i < list.GetCount(); ++i)
    {
        const StringT& label = list.GetAtConst (i).first;
        StringT text = list.GetAtConst (i).second;
        StringT status;
        const int bar = text.FindChar ('|');
        if (bar >= 0)
        {
            // The status is read before text is cut. "Open|Opens a file" has its bar at 4, which
            // gives the status "Opens a file" and the text "Open".
            status = text.SubstringFrom (bar + 1);
            text = text.Mid (0, bar);
        }

        if (EndsWith (label, '.'))
        {
            StringT name = label;
            while (EndsWith (name, '.'))
                name = name.Mid (0, name.GetLength() - 1);
            const ParentLists::const_iterator named = parents.find (name);
            if (named == parents.end() || filling.count (name) != 0)
            {
                KZ_ASSERT (false);
                continue;
            }
            const int index = target.AppendItem (text, StringT(), true, false);
            if (index < 0)
                continue;
            const RCPtr<LMenuItemDescriptor>& item = target.GetItem (static_cast<std::uint32_t> (index));
            if (! status.IsEmpty())
                item->StatusText = status;
            // The name stays in the set only while its own list is being filled, so two
            // neighbouring entries may show the same submenu, while a nested use is refused.
            filling.insert (name);
            FillFromList (*item, named->second, parents, filling);
            filling.erase (name);
        }
        else if (label == "-")
            target.InsertSeparator (target.GetItemCount());
        else
        {
            const int index = target.AppendItem (text, label, true, false);
            if (index >= 0)
                target.GetItem (static_cast<std::uint32_t> (index))->StatusText = status;
        }
    }
}

} // namespace

//==============================================================================
LMenuDescriptor::~LMenuDescriptor()
{
    // An item that someone else still holds outlives its menu, and its link must not point at an
    // object that is gone. An item that has since got another parent keeps that link.
    for (std::uint32_t i = 0; i < mItems.GetCount(); ++i)
        if (mItems.GetAt (i) != nullptr && mItems.GetAt (i)->mParent.Get() == this)
        {
            // Not counted any more: this object is going.
            mItems.GetAt (i)->mParent.Detach();
        }
}

RCPtr<LMenuDescriptor> LMenuDescriptor::Create() { return RCPtr<LMenuDescriptor> (new LMenuDescriptor()); }

const RCPtr<LMenuItemDescriptor>& LMenuDescriptor::GetItem (std::uint32_t index)
{
    static const RCPtr<LMenuItemDescriptor> none;
    if (index >= mItems.GetCount())
    {
        KZ_ASSERT (false);
        return none;
    }
    return mItems.GetAt (index);
}

int LMenuDescriptor::InsertItemDescriptor (std::uint32_t index, const RCPtr<LMenuItemDescriptor>& item)
{
    if (index > mItems.GetCount())
    {
        KZ_ASSERT (false);
        return KZ_E_INVALIDARG;
    }
    // The array comes first, so a failed insertion leaves the item's parent as it was. An index
    // equal to the count appends. SetParent moves only the link: the array of a former parent is
    // not touched.
    const KZRESULT result = mItems.Insert (index, item);
    if (result < 0)
    {
        KZ_ASSERT (false);
        return result;
    }
    if (item != nullptr)
        item->SetParent (RCPtr<LMenuDescriptor> (this));
    return result;
}

int LMenuDescriptor::InsertItem (std::uint32_t index, const StringT& text, const StringT& command, bool enabled,
                                 bool checked)
{
    return InsertItemDescriptor (index,
                                 RCPtr<LMenuItemDescriptor> (new LMenuItemDescriptor (text, command, enabled, checked, false)));
}

int LMenuDescriptor::AppendItem (const StringT& text, const StringT& command, bool enabled, bool checked)
{
    return InsertItem (mItems.GetCount(), text, command, enabled, checked);
}

int LMenuDescriptor::InsertSeparator (std::uint32_t index)
{
    const int result = InsertItemDescriptor (
        index, RCPtr<LMenuItemDescriptor> (new LMenuItemDescriptor (StringT(), StringT(), true, false, true)));
    KZ_ASSERT (result >= 0);
    return result;
}

int LMenuDescriptor::RemoveItem (std::uint32_t index)
{
    if (index >= mItems.GetCount())
    {
        KZ_ASSERT (false);
        return KZ_E_INVALIDARG;
    }
    RCPtr<LMenuItemDescriptor> removed = mItems.GetAt (index);
    if (removed != nullptr)
        removed->SetParent (nullptr);
    RCPtr<LMenuItemDescriptor> slot;
    return mItems.RemoveAt (index, slot);
}

KZRESULT LMenuDescriptor::Clear()
{
    // Dropping the items' links may release the last references to this menu, so it is held until
    // the end. With a count of zero no holder is made, as its release would bring the count down
    // to zero once more.
    RCPtr<LMenuDescriptor> keep (GetRefCount() > 0 ? this : nullptr);
    // From the end, so that each removal leaves the lower indexes valid; the test before the
    // decrement lets the unsigned counter stop at 0 and skips an empty menu.
    for (std::uint32_t i = mItems.GetCount(); i-- > 0;)
        RemoveItem (i);
    SetParent (nullptr);
    return KZ_OK;
}

void LMenuDescriptor::SetParent (const RCPtr<LMenuDescriptor>& parent)
{
    // Setting the same parent again must not change its contained count, which stands for the
    // number of links.
    if (parent.Get() == mParent.Get())
        return;
    if (parent != nullptr)
        parent->AdjustContainedRefCount (1);
    // former keeps the old parent alive past the assignment, which may drop the last other
    // reference, so that its count can still be lowered.
    RCPtr<LMenuDescriptor> former = mParent;
    mParent = parent;
    if (former != nullptr)
        former->AdjustContainedRefCount (-1);
}

KZRESULT LMenuDescriptor::RemoveContainedReferences()
{
    Clear();
    return KZ_OK;
}

int LMenuDescriptor::FindItemByText (const StringT& text) const
{
    for (std::uint32_t i = mItems.GetCount(); i-- > 0;)
        if (mItems.GetAtConst (i) != nullptr && mItems.GetAtConst (i)->Text == text)
            return static_cast<int> (i);
    return -1;
}

int LMenuDescriptor::FindItemByCommand (const StringT& command) const
{
    for (std::uint32_t i = mItems.GetCount(); i-- > 0;)
        if (mItems.GetAtConst (i) != nullptr && mItems.GetAtConst (i)->Command == command)
            return static_cast<int> (i);
    return -1;
}

KZRESULT LMenuDescriptor::SetCommandEnabled (const StringT& command, bool enabled)
{
    // Goes on after a match, as one command may stand in several places. A submenu entry's own
    // Command is not compared, only the items below it. KZ_OK tells of a match, also when the flag
    // had that value already.
    KZRESULT result = KZ_S_FALSE;
    for (std::uint32_t i = mItems.GetCount(); i-- > 0;)
    {
        const RCPtr<LMenuItemDescriptor>& item = mItems.GetAt (i);
        if (item == nullptr)
            continue;
        if (item->IsSubmenu())
        {
            if (item->SetCommandEnabled (command, enabled) == KZ_OK)
                result = KZ_OK;
        }
        else if (item->Command == command)
        {
            item->SetEnabled (enabled);
            result = KZ_OK;
        }
    }
    return result;
}

KZRESULT LMenuDescriptor::GetItemState (std::uint32_t index, MenuItemState& state)
{
    state = MenuItemState();
    if (index >= mItems.GetCount())
        return KZ_E_INVALIDARG;
    const RCPtr<LMenuItemDescriptor>& item = mItems.GetAt (index);
    if (item == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_OK;
    }
    state.enabled = item->Enabled;
    state.checked = item->Checked;
    state.text = item->Text;
    return KZ_OK;
}

KZRESULT LMenuDescriptor::SetItemState (std::uint32_t index, const MenuItemState& state)
{
    if (index >= mItems.GetCount())
        return KZ_E_INVALIDARG;
    MenuItemState current;
    GetItemState (index, current);
    if (current.enabled == state.enabled && current.checked == state.checked && current.text == state.text)
        return KZ_S_FALSE;
    const RCPtr<LMenuItemDescriptor>& item = mItems.GetAt (index);
    if (item == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_E_FAIL;
    }
    item->SetEnabled (state.enabled);
    item->SetChecked (state.checked);
    item->Text = state.text;
    return KZ_OK;
}

KZRESULT LMenuDescriptor::UpdateItems (const RCPtr<LMenuItemUpdater>& updater)
{
    if (updater == nullptr)
        return KZ_E_INVALIDARG;
    RCPtr<LMenuDescriptor> self (this);
    for (std::uint32_t i = mItems.GetCount(); i-- > 0;)
    {
        // Held: the control's answer may edit this menu.
        RCPtr<LMenuItemDescriptor> item = mItems.GetAt (i);
        if (item == nullptr)
        {
            KZ_ASSERT (false);
            continue;
        }
        // Only this level is asked about; the items of a submenu are left for a call on the
        // submenu itself.
        if (item->IsSubmenu() || item->IsSeparator)
            continue;
        // The state starts as the item's present one, so without a target, or when the target
        // changes nothing, SetItemState finds nothing to write.
        MenuItemState state;
        GetItemState (i, state);
        if (RCPtr<LControl> target = updater->GetTarget())
            target->QueryCommandEnabled (self, static_cast<int> (i), item->Command, state);
        if (i < mItems.GetCount())
            SetItemState (i, state);
    }
    return KZ_OK;
}

RCPtr<LMenuDescriptor> LMenuDescriptor::Clone() const
{
    // The copy is a plain menu even when the source is an item: the item's own text, command and
    // flags are not in it, only what lies below.
    RCPtr<LMenuDescriptor> copy = Create();
    for (std::uint32_t i = 0; i < mItems.GetCount(); ++i)
    {
        const RCPtr<LMenuItemDescriptor>& item = mItems.GetAtConst (i);
        if (item == nullptr)
        {
            KZ_ASSERT (false);
            continue;
        }
        copy->InsertItemDescriptor (copy->GetItemCount(), CopyItem (*item));
    }
    return copy;
}

RCPtr<LMenuDescriptor> LMenuDescriptor::BuildFromPathList (const MenuPathList& pairs)
{
    // Two passes: the lists are complete before any item is made, so the "File.n" paths may come
    // before or after the "1.File." entry that shows them.
    LabelList topLevel;
    ParentLists parents;
    for (std::uint32_t p = 0; p < pairs.GetCount(); ++p)
    {
        const StringT& path = pairs.GetAtConst (p).first;
        const StringT& text = pairs.GetAtConst (p).second;
        StringArrayT segments;
        SplitString (path, ".", segments);
        if (segments.GetCount() < 2)
        {
            KZ_ASSERT (false);
            continue;
        }
        const StringT& first = segments.GetAt (0);
        StringT parentName;
        int index = 0;
        std::uint32_t labelSegment = 1;
        if (first.IsEmpty())
        {
            KZ_ASSERT (false);
            // No list has a count of -1, so the check below drops the entry.
            index = -1;
        }
        else if (StartsWithDigit (first))
            index = std::atoi (first.GetCString());
        else
        {
            parentName = first;
            // "File.1.-" gives the name "File", the number 1 and the label in segment 2; "0.NID_X"
            // has its label in segment 1.
            index = std::atoi (segments.GetAt (1).GetCString());
            labelSegment = 2;
        }

        StringT label;
        if (labelSegment < segments.GetCount())
            label = segments.GetAt (labelSegment);
        else
            KZ_ASSERT (false);
        // Splitting took the dot away, but FillFromList knows a submenu by it: "1.File." becomes
        // number 1 with the label "File.".
        if (EndsWith (path, '.'))
            label += ".";

        LabelList& list = parentName.IsEmpty() ? topLevel : parents[parentName];
        // Numbers run from 0 without gaps in each list. With 0, 1, 3, 4 the count stays at 2 after
        // the second entry, so both 3 and 4 are dropped; with 0, 2, 1 only 2 is.
        if (index != static_cast<int> (list.GetCount()))
        {
            KZ_ASSERT (false);
            continue;
        }
        list.Add (Pair<StringT, StringT> (label, text));
    }

    RCPtr<LMenuDescriptor> result = Create();
    std::set<StringT> filling;
    // A list that no submenu entry names is never reached and adds nothing to the result.
    FillFromList (*result, topLevel, parents, filling);
    return result;
}

//==============================================================================
LMenuItemDescriptor::LMenuItemDescriptor (const StringT& text, const StringT& command, bool enabled, bool checked,
                                          bool separator)
    : Text (text), Command (command), Enabled (enabled), Checked (checked), IsSeparator (separator)
{
}

void LMenuItemDescriptor::SetEnabled (bool enabled)
{
    if (IsSeparator)
    {
        KZ_ASSERT (false);
        return;
    }
    Enabled = enabled;
}

void LMenuItemDescriptor::SetChecked (bool checked)
{
    if (IsSeparator || IsSubmenu())
    {
        KZ_ASSERT (false);
        return;
    }
    Checked = checked;
}

} // namespace KZ
