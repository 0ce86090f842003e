/*
 * Wraps the device types made by the previously installed list function in a filter that hides the
 * devices of unplugged cards. The plug state is read from the card's counter on each call, so
 * names and indices can change without a rescan.
 */
#include "Alsa/SimCardList.h"

#include "Alsa/SimAlsa.h"
#include "MidiAndAudio/Audio/JuceAudioDeviceSeam.h"

#include <algorithm>
#include <memory>

namespace KZ
{
namespace Sim
{

namespace
{

// The cards that come and go, by the start of the names their hints give
// (Simulation/Alsa/CMakeLists.txt).
struct Hint
{
    const char* card;
    const char* name;
};
// The comma ends the card's name, so "UAC2_Gadget2, ..." does not match.
constexpr Hint kHints[] = { { "UAC2Gadget", "UAC2_Gadget," } };

bool Unplugged (const juce::String& name)
{
    // AlsaCounter gives -1 when it cannot reach the plugin; such a card counts as plugged.
    for (const Hint& hint : kHints)
        if (name.startsWith (hint.name) && AlsaCounter (hint.card, "unplugged") > 0)
            return true;
    return false;
}

// A device type as its inner one, less the devices of unplugged cards.
class PluggedCards : public juce::AudioIODeviceType
{
public:
    explicit PluggedCards (juce::AudioIODeviceType* inner) : AudioIODeviceType (inner->getTypeName()), mInner (inner) {}

    void scanForDevices() override { mInner->scanForDevices(); }

    juce::StringArray getDeviceNames (bool wantInputNames) const override
    {
        juce::StringArray names = mInner->getDeviceNames (wantInputNames);
        // Backwards, so a removal does not shift entries still to be checked.
        for (int i = names.size(); --i >= 0;)
            if (Unplugged (names[i]))
                names.remove (i);
        return names;
    }

    int getDefaultDeviceIndex (bool forInput) const override
    {
        const juce::StringArray all = mInner->getDeviceNames (forInput);
        // Translated by name: with A, gadget, B and default 2, hiding the gadget gives 1. A hidden
        // default gives -1, raised to 0.
        return std::max (0, getDeviceNames (forInput).indexOf (all[mInner->getDefaultDeviceIndex (forInput)]));
    }

    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override
    {
        const int index = mInner->getIndexOfDevice (device, asInput);
        return index < 0 ? -1 : getDeviceNames (asInput).indexOf (mInner->getDeviceNames (asInput)[index]);
    }

    bool hasSeparateInputsAndOutputs() const override { return mInner->hasSeparateInputsAndOutputs(); }

    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName,
                                       const juce::String& inputDeviceName) override
    {
        return mInner->createDevice (Unplugged (outputDeviceName) ? juce::String() : outputDeviceName,
                                     Unplugged (inputDeviceName) ? juce::String() : inputDeviceName);
    }

private:
    const std::unique_ptr<juce::AudioIODeviceType> mInner;
};

JuceDeviceTypeListFunction gJuceTypes = nullptr;

void PluggedTypes (juce::AudioDeviceManager& manager, juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    juce::OwnedArray<juce::AudioIODeviceType> made;
    gJuceTypes (manager, made);
    // Ownership passes from the array to the wrapper; taking the front entry keeps the order.
    while (! made.isEmpty())
        types.add (new PluggedCards (made.removeAndReturn (0)));
}

} // namespace

void ListOnlyPluggedCards()
{
    // Installing twice would make PluggedTypes its own inner function and recurse without end.
    if (gJuceTypes == nullptr)
        gJuceTypes = SetJuceDeviceTypeListFunction (&PluggedTypes);
}

} // namespace Sim
} // namespace KZ
