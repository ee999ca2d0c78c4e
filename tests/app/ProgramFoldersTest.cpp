/*
 * Tests where the program keeps its log, temporary files, configuration file and instance lock.
 * Files go beside the program when its folder is writable and is not a user's ~/.local/bin;
 * otherwise they go to the XDG state, cache and config folders, falling back under HOME.
 * MakeProgramFolders reads the environment through a lookup function, so each case supplies its
 * own variables without touching the process environment. TInstanceMarker is checked by trying
 * flock on the lock file from outside.
 */
#include "ProgramFolders.h"

#include "AppTestSupport.h"

#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <unistd.h>

namespace lumora {
namespace {

namespace fs = std::filesystem;

// Only the lock file prefers an absolute XDG_RUNTIME_DIR, even when the program folder is
// writable; without one, it sits with the log. XDG folders that are not set fall back to
// .local/state, .cache and .config under HOME.
TEST(ProgramFoldersTest, BesideTheProgramOrInTheXdgFolders)
{
    struct Case
    {
        bool Writable;
        std::map<std::string, std::string> Environment;
        const char* Log;
        const char* Temp;
        const char* Config;
        const char* Lock;
    };
    const Case cases[] = {
        {true,
         {{"HOME", "/home/u"}, {"XDG_STATE_HOME", "/s"}},
         "/opt/folivex/Log",
         "/opt/folivex/Temp",
         "/opt/folivex/URL.cfg",
         "/opt/folivex/Folivex.lock"},
        {true,
         {{"XDG_RUNTIME_DIR", "/run/user/7"}},
         "/opt/folivex/Log",
         "/opt/folivex/Temp",
         "/opt/folivex/URL.cfg",
         "/run/user/7/Folivex.lock"},
        {false,
         {{"HOME", "/home/u"},
          {"XDG_STATE_HOME", "/s"},
          {"XDG_CACHE_HOME", "/c"},
          {"XDG_CONFIG_HOME", "/g"}},
         "/s/folivex/Log",
         "/c/folivex/Temp",
         "/g/folivex/URL.cfg",
         "/s/folivex/Folivex.lock"},
        {false,
         {{"HOME", "/home/u"}},
         "/home/u/.local/state/folivex/Log",
         "/home/u/.cache/folivex/Temp",
         "/home/u/.config/folivex/URL.cfg",
         "/home/u/.local/state/folivex/Folivex.lock"},
        // Relative and empty XDG values are invalid and ignored.
        {false,
         {{"HOME", "/home/u"},
          {"XDG_STATE_HOME", "rel"},
          {"XDG_CACHE_HOME", ""},
          {"XDG_RUNTIME_DIR", "run"}},
         "/home/u/.local/state/folivex/Log",
         "/home/u/.cache/folivex/Temp",
         "/home/u/.config/folivex/URL.cfg",
         "/home/u/.local/state/folivex/Folivex.lock"},
    };
    for (const Case& c : cases) {
        // A name missing from the case's map returns nullopt, so an unset variable differs from
        // one set to an empty value.
        const TEnvironment environment = [&c](std::string_view name) -> std::optional<std::string> {
            const auto found = c.Environment.find(std::string(name));
            if (found == c.Environment.end())
                return std::nullopt;
            return found->second;
        };
        const TProgramFolders folders = MakeProgramFolders("/opt/folivex", c.Writable, environment);
        EXPECT_EQ(folders.ProgramFolder, "/opt/folivex");
        EXPECT_EQ(folders.LogFolder, c.Log);
        EXPECT_EQ(folders.TempFolder, c.Temp);
        EXPECT_EQ(folders.ConfigFile, c.Config);
        EXPECT_EQ(folders.LockFile, c.Lock);
    }
}

TEST(ProgramFoldersTest, AnInstalledProgramKeepsItsFilesInTheXdgFolders)
{
    struct Case
    {
        const char* Folder;
        bool Writable;
        bool Beside;
    };
    // Writable build and install folders keep files beside the program. A user's ~/.local/bin,
    // although writable, does not.
    const Case cases[] = {
        {"/work/main/build/src/app", true, true},
        {"/work/main/build/src/app", false, false},
        // ./run.sh install puts the programs into ~/.local/bin, which the user can write.
        {"/home/ann/.local/bin", true, false},
        {"/usr/local/bin", false, false},
        {"/opt/folivex", true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeepsFilesBesideProgram(c.Folder, c.Writable), c.Beside) << c.Folder;
}

TEST(ProgramFoldersTest, TheRunningProgramsFolderHoldsThisTest)
{
    const fs::path folder = RunningProgramFolder();
    ASSERT_FALSE(folder.empty());
    // The test binary itself must be in the folder found, which shows that the path belongs to the
    // running executable.
    EXPECT_TRUE(fs::exists(folder / "test_app_core"));
}

class InstanceMarkerTest : public testing::TTempFolderTest
{
};

TEST_F(InstanceMarkerTest, MarksWhileAliveAndLetsASecondInstanceStart)
{
    // The state folder does not exist yet, so the marker has to create it.
    const fs::path lockFile = Folder() / "state" / "Folivex.lock";
    // A separate open gives a new open file description, so a conflicting flock held through the
    // markers' own descriptors in this same process still makes this exclusive non-blocking
    // attempt fail.
    auto exclusiveLockPossible = [&lockFile] {
        const int fd = ::open(lockFile.c_str(), O_RDWR | O_CLOEXEC);
        const bool possible = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (fd >= 0)
            ::close(fd);
        return possible;
    };
    {
        TInstanceMarker first(lockFile);
        // A second marker on the same file must construct without error while the first is alive.
        TInstanceMarker second(lockFile);
        ASSERT_TRUE(fs::exists(lockFile));
        EXPECT_FALSE(exclusiveLockPossible());
    }
    // Once both markers are destroyed, their locks are gone and an exclusive lock succeeds.
    EXPECT_TRUE(exclusiveLockPossible());
}

} // namespace
} // namespace lumora
