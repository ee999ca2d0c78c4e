#pragma once

// TMainForm: the program's only window. The user opens a PDF file, watches its thumbnails
// appear, chooses how to split it, where and under which names, and presses Split; a popup menu
// on the thumbnails writes the selected pages into one file.

#include "LumoraUtils.h"
#include "PDFHandler.h"
#include "ProgramFolders.h"

#include <QElapsedTimer>
#include <QWidget>
#include <cstdint>
#include <ctime>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QToolButton;

namespace lumora {

class TLog;
class TPDFHandlerThread;
class TWindowSplitReporter;
class TThumbnailGrid;

class TMainForm : public QWidget, public ISplitReporter, public IThumbnailReceiver
{
  public:
    /// `log` (may be null) receives the worker's error lines.
    TMainForm(TProgramFolders folders, TLog* log, QWidget* parent = nullptr);
    /// Stops the worker and removes the temporary folder with every thumbnail in it.
    ~TMainForm() override;

    /// Opens `path`: replaces the worker and the thumbnails, asks for the password when the file
    /// needs one, shows the page count and starts rendering thumbnails.
    void OpenFile(const QString& path);
    /// Opens, one after the other, every file of `paths` whose extension is ".pdf" in any case.
    /// During a split they wait until it has finished, and the status row says so.
    void OpenDroppedFiles(const QStringList& paths);
    /// The program launching the help page ("xdg-open"); the desktop's services take over when
    /// it is missing or fails.
    void SetHelpLauncher(const QString& program) { m_helpLauncher = program; }
    /// Number of threads that render thumbnails (1 to 8; default one per core); applies to the
    /// files opened from now on.
    void SetThumbnailJobs(int32_t jobs) { m_thumbnailJobs = jobs; }
    /// True while a split job runs.
    bool Splitting() const { return m_splitting; }

    // Handlers of the controls.
    void BtnBrowseClick();
    void EdtFileChange();
    void EdtOutputButtonClick();
    void EdtNamePartternChange();
    void EdtPerPageChange();
    void EdtExtractRangeChange();
    void EdtRemoveRangeChange();
    void rbPerPageClick();
    void tbViewerChange();
    void BtnZoomInClick();
    void BtnZoomOutClick();
    void BtnSplitClick();
    void miExtractPageClick();
    void BtnHelpClick();
    void btnCloseClick();
    void btnMaxClick();
    void btnRestoreClick();

    // The worker's messages, delivered on the window's thread.
    void MsgThumbReady(int32_t position, int32_t count) override;
    void MsgThumbsDone() override;
    // The split job's messages.
    void MsgSplitProgress(int percent);
    void MsgSplitDone(const TText& path);

    // The split job's and the worker's channel to the user.
    bool AskPassword(const TText& fileName, TBytes& password) override;
    void ShowMessage(const TText& text, TMessageKind kind) override;
    void Progress(int percent) override { MsgSplitProgress(percent); }
    void Done(const TText& lastPath) override { MsgSplitDone(lastPath); }

    TSplitMode Mode() const { return m_mode; }
    const TBytes& RangeText() const { return m_rangeText; }
    int32_t PagesPerFile() const { return m_pagesPerFile; }
    const TNamingValues& NamingValues() const { return m_naming; }
    /// The current worker, or null.
    TPDFHandlerThread* Worker() const { return m_worker.get(); }
    /// Tells the worker which pages are in the grid's view, and a screen beyond, so that they
    /// are rendered before the rest.
    void PrioritiseVisibleThumbnails();
    /// Writes to the log how long after the open request `what` (of `pages`) arrived.
    void LogThumbnailTiming(const char* what, int32_t pages);
    /// Stops and destroys the current worker, handling the messages it sends meanwhile.
    void StopWorker();
    /// The page list of the selected thumbnails, as Extract Page(s) hands it to the split job.
    TBytes SelectedRangeText() const;

  protected:
    // Where the window meets the user outside its own controls; tests replace them.
    virtual void Beep();
    virtual QString ChooseOpenFile();
    virtual QString ChooseSaveFile();
    virtual QString ChooseFolder(const QString& current);
    /// The password box: false when cancelled.
    virtual bool AskPasswordText(const QString& fileName, QString& text);
    /// The completion box: true for OK.
    virtual bool ConfirmBrowseOutput();
    /// The box asking whether output files that exist (`paths`, in writing order) may be
    /// replaced: true for Yes.
    virtual bool ConfirmReplaceFiles(const QStringList& paths);
    virtual void ShowOutput(const QString& path);
    /// Runs the split job with `reporter` (which hands everything on to this window).
    virtual TSplitOutcome RunSplit(const TSplitRequest& request, ISplitReporter& reporter);
    /// Opens `address` with the desktop's services (the help button's fallback); true when
    /// they took it.
    virtual bool OpenUrl(const QString& address);

    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void BuildControls();
    QWidget* BuildTitleArea();
    QWidget* BuildSettingsColumn();
    QWidget* BuildThumbnailArea();
    QWidget* BuildBottomPanel();
    void ConnectHandlers();
    void FormShow();
    void UpdateMaxRestoreButtons();
    bool FilterRangeKey(QKeyEvent* event);
    void Panel1MouseMove(QMouseEvent* event);
    void Panel1MouseDown(QMouseEvent* event);
    void pnlTopMouseDown(QMouseEvent* event);
    void ShowThumbnailMenu(const QPoint& position);
    void OpenFileGuarded(const QString& path);
    void ShowError(const QString& text);
    /// The output folder with a trailing separator; the source file's folder when the field is
    /// empty.
    TText OutputFolderText() const;
    void StartSplit(const TSplitRequest& request);
    /// Opens the files dropped while a split ran.
    void OpenDeferredFiles();
    friend class TWindowSplitReporter;

    TProgramFolders m_folders;
    TLog* m_log;
    QString m_helpLauncher = QStringLiteral("xdg-open");
    bool m_shown = false;
    /// True while a split job runs on the window's thread.
    bool m_splitting = false;
    QString m_lastPasswordText;
    /// The open file as FileNameToText gives it (its bytes survive, whatever its encoding).
    TText m_sourceFile;
    /// Files dropped during a split, opened once it has finished.
    QStringList m_deferredDrops;
    /// Thumbnail folders made so far; each opened document gets a fresh one.
    int m_openCount = 0;
    int32_t m_thumbnailJobs = DefaultThumbnailJobs();
    /// Thumbnails the current worker has delivered.
    int32_t m_thumbnailsShown = 0;
    /// Started when a file is asked to open; the log tells when its thumbnails arrived.
    QElapsedTimer m_openClock;
    std::clock_t m_openProcessorTime = 0;

    // Window state.
    std::unique_ptr<TPDFHandlerThread> m_worker;
    TSplitMode m_mode = TSplitMode::SplitEvery;
    TBytes m_rangeText;
    TNamingTokens m_namingTokens;
    TNamingValues m_naming;
    int32_t m_pagesPerFile = 1;

  protected:
    // The controls, named as in the window's description (also their object names).
    QWidget* Panel1 = nullptr;
    QWidget* pnlTop = nullptr;
    QLabel* imgLogo = nullptr;
    QLabel* lbAppTitle = nullptr;
    QLabel* lbVer = nullptr;
    QToolButton* btnMin = nullptr;
    QToolButton* btnMax = nullptr;
    QToolButton* btnRestore = nullptr;
    QToolButton* btnClose = nullptr;
    QToolButton* BtnHelp = nullptr;
    QGroupBox* gbSelectFile = nullptr;
    QLineEdit* EdtFile = nullptr;
    QAction* EdtFileButton = nullptr;
    QLabel* lbPageCount = nullptr;
    QGroupBox* gbRange = nullptr;
    QRadioButton* rbPerPage = nullptr;
    QSpinBox* EdtPerPage = nullptr;
    QLabel* lbPages = nullptr;
    QRadioButton* rbExtract = nullptr;
    QLineEdit* EdtExtractRange = nullptr;
    QRadioButton* rbRemove = nullptr;
    QLineEdit* EdtRemoveRange = nullptr;
    QRadioButton* rbBookmarks = nullptr;
    QSpinBox* EdtBookmarkLevel = nullptr;
    QGroupBox* rbOutput = nullptr;
    QLabel* lbNamePattern = nullptr;
    QComboBox* EdtNameParttern = nullptr;
    QLabel* LbExample = nullptr;
    QLabel* lbNameExample = nullptr;
    QLabel* lbOutput = nullptr;
    QCheckBox* cbKeepBookmarks = nullptr;
    QLineEdit* EdtOutput = nullptr;
    QAction* EdtOutputButton = nullptr;
    QPushButton* BtnSplit = nullptr;
    TThumbnailGrid* pvPage = nullptr;
    /// Over the empty grid while no file is named.
    QLabel* lbDropHint = nullptr;
    QSlider* tbViewer = nullptr;
    QToolButton* BtnZoomOut = nullptr;
    QToolButton* BtnZoomIn = nullptr;
    QWidget* PnlBottom = nullptr;
    QProgressBar* pbProgress = nullptr;
    QLabel* lbThumbInfo = nullptr;
    QLabel* lbRepairInfo = nullptr;
    QMenu* pmThumb = nullptr;
    QAction* miExtractPage = nullptr;
};

} // namespace lumora
