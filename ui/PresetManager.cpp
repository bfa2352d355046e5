#include "PresetManager.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "SavedState.h"
#include "UntrustedXml.h"

namespace
{
const char* const kExtension = ".xml";

// Asks about the name itself, never what a link points to, and opens
// nothing: a pipe or a device named like a preset is seen for what it is.
bool isRegularFile (const juce::File& file)
{
    struct stat info {};
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

bool writeAll (int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const auto n = ::write (fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= (size_t) n;
    }
    return true;
}

// Writes the bytes to a new file beside the target and renames it over the
// target, so that a preset is replaced whole or not at all. The new file is
// created exclusively and never through a link; the rename replaces whatever
// name is there (a link is replaced, not followed). Only a regular file (or
// nothing) may stand at the target: a folder, link, pipe or device named like
// the preset is left alone.
bool replaceFile (const juce::File& target, const void* data, size_t size)
{
    struct stat info {};
    if (::lstat (target.getFullPathName().toRawUTF8(), &info) == 0 ? ! S_ISREG (info.st_mode) : errno != ENOENT)
        return false;

    const auto folder = target.getParentDirectory();
    juce::File temp;
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt)
    {
        // A hidden name without the preset extension, so that a half-written
        // file is never listed.
        temp = juce::File (folder.getFullPathName() + juce::File::getSeparatorString() + "."
                           + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()) + ".part");
        fd = ::open (temp.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;

    bool ok = writeAll (fd, static_cast<const char*> (data), size);
    ok = (::fsync (fd) == 0) && ok;
    ok = (::close (fd) == 0) && ok;
    ok = ok && ::rename (temp.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
    if (! ok)
        ::unlink (temp.getFullPathName().toRawUTF8());
    return ok;
}
} // namespace

PresetManager::PresetManager (juce::AudioProcessorValueTreeState& tree, std::vector<Factory> factoryPresets,
                              const juce::String& productFolder)
    : apvts (tree),
      factories (std::move (factoryPresets)),
      userFolder (juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                      .getChildFile ("Sonvero")
                      .getChildFile (productFolder)
                      .getChildFile ("Presets")),
      currentName (firstFactoryName())
{
    // Without a folder only the factory presets are listed, and saves fail.
    userFolder.createDirectory();
}

juce::String PresetManager::firstFactoryName() const
{
    return factories.empty() ? juce::String() : juce::String (factories.front().name);
}

const PresetManager::Factory* PresetManager::findFactory (const juce::String& name) const
{
    for (const auto& factory : factories)
        if (juce::String (factory.name) == name)
            return &factory;
    return nullptr;
}

juce::File PresetManager::fileFor (const juce::String& name) const
{
    // Built by hand: getChildFile would take a name starting with "~" as the
    // home folder and resolve "..". The name must stay one plain entry of
    // the folder, whatever it holds.
    const auto fileName = name + kExtension;
    const juce::File file (userFolder.getFullPathName() + juce::File::getSeparatorString() + fileName);
    if (name.isEmpty() || file.getParentDirectory() != userFolder || file.getFileName() != fileName)
        return {};
    return file;
}

//==============================================================================
juce::StringArray PresetManager::getUserNames() const
{
    juce::StringArray names;
    if (! userFolder.isDirectory())
        return names;

    for (const auto& file : userFolder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + kExtension))
        if (isRegularFile (file))
            names.add (file.getFileNameWithoutExtension());

    names.sort (true);
    return names;
}

juce::StringArray PresetManager::getNames() const
{
    juce::StringArray names;
    for (const auto& factory : factories)
        names.add (factory.name);
    names.addArray (getUserNames());
    return names;
}

bool PresetManager::isUserPreset (const juce::String& name) const
{
    return findFactory (name) == nullptr && getUserNames().contains (name);
}

//==============================================================================
void PresetManager::applyFactory (const Factory& factory)
{
    for (auto* parameter : apvts.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            ranged->setValueNotifyingHost (ranged->getDefaultValue());

    // convertTo0to1 snaps to the parameter's steps and choices first.
    for (const auto& value : factory.values)
        if (auto* parameter = value.id != nullptr ? apvts.getParameter (value.id) : nullptr)
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value.value));
}

void PresetManager::load (const juce::String& name)
{
    if (const auto* factory = findFactory (name))
    {
        applyFactory (*factory);
        currentName = name;
        return;
    }

    const auto file = fileFor (name);
    if (file == juce::File())
        return;

    // A file of another product, of another kind or of another origin loads
    // nothing; values out of range keep what is there.
    if (const auto xml = UntrustedXml::parseFile (file))
        if (SavedState::apply (*xml, apvts))
            currentName = name;
}

void PresetManager::step (int delta)
{
    const auto names = getNames();
    const auto n = names.size();
    if (n == 0)
        return;

    const auto i = juce::jmax (names.indexOf (currentName), 0);
    load (names[(i + delta % n + n) % n]);
}

PresetManager::SaveResult PresetManager::save (const juce::String& name)
{
    const auto legal = juce::File::createLegalFileName (name).trim();
    if (legal.isEmpty())
        return SaveResult::emptyName;

    // Loading and deleting go to the factory preset of that name, so such a
    // file could never be used.
    if (findFactory (legal) != nullptr)
        return SaveResult::factoryName;

    userFolder.createDirectory();
    const auto file = fileFor (legal);
    const auto xml = apvts.copyState().createXml();
    if (file == juce::File() || xml == nullptr)
        return SaveResult::failed;

    juce::MemoryOutputStream text;
    xml->writeTo (text, {});
    if (! replaceFile (file, text.getData(), text.getDataSize()))
        return SaveResult::failed;

    currentName = legal;
    return SaveResult::saved;
}

bool PresetManager::remove (const juce::String& name)
{
    if (! isUserPreset (name))
        return false;

    // Unlinking a name never touches what a link points to; the check keeps
    // anything but a preset file where it is.
    const auto file = fileFor (name);
    if (file == juce::File() || ! isRegularFile (file) || ::unlink (file.getFullPathName().toRawUTF8()) != 0)
        return false;

    if (currentName == name)
        currentName = firstFactoryName();
    return true;
}
