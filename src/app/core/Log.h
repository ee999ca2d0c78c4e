#pragma once

// The program's log: one text file per run in the folder Log, the files of older runs shifted
// to log2 ... log10.

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace lumora {

/// Number of log files kept: log1 (this run) to log10.
inline constexpr int kLogFileCount = 10;

/// Appends time-stamped lines to one log file. Each line is written by its own open, append and
/// close, under a lock, so lines of different threads never interleave. Write errors throw
/// ELumoraError.
class TLog
{
  public:
    /// Creates the file, empty, when it does not exist.
    explicit TLog(std::filesystem::path path);
    TLog(const TLog&) = delete;
    TLog& operator=(const TLog&) = delete;

    /// "YYYY-MM-DD HH:NN:SS", four blanks, the text, CR LF.
    void WriteLine(std::string_view text);
    /// "YYYY-MM-DD HH:NN:SS", two blanks, the text, CR LF.
    void WriteErrorLine(std::string_view text);

    const std::filesystem::path& Path() const { return m_path; }

  private:
    void Append(std::string_view gap, std::string_view text);

    std::filesystem::path m_path;
    std::mutex m_mutex;
};

/// Path of log file `n` (1 to kLogFileCount) in `logFolder`: "log<n>.txt".
std::filesystem::path LogFilePath(const std::filesystem::path& logFolder, int n);

/// Shifts the log files of `logFolder` one run older: log10 is deleted, log9 ... log1 become
/// log10 ... log2. Files that cannot be moved are left where they are.
void RotateLogs(const std::filesystem::path& logFolder);

/// Log set-up at start-up: creates `logFolder` when missing, rotates the logs and makes the log
/// on an empty log1.txt.
std::unique_ptr<TLog> OpenRunLog(const std::filesystem::path& logFolder);

/// The local time as "YYYY-MM-DD HH:NN:SS".
std::string LogTimeStamp();

} // namespace lumora
