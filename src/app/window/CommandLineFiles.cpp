#include "CommandLineFiles.h"

#include "LumoraUtils.h"

#include <QDir>

namespace lumora {

namespace {

// The development aids of the program's entry that take a value.
bool TakesValue(const QString& option)
{
    return option == QStringLiteral("--screenshot") || option == QStringLiteral("--open");
}

// Joined and cleaned as text only: the file-system calls of QDir would pass the name through
// the locale and lose bytes that are not UTF-8.
QString AbsoluteFile(const QString& argument, const QString& currentFolder)
{
    if (argument.startsWith(QStringLiteral("file:"))) {
        const QUrl url(argument);
        if (url.isLocalFile())
            return QDir::cleanPath(LocalFileOfUrl(url));
    }
    if (argument.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(argument);
    return QDir::cleanPath(currentFolder + QLatin1Char('/') + argument);
}

} // namespace

QString FileNameToQString(std::string_view bytes)
{
    const TText text = FileNameToText(bytes);
    return QString(reinterpret_cast<const QChar*>(text.data()), qsizetype(text.size()));
}

std::string QStringToFileName(const QString& name)
{
    return FileNameBytes(
        TText(reinterpret_cast<const char16_t*>(name.utf16()), size_t(name.size())));
}

QString LocalFileOfUrl(const QUrl& url)
{
    const QByteArray bytes =
        QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    return FileNameToQString(std::string_view(bytes.constData(), size_t(bytes.size())));
}

QStringList RawArguments(int argc, const char* const* argv)
{
    QStringList arguments;
    for (int i = 0; i < argc && argv[i]; ++i)
        arguments << FileNameToQString(argv[i]);
    return arguments;
}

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
