#pragma once

#include <algorithm>

#include <juce_audio_processors/juce_audio_processors.h>

/** Small pieces both processors need at the edges of their audio path. */
namespace ProcessorSupport
{
/** The sample rates both processors run at. Below 8 kHz no sung voice fits
    (the detector's and the engines' windows are sized in samples for voices
    down to 55 Hz, and the reverb's shortest delay lines would have no length);
    above 768 kHz no interface runs, and the sizes derived from the rate would
    overflow. Prepared at any other rate, or at one that is no number, a
    processor prepares nothing below it, reports no latency and plays silence
    until it is prepared at a rate in this range. */
constexpr double kLowestRate = 8000.0;
constexpr double kHighestRate = 768000.0;

/** Whether rate lies in kLowestRate .. kHighestRate (false for NaN). */
constexpr bool isSupportedRate (double rate) noexcept
{
    return rate >= kLowestRate && rate <= kHighestRate;
}

/** The longest chunk either processor hands its chunk step, whatever block
    size the host announces. Every buffer the block and chunk steps use is
    sized by the chunk (about 290 bytes a sample for the harmony processor),
    so the memory a preparation takes stays bounded: a host announcing four
    million samples would otherwise cost over a gigabyte. 4096 samples
    (85 ms at 48 kHz) is longer than the buffers anyone plays live with, so
    live blocks run whole; longer ones (offline bounces, hosts that announce
    more than they send) are cut into chunks, as the audio path is built for:
    control values advance per chunk by its duration, and the engines' and
    the dry lead's delays do not depend on it. */
constexpr int kMaxChunk = 4096;

/** The chunk length for a host's announced maximum block: the announcement
    when it is 1 to kMaxChunk, else kMaxChunk (also for 0 or a negative
    announcement: blocks up to kMaxChunk then run whole). */
constexpr int chunkLengthFor (int announcedBlock) noexcept
{
    return announcedBlock >= 1 && announcedBlock <= kMaxChunk ? announcedBlock : kMaxChunk;
}

/** Bytes of MIDI events the piece buffer of forEachChunk is given in
    preparation: room for about 1,800 three-byte events in one piece, three
    times what a MIDI cable carries in the longest piece at the lowest rate
    (4096 samples at 8 kHz), so that splitting a block does not allocate for
    any ordinary MIDI stream. */
constexpr int kChunkMidiBytes = 16384;

/** Replaces every infinite or not-a-number sample by 0, so that no analyser
    or engine ever sees one (a single NaN would otherwise ring through an
    engine's history for thousands of samples). Audio thread. */
void zeroNonFinite (float* samples, int numSamples) noexcept;

/** The sung lead as one channel: the average of the first two of `channels`
    input channels of `buffer` (further ones ignored), the one channel as it
    is, or silence without any; non-finite samples become 0. Writes n samples
    to mono. Audio thread. */
void monoLead (const juce::AudioBuffer<float>& buffer, int channels, float* mono, int n) noexcept;

/** Runs processChunk (AudioBuffer<float>& piece, MidiBuffer& events) over
    the block: once on the whole block when it is at most maxChunk samples,
    else on views of at most maxChunk samples on the block's own memory (so
    each piece's output lands in place), each with the block's events that
    fall inside it, moved to the piece's start. chunkMidi carries those
    events; reserve kChunkMidiBytes for it in preparation. Audio thread. */
template <typename ProcessChunk>
void forEachChunk (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int maxChunk,
                   juce::MidiBuffer& chunkMidi, ProcessChunk&& processChunk)
{
    const int n = buffer.getNumSamples();
    if (n <= maxChunk)
    {
        processChunk (buffer, midi);
        return;
    }
    for (int start = 0; start < n; start += maxChunk)
    {
        const int m = std::min (n - start, maxChunk);
        // A view of every channel of the block (up to 32 need no allocation).
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, m);
        chunkMidi.clear();
        for (auto it = midi.findNextSamplePosition (start); it != midi.cend(); ++it)
        {
            const auto event = *it;
            if (event.samplePosition >= start + m)
                break;
            chunkMidi.addEvent (event.data, event.numBytes, event.samplePosition - start);
        }
        processChunk (piece, chunkMidi);
    }
}

/** Returns a momentary on/off parameter to off with host notification, inside
    one change gesture, so that hosts and editors see the switch spring back.
    Nothing when the tree has no such parameter. Message thread. */
void returnSwitchToOff (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterId);
} // namespace ProcessorSupport
