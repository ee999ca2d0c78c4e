#pragma once

// Reading the file structure: the startxref pointer, the chain of cross-reference sections
// (classic tables, cross-reference streams, hybrid files; ISO 32000-1 7.5.4, 7.5.6, 7.5.8) and
// the decoded content of object streams (7.5.7).

#include "LumoraStructure.h"
#include "LumoraTypes.h"

#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace lumora {

/// Walks the cross-reference sections of a whole PDF file held in memory and reports what it
/// finds through three events. The reader never owns the bytes; every window it reads is
/// clipped to them, so hostile offsets, counts and widths only shorten what is reported.
class TPDFXRefReader
{
  public:
    /// One entry: `type` is 'n' (in use: field2 = offset, field3 = generation), 'f' (free:
    /// next free number, generation), 'c' (compressed: object stream number, index) or ' ' (any
    /// other type, both fields 0).
    using TEntryEvent =
        std::function<void(int32_t number, int64_t field2, char type, int64_t field3)>;
    /// A trailer or cross-reference stream dictionary, serialized.
    using TTrailerEvent = std::function<void(const TBytes& dictionaryText)>;
    /// A section at `offset` is about to be read; called again with -offset when it failed.
    using TSectionEvent = std::function<void(int64_t offset)>;

    /// `data` must outlive the reader.
    explicit TPDFXRefReader(std::string_view data) : m_data(data) {}

    /// The offset the last "startxref" names, or 0 when there is none.
    int64_t FindStartXRef() const;
    /// Reads the section at (or a few bytes around) `offset` and everything it chains to; true
    /// when the chain ended normally. A section already read counts as read successfully, so a
    /// /Prev loop ends the chain instead of running forever.
    bool ReadSection(int64_t offset);
    /// Reads a classic table whose keyword "xref" ends just before `position`.
    bool ReadXRefTable(int64_t position);
    /// Reads a cross-reference stream whose "obj" keyword ends just before `position`.
    bool ReadXRefStream(int64_t position);

    /// True once a trailer's /XRefStm has been followed.
    bool Hybrid() const { return m_hybrid; }

    TEntryEvent OnXRefEntry;
    TTrailerEvent OnTrailer;
    TSectionEvent OnSectionStart;

  private:
    /// The bytes [offset, offset + length) clipped to the data; empty when offset is outside.
    std::string_view Window(int64_t offset, int64_t length) const;
    void FireEntry(int64_t number, int64_t field2, char type, int64_t field3);
    bool ReadTableEntries(int64_t& position);
    bool ReadTableTrailer(int64_t position);

    std::string_view m_data;
    std::unordered_set<int64_t> m_visited;
    int m_depth = 0;
    bool m_hybrid = false;
};

/// The decoded content of one object stream, cached on its TPDFStream as the attachment. The
/// document that made it owns it; `Index` belongs to that document's structure.
class TPDFObjectStream : public TPDFAttachment
{
  public:
    TBytes Content;
    /// The 2N numbers before /First (object number, offset pairs), or null.
    TPDFArray* Index = nullptr;
    /// The same numbers as plain integers, when the text before /First holds nothing but
    /// integers of at most 9 digits and white space (as it does in well-made files); Index then
    /// stays null.
    std::vector<int32_t> Numbers;
    bool PlainNumbers = false;
    int32_t First = 0;
    int32_t N = 0;
};

} // namespace lumora
