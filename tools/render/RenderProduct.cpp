/*
 * Adapts two processors to the render tool: the factory picks one by product name, and each
 * subclass owns its processor, hands it out for processing and, after each block, formats what its
 * editor would read as a comma-led CSV fragment. Column tables, one shared and one per product,
 * feed both the CSV header and the --help text. Each product table's order must therefore match
 * the order its row writer adds fields.
 */
#include "RenderProduct.h"

#include "EditorText.h"
#include "HarmonyTargets.h"
#include "PluginProcessor.h"
#include "TunerProcessor.h"

namespace
{
// The read-outs are written as the editors show them, so that a row reads
// like the window did at that moment.

// A fractional MIDI note as the nearest note's name ("G4"); "-" for none.
juce::String noteName (float note)
{
    // Any negative note means none; otherwise the fraction is rounded with
    // HarmonyTargets::roundHalfAway before naming.
    return note < 0.0f ? "-" : EditorText::noteName (HarmonyTargets::roundHalfAway (note));
}

// A 12-bit pitch-class mask as note names ("C E G"); "-" when empty.
juce::String maskNotes (int mask)
{
    juce::StringArray notes;
    // Bit pc stands for pitch class pc, so mask 145 (bits 0, 4 and 7) yields three names in rising
    // pitch-class order.
    for (int pc = 0; pc < 12; ++pc)
        if ((mask >> pc) & 1)
            notes.add (EditorText::pitchClassName (pc));
    return notes.isEmpty() ? "-" : notes.joinIntoString (" ");
}

// The render loop fills these shared columns itself, not telemetryRow; telemetryHeader lists them
// before any product's own.
const std::vector<RenderProduct::Columns> kCommonColumns {
    { "block,time_s", "the block's number, and where it starts in seconds" },
    { "input_rms,output_rms", "the block's input level, and its loudest output channel's" },
    { "latency_samples", "the latency the processor reports" },
};

// The comma-separated names here total 17, matching the 17 fields HarmonyProduct::telemetryRow
// adds, in the same order.
const std::vector<RenderProduct::Columns> kHarmonyColumns {
    { "pitch_hz,confidence,sung_note", "the detected pitch (0: none), its confidence (0 to 1) and its note" },
    { "key,key_known", "the key tracker's key (\"A minor\"), and 1 once a key is known" },
    { "chord,allowed", "the chord's notes, and the notes the mode allows (\"C E G\"; \"-\": none)" },
    { "v1_note,v1_ratio,v2_note,v2_ratio,v3_note,v3_ratio,v4_note,v4_ratio",
      "each harmony voice's target note, and the pitch ratio it was given" },
    { "lead_ratio", "the pitch ratio the corrected lead was given" },
    { "engine", "the engine in use: Live, Studio or Signalsmith" },
};

// Nine names, matching TuneProduct::telemetryRow's nine fields; key and has_key come last here,
// and last in the row too.
const std::vector<RenderProduct::Columns> kTuneColumns {
    { "pitch_hz,confidence", "the detected pitch (0: none), and its confidence (0 to 1)" },
    { "scale_valid,target_notes", "1 when there is a target scale, and its notes (\"C D E F G A B\"; \"-\": none)" },
    { "correcting,correction_cents", "1 when the block was corrected, and by how many cents" },
    { "engine", "the engine in use: Live, Studio or Signalsmith" },
    { "key,has_key", "the key tracker's key (\"A minor\"), and 1 once a key is known" },
};

class HarmonyProduct final : public RenderProduct
{
public:
    juce::AudioProcessor& processor() override { return harmony; }
    const std::vector<Columns>& telemetryColumns() const override { return kHarmonyColumns; }

    // What the editor reads, as it stands after the block's last chunk, and
    // the ratio each voice was given: why a note came out as it did.
    juce::String telemetryRow() const override
    {
        // Each atomic is loaded on its own with no ordering between them, so fields are individual
        // reads, not one locked snapshot.
        constexpr auto relaxed = std::memory_order_relaxed;
        const auto& key = harmony.getKeyTracker();
        juce::StringArray f;
        f.add (juce::String (harmony.pitchHz.load (relaxed), 2));
        f.add (juce::String (harmony.pitchConfidence.load (relaxed), 3));
        // Slot 0 of scopeNotes is the sung note; slots 1 to 4 belong to the four voices, hence the
        // v + 1 below.
        f.add (noteName (harmony.scopeNotes[0].load (relaxed)));
        f.add (EditorText::keyName (key.packedKey.load (relaxed)));
        f.add (key.hasKey.load (relaxed) ? "1" : "0");
        f.add (maskNotes (harmony.chordMask.load (relaxed)));
        f.add (maskNotes (harmony.targetMask.load (relaxed)));
        for (int v = 0; v < 4; ++v)
        {
            f.add (noteName (harmony.scopeNotes[(size_t) v + 1].load (relaxed)));
            f.add (juce::String (harmony.getAppliedRatio (v), 5));
        }
        // Ratio index 4, past the four voices, fills the lead_ratio column.
        f.add (juce::String (harmony.getAppliedRatio (4), 5));
        f.add (EditorText::engineDisplayName (harmony.getEngineChoice().activeEngineSlot.load (relaxed)));
        // The leading comma lets the row follow the shared columns' values directly.
        return "," + f.joinIntoString (",");
    }

private:
    HarmonyEngineProcessor harmony;
};

class TuneProduct final : public RenderProduct
{
public:
    juce::AudioProcessor& processor() override { return tuner; }
    const std::vector<Columns>& telemetryColumns() const override { return kTuneColumns; }

    // What the editor reads, as it stands after the block's last chunk.
    juce::String telemetryRow() const override
    {
        constexpr auto relaxed = std::memory_order_relaxed;
        // The tuner's key columns are read from its chordAnalyzer.
        const auto& key = tuner.chordAnalyzer;
        juce::StringArray f;
        f.add (juce::String (tuner.pitchHz.load (relaxed), 3));
        f.add (juce::String (tuner.pitchConfidence.load (relaxed), 3));
        f.add (tuner.scaleValid.load (relaxed) ? "1" : "0");
        f.add (maskNotes (tuner.targetMask.load (relaxed)));
        f.add (tuner.correcting.load (relaxed) ? "1" : "0");
        f.add (juce::String (tuner.correctionCents.load (relaxed), 3));
        f.add (EditorText::engineDisplayName (tuner.engine.activeEngineSlot.load (relaxed)));
        f.add (EditorText::keyName (key.packedKey.load (relaxed)));
        f.add (key.hasKey.load (relaxed) ? "1" : "0");
        return "," + f.joinIntoString (",");
    }

private:
    TunerProcessor tuner;
};

juce::String describe (const std::vector<RenderProduct::Columns>& columns)
{
    juce::String text;
    for (const auto& c : columns)
    {
        // Names are measured after a space is added behind each comma, since that is how they
        // print.
        const auto names = juce::String (c.names).replace (",", ", ");
        // Meanings start at column 32: "pitch_hz, confidence" is 20 characters, so 10 spaces
        // follow; names of 30 or more characters push the meaning onto its own line, indented 32.
        text << "  " << names << (names.length() < 30 ? juce::String::repeatedString (" ", 30 - names.length())
                                                      : "\n" + juce::String::repeatedString (" ", 32))
             << c.meaning << "\n";
    }
    return text;
}
} // namespace

juce::String RenderProduct::telemetryHeader() const
{
    juce::StringArray names;
    // Looping over pointers to both tables keeps the shared names ahead of the product's, the
    // order every row is written in.
    for (const auto* columns : { &kCommonColumns, &telemetryColumns() })
        for (const auto& c : *columns)
            names.add (c.names);
    return names.joinIntoString (",");
}

std::unique_ptr<RenderProduct> makeRenderProduct (const juce::String& name)
{
    if (name == "harmony")
        return std::make_unique<HarmonyProduct>();
    if (name == "tune")
        return std::make_unique<TuneProduct>();
    // The comparison is case-sensitive, so "Harmony" also yields null; callers must check before
    // use.
    return nullptr;
}

juce::String describeTelemetry()
{
    return "telemetry columns (--telemetry FILE: one CSV line per block, as things stand\n"
           "after it), first those of every product:\n"
           + describe (kCommonColumns) + "then those of --product harmony:\n" + describe (kHarmonyColumns)
           + "or those of --product tune:\n" + describe (kTuneColumns);
}
