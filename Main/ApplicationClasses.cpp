#include "ApplicationClasses.h"

#include "ControlBase/Control.h"
#include "ObjectBase/Exception.h"
#include "DriverCommon/MainControl.h"
#include "PX04Common/PX04TestAppDeviceView.h"
#include "PX04Common/ShutdownPanel.h"
#include "TestAppCommon/ManualVerificationTestPanel.h"
#include "TestAppCommon/MultiLookLabel.h"
#include "TestAppCommon/TabControlTestModuleView.h"
#include "GPIOTestView.h"
#include "PhantomPowerSubtestView.h"
#include "PhantomPowerTestTimeoutDialog.h"
#include "PhantomPowerTestView.h"
#include "QB17ManualAudioAuxTestView.h"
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
        // The analogue control lines: their diagnostic page, the phantom
        // power test with its pages and wait dialog, the manual audio page.
        { "TestApp.Diagnostic.GPIOTestView", &ControlCreator<LGPIOTestView> },
        { "TestApp.Device.PhantomPowerSwitchTestView", &ControlCreator<LPhantomPowerTestView> },
        { "TestApp.Device.PhantomPowerSwitchTestView.TabControl", &ControlCreator<LTabControl> },
        { "TestApp.Device.PhantomPowerSwitchTestView.TabControl.ButtonHolder", &ControlCreator<LPanel> },
        { "TestApp.Device.PhantomPowerSwitchTestView.TabControl.PageHolder", &ControlCreator<LPanel> },
        { "TestApp.Device.PhantomPowerSwitchOnTestView", &ControlCreator<LPhantomPowerOnSubtestView> },
        { "TestApp.Device.PhantomPowerSwitchOffTestView", &ControlCreator<LPhantomPowerOffSubtestView> },
        { "TestApp.WaitDialog", &ControlCreator<LPhantomPowerTestTimeoutDialog> },
        { "TestApp.Device.ManualAudioAuxTest", &ControlCreator<LQB17ManualAudioAuxTestView> },
    };
    for (const auto& [name, creator] : classes)
    {
        const KZRESULT result = factory.RegisterClass (name, creator);
        if (result < 0)
            KZ_THROW_FAILED_RESULT (result);
    }
}

} // namespace KZ
