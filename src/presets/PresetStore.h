#pragma once

#include "engine/IProcessor.h"
#include "base/AtomicFileWrite.h"

#include <iostream>
#include <memory>

// The preset file and the processor's list that mirrors it. [message thread only]
class PresetStore
{
public:
    // diagnostics: where its diagnostic lines go; it outlives the store.
    explicit PresetStore (const juce::File& presetFile, std::ostream& diagnostics = std::cout);

    // Creates folder and file (with the factory presets) when missing, then fills the list from
    // the file. A file that cannot be read as presets is first kept beside as a numbered backup
    // file, so that no later save can destroy it, and the list holds the factory presets; a
    // standard-error line says so. Temporary files a crashed save left behind are removed.
    void load (IProcessor& processor);

    // Rewrites the whole file; the old file stays whole until the new one is. The file is read
    // again first: when another instance changed it since, only the records added or erased
    // here are applied to it, and the list becomes the merged one. Refuses while an unreadable
    // file could not be backed up, or when something other than a regular file is in its place.
    // Returns whether the file was written; when not, getSaveProblem() says why. The
    // processor's list is left as it was, so the next save that can write loses nothing.
    bool save (IProcessor& processor, const FileWriteHook& hook = {});
    // "the preset file ... cannot be written (Permission denied)"; empty after a save that wrote.
    const juce::String& getSaveProblem() const { return saveProblem; }

    // Why the last load could not read the file, for a message box; empty when it read it.
    const juce::String& getLoadWarning() const { return loadWarning; }
    // A store made with no file (no folder to keep one in) says why with this.
    void setNoFolderReason (const juce::String& why) { noFolderReason = why; }

    const juce::File& getFile() const { return file; }
    // presets.2.xml.bad, then presets.2.xml.bad.1, .bad.2...
    juce::File getBackupFile (int number = 0) const;

private:
    struct Reading
    {
        std::vector<Preset> presets;
        juce::String problem;
        juce::MemoryBlock bytes;
        bool readable = false, exists = false, special = false; // special: a FIFO, a device...
        bool unread = false; // its bytes could not all be read (too large, cannot be opened)
    };
    Reading read() const;
    // Copies what was read to a backup file, or moves a file that could not be read aside whole.
    bool keepUnreadableFile (const Reading& reading);
    bool moveUnreadableFileAside();
    void removeStaleTemporaryFiles() const;

    juce::File file;
    std::ostream& log;
    juce::File keptAs;
    std::vector<Preset> savedPresets; // the file as last read or written here
    bool haveSavedPresets = false;
    bool unreadableFileNotKept = false;
    juce::String saveProblem, loadWarning, noFolderReason;
};

// Where configuration lives: $XDG_CONFIG_HOME, else $HOME/.config, else (HOME unset, empty or
// not absolute) the account's home's .config with a note saying so; with no home at all, no
// folder (an empty File) and the note says why. Never the root folder's /.config.
struct ConfigFolder
{
    juce::File folder;
    juce::String note;
};
ConfigFolder findConfigFolder (const char* xdgConfigHome, const char* home, const juce::String& accountHome);

// <config folder>/Veltrax/Tamberlo/ and the preset file in it; empty Files when there is no
// config folder (presetFolderNote() says why).
juce::File getPresetFolder();
juce::File getPresetFile();
juce::String presetFolderNote();

// The program's store: load once at start-up, save after each change of the list. The load
// returns what the user should be told (a file that could not be read), or nothing.
juce::String loadPresetStore (std::shared_ptr<IProcessor> processor);
// Returns why the file could not be written, or nothing when it was.
juce::String savePresetFile (std::shared_ptr<IProcessor> processor);
