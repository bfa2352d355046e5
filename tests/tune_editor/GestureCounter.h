/*
 * Records what a host would see of a processor's parameter activity: it adds itself as a listener
 * on construction and removes itself on destruction, so it must not outlive the processor it was
 * given. Each value change, gesture begin and gesture end is appended by parameter index to its
 * own list in arrival order, and audioProcessorChanged is ignored. clear() empties all three lists
 * between steps of a test.
 */
#pragma once

// What a host sees of an editor's parameter changes: each change and each
// change gesture, by parameter index.
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

class GestureCounter : public juce::AudioProcessorListener
{
public:
    explicit GestureCounter (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~GestureCounter() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { changes.push_back (index); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { begins.push_back (index); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { ends.push_back (index); }

    void clear()
    {
        changes.clear();
        begins.clear();
        ends.clear();
    }

    std::vector<int> changes, begins, ends;

private:
    juce::AudioProcessor& processor;
};
