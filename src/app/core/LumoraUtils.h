#pragma once

// The split job and the pieces the window shares with it: the password prompt, the page-list
// syntax and its complement, the naming pattern and the output file names.

#include "LumoraTypes.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace lumora {

class TLumora;

/// How the source is cut. Values other than these write no file.
enum class TSplitMode : uint8_t
{
    SplitEvery = 0,
    ExtractRanges = 1,
    RemoveRanges = 2,
    /// One file per outline item of BookmarkLevel or above (SplitParts.h).
    SplitBookmarks = 3,
    /// One file before each page of RangeText ("5,12,30"), and one from page 1.
    SplitBefore = 4,
};

/// The arguments of one split run.
struct TSplitRequest
{
    /// Path of the source PDF.
    TText SourceFile;
    /// Folder of the output files; names are appended to it.
    TText OutputFolder;
    /// The page list of modes ExtractRanges and RemoveRanges ("1,3,5-9"), the pages of mode
    /// SplitBefore ("5,12,30").
    TBytes RangeText;
    TSplitMode Mode = TSplitMode::SplitEvery;
    /// Stem, separator and counter text of the output names (see MakeNamingValues).
    TText Stem;
    TBytes Separator;
    TText CounterText;
    /// Pages per output file in mode SplitEvery.
    int32_t PagesPerFile = 1;
    /// Outline level of mode SplitBookmarks (1 the top level).
    int32_t BookmarkLevel = 1;
    /// The outputs keep the outline items, page labels and document properties of their pages
    /// (TLumora::SetKeepNavigation).
    bool KeepNavigation = true;
};

/// How a message shown to the user should look.
enum class TMessageKind
{
    Information,
    Warning,
    Error,
};

/// What a password prompt needs from its front end (a dialog in the window, the terminal in the
/// command line).
class IPasswordPrompt
{
  public:
    virtual ~IPasswordPrompt() = default;
    /// Asks for the password of `fileName`; `password` holds the last rejected text on entry and
    /// the typed text on return. False when the user cancelled.
    virtual bool AskPassword(const TText& fileName, TBytes& password) = 0;
    virtual void ShowMessage(const TText& text, TMessageKind kind) = 0;
};

/// The split job's channel back to its front end.
class ISplitReporter : public IPasswordPrompt
{
  public:
    /// Percent done (0 to 100) of the every-N-pages mode, after each file.
    virtual void Progress(int percent) = 0;
    /// Fires once at the end of every run not cancelled at the password prompt; `lastPath` is
    /// the last file written, empty when none was.
    virtual void Done(const TText& lastPath) = 0;
    /// One output file has been written.
    virtual void FileWritten(const TText& path) { (void)path; }
    /// The source was damaged and has been read from a rebuilt object table; the outputs are
    /// valid files but may lack what the damage destroyed.
    virtual void SourceRepaired(const TText& sourceFile) { (void)sourceFile; }
    /// Something loading the source had to mend (LoadWarningTexts), one sentence per call.
    virtual void SourceWarning(const TText& text) { (void)text; }
    /// Files the run would write exist already (`existing` lists them, in writing order): true
    /// replaces them, false writes nothing. Asked once per run, before the first file.
    virtual bool ConfirmReplace(const std::vector<TText>& existing)
    {
        (void)existing;
        return false;
    }
};

/// Outcome of the password prompt.
enum class TPasswordResult
{
    /// The password (possibly empty) opens the file, or the file needs none.
    Accepted,
    /// The user cancelled the prompt.
    Cancelled,
    /// No password can open the file; the user has been told why.
    Refused,
};

/// Whether the library can decrypt a file at all, whatever the password.
enum class TEncryptionSupport
{
    /// The library cannot tell.
    Unknown,
    Supported,
    Unsupported,
};

/// What the user reads about a source that was damaged and has been repaired while reading.
TText RepairedFileText(const TText& sourceFile);

/// What the user reads about what loading `sourceFile` had to mend: one sentence per flag of
/// TLumora::LastLoadWarnings (a page count the file states wrongly, a page list rebuilt from
/// the page objects left, content cut at the decoding bound). Empty when there is none.
std::vector<TText> LoadWarningTexts(const TText& sourceFile, uint32_t warnings);

/// The wording of the prompt's rejection.
inline constexpr std::string_view kPasswordIncorrectText =
    "Password is incorrect. Please try again.";

// ---- Pure helpers --------------------------------------------------------------------------

/// A file name as the system holds it (bytes) as text: well-formed UTF-8 decodes as such, and
/// each byte of an ill-formed sequence becomes the unpaired surrogate U+DC00 + byte, so that
/// FileNameBytes gives back the very same bytes. Shown to the user, such a unit appears as a
/// replacement character.
TText FileNameToText(std::string_view bytes);

/// The bytes of a file name made by FileNameToText; other text as UTF-8 (other unpaired
/// surrogates as U+FFFD). The same as TextToFileName of LumoraExtra.h.
TBytes FileNameBytes(const TText& text);

/// One run of pages, first to last (1-based, first <= last).
struct TPageSpan
{
    int32_t First = 0;
    int32_t Last = 0;
    bool operator==(const TPageSpan&) const = default;
};

/// The pages 1..`pageCount` a page list names, as ascending spans that neither overlap nor
/// touch. Items are separated by ","; an item is a page "7", a range "3-5" or "5-3" (both give
/// pages 3 to 5), or an open range "3-" (page 3 to the last page). Blanks around numbers and empty
/// items are ignored; numbers outside 1..`pageCount` name nothing. Throws ELumoraError naming an
/// item part that is not a decimal integer ("x", "-3", "1-2-3").
std::vector<TPageSpan> ListedPageSpans(std::string_view text, int32_t pageCount);

/// The pages 1..`pageCount` not in `spans` (as ListedPageSpans gives them).
std::vector<TPageSpan> ComplementSpans(const std::vector<TPageSpan>& spans, int32_t pageCount);

/// Spans as page-list text: "1-2,6,8-11".
TBytes SpansToListText(const std::vector<TPageSpan>& spans);

/// Why the output `name` (without folder) cannot be written inside the output folder: it
/// holds a "/" (so a part such as ".." would lead out of the folder), a NUL, or it is "." or
/// "..". Empty when it is a plain file name.
TText UnsafeOutputNameText(const TText& name);

/// Splits `text` at every `delimiter`: empty pieces before a delimiter are dropped, the rest
/// after the last delimiter is kept even when empty. Items are UTF-8.
std::vector<TBytes> SplitText(const TText& text, const TText& delimiter);

/// Expands a page list ("1,3,5-9") into one item per page: single items exactly as typed,
/// range members as decimal text, duplicates and order kept. Throws ELumoraError naming the text
/// of a range bound that is not a decimal integer, or when the list grows beyond
/// kMaxPageListItems.
std::vector<TBytes> ParsePageList(std::string_view text);

/// The pages 1..`pageCount` that the page list does not name, as "1,3,6" (empty when it names
/// every page). Throws like ParsePageList, and for an item that is not a decimal integer.
TBytes ComplementPageList(std::string_view text, int32_t pageCount);

/// Parses "{stem}separator{counter}". False when the pattern lacks the braces: stemToken is then
/// empty, and separator and counterToken keep their values unless the stem braces were found
/// (counterToken becomes "PageId" when only the counter braces are missing).
bool ParseNamePattern(const TText& pattern, TText& stemToken, TText& separator,
                      TText& counterToken);

/// The output name of file `number` (1-based, padded to the width of `counterText` unless that
/// reads "PageId") with ".pdf"; number -1 gives stem + separator + counterText without extension.
TText MakeOutputName(int32_t number, const TText& stem, const TText& counterText,
                     std::string_view separator);

/// The three naming values a pattern gives for one source file.
struct TNamingValues
{
    TText Stem;
    TBytes Separator;
    TText CounterText;
};

/// Tokens of the last naming pattern; an unparsable pattern keeps parts of the previous one.
struct TNamingTokens
{
    TText StemToken = u"BaseName";
    TText Separator = u"_";
    TText CounterToken = u"000";
};

/// Applies `pattern` to `tokens` (ParseNamePattern) and derives the naming values for
/// `sourceFile`: a stem token "BaseName" becomes the file's name without folder and extension,
/// an empty stem "FileName"; the counter text is "1" padded to the counter token's width, or "1"
/// for "PageId". Returns ParseNamePattern's result.
bool MakeNamingValues(const TText& pattern, const TText& sourceFile, TNamingTokens& tokens,
                      TNamingValues& values);

// ---- The job -------------------------------------------------------------------------------

/// True when the library's quick probe opens `fileUtf8` with `password`. On false the library's
/// LastError says why (404: the password does not open it).
bool CheckPassword(TLumora& library, std::string_view fileUtf8, std::string_view password);

/// Whether any password can open the file the library's last quick probe (CheckPassword) read.
TEncryptionSupport QueryEncryptionSupport(const TLumora& library);

/// Finds the password that opens `fileUtf8`: the empty one silently, else whatever the user
/// types, asking again after "Password is incorrect. Please try again.". A file the probe cannot
/// read at all is Accepted with the empty password so that loading reports the real cause.
TPasswordResult AskPassword(TLumora& library, std::string_view fileUtf8, TBytes& password,
                            IPasswordPrompt& prompt);

/// Runs one split. False only when the user cancelled the password prompt (nothing written,
/// nothing reported); otherwise the reporter's Done has fired. Page-list conversion errors of
/// modes ExtractRanges and RemoveRanges are thrown as ELumoraError before any file is written.
/// Paths of the request are file names as FileNameToText makes them.
bool SplitPdfFile(const TSplitRequest& request, ISplitReporter& reporter);

/// How a split run ended, for front ends that report it beyond the messages (exit codes).
enum class TSplitOutcome
{
    /// Every output file was written.
    Written,
    /// The password prompt was cancelled; nothing was written or reported.
    Cancelled,
    /// The file is encrypted in a way no password opens here.
    EncryptionUnsupported,
    /// The source does not exist, cannot be read or is not a PDF file.
    SourceUnreadable,
    /// The request names no page to write: no pages, a list naming none, an empty complement.
    NothingToWrite,
    /// An output file could not be made or written (or would have replaced the source, or its
    /// name would have left the output folder).
    OutputNotWritten,
    /// Output files exist already and the reporter did not confirm replacing them; nothing was
    /// written.
    ReplaceDeclined,
};

/// SplitPdfFile, telling how the run ended; SplitPdfFile is false exactly for Cancelled.
TSplitOutcome RunSplitJob(const TSplitRequest& request, ISplitReporter& reporter);

} // namespace lumora
