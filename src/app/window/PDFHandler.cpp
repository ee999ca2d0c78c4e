#include "PDFHandler.h"

#include "Log.h"
#include "Lumora.h"
#include "LumoraError.h"
#include "LumoraExtra.h"
#include "LumoraRenderPage.h"
#include "LumoraUtils.h"
#include "WindowRules.h"

#include <charconv>
#include <exception>
#include <string>
#include <vector>

namespace lumora {

namespace {

// The page number of a page-list item; anything but a whole decimal number is an error, as it
// would be for the split job.
int32_t PageNumberOf(const TBytes& item)
{
    int32_t page = 0;
    const char* end = item.data() + item.size();
    const auto [last, ec] = std::from_chars(item.data(), end, page);
    if (item.empty() || ec != std::errc() || last != end)
        throw ELumoraError("'" + item + "' is not a valid integer value");
    return page;
}

} // namespace

TPDFHandler::TPDFHandler(IThumbnailReceiver& receiver, std::function<bool()> stopRequested,
                         TLog* log)
    : m_receiver(receiver), m_stopRequested(std::move(stopRequested)), m_log(log),
      m_library(std::make_unique<TLumora>())
{
    // Thumbnails are pages rendered by the library's renderer.
    RegisterLumoraRenderer();
    m_pool.SetJobs(DefaultThumbnailJobs());
}

TPDFHandler::~TPDFHandler() = default;

TOpenResult TPDFHandler::Open(const TText& fileName, IPasswordPrompt& prompt)
{
    m_fileName = fileName;
    // The name's own bytes, whether or not they are UTF-8.
    const TBytes utf8 = FileNameBytes(fileName);
    if (m_document) {
        m_library->RemoveDocument(m_document);
        m_document = nullptr;
    }
    m_pageCount = 0;
    m_repaired = false;
    m_loadWarnings = 0;

    TBytes password;
    if (AskPassword(*m_library, utf8, password, prompt) != TPasswordResult::Accepted)
        return TOpenResult::Cancelled;
    m_library->SetOpenPassword(password);
    // The other render threads load their own copies with the same password.
    m_pool.SetSource(utf8, password);
    // A failed load leaves the library's blank document selected; showing its one blank page as
    // the file's would pass a failure off as a one-page document.
    if (m_library->LoadFromFile(utf8) != 1)
        return TOpenResult::Failed;
    m_document = m_library->SelectedDocument();
    m_pageCount = m_library->GetPageCount();
    m_repaired = m_library->LastLoadRepaired();
    m_loadWarnings = m_library->LastLoadWarnings();
    if (m_repaired && m_log)
        m_log->WriteLine("[TPDFHandler]: " + TextToUtf8(RepairedFileText(fileName)));
    if (m_log) {
        for (const TText& text : LoadWarningTexts(fileName, m_loadWarnings))
            m_log->WriteLine("[TPDFHandler]: " + TextToUtf8(text));
    }
    return TOpenResult::Loaded;
}

bool TPDFHandler::StopRequested() const
{
    return m_stopRequested && m_stopRequested();
}

int TPDFHandler::RenderThumbnails(const TText& folder, const TBytes& listText, int32_t dpi)
{
    std::vector<TBytes> list;
    if (!listText.empty()) {
        list = ParsePageList(listText);
    } else {
        list.reserve(size_t(std::max<int32_t>(m_pageCount, 0)));
        for (int32_t page = 1; page <= m_pageCount; ++page)
            list.push_back(std::to_string(page));
    }
    const auto count = static_cast<int32_t>(list.size());
    if (StopRequested() || !m_library)
        return 0;
    // The handler's library (with the document loaded on the window's thread) renders at once;
    // the other threads join once their copies have loaded.
    m_pool.LendLoadedLibrary(m_library.get());
    const auto render = [&](TLumora& library, int32_t position, TThumbnailResult& result) {
        if (!StopRequested())
            RenderOne(library, folder, list[size_t(position)], dpi, result);
    };
    const auto deliver = [&](const TThumbnailResult& result) {
        if (!result.Error.empty())
            LogError("[TPDFHandler]: Error:" + result.Error);
        // A page that finishes after the stop sends nothing: the window is dropping the grid.
        if (StopRequested()) {
            m_pool.RequestStop();
            return;
        }
        m_receiver.MsgThumbReady(result.Position, count);
    };
    if (m_pool.Run(count, render, deliver) && !StopRequested())
        m_receiver.MsgThumbsDone();
    return 0;
}

void TPDFHandler::RenderOne(TLumora& library, const TText& folder, const TBytes& item, int32_t dpi,
                            TThumbnailResult& result) const
{
    const std::filesystem::path path =
        TextToPath(folder) / ThumbnailFileName(TextToPath(m_fileName), result.Position);
    result.Result = library.RenderPageToFile(dpi, PageNumberOf(item), path.string(), kFormatJPEG);
}

void TPDFHandler::LogError(const std::string& text) const
{
    if (!m_log)
        return;
    try {
        m_log->WriteLine(text);
    } catch (const std::exception&) {
        // A log that cannot be written must not end the worker.
    }
}

} // namespace lumora
