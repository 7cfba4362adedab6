#include "base/AtomicFileWrite.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#if ! JUCE_WINDOWS
 #include <fcntl.h>
 #include <unistd.h>
#endif

namespace
{
juce::File temporaryBeside (const juce::File& target, AtomicFileReplacement::Naming naming)
{
    // A name of its own, so that two running instances never write into the same temporary file.
    const auto prefix = naming == AtomicFileReplacement::Naming::hidden ? "." : "";
    return target.getSiblingFile (prefix + target.getFileName() + "." + juce::Uuid().toString() + ".tmp");
}

bool renameOver (const juce::File& source, const juce::File& target)
{
   #if JUCE_WINDOWS
    return source.replaceFileIn (target);
   #else
    // rename() swaps the name in one step. JUCE's replaceFileIn falls back to copying over the
    // target when renaming fails, which could leave it half written.
    if (std::rename (source.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        return false;

    // Make the new name itself survive a power cut.
    const int folder = ::open (target.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY);
    if (folder >= 0)
    {
        ::fsync (folder);
        ::close (folder);
    }
    return true;
   #endif
}
}

AtomicFileReplacement::AtomicFileReplacement (const juce::File& targetFile, Naming naming)
    : target (targetFile), temporary (temporaryBeside (targetFile, naming)), guard (temporary)
{
}

AtomicFileReplacement::~AtomicFileReplacement()
{
    if (! finished)
        temporary.deleteFile();
}

bool AtomicFileReplacement::commit()
{
    finished = true;
    if (renameOver (temporary, target))
        return true;
    temporary.deleteFile();
    return false;
}

bool writeFileAtomically (const juce::File& target, const void* data, size_t numBytes, const FileWriteHook& hook,
                          juce::String* why)
{
    const auto failed = [why] (const juce::String& reason)
    {
        if (why != nullptr)
            *why = reason;
        return false;
    };
    AtomicFileReplacement replacement (target);
    // A hook that stops the write leaves everything as it is at that point.
    const auto reached = [&] (FileWriteStep step)
    {
        if (! hook || hook (step))
            return true;
        replacement.abandon();
        return false;
    };

    if (! reached (FileWriteStep::createTemporary))
        return false;

    auto stream = std::make_unique<juce::FileOutputStream> (replacement.getTemporaryFile(), 32768);
    if (stream->failedToOpen())
        return failed (stream->getStatus().getErrorMessage());

    const auto* bytes = static_cast<const char*> (data);
    const size_t firstHalf = numBytes / 2;
    bool ok = stream->setPosition (0) && stream->truncate().wasOk();

    if (! reached (FileWriteStep::writeFirstHalf))
        return false;
    // JUCE hands the pointer to memcpy even for no bytes, and an empty file has none.
    ok = ok && (firstHalf == 0 || stream->write (bytes, firstHalf));

    if (! reached (FileWriteStep::writeSecondHalf))
        return false;
    ok = ok && (numBytes == firstHalf || stream->write (bytes + firstHalf, numBytes - firstHalf));

    if (! reached (FileWriteStep::flush))
        return false;
    stream->flush(); // also syncs the file to disk
    ok = ok && stream->getStatus().wasOk();

    if (! reached (FileWriteStep::close))
        return false;
    stream.reset();

    // FileOutputStream does not report a short write (a full disk) when it flushes its buffer.
    ok = ok && replacement.getTemporaryFile().getSize() == static_cast<juce::int64> (numBytes);

    if (! ok)
        return failed ("the disk is full or the file is too large");
    if (! reached (FileWriteStep::replace))
        return false;
    if (replacement.commit())
        return true;
    return failed (std::strerror (errno));
}
