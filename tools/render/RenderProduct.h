#pragma once

#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>

/** One product's processor as the render tool runs it, and the product's own
    columns of the per-block telemetry. Everything else in the tool is the
    same for both products. */
class RenderProduct
{
public:
    virtual ~RenderProduct() = default;

    virtual juce::AudioProcessor& processor() = 0;

    /** The product's telemetry columns, each preceded by a comma. */
    virtual juce::String telemetryHeader() const = 0;

    /** This block's values for those columns, read after the block. */
    virtual juce::String telemetryRow() const = 0;
};

/** "harmony" (the plug-in "Sonvero") or "tune" ("Sonvero Tune"); null for
    any other name. */
std::unique_ptr<RenderProduct> makeRenderProduct (const juce::String& name);
