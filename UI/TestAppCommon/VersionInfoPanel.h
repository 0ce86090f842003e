#pragma once

#include "Controls/Panel.h"
#include "PX04Common/VersionFactsReader.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace KZ
{

class LTestStatusMultiLookLabel;

//==============================================================================
// The version facts of the board, the firmware and the application in
// test-status labels, for any page's skin: a fact shows in the child named
// after its binding, with the Untested look when it was read and the Failed
// look when not. A pass asks the board over MIDI (up to a second when it does
// not answer) and runs shell commands, so it runs on a reader thread, once
// each time the panel is shown, and never starts within a second of the end
// of the previous one: the message thread only starts passes and shows what
// they read.
class LVersionInfoPanel : public LPanel
{
public:
    static constexpr std::uint32_t kRefreshIntervalMs = 1000;

    LVersionInfoPanel (const RCPtr<LControl>& parent, const StringT& name);
    ~LVersionInfoPanel() override;

    KZRESULT Initialize() override;
    void ProcessIdle() override;
    void OnConditionsChanged (const RCPtr<LConditionsParam>& param) override;

    // One pass on the calling thread.
    void UpdateLabels();
    void ShowBindingValue (LTestStatusMultiLookLabel& label, const StringT& value, bool read);

    bool IsIdleRegistered() const { return mIdleRegistered; }
    // A pass is asked for or under way on the reader thread.
    bool IsReading() const;

private:
    void SetIdleRegistered (bool registered);
    void Show (const std::vector<PX04::VersionFact>& facts);

    std::unique_ptr<PX04::VersionFactsReader> mReader;
    // When the last pass's facts were taken (its end, seen from here).
    std::uint32_t mLastEnd = 0;
    bool mEnded = false;
    // This showing still wants its pass.
    bool mWanted = false;
    bool mIdleRegistered = false;
};

} // namespace KZ
