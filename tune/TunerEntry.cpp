// The application's entry function, which JUCE's standalone wrapper calls at
// start and on "Reset to default state". It lives with the application rather
// than in sv_tune, so that a program linking both products' processors (the
// render tool) has no two of them.
#include "TunerProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TunerProcessor();
}
