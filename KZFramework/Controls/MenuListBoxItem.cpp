/*
 * Gives a popup menu's row its hot-key text, finding the label by name on each call, and passes
 * look changes on to the checked row.
 */
#include "Controls/MenuListBoxItem.h"

namespace KZ
{

LMenuListBoxItem::LMenuListBoxItem (const RCPtr<LControl>& parent, const StringT& name)
    : LCheckedListBoxItem (parent, name)
{
}

LMenuListBoxItem::~LMenuListBoxItem() = default;

RCPtr<LLabel> LMenuListBoxItem::GetHotKeyLabel()
{
    // A missing child and one that is not a label both give null here.
    RCPtr<LLabel> label (dynamic_cast<LLabel*> (FindChild ("hotKeyLabel").Get()));
    KZ_ASSERT (label != nullptr);
    return label;
}

KZRESULT LMenuListBoxItem::SetHotKeyText (const StringT& text)
{
    RCPtr<LLabel> label = GetHotKeyLabel();
    if (label == nullptr)
        return KZ_E_FAIL;
    label->SetText (text);
    return KZ_OK;
}

KZRESULT LMenuListBoxItem::SelectLookAndCheckBox (int look)
{
    // The checked row answers 1 on success and 0 after its own report.
    if (LCheckedListBoxItem::SelectLookAndCheckBox (look) > 0)
        return 1;
    KZ_ASSERT (false);
    return 0;
}

} // namespace KZ
