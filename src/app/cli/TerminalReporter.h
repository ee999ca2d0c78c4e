#pragma once

// The split job's front end on a terminal: messages and progress on stderr, written file names
// on stdout, the password from --password or typed with echo off.

#include "LumoraUtils.h"

#include <optional>
#include <string>

namespace lumora {

class TTerminalReporter : public ISplitReporter
{
  public:
    /// `givenPassword` (from --password) is offered once; after it is rejected no other is tried.
    explicit TTerminalReporter(std::optional<std::string> givenPassword);

    bool AskPassword(const TText& fileName, TBytes& password) override;
    void ShowMessage(const TText& text, TMessageKind kind) override;
    void Progress(int percent) override;
    void Done(const TText& lastPath) override;
    void FileWritten(const TText& path) override;

    /// Why the last AskPassword gave up, for the final message.
    const std::string& PasswordFailure() const { return m_passwordFailure; }
    bool HadError() const { return m_hadError; }
    const TText& LastPath() const { return m_lastPath; }

  private:
    std::optional<std::string> m_givenPassword;
    bool m_givenPasswordUsed = false;
    int m_typedAttempts = 0;
    std::string m_passwordFailure;
    bool m_hadError = false;
    TText m_lastPath;
};

/// Prints "folivex-cli: " and the text to stderr.
void PrintError(std::string_view text);

} // namespace lumora
