#include "ApplicationClasses.h"

#include "ControlBase/Control.h"
#include "ObjectBase/Exception.h"
#include "DriverCommon/MainControl.h"
#include "PX04Common/CTPTestView.h"
#include "PX04Common/FollowFingerTestView.h"
#include "PX04Common/MatchFingerTestView.h"
#include "PX04Common/PX04TestAppDeviceView.h"
#include "PX04Common/ShutdownPanel.h"
#include "TestAppCommon/ManualVerificationTestPanel.h"
#include "TestAppCommon/MultiLookLabel.h"
#include "TestAppCommon/TabControlTestModuleView.h"
#include "XLRGroundLiftTestView.h"

#include <utility>

namespace KZ
{

void RegisterApplicationClasses (LControlFactory& factory)
{
    const std::pair<const char*, ControlCreatorFunction> classes[] = {
        // Multi-look labels: the skin alone decides their looks.
        { "TestApp.TestResultLabel", &ControlCreator<LMultiLookLabel> },
        { "TestApp.DisplayTest", &ControlCreator<LMultiLookLabel> },
        { "TestApp.Multitouch.FollowFinger", &ControlCreator<LMultiLookLabel> },
        { "TestApp.UI.MultiTouchFinger1", &ControlCreator<LMultiLookLabel> },
        { "TestApp.MultiLookLabel.Arrow", &ControlCreator<LMultiLookLabel> },
        { "TestApp.MultiLookLabel.Arrow.RightLeft", &ControlCreator<LMultiLookLabel> },
        { "TestApp.MultiLookLabel.Arrow.DownUp", &ControlCreator<LMultiLookLabel> },
        // Tab pages and the device shell.
        { "TestApp.DiagnosticPage", &ControlCreator<LTabControlTestModuleView> },
        { "TestApp.CalibrationPage", &ControlCreator<LTabControlTestModuleView> },
        { "TestApp.ShutdownPanel", &ControlCreator<LShutdownPanel> },
        // Until the product's own device page exists, the platform's device
        // view stands under its name.
        { "TestApp.DeviceView", &ControlCreator<LPX04TestAppDeviceView> },
        // The parameter-tree root, the operator's verdict and the views judged by it.
        { "TestApp.MainControl", &ControlCreator<LMainControl> },
        { "TestApp.ManualVerificationTest", &ControlCreator<LManualVerificationTestPanel> },
        { "TestApp.TorqueManualVerificationTest", &ControlCreator<LManualVerificationTestPanel> },
        { "TestApp.Device.XLRGroundLiftTest", &ControlCreator<LXLRGroundLiftTestView> },
        // The touch panel page and its two finger-test overlays.
        { "TestApp.UI.CTPTestView", &ControlCreator<LCTPTestView> },
        { "TestApp.FollowFingerTest", &ControlCreator<LFollowFingerTestView> },
        { "TestApp.MatchFingerTest", &ControlCreator<LMatchFingerTestView> },
    };
    for (const auto& [name, creator] : classes)
    {
        const KZRESULT result = factory.RegisterClass (name, creator);
        if (result < 0)
            KZ_THROW_FAILED_RESULT (result);
    }
}

} // namespace KZ
