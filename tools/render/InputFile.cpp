/*
 * Opens an input without blocking and keeps the descriptor only when fstat shows a regular file,
 * recording its size. Reads then use pread at explicit offsets, and the destructor closes any
 * descriptor left open.
 */
#include "InputFile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const char* kindOf (mode_t mode)
{
    if (S_ISDIR (mode))
        return "a folder";
    if (S_ISFIFO (mode))
        return "a FIFO or a pipe";
    if (S_ISSOCK (mode))
        return "a socket";
    return "a device";
}
} // namespace

InputFile::~InputFile()
{
    if (fd >= 0)
        ::close (fd);
}

juce::String InputFile::open (const juce::File& file)
{
    jassert (fd < 0);
    // O_NONBLOCK: opening a FIFO no one writes to would wait for a writer.
    fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? juce::String ("no such file") : "cannot open it (" + juce::String (std::strerror (errno)) + ")";
    struct stat info;
    if (::fstat (fd, &info) != 0)
        return "cannot open it (" + juce::String (std::strerror (errno)) + ")";
    if (! S_ISREG (info.st_mode))
    {
        ::close (fd);
        // Reset so that the destructor and descriptor() both see no open file.
        fd = -1;
        return juce::String ("it is ") + kindOf (info.st_mode) + ", not a file; render reads its inputs from files";
    }
    bytes = (juce::int64) info.st_size;
    return {};
}

juce::int64 InputFile::readAt (juce::int64 pos, void* to, juce::int64 n) const
{
    auto* into = static_cast<char*> (to);
    juce::int64 done = 0;
    while (done < n)
    {
        // Each call asks for at most 1 << 30 bytes, so a 3 GiB request takes at least three calls,
        // each starting at pos + done.
        const auto got = ::pread (fd, into + done, (size_t) std::min<juce::int64> (n - done, 1 << 30), (off_t) (pos + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        // End of file: a short count is returned rather than -1.
        if (got == 0)
            break;
        done += got;
    }
    return done;
}
