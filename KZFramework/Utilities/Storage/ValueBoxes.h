#pragma once

#include "ObjectBase/NonCopyable.h"
#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Storage/StringT.h"

namespace KZ
{

// Reference-counted boxes for plain values, so that notifications and caches
// can hold any record by owning pointer without a class of its own. Boxes
// are filled by their creator and only read once handed on; they have no
// lock (handing over through a notification queue is the synchronisation).

//==============================================================================
// A plain record made reference counted by inheriting from it. The creator
// fills the payload's fields through the pointer after new. ToString is the
// default one and CreateCopy throws: a payload box must never be locked.
template <class Payload, class Base = LRefCountedObject>
class LWrapper : public Payload, public virtual Base
{
public:
    LWrapper() = default;
    explicit LWrapper (const Payload& payload) : Payload (payload) {}

    LWrapper (const LWrapper&) = delete;
    LWrapper& operator= (const LWrapper&) = delete;
};

//==============================================================================
// One value of T on the heap, owned by the box and zero-initialised (false,
// 0 or a null pointer) until it is set. Destroying the box frees the cell
// only: a held pointer's object (a FILE*, say) is not closed or deleted.
template <class T>
class LHolder : public virtual LRefCountedObject, private NonCopyable
{
public:
    LHolder() : mValue (new T()) {}
    ~LHolder() override { delete mValue; }

    T* Get() noexcept { return mValue; }
    const T* Get() const noexcept { return mValue; }
    T& operator*() noexcept { return *mValue; }
    const T& operator*() const noexcept { return *mValue; }

    void Set (const T& value) { *mValue = value; }

private:
    T* const mValue;
};

//==============================================================================
// A key and a value, both copied in; the text of the box is KeyToString
// applied to the key (used by caches that name their entries).
template <class K, class V, StringT (*KeyToString) (const K&)>
class LPair : public virtual LRefCountedObject
{
public:
    LPair (const K& key, const V& value) : mKey (key), mValue (value) {}

    StringT ToString() const override { return KeyToString (mKey); }

    const K& GetKey() const noexcept { return mKey; }
    V& GetValue() noexcept { return mValue; }
    const V& GetValue() const noexcept { return mValue; }

private:
    K mKey;
    V mValue;
};

//==============================================================================
// A copy of a value that is at the same time an object of class Base
// (LRefCountedObject or a class built on it); its text is ToText (value).
template <class T, StringT (*ToText) (const T&), class Base = LRefCountedObject>
class LWrapperStringable : public T, public virtual Base
{
public:
    explicit LWrapperStringable (const T& value) : T (value) {}

    LWrapperStringable (const LWrapperStringable&) = delete;
    LWrapperStringable& operator= (const LWrapperStringable&) = delete;

    StringT ToString() const override { return ToText (*this); }
};

// The text of a text: for LWrapperStringable<StringT, &StringToString, ...>.
inline StringT StringToString (const StringT& text)
{
    return text;
}

} // namespace KZ
