#pragma once
// A till runs as a plain user; the tests may run as root, whose reads pass every file's
// rights. While this lives, the calling thread reads and writes files as a plain user would:
// root's two rights overrides are taken out of its effective set (they stay permitted, and
// come back when this goes). As a plain user it does nothing.
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace mirevo::test {

class PlainUserRights
{
public:
    PlainUserRights()
    {
        if (::geteuid() != 0 || !read(m_saved))
            return;
        __user_cap_data_struct data[2] = {m_saved[0], m_saved[1]};
        data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_dropped = write(data);
    }
    ~PlainUserRights()
    {
        if (m_dropped)
            write(m_saved);
    }
    PlainUserRights(const PlainUserRights &) = delete;
    PlainUserRights &operator=(const PlainUserRights &) = delete;

    // Whether a root process could be made to meet files' rights (else the test of a file it
    // may not read runs only as a plain user).
    static bool possible() { return ::geteuid() != 0 || PlainUserRights().m_dropped; }

private:
    static bool read(__user_cap_data_struct (&data)[2])
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return ::syscall(SYS_capget, &header, data) == 0;
    }
    static bool write(__user_cap_data_struct (&data)[2])
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return ::syscall(SYS_capset, &header, data) == 0;
    }

    __user_cap_data_struct m_saved[2] = {};
    bool m_dropped = false;
};

} // namespace mirevo::test
