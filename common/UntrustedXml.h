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
    long, nests at most kMaxDepth elements and holds at most kMaxAttributes
    attributes on one element and kMaxAttributesInAll in all.

    Text is read as JUCE's own file reading reads it: UTF-8, with or without
    a byte-order mark, or UTF-16 with its byte-order mark in either byte order
    (as editors save it), which is decoded to UTF-8 before it is checked.

    Pure functions; any thread (not the audio thread: parsing allocates). */
namespace UntrustedXml
{
/** Far more than any state or preset of ours (a few kilobytes). */
constexpr size_t kMaxBytes = 1u << 20;

/** Our documents nest two levels (root, PARAM). */
constexpr int kMaxDepth = 16;

/** Our elements carry a handful (a PARAM has "id" and "value", a root a few
    properties, the standalone's device setup about ten). JUCE's handling of
    an element's attributes takes time quadratic in their number: a state of
    143,000 of them on its root took 20 s to load and minutes to save. */
constexpr int kMaxAttributes = 32;

/** Ours hold under a hundred in all. JUCE keeps every attribute name it
    parses in one process-wide sorted pool that grows by insertion: 143,000
    distinct names spread over small elements took 17 s to parse. */
constexpr int kMaxAttributesInAll = 1024;

/** True when the text passes the checks above. Stops at the first zero
    character (byte in UTF-8, 16-bit unit in UTF-16), as JUCE's text does.
    UTF-16 that does not decode (a lone surrogate, an odd last byte) fails;
    the kMaxBytes bound holds for the text as UTF-8 as well. */
bool isAcceptable (const char* bytes, size_t numBytes);

/** The document's root element, or null when the text fails the checks or
    does not parse. */
std::unique_ptr<juce::XmlElement> parse (const char* bytes, size_t numBytes);

/** Whether parseFile may open a symbolic link. */
enum class Links
{
    refuse, ///< the name itself must be a regular file
    follow  ///< a link is judged by the file it leads to
};

/** The same for a file: only a regular file of at most kMaxBytes is read (a
    device, a pipe or a folder named like a document is refused unread; so is
    a symbolic link unless links are followed, and then one that leads to
    anything but such a file). */
std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file, Links links = Links::refuse);
} // namespace UntrustedXml
