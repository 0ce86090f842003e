#pragma once

#include "Utilities/Storage/StringT.h"

#include <functional>

namespace KZ
{

class LListBox;

// The longest start of text that, followed by "...", measures at most width;
// text itself when it fits. Lines are cut between characters, never inside
// one.
StringT EndWithEllipsis (const StringT& text, double width, const std::function<double (const StringT&)>& measure);

// Ends every item of the list that is wider than its row's text area with
// "...", so no row shows a line cut mid-character. Lists without rows, a
// font or a text area are left as they are.
void FitItemsToRows (LListBox& list);

} // namespace KZ
