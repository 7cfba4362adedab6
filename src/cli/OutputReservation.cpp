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

bool OutputReservation::isReservationName (const std::string& fileName)
{
    const size_t length = std::strlen (suffix);
    return fileName.size() > length + 1 && fileName[0] == '.' && fileName.compare (fileName.size() - length, length, suffix) == 0;
}

OutputReservation::OutputReservation (const juce::File& output)
    : lockPath (lockFileFor (output).getFullPathName().toStdString())
{
    reserve (lockFileFor (output).getFullPathName());
}

OutputReservation::OutputReservation (const juce::File& standIn, const std::string& name)
{
    const auto folder = standIn.getParentDirectory().getFullPathName().toStdString();
    lockPath = folder + (folder.size() > 0 && folder.back() == '/' ? "." : "/.") + name + suffix;
    // Shown by the stand-in's name, which the command's messages show as the true one.
    reserve (lockFileFor (standIn).getFullPathName());
}

void OutputReservation::reserve (const juce::String& shownPath)
{
    const char* path = lockPath.c_str();
    // A lock file removed between its opening and its locking (by the render that held it) is no
    // reservation: open the new one.
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        const int opened = ::open (path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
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
                                       : "its reservation " + shownPath + " cannot be locked (" + juce::String (std::strerror (error)) + ")";
            return;
        }
        struct stat held, named;
        if (::fstat (opened, &held) == 0 && ::lstat (path, &named) == 0 && held.st_dev == named.st_dev
            && held.st_ino == named.st_ino)
        {
            fd = opened;
            guard = std::make_unique<TemporaryFileGuard> (lockPath);
            return;
        }
        ::close (opened);
    }
    why = "its reservation " + shownPath + " keeps changing";
}

OutputReservation::~OutputReservation()
{
    if (fd < 0)
        return;
    // Unregistered first: once the file is gone, the name may be another render's reservation.
    guard.reset();
    ::unlink (lockPath.c_str());
    ::close (fd);
}
