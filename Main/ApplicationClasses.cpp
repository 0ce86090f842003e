/*
 * Ties the names of the application's controls to the C++ classes that implement them and hands
 * the pairs to the control factory. One function owns the table, the other walks it once from top
 * to bottom and makes a factory call for each row it does not hold back. Many names share one
 * class, so a name says which control is meant and the row says what code runs it. The order of
 * the rows matters, because some names occur twice and a row without a creator holds back the
 * later rows of its name. LApplication calls this after the framework's own classes have been
 * registered.
 */
#include "ApplicationClasses.h"

#include "Controls/Label.h"
#include "Controls/MultiStateButton.h"
#include "Controls/Panel.h"
#include "Controls/TabControl.h"
#include "AQT2QB17TestView.h"
#include "ControlBase/Control.h"
#include "DeviceTestsView.h"
#include "DeviceView.h"
#include "ObjectBase/Exception.h"
#include "DriverCommon/MainControl.h"
#include "PX04Common/RTCTestView.h"
#include "PX04Common/CTPTestView.h"
#include "PX04Common/FollowFingerTestView.h"
#include "PX04Common/MatchFingerTestView.h"
#include "PX04Common/ShutdownPanel.h"
#include "PX04Common/SystemInfoView.h"
#include "PX04Common/SystemStatusPanel.h"
#include "GPIOTestView.h"
#include "PhantomPowerSubtestView.h"
#include "PhantomPowerTestTimeoutDialog.h"
#include "PhantomPowerTestView.h"
#include "QB17ManualAudioAuxTestView.h"
#include "QB17MultiDeviceAudioRoutingTestView.h"
#include "TestAppCommon/RoutingMatrixPanel.h"
#include "PX04Common/DisplayTestView.h"
#include "TestAppCommon/LEDTestView.h"
#include "TestAppCommon/ManualVerificationTestPanel.h"
#include "TestAppCommon/AbsoluteControllerTestMultiLookLabel.h"
#include "TestAppCommon/EncoderTestMultiLookLabel.h"
#include "TestAppCommon/FixedTestStatusMultiLookLabel.h"
#include "TestAppCommon/MidiCommunicatingTestModuleMultiLookLabel.h"
#include "TestAppCommon/MidiMonitorPanel.h"
#include "TestAppCommon/MidiTestSequenceView.h"
#include "TestAppCommon/MultiLookLabel.h"
#include "TestAppCommon/RGBLEDCalibrationView.h"
#include "TestAppCommon/SerialTestView.h"
#include "TestAppCommon/TabControlTestModuleView.h"
#include "TestAppCommon/TestSequenceView.h"
#include "TestAppCommon/VersionInfoPanel.h"
#include "TestAppCommon/VersionsTestView.h"
#include "SystemTestsView.h"
#include "UITestsView.h"
#include "XLRGroundLiftTestView.h"

#include <set>

// A row whose class is still to come: no creator, the class named for the logs.
#define KZ_PENDING_CLASS(...) nullptr, #__VA_ARGS__

namespace KZ
{

// Each row gives the control's name, then what KZ_CONTROL_CLASS makes of the class: its creator
// and the text of its type. To add a control, include the header of its class above and add a row
// here; the registration below needs no change. The class is named at compile time, so a misspelt
// class stops the build, while a misspelt control name compiles and is registered as written. One
// template can serve several pages: LMidiTestSequenceView is listed with IEncodersTest, IPotsTest
// and ISwitchesTest, which are three separate classes to the compiler and need a row each.
const std::vector<ControlClassEntry>& GetApplicationClassTable()
{
    // Built on the first call, once even if several threads arrive together, and kept until the
    // process ends. Being local, it does not depend on the order in which globals of other source
    // files are initialised. Before adding a row, search for its name: MultiTouchFinger1,
    // CTPTestView and EncoderView are listed twice with the same class, so their order makes no
    // difference, but HardwareControl.Button.SingleColorLED is listed first as a label and later
    // as a panel. Sorting or regrouping the rows could swap those two and with them the class that
    // the name gets.
    static const std::vector<ControlClassEntry> classes = {
        { "TestApp.MultiStateLabel.TestLabel", KZ_CONTROL_CLASS (LFixedTestStatusMultiLookLabel<GenericTestStatusLabelTag>) },
        { "TestApp.MultiStateButton.TestAppStatusButton", KZ_CONTROL_CLASS (LMultiStateButton) },
        // Tab controls of the pages.
        { "TestApp.SystemTestPage.TabControl", KZ_CONTROL_CLASS (LTabControl) },
        { "TestApp.UITestPage.TabControl", KZ_CONTROL_CLASS (LTabControl) },
        { "TestApp.Device.AudioTestView.InfoLabelTabControl", KZ_CONTROL_CLASS (LTabControl) },
        { "TestApp.DeviceTestPage.TabControl", KZ_CONTROL_CLASS (LTabControl) },
        { "TestApp.Device.AutomaticAudioQualityTestView.ConfigurationTabControl", KZ_CONTROL_CLASS (LTabControl) },
        { "TestApp.DiagnosticPage.TabControl", KZ_CONTROL_CLASS (LTabControl) },
        { "TestApp.Device.PhantomPowerSwitchTestView.TabControl", KZ_CONTROL_CLASS (LTabControl) },
        { "TestApp.CalibrationPage.TabControl", KZ_CONTROL_CLASS (LTabControl) },
        { "TestApp.UITestPage", KZ_CONTROL_CLASS (LUITestsView) },
        // Plain containers: tab holders, groups and panels.
        { "TestApp.AudioTestMonitor", KZ_CONTROL_CLASS (LPanel) },
        { "TestApp.UITestPage.TabControl.ButtonHolder", KZ_CONTROL_CLASS (LPanel) },
        { "TestApp.UITestPage.TabControl.PageHolder", KZ_CONTROL_CLASS (LPanel) },
        { "TestApp.Device.AudioTestView.InfoLabelTabControl.PageHolder", KZ_CONTROL_CLASS (LPanel) },
        { "TestApp.Device.AudioTestView.InfoLabelTabControl.ButtonHolder", KZ_CONTROL_CLASS (LPanel) },
        { "TestApp.DeviceTestPage.TabControl.ButtonHolder", KZ_CONTROL_CLASS (LPanel) },
        { "TestApp.DeviceTestPage.TabControl.PageHolder", KZ_CONTROL_CLASS (LPanel) },
        { "TestApp.TabControl.ButtonHolder", KZ_CONTROL_CLASS (LPanel) },
        { "TestApp.TabControl.PageHolder", KZ_CONTROL_CLASS (LPanel) },
        { "TestApp.ButtonGroup.BottomGroup", KZ_CONTROL_CLASS (LPanel) },
        { "TestApp.ButtonGroup.TopGroup", KZ_CONTROL_CLASS (LPanel) },
        { "TestApp.LEDGroup.MediaStatusGroup", KZ_CONTROL_CLASS (LPanel) },
        { "TestApp.LEDGroup.PitchBendGroup", KZ_CONTROL_CLASS (LPanel) },
        { "TestApp.SystemTestPage.TabControl.ButtonHolder", KZ_CONTROL_CLASS (LPanel) },
        { "TestApp.SystemTestPage.TabControl.PageHolder", KZ_CONTROL_CLASS (LPanel) },
        { "Framework.ProgressBar.ActiveOverlay", KZ_CONTROL_CLASS (LPanel) },
        { "TestApp.System.RTCTestView.SetTimePanel", KZ_CONTROL_CLASS (LPanel) },
        { "TestApp.System.RTCTestView.SetDatePanel", KZ_CONTROL_CLASS (LPanel) },
        { "TestApp.UI.LEDTest.TorvoLEDs", KZ_CONTROL_CLASS (LPanel) },
        { "TestApp.ButtonGroup.TorvoGroup", KZ_CONTROL_CLASS (LPanel) },
        { "TestApp.ButtonGroup.TopLeftGroup", KZ_CONTROL_CLASS (LPanel) },
        { "TestApp.ButtonGroup.TopRightGroup", KZ_CONTROL_CLASS (LPanel) },
        { "TestApp.ButtonGroup.FunctionGroup", KZ_CONTROL_CLASS (LPanel) },
        { "TestApp.ButtonGroup.BottomRightGroup", KZ_CONTROL_CLASS (LPanel) },
        { "TestApp.ButtonGroup.TransportGroup", KZ_CONTROL_CLASS (LPanel) },
        { "TestApp.ButtonGroup.NavigationButtonGroup", KZ_CONTROL_CLASS (LPanel) },
        { "TestApp.ButtonGroup.KeypadGroup", KZ_CONTROL_CLASS (LPanel) },
        { "TestApp.Panel.PotsPanel", KZ_CONTROL_CLASS (LPanel) },
        { "TestApp.HardwareControl.PadGroup", KZ_CONTROL_CLASS (LPanel) },
        { "TestApp.LEDGroup.AudioMeters", KZ_CONTROL_CLASS (LPanel) },
        { "TestApp.Panel.TouchControlsPanel", KZ_CONTROL_CLASS (LPanel) },
        { "TestApp.KnobsOLEDGroup", KZ_CONTROL_CLASS (LPanel) },
        { "TestApp.HardwareControl.OLED", KZ_CONTROL_CLASS (LPanel) },
        { "TestApp.Device.AutomaticAudioQualityTestView.ConfigurationTabControl.ButtonHolder", KZ_CONTROL_CLASS (LPanel) },
        { "TestApp.Device.AutomaticAudioQualityTestView.ConfigurationTabControl.PageHolder", KZ_CONTROL_CLASS (LPanel) },
        { "TestApp.ButtonGroup.FootSwitchGroup", KZ_CONTROL_CLASS (LPanel) },
        { "TestApp.DiagnosticPage.TabControl.ButtonHolder", KZ_CONTROL_CLASS (LPanel) },
        { "TestApp.DiagnosticPage.TabControl.PageHolder", KZ_CONTROL_CLASS (LPanel) },
        { "TestApp.QB17.AudioRoutingPanel", KZ_CONTROL_CLASS (LPanel) },
        { "TestApp.QB17.AudioRoutingPanel.InputsHeader", KZ_CONTROL_CLASS (LPanel) },
        { "TestApp.QB17.AudioRoutingPanel.OutputsHeader", KZ_CONTROL_CLASS (LPanel) },
        { "TestApp.Device.PhantomPowerSwitchTestView.TabControl.ButtonHolder", KZ_CONTROL_CLASS (LPanel) },
        { "TestApp.Device.PhantomPowerSwitchTestView.TabControl.PageHolder", KZ_CONTROL_CLASS (LPanel) },
        { "TestApp.QB17.SwitchLEDGroup", KZ_CONTROL_CLASS (LPanel) },
        { "TestApp.CalibrationPage.TabControl.ButtonHolder", KZ_CONTROL_CLASS (LPanel) },
        { "TestApp.CalibrationPage.TabControl.PageHolder", KZ_CONTROL_CLASS (LPanel) },
        { "TestApp.HardwareControl.RGBLEDCalibrationGroup", KZ_CONTROL_CLASS (LPanel) },
        // Multi-look labels: the skin alone decides their looks.
        { "TestApp.TestResultLabel", KZ_CONTROL_CLASS (LMultiLookLabel) },
        { "TestApp.Multitouch.FollowFinger", KZ_CONTROL_CLASS (LMultiLookLabel) },
        { "TestApp.UI.MultiTouchFinger1", KZ_CONTROL_CLASS (LMultiLookLabel) },
        { "TestApp.UI.MultiTouchFinger1", KZ_CONTROL_CLASS (LMultiLookLabel) },
        { "TestApp.MultiLookLabel.Arrow", KZ_CONTROL_CLASS (LMultiLookLabel) },
        { "TestApp.MultiLookLabel.Arrow.RightLeft", KZ_CONTROL_CLASS (LMultiLookLabel) },
        { "TestApp.MultiLookLabel.Arrow.DownUp", KZ_CONTROL_CLASS (LMultiLookLabel) },
        { "TestApp.DisplayTest", KZ_CONTROL_CLASS (LMultiLookLabel) },
        { "TestApp.UI.CTPTestView", KZ_CONTROL_CLASS (LCTPTestView) },
        { "TestApp.UI.CTPTestView", KZ_CONTROL_CLASS (LCTPTestView) },
        { "TestApp.UI.DisplayView", KZ_CONTROL_CLASS (LDisplayTestView) },
        { "TestApp.UI.EncoderView", KZ_CONTROL_CLASS (LMidiTestSequenceView<IEncodersTest>) },
        { "TestApp.UI.EncoderView", KZ_CONTROL_CLASS (LMidiTestSequenceView<IEncodersTest>) },
        { "TestApp.UI.LEDTest", KZ_CONTROL_CLASS (LLEDTestView) },
        { "TestApp.UI.PotTestView", KZ_CONTROL_CLASS (LMidiTestSequenceView<IPotsTest>) },
        { "TestApp.UI.SwitchTestView", KZ_CONTROL_CLASS (LMidiTestSequenceView<ISwitchesTest>) },
        { "TestApp.ManualVerificationTest", KZ_CONTROL_CLASS (LManualVerificationTestPanel) },
        { "TestApp.TorqueManualVerificationTest", KZ_CONTROL_CLASS (LManualVerificationTestPanel) },
        { "TestApp.FollowFingerTest", KZ_CONTROL_CLASS (LFollowFingerTestView) },
        { "TestApp.MatchFingerTest", KZ_CONTROL_CLASS (LMatchFingerTestView) },
        { "TestApp.MidiMonitor", KZ_CONTROL_CLASS (LMidiMonitorPanel) },
        { "TestApp.DeviceTestPage", KZ_CONTROL_CLASS (LDeviceTestsView) },
        { "TestApp.Device.IOTestView", KZ_CONTROL_CLASS (LTestSequenceView<IIOTests>) },
        { "TestApp.Device.MediaTestView", KZ_CONTROL_CLASS (LTestSequenceView<IMediaTests>) },
        { "TestApp.SystemTestPage", KZ_CONTROL_CLASS (LSystemTestsView) },
        { "TestApp.System.MemoryTest", KZ_CONTROL_CLASS (LTestSequenceView<IMemoryTest>) },
        { "TestApp.System.RTCTestView", KZ_CONTROL_CLASS (LRTCTestView) },
        { "TestApp.System.SerialTestView", KZ_CONTROL_CLASS (LSerialTestView) },
        { "TestApp.System.VersionTestView", KZ_CONTROL_CLASS (LVersionsTestView) },
        { "TestApp.DeviceView", KZ_CONTROL_CLASS (LDeviceView) },
        { "TestApp.MainControl", KZ_CONTROL_CLASS (LMainControl) },
        { "TestApp.HardwareControl.Platter", KZ_CONTROL_CLASS (LAbsoluteControllerTestMultiLookLabel) },
        { "TestApp.HardwareControl.Pot", KZ_CONTROL_CLASS (LAbsoluteControllerTestMultiLookLabel) },
        { "TestApp.HardwareControl.Slider", KZ_CONTROL_CLASS (LAbsoluteControllerTestMultiLookLabel) },
        { "TestApp.HardwareControl.Button.SingleColorLED", KZ_CONTROL_CLASS (LMidiCommunicatingTestModuleMultiLookLabel) },
        { "TestApp.HardwareControl.Button.SingleColorLEDButton", KZ_CONTROL_CLASS (LMidiCommunicatingTestModuleMultiLookLabel) },
        { "TestApp.HardwareControl.Button.RGBButton", KZ_CONTROL_CLASS (LMidiCommunicatingTestModuleMultiLookLabel) },
        { "TestApp.HardwareControl.Button.Button", KZ_CONTROL_CLASS (LMidiCommunicatingTestModuleMultiLookLabel) },
        { "TestApp.HardwareControl.Button.BiColorLEDButton", KZ_CONTROL_CLASS (LMidiCommunicatingTestModuleMultiLookLabel) },
        { "TestApp.HardwareControl.LED.SingleColor", KZ_CONTROL_CLASS (LMidiCommunicatingTestModuleMultiLookLabel) },
        { "TestApp.HardwareControl.Touch", KZ_CONTROL_CLASS (LMidiCommunicatingTestModuleMultiLookLabel) },
        { "TestApp.HardwareControl.LED.Single", KZ_CONTROL_CLASS (LMidiCommunicatingTestModuleMultiLookLabel) },
        { "TestApp.HardwareControl.LED.RGB", KZ_CONTROL_CLASS (LMidiCommunicatingTestModuleMultiLookLabel) },
        { "TestApp.HardwareControl.ButtonNoLED", KZ_CONTROL_CLASS (LMidiCommunicatingTestModuleMultiLookLabel) },
        { "TestApp.LED.AudioChannelMeter", KZ_CONTROL_CLASS (LMidiCommunicatingTestModuleMultiLookLabel) },
        // Also listed among the button groups as a panel: the label above stays.
        { "TestApp.HardwareControl.Button.SingleColorLED", KZ_CONTROL_CLASS (LPanel) },
        { "TestApp.HardwareControl.Encoder", KZ_CONTROL_CLASS (LEncoderTestMultiLookLabel) },
        { "TestApp.Device.AutomaticAudioQualityTestView", KZ_CONTROL_CLASS (AQT2::LQB17TestView) },
        { "TestApp.Device.AutomaticAudioQualityTestConfigurationView", KZ_CONTROL_CLASS (AQT2::LConfigurationView) },
        { "TestApp.Device.AutomaticAudioQualitySubTestPanel", KZ_CONTROL_CLASS (AQT2::LSubtestListView) },
        { "TestApp.Device.AutomaticAudioQualitySubtestView", KZ_CONTROL_CLASS (AQT2::LSubtestView) },
        { "TestApp.Device.AutomaticAudioQualityTestView.HardwareSetupView", KZ_CONTROL_CLASS (AQT2::LHardwareSetupView) },
        { "TestApp.Device.AutomaticAudioQualityTestView.HardwareSetupView.ControlsLabel", KZ_CONTROL_CLASS (LLabel) },
        { "TestApp.Device.ManualAudioAuxTest", KZ_CONTROL_CLASS (LQB17ManualAudioAuxTestView) },
        { "TestApp.SystemStatusPanel.PX04", KZ_CONTROL_CLASS (LSystemStatusPanel) },
        { "TestApp.VersionInfoPanel.KD31", KZ_CONTROL_CLASS (LVersionInfoPanel) },
        { "TestApp.ShutdownPanel", KZ_CONTROL_CLASS (LShutdownPanel) },
        { "TestApp.DiagnosticPage", KZ_CONTROL_CLASS (LTabControlTestModuleView) },
        { "TestApp.CalibrationPage", KZ_CONTROL_CLASS (LTabControlTestModuleView) },
        { "TestApp.Diagnostic.AudioRoutingTestView", KZ_CONTROL_CLASS (LQB17MultiDeviceAudioRoutingTestView) },
        { "TestApp.QB17.AudioRoutingPanel.RoutingMatrixPanel", KZ_CONTROL_CLASS (LRoutingMatrixPanel) },
        { "TestApp.Diagnostic.GPIOTestView", KZ_CONTROL_CLASS (LGPIOTestView) },
        { "TestApp.Diagnostic.SystemInfoView", KZ_CONTROL_CLASS (PX04::LSystemInfoView) },
        { "TestApp.Device.PhantomPowerSwitchTestView", KZ_CONTROL_CLASS (LPhantomPowerTestView) },
        { "TestApp.Device.PhantomPowerSwitchOnTestView", KZ_CONTROL_CLASS (LPhantomPowerOnSubtestView) },
        { "TestApp.Device.PhantomPowerSwitchOffTestView", KZ_CONTROL_CLASS (LPhantomPowerOffSubtestView) },
        { "TestApp.Device.XLRGroundLiftTest", KZ_CONTROL_CLASS (LXLRGroundLiftTestView) },
        { "TestApp.Calibration.RGBLEDsCalibrationView", KZ_CONTROL_CLASS (LRGBLEDCalibrationView) },
        { "TestApp.WaitDialog", KZ_CONTROL_CLASS (LPhantomPowerTestTimeoutDialog) },
    };
    // Handed out by reference, so the walk below copies none of the rows. A caller may keep the
    // reference, since the table is const and is not destroyed before the process ends.
    return classes;
}

// Works in a single pass with no undo. When the factory refuses a row, the exception leaves at
// once: the rows above it stay registered and those below are not tried. If the tenth row failed,
// the factory would hold what the first nine gave it and nothing from the eleventh on. A caller
// that catches the exception must therefore treat the factory as partly filled.
// LApplication::RegisterFrameworkClasses does not catch it, so there it passes on to whoever
// called that method.
void RegisterApplicationClasses (LControlFactory& factory)
{
    // Names met so far in a row without a creator. Rows are matched by name alone, whatever class
    // they give. The set belongs to this one pass, so a second call starts with none held back.
    std::set<StringT> pending;
    // Has to go from the first row to the last, since both the held-back names and the repeated
    // ones depend on which row comes first. Take HardwareControl.Button.SingleColorLED: neither of
    // its rows lacks a creator, so both reach the factory, the label before the panel. Walking
    // backwards would offer the panel first.
    for (const ControlClassEntry& entry : GetApplicationClassTable())
    {
        // Made once for each row, as the same string serves the lookup, the set and the factory.
        const StringT name (entry.name);
        // A later row must not take the name of a class still to come.
        if (entry.creator == nullptr || pending.count (name) != 0)
        {
            // Suppose a name had a null creator in row 10 and a real one in row 50. Row 10 puts
            // the name into the set; row 50 then finds it there and is passed over although it
            // could be created. Inserting it a second time changes nothing, as a set keeps one
            // copy. The other way round gives another outcome: row 10 with the real creator is
            // registered at once, and the null in row 50 does not withdraw it, but only holds back
            // rows after 50.
            pending.insert (name);
            // A row held back is not an error: the factory is not called for it, nothing is thrown
            // and the pass goes on with the next row.
            continue;
        }
        // Hands over the creator without calling it, so no control is built during registration.
        // By now the creator is known not to be null. A repeated name whose rows both have
        // creators is offered to the factory a second time here; this loop does not filter it out.
        const KZRESULT result = factory.RegisterClass (name, entry.creator, entry.typeName);
        // Below zero is a failure, the same test LApplication applies to its own results; zero and
        // positive codes let the pass go on. This matters for the repeated names: their second row
        // must come back as zero or more, or the registration would end there and the rows after
        // it would be lost.
        if (result < 0)
            KZ_THROW_FAILED_RESULT (result);
    }
}

} // namespace KZ
