#pragma once

#include <juce_core/juce_core.h>

#include <unistd.h>

// A private folder for the files a target writes, removed when the fuzzer exits.
inline const juce::File& fuzzFolder()
{
    struct Folder
    {
        juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile ("tamberlo-fuzz-" + juce::String (::getpid()));
        Folder() { folder.createDirectory(); }
        ~Folder() { folder.deleteRecursively(); }
    };
    static Folder f;
    return f.folder;
}

// Writes the input to a file of the given name in the private folder.
inline juce::File writeInput (const juce::String& name, const uint8_t* data, size_t size)
{
    const auto file = fuzzFolder().getChildFile (name);
    file.replaceWithData (data, size);
    return file;
}

// What a target checks: a broken promise aborts, so the fuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                                      \
    do                                                                                             \
    {                                                                                              \
        if (! (condition))                                                                         \
        {                                                                                          \
            fprintf (stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);        \
            abort();                                                                               \
        }                                                                                          \
    } while (false)
