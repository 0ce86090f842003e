#include "ApplicationClasses.h"

#include "ControlBase/Control.h"
#include "ObjectBase/Exception.h"
#include "DeviceTestsView.h"
#include "DeviceView.h"
#include "DriverCommon/MainControl.h"
#include "PX04Common/ShutdownPanel.h"
#include "TestAppCommon/AbsoluteControllerTestMultiLookLabel.h"
#include "TestAppCommon/EncoderTestMultiLookLabel.h"
#include "TestAppCommon/ManualVerificationTestPanel.h"
#include "TestAppCommon/MidiCommunicatingTestModuleMultiLookLabel.h"
#include "TestAppCommon/MidiMonitorPanel.h"
#include "TestAppCommon/MultiLookLabel.h"
#include "TestAppCommon/FixedTestStatusMultiLookLabel.h"
#include "TestAppCommon/TabControlTestModuleView.h"
#include "TestAppCommon/MidiTestSequenceView.h"
#include "TestAppCommon/TestSequenceView.h"
#include "SystemTestsView.h"
#include "UITestsView.h"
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
        // The device page and its three test pages.
        { "TestApp.DeviceView", &ControlCreator<LDeviceView> },
        { "TestApp.UITestPage", &ControlCreator<LUITestsView> },
        { "TestApp.DeviceTestPage", &ControlCreator<LDeviceTestsView> },
        { "TestApp.SystemTestPage", &ControlCreator<LSystemTestsView> },
        { "TestApp.Device.IOTestView", &ControlCreator<LIOTestsView> },
        { "TestApp.Device.MediaTestView", &ControlCreator<LMediaTestsView> },
        { "TestApp.System.MemoryTest", &ControlCreator<LMemoryTestView> },
        { "TestApp.MultiStateLabel.TestLabel", &ControlCreator<LGenericTestStatusLabel> },
        { "TestApp.UI.SwitchTestView", &ControlCreator<LSwitchesTestView> },
        { "TestApp.UI.PotTestView", &ControlCreator<LPotsTestView> },
        { "TestApp.UI.EncoderView", &ControlCreator<LEncodersTestView> },
        // The parameter-tree root, the operator's verdict and the views judged by it.
        { "TestApp.MainControl", &ControlCreator<LMainControl> },
        { "TestApp.ManualVerificationTest", &ControlCreator<LManualVerificationTestPanel> },
        { "TestApp.TorqueManualVerificationTest", &ControlCreator<LManualVerificationTestPanel> },
        { "TestApp.Device.XLRGroundLiftTest", &ControlCreator<LXLRGroundLiftTestView> },
        // Physical controls judged from their MIDI messages, and the MIDI monitor.
        { "TestApp.HardwareControl.Button.SingleColorLED", &ControlCreator<LMidiCommunicatingTestModuleMultiLookLabel> },
        { "TestApp.HardwareControl.Button.SingleColorLEDButton",
          &ControlCreator<LMidiCommunicatingTestModuleMultiLookLabel> },
        { "TestApp.HardwareControl.Button.RGBButton", &ControlCreator<LMidiCommunicatingTestModuleMultiLookLabel> },
        { "TestApp.HardwareControl.Button.Button", &ControlCreator<LMidiCommunicatingTestModuleMultiLookLabel> },
        { "TestApp.HardwareControl.Button.BiColorLEDButton", &ControlCreator<LMidiCommunicatingTestModuleMultiLookLabel> },
        { "TestApp.HardwareControl.LED.SingleColor", &ControlCreator<LMidiCommunicatingTestModuleMultiLookLabel> },
        { "TestApp.HardwareControl.Touch", &ControlCreator<LMidiCommunicatingTestModuleMultiLookLabel> },
        { "TestApp.HardwareControl.LED.Single", &ControlCreator<LMidiCommunicatingTestModuleMultiLookLabel> },
        { "TestApp.HardwareControl.LED.RGB", &ControlCreator<LMidiCommunicatingTestModuleMultiLookLabel> },
        { "TestApp.HardwareControl.ButtonNoLED", &ControlCreator<LMidiCommunicatingTestModuleMultiLookLabel> },
        { "TestApp.LED.AudioChannelMeter", &ControlCreator<LMidiCommunicatingTestModuleMultiLookLabel> },
        { "TestApp.HardwareControl.Encoder", &ControlCreator<LEncoderTestMultiLookLabel> },
        { "TestApp.HardwareControl.Platter", &ControlCreator<LAbsoluteControllerTestMultiLookLabel> },
        { "TestApp.HardwareControl.Pot", &ControlCreator<LAbsoluteControllerTestMultiLookLabel> },
        { "TestApp.HardwareControl.Slider", &ControlCreator<LAbsoluteControllerTestMultiLookLabel> },
        { "TestApp.MidiMonitor", &ControlCreator<LMidiMonitorPanel> },
    };
    for (const auto& [name, creator] : classes)
    {
        const KZRESULT result = factory.RegisterClass (name, creator);
        if (result < 0)
            KZ_THROW_FAILED_RESULT (result);
    }
}

} // namespace KZ
