#include "LumoraEncrypt.h"

#include "LumoraAES.h"
#include "LumoraError.h"
#include "LumoraLimits.h"
#include "LumoraStructure.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <openssl/evp.h>
#include <unordered_set>

namespace lumora {

namespace {

constexpr size_t kPasswordLength = 32;
constexpr size_t kMaxFileKeyLength = 16;
// Revision 3 and later hash the key 50 more times (Algorithm 2 step f, Algorithm 3 step c)
// and run RC4 20 times over U and O (Algorithms 5 and 7).
constexpr int kExtraHashRounds = 50;
constexpr int kRC4Passes = 20;
// Algorithm 1: AES object keys hash these four bytes after the object and generation numbers.
constexpr std::string_view kAESSalt{"sAlT", 4};
// Algorithm 2 step e: revision 4 without metadata encryption hashes four 0xFF bytes.
constexpr std::string_view kNoMetadataMarker{"\xFF\xFF\xFF\xFF", 4};

TBytes PadPassword(std::string_view password)
{
    TBytes padded(password.substr(0, kPasswordLength));
    padded.append(kPasswordPadding.substr(0, kPasswordLength - padded.size()));
    return padded;
}

void AppendLE(TBytes& out, uint32_t value, int count)
{
    for (int i = 0; i < count; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

TBytes XorKey(std::string_view key, uint8_t value)
{
    TBytes out(key);
    for (char& c : out)
        c = static_cast<char>(static_cast<uint8_t>(c) ^ value);
    return out;
}

TBytes StringValue(const TPDFDictionary* dict, std::string_view key)
{
    const auto* s = AsKind<TPDFString>(dict->GetValue(key, true));
    return s ? s->Value : TBytes();
}

TBytes NameValue(const TPDFDictionary* dict, std::string_view key)
{
    const TPDFName* name = dict->GetName(key);
    return name ? name->Value : TBytes();
}

// /P is a 32-bit field of permission bits (ISO 32000-1 Table 22). Some writers store it as an
// unsigned number (4294963392 instead of -3904); the key derivation needs the four bytes either
// way, so such values wrap instead of saturating.
int32_t ReadPermissions(const TPDFDictionary* dict)
{
    const auto* number = AsKind<TPDFNumeric>(dict->GetValue("P", true));
    if (!number)
        return 0;
    const double value = std::nearbyint(number->Value);
    if (value >= 2147483648.0 && value < 4294967296.0)
        return static_cast<int32_t>(static_cast<uint32_t>(value));
    return number->AsInteger();
}

int32_t BytesToBits(int32_t bytes)
{
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t(bytes) * 8, INT32_MIN, INT32_MAX));
}

// Text of the current date and time for a new file identifier. The counter keeps two
// identifiers made within one clock tick apart.
TBytes NowText()
{
    static std::atomic<uint64_t> counter{0};
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    const auto nanos =
        std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d %lld %llu",
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec, static_cast<long long>(nanos),
                  static_cast<unsigned long long>(counter.fetch_add(1)));
    return text;
}

} // namespace

TBytes MD5(std::string_view data)
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), data.data(), data.size()) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1 || length != 16)
        throw ELumoraError("MD5 digest is not available");
    return TBytes(reinterpret_cast<const char*>(digest), length);
}

TBytes RC4(std::string_view key, std::string_view data)
{
    if (key.empty())
        throw ELumoraError("RC4 with empty key");
    std::array<uint8_t, 256> state;
    for (int i = 0; i < 256; ++i)
        state[i] = static_cast<uint8_t>(i);
    uint8_t j = 0;
    for (size_t i = 0; i < 256; ++i) {
        j = static_cast<uint8_t>(j + state[i] + static_cast<uint8_t>(key[i % key.size()]));
        std::swap(state[i], state[j]);
    }
    TBytes out(data.size(), '\0');
    uint8_t i = 0;
    j = 0;
    for (size_t n = 0; n < data.size(); ++n) {
        i = static_cast<uint8_t>(i + 1);
        j = static_cast<uint8_t>(j + state[i]);
        std::swap(state[i], state[j]);
        const uint8_t k = state[static_cast<uint8_t>(state[i] + state[j])];
        out[n] = static_cast<char>(static_cast<uint8_t>(data[n]) ^ k);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// State

void TPDFSecurityHandler::Clear()
{
    *this = TPDFSecurityHandler();
}

void TPDFSecurityHandler::ReadEncryption(const TPDFDictionary* trailer)
{
    m_evaluated = true;
    m_encrypted = false;
    m_params = TPDFEncryptionParams();
    m_encryptDictionary = nullptr;
    if (!trailer || trailer->IndexOf("Encrypt") < 0)
        return;
    m_encrypted = true;
    m_params.FileId = FirstIdElement(trailer);
    const auto* dict = AsKind<TPDFDictionary>(trailer->GetValue("Encrypt", true));
    if (!dict)
        return;
    m_encryptDictionary = dict;

    const int32_t v = dict->GetInteger("V", 0);
    const int32_t r = dict->GetInteger("R", 0);
    const int32_t length = dict->GetInteger("Length", 0);
    m_params.R = r;
    m_params.O = StringValue(dict, "O");
    m_params.U = StringValue(dict, "U");
    m_params.P = ReadPermissions(dict);
    if (NameValue(dict, "Filter") != "Standard")
        return;

    if ((v == 1 || v == 2) && (r == 2 || r == 3)) {
        // A V 2 dictionary without /Length keeps 0 here, which selects a 16-byte key.
        m_params.KeyLength = v == 1 ? 40 : length;
        m_params.V = v;
        return;
    }
    if (v == 4 && r == 4 && ReadStdCF(dict))
        m_params.V = v;
}

bool TPDFSecurityHandler::ReadStdCF(const TPDFDictionary* dict)
{
    // Strings and streams must both use the one crypt filter StdCF (ISO 32000-1 7.6.5).
    if (NameValue(dict, "StrF") != "StdCF" || NameValue(dict, "StmF") != "StdCF")
        return false;
    const TPDFDictionary* filters = dict->GetDictionary("CF");
    const TPDFDictionary* stdCF = filters ? filters->GetDictionary("StdCF") : nullptr;
    if (!stdCF)
        return false;
    // The crypt filter's /Length counts bytes (ISO 32000-1 Table 25 as writers use it).
    const int32_t cfLength = stdCF->GetInteger("Length", -1);
    const TBytes method = NameValue(stdCF, "CFM");
    if (method == "AESV2") {
        m_params.AES = true;
        m_params.KeyLength = cfLength >= 0 ? BytesToBits(cfLength) : 128;
    } else if (method == "V2") {
        m_params.KeyLength = cfLength >= 0 ? BytesToBits(cfLength) : 40;
    } else {
        return false;
    }
    const auto* encryptMetadata = AsKind<TPDFBoolean>(dict->GetValue("EncryptMetadata", true));
    m_params.EncryptMetadata = !encryptMetadata || encryptMetadata->Value;
    return true;
}

void TPDFSecurityHandler::SetParams(bool encrypted, const TPDFEncryptionParams& params)
{
    m_evaluated = true;
    m_encrypted = encrypted;
    m_params = params;
    m_encryptDictionary = nullptr;
}

int TPDFSecurityHandler::EncryptionKind(const TPDFDictionary* trailer)
{
    if (!m_evaluated)
        ReadEncryption(trailer);
    return Kind();
}

int TPDFSecurityHandler::Kind() const
{
    if (!m_encrypted)
        return 0;
    return m_params.V > 0 ? 1 : 2;
}

TPDFCipherMode TPDFSecurityHandler::CipherMode() const
{
    if (m_params.AES)
        return TPDFCipherMode::AES128;
    return m_params.KeyLength == 40 ? TPDFCipherMode::RC4Short : TPDFCipherMode::RC4Long;
}

size_t TPDFSecurityHandler::FileKeyLength() const
{
    switch (CipherMode()) {
    case TPDFCipherMode::RC4Short:
        return 5;
    case TPDFCipherMode::AES128:
        return kMaxFileKeyLength;
    case TPDFCipherMode::RC4Long:
        break;
    }
    // Lengths of whole bytes between 48 and 128 bits give keys of that many bytes, as the file's
    // writer derived them (ISO 32000-1 7.6.3.3, Algorithm 2 step f); anything else (no /Length,
    // odd values) gives a 16-byte key.
    const int32_t bits = m_params.KeyLength;
    if (bits > 40 && bits <= 128 && bits % 8 == 0)
        return static_cast<size_t>(bits / 8);
    return kMaxFileKeyLength;
}

// ---------------------------------------------------------------------------------------------
// Keys and password checks (ISO 32000-1 7.6.3.3 and 7.6.3.4)

TBytes TPDFSecurityHandler::KeyFromPassword(std::string_view password) const
{
    TBytes input = PadPassword(password);
    input += m_params.O;
    AppendLE(input, static_cast<uint32_t>(m_params.P), 4);
    input += m_params.FileId;
    if (m_params.R >= 4 && !m_params.EncryptMetadata)
        input += kNoMetadataMarker;
    TBytes hash = MD5(input);
    const size_t n = FileKeyLength();
    // The extra rounds belong to the revision, not to the key length: a revision 3 file with a
    // 40-bit key hashes its five key bytes 50 more times too.
    if (m_params.R >= 3)
        for (int round = 0; round < kExtraHashRounds; ++round)
            hash = MD5(std::string_view(hash).substr(0, n));
    return hash.substr(0, n);
}

TBytes TPDFSecurityHandler::ComputeU(std::string_view key) const
{
    if (m_params.R == 2)
        return RC4(key, kPasswordPadding); // Algorithm 4
    // Algorithm 5: only the first 16 bytes are significant; the rest is arbitrary padding.
    TBytes x = RC4(key, MD5(TBytes(kPasswordPadding) + m_params.FileId));
    for (int i = 1; i < kRC4Passes; ++i)
        x = RC4(XorKey(key, static_cast<uint8_t>(i)), x);
    x.append(16, '\0');
    return x;
}

TBytes TPDFSecurityHandler::UserKey(std::string_view password) const
{
    TBytes key = KeyFromPassword(password);
    const TBytes u = ComputeU(key);
    bool match;
    if (m_params.R == 2)
        match = u == m_params.U;
    else
        match = m_params.U.size() >= 16 && u.compare(0, 16, m_params.U, 0, 16) == 0;
    return match ? key : TBytes();
}

TBytes TPDFSecurityHandler::OwnerKey(std::string_view password) const
{
    const size_t n = FileKeyLength();
    TBytes key = UserKeyFromO(OwnerRC4Key(password, kMaxFileKeyLength));
    // ISO 32000-1 Algorithm 3 step c hashes the whole digest in the extra rounds; some writers
    // hash only the key's n bytes, as Algorithm 2 step f does. The two agree for 16-byte keys;
    // for shorter ones the second reading is tried too (the U check still guards the result).
    if (key.empty() && m_params.R >= 3 && n < kMaxFileKeyLength)
        key = UserKeyFromO(OwnerRC4Key(password, n));
    return key;
}

TBytes TPDFSecurityHandler::OwnerRC4Key(std::string_view password, size_t roundBytes) const
{
    // Algorithm 3 steps a to d: the RC4 key that encrypted the user password into O.
    TBytes hash = MD5(PadPassword(password));
    if (m_params.R >= 3)
        for (int round = 0; round < kExtraHashRounds; ++round)
            hash = MD5(std::string_view(hash).substr(0, roundBytes));
    hash.resize(FileKeyLength());
    return hash;
}

TBytes TPDFSecurityHandler::UserKeyFromO(std::string_view ownerKey) const
{
    // Algorithm 7: recover the padded user password from O and check it as a user password.
    TBytes userPassword = m_params.O;
    if (m_params.R == 2) {
        userPassword = RC4(ownerKey, userPassword);
    } else {
        for (int i = kRC4Passes - 1; i >= 0; --i)
            userPassword = RC4(XorKey(ownerKey, static_cast<uint8_t>(i)), userPassword);
    }
    return UserKey(userPassword);
}

bool TPDFSecurityHandler::CheckUserPassword(std::string_view password) const
{
    if (!m_encrypted)
        return password.empty();
    return Supported() && !UserKey(password).empty();
}

bool TPDFSecurityHandler::CheckOwnerPassword(std::string_view password) const
{
    if (!m_encrypted)
        return password.empty();
    return Supported() && !OwnerKey(password).empty();
}

bool TPDFSecurityHandler::UnlockWithPassword(std::string_view password)
{
    bool accepted = false;
    TBytes key;
    if (!m_encrypted) {
        accepted = password.empty();
    } else if (Supported()) {
        key = UserKey(password);
        if (key.empty())
            key = OwnerKey(password);
        accepted = !key.empty();
    }
    if (accepted) {
        m_acceptedPassword.assign(1, '!');
        m_acceptedPassword.append(password);
        m_fileKey = std::move(key);
    } else {
        m_acceptedPassword.clear();
        m_fileKey.clear();
    }
    return accepted;
}

TBytes TPDFSecurityHandler::ObjectKey(int32_t number, int32_t generation) const
{
    if (m_fileKey.empty())
        return {};
    TBytes input = m_fileKey;
    AppendLE(input, static_cast<uint32_t>(number), 3);
    AppendLE(input, static_cast<uint32_t>(generation), 2);
    if (CipherMode() == TPDFCipherMode::AES128)
        input += kAESSalt;
    TBytes hash = MD5(input);
    hash.resize(std::min(m_fileKey.size() + 5, kMaxFileKeyLength));
    return hash;
}

// ---------------------------------------------------------------------------------------------
// Object trees

TBytes TPDFSecurityHandler::DecryptBytes(std::string_view key, std::string_view data) const
{
    if (CipherMode() == TPDFCipherMode::AES128)
        return AESDecryptCBC(key, data);
    return RC4(key, data);
}

TBytes TPDFSecurityHandler::EncryptBytes(std::string_view key, std::string_view data) const
{
    if (CipherMode() == TPDFCipherMode::AES128)
        return AESEncryptCBC(key, data);
    return RC4(key, data);
}

class TPDFSecurityHandler::TCryptWalk
{
  public:
    TCryptWalk(const TPDFSecurityHandler& handler, std::string_view key, bool encrypt,
               const TPDFObject* root)
        : m_handler(handler), m_key(key), m_encrypt(encrypt), m_root(root)
    {
    }

    void Visit(TPDFObject* object, int depth)
    {
        if (!object || object == m_handler.m_encryptDictionary)
            return;
        // An indirect object held directly belongs to its own number: its own key transforms it.
        if (object != m_root && object->IsIndirect())
            return;
        switch (object->Kind()) {
        case TPDFObjectKind::String:
        case TPDFObjectKind::Array:
        case TPDFObjectKind::Dictionary:
        case TPDFObjectKind::Stream:
            break;
        default:
            return; // numbers, names, booleans, null and references carry nothing encrypted
        }
        if (depth > kMaxObjectTreeDepth)
            throw ELumoraError("Object nesting too deep to decrypt");
        // A value shared by two containers must be transformed once, not twice.
        if (!m_seen.insert(object).second)
            return;

        if (auto* string = AsKind<TPDFString>(object)) {
            string->Value = Transform(string->Value);
        } else if (auto* array = AsKind<TPDFArray>(object)) {
            for (int i = 0; i < array->Count(); ++i)
                Visit(array->Item(i), depth + 1);
        } else if (auto* dict = AsKind<TPDFDictionary>(object)) {
            for (int i = 0; i < dict->EntryCount(); ++i)
                Visit(dict->EntryAt(i).Value, depth + 1);
        } else if (auto* stream = AsKind<TPDFStream>(object)) {
            if (LeftInClear(*stream))
                return;
            stream->SetRawData(Transform(stream->RawData()));
            Visit(stream->Dictionary(), depth + 1);
        }
    }

  private:
    TBytes Transform(std::string_view data) const
    {
        return m_encrypt ? m_handler.EncryptBytes(m_key, data)
                         : m_handler.DecryptBytes(m_key, data);
    }

    // Streams the standard handler never encrypts (ISO 32000-1 7.5.8.2, 7.6.1, 7.6.5).
    bool LeftInClear(const TPDFStream& stream) const
    {
        const TPDFDictionary* dict = stream.Dictionary();
        if (!dict)
            return false;
        const TBytes type = dict->GetTypeName();
        if (type == "XRef")
            return true;
        if (type == "Metadata" && m_handler.m_params.R >= 4 && !m_handler.m_params.EncryptMetadata)
            return true;
        return HasIdentityCryptFilter(*dict);
    }

    // A /Crypt filter comes first in the filter list; its /Name defaults to Identity, which
    // means the stream's bytes are stored as they are (ISO 32000-1 7.4.10).
    static bool HasIdentityCryptFilter(const TPDFDictionary& dict)
    {
        TPDFObject* filter = dict.GetValue("Filter", true);
        TPDFObject* parms = dict.GetValue("DecodeParms", true);
        if (auto* filters = AsKind<TPDFArray>(filter)) {
            filter = ResolveOnce(filters->Item(0));
            auto* parmsList = AsKind<TPDFArray>(parms);
            parms = parmsList ? ResolveOnce(parmsList->Item(0)) : nullptr;
        }
        const auto* name = AsKind<TPDFName>(filter);
        if (!name || name->Value != "Crypt")
            return false;
        const auto* parmsDict = AsKind<TPDFDictionary>(parms);
        const TPDFName* filterName = parmsDict ? parmsDict->GetName("Name") : nullptr;
        return !filterName || filterName->Value == "Identity";
    }

    const TPDFSecurityHandler& m_handler;
    std::string_view m_key;
    bool m_encrypt;
    const TPDFObject* m_root;
    std::unordered_set<const TPDFObject*> m_seen;
};

void TPDFSecurityHandler::DecryptObject(std::string_view key, TPDFObject* object) const
{
    TCryptWalk(*this, key, false, object).Visit(object, 0);
}

void TPDFSecurityHandler::EncryptObject(std::string_view key, TPDFObject* object) const
{
    TCryptWalk(*this, key, true, object).Visit(object, 0);
}

// ---------------------------------------------------------------------------------------------
// File identifier

TBytes TPDFSecurityHandler::FirstIdElement(const TPDFDictionary* trailer)
{
    const TPDFArray* id = trailer ? trailer->GetArray("ID") : nullptr;
    const auto* first = id ? AsKind<TPDFString>(ResolveOnce(id->Item(0))) : nullptr;
    return first ? first->Value : TBytes();
}

TPDFArray* TPDFSecurityHandler::EnsureId(TPDFDictionary* trailer)
{
    if (!trailer)
        return nullptr;
    if (TPDFArray* id = trailer->GetArray("ID"))
        return id;
    trailer->Delete("ID");
    TPDFStructure* structure = trailer->Owner();
    const TBytes digest = MD5(NowText());
    // Two string objects with equal bytes: the second element may be replaced on its own.
    TPDFArray* id = structure->NewArray();
    id->Add(structure->NewString(digest, true));
    id->Add(structure->NewString(digest, true));
    trailer->SetValue("ID", id);
    return id;
}

} // namespace lumora
