// Shared fixture of the native-layer tests: the device simulation is
// installed before the MessageManager starts, and screen renders are
// scheduled on a manual clock instead of JUCE timers.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_basics/native/juce_linuxfb_Windowing.h>
#include <juce_events/native/juce_linuxfb_Messaging.h>

#include <Display/LDeviceSimulation.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace KZTest
{

/** One-shot timers that fire only when the test advances the clock. */
class ManualClock
{
public:
    juce::linuxfb::OneShotTimerFactory Factory()
    {
        return [this] (std::function<void()> callback) -> std::unique_ptr<juce::linuxfb::OneShotTimer>
        {
            return std::make_unique<Timer> (*this, std::move (callback));
        };
    }

    /** Moves time on by ms, firing every timer that falls due, in order. */
    void Advance (int ms)
    {
        const auto target = now + ms;

        for (;;)
        {
            Timer* next = nullptr;

            for (auto* t : timers)
                if (t->running && t->deadline <= target && (next == nullptr || t->deadline < next->deadline))
                    next = t;

            if (next == nullptr)
                break;

            now = next->deadline;
            next->running = false;
            next->callback();
        }

        now = target;
    }

    int Now() const   { return now; }

private:
    struct Timer  : juce::linuxfb::OneShotTimer
    {
        Timer (ManualClock& c, std::function<void()> cb) : clock (c), callback (std::move (cb))   { clock.timers.push_back (this); }
        ~Timer() override   { clock.timers.erase (std::find (clock.timers.begin(), clock.timers.end(), this)); }

        void start (int ms) override       { running = true; deadline = clock.now + ms; }
        void stop() override               { running = false; }
        bool isRunning() const override    { return running; }

        ManualClock& clock;
        std::function<void()> callback;
        bool running = false;
        int deadline = 0;
    };

    std::vector<Timer*> timers;
    int now = 0;
};

class NativeTest  : public ::testing::Test
{
protected:
    void Start (KZ::Sim::SimCardConfig config = KZ::Sim::SimCardConfig::Panel())
    {
        sim = std::make_unique<KZ::Sim::LDeviceSimulation> (std::move (config));
        juce::linuxfb::setOneShotTimerFactory (clock.Factory());
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }

    /** Shuts JUCE down (closing the DRM device) but keeps the simulation for inspection. */
    void StopJuce()
    {
        gui.reset();
    }

    void TearDown() override
    {
        gui.reset();
        juce::linuxfb::setOneShotTimerFactory ({});
        sim.reset();
    }

    /** Runs passes of the loop until no source has anything; returns how many items were handled. */
    static int DispatchPending()
    {
        int handled = 0;

        while (juce::dispatchNextMessageOnSystemQueue (true))
            if (++handled > 100000)
                break;

        return handled;
    }

    static juce::linuxfb::MessageQueueState QueueState()
    {
        juce::linuxfb::MessageQueueState s;
        EXPECT_TRUE (juce::linuxfb::getMessageQueueState (s));
        return s;
    }

    static std::vector<juce::linuxfb::ScreenState> Screens()   { return juce::linuxfb::getScreenStates(); }

    /** Puts a component on the desktop, shown, at the given desktop area. */
    static void Show (juce::Component& c, juce::Rectangle<int> area)
    {
        c.setBounds (area);
        c.addToDesktop (0);
        c.setVisible (true);
    }

    /** Renders, flips and delivers until every screen is idle. */
    void Settle()
    {
        for (int i = 0; i < 20; ++i)
        {
            clock.Advance (10);
            sim->CompleteFlips();
            DispatchPending();

            bool busy = false;

            for (auto& s : Screens())
                busy = busy || s.flipPending || s.renderScheduled;

            if (! busy)
                return;
        }

        ADD_FAILURE() << "screens did not settle";
    }

    static std::vector<juce::Rectangle<int>> DisplayAreas()
    {
        std::vector<juce::Rectangle<int>> areas;

        for (auto& d : juce::Desktop::getInstance().getDisplays().displays)
            areas.push_back (d.totalArea);

        return areas;
    }

    ManualClock clock;
    std::unique_ptr<KZ::Sim::LDeviceSimulation> sim;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};

/** A top-level component that paints a flat colour with a coloured square in it. */
class SolidComponent  : public juce::Component
{
public:
    SolidComponent (juce::Colour background, juce::Colour square = {}, juce::Rectangle<int> squareArea = {})
        : colour (background), squareColour (square), squareBounds (squareArea)
    {
        setOpaque (true);
    }

    void paint (juce::Graphics& g) override
    {
        ++paints;
        g.fillAll (colour);

        if (! squareBounds.isEmpty())
        {
            g.setColour (squareColour);
            g.fillRect (squareBounds);
        }
    }

    juce::Colour colour, squareColour;
    juce::Rectangle<int> squareBounds;
    int paints = 0;
};

/** A top-level window that records what input reaches it. */
class InputRecorder  : public SolidComponent,
                       public juce::SystemKeyHandler
{
public:
    InputRecorder()  : SolidComponent (juce::Colour (0xff102030)) {}

    struct Mouse
    {
        char kind;                 // 'm' move, 'd' down, 'g' drag, 'u' up
        int index;                 // source index (touch slot)
        juce::Point<float> position;
        bool leftButton;
    };

    bool keyPressed (const juce::KeyPress& k) override
    {
        keys.push_back ({ k.getKeyCode(), (int) k.getTextCharacter() });
        return true;
    }

    bool keyStateChanged (bool isDown) override   { (isDown ? keyDowns : keyUps)++; return true; }
    void modifierKeysChanged (const juce::ModifierKeys&) override   { ++modifierChanges; }
    void systemPowerKeyPressed() override   { ++powerKeys; }

    void mouseMove (const juce::MouseEvent& e) override   { record ('m', e); }
    void mouseDown (const juce::MouseEvent& e) override   { record ('d', e); }
    void mouseDrag (const juce::MouseEvent& e) override   { record ('g', e); }
    void mouseUp (const juce::MouseEvent& e) override     { record ('u', e); }

    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& w) override
    {
        wheels.push_back ({ w.deltaX, w.deltaY });
    }

    std::vector<std::pair<int, int>> keys;
    int keyDowns = 0, keyUps = 0, modifierChanges = 0, powerKeys = 0;
    std::vector<Mouse> mouse;
    std::vector<std::pair<float, float>> wheels;

private:
    void record (char kind, const juce::MouseEvent& e)
    {
        mouse.push_back ({ kind, e.source.getIndex(), e.position, e.mods.isLeftButtonDown() });
    }
};

inline juce::uint32 Argb (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getARGB();
}

} // namespace KZTest
