#pragma once

// Where the program keeps its files. Beside the program binary when that folder is writable
// (a portable install), otherwise in the XDG base directories of the user.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lumora {

/// The folders and files of one running program.
struct TProgramFolders
{
    /// The folder of the running binary.
    std::filesystem::path ProgramFolder;
    /// "Log" beside the program, or $XDG_STATE_HOME/folivex/Log.
    std::filesystem::path LogFolder;
    /// "Temp" beside the program, or $XDG_CACHE_HOME/folivex/Temp.
    std::filesystem::path TempFolder;
    /// "URL.cfg" beside the program, or $XDG_CONFIG_HOME/folivex/URL.cfg.
    std::filesystem::path ConfigFile;
    /// The lock file that marks a running instance: in $XDG_RUNTIME_DIR, else beside the log
    /// folder.
    std::filesystem::path LockFile;
};

/// Reads an environment variable; nullopt when unset.
using TEnvironment = std::function<std::optional<std::string>(std::string_view name)>;

/// The process environment.
std::optional<std::string> ProcessEnvironment(std::string_view name);

/// The folder of the running binary (/proc/self/exe); empty when it cannot be read.
std::filesystem::path RunningProgramFolder();

/// The folders for a program in `programFolder`; `programFolderWritable` chooses between the
/// folder itself and the XDG folders read from `environment`.
TProgramFolders MakeProgramFolders(const std::filesystem::path& programFolder,
                                   bool programFolderWritable, const TEnvironment& environment);

/// Whether a program in `programFolder` keeps its files there: only when the folder is
/// `writable` and is not an installation's "bin" folder.
bool KeepsFilesBesideProgram(const std::filesystem::path& programFolder, bool writable);

/// The folders of this process.
TProgramFolders ResolveProgramFolders();

/// Marks a running instance, the way a named mutex does: a shared lock on a lock file, held
/// until destruction. Nobody examines it, so a second instance starts normally; failures are
/// ignored.
class TInstanceMarker
{
  public:
    explicit TInstanceMarker(const std::filesystem::path& lockFile);
    ~TInstanceMarker();
    TInstanceMarker(const TInstanceMarker&) = delete;
    TInstanceMarker& operator=(const TInstanceMarker&) = delete;

  private:
    int m_fd = -1;
};

} // namespace lumora
