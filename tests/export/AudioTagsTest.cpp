#include "export/AudioExportWriter.h"
#include "export/AudioTags.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

using testaudio::TempFolder;

namespace
{
const char* const nonLatinTitle = "Ünïcødé \xe6\x9d\xb1\xe4\xba\xac \xd0\x9c\xd0\xbe\xd1\x81\xd0\xba\xd0\xb2\xd0\xb0";

std::string run (const std::string& command)
{
    std::string text;
    if (FILE* pipe = popen (command.c_str(), "r"))
    {
        char buffer[512];
        while (fgets (buffer, sizeof (buffer), pipe) != nullptr)
            text += buffer;
        pclose (pipe);
    }
    while (! text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

std::string quote (const juce::File& f) { return "'" + f.getFullPathName().toStdString() + "'"; }

juce::File plainSource (const TempFolder& temp)
{
    const auto plain = temp.file ("plain.wav");
    if (! plain.existsAsFile())
        testaudio::writeAudio (plain, testaudio::sine (2, 44100, 44100.0, 440.0, 0.3f), 44100.0, 16);
    return plain;
}

// A tagged source made by ffmpeg, in its format's usual place for tags, from a plain WAV.
juce::File taggedSource (const TempFolder& temp, const juce::String& extension)
{
    const auto plain = plainSource (temp);
    const auto source = temp.file ("source." + extension);
    const std::string id3 = extension == "wav" || extension == "aiff" ? " -write_id3v2 1" : "";
    run ("ffmpeg -v error -y -i " + quote (plain) + " -metadata title='" + nonLatinTitle
         + "' -metadata artist='Ärtist' -metadata album='The Album' -metadata track=7 -metadata date=2024"
           " -metadata genre=Ambient -metadata comment='made here' -metadata copyright='© 2024 Üs'"
         + id3 + " " + quote (source));
    return source;
}

// An AIFF whose only tags are its own text chunks: NAME, AUTH, ANNO and "(c) " (ffmpeg's title,
// author, comment and copyright).
juce::File aiffWithTextChunks (const TempFolder& temp)
{
    const auto source = temp.file ("text-chunks.aiff");
    run ("ffmpeg -v error -y -i " + quote (plainSource (temp)) + " -metadata title='" + nonLatinTitle
         + "' -metadata author='Ärtist' -metadata comment='made here' -metadata copyright='© 2024 Üs' " + quote (source));
    return source;
}

std::string ffprobeTag (const juce::File& file, const char* key)
{
    return run (std::string ("ffprobe -v error -show_entries format_tags=") + key + " -of default=nw=1:nk=1 " + quote (file));
}
}

TEST (AudioTags, CarriedFromEverySourceFormatToEveryMasterFormat)
{
    TempFolder temp;
    const auto master = testaudio::sine (2, 22050, 44100.0, 330.0, 0.3f);
    for (const juce::String from : { "wav", "aiff", "flac", "mp3" })
    {
        const auto source = taggedSource (temp, from);
        ASSERT_TRUE (source.existsAsFile()) << "ffmpeg made no " << from;
        juce::String warning;
        const auto tags = AudioTags::read (source, warning);
        ASSERT_TRUE (tags.has_value()) << from << ": " << warning;
        EXPECT_EQ (tags->get ("title"), juce::String::fromUTF8 (nonLatinTitle)) << from;
        EXPECT_EQ (tags->get ("artist"), juce::String::fromUTF8 ("Ärtist")) << from;
        EXPECT_EQ (tags->get ("album"), "The Album") << from;
        EXPECT_EQ (tags->get ("track").getIntValue(), 7) << from;
        EXPECT_TRUE (tags->get ("date").startsWith ("2024")) << from;
        EXPECT_EQ (tags->get ("copyright"), juce::String::fromUTF8 ("© 2024 Üs")) << from;

        for (const juce::String to : { "wav", "aiff", "flac", "mp3" })
        {
            ExportSettings settings;
            settings.extension = to;
            settings.tags = *tags;
            const auto out = temp.file (from + "-to." + to);
            const auto result = AudioExportWriter::write (master, 44100.0, out, settings);
            ASSERT_TRUE (result.ok) << from << " -> " << to << ": " << result.error;
            // Read by another program, as a player or a distributor's checker would.
            EXPECT_EQ (ffprobeTag (out, "title"), nonLatinTitle) << from << " -> " << to;
            EXPECT_EQ (ffprobeTag (out, "album"), "The Album") << from << " -> " << to;
            juce::String again;
            const auto back = AudioTags::read (out, again);
            ASSERT_TRUE (back.has_value()) << again;
            EXPECT_EQ (back->values, tags->values) << from << " -> " << to;
            if (to == "aiff")
            {
                EXPECT_EQ (ffprobeTag (out, "author"), "Ärtist") << from << " -> aiff: no AUTH chunk";
            }
        }
    }

    // An AIFF's own text chunks are read, and carried to every format.
    const auto source = aiffWithTextChunks (temp);
    EXPECT_EQ (ffprobeTag (source, "author"), "Ärtist") << "ffmpeg wrote no AUTH chunk";
    juce::String warning;
    const auto tags = AudioTags::read (source, warning);
    ASSERT_TRUE (tags.has_value()) << warning;
    const std::map<juce::String, juce::String> expected { { "title", juce::String::fromUTF8 (nonLatinTitle) },
                                                          { "artist", juce::String::fromUTF8 ("Ärtist") },
                                                          { "comment", "made here" },
                                                          { "copyright", juce::String::fromUTF8 ("© 2024 Üs") } };
    EXPECT_EQ (tags->values, expected);
    for (const juce::String to : { "wav", "aiff", "flac", "mp3" })
    {
        ExportSettings settings;
        settings.extension = to;
        settings.tags = *tags;
        const auto out = temp.file ("text-chunks-to." + to);
        ASSERT_TRUE (AudioExportWriter::write (master, 44100.0, out, settings).ok) << to;
        EXPECT_EQ (ffprobeTag (out, "title"), nonLatinTitle) << "text chunks -> " << to;
        juce::String again;
        const auto back = AudioTags::read (out, again);
        ASSERT_TRUE (back.has_value()) << again;
        EXPECT_EQ (back->values, expected) << "text chunks -> " << to;
    }
}

TEST (AudioTags, KeysAreCheckedAndEmptyValuesRemoveATag)
{
    AudioTags tags;
    EXPECT_TRUE (tags.set ("title", "A"));
    EXPECT_FALSE (tags.set ("composer", "B"));
    EXPECT_EQ (tags.get ("title"), "A");
    EXPECT_TRUE (tags.set ("title", "  "));
    EXPECT_TRUE (tags.isEmpty());
}

TEST (AudioTags, AnUntaggedOrUnknownFileHasNoTags)
{
    TempFolder temp;
    const auto plain = temp.file ("plain.wav");
    testaudio::writeAudio (plain, testaudio::sine (2, 4410, 44100.0, 440.0, 0.3f), 44100.0, 16);
    const auto text = temp.file ("notes.txt");
    text.replaceWithText ("not audio");
    for (const auto& f : { plain, text })
    {
        juce::String warning;
        const auto tags = AudioTags::read (f, warning);
        ASSERT_TRUE (tags.has_value()) << f.getFileName();
        EXPECT_TRUE (tags->isEmpty());
        EXPECT_TRUE (warning.isEmpty());
    }
}

namespace
{
// A tagged master of the format with some of its bytes replaced: at the first `marker` plus
// offset, or nothing when the marker is not there.
juce::File damagedCopy (const TempFolder& temp, const juce::String& name, const juce::String& format, const char* marker, int offset,
                        std::vector<unsigned char> bytes)
{
    AudioTags tags;
    tags.set ("title", "Title");
    tags.set ("artist", "Artist");
    tags.set ("comment", "Comment");
    ExportSettings settings;
    settings.extension = format;
    settings.tags = tags;
    const auto file = temp.file (name + "." + format);
    if (! AudioExportWriter::write (testaudio::sine (2, 22050, 44100.0, 330.0, 0.3f), 44100.0, file, settings).ok)
        return {};
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    const std::string text ((const char*) data.getData(), data.getSize());
    const auto at = text.find (marker);
    if (at == std::string::npos || at + (size_t) offset + bytes.size() > data.getSize())
        return {};
    if (! bytes.empty()) // an undamaged copy has nothing to write, and no pointer to copy from
        std::memcpy ((char*) data.getData() + at + (size_t) offset, bytes.data(), bytes.size());
    file.replaceWithData (data.getData(), data.getSize());
    return file;
}

struct Damage
{
    const char* name;
    const char* format;
    const char* marker;
    int offset;
    std::vector<unsigned char> bytes;
};

// Tag blocks that claim more than their file or their block holds, or hold garbage.
const Damage damages[] = {
    { "WAV ID3 tag past the end", "wav", "ID3\x04", 6, { 0x7f, 0x7f, 0x7f, 0x7f } },
    { "WAV ID3 frame of garbage", "wav", "TIT2", 0, { '#', 0x01, '?', 0xff } },
    { "WAV ID3 frame past its tag", "wav", "TIT2", 4, { 0x7f, 0x7f, 0x7f, 0x7f } },
    { "WAV LIST chunk past the end", "wav", "LIST", 4, { 0xf0, 0xff, 0xff, 0x7f } },
    { "WAV INFO entry past its chunk", "wav", "INAM", 4, { 0xf0, 0xff, 0x00, 0x00 } },
    { "MP3 ID3 tag past the end", "mp3", "ID3\x04", 6, { 0x7f, 0x7f, 0x7f, 0x7f } },
    { "AIFF NAME chunk past the end", "aiff", "NAME", 4, { 0x7f, 0xff, 0xff, 0xf0 } },
};
}

TEST (AudioTags, ADamagedTagBlockIsSaidAndCarriesNothing)
{
    TempFolder temp;
    for (const auto& d : damages)
    {
        SCOPED_TRACE (d.name);
        const auto file = damagedCopy (temp, juce::String (d.name).replaceCharacter (' ', '-'), d.format, d.marker, d.offset, d.bytes);
        ASSERT_TRUE (file.existsAsFile()) << "no fixture";
        juce::String warning;
        EXPECT_FALSE (AudioTags::read (file, warning).has_value());
        EXPECT_TRUE (warning.contains ("damaged")) << warning;
        EXPECT_FALSE (warning.containsAnyOf ("\r\n"));
    }
    // The same files undamaged read whole: the check passes what the writers make.
    for (const juce::String format : { "wav", "aiff", "flac", "mp3" })
    {
        const auto file = damagedCopy (temp, "sound", format, "", 0, {});
        juce::String warning;
        const auto tags = AudioTags::read (file, warning);
        ASSERT_TRUE (tags.has_value()) << format << ": " << warning;
        EXPECT_EQ (tags->get ("title"), "Title") << format;
        EXPECT_EQ (tags->get ("comment"), "Comment") << format;
    }
}

// Tags written into an AIFF that has text chunks replace them: one of each, the new text, the
// samples untouched.
TEST (AudioTags, RewritingAnAiffReplacesItsTextChunks)
{
    TempFolder temp;
    const auto master = testaudio::sine (2, 22050, 44100.0, 330.0, 0.3f);
    ExportSettings settings;
    settings.extension = "aiff";
    settings.tags.set ("title", "Old title with an odd length");
    settings.tags.set ("comment", "Old");
    const auto file = temp.file ("m.aiff");
    ASSERT_TRUE (AudioExportWriter::write (master, 44100.0, file, settings).ok);

    AudioTags fresh;
    fresh.set ("title", "New");
    fresh.set ("artist", juce::String::fromUTF8 ("Ärtist"));
    juce::String error;
    ASSERT_TRUE (fresh.writeTo (file, "aiff", error)) << error;
    juce::String warning;
    const auto back = AudioTags::read (file, warning);
    ASSERT_TRUE (back.has_value()) << warning;
    EXPECT_EQ (back->values, fresh.values);

    juce::MemoryBlock after;
    file.loadFileAsData (after);
    const std::string text ((const char*) after.getData(), after.getSize());
    EXPECT_EQ (text.find ("NAME"), text.rfind ("NAME"));
    EXPECT_EQ (text.find ("ANNO"), std::string::npos);
    // The FORM size covers the file.
    const auto* bytes = (const unsigned char*) after.getData();
    EXPECT_EQ ((size_t) ((bytes[4] << 24) | (bytes[5] << 16) | (bytes[6] << 8) | bytes[7]) + 8, after.getSize());

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> read (2, (int) reader->lengthInSamples);
    reader->read (&read, 0, read.getNumSamples(), 0, true, true);
    ASSERT_EQ (read.getNumSamples(), master.getNumSamples());
    for (int i = 0; i < master.getNumSamples(); i += 97)
        EXPECT_NEAR (read.getSample (1, i), master.getSample (1, i), 1.0f / 32768.0f) << i;
}
