#pragma once

#include "engine/IProcessor.h"
#include "presets/AtomicFileWrite.h"

#include <memory>

// The preset file and the processor's list that mirrors it. [message thread only]
class PresetStore
{
public:
    explicit PresetStore (const juce::File& presetFile);

    // Creates folder and file (with the factory presets) when missing, then fills the list from
    // the file. A file that cannot be read as presets leaves the list empty and is first kept
    // beside as the backup file, so that no later save can destroy it.
    void load (IProcessor& processor);

    // Rewrites the whole file from the list; the old file stays whole until the new one is.
    // Refuses while an unreadable file could not be backed up. Returns whether the file was written.
    bool save (const IProcessor& processor, const FileWriteHook& hook = {});

    const juce::File& getFile() const { return file; }
    juce::File getBackupFile() const;

private:
    bool keepUnreadableFile();

    juce::File file;
    bool unreadableFileNotKept = false;
};

// <userApplicationDataDirectory>/Veltrax/Tamberlo/ and the preset file in it.
juce::File getPresetFolder();
juce::File getPresetFile();

// The program's store: load once at start-up, save after each change of the list.
void loadPresetStore (std::shared_ptr<IProcessor> processor);
void savePresetFile (std::shared_ptr<IProcessor> processor);
