#include "cli/StaleTemporaries.h"

#include "cli/OutputReservation.h"

#include <ctime>
#include <regex>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// juce::TemporaryFile's hidden names (".<target>_temp<hex>[number].<suffix>"), the atomic
// replacement's hidden name (".<target>.<32 hex>.tmp") and the reservation's.
const std::regex& temporaryNames()
{
    static const std::regex names (R"(^\..+(_temp[0-9a-f]{1,8}[0-9 ()]*\.(floats|decoded|front)|\.[0-9a-f]{32}\.tmp)$)");
    return names;
}

// A reservation nobody holds is removed while its lock is held here, so that a render taking
// it meanwhile sees it go and makes a new one.
bool removeUnheldReservation (const char* path)
{
    const int fd = ::open (path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    const bool removed = ::flock (fd, LOCK_EX | LOCK_NB) == 0 && ::unlink (path) == 0;
    ::close (fd);
    return removed;
}
}

bool StaleTemporaries::isRenderTemporaryName (const std::string& name)
{
    return OutputReservation::isReservationName (name) || std::regex_match (name, temporaryNames());
}

int StaleTemporaries::remove (const juce::File& folder, juce::int64 maxAgeSeconds)
{
    const auto folderPath = folder.getFullPathName().toStdString();
    DIR* dir = ::opendir (folderPath.c_str());
    if (dir == nullptr)
        return 0;
    const auto now = (juce::int64) std::time (nullptr);
    int removed = 0;
    while (const dirent* entry = ::readdir (dir))
    {
        // Hidden names only: a quick test before the pattern.
        if (entry->d_name[0] != '.')
            continue;
        // Bytes, not juce::String: a name need not be UTF-8 (an output's reservation may carry one).
        const std::string name (entry->d_name);
        if (! isRenderTemporaryName (name))
            continue;
        const auto path = folderPath + "/" + name;
        struct stat info;
        if (::lstat (path.c_str(), &info) != 0 || ! S_ISREG (info.st_mode) || info.st_uid != ::getuid()
            || now - (juce::int64) info.st_mtime < maxAgeSeconds)
            continue;
        if (OutputReservation::isReservationName (name) ? removeUnheldReservation (path.c_str()) : ::unlink (path.c_str()) == 0)
            ++removed;
    }
    ::closedir (dir);
    return removed;
}
