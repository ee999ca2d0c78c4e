#include "MainForm.h"

#include "CommandLineFiles.h"
#include "FileManager.h"
#include "Log.h"
#include "LumoraExtra.h"
#include "PDFHandlerThread.h"
#include "ShellUtils.h"
#include "ThumbnailGrid.h"
#include "WindowRules.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>
#include <QUrl>
#include <QWindow>
#include <cmath>
#include <ctime>
#include <exception>
#include <filesystem>
#include <string>
#include <utility>

namespace lumora {

namespace {

const QString kPdfFilter = QStringLiteral("Portable Document Format (*.pdf *.PDF)");

// A unit for unit copy: the unpaired surrogates of a file name that is not UTF-8 (see
// FileNameToText) survive, where fromUtf16 would replace them.
QString ToQString(const TText& text)
{
    return QString(reinterpret_cast<const QChar*>(text.data()), qsizetype(text.size()));
}

TText ToText(const QString& text)
{
    return TText(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
}

QString WithSeparator(QString folder)
{
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

Qt::CursorShape CursorOf(TZoneCursor cursor)
{
    switch (cursor) {
    case TZoneCursor::NorthWestSouthEast:
        return Qt::SizeFDiagCursor;
    case TZoneCursor::NorthEastSouthWest:
        return Qt::SizeBDiagCursor;
    case TZoneCursor::NorthSouth:
        return Qt::SizeVerCursor;
    case TZoneCursor::WestEast:
        return Qt::SizeHorCursor;
    case TZoneCursor::Default:
        break;
    }
    return Qt::ArrowCursor;
}

Qt::Edges EdgesOf(unsigned edges)
{
    Qt::Edges result;
    if (edges & kEdgeLeft)
        result |= Qt::LeftEdge;
    if (edges & kEdgeTop)
        result |= Qt::TopEdge;
    if (edges & kEdgeRight)
        result |= Qt::RightEdge;
    if (edges & kEdgeBottom)
        result |= Qt::BottomEdge;
    return result;
}

// The password as text (UTF-8), as the command line hands it over too: the library encodes it
// as the file's security handler revision needs.
TBytes PasswordBytes(const QString& text)
{
    return text.toUtf8().toStdString();
}

// How many replaced files the question names before "and N more".
constexpr int kMaxNamedReplacements = 5;

} // namespace

// The window's side of one split run: messages, the password and the question about existing
// files go to the window; errors are kept for the summary the window shows at the end.
class TWindowSplitReporter : public ISplitReporter
{
  public:
    explicit TWindowSplitReporter(TMainForm& form) : m_form(form) {}

    bool AskPassword(const TText& fileName, TBytes& password) override
    {
        return m_form.AskPassword(fileName, password);
    }
    void ShowMessage(const TText& text, TMessageKind kind) override
    {
        if (kind != TMessageKind::Error) {
            m_form.ShowMessage(text, kind);
            return;
        }
        if (FirstFailure.empty())
            FirstFailure = text;
    }
    void Progress(int percent) override { m_form.MsgSplitProgress(percent); }
    void Done(const TText& lastPath) override { LastWritten = lastPath; }
    void FileWritten(const TText& path) override
    {
        ++Written;
        LastWritten = path;
    }
    bool ConfirmReplace(const std::vector<TText>& existing) override
    {
        QStringList paths;
        for (const TText& path : existing)
            paths << ToQString(path);
        return m_form.ConfirmReplaceFiles(paths);
    }

    TText FirstFailure;
    TText LastWritten;
    size_t Written = 0;

  private:
    TMainForm& m_form;
};

TMainForm::TMainForm(TProgramFolders folders, TLog* log, QWidget* parent)
    : QWidget(parent), m_folders(std::move(folders)), m_log(log)
{
    BuildControls();
    ConnectHandlers();
    EdtExtractRange->setEnabled(false);
    EdtRemoveRange->setEnabled(false);
    // Both modes read their list alike.
    const QString listHint = QStringLiteral(
        "Pages and ranges separated by commas: 1,3,5-9. A range may run downwards (9-5 is 5-9) "
        "or stay open (23- runs to the last page).");
    EdtExtractRange->setToolTip(listHint);
    EdtRemoveRange->setToolTip(listHint);
    EdtNamePartternChange();
}

TMainForm::~TMainForm()
{
    // FormDestroy: the worker first, while the controls its messages touch still exist.
    StopWorker();
    DeleteFolderTree(m_folders.TempFolder);
}

void TMainForm::FormShow()
{
    lbVer->setText(QStringLiteral("Version: ") + QString::fromStdString(FileVersionText(true)));
    m_mode = TSplitMode::SplitEvery;
    m_pagesPerFile = 1;
    EdtExtractRange->setEnabled(false);
    EdtRemoveRange->setEnabled(false);
    std::error_code ec;
    std::filesystem::create_directories(m_folders.TempFolder, ec);
    EdtNamePartternChange();
}

void TMainForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    if (const QScreen* screen = this->screen()) {
        const QRect available = screen->availableGeometry();
        move(available.center() - rect().center());
    }
    FormShow();
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    // A split in progress holds objects of this window on the stack: finish it first.
    if (m_splitting) {
        event->ignore();
        return;
    }
    StopWorker();
    QWidget::closeEvent(event);
}

void TMainForm::StopWorker()
{
    if (!m_worker)
        return;
    m_worker->Stop();
    m_worker.reset();
}

// ---- Opening files -------------------------------------------------------------------------

void TMainForm::OpenFile(const QString& path)
{
    m_openClock.start();
    m_openProcessorTime = std::clock();
    StopWorker();
    lbThumbInfo->setText(QString());
    lbThumbInfo->show();
    BtnSplit->setEnabled(true);
    pvPage->Clear();
    // The name keeps its bytes (see FileNameToText); shown, bytes that are not UTF-8 appear as
    // replacement characters.
    const TText file = ToText(path);
    m_sourceFile = file;
    EdtFile->setText(path);
    if (EdtOutput->text().trimmed().isEmpty())
        EdtOutput->setText(ToQString(OutputFolderText()));

    m_worker = std::make_unique<TPDFHandlerThread>(*this, *this, m_log);
    m_worker->SetRenderJobs(m_thumbnailJobs);
    m_thumbnailsShown = 0;
    const TOpenResult opened = m_worker->Open(file, *this);
    if (opened == TOpenResult::Failed)
        ShowMessage(u"The file '" + file +
                        u"' cannot be opened: it is missing, unreadable, or not a PDF file.",
                    TMessageKind::Error);

    // A fresh, empty folder per opened document: two files with the same name, or a page whose
    // render failed, never show another file's thumbnail.
    const std::filesystem::path folder =
        m_folders.TempFolder / ("thumbs-" + std::to_string(++m_openCount));
    std::error_code ec;
    DeleteFolderTree(folder);
    std::filesystem::create_directories(folder, ec);
    m_worker->SetThumbnailFolder(PathToText(folder));
    m_worker->SetMode(TPDFHandlerThread::kModeRenderThumbnails);
    const int32_t pageCount = m_worker->Handler().PageCount();
    // Every page has its tile from the start, so the user can scroll to any page and have it
    // rendered next.
    pvPage->SetTileCount(pageCount);
    PrioritiseVisibleThumbnails();
    m_worker->start();

    EdtPerPage->setMaximum(std::max<int32_t>(pageCount, 1));
    lbPageCount->setText(QString::fromStdString(PageCountText(pageCount)));
    // The user learns before splitting that the outputs may lack what the damage destroyed, and
    // what the load had to mend (a page count the file states wrongly, a lost page list).
    QStringList notes;
    if (m_worker->Handler().Repaired())
        notes << ToQString(RepairedFileText(file));
    for (const TText& text : LoadWarningTexts(file, m_worker->Handler().LoadWarnings()))
        notes << ToQString(text);
    lbRepairInfo->setText(m_worker->Handler().Repaired()
                              ? QStringLiteral("Damaged file repaired")
                              : QStringLiteral("Damaged file mended while reading"));
    lbRepairInfo->setVisible(!notes.isEmpty());
    lbRepairInfo->setToolTip(notes.join(QLatin1Char('\n')));
}

void TMainForm::OpenFileGuarded(const QString& path)
{
    try {
        OpenFile(path);
    } catch (const std::exception& error) {
        ShowError(QString::fromUtf8(error.what()));
    }
}

void TMainForm::OpenDroppedFiles(const QStringList& paths)
{
    // Opening replaces the document the running split reads from; the files wait for its end.
    if (m_splitting) {
        m_deferredDrops = paths;
        lbThumbInfo->setText(QStringLiteral("A split is running; the dropped file opens when it "
                                            "has finished."));
        lbThumbInfo->show();
        return;
    }
    for (const QString& path : paths) {
        if (IsPdfFileName(TextToPath(ToText(path))))
            OpenFileGuarded(path);
    }
}

void TMainForm::OpenDeferredFiles()
{
    if (m_deferredDrops.isEmpty())
        return;
    const QStringList paths = std::exchange(m_deferredDrops, {});
    lbThumbInfo->setText(QString());
    OpenDroppedFiles(paths);
}

void TMainForm::BtnBrowseClick()
{
    // The open file's thumbnails go on while the dialog is open; OpenFile stops them once
    // another file is chosen.
    const QString path = ChooseOpenFile();
    if (!path.isEmpty())
        OpenFileGuarded(path);
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* event)
{
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        // The name as the file system holds it: the URL's percent-encoded bytes, which need not
        // be UTF-8 (a name saved in Latin-1 by an old tool).
        if (url.isLocalFile())
            paths << LocalFileOfUrl(url);
    }
    event->acceptProposedAction();
    // Opening may ask for a password; the drag source is let go of first.
    QMetaObject::invokeMethod(
        this, [this, paths] { OpenDroppedFiles(paths); }, Qt::QueuedConnection);
}

// ---- Settings ------------------------------------------------------------------------------

void TMainForm::EdtFileChange()
{
    lbDropHint->setVisible(EdtFile->text().isEmpty());
    EdtNamePartternChange();
}

void TMainForm::EdtNamePartternChange()
{
    MakeNamingValues(ToText(EdtNameParttern->currentText()), ToText(EdtFile->text()),
                     m_namingTokens, m_naming);
    lbNameExample->setText(ToQString(m_naming.Stem) + QString::fromStdString(m_naming.Separator) +
                           ToQString(m_naming.CounterText) + QStringLiteral(".pdf"));
}

void TMainForm::EdtOutputButtonClick()
{
    const QString folder = ChooseFolder(EdtOutput->text());
    if (folder.isEmpty())
        return;
    QString chosen = QDir::cleanPath(folder);
    if (chosen.size() > 1 && chosen.endsWith(QLatin1Char('/')))
        chosen.chop(1);
    EdtOutput->setText(chosen);
}

void TMainForm::EdtPerPageChange()
{
    m_pagesPerFile = EdtPerPage->value();
}

void TMainForm::EdtExtractRangeChange()
{
    if (m_mode == TSplitMode::ExtractRanges)
        m_rangeText = EdtExtractRange->text().toStdString();
}

void TMainForm::EdtRemoveRangeChange()
{
    if (m_mode == TSplitMode::RemoveRanges)
        m_rangeText = EdtRemoveRange->text().toStdString();
}

void TMainForm::rbPerPageClick()
{
    if (rbPerPage->isChecked()) {
        m_mode = TSplitMode::SplitEvery;
        m_rangeText.clear();
    } else if (rbExtract->isChecked()) {
        m_mode = TSplitMode::ExtractRanges;
        m_rangeText = EdtExtractRange->text().toStdString();
    } else if (rbRemove->isChecked()) {
        m_mode = TSplitMode::RemoveRanges;
        m_rangeText = EdtRemoveRange->text().toStdString();
    } else if (rbBookmarks->isChecked()) {
        m_mode = TSplitMode::SplitBookmarks;
        m_rangeText.clear();
    }
    EdtExtractRange->setEnabled(m_mode == TSplitMode::ExtractRanges);
    EdtRemoveRange->setEnabled(m_mode == TSplitMode::RemoveRanges);
}

bool TMainForm::FilterRangeKey(QKeyEvent* event)
{
    const QString text = event->text();
    for (const QChar c : text) {
        if (!IsRangeKeyAllowed(c.unicode())) {
            Beep();
            return true;
        }
    }
    return false;
}

void TMainForm::Beep()
{
    QApplication::beep();
}

// ---- Thumbnails ----------------------------------------------------------------------------

void TMainForm::MsgThumbReady(int32_t position, int32_t count)
{
    if (!m_worker || position < 0 || position >= count)
        return;
    const std::filesystem::path file = TextToPath(m_worker->ThumbnailFolder()) /
                                       ThumbnailFileName(TextToPath(m_sourceFile), position);
    std::error_code ec;
    // A page whose render failed keeps a placeholder, so positions stay page numbers.
    const bool exists = std::filesystem::is_regular_file(file, ec);
    // The grid reads the file by these bytes (a source name need not be UTF-8).
    pvPage->SetTile(position, exists ? FileNameToQString(file.string()) : QString());
    // Counted, not taken from the position: the pages in view may come ahead of the others.
    if (++m_thumbnailsShown == 1)
        LogThumbnailTiming("First thumbnail", count);
    lbThumbInfo->setText(
        QString::fromStdString(ThumbnailProgressText(m_thumbnailsShown - 1, count)));
}

void TMainForm::LogThumbnailTiming(const char* what, int32_t pages)
{
    // How long the user waited since asking for the file: the measure of a responsive open.
    if (!m_log || !m_openClock.isValid())
        return;
    try {
        // The processor time of all threads tells the work apart from the waiting on a busy
        // machine.
        const auto processor = int64_t(std::clock() - m_openProcessorTime) * 1000 / CLOCKS_PER_SEC;
        m_log->WriteLine("[TMainForm]: " + std::string(what) + " of " + std::to_string(pages) +
                         " page(s) after " + std::to_string(m_openClock.elapsed()) + " ms (" +
                         std::to_string(processor) + " ms of processor time)");
    } catch (const std::exception&) {
        // A log that cannot be written does not stop the window.
    }
}

void TMainForm::PrioritiseVisibleThumbnails()
{
    if (!m_worker)
        return;
    int first = 0;
    int last = -1;
    if (pvPage->VisiblePositions(first, last))
        // The screen below the view comes next, so that scrolling on finds it ready.
        last += last - first + 1;
    m_worker->Prioritise(first, last);
}

void TMainForm::MsgThumbsDone()
{
    LogThumbnailTiming("All thumbnails", m_thumbnailsShown);
    lbThumbInfo->hide();
}

void TMainForm::tbViewerChange()
{
    const TTileSize size = ZoomedTileSize(tbViewer->value(), tbViewer->maximum());
    pvPage->SetTileSize(QSize(size.Width, size.Height));
}

void TMainForm::BtnZoomInClick()
{
    tbViewer->setValue(std::min(tbViewer->value() + 1, tbViewer->maximum()));
}

void TMainForm::BtnZoomOutClick()
{
    tbViewer->setValue(std::max(tbViewer->value() - 1, tbViewer->minimum()));
}

void TMainForm::ShowThumbnailMenu(const QPoint& position)
{
    miExtractPage->setEnabled(!pvPage->SelectedPositions().empty());
    pmThumb->popup(pvPage->viewport()->mapToGlobal(position));
}

TBytes TMainForm::SelectedRangeText() const
{
    return SelectionRangeText(pvPage->SelectedPositions());
}

// ---- Splitting -----------------------------------------------------------------------------

TText TMainForm::OutputFolderText() const
{
    const QString typed = EdtOutput->text().trimmed();
    if (!typed.isEmpty())
        return ToText(WithSeparator(typed));
    // An empty field means the source file's folder, as for the command line.
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::absolute(TextToPath(m_sourceFile), ec);
    folder = folder.parent_path();
    return PathToText(folder) + (folder == folder.root_path() ? u"" : u"/");
}

void TMainForm::StartSplit(const TSplitRequest& request)
{
    pbProgress->setValue(0);
    pbProgress->show();
    m_splitting = true;
    TWindowSplitReporter reporter(*this);
    TSplitOutcome outcome = TSplitOutcome::Cancelled;
    try {
        outcome = RunSplit(request, reporter);
    } catch (const std::exception& error) {
        reporter.FirstFailure = Utf8ToText(error.what());
        outcome = TSplitOutcome::OutputNotWritten;
    }
    m_splitting = false;
    pbProgress->setValue(100);
    pbProgress->hide();
    switch (outcome) {
    case TSplitOutcome::Written:
        MsgSplitDone(reporter.LastWritten);
        break;
    case TSplitOutcome::Cancelled:
    case TSplitOutcome::ReplaceDeclined:
        break;
    default:
        // Never the success box after a failure: the error and what was written before it.
        if (!reporter.FirstFailure.empty() || reporter.Written > 0) {
            TText text = reporter.FirstFailure.empty() ? TText(u"The split did not finish.")
                                                       : reporter.FirstFailure;
            text += u"\n\nFiles written: " + Utf8ToText(std::to_string(reporter.Written));
            if (reporter.Written > 0)
                text += u" (the last: '" + reporter.LastWritten + u"')";
            text += u".";
            ShowMessage(text, TMessageKind::Error);
        }
        break;
    }
    OpenDeferredFiles();
}

TSplitOutcome TMainForm::RunSplit(const TSplitRequest& request, ISplitReporter& reporter)
{
    return RunSplitJob(request, reporter);
}

void TMainForm::BtnSplitClick()
{
    const TText folder = OutputFolderText();
    std::error_code ec;
    std::filesystem::create_directories(TextToPath(folder), ec);
    TSplitRequest request;
    request.SourceFile = m_sourceFile;
    request.OutputFolder = OutputFolderText();
    request.RangeText = m_rangeText;
    request.Mode = m_mode;
    request.Stem = m_naming.Stem;
    request.Separator = m_naming.Separator;
    request.CounterText = m_naming.CounterText;
    request.PagesPerFile = m_pagesPerFile;
    request.BookmarkLevel = EdtBookmarkLevel->value();
    request.KeepNavigation = cbKeepBookmarks->isChecked();
    StartSplit(request);
}

void TMainForm::miExtractPageClick()
{
    const TBytes range = SelectedRangeText();
    if (range.empty())
        return;
    const QString chosen = ChooseSaveFile();
    if (chosen.isEmpty())
        return;
    // The file goes where the save dialog says, under the name typed there; ".pdf" is added
    // by the job, so a typed one is taken off first.
    const QFileInfo target(chosen);
    QString stem = target.fileName();
    if (stem.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
        stem.chop(4);
    TSplitRequest request;
    request.SourceFile = m_sourceFile;
    request.OutputFolder = ToText(WithSeparator(target.absolutePath()));
    request.RangeText = range;
    request.Mode = TSplitMode::ExtractRanges;
    request.Stem = ToText(stem);
    request.PagesPerFile = 1;
    request.KeepNavigation = cbKeepBookmarks->isChecked();
    StartSplit(request);
}

void TMainForm::MsgSplitProgress(int percent)
{
    pbProgress->setValue(std::clamp(percent & 0xFFFF, 0, 100));
    // The job runs on the window's thread: let the window paint (and the thumbnail worker
    // deliver its pages) between output files, but keep the user's input for afterwards.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TMainForm::MsgSplitDone(const TText& path)
{
    pbProgress->setValue(100);
    pbProgress->hide();
    // Nothing written: the job has already told the user why, so there is no success to report.
    if (path.empty())
        return;
    QString shown = ToQString(path);
    if (!QFileInfo::exists(shown))
        shown = ToQString(OutputFolderText());
    if (ConfirmBrowseOutput())
        ShowOutput(shown);
}

bool TMainForm::ConfirmReplaceFiles(const QStringList& paths)
{
    QString text =
        paths.size() == 1
            ? QStringLiteral("1 file already exists in the output folder. Replace it?")
            : QStringLiteral("%1 files already exist in the output folder. Replace them?")
                  .arg(paths.size());
    text += QLatin1Char('\n');
    for (qsizetype i = 0; i < paths.size() && i < kMaxNamedReplacements; ++i)
        text += QLatin1Char('\n') + QFileInfo(paths[i]).fileName();
    if (paths.size() > kMaxNamedReplacements)
        text += QStringLiteral("\nand %1 more").arg(paths.size() - kMaxNamedReplacements);
    return QMessageBox::question(this, QStringLiteral("Folivex"), text,
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

bool TMainForm::ConfirmBrowseOutput()
{
    return QMessageBox::information(
               this, QStringLiteral("Information"),
               QStringLiteral("Split succesfully, click \"OK\" to browse the output file(s)"),
               QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}

void TMainForm::ShowOutput(const QString& path)
{
    ShowInFileManager(path);
}

// ---- The user's side of the job ------------------------------------------------------------

bool TMainForm::AskPassword(const TText& fileName, TBytes& password)
{
    QString text = password.empty() ? QString() : m_lastPasswordText;
    if (!AskPasswordText(ToQString(fileName), text))
        return false;
    m_lastPasswordText = text;
    password = PasswordBytes(text);
    return true;
}

bool TMainForm::AskPasswordText(const QString& fileName, QString& text)
{
    bool ok = false;
    const QString typed = QInputDialog::getText(
        this, QStringLiteral("PDF Security"),
        QString::fromStdString(PasswordPromptText(TextToPath(ToText(fileName)))),
        QLineEdit::Password, text, &ok);
    if (!ok)
        return false;
    text = typed;
    return true;
}

void TMainForm::ShowMessage(const TText& text, TMessageKind kind)
{
    const QString title = QStringLiteral("Folivex");
    switch (kind) {
    case TMessageKind::Information:
        QMessageBox::information(this, title, ToQString(text));
        break;
    case TMessageKind::Warning:
        QMessageBox::warning(this, title, ToQString(text));
        break;
    case TMessageKind::Error:
        QMessageBox::critical(this, title, ToQString(text));
        break;
    }
}

void TMainForm::ShowError(const QString& text)
{
    ShowMessage(ToText(text), TMessageKind::Error);
}

QString TMainForm::ChooseOpenFile()
{
    return QFileDialog::getOpenFileName(this, QString(), QString(), kPdfFilter);
}

QString TMainForm::ChooseSaveFile()
{
    return QFileDialog::getSaveFileName(this, QString(), EdtOutput->text().trimmed(), kPdfFilter);
}

QString TMainForm::ChooseFolder(const QString& current)
{
    const QString start = QFileInfo(current).isDir() ? current : QString();
    return QFileDialog::getExistingDirectory(this, QStringLiteral("Select Directory"), start,
                                             QFileDialog::ShowDirsOnly);
}

// ---- The window's own frame ----------------------------------------------------------------

void TMainForm::BtnHelpClick()
{
    const QString address = QString::fromStdString(HelpPageAddress(m_folders.ConfigFile));
    auto fallBack = [this, address] {
        if (!OpenUrl(address))
            ShowMessage(u"The help page could not be opened: no program for web pages was "
                        u"found. Its address is " +
                            ToText(address),
                        TMessageKind::Warning);
    };
    // xdg-open first; when it is missing or ends with an error, the desktop's services.
    auto* launcher = new QProcess(this);
    connect(launcher, &QProcess::errorOccurred, this, [launcher, fallBack](QProcess::ProcessError) {
        if (launcher->property("handled").toBool())
            return;
        launcher->setProperty("handled", true);
        launcher->deleteLater();
        fallBack();
    });
    connect(launcher, &QProcess::finished, this,
            [launcher, fallBack](int code, QProcess::ExitStatus status) {
                if (launcher->property("handled").toBool())
                    return;
                launcher->setProperty("handled", true);
                launcher->deleteLater();
                if (code != 0 || status != QProcess::NormalExit)
                    fallBack();
            });
    launcher->start(m_helpLauncher, {address});
}

bool TMainForm::OpenUrl(const QString& address)
{
    return QDesktopServices::openUrl(QUrl(address));
}

void TMainForm::btnCloseClick()
{
    close();
}

void TMainForm::btnMaxClick()
{
    if (!isMaximized())
        showMaximized();
    UpdateMaxRestoreButtons();
}

void TMainForm::btnRestoreClick()
{
    if (windowState() != Qt::WindowNoState)
        showNormal();
    UpdateMaxRestoreButtons();
}

void TMainForm::UpdateMaxRestoreButtons()
{
    const bool maximized = isMaximized();
    btnMax->setVisible(!maximized);
    btnRestore->setVisible(maximized);
}

void TMainForm::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::WindowStateChange)
        UpdateMaxRestoreButtons();
    QWidget::changeEvent(event);
}

void TMainForm::pnlTopMouseDown(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || windowState() != Qt::WindowNoState)
        return;
    if (QWindow* window = windowHandle())
        window->startSystemMove();
}

void TMainForm::Panel1MouseMove(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    const TBorderZone zone = BorderZoneAt(at.x(), at.y(), Panel1->width(), Panel1->height());
    Panel1->setCursor(CursorOf(zone.Cursor));
}

void TMainForm::Panel1MouseDown(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || isMaximized())
        return;
    const QPoint at = event->position().toPoint();
    const TBorderZone zone = BorderZoneAt(at.x(), at.y(), Panel1->width(), Panel1->height());
    if (zone.Edges == kEdgeNone)
        return;
    if (QWindow* window = windowHandle())
        window->startSystemResize(EdgesOf(zone.Edges));
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyPress && (watched == EdtExtractRange || watched == EdtRemoveRange))
        return FilterRangeKey(static_cast<QKeyEvent*>(event));
    if (watched == Panel1) {
        if (type == QEvent::MouseMove)
            Panel1MouseMove(static_cast<QMouseEvent*>(event));
        else if (type == QEvent::MouseButtonPress)
            Panel1MouseDown(static_cast<QMouseEvent*>(event));
        else if (type == QEvent::Leave)
            Panel1->unsetCursor();
    } else if (type == QEvent::MouseButtonPress && (watched == pnlTop || watched == imgLogo ||
                                                    watched == lbAppTitle || watched == lbVer)) {
        pnlTopMouseDown(static_cast<QMouseEvent*>(event));
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace lumora
