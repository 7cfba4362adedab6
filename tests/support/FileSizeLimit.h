#pragma once

#include <csignal>

#include <sys/resource.h>

// A full disk, as far as this process can tell: files cannot grow past `bytes` while the object
// lives, and writes past it fail instead of raising SIGXFSZ. Both are put back at the end.
class FileSizeLimit
{
public:
    explicit FileSizeLimit (rlim_t bytes)
    {
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        ok = getrlimit (RLIMIT_FSIZE, &previous) == 0;
        rlimit limited = previous;
        limited.rlim_cur = bytes;
        ok = ok && setrlimit (RLIMIT_FSIZE, &limited) == 0;
    }

    ~FileSizeLimit()
    {
        if (ok)
            setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }

    bool ok = false;

private:
    rlimit previous {};
    void (*previousHandler) (int) = nullptr;
};
