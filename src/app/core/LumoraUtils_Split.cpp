// The split job and the password prompt: everything of LumoraUtils that drives the library.

#include "Lumora.h"
#include "LumoraDocument.h"
#include "LumoraError.h"
#include "LumoraExtra.h"
#include "LumoraUtils.h"
#include "NamingAdvice.h"
#include "SplitOutputPool.h"
#include "SplitParts.h"
#include "WriteFailureText.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace lumora {

namespace {

// Names reach the file system as the bytes they came as (see FileNameToText).
std::filesystem::path ToPath(const TText& text)
{
    return std::filesystem::path(FileNameBytes(text));
}

TText Quoted(const TText& text)
{
    return u"'" + text + u"'";
}

TText Message(std::string_view utf8)
{
    return Utf8ToText(utf8);
}

// Why the library could not load the source, in the user's words. The password has passed the
// probe by now, so a load that still asks for one (no page tree found) means a damaged file.
TText LoadFailureText(const TText& sourceFile)
{
    const std::filesystem::path path = ToPath(sourceFile);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        return u"The file " + Quoted(sourceFile) + u" does not exist.";
    if (!std::filesystem::is_regular_file(path, ec) || !std::ifstream(path, std::ios::binary))
        return u"The file " + Quoted(sourceFile) + u" cannot be read.";
    return u"The file " + Quoted(sourceFile) + u" is not a PDF file or is damaged.";
}

} // namespace

TText RepairedFileText(const TText& sourceFile)
{
    return u"The file " + Quoted(sourceFile) +
           u" is damaged and was repaired while reading; parts of it may be missing from the "
           u"split files.";
}

std::vector<TText> LoadWarningTexts(const TText& sourceFile, uint32_t warnings)
{
    std::vector<TText> texts;
    if (warnings & kLoadWarningPageCount) {
        texts.push_back(u"The file " + Quoted(sourceFile) +
                        u" states a page count that differs from the pages it holds; only the "
                        u"pages it holds are used.");
    }
    if (warnings & kLoadWarningPagesRebuilt) {
        texts.push_back(u"The page list of the file " + Quoted(sourceFile) +
                        u" is lost; it was rebuilt from the pages the file still holds, whose "
                        u"order and number may differ from the original.");
    }
    if (warnings & ~uint32_t(kLoadWarningPageCount | kLoadWarningPagesRebuilt)) {
        texts.push_back(u"The file " + Quoted(sourceFile) +
                        u" has faults that were mended while reading; parts of it may be "
                        u"missing.");
    }
    return texts;
}

namespace {

// True when writing `output` would replace the source: the same file by any name (links,
// "..", a second hard link). A path that does not exist yet cannot be the source.
bool IsSameFile(const std::filesystem::path& output, const std::filesystem::path& source)
{
    std::error_code ec;
    return std::filesystem::exists(output, ec) && std::filesystem::equivalent(output, source, ec);
}

// One run of the job: the library, the loaded source and what has been written so far.
class TSplitRun
{
  public:
    TSplitRun(const TSplitRequest& request, ISplitReporter& reporter)
        : m_request(request), m_reporter(reporter)
    {
        m_folder = request.OutputFolder;
        // Names are appended to the folder; a folder typed without its separator would
        // otherwise glue its last part onto every name.
        if (!m_folder.empty() && m_folder.back() != u'/')
            m_folder += u'/';
        m_library.SetKeepNavigation(request.KeepNavigation);
    }

    TSplitOutcome Run();

  private:
    // Keeps the first failure: later steps do not run after one.
    void Fail(TSplitOutcome outcome)
    {
        if (m_outcome == TSplitOutcome::Written)
            m_outcome = outcome;
    }

    bool LoadWithoutPassword();
    bool LoadSource(const TBytes& password);
    void ReportLoaded();
    void SplitEvery();
    void SplitAtBookmarks();
    void SplitBeforePages();
    void WriteParts(const std::vector<TSplitPart>& parts);
    void ExtractOne(const TBytes& rangeText, const TText& rangeForMessage, bool removing);
    bool RefuseSourceAsOutput(const std::vector<TText>& paths);
    bool RefuseUnsafeName(const TText& name);
    bool RefuseEmptySource();
    bool ConfirmExisting(const std::vector<TText>& paths);
    bool WriteOutput(const TText& path);
    bool WriteBytes(const TText& path, const TBytes& bytes);
    bool ReportWritten(const TText& path, bool saved, int saveErrno);
    void WriteInOrder(const std::vector<TText>& paths, const TSplitExtract& extract,
                      const std::function<TText(size_t)>& pagesText,
                      const TSplitPageCount& pageCount);

    const TSplitRequest& m_request;
    ISplitReporter& m_reporter;
    TLumora m_library;
    TText m_folder;
    TPDFDocument* m_source = nullptr;
    int32_t m_pageCount = 0;
    TText m_lastWritten;
    TSplitOutcome m_outcome = TSplitOutcome::Written;
};

TSplitOutcome TSplitRun::Run()
{
    const TBytes sourceUtf8 = FileNameBytes(m_request.SourceFile);
    // A FIFO or a device would block the probe's first read for ever.
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(sourceUtf8, ec);
    if (!ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        m_reporter.ShowMessage(u"The file " + Quoted(m_request.SourceFile) +
                                   u" cannot be read: it is not a regular file.",
                               TMessageKind::Error);
        m_reporter.Done({});
        return TSplitOutcome::SourceUnreadable;
    }
    bool loaded = LoadWithoutPassword();
    if (!loaded) {
        TBytes password;
        switch (AskPassword(m_library, sourceUtf8, password, m_reporter)) {
        case TPasswordResult::Cancelled:
            return TSplitOutcome::Cancelled;
        case TPasswordResult::Refused:
            m_reporter.Done({});
            return QueryEncryptionSupport(m_library) == TEncryptionSupport::Unsupported
                       ? TSplitOutcome::EncryptionUnsupported
                       : TSplitOutcome::SourceUnreadable;
        case TPasswordResult::Accepted:
            break;
        }
        loaded = LoadSource(password);
    }
    if (loaded) {
        switch (m_request.Mode) {
        case TSplitMode::SplitEvery:
            SplitEvery();
            break;
        case TSplitMode::ExtractRanges:
        case TSplitMode::RemoveRanges:
            ExtractOne(m_request.RangeText, Utf8ToText(m_request.RangeText),
                       m_request.Mode == TSplitMode::RemoveRanges);
            break;
        case TSplitMode::SplitBookmarks:
            SplitAtBookmarks();
            break;
        case TSplitMode::SplitBefore:
            SplitBeforePages();
            break;
        default:
            Fail(TSplitOutcome::NothingToWrite);
            break;
        }
    }
    m_reporter.Done(m_lastWritten);
    return m_outcome;
}

// Most files are not encrypted: loaded straight away (the library holds no open password yet),
// they need no probe for a password first. A file that does not load so, or turns out to be
// encrypted, is given back and goes the way of the password (AskPassword, LoadSource), which
// says what is wrong with it.
bool TSplitRun::LoadWithoutPassword()
{
    if (m_library.LoadFromFile(FileNameBytes(m_request.SourceFile)) != 1)
        return false;
    TPDFDocument* loaded = m_library.SelectedDocument();
    if (loaded->EncryptionKind() != 0) {
        m_library.RemoveDocument(loaded);
        return false;
    }
    ReportLoaded();
    return true;
}

// A failed load would leave the library's blank document selected; writing that under the
// output names would report success for empty files, so the run stops here instead.
bool TSplitRun::LoadSource(const TBytes& password)
{
    m_library.SetOpenPassword(password);
    if (m_library.LoadFromFile(FileNameBytes(m_request.SourceFile)) != 1) {
        m_reporter.ShowMessage(LoadFailureText(m_request.SourceFile), TMessageKind::Error);
        Fail(TSplitOutcome::SourceUnreadable);
        return false;
    }
    ReportLoaded();
    return true;
}

void TSplitRun::ReportLoaded()
{
    m_pageCount = m_library.GetPageCount();
    m_source = m_library.SelectedDocument();
    if (m_library.LastLoadRepaired())
        m_reporter.SourceRepaired(m_request.SourceFile);
    for (const TText& text : LoadWarningTexts(m_request.SourceFile, m_library.LastLoadWarnings()))
        m_reporter.SourceWarning(text);
}

// A source without pages gives nothing to write: said once, the run ends.
bool TSplitRun::RefuseEmptySource()
{
    if (m_pageCount >= 1)
        return false;
    m_reporter.ShowMessage(u"The file " + Quoted(m_request.SourceFile) +
                               u" has no pages; nothing was written.",
                           TMessageKind::Warning);
    Fail(TSplitOutcome::NothingToWrite);
    return true;
}

void TSplitRun::SplitEvery()
{
    const int32_t perFile = m_request.PagesPerFile;
    if (perFile < 1) {
        m_reporter.ShowMessage(u"The number of pages per file must be at least 1.",
                               TMessageKind::Error);
        Fail(TSplitOutcome::NothingToWrite);
        return;
    }
    if (RefuseEmptySource())
        return;
    const int32_t fileCount = m_pageCount / perFile + (m_pageCount % perFile != 0 ? 1 : 0);
    std::vector<TText> paths;
    for (int32_t i = 1; i <= fileCount; ++i) {
        const TText name =
            MakeOutputName(i, m_request.Stem, m_request.CounterText, m_request.Separator);
        if (i == 1 && RefuseUnsafeName(name))
            return;
        paths.push_back(m_folder + name);
    }
    if (RefuseSourceAsOutput(paths) || !ConfirmExisting(paths))
        return;
    if (const TText warning = CounterWidthWarning(fileCount, m_request.Stem, m_request.CounterText,
                                                  m_request.Separator);
        !warning.empty())
        m_reporter.ShowMessage(warning, TMessageKind::Warning);
    const auto start = [perFile](size_t index) { return int64_t(index) * perFile + 1; };
    WriteInOrder(
        paths,
        [perFile, start](TLumora& library, size_t index) {
            return library.ExtractPages(static_cast<int32_t>(start(index)), perFile);
        },
        [start](size_t index) {
            return u"Pages " + Utf8ToText(std::to_string(start(index))) + u" and following";
        },
        [perFile, start, pages = m_pageCount](size_t index) {
            return static_cast<int32_t>(std::min<int64_t>(perFile, pages - start(index) + 1));
        });
}

void TSplitRun::SplitAtBookmarks()
{
    const std::vector<TLumoraOutlineItem> outline = m_library.GetOutline();
    const std::vector<TSplitPart> parts =
        BookmarkParts(outline, m_request.BookmarkLevel, m_pageCount);
    if (parts.empty()) {
        m_reporter.ShowMessage(u"The file " + Quoted(m_request.SourceFile) +
                                   (outline.empty()
                                        ? TText(u" has no bookmarks")
                                        : u" has no bookmarks at level " +
                                              Utf8ToText(std::to_string(m_request.BookmarkLevel)) +
                                              u" or above that lead to one of its pages") +
                                   u"; nothing was written.",
                               TMessageKind::Warning);
        Fail(TSplitOutcome::NothingToWrite);
        return;
    }
    WriteParts(parts);
}

// A list that does not fit the document is a mistake in the request, told like a page list
// that cannot be read: before anything is written.
void TSplitRun::SplitBeforePages()
{
    std::string error;
    const std::vector<int32_t> pages = ParseBeforePages(m_request.RangeText, error);
    if (!error.empty())
        throw ELumoraError("The pages to split before: " + error + ".");
    if (RefuseEmptySource())
        return;
    WriteParts(BeforePageParts(pages, m_pageCount));
}

// Names every part first (equal titles made to differ), checks them like the every-N mode, then
// writes one file per part.
void TSplitRun::WriteParts(const std::vector<TSplitPart>& parts)
{
    std::vector<TText> names;
    for (size_t i = 0; i < parts.size(); ++i) {
        names.push_back(MakePartName(static_cast<int32_t>(i + 1), parts[i].Title, m_request.Stem,
                                     m_request.CounterText, m_request.Separator));
    }
    MakeNamesUnique(names);
    std::vector<TText> paths;
    for (const TText& name : names) {
        if (RefuseUnsafeName(name))
            return;
        paths.push_back(m_folder + name);
    }
    if (RefuseSourceAsOutput(paths) || !ConfirmExisting(paths))
        return;
    WriteInOrder(
        paths,
        [&parts](TLumora& library, size_t index) {
            return library.ExtractPageRanges(SpansToListText({parts[index].Pages}));
        },
        [&parts](size_t index) {
            return u"The pages " + Utf8ToText(SpansToListText({parts[index].Pages}));
        },
        [&parts, pages = m_pageCount](size_t index) {
            // A part within the document; any other is left to the copy alone.
            const TPageSpan span = parts[index].Pages;
            return span.First >= 1 && span.First <= span.Last && span.Last <= pages
                       ? span.Last - span.First + 1
                       : 0;
        });
}

// Both list modes read the list alike (ListedPageSpans); removing writes the pages it leaves.
void TSplitRun::ExtractOne(const TBytes& rangeText, const TText& rangeForMessage, bool removing)
{
    const std::vector<TPageSpan> listed = ListedPageSpans(rangeText, m_pageCount);
    if (listed.empty()) {
        m_reporter.ShowMessage(
            u"The pages " + Quoted(rangeForMessage) + u" name no page of the file (it has " +
                Utf8ToText(std::to_string(m_pageCount)) +
                (m_pageCount == 1 ? u" page" : u" pages") + u"); nothing was written.",
            TMessageKind::Warning);
        Fail(TSplitOutcome::NothingToWrite);
        return;
    }
    const std::vector<TPageSpan> written = removing ? ComplementSpans(listed, m_pageCount) : listed;
    if (written.empty()) {
        m_reporter.ShowMessage(u"Removing the pages " + Quoted(rangeForMessage) +
                                   u" would leave no page; nothing was written.",
                               TMessageKind::Warning);
        Fail(TSplitOutcome::NothingToWrite);
        return;
    }
    const TText name =
        MakeOutputName(-1, m_request.Stem, m_request.CounterText, m_request.Separator) + u".pdf";
    if (RefuseUnsafeName(name))
        return;
    const TText path = m_folder + name;
    if (RefuseSourceAsOutput({path}) || !ConfirmExisting({path}))
        return;
    // On failure the library keeps the source selected; saving it under the output name would
    // pass the whole source off as the extract.
    if (m_library.ExtractPageRanges(SpansToListText(written)) != 1) {
        m_reporter.ShowMessage(u"The pages " + Quoted(rangeForMessage) +
                                   u" could not be copied; nothing was written.",
                               TMessageKind::Error);
        Fail(TSplitOutcome::OutputNotWritten);
        return;
    }
    WriteOutput(path);
}

bool TSplitRun::RefuseUnsafeName(const TText& name)
{
    const TText problem = UnsafeOutputNameText(name);
    if (problem.empty())
        return false;
    m_reporter.ShowMessage(u"The naming pattern gives the output name " + Quoted(name) +
                               u", which " + problem +
                               u"; nothing was written. Use a pattern without \"/\" or \"..\".",
                           TMessageKind::Error);
    Fail(TSplitOutcome::OutputNotWritten);
    return true;
}

// Looks for the names the run will write before writing any; an existing file (or folder) is
// replaced only when the reporter says so.
bool TSplitRun::ConfirmExisting(const std::vector<TText>& paths)
{
    std::vector<TText> existing;
    for (const TText& path : paths) {
        std::error_code ec;
        if (std::filesystem::exists(std::filesystem::symlink_status(ToPath(path), ec)) && !ec)
            existing.push_back(path);
    }
    if (existing.empty() || m_reporter.ConfirmReplace(existing))
        return true;
    Fail(TSplitOutcome::ReplaceDeclined);
    return false;
}

bool TSplitRun::RefuseSourceAsOutput(const std::vector<TText>& paths)
{
    const std::filesystem::path source = ToPath(m_request.SourceFile);
    for (const TText& path : paths) {
        if (IsSameFile(ToPath(path), source)) {
            m_reporter.ShowMessage(u"The output file " + Quoted(path) +
                                       u" would overwrite the source file; nothing was "
                                       u"written. Choose another output folder or naming "
                                       u"pattern.",
                                   TMessageKind::Error);
            Fail(TSplitOutcome::OutputNotWritten);
            return true;
        }
    }
    return false;
}

// The outputs are independent: they are made on all cores (SplitOutputPool) and written here
// in order, each once its predecessors are, so that the files, the progress and the point where
// a failure stops the run are those of a one-by-one run.
void TSplitRun::WriteInOrder(const std::vector<TText>& paths, const TSplitExtract& extract,
                             const std::function<TText(size_t)>& pagesText,
                             const TSplitPageCount& pageCount)
{
    const size_t count = paths.size();
    MakeOutputsInOrder(
        m_library, count, SplitThreadCount(count), extract,
        [&](size_t index, TSplitProduct& product) {
            if (!product.Copied) {
                m_reporter.ShowMessage(pagesText(index) + u" could not be copied; " +
                                           Quoted(paths[index]) + u" was not written.",
                                       TMessageKind::Error);
                Fail(TSplitOutcome::OutputNotWritten);
                return false;
            }
            if (!WriteBytes(paths[index], product.Bytes))
                return false;
            m_reporter.Progress(static_cast<int>(int64_t(index + 1) * 100 / int64_t(count)));
            return true;
        },
        pageCount);
}

bool TSplitRun::WriteOutput(const TText& path)
{
    TPDFDocument* output = m_library.SelectedDocument();
    m_library.CompressPageContents();
    errno = 0;
    const bool saved = m_library.SaveToFile(FileNameBytes(path));
    const int saveErrno = errno;
    m_library.RemoveDocument(output);
    m_library.SelectDocument(m_source);
    return ReportWritten(path, saved, saveErrno);
}

bool TSplitRun::WriteBytes(const TText& path, const TBytes& bytes)
{
    errno = 0;
    const bool saved = !bytes.empty() && TLumora::WriteBytesToFile(FileNameBytes(path), bytes);
    return ReportWritten(path, saved, errno);
}

bool TSplitRun::ReportWritten(const TText& path, bool saved, int saveErrno)
{
    if (!saved) {
        const std::string reason = WriteFailureReason(FileNameBytes(path), saveErrno);
        m_reporter.ShowMessage(u"The file " + Quoted(path) + u" could not be written" +
                                   (reason.empty() ? u"" : u": " + Utf8ToText(reason)) + u".",
                               TMessageKind::Error);
        Fail(TSplitOutcome::OutputNotWritten);
        return false;
    }
    m_lastWritten = path;
    m_reporter.FileWritten(path);
    return true;
}

} // namespace

bool CheckPassword(TLumora& library, std::string_view fileUtf8, std::string_view password)
{
    TLumoraStringList* info = library.GetFileInfo(fileUtf8, password);
    if (!info)
        return false;
    library.ReleaseFileInfo(info);
    return true;
}

TEncryptionSupport QueryEncryptionSupport(const TLumora& library)
{
    switch (library.LastEncryptionKind()) {
    case kEncryptionSupported:
        return TEncryptionSupport::Supported;
    case kEncryptionUnsupported:
        return TEncryptionSupport::Unsupported;
    default:
        return TEncryptionSupport::Unknown;
    }
}

TPasswordResult AskPassword(TLumora& library, std::string_view fileUtf8, TBytes& password,
                            IPasswordPrompt& prompt)
{
    password.clear();
    if (CheckPassword(library, fileUtf8, password))
        return TPasswordResult::Accepted;
    // Missing, unreadable or damaged files fail the probe for every password; loading them
    // tells the user the real cause instead of asking for a password forever.
    if (library.LastError() != kErrPassword)
        return TPasswordResult::Accepted;

    const TText fileName = Utf8ToText(fileUtf8);
    const TEncryptionSupport support = QueryEncryptionSupport(library);
    if (support == TEncryptionSupport::Unsupported) {
        // The library says what the file asks for ("security handler /Adobe.PubSec, ...").
        const TBytes what = library.LastEncryptionText();
        prompt.ShowMessage(u"The file " + Quoted(fileName) +
                               u" is protected by an encryption that Folivex cannot open" +
                               (what.empty() ? TText() : u" (" + Utf8ToText(what) + u")") + u".",
                           TMessageKind::Error);
        return TPasswordResult::Refused;
    }
    bool hinted = false;
    for (;;) {
        if (!prompt.AskPassword(fileName, password))
            return TPasswordResult::Cancelled;
        if (CheckPassword(library, fileUtf8, password))
            return TPasswordResult::Accepted;
        if (library.LastError() != kErrPassword) {
            prompt.ShowMessage(u"The file " + Quoted(fileName) + u" can no longer be read.",
                               TMessageKind::Error);
            return TPasswordResult::Refused;
        }
        TText text = Message(kPasswordIncorrectText);
        // Without the library's word on it, an encryption no password opens looks like a wrong
        // password; the user hears that possibility once and can cancel.
        if (support == TEncryptionSupport::Unknown && !hinted) {
            text += u"\n\nIf the password is right, the file may use an encryption that Folivex "
                    u"does not support.";
            hinted = true;
        }
        prompt.ShowMessage(text, TMessageKind::Warning);
    }
}

bool SplitPdfFile(const TSplitRequest& request, ISplitReporter& reporter)
{
    return RunSplitJob(request, reporter) != TSplitOutcome::Cancelled;
}

TSplitOutcome RunSplitJob(const TSplitRequest& request, ISplitReporter& reporter)
{
    TSplitRun run(request, reporter);
    return run.Run();
}

} // namespace lumora
