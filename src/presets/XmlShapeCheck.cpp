/*
 * Walks an XML text once from front to back and returns the first reason to refuse it, or an empty
 * string when the whole text passes. findXmlShapeFault drives one Reader, and the helpers share
 * and advance its position; after a fault that position is wherever the helper stopped, so the
 * walk ends there. Open elements are kept in a vector instead of by recursion, so deep nesting
 * costs no call stack.
 */
#include "presets/XmlShapeCheck.h"

#include <cstring>
#include <string_view>
#include <vector>

namespace
{
// A cursor over text it does not own, so the characters must outlive it. The position must never
// pass the end: std::string_view::compare throws beyond it, so callers check what stands there
// before they move it themselves.
class Reader
{
public:
    explicit Reader (std::string_view t) : text (t) {}

    bool atEnd() const { return at >= text.size(); }
    bool startsWith (std::string_view s) const { return text.compare (at, s.size(), s) == 0; }
    // The end reads as '\0', which no character of the text can be, since its length comes from
    // strlen; callers may compare the result without asking atEnd() first.
    char peek() const { return atEnd() ? '\0' : text[at]; }

    void skipSpace()
    {
        while (! atEnd() && isSpace (text[at]))
            ++at;
    }

    // Moves past the next end; false when there is none.
    bool skipPast (std::string_view end)
    {
        const auto found = text.find (end, at);
        if (found == std::string_view::npos)
            return false;
        at = found + end.size();
        return true;
    }

    // A name as JUCE reads one, in ASCII; empty when there is none here.
    std::string_view name()
    {
        const auto from = at;
        while (! atEnd() && isNameChar (text[at]))
            ++at;
        return text.substr (from, at - from);
    }

    // "&amp;", "&#60;", "&#x3c;": a reference, at most a few characters long.
    bool entity()
    {
        // These bounds leave a body of one to nine characters, so body[0] below exists: "&;" is
        // refused, while "&amp;" has distance 4 and body "amp". A named body must be all letters
        // but is not looked up.
        const auto end = text.find (';', at);
        if (end == std::string_view::npos || end - at > 10 || end - at < 2)
            return false;
        auto body = text.substr (at + 1, end - at - 1);
        bool ok = true;
        if (body[0] == '#')
        {
            // For "#x3c" two characters go and "3c" is checked as hex; for "#60" one goes and "60"
            // must be decimal. "#" and "#x" leave nothing and fail.
            const bool hex = body.size() > 1 && (body[1] == 'x' || body[1] == 'X');
            body.remove_prefix (hex ? 2 : 1);
            ok = ! body.empty();
            for (char c : body)
                ok = ok && (isDigit (c) || (hex && isHexLetter (c)));
        }
        else
            for (char c : body)
                ok = ok && isLetter (c);
        at = end + 1;
        return ok;
    }

    // Character data up to the next '<' or end (or the text's end); false on a stray '&'.
    bool characters (char end = '<')
    {
        // A '<' stops the scan even when end is a quote, so readAttributes has to check which
        // character it stopped at.
        while (! atEnd() && text[at] != '<' && text[at] != end)
        {
            if (text[at] == '&')
            {
                if (! entity())
                    return false;
            }
            else
                ++at;
        }
        return true;
    }

    size_t at = 0;

private:
    static bool isSpace (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    static bool isDigit (char c) { return c >= '0' && c <= '9'; }
    static bool isLetter (char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    static bool isHexLetter (char c) { return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
    static bool isNameChar (char c) { return isLetter (c) || isDigit (c) || c == '_' || c == '-' || c == ':' || c == '.'; }

    std::string_view text;
};

bool sameName (std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) a[i]) != juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) b[i]))
            return false;
    return true;
}

// Comments and instructions before the root, or comments after it.
juce::String skipMisc (Reader& r, bool instructions)
{
    // An empty result means only that no further comment or instruction starts here; the caller
    // checks what does. "<!--" is tested before "<!", or a comment would be refused as a
    // declaration.
    for (;;)
    {
        r.skipSpace();
        if (r.startsWith ("<!--"))
        {
            if (! r.skipPast ("-->"))
                return "a comment is not closed";
        }
        else if (r.startsWith ("<?"))
        {
            if (! instructions)
                return "it holds a processing instruction inside an element";
            if (! r.skipPast ("?>"))
                return "an instruction is not closed";
        }
        else if (r.startsWith ("<!"))
            return "it declares a document type or entities";
        else
            return {};
    }
}

// The rest of a start tag after its name; sets empty for "/>".
juce::String readAttributes (Reader& r, bool& empty)
{
    // Each pass takes one attribute or returns. In a tag cut off by the end of the text peek()
    // gives '\0', which fails one of the checks, so the loop cannot spin there.
    for (;;)
    {
        r.skipSpace();
        if (r.startsWith ("/>") || r.peek() == '>')
        {
            empty = r.peek() == '/';
            r.at += empty ? 2 : 1;
            return {};
        }
        if (r.peek() == '<')
            return "a tag holds a '<'";
        if (r.name().empty())
            return "a tag is not well formed";
        r.skipSpace();
        if (r.peek() != '=')
            return "an attribute has no value";
        ++r.at;
        r.skipSpace();
        const char quote = r.peek();
        if (quote != '"' && quote != '\'')
            return "an attribute value is not quoted";
        ++r.at;
        if (! r.characters (quote))
            return "a '&' starts no entity";
        if (r.peek() == '<')
            return "a tag holds a '<'";
        if (r.atEnd())
            return "unexpected end of input";
        ++r.at;
    }
}
}

juce::String findXmlShapeFault (const juce::String& text, int maxDepth)
{
    const char* utf8 = text.toRawUTF8();
    Reader r (std::string_view (utf8, std::strlen (utf8)));
    if (r.startsWith ("\xef\xbb\xbf"))
        r.at += 3;

    if (auto fault = skipMisc (r, true); fault.isNotEmpty())
        return fault;
    if (r.peek() != '<')
        return "no root element";

    std::vector<std::string_view> open;
    // The condition comes last because the stack is empty until the root's start tag has been
    // read. A root closed with "/>" leaves it empty, and the loop ends after one pass.
    do
    {
        if (r.atEnd())
            return "unexpected end of input";
        if (r.peek() != '<')
        {
            if (! r.characters())
                return "a '&' starts no entity";
            continue;
        }
        if (r.startsWith ("<!--"))
        {
            if (! r.skipPast ("-->"))
                return "a comment is not closed";
        }
        else if (r.startsWith ("<![CDATA["))
        {
            if (! r.skipPast ("]]>"))
                return "a CDATA section is not closed";
        }
        else if (r.startsWith ("<?"))
            return "it holds a processing instruction inside an element";
        else if (r.startsWith ("<!"))
            return "it declares a document type or entities";
        else if (r.startsWith ("</"))
        {
            r.at += 2;
            const auto name = r.name();
            r.skipSpace();
            // open.empty() must be tested first, since back() on an empty vector is undefined; a
            // text that begins with an end tag gets here that way.
            if (open.empty() || ! sameName (name, open.back()) || r.peek() != '>')
                return "unmatched tags";
            ++r.at;
            open.pop_back();
        }
        else
        {
            ++r.at;
            const auto name = r.name();
            if (name.empty())
                return "tag name missing";
            bool empty = false;
            if (auto fault = readAttributes (r, empty); fault.isNotEmpty())
                return fault;
            if (! empty)
            {
                // Checked before the push, so the stack never exceeds maxDepth. With maxDepth 2,
                // "<a><b><c>" is refused at c, when two names are already open; "<c/>" there
                // passes, as it is never pushed.
                if ((int) open.size() >= maxDepth)
                    return "its elements nest more than " + juce::String (maxDepth) + " levels deep";
                open.push_back (name);
            }
        }
    } while (! open.empty());

    if (auto fault = skipMisc (r, false); fault.isNotEmpty())
        return fault;
    return r.atEnd() ? juce::String() : juce::String ("something follows the root element");
}
