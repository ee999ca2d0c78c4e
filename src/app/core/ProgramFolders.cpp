/*
 * Works out where the program keeps its log folder, temp folder, config file and lock file.
 * ResolveProgramFolders finds the running binary's folder through /proc/self/exe and checks that
 * it can be written and entered. KeepsFilesBesideProgram then decides whether files stay in that
 * folder. MakeProgramFolders picks either subfolders of the program folder or XDG base directories
 * under the home folder; it reads variables through a lookup function, which is ProcessEnvironment
 * in normal use. TInstanceMarker opens the lock file and holds a shared, non-blocking flock on it
 * until the object is destroyed.
 */
#include "ProgramFolders.h"

#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

namespace lumora {

namespace {

constexpr const char* kAppFolderName = "folivex";
constexpr const char* kLockFileName = "Folivex.lock";

std::filesystem::path HomeFolder(const TEnvironment& environment)
{
    // The order is HOME when set and non-empty, then the password database entry for the current
    // user, then "/tmp".
    if (auto home = environment("HOME"); home && !home->empty())
        return *home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return "/tmp";
}

// The XDG base directory `variable`, or `fallback` under the home folder. Relative values are
// invalid by the XDG rules and are ignored.
std::filesystem::path XdgFolder(const TEnvironment& environment, std::string_view variable,
                                std::string_view fallback)
{
    // For example, XDG_CONFIG_HOME="cfg" is ignored and gives $HOME/.config.
    if (auto value = environment(variable); value && !value->empty() && value->front() == '/')
        return std::filesystem::path(*value);
    return HomeFolder(environment) / fallback;
}

} // namespace

std::optional<std::string> ProcessEnvironment(std::string_view name)
{
    // The name is copied into a std::string because a string_view need not end in a null
    // character, and getenv needs one.
    if (const char* value = std::getenv(std::string(name).c_str()))
        return std::string(value);
    return std::nullopt;
}

std::filesystem::path RunningProgramFolder()
{
    std::error_code ec;
    const std::filesystem::path binary = std::filesystem::read_symlink("/proc/self/exe", ec);
    // On a read error the result is an empty path, which ResolveProgramFolders treats as not
    // writable.
    return ec ? std::filesystem::path() : binary.parent_path();
}

TProgramFolders MakeProgramFolders(const std::filesystem::path& programFolder,
                                   bool programFolderWritable, const TEnvironment& environment)
{
    TProgramFolders folders;
    folders.ProgramFolder = programFolder;
    std::filesystem::path stateFolder;
    if (programFolderWritable) {
        stateFolder = programFolder;
        folders.LogFolder = programFolder / "Log";
        folders.TempFolder = programFolder / "Temp";
        folders.ConfigFile = programFolder / "URL.cfg";
    } else {
        // With HOME=/home/u and no XDG variables set, the logs go to
        // /home/u/.local/state/kAppFolderName/Log and the config file to
        // /home/u/.config/kAppFolderName/URL.cfg.
        stateFolder = XdgFolder(environment, "XDG_STATE_HOME", ".local/state") / kAppFolderName;
        folders.LogFolder = stateFolder / "Log";
        folders.TempFolder =
            XdgFolder(environment, "XDG_CACHE_HOME", ".cache") / kAppFolderName / "Temp";
        folders.ConfigFile =
            XdgFolder(environment, "XDG_CONFIG_HOME", ".config") / kAppFolderName / "URL.cfg";
    }
    auto runtime = environment("XDG_RUNTIME_DIR");
    // A runtime folder that is empty or relative is ignored, and the lock file then sits in the
    // same state folder chosen above.
    folders.LockFile = (runtime && !runtime->empty() && runtime->front() == '/')
                           ? std::filesystem::path(*runtime) / kLockFileName
                           : stateFolder / kLockFileName;
    return folders;
}

bool KeepsFilesBesideProgram(const std::filesystem::path& programFolder, bool writable)
{
    // An installed program shares its bin folder (~/.local/bin is the user's own) with every
    // other program: its logs and thumbnails go to the XDG folders instead.
    return writable && programFolder.filename() != "bin";
}

TProgramFolders ResolveProgramFolders()
{
    const std::filesystem::path programFolder = RunningProgramFolder();
    // Write access alone is not enough: creating entries in a folder also needs execute (search)
    // permission.
    const bool writable =
        !programFolder.empty() && ::access(programFolder.c_str(), W_OK | X_OK) == 0;
    return MakeProgramFolders(programFolder, KeepsFilesBesideProgram(programFolder, writable),
                              ProcessEnvironment);
}

TInstanceMarker::TInstanceMarker(const std::filesystem::path& lockFile)
{
    std::error_code ec;
    // Errors here are ignored; if the folder cannot be made, open fails and m_fd stays negative,
    // so the marker holds no lock.
    std::filesystem::create_directories(lockFile.parent_path(), ec);
    // O_CLOEXEC keeps the descriptor out of child processes, and mode 0600 lets only the owner
    // open the file.
    m_fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // Shared: every instance holds it, none waits for another.
    if (m_fd >= 0)
        (void)::flock(m_fd, LOCK_SH | LOCK_NB);
}

TInstanceMarker::~TInstanceMarker()
{
    // Closing the descriptor also releases the shared lock taken in the constructor.
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace lumora
