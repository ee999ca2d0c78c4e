#pragma once

// The system-information block written to the log at every start.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumora {

class TLog;

/// The facts of the block.
struct TSystemInfo
{
    /// The distribution's name and the kernel release.
    std::string SystemVersion;
    /// Total physical memory in megabytes.
    uint64_t MemoryMB = 0;
    /// English names of the user locale's language and country (at most 18 characters each).
    std::string Language;
    std::string Country;
    /// Screen size in pixels, as the front end knows it (0 without a screen).
    int ScreenWidth = 0;
    int ScreenHeight = 0;
    /// Long form of the program's version.
    std::string ProgramVersion;
};

/// The line of 69 equals signs that opens and closes the block.
inline constexpr std::string_view kSystemInfoRule =
    "=====================================================================";

/// Reads the facts from this system; the screen size comes from the caller.
TSystemInfo ReadSystemInfo(int screenWidth, int screenHeight);

/// The ten lines of the block, in order.
std::vector<std::string> SystemInfoLines(const TSystemInfo& info);

/// Writes the ten lines with WriteLine.
void WriteSystemInfo(TLog& log, const TSystemInfo& info);

/// PRETTY_NAME of an os-release text, unquoted; empty when absent.
std::string OsReleasePrettyName(std::string_view osRelease);

/// MemTotal of a /proc/meminfo text in megabytes (kB shifted right by 10); 0 when absent.
uint64_t MemTotalMegabytes(std::string_view meminfo);

/// English language and country names of a POSIX locale name ("de_AT.UTF-8@euro" gives German
/// and Austria); codes without a name in the table stand for themselves.
std::pair<std::string, std::string> LocaleNames(std::string_view locale);

} // namespace lumora
