// folivex: the program's entry. Start-up runs in a fixed order: the log first, then the
// library's tables, the running-instance marker and the system-information block, then the
// window and its message loop.

#include "CommandLineFiles.h"
#include "Log.h"
#include "Lumora.h"
#include "MainForm.h"
#include "ProgramFolders.h"
#include "Startup.h"
#include "WindowRules.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

using namespace lumora;

namespace {

constexpr int kExitStartupError = 1;
constexpr int kScreenshotDelayMilliseconds = 1500;

// Development aid: "--screenshot FILE" saves the window once it is shown and quits, so that
// its look can be checked without a desktop (under Xvfb).
QString ScreenshotTarget(const QStringList& arguments)
{
    const qsizetype at = arguments.indexOf(QStringLiteral("--screenshot"));
    return at >= 0 && at + 1 < arguments.size() ? arguments[at + 1] : QString();
}

// `arguments` as RawArguments gives them: a file name that is not valid in the locale keeps its
// bytes.
int RunWindow(TAppSession& session, QApplication& application, const QStringList& arguments)
{
    application.setApplicationName(QStringLiteral("Folivex"));
    application.setApplicationDisplayName(QStringLiteral("Folivex"));
    TMainForm form(session.Folders(), &session.Log());
    form.show();
    // "folivex Report.pdf" (and a file manager's "Open with") opens the file as a drop does,
    // once the window is up.
    std::error_code ec;
    const std::filesystem::path current = std::filesystem::current_path(ec);
    const QStringList files = CommandLineFiles(arguments, FileNameToQString(current.string()));
    for (const QString& file : files) {
        const std::string bytes = QStringToFileName(file);
        if (!IsPdfFileName(std::filesystem::path(bytes)))
            std::fprintf(stderr, "folivex: '%s' is not a .pdf file; it is not opened\n",
                         bytes.c_str());
    }
    if (!files.isEmpty())
        QMetaObject::invokeMethod(
            &form, [&form, files] { form.OpenDroppedFiles(files); }, Qt::QueuedConnection);
    const QString screenshot = ScreenshotTarget(arguments);
    if (!screenshot.isEmpty()) {
        const qsizetype open = arguments.indexOf(QStringLiteral("--open"));
        if (open >= 0 && open + 1 < arguments.size())
            form.OpenFile(arguments[open + 1]);
        // Late enough for the thumbnails of a small file to be in.
        QTimer::singleShot(kScreenshotDelayMilliseconds, &form, [&form, screenshot] {
            form.grab().save(screenshot);
            form.close();
        });
    }
    return application.exec();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    // Taken after Qt has removed the options it handles, before anything decodes them.
    const QStringList arguments = RawArguments(argc, argv);
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize screenSize = screen ? screen->size() : QSize();

    std::unique_ptr<TAppSession> session;
    try {
        session = std::make_unique<TAppSession>(ResolveProgramFolders(), screenSize.width(),
                                                screenSize.height());
    } catch (const std::exception& error) {
        // Without a log there is nowhere else to say it.
        std::fprintf(stderr, "folivex: %s%s\n", kStartupErrorPrefix.data(), error.what());
        return kExitStartupError;
    }
    return session->Run([&] { return RunWindow(*session, application, arguments); },
                        kExitStartupError);
}
