#pragma once

#include <juce_core/juce_core.h>

/** The standalone applications' settings file ("~/.config/<name>.settings"),
    checked before JUCE's standalone wrapper reads it.

    The wrapper reads the file with juce::PropertiesFile, which opens whatever
    has the name (a pipe blocks the start for ever), reads it whole and parses
    it without limits (deep nesting overflows the stack), parses any value that
    looks like XML again (the audio setup when it starts, every value when it
    saves), and decodes "filterState" with MemoryBlock::fromBase64Encoding,
    which sizes its buffer from the stated byte count before it decodes (a
    negative count ends in std::bad_alloc). A file that would do any of that
    is moved aside before the wrapper sees it, so the application starts with
    its defaults instead of failing at every start.

    Pure functions of the file system; any thread but the audio thread. */
namespace SettingsFile
{
/** The wrapper writes six values. It adds each value it reads with a search
    through those before it, so 34,000 short ones (under 1 MB) take seconds
    at every start, and it keeps every unknown one for the next. */
constexpr int kMaxValues = 64;

/** Why the file at this name must not reach the wrapper, as a phrase that
    completes "The settings file ..." ("is a link", "is larger than 1 MB");
    empty when it may (also when there is nothing at the name). The file must
    be a regular file, not a link, of at most UntrustedXml::kMaxBytes, that
    UntrustedXml reads as a "PROPERTIES" document of at most kMaxValues
    values, whose values pass UntrustedXml where they are XML, and whose
    "filterState" is empty or JUCE's state text with a byte count that
    matches its characters (SavedState::isWellFormedText). */
juce::String problemWith (const juce::File& file);

/** Renames the file, or the link, pipe or folder in its place, to
    "<name>.bad" (or "<name>.bad2", "<name>.bad3", ... when that exists), so
    that nothing the user had is deleted. Returns the new name, or File() when
    nothing could be moved. */
juce::File moveAside (const juce::File& file);
} // namespace SettingsFile
