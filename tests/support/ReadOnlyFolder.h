#pragma once

#include <juce_core/juce_core.h>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// A folder this thread cannot write into while the object lives. The tests run as root, which
// ignores permission bits: the calling thread alone gives up the capabilities that override
// them, and takes them back at the end (other threads keep theirs). ok() is false when the
// machine offers no way to do that.
class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder (const juce::File& f) : folder (f)
    {
        if (::chmod (folder.getFullPathName().toRawUTF8(), 0555) != 0)
            return;
        if (::geteuid() != 0)
        {
            ready = ::access (folder.getFullPathName().toRawUTF8(), W_OK) != 0;
            return;
        }
        if (! capabilities (false, saved))
            return;
        Sets dropped = saved;
        for (int cap : { CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER })
            dropped.data[cap / 32].effective &= ~(1u << (cap % 32));
        droppedCaps = capabilities (true, dropped);
        ready = droppedCaps;
    }

    ~ReadOnlyFolder()
    {
        if (droppedCaps)
            capabilities (true, saved);
        ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
    }

    bool ok() const { return ready; }

private:
    struct Sets
    {
        __user_cap_data_struct data[2];
    };

    static bool capabilities (bool set, Sets& sets)
    {
        __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
        return ::syscall (set ? SYS_capset : SYS_capget, &header, sets.data) == 0;
    }

    juce::File folder;
    Sets saved {};
    bool droppedCaps = false, ready = false;

    JUCE_DECLARE_NON_COPYABLE (ReadOnlyFolder)
};
