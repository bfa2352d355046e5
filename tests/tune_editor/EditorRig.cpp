#include "EditorRig.h"

#include <cmath>

#include "TestSignals.h"

namespace editortest
{
std::vector<double> sungPhrase (double rate)
{
    struct Segment
    {
        double note;    // 0 = breath
        double seconds;
        double vibrato; // depth in semitones
    };
    // The notes a singer aims at are E4, G4 and D4 in C major; each lands a
    // little sharp or flat.
    const Segment segments[] {
        { 0.0, 0.20, 0.0 },  { 64.35, 0.55, 0.0 }, { 62.3, 0.35, 0.0 }, { 64.2, 0.45, 0.0 },
        { 0.0, 0.18, 0.0 },  { 66.7, 0.40, 0.0 },  { 67.25, 1.05, 0.45 }, { 0.0, 0.15, 0.0 },
        { 65.3, 0.35, 0.0 }, { 64.4, 0.50, 0.0 },
    };

    std::vector<double> f0;
    double note = 0.0; // the sung note, gliding toward each target
    const double glide = 1.0 / (0.035 * rate); // about 35 ms from note to note
    for (const auto& s : segments)
    {
        const auto n = (size_t) (s.seconds * rate);
        if (note <= 0.0)
            note = s.note;
        for (size_t i = 0; i < n; ++i)
        {
            if (s.note <= 0.0)
            {
                f0.push_back (0.0);
                note = 0.0;
                continue;
            }
            note += (s.note - note) * std::min (1.0, glide * 3.0);
            const double t = (double) i / rate;
            const double vib = s.vibrato * std::sin (2.0 * testsig::kPi * 5.5 * t) * std::min (1.0, t / 0.3);
            f0.push_back (tunetest::hzOf (note + vib));
        }
    }
    return f0;
}

void singInto (TunerProcessor& processor, int mode)
{
    tunetest::set (processor, "mode", (float) mode);
    tunetest::prepare (processor, kRate, kBlock);

    juce::MidiBuffer chord;
    if (mode == 0)
        for (int note : { 48, 60, 64, 67 })
            chord.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 90), 0);

    const auto voice = testsig::vowelAlong (sungPhrase (kRate), kRate, 0.5f);
    tunetest::render (processor, voice, kBlock, chord);
}
} // namespace editortest
