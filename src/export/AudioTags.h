#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <optional>

// The words that travel with a track: title, artist, album, track number, date, genre, comment
// and copyright, read from a source in its format's usual places and written to a master in the
// master's. Text is UTF-8 throughout.
struct AudioTags
{
    // The keys, as `--tag KEY=VALUE` and the JSON report name them.
    static const juce::StringArray& keys()
    {
        static const juce::StringArray names { "title", "artist", "album", "track", "date", "genre", "comment", "copyright" };
        return names;
    }

    // key -> value; a key without a value is absent.
    std::map<juce::String, juce::String> values;

    bool isEmpty() const noexcept { return values.empty(); }
    juce::String get (const juce::String& key) const;
    // Sets one tag (an empty value removes it); false when the key is not one of keys().
    bool set (const juce::String& key, const juce::String& value);

    // The tags of a WAV (RIFF INFO and ID3), AIFF (ID3 and its text chunks), FLAC (Vorbis comments, ID3) or MP3
    // (ID3v2) file, known by its first bytes. A file without tags gives empty tags; one whose
    // tags cannot be read gives nothing, and warning says why in one line.
    static std::optional<AudioTags> read (const juce::File& source, juce::String& warning);

    // Writes the tags into a finished file of the given format ("wav", "aiff", "flac", "mp3"),
    // replacing any it has. False, with the reason in error, when that fails.
    bool writeTo (const juce::File& file, const juce::String& format, juce::String& error) const;
};
