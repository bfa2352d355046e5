#pragma once

#include <memory>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

/** One product's processor as the render tool runs it, and the product's own
    columns of the per-block telemetry. Everything else in the tool is the
    same for both products. */
class RenderProduct
{
public:
    /** Telemetry columns that share one meaning: "pitch_hz,confidence". */
    struct Columns
    {
        const char* names;
        const char* meaning;
    };

    virtual ~RenderProduct() = default;

    virtual juce::AudioProcessor& processor() = 0;

    /** The product's telemetry columns, in the order of its rows. */
    virtual const std::vector<Columns>& telemetryColumns() const = 0;

    /** This block's values for those columns, each preceded by a comma, read
        after the block. */
    virtual juce::String telemetryRow() const = 0;

    /** The telemetry's first line: the names of the columns every product
        writes first (block, time_s, input_rms, output_rms, latency_samples),
        then those of the product's own. */
    juce::String telemetryHeader() const;
};

/** "harmony" (the plug-in "Sonvero") or "tune" ("Sonvero Tune"); null for
    any other name. */
std::unique_ptr<RenderProduct> makeRenderProduct (const juce::String& name);

/** For --help: the telemetry's columns, those every product writes first and
    then each product's own, one line per group with what it means. */
juce::String describeTelemetry();
