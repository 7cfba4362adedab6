#include "cli/FileIdentity.h"

#include <sys/stat.h>

FileIdentity FileIdentity::of (const juce::File& file)
{
    struct stat info;
    if (::stat (file.getFullPathName().toRawUTF8(), &info) == 0)
        return { info.st_dev, info.st_ino, {} };
    if (::stat (file.getParentDirectory().getFullPathName().toRawUTF8(), &info) == 0)
        return { info.st_dev, info.st_ino, file.getFileName() };
    return { 0, 0, file.getFullPathName() };
}
