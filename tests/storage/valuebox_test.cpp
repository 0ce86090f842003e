/*
 * Tests the reference-counted boxes around plain values: a payload class used as a base, a single
 * cell, a key with a value, and a value that gives its own text. Each test creates a box with new
 * and hands it to an RCPtr at once, so the last release destroys it. Lifetime is checked through a
 * static counter, sharing through equal addresses.
 */
#include "Utilities/Storage/ValueBoxes.h"

#include "CoreTestHelpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace KZ;
using namespace KZTest;

namespace
{

// A payload that counts its destructions and has virtual operations of its
// own, which the box must keep working beside the counting.
struct CountedPayload
{
    // Shared by all payloads in the process, so a test that reads it must reset it first.
    static int destroyed;

    virtual ~CountedPayload() { ++destroyed; }
    virtual int Twice() const { return 2 * number; }

    int number = 0;
    StringT name;
};

int CountedPayload::destroyed = 0;

StringT NumberKeyToString (const int& key)
{
    return StringT::Format ("key %d", key);
}

} // namespace

TEST (LWrapper, FilledThroughThePointerAndDestroyedOnceByTheLastRelease)
{
    // Reset before the box exists; the inner scope then ends before the final count is read.
    CountedPayload::destroyed = 0;
    {
        RCPtr<LWrapper<CountedPayload>> box (new LWrapper<CountedPayload>());
        box->number = 21;
        box->name = "payload";

        RCPtr<LWrapper<CountedPayload>> receiver (box);
        EXPECT_EQ (2, receiver->GetRefCount());
        EXPECT_EQ (42, receiver->Twice());
        EXPECT_EQ (std::string ("payload"), receiver->name.GetCString());

        // Dropping the first holder must leave the payload alive, since receiver still counts as
        // one.
        box = nullptr;
        EXPECT_EQ (0, CountedPayload::destroyed);
        EXPECT_EQ (21, receiver->number);
    }
    EXPECT_EQ (1, CountedPayload::destroyed);

    // From a payload value: the value is copied in.
    CountedPayload original;
    // Changed again after the copy, so a box that merely referred to original would show 6.
    original.number = 5;
    RCPtr<LWrapper<CountedPayload>> copied (new LWrapper<CountedPayload> (original));
    original.number = 6;
    EXPECT_EQ (5, copied->number);
}

TEST (LWrapper, IsNotACopyableObject)
{
    RCPtr<LWrapper<CountedPayload>> box (new LWrapper<CountedPayload>());
    // The default text names the class; locking and then sharing needs a copy,
    // which a payload box cannot make.
    EXPECT_FALSE (box->ToString().IsEmpty());
    // A locked object cannot be shared as it is: taking a second reference asks for a copy, and
    // this box answers with an exception. It is unlocked afterwards, so the release at the end of
    // the test meets an ordinary box.
    box->SetLocked (true);
    const std::string text = ExceptionTextOf ([&box] { RCPtr<LWrapper<CountedPayload>> second (box); });
    EXPECT_TRUE (StartsWith (text, "Logic Error")) << text;
    box->SetLocked (false);
}

TEST (LHolder, StartsAtZeroAndOwnsItsCell)
{
    RCPtr<LHolder<int>> number (new LHolder<int>());
    RCPtr<LHolder<unsigned int>> unsignedNumber (new LHolder<unsigned int>());
    RCPtr<LHolder<bool>> flag (new LHolder<bool>());
    RCPtr<LHolder<FILE*>> stream (new LHolder<FILE*>());
    // The first star reaches the holder through the RCPtr, the second the cell inside the holder.
    EXPECT_EQ (0, **number);
    EXPECT_EQ (0u, **unsignedNumber);
    EXPECT_FALSE (**flag);
    EXPECT_EQ (nullptr, **stream);

    number->Set (-7);
    *flag->Get() = true;
    RCPtr<LHolder<int>> reader (number);
    EXPECT_EQ (-7, **reader);
    EXPECT_TRUE (**flag);
    // Both pointers lead to the same cell, which is why the write through number was visible to
    // reader.
    EXPECT_EQ (number->Get(), reader->Get());
}

TEST (LPair, NamesItselfByItsKey)
{
    RCPtr<LPair<int, StringT, &NumberKeyToString>> pair (new LPair<int, StringT, &NumberKeyToString> (42, "value"));
    EXPECT_EQ (std::string ("key 42"), pair->ToString().GetCString());
    EXPECT_EQ (42, pair->GetKey());
    EXPECT_EQ (std::string ("value"), pair->GetValue().GetCString());

    // Through the stringable interface as well.
    const IStringable& stringable = *pair;
    // Called through the interface, so the override must be reached by virtual dispatch and not by
    // the static type of the pair.
    EXPECT_EQ (std::string ("key 42"), stringable.ToString().GetCString());
}

TEST (LWrapperStringable, IsTheValueAndAnObject)
{
    const StringT text ("a tagged text");
    RCPtr<LWrapperStringable<StringT, &StringToString>> box (new LWrapperStringable<StringT, &StringToString> (text));
    EXPECT_EQ (std::string ("a tagged text"), box->GetCString());
    EXPECT_EQ (std::string ("a tagged text"), box->ToString().GetCString());
    // The copy shares the text's buffer.
    EXPECT_EQ (text.GetCString(), box->GetCString());

    // Seen as a plain counted object, the box must still give the text and not the default one.
    RCPtr<LRefCountedObject> asObject (box);
    EXPECT_EQ (std::string ("a tagged text"), asObject->ToString().GetCString());
}
