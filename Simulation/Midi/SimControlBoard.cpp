/*
 * Plays the MIDI side of a control board. The bus hands each complete message to Receive, which
 * recognises an identity request or a message of the board's own family, changes the kept values
 * and sends back a reply where one is due. The static senders go the other way and put switch, pot
 * and encoder messages on the bus by device name, without needing a board object. Kept values are
 * guarded by mMutex, which is released before the bus is called.
 */
#include "Midi/SimControlBoard.h"

#include <cstdlib>

namespace KZ
{
namespace Sim
{

SimControlBoard::SimControlBoard() : SimControlBoard (Config()) {}

// The manufacturing data is 16 bytes from the start, since IdentityReply announces a fixed length
// that counts on it.
SimControlBoard::SimControlBoard (const Config& config) : mConfig (config), mMfgData (16, 0)
{
    const char serial[] = "SIM000000000000";
    // Copies the 15 characters without the terminator, so the last of the 16 bytes stays 0.
    for (std::size_t i = 0; i < 15; ++i)
        mMfgData[i] = (std::uint8_t) serial[i];
    // Working and stored values start out equal and differ from LED to LED: LED 0 gets 100, 90, 80
    // and LED 11 gets 111, 90, 69. All stay below 128, so they can travel as MIDI data bytes.
    for (int i = 0; i < 12; ++i)
        mCalibration[(std::size_t) i] = mStored[(std::size_t) i] = { (std::uint8_t) (100 + i), 90, (std::uint8_t) (80 - i) };
}

bool SimControlBoard::IsOwnFamily (const MidiBytes& m, std::size_t& command) const
{
    // The frame is F0, n id bytes, one byte that is not compared, the product id, the command, two
    // length bytes, the payload and F7. Without payload that makes n + 7 bytes, which also keeps
    // the fixed indices below within the message.
    const std::size_t n = mConfig.manufacturerId.size();
    if (m.size() < n + 7 || m.front() != 0xF0 || m.back() != 0xF7)
        return false;
    // Only data bytes between the start and the end byte.
    for (std::size_t i = 1; i + 1 < m.size(); ++i)
        if (m[i] >= 0x80)
            return false;
    for (std::size_t i = 0; i < n; ++i)
        if (m[1 + i] != mConfig.manufacturerId[i])
            return false;
    if (m[2 + n] != mConfig.productId)
        return false;
    // The length comes as two 7-bit halves, high half first, and must match the payload exactly.
    // With a 3-byte id, a 16-byte payload has 0 and 16 here and a total size of 26.
    const std::size_t length = (std::size_t) m[4 + n] * 128 + m[5 + n];
    if (length != m.size() - n - 7)
        return false;
    // Gives the index of the command byte, not its value; the payload begins three bytes further
    // on. It is set only when the result is true.
    command = 3 + n;
    return true;
}

MidiBytes SimControlBoard::IdentityReply() const
{
    MidiBytes reply { 0xF0, 0x7E, mConfig.identityChannel, 0x06, 0x02 };
    reply.insert (reply.end(), mConfig.manufacturerId.begin(), mConfig.manufacturerId.end());
    reply.push_back (mConfig.productId);
    // Counts the bytes that follow the two length bytes: 4 of version, 1 device id, 4 zeros, 16 of
    // manufacturing data and 1 revision make 26. This holds only while mMfgData has 16 bytes.
    const std::size_t length = 25 + 1; // up to the end byte, with one byte of additional data
    reply.push_back ((std::uint8_t) ((length >> 7) & 0x7F));
    reply.push_back ((std::uint8_t) (length & 0x7F));
    reply.insert (reply.end(), mConfig.fwVersion.begin(), mConfig.fwVersion.end());
    reply.push_back (mConfig.deviceId);
    reply.insert (reply.end(), { 0, 0, 0, 0 });
    reply.insert (reply.end(), mMfgData.begin(), mMfgData.end());
    reply.push_back (mConfig.hardwareRevision);
    reply.push_back (0xF7);
    return reply;
}

MidiBytes SimControlBoard::CalibrationReply() const
{
    MidiBytes reply { 0xF0 };
    reply.insert (reply.end(), mConfig.manufacturerId.begin(), mConfig.manufacturerId.end());
    // The payload is 12 entries of 4 bytes, so 48 fits the low length byte and the high one is 0.
    reply.insert (reply.end(), { 0x00, mConfig.productId, 0x7B, 0x00, 12 * 4 });
    for (std::size_t i = 0; i < 12; ++i)
        reply.insert (reply.end(), { (std::uint8_t) i, mCalibration[i].red, mCalibration[i].green, mCalibration[i].blue });
    reply.push_back (0xF7);
    return reply;
}

void SimControlBoard::Receive (SimMidiBus& bus, const std::string& client, int port, const MidiBytes& m)
{
    // Filled under the lock but sent after it, so the board never holds mMutex while it enters the
    // bus, which has a lock of its own.
    MidiBytes answer;
    {
        std::lock_guard<std::mutex> lock (mMutex);
        std::size_t c = 0;
        // Byte 2, the device byte of the request, is not compared, so a request to any device
        // number is answered.
        if (m.size() == 6 && m[0] == 0xF0 && m[1] == 0x7E && m[3] == 0x06 && m[4] == 0x01 && m[5] == 0xF7)
        {
            answer = IdentityReply();
        }
        else if (IsOwnFamily (m, c))
        {
            // IsOwnFamily has already matched the length bytes to the size, so the length can be
            // taken from the size here.
            const std::size_t payload = c + 3;
            const std::size_t length = m.size() - payload - 1;
            switch (m[c])
            {
                case 0x79:
                    // Any other length is ignored, which keeps the data at 16 bytes.
                    if (length == 16)
                        mMfgData.assign (m.begin() + (long) payload, m.begin() + (long) payload + 16);
                    break;
                case 0x7A:
                    if (length == 1)
                        mLevel = m[payload];
                    break;
                case 0x7B:
                    // An empty payload asks for the values; the loop below then has nothing to do.
                    if (length == 0)
                        answer = CalibrationReply();
                    // Takes whole entries of number, red, green and blue. A rest shorter than 4
                    // bytes and entries for LED numbers from 12 up are skipped, while the other
                    // entries still count.
                    for (std::size_t at = payload; at + 4 <= payload + length; at += 4)
                        if (m[at] < 12)
                            mCalibration[m[at]] = { m[at + 1], m[at + 2], m[at + 3] };
                    break;
                case 0x7C:
                    mStored = mCalibration;
                    ++mStores;
                    break;
                case 0x03:
                    if (length == 4 && m[payload] < 12)
                    {
                        // A stuck LED keeps its colour, yet the message is counted below like any
                        // other.
                        if (! mStuck[m[payload]])
                            mLeds[m[payload]] = { m[payload + 1], m[payload + 2], m[payload + 3] };
                        ++mRgbSets;
                    }
                    break;
                default:
                    break;
            }
        }
    }
    // Silence holds back only the answer; the changes above have already been made.
    if (! answer.empty() && ! mSilent)
        bus.Send (client, port, answer);
}

MidiBytes SimControlBoard::GetManufacturingData() const
{
    std::lock_guard<std::mutex> lock (mMutex);
    return mMfgData;
}

void SimControlBoard::SetManufacturingData (const MidiBytes& data)
{
    std::lock_guard<std::mutex> lock (mMutex);
    // Taken as given: pass 16 bytes, or the length in the identity reply no longer fits.
    mMfgData = data;
}

std::array<SimControlBoard::LedColour, 12> SimControlBoard::GetCalibration() const
{
    std::lock_guard<std::mutex> lock (mMutex);
    return mCalibration;
}

std::array<SimControlBoard::LedColour, 12> SimControlBoard::GetStoredCalibration() const
{
    std::lock_guard<std::mutex> lock (mMutex);
    return mStored;
}

void SimControlBoard::SetCalibration (int led, LedColour colour)
{
    std::lock_guard<std::mutex> lock (mMutex);
    // The number is used as an index unchecked, so the caller must pass 0 to 11.
    mCalibration[(std::size_t) led] = colour;
}

std::array<SimControlBoard::LedColour, 12> SimControlBoard::GetLeds() const
{
    std::lock_guard<std::mutex> lock (mMutex);
    return mLeds;
}

bool SimControlBoard::SetLedStuck (int led, bool stuck)
{
    if (led < 0 || led >= 12)
        return false;
    std::lock_guard<std::mutex> lock (mMutex);
    mStuck[(std::size_t) led] = stuck;
    return true;
}

std::array<bool, 12> SimControlBoard::GetStuckLeds() const
{
    std::lock_guard<std::mutex> lock (mMutex);
    return mStuck;
}

int SimControlBoard::GetCalibrationLevel() const
{
    std::lock_guard<std::mutex> lock (mMutex);
    return mLevel;
}

int SimControlBoard::GetStoreCount() const
{
    std::lock_guard<std::mutex> lock (mMutex);
    return mStores;
}

int SimControlBoard::GetRgbSetCount() const
{
    std::lock_guard<std::mutex> lock (mMutex);
    return mRgbSets;
}

namespace
{
// Checked before the senders narrow the int to a byte: 200 would otherwise go out as a status
// byte, and 300 would wrap to 44.
bool IsDataByte (int value)
{
    return value >= 0 && value <= SimControlBoard::kMaxDataByte;
}
} // namespace

bool SimControlBoard::PressSwitch (SimMidiBus& bus, int note, bool pressed)
{
    // A release is a note-on with velocity 0, as the board sends it.
    return IsDataByte (note) && bus.Send ("VestrelBoard", 0, { 0x90, (std::uint8_t) note, (std::uint8_t) (pressed ? 0x7F : 0x00) });
}

bool SimControlBoard::TurnPot (SimMidiBus& bus, int controller, int value)
{
    return IsDataByte (controller) && IsDataByte (value)
        && bus.Send ("VestrelBoard", 0, { 0xB0, (std::uint8_t) controller, (std::uint8_t) value });
}

bool SimControlBoard::StepEncoder (SimMidiBus& bus, int controller, int steps)
{
    if (! IsDataByte (controller) || steps < -kMaxEncoderSteps || steps > kMaxEncoderSteps)
        return false;
    bool sent = true;
    // One message per step: -3 sends the value 0x7F three times, 2 sends 0x01 twice, and 0 sends
    // nothing and gives true. Send stands before the && so that a failed step does not stop the
    // later ones.
    for (int i = 0; i < std::abs (steps); ++i)
        sent = bus.Send ("VestrelBoard", 0, { 0xB0, (std::uint8_t) controller, (std::uint8_t) (steps < 0 ? 0x7F : 0x01) }) && sent;
    return sent;
}

} // namespace Sim
} // namespace KZ
