#pragma once

#include "Utilities/Storage/Buffer.h"
#include "Utilities/Storage/Iterable.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace KZ
{

//==============================================================================
// An array of plain values (bytes, numbers, flags, pointers) in a BufferT.
// Elements are moved as bytes and never constructed or destroyed one by one;
// every element the array adds starts as zero bytes (with zeroFill).
//
// Differences from Array<T>: GetAt is unchecked, Insert and Add return the new
// count, and an index outside is reported (KZ_E_INVALIDARG with an assertion)
// instead of thrown. Capacity follows the buffer's rule in whole elements:
// it is a multiple of growCount and at most slackCount (or growCount - 1)
// elements stay spare after a shrink.
template <class T, std::uint32_t growCount = 1, std::uint32_t slackCount = 0, bool zeroFill = true,
          std::uint32_t alignment = 8, AllocatorGetter allocator = &GetSystemAllocator>
class ArrayBuffer : public IArray<T>
{
    static_assert (std::is_trivially_copyable<T>::value, "elements are moved as bytes");

public:
    typedef BufferT<growCount * sizeof (T), slackCount * sizeof (T), alignment, T*, allocator> Storage;

    ArrayBuffer() = default;

    ArrayBuffer (const ArrayBuffer& other) : IArray<T>() { this->AppendArray (other); }

    // Also safe when other is this array.
    ArrayBuffer& operator= (const ArrayBuffer& other)
    {
        this->Assign (other);
        return *this;
    }

    virtual ~ArrayBuffer() = default;

    std::uint32_t GetCount() const override { return mBuffer.GetSize() / static_cast<std::uint32_t> (sizeof (T)); }

    // Returns the new count. The item's value is taken first, so an element
    // of this array may be passed.
    KZRESULT Insert (std::uint32_t index, const T& item) override
    {
        const T value = item;
        const KZRESULT result = InsertCount (index, 1);
        if (result >= 0)
            this->GetData()[index] = value;
        return result;
    }

    // An index outside leaves out untouched and reports.
    KZRESULT RemoveAt (std::uint32_t index, T& out) override
    {
        if (index < GetCount())
            out = this->GetData()[index];
        return RemoveRange (index, 1);
    }

    KZRESULT SetCount (std::uint32_t count) override
    {
        const std::uint32_t old = GetCount();
        const KZRESULT result = ResizeStorage (count);
        if (count > old && result >= 0)
            ZeroElements (old, count - old);
        return result;
    }

    // count 0 succeeds whatever the index.
    KZRESULT InsertCount (std::uint32_t index, std::uint32_t count) override
    {
        const std::uint32_t size = GetCount();
        if (count == 0)
            return static_cast<KZRESULT> (size);
        if (index > size)
        {
            KZ_ASSERT (false);
            return KZ_E_INVALIDARG;
        }
        if (index == size)
            return SetCount (size + count);

        const KZRESULT result = ResizeStorage (size + count);
        if (result < 0)
        {
            KZ_ASSERT (false);
            return result;
        }
        T* data = this->GetData();
        std::memmove (data + index + count, data + index, (size - index) * sizeof (T));
        ZeroElements (index, count);
        return static_cast<KZRESULT> (size + count);
    }

    // count 0 succeeds whatever the index.
    KZRESULT RemoveRange (std::uint32_t index, std::uint32_t count) override
    {
        const std::uint32_t size = GetCount();
        if (count == 0)
            return static_cast<KZRESULT> (size);
        if (index > size || count > size - index)
        {
            KZ_ASSERT (false);
            return KZ_E_INVALIDARG;
        }
        if (index + count < size)
        {
            T* data = this->GetData();
            std::memmove (data + index, data + index + count, (size - index - count) * sizeof (T));
        }
        return ResizeStorage (size - count);
    }

    // Null while nothing is allocated.
    T* GetData() override { return mBuffer.GetTypedData(); }

    // Sets the storage to count elements keeping the first ones; returns
    // count, or the buffer's failure.
    virtual KZRESULT ResizeStorage (std::uint32_t count)
    {
        if (std::uint64_t (count) * sizeof (T) > kMaxBufferSize)
            return KZ_E_NOROOM;
        const KZRESULT result = mBuffer.Resize (count * static_cast<std::uint32_t> (sizeof (T)));
        return result < 0 ? result : result / static_cast<KZRESULT> (sizeof (T));
    }

    // The buffer's byte fill and 16-bit fill over the elements' bytes
    // (offsets in bytes; a negative length or unit count means up to the end).
    virtual KZRESULT Fill (std::uint8_t value, std::uint32_t offset, std::int32_t length)
    {
        return mBuffer.Fill (value, offset, length);
    }

    virtual KZRESULT Fill16 (std::uint16_t value, std::uint32_t offset, std::int32_t units)
    {
        return mBuffer.Fill16 (value, offset, units);
    }

protected:
    Storage& GetStorage() noexcept { return mBuffer; }
    const Storage& GetStorage() const noexcept { return mBuffer; }

private:
    // Through the virtual fills, so that inline storage is reached too;
    // 16-bit units where the elements are made of them.
    void ZeroElements (std::uint32_t first, std::uint32_t count)
    {
        if constexpr (! zeroFill)
            return;
        const std::uint32_t offset = first * static_cast<std::uint32_t> (sizeof (T));
        const std::uint32_t bytes = count * static_cast<std::uint32_t> (sizeof (T));
        if constexpr (sizeof (T) % 2 != 0)
            Fill (0, offset, static_cast<std::int32_t> (bytes));
        else if (first + count == GetCount())
            Fill16 (0, offset, -1);
        else
            Fill16 (0, offset, static_cast<std::int32_t> (bytes / 2));
    }

    Storage mBuffer;
};

//==============================================================================
// An ArrayBuffer that keeps up to inlineCount elements inside the object, so
// that the common short case costs no allocation. Storage is in one of three
// states decided by the count alone: empty (nothing allocated), inline (1 to
// inlineCount elements in the object, nothing allocated) or heap (more
// elements, all in the buffer).
template <class T, std::uint32_t inlineCount, std::uint32_t growCount = 1, std::uint32_t slackCount = 0,
          bool zeroFill = true, std::uint32_t alignment = 8, AllocatorGetter allocator = &GetSystemAllocator>
class ArrayBufferM : public ArrayBuffer<T, growCount, slackCount, zeroFill, alignment, allocator>
{
    static_assert (inlineCount >= 1, "room for at least one element inside");

    typedef ArrayBuffer<T, growCount, slackCount, zeroFill, alignment, allocator> Base;

public:
    ArrayBufferM() : Base() {}

    // A short source is copied straight into the inline room.
    ArrayBufferM (const ArrayBufferM& other) : Base()
    {
        const std::uint32_t count = other.GetCount();
        if (count <= inlineCount)
        {
            std::memcpy (mInline, other.mInline, count * sizeof (T));
            mInlineCount = count;
        }
        else
        {
            this->AppendArray (other);
        }
    }

    ArrayBufferM& operator= (const ArrayBufferM& other)
    {
        this->Assign (other);
        return *this;
    }

    ~ArrayBufferM() override = default;

    std::uint32_t GetCount() const override
    {
        if (mInlineCount != 0)
        {
            KZ_ASSERT (mInlineCount <= inlineCount);
            return mInlineCount;
        }
        const std::uint32_t heapCount = HeapCount();
        KZ_ASSERT (heapCount == 0 || heapCount > inlineCount);
        return heapCount;
    }

    // The inline room while the count is at most inlineCount (also when the
    // array is empty), else the heap buffer.
    T* GetData() override { return GetCount() <= inlineCount ? mInline : this->GetStorage().GetTypedData(); }

    // Moves the elements between the inline room and the heap. Returns
    // count, or the buffer's failure with nothing changed.
    KZRESULT ResizeStorage (std::uint32_t count) override
    {
        if (std::uint64_t (count) * sizeof (T) > kMaxBufferSize)
            return KZ_E_NOROOM;
        const std::uint32_t old = GetCount();
        const std::uint32_t bytes = count * static_cast<std::uint32_t> (sizeof (T));
        auto& storage = this->GetStorage();

        if (old > inlineCount && count <= inlineCount)
        {
            std::memcpy (mInline, storage.GetTypedData(), bytes);
            mInlineCount = count;
            storage.Allocate (0);
        }
        else if (old <= inlineCount && count > inlineCount)
        {
            const KZRESULT result = storage.Allocate (bytes);
            if (result < 0)
                return result;
            std::memcpy (storage.GetTypedData(), mInline, old * sizeof (T));
            mInlineCount = 0;
        }
        else if (count <= inlineCount)
        {
            mInlineCount = count;
        }
        else
        {
            KZ_ASSERT (mInlineCount == 0);
            const KZRESULT result = storage.Resize (bytes);
            if (result < 0)
                return result;
        }
        return static_cast<KZRESULT> (count);
    }

    // Byte fill; reaches the inline room while the count is at most
    // inlineCount. Out of range: assertion and KZ_E_INVALIDARG, nothing written.
    KZRESULT Fill (std::uint8_t value, std::uint32_t offset, std::int32_t length) override
    {
        if (GetCount() > inlineCount)
            return Base::Fill (value, offset, length);
        std::uint32_t bytes;
        if (! GetInlineRange (offset, length, bytes))
            return KZ_E_INVALIDARG;
        std::memset (InlineBytesAt (offset), value, bytes);
        return KZ_OK;
    }

    // 16-bit fill; as Fill. An odd byte count to the end is reported and the
    // whole units are written.
    KZRESULT Fill16 (std::uint16_t value, std::uint32_t offset, std::int32_t units) override
    {
        if (GetCount() > inlineCount)
            return Base::Fill16 (value, offset, units);
        std::uint32_t bytes;
        if (! GetInlineRange (offset, units < 0 ? -1 : 2 * std::int64_t (units), bytes))
            return KZ_E_INVALIDARG;
        if (units < 0)
            KZ_ASSERT ((bytes & 1u) == 0);
        unsigned char unit[2];
        std::memcpy (unit, &value, 2);
        unsigned char* out = InlineBytesAt (offset);
        for (std::uint32_t i = 0; i + 1 < bytes; i += 2)
        {
            out[i] = unit[0];
            out[i + 1] = unit[1];
        }
        return KZ_OK;
    }

private:
    std::uint32_t HeapCount() const noexcept
    {
        return this->GetStorage().GetSize() / static_cast<std::uint32_t> (sizeof (T));
    }

    // The bytes from offset that an inline fill of length bytes covers
    // (length < 0: up to the end of the elements in use); false, with an
    // assertion, when they lie outside.
    bool GetInlineRange (std::uint32_t offset, std::int64_t length, std::uint32_t& bytes) const
    {
        const std::uint32_t size = GetCount() * static_cast<std::uint32_t> (sizeof (T));
        const bool inside = length < 0 ? offset <= size : std::uint64_t (offset) + std::uint64_t (length) <= size;
        KZ_ASSERT (inside);
        if (inside)
            bytes = length < 0 ? size - offset : static_cast<std::uint32_t> (length);
        return inside;
    }

    unsigned char* InlineBytesAt (std::uint32_t offset) noexcept { return reinterpret_cast<unsigned char*> (mInline) + offset; }

    std::uint32_t mInlineCount = 0;
    T mInline[inlineCount]; // not initialised: only the first mInlineCount are elements
};

//==============================================================================
// The bytes of one MIDI message: up to three bytes (every channel message)
// live in the object; longer messages (system exclusive) hold exactly their
// size on the heap. Status bytes read back as negative numbers.
class MidiMessage : public ArrayBufferM<signed char, 3, 1, 0, true, 8, &GetSystemAllocator>
{
    typedef ArrayBufferM<signed char, 3, 1, 0, true, 8, &GetSystemAllocator> Base;

public:
    MidiMessage() = default;
    MidiMessage (const MidiMessage& other) : Base (other) {}
    explicit MidiMessage (const IIterable<signed char>& bytes) : Base() { AppendArray (bytes); }

    // Both then hold the same bytes in the same storage mode. Assigning a
    // message to itself keeps it.
    MidiMessage& operator= (const MidiMessage& other)
    {
        Assign (other);
        return *this;
    }

    ~MidiMessage() override = default;

    // Same count and the same bytes in the same order.
    bool IsEqual (const IIterable<signed char>& other) const
    {
        const std::uint32_t count = GetCount();
        if (count != other.GetCount())
            return false;
        Iterator mine = GetConstIterator();
        Iterator theirs = other.GetConstIterator();
        for (std::uint32_t i = 0; i < count; ++i)
            if (mine.Next() != theirs.Next())
                return false;
        return true;
    }

    // The first bytes equal prefix; the empty prefix always matches.
    bool StartsWith (const MidiMessage& prefix) const
    {
        const std::uint32_t n = prefix.GetCount();
        return n <= GetCount() && (n == 0 || std::memcmp (GetDataConst(), prefix.GetDataConst(), n) == 0);
    }

    // One is a note off, the other a note on with velocity 0, both exactly
    // three bytes, on the same channel and for the same note (either order).
    bool IsEquivalentNoteOff (const MidiMessage& other) const
    {
        if (GetCount() != 3 || other.GetCount() != 3)
            return false;
        const std::uint8_t a = static_cast<std::uint8_t> (GetAtConst (0));
        const std::uint8_t b = static_cast<std::uint8_t> (other.GetAtConst (0));
        const bool offThenZeroOn = (a & 0xF0) == 0x80 && (b & 0xF0) == 0x90 && other.GetAtConst (2) == 0;
        const bool zeroOnThenOff = (b & 0xF0) == 0x80 && (a & 0xF0) == 0x90 && GetAtConst (2) == 0;
        return (offThenZeroOn || zeroOnThenOff) && (a & 0x0F) == (b & 0x0F) && GetAtConst (1) == other.GetAtConst (1);
    }
};

} // namespace KZ
