// Repainting through the framebuffer layer: component tree -> peer ->
// software renderer -> back buffer -> simulated page flip, against copying
// the same number of frame bytes with memcpy (the floor of any repaint).
// DamagedRepaint also reports fixed_us: the thread's CPU time per frame spent
// outside the page's own painting (repaint bookkeeping, render set-up, flip,
// message loop), which other work on the machine barely moves. Reading that
// clock is a system call; the two readings' worth that fall outside the
// painting are measured in the same run and taken off, and shown as clock_us.

#include <juce_gui_basics/juce_gui_basics.h>

#include "SimulatedGui.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{

constexpr int width = 1280, height = 800;

/** CPU time of the calling thread, in seconds. */
double ThreadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}

/** The thread CPU time one ThreadSeconds() call adds between the readings either side of it. */
double ClockReadSeconds()
{
    constexpr int reads = 2000;
    const auto start = ThreadSeconds();

    for (int i = 0; i < reads; ++i)
        benchmark::DoNotOptimize (ThreadSeconds());

    // The span holds the reads and the parts of the outer two either side of their readings: one more read.
    return (ThreadSeconds() - start) / (reads + 1);
}

class Tile  : public juce::Component
{
public:
    explicit Tile (int index)  : colour (juce::Colour::fromHSV ((float) (index % 12) / 12.0f, 0.6f, 0.8f, 1.0f)), text ("Test " + juce::String (index)) {}

    void paint (juce::Graphics& g) override
    {
        g.setColour (colour);
        g.fillRoundedRectangle (getLocalBounds().toFloat().reduced (4.0f), 6.0f);
        g.setColour (juce::Colours::black);
        g.drawRect (getLocalBounds().reduced (2));
        g.setFont (18.0f);
        g.drawText (text, getLocalBounds(), juce::Justification::centred);
    }

private:
    juce::Colour colour;
    juce::String text;
};

/** A page like the application's: a background, a grid of tiles with text, and an image. */
class Page  : public juce::Component
{
public:
    Page()
    {
        setOpaque (true);

        for (int i = 0; i < 48; ++i)
        {
            auto* tile = tiles.add (new Tile (i));
            addAndMakeVisible (tile);
            tile->setBounds (20 + (i % 8) * 150, 20 + (i / 8) * 90, 140, 80);
        }

        juce::Image picture (juce::Image::ARGB, 256, 200, true);
        {
            juce::Graphics g (picture);
            g.setGradientFill (juce::ColourGradient (juce::Colours::orange, 0, 0, juce::Colours::purple, 256, 200, false));
            g.fillEllipse (0, 0, 256, 200);
        }

        image.setImage (picture);
        addAndMakeVisible (image);
        image.setBounds (1000, 580, 256, 200);
    }

    void paint (juce::Graphics& g) override
    {
        paintStart = ThreadSeconds();
        g.fillAll (juce::Colour (0xff202830));
        g.setColour (juce::Colours::white);
        g.setFont (24.0f);
        g.drawText ("Device tests", 20, 560, 600, 40, juce::Justification::centredLeft);
    }

    // After the children: the page and its tiles are painted.
    void paintOverChildren (juce::Graphics&) override
    {
        paintSeconds += ThreadSeconds() - paintStart;
    }

    /** Time spent painting the page and its children since the caller last cleared it. */
    double paintSeconds = 0.0;

private:
    double paintStart = 0.0;
    juce::OwnedArray<Tile> tiles;
    juce::ImageComponent image;
};

/** The simulated panel with one page on it, for the whole run. */
struct Desk
{
    Desk()
    {
        // Renders happen only when the benchmark asks for them.
        KZBench::GuiOnSimulatedBoard::Get (width, height);

        page = std::make_unique<Page>();
        page->setBounds (0, 0, width, height);
        page->addToDesktop (0);
        page->setVisible (true);
        Frame (page->getLocalBounds());
        Frame (page->getLocalBounds());
    }

    /** One frame: repaint the area, render it into the back buffer, flip, take the flip event. */
    void Frame (juce::Rectangle<int> area)
    {
        page->repaint (area);
        page->getPeer()->performAnyPendingRepaintsNow();

        while (juce::dispatchNextMessageOnSystemQueue (true)) {}
    }

    std::unique_ptr<Page> page;
};

std::unique_ptr<Desk>& DeskInstance()
{
    static std::unique_ptr<Desk> desk;
    return desk;
}

Desk& GetDesk()
{
    auto& desk = DeskInstance();
    if (desk == nullptr)
        desk = std::make_unique<Desk>();
    return *desk;
}

/** The damaged area for a percentage of the screen, centred. */
juce::Rectangle<int> Damage (int percent)
{
    const auto scale = std::sqrt (percent / 100.0);
    return juce::Rectangle<int> ((int) (width * scale), (int) (height * scale)).withCentre ({ width / 2, height / 2 });
}

void CopyBytes (benchmark::State& state, size_t bytes)
{
    std::vector<uint8_t> from (bytes, 0x5a), to (bytes);

    for (auto _ : state)
    {
        std::memcpy (to.data(), from.data(), bytes);
        benchmark::DoNotOptimize (to.data());
        benchmark::ClobberMemory();
    }
}

void KZ_FullRepaint (benchmark::State& state)
{
    auto& desk = GetDesk();

    for (auto _ : state)
        desk.Frame (desk.page->getLocalBounds());
}

void Ref_FullRepaint (benchmark::State& state)
{
    CopyBytes (state, (size_t) width * height * 4);
}

void KZ_DamagedRepaint (benchmark::State& state)
{
    auto& desk = GetDesk();
    const auto area = Damage ((int) state.range (0));

    double fixedSeconds = 0.0;

    for (auto _ : state)
    {
        desk.page->paintSeconds = 0.0;
        const auto start = ThreadSeconds();
        desk.Frame (area);
        fixedSeconds += ThreadSeconds() - start - desk.page->paintSeconds;
    }

    // The frame's span holds three reads' worth of the clock's own cost (one
    // between each pair of the four readings), the painting's span one.
    const auto clockSeconds = 2.0 * ClockReadSeconds() * (double) state.iterations();

    state.counters["fixed_us"] = benchmark::Counter ((fixedSeconds - clockSeconds) * 1e6, benchmark::Counter::kAvgIterations);
    state.counters["clock_us"] = benchmark::Counter (clockSeconds * 1e6, benchmark::Counter::kAvgIterations);
}

void Ref_DamagedRepaint (benchmark::State& state)
{
    const auto area = Damage ((int) state.range (0));
    CopyBytes (state, (size_t) area.getWidth() * (size_t) area.getHeight() * 4);
}

} // namespace

BENCHMARK (KZ_FullRepaint);
BENCHMARK (Ref_FullRepaint);
BENCHMARK (KZ_DamagedRepaint)->Arg (1)->Arg (6)->Arg (25);
BENCHMARK (Ref_DamagedRepaint)->Arg (1)->Arg (6)->Arg (25);

int main (int argc, char** argv)
{
    return KZBench::RunBenchmarksOnSimulatedGui (argc, argv, [] { DeskInstance().reset(); });
}
