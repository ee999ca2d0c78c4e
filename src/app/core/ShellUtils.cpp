#include "ShellUtils.h"

#include "FolivexBuildInfo.h"
#include "FolivexLimits.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace lumora {

namespace {

std::string_view TrimBlanks(std::string_view text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == text.npos)
        return {};
    const size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    auto fold = [](unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
               return fold(static_cast<unsigned char>(x)) == fold(static_cast<unsigned char>(y));
           });
}

// INI values may be written in quotes to keep blanks at their ends; one matching pair goes.
std::string_view Unquote(std::string_view value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

// One value of an INI text; nullopt when the key is not in the section.
std::optional<std::string> FindIniValue(std::string_view text, std::string_view section,
                                        std::string_view key)
{
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    bool inSection = false;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = TrimBlanks(text.substr(0, end));
        text.remove_prefix(end == text.npos ? text.size() : end + 1);
        if (line.empty() || line.front() == ';' || line.front() == '#')
            continue;
        if (line.front() == '[') {
            const size_t close = line.find(']');
            inSection =
                close != line.npos && EqualsIgnoringCase(line.substr(1, close - 1), section);
            continue;
        }
        const size_t equals = line.find('=');
        if (inSection && equals != line.npos &&
            EqualsIgnoringCase(TrimBlanks(line.substr(0, equals)), key))
            return std::string(Unquote(TrimBlanks(line.substr(equals + 1))));
    }
    return std::nullopt;
}

// Waits for a started child in the background so that it does not linger as a zombie.
void ReapInBackground(pid_t pid)
{
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

// Makes a folder writable and searchable for its owner so that its entries can be removed,
// the counterpart of clearing a read-only attribute.
void MakeFolderWritable(int fd)
{
    struct stat info = {};
    if (::fstat(fd, &info) == 0 && (info.st_mode & (S_IWUSR | S_IXUSR)) != (S_IWUSR | S_IXUSR))
        (void)::fchmod(fd, (info.st_mode & 07777) | S_IRUSR | S_IWUSR | S_IXUSR);
}

// Removes the entry `name` of the folder `parentFd`: a folder with its contents, anything else
// (files, symbolic links, sockets) by unlinking it. Symbolic links are never followed because
// every lookup is relative to an open folder and uses O_NOFOLLOW / AT_SYMLINK_NOFOLLOW.
bool RemoveEntry(int parentFd, const char* name, int depth)
{
    struct stat info = {};
    if (::fstatat(parentFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(info.st_mode))
        return ::unlinkat(parentFd, name, 0) == 0 || errno == ENOENT;
    if (depth >= kMaxFolderDepth)
        return false;

    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    MakeFolderWritable(fd);
    DIR* folder = ::fdopendir(fd);
    if (!folder) {
        ::close(fd);
        return false;
    }
    // The names are taken first: removing entries while reading the listing may skip some.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string_view entryName = entry->d_name;
        if (entryName != "." && entryName != "..")
            names.emplace_back(entryName);
    }
    bool removed = true;
    for (const std::string& entryName : names) {
        if (!RemoveEntry(::dirfd(folder), entryName.c_str(), depth + 1)) {
            removed = false;
            break;
        }
    }
    ::closedir(folder);
    return ::unlinkat(parentFd, name, AT_REMOVEDIR) == 0 && removed;
}

} // namespace

std::string DefaultHelpAddress()
{
    return build::kHelpAddress;
}

std::string ReadUrlSetting(const std::filesystem::path& configFile, std::string_view key,
                           std::string_view defaultValue)
{
    std::ifstream in(configFile, std::ios::binary);
    if (!in)
        return std::string(defaultValue);
    std::string text(kMaxConfigFileSize, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return FindIniValue(text, "URL", key).value_or(std::string(defaultValue));
}

std::string HelpPageAddress(const std::filesystem::path& configFile)
{
    return ReadUrlSetting(configFile, "HelpPage", DefaultHelpAddress());
}

bool OpenInBrowser(const std::string& address, const std::string& launcher)
{
    if (address.empty() || launcher.empty())
        return false;
    // The address is one argv element handed straight to exec: no shell ever parses it.
    std::vector<char*> argv{const_cast<char*>(launcher.c_str()), const_cast<char*>(address.c_str()),
                            nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, launcher.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    ReapInBackground(pid);
    return true;
}

bool DeleteFolderTree(const std::filesystem::path& path)
{
    if (path.empty())
        return false;
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::absolute(path, ec).lexically_normal();
    if (ec)
        return false;
    if (!folder.has_filename())
        folder = folder.parent_path();
    if (folder == folder.root_path())
        return false;

    struct stat info = {};
    if (::lstat(folder.c_str(), &info) != 0)
        return errno == ENOENT;
    // Only folders are removed; a symbolic link in the folder's place is removed itself.
    if (!S_ISDIR(info.st_mode) && !S_ISLNK(info.st_mode))
        return false;
    const int parentFd = ::open(folder.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0)
        return false;
    const bool removed = RemoveEntry(parentFd, folder.filename().c_str(), 0);
    ::close(parentFd);
    return removed;
}

std::string FileVersionText(bool shortForm)
{
    std::string text = std::to_string(build::kVersionMajor) + "." +
                       std::to_string(build::kVersionMinor) + "." +
                       std::to_string(build::kVersionRelease);
    if (!shortForm)
        text += "." + std::to_string(build::kVersionBuild);
    return text;
}

} // namespace lumora
