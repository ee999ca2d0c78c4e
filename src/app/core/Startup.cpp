#include "Startup.h"

#include "Lumora.h"
#include "SysInfoUtils.h"

#include <exception>
#include <string>

namespace lumora {

TAppSession::TAppSession(TProgramFolders folders, int screenWidth, int screenHeight)
    : m_folders(std::move(folders))
{
    // The log comes first so that everything after it can be logged.
    m_log = OpenRunLog(m_folders.LogFolder);
    try {
        InitializeLumoraLibrary();
        m_marker = std::make_unique<TInstanceMarker>(m_folders.LockFile);
        WriteSystemInfo(*m_log, ReadSystemInfo(screenWidth, screenHeight));
    } catch (const std::exception& error) {
        // The caller prints it to stderr; the log, open by now, keeps it as well.
        try {
            LogUnhandledError(*m_log, error.what());
        } catch (const std::exception&) {
            // The log itself failed; stderr is all that is left.
        }
        throw;
    }
}

TAppSession::~TAppSession() = default;

int TAppSession::Run(const std::function<int()>& frontEnd, int failureCode)
{
    try {
        return frontEnd();
    } catch (const std::exception& error) {
        try {
            LogUnhandledError(*m_log, error.what());
        } catch (const std::exception&) {
            // The log itself failed; there is nowhere left to write to.
        }
        return failureCode;
    }
}

void LogUnhandledError(TLog& log, std::string_view message)
{
    log.WriteErrorLine(std::string(kStartupErrorPrefix) + std::string(message));
    log.WriteErrorLine(message);
}

} // namespace lumora
