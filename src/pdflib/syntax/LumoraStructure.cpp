#include "LumoraStructure.h"

#include "LumoraError.h"
#include "LumoraExtra.h"
#include "LumoraFilters.h"
#include "LumoraFlate.h"
#include "LumoraLimits.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <memory>
#include <new>

namespace lumora {

namespace {

// Depth of the Release and ShiftReferences walks on this thread. Parsed trees are shallow, but
// code can make a container hold itself (SetEntry does not refuse that); the bound turns such a
// cycle into a stop or an error instead of a stack overflow.
thread_local int tWalkDepth = 0;

class TWalkGuard
{
  public:
    TWalkGuard() { ++tWalkDepth; }
    ~TWalkGuard() { --tWalkDepth; }
    TWalkGuard(const TWalkGuard&) = delete;
    TWalkGuard& operator=(const TWalkGuard&) = delete;
    bool TooDeep() const { return tWalkDepth > kMaxObjectTreeDepth; }
};

// The keys that code makes most often, each in brackets. SharedName reuses one name object for
// each of them, and Delete never offers them to ReleaseObject.
constexpr std::string_view kSharedNameList =
    "[MediaBox][Length][CropBox][Type][Subtype][Name][Pages][Page][Parent][Font][Contents]"
    "[BaseFont][PDF][Text][ImageB][ImageC][ImageI][Resources][ProcSet][ExtGState][Type1]"
    "[TrueType][WinAnsiEncoding][Filter][FlateDecode][Annot][URI][Goto][XYZ][Zovr][Lumora]";

// Under the address sanitizer every object is a heap block of its own, so that a use after free
// is caught rather than landing in a reused pool block.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPoolObjects = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kPoolObjects = false;
#else
constexpr bool kPoolObjects = true;
#endif
#else
constexpr bool kPoolObjects = true;
#endif

int32_t SaturatedAdd(int32_t a, int32_t b)
{
    const int64_t sum = int64_t(a) + int64_t(b);
    return static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TPDFObject

void TPDFObject::Release()
{
    m_owner->ReleaseObject(this);
}

void TPDFObject::ShiftReferences(int32_t) {}

bool TPDFObject::Refers(const TPDFObject*) const
{
    return false;
}

void TPDFObject::MarkIndirect(int32_t number, int32_t generation)
{
    m_isIndirect = true;
    m_objectNumber = number;
    m_generation = generation;
}

void TPDFObject::AddHolder(TPDFObject* object)
{
    if (object && object->m_holders != UINT32_MAX)
        ++object->m_holders;
}

void TPDFObject::DropHolder(TPDFObject* object)
{
    // A count that reached the ceiling stays there: the object is then simply never freed early.
    if (object && object->m_holders != UINT32_MAX && object->m_holders > 0)
        --object->m_holders;
}

TPDFObject* ResolveOnce(TPDFObject* object)
{
    if (auto* ref = AsKind<TPDFIndRef>(object))
        return ref->Resolve();
    return object;
}

// ---------------------------------------------------------------------------------------------
// Scalars

int32_t TPDFNumeric::AsInteger() const
{
    if (std::isnan(Value))
        return 0;
    if (Value >= double(INT32_MAX))
        return INT32_MAX;
    if (Value <= double(INT32_MIN))
        return INT32_MIN;
    const double floor = std::floor(Value);
    const double fraction = Value - floor;
    double rounded = floor;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(floor, 2.0) != 0.0))
        rounded = floor + 1.0;
    return static_cast<int32_t>(rounded);
}

void TPDFIndRef::ShiftReferences(int32_t delta)
{
    RefNumber = SaturatedAdd(RefNumber, delta);
}

TPDFObject* TPDFIndRef::Resolve() const
{
    const auto& hook = Owner()->OnResolveReference;
    if (!hook)
        return nullptr;
    return hook(const_cast<TPDFIndRef*>(this), RefNumber, RefGeneration);
}

// ---------------------------------------------------------------------------------------------
// TPDFArray

void TPDFArray::Release()
{
    // Items are only offered, not walked: the array still holds them, so they stay until the
    // structure goes unless the array was their last holder and someone releases them later.
    for (TPDFObject* item : m_items)
        Owner()->ReleaseObject(item);
    Owner()->ReleaseObject(this);
}

void TPDFArray::ShiftReferences(int32_t delta)
{
    TWalkGuard guard;
    if (guard.TooDeep())
        throw ELumoraError("object tree too deep to shift references");
    for (TPDFObject* item : m_items)
        if (item)
            item->ShiftReferences(delta);
}

bool TPDFArray::Refers(const TPDFObject* object) const
{
    return object && std::find(m_items.begin(), m_items.end(), object) != m_items.end();
}

void TPDFArray::Add(TPDFObject* object)
{
    m_items.push_back(object);
    AddHolder(object);
}

void TPDFArray::Insert(int index, TPDFObject* object)
{
    if (index < 0 || index > Count())
        return;
    m_items.insert(m_items.begin() + index, object);
    AddHolder(object);
}

void TPDFArray::Replace(int index, TPDFObject* object)
{
    if (index < 0 || index >= Count())
        return;
    TPDFObject* old = m_items[size_t(index)];
    Owner()->ReleaseObject(old);
    m_items[size_t(index)] = object;
    AddHolder(object);
    DropHolder(old);
}

void TPDFArray::DeleteAt(int index)
{
    if (index < 0 || index >= Count())
        return;
    TPDFObject* old = m_items[size_t(index)];
    Owner()->ReleaseObject(old);
    m_items.erase(m_items.begin() + index);
    DropHolder(old);
}

void TPDFArray::RemoveItem(const TPDFObject* object, bool byText)
{
    const TBytes text = byText && object ? object->SerializeText() : TBytes();
    for (int i = 0; i < Count(); ++i) {
        const TPDFObject* item = m_items[size_t(i)];
        if (item == object || (byText && object && item && item->SerializeText() == text)) {
            DeleteAt(i);
            return;
        }
    }
}

TPDFObject* TPDFArray::Item(int index) const
{
    return index >= 0 && index < Count() ? m_items[size_t(index)] : nullptr;
}

void TPDFArray::ReserveSlots(int n)
{
    if (n > 0 && m_items.capacity() - m_items.size() < size_t(n))
        m_items.reserve(m_items.size() + size_t(n));
}

bool TPDFArray::AllNumeric() const
{
    return std::all_of(m_items.begin(), m_items.end(),
                       [](const TPDFObject* item) { return item && item->IsNumeric(); });
}

// ---------------------------------------------------------------------------------------------
// TPDFDictionary

void TPDFDictionary::Release()
{
    TWalkGuard guard;
    if (!guard.TooDeep()) {
        // Nothing below a live dictionary can be freed while it is walked (this dictionary still
        // holds its members), so the entry vector stays as it is during the loop.
        for (const TPDFDictEntry& entry : m_entries) {
            if (entry.Key)
                entry.Key->Release();
            if (entry.Value)
                entry.Value->Release();
        }
    }
    Owner()->ReleaseObject(this);
}

void TPDFDictionary::ShiftReferences(int32_t delta)
{
    TWalkGuard guard;
    if (guard.TooDeep())
        throw ELumoraError("object tree too deep to shift references");
    for (const TPDFDictEntry& entry : m_entries)
        if (entry.Value)
            entry.Value->ShiftReferences(delta);
}

bool TPDFDictionary::Refers(const TPDFObject* object) const
{
    if (!object)
        return false;
    return std::any_of(m_entries.begin(), m_entries.end(), [object](const TPDFDictEntry& e) {
        return e.Key == object || e.Value == object;
    });
}

void TPDFDictionary::PutEntry(int index, TPDFName* key, TPDFObject* value)
{
    if (index < 0) {
        m_entries.push_back({key, value});
        AddHolder(key);
        AddHolder(value);
        return;
    }
    const TPDFDictEntry old = m_entries[size_t(index)];
    m_entries[size_t(index)] = {key, value};
    AddHolder(key);
    AddHolder(value);
    DropHolder(old.Key);
    DropHolder(old.Value);
}

void TPDFDictionary::EraseEntry(int index)
{
    const TPDFDictEntry old = m_entries[size_t(index)];
    m_entries.erase(m_entries.begin() + index);
    DropHolder(old.Key);
    DropHolder(old.Value);
}

void TPDFDictionary::SetEntry(TPDFName* key, TPDFObject* value)
{
    if (!key)
        return;
    PutEntry(IndexOf(key->Value), key, value);
}

void TPDFDictionary::SetValue(std::string_view key, TPDFObject* value)
{
    if (value == this)
        return;
    SetEntry(Owner()->SharedName(key), value);
}

int TPDFDictionary::IndexOf(std::string_view key) const
{
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].Key && m_entries[i].Key->Value == key)
            return static_cast<int>(i);
    return -1;
}

TPDFObject* TPDFDictionary::GetValue(std::string_view key, bool resolve) const
{
    const int index = IndexOf(key);
    if (index < 0)
        return nullptr;
    TPDFObject* value = m_entries[size_t(index)].Value;
    return resolve ? ResolveOnce(value) : value;
}

int32_t TPDFDictionary::GetInteger(std::string_view key, int32_t defaultValue) const
{
    const auto* number = AsKind<TPDFNumeric>(GetValue(key, true));
    return number ? number->AsInteger() : defaultValue;
}

TBytes TPDFDictionary::GetTypeName() const
{
    const auto* name = AsKind<TPDFName>(GetValue("Type"));
    return name ? name->Value : TBytes();
}

TPDFDictEntry TPDFDictionary::EntryAt(int index) const
{
    return index >= 0 && index < EntryCount() ? m_entries[size_t(index)] : TPDFDictEntry{};
}

void TPDFDictionary::Remove(std::string_view key)
{
    const int index = IndexOf(key);
    if (index >= 0)
        EraseEntry(index);
}

void TPDFDictionary::Delete(std::string_view key)
{
    const int index = IndexOf(key);
    if (index < 0)
        return;
    // `key` may view the key name's own bytes, which releasing can free: decide first.
    const bool sharedKey = TPDFStructure::SharedNameIndex(key) >= 0;
    const TPDFDictEntry entry = m_entries[size_t(index)];
    EraseEntry(index);
    if (entry.Value && entry.Value != this &&
        (entry.Value->IsDictionary() || entry.Value->IsArray()))
        entry.Value->Release();
    if (!sharedKey)
        Owner()->ReleaseObject(entry.Key);
}

void TPDFDictionary::Clear()
{
    for (const TPDFDictEntry& entry : m_entries) {
        Owner()->ReleaseObject(entry.Key);
        Owner()->ReleaseObject(entry.Value);
    }
    std::vector<TPDFDictEntry> old;
    old.swap(m_entries);
    for (const TPDFDictEntry& entry : old) {
        DropHolder(entry.Key);
        DropHolder(entry.Value);
    }
}

void TPDFDictionary::Assign(const TPDFDictionary* source)
{
    if (!source || source == this)
        return;
    if (source->Owner() != Owner()) {
        // Another structure's objects cannot be shared: copy them through their text.
        auto* copy = AsKind<TPDFDictionary>(Owner()->ParseObject(source->SerializeText()));
        if (copy)
            Assign(copy);
        return;
    }
    std::vector<TPDFDictEntry> old;
    old.swap(m_entries);
    m_entries = source->m_entries;
    for (const TPDFDictEntry& entry : m_entries) {
        AddHolder(entry.Key);
        AddHolder(entry.Value);
    }
    for (const TPDFDictEntry& entry : old) {
        DropHolder(entry.Key);
        DropHolder(entry.Value);
    }
}

TPDFDictionary* TPDFDictionary::GetDictionary(std::string_view key) const
{
    return AsKind<TPDFDictionary>(GetValue(key, true));
}

TPDFArray* TPDFDictionary::GetArray(std::string_view key) const
{
    return AsKind<TPDFArray>(GetValue(key, true));
}

TPDFName* TPDFDictionary::GetName(std::string_view key) const
{
    return AsKind<TPDFName>(GetValue(key, true));
}

double TPDFDictionary::GetNumber(std::string_view key, double defaultValue) const
{
    const auto* number = AsKind<TPDFNumeric>(GetValue(key, true));
    return number ? number->Value : defaultValue;
}

// ---------------------------------------------------------------------------------------------
// TPDFStream

TPDFStream::TPDFStream(TPDFStructure* owner)
    : TPDFObject(owner, kKind), m_dictionary(owner->NewDictionary()),
      m_rawData(std::make_shared<const TBytes>())
{
    AddHolder(m_dictionary);
}

TPDFStream::TPDFStream(TPDFStructure* owner, TPDFDictionary* dictionary, TBytes rawData)
    : TPDFStream(owner, dictionary, std::make_shared<const TBytes>(std::move(rawData)))
{
}

TPDFStream::TPDFStream(TPDFStructure* owner, TPDFDictionary* dictionary,
                       std::shared_ptr<const TBytes> rawData)
    : TPDFObject(owner, kKind), m_dictionary(dictionary ? dictionary : owner->NewDictionary()),
      m_rawData(rawData ? std::move(rawData) : std::make_shared<const TBytes>())
{
    AddHolder(m_dictionary);
}

void TPDFStream::Release()
{
    TPDFStructure* owner = Owner();
    TPDFDictionary* dictionary = m_dictionary;
    {
        TWalkGuard guard;
        if (!guard.TooDeep())
            dictionary->Release();
    }
    // The stream holds its dictionary, so the dictionary can only go once the stream has gone.
    if (owner->ReleaseObject(this) >= 0)
        owner->ReleaseObject(dictionary);
}

void TPDFStream::ShiftReferences(int32_t delta)
{
    TWalkGuard guard;
    if (guard.TooDeep())
        throw ELumoraError("object tree too deep to shift references");
    m_dictionary->ShiftReferences(delta);
}

bool TPDFStream::Refers(const TPDFObject* object) const
{
    return object && (object == m_dictionary || m_dictionary->Refers(object));
}

void TPDFStream::SetDictionary(TPDFDictionary* dictionary)
{
    if (!dictionary || dictionary == m_dictionary)
        return;
    TPDFDictionary* old = m_dictionary;
    m_dictionary = dictionary;
    AddHolder(dictionary);
    DropHolder(old);
    Owner()->ReleaseObject(old);
}

void TPDFStream::SetRawData(TBytes bytes)
{
    m_rawData = std::make_shared<const TBytes>(std::move(bytes));
    const double length = static_cast<double>(m_rawData->size());
    if (auto* number = AsKind<TPDFNumeric>(m_dictionary->GetValue("Length")))
        number->Value = length;
    else
        m_dictionary->SetValue("Length", Owner()->NewNumeric(length));
}

void TPDFStream::SetData(const TBytes& bytes, bool compress)
{
    if (compress) {
        TBytes encoded = FlateEncode(bytes);
        // The encoder gives nothing when it fails; the bytes are then kept as they are rather
        // than replaced by an empty "compressed" stream.
        if (!encoded.empty() || bytes.empty()) {
            SetRawData(std::move(encoded));
            m_dictionary->Delete("Filter");
            m_dictionary->SetValue("Filter", Owner()->NewName("FlateDecode"));
            return;
        }
    }
    SetRawData(bytes);
    m_dictionary->Delete("Filter");
}

TBytes TPDFStream::GetDecodedData() const
{
    return DecodeStreamData(*this);
}

TText TPDFStream::GetDecodedText() const
{
    return DecodeTextString(GetDecodedData());
}

TText TPDFStream::GetRawText() const
{
    return DecodeTextString(*m_rawData);
}

// ---------------------------------------------------------------------------------------------
// TPDFStructure: arena

TPDFStructure::TPDFStructure()
{
    Reset();
}

TPDFStructure::~TPDFStructure()
{
    // The objects first: their memory belongs to the pool.
    decltype(m_objects)().swap(m_objects);
}

void TPDFStructure::Reset()
{
    NumberDecimals = 4;
    MultiLineDictionaries = true;
    m_sharedNames.fill(nullptr);
    // Object destructors never touch other objects, so the order of freeing does not matter.
    decltype(m_objects)().swap(m_objects);
    m_holes = 0;
    m_pool.Clear();
}

// ---------------------------------------------------------------------------------------------
// TPDFStructure: object memory

void* TPDFStructure::TObjectPool::Allocate(size_t size)
{
    const size_t rounded = (size + kGrain - 1) / kGrain * kGrain;
    void*& head = m_free[rounded / kGrain - 1];
    if (head) {
        void* block = head;
        head = *static_cast<void**>(block);
        return block;
    }
    if (size_t(m_end - m_next) < rounded) {
        // Chunks grow from 4 KiB for the many small documents (a blank page, a probe) up to
        // 64 KiB, which the heap still serves without a mapping of its own.
        m_chunkSize = std::min<size_t>(std::max<size_t>(m_chunkSize * 2, 4096), 65536);
        m_chunks.push_back(std::make_unique_for_overwrite<std::byte[]>(m_chunkSize));
        m_next = m_chunks.back().get();
        m_end = m_next + m_chunkSize;
    }
    void* block = m_next;
    m_next += rounded;
    return block;
}

void TPDFStructure::TObjectPool::Free(void* block, size_t size)
{
    const size_t rounded = (size + kGrain - 1) / kGrain * kGrain;
    void*& head = m_free[rounded / kGrain - 1];
    *static_cast<void**>(block) = head;
    head = block;
}

void TPDFStructure::TObjectPool::Clear()
{
    m_free.fill(nullptr);
    std::vector<std::unique_ptr<std::byte[]>>().swap(m_chunks);
    m_next = m_end = nullptr;
    m_chunkSize = 0;
}

void TPDFStructure::TObjectDeleter::operator()(TPDFObject* object) const
{
    const size_t size = object->m_poolSize;
    if (size == 0) {
        delete object;
        return;
    }
    TPDFStructure* owner = object->m_owner;
    object->~TPDFObject();
    owner->m_pool.Free(object, size);
}

template <class T, class... TArgs> T* TPDFStructure::MakeObject(TArgs&&... args)
{
    static_assert(sizeof(T) <= TObjectPool::kLargest && alignof(T) <= TObjectPool::kGrain);
    if constexpr (!kPoolObjects) {
        // Constructed here rather than by make_unique: some constructors are for this class only.
        std::unique_ptr<T> object(new T(this, std::forward<TArgs>(args)...));
        RegisterObject(object.get());
        return object.release();
    }
    void* memory = m_pool.Allocate(sizeof(T));
    T* object = nullptr;
    try {
        object = new (memory) T(this, std::forward<TArgs>(args)...);
    } catch (...) {
        m_pool.Free(memory, sizeof(T));
        throw;
    }
    object->m_poolSize = static_cast<uint16_t>(sizeof(T));
    // A new object joins the arena's end; RegisterObject handles growing and compacting.
    if (m_objects.size() < m_objects.capacity() && m_holes <= 1024 &&
        m_objects.size() < size_t(TPDFObject::kNoSlot)) {
        object->m_slot = static_cast<uint32_t>(m_objects.size());
        m_objects.emplace_back(object);
        return object;
    }
    try {
        RegisterObject(object);
    } catch (...) {
        TObjectDeleter()(object);
        throw;
    }
    return object;
}

void TPDFStructure::RegisterObject(TPDFObject* object)
{
    if (!object)
        return;
    if (object->m_owner != this || object->m_slot != TPDFObject::kNoSlot)
        throw ELumoraError("object registered twice or with a structure that did not make it");
    if (m_holes > 1024 && m_holes * 2 > m_objects.size())
        Compact();
    if (m_objects.size() >= size_t(TPDFObject::kNoSlot))
        throw ELumoraError("too many objects in one structure");
    // Room first: if that fails the caller still owns the object.
    if (m_objects.size() == m_objects.capacity())
        m_objects.reserve(m_objects.size() + std::max<size_t>(1000, m_objects.size() / 2));
    object->m_slot = static_cast<uint32_t>(m_objects.size());
    m_objects.emplace_back(object);
}

int TPDFStructure::ReleaseObject(TPDFObject* object)
{
    if (!object || object->m_owner != this)
        return -1;
    const uint32_t slot = object->m_slot;
    if (slot >= m_objects.size() || m_objects[slot].get() != object)
        return -1;
    if (const auto* name = AsKind<TPDFName>(object); name && name->Shared)
        return -1;
    // The holder count stands for asking every live container whether it refers to the object.
    if (object->m_holders > 0)
        return -1;
    const int former = ObjectCount();
    FreeSlot(slot);
    return former;
}

int TPDFStructure::ReleaseTree(TPDFObject* object)
{
    if (!object || object->m_owner != this || object->m_holders > 0)
        return -1;
    int freed = 0;
    // The work list is the structure's own, kept between calls: a document given back object by
    // object would otherwise pay for a new list each time.
    std::vector<TPDFObject*>& todo = m_releaseWork;
    todo.clear();
    todo.push_back(object);
    while (!todo.empty()) {
        TPDFObject* next = todo.back();
        todo.pop_back();
        const uint32_t slot = next->m_slot;
        if (next->m_owner != this || slot >= m_objects.size() || m_objects[slot].get() != next ||
            next->m_holders > 0 || (next != object && next->IsIndirect()))
            continue;
        if (const auto* name = AsKind<TPDFName>(next); name && name->Shared)
            continue;
        // The members are looked at once their container is gone (they are taken from the list
        // only after FreeSlot below): then only other holders keep them.
        if (const auto* array = AsKind<TPDFArray>(next)) {
            for (TPDFObject* item : array->m_items)
                if (item)
                    todo.push_back(item);
        } else if (const auto* dictionary = AsKind<TPDFDictionary>(next)) {
            for (const TPDFDictEntry& entry : dictionary->m_entries) {
                if (entry.Key)
                    todo.push_back(entry.Key);
                if (entry.Value)
                    todo.push_back(entry.Value);
            }
        } else if (const auto* stream = AsKind<TPDFStream>(next)) {
            todo.push_back(stream->m_dictionary);
        }
        FreeSlot(slot);
        ++freed;
    }
    return freed;
}

void TPDFStructure::FreeSlot(uint32_t slot)
{
    TPDFObject* object = m_objects[slot].get();
    if (auto* array = AsKind<TPDFArray>(object)) {
        for (TPDFObject* item : array->m_items)
            TPDFObject::DropHolder(item);
    } else if (auto* dictionary = AsKind<TPDFDictionary>(object)) {
        for (const TPDFDictEntry& entry : dictionary->m_entries) {
            TPDFObject::DropHolder(entry.Key);
            TPDFObject::DropHolder(entry.Value);
        }
    } else if (auto* stream = AsKind<TPDFStream>(object)) {
        TPDFObject::DropHolder(stream->m_dictionary);
    }
    m_objects[slot].reset();
    ++m_holes;
}

void TPDFStructure::Compact() const
{
    if (m_holes == 0)
        return;
    size_t next = 0;
    for (auto& object : m_objects) {
        if (!object)
            continue;
        object->m_slot = static_cast<uint32_t>(next);
        m_objects[next++] = std::move(object);
    }
    m_objects.resize(next);
    m_holes = 0;
}

void TPDFStructure::ReserveSlots(int n)
{
    if (n > 0 && m_objects.capacity() - m_objects.size() < size_t(n))
        m_objects.reserve(m_objects.size() + size_t(n));
}

int TPDFStructure::ObjectCount() const
{
    return static_cast<int>(std::min<size_t>(m_objects.size() - m_holes, INT_MAX));
}

TPDFObject* TPDFStructure::ObjectAt(int index) const
{
    Compact();
    return index >= 0 && size_t(index) < m_objects.size() ? m_objects[size_t(index)].get()
                                                          : nullptr;
}

// ---------------------------------------------------------------------------------------------
// TPDFStructure: factories

TPDFNull* TPDFStructure::NewNull()
{
    return MakeObject<TPDFNull>();
}

TPDFBoolean* TPDFStructure::NewBoolean(bool value)
{
    return MakeObject<TPDFBoolean>(value);
}

TPDFNumeric* TPDFStructure::NewNumeric(double value)
{
    return MakeObject<TPDFNumeric>(value);
}

TPDFName* TPDFStructure::NewName(std::string_view text)
{
    return MakeObject<TPDFName>(TBytes(text));
}

int TPDFStructure::SharedNameIndex(std::string_view key)
{
    // The list split once: every SetValue asks, so the lookup compares lengths and first bytes
    // before any text.
    static const std::array<std::string_view, kSharedNameCount> kNames = [] {
        std::array<std::string_view, kSharedNameCount> names{};
        size_t index = 0;
        for (size_t open = 0; open < kSharedNameList.size() && index < names.size(); ++index) {
            const size_t close = kSharedNameList.find(']', open);
            names[index] = kSharedNameList.substr(open + 1, close - open - 1);
            open = close + 1;
        }
        return names;
    }();
    if (key.empty())
        return -1;
    for (size_t i = 0; i < kNames.size(); ++i) {
        const std::string_view name = kNames[i];
        if (name.size() == key.size() && name[0] == key[0] && name == key)
            return static_cast<int>(i);
    }
    return -1;
}

TPDFName* TPDFStructure::SharedName(std::string_view text)
{
    const int index = SharedNameIndex(text);
    if (index < 0) {
        TPDFName* name = NewName(text);
        name->Shared = true;
        return name;
    }
    // A shared name is never freed before the structure, so the first one found stays the one
    // FindName would find; remembering it avoids a walk over the whole arena per key.
    TPDFName*& cached = m_sharedNames[size_t(index)];
    if (!cached) {
        TPDFName* name = FindName(text);
        if (!name)
            name = NewName(text);
        name->Shared = true;
        cached = name;
    }
    return cached;
}

TPDFString* TPDFStructure::NewString(std::string_view bytes, bool hex)
{
    return MakeObject<TPDFString>(TBytes(bytes), hex);
}

TPDFDictionary* TPDFStructure::NewDictionary()
{
    return MakeObject<TPDFDictionary>();
}

TPDFArray* TPDFStructure::NewArray()
{
    return MakeObject<TPDFArray>();
}

TPDFArray* TPDFStructure::NewArrayOf(const std::vector<TPDFObject*>& items)
{
    TPDFArray* array = NewArray();
    array->ReserveSlots(static_cast<int>(std::min<size_t>(items.size(), INT_MAX)));
    for (TPDFObject* item : items)
        array->Add(item);
    return array;
}

TPDFArray* TPDFStructure::NewIntegerArray(const std::vector<int32_t>& values)
{
    TPDFArray* array = NewArray();
    array->ReserveSlots(static_cast<int>(std::min<size_t>(values.size(), INT_MAX)));
    for (int32_t value : values)
        array->Add(NewNumeric(value));
    return array;
}

TPDFArray* TPDFStructure::NewNumberArray(const std::vector<double>& values)
{
    TPDFArray* array = NewArray();
    array->ReserveSlots(static_cast<int>(std::min<size_t>(values.size(), INT_MAX)));
    for (double value : values)
        array->Add(NewNumeric(value));
    return array;
}

TPDFIndRef* TPDFStructure::NewIndRef(int32_t number, int32_t generation)
{
    return MakeObject<TPDFIndRef>(number, generation);
}

TPDFStream* TPDFStructure::NewStream(const TBytes& data, bool compress)
{
    TPDFStream* stream = MakeObject<TPDFStream>();
    stream->SetData(data, compress);
    return stream;
}

TPDFStream* TPDFStructure::NewStreamFromParts(TPDFDictionary* dictionary, TBytes stored)
{
    return MakeObject<TPDFStream>(dictionary, std::move(stored));
}

TPDFName* TPDFStructure::FindName(std::string_view text) const
{
    for (const auto& object : m_objects)
        if (auto* name = AsKind<TPDFName>(object.get()); name && name->Value == text)
            return name;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// TPDFStructure: copies from another structure

TPDFObject* TPDFStructure::CloneObject(const TPDFObject* value, int depth)
{
    if (!value)
        return NewNull();
    // The same bound as Serialize: the text of a deeper tree could not be written either.
    if (depth >= kMaxObjectTreeDepth)
        throw ELumoraError("object tree too deep to copy");
    switch (value->Kind()) {
    case TPDFObjectKind::Null:
        return NewNull();
    case TPDFObjectKind::Boolean:
        return NewBoolean(static_cast<const TPDFBoolean*>(value)->Value);
    case TPDFObjectKind::Numeric: {
        const auto* number = static_cast<const TPDFNumeric*>(value);
        TPDFNumeric* copy = NewNumeric(number->Value);
        copy->ReadDecimals = number->ReadDecimals;
        return copy;
    }
    case TPDFObjectKind::String: {
        const auto* string = static_cast<const TPDFString*>(value);
        return NewString(string->Value, string->Hex);
    }
    case TPDFObjectKind::Name:
        return NewName(static_cast<const TPDFName*>(value)->Value);
    case TPDFObjectKind::Array: {
        const auto& items = static_cast<const TPDFArray*>(value)->m_items;
        TPDFArray* copy = NewArray();
        copy->m_items.reserve(items.size());
        // Serialize skips empty slots, so the text of the array has none.
        for (const TPDFObject* item : items)
            if (item)
                copy->Add(CloneObject(item, depth + 1));
        return copy;
    }
    case TPDFObjectKind::Dictionary:
        return CloneDictionary(static_cast<const TPDFDictionary*>(value), depth);
    case TPDFObjectKind::Stream: {
        const auto* stream = static_cast<const TPDFStream*>(value);
        // The copy shares the stored bytes: they are never changed in place.
        return MakeObject<TPDFStream>(CloneDictionary(stream->Dictionary(), depth + 1),
                                      stream->m_rawData);
    }
    case TPDFObjectKind::IndRef: {
        const auto* ref = static_cast<const TPDFIndRef*>(value);
        return NewIndRef(ref->RefNumber, ref->RefGeneration);
    }
    }
    return NewNull();
}

TPDFDictionary* TPDFStructure::CloneDictionary(const TPDFDictionary* value, int depth)
{
    TPDFDictionary* copy = NewDictionary();
    copy->m_entries.reserve(value->m_entries.size());
    for (const TPDFDictEntry& entry : value->m_entries) {
        // An entry without key or value has no text that reads back as an entry.
        if (!entry.Key || !entry.Value)
            continue;
        // Keys are unique in every dictionary the parser or SetEntry made, so the copy appends
        // (no search per key, which would cost large dictionaries quadratic time).
        copy->PutEntry(-1, NewName(entry.Key->Value), CloneObject(entry.Value, depth + 1));
    }
    return copy;
}

} // namespace lumora
