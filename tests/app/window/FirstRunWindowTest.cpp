// What a new user meets in the window: the empty window says what to do, long paths stay
// readable, "folivex FILE.pdf" opens the file, and the password box names its file.

#include "AppTestSupport.h"
#include "CommandLineFiles.h"
#include "ElidedLabel.h"
#include "ElidedLineEdit.h"
#include "LumoraExtra.h"
#include "MainForm.h"
#include "WindowRules.h"
#include "WindowTestSupport.h"

#include <QLabel>
#include <QUrl>
#include <gtest/gtest.h>

namespace lumora {
namespace {

namespace fs = std::filesystem;

// The window with its password box replaced by a record of the names it was asked for.
class TPromptRecordingForm : public TMainForm
{
  public:
    using TMainForm::TMainForm;

    QStringList PromptedFiles;
    std::vector<std::string> Messages;

  protected:
    QString ChooseOpenFile() override { return {}; }
    bool AskPasswordText(const QString& fileName, QString&) override
    {
        PromptedFiles << fileName;
        return false;
    }
    void ShowMessage(const TText& text, TMessageKind) override
    {
        Messages.push_back(TextToUtf8(text));
    }
};

class FirstRunWindowTest : public testing::TFormTest<TPromptRecordingForm>
{
  protected:
    // Waits until the window has taken in `file` and its thumbnails.
    bool WaitForOpen(const fs::path& file)
    {
        auto* edit = Control<QLineEdit>("EdtFile");
        auto* info = Control<QLabel>("lbThumbInfo");
        return testing::ProcessEventsUntil(
            [&] { return edit->text().toStdString() == file.string() && info->isHidden(); });
    }
};

TEST_F(FirstRunWindowTest, TheEmptyWindowSaysWhatToDo)
{
    auto* hint = Control<QLabel>("lbDropHint");
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->text(), "Drop a PDF here, or choose one with the file button");
    const fs::path file = Folder() / "Report.pdf";
    testing::WriteNumberedPdf(file, 2);
    m_form->OpenFile(QString::fromStdString(file.string()));
    ASSERT_TRUE(WaitForOpen(file));
    EXPECT_FALSE(hint->isVisible());
}

TEST(CommandLineFilesTest, FilesAreTheArgumentsThatAreNoOptions)
{
    struct Case
    {
        QStringList Arguments;
        QStringList Files;
    };
    const Case cases[] = {
        {{"folivex"}, {}},
        {{"folivex", "Report.pdf"}, {"/home/ann/Report.pdf"}},
        {{"folivex", "docs/../Report.pdf"}, {"/home/ann/Report.pdf"}},
        {{"folivex", "/tmp/a b.pdf"}, {"/tmp/a b.pdf"}},
        {{"folivex", "file:///tmp/a%20b.pdf"}, {"/tmp/a b.pdf"}},
        {{"folivex", "--screenshot", "shot.png", "--open", "x.pdf", "y.pdf"}, {"/home/ann/y.pdf"}},
        {{"folivex", "--", "--odd.pdf"}, {"/home/ann/--odd.pdf"}},
        // Names that are not UTF-8 keep their bytes, typed or as a URL.
        {{"folivex", FileNameToQString("caf\xE9.pdf")},
         {FileNameToQString("/home/ann/caf\xE9.pdf")}},
        {{"folivex", "file:///tmp/caf%E9.pdf"}, {FileNameToQString("/tmp/caf\xE9.pdf")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CommandLineFiles(c.Arguments, "/home/ann"), c.Files)
            << c.Arguments.join(' ').toStdString();
}

// The program's arguments keep their bytes where the locale's decoding would replace them.
TEST(CommandLineFilesTest, RawArgumentsKeepTheirBytes)
{
    const char* const argv[] = {"folivex", "caf\xE9.pdf", "R\xC3\xA9sum\xC3\xA9.pdf", nullptr};
    const QStringList arguments = RawArguments(3, argv);
    ASSERT_EQ(arguments.size(), 3);
    EXPECT_EQ(QStringToFileName(arguments[1]), "caf\xE9.pdf");
    EXPECT_EQ(arguments[2], QString::fromUtf8("R\xC3\xA9sum\xC3\xA9.pdf"));
}

// "folivex docs/Report.pdf" run in the user's folder: the entry hands the files to the window
// as a drop does.
TEST_F(FirstRunWindowTest, AFileNamedOnTheCommandLineOpens)
{
    fs::create_directories(Folder() / "docs");
    const fs::path file = Folder() / "docs" / "Report.pdf";
    testing::WriteNumberedPdf(file, 3);
    const QStringList files =
        CommandLineFiles({"folivex", "docs/Report.pdf"}, QString::fromStdString(Folder().string()));
    m_form->OpenDroppedFiles(files);
    ASSERT_TRUE(WaitForOpen(file));
    EXPECT_EQ(Control<QLabel>("lbPageCount")->text(), "Total Pages:3");
    EXPECT_TRUE(m_form->Messages.empty());
}

TEST_F(FirstRunWindowTest, LongPathsAndNamesAreElidedInTheMiddleWithTheFullTextAsTooltip)
{
    const std::string longName = std::string(60, 'n') + "-Quarterly-Report.pdf";
    const fs::path folder = Folder() / std::string(50, 'f') / std::string(50, 'g');
    fs::create_directories(folder);
    const fs::path file = folder / longName;
    testing::WriteNumberedPdf(file, 1);
    m_form->OpenFile(QString::fromStdString(file.string()));
    ASSERT_TRUE(WaitForOpen(file));
    m_form->setFocus();

    auto* edit = dynamic_cast<TElidedLineEdit*>(Control<QLineEdit>("EdtFile"));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text().toStdString(), file.string());
    EXPECT_TRUE(edit->IsElided());
    EXPECT_TRUE(edit->ShownText().contains(QChar(0x2026))) << edit->ShownText().toStdString();
    EXPECT_TRUE(edit->ShownText().endsWith("Report.pdf")) << edit->ShownText().toStdString();
    EXPECT_EQ(edit->ToolTipText().toStdString(), file.string());

    auto* example = dynamic_cast<TElidedLabel*>(Control<QLabel>("lbNameExample"));
    ASSERT_NE(example, nullptr);
    const std::string exampleName = std::string(60, 'n') + "-Quarterly-Report_001.pdf";
    EXPECT_EQ(example->text().toStdString(), exampleName);
    EXPECT_TRUE(example->IsElided());
    EXPECT_TRUE(example->ShownText().endsWith("_001.pdf")) << example->ShownText().toStdString();
    EXPECT_EQ(example->ToolTipText().toStdString(), exampleName);

    // Short texts are shown whole, with no tooltip of their own.
    const fs::path shortFile = Folder() / "R.pdf";
    testing::WriteNumberedPdf(shortFile, 1);
    m_form->OpenFile(QString::fromStdString(shortFile.string()));
    ASSERT_TRUE(WaitForOpen(shortFile));
    EXPECT_FALSE(example->IsElided());
    EXPECT_EQ(example->ShownText(), "R_001.pdf");
    EXPECT_EQ(example->ToolTipText(), "");
}

TEST_F(FirstRunWindowTest, ThePasswordBoxNamesItsFile)
{
    EXPECT_EQ(PasswordPromptText("/home/ann/docs/Locked.pdf"),
              "The file 'Locked.pdf' is protected.\nPassword:");
    const fs::path plain = Folder() / "Plain.pdf";
    testing::WriteNumberedPdf(plain, 1);
    const fs::path locked = Folder() / "Locked.pdf";
    const std::string command = "qpdf --encrypt secret owner 128 --use-aes=y -- '" +
                                plain.string() + "' '" + locked.string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        GTEST_SKIP() << "qpdf is needed to make an encrypted file";
    m_form->OpenFile(QString::fromStdString(locked.string()));
    ASSERT_FALSE(m_form->PromptedFiles.empty());
    EXPECT_EQ(m_form->PromptedFiles[0].toStdString(), locked.string());
}

} // namespace
} // namespace lumora
