#pragma once

// An ordered list of byte strings, each carrying one non-owned object pointer. The library uses
// it as a map (sorted, binary search) and as a plain array (unsorted, append order). Strings are
// compared with the user's locale collation, ignoring case unless the list is case-sensitive.

#include "LumoraTypes.h"

#include <string_view>
#include <vector>

namespace lumora {

/// What a sorted list does with an item equal to one it already holds.
enum class TLumoraDuplicates : uint8_t
{
    /// Keeps the existing item; `Add` returns its position.
    Ignore,
    /// Inserts the new item before the leftmost equal one.
    Accept,
    /// Inserts the new item next to the equal one found first.
    Error,
};

/// A list of byte strings with an attached, non-owned object pointer per item.
///
/// Read accessors never throw: an index outside the list gives an empty string, a null object or
/// -1. Writes with an index outside the list (`Insert`, `Delete`, `Exchange`) throw ELumoraError.
class TLumoraStringList
{
  public:
    TLumoraStringList() = default;
    virtual ~TLumoraStringList() = default;
    TLumoraStringList(const TLumoraStringList&) = default;
    TLumoraStringList& operator=(const TLumoraStringList&) = default;

    /// Adds `text` with a null object; see AddObject.
    int Add(std::string_view text) { return AddObject(text, nullptr); }
    /// Unsorted: appends and returns the new index. Sorted: inserts at the position a binary
    /// search finds; with TLumoraDuplicates::Ignore an equal item already present is kept, nothing
    /// is added and its index is returned.
    int AddObject(std::string_view text, void* object);
    /// Inserts at `index` (0 <= index <= Count()). On a sorted list the caller keeps the order.
    void Insert(int index, std::string_view text, void* object = nullptr);
    void Delete(int index);
    /// Removes every item and gives back the storage.
    void Clear();
    void Exchange(int i, int j);

    int Count() const { return static_cast<int>(m_items.size()); }
    /// Number of items the list holds before it next grows its storage.
    int Capacity() const { return m_capacity; }
    /// The item's text; empty outside the list.
    const TBytes& Strings(int index) const;
    /// The item's object; null outside the list.
    void* Objects(int index) const;
    /// Replaces the item's text; ignored outside the list. On a sorted list the caller keeps the
    /// order.
    void SetString(int index, std::string_view text);
    /// Replaces the item's object; ignored outside the list.
    void SetObject(int index, void* object);

    /// Index of an item equal to `text` (linear scan, or binary search when sorted), else -1.
    int IndexOf(std::string_view text) const;
    /// First index holding `object`, else -1.
    int IndexOfObject(const void* object) const;
    /// First item of the form "name=value" whose name part equals `name`, else -1.
    int IndexOfName(std::string_view name) const;
    /// The value part of the first "name=value" item, empty when there is none.
    TBytes ValueOf(std::string_view name) const;

    /// Sorts the items in place; equal items end in no defined order.
    void Sort();
    bool Sorted() const { return m_sorted; }
    /// Switching sorting on sorts the list first.
    void SetSorted(bool sorted);
    TLumoraDuplicates Duplicates() const { return m_duplicates; }
    void SetDuplicates(TLumoraDuplicates duplicates) { m_duplicates = duplicates; }
    bool CaseSensitive() const { return m_caseSensitive; }

    /// Replaces the items by the lines of `text`. Lines end at LF, CR, CR LF or a zero byte; a
    /// last line without terminator counts; an empty text gives one empty item.
    void SetText(std::string_view text);
    /// Every item followed by CR LF.
    TBytes GetText() const;

    /// The list's ordering: negative, zero or positive as `a` sorts before, with or after `b`.
    int Compare(std::string_view a, std::string_view b) const;

  protected:
    explicit TLumoraStringList(bool caseSensitive) : m_caseSensitive(caseSensitive) {}

  private:
    struct TItem
    {
        TBytes text;
        void* object = nullptr;
    };

    /// Binary search: true when an equal item exists; `index` is where `text` belongs.
    bool Find(std::string_view text, int& index) const;
    void Grow();
    void InsertItem(int index, std::string_view text, void* object);
    bool InRange(int index) const { return index >= 0 && index < Count(); }

    std::vector<TItem> m_items;
    int m_capacity = 0;
    bool m_sorted = false;
    TLumoraDuplicates m_duplicates = TLumoraDuplicates::Ignore;
    bool m_caseSensitive = false;
};

/// A TLumoraStringList that compares case-sensitively.
class TLumoraCaseSensitiveStringList : public TLumoraStringList
{
  public:
    TLumoraCaseSensitiveStringList() : TLumoraStringList(true) {}
};

} // namespace lumora
