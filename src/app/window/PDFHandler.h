#pragma once

// The thumbnail worker's document: one library object with the opened file loaded in it, and
// the loop that renders every page to a small JPEG file.

#include "LumoraTypes.h"
#include "ThumbnailRenderPool.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace lumora {

class IPasswordPrompt;
class TLog;
class TLumora;
class TPDFDocument;

/// Receiver of the worker's two messages. Called on the worker's thread; an implementation
/// hands them to the window's thread and returns once the window has handled them.
class IThumbnailReceiver
{
  public:
    virtual ~IThumbnailReceiver() = default;
    /// The thumbnail of 0-based `position` of `count` has been written (or attempted).
    virtual void MsgThumbReady(int32_t position, int32_t count) = 0;
    /// Every page of the list has been handled; never sent after a stop.
    virtual void MsgThumbsDone() = 0;
};

/// Outcome of opening a file in the handler.
enum class TOpenResult
{
    Loaded,
    /// The user cancelled the password prompt (or no password can open the file).
    Cancelled,
    /// The file could not be loaded.
    Failed,
};

/// Holds the worker's library and document. Opened on the window's thread, then used only by
/// the worker until it has ended.
class TPDFHandler
{
  public:
    /// `stopRequested` is asked before and after each page; `log` (may be null) takes the
    /// error lines of pages that fail.
    TPDFHandler(IThumbnailReceiver& receiver, std::function<bool()> stopRequested, TLog* log);
    ~TPDFHandler();
    TPDFHandler(const TPDFHandler&) = delete;
    TPDFHandler& operator=(const TPDFHandler&) = delete;

    /// Drops the previous document, asks for the password and loads `fileName`. On Cancelled and
    /// Failed the handler holds no document and its page count is 0.
    TOpenResult Open(const TText& fileName, IPasswordPrompt& prompt);

    /// Renders the pages of `listText` (a page list; empty means every page) at `dpi` into
    /// `folder`, sending MsgThumbReady after each and MsgThumbsDone after the last. Returns 0.
    /// The pages are rendered on several threads, each with its own copy of the document (the
    /// handler's own library serves the first); the messages come in the order the pages were
    /// started, which is the list's order but for the prioritised positions.
    int RenderThumbnails(const TText& folder, const TBytes& listText, int32_t dpi);

    bool StopRequested() const;
    /// Ends RenderThumbnails early: no page is started any more and no message is sent. Any
    /// thread, any time.
    void RequestStop() { m_pool.RequestStop(); }
    /// Number of render threads RenderThumbnails uses (1 to kMaxThumbnailJobs; default one per
    /// core). Call before RenderThumbnails.
    void SetJobs(int32_t jobs) { m_pool.SetJobs(jobs); }
    /// Positions `first` to `last` of the page list are rendered before the other pages still
    /// waiting (the window's visible tiles). Any thread, any time.
    void Prioritise(int32_t first, int32_t last) { m_pool.Prioritise(first, last); }
    int32_t PageCount() const { return m_pageCount; }
    const TText& FileName() const { return m_fileName; }
    /// True when the open file was damaged and its object table had to be rebuilt.
    bool Repaired() const { return m_repaired; }
    /// TLumora::LastLoadWarnings of the open file's load.
    uint32_t LoadWarnings() const { return m_loadWarnings; }

  private:
    void RenderOne(TLumora& library, const TText& folder, const TBytes& item, int32_t dpi,
                   TThumbnailResult& result) const;
    void LogError(const std::string& text) const;

    IThumbnailReceiver& m_receiver;
    std::function<bool()> m_stopRequested;
    TLog* m_log;
    std::unique_ptr<TLumora> m_library;
    TPDFDocument* m_document = nullptr;
    int32_t m_pageCount = 0;
    bool m_repaired = false;
    uint32_t m_loadWarnings = 0;
    TText m_fileName;
    TThumbnailRenderPool m_pool;
};

} // namespace lumora
