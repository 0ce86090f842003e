/*
 * Keeps the label out of focus handling and offers its full text as tool tip while that is
 * truncated.
 */
#include "Controls/Label.h"

namespace KZ
{

LLabel::LLabel (const RCPtr<LControl>& parent, const StringT& name) : LControl (parent, name) {}

LLabel::~LLabel() = default;

KZRESULT LLabel::PostInitialize()
{
    SetNotFocusable (true);
    return KZ_OK;
}

StringT LLabel::GetToolTipText()
{
    return IsTextTruncated() ? mText : LControl::GetToolTipText();
}

} // namespace KZ
