/*
 * Shortens list texts that are too wide for their row and ends them with an ellipsis.
 * FitItemsToRows takes the width and font from the first row and applies EndWithEllipsis to each
 * item.
 */
#include "TestAppCommon/ListRowText.h"

#include "Application/FrameworkApp.h"
#include "ControlBase/Look.h"
#include "Controls/ListBox.h"
#include "Controls/ListBoxItem.h"
#include "Renderer/Renderer.h"
#include "Utilities/Graphics/FontText.h"

namespace KZ
{

namespace
{
const char* const kEllipsis = "...";

bool StartsCharacter (const StringT& text, int index)
{
    // UTF-8 continuation bytes are 10xxxxxx.
    return index >= text.GetLength() || (static_cast<unsigned char> (text.GetCString()[index]) & 0xC0) != 0x80;
}
} // namespace

StringT EndWithEllipsis (const StringT& text, double width, const std::function<double (const StringT&)>& measure)
{
    if (measure (text) <= width)
        return text;
    // The widths of the starts grow with their length: the longest that fits.
    int low = 0, high = text.GetLength();
    // Lengths above high are known not to fit. A low of 0 is never measured, so a width too small
    // even for the ellipsis still yields "...".
    while (low < high)
    {
        // Rounded up so that the range shrinks each time: with low 4 and high 5, rounding down
        // would give 4 again and could loop forever.
        const int middle = (low + high + 1) / 2;
        if (measure (text.Mid (0, middle) + StringT (kEllipsis)) <= width)
            low = middle;
        else
            high = middle - 1;
    }
    // The search counts bytes and may end inside a character; stepping back keeps the cut text
    // valid UTF-8.
    while (low > 0 && ! StartsCharacter (text, low))
        --low;
    return text.Mid (0, low) + StringT (kEllipsis);
}

void FitItemsToRows (LListBox& list)
{
    if (list.GetItemCount() == 0)
        return;
    const RCPtr<LListBoxItem> row = list.GetRowControl (0);
    const RCPtr<LMeasurementRenderer> measurer = FrameworkApp::FindMeasurementRenderer();
    if (row == nullptr || measurer == nullptr || row->GetFont() == nullptr || ! row->HasLook (0))
        return;
    const RCPtr<LLook> look = row->GetLook (0);
    // Without a positive box width there is nothing to fit to, and the texts stay unchanged.
    if (look == nullptr || look->GetFontText() == nullptr || look->GetFontText()->boxWidth <= 0)
        return;
    const double width = look->GetFontText()->boxWidth;
    const ConstRCPtr<LFont> font (row->GetFont().Get());
    auto measure = [&measurer, &font] (const StringT& text) { return measurer->MeasureText (text, font).width; };
    for (std::int32_t i = 0; i < list.GetItemCount(); ++i)
    {
        const StringT text = list.GetItemText (i);
        const StringT fitted = EndWithEllipsis (text, width, measure);
        // A line a few pixels too wide loses as many characters as "..." adds.
        if (fitted != text)
            list.SetItemText (i, fitted);
    }
}

} // namespace KZ
