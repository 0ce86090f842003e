/*
 * Reduces a row's state to one look index and, on request, passes pointer capture to the parent.
 * Setters, value changes and condition changes all end in UpdateLook, which recomputes the index
 * from the current flags, so these calls can come in any order. Code that writes the public flags
 * directly has to call UpdateLook itself.
 */
#include "Controls/ListBoxItem.h"

#include <cmath>

namespace KZ
{

LListBoxItem::LListBoxItem (const RCPtr<LControl>& parent, const StringT& name) : LControl (parent, name) {}

LListBoxItem::~LListBoxItem() = default;

int LListBoxItem::ChooseLookIndex()
{
    const bool selected = mValue >= 0.5;
    if (IsSeparator)
        return 13;
    if (! IsEnabled (true))
        return selected ? 13 : 6;
    // The offsets add up: a selected, marked row that is hovered without a capture gives 7 + 3 + 1
    // = 11. Separators and disabled rows have already returned, so mark and hover do not alter
    // them.
    const int base = (selected ? 7 : 0) + (Marked ? 3 : 0);
    const std::uint32_t conditions = ComputeConditions();
    const bool hover = (conditions & LConditionsParam::kHover) != 0;
    int state = 0;
    // Under a capture the pressed state needs both the left drag and the pointer over the row;
    // otherwise the row stays at 1, not 0.
    if ((conditions & LConditionsParam::kCapture) == 0)
        state = hover ? 1 : 0;
    else if ((conditions & LConditionsParam::kLeftDrag) != 0)
        state = hover ? 2 : 1;
    return base + state;
}

KZRESULT LListBoxItem::UpdateLook()
{
    SelectLook (ChooseLookIndex());
    Invalidate();
    return KZ_OK;
}

void LListBoxItem::SetSeparator (bool separator)
{
    if (separator == IsSeparator)
        return;
    IsSeparator = separator;
    // Clearing the flag later does not bring the text back; the caller has to set it again.
    if (separator)
        SetText (StringT());
    UpdateLook();
}

void LListBoxItem::SetMarked (bool marked)
{
    if (marked == Marked)
        return;
    Marked = marked;
    UpdateLook();
}

void LListBoxItem::SetPassCaptureToParent (bool pass)
{
    KZ_ASSERT (mParent != nullptr);
    PassCaptureToParent = pass;
}

KZRESULT LListBoxItem::SetVerticalPosition (int y)
{
    PositionSpec position;
    SizeSpec size;
    // Read first, so that only abs changes and the size goes back as it was.
    const KZRESULT read = GetPosition (1, position, size);
    if (read < 0)
        return read;
    position.abs = y;
    return SetPosition (1, position, size);
}

KZRESULT LListBoxItem::CaptureMouse (int button, const PointT<double>& point)
{
    if (! PassCaptureToParent)
        return LControl::CaptureMouse (button, point);
    if (mParent == nullptr)
    {
        KZ_ASSERT (false);
        return LControl::CaptureMouse (button, point);
    }
    // In the list's own terms: the rows lie in its scrolled client area, so
    // the press the list measures a drag from is where the finger is.
    RCPtr<LControl> parent = mParent;
    return parent->CaptureMouse (button, parent->MapPointFrom (this, point));
}

void LListBoxItem::OnValueChanged()
{
    UpdateLook();
}

void LListBoxItem::OnConditionsChanged (const RCPtr<LConditionsParam>&)
{
    UpdateLook();
}

KZRESULT LListBoxItem::PostInitialize()
{
    SetNotFocusable (true);
    return KZ_OK;
}

StringT LListBoxItem::GetToolTipText()
{
    return IsTextTruncated() ? mText : LControl::GetToolTipText();
}

} // namespace KZ
