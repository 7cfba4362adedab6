#include "presets/PresetStore.h"

#include "base/ValueFormat.h"
#include "presets/FactoryPresets.h"
#include "presets/PresetXml.h"
#include "presets/XmlShapeCheck.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// XDG: a path in these variables that is not absolute is ignored.
bool isUsablePath (const char* path)
{
    return path != nullptr && path[0] == '/';
}

// The account's home from the password database, for a process started without HOME.
juce::String accountHome()
{
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> text (16384);
    if (::getpwuid_r (::getuid(), &entry, text.data(), text.size(), &found) != 0 || found == nullptr)
        return {};
    return juce::String (juce::CharPointer_UTF8 (found->pw_dir));
}

ConfigFolder configFolderFromEnvironment()
{
    return findConfigFolder (std::getenv ("XDG_CONFIG_HOME"), std::getenv ("HOME"), accountHome());
}

juce::String presetFolderText()
{
    const auto config = configFolderFromEnvironment();
    return config.folder == juce::File() ? juce::String() : config.folder.getFullPathName() + "/Veltrax/Tamberlo/";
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

// Reads the whole file if it is a regular file of a sane size; otherwise says why not. unread:
// a regular file (or one that cannot even be opened) whose bytes were not all read, which can
// only be kept by moving it aside whole.
juce::String readBoundedFile (const juce::File& file, juce::MemoryBlock& bytes, bool& unread)
{
    unread = false;
    if (file.isDirectory())
        return "it is a folder";
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        const int error = errno;
        struct stat info;
        if (error == ENOENT || ::lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
            return "it does not exist";
        unread = S_ISREG (info.st_mode) || S_ISLNK (info.st_mode);
        return unread ? juce::String ("it cannot be opened (") + juce::String (std::strerror (error)) + ")" : juce::String ("it is not a regular file");
    }
    struct stat info;
    juce::String problem;
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
        problem = "it is not a regular file";
    else if (info.st_size > maxPresetFileBytes)
    {
        problem = "it is larger than " + juce::String (maxPresetFileBytes >> 20) + " MB";
        unread = true;
    }
    else
    {
        bytes.setSize ((size_t) info.st_size);
        size_t done = 0;
        while (done < bytes.getSize())
        {
            const auto n = ::read (fd, static_cast<char*> (bytes.getData()) + done, bytes.getSize() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += (size_t) n;
        }
        // Cut short by a read error (or a file shrinking meanwhile): what was read is not the file.
        if (done < bytes.getSize())
        {
            problem = "it could not be read to its end";
            unread = true;
            bytes.reset();
        }
    }
    ::close (fd);
    return problem;
}

// Renames from to to only if nothing is at to; false with errno set otherwise.
bool renameWithoutReplacing (const juce::File& from, const juce::File& to)
{
    const auto source = from.getFullPathName(), target = to.getFullPathName();
    if (::renameat2 (AT_FDCWD, source.toRawUTF8(), AT_FDCWD, target.toRawUTF8(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the flag: a new link fails just as surely when the name is taken.
    if (::link (source.toRawUTF8(), target.toRawUTF8()) != 0)
        return false;
    ::unlink (source.toRawUTF8());
    return true;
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

ConfigFolder findConfigFolder (const char* xdgConfigHome, const char* home, const juce::String& accountHomeFolder)
{
    if (isUsablePath (xdgConfigHome))
        return { juce::File (juce::CharPointer_UTF8 (xdgConfigHome)), {} };
    if (isUsablePath (home) && juce::String (juce::CharPointer_UTF8 (home)) != "/")
        return { juce::File (juce::CharPointer_UTF8 (home)).getChildFile (".config"), {} };
    // Never the root folder's /.config, which is nobody's.
    const bool haveAccountHome = isUsablePath (accountHomeFolder.toRawUTF8()) && accountHomeFolder != "/";
    const juce::String why = home == nullptr ? "HOME is not set" : juce::String ("HOME is \"") + juce::String (juce::CharPointer_UTF8 (home)) + "\"";
    if (haveAccountHome)
        return { juce::File (accountHomeFolder).getChildFile (".config"), why + "; the account's home " + accountHomeFolder + " is used" };
    return { {}, why + " and the account has no home folder" };
}

juce::File getPresetFolder()
{
    const auto text = presetFolderText();
    return text.isEmpty() ? juce::File() : juce::File (text);
}

juce::File getPresetFile()
{
    const auto text = presetFolderText();
    return text.isEmpty() ? juce::File() : juce::File (text + "presets.2.xml");
}

juce::String presetFolderNote()
{
    return configFolderFromEnvironment().note;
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
    r.problem = readBoundedFile (file, bytes, r.unread);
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
    processor.presets.clear();
    processor.presetCount = 0;
    unreadableFileNotKept = false;
    loadWarning.clear();
    keptAs = juce::File();

    if (file == juce::File())
    {
        // No folder to keep presets in: the program runs on the factory presets, saves nothing.
        loadWarning = "There is no folder for the preset file" + (noFolderReason.isNotEmpty() ? " (" + noFolderReason + ")" : juce::String())
                      + ". The factory presets are used and new presets cannot be saved.";
        std::cerr << "tamberlo: " << loadWarning << std::endl;
        processor.presets = getFactoryPresets();
        processor.presetCount = static_cast<int> (processor.presets.size());
        savedPresets = processor.presets;
        haveSavedPresets = true;
        return;
    }

    const juce::File folder = file.getParentDirectory();
    if (! folder.isDirectory())
        folder.createDirectory();
    removeStaleTemporaryFiles();

    if (! file.exists() && ! file.isSymbolicLink())
        writeText (file, getFactoryPresetText());

    auto reading = read();
    if (! reading.readable)
    {
        // A FIFO or a device cannot be copied aside; it is left alone and never replaced.
        if (reading.exists && ! reading.special && (file.existsAsFile() || reading.unread))
            keepUnreadableFile (reading);
        // What was moved aside leaves the place to a new factory file, as at a first start.
        if (reading.unread && ! unreadableFileNotKept && ! file.exists() && ! file.isSymbolicLink())
            writeText (file, getFactoryPresetText());

        // The program is never left without presets.
        const bool kept = keptAs != juce::File() && ! unreadableFileNotKept;
        loadWarning = "The preset file " + file.getFullPathName() + " cannot be read (" + reading.problem + ")"
                      + (kept ? ". It is kept as " + keptAs.getFullPathName() : juce::String())
                      + (unreadableFileNotKept ? ". It could not be moved aside, so no preset will be saved over it" : juce::String())
                      + ". The factory presets are used.";
        std::cerr << "tamberlo: the preset file " << file.getFullPathName() << " cannot be read ("
                  << reading.problem << ")" << (kept ? juce::String ("; it is kept as ") + keptAs.getFullPathName() : juce::String())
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

bool PresetStore::keepUnreadableFile (const Reading& reading)
{
    if (reading.unread)
        return moveUnreadableFileAside();
    const auto& bytes = reading.bytes;
    // An empty file holds nothing to keep.
    if (bytes.isEmpty())
    {
        unreadableFileNotKept = false;
        return true;
    }
    // The same damaged content is kept once; a different one gets the next free number.
    for (int n = 0; n < 1000; ++n)
    {
        const juce::File backup = getBackupFile (n);
        juce::MemoryBlock existing;
        // Two empty blocks hold no data to compare (JUCE would hand memcmp a null pointer).
        if (backup.existsAsFile() && backup.getSize() == (juce::int64) bytes.getSize() && backup.loadFileAsData (existing)
            && existing == bytes)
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

bool PresetStore::moveUnreadableFileAside()
{
    // What could not be read is never copied: the file itself moves to the first free name.
    for (int n = 0; n < 1000; ++n)
    {
        const juce::File backup = getBackupFile (n);
        if (renameWithoutReplacing (file, backup))
        {
            log << "Unreadable preset file moved aside as " << backup.getFullPathName() << std::endl;
            keptAs = backup;
            unreadableFileNotKept = false;
            return true;
        }
        if (errno != EEXIST && errno != ENOTEMPTY)
            break;
    }
    log << "Could not move the unreadable preset file aside (" << std::strerror (errno) << "); it will not be overwritten" << std::endl;
    unreadableFileNotKept = true;
    return false;
}

bool PresetStore::save (IProcessor& processor, const FileWriteHook& hook)
{
    if (file == juce::File())
    {
        saveProblem = "there is no folder for the preset file" + (noFolderReason.isNotEmpty() ? " (" + noFolderReason + ")" : juce::String());
        log << "Preset file not saved: " << saveProblem << std::endl;
        return false;
    }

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
    // Never written over unless it was read, or kept aside whole.
    if (! current.readable && current.exists && ! current.special && (file.existsAsFile() || current.unread)
        && ! keepUnreadableFile (current))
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

namespace
{
std::unique_ptr<PresetStore> makeProgramStore()
{
    auto store = std::make_unique<PresetStore> (getPresetFile());
    const auto note = presetFolderNote();
    if (getPresetFile() == juce::File())
        store->setNoFolderReason (note);
    else if (note.isNotEmpty())
        std::cerr << "tamberlo: " << note << " for the preset file" << std::endl;
    return store;
}
}

juce::String loadPresetStore (std::shared_ptr<IProcessor> processor)
{
    programStore() = makeProgramStore();
    programStore()->load (*processor);
    return programStore()->getLoadWarning();
}

juce::String savePresetFile (std::shared_ptr<IProcessor> processor)
{
    if (programStore() == nullptr)
        programStore() = makeProgramStore();
    if (programStore()->save (*processor))
        return {};
    return programStore()->getSaveProblem();
}
