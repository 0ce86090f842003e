#include "Utilities/Storage/StringT.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>

namespace KZ
{

//==============================================================================
// Storage

namespace
{

// Texts handed to Assign by the constructors and assignments: "all of it".
constexpr std::uint32_t kWholeText = 0x7ffffffe;
// printf output beyond this is cut.
constexpr int kFormatBufferSize = 16384;

template <typename C>
const RCPtr<LIBuffer>& GetEmptyBuffer()
{
    // Never destroyed, so that it outlives every string (also strings in
    // static objects that are destroyed after this file's statics).
    static const RCPtr<LIBuffer>* const buffer = [] {
        RCPtr<LIBuffer> made (new LTextBuffer (sizeof (C), 0, true));
        if (made->GetSize() != sizeof (C))
            throw std::bad_alloc();
        return new RCPtr<LIBuffer> (made);
    }();
    return *buffer;
}

} // namespace

template <typename C>
StringStorageT<C>::StringStorageT() : mBuffer (GetEmptyBuffer<C>())
{
}

template <typename C>
void StringStorageT<C>::CopyTextOf (const StringStorageT& other)
{
    // The other's buffer is locked: taking it would copy the whole buffer.
    ShareEmptyBuffer();
    Assign (other.GetData(), static_cast<std::uint32_t> (other.GetLength()));
}

template <typename C>
StringStorageT<C>::StringStorageT (C c)
{
    mBuffer = CreateBuffer (c != 0 ? 2 : 1);
    if (mBuffer.IsNull())
        throw std::bad_alloc();
    C* data = GetWritableData();
    data[0] = c;
    data[GetBufferUnits() - 1] = 0;
}

template <typename C>
StringStorageT<C>& StringStorageT<C>::operator= (const StringStorageT& other)
{
    if (IsBufferLocked() || other.IsBufferLocked())
        Assign (other.GetData(), static_cast<std::uint32_t> (other.GetLength()));
    else
        mBuffer = other.mBuffer;
    return *this;
}

template <typename C>
int StringStorageT<C>::GetLength() const noexcept
{
    const std::uint32_t units = GetBufferUnits();
    if (! IsBufferLocked())
        return units > 0 ? static_cast<int> (units - 1) : 0;
    return static_cast<int> (TextLength (GetData(), units));
}

template <typename C>
bool StringStorageT<C>::IsEmpty() const noexcept
{
    if (mBuffer->GetSize() == 0)
    {
        KZ_ASSERT (false);
        return true;
    }
    return GetData()[0] == 0;
}

template <typename C>
const C* StringStorageT<C>::Assign (const C* text, std::uint32_t maxLength)
{
    if (text == nullptr || maxLength == 0 || text[0] == 0)
        return Empty();

    const std::uint32_t length = TextLength (text, maxLength);

    if (! IsBufferLocked())
    {
        // Always a new buffer, even when this string is the only owner of
        // the old one: text may point into it.
        RCPtr<LIBuffer> fresh = CreateBuffer (static_cast<std::uint64_t> (length) + 1);
        if (fresh.IsNull())
            return GetData();
        C* data = static_cast<C*> (fresh->GetData());
        std::memcpy (data, text, length * sizeof (C));
        data[length] = 0;
        mBuffer = std::move (fresh);
    }
    else
    {
        const std::uint32_t count = std::min (length, GetBufferUnits() - 1);
        C* data = GetWritableData();
        std::memmove (data, text, count * sizeof (C));
        data[count] = 0;
    }
    return GetData();
}

template <typename C>
C* StringStorageT<C>::GetBuffer (std::uint32_t size)
{
    if (IsBufferLocked())
    {
        KZ_ASSERT (false);
        return nullptr;
    }

    if (size == 0)
        size = static_cast<std::uint32_t> (GetLength()) + 1;
    const std::uint64_t bytes = static_cast<std::uint64_t> (size) * sizeof (C);
    if (bytes > kMaxBufferSize)
        return nullptr;

    if (mBuffer->GetRefCount() > 1)
    {
        RCPtr<LIBuffer> copy = mBuffer->CreateResizedCopy (static_cast<std::uint32_t> (bytes), 0);
        if (copy.IsNull())
            return nullptr;
        mBuffer = std::move (copy);
    }

    mBuffer->SetLocked (true);
    if (mBuffer->Resize (static_cast<std::uint32_t> (bytes)) < 0)
    {
        mBuffer->SetLocked (false);
        return nullptr;
    }
    C* data = GetWritableData();
    data[size - 1] = 0;
    return data;
}

template <typename C>
KZRESULT StringStorageT<C>::ReleaseBuffer()
{
    if (! IsBufferLocked())
        return KZ_S_FALSE;

    std::uint32_t length = static_cast<std::uint32_t> (GetLength());
    if (length == 0)
    {
        ShareEmptyBuffer();
        return KZ_OK;
    }

    KZRESULT result = KZ_OK;
    mBuffer->SetLocked (false);
    if (mBuffer->Resize ((length + 1) * sizeof (C)) < 0)
    {
        // Only possible when the caller overwrote the last 0: the buffer
        // could not grow for a new one.
        length = GetBufferUnits() - 1;
        result = KZ_E_NOROOM;
    }
    GetWritableData()[length] = 0;
    return result;
}

template <typename C>
const C* StringStorageT<C>::Empty()
{
    if (IsBufferLocked())
        GetWritableData()[0] = 0;
    else
        ShareEmptyBuffer();
    return GetData();
}

template <typename C>
void StringStorageT<C>::ShareEmptyBuffer()
{
    mBuffer = GetEmptyBuffer<C>();
}

template <typename C>
RCPtr<LIBuffer> StringStorageT<C>::CreateBuffer (std::uint64_t units)
{
    const std::uint64_t bytes = units * sizeof (C);
    if (bytes == 0 || bytes > kMaxBufferSize)
        return nullptr;
    RCPtr<LIBuffer> buffer (new LTextBuffer (static_cast<std::uint32_t> (bytes)));
    if (buffer->GetSize() != bytes)
        return nullptr;
    return buffer;
}

template <typename C>
std::uint32_t StringStorageT<C>::TextLength (const C* text, std::uint32_t maxLength) noexcept
{
    if constexpr (sizeof (C) == 1)
    {
        return static_cast<std::uint32_t> (strnlen (reinterpret_cast<const char*> (text), maxLength));
    }
    else
    {
        std::uint32_t length = 0;
        while (length < maxLength && text[length] != 0)
            ++length;
        return length;
    }
}

template <typename C>
bool StringStorageT<C>::PointsInto (const C* text) const noexcept
{
    const auto address = reinterpret_cast<std::uintptr_t> (text);
    const auto start = reinterpret_cast<std::uintptr_t> (GetData());
    return address >= start && address < start + mBuffer->GetSize();
}

template class StringStorageT<char>;
template class StringStorageT<unsigned short>;

//==============================================================================
// StringT

StringT::StringT() = default;

StringT::StringT (const char* text)
{
    Assign (text, kWholeText);
}

StringT::StringT (const char* text, std::uint32_t maxLength)
{
    Assign (text, maxLength);
}

StringT::StringT (char c) : StringStorageT<char> (c) {}

StringT& StringT::operator= (const StringT& other)
{
    StringStorageT<char>::operator= (other);
    return *this;
}

StringT& StringT::operator= (const char* text)
{
    Assign (text, kWholeText);
    return *this;
}

const StringT& StringT::GetEmptyString()
{
    static const StringT* const empty = new StringT();
    return *empty;
}

StringT StringT::FromTextBuffer (const RCPtr<LIBuffer>& buffer)
{
    StringT result;
    if (buffer.IsNull() || buffer->GetSize() == 0)
        return result;

    const char* data = static_cast<const char*> (buffer->GetData());
    const std::uint32_t size = buffer->GetSize();
    const void* zero = std::memchr (data, 0, size);
    const std::uint32_t length = zero != nullptr ? static_cast<std::uint32_t> (static_cast<const char*> (zero) - data)
                                                 : size;
    if (length == 0)
        return result;
    // Sharing keeps the invariant of an unlocked string: length + 1 units,
    // the last the only 0. Anything else gets a buffer of its own rather
    // than a cut of the shared one.
    if (length + 1 == size && buffer->IsShareable())
        result.mBuffer = buffer;
    else
        result.Assign (data, length);
    return result;
}

int StringT::Compare (const StringT& other, bool caseSensitive) const
{
    if (GetData() == other.GetData())
        return 0;
    return CompareText (GetData(), other.GetData(), caseSensitive);
}

int StringT::CompareText (const char* a, const char* b, bool caseSensitive)
{
    if (caseSensitive)
        return std::strcmp (a, b);

    // The order of the texts lowered byte by byte, without copying them.
    const unsigned char* x = reinterpret_cast<const unsigned char*> (a);
    const unsigned char* y = reinterpret_cast<const unsigned char*> (b);
    for (;; ++x, ++y)
    {
        const int cx = std::tolower (*x);
        const int cy = std::tolower (*y);
        if (cx != cy || cx == 0)
            return cx - cy;
    }
}

bool StringT::Equals (const char* text) const
{
    if (text == nullptr || text[0] == 0)
        return IsEmpty();
    if (IsEmpty())
        return false;
    return std::strcmp (GetData(), text) == 0;
}

bool StringT::operator== (const StringT& other) const
{
    if (GetData() == other.GetData())
        return true;
    return Equals (other.GetData());
}

bool StringT::operator< (const StringT& other) const
{
    if (GetData() == other.GetData())
        return false;
    return std::strcmp (GetData(), other.GetData()) < 0;
}

int StringT::Find (const StringT& pattern) const
{
    const char* found = std::strstr (GetData(), pattern.GetData());
    return found != nullptr ? static_cast<int> (found - GetData()) : -1;
}

int StringT::FindChar (char c, int start) const
{
    const int length = GetLength();
    if (start < 0)
        start = std::max (0, length + start);
    if (c == 0 || start >= length)
        return -1;
    const char* found = std::strchr (GetData() + start, c);
    return found != nullptr ? static_cast<int> (found - GetData()) : -1;
}

int StringT::ReverseFind (char c) const
{
    if (c == 0)
        return -1;
    const char* found = std::strrchr (GetData(), c);
    return found != nullptr ? static_cast<int> (found - GetData()) : -1;
}

int StringT::ToInt() const
{
    // What atoi does, without its undefined overflow.
    return static_cast<int> (std::strtol (GetData(), nullptr, 10));
}

double StringT::ToDouble() const
{
    return std::atof (GetData());
}

StringT StringT::Mid (int start, int count) const
{
    StringT result;
    const int length = GetLength();

    if (start < 0)
    {
        start = length + start;
        if (start < 0)
        {
            // A window that ends before the text is empty; a negative count
            // still means "all the rest".
            if (count >= 0)
            {
                if (count + start <= 0)
                    return result;
                count = count + start;
            }
            start = 0;
        }
    }

    std::uint32_t units = static_cast<std::uint32_t> (count);
    if (units == 0 || start >= length)
        return result;
    if (static_cast<std::uint64_t> (start) + units > static_cast<std::uint64_t> (length))
        units = static_cast<std::uint32_t> (length - start);

    result.Assign (GetData() + start, units);
    return result;
}

StringT StringT::SubstringFrom (int pos) const
{
    // A negative count is all the rest, whatever pos is.
    return Mid (pos, -1);
}

StringT StringT::ToLower() const
{
    const int length = GetLength();
    StringT result;
    if (length == 0)
        return result;
    char* out = result.GetBuffer (static_cast<std::uint32_t> (length) + 1);
    if (out == nullptr)
        return result;
    const char* in = GetData();
    for (int i = 0; i < length; ++i)
        out[i] = static_cast<char> (std::tolower (static_cast<unsigned char> (in[i])));
    out[length] = 0;
    result.UnlockWritten();
    return result;
}

StringT StringT::Reverse() const
{
    return FromUtf16 (StringT16::FromUtf8 (*this).Reverse());
}

StringT StringT::Format (const char* format, ...)
{
    va_list args;
    va_start (args, format);
    StringT result = FormatV (format, args);
    va_end (args);
    return result;
}

StringT StringT::FormatV (const char* format, va_list args)
{
    StringT result;
    if (format == nullptr)
        return result;
    char buffer[kFormatBufferSize];
    const int written = std::vsnprintf (buffer, sizeof (buffer), format, args);
    if (written > 0)
        result.Assign (buffer, static_cast<std::uint32_t> (std::min (written, kFormatBufferSize - 1)));
    return result;
}

StringT& StringT::FormatInto (const char* format, ...)
{
    va_list args;
    va_start (args, format);
    *this = FormatV (format, args);
    va_end (args);
    return *this;
}

StringT StringT::FormatFloat (int decimals, float value)
{
    if (decimals < 0)
        return Format ("%f", static_cast<double> (value));
    return Format ("%.*f", decimals, static_cast<double> (value));
}

StringT StringT::FormatDouble (int decimals, double value)
{
    if (decimals < 0)
        return Format ("%lf", value);
    return Format ("%.*lf", decimals, value);
}

namespace
{

// The magnitude's digits with a decimal point put in front of the last
// `decimals` of them (zeros added in front until there are that many), then
// the sign in front of everything: (-5, 2) gives "-.05".
StringT FormatMagnitude (bool negative, unsigned long long magnitude, int decimals)
{
    char digits[32];
    std::snprintf (digits, sizeof (digits), "%llu", magnitude);

    std::string text (digits);
    if (decimals > 0)
    {
        const std::size_t wanted = static_cast<std::size_t> (decimals);
        if (text.size() < wanted)
            text.insert (0, wanted - text.size(), '0');
        text.insert (text.size() - wanted, 1, '.');
    }
    if (negative)
        text.insert (0, 1, '-');
    return StringT (text.c_str());
}

template <typename Signed>
StringT FormatSigned (Signed value, int decimals)
{
    typedef typename std::make_unsigned<Signed>::type Unsigned;
    // Negating in the unsigned type is exact also for the smallest value.
    const Unsigned magnitude = value < 0 ? static_cast<Unsigned> (0u - static_cast<Unsigned> (value))
                                         : static_cast<Unsigned> (value);
    return FormatMagnitude (value < 0, magnitude, decimals);
}

} // namespace

StringT StringT::FormatFixedPoint (unsigned int value, int decimals)
{
    return FormatMagnitude (false, value, decimals);
}

StringT StringT::FormatFixedPoint (int value, int decimals)
{
    return FormatSigned (value, decimals);
}

StringT StringT::FormatFixedPoint (long value, int decimals)
{
    return FormatSigned (value, decimals);
}

StringT StringT::FormatFixedPoint (unsigned long value, int decimals)
{
    return FormatMagnitude (false, value, decimals);
}

StringT StringT::FormatFixedPoint (long long value, int decimals)
{
    return FormatSigned (value, decimals);
}

StringT& StringT::Append (const StringT& other)
{
    KZ_ASSERT (other.GetStorage().GetSize() != 0);
    if (other.IsEmpty())
        return *this;

    const bool wasLocked = IsBufferLocked();
    const std::uint32_t otherLength = static_cast<std::uint32_t> (other.GetLength());
    const std::uint32_t pos = static_cast<std::uint32_t> (GetLength());
    const std::uint64_t total = static_cast<std::uint64_t> (pos) + otherLength + 1;
    if (total > kMaxBufferSize)
        return *this;

    char* data;
    if (wasLocked)
    {
        if (mBuffer->Resize (static_cast<std::uint32_t> (total)) < 0)
            return *this;
        data = GetWritableData();
    }
    else
    {
        data = GetBuffer (static_cast<std::uint32_t> (total));
        if (data == nullptr)
            return *this;
    }

    // Read only now: when other is this string, its buffer has just been
    // made private and resized, and its text is still in front.
    std::memcpy (data + pos, other.GetData(), otherLength);
    data[pos + otherLength] = 0;

    if (! wasLocked)
        UnlockWritten();
    return *this;
}

KZRESULT StringT::Insert (int pos, const StringT& text)
{
    // Holding a reference keeps the inserted text apart from this string's
    // buffer: if they share it, making this one writable copies it.
    const StringT keep (text);
    return InsertUnits (pos, keep.GetData(), static_cast<std::uint32_t> (keep.GetLength()));
}

KZRESULT StringT::InsertText (int pos, const char* text, std::uint32_t count)
{
    if (text == nullptr)
        text = "";
    const std::uint32_t length = count > 0x7ffffffdu ? static_cast<std::uint32_t> (std::strlen (text))
                                                     : TextLength (text, count);
    if (PointsInto (text))
    {
        const StringT copy (text, length);
        return InsertUnits (pos, copy.GetData(), static_cast<std::uint32_t> (copy.GetLength()));
    }
    return InsertUnits (pos, text, length);
}

KZRESULT StringT::AppendChar (char c)
{
    return InsertText (GetLength(), &c, 1);
}

KZRESULT StringT::InsertUnits (int pos, const char* text, std::uint32_t count)
{
    const int length = GetLength();
    if (pos < 0 || pos > length)
    {
        KZ_ASSERT (false);
        return KZ_E_INVALIDARG;
    }
    if (count == 0)
        return KZ_OK;

    const std::uint64_t total = static_cast<std::uint64_t> (length) + count + 1;
    if (total > kMaxBufferSize)
        return KZ_E_NOROOM;

    const bool wasLocked = IsBufferLocked();
    char* data;
    if (wasLocked)
    {
        if (mBuffer->Resize (static_cast<std::uint32_t> (total)) < 0)
            return KZ_E_NOROOM;
        data = GetWritableData();
    }
    else
    {
        data = GetBuffer (static_cast<std::uint32_t> (total));
        if (data == nullptr)
            return KZ_E_NOROOM;
    }

    std::memmove (data + pos + count, data + pos, static_cast<std::size_t> (length - pos));
    std::memcpy (data + pos, text, count);
    data[length + count] = 0;

    if (! wasLocked)
        UnlockWritten();
    return KZ_OK;
}

bool StringT::Delete (int pos, int count)
{
    const int length = GetLength();
    if (pos < 0 || count < 0 || pos >= length || count > length - pos)
    {
        KZ_ASSERT (false);
        return false;
    }
    if (count == 0)
        return true;

    const bool wasLocked = IsBufferLocked();
    char* data = wasLocked ? GetWritableData() : GetBuffer (static_cast<std::uint32_t> (length) + 1);
    if (data == nullptr)
        return false;
    std::memmove (data + pos, data + pos + count, static_cast<std::size_t> (length - pos - count));
    data[length - count] = 0;
    if (! wasLocked)
        ReleaseBuffer();
    return true;
}

StringT& StringT::ReplaceChars (const char* set, char replacement)
{
    if (replacement == 0 || set == nullptr || set[0] == 0)
        return *this;
    if (std::strpbrk (GetData(), set) == nullptr)
        return *this;

    const bool wasLocked = IsBufferLocked();
    const int length = GetLength();
    char* data = wasLocked ? GetWritableData() : GetBuffer (static_cast<std::uint32_t> (length) + 1);
    if (data == nullptr)
        return *this;
    for (int i = 0; i < length; ++i)
        if (std::strchr (set, data[i]) != nullptr)
            data[i] = replacement;
    if (! wasLocked)
        UnlockWritten();
    return *this;
}

StringT StringT::SplitFirst (const char* delimiters)
{
    if (delimiters == nullptr)
        delimiters = "";

    const char* text = GetData();
    const char* token = text + std::strspn (text, delimiters);
    if (*token == 0)
    {
        Empty();
        return StringT();
    }

    const std::size_t tokenLength = std::strcspn (token, delimiters);
    StringT rest;
    if (token[tokenLength] != 0)
        rest = token + tokenLength + 1;
    const StringT first (token, static_cast<std::uint32_t> (tokenLength));
    *this = first;
    return rest;
}

StringT operator+ (const StringT& a, const StringT& b)
{
    StringT result (a);
    result.Append (b);
    return result;
}

//==============================================================================
// StringT16

StringT16::StringT16() = default;

StringT16::StringT16 (const unsigned short* text)
{
    Assign (text, kWholeText);
}

StringT16::StringT16 (const unsigned short* text, std::uint32_t maxLength)
{
    Assign (text, maxLength);
}

StringT16::StringT16 (const StringT& text)
{
    AssignUtf8ToUtf16 (text.GetCString(), -1);
}

StringT16& StringT16::operator= (const StringT16& other)
{
    StringStorageT<unsigned short>::operator= (other);
    return *this;
}

StringT16& StringT16::operator= (const unsigned short* text)
{
    Assign (text, kWholeText);
    return *this;
}

const StringT16& StringT16::GetEmptyString()
{
    static const StringT16* const empty = new StringT16();
    return *empty;
}

StringT16 StringT16::FromUtf8 (const StringT& text)
{
    return StringT16 (text);
}

StringT16 StringT16::Reverse() const
{
    const int length = GetLength();
    StringT16 result;
    if (length == 0)
        return result;
    unsigned short* out = result.GetBuffer (static_cast<std::uint32_t> (length) + 1);
    if (out == nullptr)
        return result;

    const unsigned short* in = GetData();
    int o = length;
    for (int i = 0; i < length; ++i)
    {
        const bool pair = in[i] >= 0xD800 && in[i] <= 0xDBFF && i + 1 < length && in[i + 1] >= 0xDC00
                          && in[i + 1] <= 0xDFFF;
        if (pair)
        {
            o -= 2;
            out[o] = in[i];
            out[o + 1] = in[i + 1];
            ++i;
        }
        else
        {
            out[--o] = in[i];
        }
    }
    out[length] = 0;
    result.UnlockWritten();
    return result;
}

StringT16 StringT16::Format (const unsigned short*, ...)
{
    KZ_THROW_DOMAIN_ERROR (" vsnwprintf only supported on Windows");
}

StringT16& StringT16::FormatInto (const unsigned short*, ...)
{
    KZ_THROW_DOMAIN_ERROR (" vsnwprintf only supported on Windows");
}

StringT16 StringT16::FormatFloat (int decimals, float value)
{
    return FromUtf8 (StringT::FormatFloat (decimals, value));
}

StringT16 StringT16::FormatDouble (int decimals, double value)
{
    return FromUtf8 (StringT::FormatDouble (decimals, value));
}

StringT16& StringT16::ReplaceChars (const unsigned short*, unsigned short replacement)
{
    if (replacement != 0)
        KZ_THROW_DOMAIN_ERROR ("Not implemented.");
    return *this;
}

} // namespace KZ
