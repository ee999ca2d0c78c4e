// The window's controls, their layout and their bindings to the handlers.

#include "ElidedLabel.h"
#include "ElidedLineEdit.h"
#include "MainForm.h"
#include "ThumbnailGrid.h"
#include "WindowRules.h"
#include "WindowStyle.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace lumora {

namespace {

// Client area of the window and the fixed parts of its layout, in pixels.
constexpr int kFormWidth = 701;
constexpr int kFormHeight = 505;
constexpr int kTitleHeight = 70;
constexpr int kBottomHeight = 27;
constexpr int kSettingsWidth = 310;
constexpr int kTitleButtonSize = 26;

template <class T> T* Named(T* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QToolButton* IconButton(QWidget* parent, const char* name, const QString& icon,
                        const QString& fallbackText, const QString& tip, int size)
{
    auto* button = Named(new QToolButton(parent), name);
    const QIcon image = WindowIcon(icon);
    if (image.isNull())
        button->setText(fallbackText);
    else
        button->setIcon(image);
    button->setToolTip(tip);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedSize(size, size);
    button->setIconSize(QSize(size - 10, size - 10));
    return button;
}

// A line edit with a button inside its right end, as the file and folder edits have.
QAction* AddEditButton(QLineEdit* edit, const QString& icon, const QString& fallbackText,
                       const QString& tip)
{
    QIcon image = WindowIcon(icon);
    auto* action = new QAction(image, fallbackText, edit);
    action->setToolTip(tip);
    edit->addAction(action, QLineEdit::TrailingPosition);
    return action;
}

} // namespace

void TMainForm::BuildControls()
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Folivex"));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    // The window keeps its own font size whatever the desktop's font settings say.
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(8);
    setFont(font);
    resize(kFormWidth, kFormHeight);
    setMinimumSize(520, 400);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    Panel1 = Named(new QWidget(this), "Panel1");
    Panel1->setAttribute(Qt::WA_StyledBackground);
    Panel1->setMouseTracking(true);
    outer->addWidget(Panel1);

    auto* panel = new QVBoxLayout(Panel1);
    // The border left free around the content is where the window is resized.
    panel->setContentsMargins(kBorderZoneWidth, kBorderZoneWidth, kBorderZoneWidth,
                              kBorderZoneWidth);
    panel->setSpacing(0);
    panel->addWidget(BuildTitleArea());

    auto* body = new QHBoxLayout;
    body->setContentsMargins(8, 8, 8, 4);
    body->setSpacing(8);
    body->addWidget(BuildSettingsColumn());
    body->addWidget(BuildThumbnailArea(), 1);
    panel->addLayout(body, 1);
    panel->addWidget(BuildBottomPanel());

    setStyleSheet(MainFormStyleSheet());
    // Dropped files go to the window, never into one of its edits.
    for (QWidget* child : findChildren<QWidget*>())
        child->setAcceptDrops(false);
    setAcceptDrops(true);
}

QWidget* TMainForm::BuildTitleArea()
{
    pnlTop = Named(new QWidget(Panel1), "pnlTop");
    pnlTop->setAttribute(Qt::WA_StyledBackground);
    pnlTop->setFixedHeight(kTitleHeight);
    auto* row = new QHBoxLayout(pnlTop);
    row->setContentsMargins(14, 6, 6, 6);
    row->setSpacing(10);

    imgLogo = Named(new QLabel(pnlTop), "imgLogo");
    const QIcon logo = WindowIcon(QStringLiteral("logo"));
    if (!logo.isNull())
        imgLogo->setPixmap(logo.pixmap(QSize(40, 40), devicePixelRatioF()));
    imgLogo->setFixedSize(40, 40);
    row->addWidget(imgLogo, 0, Qt::AlignVCenter);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    titles->addStretch();
    lbAppTitle = Named(new QLabel(QStringLiteral("Brenmoor Folivex"), pnlTop), "lbAppTitle");
    lbVer = Named(new QLabel(QStringLiteral("Version 1.5.1"), pnlTop), "lbVer");
    titles->addWidget(lbAppTitle);
    titles->addWidget(lbVer);
    titles->addStretch();
    row->addLayout(titles);
    row->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(2);
    BtnHelp = IconButton(pnlTop, "BtnHelp", QStringLiteral("help"), QStringLiteral("?"),
                         QStringLiteral("Help"), kTitleButtonSize);
    btnMin = IconButton(pnlTop, "btnMin", QStringLiteral("minimize"), QStringLiteral("_"),
                        QStringLiteral("Minimize"), kTitleButtonSize);
    btnMax = IconButton(pnlTop, "btnMax", QStringLiteral("maximize"), QStringLiteral("[]"),
                        QStringLiteral("Maximize"), kTitleButtonSize);
    btnRestore = IconButton(pnlTop, "btnRestore", QStringLiteral("restore"), QStringLiteral("[]"),
                            QStringLiteral("Restore"), kTitleButtonSize);
    btnClose = IconButton(pnlTop, "btnClose", QStringLiteral("close"), QStringLiteral("X"),
                          QStringLiteral("Close"), kTitleButtonSize);
    for (QToolButton* button : {BtnHelp, btnMin, btnMax, btnRestore, btnClose})
        buttons->addWidget(button);
    // Maximise and restore share one place; only one of them shows.
    btnRestore->hide();
    row->addLayout(buttons);
    row->setAlignment(buttons, Qt::AlignTop);
    return pnlTop;
}

QWidget* TMainForm::BuildSettingsColumn()
{
    auto* column = new QWidget(Panel1);
    column->setFixedWidth(kSettingsWidth);
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);

    gbSelectFile = Named(new QGroupBox(QStringLiteral("1. Select File"), column), "gbSelectFile");
    auto* fileBox = new QVBoxLayout(gbSelectFile);
    EdtFile = Named(new TElidedLineEdit(gbSelectFile), "EdtFile");
    EdtFile->setReadOnly(true);
    EdtFileButton = AddEditButton(EdtFile, QStringLiteral("open"), QStringLiteral("..."),
                                  QStringLiteral("Open a PDF file"));
    lbPageCount = Named(new QLabel(QStringLiteral("Total Page:0"), gbSelectFile), "lbPageCount");
    fileBox->addWidget(EdtFile);
    fileBox->addWidget(lbPageCount);
    stack->addWidget(gbSelectFile);

    gbRange = Named(new QGroupBox(QStringLiteral("2. Select Range"), column), "gbRange");
    auto* rangeBox = new QGridLayout(gbRange);
    rangeBox->setVerticalSpacing(2);
    rbPerPage = Named(new QRadioButton(QStringLiteral("Split every"), gbRange), "rbPerPage");
    rbPerPage->setChecked(true);
    EdtPerPage = Named(new QSpinBox(gbRange), "EdtPerPage");
    EdtPerPage->setRange(1, 1);
    EdtPerPage->setValue(1);
    EdtPerPage->setMinimumWidth(64);
    lbPages = Named(new QLabel(QStringLiteral("Page(s) to one file"), gbRange), "lbPages");
    auto* perPageRow = new QHBoxLayout;
    perPageRow->addWidget(rbPerPage);
    perPageRow->addWidget(EdtPerPage);
    perPageRow->addSpacing(4);
    perPageRow->addWidget(lbPages);
    perPageRow->addStretch();
    rangeBox->addLayout(perPageRow, 0, 0);
    rbExtract = Named(
        new QRadioButton(QStringLiteral("Extract pages,  for example:1,3,5-9,23-30,33"), gbRange),
        "rbExtract");
    EdtExtractRange = Named(new QLineEdit(gbRange), "EdtExtractRange");
    rbRemove = Named(
        new QRadioButton(QStringLiteral("Remove pages,  for example:1,3,5-9,23-30,33"), gbRange),
        "rbRemove");
    EdtRemoveRange = Named(new QLineEdit(gbRange), "EdtRemoveRange");
    rangeBox->addWidget(rbExtract, 1, 0);
    rangeBox->addWidget(EdtExtractRange, 2, 0);
    rangeBox->addWidget(rbRemove, 3, 0);
    rangeBox->addWidget(EdtRemoveRange, 4, 0);
    rbBookmarks = Named(new QRadioButton(QStringLiteral("Split at bookmarks of level"), gbRange),
                        "rbBookmarks");
    EdtBookmarkLevel = Named(new QSpinBox(gbRange), "EdtBookmarkLevel");
    EdtBookmarkLevel->setRange(1, 9);
    EdtBookmarkLevel->setValue(1);
    EdtBookmarkLevel->setMinimumWidth(64);
    EdtBookmarkLevel->setToolTip(QStringLiteral(
        "One file per bookmark of this level or above (1 is the top level); {Title} in the name "
        "pattern gives the bookmark's title."));
    auto* bookmarksRow = new QHBoxLayout;
    bookmarksRow->addWidget(rbBookmarks);
    bookmarksRow->addWidget(EdtBookmarkLevel);
    bookmarksRow->addStretch();
    rangeBox->addLayout(bookmarksRow, 5, 0);
    stack->addWidget(gbRange);

    rbOutput = Named(new QGroupBox(QStringLiteral("3. Output"), column), "rbOutput");
    auto* outputBox = new QGridLayout(rbOutput);
    outputBox->setVerticalSpacing(5);
    lbNamePattern = Named(new QLabel(QStringLiteral("Name Pattern:"), rbOutput), "lbNamePattern");
    EdtNameParttern = Named(new QComboBox(rbOutput), "EdtNameParttern");
    EdtNameParttern->setEditable(true);
    EdtNameParttern->setInsertPolicy(QComboBox::NoInsert);
    EdtNameParttern->addItems({QStringLiteral("{BaseName}_{PageId}"),
                               QStringLiteral("{BaseName}_{000}"),
                               QStringLiteral("{BaseName}_{Title}")});
    EdtNameParttern->setCurrentIndex(1);
    LbExample = Named(new QLabel(QStringLiteral("Example:"), rbOutput), "LbExample");
    lbNameExample =
        Named(new TElidedLabel(QStringLiteral("FileName_001.pdf"), rbOutput), "lbNameExample");
    lbOutput = Named(new QLabel(QStringLiteral("Output Folder:"), rbOutput), "lbOutput");
    EdtOutput = Named(new TElidedLineEdit(rbOutput), "EdtOutput");
    EdtOutputButton = AddEditButton(EdtOutput, QStringLiteral("folder"), QStringLiteral("..."),
                                    QStringLiteral("Select Directory"));
    outputBox->addWidget(lbNamePattern, 0, 0);
    outputBox->addWidget(EdtNameParttern, 0, 1);
    outputBox->addWidget(LbExample, 1, 0);
    outputBox->addWidget(lbNameExample, 1, 1);
    outputBox->addWidget(lbOutput, 2, 0);
    outputBox->addWidget(EdtOutput, 2, 1);
    outputBox->setColumnStretch(1, 1);
    stack->addWidget(rbOutput);

    stack->addStretch(1);
    BtnSplit =
        Named(new QPushButton(WindowIcon(QStringLiteral("split")), QStringLiteral("Split"), column),
              "BtnSplit");
    BtnSplit->setEnabled(false);
    BtnSplit->setCursor(Qt::PointingHandCursor);
    // Beside the button rather than in a group: the column has no height to spare.
    cbKeepBookmarks =
        Named(new QCheckBox(QStringLiteral("Keep bookmarks"), column), "cbKeepBookmarks");
    cbKeepBookmarks->setChecked(true);
    cbKeepBookmarks->setToolTip(QStringLiteral(
        "The files keep the bookmarks, page numbers and document properties of their pages."));
    auto* splitRow = new QHBoxLayout;
    splitRow->addWidget(cbKeepBookmarks);
    splitRow->addStretch(1);
    splitRow->addWidget(BtnSplit);
    stack->addLayout(splitRow);
    return column;
}

QWidget* TMainForm::BuildThumbnailArea()
{
    auto* area = new QWidget(Panel1);
    auto* stack = new QVBoxLayout(area);
    stack->setContentsMargins(0, 9, 0, 0);
    stack->setSpacing(4);
    pvPage = Named(new TThumbnailGrid(area), "pvPage");
    pvPage->setContextMenuPolicy(Qt::CustomContextMenu);
    stack->addWidget(pvPage, 1);
    // Until a file is named, the empty grid says how to get one.
    lbDropHint =
        Named(new QLabel(QStringLiteral("Drop a PDF here, or choose one with the file button"),
                         pvPage->viewport()),
              "lbDropHint");
    lbDropHint->setAlignment(Qt::AlignCenter);
    lbDropHint->setWordWrap(true);
    lbDropHint->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* hintBox = new QVBoxLayout(pvPage->viewport());
    hintBox->addWidget(lbDropHint, 0, Qt::AlignCenter);

    pmThumb = Named(new QMenu(pvPage), "pmThumb");
    miExtractPage = pmThumb->addAction(QStringLiteral("Extract Page(s)"));
    miExtractPage->setObjectName(QStringLiteral("miExtractPage"));

    auto* zoomRow = new QHBoxLayout;
    zoomRow->setSpacing(2);
    zoomRow->addStretch(1);
    BtnZoomOut = IconButton(area, "BtnZoomOut", QStringLiteral("zoom-out"), QStringLiteral("-"),
                            QStringLiteral("Smaller thumbnails"), 22);
    tbViewer = Named(new QSlider(Qt::Horizontal, area), "tbViewer");
    tbViewer->setRange(0, 100);
    tbViewer->setValue(0);
    tbViewer->setTickPosition(QSlider::NoTicks);
    tbViewer->setFixedWidth(140);
    BtnZoomIn = IconButton(area, "BtnZoomIn", QStringLiteral("zoom-in"), QStringLiteral("+"),
                           QStringLiteral("Larger thumbnails"), 22);
    zoomRow->addWidget(BtnZoomOut);
    zoomRow->addWidget(tbViewer);
    zoomRow->addWidget(BtnZoomIn);
    stack->addLayout(zoomRow);
    return area;
}

QWidget* TMainForm::BuildBottomPanel()
{
    PnlBottom = Named(new QWidget(Panel1), "PnlBottom");
    PnlBottom->setAttribute(Qt::WA_StyledBackground);
    PnlBottom->setFixedHeight(kBottomHeight);
    auto* row = new QHBoxLayout(PnlBottom);
    row->setContentsMargins(10, 2, 10, 4);
    pbProgress = Named(new QProgressBar(PnlBottom), "pbProgress");
    pbProgress->setRange(0, 100);
    pbProgress->setFixedWidth(kSettingsWidth - 10);
    pbProgress->hide();
    lbThumbInfo =
        Named(new QLabel(QStringLiteral("Generating thumbnails 1/10"), PnlBottom), "lbThumbInfo");
    lbThumbInfo->hide();
    // Shown while the open file is one that had to be repaired to be read.
    lbRepairInfo =
        Named(new QLabel(QStringLiteral("Damaged file repaired"), PnlBottom), "lbRepairInfo");
    lbRepairInfo->setStyleSheet(QStringLiteral("color: #b35c00;"));
    lbRepairInfo->hide();
    row->addWidget(pbProgress);
    row->addWidget(lbRepairInfo);
    row->addStretch(1);
    row->addWidget(lbThumbInfo);
    return PnlBottom;
}

void TMainForm::ConnectHandlers()
{
    connect(EdtFileButton, &QAction::triggered, this, [this] { BtnBrowseClick(); });
    connect(EdtFile, &QLineEdit::textChanged, this, [this] { EdtFileChange(); });
    connect(EdtOutputButton, &QAction::triggered, this, [this] { EdtOutputButtonClick(); });
    connect(EdtNameParttern, &QComboBox::currentTextChanged, this,
            [this] { EdtNamePartternChange(); });
    connect(EdtPerPage, &QSpinBox::valueChanged, this, [this] { EdtPerPageChange(); });
    connect(EdtExtractRange, &QLineEdit::textChanged, this, [this] { EdtExtractRangeChange(); });
    connect(EdtRemoveRange, &QLineEdit::textChanged, this, [this] { EdtRemoveRangeChange(); });
    for (QRadioButton* button : {rbPerPage, rbExtract, rbRemove, rbBookmarks})
        connect(button, &QRadioButton::clicked, this, [this] { rbPerPageClick(); });
    connect(tbViewer, &QSlider::valueChanged, this, [this] { tbViewerChange(); });
    connect(BtnZoomIn, &QToolButton::clicked, this, [this] { BtnZoomInClick(); });
    connect(BtnZoomOut, &QToolButton::clicked, this, [this] { BtnZoomOutClick(); });
    connect(BtnSplit, &QPushButton::clicked, this, [this] { BtnSplitClick(); });
    connect(miExtractPage, &QAction::triggered, this, [this] { miExtractPageClick(); });
    connect(pvPage, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& position) { ShowThumbnailMenu(position); });
    // Scrolling, zooming and resizing change which tiles are in view; their pages go first.
    connect(pvPage->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { PrioritiseVisibleThumbnails(); });
    connect(pvPage->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            [this] { PrioritiseVisibleThumbnails(); });
    connect(BtnHelp, &QToolButton::clicked, this, [this] { BtnHelpClick(); });
    connect(btnClose, &QToolButton::clicked, this, [this] { btnCloseClick(); });
    connect(btnMax, &QToolButton::clicked, this, [this] { btnMaxClick(); });
    connect(btnRestore, &QToolButton::clicked, this, [this] { btnRestoreClick(); });
    connect(btnMin, &QToolButton::clicked, this, [this] { showMinimized(); });

    Panel1->installEventFilter(this);
    pnlTop->installEventFilter(this);
    for (QWidget* titlePart : {static_cast<QWidget*>(imgLogo), static_cast<QWidget*>(lbAppTitle),
                               static_cast<QWidget*>(lbVer)})
        titlePart->installEventFilter(this);
    EdtExtractRange->installEventFilter(this);
    EdtRemoveRange->installEventFilter(this);
}

} // namespace lumora
