#include "LumoraWideFileStream.h"

#include "LumoraError.h"
#include "LumoraExtra.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumora {

namespace {

// Open flags for a stream mode, or -1 for a mode that is not valid.
int OpenFlags(uint32_t mode)
{
    if (mode == TLumoraWideFileStream::kFileCreate)
        return O_RDWR | O_CREAT | O_TRUNC;
    // Access in bits 0-1, sharing in bits 4-6 (up to "deny none", 0x40): nothing else is a mode.
    if ((mode & 3) == 3 || mode > 79)
        return -1;
    static constexpr int kAccess[3] = {O_RDONLY, O_WRONLY, O_RDWR};
    // The sharing bits have no POSIX counterpart (there are no mandatory share locks); they are
    // accepted and otherwise ignored.
    return kAccess[mode & 3];
}

} // namespace

TLumoraWideFileStream::TLumoraWideFileStream(const TText& path, uint32_t mode)
{
    const int flags = OpenFlags(mode);
    const TBytes name = TextToFileName(path);
    // A zero unit would cut the C path short and open a different file.
    if (flags < 0 || name.empty() || name.find('\0') != TBytes::npos)
        throw ELumoraError("Error");
    do {
        m_fd = ::open(name.c_str(), flags | O_CLOEXEC, 0666);
    } while (m_fd < 0 && errno == EINTR);
    if (m_fd < 0)
        throw ELumoraError("Error");
    // Linux opens a directory read-only; it is not a file the stream could read.
    struct stat info
    {
    };
    if (::fstat(m_fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(m_fd);
        m_fd = -1;
        throw ELumoraError("Error");
    }
}

TLumoraWideFileStream::~TLumoraWideFileStream()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

size_t TLumoraWideFileStream::Read(void* buffer, size_t count)
{
    auto* out = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < count) {
        const ssize_t got = ::read(m_fd, out + done, count - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    return done;
}

size_t TLumoraWideFileStream::Write(const void* buffer, size_t count)
{
    const auto* in = static_cast<const char*>(buffer);
    size_t done = 0;
    while (done < count) {
        const ssize_t put = ::write(m_fd, in + done, count - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            break;
        done += static_cast<size_t>(put);
    }
    return done;
}

int64_t TLumoraWideFileStream::Seek(int64_t offset, TLumoraSeekOrigin origin)
{
    int whence = SEEK_SET;
    if (origin == TLumoraSeekOrigin::Current)
        whence = SEEK_CUR;
    else if (origin == TLumoraSeekOrigin::End)
        whence = SEEK_END;
    return ::lseek(m_fd, static_cast<off_t>(offset), whence);
}

int64_t TLumoraWideFileStream::Position() const
{
    return ::lseek(m_fd, 0, SEEK_CUR);
}

int64_t TLumoraWideFileStream::Size() const
{
    struct stat info
    {
    };
    return ::fstat(m_fd, &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
}

} // namespace lumora
