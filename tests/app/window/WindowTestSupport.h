#pragma once

// Helpers of the window tests: one QApplication on the offscreen platform, small PDF files
// whose pages print their own number, a window made fresh for each test, and a clock that fails
// a test instead of letting it hang.

#include "AppTestSupport.h"
#include "ProgramFolders.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumora::testing {

/// The application object every widget test needs; no display is used.
inline QApplication& TestApplication()
{
    static int argc = 1;
    static char name[] = "test_app_window";
    static char* argv[] = {name, nullptr};
    static QApplication* application = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *application;
}

/// A test with a fresh temporary folder as the program folder and a shown window of type
/// TForm (a main window whose dialogs the test answers) made on it.
template <class TForm> class TFormTest : public TTempFolderTest
{
  protected:
    void SetUp() override
    {
        TestApplication();
        TTempFolderTest::SetUp();
        TProgramFolders folders;
        folders.ProgramFolder = Folder();
        folders.TempFolder = Folder() / "Temp";
        folders.ConfigFile = Folder() / "URL.cfg";
        m_form = std::make_unique<TForm>(folders, nullptr);
        m_form->show();
    }
    void TearDown() override
    {
        m_form.reset();
        TTempFolderTest::TearDown();
    }

    /// The window's child control named `name` (a failure when there is none).
    template <class T> T* Control(const char* name)
    {
        T* control = m_form->template findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(control, nullptr) << name;
        return control;
    }

    std::unique_ptr<TForm> m_form;
};

/// Writes a PDF of `pageCount` pages, each printing its number.
inline void WriteNumberedPdf(const std::filesystem::path& path, int pageCount)
{
    std::vector<std::string> objects;
    std::string kids;
    for (int i = 0; i < pageCount; ++i)
        kids += std::to_string(3 + i) + " 0 R ";
    const int font = 3 + 2 * pageCount;
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pageCount) +
                      " >>");
    for (int i = 0; i < pageCount; ++i)
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 250] /Contents " +
                          std::to_string(3 + pageCount + i) + " 0 R /Resources << /Font << /F1 " +
                          std::to_string(font) + " 0 R >> >> >>");
    for (int i = 0; i < pageCount; ++i) {
        const std::string content = "BT /F1 48 Tf 70 110 Td (" + std::to_string(i + 1) + ") Tj ET";
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" +
                          content + "\nendstream");
    }
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");

    std::string text = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t k = 0; k < objects.size(); ++k) {
        offsets.push_back(text.size());
        text += std::to_string(k + 1) + " 0 obj\n" + objects[k] + "\nendobj\n";
    }
    const size_t xref = text.size();
    text += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const size_t offset : offsets) {
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        text += line;
    }
    text += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
            " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    std::ofstream(path, std::ios::binary) << text;
}

/// Handles events until `done` holds or `seconds` have passed; true when it holds.
inline bool ProcessEventsUntil(const std::function<bool()>& done, int seconds = 20)
{
    QDeadlineTimer deadline(std::chrono::seconds{seconds});
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

/// Ends the process with a message when a guarded stretch does not finish in time: a deadlock
/// would otherwise hang the test run.
class TDeadlockGuard
{
  public:
    explicit TDeadlockGuard(int seconds, std::string what)
        : m_thread([this, seconds, what = std::move(what)] {
              std::unique_lock lock(m_mutex);
              if (!m_ended.wait_for(lock, std::chrono::seconds(seconds),
                                    [this] { return m_done; })) {
                  std::fprintf(stderr, "deadlock: %s did not finish in %d s\n", what.c_str(),
                               seconds);
                  std::_Exit(3);
              }
          })
    {
    }
    ~TDeadlockGuard()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_ended.notify_all();
        m_thread.join();
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_done = false;
    std::thread m_thread;
};

} // namespace lumora::testing
