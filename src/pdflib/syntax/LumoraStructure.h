#pragma once

// The PDF object model. Every value the library reads, edits or writes is a tree of TPDFObject
// instances, all made by, registered with and owned by one TPDFStructure (the arena), whose memory
// comes from the structure's own pool rather than one heap allocation each. Containers
// hold non-owning pointers; one object may sit in several containers. Objects live until their
// structure is reset or destroyed, or until ReleaseObject frees one that no live container of
// the structure holds any more (each object counts the container slots that hold it, so that
// test costs nothing; the count never decides anything else).

#include "LumoraTypes.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace lumora {

class TPDFStructure;
class TPDFDictionary;
class TPDFIndRef;

/// Runtime kind of an object, for cheap type tests without dynamic_cast.
enum class TPDFObjectKind : uint8_t
{
    Null,
    Boolean,
    Numeric,
    String,
    Name,
    Array,
    Dictionary,
    Stream,
    IndRef,
};

/// Something a component hangs on a stream (for example the parsed index of an object stream).
/// The stream does not own it; whoever attaches it frees it.
class TPDFAttachment
{
  public:
    virtual ~TPDFAttachment() = default;
};

/// Abstract base of every PDF value.
class TPDFObject
{
  public:
    virtual ~TPDFObject() = default;
    TPDFObject(const TPDFObject&) = delete;
    TPDFObject& operator=(const TPDFObject&) = delete;

    /// Appends the object as PDF syntax to `out`.
    virtual void Serialize(TBytes& out) const = 0;
    /// Convenience: the object's PDF syntax.
    TBytes SerializeText() const;

    /// Gives the object back to its structure; containers release their members first.
    virtual void Release();
    /// Adds `delta` to the number of every reference held below this object.
    virtual void ShiftReferences(int32_t delta);
    /// True when this object holds `object` directly (not transitively).
    virtual bool Refers(const TPDFObject* object) const;

    /// Makes the object the top-level value of an indirect object.
    void MarkIndirect(int32_t number, int32_t generation);

    TPDFObjectKind Kind() const { return m_kind; }
    TPDFStructure* Owner() const { return m_owner; }
    bool IsIndirect() const { return m_isIndirect; }
    int32_t ObjectNumber() const { return m_objectNumber; }
    int32_t Generation() const { return m_generation; }

    bool IsNull() const { return m_kind == TPDFObjectKind::Null; }
    bool IsBoolean() const { return m_kind == TPDFObjectKind::Boolean; }
    bool IsNumeric() const { return m_kind == TPDFObjectKind::Numeric; }
    bool IsString() const { return m_kind == TPDFObjectKind::String; }
    bool IsName() const { return m_kind == TPDFObjectKind::Name; }
    bool IsArray() const { return m_kind == TPDFObjectKind::Array; }
    bool IsDictionary() const { return m_kind == TPDFObjectKind::Dictionary; }
    bool IsStream() const { return m_kind == TPDFObjectKind::Stream; }
    bool IsIndRef() const { return m_kind == TPDFObjectKind::IndRef; }

  protected:
    TPDFObject(TPDFStructure* owner, TPDFObjectKind kind) : m_owner(owner), m_kind(kind) {}

    /// Containers call these whenever a slot of theirs starts or stops holding `object` (null
    /// is ignored).
    static void AddHolder(TPDFObject* object);
    static void DropHolder(TPDFObject* object);

  private:
    friend class TPDFStructure;
    static constexpr uint32_t kNoSlot = UINT32_MAX;

    TPDFStructure* m_owner;
    TPDFObjectKind m_kind;
    bool m_isIndirect = false;
    /// Bytes taken from the owner's object pool; 0 for an object made by plain `new`.
    uint16_t m_poolSize = 0;
    int32_t m_objectNumber = 0;
    int32_t m_generation = 0;
    /// Position in the owner's arena, kNoSlot while unregistered.
    uint32_t m_slot = kNoSlot;
    /// Container slots holding this object; sticks at UINT32_MAX instead of wrapping.
    uint32_t m_holders = 0;
};

/// Checked downcast: `AsKind<TPDFDictionary>(obj)` gives null unless `obj` is a dictionary.
template <class T> T* AsKind(TPDFObject* object)
{
    return object && object->Kind() == T::kKind ? static_cast<T*>(object) : nullptr;
}
template <class T> const T* AsKind(const TPDFObject* object)
{
    return object && object->Kind() == T::kKind ? static_cast<const T*>(object) : nullptr;
}

class TPDFNull : public TPDFObject
{
  public:
    static constexpr TPDFObjectKind kKind = TPDFObjectKind::Null;
    explicit TPDFNull(TPDFStructure* owner) : TPDFObject(owner, kKind) {}
    void Serialize(TBytes& out) const override;
};

class TPDFBoolean : public TPDFObject
{
  public:
    static constexpr TPDFObjectKind kKind = TPDFObjectKind::Boolean;
    explicit TPDFBoolean(TPDFStructure* owner, bool value = false)
        : TPDFObject(owner, kKind), Value(value)
    {
    }
    void Serialize(TBytes& out) const override;

    bool Value;
};

class TPDFNumeric : public TPDFObject
{
  public:
    static constexpr TPDFObjectKind kKind = TPDFObjectKind::Numeric;
    explicit TPDFNumeric(TPDFStructure* owner, double value = 0)
        : TPDFObject(owner, kKind), Value(value)
    {
    }
    void Serialize(TBytes& out) const override;
    /// Value rounded to the nearest integer, ties to even (2.5 gives 2, -2.5 gives -2);
    /// saturates at the 32-bit limits, NaN gives 0.
    int32_t AsInteger() const;

    double Value;
    /// Decimals of the number as it was read (0 for numbers made by code). It is written with
    /// at least that many, so that copying a file's value never rounds it: a Type 3 font matrix
    /// of 0.01204 rounded to 0.012 draws every glyph at the wrong size.
    uint8_t ReadDecimals = 0;
};

class TPDFString : public TPDFObject
{
  public:
    static constexpr TPDFObjectKind kKind = TPDFObjectKind::String;
    TPDFString(TPDFStructure* owner, TBytes value = {}, bool hex = false)
        : TPDFObject(owner, kKind), Value(std::move(value)), Hex(hex)
    {
    }
    void Serialize(TBytes& out) const override;

    TBytes Value;
    /// false: written in literal form (...); true: in hexadecimal form <...>.
    bool Hex;
};

class TPDFName : public TPDFObject
{
  public:
    static constexpr TPDFObjectKind kKind = TPDFObjectKind::Name;
    TPDFName(TPDFStructure* owner, TBytes value = {})
        : TPDFObject(owner, kKind), Value(std::move(value))
    {
    }
    void Serialize(TBytes& out) const override;

    /// The name without its slash, #xx escapes already decoded.
    TBytes Value;
    /// Shared names are made by code through SharedName and never freed before the structure.
    bool Shared = false;
};

class TPDFArray : public TPDFObject
{
  public:
    static constexpr TPDFObjectKind kKind = TPDFObjectKind::Array;
    explicit TPDFArray(TPDFStructure* owner) : TPDFObject(owner, kKind) {}

    void Serialize(TBytes& out) const override;
    void Release() override;
    void ShiftReferences(int32_t delta) override;
    bool Refers(const TPDFObject* object) const override;

    void Add(TPDFObject* object);
    /// Inserts at 0 <= index <= Count(); other indexes do nothing.
    void Insert(int index, TPDFObject* object);
    /// Offers the old item to ReleaseObject, then stores `object`.
    void Replace(int index, TPDFObject* object);
    /// Offers the item to ReleaseObject and shifts the later items down.
    void DeleteAt(int index);
    /// Deletes the first item that is `object` itself or, with `byText`, serializes the same.
    void RemoveItem(const TPDFObject* object, bool byText);
    int Count() const { return static_cast<int>(m_items.size()); }
    /// Null outside the range.
    TPDFObject* Item(int index) const;
    void ReserveSlots(int n);
    /// True when every item is a TPDFNumeric (true for an empty array).
    bool AllNumeric() const;

  private:
    friend class TPDFStructure;
    std::vector<TPDFObject*> m_items;
};

/// One dictionary entry: the key name and its value (both owned by the structure).
struct TPDFDictEntry
{
    TPDFName* Key = nullptr;
    TPDFObject* Value = nullptr;
};

class TPDFDictionary : public TPDFObject
{
  public:
    static constexpr TPDFObjectKind kKind = TPDFObjectKind::Dictionary;
    explicit TPDFDictionary(TPDFStructure* owner) : TPDFObject(owner, kKind) {}

    void Serialize(TBytes& out) const override;
    void Release() override;
    void ShiftReferences(int32_t delta) override;
    bool Refers(const TPDFObject* object) const override;

    /// Replaces key and value of the entry with the same key text (keeping its position), or
    /// appends the pair. Nothing is released.
    void SetEntry(TPDFName* key, TPDFObject* value);
    /// SetEntry with the shared name of `key`; ignored when `value` is this dictionary.
    void SetValue(std::string_view key, TPDFObject* value);
    /// First entry whose key equals `key` byte for byte, or -1.
    int IndexOf(std::string_view key) const;
    /// The value, or null; with `resolve`, a reference value is resolved one step.
    TPDFObject* GetValue(std::string_view key, bool resolve = false) const;
    /// A numeric value (one reference step resolved) as AsInteger, else `defaultValue`.
    int32_t GetInteger(std::string_view key, int32_t defaultValue) const;
    /// The /Type name's text (unresolved lookup), or empty.
    TBytes GetTypeName() const;
    int EntryCount() const { return static_cast<int>(m_entries.size()); }
    /// Both null outside the range.
    TPDFDictEntry EntryAt(int index) const;
    /// Drops the entry; nothing is released.
    void Remove(std::string_view key);
    /// Drops the entry and releases its value and (unless shared) its key.
    void Delete(std::string_view key);
    /// Offers every key and value to ReleaseObject and empties the dictionary.
    void Clear();
    /// Same structure: shallow copy of the entries. Other structure: deep copy via text.
    void Assign(const TPDFDictionary* source);

    // Typed lookups used all over the library; each resolves one reference step.
    TPDFDictionary* GetDictionary(std::string_view key) const;
    TPDFArray* GetArray(std::string_view key) const;
    TPDFName* GetName(std::string_view key) const;
    /// The value as a double when it is numeric, else `defaultValue`.
    double GetNumber(std::string_view key, double defaultValue) const;

  private:
    friend class TPDFObjectParser;
    friend class TPDFStructure;
    /// Stores the pair at `index` (replacing key and value) or, for -1, appends it.
    void PutEntry(int index, TPDFName* key, TPDFObject* value);
    /// Drops the entry at `index` without releasing anything.
    void EraseEntry(int index);

    std::vector<TPDFDictEntry> m_entries;
};

class TPDFStream : public TPDFObject
{
  public:
    static constexpr TPDFObjectKind kKind = TPDFObjectKind::Stream;
    /// Makes a fresh empty dictionary in the same structure.
    explicit TPDFStream(TPDFStructure* owner);
    /// A stream over an existing dictionary (of the same structure); a null dictionary gets a
    /// fresh empty one.
    TPDFStream(TPDFStructure* owner, TPDFDictionary* dictionary, TBytes rawData);

    void Serialize(TBytes& out) const override;
    /// What Serialize writes before the data: the dictionary and the "stream" line. Serialize
    /// is this, RawData and "\nendstream".
    void SerializeHead(TBytes& out) const;
    void Release() override;
    void ShiftReferences(int32_t delta) override;
    /// True for the stream's own dictionary and for whatever that dictionary holds, so the
    /// dictionary cannot be freed under a live stream.
    bool Refers(const TPDFObject* object) const override;

    /// Never null.
    TPDFDictionary* Dictionary() const { return m_dictionary; }
    /// Attaches `dictionary` and offers the old one to ReleaseObject (null is ignored).
    void SetDictionary(TPDFDictionary* dictionary);
    /// The bytes as stored in the file (still encoded, possibly still encrypted).
    const TBytes& RawData() const { return *m_rawData; }
    /// Stores the bytes and sets /Length to their count.
    void SetRawData(TBytes bytes);
    /// Stores `bytes`, Flate-encoded when `compress` (then /Filter is /FlateDecode), else plain
    /// (then /Filter is removed). Other entries are left alone.
    void SetData(const TBytes& bytes, bool compress);
    /// The bytes after the stream's general filter chain (Flate, LZW, ASCII85, predictors).
    TBytes GetDecodedData() const;
    /// DecodeTextString of the decoded bytes.
    TText GetDecodedText() const;
    /// DecodeTextString of the raw bytes.
    TText GetRawText() const;

    /// Not owned: whoever attaches frees it.
    TPDFAttachment* Attachment = nullptr;

  private:
    friend class TPDFStructure;
    /// A copy of a stream (TPDFStructure::CloneObject) over the same stored bytes.
    TPDFStream(TPDFStructure* owner, TPDFDictionary* dictionary,
               std::shared_ptr<const TBytes> rawData);

    TPDFDictionary* m_dictionary;
    /// Never null. The bytes never change once stored: new bytes replace the pointer, so a
    /// stream and its copies share them (fonts copied into many documents, on any thread) until
    /// one of them is given others.
    std::shared_ptr<const TBytes> m_rawData;
};

class TPDFIndRef : public TPDFObject
{
  public:
    static constexpr TPDFObjectKind kKind = TPDFObjectKind::IndRef;
    TPDFIndRef(TPDFStructure* owner, int32_t number, int32_t generation)
        : TPDFObject(owner, kKind), RefGeneration(generation), RefNumber(number)
    {
    }
    void Serialize(TBytes& out) const override;
    /// Adds `delta` to RefNumber, saturating at the 32-bit limits.
    void ShiftReferences(int32_t delta) override;
    /// The object the reference names, through the owner's OnResolveReference; null when the
    /// hook is not set or finds nothing.
    TPDFObject* Resolve() const;

    int32_t RefGeneration;
    int32_t RefNumber;
};

/// Resolves one reference step: a TPDFIndRef gives its target, anything else itself.
TPDFObject* ResolveOnce(TPDFObject* object);

/// The factory, arena and parser of PDF objects.
class TPDFStructure
{
  public:
    using TResolveHook =
        std::function<TPDFObject*(TPDFIndRef* ref, int32_t number, int32_t generation)>;
    /// Makes `object` indirect in the owning document and gives back its number and generation.
    using TNewIndirectHook = std::function<std::pair<int32_t, int32_t>(TPDFObject* object)>;

    TPDFStructure();
    ~TPDFStructure();
    TPDFStructure(const TPDFStructure&) = delete;
    TPDFStructure& operator=(const TPDFStructure&) = delete;

    /// Frees every live object and restores the default settings.
    void Reset();
    /// Adds an object made outside the factories to the arena (the arena takes ownership).
    /// Throws ELumoraError, leaving ownership with the caller, for an object already registered
    /// or made for another structure.
    void RegisterObject(TPDFObject* object);
    /// Frees `object` unless it is a shared name or some live object still refers to it. Gives
    /// the live count before the call when it freed the object, else -1. `object` must be alive
    /// (or null); objects of other structures and unregistered ones are left alone.
    int ReleaseObject(TPDFObject* object);
    /// Frees `object` and, below it, every member that nothing else holds any more, except
    /// members that are indirect objects of their own (their table entry still points at them)
    /// and shared names. Gives the number of objects freed, -1 when `object` itself is held,
    /// shared or not this structure's.
    int ReleaseTree(TPDFObject* object);
    /// Makes room for `n` more objects without reallocating.
    void ReserveSlots(int n);
    int ObjectCount() const;
    /// Null outside 0..ObjectCount()-1.
    TPDFObject* ObjectAt(int index) const;

    TPDFNull* NewNull();
    TPDFBoolean* NewBoolean(bool value);
    TPDFNumeric* NewNumeric(double value);
    TPDFName* NewName(std::string_view text);
    /// A key name made by code; names from the fixed list of common keys are reused.
    TPDFName* SharedName(std::string_view text);
    TPDFString* NewString(std::string_view bytes, bool hex = false);
    TPDFDictionary* NewDictionary();
    TPDFArray* NewArray();
    TPDFArray* NewArrayOf(const std::vector<TPDFObject*>& items);
    TPDFArray* NewIntegerArray(const std::vector<int32_t>& values);
    TPDFArray* NewNumberArray(const std::vector<double>& values);
    TPDFIndRef* NewIndRef(int32_t number, int32_t generation);
    /// A stream with a fresh dictionary, then SetData(data, compress).
    TPDFStream* NewStream(const TBytes& data, bool compress);
    /// A stream over an existing dictionary and stored bytes; /Length is not touched.
    TPDFStream* NewStreamFromParts(TPDFDictionary* dictionary, TBytes stored);

    /// First live name with exactly this value, in registration order, or null.
    TPDFName* FindName(std::string_view text) const;
    /// A deep copy of `value` (of any structure, null giving a new null) made in this one: the
    /// same kinds, values, entry order and string forms, so that it serializes to the same text
    /// as `value`. References keep their numbers. Throws ELumoraError for a tree deeper than
    /// kMaxObjectTreeDepth (a container holding itself), as Serialize does.
    TPDFObject* CloneObject(const TPDFObject* value, int depth = 0);

    /// Parses one object from `text`; never null (a TPDFNull when nothing could be parsed).
    TPDFObject* ParseObject(std::string_view text);
    /// As ParseObject; `consumed` gets the bytes up to the end of the object (0 when nothing).
    TPDFObject* ParseObjectCounted(std::string_view text, size_t& consumed);
    /// Decodes a literal string token from a content stream, parentheses included.
    static TBytes UnescapeContentLiteral(std::string_view token);
    /// Decodes a hexadecimal string token <...> from a content stream or inline image.
    static TBytes DecodeHexToken(std::string_view token);

    TResolveHook OnResolveReference;
    TNewIndirectHook OnNewIndirectObject;
    /// Default true: every dictionary is written one entry per line.
    bool MultiLineDictionaries = true;
    /// Decimals TPDFNumeric writes (default 4).
    int NumberDecimals = 4;

    /// Position of `key` in the fixed list of keys that code makes most often (MediaBox,
    /// Length, Type, Filter, ...), or -1. SharedName keeps one name object per listed key.
    static int SharedNameIndex(std::string_view key);

  private:
    /// Memory for the objects of one structure: blocks of a few sizes carved from chunks and
    /// reused through one free list per size. Objects are made and freed by the thousand while a
    /// document is parsed, copied and written; the heap's per-block bookkeeping (and the locks
    /// and consolidation it takes) cost more than the work on the objects themselves. Chunks go
    /// back to the heap when the structure is reset or destroyed.
    class TObjectPool
    {
      public:
        static constexpr size_t kGrain = 8;
        static constexpr size_t kLargest = 128;
        TObjectPool() = default;
        TObjectPool(const TObjectPool&) = delete;
        TObjectPool& operator=(const TObjectPool&) = delete;
        /// `size` between 1 and kLargest; throws std::bad_alloc.
        void* Allocate(size_t size);
        void Free(void* block, size_t size);
        /// Gives every chunk back; only when no block is in use.
        void Clear();

      private:
        std::array<void*, kLargest / kGrain> m_free{};
        std::vector<std::unique_ptr<std::byte[]>> m_chunks;
        std::byte* m_next = nullptr;
        std::byte* m_end = nullptr;
        size_t m_chunkSize = 0;
    };
    /// Ends an object: pooled ones go back to their structure's pool, others are deleted.
    struct TObjectDeleter
    {
        void operator()(TPDFObject* object) const;
    };
    template <class T, class... TArgs> T* MakeObject(TArgs&&... args);

    TPDFDictionary* CloneDictionary(const TPDFDictionary* value, int depth);
    /// Removes the holes left by freed objects, keeping registration order.
    void Compact() const;
    void FreeSlot(uint32_t slot);

    // Declared before the objects, so that it outlives them.
    TObjectPool m_pool;
    // The arena in registration order. A freed object leaves a null hole (so that freeing costs
    // nothing per remaining object); holes are squeezed out before index-based access.
    mutable std::vector<std::unique_ptr<TPDFObject, TObjectDeleter>> m_objects;
    mutable size_t m_holes = 0;
    /// ReleaseTree's list of objects still to look at.
    std::vector<TPDFObject*> m_releaseWork;
    static constexpr size_t kSharedNameCount = 31;
    /// The name SharedName gave out for each listed key, once it gave one.
    std::array<TPDFName*, kSharedNameCount> m_sharedNames{};
};

/// Formats `value` as PDF numbers are written: "." separator whatever the locale, at most
/// `decimals` digits after it, trailing zeros and a bare point dropped, no exponent.
TBytes FormatPDFNumber(double value, int decimals = 4);

} // namespace lumora
