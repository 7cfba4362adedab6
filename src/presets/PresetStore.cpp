#include "presets/PresetStore.h"

#include "presets/FactoryPresets.h"
#include "presets/PresetXml.h"

#include <algorithm>
#include <iostream>

namespace
{
juce::String presetFolderText()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getFullPathName()
           + "/Veltrax/Tamberlo/";
}

bool writeText (const juce::File& target, const juce::String& text, const FileWriteHook& hook = {})
{
    return writeFileAtomically (target, text.toRawUTF8(), text.getNumBytesAsUTF8(), hook);
}

// JUCE's parser does not match closing tags by name, so a file cut short just after a "</" parses
// without error, holding only the records before the cut. A complete document ends by closing
// its root element.
bool endsWithRootElement (const juce::String& text, const juce::XmlElement& root)
{
    juce::String end = text.trimEnd();
    while (end.endsWith ("-->") && end.contains ("<!--"))
        end = end.upToLastOccurrenceOf ("<!--", false, false).trimEnd();

    return end.endsWith ("/>") ? root.getNumChildElements() == 0 && root.getAllSubText().isEmpty()
                               : end.endsWithIgnoreCase ("</" + root.getTagName() + ">");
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

PresetStore::PresetStore (const juce::File& presetFile)
    : file (presetFile)
{
}

juce::File PresetStore::getBackupFile() const
{
    return file.getSiblingFile (file.getFileName() + ".bad");
}

void PresetStore::load (IProcessor& processor)
{
    const juce::File folder = file.getParentDirectory();
    if (! folder.isDirectory())
        folder.createDirectory();

    if (! file.exists())
        writeText (file, getFactoryPresetText());

    processor.presets.clear();
    processor.presetCount = 0;
    unreadableFileNotKept = false;

    juce::MemoryBlock bytes;
    const bool readable = file.existsAsFile() && file.loadFileAsData (bytes);
    const juce::String text = readable ? juce::String::createStringFromData (bytes.getData(), static_cast<int> (bytes.getSize()))
                                       : juce::String();
    juce::XmlDocument document (text);
    document.setEmptyTextElementsIgnored (true);
    const auto root = document.getDocumentElement();

    const juce::XmlElement* list = nullptr;
    if (root == nullptr)
        std::cout << "XML Err: " << document.getLastParseError() << "\n\n" << std::flush;
    else if (! endsWithRootElement (text, *root))
        std::cout << "XML Err: unexpected end of input\n\n" << std::flush;
    else if ((list = findChildIgnoringCase (root.get(), "presets")) == nullptr)
        std::cout << "XML Err: no presets element\n\n" << std::flush;

    if (list == nullptr)
    {
        if (file.existsAsFile())
            keepUnreadableFile();
        return;
    }

    int count = 0;
    for (auto* child : list->getChildIterator())
        count += child->isTextElement() ? 0 : 1;
    std::cout << "xml elems : " << count << std::endl;

    for (auto* child : list->getChildIterator())
    {
        if (child->isTextElement())
            continue;
        Preset preset;
        readPresetXml (preset, *child);
        processor.presets.push_back (preset);
        ++processor.presetCount;
    }
}

bool PresetStore::keepUnreadableFile()
{
    const juce::File backup = getBackupFile();
    juce::MemoryBlock bytes;
    unreadableFileNotKept = ! (file.loadFileAsData (bytes)
                               && writeFileAtomically (backup, bytes.getData(), bytes.getSize()));

    if (unreadableFileNotKept)
        std::cout << "Could not keep the unreadable preset file as " << backup.getFullPathName()
                  << "; it will not be overwritten" << std::endl;
    else
        std::cout << "Unreadable preset file kept as " << backup.getFullPathName() << std::endl;

    return ! unreadableFileNotKept;
}

bool PresetStore::save (const IProcessor& processor, const FileWriteHook& hook)
{
    if (unreadableFileNotKept && file.existsAsFile() && ! keepUnreadableFile())
    {
        std::cout << "Preset file not saved" << std::endl;
        return false;
    }
    unreadableFileNotKept = false;

    juce::String text = "<xml>\n<presets>";
    const int count = std::clamp (processor.presetCount, 0, static_cast<int> (processor.presets.size()));
    for (int i = 0; i < count; ++i)
        text << writePresetXml (processor.presets[static_cast<size_t> (i)]);
    text << "\n</presets>\n</xml>";

    // An empty folder in the file's place gives way, as a file would.
    if (file.isDirectory())
        file.deleteFile();

    return writeText (file, text, hook);
}

void loadPresetStore (std::shared_ptr<IProcessor> processor)
{
    programStore() = std::make_unique<PresetStore> (getPresetFile());
    programStore()->load (*processor);
}

void savePresetFile (std::shared_ptr<IProcessor> processor)
{
    if (programStore() == nullptr)
        programStore() = std::make_unique<PresetStore> (getPresetFile());
    programStore()->save (*processor);
}
