// When the standard security handler runs on a document: the open password during loading,
// removing the encryption, the lazy decryption of a document that stays encrypted and the
// decryption of object streams (ISO 32000-1 7.6).

#include "LumoraDocument.h"
#include "LumoraLimits.h"

#include <exception>
#include <unordered_set>
#include <utility>
#include <vector>

namespace lumora {

namespace {

// Collects the numbers of the references held in `root`'s direct values (dictionaries, arrays,
// a stream's dictionary), without entering other indirect objects held directly.
void CollectReferences(TPDFObject* root, std::vector<int32_t>& numbers)
{
    std::vector<std::pair<TPDFObject*, int>> pending{{root, 0}};
    // Containers made by code may be shared or even hold themselves.
    std::unordered_set<const TPDFObject*> seen;
    while (!pending.empty()) {
        auto [object, depth] = pending.back();
        pending.pop_back();
        if (!object || depth > kMaxObjectTreeDepth || (object != root && object->IsIndirect()) ||
            !seen.insert(object).second)
            continue;
        if (const auto* ref = AsKind<TPDFIndRef>(object)) {
            numbers.push_back(ref->RefNumber);
        } else if (auto* array = AsKind<TPDFArray>(object)) {
            for (int i = 0; i < array->Count(); ++i)
                pending.emplace_back(array->Item(i), depth + 1);
        } else if (auto* dict = AsKind<TPDFDictionary>(object)) {
            for (int i = 0; i < dict->EntryCount(); ++i)
                pending.emplace_back(dict->EntryAt(i).Value, depth + 1);
        } else if (auto* stream = AsKind<TPDFStream>(object)) {
            // A form's /Resources, an image's /SMask or an ICC profile hang off stream
            // dictionaries; left encrypted they would render as garbage.
            pending.emplace_back(stream->Dictionary(), depth + 1);
        }
    }
}

} // namespace

int TPDFDocument::EncryptionKind()
{
    return m_security.EncryptionKind(m_trailer);
}

bool TPDFDocument::UnlockWithPassword(std::string_view password)
{
    EncryptionKind();
    return m_security.UnlockWithPassword(password);
}

bool TPDFDocument::RemoveEncryption()
{
    const TBytes accepted = m_security.AcceptedPassword();
    if (EncryptionKind() != 1 || accepted.empty())
        return false;
    if (!m_security.UnlockWithPassword(std::string_view(accepted).substr(1)))
        return false;
    // Loading one object may load others (a /Length held elsewhere), so the count is read anew.
    for (int i = 0; i < ObjectCount(); ++i) {
        TPDFIndObj& object = *m_objects[static_cast<size_t>(i)];
        // Members of object streams are in the clear once their object stream is.
        if (object.Compressed || object.HoldsClearText())
            continue;
        try {
            const TBytes key = m_security.ObjectKey(object.ObjectNumber, object.Generation);
            m_security.DecryptObject(key, LoadObject(object));
            object.Decrypted = true;
        } catch (const std::exception&) {
            // One object that cannot be decrypted must not keep the others encrypted.
        }
    }
    DropEncryptionDictionary();
    m_security.Invalidate();
    m_decryptedInMemory = true;
    return true;
}

void TPDFDocument::DropEncryptionDictionary()
{
    const auto* ref = AsKind<TPDFIndRef>(m_trailer->GetValue("Encrypt"));
    const int32_t number = ref ? ref->RefNumber : 0;
    m_trailer->Delete("Encrypt");
    if (!ref)
        return;
    TPDFIndObj* object = FindObject(number);
    if (!object || !AsKind<TPDFDictionary>(LoadObject(*object)))
        return;
    std::erase_if(m_objects, [object](const auto& entry) { return entry.get() == object; });
    RebuildNumberIndex();
}

void TPDFDocument::DecryptObjectTree(int32_t number)
{
    if (EncryptionKind() != 1 || m_security.FileKey().empty())
        return;
    // A worklist instead of recursion: reference chains (/Parent, /Next, /Kids) run as deep as
    // the document is long.
    std::vector<int32_t> pending{number};
    while (!pending.empty()) {
        TPDFIndObj* object = FindObject(pending.back());
        pending.pop_back();
        if (!object || object->TreeDecrypted)
            continue;
        object->TreeDecrypted = true;
        TPDFObject* value = LoadObject(*object);
        // A member of an object stream came out of its decrypted container in the clear (it
        // is marked Decrypted by loading); an object made by the library never was encrypted.
        try {
            if (!object->HoldsClearText()) {
                object->Decrypted = true;
                m_security.DecryptObject(
                    m_security.ObjectKey(object->ObjectNumber, object->Generation), value);
            }
        } catch (const std::exception&) {
            // Too deep to decrypt: what it refers to may still be readable.
        }
        CollectReferences(value, pending);
    }
}

bool TPDFDocument::ApplyOpenPassword()
{
    if (m_openPassword && UnlockWithPassword(*m_openPassword) && RemoveEncryption())
        return true;
    // A document that stays encrypted is unlocked with the empty password after loading; doing
    // it now already lets the catalog, the page tree and page 1 come out of encrypted object
    // streams readable.
    UnlockWithPassword("");
    return true;
}

void TPDFDocument::UnlockWithEmptyPassword()
{
    UnlockWithPassword("");
}

void TPDFDocument::DecryptObjectStream(TPDFIndObj& object)
{
    if (object.Decrypted || EncryptionKind() != 1 || m_security.AcceptedPassword().empty())
        return;
    if (m_security.FileKey().empty() &&
        !m_security.UnlockWithPassword(std::string_view(m_security.AcceptedPassword()).substr(1)))
        return;
    m_security.DecryptObject(m_security.ObjectKey(object.ObjectNumber, object.Generation),
                             object.Value);
    object.Decrypted = true;
}

} // namespace lumora
