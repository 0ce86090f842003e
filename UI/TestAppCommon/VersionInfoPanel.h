#pragma once

#include "Controls/Panel.h"

#include <cstdint>

namespace KZ
{

class LTestStatusMultiLookLabel;

//==============================================================================
// The version facts of the board, the firmware and the application in
// test-status labels, for any page's skin: a fact shows in the child named
// after its binding, with the Untested look when it was read and the Failed
// look when not. A pass runs shell commands and a MIDI inquiry of up to a
// second on the message thread, so the panel reads only while it is shown:
// at the first idle tick after it appears and then whenever more than
// 1000 ms have passed. Message thread only.
class LVersionInfoPanel : public LPanel
{
public:
    static constexpr std::uint32_t kRefreshIntervalMs = 1000;

    LVersionInfoPanel (const RCPtr<LControl>& parent, const StringT& name);
    ~LVersionInfoPanel() override;

    KZRESULT Initialize() override;
    void ProcessIdle() override;
    void OnConditionsChanged (const RCPtr<LConditionsParam>& param) override;

    void UpdateLabels();
    void ShowBindingValue (LTestStatusMultiLookLabel& label, const StringT& value, bool read);

    bool IsIdleRegistered() const { return mIdleRegistered; }

private:
    void SetIdleRegistered (bool registered);

    std::uint32_t mLastRefresh = 0;
    bool mRefreshed = false;
    bool mIdleRegistered = false;
};

} // namespace KZ
