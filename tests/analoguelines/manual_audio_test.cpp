// The manual audio page: the three lines switched off on showing and the
// product's card streaming on the simulated sound cards while it shows.

#include "AnalogueLinesFixture.h"
#include "ConditionWait.h"

#include "Alsa/SimAlsa.h"

#include <gtest/gtest.h>


using namespace KZ;
using namespace KZTest;

namespace
{
// The key under which the simulation keeps this card's counters; the tests read them to see what
// reached the hardware side.
constexpr const char* kCard = "QB17";

// The view's own progress lines among what was written (the client's lines
// start with the device's name).
std::vector<std::string> ViewLines (const std::string& written)
{
    // These are beginnings of lines, since some lines go on with values such as ": 0". None is the
    // beginning of another, so a line is collected at most once. The spelling has to match the
    // view's output to the letter.
    static const char* const known[] = { "Setting phantom power control pin",
                                         "Setting XLG ground lift control pin",
                                         "Setting TRS attenuator control pin",
                                         "Preparing audio streaming",
                                         "Failed to prepare audio streaming",
                                         "Starting audio streaming",
                                         "Failed to start audio streaming",
                                         "Stopping audio streaming",
                                         "Unpreparing audio streaming" };
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < written.size())
    {
        std::size_t end = written.find ('\n', start);
        // A last line without a newline ends at the end of the text; start then becomes size + 1
        // and the loop stops.
        if (end == std::string::npos)
            end = written.size();
        const std::string line = written.substr (start, end - start);
        // rfind with position 0 can match at the very beginning only, which makes it a test for a
        // prefix.
        for (const char* k : known)
            if (line.rfind (k, 0) == 0)
                lines.push_back (line);
        start = end + 1;
    }
    return lines;
}

// Selects a sound-card scenario for the test's lifetime.
struct AlsaScenario
{
    // An unknown scenario name is reported here, as otherwise the test would run on with the wrong
    // cards.
    explicit AlsaScenario (const char* name) { EXPECT_TRUE (Sim::SelectAlsaScenario (name)); }
    // The destructor also runs when an ASSERT leaves the test early, so the next test finds the
    // default cards again.
    ~AlsaScenario() { Sim::SelectAlsaScenario ("default"); }
};
} // namespace

TEST (ManualAudioPage, ShowingSwitchesTheLinesOffAndStreamsTheCard)
{
    AnalogueLines app;
    // The lines start high, so the zeros found after the showing must have been written by it.
    for (const char* path : kLineValues)
        app.WriteBoardFile (path, "1");
    ASSERT_NE (nullptr, app.LoadPage (AnalogueSkin (AudioAuxTest())).Get());
    const RCPtr<LQB17ManualAudioAuxTestView> page = app.AuxPage();
    ASSERT_NE (nullptr, page.Get());
    ASSERT_NE (nullptr, page->GetAudioClient().Get());
    EXPECT_EQ (LAudioDeviceClient::kClosed, page->GetAudioClient()->GetState()) << "idle while hidden";
    EXPECT_EQ ("1", app.Line (kPhantomValue));

    // The view reports its steps on stderr, so the showing runs under capture and the order of its
    // steps can be compared afterwards.
    const std::string written = CapturedStderrOf ([&] { page->SetVisible (true); });
    for (const char* path : kLineValues)
        EXPECT_EQ ("0", app.Line (path)) << path;
    // Comparing the whole vector fixes the order, with the three lines off before the audio is
    // prepared and started, and rules out further progress lines in between.
    EXPECT_EQ ((std::vector<std::string> {
                   "Setting phantom power control pin: 0", "Setting XLG ground lift control pin: 0",
                   "Setting TRS attenuator control pin: 0",
                   "Preparing audio streaming: device=\"QB17, ; Direct hardware device without any conversions\", "
                   "srate=48000.000000, buffer=256",
                   "Starting audio streaming" }),
               ViewLines (written));
    EXPECT_EQ (LAudioDeviceClient::kStreaming, page->GetAudioClient()->GetState());
    const RCPtr<LAudioDeviceClient>& client = page->GetAudioClient();
    EXPECT_EQ (48000.0, client->GetSampleRate());
    EXPECT_EQ (256, client->GetBufferSize());
    // One bit stands for one channel: 0b1111 is the four inputs, 0b111111 the six outputs.
    EXPECT_EQ (0b1111u, client->GetCaptureMask()) << "every capture channel";
    EXPECT_EQ (0b111111u, client->GetRenderMask()) << "every render channel";
    // The card's hardware runs at twice the rate, with its periods twice as
    // long, and carries the four inputs packed in two channels.
    EXPECT_EQ (3, Sim::AlsaCounter (kCard, "open")) << "playback and capture";
    // 2 x 48000 = 96000 frames a second, and 2 x 256 = 512 frames a period, so a period still
    // lasts about 5.3 ms. Two channels at 96000 carry as many samples as four at 48000.
    EXPECT_EQ (96000, Sim::AlsaCounter (kCard, "playback_rate"));
    EXPECT_EQ (96000, Sim::AlsaCounter (kCard, "capture_rate"));
    EXPECT_EQ (512, Sim::AlsaCounter (kCard, "playback_period"));
    EXPECT_EQ (2, Sim::AlsaCounter (kCard, "capture_channels"));
    EXPECT_EQ (6, Sim::AlsaCounter (kCard, "playback_channels"));
    // The baseline is taken after the start, so transfers made while opening do not count. At
    // least five more must follow within the wait of ComesTrue.
    const long long transfers = Sim::AlsaCounter (kCard, "transfers");
    EXPECT_TRUE (KZTest::ComesTrue ([&] { return Sim::AlsaCounter (kCard, "transfers") > transfers + 4; })) << "streaming";

    // Hiding takes the steps back in reverse: the stream is stopped before the device is given up.
    const std::string hidden = CapturedStderrOf ([&] { page->SetVisible (false); });
    EXPECT_EQ ((std::vector<std::string> { "Stopping audio streaming", "Unpreparing audio streaming" }),
               ViewLines (hidden));
    EXPECT_EQ (LAudioDeviceClient::kClosed, page->GetAudioClient()->GetState());
    EXPECT_EQ (0, Sim::AlsaCounter (kCard, "open"));
    for (const char* path : kLineValues)
        EXPECT_EQ ("0", app.Line (path)) << "hiding restores nothing";
}

TEST (ManualAudioPage, ShowHideShowStreamsTwice)
{
    AnalogueLines app;
    ASSERT_NE (nullptr, app.LoadPage (AnalogueSkin (AudioAuxTest())).Get());
    const RCPtr<LQB17ManualAudioAuxTestView> page = app.AuxPage();
    // Collects the output of the two showings; what hiding prints goes into a separate string and
    // is not counted.
    std::vector<std::string> lines;
    for (int round = 0; round < 2; ++round)
    {
        const std::string shown = CapturedStderrOf ([&] { page->SetVisible (true); });
        EXPECT_EQ (3, Sim::AlsaCounter (kCard, "open")) << round;
        EXPECT_EQ (LAudioDeviceClient::kStreaming, page->GetAudioClient()->GetState()) << round;
        // Taken anew in each round, so that transfers of the first showing cannot pass for
        // streaming in the second.
        const long long transfers = Sim::AlsaCounter (kCard, "transfers");
        EXPECT_TRUE (KZTest::ComesTrue ([&] { return Sim::AlsaCounter (kCard, "transfers") > transfers + 4; })) << round;
        // The page is hidden after the first round only; the second one ends with the card still
        // streaming and leaves the rest to the destruction of the app.
        if (round == 0)
        {
            // A line switched on meanwhile goes off again at the next showing.
            const std::string hidden = CapturedStderrOf ([&] { page->SetVisible (false); });
            EXPECT_EQ (0, Sim::AlsaCounter (kCard, "open"));
            app.WriteBoardFile (kGroundLiftValue, "1");
        }
        else
            EXPECT_EQ ("0", app.Line (kGroundLiftValue));
        for (const std::string& line : ViewLines (shown))
            lines.push_back (line);
    }
    EXPECT_EQ (2, std::count (lines.begin(), lines.end(), "Starting audio streaming"));
}

// What the page's error label shows, "(hidden)" while it is hidden.
std::string ErrorLabel (AnalogueLines& app)
{
    // A label that is not found gives "(none)" instead of a crash, and the caller's comparison
    // then fails with that text.
    const RCPtr<LControl> label = app.Control ("viewDevice/deviceTests/audioAuxTest/errorLabel");
    if (label == nullptr)
        return "(none)";
    // While the label is hidden its text is left out, so an old message still stored in it makes
    // no difference.
    return label->IsVisible() ? label->GetText().GetCString() : "(hidden)";
}

// The card held by another client, as the audio quality test holds it while
// it runs: the showing fails, leaves no device behind and the page says the
// card is busy; once the card is free the next showing streams, with no
// assertion.
TEST (ManualAudioPage, ABusyCardLeavesNothingBehindAndThePageSaysSo)
{
    AnalogueLines app;
    ASSERT_NE (nullptr, app.LoadPage (AnalogueSkin (AudioAuxTest()), "mainControl", AudioAuxStrings()).Get());
    const RCPtr<LQB17ManualAudioAuxTestView> page = app.AuxPage();
    EXPECT_EQ ("(hidden)", ErrorLabel (app));
    // The holder asks for the device by the page's own ID, so that both contend for the same card.
    RCPtr<LAudioDeviceClient> holder = LAudioDeviceClient::Create (LQB17ManualAudioAuxTestView::GetAudioDeviceID());
    // An ASSERT inside a lambda returns from the lambda only: a failed open is recorded, but the
    // test goes on.
    CapturedStderrOf ([&] { ASSERT_EQ (KZ_OK, holder->Open (256, 48000.0)); });

    const std::string shown = CapturedStderrOf ([&] { page->SetVisible (true); });
    // As the last progress line it also shows that no start was tried after the failed
    // preparation.
    EXPECT_EQ ("Failed to prepare audio streaming", ViewLines (shown).back()) << shown;
    EXPECT_NE (std::string::npos, shown.find ("Failed to open the device: it is busy")) << shown;
    // Bound as a reference on purpose: a copied pointer would raise the reference count to 2 and
    // upset the check for 1 below.
    const RCPtr<LAudioDeviceClient>& client = page->GetAudioClient();
    EXPECT_EQ (LAudioDeviceClient::kClosed, client->GetState());
    EXPECT_EQ (nullptr, client->GetDevice().Get()) << "nothing of the failed open stays";
    EXPECT_EQ (1, client->GetRefCount()) << "no device holds the client";
    EXPECT_EQ ("busy", ErrorLabel (app));
    CapturedStderrOf ([&] { page->SetVisible (false); });

    // The card has to be free before the page shows again, or the next showing would fail as the
    // first one did.
    CapturedStderrOf ([&] { holder->Close(); });
    holder = nullptr;
    // The same client object is used for the second attempt, so this also shows that a failed open
    // leaves it fit to be opened again.
    const std::string again = CapturedStderrOf ([&] { page->SetVisible (true); });
    EXPECT_EQ (std::string::npos, again.find ("Assertion failure")) << again;
    EXPECT_EQ ("Starting audio streaming", ViewLines (again).back()) << again;
    EXPECT_EQ (LAudioDeviceClient::kStreaming, client->GetState());
    EXPECT_EQ ("(hidden)", ErrorLabel (app)) << "the card streams";
    CapturedStderrOf ([&] { page->SetVisible (false); });
}

TEST (ManualAudioPage, WithoutTheCardOnlyTheFailureIsLogged)
{
    // Declared before app and therefore destroyed after it: the page is gone before the default
    // cards come back.
    AlsaScenario scenario ("without-qb17");
    AnalogueLines app;
    ASSERT_NE (nullptr, app.LoadPage (AnalogueSkin (AudioAuxTest()), "mainControl", AudioAuxStrings()).Get());
    const RCPtr<LQB17ManualAudioAuxTestView> page = app.AuxPage();
    const std::string shown = CapturedStderrOf ([&] { page->SetVisible (true); });
    const std::vector<std::string> lines = ViewLines (shown);
    // Three lines for the pins, one for preparing and one for its failure make five; an attempted
    // start would add a sixth.
    ASSERT_EQ (5u, lines.size()) << shown;
    EXPECT_EQ ("Failed to prepare audio streaming", lines.back());
    EXPECT_EQ (LAudioDeviceClient::kClosed, page->GetAudioClient()->GetState());
    EXPECT_EQ ("failed", ErrorLabel (app)) << "a card that is not there is no busy one";

    // Hiding goes through both steps even though no device was opened, so they have to cope with a
    // closed client.
    const std::string hidden = CapturedStderrOf ([&] { page->SetVisible (false); });
    EXPECT_EQ ((std::vector<std::string> { "Stopping audio streaming", "Unpreparing audio streaming" }),
               ViewLines (hidden));
    // The page stays usable: the operator's verdict is taken as usual.
    page->SetVisible (true);
    // The showing before this click has failed for want of the card as well, so the verdict is
    // taken with nothing streaming.
    app.Click (Spot { 185, 125 });
    EXPECT_EQ (ITestModule::Passed, page->GetTestResult());
}

TEST (ManualAudioPage, ItsLinesAreMadeOutputsWhenResolved)
{
    AnalogueLines app;
    // The files are set to "in" first, so that an "out" later must come from constructing the
    // view.
    for (const char* direction :
         { "/sys/class/gpio/gpio67/direction", "/sys/class/gpio/gpio68/direction", "/sys/class/gpio/gpio171/direction" })
        app.WriteBoardFile (direction, "in");
    // Without a page around it the view is constructed but not shown, which separates the work of
    // resolving the lines from that of showing.
    const RCPtr<LQB17ManualAudioAuxTestView> view (new LQB17ManualAudioAuxTestView (nullptr, "audioAuxTest"));
    for (const char* direction :
         { "/sys/class/gpio/gpio67/direction", "/sys/class/gpio/gpio68/direction", "/sys/class/gpio/gpio171/direction" })
        EXPECT_EQ ("out", app.BoardFile (direction)) << direction;
    // Switching off belongs to the showing; a "0" here would mean that the constructor already
    // drove the pins.
    for (const char* path : kLineValues)
        EXPECT_NE ("0", app.Line (path)) << "nothing is written before showing";
}
