#pragma once

#include "Utilities/Storage/Variant.h"

#include "CoreTestHelpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace KZTest
{

typedef std::vector<unsigned char> ByteVector;

// A packed-list record: the three little-endian header words, then the value bytes.
inline ByteVector Record (std::uint32_t size, std::uint32_t marker, std::uint32_t type,
                          std::initializer_list<unsigned char> value = {})
{
    ByteVector bytes;
    for (std::uint32_t word : { size, marker, type })
        for (int i = 0; i < 4; ++i)
            bytes.push_back (static_cast<unsigned char> (word >> (8 * i)));
    bytes.insert (bytes.end(), value.begin(), value.end());
    return bytes;
}

inline ByteVector Concat (std::initializer_list<ByteVector> parts)
{
    ByteVector all;
    for (const ByteVector& part : parts)
        all.insert (all.end(), part.begin(), part.end());
    return all;
}

// The data bytes of a value (GetBytes).
inline ByteVector BytesOf (const KZ::Variant& value)
{
    std::uint32_t count = 0;
    const unsigned char* bytes = static_cast<const unsigned char*> (value.GetBytes (count));
    return bytes == nullptr ? ByteVector() : ByteVector (bytes, bytes + count);
}

// A packed list holding exactly these bytes (an owned copy of just that
// size, so that the sanitizer sees any read outside it).
inline KZ::Variant ListOf (const ByteVector& bytes)
{
    KZ::Variant list;
    list.SetFromBytes (KZ::kVariantPackedList, bytes.data(), static_cast<std::uint32_t> (bytes.size()));
    return list;
}

inline KZ::Variant TextValue (const char* text)
{
    KZ::Variant value;
    value.SetText (text);
    return value;
}

inline KZ::Variant BlobValue (const ByteVector& bytes)
{
    KZ::Variant value;
    value.SetBlob (bytes.data(), static_cast<std::uint32_t> (bytes.size()));
    return value;
}

inline KZ::Variant ListValue (std::initializer_list<KZ::Variant> items)
{
    KZ::Variant list;
    list.SetPackedList (items.begin(), static_cast<std::uint32_t> (items.size()));
    return list;
}

} // namespace KZTest
