#pragma once

// What happens between process start and the front end's own work: the log, the library's
// one-time initialisation, the running-instance marker and the system-information block.

#include "Log.h"
#include "ProgramFolders.h"

#include <functional>
#include <memory>
#include <string_view>

namespace lumora {

/// Prefix of the first log line of an error that escapes start-up or the front end.
inline constexpr std::string_view kStartupErrorPrefix = "Unhandled error at start-up: ";

/// One run of the program, from start-up to exit. Holds the run's log and the instance marker.
class TAppSession
{
  public:
    /// Log set-up (folder, rotation, empty log1), library initialisation, instance marker and
    /// the system-information block with the given screen size. Throws ELumoraError when the log
    /// cannot be made.
    TAppSession(TProgramFolders folders, int screenWidth, int screenHeight);
    ~TAppSession();
    TAppSession(const TAppSession&) = delete;
    TAppSession& operator=(const TAppSession&) = delete;

    TLog& Log() { return *m_log; }
    const TProgramFolders& Folders() const { return m_folders; }

    /// Runs the front end; an exception escaping it is written to the log as two error lines
    /// (the prefix with the message, then the message alone) and gives `failureCode`.
    int Run(const std::function<int()>& frontEnd, int failureCode);

  private:
    TProgramFolders m_folders;
    std::unique_ptr<TLog> m_log;
    std::unique_ptr<TInstanceMarker> m_marker;
};

/// Writes the two error lines of an escaped error.
void LogUnhandledError(TLog& log, std::string_view message);

} // namespace lumora
