#include "RenderProduct.h"

#include "PluginProcessor.h"
#include "TunerProcessor.h"

namespace
{
class HarmonyProduct final : public RenderProduct
{
public:
    juce::AudioProcessor& processor() override { return harmony; }
    juce::String telemetryHeader() const override { return {}; }
    juce::String telemetryRow() const override { return {}; }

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
