#pragma once

// The files named on the window's command line ("folivex Report.pdf", or a file manager's
// "Open with Folivex", which passes the file's path or a file:// URL).

#include <QString>
#include <QStringList>

namespace lumora {

/// The files among `arguments` (the program's name first, as QCoreApplication::arguments gives
/// them), as absolute paths: relative ones are taken from `currentFolder`, file:// URLs become
/// their local paths. Options are skipped, with the value of those that take one (--screenshot
/// FILE, --open FILE); "--" ends the options.
QStringList CommandLineFiles(const QStringList& arguments, const QString& currentFolder);

} // namespace lumora
