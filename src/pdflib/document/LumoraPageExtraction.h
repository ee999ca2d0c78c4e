#pragma once

// Copying pages into another document. Each value is serialized, parsed into the target's
// structure and its references rewritten to target numbers; every referenced object is copied
// once, depth first, with hashed maps from source to target numbers so that the cost grows
// linearly with the objects copied.

#include "LumoraStructure.h"
#include "LumoraTypes.h"

#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace lumora {

class TPDFDocument;

/// The page numbers a range text names, sorted ascending and without duplicates. Only the
/// characters 0-9, "," and "-" count; items are split at ",", "a-b" walks from a to b (either
/// way) and a lone number names itself. An item with an empty or non-decimal part, or a second
/// "-", is skipped; numbers outside `first`..`last` are dropped.
std::vector<int32_t> ParseRangeList(std::string_view text, int32_t first, int32_t last);

/// The state of one copy from a source document into a target document: the page map, the
/// pages left out and the map of every object copied so far. It lives for one copy.
class TPDFCopyMaps
{
  public:
    TPDFCopyMaps(TPDFDocument& source, TPDFDocument& target);
    TPDFCopyMaps(const TPDFCopyMaps&) = delete;
    TPDFCopyMaps& operator=(const TPDFCopyMaps&) = delete;

    TPDFDocument& Source() const { return m_source; }
    TPDFDocument& Target() const { return m_target; }

    /// The source's pages (TPDFPageTree::PageNumbers) and the listed page indexes (ascending).
    /// A reference to a page that is not listed becomes a reference to the target's page tree
    /// root. Both must outlive the maps.
    void SetSourcePages(const std::vector<std::pair<int32_t, int32_t>>& pages,
                        const std::vector<int32_t>& listed);
    /// A listed source page and the target page that receives it. The first entry for a
    /// number wins.
    void MapPage(int32_t sourceNumber, int32_t targetNumber);
    /// True when `sourceNumber` is a source page that is not listed.
    bool IsExcludedPage(int32_t sourceNumber) const;
    /// The target number a source number was mapped or copied to, or 0.
    int32_t Mapped(int32_t sourceNumber) const;
    /// Objects copied so far (page map entries not counted).
    size_t CopiedCount() const { return m_copied; }

    /// Parses `text` into the target's structure with every reference rewritten, copying the
    /// objects they name that are not mapped yet. Never null.
    TPDFObject* CopyValue(std::string_view text);
    /// As CopyValue of the value's serialization, without the text: a direct copy of the tree
    /// (TPDFStructure::CloneObject), which serializes to the same bytes. Never null.
    TPDFObject* CopyValue(const TPDFObject* value);

    /// With `throughText`, every value is copied through its serialization and parsed back,
    /// the way copies were made before the direct copy (kept to check that both give the same
    /// output).
    void SetCopyThroughText(bool throughText) { m_throughText = throughText; }
    /// As CopyValue(value) for the value of entry `key` of a page or form dictionary. While
    /// SetParseUnloaded is on, the objects it reaches that the source has not loaded are parsed
    /// from the source text straight into the target (TPDFDocument::ParseUnloadedInto) instead
    /// of being loaded and copied, but for those reached through /Resources outside /XObject:
    /// fonts and the like are shared by many pages and loaded, so that later copies find them
    /// parsed (the caller keeps them). The copy is the same either way.
    TPDFObject* CopyEntryValue(std::string_view key, const TPDFObject* value);
    void SetParseUnloaded(bool parseUnloaded) { m_parseUnloaded = parseUnloaded; }

  private:
    /// `own`: reached outside the shared resources (CopyEntryValue), so it may be parsed
    /// straight into the target.
    TPDFObject* CopyObject(int32_t number, bool own);
    /// Rewrites the references of `top`, a value just made in the target, copying what they
    /// name; gives `top`. `own`: as for CopyObject, for what `top` reaches.
    TPDFObject* RewriteReferences(TPDFObject* top, bool own = false);

    TPDFDocument& m_source;
    TPDFDocument& m_target;
    std::unordered_map<int32_t, int32_t> m_map;
    // Looked up instead of copied into a set: a set of every unlisted page would cost each
    // extraction time in proportion to the source's page count.
    const std::vector<std::pair<int32_t, int32_t>>* m_sourcePages = nullptr;
    const std::vector<int32_t>* m_listed = nullptr;
    std::function<void(int32_t, int32_t)> m_decrypt;
    /// RewriteReferences' walk: the references met and, per level, where its own start and the
    /// next one to rewrite; kept between calls.
    struct TWalkFrame
    {
        size_t Start = 0;
        size_t Next = 0;
    };
    std::vector<TPDFIndRef*> m_walkRefs;
    /// Per reference of m_walkRefs: met outside the shared resources.
    std::vector<uint8_t> m_walkOwn;
    std::vector<TWalkFrame> m_walkFrames;
    int32_t m_rootNumber = 1;
    size_t m_copied = 0;
    bool m_throughText = false;
    bool m_parseUnloaded = false;
};

/// The serialized value `text` with its references rewritten to target numbers, copying what
/// they name into the target first.
TBytes CopyValueText(std::string_view text, TPDFCopyMaps& maps);
/// Sets every entry of `from` (a source dictionary) on `to` (a target dictionary), in order,
/// replacing entries with the same key.
void CopyEntries(const TPDFDictionary& from, TPDFDictionary& to, TPDFCopyMaps& maps);
/// The value of `key` (resolved) on `page` or its nearest ancestor through /Parent; null when
/// none has it (a null value counts as none, ISO 32000-1 7.3.9).
TPDFObject* InheritedValue(TPDFDictionary* page, std::string_view key);
/// Copies the source's interactive form dictionary (all fields) into the target's catalog.
void CopyAcroForm(TPDFCopyMaps& maps);
/// Called once the pages are copied, with the maps and the listed source pages (ascending), to
/// copy what refers to those pages (the outline, page labels).
using TPDFPagesCopiedHook = std::function<void(TPDFCopyMaps&, const std::vector<int32_t>&)>;
/// Copies the pages of `source` that `rangeText` names into `target`, a blank document just
/// made: placeholders replace its blank page and receive the source pages' entries (all but the
/// page tree keys /Parent, /Kids and /Count), inherited attributes made explicit. False, with
/// `target` unchanged, when the text names no page; false also when a listed page cannot be
/// found (the target is then incomplete and must not be used). `afterPages`, when set, runs
/// after the pages and the form are copied. `throughText`: TPDFCopyMaps::SetCopyThroughText.
/// `placeholdersInPlace`: `target` already went through AddPlaceholderPages for as many pages
/// as the text lists (false, with `target` unchanged, when its page count differs).
bool CopyPages(TPDFDocument& target, TPDFDocument& source, std::string_view rangeText,
               const TPDFPagesCopiedHook& afterPages = {}, bool throughText = false,
               bool placeholdersInPlace = false);
/// CopyPages' first step on its own: `count` placeholder pages replace the blank page of
/// `target`, a blank document just made. It touches no source, so it can run ahead of the copy.
void AddPlaceholderPages(TPDFDocument& target, int32_t count);

} // namespace lumora
