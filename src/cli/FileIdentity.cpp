/*
 * Identifies a file by asking stat() for the path first, then for its folder, and falls back to
 * the path itself when both fail.
 */
#include "cli/FileIdentity.h"

#include <sys/stat.h>

FileIdentity FileIdentity::of (const juce::File& file)
{
    struct stat info;
    if (::stat (file.getFullPathName().toRawUTF8(), &info) == 0)
        return { info.st_dev, info.st_ino, {} };
    if (::stat (file.getParentDirectory().getFullPathName().toRawUTF8(), &info) == 0)
        return { info.st_dev, info.st_ino, file.getFileName().toStdString() };
    return { 0, 0, file.getFullPathName().toStdString() };
}

// The path is joined as bytes for stat(), because a juce::File could not carry such a name.
FileIdentity FileIdentity::of (const juce::File& folder, const std::string& name)
{
    const auto folderPath = folder.getFullPathName().toStdString();
    const auto path = folderPath + (folderPath.size() > 0 && folderPath.back() == '/' ? "" : "/") + name;
    struct stat info;
    if (::stat (path.c_str(), &info) == 0)
        return { info.st_dev, info.st_ino, {} };
    if (::stat (folderPath.c_str(), &info) == 0)
        return { info.st_dev, info.st_ino, name };
    return { 0, 0, path };
}
