#pragma once

#include <juce_data_structures/juce_data_structures.h>

// What the program remembers between runs that is no preset: the last folders of Open and
// Save, whether PROCESS asks first, the UI size. Kept in settings.xml beside the preset file;
// every change is written at once (atomically, as JUCE replaces the file whole), so a second
// instance or a crash loses nothing. [message thread]
class ProgramSettings
{
public:
    explicit ProgramSettings (const juce::File& file);

    // The program's file: settings.xml in the preset folder, resolved at first use.
    static ProgramSettings& forProgram();

    static constexpr const char* openFolderKey = "lastOpenFolder";
    static constexpr const char* saveFolderKey = "lastSaveFolder";
    static constexpr const char* confirmProcessKey = "confirmProcess";
    static constexpr const char* uiScaleKey = "uiScalePercent";

    // The folder kept under key if it still exists, else fallback.
    juce::File getFolder (const char* key, const juce::File& fallback) const;
    // Keeps file's folder (file itself when it is a folder).
    void rememberFolder (const char* key, const juce::File& fileOrFolder);

    bool getBool (const char* key, bool fallback) const;
    void setBool (const char* key, bool value);
    int getInt (const char* key, int fallback) const;
    void setInt (const char* key, int value);

    // Reads the file again (another instance may have written it).
    void reload();
    const juce::File& getFile() const { return file; }

private:
    void write();

    juce::File file;
    std::unique_ptr<juce::PropertiesFile> properties;
};
