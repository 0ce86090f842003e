/*
 * Builds skin texts from small string pieces, loads them into a factory and creates controls from
 * the result, so that a test can follow how a control comes to life. The element builders nest
 * into each other, SkinOf wraps them into a complete skin, and ControlFixture loads that text
 * before a control is created by name. The logging control writes its creation steps to a list and
 * can make one of them fail. That list and the name of the failing step are static and outlive a
 * test, so a test that depends on them has to reset them first.
 */
#pragma once

#include "ControlBase/Control.h"
#include "ControlBase/RootWindow.h"
#include "Controls/Panel.h"
#include "CoreTestHelpers.h"
#include "ControlsTestHelpers.h"
#include "FakeApplicationServices.h"
#include "System/KeyUtils.h"

#include <string>
#include <vector>

namespace KZTest
{

// A "SubControl" element with the shared two-look list every control of a
// well-formed skin has.
inline std::string Sub (const std::string& className, const std::string& name, const std::string& attributes = "",
                        const std::string& inner = "")
{
    // Attributes and inner text are inserted as they are, without escaping, so the caller passes
    // valid XML. Inner elements, such as a parameter list or children, follow the look list.
    return "<SubControl Class=\"" + className + "\" Name=\"" + name + "\" " + attributes
           + "><Skin Name=\"s\"/><LookList Name=\"LL\" NumLooks=\"2\"/>" + inner + "</SubControl>";
}

inline std::string CreateParam (const std::string& id, const std::string& text)
{
    return "<CreateParam ID=\"" + id + "\">" + text + "</CreateParam>";
}

inline std::string ParamList (const std::string& params)
{
    // Takes the joined texts of one or more CreateParam calls; the result goes into the inner text
    // of Sub.
    return "<CreateParamList>" + params + "</CreateParamList>";
}

inline constexpr const char* kClientPart =
    "<ClientPart Name=\"P\" OffsetLeft=\"0\" OffsetTop=\"0\" OffsetRight=\"0\" OffsetBottom=\"0\"/>";

// Looks A and B are drawn alike and differ only in name and index. Both are in the list LL, which
// the controls from Sub refer to.
inline std::string SkinOf (const std::string& topLevel)
{
    // Every look has a drawable client part, as a well-formed skin's has.
    return "<R><Skins><Colorizers><Colorizer Name=\"C\" ColorType=\"Color\" Color=\"0xFF808080\"/></Colorizers>"
           "<Parts><Part Name=\"P\" Width=\"1\" Height=\"1\" ResizeType=\"Stretch\" ColorizerName=\"C\"/></Parts>"
           "<Looks><Look Name=\"A\">" + std::string (kClientPart) + "</Look><Look Name=\"B\">" + kClientPart + "</Look></Looks>"
           "<LookLists><LookList Name=\"LL\" NumLooks=\"2\"><Look Name=\"A\" Index=\"0\"/>"
           "<Look Name=\"B\" Index=\"1\"/></LookList></LookLists>"
           "<Skin Name=\"S\">"
           + topLevel + "</Skin></Skins></R>";
}

// A factory loaded from texts, installed as the application's, with the
// panel creator registered under "Framework.Panel".
class ControlFixture
{
public:
    explicit ControlFixture (const std::string& skin, const std::string& strings = "<S/>")
    {
        services.factory = new KZ::LControlFactory ("KZTest");
        // Messages from loading are swallowed here, so a test that expects a good skin should
        // check loadResult.
        CapturedStderrOf ([&] {
            LoadStrings (*services.factory, strings, "<F/>", 9);
            loadResult = LoadSkin (*services.factory, skin);
        });
        // Registering after the load is early enough, as long as it happens before the first
        // control of that class is created.
        services.factory->RegisterClass ("Framework.Panel", &KZ::ControlCreator<KZ::LPanel>);
    }

    KZ::RCPtr<KZ::LControl> Create (const char* name)
    {
        return services.factory->CreateControlByName (name, nullptr);
    }

    FakeApplicationServices services;
    KZ::KZRESULT loadResult = 0;
};

// Steps of the controls below, in order.
inline std::vector<std::string>& Steps()
{
    // One list for the whole process; nothing here empties it.
    static std::vector<std::string> steps;
    return steps;
}

// A control that logs its creation steps; failStep makes that step fail.
class LLoggingControl : public KZ::LPanel
{
public:
    LLoggingControl (const KZ::RCPtr<KZ::LControl>& parent, const KZ::StringT& name) : LPanel (parent, name)
    {
        // The base constructor has already run, so the name is available for the entry. This step
        // is only logged and cannot be made to fail.
        Log ("constructor");
    }

    static std::string& FailStep()
    {
        static std::string step;
        return step;
    }

    KZ::KZRESULT ApplyDescriptor (const KZ::RCPtr<KZ::LControlDescriptor>& d) override
    {
        // The base call is evaluated before Step logs, so an entry marks the end of a step.
        // Whatever is logged inside the base call comes before it.
        return Step ("ApplyDescriptor", LPanel::ApplyDescriptor (d));
    }
    KZ::KZRESULT CreateChildren (const KZ::RCPtr<KZ::LControlDescriptor>& d) override
    {
        return Step ("CreateChildren", LPanel::CreateChildren (d));
    }
    KZ::KZRESULT Initialize() override
    {
        const KZ::KZRESULT result = LPanel::Initialize();
        // Subscribed before the ping is sent, so a missing delivery cannot be blamed on a missing
        // handler.
        GetHandler()->AddAnySenderHandler (PingFunction(), "NID_TEST_PING");
        // Delivered before the created flag: dropped.
        pingDuringInitialize = KZ::SendNotification (KZ::RCPtr<KZ::LNotificationReceiver> (this), "NID_TEST_PING");
        return Step ("Initialize", result);
    }
    KZ::KZRESULT PostInitialize() override { return Step ("PostInitialize", LPanel::PostInitialize()); }

    KZ::NotificationHandlerResultCode OnPing (const KZ::RCPtr<KZ::LNotificationDistributor>&,
                                              const KZ::ConstRCPtr<KZ::LNotification>&)
    {
        ++pings;
        return 1;
    }

    static KZ::LControl::Handler::HandlerFunction PingFunction()
    {
        // The cast to the base handler type is valid only because the handler is invoked on an
        // LLoggingControl.
        return static_cast<KZ::LControl::Handler::HandlerFunction> (&LLoggingControl::OnPing);
    }

    int pings = 0;
    // Starts at -1 to tell a ping that was never sent from one that returned a result.
    KZ::NotificationHandlerResultCode pingDuringInitialize = -1;

private:
    void Log (const char* step) { Steps().push_back (std::string (step) + " " + GetName().GetCString()); }
    KZ::KZRESULT Step (const char* step, KZ::KZRESULT result)
    {
        Log (step);
        // The failure replaces the result after the base step has done its work, so the control is
        // left as a late failure would leave it. The names are compared by content.
        return FailStep() == step ? KZ::KZ_E_FAIL : result;
    }
};

} // namespace KZTest
