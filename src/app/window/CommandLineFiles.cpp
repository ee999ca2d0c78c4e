#include "CommandLineFiles.h"

#include <QDir>
#include <QUrl>

namespace lumora {

namespace {

// The development aids of the program's entry that take a value.
bool TakesValue(const QString& option)
{
    return option == QStringLiteral("--screenshot") || option == QStringLiteral("--open");
}

QString AbsoluteFile(const QString& argument, const QString& currentFolder)
{
    if (argument.startsWith(QStringLiteral("file:"))) {
        const QUrl url(argument);
        if (url.isLocalFile())
            return QDir::cleanPath(url.toLocalFile());
    }
    return QDir::cleanPath(QDir(currentFolder).absoluteFilePath(argument));
}

} // namespace

QStringList CommandLineFiles(const QStringList& arguments, const QString& currentFolder)
{
    QStringList files;
    bool optionsEnded = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument.isEmpty())
            continue;
        if (!optionsEnded && argument == QStringLiteral("--")) {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && argument.startsWith(QLatin1Char('-'))) {
            if (TakesValue(argument))
                ++i;
            continue;
        }
        files << AbsoluteFile(argument, currentFolder);
    }
    return files;
}

} // namespace lumora
