#pragma once

#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

/** The render tool's --set values, checked against the processor's own
    parameters, and the --help list of those parameters: both read the
    parameters themselves (IDs, names, ranges, choices, value texts), so
    they cannot drift from what the processor offers. */
namespace RenderSettings
{
/** One --set ID=VALUE, as given. */
struct Setting
{
    juce::String id, value;
};

/** Sets each parameter, in the order given, to its plain value (a choice's
    index or name, dB for a gain) through the parameter, as a host would.
    Returns an empty string, or, for the first setting that is not one, a
    one-line reason naming the parameter and what it takes: an unknown ID,
    or a value that is not a number (or a choice's name) within the
    parameter's range. Nothing is set then. */
juce::String apply (juce::AudioProcessor& processor, const std::vector<Setting>& settings);

/** One line per parameter, in the order the processor lists them: ID, name,
    the plain range with the texts the editor shows at its ends (or the
    choices with their indexes), and the default. */
juce::String describe (juce::AudioProcessor& processor);
} // namespace RenderSettings
