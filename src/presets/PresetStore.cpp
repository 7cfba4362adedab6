#include "presets/PresetStore.h"

#include "base/ValueFormat.h"
#include "presets/FactoryPresets.h"
#include "presets/PresetXml.h"
#include "presets/XmlShapeCheck.h"

#include <algorithm>
#include <cstring>
#include <iostream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
juce::String presetFolderText()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getFullPathName()
           + "/Veltrax/Tamberlo/";
}

bool writeText (const juce::File& target, const juce::String& text, const FileWriteHook& hook = {},
                juce::String* why = nullptr)
{
    return writeFileAtomically (target, text.toRawUTF8(), text.getNumBytesAsUTF8(), hook, why);
}

// A preset file of a few thousand records is well under a megabyte; anything far larger, or a
// device or FIFO in its place, is not one and must not be read (a FIFO blocks, /dev/zero never ends).
constexpr juce::int64 maxPresetFileBytes = 4 << 20;
// Presets nest five elements deep; JUCE's parser recurses once per level.
constexpr int maxElementDepth = 32;
// A save takes milliseconds; a temporary file this old was left by a crash.
constexpr juce::int64 staleTemporaryMs = 10 * 60 * 1000;

// Reads the whole file if it is a regular file of a sane size; otherwise says why not.
juce::String readBoundedFile (const juce::File& file, juce::MemoryBlock& bytes)
{
    if (file.isDirectory())
        return "it is a folder";
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return file.exists() ? "it cannot be opened" : "it does not exist";
    struct stat info;
    juce::String problem;
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
        problem = "it is not a regular file";
    else if (info.st_size > maxPresetFileBytes)
        problem = "it is larger than " + juce::String (maxPresetFileBytes >> 20) + " MB";
    else
    {
        bytes.setSize ((size_t) info.st_size);
        size_t done = 0;
        while (done < bytes.getSize())
        {
            const auto n = ::read (fd, static_cast<char*> (bytes.getData()) + done, bytes.getSize() - done);
            if (n <= 0)
                break;
            done += (size_t) n;
        }
        bytes.setSize (done);
    }
    ::close (fd);
    return problem;
}

// The text of every record, for telling records apart (names need not be unique).
juce::StringArray recordTexts (const std::vector<Preset>& presets)
{
    juce::StringArray texts;
    for (const auto& p : presets)
        texts.add (writePresetXml (p));
    return texts;
}

// Built at start-up and kept for the program's lifetime.
std::unique_ptr<PresetStore>& programStore()
{
    static std::unique_ptr<PresetStore> store;
    return store;
}
}

juce::File getPresetFolder()
{
    return juce::File (presetFolderText());
}

juce::File getPresetFile()
{
    return juce::File (presetFolderText() + "presets.2.xml");
}

PresetStore::PresetStore (const juce::File& presetFile, std::ostream& diagnostics)
    : file (presetFile), log (diagnostics)
{
}

juce::File PresetStore::getBackupFile (int number) const
{
    return file.getSiblingFile (file.getFileName() + ".bad" + (number > 0 ? "." + juce::String (number) : juce::String()));
}

PresetStore::Reading PresetStore::read() const
{
    Reading r;
    juce::MemoryBlock bytes;
    r.problem = readBoundedFile (file, bytes);
    r.exists = r.problem != "it does not exist";
    r.special = r.problem == "it is not a regular file";
    if (r.problem.isNotEmpty())
    {
        log << "XML Err: " << r.problem << "\n\n" << std::flush;
        return r;
    }

    const juce::String text = textFromBytes (bytes.getData(), bytes.getSize());
    r.bytes = std::move (bytes);
    if ((r.problem = findXmlShapeFault (text, maxElementDepth)).isNotEmpty())
    {
        log << "XML Err: " << r.problem << "\n\n" << std::flush;
        return r;
    }

    juce::XmlDocument document (text);
    document.setEmptyTextElementsIgnored (true);
    const auto root = document.getDocumentElement();

    const juce::XmlElement* list = nullptr;
    if (root == nullptr)
        r.problem = document.getLastParseError();
    else if ((list = findChildIgnoringCase (root.get(), "presets")) == nullptr)
        r.problem = "no presets element";

    if (list == nullptr)
    {
        if (r.problem.isEmpty())
            r.problem = "not a preset document";
        log << "XML Err: " << r.problem << "\n\n" << std::flush;
        return r;
    }

    int count = 0;
    for (auto* child : list->getChildIterator())
        count += child->isTextElement() ? 0 : 1;
    log << "xml elems : " << count << std::endl;

    for (auto* child : list->getChildIterator())
    {
        if (child->isTextElement())
            continue;
        Preset preset;
        readPresetXml (preset, *child);
        r.presets.push_back (preset);
    }
    r.readable = true;
    return r;
}

void PresetStore::load (IProcessor& processor)
{
    const juce::File folder = file.getParentDirectory();
    if (! folder.isDirectory())
        folder.createDirectory();
    removeStaleTemporaryFiles();

    if (! file.exists() && ! file.isSymbolicLink())
        writeText (file, getFactoryPresetText());

    processor.presets.clear();
    processor.presetCount = 0;
    unreadableFileNotKept = false;

    auto reading = read();
    if (! reading.readable)
    {
        // A FIFO or a device cannot be copied aside; it is left alone and never replaced.
        if (reading.exists && ! reading.special && file.existsAsFile())
            keepUnreadableFile (reading.bytes);

        // The program is never left without presets.
        std::cerr << "tamberlo: the preset file " << file.getFullPathName() << " cannot be read ("
                  << reading.problem << ")" << (keptAs.getFullPathName().isNotEmpty() && ! unreadableFileNotKept
                                                    ? juce::String ("; it is kept as ") + keptAs.getFullPathName() : juce::String())
                  << "; the factory presets are used" << std::endl;
        reading.presets = getFactoryPresets();
    }

    processor.presets = reading.presets;
    processor.presetCount = static_cast<int> (reading.presets.size());
    savedPresets = reading.presets;
    haveSavedPresets = true;
}

void PresetStore::removeStaleTemporaryFiles() const
{
    const auto now = juce::Time::currentTimeMillis();
    for (const auto& entry : juce::RangedDirectoryIterator (file.getParentDirectory(), false, file.getFileName() + ".*.tmp",
                                                            juce::File::findFiles))
    {
        // Only our own regular files, and only those no running save could still be writing.
        const auto& candidate = entry.getFile();
        struct stat info;
        if (::lstat (candidate.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode) || info.st_uid != ::getuid())
            continue;
        if (now - (juce::int64) info.st_mtime * 1000 > staleTemporaryMs)
            candidate.deleteFile();
    }
}

bool PresetStore::keepUnreadableFile (const juce::MemoryBlock& bytes)
{
    // The same damaged content is kept once; a different one gets the next free number.
    for (int n = 0; n < 1000; ++n)
    {
        const juce::File backup = getBackupFile (n);
        juce::MemoryBlock existing;
        // Two empty blocks hold no data to compare (JUCE would hand memcmp a null pointer).
        if (backup.existsAsFile() && backup.getSize() == (juce::int64) bytes.getSize() && backup.loadFileAsData (existing)
            && (bytes.isEmpty() || existing == bytes))
        {
            keptAs = backup;
            unreadableFileNotKept = false;
            return true;
        }
        if (backup.exists() && ! (n == 0 && backup.isDirectory()))
            continue;

        unreadableFileNotKept = ! writeFileAtomically (backup, bytes.getData(), bytes.getSize());
        if (unreadableFileNotKept)
            log << "Could not keep the unreadable preset file as " << backup.getFullPathName()
                      << "; it will not be overwritten" << std::endl;
        else
            log << "Unreadable preset file kept as " << backup.getFullPathName() << std::endl;
        keptAs = backup;
        return ! unreadableFileNotKept;
    }
    unreadableFileNotKept = true;
    return false;
}

bool PresetStore::save (IProcessor& processor, const FileWriteHook& hook)
{
    const int count = std::clamp (processor.presetCount, 0, static_cast<int> (processor.presets.size()));
    std::vector<Preset> mine (processor.presets.begin(), processor.presets.begin() + count);

    // Another instance may have saved since: re-read, and apply only what changed here.
    auto current = read();
    const auto refuse = [this] (const juce::String& why)
    {
        saveProblem = "the preset file " + file.getFullPathName() + " cannot be written (" + why + ")";
        log << "Preset file not saved: " << saveProblem << std::endl;
        return false;
    };
    saveProblem.clear();
    if (current.special)
        return refuse ("it is not a regular file");
    if (! current.readable && current.exists && ! current.special && file.existsAsFile() && ! keepUnreadableFile (current.bytes))
        return refuse ("it cannot be read and could not be kept aside");
    unreadableFileNotKept = false;

    std::vector<Preset> merged = mine;
    if (haveSavedPresets && current.readable && recordTexts (current.presets) != recordTexts (savedPresets))
    {
        // Records are told apart by their whole text and counted per copy: names, and even whole
        // records, may repeat.
        const auto mineTexts = recordTexts (mine), savedTexts = recordTexts (savedPresets);
        auto countOf = [] (const juce::StringArray& texts, const juce::String& t)
        {
            return (int) std::count (texts.begin(), texts.end(), t);
        };
        juce::StringArray added, erased;
        for (const auto& text : mineTexts)
            if (! added.contains (text))
                for (int k = countOf (savedTexts, text); k < countOf (mineTexts, text); ++k)
                    added.add (text);
        for (const auto& text : savedTexts)
            if (! erased.contains (text))
                for (int k = countOf (mineTexts, text); k < countOf (savedTexts, text); ++k)
                    erased.add (text);

        merged = current.presets;
        for (const auto& text : erased)
            for (size_t i = 0; i < merged.size(); ++i)
                if (writePresetXml (merged[i]) == text)
                {
                    merged.erase (merged.begin() + (std::ptrdiff_t) i);
                    break;
                }
        for (const auto& p : mine)
        {
            const auto text = writePresetXml (p);
            const int at = added.indexOf (text);
            if (at >= 0)
            {
                merged.push_back (p);
                added.remove (at);
            }
        }
    }

    juce::String text = "<xml>\n<presets>";
    for (const auto& p : merged)
        text << writePresetXml (p);
    text << "\n</presets>\n</xml>";

    // An empty folder in the file's place gives way, as a file would.
    if (file.isDirectory())
        file.deleteFile();

    juce::String why;
    if (! writeText (file, text, hook, &why))
        return refuse (why.isNotEmpty() ? why : juce::String ("the write was cut short"));
    processor.presets = merged;
    processor.presetCount = static_cast<int> (merged.size());
    savedPresets = merged;
    haveSavedPresets = true;
    return true;
}

void loadPresetStore (std::shared_ptr<IProcessor> processor)
{
    programStore() = std::make_unique<PresetStore> (getPresetFile());
    programStore()->load (*processor);
}

juce::String savePresetFile (std::shared_ptr<IProcessor> processor)
{
    if (programStore() == nullptr)
        programStore() = std::make_unique<PresetStore> (getPresetFile());
    if (programStore()->save (*processor))
        return {};
    return programStore()->getSaveProblem();
}
