#pragma once

#include <cstddef>
#include <cstdint>

namespace lumora {

// Limits of the application core. Page lists come from the user, the configuration file and the
// system files from outside the program; each is read or expanded only up to these bounds.

/// Most page numbers one page list may expand to ("1-2000000000" would otherwise allocate
/// gigabytes). Far above any real document's page count.
inline constexpr size_t kMaxPageListItems = size_t(1) << 20;

/// Bytes read of URL.cfg; the file holds one address.
inline constexpr size_t kMaxConfigFileSize = 64 * 1024;

/// Bytes read of /etc/os-release and /proc/meminfo.
inline constexpr size_t kMaxSystemFileSize = 64 * 1024;

/// Deepest folder nesting DeleteFolderTree descends into; each level holds one open folder.
inline constexpr int kMaxFolderDepth = 128;

/// Characters kept of the locale's language and country names (the system-information block
/// reserves 18 for each).
inline constexpr size_t kMaxLocaleNameLength = 18;

/// Highest resolution folivex-cli renders thumbnails at.
inline constexpr int32_t kMaxThumbnailDpi = 1200;

} // namespace lumora
