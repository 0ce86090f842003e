// A skin page in the top-level window on the simulated display (the whole
// 800 x 1280 panel), driven by the simulated touch panel; the scanned-out
// frame is read back as an image.
#pragma once

#include "Application/FrameworkApp.h"
#include "Application/OSWindowJuce.h"
#include "ControlTreeHelpers.h"

#include "ImageCompare.h"
#include "NativeTestSupport.h"

#include <gtest/gtest.h>

namespace KZTest
{

class SimulatedPageTest : public NativeTest
{
protected:
    // Loads the skin, then opens the window; register classes before the
    // page is loaded into the window's root.
    void Open (const std::string& skin)
    {
        Start();
        CapturedStderrOf ([&] { ASSERT_EQ (KZ::KZ_OK, LoadSkin (*app.factory, skin)); });
        app.factory->RegisterClass ("Framework.Panel", &KZ::ControlCreator<KZ::LPanel>);
        window = new KZ::OSWindow();
        window->Initialize (KZ::LRenderer::kJUCERendererType);
        window->setVisible (true);
        window->ShowWindow (3); // the whole panel
        Settle();
    }

    void TearDown() override
    {
        delete window;
        window = nullptr;
        NativeTest::TearDown();
    }

    juce::Image Front()
    {
        juce::TemporaryFile png (".png");
        EXPECT_TRUE (sim->WriteFrontBufferPng (0, png.getFile().getFullPathName().toStdString()));
        return LoadPng (png.getFile());
    }

    // A finger down and up at a point of the panel.
    void Tap (double x, double y)
    {
        sim->InjectTouch (KZ::Sim::SimTouch::down, 0, x / 800.0, y / 1280.0);
        DispatchPending();
        sim->InjectTouch (KZ::Sim::SimTouch::up, 0);
        DispatchPending();
        Settle();
    }

    struct Services : FakeApplicationServices
    {
        Services() { factory = new KZ::LControlFactory ("KZTest"); }
    } app;
    KZ::OSWindow* window = nullptr;
};

} // namespace KZTest
