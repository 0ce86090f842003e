/*
 * Writes a scanned serial number to a MIDI device and to the boot loader, reads both back and
 * records the verdicts as parameters. The MIDI part runs directly in the call; the boot loader
 * part is a job whose result ProcessIdle delivers. Verdicts leave through WriteResult, while
 * SetParamValue takes parameter changes, updates the labels and has UpdateTestStatus combine the
 * two into the overall status. Init and ResetTestResult judge a board by what it already holds,
 * without writing a serial to it.
 */
#include "TestAppCommon/SerialTestView.h"

#include "Controls/Button.h"
#include "Controls/Label.h"
#include "Controls/TextBox.h"
#include "DebugTracer/DebugTracer.h"
#include "DriverCommon/MainControl.h"
#include "ObjectBase/Assertion.h"
#include "PX04Common/Platform/Network.h"
#include "RootModuleEngine.h"
#include "TestAppCommon/LabelValueFormat.h"
#include "TestAppCommon/MultiLookLabel.h"
#include "TestAppCommon/TestResultParameters.h"
#include "TestAppCommon/ViewHandlerTable.h"

#include <string>

namespace KZ
{

namespace
{
constexpr int kNoEngineResult = 5;

StringT TextOf (const LSerialTestView::SerialBytes& bytes)
{
    // Zero bytes are skipped and do not end the text: 'A', 0, 'B' gives "AB". A serial of nothing
    // but zeros therefore counts as empty wherever the text is tested.
    std::string text;
    for (std::uint32_t i = 0; i < bytes.GetCount(); ++i)
        if (bytes.GetAtConst (i) != 0)
            text += static_cast<char> (bytes.GetAtConst (i));
    return StringT (text.c_str());
}

LSerialTestView::SerialBytes BytesOf (const std::string& text)
{
    LSerialTestView::SerialBytes bytes;
    // Characters above 0x7F become negative here, which IsStorableSerial relies on.
    for (char c : text)
        bytes.Add (static_cast<signed char> (c));
    return bytes;
}

// Compares the raw bytes, including zeros that TextOf hides: "AB" with a zero byte behind it
// differs from "AB", though both show the same text.
bool SameBytes (const LSerialTestView::SerialBytes& a, const LSerialTestView::SerialBytes& b)
{
    if (a.GetCount() != b.GetCount())
        return false;
    for (std::uint32_t i = 0; i < a.GetCount(); ++i)
        if (a.GetAtConst (i) != b.GetAtConst (i))
            return false;
    return true;
}
} // namespace

LSerialTestView::LSerialTestView (const RCPtr<LControl>& parent, const StringT& name) : LTestModuleView (parent, name)
{
}

LSerialTestView::~LSerialTestView() { mSerialHandler = nullptr; }

KZRESULT LSerialTestView::RemoveContainedReferences()
{
    // Stopped first: the completion callbacks of posted jobs hold a plain this and use the labels
    // released below.
    mJobs.Stop();
    mInstructionsLabel = nullptr;
    mSerialTextBox = nullptr;
    mProgramButton = nullptr;
    mMidiStatusLabel = nullptr;
    mBootLoaderStatusLabel = nullptr;
    return LTestModuleView::RemoveContainedReferences();
}

KZRESULT LSerialTestView::Initialize()
{
    const KZRESULT result = LTestModuleView::Initialize();
    if (result < 0)
        return result;
    mSerialHandler = KZ_CREATE_VIEW_HANDLER_TABLE (this);
    mInstructionsLabel = KZ_FIND_REQUIRED_CHILD (LLabel, *this, "instructionsLabel");
    mSerialTextBox = KZ_FIND_REQUIRED_CHILD (LTextBox, *this, "serialNumberInputTextBox");
    KZ_ADD_VIEW_HANDLER (mSerialHandler, &LSerialTestView::OnSerialTextChanged,
                         RCPtr<LNotificationDistributor> (mSerialTextBox), "NID_TEXTBOX_TEXT_CHANGE");
    // The limit equals the length at which OnSerialTextChanged shows the program button, so a full
    // box is exactly a complete scan.
    mSerialTextBox->SetMaxLength (kScanLength);
    mProgramButton = KZ_FIND_REQUIRED_CHILD (LButton, *this, "programmSerialButton");
    KZ_ADD_VIEW_HANDLER (mSerialHandler, &LSerialTestView::OnProgramSerialClicked,
                         RCPtr<LNotificationDistributor> (mProgramButton), "NID_LEFT_CLICK");
    // Hidden until the box holds a complete scan.
    mProgramButton->SetVisible (false);
    mMidiStatusLabel = KZ_FIND_REQUIRED_CHILD (LTestStatusMultiLookLabel, *this, "midiDeviceSerialTestStatusLabel");
    mBootLoaderStatusLabel =
        KZ_FIND_REQUIRED_CHILD (LTestStatusMultiLookLabel, *this, "bootloaderSerialTestStatusLabel");
    mInquirer = LMidiInquirer::Create();
    if (mInquirer == nullptr)
        ThrowNullPointerAt ("Failed to create MIDI inquirer", __FILE__, __LINE__);
    // The view starts with the scan box hidden and the general instructions; a call with true
    // opens it for scanning.
    SetReadyForScan (false);
    return 0;
}

void LSerialTestView::SetReadyForScan (bool ready)
{
    mReadyForScan = ready;
    // The controls may be absent, before Initialize or after their release; the flag is kept even
    // so.
    if (mInstructionsLabel != nullptr)
        mInstructionsLabel->SetText (mInstructionsLabel->GetString (ready ? "LABEL_READY_FOR_SERIAL_SCAN" : "LABEL"));
    if (mSerialTextBox != nullptr)
        mSerialTextBox->SetVisible (ready);
}

NotificationHandlerResultCode LSerialTestView::OnSerialTextChanged (const RCPtr<LNotificationDistributor>&,
                                                                    const ConstRCPtr<LNotification>&)
{
    if (mProgramButton != nullptr && mSerialTextBox != nullptr)
        mProgramButton->SetVisible (mSerialTextBox->GetText().GetLength() == kScanLength);
    return 1;
}

NotificationHandlerResultCode LSerialTestView::OnProgramSerialClicked (const RCPtr<LNotificationDistributor>&,
                                                                       const ConstRCPtr<LNotification>&)
{
    if (mSerialTextBox == nullptr)
        return 1;
    const std::string scan (mSerialTextBox->GetText().GetCString());
    // The length is tested again at the click, whatever the button's visibility; an incomplete
    // scan is dropped without a result.
    if (scan.size() != static_cast<std::size_t> (kScanLength))
        return 1;
    // The leading kSerialOffset characters of the scan are not part of the serial. The offset must
    // not exceed kScanLength, or substr throws.
    const SerialBytes serial = BytesOf (scan.substr (kSerialOffset));
    // The MIDI write and read-back are finished when this returns; the boot loader's are only
    // started by the next call.
    ProgramMidiSerial (serial);
    ProgramBootLoaderSerial (serial);
    // The box can be emptied while the job is still running, as the job holds its own copy of the
    // serial.
    mSerialTextBox->SetText (StringT());
    return 1;
}

bool LSerialTestView::IsStorableSerial (const SerialBytes& serial)
{
    for (std::uint32_t i = 0; i < serial.GetCount(); ++i)
    {
        // As the type is signed, bytes from 0x80 up are negative and fail the first test: 0xE9 is
        // -23. What passes is 0x20 to 0x7E; an empty serial passes as well.
        const signed char c = serial.GetAtConst (i);
        if (c < 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

MidiPortBinding LSerialTestView::PortBinding() const { return MidiPortBindingTable::GetInstance().Find (kPortKind, 0); }

KZRESULT LSerialTestView::WriteMidiSerial (const SerialBytes& serial)
{
    if (! IsStorableSerial (serial))
        return KZ_E_FAIL;
    // Port and descriptor are set before encoding and sending, anew for each write, so the binding
    // is the one found in the table now.
    mProgrammer.SetPortBinding (PortBinding());
    mProgrammer.SetDeviceDescriptor (MidiDeviceDescriptor());
    MidiBytes8 bytes;
    for (std::uint32_t i = 0; i < serial.GetCount(); ++i)
        bytes.push_back (serial.GetAtConst (i));
    const MidiBytes8 data = mProgrammer.EncodeMfgData (bytes);
    // An empty encoding is taken as a failure, and nothing is sent.
    if (data.empty())
        return KZ_E_FAIL;
    return mProgrammer.Program (data);
}

KZRESULT LSerialTestView::ReadMidiSerial (SerialBytes& serial)
{
    // Emptied first, so a failed read leaves no old serial with the caller.
    serial = SerialBytes();
    KZRESULT result = KZ_E_FAIL;
    if (mInquirer != nullptr)
    {
        const MidiDeviceDescriptor descriptor;
        mInquirer->SetPortBinding (PortBinding());
        result = mInquirer->Inquire (descriptor.inquiryDeviceId, 1, kInquiryTimeoutMs);
        MidiInquiryReply reply;
        // A reply counts only with exactly 16 bytes of manufacturer data. Otherwise the serial
        // stays empty although the result may still be a success, so callers have to look at the
        // content too.
        if (result >= 0 && mInquirer->GetReply (reply) >= 0 && reply.mfgData.size() == 16)
            for (std::int8_t byte : mProgrammer.DecodeMfgData (reply.mfgData))
                serial.Add (byte);
    }
    ShowReadResult (mMidiStatusLabel.Get(), result >= 0, serial);
    return result;
}

void LSerialTestView::ShowBootLoaderText (const char* id, const char* fallback)
{
    if (mBootLoaderStatusLabel != nullptr)
        mBootLoaderStatusLabel->SetText (GetStringOr (*mBootLoaderStatusLabel, id, fallback));
}

// Separates three outcomes: the tool gave no answer, it answered without a serial, or it returned
// one. The first has a text of its own, the second shows as not available, and both return empty
// bytes.
LSerialTestView::SerialBytes LSerialTestView::ShowBootLoaderRead (const BootLoaderRun& run)
{
    if (run.notRead)
    {
        gDebugTracer.LogLine (1, "Bootloader serial number not read: its tool did not answer");
        ShowBootLoaderText ("LABEL_NOT_READ", "cannot be read");
        return SerialBytes();
    }
    const SerialBytes read = run.read ? BytesOf (run.value.GetCString()) : SerialBytes();
    ShowReadResult (mBootLoaderStatusLabel.Get(), run.read, read);
    return read;
}

void LSerialTestView::ShowReadResult (LTestStatusMultiLookLabel* label, bool read, const SerialBytes& serial)
{
    if (label == nullptr)
        return;
    const StringT text = TextOf (serial);
    // A successful read without visible text is shown like a failed one.
    if (read && ! text.IsEmpty())
        ShowLabelValue (*label, text);
    else
        label->SetText (label->GetString ("LABEL_NA"));
}

void LSerialTestView::ProgramMidiSerial (const SerialBytes& serial)
{
    gDebugTracer.LogLine (-1, "Programming MIDI serial number");
    // Starts as Failed and turns to Passed only if the write, the read-back and the byte
    // comparison all succeed, so the early exits need no result of their own.
    std::int8_t result = Failed;
    if (WriteMidiSerial (serial) >= 0)
    {
        gDebugTracer.LogLine (-1, "Reading back MIDI serial number");
        SerialBytes read;
        const KZRESULT readResult = ReadMidiSerial (read);
        gDebugTracer.LogLine (-1, "MIDI Serial: %s", TextOf (read).GetCString());
        if (readResult >= 0 && SameBytes (read, serial))
            result = Passed;
    }
    WriteResult (kMidiSerialParam, result);
}

void LSerialTestView::ProgramBootLoaderSerial (const SerialBytes& serial)
{
    gDebugTracer.LogLine (-1, "Programming bootloader serial number");
    // A control character would end or split the environment's line.
    if (! IsStorableSerial (serial))
    {
        WriteResult (kBootLoaderSerialParam, Failed);
        return;
    }
    // The serial is one argument of the environment tool, never shell text;
    // the read-back follows the write on the same worker.
    const StringT text = TextOf (serial);
    // The first function runs as the job and captures only the text, so it touches nothing of the
    // view. The second uses the view and is run when the result is delivered.
    const bool posted = mJobs.PostWithResult (
        [text] (const RCPtr<LCommandStop>& stop) {
            BootLoaderRun run;
            run.written = PX04::WriteSerialNumber (text, stop);
            // Without a successful write there is no read-back: an old serial in the boot loader
            // must not pass for the new one.
            if (run.written)
                run.read = PX04::ReadSerialNumber (run.value, &run.notRead, stop);
            return run;
        },
        [this, serial] (BootLoaderRun& run) { ShowBootLoaderWritten (serial, run); });
    // A job that was not accepted goes through the same function as a finished one, with a run in
    // which nothing was done.
    if (! posted)
    {
        ShowBootLoaderWritten (serial, BootLoaderRun());
        return;
    }
    // Interim state, set only once the job is accepted; the delivered result replaces it later.
    ShowBootLoaderText ("LABEL_WRITING", "writing...");
    WriteResult (kBootLoaderSerialParam, Testing);
}

void LSerialTestView::ShowBootLoaderWritten (const SerialBytes& serial, const BootLoaderRun& run)
{
    if (! run.written)
    {
        gDebugTracer.LogLine (1, "Bootloader serial number not written");
        ShowBootLoaderText ("LABEL_NOT_WRITTEN", "not written");
        WriteResult (kBootLoaderSerialParam, Failed);
        return;
    }
    gDebugTracer.LogLine (-1, "Reading back bootloader serial number");
    const SerialBytes read = ShowBootLoaderRead (run);
    gDebugTracer.LogLine (-1, "Bootloader Serial: %s", TextOf (read).GetCString());
    // run.read is tested as well because a failed read yields empty bytes, which would equal an
    // empty serial.
    WriteResult (kBootLoaderSerialParam, run.read && SameBytes (read, serial) ? Passed : Failed);
}

ParamDescriptor LSerialTestView::DescriptorOf (std::uint32_t param) const
{
    ParamDescriptor descriptor;
    // The offset is made an absolute ID: with a first ID of 100, offset 2 becomes 102.
    // SetParamValue subtracts the same base again.
    descriptor.id = static_cast<std::uint32_t> (GetFirstParamID()) + param;
    return descriptor;
}

void LSerialTestView::WriteResult (std::uint32_t param, std::int8_t result)
{
    // Results go through the main control and not straight to the labels, which change in
    // SetParamValue. Without a main control the result is dropped.
    const RCPtr<LMainControl> main = FindMainControl (*this);
    if (main == nullptr)
    {
        KZ_ASSERT (false);
        return;
    }
    main->OnValueChangedInternal (DescriptorOf (param), Variant (result), 2);
}

void LSerialTestView::ReadPlacesIntoResults()
{
    // A board is programmed when both places hold one serial: two different
    // ones (or one alone) are a board still to be scanned, not a pass.
    SerialBytes midi;
    const bool midiRead = ReadMidiSerial (midi) >= 0 && ! TextOf (midi).IsEmpty();
    // The MIDI serial is captured by value, as this function may run long after the method has
    // returned. Equal serials give Passed for both parameters; "A1" and "B2" give Untested for
    // both. If the tool did not answer, the boot loader is Failed and MIDI stays Untested.
    auto judge = [this, midi, midiRead] (BootLoaderRun& run) {
        const SerialBytes bootLoader = ShowBootLoaderRead (run);
        const bool bootLoaderRead = run.read && ! TextOf (bootLoader).IsEmpty();
        const std::int8_t result = midiRead && bootLoaderRead && SameBytes (midi, bootLoader) ? Passed : Untested;
        WriteResult (kMidiSerialParam, result);
        WriteResult (kBootLoaderSerialParam, run.notRead ? static_cast<std::int8_t> (Failed) : result);
    };
    const bool posted = mJobs.PostWithResult (
        [] (const RCPtr<LCommandStop>& stop) {
            BootLoaderRun run;
            run.read = PX04::ReadSerialNumber (run.value, &run.notRead, stop);
            return run;
        },
        judge);
    // A job that was not accepted is judged at once, as if the tool had not answered.
    if (! posted)
    {
        BootLoaderRun none;
        none.notRead = true;
        judge (none);
        return;
    }
    ShowBootLoaderText ("LABEL_READING", "reading...");
    // The MIDI serial is already read, but its verdict depends on the boot loader's too, so both
    // wait as Testing.
    WriteResult (kMidiSerialParam, Testing);
    WriteResult (kBootLoaderSerialParam, Testing);
}

void LSerialTestView::ProcessIdle()
{
    LTestModuleView::ProcessIdle();
    // Completion functions run from here, on the thread that calls ProcessIdle; until then a
    // finished job changes neither label nor parameter.
    mJobs.Deliver();
}

void LSerialTestView::UpdateTestStatus()
{
    const RCPtr<LRootModuleEngine> engine = GetRootModuleEngine();
    Variant old;
    if (engine != nullptr)
        engine->GetParamValue (DescriptorOf (kTestStatusParam), old);
    Array<unsigned long> offsets;
    offsets.Add (kMidiSerialParam);
    offsets.Add (kBootLoaderSerialParam);
    TestResult combined = Untested;
    if (! ReadTestResultFromParameters (RCPtr<LParameterizedModule> (static_cast<ISerialTest*> (this)), offsets,
                                        combined))
    {
        KZ_ASSERT (false);
        return;
    }
    const int before = old.GetInt8();
    gDebugTracer.LogLine (-1, "ISerialTest::TestStatus: %d -> %d", before, static_cast<int> (combined));
    // Only a change is written. SetParamValue answers a new status with a notification and does
    // not come back here, so the chain ends.
    if (before != static_cast<int> (combined))
        WriteResult (kTestStatusParam, static_cast<std::int8_t> (combined));
}

void LSerialTestView::Init (LParameterizedModule* parentModule, std::int32_t firstParamID, std::int32_t index)
{
    // The base receives the first parameter ID before the results are written, as DescriptorOf
    // builds on it.
    ISerialTest::Init (parentModule, firstParamID, index);
    ReadPlacesIntoResults();
    UpdateTestStatus();
}

std::int32_t LSerialTestView::SetParamValue (const ParamDescriptor& descriptor, const Variant& value, bool)
{
    // The subtraction is unsigned: an ID below the first one wraps to a large number and falls
    // into the default case, which only recomputes the status.
    switch (descriptor.id - static_cast<std::uint32_t> (GetFirstParamID()))
    {
        case kMidiSerialParam:
            if (mMidiStatusLabel != nullptr)
                mMidiStatusLabel->ShowLookForState (value.GetInt8());
            UpdateTestStatus();
            break;
        case kBootLoaderSerialParam:
            if (mBootLoaderStatusLabel != nullptr)
                mBootLoaderStatusLabel->ShowLookForState (value.GetInt8());
            UpdateTestStatus();
            break;
        case kTestStatusParam:
            NotifyTestResult (Variant());
            break;
        default:
            UpdateTestStatus();
            break;
    }
    return 0;
}

ITestModule::TestResult LSerialTestView::GetTestResult()
{
    const RCPtr<LRootModuleEngine> engine = GetRootModuleEngine();
    if (engine == nullptr)
    {
        KZ_ASSERT (false);
        return static_cast<TestResult> (kNoEngineResult);
    }
    Variant value;
    // Returns the status last stored in the engine, without judging the two serials again.
    engine->GetParamValue (DescriptorOf (kTestStatusParam), value);
    return static_cast<TestResult> (value.GetInt8());
}

void LSerialTestView::ResetTestResult()
{
    // A reset reads both places again instead of clearing the verdicts, so a board that already
    // holds one serial in both returns to Passed.
    ReadPlacesIntoResults();
    if (mSerialTextBox != nullptr)
    {
        mSerialTextBox->SetText (StringT());
        // The focus lets the next scan go into the emptied box.
        mSerialTextBox->SetFocus (true);
    }
}

NotificationHandlerResultCode LSerialTestView::OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                               const ConstRCPtr<LNotification>& notification)
{
    return DispatchAtLevel<LTestModuleView> (*this, mSerialHandler, sender, notification);
}

KZRESULT LSerialTestView::UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name)
{
    return UnregisterAtLevel<LTestModuleView> (*this, mSerialHandler, sender, name);
}

} // namespace KZ
