#include "LumoraEncrypt.h"

#include "LumoraAES.h"
#include "LumoraError.h"
#include "LumoraExtra.h"
#include "LumoraLimits.h"
#include "LumoraNormalize.h"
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
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>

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

// Revisions 5 and 6 (ISO 32000-2 7.6.4.3.3, 7.6.4.4): U and O are a 32-byte hash, an 8-byte
// validation salt and an 8-byte key salt; UE and OE hold the 32-byte file key; /Perms one block.
constexpr size_t kV5HashLength = 32;
constexpr size_t kV5SaltLength = 8;
constexpr size_t kV5UOLength = kV5HashLength + 2 * kV5SaltLength;
constexpr size_t kV5FileKeyLength = 32;
constexpr size_t kV5PermsLength = 16;
constexpr size_t kV5MaxPasswordBytes = 127;
// Algorithm 2.B: at least 64 rounds; each hashes 64 copies of password, key and U.
constexpr int kV5MinRounds = 64;
constexpr int kV5Repetitions = 64;

bool Utf8Next(std::string_view text, size_t& pos, uint32_t& cp, size_t& length)
{
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t lead = byte(pos);
    size_t n;
    uint32_t min;
    if (lead < 0x80) {
        cp = lead;
        length = 1;
        return true;
    } else if ((lead & 0xE0) == 0xC0) {
        n = 2, cp = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        n = 3, cp = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        n = 4, cp = lead & 0x07, min = 0x10000;
    } else {
        return false;
    }
    if (pos + n > text.size())
        return false;
    for (size_t i = 1; i < n; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80)
            return false;
        cp = (cp << 6) | (byte(pos + i) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return false;
    length = n;
    return true;
}

// RFC 3454 table C.1.2 (U+200B is left to B.1, which drops it).
bool IsNonAsciiSpace(uint32_t cp)
{
    return cp == 0x00A0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

// RFC 3454 table B.1.
bool IsMappedToNothing(uint32_t cp)
{
    return cp == 0x00AD || cp == 0x034F || cp == 0x1806 || (cp >= 0x180B && cp <= 0x180D) ||
           (cp >= 0x200B && cp <= 0x200D) || cp == 0x2060 || (cp >= 0xFE00 && cp <= 0xFE0F) ||
           cp == 0xFEFF;
}

// RFC 3454 tables C.2 to C.9 (C.1.2 spaces are mapped before, C.1.1 is the plain space).
bool IsProhibited(char32_t c)
{
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x06DD || c == 0x070F ||
           c == 0x180E || c == 0x200C || c == 0x200D || c == 0x2028 || c == 0x2029 ||
           (c >= 0x2060 && c <= 0x2063) || (c >= 0x206A && c <= 0x206F) || c == 0xFEFF ||
           (c >= 0xFFF9 && c <= 0xFFFD) || (c >= 0x1D173 && c <= 0x1D17A) ||
           (c >= 0xE000 && c <= 0xF8FF) || (c >= 0xF0000 && c <= 0xFFFFD) ||
           (c >= 0x100000 && c <= 0x10FFFD) || (c >= 0xFDD0 && c <= 0xFDEF) ||
           (c & 0xFFFE) == 0xFFFE || (c >= 0xD800 && c <= 0xDFFF) || (c >= 0x2FF0 && c <= 0x2FFB) ||
           c == 0x0340 || c == 0x0341 || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || c == 0xE0001 || (c >= 0xE0020 && c <= 0xE007F);
}

void AppendUtf8(TBytes& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

TBytes AES256CBCNoPadding(std::string_view key, std::string_view data, bool encrypt)
{
    const TLumoraAES aes(key);
    const TBytes zeroIV(TLumoraAES::kBlockSize, '\0');
    return encrypt ? aes.EncryptCBC(zeroIV, data) : aes.DecryptCBC(zeroIV, data);
}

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

TBytes SHA2(int bits, std::string_view data)
{
    const EVP_MD* md = bits == 256   ? EVP_sha256()
                       : bits == 384 ? EVP_sha384()
                       : bits == 512 ? EVP_sha512()
                                     : nullptr;
    if (!md)
        throw ELumoraError("SHA-2 digest length must be 256, 384 or 512 bits");
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), data.data(), data.size()) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1 ||
        length != static_cast<unsigned int>(bits / 8))
        throw ELumoraError("SHA-2 digest is not available");
    return TBytes(reinterpret_cast<const char*>(digest), length);
}

// "security handler /Standard, V 4, R 4, strings Identity, streams StdCF (AESV2)": what an
// encryption dictionary asks for, for a message about an encryption that cannot be opened.
TBytes DescribeEncryption(const TPDFDictionary* dict)
{
    const TBytes filter = NameValue(dict, "Filter");
    TBytes text = "security handler /" + (filter.empty() ? TBytes("?") : filter);
    if (const auto* sub = dict->GetName("SubFilter"))
        text += " (" + sub->Value + ")";
    text += ", V " + std::to_string(dict->GetInteger("V", 0)) + ", R " +
            std::to_string(dict->GetInteger("R", 0));
    const TPDFDictionary* filters = dict->GetDictionary("CF");
    for (const auto& [key, what] : {std::pair<const char*, const char*>{"StrF", "strings"},
                                    {"StmF", "streams"},
                                    {"EFF", "embedded files"}}) {
        const TBytes name = NameValue(dict, key);
        if (name.empty())
            continue;
        text += TBytes(", ") + what + " " + name;
        const TPDFDictionary* cf = filters ? filters->GetDictionary(name) : nullptr;
        if (cf)
            text +=
                " (" + (NameValue(cf, "CFM").empty() ? TBytes("None") : NameValue(cf, "CFM")) + ")";
    }
    return text;
}

std::vector<TBytes> LegacyPasswordForms(std::string_view password)
{
    // Revisions 2 to 4 hash the password's bytes, which ISO 32000-1 7.6.3.3 has in
    // PDFDocEncoding; some writers used the UTF-8 bytes, so those are tried second.
    TBytes encoded;
    size_t pos = 0;
    bool representable = true;
    bool ascii = true;
    while (pos < password.size() && representable) {
        uint32_t cp = 0;
        size_t length = 1;
        if (!Utf8Next(password, pos, cp, length)) {
            representable = false;
            break;
        }
        ascii = ascii && cp < 0x80;
        const auto* found =
            std::find(kPDFDocEncoding.begin(), kPDFDocEncoding.end(), static_cast<char16_t>(cp));
        if (cp > 0xFFFF || cp == 0xFFFD || found == kPDFDocEncoding.end())
            representable = false;
        else
            encoded += static_cast<char>(found - kPDFDocEncoding.begin());
        pos += length;
    }
    std::vector<TBytes> forms;
    if (representable && !ascii)
        forms.push_back(std::move(encoded));
    forms.emplace_back(password);
    return forms;
}

std::optional<TBytes> PreparePassword(std::string_view password)
{
    // RFC 4013 2.1 mapping, on UTF-8 text; a password that is not UTF-8 is kept byte for byte
    // (only its well-formed characters mapped), since it cannot be normalized.
    std::u32string mapped;
    TBytes bytes;
    bool wellFormed = true;
    size_t pos = 0;
    while (pos < password.size()) {
        uint32_t cp = 0;
        size_t length = 1;
        TBytes piece;
        if (!Utf8Next(password, pos, cp, length)) {
            wellFormed = false;
            piece.assign(1, password[pos]);
        } else if (IsNonAsciiSpace(cp)) {
            piece = " ";
            mapped += U' ';
        } else if (!IsMappedToNothing(cp)) {
            piece.assign(password.substr(pos, length));
            mapped += static_cast<char32_t>(cp);
        }
        pos += length;
        bytes += piece;
    }
    if (wellFormed) {
        // 2.2 normalization (NFKC), 2.3 prohibited output, 2.4 bidirectional characters.
        const std::u32string normalized = NormalizeNFKC(mapped);
        bool randAL = false;
        bool lCat = false;
        for (const char32_t c : normalized) {
            if (IsProhibited(c))
                return std::nullopt;
            randAL = randAL || IsRandALCat(c);
            lCat = lCat || IsLCat(c);
        }
        if (randAL && (lCat || !IsRandALCat(normalized.front()) || !IsRandALCat(normalized.back())))
            return std::nullopt;
        bytes.clear();
        for (const char32_t c : normalized)
            AppendUtf8(bytes, c);
    }
    // The limit applies to the prepared bytes; a character is never cut in two.
    if (bytes.size() > kV5MaxPasswordBytes) {
        size_t cut = kV5MaxPasswordBytes;
        while (cut > 0 && (static_cast<uint8_t>(bytes[cut]) & 0xC0) == 0x80)
            --cut;
        bytes.resize(cut);
    }
    return bytes;
}

TBytes HashPasswordV5(int32_t revision, std::string_view password, std::string_view salt,
                      std::string_view userKey)
{
    TBytes k = SHA2(256, TBytes(password) + TBytes(salt) + TBytes(userKey));
    if (revision < 6)
        return k;
    // ISO 32000-2 Algorithm 2.B. The loop ends once at least 64 rounds are done and the last
    // byte of E is at most the round count less 32, so it runs at most 256 + 32 rounds.
    TBytes block;
    TBytes e;
    for (int round = 0; round < kV5MinRounds || static_cast<uint8_t>(e.back()) > round - 32;
         ++round) {
        block = TBytes(password) + k + TBytes(userKey);
        TBytes k1;
        k1.reserve(block.size() * kV5Repetitions);
        for (int i = 0; i < kV5Repetitions; ++i)
            k1 += block;
        const TLumoraAES aes(std::string_view(k).substr(0, 16));
        e = aes.EncryptCBC(std::string_view(k).substr(16, 16), k1);
        // The first 16 bytes of E as one big number mod 3 equal their byte sum mod 3 (256 is 1
        // mod 3).
        unsigned sum = 0;
        for (size_t i = 0; i < 16; ++i)
            sum += static_cast<uint8_t>(e[i]);
        static constexpr int kBits[3] = {256, 384, 512};
        k = SHA2(kBits[sum % 3], e);
    }
    return k.substr(0, kV5HashLength);
}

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
    m_description.clear();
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
    m_description = DescribeEncryption(dict);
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
    if (v == 5 && (r == 5 || r == 6) && (length == 0 || length == 256) && ReadV5(dict))
        m_params.V = v;
}

bool TPDFSecurityHandler::ReadCryptFilters(const TPDFDictionary* dict, TBytes& method,
                                           int32_t& cfLength)
{
    // /StrF and /StmF default to Identity, /EFF to the stream filter (ISO 32000-1 Table 20,
    // ISO 32000-2 Table 20).
    const auto nameOr = [dict](std::string_view key, const TBytes& fallback) {
        const TBytes name = NameValue(dict, key);
        return name.empty() ? fallback : name;
    };
    const TBytes strF = nameOr("StrF", "Identity");
    const TBytes stmF = nameOr("StmF", "Identity");
    const TBytes eff = nameOr("EFF", stmF);
    const TPDFDictionary* filters = dict->GetDictionary("CF");
    method.clear();
    cfLength = -1;
    const std::pair<const TBytes*, bool*> uses[] = {{&strF, &m_params.StringsInClear},
                                                    {&stmF, &m_params.StreamsInClear},
                                                    {&eff, &m_params.FilesInClear}};
    for (const auto& [name, inClear] : uses) {
        *inClear = *name == "Identity";
        if (*inClear)
            continue;
        const TPDFDictionary* filter = filters ? filters->GetDictionary(*name) : nullptr;
        if (!filter)
            return false;
        const TBytes cfm = NameValue(filter, "CFM");
        if (!method.empty() && cfm != method)
            return false;
        method = cfm;
        cfLength = filter->GetInteger("Length", -1);
    }
    return true;
}

bool TPDFSecurityHandler::ReadV5(const TPDFDictionary* dict)
{
    TBytes method;
    int32_t cfLength = -1;
    if (!ReadCryptFilters(dict, method, cfLength) || (!method.empty() && method != "AESV3"))
        return false;
    // Some writers pad U and O (and UE, OE) beyond their defined length; only the leading bytes
    // carry meaning. Shorter values cannot be checked at all.
    TBytes oe = StringValue(dict, "OE");
    TBytes ue = StringValue(dict, "UE");
    if (m_params.O.size() < kV5UOLength || m_params.U.size() < kV5UOLength ||
        oe.size() < kV5FileKeyLength || ue.size() < kV5FileKeyLength)
        return false;
    m_params.O.resize(kV5UOLength);
    m_params.U.resize(kV5UOLength);
    oe.resize(kV5FileKeyLength);
    ue.resize(kV5FileKeyLength);
    m_params.OE = std::move(oe);
    m_params.UE = std::move(ue);
    // /Perms only confirms /P; a file without it still decrypts.
    m_params.Perms = StringValue(dict, "Perms");
    m_params.AES = true;
    m_params.KeyLength = 256;
    const auto* encryptMetadata = AsKind<TPDFBoolean>(dict->GetValue("EncryptMetadata", true));
    m_params.EncryptMetadata = !encryptMetadata || encryptMetadata->Value;
    return true;
}

bool TPDFSecurityHandler::ReadStdCF(const TPDFDictionary* dict)
{
    TBytes method;
    int32_t cfLength = -1;
    if (!ReadCryptFilters(dict, method, cfLength))
        return false;
    // The crypt filter's /Length counts bytes (ISO 32000-1 Table 25 as writers use it).
    if (method == "AESV2") {
        m_params.AES = true;
        m_params.KeyLength = cfLength >= 0 ? BytesToBits(cfLength) : 128;
    } else if (method == "V2") {
        m_params.KeyLength = cfLength >= 0 ? BytesToBits(cfLength) : 40;
    } else if (method.empty()) {
        // Nothing uses a crypt filter; the key is still derived for the password check.
        const int32_t length = dict->GetInteger("Length", 128);
        m_params.KeyLength = length >= 40 && length <= 128 ? length : 128;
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
        return IsV5() ? TPDFCipherMode::AES256 : TPDFCipherMode::AES128;
    return m_params.KeyLength == 40 ? TPDFCipherMode::RC4Short : TPDFCipherMode::RC4Long;
}

size_t TPDFSecurityHandler::FileKeyLength() const
{
    switch (CipherMode()) {
    case TPDFCipherMode::RC4Short:
        return 5;
    case TPDFCipherMode::AES128:
        return kMaxFileKeyLength;
    case TPDFCipherMode::AES256:
        return kV5FileKeyLength;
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

TBytes TPDFSecurityHandler::KeyV5(std::string_view password, std::string_view hashSalt,
                                  std::string_view encryptedKey, std::string_view userKey) const
{
    // Algorithms 11 and 12 check the password against the first 32 bytes of U or O; Algorithm
    // 2.A steps d and e then decrypt UE or OE with the hash under the key salt. Some writers
    // hash the typed bytes without the SASLprep mapping, so those are tried too when they differ.
    const std::string_view validationSalt = hashSalt.substr(kV5HashLength, kV5SaltLength);
    const std::string_view keySalt = hashSalt.substr(kV5HashLength + kV5SaltLength, kV5SaltLength);
    // A password SASLprep refuses (prohibited or mixed-direction characters) is tried only as
    // typed.
    const std::optional<TBytes> prepared = PreparePassword(password);
    const std::string_view raw = password.substr(0, kV5MaxPasswordBytes);
    for (const std::string_view candidate : {prepared ? std::string_view(*prepared) : raw, raw}) {
        if (HashPasswordV5(m_params.R, candidate, validationSalt, userKey) ==
            hashSalt.substr(0, kV5HashLength)) {
            const TBytes key = HashPasswordV5(m_params.R, candidate, keySalt, userKey);
            return AES256CBCNoPadding(key, encryptedKey, false);
        }
        if (candidate == raw)
            break;
    }
    return {};
}

TBytes TPDFSecurityHandler::UserKeyV5(std::string_view password) const
{
    return KeyV5(password, m_params.U, m_params.UE, {});
}

TBytes TPDFSecurityHandler::OwnerKeyV5(std::string_view password) const
{
    // The owner hashes also cover the whole 48-byte U.
    return KeyV5(password, m_params.O, m_params.OE, m_params.U);
}

bool TPDFSecurityHandler::PermsMatch() const
{
    if (!IsV5() || m_fileKey.size() != kV5FileKeyLength || m_params.Perms.size() < kV5PermsLength)
        return false;
    // Algorithm 13: one block in ECB mode, which is CBC of a single block with a zero IV.
    const TBytes perms = AES256CBCNoPadding(
        m_fileKey, std::string_view(m_params.Perms).substr(0, kV5PermsLength), false);
    TBytes p;
    AppendLE(p, static_cast<uint32_t>(m_params.P), 4);
    return perms.compare(9, 3, "adb") == 0 && perms.compare(0, 4, p) == 0;
}

bool TPDFSecurityHandler::CheckUserPassword(std::string_view password) const
{
    if (!m_encrypted)
        return password.empty();
    if (!Supported())
        return false;
    if (IsV5())
        return !UserKeyV5(password).empty();
    for (const TBytes& form : LegacyPasswordForms(password))
        if (!UserKey(form).empty())
            return true;
    return false;
}

bool TPDFSecurityHandler::CheckOwnerPassword(std::string_view password) const
{
    if (!m_encrypted)
        return password.empty();
    if (!Supported())
        return false;
    if (IsV5())
        return !OwnerKeyV5(password).empty();
    for (const TBytes& form : LegacyPasswordForms(password))
        if (!OwnerKey(form).empty())
            return true;
    return false;
}

bool TPDFSecurityHandler::UnlockWithPassword(std::string_view password)
{
    bool accepted = false;
    TBytes key;
    if (!m_encrypted) {
        accepted = password.empty();
    } else if (Supported() && IsV5()) {
        key = UserKeyV5(password);
        if (key.empty())
            key = OwnerKeyV5(password);
        accepted = !key.empty();
    } else if (Supported()) {
        for (const TBytes& form : LegacyPasswordForms(password)) {
            key = UserKey(form);
            if (key.empty())
                key = OwnerKey(form);
            if (!key.empty())
                break;
        }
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
    if (CipherMode() == TPDFCipherMode::AES256)
        return m_fileKey;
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
    if (m_params.AES)
        return AESDecryptCBC(key, data);
    return RC4(key, data);
}

TBytes TPDFSecurityHandler::EncryptBytes(std::string_view key, std::string_view data) const
{
    if (m_params.AES)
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
            if (!m_handler.m_params.StringsInClear)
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
        // A stream's own /Crypt filter overrides the document's filter for its kind.
        const int crypt = CryptFilterOf(*dict);
        if (crypt >= 0)
            return crypt == 0;
        if (type == "EmbeddedFile")
            return m_handler.m_params.FilesInClear;
        return m_handler.m_params.StreamsInClear;
    }

    // A /Crypt filter comes first in the filter list; its /Name defaults to Identity, which
    // means the stream's bytes are stored as they are (ISO 32000-1 7.4.10). -1 without a /Crypt
    // filter, 0 for Identity, 1 for a named filter.
    static int CryptFilterOf(const TPDFDictionary& dict)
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
            return -1;
        const auto* parmsDict = AsKind<TPDFDictionary>(parms);
        const TPDFName* filterName = parmsDict ? parmsDict->GetName("Name") : nullptr;
        return !filterName || filterName->Value == "Identity" ? 0 : 1;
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
