#pragma once

#include "Controls/Panel.h"
#include "PX04Common/VersionFactsReader.h"
#include "TestAppCommon/UIUtils.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace KZ
{

class LTestStatusMultiLookLabel;

//==============================================================================
// A page that reads the version facts for the panels inside it: such a panel
// shows what the page hands it (LVersionInfoPanel::ShowFacts) and runs no
// reader of its own, so the page reads each fact once however many of its
// parts show it.
class IVersionFactsFeed
{
public:
    virtual ~IVersionFactsFeed() = default;
};

//==============================================================================
// The version facts of the board, the firmware and the application in
// test-status labels, for any page's skin: a fact shows in the child named
// after its binding, with the Untested look when it was read and the Failed
// look when not (a command that failed or passed its deadline, a board that
// did not answer). A pass asks the board over MIDI (up to a second when it
// does not answer) and runs shell commands, so it runs on a board job
// worker, once each time the panel is shown, and never starts within a
// second of the end of the previous one: the message thread only starts
// passes and shows each fact as it is read. From a showing until its fact is
// read, a label says it is being read ("VALUE_READING" of the panel's
// strings in the label's format, the Testing look), never an earlier
// reading. Inside a page that reads the facts (IVersionFactsFeed) the panel
// shows that page's facts instead.
class LVersionInfoPanel : public LPanel
{
public:
    static constexpr std::uint32_t kRefreshIntervalMs = 1000;

    LVersionInfoPanel (const RCPtr<LControl>& parent, const StringT& name);
    ~LVersionInfoPanel() override;

    KZRESULT Initialize() override;
    void ProcessIdle() override;
    void OnConditionsChanged (const RCPtr<LConditionsParam>& param) override;

    // Asks for one pass on the reader; its facts show at the first idle tick
    // after it ends (a fed panel waits for its page's).
    void UpdateLabels();
    void ShowBindingValue (LTestStatusMultiLookLabel& label, const StringT& value, bool read);
    // Shows the facts of a pass.
    void ShowFacts (const std::vector<PX04::VersionFact>& facts);
    // Every fact's label says it is being read.
    void ShowReading();

    bool IsIdleRegistered() const { return mIdle.IsSet(); }
    // A pass is under way on the reader's worker.
    bool IsReading() const;
    // Inside a page that hands it its facts.
    bool IsFed() const { return mFed; }

private:

    std::unique_ptr<PX04::VersionFactsReader> mReader;
    // A pass this panel started has not ended yet.
    bool mPassUnderWay = false;
    // When the last pass was seen to end.
    std::uint32_t mLastEnd = 0;
    bool mEnded = false;
    // This showing still wants its pass.
    bool mWanted = false;
    IdleRegistration mIdle;
    bool mFed = false;
};

} // namespace KZ
