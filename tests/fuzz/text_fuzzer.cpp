// Text conversions: hexadecimal and base64 decoding, UTF-8, UTF-16 and UTF-32
// conversion. The first byte chooses the conversion; the rest is its input.
// Whatever decodes encodes back and decodes to the same; whatever converts
// without error converts back to the same text; UTF-8 made from any UTF-16 or
// UTF-32 input is well-formed.

#include "Utilities/Storage/Buffer.h"
#include "Utilities/Storage/ConvertUTF.h"
#include "Utilities/Storage/StringT.h"

#include "FuzzSupport.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace KZ;

namespace
{

std::vector<std::uint8_t> Decoded (const StringT& text, int format, bool& ok)
{
    RCPtr<LIBuffer> buffer;
    ok = StringT::DecodeBinaryData (text, format, buffer, 0) >= 0;
    if (buffer == nullptr)
        return {};
    const auto* bytes = static_cast<const std::uint8_t*> (buffer->GetData());
    std::vector<std::uint8_t> out (bytes, bytes + buffer->GetSize());
    return out;
}

void BinaryRoundTrip (const std::uint8_t* data, std::size_t size, int format)
{
    // Any bytes encode and decode back to themselves.
    const StringT encoded = StringT::EncodeBinaryData (format, data, static_cast<int> (size));
    bool ok = false;
    const std::vector<std::uint8_t> back = Decoded (encoded, format, ok);
    KZ_FUZZ_CHECK (ok);
    KZ_FUZZ_CHECK (back.size() >= size && (size == 0 || std::memcmp (back.data(), data, size) == 0));

    // Any text that decodes re-encodes to a text decoding to the same bytes.
    const std::string text (reinterpret_cast<const char*> (data), size);
    if (text.find ('\0') != std::string::npos)
        return;
    const std::vector<std::uint8_t> bytes = Decoded (StringT (text.c_str()), format, ok);
    if (! ok)
        return;
    const StringT again = StringT::EncodeBinaryData (format, bytes.data(), static_cast<int> (bytes.size()));
    const std::vector<std::uint8_t> twice = Decoded (again, format, ok);
    KZ_FUZZ_CHECK (ok && twice == bytes);
}

void Utf8RoundTrip (const std::uint8_t* data, std::size_t size)
{
    StringT16 wide;
    if (wide.AssignUtf8ToUtf16 (reinterpret_cast<const char*> (data), static_cast<int> (size)) != KZ_OK)
        return;
    StringT narrow;
    KZ_FUZZ_CHECK (narrow.AssignUtf16 (wide.GetData(), wide.GetLength()) == KZ_OK);
    // Up to the first 0, which ends a text.
    const std::size_t length = strnlen (reinterpret_cast<const char*> (data), size);
    KZ_FUZZ_CHECK (static_cast<std::size_t> (narrow.GetLength()) == length);
    KZ_FUZZ_CHECK (std::memcmp (narrow.GetCString(), data, length) == 0);
}

// Every byte up to the text's 0 belongs to a well-formed UTF-8 sequence.
bool IsWellFormedUtf8 (const StringT& text)
{
    const auto* p = reinterpret_cast<const UTF8*> (text.GetCString());
    const UTF8* const end = p + text.GetLength();
    while (p < end)
    {
        if (! IsLegalUTF8Sequence (p, end))
            return false;
        p += GetUTF8TrailingBytes (*p) + 1;
    }
    return true;
}

void Utf16RoundTrip (const std::uint8_t* data, std::size_t size)
{
    std::vector<unsigned short> units (size / 2);
    if (! units.empty())
        std::memcpy (units.data(), data, units.size() * 2);
    // Unpaired surrogates become U+FFFD and fail the conversion; the text is
    // well-formed UTF-8 either way, and only well-formed input round trips.
    bool wellFormed = true;
    for (std::size_t i = 0; i < units.size(); ++i)
    {
        const bool high = units[i] >= 0xD800 && units[i] <= 0xDBFF;
        const bool low = units[i] >= 0xDC00 && units[i] <= 0xDFFF;
        if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
            ++i;
        else if (high || low)
            wellFormed = false;
    }
    StringT narrow;
    const KZRESULT result = narrow.AssignUtf16 (units.data(), static_cast<int> (units.size()));
    if (result == KZ_E_NOROOM)
        return;
    KZ_FUZZ_CHECK (IsWellFormedUtf8 (narrow));
    // A 0 first unit is the empty text, whatever follows it.
    if (units.empty() || units[0] == 0)
        return;
    KZ_FUZZ_CHECK ((result == KZ_OK) == wellFormed);
    if (! wellFormed)
        return;
    StringT16 wide;
    KZ_FUZZ_CHECK (wide.AssignUtf8ToUtf16 (narrow.GetCString(), narrow.GetLength()) == KZ_OK);
    std::size_t length = 0;
    while (length < units.size() && units[length] != 0)
        ++length;
    KZ_FUZZ_CHECK (static_cast<std::size_t> (wide.GetLength()) == length);
    KZ_FUZZ_CHECK (length == 0 || std::memcmp (wide.GetData(), units.data(), length * 2) == 0);
}

void Utf32RoundTrip (const std::uint8_t* data, std::size_t size)
{
    std::vector<unsigned int> values (size / 4);
    if (! values.empty())
        std::memcpy (values.data(), data, values.size() * 4);
    // Surrogate values and values beyond U+10FFFF become U+FFFD (see
    // Utf16RoundTrip).
    bool wellFormed = true;
    for (unsigned int value : values)
        if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
            wellFormed = false;
    StringT narrow;
    const KZRESULT toUtf8 = narrow.AssignUtf32 (values.data(), static_cast<int> (values.size()));
    if (toUtf8 == KZ_E_NOROOM)
        return;
    KZ_FUZZ_CHECK (IsWellFormedUtf8 (narrow));
    if (values.empty() || values[0] == 0)
        return;
    KZ_FUZZ_CHECK ((toUtf8 == KZ_OK) == wellFormed);
    StringT16 wide;
    const KZRESULT toUtf16 = wide.AssignUtf32ToUtf16 (values.data(), static_cast<int> (values.size()));
    if (! wellFormed || toUtf16 != KZ_OK)
        return;
    // Both ways give the same text.
    StringT fromWide;
    KZ_FUZZ_CHECK (fromWide.AssignUtf16 (wide.GetData(), wide.GetLength()) == KZ_OK);
    KZ_FUZZ_CHECK (fromWide == narrow);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint8_t* input = data + 1;
    const std::size_t length = size - 1;
    switch (data[0] % 5)
    {
        case 0: BinaryRoundTrip (input, length, StringT::kHexadecimal); break;
        case 1: BinaryRoundTrip (input, length, StringT::kBase64); break;
        case 2: Utf8RoundTrip (input, length); break;
        case 3: Utf16RoundTrip (input, length); break;
        default: Utf32RoundTrip (input, length); break;
    }
    return 0;
}
