#include "LumoraEncrypt.h"
#include "LumoraError.h"
#include "LumoraLimits.h"
#include "LumoraStructure.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace lumora {
namespace {

TBytes Hex(std::string_view hex)
{
    TBytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

std::string ToHex(std::string_view bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// RC4 and MD5

struct DigestCase
{
    TBytes key;
    TBytes data;
    const char* expected;
};

TEST(RC4Test, KnownVectors)
{
    const DigestCase cases[] = {
        {"Key", "Plaintext", "bbf316e8d940af0ad3"},
        {"Wiki", "pedia", "1021bf0420"},
        {"Secret", "Attack at dawn", "45a01f645fc35b383552544b9bf5"},
        // RFC 6229: key streams of a 40-bit and a 128-bit key, offset 0.
        {Hex("0102030405"), TBytes(16, '\0'), "b2396305f03dc027ccc3524a0a1118a8"},
        {Hex("0102030405060708090a0b0c0d0e0f10"), TBytes(16, '\0'),
         "9ac7cc9a609d1ef7b2932899cde41b97"},
    };
    for (const DigestCase& c : cases) {
        EXPECT_EQ(ToHex(RC4(c.key, c.data)), c.expected) << c.key;
        EXPECT_EQ(RC4(c.key, RC4(c.key, c.data)), c.data) << c.key;
    }
    EXPECT_EQ(RC4("k", ""), "");
    EXPECT_THROW(RC4("", "data"), ELumoraError);
}

TEST(MD5Test, RFC1321TestSuite)
{
    const DigestCase cases[] = {
        {"", "", "d41d8cd98f00b204e9800998ecf8427e"},
        {"", "a", "0cc175b9c0f1b6a831c399e269772661"},
        {"", "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"", "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"", "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"",
         "1234567890123456789012345678901234567890"
         "1234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const DigestCase& c : cases)
        EXPECT_EQ(ToHex(MD5(c.data)), c.expected) << c.data;
}

// ---------------------------------------------------------------------------------------------
// Reading the encryption dictionary

/// Parses a trailer text; indirect objects come from `objects` through the resolve hook.
class TTrailerFixture
{
  public:
    explicit TTrailerFixture(std::map<int32_t, std::string> objects = {})
        : m_objects(std::move(objects))
    {
        m_structure.OnResolveReference = [this](TPDFIndRef*, int32_t number, int32_t) {
            auto it = m_objects.find(number);
            if (it == m_objects.end())
                return static_cast<TPDFObject*>(nullptr);
            TPDFObject* value = m_structure.ParseObject(it->second);
            value->MarkIndirect(number, 0);
            return value;
        };
    }
    TPDFDictionary* Parse(std::string_view text)
    {
        return AsKind<TPDFDictionary>(m_structure.ParseObject(text));
    }
    TPDFStructure& Structure() { return m_structure; }

  private:
    std::map<int32_t, std::string> m_objects;
    TPDFStructure m_structure;
};

struct ReadCase
{
    const char* name;
    const char* trailer;
    int kind;
    int32_t keyLength;
    TPDFCipherMode mode;
    size_t keyBytes;
};

const char* const kOU = "/O <00> /U <00>";

class ReadEncryptionTest : public ::testing::TestWithParam<ReadCase>
{
};

TEST_P(ReadEncryptionTest, RecognizesSupportedConfigurations)
{
    const ReadCase& c = GetParam();
    TTrailerFixture fixture({{6, "<< /Filter /Standard /V 2 /R 3 /Length 128 /P -4 >>"}});
    TPDFSecurityHandler handler;
    EXPECT_FALSE(handler.Evaluated());
    EXPECT_EQ(handler.EncryptionKind(fixture.Parse(c.trailer)), c.kind);
    EXPECT_TRUE(handler.Evaluated());
    if (c.kind != 1)
        return;
    EXPECT_EQ(handler.Params().KeyLength, c.keyLength);
    EXPECT_EQ(handler.CipherMode(), c.mode);
    EXPECT_EQ(handler.FileKeyLength(), c.keyBytes);
}

#define STD "/Filter /Standard "
#define AESV2_CF "/CF << /StdCF << /CFM /AESV2 /Length 16 >> >> /StrF /StdCF /StmF /StdCF"
#define AESV3_CF "/CF << /StdCF << /CFM /AESV3 /Length 32 >> >> /StrF /StdCF /StmF /StdCF"
#define B16 "00000000000000000000000000000000"
#define OU48 "/O <" B16 B16 B16 "> /U <" B16 B16 B16 "> "
#define OEUE32 "/OE <" B16 B16 "> /UE <" B16 B16 "> /Perms <" B16 "> "
using M = TPDFCipherMode;

INSTANTIATE_TEST_SUITE_P(
    Dictionaries, ReadEncryptionTest,
    ::testing::Values(
        ReadCase{"NoEncrypt", "<< /Size 3 >>", 0, 0, M::RC4Short, 0},
        ReadCase{"RC4_40_V1R2", "<< /Encrypt << " STD "/V 1 /R 2 >> >>", 1, 40, M::RC4Short, 5},
        ReadCase{"V1IgnoresLength", "<< /Encrypt << " STD "/V 1 /R 3 /Length 128 >> >>", 1, 40,
                 M::RC4Short, 5},
        ReadCase{"RC4_128_V2R3", "<< /Encrypt << " STD "/V 2 /R 3 /Length 128 >> >>", 1, 128,
                 M::RC4Long, 16},
        ReadCase{"V2WithoutLengthUses16Bytes", "<< /Encrypt << " STD "/V 2 /R 3 >> >>", 1, 0,
                 M::RC4Long, 16},
        ReadCase{"RC4_56", "<< /Encrypt << " STD "/V 2 /R 3 /Length 56 >> >>", 1, 56, M::RC4Long,
                 7},
        ReadCase{"OddLengthUses16Bytes", "<< /Encrypt << " STD "/V 2 /R 3 /Length 60 >> >>", 1, 60,
                 M::RC4Long, 16},
        ReadCase{"AESV2", "<< /Encrypt << " STD "/V 4 /R 4 " AESV2_CF " >> >>", 1, 128, M::AES128,
                 16},
        ReadCase{"AESV2WithoutLength",
                 "<< /Encrypt << " STD "/V 4 /R 4 /CF << /StdCF << /CFM /AESV2 >> >> "
                 "/StrF /StdCF /StmF /StdCF >> >>",
                 1, 128, M::AES128, 16},
        ReadCase{"V4RC4WithoutLength",
                 "<< /Encrypt << " STD "/V 4 /R 4 /CF << /StdCF << /CFM /V2 >> >> "
                 "/StrF /StdCF /StmF /StdCF >> >>",
                 1, 40, M::RC4Short, 5},
        ReadCase{"V4RC4Length16",
                 "<< /Encrypt << " STD "/V 4 /R 4 /CF << /StdCF << /CFM /V2 /Length 16 >> >> "
                 "/StrF /StdCF /StmF /StdCF >> >>",
                 1, 128, M::RC4Long, 16},
        ReadCase{"EncryptByReference", "<< /Encrypt 6 0 R >>", 1, 128, M::RC4Long, 16},
        ReadCase{"DanglingReference", "<< /Encrypt 9 0 R >>", 2, 0, M::RC4Short, 0},
        ReadCase{"NotADictionary", "<< /Encrypt 5 >>", 2, 0, M::RC4Short, 0},
        ReadCase{"NullEntryCounts", "<< /Encrypt null >>", 2, 0, M::RC4Short, 0},
        ReadCase{"OtherHandler", "<< /Encrypt << /Filter /Custom /V 2 /R 3 >> >>", 2, 0,
                 M::RC4Short, 0},
        ReadCase{"V3", "<< /Encrypt << " STD "/V 3 /R 3 >> >>", 2, 0, M::RC4Short, 0},
        ReadCase{"V4WithR3", "<< /Encrypt << " STD "/V 4 /R 3 " AESV2_CF " >> >>", 2, 0,
                 M::RC4Short, 0},
        // Strings, streams and embedded files may each use their own filter, Identity included.
        ReadCase{"IdentityStreams",
                 "<< /Encrypt << " STD "/V 4 /R 4 /CF << /StdCF << /CFM /AESV2 >> >> "
                 "/StrF /StdCF /StmF /Identity >> >>",
                 1, 128, M::AES128, 16},
        ReadCase{"IdentityStringsByDefault",
                 "<< /Encrypt << " STD "/V 4 /R 4 /CF << /StdCF << /CFM /AESV2 >> >> "
                 "/StmF /StdCF >> >>",
                 1, 128, M::AES128, 16},
        ReadCase{"TwoFiltersOfOneMethod",
                 "<< /Encrypt << " STD "/V 4 /R 4 /CF << /A << /CFM /V2 /Length 16 >> "
                 "/B << /CFM /V2 /Length 16 >> >> /StrF /A /StmF /B >> >>",
                 1, 128, M::RC4Long, 16},
        ReadCase{"FiltersOfTwoMethods",
                 "<< /Encrypt << " STD "/V 4 /R 4 /CF << /A << /CFM /V2 >> "
                 "/B << /CFM /AESV2 >> >> /StrF /A /StmF /B >> >>",
                 2, 0, M::RC4Short, 0},
        ReadCase{"EmbeddedFilesOfAnotherMethod",
                 "<< /Encrypt << " STD "/V 4 /R 4 /CF << /A << /CFM /V2 >> "
                 "/B << /CFM /AESV2 >> >> /StrF /A /StmF /A /EFF /B >> >>",
                 2, 0, M::RC4Short, 0},
        ReadCase{"CFMNone",
                 "<< /Encrypt << " STD "/V 4 /R 4 /CF << /StdCF << /CFM /None >> >> "
                 "/StrF /StdCF /StmF /StdCF >> >>",
                 2, 0, M::RC4Short, 0},
        ReadCase{"NoStdCF", "<< /Encrypt << " STD "/V 4 /R 4 /StrF /StdCF /StmF /StdCF >> >>", 2, 0,
                 M::RC4Short, 0},
        ReadCase{"AES256_R6",
                 "<< /Encrypt << " STD "/V 5 /R 6 /Length 256 " AESV3_CF " " OU48 OEUE32 ">> >>", 1,
                 256, M::AES256, 32},
        ReadCase{"AES256_R5WithoutLength",
                 "<< /Encrypt << " STD "/V 5 /R 5 " AESV3_CF " " OU48 OEUE32 ">> >>", 1, 256,
                 M::AES256, 32},
        ReadCase{"AES256_PaddedUOAndNoPerms",
                 "<< /Encrypt << " STD "/V 5 /R 6 " AESV3_CF " /O <" B16 B16 B16 B16
                 "> /U <" B16 B16 B16 B16 "> /OE <" B16 B16 "> /UE <" B16 B16 "> >> >>",
                 1, 256, M::AES256, 32},
        ReadCase{"AES256_NoOEUE", "<< /Encrypt << " STD "/V 5 /R 6 " AESV3_CF " " OU48 ">> >>", 2,
                 0, M::RC4Short, 0},
        ReadCase{"AES256_ShortU",
                 "<< /Encrypt << " STD "/V 5 /R 6 " AESV3_CF " /O <" B16 B16 B16 "> /U <" B16 B16
                 "> " OEUE32 ">> >>",
                 2, 0, M::RC4Short, 0},
        ReadCase{"AES256_Length128",
                 "<< /Encrypt << " STD "/V 5 /R 6 /Length 128 " AESV3_CF " " OU48 OEUE32 ">> >>", 2,
                 0, M::RC4Short, 0},
        ReadCase{"V5WithR4", "<< /Encrypt << " STD "/V 5 /R 4 " AESV3_CF " " OU48 OEUE32 ">> >>", 2,
                 0, M::RC4Short, 0},
        ReadCase{"V5WithAESV2", "<< /Encrypt << " STD "/V 5 /R 6 " AESV2_CF " " OU48 OEUE32 ">> >>",
                 2, 0, M::RC4Short, 0},
        ReadCase{"V4WithAESV3", "<< /Encrypt << " STD "/V 4 /R 4 " AESV3_CF " " OU48 OEUE32 ">> >>",
                 2, 0, M::RC4Short, 0},
        ReadCase{"V5IdentityStreams",
                 "<< /Encrypt << " STD "/V 5 /R 6 /CF << /StdCF << /CFM /AESV3 >> >> "
                 "/StrF /StdCF /StmF /Identity " OU48 OEUE32 ">> >>",
                 1, 256, M::AES256, 32},
        ReadCase{"V5AttachmentsOnly",
                 "<< /Encrypt << " STD "/V 5 /R 6 /CF << /StdCF << /CFM /AESV3 >> >> "
                 "/StrF /Identity /StmF /Identity /EFF /StdCF " OU48 OEUE32 ">> >>",
                 1, 256, M::AES256, 32}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadEncryptionTest, ReadsValuesAndKeepsStateUntilInvalidated)
{
    TTrailerFixture fixture;
    TPDFDictionary* trailer =
        fixture.Parse("<< /ID [<0102> <0304>] /Encrypt << " STD "/V 4 /R 4 " AESV2_CF
                      " /O (owner) /U (user) /P 4294963392 /EncryptMetadata false >> >>");
    TPDFSecurityHandler handler;
    ASSERT_EQ(handler.EncryptionKind(trailer), 1);
    EXPECT_EQ(handler.Params().O, "owner");
    EXPECT_EQ(handler.Params().U, "user");
    EXPECT_EQ(handler.Params().P, -3904) << "unsigned /P keeps its 32 bits";
    EXPECT_EQ(handler.Params().FileId, Hex("0102"));
    EXPECT_FALSE(handler.Params().EncryptMetadata);

    trailer->Delete("Encrypt");
    EXPECT_EQ(handler.EncryptionKind(trailer), 1) << "read once until invalidated";
    handler.Invalidate();
    EXPECT_EQ(handler.EncryptionKind(trailer), 0);
}

TEST(PasswordTest, UnencryptedDocumentTakesOnlyTheEmptyPassword)
{
    TPDFSecurityHandler handler;
    handler.ReadEncryption(nullptr);
    EXPECT_TRUE(handler.CheckUserPassword(""));
    EXPECT_TRUE(handler.CheckOwnerPassword(""));
    EXPECT_FALSE(handler.CheckUserPassword("x"));
    EXPECT_FALSE(handler.CheckOwnerPassword("x"));
    EXPECT_TRUE(handler.UnlockWithPassword(""));
    EXPECT_EQ(handler.AcceptedPassword(), "!");
    EXPECT_FALSE(handler.UnlockWithPassword("x"));
    EXPECT_EQ(handler.AcceptedPassword(), "");
    EXPECT_EQ(handler.ObjectKey(1, 0), "") << "no file key, no object key";
}

// ---------------------------------------------------------------------------------------------
// Object trees. The parameters below are a revision 3, 128-bit dictionary whose user password
// is "user" (qpdf opens it; see the hand-made rows further down).

TPDFEncryptionParams KnownParams(bool aes)
{
    TPDFEncryptionParams params;
    params.V = aes ? 4 : 2;
    params.R = aes ? 4 : 3;
    params.KeyLength = 128;
    params.AES = aes;
    params.P = -1028;
    params.O = Hex("0ba3835f88f90388e74e54584125ce142be0de24c6b0d37746e075b891756671");
    params.U = Hex("c4df87287843b189d5bead196396e11800000000000000000000000000000000");
    params.FileId = Hex("00112233445566778899aabbccddeeff");
    return params;
}

class ObjectWalkTest : public ::testing::TestWithParam<bool>
{
  protected:
    void SetUp() override
    {
        m_handler.SetParams(true, KnownParams(GetParam()));
        ASSERT_TRUE(m_handler.UnlockWithPassword("user"));
        ASSERT_EQ(ToHex(m_handler.FileKey()), "c33f4c2046d5a18893cd4824afc251ec");
        m_key = m_handler.ObjectKey(12, 0);
    }
    TPDFObject* Parse(std::string_view text) { return m_structure.ParseObject(text); }

    TPDFStructure m_structure;
    TPDFSecurityHandler m_handler;
    TBytes m_key;
};

TEST_P(ObjectWalkTest, RoundTripsStringsAndStreamsAndFollowsLength)
{
    TPDFDictionary* dict = AsKind<TPDFDictionary>(
        Parse("<< /A (alpha) /B [(beta) 5 /Name 7 0 R [(gamma)]] /C << /D <0001ff> >> >>"));
    TPDFStream* stream = m_structure.NewStreamFromParts(
        AsKind<TPDFDictionary>(Parse("<< /Length 11 /S (in dict) >>")), "stream data");
    dict->SetValue("E", stream);
    const TBytes before = dict->SerializeText();

    m_handler.EncryptObject(m_key, dict);
    const TBytes encrypted = dict->SerializeText();
    EXPECT_NE(encrypted, before);
    EXPECT_EQ(encrypted.find("alpha"), TBytes::npos);
    EXPECT_EQ(encrypted.find("in dict"), TBytes::npos);
    EXPECT_NE(stream->RawData(), "stream data");
    EXPECT_EQ(stream->Dictionary()->GetInteger("Length", -1),
              static_cast<int32_t>(stream->RawData().size()));

    m_handler.DecryptObject(m_key, dict);
    EXPECT_EQ(stream->RawData(), "stream data");
    EXPECT_EQ(dict->SerializeText(), before);
}

TEST_P(ObjectWalkTest, SharedValueIsTransformedOnce)
{
    // One string object held by an array and by a dictionary inside it: transforming it per
    // holder would apply the cipher twice (for RC4 that even undoes the encryption).
    TPDFString* shared = m_structure.NewString("shared");
    TPDFArray* array = m_structure.NewArray();
    array->Add(shared);
    TPDFDictionary* dict = m_structure.NewDictionary();
    dict->SetValue("S", shared);
    array->Add(dict);

    m_handler.EncryptObject(m_key, array);
    EXPECT_NE(shared->Value, "shared");
    EXPECT_EQ(m_handler.DecryptBytes(m_key, shared->Value), "shared");
    m_handler.DecryptObject(m_key, array);
    EXPECT_EQ(shared->Value, "shared");
}

TEST_P(ObjectWalkTest, CyclesEndAndIndirectValuesKeepTheirOwnKey)
{
    TPDFArray* array = AsKind<TPDFArray>(Parse("[(inside)]"));
    array->Add(array);
    TPDFString* other = m_structure.NewString("other object");
    other->MarkIndirect(13, 0);
    array->Add(other);

    m_handler.EncryptObject(m_key, array);
    EXPECT_EQ(m_handler.DecryptBytes(m_key, AsKind<TPDFString>(array->Item(0))->Value), "inside");
    EXPECT_EQ(other->Value, "other object");
    m_handler.EncryptObject(m_handler.ObjectKey(13, 0), other);
    EXPECT_NE(other->Value, "other object") << "the root itself is transformed";
}

TEST_P(ObjectWalkTest, NestingBeyondTheLimitThrows)
{
    TPDFArray* root = m_structure.NewArray();
    TPDFArray* inner = root;
    for (int i = 0; i < kMaxObjectTreeDepth + 5; ++i) {
        TPDFArray* next = m_structure.NewArray();
        inner->Add(next);
        inner = next;
    }
    inner->Add(m_structure.NewString("deep"));
    EXPECT_THROW(m_handler.DecryptObject(m_key, root), ELumoraError);
}

struct ClearStreamCase
{
    const char* name;
    const char* dictionary;
    bool transformed;
};

INSTANTIATE_TEST_SUITE_P(Ciphers, ObjectWalkTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "AES" : "RC4"; });

// Streams the standard handler never encrypts keep their bytes.
TEST(StreamSelectionTest, LeavesUnencryptedStreamsAlone)
{
    const ClearStreamCase cases[] = {
        {"Plain", "<< /Length 4 >>", true},
        {"XRefStream", "<< /Type /XRef /Length 4 >>", false},
        {"MetadataWhileEncrypted", "<< /Type /Metadata /Subtype /XML /Length 4 >>", true},
        {"CryptDefaultIdentity", "<< /Filter /Crypt /Length 4 >>", false},
        {"CryptIdentity",
         "<< /Filter [/Crypt /FlateDecode] /DecodeParms [<< /Name /Identity >> "
         "null] /Length 4 >>",
         false},
        {"CryptStdCF", "<< /Filter /Crypt /DecodeParms << /Name /StdCF >> /Length 4 >>", true},
        {"CryptNotFirst", "<< /Filter [/FlateDecode /Crypt] /Length 4 >>", true},
    };
    for (bool aes : {false, true}) {
        TPDFSecurityHandler handler;
        handler.SetParams(true, KnownParams(aes));
        ASSERT_TRUE(handler.UnlockWithPassword("user"));
        for (const ClearStreamCase& c : cases) {
            TPDFStructure structure;
            TPDFStream* stream = structure.NewStreamFromParts(
                AsKind<TPDFDictionary>(structure.ParseObject(c.dictionary)), "data");
            handler.DecryptObject(handler.ObjectKey(3, 0), stream);
            EXPECT_EQ(stream->RawData() != "data", c.transformed) << c.name << " aes " << aes;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// File identifier

TEST(EnsureIdTest, KeepsAnArrayAndMakesOneOtherwise)
{
    TTrailerFixture fixture;
    TPDFDictionary* trailer = fixture.Parse("<< /ID [<0102> <0304>] >>");
    TPDFArray* id = TPDFSecurityHandler::EnsureId(trailer);
    EXPECT_EQ(id, trailer->GetArray("ID"));
    EXPECT_EQ(TPDFSecurityHandler::FirstIdElement(trailer), Hex("0102"));

    for (const char* text : {"<< /Size 1 >>", "<< /ID (not an array) >>"}) {
        TPDFDictionary* other = fixture.Parse(text);
        TPDFArray* made = TPDFSecurityHandler::EnsureId(other);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made, other->GetArray("ID")) << text;
        ASSERT_EQ(made->Count(), 2);
        const auto* first = AsKind<TPDFString>(made->Item(0));
        const auto* second = AsKind<TPDFString>(made->Item(1));
        ASSERT_TRUE(first && second);
        EXPECT_TRUE(first->Hex);
        EXPECT_EQ(first->Value.size(), 16u);
        EXPECT_EQ(first->Value, second->Value);
        EXPECT_EQ(TPDFSecurityHandler::FirstIdElement(other), first->Value);
    }
    TPDFDictionary* a = fixture.Parse("<< >>");
    TPDFDictionary* b = fixture.Parse("<< >>");
    TPDFSecurityHandler::EnsureId(a);
    TPDFSecurityHandler::EnsureId(b);
    EXPECT_NE(TPDFSecurityHandler::FirstIdElement(a), TPDFSecurityHandler::FirstIdElement(b));
    EXPECT_EQ(TPDFSecurityHandler::FirstIdElement(fixture.Parse("<< /ID [] >>")), "");
}

// ---------------------------------------------------------------------------------------------
// Files encrypted by qpdf, the reference for keys, password checks and ciphers

std::string Quote(const std::string& s)
{
    return "'" + s + "'";
}

std::string RunCommand(const std::string& command)
{
    std::string out;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

bool HaveQpdf()
{
    static const bool have = RunCommand("qpdf --version").find("qpdf version") != std::string::npos;
    return have;
}

TBytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return TBytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, std::string_view bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

/// Scratch folder of this test run, removed at exit.
class TScratchDir
{
  public:
    TScratchDir()
        : m_path(std::filesystem::temp_directory_path() /
                 ("lumora_encrypt_" + std::to_string(getpid())))
    {
        std::filesystem::create_directories(m_path);
    }
    ~TScratchDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    const std::filesystem::path& Path() const { return m_path; }

  private:
    std::filesystem::path m_path;
};

std::string TempPath(const std::string& name)
{
    static const TScratchDir dir;
    return (dir.Path() / name).string();
}

const TBytes kPageContent = "BT /F1 12 Tf 10 10 Td (Hello stream) Tj ET";
const TBytes kMetadata = "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta/>";

TBytes StreamObject(const TBytes& dictEntries, const TBytes& data)
{
    return "<< " + dictEntries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" +
           data + "\nendstream";
}

/// A one-page file: catalog, pages, page, content stream, Info, metadata stream; with
/// `encrypt`, the encryption dictionary as object 7 (its strings in the clear, as always).
TBytes BuildPdf(const TBytes& encrypt, const TBytes& idHex)
{
    std::vector<TBytes> objects = {
        "<< /Type /Catalog /Pages 2 0 R /Metadata 6 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
        StreamObject("", kPageContent),
        "<< /Title (Secret title) /Producer (Lumora test) >>",
        StreamObject("/Type /Metadata /Subtype /XML", kMetadata),
    };
    TBytes trailerExtra;
    if (!encrypt.empty()) {
        objects.push_back("<< " + encrypt + " >>");
        trailerExtra += " /Encrypt 7 0 R";
    }
    if (!idHex.empty())
        trailerExtra += " /ID [<" + idHex + "> <" + idHex + ">]";
    TBytes out = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R /Info 5 0 R" +
           trailerExtra + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

/// Just enough of a reader for files with a classic table and direct stream lengths.
class TMiniPdf
{
  public:
    explicit TMiniPdf(TBytes file) : m_file(std::move(file))
    {
        m_structure.OnResolveReference = [this](TPDFIndRef*, int32_t number, int32_t) {
            return Object(number);
        };
    }

    TPDFDictionary* Trailer()
    {
        const size_t pos = m_file.rfind("trailer");
        if (pos == TBytes::npos)
            return nullptr;
        return AsKind<TPDFDictionary>(
            m_structure.ParseObject(std::string_view(m_file).substr(pos + 7)));
    }

    TPDFObject* Object(int32_t number)
    {
        if (auto it = m_cache.find(number); it != m_cache.end())
            return it->second;
        const TBytes header = "\n" + std::to_string(number) + " 0 obj";
        const size_t pos = m_file.find(header);
        if (pos == TBytes::npos)
            return nullptr;
        const std::string_view rest = std::string_view(m_file).substr(pos + header.size());
        size_t consumed = 0;
        TPDFObject* value = m_structure.ParseObjectCounted(rest, consumed);
        if (auto* dict = AsKind<TPDFDictionary>(value)) {
            const std::string_view after = rest.substr(consumed);
            size_t start = after.find_first_not_of(" \r\n");
            if (start != std::string_view::npos && after.substr(start, 6) == "stream") {
                start += 6;
                if (after.substr(start, 1) == "\r")
                    ++start;
                if (after.substr(start, 1) == "\n")
                    ++start;
                const size_t length = static_cast<size_t>(dict->GetInteger("Length", 0));
                value = m_structure.NewStreamFromParts(dict, TBytes(after.substr(start, length)));
            }
        }
        value->MarkIndirect(number, 0);
        m_cache[number] = value;
        return value;
    }

    static int32_t RefNumber(const TPDFDictionary* dict, std::string_view key)
    {
        const auto* ref = dict ? AsKind<TPDFIndRef>(dict->GetValue(key)) : nullptr;
        return ref ? ref->RefNumber : 0;
    }

    TPDFStructure& Structure() { return m_structure; }
    const TBytes& Bytes() const { return m_file; }

  private:
    TBytes m_file;
    TPDFStructure m_structure;
    std::map<int32_t, TPDFObject*> m_cache;
};

/// qpdf's file key for `password`, as hexadecimal; empty when qpdf refuses the password.
std::string QpdfKey(const std::string& file, const std::string& password)
{
    const std::string out =
        RunCommand("qpdf --show-encryption --show-encryption-key --password=" + Quote(password) +
                   " " + Quote(file));
    const std::string tag = "Encryption key = ";
    const size_t pos = out.find(tag);
    if (pos == std::string::npos)
        return {};
    return out.substr(pos + tag.size(), out.find('\n', pos) - pos - tag.size());
}

void ExpectPasswordsMatchQpdf(TPDFSecurityHandler& handler, const std::string& file,
                              const std::string& user, const std::string& owner)
{
    const std::string reference = QpdfKey(file, user);
    ASSERT_FALSE(reference.empty()) << "qpdf refused the user password";
    ASSERT_EQ(QpdfKey(file, owner), reference);

    EXPECT_TRUE(handler.CheckUserPassword(user));
    EXPECT_TRUE(handler.CheckOwnerPassword(owner));
    EXPECT_FALSE(handler.CheckUserPassword(owner));
    EXPECT_FALSE(handler.CheckOwnerPassword(user));
    EXPECT_FALSE(handler.CheckUserPassword("wrong"));
    EXPECT_FALSE(handler.CheckOwnerPassword("wrong"));
    // Revisions 2 to 4 use 32 bytes of a password, revisions 5 and 6 up to 127.
    if (user.size() > 32 && handler.Params().R < 5) {
        EXPECT_TRUE(handler.CheckUserPassword(user.substr(0, 32) + "another tail"));
    }
    if (user.size() > 32 && handler.Params().R >= 5) {
        EXPECT_FALSE(handler.CheckUserPassword(user.substr(0, 32) + "another tail"));
    }

    for (const std::string& password : {user, owner}) {
        EXPECT_TRUE(handler.UnlockWithPassword(password)) << password;
        EXPECT_EQ(handler.AcceptedPassword(), "!" + password);
        EXPECT_EQ(ToHex(handler.FileKey()), reference) << password;
    }
    EXPECT_EQ(handler.PermsMatch(), handler.Params().R >= 5);
    EXPECT_FALSE(handler.UnlockWithPassword("wrong"));
    EXPECT_EQ(handler.AcceptedPassword(), "");
    EXPECT_EQ(handler.FileKey(), "");
    EXPECT_FALSE(handler.PermsMatch());
}

struct QpdfCase
{
    const char* name;
    const char* options; // after "--encrypt user owner"
    const char* user;
    const char* owner;
    size_t objectKeyLength;
};

class QpdfFileTest : public ::testing::TestWithParam<QpdfCase>
{
  protected:
    void SetUp() override
    {
        if (!HaveQpdf())
            GTEST_SKIP() << "qpdf is not installed";
        const QpdfCase& c = GetParam();
        const std::string plain = TempPath("plain.pdf");
        WriteFile(plain, BuildPdf("", ""));
        m_file = TempPath(std::string(c.name) + ".pdf");
        std::filesystem::remove(m_file);
        RunCommand(
            "qpdf --allow-weak-crypto --object-streams=disable --stream-data=preserve --encrypt " +
            Quote(c.user) + " " + Quote(c.owner) + " " + c.options + " -- " + Quote(plain) + " " +
            Quote(m_file));
        m_pdf = std::make_unique<TMiniPdf>(ReadFile(m_file));
        m_trailer = m_pdf->Trailer();
        ASSERT_NE(m_trailer, nullptr) << "qpdf made no file";
        ASSERT_EQ(m_handler.EncryptionKind(m_trailer), 1);
    }

    // The objects of the plain file, found through the renumbered file's references.
    TPDFDictionary* Catalog() { return m_trailer->GetDictionary("Root"); }
    int32_t InfoNumber() { return TMiniPdf::RefNumber(m_trailer, "Info"); }
    int32_t ContentNumber()
    {
        const TPDFArray* kids = Catalog()->GetDictionary("Pages")->GetArray("Kids");
        auto* page = AsKind<TPDFDictionary>(ResolveOnce(kids->Item(0)));
        return TMiniPdf::RefNumber(page, "Contents");
    }
    int32_t MetadataNumber() { return TMiniPdf::RefNumber(Catalog(), "Metadata"); }

    TPDFObject* Decrypted(int32_t number)
    {
        TPDFObject* object = m_pdf->Object(number);
        m_handler.DecryptObject(m_handler.ObjectKey(number, 0), object);
        return object;
    }

    std::string m_file;
    std::unique_ptr<TMiniPdf> m_pdf;
    TPDFDictionary* m_trailer = nullptr;
    TPDFSecurityHandler m_handler;
};

TEST_P(QpdfFileTest, PasswordsGiveQpdfsKey)
{
    ExpectPasswordsMatchQpdf(m_handler, m_file, GetParam().user, GetParam().owner);
}

TEST_P(QpdfFileTest, DecryptsStringsAndStreams)
{
    ASSERT_TRUE(m_handler.UnlockWithPassword(GetParam().user));
    EXPECT_EQ(m_handler.ObjectKey(7, 0).size(), GetParam().objectKeyLength);

    auto* info = AsKind<TPDFDictionary>(Decrypted(InfoNumber()));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(AsKind<TPDFString>(info->GetValue("Title"))->Value, "Secret title");
    EXPECT_EQ(AsKind<TPDFString>(info->GetValue("Producer"))->Value, "Lumora test");

    auto* content = AsKind<TPDFStream>(Decrypted(ContentNumber()));
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->RawData(), kPageContent);
    EXPECT_EQ(content->Dictionary()->GetInteger("Length", 0), int32_t(kPageContent.size()));

    // Encrypted unless /EncryptMetadata is false; plain after decryption either way.
    auto* metadata = AsKind<TPDFStream>(Decrypted(MetadataNumber()));
    ASSERT_NE(metadata, nullptr);
    EXPECT_EQ(metadata->RawData(), kMetadata);

    // The encryption dictionary's strings are never encrypted, so decryption leaves them.
    const int32_t encryptNumber = TMiniPdf::RefNumber(m_trailer, "Encrypt");
    const TBytes before = m_pdf->Object(encryptNumber)->SerializeText();
    EXPECT_EQ(Decrypted(encryptNumber)->SerializeText(), before);
}

TEST_P(QpdfFileTest, ReencryptedObjectsOpenInQpdf)
{
    ASSERT_TRUE(m_handler.UnlockWithPassword(GetParam().user));
    const int32_t infoNumber = InfoNumber();
    const int32_t contentNumber = ContentNumber();
    auto* info = AsKind<TPDFDictionary>(Decrypted(infoNumber));
    auto* content = AsKind<TPDFStream>(Decrypted(contentNumber));
    ASSERT_TRUE(info && content);
    AsKind<TPDFString>(info->GetValue("Title"))->Value = "Written again";
    content->SetRawData("BT (New content) Tj ET");
    m_handler.EncryptObject(m_handler.ObjectKey(infoNumber, 0), info);
    m_handler.EncryptObject(m_handler.ObjectKey(contentNumber, 0), content);

    // Append both objects as an incremental update.
    TBytes file = m_pdf->Bytes();
    const size_t startxref = file.rfind("startxref");
    const TBytes previous = std::to_string(std::stoll(file.substr(startxref + 9)));
    TBytes trailerText = file.substr(file.rfind("trailer") + 7);
    trailerText = trailerText.substr(0, trailerText.rfind(">>")) + " /Prev " + previous + " >>";
    std::map<int32_t, size_t> offsets;
    offsets[infoNumber] = file.size();
    file += std::to_string(infoNumber) + " 0 obj\n<< /Title <" +
            ToHex(AsKind<TPDFString>(info->GetValue("Title"))->Value) + "> >>\nendobj\n";
    offsets[contentNumber] = file.size();
    file += std::to_string(contentNumber) + " 0 obj\n" + StreamObject("", content->RawData()) +
            "\nendobj\n";
    const size_t xref = file.size();
    file += "xref\n";
    for (const auto& [number, offset] : offsets) {
        char line[64];
        std::snprintf(line, sizeof line, "%d 1\n%010zu 00000 n \n", number, offset);
        file += line;
    }
    file += "trailer\n" + trailerText + "\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    const std::string updated = TempPath(std::string(GetParam().name) + "_updated.pdf");
    WriteFile(updated, file);

    const std::string password = Quote(GetParam().user);
    EXPECT_EQ(RunCommand("qpdf --password=" + password +
                         " --show-object=" + std::to_string(infoNumber) + " " + Quote(updated)),
              "<< /Title (Written again) >>\n");
    EXPECT_EQ(RunCommand("qpdf --password=" + password +
                         " --show-object=" + std::to_string(contentNumber) +
                         " --filtered-stream-data " + Quote(updated)),
              "BT (New content) Tj ET");
}

INSTANTIATE_TEST_SUITE_P(
    Qpdf, QpdfFileTest,
    ::testing::Values(QpdfCase{"RC4_40", "40", "user", "owner", 10},
                      QpdfCase{"RC4_40_EmptyUser", "40", "", "owner", 10},
                      QpdfCase{"RC4_128", "128 --use-aes=n", "user", "owner", 16},
                      QpdfCase{"RC4_128_LongPassword", "128 --use-aes=n",
                               "0123456789abcdefghijklmnopqrstuvWXYZ", "owner", 16},
                      QpdfCase{"RC4_128_V4", "128 --force-V4 --use-aes=n", "user", "owner", 16},
                      QpdfCase{"AES_128", "128 --use-aes=y", "user", "owner", 16},
                      QpdfCase{"AES_128_EmptyUser", "128 --use-aes=y", "", "owner", 16},
                      QpdfCase{"AES_128_ClearMetadata", "128 --use-aes=y --cleartext-metadata",
                               "user", "owner", 16},
                      QpdfCase{"AES_256_R6", "256", "user", "owner", 32},
                      QpdfCase{"AES_256_R6_EmptyUser", "256", "", "owner", 32},
                      QpdfCase{"AES_256_R6_LongPassword", "256",
                               "0123456789abcdefghijklmnopqrstuvWXYZ-and-more", "owner", 32},
                      QpdfCase{"AES_256_R6_Utf8Password", "256", "\xC3\xA6\xC3\xB8\xC3\xA5",
                               "\xE5\xAF\x86\xE7\xA0\x81", 32},
                      QpdfCase{"AES_256_R6_ClearMetadata", "256 --cleartext-metadata", "user",
                               "owner", 32},
                      QpdfCase{"AES_256_R5", "256 --force-R5", "user", "owner", 32},
                      QpdfCase{"AES_256_R5_EmptyUser", "256 --force-R5", "", "owner", 32}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Revision 5 and 6 passwords

struct PrepareCase
{
    const char* name;
    TBytes typed;
    TBytes hashed;
};

TEST(PreparePasswordTest, MapsSpacesDropsInvisiblesAndTruncates)
{
    const TBytes e9 = "\xC3\xA9"; // U+00E9, two bytes
    const PrepareCase cases[] = {
        {"Ascii", "secret", "secret"},
        {"Empty", "", ""},
        {"NoBreakSpace",
         "a\xC2\xA0"
         "b",
         "a b"},
        {"IdeographicSpace",
         "a\xE3\x80\x80"
         "b",
         "a b"},
        {"EmSpace",
         "a\xE2\x80\x83"
         "b",
         "a b"},
        {"SoftHyphenDropped",
         "a\xC2\xAD"
         "b",
         "ab"},
        {"ZeroWidthSpaceDropped",
         "a\xE2\x80\x8B"
         "b",
         "ab"},
        {"ByteOrderMarkDropped",
         "\xEF\xBB\xBF"
         "ab",
         "ab"},
        {"VariationSelectorDropped", "a\xEF\xB8\x8F", "a"},
        {"OtherLettersKept", "\xC3\xA6\xC3\xB8\xC3\xA5", "\xC3\xA6\xC3\xB8\xC3\xA5"},
        {"FourByteKept", "\xF0\x9F\x94\x91", "\xF0\x9F\x94\x91"},
        {"InvalidBytesKept",
         "\xFF\xC3"
         "a\xE2\x80",
         "\xFF\xC3"
         "a\xE2\x80"},
        {"OverlongSpaceNotMapped", "\xC0\xA0", "\xC0\xA0"},
        {"TruncatedTo127", TBytes(200, 'x'), TBytes(127, 'x')},
        {"TruncatedAtCharacter", TBytes(126, 'x') + e9, TBytes(126, 'x')},
        {"WholeCharacterAt127", TBytes(125, 'x') + e9 + "y", TBytes(125, 'x') + e9},
        {"LimitAfterMapping",
         TBytes(126, 'x') + "\xC2\xA0"
                            "z",
         TBytes(126, 'x') + " "},
    };
    for (const PrepareCase& c : cases)
        EXPECT_EQ(ToHex(PreparePassword(c.typed).value_or("<refused>")), ToHex(c.hashed)) << c.name;
}

// RFC 4013 2.2 to 2.4: NFKC, prohibited output and the bidirectional rule.
TEST(PreparePasswordTest, NormalizesAndRefuses)
{
    const PrepareCase cases[] = {
        // RFC 4013 section 3 examples.
        {"FeminineOrdinal", "\xC2\xAA", "a"},
        {"RomanNumeralNine", "\xE2\x85\xA8", "IX"},
        {"Control", "", "<refused>"},
        {"MixedBidi",
         "\xD8\xA7"
         "1",
         "<refused>"},
        // Decomposed e + combining acute composes to U+00E9; the ligature fi decomposes.
        {"Composed", "cafe\xCC\x81", "caf\xC3\xA9"},
        {"Ligature", "\xEF\xAC\x81", "fi"},
        {"Fullwidth", "\xEF\xBC\xA1", "A"},
        {"HangulJamoCompose", "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8", "\xEA\xB0\x81"},
        {"CombiningMarksReordered", "a\xCC\x81\xCC\xA3", "\xE1\xBA\xA1\xCC\x81"},
        {"PrivateUse", "a\xEE\x80\x80", "<refused>"},
        {"RightToLeftOnly", "\xD7\x90\xD7\x91", "\xD7\x90\xD7\x91"},
        {"RightToLeftNotAtTheEnd",
         "\xD7\x90"
         "1",
         "<refused>"},
    };
    for (const PrepareCase& c : cases)
        EXPECT_EQ(ToHex(PreparePassword(c.typed).value_or("<refused>")), ToHex(c.hashed)) << c.name;
}

TEST(SHA2Test, FIPS180Vectors)
{
    EXPECT_EQ(ToHex(SHA2(256, "abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(ToHex(SHA2(384, "abc")).substr(0, 16), "cb00753f45a35e8b");
    EXPECT_EQ(ToHex(SHA2(512, "abc")).substr(0, 16), "ddaf35a193617aba");
    EXPECT_THROW(SHA2(224, "abc"), ELumoraError);
}

class QpdfAES256Test : public ::testing::Test
{
  protected:
    // A revision 6 file qpdf encrypted with these passwords (qpdf hashes the typed bytes).
    std::unique_ptr<TMiniPdf> Make(const std::string& name, const std::string& user,
                                   const std::string& owner)
    {
        const std::string plain = TempPath("plain256.pdf");
        WriteFile(plain, BuildPdf("", ""));
        const std::string file = TempPath(name + ".pdf");
        std::filesystem::remove(file);
        RunCommand("qpdf --encrypt " + Quote(user) + " " + Quote(owner) + " 256 -- " +
                   Quote(plain) + " " + Quote(file));
        return std::make_unique<TMiniPdf>(ReadFile(file));
    }
    void SetUp() override
    {
        if (!HaveQpdf())
            GTEST_SKIP() << "qpdf is not installed";
    }
};

TEST_F(QpdfAES256Test, TypedPasswordIsMappedBeforeHashing)
{
    struct Case
    {
        const char* name;
        const char* written; // what qpdf hashed
        const char* typed;   // what the user types
        bool opens;
    };
    const Case cases[] = {
        {"SpaceTypedAsNoBreakSpace", "pass word", "pass\xC2\xA0word", true},
        {"SoftHyphenTyped", "password", "pass\xC2\xADword", true},
        // A writer that did not map: the typed bytes themselves still open the file.
        {"WriterKeptNoBreakSpace", "pass\xC2\xA0word", "pass\xC2\xA0word", true},
        {"OtherSpaceIsNotTheSame", "pass word", "pass\tword", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto pdf = Make(c.name, c.written, "owner");
        TPDFSecurityHandler handler;
        ASSERT_EQ(handler.EncryptionKind(pdf->Trailer()), 1);
        EXPECT_EQ(handler.CheckUserPassword(c.typed), c.opens);
        EXPECT_EQ(handler.UnlockWithPassword(c.typed), c.opens);
    }
}

TEST_F(QpdfAES256Test, AlteredPermissionsStillOpenButDoNotMatch)
{
    auto pdf = Make("perms", "user", "owner");
    TPDFDictionary* trailer = pdf->Trailer();
    auto* encrypt = AsKind<TPDFDictionary>(trailer->GetValue("Encrypt", true));
    ASSERT_NE(encrypt, nullptr);
    TPDFSecurityHandler handler;
    ASSERT_EQ(handler.EncryptionKind(trailer), 1);
    ASSERT_TRUE(handler.UnlockWithPassword("user"));
    EXPECT_TRUE(handler.PermsMatch());

    // /P is outside every hash of revisions 5 and 6; only /Perms records it.
    encrypt->SetValue("P", encrypt->Owner()->NewNumeric(handler.Params().P ^ 0x10));
    handler.ReadEncryption(trailer);
    ASSERT_TRUE(handler.UnlockWithPassword("user"));
    EXPECT_FALSE(handler.PermsMatch());
    EXPECT_EQ(handler.ObjectKey(1, 0).size(), 32u);
}

// Encryption dictionaries qpdf cannot write but reads: revision 3 with keys shorter than 128
// bits, /P stored unsigned, no /ID. qpdf gives the reference key for the same file.
struct HandCase
{
    const char* name;
    const char* encrypt;
    const char* idHex;
    bool qpdfTakesOwner;
};

class HandMadeTest : public ::testing::TestWithParam<HandCase>
{
};

TEST_P(HandMadeTest, PasswordsGiveQpdfsKey)
{
    if (!HaveQpdf())
        GTEST_SKIP() << "qpdf is not installed";
    const HandCase& c = GetParam();
    const std::string file = TempPath(std::string(c.name) + ".pdf");
    WriteFile(file, BuildPdf(c.encrypt, c.idHex));
    TMiniPdf pdf(ReadFile(file));
    TPDFSecurityHandler handler;
    ASSERT_EQ(handler.EncryptionKind(pdf.Trailer()), 1);
    if (c.qpdfTakesOwner) {
        ExpectPasswordsMatchQpdf(handler, file, "user", "owner");
        return;
    }
    // ISO 32000-1 Algorithm 3 hashes all 16 bytes in the extra rounds; such an owner password
    // must give the key qpdf derives from the user password.
    const std::string reference = QpdfKey(file, "user");
    ASSERT_FALSE(reference.empty());
    ASSERT_TRUE(handler.UnlockWithPassword("owner"));
    EXPECT_EQ(ToHex(handler.FileKey()), reference);
}

INSTANTIATE_TEST_SUITE_P(
    Dictionaries, HandMadeTest,
    ::testing::Values(
        HandCase{"R3_40",
                 "/Filter /Standard /V 2 /R 3 /Length 40 /P -1028 "
                 "/O <cf2662e6fb01997cc7651e17056d4dfad2c78dd5f3f4109bdffb50433bb04670> "
                 "/U <89a1aa33684c357bd2ae80c73542514d00000000000000000000000000000000>",
                 "00112233445566778899aabbccddeeff", true},
        HandCase{"R3_40_FullOwnerRounds",
                 "/Filter /Standard /V 2 /R 3 /Length 40 /P -1028 "
                 "/O <3c482162008fafcb228b7db3c43a1090bc5b56e9b1556e89fc0656fd291f4908> "
                 "/U <b27d2c79b05e4fffe38007f2e81e115e00000000000000000000000000000000>",
                 "00112233445566778899aabbccddeeff", false},
        HandCase{"R3_56",
                 "/Filter /Standard /V 2 /R 3 /Length 56 /P -1028 "
                 "/O <a27a7b650675b4527e798e830f0faa48e71c09d761f15aa15d51758071248e23> "
                 "/U <cbe54df7fb4863867839ad6ace58e85900000000000000000000000000000000>",
                 "00112233445566778899aabbccddeeff", true},
        HandCase{"UnsignedP",
                 "/Filter /Standard /V 2 /R 3 /Length 128 /P 4294966268 "
                 "/O <0ba3835f88f90388e74e54584125ce142be0de24c6b0d37746e075b891756671> "
                 "/U <c4df87287843b189d5bead196396e11800000000000000000000000000000000>",
                 "00112233445566778899aabbccddeeff", true},
        HandCase{"NoID",
                 "/Filter /Standard /V 2 /R 3 /Length 128 /P -1028 "
                 "/O <0ba3835f88f90388e74e54584125ce142be0de24c6b0d37746e075b891756671> "
                 "/U <0ba38141d531c7eaff0d1a880945694100000000000000000000000000000000>",
                 "", true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace lumora
