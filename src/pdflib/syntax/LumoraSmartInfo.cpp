/*
 * Reads the facts a probe reports about a PDF file and turns them into the façade's 32-item list.
 * TSmartPDFCrypt wraps the security handler: it builds a small trailer from the /Encrypt
 * dictionary and /ID, hands it to the handler, then checks and accepts passwords. TSmartPDFInfo
 * ties a TSmartPDFReader to that crypt object. Its constructor installs the object-stream
 * decryption hook, reads the encryption and accepts the password before reading catalog, Info,
 * page tree and AcroForm, so compressed objects are decoded with the right key. ProbeSource runs
 * this sequence, chooses between the items and a password error, and turns any exception into a
 * read error; ProbeFile opens the file and hands it to ProbeSource.
 */
#include "LumoraError.h"
#include "LumoraExtra.h"
#include "LumoraSmartAccess.h"
#include "LumoraWideFileStream.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>
#include <unordered_set>
#include <vector>

namespace lumora {

namespace {

// Permission bits of /P (ISO 32000-1 7.6.3.2, Table 22).
constexpr int32_t kMaxInt32 = std::numeric_limits<int32_t>::max();
// Bit values as they appear in /P; for example a /P of 20 (4 + 16) allows printing and copying but
// nothing else tested here.
constexpr int32_t kPermPrint = 4;
constexpr int32_t kPermModify = 8;
constexpr int32_t kPermCopy = 16;
constexpr int32_t kPermAnnotate = 32;
constexpr int32_t kPermFillForms = 256;
constexpr int32_t kPermExtractForAccessibility = 512;
constexpr int32_t kPermAssemble = 1024;
constexpr int32_t kPermPrintHighQuality = 2048;

// Codes of SecurityCode.
constexpr int32_t kCodeNotEncrypted = 0;
// Results of SecurityCode, written as decimal numbers into the item list.
constexpr int32_t kCodeEncrypted = 1;
constexpr int32_t kCodeNoPassword = 2;
constexpr int32_t kCodePasswordSet = 3;
constexpr int32_t kCodeAllowed = 4;
constexpr int32_t kCodeDenied = 5;
constexpr int32_t kCodeAllowedPlain = 6;
constexpr int32_t kCodeRC4Short = 7;
constexpr int32_t kCodeRC4Long = 8;
constexpr int32_t kCodeUnsupported = 9;
constexpr int32_t kCodeLowResolution = 10;
constexpr int32_t kCodeNone = 11;
constexpr int32_t kCodeAES = 12;
constexpr int32_t kCodeAES256 = 13;
// SecurityCode indexes run from 0 to 10; BuildFileInfoItems asks for each one.
constexpr int kSecurityCodeCount = 11;

} // namespace

// ---------------------------------------------------------------------------------------------
// TSmartPDFCrypt

void TSmartPDFCrypt::Read(TPDFStructure& structure, TPDFDictionary* encrypt, TPDFObject* id)
{
    // Reset first, so that a later Read with a null dictionary leaves kind 0 and no owner flag
    // from an earlier read.
    m_isOwner = false;
    m_version = 0;
    m_kind = 0;
    // The security handler reads a trailer; this one holds just what the probe found.
    TPDFDictionary* trailer = structure.NewDictionary();
    if (encrypt) {
        trailer->SetValue("Encrypt", encrypt);
        // Kind 1 needs a /V that is a number other than zero: /V 2 gives kind 1 and version 2,
        // while /V 0, a missing /V or a non-number give kind 2, which Encryption and SecurityCode
        // treat as unusable.
        const auto* v = AsKind<TPDFNumeric>(encrypt->GetValue("V", true));
        m_version = v ? v->AsInteger() : 0;
        m_kind = v && v->Value != 0 ? 1 : 2;
    }
    if (id)
        trailer->SetValue("ID", id);
    // Cleared so that parameters from an earlier Read do not mix with this dictionary.
    m_handler.Clear();
    m_handler.ReadEncryption(trailer);
}

bool TSmartPDFCrypt::CheckUserPassword(std::string_view password) const
{
    return m_handler.CheckUserPassword(password);
}

bool TSmartPDFCrypt::CheckOwnerPassword(std::string_view password) const
{
    return m_handler.CheckOwnerPassword(password);
}

bool TSmartPDFCrypt::Accept(std::string_view password)
{
    // Owner only when unlocking succeeded, the file has a version and the same password also
    // passes the owner check; a password that is both user and owner therefore counts as owner.
    const bool accepted = m_handler.UnlockWithPassword(password);
    m_isOwner = accepted && m_kind == 1 && m_handler.CheckOwnerPassword(password);
    return accepted;
}

TBytes TSmartPDFCrypt::DecryptBytes(int32_t number, int32_t generation, std::string_view data) const
{
    // With no key, encrypted bytes come back as they are; TextOf checks CanDecrypt first so that
    // such bytes are never shown as text.
    if (!CanDecrypt())
        return TBytes(data);
    // The key is made from the object's number and generation, so the same bytes under another
    // object decrypt differently.
    return m_handler.DecryptBytes(m_handler.ObjectKey(number, generation), data);
}

void TSmartPDFCrypt::DecryptObject(int32_t number, int32_t generation, TPDFObject* object) const
{
    if (CanDecrypt())
        m_handler.DecryptObject(m_handler.ObjectKey(number, generation), object);
}

// ---------------------------------------------------------------------------------------------
// TSmartPDFInfo

TSmartPDFInfo::TSmartPDFInfo(TSmartPDFReader& reader, std::string_view password) : m_reader(reader)
{
    // The hook captures this; the destructor clears it so the reader never calls into a destroyed
    // info object.
    m_reader.OnDecryptObjectStream = [this](TPDFStream* stream, int32_t number,
                                            int32_t generation) {
        // A failing decryption must not abort the whole probe: the stream is left as read.
        try {
            m_crypt.DecryptObject(number, generation, stream);
        } catch (const ELumoraError&) {
            // Left as read: its decoded content then parses as nothing useful.
        }
    };
    // The encryption is read before Accept and ReadFactsOrRepair, since both need the handler's
    // parameters.
    m_encrypt = m_reader.TrailerDictionary("Encrypt");
    const TPDFDictionary* trailer = m_reader.MainTrailer();
    // The /ID comes from the newest trailer only.
    m_crypt.Read(m_reader.Structure(), m_encrypt, trailer ? trailer->GetValue("ID") : nullptr);
    Accept(password);
    ReadFactsOrRepair();
}

TSmartPDFInfo::~TSmartPDFInfo()
{
    m_reader.OnDecryptObjectStream = nullptr;
}

TSmartEncryption TSmartPDFInfo::Encryption() const
{
    // Kind 1 splits on what the handler supports; kind 2 and any other value mean /Encrypt without
    // a usable version.
    switch (m_crypt.Kind()) {
    case 0:
        return TSmartEncryption::None;
    case 1:
        return m_crypt.Supported() ? TSmartEncryption::Standard : TSmartEncryption::Unsupported;
    default:
        return TSmartEncryption::NoVersion;
    }
}

bool TSmartPDFInfo::TryPassword(std::string_view password) const
{
    // Only checks; the accepted password and the file key stay as they are.
    return m_crypt.CheckUserPassword(password) || m_crypt.CheckOwnerPassword(password);
}

void TSmartPDFInfo::Accept(std::string_view password)
{
    // Remembered even when the password is not accepted.
    m_password = TBytes(password);
    // Copied, since Accept may replace the key the reference points to.
    const TBytes previousKey = m_crypt.FileKey();
    m_crypt.Accept(password);
    // Object streams decoded with another key (or none) hold garbage: read them again.
    if (m_crypt.FileKey() != previousKey) {
        m_reader.DropDecryptedCaches();
        // Caches are dropped before the scanned object streams are read again under the new key.
        m_reader.RefreshRepairedObjectStreams();
    }
}

void TSmartPDFInfo::UsePassword(std::string_view password)
{
    // Facts are read again because objects parsed before the key changed may hold undecrypted
    // data.
    Accept(password);
    ReadFactsOrRepair();
}

void TSmartPDFInfo::ReadFacts()
{
    // Reference and dictionary are read separately; the reference is null when /Root is a direct
    // dictionary.
    m_catalogRef = m_reader.TrailerReference("Root");
    m_catalog = m_reader.TrailerDictionary("Root");
    m_infoRef = m_reader.TrailerReference("Info");
    m_info = m_reader.TrailerDictionary("Info");
    // Every fact is reset, so a second ReadFacts after a repair or a new password keeps nothing
    // from the first.
    m_pageCount = 0;
    m_countMismatch = false;
    m_pagesRebuilt = false;
    m_pagesRoot = nullptr;
    m_pagesRef = nullptr;
    m_acroForm = nullptr;
    m_formFieldCount = 0;
    // Without a catalog every fact stays empty or zero; ReadFactsOrRepair may then scan the file.
    if (!m_catalog)
        return;
    m_pagesRef = AsKind<TPDFIndRef>(m_catalog->GetValue("Pages"));
    // The root must have /Type /Pages; any other dictionary there leaves no page tree and a page
    // count of 0.
    auto* pages = AsKind<TPDFDictionary>(m_catalog->GetValue("Pages", true));
    if (pages && pages->GetTypeName() == "Pages") {
        m_pagesRoot = pages;
        const auto* count = AsKind<TPDFNumeric>(pages->GetValue("Count", true));
        m_pageCount = CountPageLeaves(pages);
        // A missing /Count also counts as a mismatch; /Count 5 over a tree with 4 leaves gives
        // page count 4 and a mismatch.
        m_countMismatch = !count || count->AsInteger() != m_pageCount;
    } else if (!pages && m_reader.Repaired() && m_crypt.Kind() == 0) {
        // The page tree is lost; the loader gathers the page objects the file still holds.
        for (const int32_t number : m_reader.InUseNumbers()) {
            // Reached only in a repaired unencrypted file with no /Pages dictionary; every in-use
            // object is read and each /Page dictionary counted.
            const auto* page = AsKind<TPDFDictionary>(m_reader.ReadObject(number));
            if (page && page->GetTypeName() == "Page" && m_pageCount < kMaxInt32)
                ++m_pageCount;
        }
        // Rebuilt only when at least one page object was found.
        m_pagesRebuilt = m_pageCount > 0;
    }
    // The form field count is read whatever became of the page tree; it counts only the entries of
    // /Fields, not their kids.
    m_acroForm = m_catalog->GetDictionary("AcroForm");
    const TPDFArray* fields = m_acroForm ? m_acroForm->GetArray("Fields") : nullptr;
    m_formFieldCount = fields ? fields->Count() : 0;
}

// True when `node` looks like a node whose kids are all pages: its /Count equals the number of
// its /Kids. Its kids are then counted without reading each of them (the probe reads a small
// part of a large file); a /Count that disagrees with the /Kids sends the walk through every
// kid, so a count that claims more (or fewer) pages than the tree holds is not believed.
bool LooksLikeLeafNode(const TPDFDictionary* node, const TPDFArray* kids)
{
    // /Count 3 with /Kids [4 0 R 5 0 R 6 0 R] gives true and 3 pages counted unread; /Count 3 with
    // two kids, an empty /Kids or a direct kid gives false.
    const auto* count = AsKind<TPDFNumeric>(node->GetValue("Count", true));
    if (!count || kids->Count() < 1 || count->AsInteger() != kids->Count())
        return false;
    for (int i = 0; i < kids->Count(); ++i)
        if (!AsKind<TPDFIndRef>(kids->Item(i)))
            return false;
    return true;
}

// The /Page leaves under `root`, each node entered once (the loader's page tree walk).
int32_t TSmartPDFInfo::CountPageLeaves(TPDFDictionary* root)
{
    // An explicit stack of (kids array, next index) frames walks deep trees without recursion.
    struct TFrame
    {
        TPDFArray* Kids;
        int Next;
    };
    int64_t count = 0;
    std::vector<TFrame> stack;
    // Only /Pages nodes are recorded, root included, so a kid pointing back to an ancestor is
    // skipped; a /Page reached twice is counted twice.
    std::unordered_set<const TPDFObject*> entered{root};
    if (TPDFArray* kids = AsKind<TPDFArray>(root->GetValue("Kids", true))) {
        // A root without /Kids yields 0; a root that passes the check yields its number of kids.
        if (LooksLikeLeafNode(root, kids))
            return kids->Count();
        stack.push_back({kids, 0});
    }
    // The walk stops once the count reaches the int32 maximum.
    while (!stack.empty() && count < kMaxInt32) {
        TFrame& frame = stack.back();
        if (frame.Next >= frame.Kids->Count()) {
            stack.pop_back();
            continue;
        }
        // Next is advanced first, so a kid that is not a dictionary after one resolution is simply
        // passed over.
        auto* kid = AsKind<TPDFDictionary>(ResolveOnce(frame.Kids->Item(frame.Next++)));
        if (!kid)
            continue;
        const TBytes type = kid->GetTypeName();
        if (type == "Pages") {
            auto* kids = AsKind<TPDFArray>(kid->GetValue("Kids", true));
            // A /Pages node without /Kids, or one already entered, adds nothing.
            if (!kids || !entered.insert(kid).second)
                continue;
            if (LooksLikeLeafNode(kid, kids))
                count += kids->Count();
            else
                stack.push_back({kids, 0});
        } else if (type == "Page") {
            ++count;
        }
    }
    // Clamped so that the shortcut additions cannot exceed the int32 range.
    return static_cast<int32_t>(std::min<int64_t>(count, kMaxInt32));
}

void TSmartPDFInfo::ReadFactsOrRepair()
{
    // The scan runs at most once, and only for unencrypted files; if it finds no object the first
    // facts stand.
    ReadFacts();
    // A chain that leads to no page tree in a file without encryption is damaged (an old
    // revision's table, a lost catalog entry); the password cannot be the cause.
    if (!m_pagesRoot && m_crypt.Kind() == 0 && !m_reader.Repaired() && m_reader.RebuildFromScan())
        ReadFacts();
}

TText TSmartPDFInfo::TextOf(TPDFObject* value, const TPDFObject* holder)
{
    // Strings are encrypted with the key of the indirect object that holds them (ISO 32000-1
    // 7.6.2); objects taken from an object stream were decrypted with the whole stream, and
    // direct trailer values are never encrypted.
    bool decrypt = false;
    // Only strings of an indirect object in an encrypted file are candidates for decryption.
    if (m_reader.Encrypted() && holder && holder->IsIndirect()) {
        const TSmartXRefEntry* entry = m_reader.Entry(holder->ObjectNumber());
        // A holder with no entry is still decrypted; one from an object stream is not, since the
        // stream was decrypted as a whole.
        decrypt = !entry || entry->Type != 'c';
    }
    // Strings or streams under the Identity crypt filter are stored in the clear.
    const TPDFEncryptionParams& params = m_crypt.Handler().Params();
    // A string follows StringsInClear; any other value, streams included, follows StreamsInClear.
    if (AsKind<TPDFString>(value) ? params.StringsInClear : params.StreamsInClear)
        decrypt = false;
    // An encrypted value without a key gives empty text rather than ciphertext.
    if (decrypt && !m_crypt.CanDecrypt())
        return {};
    const int32_t number = holder ? holder->ObjectNumber() : 0;
    const int32_t generation = holder ? holder->Generation() : 0;
    if (const auto* string = AsKind<TPDFString>(value)) {
        if (!decrypt)
            return DecodeTextString(string->Value);
        return DecodeTextString(m_crypt.DecryptBytes(number, generation, string->Value));
    }
    if (const auto* stream = AsKind<TPDFStream>(value)) {
        if (!decrypt)
            return stream->GetDecodedText();
        // Decoded from a clear copy, so that the cached stream stays as read.
        TPDFStructure& structure = m_reader.Structure();
        // The copied dictionary keeps the stream's filters for the decrypted data, while the
        // cached stream keeps its encrypted raw data.
        TPDFDictionary* dict = structure.NewDictionary();
        dict->Assign(stream->Dictionary());
        const TPDFStream* clear = structure.NewStreamFromParts(
            dict, m_crypt.DecryptBytes(number, generation, stream->RawData()));
        return clear->GetDecodedText();
    }
    // Numbers, names and other kinds give empty text.
    return {};
}

TText TSmartPDFInfo::InfoText(std::string_view key)
{
    if (!m_info)
        return {};
    // A reference is followed here so that the holder becomes the referenced object: /Title 12 0 R
    // decrypts with the key of object 12.
    TPDFObject* value = m_info->GetValue(key);
    const TPDFObject* holder = m_info;
    if (const auto* ref = AsKind<TPDFIndRef>(value)) {
        value = m_reader.ReadObject(ref->RefNumber);
        holder = value;
    }
    return TextOf(value, holder);
}

std::pair<TPDFDictionary*, const TPDFObject*> TSmartPDFInfo::UsageRights()
{
    if (!m_catalog)
        return {nullptr, nullptr};
    // Each step may be a reference; its target then holds what lies below.
    const TPDFObject* holder = m_catalog;
    // Following a reference moves holder to its target, so holder ends as the nearest indirect
    // object above UR3: the catalog when both steps are direct.
    auto step = [this, &holder](TPDFObject* value) {
        if (const auto* ref = AsKind<TPDFIndRef>(value)) {
            value = m_reader.ReadObject(ref->RefNumber);
            holder = value;
        }
        return value;
    };
    const auto* perms = AsKind<TPDFDictionary>(step(m_catalog->GetValue("Perms")));
    if (!perms)
        return {nullptr, nullptr};
    auto* ur3 = AsKind<TPDFDictionary>(step(perms->GetValue("UR3")));
    // No holder is given when there is no UR3 dictionary.
    return {ur3, ur3 ? holder : nullptr};
}

bool TSmartPDFInfo::HasUsageRights()
{
    // Perms and UR3 are looked up again on each call.
    return UsageRights().first != nullptr;
}

TText TSmartPDFInfo::UsageRightsName()
{
    auto [ur3, holder] = UsageRights();
    if (!ur3)
        return {};
    // /Name may be a reference, read the same way; a value that is not a string gives empty text.
    TPDFObject* value = ur3->GetValue("Name");
    if (const auto* ref = AsKind<TPDFIndRef>(value)) {
        value = m_reader.ReadObject(ref->RefNumber);
        holder = value;
    }
    return AsKind<TPDFString>(value) ? TextOf(value, holder) : TText();
}

int32_t TSmartPDFInfo::SecurityCode(int index) const
{
    // For unencrypted files: not encrypted, no user or owner password, printing allowed, indexes 4
    // to 9 allowed, and 11 for index 10.
    static constexpr int32_t kPlain[kSecurityCodeCount] = {
        kCodeNotEncrypted, kCodeNoPassword,   kCodeNoPassword,   kCodeAllowed,
        kCodeAllowedPlain, kCodeAllowedPlain, kCodeAllowedPlain, kCodeAllowedPlain,
        kCodeAllowedPlain, kCodeAllowedPlain, kCodeNone};
    const int kind = m_crypt.Kind();
    // Kind 2 gives 9 for every index, out of range ones included.
    if (kind == 2)
        return kCodeUnsupported;
    if (index < 0 || index >= kSecurityCodeCount)
        return kCodeNone;
    if (kind == 0)
        return kPlain[index];

    const int32_t p = m_crypt.Permissions();
    const TPDFCipherMode mode = m_crypt.CipherMode();
    const bool shortKey = mode == TPDFCipherMode::RC4Short;
    // Bits 9 to 11 exist from revision 3 on, which uses 16-byte keys or AES.
    auto revision3Bit = [&](int32_t bit) {
        // Short-key files always read these bits as denied: /P 256 gives 5 under RC4 40-bit and 6
        // under AES-128.
        return !shortKey && (p & bit) != 0 ? kCodeAllowedPlain : kCodeDenied;
    };
    auto bitCode = [p](int32_t bit) { return (p & bit) != 0 ? kCodeAllowedPlain : kCodeDenied; };
    switch (index) {
    case 0:
        return kCodeEncrypted;
    case 1:
        // 2 when the empty password opens the file as user, else 3.
        return m_crypt.CheckUserPassword("") ? kCodeNoPassword : kCodePasswordSet;
    case 2:
        // The owner item is 2 also when the accepted password was the owner's.
        return m_crypt.CheckOwnerPassword("") || m_crypt.IsOwner() ? kCodeNoPassword
                                                                   : kCodePasswordSet;
    case 3:
        // /P 4 without bit 2048 gives 10 under a long key, but 4 under a short key.
        if ((p & kPermPrint) == 0)
            return kCodeDenied;
        return shortKey || (p & kPermPrintHighQuality) != 0 ? kCodeAllowed : kCodeLowResolution;
    case 4:
        return bitCode(kPermModify);
    case 5:
        return bitCode(kPermCopy);
    case 6:
        return bitCode(kPermAnnotate);
    case 7:
        return revision3Bit(kPermFillForms);
    case 8:
        return revision3Bit(kPermExtractForAccessibility);
    case 9:
        return revision3Bit(kPermAssemble);
    // Index 10 falls through to the cipher code: 13 AES-256, 12 AES-128, 7 short RC4, 8 otherwise.
    default:
        break;
    }
    if (mode == TPDFCipherMode::AES256)
        return kCodeAES256;
    if (mode == TPDFCipherMode::AES128)
        return kCodeAES;
    return shortKey ? kCodeRC4Short : kCodeRC4Long;
}

// ---------------------------------------------------------------------------------------------
// The façade's information list

TLumoraStringList BuildFileInfoItems(std::string_view fileName, int64_t fileSize,
                                     TSmartPDFInfo& info)
{
    TLumoraStringList items;
    // Only '/' splits the folder here: "a/b/c.pdf" gives "c.pdf".
    const size_t slash = fileName.rfind('/');
    items.Add(slash == std::string_view::npos ? fileName : fileName.substr(slash + 1));
    items.Add(std::to_string(fileSize));
    for (const char* key : {"Author", "Title", "Subject", "Keywords", "Creator", "Producer"})
        items.Add(TextToUtf8(info.InfoText(key)));
    // The header version as read, possibly empty.
    items.Add(info.Version());
    items.Add(std::to_string(info.PageCount()));
    items.Add(TextToUtf8(info.InfoText("CreationDate")));
    items.Add(TextToUtf8(info.InfoText("ModDate")));
    // An empty item keeps the positions of the later items fixed.
    items.Add("");
    // Any encryption kind other than 0 yields "Owner" or "User".
    if (info.EncryptionKind() == 0)
        items.Add("None");
    else
        items.Add(info.IsOwner() ? "Owner" : "User");
    if (info.HasUsageRights()) {
        items.Add("Yes");
        items.Add(TextToUtf8(info.UsageRightsName()));
    } else {
        items.Add("No");
        items.Add("");
    }
    for (int i = 0; i < 4; ++i)
        items.Add("");
    for (int i = 0; i < kSecurityCodeCount; ++i)
        items.Add(std::to_string(info.SecurityCode(i)));
    // The last of the 32 items.
    items.Add(std::to_string(info.FormFieldCount()));
    return items;
}

TSmartProbeResult ProbeSource(TSmartByteSource& source, std::string_view fileName,
                              std::string_view password)
{
    // Starts as success with no encryption; each failure below overwrites Error.
    TSmartProbeResult result;
    try {
        TSmartPDFReader reader(source);
        // Without a usable header and cross-reference data, no info object is made and no items
        // are given.
        if (reader.Status() != TSmartPDFReader::kUsable) {
            result.Error = kSmartProbeUnreadable;
            return result;
        }
        // The constructor already accepts the password and reads the facts.
        TSmartPDFInfo info(reader, password);
        result.Encryption = info.Encryption();
        result.EncryptionDescription = info.EncryptionDescription();
        // A file whose pages are in the clear opens without its password (only its embedded
        // files need it).
        if (info.EncryptionKind() == 0 ||
            (info.EncryptionKind() == 1 && (info.TryPassword(password) || info.PagesInClear()))) {
            // With the constructor's password the key is unchanged, so caches stay and the facts
            // are just read again.
            info.UsePassword(password);
            result.Items = BuildFileInfoItems(fileName, reader.FileSize(), info);
        } else {
            // Kind 2 always ends here, as do wrong passwords for files whose pages are not in the
            // clear.
            result.Error = kSmartProbePassword;
        }
        // The repair and page flags are reported on success and on a password error alike.
        result.Repaired = reader.Repaired();
        result.CountMismatch = info.CountMismatch();
        result.PagesRebuilt = info.PagesRebuilt();
    } catch (...) {
        // Whatever went wrong while reading, the façade reports a read error.
        result.Items.Clear();
        result.Error = kSmartProbeFileError;
    }
    return result;
}

TSmartProbeResult ProbeFile(const TText& path, std::string_view password)
{
    TSmartProbeResult result;
    // Starting as a file error makes the early return and the catch report 401.
    result.Error = kSmartProbeFileError;
    try {
        const TBytes name = TextToFileName(path);
        std::error_code error;
        // The error_code form reports failure as false instead of throwing.
        if (name.empty() || !std::filesystem::exists(name, error))
            return result;
        // Other writers are kept out while the probe reads.
        TLumoraWideFileStream stream(path, TLumoraWideFileStream::kFileOpenRead |
                                               TLumoraWideFileStream::kFileShareDenyWrite);
        TSmartFileSource source(stream);
        // The converted name labels the items; the size comes from the reader.
        return ProbeSource(source, name, password);
    } catch (...) {
        // Opening failed (no permission, a folder): a read error as well.
    }
    return result;
}

} // namespace lumora
