#include "MainForm.h"

#include "AppTestSupport.h"
#include "CommandLineFiles.h"
#include "LumoraExtra.h"
#include "PDFHandlerThread.h"
#include "ThumbnailGrid.h"
#include "WindowRules.h"
#include "WindowTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QThread>
#include <QUrl>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace lumora {
namespace {

namespace fs = std::filesystem;

// The window with its dialogs and sounds replaced by records.
class TTestForm : public TMainForm
{
  public:
    using TMainForm::dropEvent;
    using TMainForm::TMainForm;

    int Beeps = 0;
    QString SaveFileAnswer;
    int Confirmations = 0;
    QStringList Shown;
    std::vector<std::string> Messages;
    int PasswordPrompts = 0;
    QStringList PasswordAnswers;
    std::optional<TSplitRequest> CapturedRequest;
    bool CaptureSplit = false;
    std::function<void()> DuringSplit;
    QList<QStringList> ReplaceQuestions;
    bool ReplaceAnswer = false;
    QStringList OpenedUrls;
    bool OpenUrlAnswer = false;

  protected:
    void Beep() override { ++Beeps; }
    QString ChooseOpenFile() override { return {}; }
    QString ChooseSaveFile() override { return SaveFileAnswer; }
    QString ChooseFolder(const QString&) override { return {}; }
    // Typed in order; when none is left the prompt is cancelled.
    bool AskPasswordText(const QString&, QString& text) override
    {
        ++PasswordPrompts;
        if (PasswordAnswers.empty())
            return false;
        text = PasswordAnswers.takeFirst();
        return true;
    }
    bool ConfirmBrowseOutput() override
    {
        ++Confirmations;
        return true;
    }
    void ShowOutput(const QString& path) override { Shown << path; }
    void ShowMessage(const TText& text, TMessageKind) override
    {
        Messages.push_back(TextToUtf8(text));
    }
    TSplitOutcome RunSplit(const TSplitRequest& request, ISplitReporter& reporter) override
    {
        if (DuringSplit)
            DuringSplit();
        if (!CaptureSplit)
            return TMainForm::RunSplit(request, reporter);
        CapturedRequest = request;
        return TSplitOutcome::Cancelled;
    }
    bool ConfirmReplaceFiles(const QStringList& paths) override
    {
        ReplaceQuestions << paths;
        return ReplaceAnswer;
    }
    bool OpenUrl(const QString& address) override
    {
        OpenedUrls << address;
        return OpenUrlAnswer;
    }
};

class MainFormTest : public testing::TFormTest<TTestForm>
{
  protected:
    // Opens `file` and waits until every thumbnail message has been handled.
    void OpenAndWait(const fs::path& file)
    {
        m_form->OpenFile(QString::fromStdString(file.string()));
        auto* info = Control<QLabel>("lbThumbInfo");
        ASSERT_TRUE(testing::ProcessEventsUntil([&] { return info->isHidden(); }));
    }

    fs::path MakePdf(const char* name, int pages)
    {
        const fs::path file = Folder() / name;
        testing::WriteNumberedPdf(file, pages);
        return file;
    }
};

TEST_F(MainFormTest, StartsWithTheDescribedState)
{
    EXPECT_FALSE(Control<QPushButton>("BtnSplit")->isEnabled());
    EXPECT_EQ(m_form->Mode(), TSplitMode::SplitEvery);
    EXPECT_EQ(m_form->PagesPerFile(), 1);
    EXPECT_EQ(Control<QLabel>("lbNameExample")->text(), "FileName_001.pdf");
    EXPECT_EQ(Control<QLabel>("lbPageCount")->text(), "Total Page:0");
    EXPECT_TRUE(Control<QLabel>("lbVer")->text().startsWith("Version: "));
    EXPECT_TRUE(Control<QProgressBar>("pbProgress")->isHidden());
    EXPECT_EQ(m_form->size(), QSize(701, 505));
    EXPECT_TRUE(m_form->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(fs::is_directory(Folder() / "Temp"));
}

TEST_F(MainFormTest, ExampleNameFollowsPatternAndFile)
{
    struct Case
    {
        const char* Pattern;
        const char* File;
        const char* Example;
    };
    // Rows run in order: a pattern without braces keeps the separator and counter of the row
    // before it.
    const Case cases[] = {
        {"{BaseName}_{000}", "", "FileName_001.pdf"},
        {"{BaseName}_{000}", "/docs/Report.pdf", "Report_001.pdf"},
        {"{BaseName}_{PageId}", "/docs/Report.pdf", "Report_1.pdf"},
        {"{basename}-{pageid}", "/docs/Report.pdf", "Report-1.pdf"},
        {"{X}{0000}", "/docs/Report.pdf", "X_0001.pdf"},
        {"abc", "/docs/Report.pdf", "FileName_0001.pdf"},
        {"{BaseName}_{00}", "/docs/my.report.pdf", "my.report_01.pdf"},
        {"  {Part} {000}  ", "/docs/Report.pdf", "Part 001.pdf"},
    };
    auto* pattern = Control<QComboBox>("EdtNameParttern");
    auto* file = Control<QLineEdit>("EdtFile");
    auto* example = Control<QLabel>("lbNameExample");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Pattern);
        file->setText(QString::fromUtf8(c.File));
        pattern->setEditText(QString::fromUtf8(c.Pattern));
        EXPECT_EQ(example->text().toStdString(), c.Example);
    }
}

TEST_F(MainFormTest, RangeEditsDropDisallowedKeysWithABeep)
{
    struct Case
    {
        Qt::Key Key;
        char Text; // 0: the key's own text
        const char* After;
        int Beeps;
    };
    // Each key is typed after "1"; the cursor is at the end.
    const Case cases[] = {
        {Qt::Key_5, '5', "15", 0},        {Qt::Key_Comma, ',', "1,", 0},
        {Qt::Key_Minus, '-', "1-", 0},    {Qt::Key_A, 'a', "1", 1},
        {Qt::Key_Space, ' ', "1", 1},     {Qt::Key_Period, '.', "1", 1},
        {Qt::Key_Semicolon, ';', "1", 1}, {Qt::Key_Backspace, 0, "", 0},
        {Qt::Key_Left, 0, "1", 0},
    };
    m_form->findChild<QRadioButton*>("rbExtract")->click();
    m_form->findChild<QRadioButton*>("rbRemove")->click();
    for (const char* name : {"EdtExtractRange", "EdtRemoveRange"}) {
        auto* edit = Control<QLineEdit>(name);
        m_form
            ->findChild<QRadioButton*>(name == std::string("EdtExtractRange") ? "rbExtract"
                                                                              : "rbRemove")
            ->click();
        ASSERT_TRUE(edit->isEnabled());
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << name << " key " << c.Key);
            edit->setText("1");
            edit->end(false);
            const int beepsBefore = m_form->Beeps;
            if (c.Text)
                QTest::keyClick(edit, c.Text);
            else
                QTest::keyClick(edit, c.Key);
            EXPECT_EQ(edit->text().toStdString(), c.After);
            EXPECT_EQ(m_form->Beeps - beepsBefore, c.Beeps);
        }
    }
}

TEST_F(MainFormTest, ModeSwitchingEnablesOnlyTheModesRangeEdit)
{
    auto* extract = Control<QLineEdit>("EdtExtractRange");
    auto* remove = Control<QLineEdit>("EdtRemoveRange");
    extract->setText("1-3");
    remove->setText("2");
    struct Case
    {
        const char* Radio;
        TSplitMode Mode;
        bool ExtractEnabled, RemoveEnabled;
        const char* Range;
    };
    const Case cases[] = {
        {"rbExtract", TSplitMode::ExtractRanges, true, false, "1-3"},
        {"rbRemove", TSplitMode::RemoveRanges, false, true, "2"},
        {"rbPerPage", TSplitMode::SplitEvery, false, false, ""},
        {"rbBookmarks", TSplitMode::SplitBookmarks, false, false, ""},
        {"rbRemove", TSplitMode::RemoveRanges, false, true, "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Radio);
        Control<QRadioButton>(c.Radio)->click();
        EXPECT_EQ(m_form->Mode(), c.Mode);
        EXPECT_EQ(extract->isEnabled(), c.ExtractEnabled);
        EXPECT_EQ(remove->isEnabled(), c.RemoveEnabled);
        EXPECT_EQ(m_form->RangeText(), c.Range);
    }
    // Typing into the enabled edit follows into the range text.
    remove->setText("4,6");
    EXPECT_EQ(m_form->RangeText(), "4,6");
}

TEST_F(MainFormTest, OpeningShowsCountPlaceholderTilesAndEnablesSplit)
{
    struct Case
    {
        int Pages;
        const char* Label;
    };
    for (const Case& c :
         {Case{1, "Total Page:1"}, Case{2, "Total Pages:2"}, Case{5, "Total Pages:5"}}) {
        SCOPED_TRACE(c.Pages);
        const fs::path file = MakePdf(("Doc" + std::to_string(c.Pages) + ".pdf").c_str(), c.Pages);
        OpenAndWait(file);
        EXPECT_EQ(Control<QLabel>("lbPageCount")->text().toStdString(), c.Label);
        EXPECT_TRUE(Control<QPushButton>("BtnSplit")->isEnabled());
        EXPECT_EQ(Control<QSpinBox>("EdtPerPage")->maximum(), c.Pages);
        EXPECT_EQ(Control<QLineEdit>("EdtOutput")->text().toStdString(), Folder().string() + "/");
        auto* grid = Control<TThumbnailGrid>("pvPage");
        ASSERT_EQ(grid->count(), c.Pages);
        for (int i = 0; i < c.Pages; ++i) {
            EXPECT_EQ(grid->TileCaption(i), QString::number(i + 1));
            const QString image = grid->TileImageFile(i);
            // A tile names its thumbnail file only when it exists; otherwise it is a placeholder.
            if (!image.isEmpty()) {
                EXPECT_TRUE(fs::exists(image.toStdString()));
            }
        }
    }
}

// A file whose cross-reference table is gone opens from a rebuilt table; the window says so
// until a sound file is opened.
TEST_F(MainFormTest, ARepairedFileIsMarkedInTheStatusArea)
{
    const fs::path damaged = MakePdf("Damaged.pdf", 3);
    const std::string text = testing::ReadFile(damaged);
    testing::WriteFile(damaged, text.substr(0, text.rfind("xref\n0 ")));
    auto* label = Control<QLabel>("lbRepairInfo");
    ASSERT_NE(label, nullptr);

    OpenAndWait(damaged);
    EXPECT_EQ(Control<QLabel>("lbPageCount")->text(), "Total Pages:3");
    EXPECT_FALSE(label->isHidden());
    EXPECT_TRUE(label->toolTip().contains("repaired"));

    OpenAndWait(MakePdf("Sound.pdf", 2));
    EXPECT_TRUE(label->isHidden());
}

TEST_F(MainFormTest, TileGapsAreFilledWithNumberedPlaceholders)
{
    auto* grid = Control<TThumbnailGrid>("pvPage");
    grid->SetTile(3, QString());
    ASSERT_EQ(grid->count(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(grid->TileCaption(i), QString::number(i + 1));
        EXPECT_TRUE(grid->TileImageFile(i).isEmpty());
    }
    grid->SetTile(1, "/some/Report_2.jpg");
    EXPECT_EQ(grid->count(), 4);
    EXPECT_EQ(grid->TileImageFile(1), "/some/Report_2.jpg");
}

TEST_F(MainFormTest, ThumbnailFileIsDrawnInItsTileAndAPlaceholderIsNot)
{
    const fs::path jpeg = Folder() / "Report_1.jpg";
    QImage page(192, 240, QImage::Format_RGB32);
    page.fill(QColor(220, 20, 20));
    ASSERT_TRUE(page.save(QString::fromStdString(jpeg.string()), "JPG"));
    auto* grid = Control<TThumbnailGrid>("pvPage");
    grid->SetTile(0, QString::fromStdString(jpeg.string()));
    grid->SetTile(1, QString());
    QCoreApplication::processEvents();
    const QImage shot = grid->viewport()->grab().toImage();
    for (int position : {0, 1}) {
        SCOPED_TRACE(position);
        const QRect cell = grid->visualItemRect(grid->item(position));
        ASSERT_TRUE(cell.isValid());
        const QColor centre =
            shot.pixelColor((QPointF(cell.center()) * shot.devicePixelRatio()).toPoint());
        const bool red = centre.red() > 180 && centre.green() < 80 && centre.blue() < 80;
        EXPECT_EQ(red, position == 0) << centre.name().toStdString();
    }
}

TEST_F(MainFormTest, ProtectedFileAsksUntilThePasswordFitsOrTheUserCancels)
{
    const fs::path plain = MakePdf("Plain.pdf", 3);
    const fs::path locked = Folder() / "Locked.pdf";
    const std::string command = "qpdf --encrypt secret owner 128 --use-aes=y -- '" +
                                plain.string() + "' '" + locked.string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        GTEST_SKIP() << "qpdf is needed to make an encrypted file";
    struct Case
    {
        QStringList Answers;
        int Prompts;
        size_t Rejections;
        const char* Count;
        int Tiles;
    };
    const Case cases[] = {
        {{}, 1, 0, "Total Page:0", 0},
        {{"secret"}, 1, 0, "Total Pages:3", 3},
        {{"wrong", "secret"}, 2, 1, "Total Pages:3", 3},
        {{"wrong"}, 2, 1, "Total Page:0", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Answers.join(",").toStdString());
        m_form->PasswordPrompts = 0;
        m_form->Messages.clear();
        m_form->PasswordAnswers = c.Answers;
        OpenAndWait(locked);
        EXPECT_EQ(m_form->PasswordPrompts, c.Prompts);
        ASSERT_EQ(m_form->Messages.size(), c.Rejections);
        if (c.Rejections > 0) {
            EXPECT_EQ(m_form->Messages[0].rfind("Password is incorrect. Please try again.", 0), 0u);
        }
        EXPECT_EQ(Control<QLabel>("lbPageCount")->text().toStdString(), c.Count);
        EXPECT_EQ(Control<TThumbnailGrid>("pvPage")->count(), c.Tiles);
        // Split stays available even without a document.
        EXPECT_TRUE(Control<QPushButton>("BtnSplit")->isEnabled());
    }
}

TEST_F(MainFormTest, OpeningAgainWhileTheWorkerWaitsDoesNotDeadlock)
{
    const fs::path first = MakePdf("First.pdf", 60);
    const fs::path second = MakePdf("Second.pdf", 2);
    m_form->OpenFile(QString::fromStdString(first.string()));
    // The worker now blocks in its first send, since no events are handled.
    QThread::msleep(300);
    {
        testing::TDeadlockGuard guard(20, "opening a file while the worker waits");
        m_form->OpenFile(QString::fromStdString(second.string()));
    }
    auto* info = Control<QLabel>("lbThumbInfo");
    ASSERT_TRUE(testing::ProcessEventsUntil([&] { return info->isHidden(); }));
    EXPECT_EQ(Control<TThumbnailGrid>("pvPage")->count(), 2);
    EXPECT_EQ(Control<QLabel>("lbPageCount")->text(), "Total Pages:2");
}

TEST_F(MainFormTest, ClosingWhileTheWorkerRunsStopsItAndRemovesTheTemporaryFolder)
{
    const fs::path file = MakePdf("Many.pdf", 60);
    m_form->OpenFile(QString::fromStdString(file.string()));
    QThread::msleep(200);
    {
        testing::TDeadlockGuard guard(20, "closing the window while the worker waits");
        m_form.reset();
    }
    EXPECT_FALSE(fs::exists(Folder() / "Temp"));
}

TEST_F(MainFormTest, DroppedPdfFilesOpenAndOthersAreIgnored)
{
    const fs::path upper = MakePdf("Upper.PDF", 2);
    const fs::path text = Folder() / "notes.txt";
    testing::WriteFile(text, "hello");
    auto* file = Control<QLineEdit>("EdtFile");

    m_form->OpenDroppedFiles({QString::fromStdString(text.string())});
    EXPECT_TRUE(file->text().isEmpty());

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(text.string())),
                  QUrl::fromLocalFile(QString::fromStdString(upper.string()))});
    QDropEvent drop(QPointF(300, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    m_form->dropEvent(&drop);
    ASSERT_TRUE(testing::ProcessEventsUntil([&] { return !file->text().isEmpty(); }));
    EXPECT_EQ(file->text().toStdString(), upper.string());
}

TEST_F(MainFormTest, ZoomButtonsAndTrackBarResizeTheTiles)
{
    auto* slider = Control<QSlider>("tbViewer");
    auto* grid = Control<TThumbnailGrid>("pvPage");
    slider->setValue(50);
    EXPECT_EQ(grid->TileSize(), QSize(200, 240));
    m_form->BtnZoomInClick();
    EXPECT_EQ(slider->value(), 51);
    slider->setValue(100);
    m_form->BtnZoomInClick();
    EXPECT_EQ(slider->value(), 100);
    EXPECT_EQ(grid->TileSize(), QSize(300, 360));
    slider->setValue(0);
    m_form->BtnZoomOutClick();
    EXPECT_EQ(slider->value(), 0);
    EXPECT_EQ(grid->TileSize(), QSize(100, 120));
}

TEST_F(MainFormTest, ExtractPagesTakesTheSelectedTilesAndTheSaveDialogsPath)
{
    OpenAndWait(MakePdf("Report.pdf", 6));
    auto* grid = Control<TThumbnailGrid>("pvPage");
    for (const int position : {5, 0, 2})
        grid->item(position)->setSelected(true);
    EXPECT_EQ(m_form->SelectedRangeText(), "1,3,6");

    struct Case
    {
        const char* Chosen;
        const char* Stem;
    };
    const fs::path saveFolder = Folder() / "picked";
    const Case cases[] = {
        {"Part.pdf", "Part"}, {"Part", "Part"}, {"Part.PDF", "Part"}, {"v1.2.pdf", "v1.2"}};
    m_form->CaptureSplit = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Chosen);
        m_form->SaveFileAnswer = QString::fromStdString((saveFolder / c.Chosen).string());
        m_form->CapturedRequest.reset();
        m_form->miExtractPageClick();
        ASSERT_TRUE(m_form->CapturedRequest);
        const TSplitRequest& request = *m_form->CapturedRequest;
        EXPECT_EQ(request.Mode, TSplitMode::ExtractRanges);
        EXPECT_EQ(request.RangeText, "1,3,6");
        EXPECT_EQ(TextToUtf8(request.OutputFolder), saveFolder.string() + "/");
        EXPECT_EQ(TextToUtf8(request.Stem), c.Stem);
        EXPECT_TRUE(request.Separator.empty());
        EXPECT_TRUE(request.CounterText.empty());
    }
    // A cancelled dialog starts nothing.
    m_form->SaveFileAnswer.clear();
    m_form->CapturedRequest.reset();
    m_form->miExtractPageClick();
    EXPECT_FALSE(m_form->CapturedRequest);
}

TEST_F(MainFormTest, SplitRequestsCarryTheBookmarkLevelAndKeepBookmarks)
{
    OpenAndWait(MakePdf("Report.pdf", 3));
    auto* keep = Control<QCheckBox>("cbKeepBookmarks");
    EXPECT_TRUE(keep->isChecked());
    Control<QRadioButton>("rbBookmarks")->click();
    Control<QSpinBox>("EdtBookmarkLevel")->setValue(2);
    m_form->CaptureSplit = true;
    for (const bool kept : {true, false}) {
        SCOPED_TRACE(kept);
        keep->setChecked(kept);
        m_form->CapturedRequest.reset();
        Control<QPushButton>("BtnSplit")->click();
        ASSERT_TRUE(m_form->CapturedRequest);
        EXPECT_EQ(m_form->CapturedRequest->Mode, TSplitMode::SplitBookmarks);
        EXPECT_EQ(m_form->CapturedRequest->BookmarkLevel, 2);
        EXPECT_EQ(m_form->CapturedRequest->KeepNavigation, kept);
    }
    // The thumbnails' Extract Page(s) follows the check box too.
    Control<TThumbnailGrid>("pvPage")->item(0)->setSelected(true);
    m_form->SaveFileAnswer = QString::fromStdString((Folder() / "One.pdf").string());
    m_form->CapturedRequest.reset();
    m_form->miExtractPageClick();
    ASSERT_TRUE(m_form->CapturedRequest);
    EXPECT_FALSE(m_form->CapturedRequest->KeepNavigation);
}

TEST_F(MainFormTest, ExtractPagesWritesTheChosenFile)
{
    OpenAndWait(MakePdf("Report.pdf", 4));
    auto* grid = Control<TThumbnailGrid>("pvPage");
    grid->item(1)->setSelected(true);
    grid->item(3)->setSelected(true);
    m_form->SaveFileAnswer = QString::fromStdString((Folder() / "Even.pdf").string());
    m_form->miExtractPageClick();
    EXPECT_TRUE(fs::exists(Folder() / "Even.pdf"));
    EXPECT_FALSE(fs::exists(Folder() / "Even.pdf.pdf"));
    EXPECT_EQ(m_form->Confirmations, 1);
    ASSERT_EQ(m_form->Shown.size(), 1);
    EXPECT_EQ(m_form->Shown[0].toStdString(), (Folder() / "Even.pdf").string());
}

TEST_F(MainFormTest, SplitEveryPageWritesNumberedFilesAndOffersTheLast)
{
    OpenAndWait(MakePdf("Report.pdf", 3));
    const fs::path out = Folder() / "out";
    Control<QLineEdit>("EdtOutput")->setText(QString::fromStdString(out.string()));
    Control<QPushButton>("BtnSplit")->click();
    for (const char* name : {"Report_001.pdf", "Report_002.pdf", "Report_003.pdf"})
        EXPECT_TRUE(fs::exists(out / name)) << name;
    EXPECT_TRUE(Control<QProgressBar>("pbProgress")->isHidden());
    EXPECT_EQ(m_form->Confirmations, 1);
    ASSERT_EQ(m_form->Shown.size(), 1);
    EXPECT_EQ(m_form->Shown[0].toStdString(), (out / "Report_003.pdf").string());
}

TEST_F(MainFormTest, SplitThatWritesNothingReportsNoSuccess)
{
    OpenAndWait(MakePdf("Report.pdf", 3));
    Control<QRadioButton>("rbExtract")->click();
    Control<QLineEdit>("EdtExtractRange")->setText("7-9");
    Control<QPushButton>("BtnSplit")->click();
    EXPECT_EQ(m_form->Confirmations, 0);
    EXPECT_FALSE(m_form->Messages.empty());
    EXPECT_TRUE(Control<QProgressBar>("pbProgress")->isHidden());
}

TEST_F(MainFormTest, PageListErrorIsShownAndTheWindowStaysUsable)
{
    OpenAndWait(MakePdf("Report.pdf", 3));
    Control<QRadioButton>("rbRemove")->click();
    // Pasted text bypasses the key filter.
    Control<QLineEdit>("EdtRemoveRange")->setText("1-x");
    Control<QPushButton>("BtnSplit")->click();
    ASSERT_EQ(m_form->Messages.size(), 1u);
    EXPECT_NE(m_form->Messages[0].find("x"), std::string::npos);
    EXPECT_EQ(m_form->Confirmations, 0);
    EXPECT_TRUE(Control<QProgressBar>("pbProgress")->isHidden());
}

TEST_F(MainFormTest, CompletionOfAMissingFilePointsAtTheOutputFolder)
{
    Control<QLineEdit>("EdtOutput")->setText(QString::fromStdString(Folder().string()));
    m_form->MsgSplitDone(Utf8ToText((Folder() / "gone.pdf").string()));
    ASSERT_EQ(m_form->Shown.size(), 1);
    EXPECT_EQ(m_form->Shown[0].toStdString(), Folder().string() + "/");
}

// After a failure the window shows the error and what was written, never the success box.
TEST_F(MainFormTest, AFailedSplitShowsASummaryNotSuccess)
{
    OpenAndWait(MakePdf("Report.pdf", 3));
    const fs::path out = Folder() / "out";
    fs::create_directories(out / "Report_002.pdf");
    m_form->ReplaceAnswer = true;
    Control<QLineEdit>("EdtOutput")->setText(QString::fromStdString(out.string()));
    Control<QPushButton>("BtnSplit")->click();
    EXPECT_EQ(m_form->Confirmations, 0);
    ASSERT_EQ(m_form->Messages.size(), 1u);
    const std::string& summary = m_form->Messages[0];
    EXPECT_NE(summary.find("Report_002.pdf' could not be written"), std::string::npos) << summary;
    EXPECT_NE(summary.find("Files written: 1 (the last: '" + (out / "Report_001.pdf").string()),
              std::string::npos)
        << summary;
}

TEST_F(MainFormTest, ExistingOutputsAreReplacedOnlyAfterYes)
{
    OpenAndWait(MakePdf("Report.pdf", 3));
    const fs::path out = Folder() / "out";
    Control<QLineEdit>("EdtOutput")->setText(QString::fromStdString(out.string()));
    Control<QPushButton>("BtnSplit")->click();
    ASSERT_EQ(m_form->Confirmations, 1);
    testing::WriteFile(out / "Report_003.pdf", "mine");

    m_form->ReplaceAnswer = false;
    Control<QPushButton>("BtnSplit")->click();
    ASSERT_EQ(m_form->ReplaceQuestions.size(), 1);
    EXPECT_EQ(m_form->ReplaceQuestions[0].size(), 3);
    EXPECT_EQ(testing::ReadFile(out / "Report_003.pdf"), "mine");
    EXPECT_EQ(m_form->Confirmations, 1);
    EXPECT_TRUE(m_form->Messages.empty());

    m_form->ReplaceAnswer = true;
    Control<QPushButton>("BtnSplit")->click();
    EXPECT_NE(testing::ReadFile(out / "Report_003.pdf"), "mine");
    EXPECT_EQ(m_form->Confirmations, 2);
}

TEST_F(MainFormTest, AnEmptyOutputFieldMeansTheSourceFolder)
{
    fs::create_directories(Folder() / "docs");
    const fs::path file = Folder() / "docs" / "Report.pdf";
    testing::WriteNumberedPdf(file, 2);
    OpenAndWait(file);
    Control<QLineEdit>("EdtOutput")->clear();
    Control<QPushButton>("BtnSplit")->click();
    EXPECT_TRUE(fs::exists(Folder() / "docs" / "Report_001.pdf"));
    EXPECT_TRUE(fs::exists(Folder() / "docs" / "Report_002.pdf"));
    EXPECT_FALSE(fs::exists("/Report_001.pdf"));
}

// A file dropped during a split waits for its end; the status row says so.
TEST_F(MainFormTest, AFileDroppedDuringASplitOpensAfterIt)
{
    OpenAndWait(MakePdf("Report.pdf", 3));
    const fs::path second = MakePdf("Second.pdf", 2);
    Control<QLineEdit>("EdtOutput")->setText(QString::fromStdString((Folder() / "out").string()));
    QString fileDuring;
    QString statusDuring;
    m_form->DuringSplit = [&] {
        m_form->OpenDroppedFiles({QString::fromStdString(second.string())});
        fileDuring = Control<QLineEdit>("EdtFile")->text();
        statusDuring = Control<QLabel>("lbThumbInfo")->text();
    };
    Control<QPushButton>("BtnSplit")->click();
    m_form->DuringSplit = nullptr;
    EXPECT_EQ(fileDuring.toStdString(), (Folder() / "Report.pdf").string());
    EXPECT_NE(statusDuring.toStdString().find("split is running"), std::string::npos);
    EXPECT_TRUE(fs::exists(Folder() / "out" / "Report_003.pdf"));
    EXPECT_EQ(Control<QLineEdit>("EdtFile")->text().toStdString(), second.string());
}

TEST_F(MainFormTest, CancellingBrowseKeepsTheThumbnailsRunning)
{
    m_form->OpenFile(QString::fromStdString(MakePdf("Many.pdf", 40).string()));
    TPDFHandlerThread* worker = m_form->Worker();
    m_form->BtnBrowseClick();
    EXPECT_EQ(m_form->Worker(), worker);
    ASSERT_NE(worker, nullptr);
    EXPECT_FALSE(worker->StopRequested());
    auto* info = Control<QLabel>("lbThumbInfo");
    ASSERT_TRUE(testing::ProcessEventsUntil([&] { return info->isHidden(); }));
}

// Two files of the same name in different folders never share thumbnails.
TEST_F(MainFormTest, EachOpenedDocumentHasItsOwnEmptyThumbnailFolder)
{
    fs::create_directories(Folder() / "a");
    fs::create_directories(Folder() / "b");
    testing::WriteNumberedPdf(Folder() / "a" / "Report.pdf", 3);
    testing::WriteNumberedPdf(Folder() / "b" / "Report.pdf", 1);
    OpenAndWait(Folder() / "a" / "Report.pdf");
    const fs::path first = TextToPath(m_form->Worker()->ThumbnailFolder());
    OpenAndWait(Folder() / "b" / "Report.pdf");
    const fs::path second = TextToPath(m_form->Worker()->ThumbnailFolder());
    EXPECT_NE(first, second);
    for (const auto& entry : fs::directory_iterator(second))
        EXPECT_EQ(entry.path().filename(), "Report_1.jpg");
}

TEST_F(MainFormTest, HelpFallsBackToTheDesktopAndSaysWhenNothingOpensIt)
{
    for (const char* launcher : {"/nonexistent/xdg-open", "false"}) {
        SCOPED_TRACE(launcher);
        m_form->OpenedUrls.clear();
        m_form->Messages.clear();
        m_form->SetHelpLauncher(QString::fromUtf8(launcher));
        m_form->BtnHelpClick();
        ASSERT_TRUE(testing::ProcessEventsUntil([&] { return !m_form->Messages.empty(); }));
        EXPECT_EQ(m_form->OpenedUrls.size(), 1);
        EXPECT_NE(m_form->Messages[0].find("could not be opened"), std::string::npos);
    }
}

// The typed password goes to the library as text, whatever the encryption.
TEST_F(MainFormTest, NonAsciiPasswordsOpenEveryEncryption)
{
    const fs::path plain = MakePdf("Plain.pdf", 2);
    for (const char* bits : {"128 --use-aes=y", "256"}) {
        SCOPED_TRACE(bits);
        const fs::path locked = Folder() / "Locked.pdf";
        const std::string command = "qpdf --encrypt 'caf\xC3\xA9' owner " + std::string(bits) +
                                    " -- '" + plain.string() + "' '" + locked.string() +
                                    "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
            GTEST_SKIP() << "qpdf is needed to make an encrypted file";
        m_form->PasswordAnswers = {QString::fromUtf8("caf\xC3\xA9")};
        OpenAndWait(locked);
        EXPECT_EQ(Control<QLabel>("lbPageCount")->text().toStdString(), "Total Pages:2");
    }
}

// What the load mended shows in the status row, as a repair does: a file claiming nine pages.
TEST_F(MainFormTest, LoadWarningsShowInTheStatusRow)
{
    const fs::path file = MakePdf("Liar.pdf", 1);
    std::string bytes = testing::ReadFile(file);
    const size_t count = bytes.find("/Count 1");
    ASSERT_NE(count, std::string::npos);
    bytes.replace(count, 8, "/Count 9");
    testing::WriteFile(file, bytes);
    OpenAndWait(file);
    auto* note = Control<QLabel>("lbRepairInfo");
    EXPECT_FALSE(note->isHidden());
    EXPECT_NE(note->toolTip().toStdString().find("states a page count"), std::string::npos);
    EXPECT_EQ(Control<QLabel>("lbPageCount")->text().toStdString(), "Total Page:1");
}

// A file whose name is Latin-1 bytes: the window shows replacement characters but opens it, and
// the split's outputs carry the same bytes.
TEST_F(MainFormTest, AFileNamedInLatin1Opens)
{
    const fs::path file = Folder() / "\xE9t\xE9.pdf";
    testing::WriteNumberedPdf(file, 2);
    const TText name = FileNameToText(file.string());
    m_form->OpenFile(QString(reinterpret_cast<const QChar*>(name.data()), qsizetype(name.size())));
    auto* count = Control<QLabel>("lbPageCount");
    ASSERT_TRUE(testing::ProcessEventsUntil([&] { return count->text() == "Total Pages:2"; }, 5))
        << count->text().toStdString() << " "
        << (m_form->Messages.empty() ? std::string() : m_form->Messages[0]);
    Control<QPushButton>("BtnSplit")->click();
    EXPECT_TRUE(fs::exists(Folder() / "\xE9t\xE9_001.pdf"));
    EXPECT_TRUE(fs::exists(Folder() / "\xE9t\xE9_002.pdf"));
}

// Dropped from a file manager, a Latin-1 name arrives percent-encoded (%E9): the file opens and
// its thumbnails are drawn, not left as placeholders.
TEST_F(MainFormTest, ADroppedFileNamedInLatin1OpensWithItsThumbnails)
{
    const fs::path file = Folder() / "caf\xE9.pdf";
    testing::WriteNumberedPdf(file, 2);
    QMimeData data;
    data.setUrls({QUrl::fromEncoded(
        QByteArray::fromStdString("file://" + Folder().string() + "/caf%E9.pdf"))});
    QDropEvent drop(QPointF(300, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    m_form->dropEvent(&drop);
    auto* count = Control<QLabel>("lbPageCount");
    auto* info = Control<QLabel>("lbThumbInfo");
    ASSERT_TRUE(testing::ProcessEventsUntil(
        [&] { return count->text() == "Total Pages:2" && info->isHidden(); }, 10))
        << count->text().toStdString() << " "
        << (m_form->Messages.empty() ? std::string() : m_form->Messages[0]);
    EXPECT_EQ(QStringToFileName(Control<QLineEdit>("EdtFile")->text()), file.string());

    auto* grid = Control<TThumbnailGrid>("pvPage");
    ASSERT_EQ(grid->count(), 2);
    QCoreApplication::processEvents();
    const QImage shot = grid->viewport()->grab().toImage();
    const QColor placeholder(0xF1, 0xF3, 0xF6);
    for (int position : {0, 1}) {
        SCOPED_TRACE(position);
        EXPECT_FALSE(grid->TileImageFile(position).isEmpty());
        const QRect cell = grid->visualItemRect(grid->item(position));
        ASSERT_TRUE(cell.isValid());
        const QRect pixels(cell.topLeft() * shot.devicePixelRatio(),
                           cell.size() * shot.devicePixelRatio());
        int placeholderPixels = 0;
        for (int y = pixels.top(); y <= pixels.bottom() && y < shot.height(); ++y)
            for (int x = pixels.left(); x <= pixels.right() && x < shot.width(); ++x)
                placeholderPixels += shot.pixelColor(x, y) == placeholder ? 1 : 0;
        EXPECT_EQ(placeholderPixels, 0);
    }
}

} // namespace
} // namespace lumora
