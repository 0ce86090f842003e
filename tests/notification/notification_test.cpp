// Notification ids and notification objects: interning and the free list.

#include "Notification/Notification.h"
#include "Notification/NotificationCenter.h"

#include "NotificationTestHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include <atomic>

using namespace KZ;
using KZTest::AssertionCountOf;
using KZTest::LTestPayload;

namespace
{

// Checks that equal notification names share one interned id and that released notification
// objects are reused through a free list. Interning copies the text into a process-wide registry,
// so ids compare as pointers and outlive the caller's buffer. With pooling on, the last release
// drops the payload and parks the object for the next create; with pooling off it deletes the
// object. Pooling is process-wide too, so the cases that switch it on switch it off again. Further
// cases cover the freeze of queued notifications and concurrent use of the free list.
std::uint32_t RegistrySize()
{
    MutexLock lock (GetNotificationRegistryMutex());
    return GetNotificationIdRegistry().GetCount();
}

// Pooling is process-wide: every case that switches it on switches it off.
struct PoolingScope
{
    PoolingScope() { LNotification::EnablePooling (true); }
    // Runs on every way out of a case, including the early return of a failed ASSERT. Declared
    // first in a case, it is destroyed after the notifications declared below it.
    ~PoolingScope() { LNotification::EnablePooling (false); }
};

} // namespace

TEST (NotificationId, SameTextFromTwoBuffersIsOnePointer)
{
    char first[] = "NID_VALUE_CHANGE";
    const std::string second ("NID_VALUE_CHANGE");
    // Precondition of the case: with one shared buffer, equal ids would prove nothing about
    // interning.
    ASSERT_NE (static_cast<const void*> (first), static_cast<const void*> (second.c_str()));

    const std::uint32_t before = RegistrySize();
    const char* a = InternNotificationID (first);
    const char* b = InternNotificationID (second.c_str());
    ASSERT_NE (a, nullptr);
    EXPECT_EQ (a, b);
    EXPECT_NE (a, static_cast<const char*> (first)) << "the id is the registry's copy, not the caller's buffer";
    EXPECT_STREQ (a, "NID_VALUE_CHANGE");
    EXPECT_EQ (InternNotificationID (a), a) << "an id interns to itself";
    // Three calls with one text add a single entry. This counts on the text not having been
    // interned earlier in the same process.
    EXPECT_EQ (RegistrySize(), before + 1);

    // Byte for byte: case and spaces make other ids.
    EXPECT_NE (InternNotificationID ("nid_value_change"), a);
    EXPECT_NE (InternNotificationID ("NID_VALUE_CHANGE "), a);
    EXPECT_EQ (RegistrySize(), before + 3);
}

TEST (NotificationId, IdsOutliveTheirSourceAndTheRegistryGrowing)
{
    auto buffer = std::make_unique<std::string> ("NID_TEMPORARY_BUFFER");
    const char* id = InternNotificationID (buffer->c_str());
    // Frees the source text, so an id that still pointed into the caller's buffer would dangle
    // from here on.
    buffer.reset();

    // Enough new entries to make the registry's array move several times.
    for (int i = 0; i < 300; ++i)
        ASSERT_NE (InternNotificationID (("NID_FILLER_" + std::to_string (i)).c_str()), nullptr);

    EXPECT_STREQ (id, "NID_TEMPORARY_BUFFER");
    EXPECT_EQ (InternNotificationID ("NID_TEMPORARY_BUFFER"), id);
    EXPECT_EQ (InternNotificationID (id), id);
    EXPECT_STREQ (LNotification::Create (id)->GetName().GetCString(), "NID_TEMPORARY_BUFFER");
}

TEST (NotificationId, NullOrEmptyNameIsRefused)
{
    const std::uint32_t before = RegistrySize();
    for (const char* name : { static_cast<const char*> (nullptr), "" })
    {
        // Starts as a value that is not null and is never read through, so the null checked below
        // must come from the call.
        const char* id = reinterpret_cast<const char*> (1);
        EXPECT_EQ (AssertionCountOf ([&] { id = InternNotificationID (name); }), 1);
        EXPECT_EQ (id, nullptr);
    }
    EXPECT_EQ (RegistrySize(), before);
}

TEST (NotificationObject, CreateWithEmptyNameGivesNullAndLeavesTheFreeList)
{
    for (bool pooling : { false, true })
    {
        SCOPED_TRACE (pooling ? "pooling on" : "pooling off");
        LNotification::EnablePooling (pooling);
        // The temporary is released at the end of this statement. That leaves one spare with
        // pooling on and none with it off.
        LNotification::Create ("NID_PARKED"); // parks one object when pooling is on
        const std::uint32_t pooled = LNotification::GetPooledCount();
        EXPECT_EQ (pooled, pooling ? 1u : 0u);
        RCPtr<LNotification> made;
        EXPECT_EQ (AssertionCountOf ([&] { made = LNotification::Create (""); }), 1);
        EXPECT_EQ (made, nullptr);
        // A refused create must neither take the spare from the list nor add one.
        EXPECT_EQ (LNotification::GetPooledCount(), pooled);
    }
    // The loop ends with pooling on, so it has to be switched off for the cases that follow.
    LNotification::EnablePooling (false);
}

TEST (NotificationObject, PooledObjectComesBackWithoutItsOldPayload)
{
    PoolingScope pooling;
    int firstDestroyed = 0;
    int secondDestroyed = 0;

    RCPtr<LNotification> first = LNotification::Create ("NID_FIRST", new LTestPayload (1, &firstDestroyed));
    // Remembers only the address, to recognise the object later. The variable holds no reference,
    // so it does not keep the object from being parked.
    LNotification* const object = first.Get();
    EXPECT_EQ (first->GetRefCount(), 1);
    first = nullptr;
    EXPECT_EQ (firstDestroyed, 1) << "the payload goes at the first release";
    EXPECT_EQ (LNotification::GetPooledCount(), 1u);

    RCPtr<LNotification> second = LNotification::Create ("NID_SECOND", new LTestPayload (2, &secondDestroyed));
    // The same object comes back from the list, which is empty again. Everything checked below
    // must belong to its new use: one reference, the new id and payload, and no queued mark.
    EXPECT_EQ (second.Get(), object);
    EXPECT_EQ (LNotification::GetPooledCount(), 0u);
    EXPECT_EQ (second->GetRefCount(), 1);
    EXPECT_STREQ (second->GetID(), "NID_SECOND");
    EXPECT_EQ (second->GetID(), InternNotificationID ("NID_SECOND"));
    EXPECT_EQ (KZTest::PayloadValue (second), 2);
    EXPECT_FALSE (second->IsQueued());
    // The first payload was destroyed once, at release, and reuse must not destroy it a second
    // time.
    EXPECT_EQ (firstDestroyed, 1);
    EXPECT_EQ (secondDestroyed, 0);
    second = nullptr;
    EXPECT_EQ (secondDestroyed, 1);
}

TEST (NotificationObject, WithoutPoolingTheLastReleaseDeletesAndDropsThePayload)
{
    LNotification::EnablePooling (false);
    int destroyed = 0;
    RCPtr<LNotification> notification = LNotification::Create ("NID_ONCE", new LTestPayload (1, &destroyed));
    // A second holder of the same object, so clearing the first pointer leaves one reference and
    // the payload stays alive.
    RCPtr<LNotification> other (notification);
    notification = nullptr;
    EXPECT_EQ (destroyed, 0) << "still held";
    other = nullptr;
    EXPECT_EQ (destroyed, 1);
    EXPECT_EQ (LNotification::GetPooledCount(), 0u);
}

TEST (NotificationObject, FreeListIsLastInFirstOut)
{
    PoolingScope pooling;
    RCPtr<LNotification> a = LNotification::Create ("NID_A");
    RCPtr<LNotification> b = LNotification::Create ("NID_B");
    LNotification* const objectA = a.Get();
    LNotification* const objectB = b.Get();
    // The order of release decides the order of reuse: the object released last is on top of the
    // list and is handed out first.
    a = nullptr;
    b = nullptr;
    EXPECT_EQ (LNotification::GetPooledCount(), 2u);
    // The temporary lives only to the end of this statement and then goes back on top, which is
    // why the next create gets the same object again.
    EXPECT_EQ (LNotification::Create ("NID_C").Get(), objectB);
    // The first came back to the list when its holder went; take it again.
    RCPtr<LNotification> held = LNotification::Create ("NID_D");
    EXPECT_EQ (held.Get(), objectB);
    // The top object is still held, so the list has to hand out the one below it.
    EXPECT_EQ (LNotification::Create ("NID_E").Get(), objectA);
}

TEST (NotificationObject, SwitchingPoolingOffEmptiesTheFreeList)
{
    LNotification::EnablePooling (true);
    {
        // Both must be alive at the same time, or the second create would reuse the first object
        // and only one spare would be left after the scope.
        RCPtr<LNotification> a = LNotification::Create ("NID_A");
        RCPtr<LNotification> b = LNotification::Create ("NID_B");
    }
    EXPECT_EQ (LNotification::GetPooledCount(), 2u);
    LNotification::EnablePooling (false);
    EXPECT_FALSE (LNotification::IsPoolingEnabled());
    EXPECT_EQ (LNotification::GetPooledCount(), 0u);
    // The temporary is released with pooling off, so nothing may be added to the list.
    LNotification::Create ("NID_C");
    EXPECT_EQ (LNotification::GetPooledCount(), 0u) << "released objects are deleted now";
}

TEST (NotificationObject, NameAndPayloadCannotChangeWhileQueued)
{
    // A reference to the shared instance pointer, not a copy, so setting it to null at the end of
    // the case clears the process-wide instance.
    RCPtr<LNotificationCenterManager>& manager = LNotificationCenterManager::GetInstance();
    RCPtr<LNotificationCenter> center = manager->GetCenter ("application");

    RCPtr<LTestPayload> kept (new LTestPayload (7));
    RCPtr<LNotification> notification = LNotification::Create ("NID_QUEUED", kept.Get());
    ASSERT_EQ (center->Post (notification), KZ_OK);
    EXPECT_TRUE (notification->IsQueued());

    RCPtr<LTestPayload> refused (new LTestPayload (8));
    // A refused change has no partial effect: the notification keeps its old payload and id, as
    // the next checks show.
    EXPECT_EQ (notification->SetPayload (refused.Get()), KZ_E_FAIL);
    EXPECT_EQ (notification->SetName ("NID_OTHER"), KZ_E_FAIL);
    EXPECT_EQ (notification->GetPayload().Get(), kept.Get());
    EXPECT_STREQ (notification->GetID(), "NID_QUEUED");

    // Processing takes the notification off the queue and clears its queued mark even though no
    // client is registered here. After that the name and payload can be changed again.
    manager->ProcessAll (false);
    EXPECT_FALSE (notification->IsQueued());
    EXPECT_EQ (notification->SetName ("NID_OTHER"), KZ_OK);
    EXPECT_EQ (notification->GetID(), InternNotificationID ("NID_OTHER"));
    EXPECT_EQ (notification->SetPayload (nullptr), KZ_OK);
    EXPECT_EQ (notification->GetPayload(), nullptr);
    // Only the test's own reference is left, so the notification released the payload when it was
    // set to null.
    EXPECT_EQ (kept->GetRefCount(), 1);

    int result = 0;
    // An empty name is refused for a reason other than queueing, with its own result code and one
    // assertion, and the id set before remains.
    EXPECT_EQ (AssertionCountOf ([&] { result = notification->SetName (""); }), 1);
    EXPECT_EQ (result, KZ_E_INVALIDARG);
    EXPECT_EQ (notification->GetID(), InternNotificationID ("NID_OTHER"));
    manager = nullptr;
}

TEST (NotificationObject, GetNameComparesByText)
{
    RCPtr<LNotification> notification = LNotification::Create ("NID_APP_EXIT_REQ");
    EXPECT_TRUE (notification->GetName() == "NID_APP_EXIT_REQ");
    // The shorter text is a prefix of the id, so a comparison that stopped at its end would
    // wrongly match.
    EXPECT_FALSE (notification->GetName() == "NID_APP_EXIT");
    EXPECT_EQ (notification->GetName().GetCString(), notification->GetID()) << "shares the registry entry";
}

// Threads take and return pooled notifications while others switch pooling
// on and off (which deletes the spares): a returned object must be entirely
// handed over before anyone else can take or delete it. Each thread does a
// fixed amount of both: a thread that only switched would queue for the
// mutex behind eight busy ones, for minutes on a busy machine.
TEST (NotificationObject, PooledCreateAndReleaseFromManyThreads)
{
    // ThreadSanitizer sees the race in a few rounds and runs them slowly;
    // AddressSanitizer needs many for the freed object to be touched.
#if defined(__SANITIZE_THREAD__)
    constexpr int kIterations = 1000;
#else
    constexpr int kIterations = 20000;
#endif
    LNotification::EnablePooling (true);
    std::vector<std::thread> workers;
    for (int t = 0; t < 8; ++t)
        workers.emplace_back ([t] {
            for (int i = 0; i < kIterations; ++i)
            {
                RCPtr<LNotification> a = LNotification::Create ("NID_POOL_STRESS_A");
                RCPtr<LNotification> b = LNotification::Create ("NID_POOL_STRESS_B");
                ASSERT_TRUE (a != nullptr && b != nullptr);
                // Both are held at once, so getting the same address twice would mean that the
                // free list had handed out one object to two holders.
                EXPECT_NE (a.Get(), b.Get());
                // Each thread switches in its own slot of every eight rounds, alternating on and
                // off. Thread 3 switches on at round 3, off at 11 and on at 19. It does so while
                // holding both objects, so their release meets whichever state is then in force.
                if (i % 8 == t)
                    LNotification::EnablePooling ((i / 8) % 2 == 0);
            }
        });
    for (std::thread& worker : workers)
        worker.join();
    // The state left by the threads depends on timing. Switching off after all have joined empties
    // the list, which makes the final count of 0 certain.
    LNotification::EnablePooling (false);
    EXPECT_EQ (LNotification::GetPooledCount(), 0u);
}
