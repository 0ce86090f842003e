// The smallest JUCE application on the simulated board's screen: one
// component filling the display, driven through the same control FIFO and
// screenshot path as KD31TestApp-sim. It is the reference the application's
// start-up and idle costs are measured against.
//
// one_component_app RUNDIR: the FIFO is RUNDIR/control ("screenshot FILE",
// "quit").

#include "App/ControlFifo.h"
#include "App/SimScreen.h"
#include "Display/LDeviceSimulation.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

namespace
{

// Shows a single full-screen JUCE page on a simulated display and answers two text commands from a
// FIFO. main builds the display, the screen captures and the FIFO, then hands over to JUCE, which
// creates the app and its page. Commands are posted to the message thread with callAsync, since
// components and quitting are handled there. The static stopCaptures connects main's captures to
// the app's shutdown.
class Page : public juce::Component
{
public:
    // Opaque promises JUCE that paint covers every pixel, which the fillAll in paint keeps;
    // without that fill, stale pixels could remain.
    Page() { setOpaque (true); }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (0xff202830));
        g.setColour (juce::Colours::white);
        g.setFont (24.0f);
        g.drawText ("Reference", getLocalBounds(), juce::Justification::centred);
    }
};

class OneComponentApp : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "OneComponentApp"; }
    const juce::String getApplicationVersion() override { return "1"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        mPage = std::make_unique<Page>();
        const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea;
        mPage->setBounds (area);
        mPage->addToDesktop (0);
        mPage->setVisible (true);
    }

    void shutdown() override
    {
        if (stopCaptures)
            stopCaptures();
        mPage = nullptr;
    }

    // Static because main fills it before JUCE has created the app object.
    static inline std::function<void()> stopCaptures;

private:
    std::unique_ptr<Page> mPage;
};

juce::JUCEApplicationBase* CreateApp() { return new OneComponentApp(); }

} // namespace

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "Usage: " << argv[0] << " RUNDIR" << std::endl;
        return 2;
    }
    const std::string runDir = argv[1];
    // The display, the captures and the FIFO are destroyed in reverse order, so the FIFO, whose
    // callback uses captures, goes first and the display last.
    KZ::Sim::LDeviceSimulation display (KZ::Sim::UprightScreenConfig());
    KZ::Sim::ScreenCaptures captures (display);
    OneComponentApp::stopCaptures = [&captures] { captures.CancelAll(); };
    KZ::Sim::ControlFifo fifo (runDir + "/control", [&captures] (const std::string& line, KZ::Sim::ControlFifo::Source) {
        std::istringstream in (line);
        std::string word, file;
        in >> word;
        if (word == "quit")
            juce::MessageManager::callAsync ([] { juce::JUCEApplicationBase::quit(); });
        else if (word == "screenshot" && (in >> file) && juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        {
            // Shared by both lambdas, so a capture that ends after the wait has timed out still
            // has a promise to set.
            auto done = std::make_shared<std::promise<bool>>();
            auto written = done->get_future();
            juce::MessageManager::callAsync ([&captures, file, done] {
                captures.Capture (file, [done] (bool ok) { done->set_value (ok); });
            });
            // Holds this callback until the capture has reported, for at most 30 seconds.
            written.wait_for (std::chrono::seconds (30));
        }
    });
    if (! fifo.IsOpen())
        return 1;
    juce::JUCEApplicationBase::createInstance = &CreateApp;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
