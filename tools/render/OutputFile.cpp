#include "OutputFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "PendingFiles.h"

namespace
{
/** Where the bytes for a name go: links followed to the name they lead to
    (which may not exist yet), in its folder's real path. */
struct Resolved
{
    std::string path;   // empty when the folder does not exist
    std::string folder; // the folder as named, for messages
    std::string name;
    bool exists = false;
    struct stat info
    {
    };

    bool isRegularFile() const { return exists && S_ISREG (info.st_mode); }
    bool isFolder() const { return exists && S_ISDIR (info.st_mode); }
};

bool sameFile (const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string followLinks (std::string path)
{
    // As many links in a row as the system itself follows.
    for (int hops = 0; hops < 40; ++hops)
    {
        struct stat info;
        if (::lstat (path.c_str(), &info) != 0 || ! S_ISLNK (info.st_mode))
            break;
        char target[PATH_MAX];
        const auto length = ::readlink (path.c_str(), target, sizeof (target));
        if (length <= 0 || (size_t) length >= sizeof (target))
            break;
        const std::string to (target, (size_t) length);
        path = to.front() == '/' ? to : path.substr (0, path.find_last_of ('/') + 1) + to;
    }
    return path;
}

Resolved resolve (const juce::File& file)
{
    Resolved r;
    const auto named = file.getFullPathName().toStdString();

    // A device, a FIFO or a pipe is written in place, by the name given:
    // /dev/stdout into a pipe leads through /proc/self/fd/1 to "pipe:[...]",
    // which is no name in any folder.
    struct stat info;
    if (::stat (named.c_str(), &info) == 0 && ! S_ISREG (info.st_mode) && ! S_ISDIR (info.st_mode))
    {
        r.path = named;
        r.folder = named.substr (0, std::max<size_t> (1, named.find_last_of ('/')));
        r.name = named.substr (named.find_last_of ('/') + 1);
        r.exists = true;
        r.info = info;
        return r;
    }

    const auto path = followLinks (named);
    const auto slash = path.find_last_of ('/');
    r.folder = slash == 0 ? "/" : path.substr (0, slash);
    r.name = path.substr (slash + 1);
    char* real = ::realpath (r.folder.c_str(), nullptr);
    if (real == nullptr)
        return r;
    const std::string folder (real);
    std::free (real);
    if (::stat (folder.c_str(), &info) != 0 || ! S_ISDIR (info.st_mode))
        return r;
    r.path = folder == "/" ? "/" + r.name : folder + "/" + r.name;
    r.exists = ::stat (r.path.c_str(), &r.info) == 0;
    return r;
}

/** Whether the user may write the target (as the effective user, as open
    would judge it): 0, or the errno of why not. A file written beside its
    target needs its folder writable too. */
int mayWrite (const Resolved& r)
{
    if (r.exists && ::faccessat (AT_FDCWD, r.path.c_str(), W_OK, AT_EACCESS) != 0)
        return errno;
    if (! r.exists || r.isRegularFile())
    {
        const auto folder = r.path.substr (0, std::max<size_t> (1, r.path.find_last_of ('/')));
        if (::faccessat (AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
            return errno;
    }
    return 0;
}

/** The replaced file's owner and group where the user may give them (root
    any, others a group they belong to), then its mode; a set-user-ID or
    set-group-ID bit only where the owner or the group it goes with was
    taken. The owner first: a change of owner clears those bits. */
void takeModeOf (int fd, const struct stat& was)
{
    if (::fchown (fd, was.st_uid, was.st_gid) != 0 && ::fchown (fd, (uid_t) -1, was.st_gid) != 0)
    {
        // The user's own group stays.
    }
    struct stat now;
    if (::fstat (fd, &now) != 0)
        return;
    mode_t mode = was.st_mode & 07777;
    if (now.st_uid != was.st_uid)
        mode &= (mode_t) ~S_ISUID;
    if (now.st_gid != was.st_gid)
        mode &= (mode_t) ~S_ISGID;
    if (::fchmod (fd, mode) != 0)
    {
        // A file system without modes (FAT) keeps what it has.
    }
}

juce::String reason (int errorNumber)
{
    return juce::String (std::strerror (errorNumber));
}
} // namespace

namespace RenderFiles
{
juce::String checkOutputs (const std::vector<Named>& inputs, const std::vector<Named>& outputs)
{
    std::vector<Resolved> earlier;
    for (const auto& output : outputs)
    {
        const auto named = output.option + " " + output.file.getFullPathName();
        const auto r = resolve (output.file);
        if (r.path.empty())
            return named + ": there is no folder " + juce::String (r.folder);
        if (r.isFolder())
            return named + " is a folder; it takes the name of a file";
        if (const int why = mayWrite (r); why != 0)
            return named + ": " + reason (why);
        for (const auto& input : inputs)
        {
            struct stat info;
            if (r.isRegularFile() && ::stat (input.file.getFullPathName().toRawUTF8(), &info) == 0 && sameFile (info, r.info))
                return named + " is the same file as " + input.option + "; render does not write over its inputs";
        }
        for (size_t i = 0; i < earlier.size(); ++i)
        {
            const auto& e = earlier[i];
            // Two outputs into /dev/null are no clash; two into one pipe are.
            const bool devices = (r.exists && S_ISCHR (r.info.st_mode)) || (e.exists && S_ISCHR (e.info.st_mode));
            if (! devices && (e.path == r.path || (e.exists && r.exists && sameFile (e.info, r.info))))
                return named + " is the same file as " + outputs[i].option;
        }
        earlier.push_back (r);
    }
    return {};
}
} // namespace RenderFiles

OutputFile::OutputFile (size_t maxPieceToUse) : maxPiece (std::max<size_t> (1, maxPieceToUse)) {}

OutputFile::~OutputFile()
{
    if (fd >= 0)
        ::close (fd);
    if (! replaced && ! newPath.empty())
    {
        PendingFiles::HeldSignals held;
        ::unlink (newPath.c_str());
        PendingFiles::drop (pendingSlot);
    }
}

juce::String OutputFile::open (const juce::File& target)
{
    jassert (fd < 0);
    const auto r = resolve (target);
    if (r.path.empty())
        return "there is no folder " + juce::String (r.folder);
    if (r.isFolder())
        return "it is a folder";
    targetPath = r.path;

    if (r.exists && ! r.isRegularFile())
    {
        fd = ::open (targetPath.c_str(), O_WRONLY | O_CLOEXEC);
        return fd < 0 ? reason (errno) : juce::String();
    }
    if (const int why = mayWrite (r); why != 0)
        return reason (why);

    // A hidden name beside the target, so that the rename stays within one
    // file system and replaces the target in one step. Made with at most the
    // target's permissions, and added to PendingFiles with the signals held,
    // so that no signal can come between its making and its adding.
    const auto folder = targetPath.substr (0, targetPath.find_last_of ('/') + 1);
    const mode_t mode = r.exists ? (r.info.st_mode & 0777) : 0666;
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const auto suffix = juce::String::toHexString (juce::Random::getSystemRandom().nextInt()).toStdString();
        const auto candidate = folder + "." + r.name + ".render-" + suffix;
        PendingFiles::HeldSignals held;
        fd = ::open (candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0)
        {
            pendingSlot = PendingFiles::add (candidate);
            if (pendingSlot < 0)
            {
                const int why = errno;
                ::close (fd);
                fd = -1;
                ::unlink (candidate.c_str());
                return reason (why);
            }
            newPath = candidate;
            if (r.exists)
                takeModeOf (fd, r.info);
            return {};
        }
        if (errno != EEXIST)
            return reason (errno);
    }
    return reason (EEXIST);
}

void OutputFile::fail (int errorNumber) noexcept
{
    if (error == 0)
        error = errorNumber;
}

bool OutputFile::write (const void* data, size_t numBytes)
{
    if (fd < 0)
        fail (EBADF);
    if (error != 0)
        return false;
    auto* bytes = static_cast<const char*> (data);
    while (numBytes > 0)
    {
        const auto written = ::write (fd, bytes, std::min (numBytes, maxPiece));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
        {
            // A file-size limit lets the first call through short and fails the next.
            fail (written < 0 ? errno : EIO);
            return false;
        }
        bytes += written;
        numBytes -= (size_t) written;
        position += written;
    }
    return true;
}

bool OutputFile::setPosition (juce::int64 newPosition)
{
    if (fd < 0)
        fail (EBADF);
    if (error != 0)
        return false;
    if (::lseek (fd, (off_t) newPosition, SEEK_SET) < 0)
    {
        fail (errno);
        return false;
    }
    position = newPosition;
    return true;
}

juce::String OutputFile::finish()
{
    if (fd >= 0)
    {
        // Synced before the rename, so that a crash cannot leave the target
        // replaced by a file whose bytes never reached the disk.
        if (error == 0 && ! newPath.empty() && ::fsync (fd) != 0)
            fail (errno);
        if (::close (fd) != 0)
            fail (errno);
        fd = -1;
    }
    else if (targetPath.empty())
    {
        fail (EBADF);
    }
    return error == 0 ? juce::String() : reason (error);
}

juce::String OutputFile::replaceTarget()
{
    if (fd >= 0 || error != 0 || targetPath.empty())
        return reason (error != 0 ? error : EBADF);
    if (! newPath.empty())
    {
        PendingFiles::HeldSignals held;
        if (::rename (newPath.c_str(), targetPath.c_str()) != 0)
            return reason (errno);
        PendingFiles::drop (pendingSlot);
    }
    replaced = true;
    return {};
}
