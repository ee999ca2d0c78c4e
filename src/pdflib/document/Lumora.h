#pragma once

// TLumora: the single object through which the application uses the PDF library. It holds the
// open documents, one of them selected; page, extraction and save operations work on the
// selected document. Operations report failure through their result and LastError and never
// throw for ordinary failures.

#include "LumoraTypes.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace lumora {

class TPDFDocument;
class TLumoraStringList;

/// LastError codes.
enum : int32_t
{
    kErrNone = 0,
    kErrFileRead = 401,
    kErrPassword = 404,
    kErrUnreadable = 409,
    kErrNoPageCopied = 412,
    kErrEmptyOutput = 999,
};

/// Image formats of RenderPageToFile.
enum : int32_t
{
    kFormatJPEG = 1,
};

class TLumora
{
public:
    /// Empty lists, no open password, a blank document added and selected.
    TLumora();
    ~TLumora();
    TLumora(const TLumora&) = delete;
    TLumora& operator=(const TLumora&) = delete;

    /// A blank document with Producer/Creator/CreationDate/ModDate, added and selected.
    TPDFDocument* NewDocument();
    /// File names are UTF-8 (UTF-16BE behind FE FF). 1 loaded and selected, 2 needs a
    /// password, 0 failure (the selection does not change).
    int LoadFromFile(std::string_view fileName);
    /// The bytes are a whole PDF file. 1 loaded and selected, 0 failure.
    int LoadFromString(const TBytes& bytes);
    /// Sets ModDate and writes the selected document; false when the file cannot be written.
    bool SaveToFile(std::string_view fileName);
    /// Sets ModDate and writes the selected document into memory; empty sets kErrEmptyOutput.
    TBytes SaveToString();

    int SelectDocument(TPDFDocument* document);
    TPDFDocument* SelectedDocument() const;
    int RemoveDocument(TPDFDocument* document);

    int32_t GetPageCount() const;
    double GetPageWidth() const;
    double GetPageHeight() const;
    bool SelectPage(int32_t index);
    int32_t SelectedPage() const;

    /// Copies `count` pages from 1-based `start` into a new document, added and selected.
    int ExtractPages(int32_t start, int32_t count);
    /// Copies the pages named by a range text ("1,3,5-9") into a new document.
    int ExtractPageRanges(std::string_view rangeText);
    int CompressPageContents();
    /// 1 rendered, 0 rendering failed, 2 the file could not be created.
    int RenderPageToFile(int32_t dpi, int32_t page, std::string_view fileName, int32_t format);

    int SetOpenPassword(std::string_view password);
    /// The quick probe: 32 information items, or null (LastError says why). Release the list
    /// with ReleaseFileInfo.
    TLumoraStringList* GetFileInfo(std::string_view fileName, std::string_view password);
    int ReleaseFileInfo(TLumoraStringList* list);

    int32_t LastError() const { return m_lastError; }

private:
    std::vector<std::unique_ptr<TPDFDocument>> m_documents;
    TPDFDocument* m_selected = nullptr;
    std::vector<std::unique_ptr<TLumoraStringList>> m_infoLists;
    int32_t m_lastError = 0;
    bool m_hasOpenPassword = false;
    TBytes m_openPassword;
    int32_t m_jpegQuality = 75;
    double m_resolutionFactor = 1.0;
};

/// One-time initialisation at program start, before any TLumora is made.
void InitializeLumoraLibrary();

} // namespace lumora
