#pragma once

// The split job's front end on a terminal: messages and the progress bar on stderr, written
// file names on stdout, the password from the environment, a file, or typed at a masked prompt.

#include "LumoraUtils.h"

#include <optional>
#include <string>

namespace lumora {

/// Where a protected file's password may come from.
struct TPasswordSources
{
    /// The value of FOLIVEX_PASSWORD when it is set.
    std::optional<std::string> Environment;
    /// The file named by --password-file.
    std::optional<std::string> File;
    /// Whether the prompt may ask on the terminal (stdin is one).
    bool Interactive = false;
};

/// Why no password was found, when AskPassword gave up.
enum class TPasswordFailure
{
    None,
    /// No source of a password: not given, and no terminal to ask on.
    Missing,
    /// The given or typed password does not open the file.
    Incorrect,
    /// The password file could not be read.
    FileUnreadable,
    /// The user ended the prompt (end of input).
    Cancelled,
};

class TTerminalReporter : public ISplitReporter
{
  public:
    /// `showProgress`: draw the progress bar (stderr is a terminal).
    TTerminalReporter(TPasswordSources sources, bool showProgress);
    ~TTerminalReporter() override;

    /// A given password (--password-file before FOLIVEX_PASSWORD) is offered once; on a terminal
    /// the prompt asks up to three times.
    bool AskPassword(const TText& fileName, TBytes& password) override;
    void ShowMessage(const TText& text, TMessageKind kind) override;
    void Progress(int percent) override;
    void Done(const TText& lastPath) override;
    void FileWritten(const TText& path) override;
    void SourceRepaired(const TText& sourceFile) override;
    void SourceWarning(const TText& text) override;
    /// True when --overwrite was given; otherwise says which file exists and returns false.
    bool ConfirmReplace(const std::vector<TText>& existing) override;

    /// --overwrite: existing output files are replaced.
    void SetOverwrite(bool overwrite) { m_overwrite = overwrite; }

    TPasswordFailure PasswordFailure() const { return m_passwordFailure; }
    /// The sentence telling why AskPassword gave up; empty when it did not.
    const std::string& PasswordFailureText() const { return m_passwordFailureText; }

  private:
    void EndProgressLine();
    bool GivePassword(const std::string& name, TBytes& password);

    TPasswordSources m_sources;
    bool m_showProgress;
    bool m_progressShown = false;
    bool m_givenPasswordUsed = false;
    bool m_overwrite = false;
    int m_typedAttempts = 0;
    TPasswordFailure m_passwordFailure = TPasswordFailure::None;
    std::string m_passwordFailureText;
};

/// Prints "folivex-cli: " and the text to stderr.
void PrintError(std::string_view text);

/// The first line of `path` without its line end; none when the file cannot be read or its first
/// line is longer than kMaxPasswordLength bytes.
std::optional<std::string> ReadPasswordFile(const std::string& path);

/// Longest password line read from a file or the terminal; PDF passwords use at most 127 bytes.
inline constexpr size_t kMaxPasswordLength = 4096;

/// A progress bar redrawn in place on stderr: "[#####     ]  50%".
void DrawProgressBar(int percent);
/// Removes the progress bar from its line.
void ClearProgressBar();

} // namespace lumora
