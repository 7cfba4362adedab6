#include "cli/ByteNamedPaths.h"

#include "base/ValueFormat.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace
{
const std::string descriptorPrefix = "/proc/self/fd/";
// A stand-in: hidden, and of the atomic replacement's pattern, so that one a killed run left
// behind goes with the stale temporaries.
const std::string standInPrefix = ".tamberlo-name.", standInSuffix = ".tmp";
constexpr size_t uuidLength = 32;

bool isText (const std::string& bytes) { return isWellFormedUtf8 (bytes.data(), bytes.size()); }

juce::String fromText (const std::string& bytes) { return juce::String::fromUTF8 (bytes.data(), (int) bytes.size()); }

std::string absoluteBytes (const std::string& bytes)
{
    if (! bytes.empty() && bytes[0] == '/')
        return bytes;
    char folder[PATH_MAX];
    if (::getcwd (folder, sizeof (folder)) == nullptr)
        return bytes;
    const std::string cwd (folder);
    // Only the root ends in a slash: "/" and "a.wav" give "/a.wav", not "//a.wav".
    return cwd + (cwd.back() == '/' ? "" : "/") + bytes;
}

// An absolute path's folder and name.
std::pair<std::string, std::string> split (const std::string& path)
{
    const auto slash = path.rfind ('/');
    // A slash at 0 is the root itself: "/a.wav" splits into "/" and "a.wav", where substr (0, 0)
    // would give an empty folder.
    return { slash == 0 ? std::string ("/") : path.substr (0, slash), path.substr (slash + 1) };
}

std::string shownBytes (const std::string& bytes, bool json)
{
    if (! json)
        return quotableOnOneLine (bytes);
    // JUCE writes the string with its quotes; they are cut off because the token being replaced
    // already sits between quotes.
    const auto quoted = juce::JSON::toString (juce::var (fromText (readableBytes (bytes)))).toStdString();
    return quoted.size() >= 2 ? quoted.substr (1, quoted.size() - 2) : quoted;
}
}

ByteNamedPaths::~ByteNamedPaths()
{
    for (const int d : descriptors)
        ::close (d);
}

bool ByteNamedPaths::isEmpty() const
{
    const std::lock_guard<std::mutex> held (lock);
    return shownAs.empty();
}

// Takes over the descriptor, which the destructor closes. It locks by itself and the mutex is not
// recursive, so a caller must not hold the lock.
juce::String ByteNamedPaths::hold (int descriptor, const std::string& path)
{
    const std::lock_guard<std::mutex> held (lock);
    descriptors.push_back (descriptor);
    const auto token = descriptorPrefix + std::to_string (descriptor);
    shownAs[token] = path;
    return juce::String (token);
}

juce::String ByteNamedPaths::openFile (const std::string& bytes, juce::String& why)
{
    const auto path = absoluteBytes (bytes);
    // O_PATH: nothing is read and nothing blocks (a FIFO); the program reopens it through /proc.
    const int d = ::open (path.c_str(), O_PATH | O_CLOEXEC);
    if (d < 0)
    {
        why = std::strerror (errno);
        return {};
    }
    const auto [folderBytes, name] = split (path);
    const auto folder = folderFor (folderBytes, why);
    // The descriptor is not yet held here, so it has to be closed by hand.
    if (folder == juce::File())
    {
        ::close (d);
        return {};
    }
    const auto token = hold (d, path);
    const std::lock_guard<std::mutex> held (lock);
    files[token] = { folder, name };
    return token;
}

juce::String ByteNamedPaths::openFolder (const std::string& bytes, juce::String& why)
{
    const auto path = absoluteBytes (bytes);
    // O_DIRECTORY makes the opening fail on anything but a folder.
    const int d = ::open (path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (d < 0)
    {
        why = std::strerror (errno);
        return {};
    }
    return hold (d, path);
}

juce::File ByteNamedPaths::folderFor (const std::string& path, juce::String& why)
{
    if (isText (path))
        return juce::File::getCurrentWorkingDirectory().getChildFile (fromText (path));
    // The folder costs a descriptor of its own, kept for the run like a file's.
    const auto token = openFolder (path, why);
    return token.isEmpty() ? juce::File() : juce::File (token);
}

juce::String ByteNamedPaths::outputPath (const std::string& bytes, juce::String& why)
{
    const auto [folderBytes, name] = split (absoluteBytes (bytes));
    const auto folder = folderFor (folderBytes, why);
    return folder == juce::File() ? juce::String() : fileIn (folder, name).getFullPathName();
}

juce::String ByteNamedPaths::placeholder (const std::string& bytes)
{
    const auto token = standInPrefix + juce::Uuid().toString().toStdString() + standInSuffix;
    const std::lock_guard<std::mutex> held (lock);
    shownAs[token] = absoluteBytes (bytes);
    return juce::String (token);
}

juce::File ByteNamedPaths::fileIn (const juce::File& folder, const std::string& name) const
{
    if (isText (name))
        return folder.getChildFile (fromText (name));
    const std::lock_guard<std::mutex> held (lock);
    // outputFor() asks for the same output several times; without this lookup the planned,
    // reserved and written files would each get another random name.
    const auto key = std::make_pair (folder.getFullPathName(), name);
    if (const auto found = standInFor.find (key); found != standInFor.end())
        return found->second;
    const auto token = standInPrefix + juce::Uuid().toString().toStdString() + standInSuffix;
    const auto standIn = folder.getChildFile (juce::String (token));
    shownAs[token] = name;
    standIns[standIn.getFullPathName()] = name;
    standInFor[key] = standIn;
    return standIn;
}

// The pointer stays good after the lock is released: a std::map does not move its nodes and
// nothing is erased from this one.
const ByteNamedPaths::Opened* ByteNamedPaths::opened (const juce::File& file) const
{
    const std::lock_guard<std::mutex> held (lock);
    const auto found = files.find (file.getFullPathName());
    return found != files.end() ? &found->second : nullptr;
}

const std::string* ByteNamedPaths::trueName (const juce::File& standIn) const
{
    const std::lock_guard<std::mutex> held (lock);
    const auto found = standIns.find (standIn.getFullPathName());
    return found != standIns.end() ? &found->second : nullptr;
}

std::string ByteNamedPaths::shown (const std::string& text, bool json) const
{
    const std::lock_guard<std::mutex> held (lock);
    std::string out;
    out.reserve (text.size());
    for (size_t i = 0; i < text.size();)
    {
        size_t end = i;
        if (text.compare (i, descriptorPrefix.size(), descriptorPrefix) == 0)
        {
            end = i + descriptorPrefix.size();
            // Takes the whole number, so that fd/12 is not looked up as fd/1.
            while (end < text.size() && std::isdigit ((unsigned char) text[end]))
                ++end;
        }
        else if (text.compare (i, standInPrefix.size(), standInPrefix) == 0)
        {
            // 15 + 32 + 4 = 51 characters, or what is left of the text.
            end = std::min (text.size(), i + standInPrefix.size() + uuidLength + standInSuffix.size());
        }
        // What looks like a token but is not in the map is copied through character by character.
        const auto found = end > i ? shownAs.find (text.substr (i, end - i)) : shownAs.end();
        if (found != shownAs.end())
        {
            out += shownBytes (found->second, json);
            i = end;
        }
        else
            out += text[i++];
    }
    return out;
}

ShownPathsStream::ShownPathsStream (std::ostream& to, const ByteNamedPaths& paths, bool json)
    : std::ostream (nullptr), buffer (to, paths, json)
{
    // The buffer is a member and is built after the std::ostream base, so it is attached here;
    // rdbuf() also clears the bad state that a null buffer set.
    rdbuf (&buffer);
}

ShownPathsStream::~ShownPathsStream()
{
    // Passes on a last line that had no newline.
    buffer.pubsync();
}

// The buffer has no put area, so characters written singly arrive here.
ShownPathsStream::Buffer::int_type ShownPathsStream::Buffer::overflow (int_type c)
{
    if (traits_type::eq_int_type (c, traits_type::eof()))
        return traits_type::not_eof (c);
    pending += traits_type::to_char_type (c);
    if (c == '\n')
        passLines();
    return c;
}

std::streamsize ShownPathsStream::Buffer::xsputn (const char* s, std::streamsize n)
{
    pending.append (s, (size_t) n);
    passLines();
    return n;
}

int ShownPathsStream::Buffer::sync()
{
    // A flush passes an unfinished line too: a progress bar ends in no newline and would otherwise
    // stay unseen.
    to << paths.shown (pending, json);
    pending.clear();
    to.flush();
    return 0;
}

void ShownPathsStream::Buffer::passLines()
{
    // Whole lines only: a path is never cut between two writes of one line.
    const auto lastNewline = pending.rfind ('\n');
    if (lastNewline == std::string::npos)
        return;
    to << paths.shown (pending.substr (0, lastNewline + 1), json);
    pending.erase (0, lastNewline + 1);
}
