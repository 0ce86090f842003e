/*
 * Checks how string table entries become key bindings and how a pressed key becomes a
 * notification. The loading tests build a small table, load it into a HotKeyMap under a prefix and
 * then look keys up, while the editing test adds and removes bindings directly. The last test puts
 * such a table behind a LGlobalHotKeyManager and feeds it keys; the receiver it owns stores names
 * and payloads in step, so one index describes one notification. Each test makes its own map or
 * manager, so no binding carries over.
 */
#include "ControlBase/ControlEventParams.h"
#include "ControlBase/HotKeyManager.h"
#include "CoreTestHelpers.h"
#include "ControlsTestHelpers.h"
#include "System/KeyUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hot_key_test
{

using namespace KZ;

namespace
{

// Records every notification handed to it.
class LRecordingReceiver : public LNotificationReceiver
{
public:
    NotificationHandlerResultCode ReceiveNotification (const RCPtr<LNotificationDistributor>& sender,
                                                       const ConstRCPtr<LNotification>& notification) override
    {
        // The manager notifies its owner directly, so no distributor is expected as the sender.
        EXPECT_EQ (nullptr, sender.Get());
        names.push_back (notification->GetID());
        // Holding a counted reference keeps the payload alive, so a test can still inspect it
        // after ProcessKey has returned.
        payloads.push_back (notification->GetPayload());
        return 1;
    }
    KZRESULT UnregisterForNotification (const RCPtr<LNotificationDistributor>&, const char*) override { return KZ_OK; }

    std::vector<std::string> names;
    std::vector<RCPtr<LRefCountedObject>> payloads;
};

RCPtr<LStringTable> Table (std::initializer_list<std::pair<const char*, const char*>> entries)
{
    RCPtr<LStringTable> table (new LStringTable());
    for (const auto& e : entries)
        table->SetString (e.first, e.second);
    return table;
}

} // namespace

TEST (HotKeys, OnlyEntriesWithThePrefixAndADotLoadAndTheLastDotNamesTheAction)
{
    HotKeyMap map;
    EXPECT_EQ (KZ_E_INVALIDARG, map.LoadHotKeys (nullptr, "GHK"));
    // Only the first entry has exactly "GHK" followed by a dot. "GHKX.A" shares the letters but
    // has no dot after them, and "ghk.A" differs in case. The first key is cut at its last dot, so
    // the "X." in the middle is not part of the action name.
    EXPECT_EQ (KZ_OK, map.LoadHotKeys (Table ({ { "GHK.X.NID_EDIT_CUT_REQ", "VKEY_F1" },
                                                { "GHKX.A", "VKEY_F2" },
                                                { "ghk.A", "VKEY_F3" } }),
                                       "GHK"));
    EXPECT_EQ ("NID_EDIT_CUT_REQ", map.FindActionForKey (KeyCode::VirtualKey (VKEY_F1)));
    EXPECT_TRUE (map.FindActionForKey (KeyCode::VirtualKey (VKEY_F2)).IsEmpty());
    EXPECT_TRUE (map.FindActionForKey (KeyCode::VirtualKey (VKEY_F3)).IsEmpty());
    // Both rejected entries would have produced the action "A", so its absence shows that neither
    // was loaded under another key.
    EXPECT_FALSE (map.HasHotKeys ("A"));
    EXPECT_FALSE (map.HasHotKeys (""));
}

TEST (HotKeys, OfTwoEntriesWithOneKeyTheFirstInTableOrderWins)
{
    HotKeyMap map;
    const std::string log = KZTest::CapturedStderrOf ([&] {
        // NID_B is put into the table first, yet NID_A wins below, so the order that counts is the
        // table's own and not the order of the SetString calls.
        map.LoadHotKeys (Table ({ { "GHK.NID_B", "VKEY_F4" }, { "GHK.NID_A", "VKEY_F4" } }), "GHK");
    });
    EXPECT_NE (std::string::npos, log.find ("JUCE Assertion failure"));
    EXPECT_EQ ("NID_A", map.FindActionForKey (KeyCode::VirtualKey (VKEY_F4)));
    // The losing entry leaves nothing behind, not even an action with an empty key list.
    EXPECT_FALSE (map.HasHotKeys ("NID_B"));
}

TEST (HotKeys, AnEntryNamingNoKeyIsReportedAndSkippedAndTheOthersLoad)
{
    HotKeyMap map;
    const std::string log = KZTest::CapturedStderrOf ([&] {
        // The bad entries cover an unknown key name, an unfinished numeric code and an empty text.
        // One of them failing does not change the result of the load, which stays KZ_OK.
        EXPECT_EQ (KZ_OK, map.LoadHotKeys (Table ({ { "GHK.NID_APP_EXIT_REQ", "VKEY_F4" },
                                                    { "GHK.NID_BAD_NAME", "VKEY_NO_SUCH_KEY" },
                                                    { "GHK.NID_BAD_CODE", "[12" },
                                                    { "GHK.NID_BAD_EMPTY", "" },
                                                    { "GHK.NID_EDIT_COPY_REQ", "Ctrl+VKEY_F5" } }),
                                           "GHK"));
    });
    for (const char* bad : { "NID_BAD_NAME", "NID_BAD_CODE", "NID_BAD_EMPTY" })
    {
        EXPECT_NE (std::string::npos, log.find (std::string ("GHK.") + bad)) << log;
        EXPECT_FALSE (map.HasHotKeys (bad)) << bad;
    }
    // A text that fails to parse must not be bound as the zero key, or that key would trigger one
    // of the bad actions.
    EXPECT_TRUE (map.FindActionForKey (KeyCode (0, 0)).IsEmpty());
    EXPECT_EQ ("NID_APP_EXIT_REQ", map.FindActionForKey (KeyCode::VirtualKey (VKEY_F4)));
    EXPECT_EQ ("NID_EDIT_COPY_REQ", map.FindActionForKey (KeyCode (VKEY_F5, KeyCode::kFlagCtrl)));
}

TEST (HotKeys, CtrlCharacterEntryBindsTheCharacterFoundByACtrlPress)
{
    HotKeyMap map;
    KZTest::CapturedStderrOf ([&] { map.LoadHotKeys (Table ({ { "LHK.NID_SELECT_ALL", "Ctrl+a" } }), "LHK"); });
    Array<KeyCode> keys = map.GetHotKeys ("NID_SELECT_ALL");
    ASSERT_EQ (1u, keys.GetCount());
    // "Ctrl+a" is stored as the plain character without its modifier. Character lookups ignore
    // Ctrl and Shift in the same way, so both presses below find it, while another letter with
    // Ctrl does not.
    EXPECT_FALSE (keys.GetAt (0).HasCtrl());
    EXPECT_EQ ('a', keys.GetAt (0).GetCharacter());
    EXPECT_EQ ("NID_SELECT_ALL", map.FindActionForKey (KeyCode::Character ('a', KeyCode::kFlagCtrl)));
    EXPECT_EQ ("NID_SELECT_ALL", map.FindActionForKey (KeyCode::Character ('a', KeyCode::kFlagShift)));
    EXPECT_TRUE (map.FindActionForKey (KeyCode::Character ('b', KeyCode::kFlagCtrl)).IsEmpty());
}

TEST (HotKeys, BindingEditsKeepOrderAndEntries)
{
    HotKeyMap map;
    EXPECT_EQ (KZ_OK, map.AddHotKey (KeyCode::VirtualKey (VKEY_F5), "NID_ACT"));
    EXPECT_EQ (KZ_OK, map.AddHotKey (KeyCode::VirtualKey (VKEY_F6), "NID_ACT"));
    // Adding a key again is refused even for the same action, and the list keeps its two entries
    // in the order they were added.
    EXPECT_EQ (KZ_E_INVALIDARG, map.AddHotKey (KeyCode::VirtualKey (VKEY_F6), "NID_ACT"));
    EXPECT_EQ (KZ_E_INVALIDARG, map.AddHotKey (KeyCode::VirtualKey (VKEY_F7), ""));
    Array<KeyCode> keys = map.GetHotKeys ("NID_ACT");
    ASSERT_EQ (2u, keys.GetCount());
    EXPECT_EQ (KeyCode::VirtualKey (VKEY_F5), keys.GetAt (0));
    EXPECT_EQ (KeyCode::VirtualKey (VKEY_F6), keys.GetAt (1));
    EXPECT_EQ (KZ_OK, map.RemoveHotKey (KeyCode::VirtualKey (VKEY_F5)));
    EXPECT_EQ (KZ_OK, map.RemoveHotKey (KeyCode::VirtualKey (VKEY_F6)));
    EXPECT_EQ (KZ_S_FALSE, map.RemoveHotKey (KeyCode::VirtualKey (VKEY_F6)));
    // Removing the last key leaves the action in place with no keys, so HasHotKeys tells whether
    // the action is known and not whether a key is bound. Only RemoveAction takes the action out.
    EXPECT_TRUE (map.HasHotKeys ("NID_ACT"));
    EXPECT_EQ (KZ_S_FALSE, map.RemoveAction ("NID_NEVER"));
    EXPECT_EQ (KZ_E_INVALIDARG, map.RemoveAction (""));
    EXPECT_EQ (KZ_OK, map.RemoveAction ("NID_ACT"));
    EXPECT_FALSE (map.HasHotKeys ("NID_ACT"));
}

TEST (HotKeys, ProcessKeySendsOneNotificationForABoundKeyOnly)
{
    RCPtr<LRecordingReceiver> owner (new LRecordingReceiver());
    RCPtr<LGlobalHotKeyManager> manager (new LGlobalHotKeyManager (RCPtr<LNotificationReceiver> (owner.Get())));
    manager->LoadHotKeys (Table ({ { "GHK.NID_APP_EXIT_REQ", "VKEY_F4" } }), "GHK");
    const KeyCode f4 = KeyCode::VirtualKey (VKEY_F4);
    EXPECT_EQ (KZ_OK, manager->ProcessKey (f4));
    ASSERT_EQ (1u, owner->names.size());
    EXPECT_EQ ("NID_APP_EXIT_REQ", owner->names[0]);
    // The conversion to LKeyParam gives null if the payload has another type, which is why the
    // pointer is asserted before its members are read.
    RCPtr<LKeyParam> param (owner->payloads[0]);
    ASSERT_NE (nullptr, param.Get());
    EXPECT_EQ (f4, param->key);
    EXPECT_TRUE (param->isFromInput);

    // An unbound key returns KZ_S_FALSE, and the count staying at 1 shows that the owner was not
    // called.
    EXPECT_EQ (KZ_S_FALSE, manager->ProcessKey (KeyCode::VirtualKey (VKEY_F5)));
    EXPECT_EQ (1u, owner->names.size());
}

} // namespace hot_key_test
