#pragma once

#include "Controls/CheckedListBoxItem.h"
#include "Controls/Label.h"

namespace KZ
{

// The row of a popup menu: a checked row with a label "hotKeyLabel" at its
// right that shows the display text of the key bound to the row's command.
// Both parts are looked up by name when needed. Skin class
// "Framework.MenuItem". Message thread only.
class LMenuListBoxItem : public LCheckedListBoxItem
{
public:
    static constexpr const char* kClassName = "Framework.MenuItem";

    LMenuListBoxItem (const RCPtr<LControl>& parent, const StringT& name);
    ~LMenuListBoxItem() override;

    // The direct child "hotKeyLabel" when it is a label; else empty (reported).
    RCPtr<LLabel> GetHotKeyLabel();
    // 0; KZ_E_FAIL, with nothing touched, without a hot-key label.
    KZRESULT SetHotKeyText (const StringT& text);
    // 1 when the row's look (and the check box's) was selected, else 0
    // (reported).
    KZRESULT SelectLookAndCheckBox (int look) override;
};

} // namespace KZ
