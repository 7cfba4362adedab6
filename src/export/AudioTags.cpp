/*
 * Moves a track's tags between audio files and a small key-to-text map, with TagLib parsing and
 * saving the containers. Reading checks the tag blocks for damage, picks the format from the
 * file's first bytes and takes the general properties first; the native fields of WAV and AIFF
 * then fill the gaps. Writing picks the format from a name instead and turns the map into one
 * property set for the chosen file. WAV and AIFF also get their native text fields, so both places
 * carry the values. Both directions share one table of property names.
 */
#include "export/AudioTags.h"

#include "export/AiffTextChunks.h"
#include "export/TagBlockCheck.h"

#include <taglib/aifffile.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mpegfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

namespace
{
// Our keys beside the names TagLib's property maps use in every format.
const std::pair<const char*, const char*> propertyNames[] = {
    { "title", "TITLE" },   { "artist", "ARTIST" }, { "album", "ALBUM" },     { "track", "TRACKNUMBER" },
    { "date", "DATE" },     { "genre", "GENRE" },   { "comment", "COMMENT" }, { "copyright", "COPYRIGHT" },
};

juce::String fromTagLib (const TagLib::String& s)
{
    return juce::String::fromUTF8 (s.toCString (true));
}

TagLib::String toTagLib (const juce::String& s)
{
    // The encoding must be named because TagLib takes a std::string as Latin-1 by default, which
    // would turn "é" into two characters.
    return TagLib::String (s.toStdString(), TagLib::String::UTF8);
}

enum class Kind { wav, aiff, flac, mp3, unknown };

Kind kindOf (const juce::File& file)
{
    juce::FileInputStream in (file);
    if (in.failedToOpen())
        return Kind::unknown;
    // Zeroed so that a file shorter than 12 bytes leaves zeros behind, which match none of the
    // words below.
    char head[12] = {};
    in.read (head, sizeof (head));
    const auto is = [&] (int at, const char* word) { return std::memcmp (head + at, word, 4) == 0; };
    if ((is (0, "RIFF") || is (0, "RF64")) && is (8, "WAVE"))
        return Kind::wav;
    if (is (0, "FORM") && (is (8, "AIFF") || is (8, "AIFC")))
        return Kind::aiff;
    if (is (0, "fLaC"))
        return Kind::flac;
    if (std::memcmp (head, "ID3", 3) == 0)
    {
        // A FLAC stream may sit behind an ID3v2 tag.
        const int size = ((head[6] & 0x7f) << 21) | ((head[7] & 0x7f) << 14) | ((head[8] & 0x7f) << 7) | (head[9] & 0x7f);
        // The tag's size holds seven bits per byte and leaves out the 10-byte header and the
        // optional footer. Size bytes 0, 0, 2, 1 give 2 * 128 + 1 = 257, so the audio is looked
        // for at 267, or at 277 with a footer.
        in.setPosition (10 + size + ((head[5] & 0x10) != 0 ? 10 : 0));
        char magic[4] = {};
        return in.read (magic, 4) == 4 && std::memcmp (magic, "fLaC", 4) == 0 ? Kind::flac : Kind::mp3;
    }
    // An MPEG frame starts with eleven set bits: the whole first byte and the top three of the
    // second.
    if ((unsigned char) head[0] == 0xff && ((unsigned char) head[1] & 0xe0) == 0xe0)
        return Kind::mp3;
    return Kind::unknown;
}

// The match is exact, so "WAV" in capitals is unknown and writeTo then fails.
Kind kindOf (const juce::String& format)
{
    if (format == "wav")
        return Kind::wav;
    if (format == "aiff")
        return Kind::aiff;
    if (format == "flac")
        return Kind::flac;
    if (format == "mp3")
        return Kind::mp3;
    return Kind::unknown;
}

void takeProperties (const TagLib::PropertyMap& map, AudioTags& tags)
{
    // Only the first value is kept when a property has several, since AudioTags holds one text per
    // key.
    for (const auto& [key, name] : propertyNames)
        if (map.contains (name) && ! map[name].isEmpty())
            tags.set (key, fromTagLib (map[name].front()));
}

TagLib::PropertyMap propertiesOf (const AudioTags& tags)
{
    TagLib::PropertyMap map;
    for (const auto& [key, name] : propertyNames)
        if (const auto value = tags.get (key); value.isNotEmpty())
            map.insert (name, TagLib::StringList (toTagLib (value)));
    return map;
}

// RIFF INFO has one field per tag and numbers for the year and track.
void takeInfo (const TagLib::RIFF::Info::Tag& info, AudioTags& tags)
{
    const std::pair<const char*, TagLib::String> fields[] = {
        { "title", info.title() }, { "artist", info.artist() }, { "album", info.album() },
        { "genre", info.genre() }, { "comment", info.comment() }, { "copyright", info.fieldText ("ICOP") },
    };
    for (const auto& [key, value] : fields)
        if (tags.get (key).isEmpty() && ! value.isEmpty())
            tags.set (key, fromTagLib (value));
    // Zero stands for no year. A fuller ID3 date such as "2021-05-03" stays and is not cut down to
    // the year.
    if (tags.get ("date").isEmpty() && info.year() > 0)
        tags.set ("date", juce::String (info.year()));
    if (tags.get ("track").isEmpty() && info.track() > 0)
        tags.set ("track", juce::String (info.track()));
}

void putInfo (const AudioTags& tags, TagLib::RIFF::Info::Tag& info)
{
    info.setTitle (toTagLib (tags.get ("title")));
    info.setArtist (toTagLib (tags.get ("artist")));
    info.setAlbum (toTagLib (tags.get ("album")));
    info.setGenre (toTagLib (tags.get ("genre")));
    info.setComment (toTagLib (tags.get ("comment")));
    info.setFieldText ("ICOP", toTagLib (tags.get ("copyright")));
    // Only the leading number survives here: "2021-05-03" gives 2021 and a track of "3/12" gives
    // 3. Text without one gives 0, and the max keeps a negative number from wrapping to a huge
    // unsigned one.
    info.setYear ((unsigned int) std::max (0, tags.get ("date").getIntValue()));
    info.setTrack ((unsigned int) std::max (0, tags.get ("track").getIntValue()));
}
}

juce::String AudioTags::get (const juce::String& key) const
{
    const auto found = values.find (key);
    return found != values.end() ? found->second : juce::String();
}

bool AudioTags::set (const juce::String& key, const juce::String& value)
{
    // Refusing unknown keys here keeps the map to those the property table can carry.
    if (! keys().contains (key))
        return false;
    // Blank text erases the key rather than storing it, so isEmpty() holds exactly when no tag has
    // text, as long as values go in through here.
    if (value.trim().isEmpty())
        values.erase (key);
    else
        values[key] = value.trim();
    return true;
}

std::optional<AudioTags> AudioTags::read (const juce::File& source, juce::String& warning)
{
    AudioTags tags;
    const auto path = source.getFullPathName().toRawUTF8();
    const auto damaged = [&]
    {
        warning = "the tags of " + source.getFileName() + " cannot be read; the master carries none";
        return std::optional<AudioTags>();
    };
    // This comes before TagLib opens the file, so a block found damaged is never parsed.
    if (const auto why = TagBlockCheck::damage (source); why.isNotEmpty())
    {
        warning = "the tags of " + source.getFileName() + " are damaged (" + why + "); the master carries none";
        return std::nullopt;
    }
    switch (kindOf (source))
    {
        case Kind::wav:
        {
            // The false skips reading the audio properties, as only the tags are wanted.
            TagLib::RIFF::WAV::File file (path, false);
            if (! file.isValid())
                return damaged();
            if (file.hasID3v2Tag())
                takeProperties (file.ID3v2Tag()->properties(), tags);
            if (file.hasInfoTag())
                takeInfo (*file.InfoTag(), tags);
            break;
        }
        case Kind::aiff:
        {
            TagLib::RIFF::AIFF::File file (path, false);
            if (! file.isValid())
                return damaged();
            if (file.hasID3v2Tag())
                takeProperties (file.tag()->properties(), tags);
            // The AIFF's own text chunks fill what its ID3 chunk leaves out.
            const auto text = AiffTextChunks::read (source);
            // No result means the chunks could not be read, which discards the ID3 values already
            // gathered too.
            if (! text)
                return damaged();
            for (const auto& [key, value] : { std::pair { "title", text->name }, std::pair { "artist", text->author },
                                              std::pair { "comment", text->annotation }, std::pair { "copyright", text->copyright } })
                if (tags.get (key).isEmpty())
                    tags.set (key, value);
            break;
        }
        case Kind::flac:
        {
            TagLib::FLAC::File file (path, false);
            if (! file.isValid())
                return damaged();
            takeProperties (file.properties(), tags);
            break;
        }
        case Kind::mp3:
        {
            TagLib::MPEG::File file (path, false);
            if (! file.isValid())
                return damaged();
            takeProperties (file.properties(), tags);
            break;
        }
        // An unrecognised file is no error: the tags come back empty and warning is left alone.
        case Kind::unknown:
            break;
    }
    return tags;
}

bool AudioTags::writeTo (const juce::File& target, const juce::String& format, juce::String& error) const
{
    const auto path = target.getFullPathName().toRawUTF8();
    const auto properties = propertiesOf (*this);
    // Stays false on each early break, so an invalid file, a failed save and an unknown format
    // share the one error below.
    bool saved = false;
    switch (kindOf (format))
    {
        case Kind::wav:
        {
            TagLib::RIFF::WAV::File file (path, false);
            if (! file.isValid())
                break;
            // Both tag objects exist even in a file that had neither, so no check for null is
            // needed.
            file.ID3v2Tag()->setProperties (properties);
            putInfo (*this, *file.InfoTag());
            saved = file.save (TagLib::RIFF::WAV::File::AllTags, TagLib::File::StripOthers, TagLib::ID3v2::v4);
            break;
        }
        case Kind::aiff:
        {
            {
                // The inner braces destroy this object, and so close the file, before the text
                // chunks are written. The break still leaves the whole switch.
                TagLib::RIFF::AIFF::File file (path, false);
                if (! file.isValid())
                    break;
                file.tag()->setProperties (properties);
                saved = file.save (TagLib::ID3v2::v4);
            }
            // TagLib keeps an ID3 chunk only; the AIFF's own text chunks go in once it has closed the file.
            saved = saved && AiffTextChunks { get ("title"), get ("artist"), get ("comment"), get ("copyright") }.writeTo (target);
            break;
        }
        case Kind::flac:
        {
            TagLib::FLAC::File file (path, false);
            if (! file.isValid())
                break;
            // The true creates the comment block when the file has none.
            file.xiphComment (true)->setProperties (properties);
            saved = file.save();
            break;
        }
        case Kind::mp3:
        {
            TagLib::MPEG::File file (path, false);
            if (! file.isValid())
                break;
            file.ID3v2Tag (true)->setProperties (properties);
            // Stripping the others removes old ID3v1 and APE tags, which could otherwise
            // contradict the new ones.
            saved = file.save (TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v4);
            break;
        }
        case Kind::unknown:
            break;
    }
    if (! saved)
        error = "the tags could not be written into " + target.getFileName();
    return saved;
}
