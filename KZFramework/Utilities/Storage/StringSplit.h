#pragma once

#include "Utilities/Storage/StringArray.h"

namespace KZ
{

// Replaces out by the pieces of text between delimiter characters and returns
// their count. Empty pieces between two delimiters stay; an empty remainder
// after a final delimiter gives no piece; a text without delimiter gives one
// piece (an empty text one empty piece).
std::uint32_t SplitString (const StringT& text, const char* delimiters, StringArrayT& out);

} // namespace KZ
