#pragma once

#include "Utilities/Storage/KZArray.h"
#include "Utilities/Storage/StringT.h"

namespace KZ
{

// The type under which lists of texts are passed around (control paths,
// split texts, the registry of notification names): an Array of StringT.
class StringArrayT : public Array<StringT>
{
public:
    StringArrayT() = default;
    StringArrayT (const StringArrayT&) = default;
    StringArrayT (StringArrayT&&) noexcept = default;
    explicit StringArrayT (const Array<StringT>& other) : Array<StringT> (other) {}
    StringArrayT& operator= (const StringArrayT&) = default;
    StringArrayT& operator= (StringArrayT&&) noexcept = default;
    ~StringArrayT() override = default;
};

} // namespace KZ
