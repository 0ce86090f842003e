/*
 * Fills a value into a skin's label format and looks up string-table entries with a fallback.
 * ShowLabelValue joins a label's own format with ApplyValueFormat.
 */
#include "TestAppCommon/LabelValueFormat.h"

#include "ControlBase/StringTable.h"

#include <string>

namespace KZ
{

StringT ApplyValueFormat (const StringT& format, const StringT& value)
{
    const std::string text (format.GetCString());
    std::string out;
    bool valueUsed = false;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '%' && i + 1 < text.size())
        {
            if (text[i + 1] == '%')
            {
                out += '%';
                ++i;
                continue;
            }
            // A second "%s" fails this test and is copied: "%s of %s %%" with the value "5" gives
            // "5 of %s %".
            if (text[i + 1] == 's' && ! valueUsed)
            {
                // Appended to the output and not scanned again, so a percent sign inside the value
                // stays as it is.
                out += value.GetCString();
                valueUsed = true;
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return StringT (out.c_str());
}

void ShowLabelValue (LLabel& label, const StringT& value)
{
    label.SetText (ApplyValueFormat (label.GetString ("LABEL"), value));
}

StringT GetStringOr (const LControl& control, const char* id, const char* fallback)
{
    StringT text;
    const RCPtr<LStringTable> table = control.GetStringTable();
    if (table == nullptr || ! table->GetString (StringT (id), text))
        return StringT (fallback);
    return text;
}

} // namespace KZ
