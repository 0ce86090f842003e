/*
 * Asks a MIDI board for its identity and firmware version, and sends it manufacturing data, all as
 * MIDI messages through LMidiClient. The classes that ask share one pattern: the calling thread
 * opens a client with the object itself as receiver, sends a request and blocks, while
 * OnMidiMessage tests each captured message on the client's callback thread and wakes the caller
 * when one fits. What the callback found is therefore stored before the wake-up, under a lock or
 * behind an atomic flag. The protocol classes hold no connection and just turn bytes into
 * messages, fields or text. The programmer sends without waiting for an answer.
 */
#include "TestAppCommon/Midi/MidiInquiry.h"

#include "DebugTracer/DebugTracer.h"
#include "ObjectBase/Assertion.h"
#include "TestAppCommon/Midi/MidiMessageHelpers.h"

namespace KZ
{

namespace
{

// Reads a byte as unsigned. Held in a signed byte 0xF0 is -16, so a direct comparison with 0xF0
// (240) would fail, and so would a test for 0x80 or more.
std::uint8_t U (const MidiMessage& m, std::uint32_t i)
{
    return static_cast<std::uint8_t> (m.GetAtConst (i));
}

// Copies count bytes starting at from. There is no range check here, so callers must have proved
// from + count against GetCount() first.
MidiBytes8 Slice (const MidiMessage& m, std::uint32_t from, std::uint32_t count)
{
    MidiBytes8 bytes;
    for (std::uint32_t i = 0; i < count; ++i)
        bytes.push_back (m.GetAtConst (from + i));
    return bytes;
}

MidiBytes8 AllBytes (const MidiMessage& m)
{
    return Slice (m, 0, m.GetCount());
}

// Prints each number without padding: 1, 2, 3, 4 gives "12.34", and 1, 0, 0, 12 gives "10.012".
StringT FourNumbers (std::int8_t a, std::int8_t b, std::int8_t c, std::int8_t d)
{
    return StringT::Format ("%d%d.%d%d", a, b, c, d);
}

} // namespace

void MidiInquiryReply::Clear()
{
    sysExChannel = productId = deviceId = 0;
    manufacturerId.clear();
    fwVersion.clear();
    reserved.clear();
    mfgData.clear();
    additionalData.clear();
}

//==============================================================================
MidiMessage MidiInquiryProtocol::MakeRequest (std::int8_t deviceId) const
{
    // The cast keeps the id at two hex digits: a negative id such as -1 prints as FF, where the
    // sign-extended int would print eight digits and spoil the frame.
    return MidiMessageFromHexString (StringT::Format ("F07E%02X0601F7", static_cast<std::uint8_t> (deviceId)));
}

// Walks the frame from front to back and fills reply on the way, so a failure can leave it partly
// written. A caller that must keep an earlier reply intact parses into a local one, as
// LMidiInquirer::OnMidiMessage does.
KZRESULT MidiInquiryProtocol::ParseReply (const MidiMessage& m, MidiInquiryReply& reply) const
{
    const std::uint32_t n = m.GetCount();
    if (n <= 5)
        return KZ_E_INVALIDARG;
    if (U (m, 0) != 0xF0 || U (m, 1) != 0x7E)
        return KZ_E_INVALIDARG;
    // A byte of 0x80 or more cannot stand inside a system-exclusive frame;
    // read as a length it would stretch the reply over bytes the board never
    // framed.
    for (std::uint32_t i = 1; i + 1 < n; ++i)
        if (U (m, i) >= 0x80)
            return KZ_E_INVALIDARG;
    reply.sysExChannel = m.GetAtConst (2);
    if (U (m, 3) != 0x06 || U (m, 4) != 0x02 || n == 6)
        return KZ_E_INVALIDARG;
    // A manufacturer id is one byte, or three when its first byte is 0. The three-byte form needs
    // n to be at least 9, or the unsigned subtraction for r below would wrap round.
    std::uint32_t idLength = 1;
    if (U (m, 5) == 0)
    {
        if (n < 9)
            return KZ_E_INVALIDARG;
        idLength = 3;
    }
    const std::uint32_t r = n - 6 - idLength; // ProductID up to the last byte, excluded
    reply.manufacturerId = Slice (m, 5, idLength);
    if (r == 0)
        return KZ_E_INVALIDARG;
    std::uint32_t at = 5 + idLength;
    reply.productId = m.GetAtConst (at++);
    reply.fwVersion.clear();
    reply.reserved.clear();
    reply.mfgData.clear();
    reply.additionalData.clear();
    reply.deviceId = 0;
    if (r < (idLength == 1 ? 10u : 12u))
        return KZ_E_INVALIDARG;
    // The length is sent as two 7-bit digits, high one first, and counts the bytes between itself
    // and the last byte. That is r less the product id and the two length bytes: a 36-byte reply
    // with a one-byte id has r = 29 and must carry 0, 26, as 128 * 0 + 26 = 26.
    const std::uint32_t length = 128u * U (m, at) + U (m, at + 1);
    at += 2;
    if (length != r - 3 || r - 3 <= 3)
        return KZ_E_INVALIDARG;
    reply.fwVersion = Slice (m, at, 4);
    at += 4;
    if (r == 7)
        return KZ_E_INVALIDARG;
    reply.deviceId = m.GetAtConst (at++);
    // From here each test proves the next block is present before it is read. The order also keeps
    // the unsigned subtractions from wrapping: r is at least 10 here, at least 12 at the next test
    // and at least 28 at the last slice.
    if (r - 8 < 4)
        return KZ_E_INVALIDARG;
    reply.reserved = Slice (m, at, 4);
    at += 4;
    if (r - 12 < 16)
        return KZ_E_INVALIDARG;
    reply.mfgData = Slice (m, at, 16);
    at += 16;
    // What is left after the 28 fixed bytes, possibly nothing: r = 28 gives an empty vector, r =
    // 29 one byte.
    reply.additionalData = Slice (m, at, r - 28);
    return KZ_OK;
}

StringT MidiInquiryProtocol::FormatFWVersion (const MidiBytes8& b) const
{
    if (b.empty())
        return StringT ("N/A");
    if (b.size() == 4)
        return FourNumbers (b[0], b[1], b[2], b[3]);
    return StringT ("UNKNOWN FORMAT");
}

StringT MidiInquiryProtocol::FormatHex (const MidiBytes8& b) const
{
    return StringT::EncodeBinaryData (StringT::kHexadecimal, b.data(), static_cast<int> (b.size()));
}

// Takes a single byte as a signed decimal number. An empty vector means the value was not
// received, and a longer one has no defined reading here.
StringT MidiInquiryProtocol::FormatInt (const MidiBytes8& b) const
{
    if (b.empty())
        return StringT ("N/A");
    if (b.size() == 1)
        return StringT::Format ("%d", b[0]);
    return StringT ("UNKNOWN FORMAT");
}

//==============================================================================
RCPtr<LMidiInquirer> LMidiInquirer::Create()
{
    return RCPtr<LMidiInquirer> (new LMidiInquirer());
}

// Blocks the caller for up to attempts times timeoutMs while replies come in through
// OnMidiMessage. mReplyValid is cleared first and set again only after a reply, so the getters
// refuse to answer from an earlier inquiry once a new one has begun.
KZRESULT LMidiInquirer::Inquire (std::int8_t deviceId, int attempts, unsigned timeoutMs)
{
    mReplyValid = false;
    RCPtr<LMidiClient> client = LMidiClient::Create (mPortBinding.capturePortName, mPortBinding.renderPortName,
                                                     RCPtr<LMidiClientCallbackReceiver> (this));
    KZRESULT result = client->Open();
    if (result < 0)
    {
        client->Close();
        return result;
    }
    // 0xF0 starts every system-exclusive message, so this prefix lets identity replies through and
    // keeps notes and controller changes away from the parser.
    RCPtr<LMidiFilterByIncludePrefixList> filter = LMidiFilterByIncludePrefixList::Create();
    filter->AddPrefix (MakeMidiMessage (0xF0));
    client->SetMessageFilter (RCPtr<LIMidiFilterByIncludePrefixList> (filter.Get()));

    mReply.Clear();
    const MidiMessage request = mProtocol.MakeRequest (deviceId);
    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        // The event is reset before the flag is raised. The other way round, a reply arriving
        // between the two lines would have its signal wiped out and the wait would time out.
        mReplyEvent.Reset();
        mAwaitingReply = true;
        result = client->RenderMessage (request);
        // A failed send uses up an attempt without waiting. If it was the last one, the caller
        // gets the send's own error, whereas a timeout gives KZ_E_FAIL.
        if (result < 0)
            continue;
        const bool replied = mReplyEvent.Wait (timeoutMs) != kWaitTimedOut;
        if (replied)
        {
            mReplyValid = true;
            result = KZ_OK;
            break;
        }
        result = KZ_E_FAIL;
    }
    // Lowering the flag turns away replies that come after the last timeout. Removing the receiver
    // then waits for a callback still running, so none touches this object through the client
    // after the return.
    mAwaitingReply = false;
    client->Close();
    client->SetCallbackReceiver (nullptr);
    return result;
}

void LMidiInquirer::OnMidiMessage (const MidiMessage& message, std::uint32_t)
{
    // The test and the parse are one step: only the first good reply of an
    // inquiry is stored, so the waiting thread reads a reply nobody changes.
    bool expected = true;
    // A cheap early exit for messages nobody waits for. The flag is not claimed yet, because a
    // message that fails to parse must leave it raised for the real reply.
    if (! mAwaitingReply.load())
        return;
    MidiInquiryReply parsed;
    if (mProtocol.ParseReply (message, parsed) < 0)
        return;
    // Claims the inquiry: of several good replies just the one that swaps true to false goes on to
    // write mReply.
    if (! mAwaitingReply.compare_exchange_strong (expected, false))
        return;
    mReply = parsed;
    gDebugTracer.LogLine (-1, "Inquiry render  port: %s", mPortBinding.renderPortName.GetData());
    gDebugTracer.LogLine (-1, "Inquiry capture port: %s", mPortBinding.capturePortName.GetData());
    gDebugTracer.LogLine (-1, "Inquiry response: %s", mProtocol.FormatHex (AllBytes (message)).GetData());
    gDebugTracer.LogLine (-1, "  ManufacturerID: %s", mProtocol.FormatHex (parsed.manufacturerId).GetData());
    gDebugTracer.LogLine (-1, "  ProductID     : %d", parsed.productId);
    gDebugTracer.LogLine (-1, "  DeviceID      : %d", parsed.deviceId);
    gDebugTracer.LogLine (-1, "  FWVersion     : %s", mProtocol.FormatFWVersion (parsed.fwVersion).GetData());
    gDebugTracer.LogLine (-1, "  Reserved      : %s", mProtocol.FormatHex (parsed.reserved).GetData());
    gDebugTracer.LogLine (-1, "  MfgData       : %s", mProtocol.FormatHex (parsed.mfgData).GetData());
    gDebugTracer.LogLine (-1, "  AdditionalData: %s", mProtocol.FormatHex (parsed.additionalData).GetData());
    // Set last, since the waiting thread may read mReply as soon as it wakes.
    mReplyEvent.Set();
}

KZRESULT LMidiInquirer::GetReply (MidiInquiryReply& reply) const
{
    if (! mReplyValid)
        return KZ_E_UNEXPECTED;
    reply = mReply;
    return KZ_OK;
}

KZRESULT LMidiInquirer::GetDeviceDescriptor (MidiDeviceDescriptor& descriptor) const
{
    if (! mReplyValid)
        return KZ_E_UNEXPECTED;
    descriptor.manufacturerId = mReply.manufacturerId;
    descriptor.deviceId = mReply.deviceId;
    descriptor.productId = mReply.productId;
    return KZ_OK;
}

// Without a valid reply an empty vector goes to the formatter, which turns it into "N/A" rather
// than showing an old version.
StringT LMidiInquirer::GetFWVersionText() const
{
    return mProtocol.FormatFWVersion (mReplyValid ? mReply.fwVersion : MidiBytes8());
}

StringT LMidiInquirer::GetMfgDataHexText() const
{
    return mProtocol.FormatHex (mReplyValid ? mReply.mfgData : MidiBytes8());
}

// The revision is the first byte of the additional data: 3 gives "3", and a reply without
// additional data gives "N/A".
StringT LMidiInquirer::GetHardwareRevisionText() const
{
    MidiBytes8 revision;
    if (mReplyValid && ! mReply.additionalData.empty())
        revision.push_back (mReply.additionalData[0]);
    return mProtocol.FormatInt (revision);
}

//==============================================================================
MidiMessage MidiManufacturingDataProtocol::MakeSetManufacturingDataMessage (const MidiBytes8& bytes) const
{
    if (bytes.size() != 16)
        return MidiMessage();
    // The bytes are signed, so b < 0 is the test for 0x80 and above (0x80 is -128). Such a byte
    // would be taken for a status byte inside the frame.
    for (const std::int8_t b : bytes)
        if (b < 0)
        {
            gDebugTracer.LogLine (1, "Manufacturing data refused: byte 0x%02X does not fit a MIDI data byte",
                                  static_cast<std::uint8_t> (b));
            return MidiMessage();
        }
    SetManufacturingDataMIDIMessage message (descriptor);
    for (std::size_t i = 0; i < 16; ++i)
        message.data[i] = bytes[i];
    return MakeSysExMessage (message);
}

// Undoes EncodeMfgData by dropping the sixteenth byte. Any other size gives an empty result, which
// FormatMfgData shows as "N/A".
MidiBytes8 MidiManufacturingDataProtocol::DecodeMfgData (const MidiBytes8& bytes) const
{
    if (bytes.size() != 16)
        return {};
    return MidiBytes8 (bytes.begin(), bytes.begin() + 15);
}

MidiBytes8 MidiManufacturingDataProtocol::EncodeMfgData (const MidiBytes8& bytes) const
{
    if (bytes.size() != 15)
        return {};
    // Bytes of 0x80 and above are negative here and fail the lower bound, so the two comparisons
    // cover the whole range.
    for (const std::int8_t b : bytes)
        if (b < 0x20 || b > 0x7E)
        {
            gDebugTracer.LogLine (1, "Serial number refused: 15 printable ASCII characters are required");
            return {};
        }
    MidiBytes8 data (bytes);
    data.push_back (0);
    return data;
}

// Expects the 15 bytes DecodeMfgData returns, not the raw 16. Text ends at the first 0 byte, so
// 'A', 'B', 0 and twelve more bytes give "AB".
StringT MidiManufacturingDataProtocol::FormatMfgData (const MidiBytes8& bytes) const
{
    if (bytes.empty())
        return StringT ("N/A");
    if (bytes.size() != 15)
        return StringT ("UNKNOWN FORMAT");
    std::string text;
    for (const std::int8_t b : bytes)
    {
        if (b == 0)
            break;
        text.push_back (static_cast<char> (b));
    }
    return StringT (text.c_str());
}

// Expects the 16-byte form that EncodeMfgData produces. The client has no receiver, so the result
// tells whether opening and sending worked, not whether the board took the data.
KZRESULT MidiManufacturingDataProgrammer::Program (const MidiBytes8& bytes)
{
    RCPtr<LMidiClient> client = LMidiClient::Create (mPortBinding.capturePortName, mPortBinding.renderPortName, nullptr);
    if (client == nullptr)
        return KZ_E_FAIL;
    const KZRESULT opened = client->Open();
    if (opened < 0)
        return opened;
    return client->RenderMessage (mProtocol.MakeSetManufacturingDataMessage (bytes));
}

//==============================================================================
RCPtr<LMidiMatchVersion> LMidiMatchVersion::Create()
{
    return RCPtr<LMidiMatchVersion> (new LMidiMatchVersion());
}

int LMidiMatchVersion::Match (const StringT& capturePortName, const StringT& renderPortName, const MidiMessage& request,
                              const MidiBytes8& expectedPrefix, MidiBytes8& tail)
{
    // Set before the client opens: from then on the delivery thread tests
    // every captured message against them.
    {
        MutexLock lock (mLock);
        mExpectedPrefix = expectedPrefix;
        mTail.clear();
    }
    mMatched.Reset();
    RCPtr<LMidiClient> client = LMidiClient::Create (capturePortName, renderPortName, RCPtr<LMidiClientCallbackReceiver> (this));
    client->Open();
    int result = 0;
    if (client->RenderMessage (request) >= 0)
    {
        if (! mMatched.IsGreen())
            mMatched.Wait (kTimeoutMs);
        // The light itself decides, not the result of the wait, so a reply that came before the
        // wait began counts too. On 0 the caller's tail is left untouched.
        if (mMatched.IsGreen())
        {
            MutexLock lock (mLock);
            tail = mTail;
            result = 1;
        }
    }
    client->Close();
    client->SetCallbackReceiver (nullptr);
    return result;
}

void LMidiMatchVersion::OnMidiMessage (const MidiMessage& message, std::uint32_t)
{
    {
        MutexLock lock (mLock);
        const std::uint32_t n = message.GetCount();
        const std::uint32_t p = static_cast<std::uint32_t> (mExpectedPrefix.size());
        // Needing at least one byte beyond the prefix keeps n - p - 1 from wrapping below. A green
        // light means a reply was already taken, and later ones must not replace its tail.
        if (n <= p || mMatched.IsGreen())
            return;
        for (std::uint32_t i = 0; i < p; ++i)
            if (message.GetAtConst (i) != mExpectedPrefix[i])
                return;
        // Leaves out the last byte, which closes the frame: a 12-byte message with a 5-byte prefix
        // gives the 6 bytes at 5 to 10.
        mTail = Slice (message, p, n - p - 1);
    }
    mMatched.Set();
}

RCPtr<LMidiInquiryVersion> LMidiInquiryVersion::Create()
{
    return RCPtr<LMidiInquiryVersion> (new LMidiInquiryVersion());
}

StringT LMidiInquiryVersion::GetVersion (const StringT& capturePortName, const StringT& renderPortName, int attempts,
                                         unsigned timeoutMs)
{
    if (GetApplicationMidiManager() == nullptr)
    {
        AssertionReport (false, "Engine/TestAppCommon/Midi/MidiVersion", 31);
        MutexLock lock (mTextLock);
        return mVersionText;
    }
    RCPtr<LMidiClient> client = LMidiClient::Create (capturePortName, renderPortName, RCPtr<LMidiClientCallbackReceiver> (this));
    MidiMessage request;
    MakeIdentityRequest (request);
    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        // Opening is part of each attempt, so a port that was not there gets another chance. An
        // attempt without both ports ends at once, with no request and no wait.
        client->Open();
        if (! client->IsCapturePortOpen() || ! client->IsRenderPortOpen())
            continue;
        {
            // Emptied before the request goes out, so that any text found after the wait belongs
            // to a reply and not to an earlier call. The lock is released before the wait because
            // OnMidiMessage needs it to store the version.
            MutexLock lock (mTextLock);
            mVersionText = StringT();
        }
        mVersionReceived.Reset();
        client->RenderMessage (request);
        if (! mVersionReceived.IsGreen())
            mVersionReceived.Wait (timeoutMs);
        MutexLock lock (mTextLock);
        if (! mVersionText.IsEmpty())
            break;
    }
    client->Close();
    client->SetCallbackReceiver (nullptr);
    MutexLock lock (mTextLock);
    return mVersionText;
}

// Stricter than ParseReply: channel 0 and the manufacturer and product of a default descriptor are
// required, so replies from other devices are passed over and the wait goes on.
void LMidiInquiryVersion::OnMidiMessage (const MidiMessage& message, std::uint32_t)
{
    // The bare layout is N + 34 bytes; the board adds its hardware revision
    // (and possibly more) as additional data, which the length field counts.
    const MidiDeviceDescriptor descriptor;
    const std::uint32_t idLength = static_cast<std::uint32_t> (descriptor.manufacturerId.size());
    const std::uint32_t n = message.GetCount();
    if (n < idLength + 34)
        return;
    const std::uint8_t head[] = { 0xF0, 0x7E, 0x00, 0x06, 0x02 };
    for (std::uint32_t i = 0; i < 5; ++i)
        if (U (message, i) != head[i])
            return;
    for (std::uint32_t i = 0; i < idLength; ++i)
        if (message.GetAtConst (5 + i) != descriptor.manufacturerId[i])
            return;
    if (message.GetAtConst (5 + idLength) != descriptor.productId)
        return;
    // The 9 bytes not counted are the five of the head, the product id, the two length bytes and
    // the last byte. With a one-byte id and 36 bytes in all the length must be 26, and the version
    // stands at bytes 9 to 12.
    const std::uint32_t length = 128u * U (message, 6 + idLength) + U (message, 7 + idLength);
    if (length != n - idLength - 9)
        return;
    const std::uint32_t v = idLength + 8;
    {
        MutexLock lock (mTextLock);
        // Four numbers always print some digits, so a stored version is never empty and GetVersion
        // can take empty text to mean no reply.
        mVersionText = FourNumbers (message.GetAtConst (v), message.GetAtConst (v + 1), message.GetAtConst (v + 2),
                                    message.GetAtConst (v + 3));
    }
    mVersionReceived.Set();
}

} // namespace KZ
