// Handler maps: routing by sender and id to member functions, class chains,
// clean-up with the registrations, and suspended handlers.

#include "Notification/NotificationHandler.h"

#include "NotificationTestHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace KZ;
using KZTest::AssertionCountOf;
using KZTest::DeliveryLog;
using KZTest::MakeClient;
using KZTest::MakeDistributor;

namespace
{

// Drives handler maps, which choose a member function by the pair of sender and notification id.
// Adding an entry with a sender also registers the owning client at that distributor, so a
// distributed notification reaches the client's receive override, and the override passes it to
// the map. A result of 0 means not handled and lets a derived class go on to its base's map. The
// unregister overrides keep entries and registrations in step. The cases read the outcome from a
// shared delivery log, from the registration count and from the map itself.
typedef std::vector<std::string> Log;
typedef RCPtr<LNotificationDistributor> Sender;
typedef ConstRCPtr<LNotification> Note;

// A view with a handler map of its own, the way every receiving class of
// the system uses one.
class LView : public LNotificationClient
{
public:
    explicit LView (DeliveryLog& log) : mLog (log) { mHandlers = new LNotificationHandler<LView> (this); }

    NotificationHandlerResultCode ReceiveNotification (const Sender& sender, const Note& notification) override
    {
        // Without a map the answer is 0, the same as for a missing entry, so a caller further down
        // the class chain treats both alike.
        return mHandlers != nullptr ? mHandlers->Dispatch (sender, notification) : 0;
    }

    // Keeps the map in step with the registrations: the entry of this sender and id goes first,
    // then the base ends the registration itself. Without this override an entry would outlive the
    // subscription it belongs to.
    KZRESULT UnregisterForNotification (const Sender& distributor, const char* name) override
    {
        // The result is ignored on purpose of the flow: a registration made without an entry has
        // nothing to remove here, and the base must still be called for it.
        if (mHandlers != nullptr)
            mHandlers->RemoveHandler (distributor, name);
        return LNotificationClient::UnregisterForNotification (distributor, name);
    }

    NotificationHandlerResultCode OnValue (const Sender&, const Note& n) { return Record ("View.OnValue", n); }
    NotificationHandlerResultCode OnSelect (const Sender&, const Note& n) { return Record ("View.OnSelect", n); }

    RCPtr<LNotificationHandler<LView>> mHandlers;

protected:
    // Logs the handler's label, a colon and the id, for example
    // "View.OnSelect:NID_SELECTION_CHANGE". The labels tell apart handlers that received the same
    // id, which the expected logs rely on.
    NotificationHandlerResultCode Record (const char* handler, const Note& notification)
    {
        mLog.Add (std::string (handler) + ":" + notification->GetName().GetCString());
        // Any result other than 0 counts as handled, so a panel stops here and does not ask its
        // base's map.
        return 1;
    }

    // Held by reference, so the log has to outlive the view.
    DeliveryLog& mLog;
};

// A derived class that asks its own map first and its base's when that
// gives 0.
class LPanel : public LView
{
public:
    // The base constructor has already made the view's own map, so a panel carries two maps, each
    // with entries for member functions of its own class.
    explicit LPanel (DeliveryLog& log) : LView (log) { mPanelHandlers = new LNotificationHandler<LPanel> (this); }

    NotificationHandlerResultCode ReceiveNotification (const Sender& sender, const Note& notification) override
    {
        const NotificationHandlerResultCode result = mPanelHandlers->Dispatch (sender, notification);
        // Only 0 falls through. When a panel handler gives 1, the view's map is never asked, even
        // if it holds an entry for the same sender and id.
        return result != 0 ? result : LView::ReceiveNotification (sender, notification);
    }

    // One registration serves both maps, so both must lose their entry: the panel's goes here,
    // then the base call removes the view's and ends the registration.
    KZRESULT UnregisterForNotification (const Sender& distributor, const char* name) override
    {
        mPanelHandlers->RemoveHandler (distributor, name);
        return LView::UnregisterForNotification (distributor, name);
    }

    // Hides the view's function of the same name without overriding it, since neither is virtual.
    // A pointer to the view's member therefore still calls the view's version on a panel.
    NotificationHandlerResultCode OnValue (const Sender&, const Note& n) { return Record ("Panel.OnValue", n); }
    // Logs the visit but answers 0, so the log shows that the handler ran and that the base's map
    // was asked afterwards.
    NotificationHandlerResultCode OnDecline (const Sender&, const Note& n)
    {
        Record ("Panel.OnDecline", n);
        return 0;
    }

    RCPtr<LNotificationHandler<LPanel>> mPanelHandlers;
};

// Each case gets a new fixture. Members are destroyed in reverse order, so the view's reference
// goes before the distributors' and the log goes last, which the view's reference to the log
// needs.
struct HandlerMapTest : testing::Test
{
    DeliveryLog log;
    Sender first = MakeDistributor();
    Sender second = MakeDistributor();
    RCPtr<LView> view { new LView (log) };

    // Delivers on the calling thread and drops the distributor's result; the cases judge by the
    // log instead.
    void Send (const Sender& distributor, const char* name) { distributor->Distribute (LNotification::Create (name)); }
};

} // namespace

TEST_F (HandlerMapTest, RoutesBySenderAndId)
{
    // The three entries differ in sender or in id. Two share an id but name different functions,
    // and two share a function under different keys, so a lookup by only half of the key would
    // give a wrong log.
    ASSERT_EQ (view->mHandlers->AddHandler (&LView::OnValue, first, "NID_VALUE_CHANGE"), KZ_OK);
    ASSERT_EQ (view->mHandlers->AddHandler (&LView::OnSelect, second, "NID_VALUE_CHANGE"), KZ_OK);
    ASSERT_EQ (view->mHandlers->AddHandler (&LView::OnSelect, first, "NID_SELECTION_CHANGE"), KZ_OK);

    Send (first, "NID_VALUE_CHANGE");
    Send (second, "NID_VALUE_CHANGE");
    Send (first, "NID_SELECTION_CHANGE");
    Send (second, "NID_SELECTION_CHANGE"); // nobody registered there
    EXPECT_EQ (log.Entries(),
               (Log { "View.OnValue:NID_VALUE_CHANGE", "View.OnSelect:NID_VALUE_CHANGE", "View.OnSelect:NID_SELECTION_CHANGE" }));

    // A direct hand-over has no sender and never finds an entry.
    EXPECT_EQ (SendNotification (RCPtr<LNotificationReceiver> (view.Get()), "NID_VALUE_CHANGE"), 0);
    // Calls the map directly with a known sender, so the 0 comes from the missing id and not from
    // a distributor that has no client for it.
    EXPECT_EQ (view->mHandlers->Dispatch (first, LNotification::Create ("NID_UNHANDLED")), 0);
    EXPECT_EQ (log.Entries().size(), 3u);
    EXPECT_TRUE (view->mHandlers->HasHandler (second, "NID_VALUE_CHANGE"));
    EXPECT_FALSE (view->mHandlers->HasHandler (second, "NID_SELECTION_CHANGE"));
}

TEST_F (HandlerMapTest, FirstHandlerOfAKeyStaysButNewFlagsReachTheDistributor)
{
    // The two calls use one key with different functions and flags. The first function stays, the
    // flags go from 0 to 6, and the registration is updated instead of doubled.
    view->mHandlers->AddHandler (&LView::OnValue, first, "NID_VALUE_CHANGE", 0);
    view->mHandlers->AddHandler (&LView::OnSelect, first, "NID_VALUE_CHANGE", 6);
    Send (first, "NID_VALUE_CHANGE");
    EXPECT_EQ (log.Entries(), (Log { "View.OnValue:NID_VALUE_CHANGE" }));
    EXPECT_EQ (view->GetRegistrationCount(), 1);

    // Both outputs start with values the map does not hold, so the function and the 6 checked
    // below must have been written by the lookup.
    LNotificationHandler<LView>::HandlerFunction function = nullptr;
    int flags = 0;
    EXPECT_EQ (view->mHandlers->GetHandler (first, "NID_VALUE_CHANGE", function, flags), KZ_OK);
    EXPECT_TRUE (function == &LView::OnValue);
    EXPECT_EQ (flags, 6);
    EXPECT_EQ (view->mHandlers->GetHandler (second, "NID_VALUE_CHANGE", function, flags), KZ_E_FAIL);
}

TEST_F (HandlerMapTest, UnhandledNotificationGoesToTheNextMapOfTheClassChain)
{
    DeliveryLog panelLog;
    RCPtr<LPanel> panel (new LPanel (panelLog));
    // Five entries in two maps cover three ids. The value change is in both maps and the panel's
    // handler declines it, so both handlers log. The scroll is in both too, but the panel's
    // handler gives 1 and ends the search. The selection change is only in the view's map, and the
    // panel's map answers 0 for it.
    panel->mPanelHandlers->AddHandler (&LPanel::OnDecline, first, "NID_VALUE_CHANGE");
    panel->mHandlers->AddHandler (&LView::OnValue, first, "NID_VALUE_CHANGE");
    panel->mPanelHandlers->AddHandler (&LPanel::OnValue, first, "NID_SCROLL");
    panel->mHandlers->AddHandler (&LView::OnValue, first, "NID_SCROLL");
    panel->mHandlers->AddHandler (&LView::OnSelect, first, "NID_SELECTION_CHANGE");

    Send (first, "NID_VALUE_CHANGE");
    Send (first, "NID_SCROLL");
    Send (first, "NID_SELECTION_CHANGE");
    EXPECT_EQ (panelLog.Entries(),
               (Log { "Panel.OnDecline:NID_VALUE_CHANGE", "View.OnValue:NID_VALUE_CHANGE", "Panel.OnValue:NID_SCROLL",
                      "View.OnSelect:NID_SELECTION_CHANGE" }));
    EXPECT_EQ (panel->GetRegistrationCount(), 3) << "one registration per id, whichever map asked for it";
}

TEST_F (HandlerMapTest, UnregisterHandlerRemovesTheRegistrationWithOrWithoutAnEntry)
{
    view->mHandlers->AddHandler (&LView::OnValue, first, "NID_VALUE_CHANGE");
    view->RegisterForNotification (first, "NID_BARE"); // registered without an entry

    // The failure code only reports that no entry was found. The registration is ended all the
    // same, which the count of 0 below shows once the second one is gone as well.
    EXPECT_EQ (view->mHandlers->UnregisterHandler (first, "NID_BARE"), KZ_E_FAIL);
    EXPECT_EQ (view->mHandlers->UnregisterHandler (first, "NID_VALUE_CHANGE"), KZ_OK);
    EXPECT_EQ (view->GetRegistrationCount(), 0);
    EXPECT_EQ (view->mHandlers->GetHandlerCount(), 0u);
    // The unregister call has already taken the entry, so a further removal finds nothing and says
    // so with false.
    EXPECT_FALSE (view->mHandlers->RemoveHandler (first, "NID_VALUE_CHANGE"));
    Send (first, "NID_VALUE_CHANGE");
    EXPECT_TRUE (log.Entries().empty());
}

TEST_F (HandlerMapTest, DistributorDroppingItsClientsEmptiesTheMatchingEntries)
{
    view->mHandlers->AddHandler (&LView::OnValue, first, "NID_VALUE_CHANGE");
    view->mHandlers->AddHandler (&LView::OnSelect, first, "NID_SELECTION_CHANGE");
    view->mHandlers->AddHandler (&LView::OnValue, second, "NID_VALUE_CHANGE");

    // The removal starts at the distributor, not at the view. Both entries of this sender have to
    // go while the entry for the same id at the other sender stays, so three entries become one.
    first->UnregisterAllClients();
    EXPECT_FALSE (view->mHandlers->HasHandler (first, "NID_VALUE_CHANGE"));
    EXPECT_FALSE (view->mHandlers->HasHandler (first, "NID_SELECTION_CHANGE"));
    EXPECT_TRUE (view->mHandlers->HasHandler (second, "NID_VALUE_CHANGE"));
    EXPECT_EQ (view->mHandlers->GetHandlerCount(), 1u);
    EXPECT_EQ (view->GetRegistrationCount(), 1);
}

TEST_F (HandlerMapTest, AddHandlerRefusals)
{
    // A missing sender is refused with its own code. An entry for direct hand-overs has to be
    // added through the separate any-sender call.
    EXPECT_EQ (view->mHandlers->AddHandler (&LView::OnValue, nullptr, "NID_VALUE_CHANGE"), KZ_E_INVALIDARG);
    KZRESULT result = 0;
    // The result starts at 0, so the failure code must come from the call. An empty name raises an
    // assertion as well as failing, and the two counts below show that neither an entry nor a
    // registration is left behind.
    EXPECT_GE (AssertionCountOf ([&] { result = view->mHandlers->AddHandler (&LView::OnValue, first, ""); }), 1);
    EXPECT_EQ (result, KZ_E_FAIL);
    EXPECT_EQ (view->mHandlers->GetHandlerCount(), 0u);
    EXPECT_EQ (view->GetRegistrationCount(), 0);
}

// An entry without a sender takes what is handed over directly (no
// distributor) and nothing a distributor sends; it registers nowhere.
TEST_F (HandlerMapTest, AnySenderEntryAnswersDirectHandOversOnly)
{
    ASSERT_EQ (view->mHandlers->AddAnySenderHandler (&LView::OnValue, "NID_KEY_OFFER"), KZ_OK);
    // Adding the same key again reports success but does not replace the function, as the single
    // log entry from the first handler shows further down.
    EXPECT_EQ (view->mHandlers->AddAnySenderHandler (&LView::OnSelect, "NID_KEY_OFFER"), KZ_OK);
    EXPECT_EQ (view->GetRegistrationCount(), 0);
    EXPECT_TRUE (view->mHandlers->HasHandler (nullptr, "NID_KEY_OFFER"));
    EXPECT_FALSE (view->mHandlers->HasHandler (first, "NID_KEY_OFFER"));

    view->RegisterForNotification (first, "NID_KEY_OFFER"); // subscribed, but no entry for this sender
    // The view is subscribed and does receive this, but the map looks for the actual sender and
    // id. The entry without a sender does not act as a wildcard, so nothing is logged.
    Send (first, "NID_KEY_OFFER");
    EXPECT_TRUE (log.Entries().empty());
    EXPECT_EQ (SendNotification (RCPtr<LNotificationReceiver> (view.Get()), "NID_KEY_OFFER"), 1);
    EXPECT_EQ (log.Entries(), (Log { "View.OnValue:NID_KEY_OFFER" })) << "the first entry of a key stays";

    // Taking it out leaves the subscription at first alone.
    EXPECT_EQ (view->mHandlers->UnregisterHandler (nullptr, "NID_KEY_OFFER"), KZ_OK);
    // The second removal fails because the entry is gone. The registration at the distributor has
    // a different sender, so it still counts as one.
    EXPECT_EQ (view->mHandlers->UnregisterHandler (nullptr, "NID_KEY_OFFER"), KZ_E_FAIL);
    EXPECT_EQ (view->GetRegistrationCount(), 1);
    EXPECT_EQ (SendNotification (RCPtr<LNotificationReceiver> (view.Get()), "NID_KEY_OFFER"), 0);

    KZRESULT result = 0;
    EXPECT_GE (AssertionCountOf ([&] { result = view->mHandlers->AddAnySenderHandler (&LView::OnValue, ""); }), 1);
    EXPECT_EQ (result, KZ_E_FAIL);
    EXPECT_GE (AssertionCountOf ([&] { result = view->mHandlers->AddAnySenderHandler (&LView::OnValue, nullptr); }), 1);
    EXPECT_EQ (result, KZ_E_FAIL);
    EXPECT_EQ (view->mHandlers->GetHandlerCount(), 0u);
}

TEST_F (HandlerMapTest, AnySenderEntryCanBeSuspended)
{
    view->mHandlers->AddAnySenderHandler (&LView::OnValue, "NID_KEY_OFFER");
    {
        // The null sender selects the direct hand-over entry. It is taken out on construction and
        // put back at the end of the inner scope, with no registration involved at either step.
        NotificationHandlerSuspender<LView> suspended (view->mHandlers, nullptr, "NID_KEY_OFFER");
        EXPECT_FALSE (view->mHandlers->HasHandler (nullptr, "NID_KEY_OFFER"));
        EXPECT_EQ (SendNotification (RCPtr<LNotificationReceiver> (view.Get()), "NID_KEY_OFFER"), 0);
    }
    EXPECT_EQ (SendNotification (RCPtr<LNotificationReceiver> (view.Get()), "NID_KEY_OFFER"), 1);
    EXPECT_EQ (view->GetRegistrationCount(), 0);
}

TEST (Receivable, OrderedBySenderThenIdAsAddresses)
{
    const char* low = InternNotificationID ("NID_KEY_LOW");
    const char* high = InternNotificationID ("NID_KEY_HIGH");
    // Interned addresses follow no order the test can know, so the two are swapped when needed.
    // The table below depends on the lower address being in the first variable.
    if (reinterpret_cast<std::uintptr_t> (low) > reinterpret_cast<std::uintptr_t> (high))
        std::swap (low, high);
    // Made-up addresses: the comparison needs only their values, and nothing may be read through
    // these pointers.
    const auto* a = reinterpret_cast<const LNotificationDistributor*> (std::uintptr_t (0x1000));
    const auto* b = reinterpret_cast<const LNotificationDistributor*> (std::uintptr_t (0x2000));

    struct Case
    {
        Receivable left, right;
        bool less, equal;
    };
    // Mirrored pairs check that the order is strict: when one side is less, the reverse is not. In
    // the first pair the sender 0x1000 beats 0x2000 although its id is the higher one. Equal keys
    // are less in neither direction.
    const Case cases[] {
        { { a, high }, { b, low }, true, false },  // sender decides first
        { { b, low }, { a, high }, false, false },
        { { a, low }, { a, high }, true, false },  // then the id
        { { a, high }, { a, low }, false, false },
        { { a, low }, { a, low }, false, true },
    };
    for (const Case& test : cases)
    {
        EXPECT_EQ (test.left < test.right, test.less);
        EXPECT_EQ (test.left == test.right, test.equal);
    }
    // Building a key from text interns the text, so a later lookup with the same characters in
    // another buffer meets the same id address.
    EXPECT_EQ (Receivable (RCPtr<LNotificationDistributor>(), "NID_KEY_LOW").GetID(), InternNotificationID ("NID_KEY_LOW"));
}

TEST_F (HandlerMapTest, SuspendedHandlerComesBackAsTheNewestClient)
{
    RCPtr<KZTest::LRecordingClient> other = MakeClient ("Other", log);
    // Clients are served newest first. The view registers before the other client and so is served
    // after it; the flags value 2 is there to be found again after the suspension.
    view->mHandlers->AddHandler (&LView::OnValue, first, "NID_VALUE_CHANGE", 2);
    other->RegisterForNotification (first, "NID_VALUE_CHANGE");
    Send (first, "NID_VALUE_CHANGE");
    EXPECT_EQ (log.Entries(), (Log { "Other:NID_VALUE_CHANGE", "View.OnValue:NID_VALUE_CHANGE" }));

    log.Clear();
    {
        // Suspending takes out the registration as well as the entry, so the other client is the
        // only one left to serve in this scope.
        NotificationHandlerSuspender<LView> suspended (view->mHandlers, first, "NID_VALUE_CHANGE");
        EXPECT_FALSE (view->mHandlers->HasHandler (first, "NID_VALUE_CHANGE"));
        EXPECT_EQ (view->GetRegistrationCount(), 0);
        Send (first, "NID_VALUE_CHANGE");
        EXPECT_EQ (log.Entries(), (Log { "Other:NID_VALUE_CHANGE" }));
    }
    log.Clear();
    Send (first, "NID_VALUE_CHANGE");
    EXPECT_EQ (log.Entries(), (Log { "View.OnValue:NID_VALUE_CHANGE", "Other:NID_VALUE_CHANGE" }))
        << "registered again last, so served first";
    int flags = 0;
    EXPECT_EQ (first->GetClientFlags (view.Get(), "NID_VALUE_CHANGE", flags), KZ_OK);
    EXPECT_EQ (flags, 2) << "with the flags it had";
}

TEST_F (HandlerMapTest, SuspendingAMissingHandlerThrows)
{
    // The constructor throws when the key has no entry, so no suspender exists that could later
    // restore something that was never there.
    EXPECT_THROW (NotificationHandlerSuspender<LView> (view->mHandlers, first, "NID_NOT_HANDLED"),
                  FailedResultException);
    EXPECT_EQ (view->GetRegistrationCount(), 0);

    view->mHandlers->AddHandler (&LView::OnValue, first, "NID_VALUE_CHANGE");
    NotificationHandlerSuspender<LView> suspended (view->mHandlers, first, "NID_VALUE_CHANGE");
    // Brings the entry and its registration back early, while the suspender itself is still in
    // scope.
    suspended.Restore();
    EXPECT_TRUE (view->mHandlers->HasHandler (first, "NID_VALUE_CHANGE"));
    EXPECT_EQ (view->GetRegistrationCount(), 1) << "restored once, not again at the scope's end";
}

// A member handler runs with its map unlocked: another thread may add and
// remove entries of the same map meanwhile.
TEST_F (HandlerMapTest, MapIsUnlockedWhileAMemberHandlerRuns)
{
    class LBusyView : public LView
    {
    public:
        using LView::LView;
        // The initializer also runs under the inherited constructor, so the map exists as soon as
        // the view is built.
        RCPtr<LNotificationHandler<LBusyView>> mOwn { new LNotificationHandler<LBusyView> (this) };
        Sender mOther;

        NotificationHandlerResultCode ReceiveNotification (const Sender& sender, const Note& notification) override
        {
            // Asks only its own map and bypasses the one inherited from the view.
            return mOwn->Dispatch (sender, notification);
        }

        NotificationHandlerResultCode OnBusy (const Sender&, const Note&)
        {
            // This thread stays inside the handler until the other one is done. If the map's lock
            // were held around the call, adding an entry there would wait for this handler, and
            // the handler for it.
            KZTest::RunOnOtherThread ("changing the map from another thread", [this] {
                EXPECT_EQ (mOwn->AddHandler (&LBusyView::OnBusy, mOther, "NID_BUSY"), KZ_OK);
                EXPECT_TRUE (mOwn->RemoveHandler (mOther, "NID_BUSY"));
            });
            return 1;
        }
    };
    RCPtr<LBusyView> busy (new LBusyView (log));
    // The other thread works on a key with a different sender, so it never touches the entry whose
    // handler is running.
    busy->mOther = second;
    busy->mOwn->AddHandler (&LBusyView::OnBusy, first, "NID_BUSY");
    EXPECT_EQ (busy->mOwn->Dispatch (first, LNotification::Create ("NID_BUSY")), 1);
    // Ends the registrations that adding entries has made for this client before the test lets go
    // of it.
    busy->UnregisterFromAllDistributors();
}

TEST_F (HandlerMapTest, ManyKeysAddedAndRemovedInMixedOrderAreEachFoundExactly)
{
    // Names interned in an order unrelated to their addresses' order, across two senders.
    std::vector<std::string> names;
    // As 7 and 24 share no factor, the products taken modulo 24 give each number once, in the
    // order 0, 7, 14, 21, 4 and so on. That makes 24 different names and, with two senders, 48
    // keys.
    for (int i = 0; i < 24; ++i)
        names.push_back ("NID_MANY_" + std::to_string ((i * 7) % 24));
    const Sender senders[] = { first, second };
    for (const std::string& name : names)
        for (const Sender& sender : senders)
            ASSERT_EQ (view->mHandlers->AddHandler (&LView::OnValue, sender, name.c_str()), KZ_OK);
    EXPECT_EQ (view->mHandlers->GetHandlerCount(), 48u);

    // Every third name goes for the first sender only.
    for (std::size_t i = 0; i < names.size(); i += 3)
        EXPECT_TRUE (view->mHandlers->RemoveHandler (first, names[i].c_str()));
    // The steps of three take out indexes 0, 3 and so on up to 21, which is 8 entries, so 40
    // remain. Removing index 0 again must find nothing.
    EXPECT_FALSE (view->mHandlers->RemoveHandler (first, names[0].c_str()));
    EXPECT_EQ (view->mHandlers->GetHandlerCount(), 40u);

    for (std::size_t i = 0; i < names.size(); ++i)
    {
        // Only the first sender lost entries, and only at indexes divisible by three. A removal
        // that disturbed the map's order would show up as a wrong answer for a neighbouring key.
        EXPECT_EQ (view->mHandlers->HasHandler (first, names[i].c_str()), i % 3 != 0) << names[i];
        EXPECT_TRUE (view->mHandlers->HasHandler (second, names[i].c_str())) << names[i];
        EXPECT_EQ (view->mHandlers->Dispatch (second, LNotification::Create (names[i].c_str())), 1) << names[i];
    }
    // Lookups do not log; each name was dispatched once, for the second sender, which gives 24
    // entries.
    EXPECT_EQ (log.Entries().size(), names.size());
    EXPECT_FALSE (view->mHandlers->HasHandler (first, "NID_MANY_NEVER"));
}
