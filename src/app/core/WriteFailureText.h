#pragma once

// Why a file could not be written, in the system's words ("Permission denied", "No space left
// on device"), for the messages that name the file.

#include <filesystem>
#include <string>

namespace lumora {

/// The system's reason why `path` could not be written. The folder is examined first (missing,
/// not writable, full, a folder in the file's place); when it shows nothing, `savedErrno` (errno
/// right after the failed write, 0 when unknown) gives the reason. Empty when neither tells.
std::string WriteFailureReason(const std::filesystem::path& path, int savedErrno);

} // namespace lumora
