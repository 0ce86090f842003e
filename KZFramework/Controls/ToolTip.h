#pragma once

#include "ControlBase/Control.h"

#include <cstdint>

namespace KZ
{

// The small control that shows a control's tool-tip text near the pointer,
// made from the skin's "toolTip" descriptor as a child of that control. It
// appears after 500 ms, at once when another tool tip was hidden at most
// 49 ms before, stays up to 5000 ms, keeps inside the window (never wider
// than the window minus 8) and has its parent remove it when hidden: every
// tool tip is used once. Times are unsigned 32-bit differences of the
// application's millisecond clock, so they hold across its wrap. Skin class
// "Framework.ToolTip". Message thread only.
class LToolTip : public LControl, public IToolTip
{
public:
    static constexpr const char* kClassName = "Framework.ToolTip";
    static constexpr std::uint32_t kShowDelay = 500;
    static constexpr std::uint32_t kQuickReshow = 49;
    static constexpr std::uint32_t kShowTime = 5000;
    // Below the pointer by this much.
    static constexpr std::int32_t kPointerGap = 20;
    // The window's width minus this is the widest a tool tip gets.
    static constexpr double kWindowMargin = 8.0;

    enum State : int
    {
        kInactive = 0,
        kWaiting = 1,
        kShown = 2
    };

    LToolTip (const RCPtr<LControl>& parent, const StringT& name);
    ~LToolTip() override;

    KZRESULT Start() override;
    KZRESULT Hide() override;
    // Puts the top-left corner under the pointer, inside the window.
    void PlaceAtPointer();

    int GetState() const { return mState; }
    // The clock reading when the last showing tool tip was hidden.
    static std::int32_t GetLastHideTime() { return sLastHideTime; }
    static void SetLastHideTime (std::int32_t milliseconds) { sLastHideTime = milliseconds; }

    bool IsTransparentAt (const PointT<double>&) override { return false; }
    void ProcessIdle() override;
    KZRESULT ApplyCreateParams() override;
    KZRESULT PostInitialize() override;

private:
    void Show (std::int32_t now);

    int mState = kInactive;
    std::int32_t mStateTime = 0;
    static std::int32_t sLastHideTime;
};

} // namespace KZ
