// A renderer that measures every character 10 pixels wide and every line 20
// high, installed as the application's measurement renderer through a root
// window, so layout results do not depend on a font file.
#pragma once

#include "Application/FrameworkApp.h"
#include "ControlBase/RootWindow.h"
#include "RecordingRenderer.h"

namespace KZTest
{

class FakeMeasurer : public RecordingRenderer
{
public:
    int metricCalls = 0;
    int measureCalls = 0;
    float charWidth = 10.0f;
    float xOffset = 0.0f;

    KZ::KZRESULT GetFontMetrics (const KZ::ConstRCPtr<KZ::LFont>&, std::int32_t* height, std::int32_t* ascent,
                                 std::int32_t* descent) override
    {
        ++metricCalls;
        *height = 20;
        *ascent = -15;
        *descent = 5;
        return KZ::KZ_OK;
    }
    KZ::RectT<float> MeasureText (const KZ::StringT& text, const KZ::ConstRCPtr<KZ::LFont>&) override
    {
        ++measureCalls;
        return KZ::RectT<float> (xOffset, -15.0f, charWidth * static_cast<float> (text.GetLength()) - xOffset, 20.0f);
    }
};

// Registers a root window with the measurer for the life of the scope.
struct ScopedMeasurer
{
    KZ::RCPtr<FakeMeasurer> measurer { new FakeMeasurer };
    KZ::RCPtr<KZ::LRootWindow> root { new KZ::LRootWindow (KZ::RCPtr<KZ::LRenderer> (measurer), nullptr) };

    ScopedMeasurer() { KZ::FrameworkApp::AddRootWindow (root); }
    ~ScopedMeasurer() { KZ::FrameworkApp::RemoveRootWindow (root.Get()); }
};

} // namespace KZTest
