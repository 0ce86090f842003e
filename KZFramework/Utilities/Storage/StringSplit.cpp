#include "Utilities/Storage/StringSplit.h"

#include <cstring>

namespace KZ
{

std::uint32_t SplitString (const StringT& text, const char* delimiters, StringArrayT& out)
{
    out.RemoveAll();
    const char* s = text.GetCString();
    const int length = text.GetLength();
    int start = 0;
    for (int i = 0; i < length; ++i)
    {
        if (std::strchr (delimiters, s[i]) != nullptr)
        {
            out.Add (text.Mid (start, i - start));
            start = i + 1;
        }
    }
    if (start < length || out.GetCount() == 0)
        out.Add (text.Mid (start, length - start));
    return out.GetCount();
}

} // namespace KZ
