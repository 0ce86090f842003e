#pragma once

#include "Defs/KZResult.h"
#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Storage/Buffer.h"

#include <cstdarg>
#include <cstdint>

namespace KZ
{

// The buffer kind of every text: granularity 1, slack 128, so a text that
// shrinks by up to 128 bytes keeps its block.
typedef LBufferT<1, 128, 8, char*> LTextBuffer;

class StringT16;

//==============================================================================
// Storage shared by StringT (8-bit units) and StringT16 (16-bit units): one
// reference-counted text buffer that copies share until one of them writes.
//
// Unlocked (the normal state): the buffer is never null, holds length + 1
// units and the last one is the only 0; it may be shared and is never
// written while shared. Every empty string shares one process-wide buffer.
//
// Locked (between GetBuffer and ReleaseBuffer): the buffer belongs to this
// string alone, may be larger than the text, and the text ends at the first
// 0. Copies made meanwhile copy the text.
//
// Lengths, positions and GetBuffer sizes count units (bytes for StringT).
template <typename C>
class StringStorageT
{
public:
    typedef C CharType;

    virtual ~StringStorageT() = default;

    const C* GetData() const noexcept { return static_cast<const C*> (mBuffer->GetData()); }

    // Unlocked: buffer units - 1; locked: up to the first 0.
    int GetLength() const noexcept;
    bool IsEmpty() const noexcept;
    bool IsBufferLocked() const noexcept { return ! mBuffer->IsShareable(); }

    // Sets the text to the first min (maxLength, length of text) units of
    // text; null or empty text gives the empty string. Into a locked buffer
    // the text is written (cut to the buffer) and the buffer keeps its size.
    // When memory cannot be had the string keeps its text.
    const C* Assign (const C* text, std::uint32_t maxLength);

    // Locks the buffer and returns it with room for size units (0: length + 1),
    // the text kept as far as it fits and the last unit 0. Null, with the
    // string unchanged, when it is already locked (with an assertion) or when
    // memory cannot be had.
    C* GetBuffer (std::uint32_t size);

    // Unlocks the buffer and cuts it to the text written (up to the first 0).
    // KZ_S_FALSE when not locked; KZ_E_NOROOM when the text filled the whole
    // buffer and no room for the 0 could be had (the last unit is dropped).
    KZRESULT ReleaseBuffer();

    // Locked: writes 0 into the first unit; otherwise shares the empty buffer.
    const C* Empty();

    // The buffer itself (size, capacity, counts), for inspection.
    const LIBuffer& GetStorage() const noexcept { return *mBuffer; }

protected:
    StringStorageT();

    // Inline: copying is the common case and costs one atomic increment.
    StringStorageT (const StringStorageT& other)
    {
        if (other.IsBufferLocked())
            CopyTextOf (other);
        else
            mBuffer = other.mBuffer;
    }

    // A private buffer holding c and 0 (just 0 when c is 0).
    explicit StringStorageT (C c);
    StringStorageT& operator= (const StringStorageT& other);

    C* GetWritableData() noexcept { return static_cast<C*> (mBuffer->GetData()); }
    std::uint32_t GetBufferUnits() const noexcept { return mBuffer->GetSize() / sizeof (C); }

    // After GetBuffer when the caller wrote exactly units - 1 units of text:
    // unlocks without measuring the text again.
    void UnlockWritten() noexcept { mBuffer->SetLocked (false); }

    void ShareEmptyBuffer();
    void CopyTextOf (const StringStorageT& other);
    // A new, unshared buffer of units (contents not cleared); null when the
    // memory cannot be had.
    static RCPtr<LIBuffer> CreateBuffer (std::uint64_t units);
    static std::uint32_t TextLength (const C* text, std::uint32_t maxLength) noexcept;
    bool PointsInto (const C* text) const noexcept;

    RCPtr<LIBuffer> mBuffer;
};

extern template class StringStorageT<char>;
extern template class StringStorageT<unsigned short>;

//==============================================================================
// The framework's text: zero-terminated 8-bit text (UTF-8 where it matters),
// copy-on-write. Copying costs one atomic increment.
class StringT : public StringStorageT<char>
{
public:
    StringT();
    StringT (const char* text);
    StringT (const char* text, std::uint32_t maxLength);
    StringT (const StringT& other) = default;
    explicit StringT (char c);
    ~StringT() override = default;

    StringT& operator= (const StringT& other);
    StringT& operator= (const char* text);

    // The one empty buffer, shared by every empty StringT; lives until exit.
    static const StringT& GetEmptyString();

    const char* GetCString() const noexcept { return GetData(); }

    // Comparison. Strings sharing one buffer compare equal at once.
    int Compare (const StringT& other, bool caseSensitive = true) const;
    static int CompareText (const char* a, const char* b, bool caseSensitive);
    // Null or empty text equals the empty string; otherwise case-sensitive.
    bool Equals (const char* text) const;
    bool operator== (const StringT& other) const;
    bool operator!= (const StringT& other) const { return ! operator== (other); }
    bool operator== (const char* text) const { return Equals (text); }
    bool operator!= (const char* text) const { return ! Equals (text); }
    bool operator< (const StringT& other) const;

    // Searching; -1 when absent.
    int Find (const StringT& pattern) const;
    int FindChar (char c, int start = 0) const;
    int ReverseFind (char c) const;

    int ToInt() const;
    double ToDouble() const;

    // count characters from start. A negative start counts from the end; a
    // negative count means all the rest. Mid (-3, 3) is the last three.
    StringT Mid (int start, int count) const;
    StringT SubstringFrom (int pos) const;
    StringT ToLower() const;
    // Reversed by UTF-16 units; a surrogate pair stays one character.
    StringT Reverse() const;

    // printf-style formatting; output beyond 16383 characters is cut.
    // Outside text goes in as a "%s" argument, never as the format.
    static StringT Format (const char* format, ...) __attribute__ ((format (printf, 1, 2)));
    static StringT FormatV (const char* format, va_list args) __attribute__ ((format (printf, 1, 0)));
    StringT& FormatInto (const char* format, ...) __attribute__ ((format (printf, 2, 3)));

    // decimals < 0: "%f"; otherwise that many decimals.
    static StringT FormatFloat (int decimals, float value);
    static StringT FormatDouble (int decimals, double value);

    // An integer read as value / 10^decimals: (12345, 2) gives "123.45",
    // (5, 2) ".05", (-5, 2) "-.05", (7, 0) "7".
    static StringT FormatFixedPoint (unsigned int value, int decimals);
    static StringT FormatFixedPoint (int value, int decimals);
    static StringT FormatFixedPoint (long value, int decimals);
    static StringT FormatFixedPoint (unsigned long value, int decimals);
    static StringT FormatFixedPoint (long long value, int decimals);

    // Changing in place. Operations that return KZRESULT give KZ_E_INVALIDARG
    // (with an assertion) for a position outside the text and KZ_E_NOROOM when
    // memory cannot be had; the text is unchanged then. Append leaves the text
    // unchanged when memory cannot be had.
    StringT& Append (const StringT& other);
    StringT& operator+= (const StringT& other) { return Append (other); }
    KZRESULT Insert (int pos, const StringT& text);
    // count above 0x7ffffffd or not below the text's length: the whole text.
    KZRESULT InsertText (int pos, const char* text, std::uint32_t count);
    KZRESULT AppendChar (char c);
    // Removes count characters at pos; false (with an assertion) when the
    // range does not lie inside the text.
    bool Delete (int pos, int count);
    // Every character of the text found in set becomes replacement (0: no change).
    StringT& ReplaceChars (const char* set, char replacement);
    // Keeps the first token (leading delimiters skipped) and returns what
    // follows the delimiter that ends it.
    StringT SplitFirst (const char* delimiters);

    // UTF-16 to UTF-8. A negative length: up to the 0 unit, which is not
    // converted. Each unpaired surrogate (a high one at the end included)
    // becomes U+FFFD and the conversion goes on; the lossy text gives
    // KZ_E_FAIL. KZ_E_NOROOM, the text unchanged, when memory cannot be had.
    KZRESULT AssignUtf16 (const unsigned short* text, int length);
    static StringT FromUtf16 (const StringT16& text);
    // UTF-32 to UTF-8, as AssignUtf16: surrogate values and values above
    // U+10FFFF become U+FFFD and give KZ_E_FAIL.
    KZRESULT AssignUtf32 (const unsigned int* text, int length);

    // Byte encodings of EncodeBinaryData and DecodeBinaryData.
    static constexpr int kHexadecimal = 0; // two upper-case digits per byte
    static constexpr int kBase64 = 1;      // standard alphabet, "=" padding, no line breaks

    // Any other format, a negative count or null bytes give the empty string.
    static StringT EncodeBinaryData (int format, const void* bytes, int count);
    // Writes the decoded bytes into buffer from offset on, creating the
    // buffer (zero-filled) when it is null and growing it when it is smaller
    // than offset + the most the text can hold; a base64 text leaves it at
    // offset + the bytes decoded. Malformed text (odd hexadecimal length, a
    // base64 length not a multiple of 4, a character outside the encoding,
    // base64 padding anywhere but at the end) logs one line and gives
    // KZ_E_FAIL; the bytes decoded before the problem stay in the buffer.
    // KZ_E_INVALIDARG for another format (the buffer is left alone).
    static KZRESULT DecodeBinaryData (const StringT& text, int format, RCPtr<LIBuffer>& buffer,
                                      std::uint32_t offset);

    // A string over buffer's text: shares buffer when it holds exactly one
    // zero-terminated text and can be shared, otherwise holds a copy of the
    // text before its first 0 (within the buffer's size).
    static StringT FromTextBuffer (const RCPtr<LIBuffer>& buffer);

private:
    KZRESULT InsertUnits (int pos, const char* text, std::uint32_t count);
};

StringT operator+ (const StringT& a, const StringT& b);

//==============================================================================
// UTF-16 twin of StringT for text exchanged with JUCE.
class StringT16 : public StringStorageT<unsigned short>
{
public:
    StringT16();
    StringT16 (const StringT16& other) = default;
    StringT16 (const unsigned short* text);
    StringT16 (const unsigned short* text, std::uint32_t maxLength);
    // Converts UTF-8 to UTF-16.
    explicit StringT16 (const StringT& text);
    ~StringT16() override = default;

    StringT16& operator= (const StringT16& other);
    StringT16& operator= (const unsigned short* text);

    static const StringT16& GetEmptyString();

    // UTF-8 to UTF-16. A negative length: up to the 0 byte, which is not
    // converted. KZ_E_FAIL when the text is not well-formed (overlong forms,
    // encoded surrogates, values above U+10FFFF, a sequence cut off at the
    // end); what was converted before the problem is kept.
    KZRESULT AssignUtf8ToUtf16 (const char* text, int length);
    static StringT16 FromUtf8 (const StringT& text);
    // UTF-32 to UTF-16, as AssignUtf8ToUtf16; surrogate values and values
    // above U+10FFFF become U+FFFD (lenient, so not a failure here).
    KZRESULT AssignUtf32ToUtf16 (const unsigned int* text, int length);

    // StringT::DecodeBinaryData of the text converted to UTF-8.
    static KZRESULT DecodeBinaryData (const StringT16& text, int format, RCPtr<LIBuffer>& buffer,
                                      std::uint32_t offset);

    // Units in reverse order; a surrogate pair stays one character.
    StringT16 Reverse() const;

    // 16-bit printf formatting is not supported here: both throw a Domain Error.
    static StringT16 Format (const unsigned short* format, ...);
    StringT16& FormatInto (const unsigned short* format, ...);

    // Formats as StringT and converts.
    static StringT16 FormatFloat (int decimals, float value);
    static StringT16 FormatDouble (int decimals, double value);
    // For the integer types of StringT::FormatFixedPoint.
    template <typename Integer>
    static StringT16 FormatFixedPoint (Integer value, int decimals)
    {
        return FromUtf8 (StringT::FormatFixedPoint (value, decimals));
    }

    // A replacement of 0 leaves the text alone; any other throws a Domain Error.
    StringT16& ReplaceChars (const unsigned short* set, unsigned short replacement);
};

} // namespace KZ
