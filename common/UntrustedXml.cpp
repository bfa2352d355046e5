#include "UntrustedXml.h"

#include <cerrno>
#include <cstring>
#include <string>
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
// (null when the tag never ends or holds more than kMaxAttributes
// attributes, or the document more than kMaxAttributesInAll) and whether it
// closes itself ("/>"). Every attribute JUCE reads has one quoted value, so
// quoted values are what is counted.
const char* skipStartTag (const char* at, const char* end, bool& selfClosing, int& attributesInAll) noexcept
{
    char quote = 0;
    int attributes = 0;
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
            if (++attributes > kMaxAttributes || ++attributesInAll > kMaxAttributesInAll)
                return nullptr;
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

void appendUtf8 (std::string& out, juce::uint32 c)
{
    if (c < 0x80)
        out += (char) c;
    else if (c < 0x800)
        out += { (char) (0xC0 | (c >> 6)), (char) (0x80 | (c & 0x3F)) };
    else if (c < 0x10000)
        out += { (char) (0xE0 | (c >> 12)), (char) (0x80 | ((c >> 6) & 0x3F)), (char) (0x80 | (c & 0x3F)) };
    else
        out += { (char) (0xF0 | (c >> 18)), (char) (0x80 | ((c >> 12) & 0x3F)), (char) (0x80 | ((c >> 6) & 0x3F)),
                 (char) (0x80 | (c & 0x3F)) };
}

// UTF-16 after its byte-order mark, up to its first zero character, as
// UTF-8. False for a lone surrogate, an odd byte at the end, or a text that
// would be longer than kMaxBytes.
bool decodeUtf16 (const unsigned char* bytes, size_t numBytes, bool bigEndian, std::string& out)
{
    const auto unitAt = [&] (size_t i) -> juce::uint32
    {
        return bigEndian ? (juce::uint32) (bytes[i] << 8 | bytes[i + 1]) : (juce::uint32) (bytes[i] | bytes[i + 1] << 8);
    };

    for (size_t i = 0; i + 1 < numBytes; i += 2)
    {
        juce::uint32 c = unitAt (i);
        if (c == 0)
            return true;
        if (c >= 0xDC00 && c <= 0xDFFF)
            return false;
        if (c >= 0xD800 && c <= 0xDBFF)
        {
            if (i + 3 >= numBytes)
                return false;
            const auto low = unitAt (i + 2);
            if (low < 0xDC00 || low > 0xDFFF)
                return false;
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        appendUtf8 (out, c);
        if (out.size() > kMaxBytes)
            return false;
    }
    return numBytes % 2 == 0;
}

// The document as UTF-8 text up to its first zero character, whatever an
// editor saved it as: UTF-8 (a byte-order mark dropped) or UTF-16 with its
// byte-order mark, either byte order (decoded). JUCE's own file reading
// takes all of these, so the checks must see the text JUCE would parse, not
// the bytes.
class Utf8Text
{
public:
    Utf8Text (const char* bytes, size_t numBytes)
    {
        if (bytes == nullptr)
            return;

        const auto* b = reinterpret_cast<const unsigned char*> (bytes);
        if (numBytes >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF)))
        {
            valid = decodeUtf16 (b + 2, numBytes - 2, b[0] == 0xFE, decoded);
            data = decoded.data();
            size = decoded.size();
            return;
        }

        if (numBytes >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF)
        {
            bytes += 3;
            numBytes -= 3;
        }
        const void* zero = std::memchr (bytes, 0, numBytes);
        data = bytes;
        size = zero != nullptr ? (size_t) (static_cast<const char*> (zero) - bytes) : numBytes;
        valid = true;
    }

    const char* data = nullptr;
    size_t size = 0;
    bool valid = false;

private:
    std::string decoded;

    JUCE_DECLARE_NON_COPYABLE (Utf8Text)
};

// The checks of isAcceptable on UTF-8 text without a zero byte.
bool passesChecks (const char* text, size_t numBytes) noexcept
{
    if (numBytes > kMaxBytes)
        return false;

    const char* const end = text + numBytes;
    int depth = 0;
    int attributes = 0;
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
            p = skipStartTag (p, end, selfClosing, attributes);
            if (p != nullptr && ! selfClosing && ++depth > kMaxDepth)
                return false;
        }

        if (p == nullptr)
            return false;
    }
    return true;
}
} // namespace

bool isAcceptable (const char* bytes, size_t numBytes)
{
    const Utf8Text text (bytes, numBytes);
    return text.valid && passesChecks (text.data, text.size);
}

std::unique_ptr<juce::XmlElement> parse (const char* bytes, size_t numBytes)
{
    const Utf8Text text (bytes, numBytes);
    if (! text.valid || ! passesChecks (text.data, text.size))
        return {};

    juce::XmlDocument document (juce::String::fromUTF8 (text.data, (int) text.size));
    return document.getDocumentElement();
}

std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file, Links links)
{
    // Open first, then ask what was opened: checking the path and opening it
    // afterwards would let a pipe or a link swapped in between through.
    // O_NONBLOCK keeps a pipe or a device from blocking the open itself;
    // O_NOFOLLOW refuses a symbolic link as the final name. A link that is
    // followed is judged by what it leads to, as it is opened.
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (links == Links::refuse ? O_NOFOLLOW : 0);
    const int fd = ::open (file.getFullPathName().toRawUTF8(), flags);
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
