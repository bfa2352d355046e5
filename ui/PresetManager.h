#pragma once

#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

/** The preset store of both products, working on one processor's parameter
    tree. Two kinds of preset:

    - factory presets: a fixed table handed over at construction. Each lists
      only where it differs from the defaults; loading one returns every
      parameter to its default first.
    - user presets: one XML file per preset (the tree's state, as the saved
      state holds it), in <user application data>/Sonvero/<product>/Presets
      (on Linux ~/.config/Sonvero/<product>/Presets). Every regular file
      there named *.xml is listed, and every symbolic link named so that
      leads to a regular file the reader takes (at most 1 MB); only names
      that lead back to their file are listed (not "UPPER.XML", a bare
      ".xml" or a name that is not UTF-8), so whatever is listed can be
      loaded and deleted. The folder is read afresh at every query.

    Preset files are untrusted (people share them): a name never leads
    outside the presets folder except through a link placed there, files go
    through the untrusted-XML reader, and a file with another root or with
    values that are no numbers changes nothing it should not. Saving and
    deleting act on the name, never through it: a save replaces a link with
    a file, a delete removes the link and leaves what it led to; a folder,
    pipe or device named like a preset is never written over or deleted.

    Message thread only. Loading sets parameters with host notification, so
    the processor's parameter listeners run inside load(). */
class PresetManager
{
public:
    /** One parameter setting of a factory preset: a parameter ID and a plain
        value (choice index, 0/1 for on/off, the number itself otherwise). */
    struct Value
    {
        const char* id;
        float value;
    };

    /** One factory preset. */
    struct Factory
    {
        const char* name;
        std::vector<Value> values;
    };

    /** What a save did. Only `saved` wrote a file and changed the current
        name. */
    enum class SaveResult
    {
        saved,
        emptyName,   ///< nothing left of the name after cleaning
        factoryName,   ///< the name is a factory preset's, whose file could never be loaded or deleted
        anotherPreset, ///< cleaning made the name another existing preset's; not replaced unless asked to
        failed         ///< the folder or the file could not be written (or a non-file holds the name)
    };

    /** productFolder is "Sonvero" for the harmony plug-in, "Sonvero Tune" for
        the tune application. Creates the presets folder when missing. The
        parameters keep their values; the current name is the first factory
        preset's. */
    PresetManager (juce::AudioProcessorValueTreeState& tree, std::vector<Factory> factoryPresets,
                   const juce::String& productFolder);

    /** The user preset names, sorted ignoring case. */
    juce::StringArray getUserNames() const;

    /** The factory names in table order, then the user names. A user file
        named like a factory preset is listed in both parts. */
    juce::StringArray getNames() const;

    /** Whether the name is a deletable user preset (not a factory name). */
    bool isUserPreset (const juce::String& name) const;

    /** Loads a factory preset (by exact name) or else a user preset file.
        A name that loads nothing leaves everything as it was. */
    void load (const juce::String& name);

    /** Loads the preset delta places further on in getNames(), wrapping
        around both ways; a current name not in the list counts as the first. */
    void step (int delta);

    /** The name a preset saved under `name` gets: a legal file name
        (characters a file name may not hold removed, and control characters
        and those of text direction; cut at a character to 128 characters
        and to 251 bytes of UTF-8, so that with ".xml" it fits a file name),
        trimmed. */
    static juce::String legalName (const juce::String& name);

    /** Writes the current state as a user preset under legalName (name); on
        success that becomes the current name. An existing preset of the name
        as typed (trimmed) is replaced whole. When cleaning changed the name
        into that of another existing user preset ("Lead:1" into "Lead1", or
        two long names that differ only after the cut), nothing is written
        and the result is anotherPreset, unless replaceAnother says the user
        agreed to replace it. */
    SaveResult save (const juce::String& name, bool replaceAnother = false);

    /** Deletes a user preset's file. Returns true when it was deleted; the
        current name then falls back to the first factory preset's when it was
        the deleted one. */
    bool remove (const juce::String& name);

    /** The preset last loaded or saved. */
    const juce::String& getCurrentName() const noexcept { return currentName; }

    /** getNames() starts with this many factory entries. */
    int getNumFactoryPresets() const noexcept { return (int) factories.size(); }

private:
    juce::String firstFactoryName() const;
    const Factory* findFactory (const juce::String& name) const;
    void applyFactory (const Factory&);

    /** The file that holds the named preset, or a default File when the name
        could lead anywhere but directly into the presets folder. */
    juce::File fileFor (const juce::String& name) const;

    juce::AudioProcessorValueTreeState& apvts;
    const std::vector<Factory> factories;
    const juce::File userFolder;
    juce::String currentName;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetManager)
};
