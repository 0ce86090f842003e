// JUCE's shared objects (typeface caches and the like) go at the end of the
// test program, before the static holders that would report them as leaked.
#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

namespace
{
class JuceShutdown : public testing::Environment
{
public:
    void TearDown() override { juce::DeletedAtShutdown::deleteAll(); }
};

const testing::Environment* const gJuceShutdown = testing::AddGlobalTestEnvironment (new JuceShutdown);
} // namespace
