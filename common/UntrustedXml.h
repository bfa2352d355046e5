#pragma once

#include <cstddef>
#include <memory>

#include <juce_core/juce_core.h>

/** The one way XML from outside the process is read: host sessions (saved
    state), the standalone application's settings and preset files that people
    share.

    JUCE's parser expands entities recursively and follows a document type
    declaration to external files, and it recurses once per nesting level, so
    a small crafted text can exhaust the stack or read files the user never
    chose. This reader checks the raw text first and hands it to JUCE only when
    it holds no document type declaration, no entity other than XML's five
    predefined ones and numeric character references, is at most kMaxBytes
    long and nests at most kMaxDepth elements.

    Pure functions; any thread (not the audio thread: parsing allocates). */
namespace UntrustedXml
{
/** Far more than any state or preset of ours (a few kilobytes). */
constexpr size_t kMaxBytes = 1u << 20;

/** Our documents nest two levels (root, PARAM). */
constexpr int kMaxDepth = 16;

/** True when the UTF-8 text passes the checks above. Stops at the first zero
    byte, as JUCE's text does. */
bool isAcceptable (const char* utf8, size_t numBytes) noexcept;

/** The document's root element, or null when the text fails the checks or
    does not parse. */
std::unique_ptr<juce::XmlElement> parse (const char* utf8, size_t numBytes);

/** The same for a file: only a regular file of at most kMaxBytes is read (a
    device, a pipe or a folder named like a document is refused unread). */
std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file);
} // namespace UntrustedXml
