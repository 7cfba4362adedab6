/*
 * Holds small settings by key in one XML properties file. Getters answer from the copy in memory
 * with the caller's fallback for a missing key, while each setter changes that copy and goes
 * straight through write() to disk. Most callers are expected to share the single instance from
 * forProgram(), so they see each other's changes without a reload.
 */
#include "ui/scenes/ProgramSettings.h"

#include "presets/PresetStore.h"

#include <iostream>

namespace
{
juce::PropertiesFile::Options optionsFor()
{
    juce::PropertiesFile::Options options;
    // Written by write() after each change, never by a timer behind the caller's back.
    options.millisecondsBeforeSaving = -1;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return options;
}
}

ProgramSettings::ProgramSettings (const juce::File& settingsFile)
    : file (settingsFile), properties (std::make_unique<juce::PropertiesFile> (settingsFile, optionsFor()))
{
}

ProgramSettings& ProgramSettings::forProgram()
{
    static ProgramSettings settings (getPresetFolder().getChildFile ("settings.xml"));
    return settings;
}

juce::File ProgramSettings::getFolder (const char* key, const juce::File& fallback) const
{
    const auto path = properties->getValue (key);
    // A juce::File must be built from an absolute path, so an empty or relative value is turned
    // away before the constructor sees it.
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return fallback;
    const juce::File folder (path);
    return folder.isDirectory() ? folder : fallback;
}

void ProgramSettings::rememberFolder (const char* key, const juce::File& fileOrFolder)
{
    if (fileOrFolder == juce::File())
        return;
    // A file about to be saved need not exist yet; it is then no directory and its parent is kept:
    // /music/a.wav gives /music.
    const auto folder = fileOrFolder.isDirectory() ? fileOrFolder : fileOrFolder.getParentDirectory();
    properties->setValue (key, folder.getFullPathName());
    write();
}

bool ProgramSettings::getBool (const char* key, bool fallback) const
{
    return properties->getBoolValue (key, fallback);
}

void ProgramSettings::setBool (const char* key, bool value)
{
    properties->setValue (key, value);
    write();
}

int ProgramSettings::getInt (const char* key, int fallback) const
{
    return properties->getIntValue (key, fallback);
}

void ProgramSettings::setInt (const char* key, int value)
{
    properties->setValue (key, value);
    write();
}

void ProgramSettings::reload()
{
    properties->reload();
}

void ProgramSettings::write()
{
    file.getParentDirectory().createDirectory();
    // A failed write is only reported; the new value still holds in memory for this run.
    if (! properties->save())
        std::cerr << "tamberlo: the settings file " << file.getFullPathName() << " cannot be written" << std::endl;
}
