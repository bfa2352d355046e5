#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The saved-state block both products hand their hosts (and the standalone
    application its settings file): JUCE's binary XML wrapper around the
    parameter tree's XML. Magic 0x21324356, a little-endian length of the XML
    text, the text on one line, a zero byte.

    Everything read here comes from outside (host sessions, settings files,
    preset files): it goes through UntrustedXml, and a block or document that
    is not ours changes nothing.

    Threads: whichever thread the host or wrapper calls the state functions
    on; never the audio thread (these allocate). */
namespace SavedState
{
/** A processor whose state restore says whether it took the block.
    juce::AudioProcessor::setStateInformation returns nothing, yet an LV2 host
    must be told when a session's state was refused (it would otherwise
    believe the session loaded); the build's LV2 wrapper asks through this.
    Other wrappers call setStateInformation, which does the same load. */
class Restorable
{
public:
    virtual ~Restorable() = default;

    /** Loads a block as setStateInformation does: true when it was taken,
        false when it was refused, and then nothing changed. */
    virtual bool restoreState (const void* data, int sizeInBytes) = 0;
};

/** Writes the block of the tree's current state into dest (replacing it). */
void write (juce::AudioProcessorValueTreeState& tree, juce::MemoryBlock& dest);

/** Loads a block: at least 9 bytes, the magic, a stated length above 0 (cut
    to the bytes present), XML that UntrustedXml accepts, and a root that
    equals the tree's state type ignoring case. Returns whether it loaded. */
bool read (const void* data, int sizeInBytes, juce::AudioProcessorValueTreeState& tree);

/** Replaces the tree's state with a parsed document whose root equals the
    tree's state type ignoring case (otherwise returns false and changes
    nothing). The root keeps the tree's own spelling.

    Only what the products write is taken: the root's "editorWidth" and the
    PARAM children, each with its "id" and "value"; every other attribute or
    element is dropped, so nothing else foreign reaches later saves. A PARAM
    whose ID names no parameter of the tree (one a newer build added, say) is
    kept without effect, its value text as it was, and written again by the
    next save; the reader's attribute limits bound how many there can be.
    Of several PARAMs with one ID the last counts.

    A parameter's value is read strictly (NumberText, with white space around
    the literal allowed): one that is not a number, or not a finite one, keeps
    the current value (of the parameter, or of the property); a finite value
    outside its parameter's range is clamped to the range. A parameter
    without a PARAM (or a PARAM without a value) goes to its default. */
bool apply (const juce::XmlElement& xml, juce::AudioProcessorValueTreeState& tree);

/** True when text is exactly what juce::MemoryBlock::toBase64Encoding writes:
    the block's byte count in decimal (at most INT_MAX), a dot, then the
    ((count * 8) + 5) / 6 characters of JUCE's six-bit alphabet that hold
    those bytes. The LV2 state string and the standalone application's
    "filterState" keep the block this way. JUCE's decoder sizes its buffer
    from the count before it reads a character, so a negative or huge count
    throws std::bad_alloc, and a count that disagrees with the data hands the
    processor zeros or a cut block: refuse anything else before decoding. */
bool isWellFormedText (juce::StringRef text) noexcept;

/** The "editorWidth" property of a state tree as a width in pixels; 0 when
    it is absent or is no number in 1 .. 2^31 - 1 (a session or preset may
    hold anything there). */
int editorWidthOf (const juce::ValueTree& state);
} // namespace SavedState
