/*
 * Builds small trees of controls from skins, takes them apart or gives them their skin again, and
 * checks what is left at each point. A test puts its skin together from nested Sub elements,
 * creates the control named "top" through the class factory and then compares parents, counts,
 * flags and recorded steps. A class of the test's own is registered before the first control that
 * uses it is created, because the skin refers to it by name only. Scheduled removals, queued keys
 * and close requests take effect in ProcessPendingWork, so those tests look at the state both
 * before and after that call.
 */
#include "ControlTreeHelpers.h"
#include "FakeOSWindow.h"

#include <gtest/gtest.h>

namespace control_creation_test
{

using namespace KZ;
using namespace KZTest;

namespace
{

// Counts live instances, so that a test can see a whole tree go.
class LCountedPanel : public LPanel
{
public:
    LCountedPanel (const RCPtr<LControl>& parent, const StringT& name) : LPanel (parent, name) { ++Live(); }
    ~LCountedPanel() override { --Live(); }
    // The count is a function-local static, so it needs no definition outside the class and is
    // zero before the first panel is made. It is shared by the whole test program: a panel that
    // outlived its test would shift the numbers of whatever counts next.
    static int& Live()
    {
        static int live = 0;
        return live;
    }
};

// Records the window rectangles a skin change offers it.
class LOfferRecordingPanel : public LPanel
{
public:
    LOfferRecordingPanel (const RCPtr<LControl>& parent, const StringT& name) : LPanel (parent, name) {}
    // Stores the rectangle and returns without calling the base class, so the list shows exactly
    // what was offered and nothing here acts on it.
    std::int32_t OnTopLevelRectChanged (const RectT<double>& rect) override
    {
        offered.push_back (rect);
        return 0;
    }
    // One entry for each offer, in order, so an empty list proves that nothing was offered and a
    // size of one that the offer came once.
    std::vector<RectT<double>> offered;
};

// Schedules the removal of "next" when its child "first" leaves it: a
// removal asked for while a flush runs.
class LChainRemovalPanel : public LPanel
{
public:
    LChainRemovalPanel (const RCPtr<LControl>& parent, const StringT& name) : LPanel (parent, name) {}
    void OnChildRemoved (const RCPtr<LControl>& child, int) override
    {
        // "next" is looked up afresh because it may have left already, in which case there is
        // nothing to schedule. When "next" itself leaves, the name test fails, so the chain ends
        // after one link.
        RCPtr<LControl> next = FindChild ("next");
        if (child->GetName() == StringT ("first") && next != nullptr)
            ScheduleChildRemoval (next);
    }
};

using FakeWindow = FakeOSWindow;

// The root window gets the services as a plain pointer. The tests therefore declare the fake
// window before the root window: locals are destroyed in reverse order, so the fake is still there
// when the reference to the root goes. Null makes a root window without an OS window.
RCPtr<LRootWindow> MakeRootWindow (IWindowOSServices* window)
{
    return RCPtr<LRootWindow> (new LRootWindow (nullptr, window));
}

} // namespace

TEST (ControlCreation, StepsRunInOrderAlsoAfterAFailingStep)
{
    ControlFixture app (SkinOf (Sub ("Test.Logging", "top", "", Sub ("Test.Logging", "child"))));
    app.services.factory->RegisterClass ("Test.Logging", &ControlCreator<LLoggingControl>);
    // The first round lets each step succeed; the others make one step fail and expect the same
    // tree and the same order.
    for (const char* failing : { "", "ApplyDescriptor", "Initialize" })
    {
        // The step list is shared, so each round has to start it again or it would compare the
        // entries of earlier rounds too.
        Steps().clear();
        LLoggingControl::FailStep() = failing;
        RCPtr<LControl> top;
        const std::string log = CapturedStderrOf ([&] { top = app.Create ("top"); });
        // Reset before the checks, because a failing ASSERT leaves the test at once and a step
        // name left behind would make later tests fail in that step.
        LLoggingControl::FailStep().clear();
        ASSERT_NE (nullptr, top.Get());
        EXPECT_TRUE (top->IsCreated());
        EXPECT_TRUE (top->FindChild ("child")->IsCreated());
        // The child runs through all of its steps before the parent's CreateChildren entry, so the
        // children are complete when the parent's Initialize runs. A step that fails is still
        // listed, and the steps after it follow as usual.
        EXPECT_EQ ((std::vector<std::string> { "constructor top", "ApplyDescriptor top", "constructor child",
                                               "ApplyDescriptor child", "CreateChildren child", "Initialize child",
                                               "PostInitialize child", "CreateChildren top", "Initialize top",
                                               "PostInitialize top" }),
                   Steps())
            << failing;
        // The first character of the name decides: it is the terminating zero when no step was
        // named. An assertion report must then be absent, and present in the other rounds, so a
        // failure is reported although creation goes on.
        EXPECT_EQ (*failing != 0, log.find ("JUCE Assertion failure") != std::string::npos) << failing;
    }
}

TEST (ControlCreation, NotificationsAreDroppedUntilTheCreatorHasFinished)
{
    ControlFixture app (SkinOf (Sub ("Test.Logging", "top")));
    app.services.factory->RegisterClass ("Test.Logging", &ControlCreator<LLoggingControl>);
    RCPtr<LLoggingControl> top = app.Create ("top");
    ASSERT_NE (nullptr, top.Get());
    EXPECT_EQ (0, top->pingDuringInitialize);
    EXPECT_EQ (0, top->pings);
    // The same notification now arrives, since Create has returned: one receiver is counted and
    // pings goes from 0 to 1. This shows that the zeros above come from the time of sending and
    // not from a missing handler.
    EXPECT_EQ (1, SendNotification (RCPtr<LNotificationReceiver> (top.Get()), "NID_TEST_PING"));
    EXPECT_EQ (1, top->pings);
}

TEST (ControlCreation, CreateParametersApply)
{
    ControlFixture app (SkinOf (Sub ("Framework.Panel", "top", "TabStop=\"2\"",
                                     ParamList (CreateParam ("INITIAL_VALUE", "  0.25xyz")
                                                + CreateParam ("WANTS_TAB", " TRUE\n")
                                                + CreateParam ("USE_PARENT_TOOLTIP", "yes"))
                                         + Sub ("Framework.Panel", "plain", "TabStop=\"-1\""))));
    RCPtr<LControl> top = app.Create ("top");
    // Leading blanks are skipped and reading stops at the first character that is no part of the
    // number, so "  0.25xyz" gives 0.25.
    EXPECT_EQ (0.25, top->GetValue());
    // For a flag, upper or lower case and surrounding white space do not matter, so " TRUE" with a
    // line break counts as true. The word "yes" does not, and the next check finds that flag off.
    EXPECT_TRUE (top->WantsTab());
    EXPECT_FALSE (top->UsesParentToolTip());
    // The sign of TabStop decides: 2 leaves "top" focusable, while -1 makes "plain" not focusable
    // without any create parameter.
    EXPECT_FALSE (top->IsNotFocusable());
    EXPECT_TRUE (top->FindChild ("plain")->IsNotFocusable());
}

TEST (ControlFactoryClasses, FirstRegistrationStaysAndUnregisteredClassesBecomePanels)
{
    ControlFixture app (SkinOf (Sub ("Framework.Panel", "top", "", Sub ("Unknown.Class", "odd"))));
    // Registering a name that is taken reports success and changes nothing: FindCreator still
    // returns the creator of LPanel. The result alone does not tell a caller which class is in
    // force.
    EXPECT_EQ (KZ_OK, app.services.factory->RegisterClass ("Framework.Panel", &ControlCreator<LLoggingControl>));
    ControlCreatorFunction creator = nullptr;
    EXPECT_EQ (KZ_OK, app.services.factory->FindCreator ("Framework.Panel", creator));
    EXPECT_EQ (&ControlCreator<LPanel>, creator);

    std::string log = CapturedStderrOf ([&] {
        RCPtr<LControl> top = app.Create ("top");
        RCPtr<LPanel> odd = top->FindChild ("odd");
        EXPECT_NE (nullptr, odd.Get());
    });
    // An unknown class is reported by name, yet the child is made as a panel, so one bad class
    // name in a skin does not cost the rest of the tree.
    EXPECT_NE (std::string::npos, log.find ("Unknown.Class not registered.\n")) << log;
    EXPECT_NE (std::string::npos, log.find ("JUCE Assertion failure")) << log;
    EXPECT_EQ (1, app.services.factory->GetUnregisteredClassCount());
    // The creator is kept in the descriptor: no second log line, no report.
    log = CapturedStderrOf ([&] { app.Create ("top"); });
    EXPECT_EQ ("", log);
    // The count does not add up over creations: it was 1 after the first one and is 0 after the
    // second, although the skin still names the same unknown class.
    EXPECT_EQ (0, app.services.factory->GetUnregisteredClassCount());
}

TEST (ControlFactoryClasses, ApplySkinNeedsAControlAndItsDescriptor)
{
    ControlFixture app (SkinOf (Sub ("Framework.Panel", "top")));
    // Made by hand under a name that the skin does not list, so there is no descriptor to apply to
    // it. ApplySkin answers this with the same failure as a null control.
    RCPtr<LControl> stray (new LPanel (nullptr, "missing"));
    EXPECT_EQ (KZ_E_FAIL, app.services.factory->ApplySkin (stray));
    EXPECT_EQ (KZ_E_FAIL, app.services.factory->ApplySkin (nullptr));
    EXPECT_EQ (KZ_OK, app.services.factory->ApplySkin (app.Create ("top")));
    // An unknown control name gives null, unlike an unknown class, which gives a panel. The
    // capture keeps what this writes to stderr out of the test output.
    CapturedStderrOf ([&] { EXPECT_EQ (nullptr, app.Create ("nothing").Get()); });
}

TEST (ControlTeardown, TwoScheduledRemovalsNeedOneIdleRegistrationAndOneTick)
{
    ControlFixture app (SkinOf (Sub ("Framework.Panel", "top", "",
                                     Sub ("Framework.Panel", "a") + Sub ("Framework.Panel", "b")
                                         + Sub ("Framework.Panel", "c"))));
    FakeWindow window;
    RCPtr<LRootWindow> root = MakeRootWindow (&window);
    RCPtr<LControl> top = app.services.factory->CreateControlByName ("top", root);
    // Idle registrations are counted at the root window, so the tree has to belong to one before
    // the removals are scheduled.
    ASSERT_EQ (KZ_OK, root->SetRootControl (top));
    RCPtr<LControl> a = top->FindChild ("a");
    RCPtr<LControl> b = top->FindChild ("b");
    EXPECT_EQ (KZ_OK, top->ScheduleChildRemoval (a));
    EXPECT_EQ (KZ_OK, top->ScheduleChildRemoval (b));
    // The top control above "a" is not a child of "top", so the request is refused and adds
    // nothing to the counts checked next.
    CapturedStderrOf ([&] { EXPECT_EQ (KZ_E_INVALIDARG, top->ScheduleChildRemoval (a->GetTopControl())); });
    // Two removals share one idle registration: the first request makes it and the second joins
    // the queue, so both counts are 1 and not 2.
    EXPECT_EQ (1, top->GetIdleCount());
    EXPECT_EQ (1, root->GetRegistrationCount());
    // A scheduled child is hidden at once, but it stays in the tree until the next tick.
    EXPECT_FALSE (a->IsVisible());
    EXPECT_TRUE (top->IsScheduledForRemoval (b.Get()));

    // One tick empties the whole queue. Of the three children only "c" is left, and the
    // registration is given back, so no further idle calls are asked for.
    EXPECT_EQ (0, root->ProcessPendingWork (true));
    EXPECT_EQ (nullptr, a->GetParent().Get());
    EXPECT_EQ (nullptr, b->GetParent().Get());
    EXPECT_EQ (1u, top->GetChildren().GetCount());
    EXPECT_EQ (0, top->GetIdleCount());
    EXPECT_EQ (0, root->GetRegistrationCount());
}

TEST (ControlTeardown, RemovalScheduledDuringTheFlushIsDetachedInIt)
{
    ControlFixture app (SkinOf (Sub ("Test.Chain", "top", "",
                                     Sub ("Framework.Panel", "first") + Sub ("Framework.Panel", "next"))));
    app.services.factory->RegisterClass ("Test.Chain", &ControlCreator<LChainRemovalPanel>);
    FakeWindow window;
    RCPtr<LRootWindow> root = MakeRootWindow (&window);
    RCPtr<LControl> top = app.services.factory->CreateControlByName ("top", root);
    ASSERT_EQ (KZ_OK, root->SetRootControl (top));
    RCPtr<LControl> next = top->FindChild ("next");
    // Taken after the tree is attached, so that the last check compares with what the window held
    // before the removal and not with a fixed number.
    const int registrations = root->GetRegistrationCount();

    EXPECT_EQ (KZ_OK, top->ScheduleChildRemoval (top->FindChild ("first")));
    EXPECT_EQ (1, top->GetIdleCount());
    // The flush detaches "first", which calls OnChildRemoved, which schedules "next" while the
    // queue is being worked on. The same flush has to pick up that new entry: both children are
    // gone after this single call, and the idle count falls from 1 to 0.
    EXPECT_EQ (0, root->ProcessPendingWork (true));
    EXPECT_EQ (nullptr, next->GetParent().Get()) << "not stranded hidden in the queue";
    EXPECT_FALSE (top->IsScheduledForRemoval (next.Get()));
    EXPECT_EQ (0u, top->GetChildren().GetCount());
    EXPECT_EQ (0, top->GetIdleCount());
    EXPECT_EQ (registrations, root->GetRegistrationCount());
}

// Detaching a subtree drops every idle registration in it, keeping the
// counts, so that attaching it again registers again.
TEST (ControlTeardown, DetachedSubtreeKeepsNoIdleRegistration)
{
    // registeredAfterReattach is the number of registrations above the starting value once "box"
    // is back in the tree: 1 when "inner" kept its count, 0 when it gave the count back while
    // detached.
    struct Case
    {
        const char* what;
        bool unregisterWhileDetached;
        int registeredAfterReattach;
    };
    for (const Case c : { Case { "kept count", false, 1 }, Case { "unregistered while detached", true, 0 } })
    {
        ControlFixture app (SkinOf (Sub ("Framework.Panel", "top", "",
                                         Sub ("Framework.Panel", "box", "", Sub ("Framework.Panel", "inner")))));
        FakeWindow window;
        RCPtr<LRootWindow> root = MakeRootWindow (&window);
        RCPtr<LControl> top = app.services.factory->CreateControlByName ("top", root);
        ASSERT_EQ (KZ_OK, root->SetRootControl (top));
        RCPtr<LControl> box = top->FindChild ("box");
        RCPtr<LControl> inner = box->FindChild ("inner");
        const int registrations = root->GetRegistrationCount();
        EXPECT_EQ (KZ_OK, inner->RegisterForIdle());
        EXPECT_EQ (registrations + 1, root->GetRegistrationCount()) << c.what;

        // The parent of the registered control is detached, not the control itself, so the window
        // can only return to its starting value if the whole subtree is walked. The control's own
        // count stays at 1 and records what to restore.
        EXPECT_EQ (KZ_OK, box->Detach());
        EXPECT_EQ (registrations, root->GetRegistrationCount()) << c.what;
        EXPECT_EQ (1, inner->GetIdleCount()) << c.what;
        if (c.unregisterWhileDetached)
        {
            EXPECT_EQ (KZ_OK, inner->UnregisterForIdle());
            EXPECT_EQ (0, inner->GetIdleCount());
        }

        // Attaching goes by the counts kept in the subtree: a count of 1 registers with the window
        // again, a count of 0 does not.
        EXPECT_EQ (KZ_OK, box->SetParent (top));
        EXPECT_EQ (registrations + c.registeredAfterReattach, root->GetRegistrationCount()) << c.what;
        // Only the first case still has a count to give back; in the second, "inner" is already at
        // 0.
        if (! c.unregisterWhileDetached)
        {
            EXPECT_EQ (KZ_OK, inner->UnregisterForIdle());
            EXPECT_EQ (registrations, root->GetRegistrationCount()) << c.what;
        }
    }
}

TEST (ControlTeardown, HiddenDeferredChildIsDetachedAndMadeAnewWhenShown)
{
    ControlFixture app (SkinOf (Sub ("Framework.Panel", "top", "",
                                     Sub ("Framework.Panel", "later", "", ParamList (CreateParam ("DEFER_CREATE", "true")))
                                         + Sub ("Framework.Panel", "now"))));
    RCPtr<LControl> top = app.Create ("top");
    // A child with DEFER_CREATE is not made with its parent. ShowChild makes it on demand and
    // returns it.
    EXPECT_EQ (nullptr, top->FindChild ("later").Get());
    RCPtr<LControl> first = top->ShowChild ("later");
    ASSERT_NE (nullptr, first.Get());
    EXPECT_EQ (top.Get(), first->GetParent().Get());
    // The result tells the two ways of hiding apart: KZ_S_FALSE for a deferred child, which is
    // detached, and KZ_OK below for an ordinary one, which stays in the tree and is merely
    // invisible. A name that is not there gives KZ_E_FAIL.
    EXPECT_EQ (KZ_S_FALSE, top->HideChild ("later"));
    EXPECT_EQ (nullptr, first->GetParent().Get());
    RCPtr<LControl> second = top->ShowChild ("later");
    ASSERT_NE (nullptr, second.Get());
    // "first" still holds the old control, so its address cannot be used again, and different
    // pointers prove that a new one was made.
    EXPECT_NE (first.Get(), second.Get());
    EXPECT_TRUE (second->IsVisible());

    EXPECT_EQ (KZ_OK, top->HideChild ("now"));
    EXPECT_FALSE (top->FindChild ("now")->IsVisible());
    EXPECT_EQ (KZ_E_FAIL, top->HideChild ("none"));
}

TEST (ControlTeardown, DroppingTheLastReferenceFreesTheTreeAndItsRegistrations)
{
    // The table is named after the class and the name of a control, "Test.Counted|leaf", so the
    // hot key goes to the leaf and not to the other controls of the same class.
    const std::string strings = "<S><StringTable ID=\"Test.Counted|leaf\"><String ID=\"LHK.NID_LEAF_ACTION\">"
                                "<Locale LCID=\"9\">VKEY_F2</Locale></String></StringTable></S>";
    ControlFixture app (SkinOf (Sub ("Test.Counted", "top", "",
                                     Sub ("Test.Counted", "leaf") + Sub ("Test.Counted", "box", "",
                                                                         Sub ("Test.Counted", "inner")))),
                        strings);
    app.services.factory->RegisterClass ("Test.Counted", &ControlCreator<LCountedPanel>);
    // Declared outside the block, so that it outlives the tree and can still be asked how many
    // registrations are left.
    RCPtr<LNotificationCenter> center (new LNotificationCenter ("test"));
    {
        RCPtr<LControl> top = app.Create ("top");
        // The four are top, leaf, box and inner.
        EXPECT_EQ (4, LCountedPanel::Live());
        RCPtr<LControl> inner = top->FindChild ("box")->FindChild ("inner");
        inner->GetHandler()->AddHandler (&LControl::OnIdle, RCPtr<LNotificationDistributor> (center.Get()), "NID_X");
        EXPECT_EQ (1, center->GetRegistrationCount());
        // The leaf's local hot key and the nested panel's key relay listen at
        // their parent.
        EXPECT_EQ (2, top->LNotificationDistributor::GetRegistrationCount());
        EXPECT_TRUE (top->FindChild ("leaf")->HasLocalHotKey ("NID_LEAF_ACTION"));
    }
    // The end of the block drops the last references, "inner" and "top". The handler added at the
    // center must not keep "inner" alive, and the dying control has to take its registration with
    // it.
    EXPECT_EQ (0, LCountedPanel::Live());
    EXPECT_EQ (0, center->GetRegistrationCount());
}

TEST (ControlSkinChange, DescriptorWithoutLayoutSkinOrLookListIsRefused)
{
    ControlFixture app (SkinOf (Sub ("Framework.Panel", "top")));
    RCPtr<LControl> top = app.Create ("top");
    RCPtr<LControlDescriptor> original = top->GetDescriptor();
    // Each round leaves out one part: 0 the layout, 1 the whole skin, 2 only the look list inside
    // an otherwise present skin.
    for (int missing = 0; missing < 3; ++missing)
    {
        RCPtr<LControlDescriptor> bad (new LControlDescriptor ("Framework.Panel", "top", nullptr));
        bad->Layout = new LLayoutDescriptor (*original->Layout);
        // A width the original does not have, used as a mark: were it found in the control
        // afterwards, part of the bad descriptor would have been taken over before the refusal.
        bad->Layout->XSizeAbs = 999;
        bad->Skin = new LSkinDescriptor ("s");
        bad->Skin->LookList = new LLookList (1);
        if (missing == 0)
            bad->Layout = nullptr;
        else if (missing == 1)
            bad->Skin = nullptr;
        else
            bad->Skin->LookList = nullptr;
        CapturedStderrOf ([&] { EXPECT_EQ (KZ_E_INVALIDARG, top->ApplyDescriptor (bad)) << missing; });
        // A refusal is all or nothing: the descriptor, the layout and the two looks are still
        // those from before the call.
        EXPECT_EQ (original.Get(), top->GetDescriptor().Get());
        EXPECT_NE (999.0, top->GetLayout()->XSizeAbs);
        EXPECT_EQ (2u, top->GetLookCount());
    }
}

TEST (ControlSkinChange, RunTimeChildrenSurviveAndListedChildrenAreKept)
{
    ControlFixture app (SkinOf (Sub ("Framework.Panel", "top", "", Sub ("Framework.Panel", "listed"))));
    RCPtr<LControl> top = app.Create ("top");
    RCPtr<LControl> listed = top->FindChild ("listed");
    // Becomes a child through its constructor and has no entry in the skin, so a skin change that
    // rebuilt the children from the skin alone would lose it.
    RCPtr<LControl> runtime (new LPanel (top, "addedLater"));
    top->SetEnabled (false);
    const std::string log = CapturedStderrOf ([&] { EXPECT_EQ (KZ_OK, app.services.factory->ApplySkin (top)); });
    EXPECT_EQ ("", log);
    // Comparing the pointers shows that the listed child is the same object and was not replaced
    // by a new one of the same name.
    EXPECT_EQ (listed.Get(), top->FindChild ("listed").Get());
    EXPECT_EQ (runtime.Get(), top->FindChild ("addedLater").Get());
    EXPECT_EQ (top.Get(), runtime->GetParent().Get());
    EXPECT_FALSE (top->IsEnabled()); // a skin change keeps the enabled state
}

TEST (ControlSkinChange, TopLevelControlKeepsFillingItsWindowWhichStaysWhereItIs)
{
    ControlFixture app (SkinOf (Sub ("Test.Offer", "top", "XPosition=\"7\" YPosition=\"9\" Width=\"40\"")));
    app.services.factory->RegisterClass ("Test.Offer", &ControlCreator<LOfferRecordingPanel>);
    FakeWindow window;
    RCPtr<LRootWindow> root = MakeRootWindow (&window);
    ASSERT_EQ (KZ_OK, root->LoadControl ("top"));
    RCPtr<LOfferRecordingPanel> top = root->GetRootControl();
    ASSERT_NE (nullptr, top.Get());
    EXPECT_EQ (root.Get(), top->GetRootWindow().Get());
    // Loading offers no rectangle. The single entry found further down therefore comes from
    // ApplySkin.
    EXPECT_TRUE (top->offered.empty());
    EXPECT_EQ (KZ_OK, app.services.factory->ApplySkin (top));
    EXPECT_EQ (0, window.boundsSet);
    // The window's present place and size on the screen are offered, not the skin's.
    ASSERT_EQ (1u, top->offered.size());
    // The values are x, y, width and height. The skin's own 7, 9 and 40 do not appear in them.
    EXPECT_EQ (RectT<double> (100, 50, 300, 200), top->offered[0]);
    // Within the window the control starts at 0,0 and takes the full 300 by 200; the window's
    // place on the screen, 100,50, does not enter its rectangle.
    EXPECT_EQ (0.0, top->GetRect().x);
    EXPECT_EQ (0.0, top->GetRect().y);
    EXPECT_EQ (300.0, top->GetRect().width);
    EXPECT_EQ (200.0, top->GetRect().height);
    // The layout is rewritten as well: no offset and a relative width of 1, so the control goes on
    // filling the window instead of returning to the skin's position.
    EXPECT_EQ (0.0, top->GetLayout()->XPositionAbs);
    EXPECT_EQ (1.0f, top->GetLayout()->XSizeRel);
    // Takes the tree off the window while both still exist.
    root->SetRootControl (nullptr);
}

TEST (RootWindowWork, QueuedKeysReachTheWindowHotKeysAndCloseWaitsForTheTick)
{
    const std::string strings = "<S><StringTable ID=\"KZTest|top\"><String ID=\"GHK.NID_TEST_ACTION\">"
                                "<Locale LCID=\"9\">VKEY_F4</Locale></String></StringTable></S>";
    ControlFixture app (SkinOf (Sub ("Test.Logging", "top")), strings);
    app.services.factory->RegisterClass ("Test.Logging", &ControlCreator<LLoggingControl>);
    FakeWindow window;
    RCPtr<LRootWindow> root = MakeRootWindow (&window);
    ASSERT_EQ (KZ_OK, root->LoadControl ("top"));
    RCPtr<LLoggingControl> top = root->GetRootControl();
    ASSERT_NE (nullptr, top.Get());
    // The handler listens at the root window and not at the control, since the action of a window
    // hot key is sent from there.
    top->GetHandler()->AddHandler (LLoggingControl::PingFunction(), RCPtr<LNotificationDistributor> (root.Get()),
                                   "NID_TEST_ACTION");

    // F4 has an action in the string table and F5 has none, so two queued keys lead to one ping.
    root->QueueKey (RCPtr<LKeyParam> (new LKeyParam (KeyCode::VirtualKey (VKEY_F4), true)));
    root->QueueKey (RCPtr<LKeyParam> (new LKeyParam (KeyCode::VirtualKey (VKEY_F5), true)));
    // The request only notes the result 3. The window closes in the next tick, and the same tick
    // also handles the keys that were queued earlier.
    EXPECT_EQ (KZ_OK, root->RequestClose (reinterpret_cast<void*> (3)));
    EXPECT_TRUE (window.closedWith.empty());
    EXPECT_EQ (0, top->pings);
    EXPECT_EQ (0, root->ProcessPendingWork (false));
    EXPECT_EQ (1, top->pings);
    EXPECT_EQ (std::vector<int> { 3 }, window.closedWith);
    // A second tick finds the request used up and does not close the window again.
    root->ProcessPendingWork (false);
    EXPECT_EQ (1u, window.closedWith.size());
    root->SetRootControl (nullptr);
    EXPECT_EQ (nullptr, top->GetRootWindow().Get());

    // Without an OS window there is nothing to close, so the request fails at once instead of
    // being queued.
    RCPtr<LRootWindow> offScreen = MakeRootWindow (nullptr);
    EXPECT_EQ (KZ_E_FAIL, offScreen->RequestClose (nullptr));
}

} // namespace control_creation_test
