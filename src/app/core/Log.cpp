#include "Log.h"

#include "LumoraError.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace lumora {

namespace {

[[noreturn]] void ThrowIoError(const std::string& what, const std::filesystem::path& path, int err)
{
    throw ELumoraError(what + " '" + path.string() + "': " + std::strerror(err));
}

// Closes the descriptor on every way out.
class TFileDescriptor
{
  public:
    explicit TFileDescriptor(int fd) : m_fd(fd) {}
    ~TFileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;

    int Get() const { return m_fd; }
    /// close() reports delayed write errors (full disk over NFS, quota), so it is checked.
    int Close()
    {
        const int result = ::close(m_fd);
        m_fd = -1;
        return result;
    }

  private:
    int m_fd;
};

} // namespace

TLog::TLog(std::filesystem::path path) : m_path(std::move(path))
{
    TFileDescriptor fd(::open(m_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (fd.Get() < 0)
        ThrowIoError("Cannot create the log file", m_path, errno);
}

void TLog::WriteLine(std::string_view text)
{
    Append("    ", text);
}

void TLog::WriteErrorLine(std::string_view text)
{
    Append("  ", text);
}

void TLog::Append(std::string_view gap, std::string_view text)
{
    std::string line = LogTimeStamp();
    line += gap;
    line += text;
    line += "\r\n";

    std::lock_guard<std::mutex> lock(m_mutex);
    TFileDescriptor fd(::open(m_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (fd.Get() < 0)
        ThrowIoError("Cannot open the log file", m_path, errno);
    // One write() per line where possible: with O_APPEND that also keeps lines of other
    // processes writing the same file whole.
    std::string_view rest = line;
    while (!rest.empty()) {
        const ssize_t written = ::write(fd.Get(), rest.data(), rest.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            ThrowIoError("Cannot write the log file", m_path, errno);
        }
        rest.remove_prefix(static_cast<size_t>(written));
    }
    if (fd.Close() != 0)
        ThrowIoError("Cannot write the log file", m_path, errno);
}

std::filesystem::path LogFilePath(const std::filesystem::path& logFolder, int n)
{
    return logFolder / ("log" + std::to_string(n) + ".txt");
}

void RotateLogs(const std::filesystem::path& logFolder)
{
    std::error_code ec;
    for (int n = kLogFileCount; n >= 1; --n) {
        const std::filesystem::path file = LogFilePath(logFolder, n);
        if (!std::filesystem::exists(file, ec))
            continue;
        if (n == kLogFileCount)
            std::filesystem::remove(file, ec);
        else
            std::filesystem::rename(file, LogFilePath(logFolder, n + 1), ec);
    }
}

std::unique_ptr<TLog> OpenRunLog(const std::filesystem::path& logFolder)
{
    std::error_code ec;
    // Beside the program this is one level; in the XDG state folder the parent may be new too.
    std::filesystem::create_directories(logFolder, ec);
    if (ec)
        ThrowIoError("Cannot create the log folder", logFolder, ec.value());
    RotateLogs(logFolder);
    return std::make_unique<TLog>(LogFilePath(logFolder, 1));
}

std::string LogTimeStamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    const size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return std::string(text, length);
}

} // namespace lumora
