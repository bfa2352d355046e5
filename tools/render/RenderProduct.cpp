#include "RenderProduct.h"

#include "HarmonyTargets.h"
#include "PluginProcessor.h"
#include "TunerProcessor.h"

namespace
{
const char* const kNoteNames[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

// A fractional MIDI note as the nearest note's name ("G4"); "-" for none.
juce::String noteName (float note)
{
    if (note < 0.0f)
        return "-";
    const int n = HarmonyTargets::roundHalfAway (note);
    return juce::String (kNoteNames[n % 12]) + juce::String (n / 12 - 1);
}

// A 12-bit pitch-class mask as note names ("C E G"); "-" when empty.
juce::String maskNotes (int mask)
{
    juce::StringArray notes;
    for (int pc = 0; pc < 12; ++pc)
        if ((mask >> pc) & 1)
            notes.add (kNoteNames[pc]);
    return notes.isEmpty() ? "-" : notes.joinIntoString (" ");
}

class HarmonyProduct final : public RenderProduct
{
public:
    juce::AudioProcessor& processor() override { return harmony; }

    juce::String telemetryHeader() const override
    {
        return ",pitch_hz,confidence,sung_note,key,key_known,chord,allowed,"
               "v1_note,v1_ratio,v2_note,v2_ratio,v3_note,v3_ratio,v4_note,v4_ratio,lead_ratio,engine";
    }

    // What the editor reads, as it stands after the block's last chunk, and
    // the ratio each voice was given: why a note came out as it did.
    juce::String telemetryRow() const override
    {
        constexpr auto relaxed = std::memory_order_relaxed;
        const auto& key = harmony.getKeyTracker();
        const int packed = key.packedKey.load (relaxed);
        const int slot = harmony.getEngineChoice().activeEngineSlot.load (relaxed);
        juce::StringArray f;
        f.add (juce::String (harmony.pitchHz.load (relaxed), 2));
        f.add (juce::String (harmony.pitchConfidence.load (relaxed), 3));
        f.add (noteName (harmony.scopeNotes[0].load (relaxed)));
        f.add (juce::String (kNoteNames[(packed & 0xFF) % 12]) + ((packed & 0x100) ? " major" : " minor"));
        f.add (key.hasKey.load (relaxed) ? "1" : "0");
        f.add (maskNotes (harmony.chordMask.load (relaxed)));
        f.add (maskNotes (harmony.targetMask.load (relaxed)));
        for (int v = 0; v < 4; ++v)
        {
            f.add (noteName (harmony.scopeNotes[(size_t) v + 1].load (relaxed)));
            f.add (juce::String (harmony.getAppliedRatio (v), 5));
        }
        f.add (juce::String (harmony.getAppliedRatio (4), 5));
        f.add (slot == 1 ? "Signalsmith" : slot == 2 ? "Live" : slot == 3 ? "Studio" : "-");
        return "," + f.joinIntoString (",");
    }

private:
    HarmonyEngineProcessor harmony;
};

class TuneProduct final : public RenderProduct
{
public:
    juce::AudioProcessor& processor() override { return tuner; }

    juce::String telemetryHeader() const override
    {
        return ",pitch_hz,confidence,scale_valid,target_mask,correcting,correction_cents,engine_slot,key,has_key";
    }

    // What the editor reads, as it stands after the block's last chunk.
    juce::String telemetryRow() const override
    {
        const auto& key = tuner.chordAnalyzer;
        return "," + juce::String (tuner.pitchHz.load(), 3) + "," + juce::String (tuner.pitchConfidence.load(), 3) + ","
               + juce::String ((int) tuner.scaleValid.load()) + "," + juce::String (tuner.targetMask.load()) + ","
               + juce::String ((int) tuner.correcting.load()) + "," + juce::String (tuner.correctionCents.load(), 3) + ","
               + juce::String (tuner.engine.activeEngineSlot.load()) + "," + juce::String (key.packedKey.load()) + ","
               + juce::String ((int) key.hasKey.load());
    }

private:
    TunerProcessor tuner;
};
} // namespace

std::unique_ptr<RenderProduct> makeRenderProduct (const juce::String& name)
{
    if (name == "harmony")
        return std::make_unique<HarmonyProduct>();
    if (name == "tune")
        return std::make_unique<TuneProduct>();
    return nullptr;
}
