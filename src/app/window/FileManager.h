#pragma once

// Showing a file in the desktop's file manager.

#include <QString>

namespace lumora {

/// Opens the desktop's file manager on the folder of `path` with the file selected (the
/// freedesktop.org FileManager1 service); without that service, or for a folder, opens the
/// folder itself. False when neither could be started.
bool ShowInFileManager(const QString& path);

} // namespace lumora
