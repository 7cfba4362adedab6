#include "cli/OutputReservation.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr const char* suffix = ".tamberlo-lock";
}

juce::File OutputReservation::lockFileFor (const juce::File& output)
{
    return output.getSiblingFile ("." + output.getFileName() + suffix);
}

bool OutputReservation::isReservationName (const juce::String& fileName)
{
    return fileName.startsWithChar ('.') && fileName.endsWith (suffix) && fileName.length() > (int) std::strlen (suffix) + 1;
}

OutputReservation::OutputReservation (const juce::File& output)
    : lockFile (lockFileFor (output))
{
    const auto path = lockFile.getFullPathName();
    // A lock file removed between its opening and its locking (by the render that held it) is no
    // reservation: open the new one.
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        const int opened = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (opened < 0)
        {
            why = "no file can be created in its folder (" + juce::String (std::strerror (errno)) + ")";
            return;
        }
        if (::flock (opened, LOCK_EX | LOCK_NB) != 0)
        {
            const int error = errno;
            ::close (opened);
            why = error == EWOULDBLOCK ? juce::String ("another tamberlo-render is writing it")
                                       : "its reservation " + path + " cannot be locked (" + juce::String (std::strerror (error)) + ")";
            return;
        }
        struct stat held, named;
        if (::fstat (opened, &held) == 0 && ::lstat (path.toRawUTF8(), &named) == 0 && held.st_dev == named.st_dev
            && held.st_ino == named.st_ino)
        {
            fd = opened;
            guard = std::make_unique<TemporaryFileGuard> (lockFile);
            return;
        }
        ::close (opened);
    }
    why = "its reservation " + path + " keeps changing";
}

OutputReservation::~OutputReservation()
{
    if (fd < 0)
        return;
    // Unregistered first: once the file is gone, the name may be another render's reservation.
    guard.reset();
    ::unlink (lockFile.getFullPathName().toRawUTF8());
    ::close (fd);
}
