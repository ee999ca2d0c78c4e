#pragma once

// Small services of the desktop: the help page's address and the browser, folder removal, the
// program's version.

#include <filesystem>
#include <string>
#include <string_view>

namespace lumora {

/// The help page's address built into the program.
std::string DefaultHelpAddress();

/// The value of `key` in section [URL] of the INI file `configFile` (URL.cfg), or
/// `defaultValue` when the file, the section or the key is missing. Section and key names are
/// compared without regard to case; the first occurrence counts.
std::string ReadUrlSetting(const std::filesystem::path& configFile, std::string_view key,
                           std::string_view defaultValue);

/// The help page's address: HelpPage of `configFile`, else the built-in one.
std::string HelpPageAddress(const std::filesystem::path& configFile);

/// Starts `launcher` (by default xdg-open, searched on PATH) with `address` as its one argument,
/// without a shell. True when the program started; it is not waited for.
bool OpenInBrowser(const std::string& address, const std::string& launcher = "xdg-open");

/// Removes the folder `path` with everything in it, read-only entries included. Symbolic links
/// are removed, never followed. True when the folder is gone (also when it never existed).
bool DeleteFolderTree(const std::filesystem::path& path);

/// The program's version: "major.minor.release", or with ".build" appended when not `shortForm`.
std::string FileVersionText(bool shortForm);

} // namespace lumora
