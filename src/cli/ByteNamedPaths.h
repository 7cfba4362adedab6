#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

// Paths given as bytes that are not UTF-8 text (a Linux file name is any bytes), which JUCE's
// strings cannot carry (they read a broken sequence past its end). Each is reached through text
// the program can use: an input or a folder as /proc/self/fd/N of a descriptor held for the
// run; an output whose own name is no text under a hidden stand-in name in its folder, renamed
// to its name once written. Messages show such a path readably: its UTF-8 as it is, each other
// byte as \xNN.
class ByteNamedPaths
{
public:
    ByteNamedPaths() = default;
    ~ByteNamedPaths();

    bool isEmpty() const;

    // A file to read (any bytes, relative to the working folder or absolute): the path by which
    // the program opens it, or empty when it cannot be reached (why: the system's reason).
    juce::String openFile (const std::string& bytes, juce::String& why);
    // A folder, likewise.
    juce::String openFolder (const std::string& bytes, juce::String& why);
    // An output file: its folder reached as above, its name a stand-in when it is no text.
    juce::String outputPath (const std::string& bytes, juce::String& why);
    // Text naming nothing, shown as bytes that name nothing the program could open.
    juce::String placeholder (const std::string& bytes);

    // The file called name (any bytes) in folder: its child when name is text, otherwise a
    // stand-in, the same one each time.
    juce::File fileIn (const juce::File& folder, const std::string& name) const;

    // A file opened by openFile: its folder as the program reaches it and its own name.
    struct Opened
    {
        juce::File folder;
        std::string name;
    };
    const Opened* opened (const juce::File& file) const; // nullptr for any other file

    // A stand-in's true name; nullptr for any other file.
    const std::string* trueName (const juce::File& standIn) const;

    // text with every path of this run shown readably: as a one-line message quotes it, or (json)
    // as JUCE writes it inside a JSON string.
    std::string shown (const std::string& text, bool json) const;

private:
    juce::File folderFor (const std::string& absoluteBytes, juce::String& why);
    juce::String hold (int descriptor, const std::string& absoluteBytes);

    mutable std::mutex lock;
    std::vector<int> descriptors;
    // "/proc/self/fd/N" or a stand-in's name, and the bytes it shows.
    mutable std::map<std::string, std::string> shownAs;
    std::map<juce::String, Opened> files;
    mutable std::map<juce::String, std::string> standIns; // full path, true name
    mutable std::map<std::pair<juce::String, std::string>, juce::File> standInFor; // folder and name

    JUCE_DECLARE_NON_COPYABLE (ByteNamedPaths)
};

// A stream that passes what is written to another, line by line, with the paths shown readably.
class ShownPathsStream : public std::ostream
{
public:
    ShownPathsStream (std::ostream& to, const ByteNamedPaths& paths, bool json);
    ~ShownPathsStream() override;

private:
    class Buffer : public std::streambuf
    {
    public:
        Buffer (std::ostream& t, const ByteNamedPaths& p, bool j) : to (t), paths (p), json (j) {}

    protected:
        int_type overflow (int_type c) override;
        std::streamsize xsputn (const char* s, std::streamsize n) override;
        int sync() override;

    private:
        void passLines();

        std::ostream& to;
        const ByteNamedPaths& paths;
        const bool json;
        std::string pending;
    };

    Buffer buffer;
};
