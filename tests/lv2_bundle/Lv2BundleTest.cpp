// The built LV2 bundle's dsp.ttl, as a host reads it, against the processor
// it describes. Hosts build their own controls from it: a scale point's
// value is what the host sends when the user picks that item, in the
// parameter's plain range (lv2:minimum .. lv2:maximum), and the wrapper takes
// it as such. JUCE wrote choice scale points normalised (0, 0.25 .. 1), so a
// host's "Off" for "Voice 1" set "Wide Above"; the build patches that.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "PluginProcessor.h"

namespace
{
// Parameter subjects are this prefix followed by the parameter ID, so they carry the same
// colon-joined form the host header uses for patch:Set properties.
const std::string kLv2 = "http://lv2plug.in/ns/lv2core#";
const std::string kRdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
const std::string kRdfs = "http://www.w3.org/2000/01/rdf-schema#";
const std::string kPlug = "https://sonvero.example/plugins/sonvero:";

/** An object of a statement: an IRI or blank node id, or a literal's text. */
struct Term
{
    // True for quoted strings and numbers; false for an IRI, which is held fully expanded, or a
    // generated blank node id such as "_:b1".
    bool isLiteral = false;
    std::string text;
};

/** The part of Turtle that JUCE's wrapper writes: @prefix lines, IRIs,
    prefixed names, "a", plain strings, numbers, [ ] blank nodes and the
    ; , . separators. Reads the statements into subject -> (predicate,
    object) lists; anything else is a failure with its position. */
class TurtleGraph
{
public:
    // Parses the whole text at construction. The comma operator runs skipSpace before each check,
    // and the loop ends at the end of the text or at the first failure. Each top-level item is
    // either an @prefix line or one statement group.
    explicit TurtleGraph (std::string textIn) : text (std::move (textIn))
    {
        while (skipSpace(), pos < text.size() && error.empty())
        {
            if (text.compare (pos, 7, "@prefix") == 0)
                readPrefix();
            else
                readTriples();
        }
    }

    // Empty only when every byte was read; otherwise it names the first problem and its byte
    // offset.
    const std::string& failure() const { return error; }

    // Objects come back in document order with duplicates kept. An unknown subject or predicate
    // gives an empty list.
    std::vector<Term> objects (const std::string& subject, const std::string& predicate) const
    {
        std::vector<Term> found;
        const auto it = statements.find (subject);
        if (it != statements.end())
            for (const auto& [p, o] : it->second)
                if (p == predicate)
                    found.push_back (o);
        return found;
    }

    /** The one literal of a predicate as a number; NaN when there is not exactly one. */
    double number (const std::string& subject, const std::string& predicate) const
    {
        const auto found = objects (subject, predicate);
        // Any result other than exactly one literal gives NaN, so a later EXPECT_EQ against it
        // fails. A literal that is not numeric makes std::stod throw.
        return found.size() == 1 && found[0].isLiteral ? std::stod (found[0].text) : std::nan ("");
    }

    std::string literal (const std::string& subject, const std::string& predicate) const
    {
        const auto found = objects (subject, predicate);
        // A missing or repeated label reads as an empty string, which then fails the comparison
        // against the processor's item text.
        return found.size() == 1 && found[0].isLiteral ? found[0].text : std::string();
    }

private:
    // Only the first error is kept. Moving pos to the end makes every reading loop stop, so
    // parsing after a failure adds nothing.
    void fail (const std::string& what)
    {
        if (error.empty())
            error = what + " at byte " + std::to_string (pos);
        pos = text.size();
    }

    // A '#' comment runs to its newline, and the next pass consumes that newline as space. A '#'
    // inside <...> is never seen here, because readIri jumps straight to the closing '>'.
    void skipSpace()
    {
        while (pos < text.size())
        {
            if (std::isspace ((unsigned char) text[pos]))
                ++pos;
            else if (text[pos] == '#')
                pos = text.find ('\n', pos) == std::string::npos ? text.size() : text.find ('\n', pos);
            else
                break;
        }
    }

    // Consumes the character only when it matches, so callers can probe for ',', ';', ']' or '.'
    // without losing their place.
    bool take (char c)
    {
        skipSpace();
        if (pos < text.size() && text[pos] == c)
        {
            ++pos;
            return true;
        }
        return false;
    }

    // '.' counts as a name character, so a name followed directly by its statement's dot takes
    // that dot; readIri gives it back.
    static bool isNameChar (char c) { return std::isalnum ((unsigned char) c) || c == '_' || c == '-' || c == '.'; }

    // The name is everything up to the colon, for example "lv2" in "@prefix lv2: <...> .". A later
    // line with the same name replaces the earlier IRI.
    void readPrefix()
    {
        pos += 7;
        skipSpace();
        const auto colon = text.find (':', pos);
        if (colon == std::string::npos)
            return fail ("prefix without a colon");
        const auto name = text.substr (pos, colon - pos);
        pos = colon + 1;
        skipSpace();
        prefixes[name] = readIri();
        if (! take ('.'))
            fail ("prefix line without its dot");
    }

    // An absolute <...> IRI is taken verbatim, with no base resolution.
    std::string readIri()
    {
        skipSpace();
        if (pos < text.size() && text[pos] == '<')
        {
            const auto end = text.find ('>', pos);
            if (end == std::string::npos)
            {
                fail ("unclosed IRI");
                return {};
            }
            const auto iri = text.substr (pos + 1, end - pos - 1);
            pos = end + 1;
            return iri;
        }
        // A prefixed name; a trailing dot ends the statement, not the name.
        const auto start = pos;
        while (pos < text.size() && text[pos] != ':' && isNameChar (text[pos]))
            ++pos;
        if (pos >= text.size() || text[pos] != ':')
        {
            fail ("expected an IRI");
            return {};
        }
        const auto prefix = text.substr (start, pos - start);
        const auto localStart = ++pos;
        while (pos < text.size() && isNameChar (text[pos]))
            ++pos;
        // For example "lv2:Plugin." first scans the local part as "Plugin.". This loop drops the
        // trailing dot, so pos is left on the dot that ends the statement.
        while (pos > localStart && text[pos - 1] == '.')
            --pos;
        const auto it = prefixes.find (prefix);
        if (it == prefixes.end())
        {
            fail ("unknown prefix " + prefix);
            return {};
        }
        // Expansion is plain concatenation, for example "lv2:scalePoint" becomes kLv2 +
        // "scalePoint".
        return it->second + text.substr (localStart, pos - localStart);
    }

    std::string readVerb()
    {
        skipSpace();
        // "a" counts only when whitespace follows it, so a prefixed name such as "atom:Int" still
        // goes to readIri.
        if (text.compare (pos, 1, "a") == 0 && pos + 1 < text.size() && std::isspace ((unsigned char) text[pos + 1]))
        {
            ++pos;
            return kRdf + "type";
        }
        return readIri();
    }

    Term readObject()
    {
        skipSpace();
        if (pos >= text.size())
        {
            fail ("missing object");
            return {};
        }
        const char c = text[pos];
        if (c == '[')
        {
            ++pos;
            // Blank nodes are numbered in order of appearance. An empty "[ ]" returns a node that
            // has no statements.
            const auto node = "_:b" + std::to_string (++blankNodes);
            if (! take (']'))
            {
                readPredicateObjects (node);
                if (! take (']'))
                    fail ("unclosed blank node");
            }
            return { false, node };
        }
        if (c == '"')
        {
            std::string value;
            // A backslash keeps the next character as it is, so \" stays inside the string and \n
            // becomes a plain 'n'. Escapes are not translated.
            for (++pos; pos < text.size() && text[pos] != '"'; ++pos)
            {
                if (text[pos] == '\\' && pos + 1 < text.size())
                    ++pos;
                value += text[pos];
            }
            if (pos >= text.size())
            {
                fail ("unclosed string");
                return {};
            }
            ++pos;
            return { true, value };
        }
        // Digits and exponent letters are accepted, a sign only right after e or E, and a dot only
        // when a digit follows. So "1.5 ." reads as "1.5" and "-1.0e-3" is kept whole.
        if (std::isdigit ((unsigned char) c) || c == '-' || c == '+')
        {
            const auto start = pos++;
            while (pos < text.size() && (std::isdigit ((unsigned char) text[pos]) || text[pos] == 'e' || text[pos] == 'E'
                                         || ((text[pos] == '-' || text[pos] == '+') && (text[pos - 1] == 'e' || text[pos - 1] == 'E'))
                                         || (text[pos] == '.' && pos + 1 < text.size() && std::isdigit ((unsigned char) text[pos + 1]))))
                ++pos;
            return { true, text.substr (start, pos - start) };
        }
        // Anything else must be an IRI or prefixed name; an unquoted word such as true fails here
        // as "expected an IRI".
        return { false, readIri() };
    }

    // ';' separates predicates and ',' separates objects of the same predicate. Each pair is
    // appended under the subject, so a blank node's inner statements land under its generated id.
    void readPredicateObjects (const std::string& subject)
    {
        do
        {
            skipSpace();
            if (pos < text.size() && (text[pos] == '.' || text[pos] == ']'))
                return; // a ';' before the end of the list
            const auto predicate = readVerb();
            do
                statements[subject].emplace_back (predicate, readObject());
            while (error.empty() && take (','));
        } while (error.empty() && take (';'));
    }

    // Reading text[pos] is in range because the constructor only calls this while pos is before
    // the end.
    void readTriples()
    {
        skipSpace();
        std::string subject;
        if (text[pos] == '[')
            subject = readObject().text;
        else
            subject = readIri();
        if (! error.empty())
            return;
        readPredicateObjects (subject);
        if (! take ('.'))
            fail ("statement without its dot");
    }

    std::string text;
    size_t pos = 0;
    std::string error;
    int blankNodes = 0;
    std::map<std::string, std::string> prefixes;
    // Keyed by expanded subject; each vector keeps the file's order of (predicate, object) pairs.
    std::map<std::string, std::vector<std::pair<std::string, Term>>> statements;
};

std::string readFile (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

struct ScalePoint
{
    double value;
    std::string label;
};

// Each lv2:scalePoint node gives its rdf:value and rdfs:label. Sorting by value lets points[i]
// line up with item i, whatever order the file uses.
std::vector<ScalePoint> scalePointsOf (const TurtleGraph& ttl, const std::string& subject)
{
    std::vector<ScalePoint> points;
    for (const auto& node : ttl.objects (subject, kLv2 + "scalePoint"))
        points.push_back ({ ttl.number (node.text, kRdf + "value"), ttl.literal (node.text, kRdfs + "label") });
    std::sort (points.begin(), points.end(), [] (const auto& a, const auto& b) { return a.value < b.value; });
    return points;
}

// Compares the full expanded IRI, so a property name is passed without its prefix, for example
// "enumeration".
bool hasProperty (const TurtleGraph& ttl, const std::string& subject, const std::string& property)
{
    for (const auto& p : ttl.objects (subject, kLv2 + "portProperty"))
        if (p.text == kLv2 + property)
            return true;
    return false;
}
} // namespace

TEST (Lv2Bundle, ChoiceAndToggleScalePointsAreTheirItemIndexes)
{
    const TurtleGraph ttl (readFile (SONVERO_LV2_BUNDLE "/dsp.ttl"));
    ASSERT_EQ (ttl.failure(), "");

    // The processor built here is the reference: its parameter list decides which subjects must
    // exist and what their items are.
    HarmonyEngineProcessor processor;
    int enumerated = 0;
    for (auto* parameter : processor.getParameters())
    {
        // Every parameter must be ranged, because its ID and its convertFrom0to1 are needed below.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        ASSERT_NE (ranged, nullptr);
        const auto subject = kPlug + ranged->getParameterID().toStdString();
        SCOPED_TRACE (subject);
        ASSERT_FALSE (ttl.objects (subject, kRdf + "type").empty()) << "not in the bundle";

        // The items a host lists, in the order the processor's own control lists them.
        std::vector<std::string> items;
        // A choice lists its choices. A bool lists two items, its texts at 0 and 1, so item 0 is
        // the off state.
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
            for (const auto& item : choice->choices)
                items.push_back (item.toStdString());
        else if (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr)
            items = { parameter->getText (0.0f, 1024).toStdString(), parameter->getText (1.0f, 1024).toStdString() };

        const auto points = scalePointsOf (ttl, subject);
        // Only choices and bools may carry scale points; any other parameter must have none.
        if (items.empty())
        {
            EXPECT_TRUE (points.empty()) << "a continuous parameter offered as a list";
            continue;
        }

        ++enumerated;
        // For example a five-item choice must have lv2:maximum 4 and scale points 0 to 4.
        const auto last = (double) items.size() - 1.0;
        EXPECT_EQ (ttl.number (subject, kLv2 + "minimum"), 0.0);
        EXPECT_EQ (ttl.number (subject, kLv2 + "maximum"), last);
        EXPECT_TRUE (hasProperty (ttl, subject, "enumeration"));
        EXPECT_EQ (hasProperty (ttl, subject, "toggled"), dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr);
        // The default is checked in plain range: a five-item choice whose normalised default is
        // 0.5 must read 2.0 here.
        EXPECT_EQ (ttl.number (subject, kLv2 + "default"), (double) ranged->convertFrom0to1 (ranged->getDefaultValue()));

        // ASSERT ends the test on a count mismatch, so points[i] below stays in range.
        ASSERT_EQ (points.size(), items.size());
        for (size_t i = 0; i < items.size(); ++i)
        {
            // Exact equality with the index catches normalised values: item 1 of five written as
            // 0.25 fails here.
            EXPECT_EQ (points[i].value, (double) i) << "scale point \"" << points[i].label << "\"";
            EXPECT_EQ (points[i].label, items[i]) << "scale point " << points[i].value;
        }
    }
    // Four voice intervals, mode, root, scale, engine, key source, voice
    // range, and four switches.
    EXPECT_EQ (enumerated, 14);
}
