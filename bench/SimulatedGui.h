// JUCE's GUI on the simulated display, for benchmarks that draw with JUCE.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_basics/native/juce_linuxfb_Windowing.h>

#include <Display/LDeviceSimulation.h>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

namespace KZBench
{

// Idle timers never fire on their own: a benchmark drives every frame.
struct IdleTimer : juce::linuxfb::OneShotTimer
{
    void start (int) override { running = true; }
    void stop() override { running = false; }
    bool isRunning() const override { return running; }
    bool running = false;
};

// Components may only change on JUCE's message thread, which the native
// layer sets up on a display: the simulated one, for the whole run. The
// first call's size holds for the run. Release() ends it before main
// returns: JUCE counts its objects as the program's statics go, and a GUI
// still up then (a static made before some of those counters) shows as
// leaked objects.
struct GuiOnSimulatedBoard
{
    static GuiOnSimulatedBoard& Get (int width, int height)
    {
        auto& gui = Instance();
        if (gui == nullptr)
            gui = std::make_unique<GuiOnSimulatedBoard> (width, height);
        return *gui;
    }

    static void Release() { Instance().reset(); }

    GuiOnSimulatedBoard (int width, int height)
    {
        KZ::Sim::SimCardConfig config;
        KZ::Sim::SimConnector output;
        output.modes = { KZ::Sim::SimMode { width, height, 60, true } };
        config.connectors.push_back (output);
        sim = std::make_unique<KZ::Sim::LDeviceSimulation> (config);
        juce::linuxfb::setOneShotTimerFactory ([] (std::function<void()>) { return std::make_unique<IdleTimer>(); });
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }

    std::unique_ptr<KZ::Sim::LDeviceSimulation> sim;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;

private:
    static std::unique_ptr<GuiOnSimulatedBoard>& Instance()
    {
        static std::unique_ptr<GuiOnSimulatedBoard> gui;
        return gui;
    }
};

// BENCHMARK_MAIN for benchmarks on the simulated GUI: what release lets go
// (the pages) and then the GUI end before main returns.
inline int RunBenchmarksOnSimulatedGui (int argc, char** argv, const std::function<void()>& release = {})
{
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (release)
        release();
    GuiOnSimulatedBoard::Release();
    return 0;
}

} // namespace KZBench
