#include "FileManager.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#ifdef FOLIVEX_HAVE_DBUS
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#endif

namespace lumora {

namespace {

#ifdef FOLIVEX_HAVE_DBUS
// How long to wait for the file manager to answer before falling back to the folder.
constexpr int kShowItemsTimeoutMilliseconds = 3000;

bool ShowItems(const QString& file)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    const QString service = QStringLiteral("org.freedesktop.FileManager1");
    // An activatable service is not registered yet; the call itself starts it.
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"),
                                       service, QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(file).toString()} << QString();
    const QDBusMessage reply = bus.call(call, QDBus::Block, kShowItemsTimeoutMilliseconds);
    return reply.type() == QDBusMessage::ReplyMessage;
}
#endif

} // namespace

bool ShowInFileManager(const QString& path)
{
    const QFileInfo info(path);
#ifdef FOLIVEX_HAVE_DBUS
    if (info.isFile() && ShowItems(info.absoluteFilePath()))
        return true;
#endif
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

} // namespace lumora
