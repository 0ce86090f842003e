#pragma once

#include "Controls/Label.h"
#include "Utilities/Storage/StringT.h"

namespace KZ
{

// A skin's one-value format ("Date: %s") applied to a value: the first "%s"
// takes the value and "%%" is a percent sign. Any other conversion is left
// as it stands, so a skin text can never read arguments that are not there.
StringT ApplyValueFormat (const StringT& format, const StringT& value);

// The label shows its own "LABEL" entry applied to the value.
void ShowLabelValue (LLabel& label, const StringT& value);

// The control's own string-table entry; the fallback, unreported, when its
// table has none (a skin from before the entry).
StringT GetStringOr (const LControl& control, const char* id, const char* fallback);

} // namespace KZ
