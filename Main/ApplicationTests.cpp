/*
 * Gives each id in one list the generic engine, through a callback that builds it on request. The
 * tests are registered separately, the dummy test here and the others by two helper calls, so a
 * new id needs both a list entry and a test.
 */
#include "ApplicationTests.h"

#include "PX04Common/SystemTestRegistrations.h"
#include "TestAppCommon/Midi/MidiLoopbackTest.h"
#include "TestAppCommon/TestEngine.h"
#include "TestAppCommon/ThreadedTest.h"

namespace KZ
{

const std::vector<const char*>& GetApplicationTestIds()
{
    static const std::vector<const char*> ids = { "TID_DUMMY",           "TID_RAM",
                                                  "TID_MEDIA_EMMC",      "TID_MEDIA_USB_BACK_1",
                                                  "TID_MEDIA_USB_BACK_2", "TID_MEDIA_EXTERNAL_SD",
                                                  "TID_IO_USBB",         "TID_MIDI_LOOPBACK" };
    return ids;
}

void RegisterApplicationTests (LTestEngineFactory& engines, LTestFactory& tests)
{
    for (const char* id : GetApplicationTestIds())
    {
        // Captured by value, so the callback holds its own id after the loop ends.
        const StringT testId (id);
        engines.Register (testId, [testId] { return CreateTestEngine (testId); });
    }
    tests.Register ("TID_DUMMY", [] { return RCPtr<LThreadedTest> (LDummyTest::Create (1000, 0).Get()); });
    PX04::RegisterSystemTests (tests);
    RegisterMidiLoopbackTest (tests);
}

} // namespace KZ
