#include "WavOutput.h"

#include <memory>

#include <juce_audio_formats/juce_audio_formats.h>

namespace WavOutput
{
namespace
{
/** JUCE's writer deletes the stream it is given, and seeks back to write the
    header's lengths when it goes; the file must outlive it, to be checked
    and closed after. */
class Borrowed final : public juce::OutputStream
{
public:
    explicit Borrowed (OutputFile& f) : file (f) {}
    bool write (const void* data, size_t numBytes) override { return file.write (data, numBytes); }
    void flush() override {}
    juce::int64 getPosition() override { return file.getPosition(); }
    bool setPosition (juce::int64 position) override { return file.setPosition (position); }

private:
    OutputFile& file;
};
} // namespace

bool write (OutputFile& file, const juce::AudioBuffer<float>& buffer, double rate, int bits)
{
    auto stream = std::make_unique<Borrowed> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        juce::WavAudioFormat().createWriterFor (stream.get(), rate, (unsigned) buffer.getNumChannels(), bits, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    for (int start = 0; start < buffer.getNumSamples(); start += kPieceFrames)
        if (! writer->writeFromAudioSampleBuffer (buffer, start, juce::jmin (kPieceFrames, buffer.getNumSamples() - start)))
            return false;
    writer.reset(); // writes the header's lengths
    return ! file.hasFailed();
}

Clipping clipping (const juce::AudioBuffer<float>& buffer)
{
    Clipping c;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (const float* s = buffer.getReadPointer (ch), *end = s + buffer.getNumSamples(); s < end; ++s)
        {
            const float magnitude = std::abs (*s);
            c.samples += magnitude > 1.0f ? 1 : 0;
            c.peak = juce::jmax (c.peak, magnitude);
        }
    return c;
}
} // namespace WavOutput
