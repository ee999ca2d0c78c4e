// Security handler: an encryption dictionary, a file identifier and a password from the input,
// then reading, password checks, unlocking and decryption of a string and a stream.
//
// Input: dictionary text \0 identifier bytes \0 password \0 payload. Missing parts are empty; the
// payload (the rest) is the ciphertext of the string and the stream.

#include "LumoraEncrypt.h"
#include "LumoraError.h"
#include "LumoraStructure.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

constexpr size_t kMaxInput = 64 * 1024;

std::string_view NextPart(std::string_view& rest)
{
    const size_t end = rest.find('\0');
    const std::string_view part = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return part;
}

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace lumora;
    if (size > kMaxInput)
        return 0;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const std::string_view dictText = NextPart(rest);
    const std::string_view id = NextPart(rest);
    const std::string_view password = NextPart(rest);
    const std::string_view payload = rest;

    TPDFStructure structure;
    TPDFDictionary* trailer = structure.NewDictionary();
    TPDFObject* encrypt = structure.ParseObject(dictText);
    trailer->SetValue("Encrypt", encrypt);
    TPDFArray* idArray = structure.NewArray();
    idArray->Add(structure.NewString(id, true));
    trailer->SetValue("ID", idArray);

    TPDFSecurityHandler handler;
    const int kind = handler.EncryptionKind(trailer);
    Check(kind == 1 || kind == 2);
    const bool user = handler.CheckUserPassword(password);
    const bool owner = handler.CheckOwnerPassword(password);
    const bool unlocked = handler.UnlockWithPassword(password);
    Check(unlocked == (user || owner));
    Check(!unlocked || kind == 1);
    Check(handler.AcceptedPassword().empty() != unlocked);
    Check(!unlocked || handler.FileKey().size() == handler.FileKeyLength());
    Check(!handler.PermsMatch() || unlocked);

    // Decrypt with the real object key when the password opened the dictionary, else with a
    // key of the right length made from the password, so every cipher path runs.
    TBytes key = handler.ObjectKey(static_cast<int32_t>(payload.size() % 1000), 0);
    if (key.empty() && handler.CipherMode() == TPDFCipherMode::AES256) {
        key = SHA2(256, password);
    } else if (key.empty()) {
        key = MD5(password);
        key.resize(std::min<size_t>(handler.FileKeyLength() + 5, 16));
    }
    try {
        TPDFString* string = structure.NewString(payload);
        TPDFStream* stream =
            structure.NewStreamFromParts(structure.NewDictionary(), TBytes(payload));
        TPDFArray* holder = structure.NewArray();
        holder->Add(string);
        holder->Add(stream);
        holder->Add(encrypt);
        handler.DecryptObject(key, holder);
        Check(stream->RawData().size() <= payload.size());

        // What the writer encrypts must decrypt to the same bytes.
        const TBytes plain = string->Value;
        handler.EncryptObject(key, string);
        handler.DecryptObject(key, string);
        Check(string->Value == plain);
    } catch (const ELumoraError&) {
        // Keys of unusual length are refused by the cipher; that is a reported failure.
    }
    return 0;
}
