#pragma once

#include <juce_core/juce_core.h>

#include <string>

#include <sys/types.h>

// What a path names once links are followed, so that two spellings of one file compare equal:
// "//home/u/in.wav", a path through a linked folder, a symbolic or a hard link. An existing file
// is its device and inode; one that does not exist yet (an output to be written) is its folder's
// device and inode and its name; one whose folder is missing too, its absolute path.
struct FileIdentity
{
    dev_t device = 0;
    ino_t inode = 0;
    std::string name; // bytes: a Linux file name need not be UTF-8 text

    static FileIdentity of (const juce::File& file);
    // The file of that name (any bytes) in folder.
    static FileIdentity of (const juce::File& folder, const std::string& name);

    bool operator== (const FileIdentity& other) const
    {
        return device == other.device && inode == other.inode && name == other.name;
    }
    bool operator!= (const FileIdentity& other) const { return ! operator== (other); }
};
