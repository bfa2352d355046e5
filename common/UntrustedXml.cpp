#include "UntrustedXml.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace UntrustedXml
{
namespace
{
bool startsWith (const char* at, const char* end, const char* literal) noexcept
{
    const size_t n = std::strlen (literal);
    return (size_t) (end - at) >= n && std::memcmp (at, literal, n) == 0;
}

// Position just past the first `literal` at or after `at`, or null.
const char* skipPast (const char* at, const char* end, const char* literal) noexcept
{
    const size_t n = std::strlen (literal);
    for (; (size_t) (end - at) >= n; ++at)
        if (std::memcmp (at, literal, n) == 0)
            return at + n;
    return nullptr;
}

bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }

bool isHexDigit (char c) noexcept
{
    return isDigit (c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// `at` points at '&'. Accepts &amp; &lt; &gt; &quot; &apos; &#digits; &#xhex;
// and returns the position after the ';'; null for anything else, since any
// other name could only be resolved through a document type declaration.
const char* skipReference (const char* at, const char* end) noexcept
{
    for (const char* name : { "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" })
        if (startsWith (at, end, name))
            return at + std::strlen (name);

    if (! startsWith (at, end, "&#"))
        return nullptr;

    const char* p = at + 2;
    const bool hex = p < end && (*p == 'x' || *p == 'X');
    if (hex)
        ++p;
    const char* digits = p;
    while (p < end && p - digits <= 8 && (hex ? isHexDigit (*p) : isDigit (*p)))
        ++p;
    if (p == digits || p - digits > 8 || p >= end || *p != ';')
        return nullptr;
    return p + 1;
}

// `at` points at the '<' of a start tag. Returns the position after its '>'
// (null when the tag never ends) and whether it closes itself ("/>").
const char* skipStartTag (const char* at, const char* end, bool& selfClosing) noexcept
{
    char quote = 0;
    for (const char* p = at + 1; p < end; ++p)
    {
        const char c = *p;
        if (quote != 0)
        {
            if (c == quote)
                quote = 0;
            else if (c == '&' && skipReference (p, end) == nullptr)
                return nullptr;
            else if (c == '<')
                return nullptr;
        }
        else if (c == '"' || c == '\'')
        {
            quote = c;
        }
        else if (c == '<')
        {
            return nullptr;
        }
        else if (c == '>')
        {
            selfClosing = p[-1] == '/';
            return p + 1;
        }
    }
    return nullptr;
}
} // namespace

bool isAcceptable (const char* text, size_t numBytes) noexcept
{
    if (text == nullptr)
        return false;

    const void* zero = std::memchr (text, 0, numBytes);
    const char* end = zero != nullptr ? static_cast<const char*> (zero) : text + numBytes;
    if ((size_t) (end - text) > kMaxBytes)
        return false;

    int depth = 0;
    for (const char* p = text; p < end;)
    {
        if (*p == '&')
        {
            p = skipReference (p, end);
            if (p == nullptr)
                return false;
            continue;
        }
        if (*p != '<')
        {
            ++p;
            continue;
        }

        if (startsWith (p, end, "<!--"))
            p = skipPast (p + 4, end, "-->");
        else if (startsWith (p, end, "<![CDATA["))
            p = skipPast (p + 9, end, "]]>");
        else if (startsWith (p, end, "<?"))
            p = skipPast (p + 2, end, "?>");
        else if (startsWith (p, end, "<!"))
            return false; // <!DOCTYPE, <!ENTITY and every other declaration
        else if (startsWith (p, end, "</"))
        {
            p = skipPast (p + 2, end, ">");
            --depth;
        }
        else
        {
            bool selfClosing = false;
            p = skipStartTag (p, end, selfClosing);
            if (p != nullptr && ! selfClosing && ++depth > kMaxDepth)
                return false;
        }

        if (p == nullptr)
            return false;
    }
    return true;
}

std::unique_ptr<juce::XmlElement> parse (const char* utf8, size_t numBytes)
{
    if (! isAcceptable (utf8, numBytes))
        return {};

    const void* zero = std::memchr (utf8, 0, numBytes);
    const auto length = zero != nullptr ? (size_t) (static_cast<const char*> (zero) - utf8) : numBytes;
    juce::XmlDocument document (juce::String::fromUTF8 (utf8, (int) length));
    return document.getDocumentElement();
}

std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file)
{
    // Open first, then ask what was opened: checking the path and opening it
    // afterwards would let a pipe or a link swapped in between through.
    // O_NONBLOCK keeps a pipe or a device from blocking the open itself;
    // O_NOFOLLOW refuses a symbolic link as the final name.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return {};

    std::vector<char> bytes;
    struct stat info {};
    if (::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && (size_t) info.st_size <= kMaxBytes)
    {
        bytes.resize ((size_t) info.st_size + 1); // one more, to notice a file that grew
        size_t got = 0;
        for (;;)
        {
            const auto n = ::read (fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += (size_t) n;
            if (got == bytes.size())
                break;
        }
        bytes.resize (got <= kMaxBytes ? got : 0);
    }
    ::close (fd);

    if (bytes.empty())
        return {};
    return parse (bytes.data(), bytes.size());
}
} // namespace UntrustedXml
