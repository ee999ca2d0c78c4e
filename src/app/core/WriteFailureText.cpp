#include "WriteFailureText.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace lumora {

namespace {

std::string ReasonOf(int error)
{
    return error == 0 ? std::string() : std::string(std::strerror(error));
}

// The error of making a file in `folder`, 0 when a file can be made there. Access rights alone
// do not tell (root passes them, read-only mounts and quotas fail all the same), so a hidden
// file is made and removed again.
int CreateError(const std::filesystem::path& folder)
{
    std::string probe = (folder / ".folivex-write-check.XXXXXX").string();
    const int fd = ::mkstemp(probe.data());
    if (fd < 0)
        return errno;
    ::close(fd);
    ::unlink(probe.c_str());
    return 0;
}

} // namespace

std::string WriteFailureReason(const std::filesystem::path& path, int savedErrno)
{
    std::filesystem::path folder = path.parent_path();
    if (folder.empty())
        folder = ".";
    struct stat info
    {
    };
    if (::stat(folder.c_str(), &info) != 0)
        return ReasonOf(errno);
    if (!S_ISDIR(info.st_mode))
        return ReasonOf(ENOTDIR);
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return ReasonOf(EISDIR);
    if (const int error = CreateError(folder); error != 0)
        return ReasonOf(error);
    struct statvfs space
    {
    };
    if (::statvfs(folder.c_str(), &space) == 0 && space.f_bavail == 0)
        return ReasonOf(ENOSPC);
    return ReasonOf(savedErrno);
}

} // namespace lumora
