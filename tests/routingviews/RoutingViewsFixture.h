// The routing views and panels from skin strings in a root window on a fake
// OS window, over the simulated board on a temporary tree and the simulated
// sound cards of scenario "routing-phones" (the product card's outputs 4, 5
// cabled to its inputs 0, 1; the gadget's card looped).
#pragma once

#include "StandardControlsHelpers.h"

#include "Alsa/SimAlsa.h"
#include "CoreTestHelpers.h"
#include "PX04Common/Platform/BoardIO.h"
#include "QB17MultiDeviceAudioRoutingTestView.h"
#include "SimulatedBoard.h"
#include "TestAppCommon/AudioRoutingTestView.h"
#include "TestAppCommon/MultiLookLabel.h"
#include "TestAppCommon/MultiDeviceAudioRoutingTestView.h"
#include "TestAppCommon/OutputSelectPanel.h"
#include "TestAppCommon/RoutingMatrixPanel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include "ControlPath.h"

namespace KZTest
{

inline constexpr const char* kMatrixClass = "TestApp.QB17.AudioRoutingPanel.RoutingMatrixPanel";
inline constexpr const char* kMultiViewClass = "Test.MultiDeviceRoutingView";
inline constexpr const char* kGadgetViewClass = "TestApp.Diagnostic.AudioRoutingTestView";
inline constexpr const char* kSingleViewClass = "Test.AudioRoutingTestView";
inline constexpr const char* kOutputSelectClass = "Test.OutputSelectPanel";

// The multi-device engine, measuring what the product card (the clock
// device) captures on its input 0 against the level expected there.
class LWatchedRoutingEngine : public KZ::LMultiDeviceAudioRoutingEngine
{
public:
    void RenderSamples (const KZ::RCPtr<KZ::LAudioDeviceClient>& client, int startOffset, int count,
                        const KZ::RCPtrArray<KZ::LIBuffer>& capture) override
    {
        if (GetEntryCount() > 1 && client == GetEntry (1).client && capture.GetCount() > 0 && count > 0)
        {
            const float* in = static_cast<const float*> (capture.GetAtConst (0)->GetData());
            double sum = 0.0;
            for (int s = 0; s < count; ++s)
                sum += static_cast<double> (in[s]) * in[s];
            const double rms = std::sqrt (sum / count);
            const double expected = std::pow (10.0, expectedLevelDb.load() / 20.0) / std::sqrt (2.0);
            if (std::fabs (20.0 * std::log10 (std::max (rms, 1e-12) / expected)) < 0.5)
                atLevel.fetch_add (1);
            ++blocks;
        }
        LMultiDeviceAudioRoutingEngine::RenderSamples (client, startOffset, count, capture);
    }

    std::atomic<double> expectedLevelDb { 0.0 };
    std::atomic<int> atLevel { 0 };
    std::atomic<int> blocks { 0 };
};

// A test-status label whose looks are the results themselves.
class LRoutingResultLabel : public KZ::LTestStatusMultiLookLabel
{
public:
    static constexpr const char* kClassName = "Test.RoutingResultLabel";
    using LTestStatusMultiLookLabel::LTestStatusMultiLookLabel;
    int GetLookForState (KZ::ITestModule::TestResult state) override { return state; }
};

// The multi-device view and the gadget page with the watched engine.
template <class View>
class LWatchedView : public View
{
public:
    using View::View;

protected:
    KZ::RCPtr<KZ::LMultiDeviceAudioRoutingEngine> CreateEngine() override
    {
        return KZ::RCPtr<KZ::LMultiDeviceAudioRoutingEngine> (new LWatchedRoutingEngine());
    }
};

// A combo box with its list, 60 x 20.
inline std::string Combo (const std::string& name, int x, int y, const std::string& tabStop = "1")
{
    return Placed ("Framework.ComboBox", name, "L14", x, y, 60, 20, "TabStop=\"" + tabStop + "\"",
                   Placed ("Framework.ListBox", "listBox", "LL", 0, 20, 60, 60, "ClipToParent=\"false\"",
                           Placed ("Framework.ListBoxItem", "templateItem", "TD", 0, 0, 60, 14)));
}

inline std::string CreateParams (const std::string& rows, const std::string& columns)
{
    std::string params;
    if (! rows.empty())
        params += "<CreateParam ID=\"NUM_ROWS\">" + rows + "</CreateParam>";
    if (! columns.empty())
        params += "<CreateParam ID=\"NUM_COLS\">" + columns + "</CreateParam>";
    return params.empty() ? params : "<CreateParamList>" + params + "</CreateParamList>";
}

// A matrix panel of w x h with its template; rows and columns empty leave
// the parameters out.
inline std::string Matrix (const std::string& name, int x, int y, int w, int h, const std::string& rows,
                           const std::string& columns, bool withTemplate = true, const std::string& tabStop = "1")
{
    return Placed (kMatrixClass, name, "LL", x, y, w, h, "TabStop=\"" + tabStop + "\"",
                   CreateParams (rows, columns)
                       + (withTemplate ? Placed ("Framework.Button", "routingNodeTemplateButton", "L14", 0, 0, 10, 10,
                                                 "TabStop=\"" + tabStop + "\"")
                                       : std::string()));
}

// A routing view of 300 x 160 at (0, 0): the three boxes on top, the matrix
// frame below holding a matrix of 240 x 120, and the button "inside"; skip
// leaves one child out. With onlyInside, the button (hidden at first) is
// the only child that can take the focus, so the view takes it itself.
inline std::string RoutingView (const std::string& className, const std::string& rows, const std::string& columns,
                                const std::string& skip = "", const std::string& attributes = "",
                                bool onlyInside = false, const std::string& extra = "")
{
    const std::string tabStop = onlyInside ? "-1" : "1";
    std::string boxes;
    int x = 0;
    for (const char* name : { "sampleRateComboBox", "sineWaveFrequencyComboBox", "sineWaveLevelComboBox" })
    {
        if (skip != name)
            boxes += Combo (name, x, 0, tabStop);
        x += 70;
    }
    const std::string frame
        = skip == "audioRoutingPanel"
              ? std::string()
              : Placed ("TestApp.QB17.AudioRoutingPanel", "audioRoutingPanel", "LL", 0, 30, 300, 130,
                        "TabStop=\"" + tabStop + "\"",
                        skip == "routingPanel" ? std::string()
                                               : Matrix ("routingPanel", 0, 0, 240, 120, rows, columns, true, tabStop));
    return Placed (className, "view", "LL", 0, 0, 300, 160, "TabStop=\"2\" " + attributes,
                   boxes + frame
                       + Placed ("Framework.Button", "inside", "L14", 250, 0, 40, 20,
                                 onlyInside ? "TabStop=\"1\" IsVisible=\"false\"" : "TabStop=\"1\"")
                       + extra);
}

// A button outside every view, for taking the focus away; first in the tab
// order, so it has the focus after loading.
inline std::string Elsewhere() { return Placed ("Framework.Button", "elsewhere", "L14", 0, 170, 60, 20, "TabStop=\"1\""); }

class RoutingPage : public PointerInput<RoutingPage>
{
public:
    // "top", a panel of width x height filling the window, holds children.
    explicit RoutingPage (const std::string& children, int width = 300, int height = 200,
                          const std::string& strings = "<S/>")
        : window (width, height)
    {
        char pattern[] = "/tmp/kz-routingviews-XXXXXX";
        if (::mkdtemp (pattern) == nullptr || ! KZ::Sim::InstallSimulatedBoard (pattern))
            ADD_FAILURE() << "no board tree";
        boardRoot = pattern;
        KZ::PX04::SetMuxSettleScale (0.0);
        EXPECT_TRUE (KZ::Sim::SelectAlsaScenario ("routing-phones"));

        services.factory = new KZ::LControlFactory ("KZTest");
        KZ::LControlFactory& factory = *services.factory;
        factory.RegisterClass ("Framework.Panel", &KZ::ControlCreator<KZ::LPanel>);
        factory.RegisterClass (KZ::LButton::kClassName, &KZ::ControlCreator<KZ::LButton>);
        factory.RegisterClass (KZ::LLabel::kClassName, &KZ::ControlCreator<KZ::LLabel>);
        factory.RegisterClass (KZ::LListBox::kClassName, &KZ::ControlCreator<KZ::LListBox>);
        factory.RegisterClass (KZ::LListBoxItem::kClassName, &KZ::ControlCreator<KZ::LListBoxItem>);
        factory.RegisterClass (KZ::LComboBox::kClassName, &KZ::ControlCreator<KZ::LComboBox>);
        factory.RegisterClass ("TestApp.QB17.AudioRoutingPanel", &KZ::ControlCreator<KZ::LPanel>);
        factory.RegisterClass (kMatrixClass, &KZ::ControlCreator<KZ::LRoutingMatrixPanel>);
        factory.RegisterClass (kOutputSelectClass, &KZ::ControlCreator<KZ::LOutputSelectPanel>);
        factory.RegisterClass (LRoutingResultLabel::kClassName, &KZ::ControlCreator<LRoutingResultLabel>);
        factory.RegisterClass (kSingleViewClass, &KZ::ControlCreator<KZ::LAudioRoutingTestView>);
        factory.RegisterClass (kMultiViewClass,
                               &KZ::ControlCreator<LWatchedView<KZ::LMultiDeviceAudioRoutingTestView>>);
        factory.RegisterClass (kGadgetViewClass,
                               &KZ::ControlCreator<LWatchedView<KZ::LQB17MultiDeviceAudioRoutingTestView>>);
        root = new KZ::LRootWindow (nullptr, &window);
        createOutput = CapturedStderrOf ([&] {
            LoadStrings (factory, strings, "<F/>", 9);
            loadResult = LoadSkin (factory, StandardSkinOf (Placed ("Framework.Panel", "top", "LL", 0, 0, width, height,
                                                                    "", children)));
            try
            {
                root->LoadControl ("top");
            }
            catch (const std::exception& e)
            {
                thrown = e.what();
            }
        });
    }

    ~RoutingPage()
    {
        CapturedStderrOf ([&] {
            root->SetRootControl (nullptr);
            root = nullptr;
        });
        KZ::Sim::SelectAlsaScenario ("default");
        KZ::PX04::SetMuxSettleScale (1.0);
        KZ::Sim::SimulatedBoard::Get().Uninstall();
        std::error_code ignored;
        std::filesystem::remove_all (boardRoot, ignored);
    }

    // The control at a path of names below "top" ("a/b").
    template <class T = KZ::LControl>
    KZ::RCPtr<T> Get (const std::string& path)
    {
        const KZ::RCPtr<KZ::LControl> control = ControlAtPath (root->GetRootControl(), path);
        return KZ::RCPtr<T> (dynamic_cast<T*> (control.Get()));
    }

    // Gives the focus to the control at path; what the engines logged meanwhile.
    std::string FocusOn (const std::string& path)
    {
        return CapturedStderrOf ([&] { Get (path)->SetFocus (true); });
    }

    std::string BoardFile (const std::string& path) const
    {
        return ReadTextFile (boardRoot + path);
    }
    void WriteBoardFile (const std::string& path, const std::string& content)
    {
        WriteTextFile (boardRoot + path, content);
    }

    FakeOSWindow window;
    KeyStateServices services;
    KZ::RCPtr<KZ::LRootWindow> root;
    std::string boardRoot;
    std::string createOutput;
    std::string thrown;
    KZ::KZRESULT loadResult = 0;
};

// Counts the notifications of one name a distributor sends.
class LNotificationCounter : public KZ::LNotificationClient
{
public:
    static KZ::RCPtr<LNotificationCounter> On (const KZ::RCPtr<KZ::LControl>& sender, const char* name)
    {
        KZ::RCPtr<LNotificationCounter> counter (new LNotificationCounter());
        counter->RegisterForNotification (KZ::RCPtr<KZ::LNotificationDistributor> (sender.Get()), name);
        return counter;
    }
    KZ::NotificationHandlerResultCode ReceiveNotification (const KZ::RCPtr<KZ::LNotificationDistributor>&,
                                                           const KZ::ConstRCPtr<KZ::LNotification>&) override
    {
        ++count;
        return 1;
    }
    int count = 0;
};

template <class T>
KZ::RCPtr<T> As (const KZ::RCPtr<KZ::LControl>& control)
{
    return KZ::RCPtr<T> (dynamic_cast<T*> (control.Get()));
}

inline int Occurrences (const std::string& text, const std::string& part)
{
    int n = 0;
    for (std::size_t at = text.find (part); at != std::string::npos; at = text.find (part, at + part.size()))
        ++n;
    return n;
}

} // namespace KZTest
