#include "PresetManager.h"

#include <cerrno>
#include <string>

#include <dirent.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "SavedState.h"
#include "UntrustedXml.h"

namespace
{
const char* const kExtension = ".xml";

// What stands at a name in the presets folder, asked about the name itself
// (a link is not followed) and without opening anything: a pipe or a device
// named like a preset is seen for what it is.
enum class Entry
{
    none,    // nothing, or nothing that could be asked about
    file,    // a regular file
    link,    // a symbolic link, wherever it leads
    other    // a folder, pipe, device or socket
};

Entry entryAt (const char* path)
{
    struct stat info {};
    if (::lstat (path, &info) != 0)
        return Entry::none;
    return S_ISREG (info.st_mode) ? Entry::file : S_ISLNK (info.st_mode) ? Entry::link : Entry::other;
}

// A link that leads to a preset the reader would read: a regular file of at
// most the reader's size.
bool leadsToReadableFile (const char* path)
{
    struct stat info {};
    return ::stat (path, &info) == 0 && S_ISREG (info.st_mode) && (size_t) info.st_size <= UntrustedXml::kMaxBytes;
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
// created exclusively and never through a link; the rename replaces the name
// itself, so a link there is replaced by the file and what it led to is left
// as it was. Only a regular file, a link or nothing may stand at the target:
// a folder, pipe or device named like the preset is left alone.
bool replaceFile (const juce::File& target, const void* data, size_t size)
{
    const auto entry = entryAt (target.getFullPathName().toRawUTF8());
    if (entry == Entry::other || (entry == Entry::none && errno != ENOENT))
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

// Characters a preset name may not hold besides those a file name may not:
// control characters (a line break, a tab, an escape) and the controls of
// text direction, with which a name would show as other text than it is
// (after U+202E the rest of a name shows reversed).
bool isControl (juce::juce_wchar c) noexcept
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F)         // C0, DEL, C1
           || c == 0x061C || c == 0x200E || c == 0x200F // marks
           || (c >= 0x202A && c <= 0x202E)              // embeddings and overrides
           || (c >= 0x2066 && c <= 0x2069);             // isolates
}

// A preset's file name is its name and ".xml", and a file name holds 255
// bytes: 128 characters of UTF-8 may take 512.
constexpr int kMaxNameCharacters = 128;
constexpr int kMaxNameBytes = 255 - 4;

int utf8Bytes (juce::juce_wchar c) noexcept
{
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// The longest start of s of whole characters within both bounds.
juce::String startWithin (const juce::String& s, int maxCharacters, int maxBytes)
{
    int characters = 0, bytes = 0;
    for (auto p = s.getCharPointer(); ! p.isEmpty() && characters < maxCharacters; ++p, ++characters)
    {
        bytes += utf8Bytes (*p);
        if (bytes > maxBytes)
            break;
    }
    return s.substring (0, characters);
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
    // Read with the file system's own bytes: a name is listed only when the
    // name it is shown under leads back to exactly this file (so that it can
    // be loaded and deleted), which leaves out "UPPER.XML", a bare ".xml" and
    // names that are not UTF-8.
    juce::StringArray names;
    const auto folderPath = userFolder.getFullPathName();
    DIR* folder = ::opendir (folderPath.toRawUTF8());
    if (folder == nullptr)
        return names;

    const std::string extension (kExtension);
    while (const auto* entry = ::readdir (folder))
    {
        const std::string fileName (entry->d_name);
        if (fileName.size() <= extension.size()
            || fileName.compare (fileName.size() - extension.size(), extension.size(), extension) != 0
            || ! juce::CharPointer_UTF8::isValidString (fileName.data(), (int) fileName.size()))
            continue;

        const auto name = juce::String::fromUTF8 (fileName.data(), (int) (fileName.size() - extension.size()));
        const auto file = fileFor (name);
        const std::string path (file.getFullPathName().toRawUTF8());
        if (file == juce::File() || path != folderPath.toStdString() + "/" + fileName)
            continue;

        const auto kind = entryAt (path.c_str());
        if (kind == Entry::file || (kind == Entry::link && leadsToReadableFile (path.c_str())))
            names.add (name);
    }
    ::closedir (folder);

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
    // nothing. A link is read as the file it leads to (people keep presets
    // in a shared folder and link them in).
    if (const auto xml = UntrustedXml::parseFile (file, UntrustedXml::Links::follow))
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

juce::String PresetManager::legalName (const juce::String& name)
{
    juce::String cleaned;
    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
        if (! isControl (*p))
            cleaned += *p;
    cleaned = cleaned.removeCharacters ("\"#@,;:<>*^|?\\/"); // as juce::File::createLegalFileName

    // Cut as createLegalFileName cuts (a last dot within the last 11
    // characters keeps what follows it, "Take.v2", and the part before it is
    // shortened instead), and to the bytes a file name holds as well.
    const auto length = cleaned.length();
    if (length > kMaxNameCharacters || (int) cleaned.getNumBytesAsUTF8() > kMaxNameBytes)
    {
        const auto lastDot = cleaned.lastIndexOfChar ('.');
        const auto tail = lastDot > juce::jmax (0, length - 12) ? cleaned.substring (lastDot) : juce::String();
        cleaned = startWithin (cleaned, kMaxNameCharacters - tail.length(), kMaxNameBytes - (int) tail.getNumBytesAsUTF8())
                  + tail;
    }
    return cleaned.trim();
}

PresetManager::SaveResult PresetManager::save (const juce::String& name, bool replaceAnother)
{
    const auto legal = legalName (name);
    if (legal.isEmpty())
        return SaveResult::emptyName;

    // Loading and deleting go to the factory preset of that name, so such a
    // file could never be used.
    if (findFactory (legal) != nullptr)
        return SaveResult::factoryName;

    // "Lead:1" becomes "Lead1", and two long names that differ only after
    // the cut become one: the preset of the cleaned name is not the one the
    // user named.
    if (! replaceAnother && legal != name.trim() && getUserNames().contains (legal))
        return SaveResult::anotherPreset;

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

    // Unlinking a name never touches what a link points to: a linked preset
    // loses its link, not its file. Anything but a file or a link stays.
    const auto file = fileFor (name);
    if (file == juce::File())
        return false;
    const auto entry = entryAt (file.getFullPathName().toRawUTF8());
    if ((entry != Entry::file && entry != Entry::link) || ::unlink (file.getFullPathName().toRawUTF8()) != 0)
        return false;

    if (currentName == name)
        currentName = firstFactoryName();
    return true;
}
