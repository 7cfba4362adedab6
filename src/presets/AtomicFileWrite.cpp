#include "presets/AtomicFileWrite.h"

#include "presets/TemporaryFileGuard.h"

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

bool writeFileAtomically (const juce::File& target, const void* data, size_t numBytes, const FileWriteHook& hook,
                          juce::String* why)
{
    const auto reached = [&hook] (FileWriteStep step) { return ! hook || hook (step); };
    const auto failed = [why] (const juce::String& reason)
    {
        if (why != nullptr)
            *why = reason;
        return false;
    };

    // A name of its own, so that two running instances never write into the same temporary file.
    const juce::File temporary = target.getSiblingFile (target.getFileName() + "." + juce::Uuid().toString() + ".tmp");

    if (! reached (FileWriteStep::createTemporary))
        return false;
    const TemporaryFileGuard guard (temporary);

    auto stream = std::make_unique<juce::FileOutputStream> (temporary, 32768);
    if (stream->failedToOpen())
        return failed (stream->getStatus().getErrorMessage());

    const auto* bytes = static_cast<const char*> (data);
    const size_t firstHalf = numBytes / 2;
    bool ok = stream->setPosition (0) && stream->truncate().wasOk();

    if (! reached (FileWriteStep::writeFirstHalf))
        return false;
    ok = ok && stream->write (bytes, firstHalf);

    if (! reached (FileWriteStep::writeSecondHalf))
        return false;
    ok = ok && stream->write (bytes + firstHalf, numBytes - firstHalf);

    if (! reached (FileWriteStep::flush))
        return false;
    stream->flush(); // also syncs the file to disk
    ok = ok && stream->getStatus().wasOk();

    if (! reached (FileWriteStep::close))
        return false;
    stream.reset();

    // FileOutputStream does not report a short write (a full disk) when it flushes its buffer.
    ok = ok && temporary.getSize() == static_cast<juce::int64> (numBytes);

    if (! ok)
    {
        temporary.deleteFile();
        return failed ("the disk is full or the file is too large");
    }

    if (! reached (FileWriteStep::replace))
        return false;

    if (! renameOver (temporary, target))
    {
        const juce::String reason (std::strerror (errno));
        temporary.deleteFile();
        return failed (reason);
    }
    return true;
}
