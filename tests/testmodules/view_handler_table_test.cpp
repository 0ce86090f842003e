/*
 * Drives a probe view whose handlers sit in several tables, where a notification from the child x
 * is offered level by level: the probe's own table, the test module view's, the panel's, the
 * control's. Initialize fills the tables, the handlers append to hits, and the tests read hits
 * after x has distributed something. HandlerFixture registers the probe class and describes a page
 * around it; nothing is created until a test calls Probe. The cases cover dispatch order, removal
 * of entries and a creation that fails half way.
 */
#include "TestModuleHelpers.h"
#include "TestAppCommon/ViewHandlerTable.h"

#include <gtest/gtest.h>

using namespace KZ;
using namespace KZTest;

namespace
{

// A view class with a table of its own, built the way every view builds its
// Initialize: base first, its table, its required child "x", then handlers
// at its own level and, for the test, at each level below it.
class LProbeView : public LTestModuleView
{
public:
    static constexpr const char* kClassName = "Test.ProbeView";
    typedef LNotificationHandler<LProbeView> ProbeViewHandler;

    using LTestModuleView::LTestModuleView;
    // Gives up the table while the object is still an LProbeView, before the base class parts are
    // destroyed.
    ~LProbeView() override { mProbeViewHandler = nullptr; }

    KZRESULT Initialize() override
    {
        // A negative result from the base stops here, before a table exists or a handler is added.
        const KZRESULT result = LTestModuleView::Initialize();
        if (result < 0)
            return result;
        mProbeViewHandler = KZ_CREATE_VIEW_HANDLER_TABLE (this);
        // Throws when there is no child x, with the text that the last test of this file checks;
        // nothing below runs then.
        x = KZ_FIND_REQUIRED_CHILD (LControl, *this, "x");
        const RCPtr<LNotificationDistributor> sender (x.Get());
        KZ_ADD_VIEW_HANDLER (mProbeViewHandler, &LProbeView::OnOwn, sender, "NID_TEST_OWN");
        KZ_ADD_VIEW_HANDLER (mProbeViewHandler, &LProbeView::OnOwnDeclining, sender, "NID_TEST_DECLINED");
        KZ_ADD_VIEW_HANDLER (mTestModuleViewHandler, ViewLevel (&LProbeView::OnView), sender, "NID_TEST_VIEW");
        KZ_ADD_VIEW_HANDLER (GetPanelHandler(), PanelLevel (&LProbeView::OnPanel), sender, "NID_TEST_PANEL");
        // NID_TEST_DECLINED is in two tables: the probe's handler answers 0, so the panel's gets
        // its turn.
        KZ_ADD_VIEW_HANDLER (GetPanelHandler(), PanelLevel (&LProbeView::OnPanel), sender, "NID_TEST_DECLINED");
        KZ_ADD_VIEW_HANDLER (GetHandler(), ControlLevel (&LProbeView::OnControl), sender, "NID_TEST_CONTROL");
        // An empty name makes the registration fail, and the macro turns the failed result into an
        // exception that ends the creation.
        if (IsCreateParamTrue ("REFUSED_REGISTRATION"))
            KZ_ADD_VIEW_HANDLER (mProbeViewHandler, &LProbeView::OnOwn, sender, "");

        // Not created yet: none of these may reach a handler.
        for (const char* name : kNames)
            x->Distribute (LNotification::Create (name, nullptr));
        hitsDuringInitialize = hits;
        return result;
    }

    NotificationHandlerResultCode OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                  const ConstRCPtr<LNotification>& notification) override
    {
        // Tries this view's table and leaves the rest to the LTestModuleView level. The template
        // argument has to name the direct base, or the handlers of a level would be skipped.
        return DispatchAtLevel<LTestModuleView> (*this, mProbeViewHandler, sender, notification);
    }
    KZRESULT UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name) override
    {
        // Follows the same chain, so a caller can remove an entry of a lower level by calling the
        // probe.
        return UnregisterAtLevel<LTestModuleView> (*this, mProbeViewHandler, sender, name);
    }

    NotificationHandlerResultCode OnOwn (const RCPtr<LNotificationDistributor>&, const ConstRCPtr<LNotification>& n)
    {
        return Hit ("own", n);
    }
    NotificationHandlerResultCode OnOwnDeclining (const RCPtr<LNotificationDistributor>&,
                                                  const ConstRCPtr<LNotification>& n)
    {
        // The 1 from Hit is dropped; answering 0 is what lets the next level run.
        Hit ("own", n);
        return 0;
    }
    NotificationHandlerResultCode OnView (const RCPtr<LNotificationDistributor>&, const ConstRCPtr<LNotification>& n)
    {
        return Hit ("view", n);
    }
    NotificationHandlerResultCode OnPanel (const RCPtr<LNotificationDistributor>&, const ConstRCPtr<LNotification>& n)
    {
        return Hit ("panel", n);
    }
    NotificationHandlerResultCode OnControl (const RCPtr<LNotificationDistributor>&,
                                             const ConstRCPtr<LNotification>& n)
    {
        return Hit ("control", n);
    }

    const RCPtr<ProbeViewHandler>& GetProbeViewHandler() const { return mProbeViewHandler; }

    static constexpr const char* kNames[] = { "NID_TEST_OWN", "NID_TEST_DECLINED", "NID_TEST_VIEW", "NID_TEST_PANEL",
                                              "NID_TEST_CONTROL" };

    RCPtr<LControl> x;
    std::vector<std::string> hits;
    std::vector<std::string> hitsDuringInitialize;

private:
    // The tables of the base levels take pointers to members of their own class. A pointer to a
    // member of LProbeView does not convert to these implicitly, so the helpers below use
    // static_cast; the result may only be called on an object that really is an LProbeView.
    typedef NotificationHandlerResultCode (LProbeView::*Own) (const RCPtr<LNotificationDistributor>&,
                                                              const ConstRCPtr<LNotification>&);
    static TestModuleViewHandler::HandlerFunction ViewLevel (Own f)
    {
        return static_cast<TestModuleViewHandler::HandlerFunction> (f);
    }
    static PanelHandler::HandlerFunction PanelLevel (Own f) { return static_cast<PanelHandler::HandlerFunction> (f); }
    static Handler::HandlerFunction ControlLevel (Own f) { return static_cast<Handler::HandlerFunction> (f); }

    // Appends level and ID, such as "own:NID_TEST_OWN", and answers 1, which ends the walk through
    // the levels.
    NotificationHandlerResultCode Hit (const char* level, const ConstRCPtr<LNotification>& n)
    {
        hits.push_back (std::string (level) + ":" + n->GetID());
        return 1;
    }

    RCPtr<ProbeViewHandler> mProbeViewHandler;
};

class HandlerFixture : public TestModuleFixture
{
public:
    explicit HandlerFixture (const std::string& probeParams = "", const std::string& probeChildren = Leaf ("x"))
        : TestModuleFixture (SkinOf (Sub ("Framework.Panel", "page", "",
                                          Sub (LProbeView::kClassName, "probe", "", probeParams + probeChildren))))
    {
        // Must come before Create, which needs the class name to build the probe named in the
        // skin.
        services.factory->RegisterClass (LProbeView::kClassName, &ControlCreator<LProbeView>);
    }

    // The probe inside its page, or empty when its creation threw.
    RCPtr<LProbeView> Probe()
    {
        page = Create ("page");
        return page != nullptr ? As<LProbeView> (page->FindChild ("probe")) : nullptr;
    }

    RCPtr<LControl> page;
};

} // namespace

TEST (ViewHandlerTable, EachLevelHandlesItsOwnEntriesOnlyOnceCreated)
{
    HandlerFixture app;
    RCPtr<LProbeView> probe = app.Probe();
    ASSERT_NE (nullptr, probe.Get());
    EXPECT_TRUE (probe->hitsDuringInitialize.empty());

    struct Case
    {
        const char* name;
        std::vector<std::string> hits;
    };
    const Case cases[] = {
        { "NID_TEST_OWN", { "own:NID_TEST_OWN" } },
        { "NID_TEST_VIEW", { "view:NID_TEST_VIEW" } },
        // Lacking at the view levels: the panel's and the control's tables.
        { "NID_TEST_PANEL", { "panel:NID_TEST_PANEL" } },
        { "NID_TEST_CONTROL", { "control:NID_TEST_CONTROL" } },
        // A handler answering 0 lets the next level see it.
        { "NID_TEST_DECLINED", { "own:NID_TEST_DECLINED", "panel:NID_TEST_DECLINED" } },
    };
    for (const Case& c : cases)
    {
        // Emptied for each row, so that hits holds just what this row's notification caused, in
        // order of arrival.
        probe->hits.clear();
        EXPECT_EQ (KZ_OK, probe->x->Distribute (LNotification::Create (c.name, nullptr))) << c.name;
        EXPECT_EQ (c.hits, probe->hits) << c.name;
    }
}

TEST (ViewHandlerTable, UnregisteringRemovesTheEntryAndTheSubscription)
{
    struct Case
    {
        const char* name;
        // Asks the table of the level that holds the entry, while the unregistering below goes
        // through the probe in each row.
        std::function<bool (LProbeView&, const RCPtr<LNotificationDistributor>&, const char*)> has;
    };
    const Case cases[] = {
        { "NID_TEST_OWN", [] (LProbeView& p, auto& s, const char* n) { return p.GetProbeViewHandler()->HasHandler (s, n); } },
        { "NID_TEST_VIEW",
          [] (LProbeView& p, auto& s, const char* n) { return p.GetTestModuleViewHandler()->HasHandler (s, n); } },
        { "NID_TEST_PANEL", [] (LProbeView& p, auto& s, const char* n) { return p.GetPanelHandler()->HasHandler (s, n); } },
        { "NID_TEST_CONTROL", [] (LProbeView& p, auto& s, const char* n) { return p.GetHandler()->HasHandler (s, n); } },
    };
    for (const Case& c : cases)
    {
        // A new fixture for each row, because the row removes an entry for good.
        HandlerFixture app;
        RCPtr<LProbeView> probe = app.Probe();
        ASSERT_NE (nullptr, probe.Get());
        const RCPtr<LNotificationDistributor> x (probe->x.Get());
        int flags = 0;
        ASSERT_TRUE (c.has (*probe, x, c.name)) << c.name;
        ASSERT_EQ (KZ_OK, x->GetClientFlags (probe.Get(), c.name, flags)) << c.name;

        EXPECT_EQ (KZ_OK, probe->UnregisterNotification (x, c.name)) << c.name;

        EXPECT_FALSE (c.has (*probe, x, c.name)) << c.name;
        // GetClientFlags fails once x no longer knows the probe as a client for that name, so the
        // subscription is gone and not just the table entry.
        EXPECT_EQ (KZ_E_FAIL, x->GetClientFlags (probe.Get(), c.name, flags)) << c.name;
        x->Distribute (LNotification::Create (c.name, nullptr));
        EXPECT_TRUE (probe->hits.empty()) << c.name;
        // The other entries stay.
        x->Distribute (LNotification::Create (c.name == std::string ("NID_TEST_OWN") ? "NID_TEST_VIEW" : "NID_TEST_OWN",
                                              nullptr));
        EXPECT_EQ (1u, probe->hits.size()) << c.name;
    }
}

TEST (ViewHandlerTable, AFailedStepOfInitializeEndsTheCreationWithItsText)
{
    struct Case
    {
        const char* what;
        std::string params;
        std::string children;
        std::string start;
    };
    const Case cases[] = {
        { "required child missing", "", Leaf ("y"), "Runtime Error : Null Pointer : Cannot find child x" },
        { "registration refused", ParamList (CreateParam ("REFUSED_REGISTRATION", "true")), Leaf ("x"),
          "Failed Result : KZRESULT = -2147483640" },
    };
    for (const Case& c : cases)
    {
        HandlerFixture app (c.params, c.children);
        std::string text;
        CapturedStderrOf ([&] { text = ExceptionTextOf ([&] { app.Probe(); }); });
        // Only the start is compared, since the text goes on with the source and a line number
        // that changes with edits.
        EXPECT_TRUE (StartsWith (text, c.start)) << c.what << ": " << text;
        // The source and line are the view's own.
        EXPECT_NE (std::string::npos, text.find ("view_handler_table_test.cpp : Line ")) << c.what << ": " << text;
    }
}
