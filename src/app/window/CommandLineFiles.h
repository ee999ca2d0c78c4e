#pragma once

// The files named on the window's command line ("folivex Report.pdf", or a file manager's
// "Open with Folivex", which passes the file's path or a file:// URL), and the file names of
// dropped URLs. File names are bytes on Linux: the window holds them as FileNameToText makes
// them (bytes that are not UTF-8 kept as unpaired surrogates), never through the locale.

#include <QString>
#include <QStringList>
#include <QUrl>
#include <string>
#include <string_view>

namespace lumora {

/// A file name's bytes as the window holds it: FileNameToText, unit for unit.
QString FileNameToQString(std::string_view bytes);

/// The bytes of a file name made by FileNameToQString (FileNameBytes).
std::string QStringToFileName(const QString& name);

/// The local file of a file:// URL, taken from its percent-encoded form, so that a name which
/// is not UTF-8 (Latin-1 bytes saved by an old tool) keeps its bytes.
QString LocalFileOfUrl(const QUrl& url);

/// The program's arguments as they came (argv), each as FileNameToQString makes it; unlike
/// QCoreApplication::arguments, bytes that are not valid in the locale survive.
QStringList RawArguments(int argc, const char* const* argv);

/// The files among `arguments` (the program's name first, as RawArguments gives them), as
/// absolute paths: relative ones are taken from `currentFolder`, file:// URLs become their local
/// paths. Options are skipped, with the value of those that take one (--screenshot FILE,
/// --open FILE); "--" ends the options.
QStringList CommandLineFiles(const QStringList& arguments, const QString& currentFolder);

} // namespace lumora
