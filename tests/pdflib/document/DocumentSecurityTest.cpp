// Encrypted documents end to end: files encrypted by qpdf at test time with RC4-40, RC4-128,
// AES-128 and AES-256 (revisions 5 and 6) open with the user or the owner password and are held
// and saved in the clear; wrong passwords and unsupported security handlers are told apart; a
// document that stays encrypted decrypts lazily and is written encrypted again. The developer
// corpus's protected files must open and save too.

#include "DocumentTestTools.h"
#include "LumoraDocument.h"
#include "LumoraExtra.h"
#include "LumoraSmartAccess.h"
#include "PdfTemplate.h"

#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace lumora;
using namespace lumora::test;

namespace {

// Strings in a direct annotation, the Info dictionary and a stream dictionary; a soft mask and
// a ToUnicode stream that are reached only through stream dictionaries.
const char* const kPlainDocument =
    "%PDF-1.4\n"
    "{{obj 1 0}}\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
    "{{obj 2 0}}\n<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>\nendobj\n"
    "{{obj 3 0}}\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R\n"
    "/Resources << /XObject << /Im1 5 0 R /Fm1 9 0 R >> >>\n"
    "/Annots [<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /Contents (note on page one) >>]"
    " >>\nendobj\n"
    "{{obj 4 0}}\n<< /Length {{streamlen}} >>\nstream\nq 20 0 0 20 0 0 cm /Im1 Do Q /Fm1 Do\n"
    "endstream\nendobj\n"
    "{{obj 5 0}}\n<< /Type /XObject /Subtype /Image /Width 4 /Height 1 /ColorSpace /DeviceGray "
    "/BitsPerComponent 8 /SMask 8 0 R /Length {{streamlen}} >>\nstream\n\x10\x20\x30\x40\n"
    "endstream\nendobj\n"
    "{{obj 6 0}}\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 7 0 R >>\n"
    "endobj\n"
    "{{obj 7 0}}\n<< /Length {{streamlen}} >>\nstream\nBT /F1 24 Tf (Page 2) Tj ET\nendstream\n"
    "endobj\n"
    "{{obj 8 0}}\n<< /Type /XObject /Subtype /Image /Width 4 /Height 1 /ColorSpace /DeviceGray "
    "/BitsPerComponent 8 /Length {{streamlen}} >>\nstream\n\xFF\x80\x40\x01\nendstream\nendobj\n"
    "{{obj 9 0}}\n<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Name (form name)\n"
    "/Resources << /Font << /F1 10 0 R >> >> /Length {{streamlen}} >>\nstream\n"
    "BT /F1 9 Tf (in a form) Tj ET\nendstream\nendobj\n"
    "{{obj 10 0}}\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 11 0 R >>\n"
    "endobj\n"
    "{{obj 11 0}}\n<< /Length {{streamlen}} >>\nstream\n/CIDInit /ProcSet findresource begin\n"
    "endstream\nendobj\n"
    "{{obj 12 0}}\n<< /Title (Secret title) /Author <FEFF0041006E006E0061> >>\nendobj\n"
    "{{xref}}trailer\n<< /Size {{size}} /Root 1 0 R /Info 12 0 R >>\n"
    "startxref\n{{startxref}}\n%%EOF\n";

std::string Hex(const TBytes& bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// A text of everything reachable from `root`, independent of object numbers, key order and
// stream filters: objects are named by the order they are first met.
class TDumper
{
  public:
    std::string Dump(TPDFObject* root)
    {
        Walk(root, 0);
        return m_out;
    }

  private:
    void Walk(TPDFObject* object, int depth)
    {
        if (depth > 64) {
            m_out += "<deep>";
            return;
        }
        if (auto* ref = AsKind<TPDFIndRef>(object)) {
            TPDFObject* target = ref->Resolve();
            if (!target) {
                m_out += "<unresolved>";
                return;
            }
            const auto [it, fresh] = m_seen.emplace(target, static_cast<int>(m_seen.size()));
            m_out += "#" + std::to_string(it->second);
            if (fresh)
                Walk(target, depth + 1);
            return;
        }
        if (!object) {
            m_out += "<none>";
        } else if (const auto* s = AsKind<TPDFString>(object)) {
            m_out += "(" + Hex(s->Value) + ")";
        } else if (const auto* array = AsKind<TPDFArray>(object)) {
            m_out += "[";
            for (int i = 0; i < array->Count(); ++i) {
                Walk(array->Item(i), depth + 1);
                m_out += " ";
            }
            m_out += "]";
        } else if (const auto* dict = AsKind<TPDFDictionary>(object)) {
            WalkDictionary(dict, depth, false);
        } else if (const auto* stream = AsKind<TPDFStream>(object)) {
            WalkDictionary(stream->Dictionary(), depth, true);
            m_out += "stream(" + Hex(stream->GetDecodedData()) + ")";
        } else {
            m_out += object->SerializeText();
        }
    }

    void WalkDictionary(const TPDFDictionary* dict, int depth, bool stream)
    {
        std::map<TBytes, TPDFObject*> sorted;
        for (int i = 0; i < dict->EntryCount(); ++i)
            sorted.emplace(dict->EntryAt(i).Key->Value, dict->EntryAt(i).Value);
        m_out += "<<";
        for (const auto& [key, value] : sorted) {
            // How a stream is stored is the writer's business, not its content.
            if (stream && (key == "Length" || key == "Filter" || key == "DecodeParms"))
                continue;
            // qpdf declares the extension level of AES-256 in the catalog it writes.
            if (key == "Extensions")
                continue;
            m_out += "/" + key + " ";
            Walk(value, depth + 1);
            m_out += " ";
        }
        m_out += ">>";
    }

    std::map<const TPDFObject*, int> m_seen;
    std::string m_out;
};

std::string DumpRoot(TPDFDocument& doc)
{
    return TDumper().Dump(doc.Trailer()->GetValue("Root"));
}

std::string DumpDocument(TPDFDocument& doc)
{
    return DumpRoot(doc) + "\nInfo: " + TDumper().Dump(doc.Trailer()->GetValue("Info"));
}

// The number of the first page, found without the page tree.
int32_t FirstPageNumber(TPDFDocument& doc)
{
    const TPDFDictionary* root = doc.GetPagesRoot();
    const TPDFArray* kids = root ? root->GetArray("Kids") : nullptr;
    const auto* first = kids ? AsKind<TPDFIndRef>(kids->Item(0)) : nullptr;
    return first ? first->RefNumber : 0;
}

// Everything reachable from page 1: through /Parent that is every page and what they use.
std::string DumpFirstPage(TPDFDocument& doc)
{
    const TPDFDictionary* root = doc.GetPagesRoot();
    const TPDFArray* kids = root ? root->GetArray("Kids") : nullptr;
    return TDumper().Dump(kids ? kids->Item(0) : nullptr);
}

void ExpectEveryObjectResolves(TPDFDocument& doc)
{
    for (int i = 0; i < doc.ObjectCount(); ++i) {
        TPDFIndObj& object = *doc.ObjectAt(i);
        EXPECT_NE(doc.LoadObject(object), nullptr) << "object " << object.ObjectNumber;
    }
}

// The plain document in qpdf's own object order, and its encrypted variants, made once.
class DocumentSecurity : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        if (!HaveQpdf())
            return;
        s_dir = new TTempDir();
        WriteFile(*s_dir / "source.pdf", TPdfTemplate::Build(kPlainDocument));
        int status = 0;
        const std::string out =
            RunCommand("qpdf --object-streams=disable " + Quote(*s_dir / "source.pdf") + " " +
                           Quote(*s_dir / "plain.pdf"),
                       status);
        ASSERT_EQ(status, 0) << out;
        s_plain = new TPDFDocument();
        ASSERT_TRUE(s_plain->LoadFromFile(*s_dir / "plain.pdf"));
        s_plainDump = DumpDocument(*s_plain);
        s_plainRootDump = DumpRoot(*s_plain);
    }

    static void TearDownTestSuite()
    {
        delete s_plain;
        delete s_dir;
        s_plain = nullptr;
        s_dir = nullptr;
    }

    void SetUp() override
    {
        if (!HaveQpdf())
            GTEST_SKIP() << "qpdf is not installed";
    }

    // The plain document encrypted by qpdf with `options` ("--encrypt ... --" and more).
    static fs::path Encrypted(const std::string& options)
    {
        static std::map<std::string, fs::path> made;
        if (const auto it = made.find(options); it != made.end())
            return it->second;
        const fs::path file = *s_dir / ("enc" + std::to_string(made.size()) + ".pdf");
        int status = 0;
        const std::string out = RunCommand("qpdf --allow-weak-crypto " + options + " " +
                                               Quote(*s_dir / "plain.pdf") + " " + Quote(file),
                                           status);
        EXPECT_EQ(status, 0) << options << "\n" << out;
        made.emplace(options, file);
        return file;
    }

    static TTempDir* s_dir;
    static TPDFDocument* s_plain;
    static std::string s_plainDump;
    static std::string s_plainRootDump;
};

TTempDir* DocumentSecurity::s_dir = nullptr;
TPDFDocument* DocumentSecurity::s_plain = nullptr;
std::string DocumentSecurity::s_plainDump;
std::string DocumentSecurity::s_plainRootDump;

struct TCipher
{
    const char* Name;
    const char* Bits; // qpdf's key length and cipher options
    int32_t V;
    int32_t R;
};

const TCipher kCiphers[] = {
    {"RC4-40", "40", 1, 2},
    {"RC4-128", "128 --use-aes=n", 2, 3},
    {"AES-128", "128 --use-aes=y", 4, 4},
    {"AES-256", "256", 5, 6},
    {"AES-256-R5", "256 --force-R5", 5, 5},
};

std::string EncryptOptions(const TCipher& cipher, const std::string& user,
                           const std::string& extra = "")
{
    return "--encrypt " + Quote(user) + " owner " + cipher.Bits + " -- " + extra;
}

} // namespace

// --- Opening with a password removes the encryption --------------------------------------------

TEST_F(DocumentSecurity, OpensWithEachPasswordAndSavesInTheClear)
{
    struct Case
    {
        const char* User;     // the file's user password
        const char* Password; // the one given
        const char* Extra;    // further qpdf options
    };
    const Case cases[] = {
        {"user", "user", ""},
        {"user", "owner", ""},
        {"", "", ""},
        {"", "owner", ""},
        {"user", "user", "--object-streams=generate"},
    };
    for (const TCipher& cipher : kCiphers) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(cipher.Name) + " user '" + c.User + "' given '" + c.Password +
                         "' " + c.Extra);
            const fs::path source = Encrypted(EncryptOptions(cipher, c.User, c.Extra));

            // How the file is encrypted, read before anything is removed (only where the page
            // tree is readable without a password).
            TPDFDocument probe;
            int32_t encryptNumber = 0;
            if (probe.LoadFromFile(source)) {
                const auto* ref = AsKind<TPDFIndRef>(probe.Trailer()->GetValue("Encrypt"));
                ASSERT_NE(ref, nullptr);
                encryptNumber = ref->RefNumber;
                EXPECT_EQ(probe.Security().Params().V, cipher.V);
                EXPECT_EQ(probe.Security().Params().R, cipher.R);
            }

            TPDFDocument doc;
            doc.SetOpenPassword(TBytes(c.Password));
            ASSERT_TRUE(doc.LoadFromFile(source));
            EXPECT_EQ(doc.EncryptionKind(), 0);
            EXPECT_EQ(doc.Trailer()->IndexOf("Encrypt"), -1);
            for (int i = 0; i < doc.ObjectCount(); ++i) {
                const auto* dict = AsKind<TPDFDictionary>(doc.LoadObject(*doc.ObjectAt(i)));
                EXPECT_FALSE(dict && dict->GetName("Filter") &&
                             dict->GetName("Filter")->Value == "Standard")
                    << "the encryption dictionary left the table";
            }
            ExpectEveryObjectResolves(doc);
            EXPECT_EQ(DumpDocument(doc), s_plainDump);

            const fs::path out = *s_dir / "clear.pdf";
            ASSERT_TRUE(doc.SaveToFile(out));
            const std::string written = ReadFile(out);
            EXPECT_EQ(written.find("/Standard"), std::string::npos);
            const TWrittenTable table = ReadWrittenTable(written);
            ASSERT_TRUE(table.Ok) << table.Error;
            EXPECT_EQ(table.Trailer.find("/Encrypt"), std::string::npos);
            // Its number is free, unless page 1's new marker stream took it as the next one.
            if (encryptNumber > 0 && size_t(encryptNumber) < table.Entries.size() &&
                table.Entries[size_t(encryptNumber)].InUse) {
                const auto* reused = AsKind<TPDFStream>(doc.ResolveObject(encryptNumber));
                EXPECT_TRUE(reused && reused->Dictionary()->GetName("LC"));
            }
            std::string report;
            EXPECT_EQ(QpdfCheck(out, &report), 0) << report;
            EXPECT_NE(report.find("File is not encrypted"), std::string::npos) << report;

            TPDFDocument reread;
            ASSERT_TRUE(reread.LoadFromFile(out));
            EXPECT_EQ(reread.EncryptionKind(), 0);
            EXPECT_EQ(DumpDocument(reread), s_plainDump);
        }
    }
}

TEST_F(DocumentSecurity, WrongPasswordIsRefused)
{
    for (const TCipher& cipher : kCiphers) {
        SCOPED_TRACE(cipher.Name);
        const fs::path source = Encrypted(EncryptOptions(cipher, "user"));
        TPDFDocument doc;
        doc.SetOpenPassword(TBytes("wrong"));
        // The catalog and the page tree hold no strings, so the document itself still loads.
        ASSERT_TRUE(doc.LoadFromFile(source));
        EXPECT_EQ(doc.EncryptionKind(), 1);
        EXPECT_TRUE(doc.Security().AcceptedPassword().empty());
        EXPECT_TRUE(doc.Security().FileKey().empty());
        EXPECT_NE(DumpDocument(doc), s_plainDump) << "nothing was decrypted";
        EXPECT_FALSE(doc.RemoveEncryption());
        EXPECT_NE(doc.Trailer()->IndexOf("Encrypt"), -1);
        EXPECT_FALSE(doc.UnlockWithPassword("user "));
        EXPECT_TRUE(doc.UnlockWithPassword("owner"));
        EXPECT_EQ(doc.Security().AcceptedPassword(), "!owner");
    }
}

// A non-ASCII password is handed over as UTF-8 text: revisions 2 to 4 hash its PDFDocEncoding
// bytes (what qpdf writes by default) or, as some writers did, its UTF-8 bytes; revisions 5
// and 6 hash the UTF-8 text.
TEST_F(DocumentSecurity, NonAsciiPasswordGivenAsText)
{
    const std::string cafe = "caf\xC3\xA9";
    for (const TCipher& cipher : kCiphers) {
        for (const char* mode : {"", "--password-mode=bytes"}) {
            SCOPED_TRACE(std::string(cipher.Name) + " " + mode);
            const fs::path source =
                Encrypted(std::string(mode) + " " + EncryptOptions(cipher, cafe));
            TPDFDocument doc;
            doc.SetOpenPassword(TBytes(cafe));
            ASSERT_TRUE(doc.LoadFromFile(source));
            EXPECT_EQ(doc.EncryptionKind(), 0) << "opened and decrypted";
            const TSmartProbeResult probe = ProbeFile(Utf8ToText(source.string()), cafe);
            EXPECT_TRUE(probe.Ok()) << probe.Error;
            TPDFDocument wrong;
            wrong.SetOpenPassword(TBytes("cafe"));
            if (wrong.LoadFromFile(source)) {
                EXPECT_EQ(wrong.EncryptionKind(), 1);
            }
        }
    }
}

TEST_F(DocumentSecurity, ObjectStreamsNeedThePassword)
{
    // With the catalog inside an encrypted object stream the page tree cannot be reached.
    const fs::path source =
        Encrypted(EncryptOptions(kCiphers[2], "user", "--object-streams=generate"));
    TPDFDocument doc;
    doc.SetOpenPassword(TBytes("wrong"));
    EXPECT_FALSE(doc.LoadFromFile(source));
    EXPECT_TRUE(doc.NeedsPassword());
    TPDFDocument none;
    EXPECT_FALSE(none.LoadFromFile(source));
    EXPECT_TRUE(none.NeedsPassword());
}

TEST_F(DocumentSecurity, UnknownHandlerIsUnsupportedNotAWrongPassword)
{
    // The same bytes under a security handler name the library does not know (same length, so
    // every offset stays right).
    std::string bytes = ReadFile(Encrypted("--encrypt user owner 256 --"));
    const size_t filter = bytes.find("/Filter /Standard");
    ASSERT_NE(filter, std::string::npos);
    bytes.replace(filter, 17, "/Filter /OtherHnd");
    const fs::path source = *s_dir / "unknown-handler.pdf";
    WriteFile(source, bytes);
    for (const char* password : {"user", "owner", "wrong"}) {
        SCOPED_TRACE(password);
        TPDFDocument doc;
        doc.SetOpenPassword(TBytes(password));
        ASSERT_TRUE(doc.LoadFromFile(source));
        EXPECT_EQ(doc.EncryptionKind(), 2);
        EXPECT_FALSE(doc.UnlockWithPassword(password));
        EXPECT_FALSE(doc.RemoveEncryption());
        EXPECT_NE(doc.Trailer()->IndexOf("Encrypt"), -1);
        // Info entries of an encrypted document are left alone.
        const std::string before = DumpDocument(doc);
        doc.SetInfoText("Title", u"changed");
        EXPECT_EQ(DumpDocument(doc), before);
    }
}

// --- A document that stays encrypted -----------------------------------------------------------

TEST_F(DocumentSecurity, LazyDecryptionAndReencryptedSave)
{
    const std::string plainPage = DumpFirstPage(*s_plain);
    for (const TCipher& cipher : kCiphers) {
        // With object streams the catalog, the pages and page 1 come out of encrypted object
        // streams while the document loads.
        for (const char* extra : {"", "--object-streams=generate"}) {
            SCOPED_TRACE(std::string(cipher.Name) + " " + extra);
            const fs::path source = Encrypted(EncryptOptions(cipher, "", extra));
            TPDFDocument doc;
            ASSERT_TRUE(doc.LoadFromFile(source)) << "no open password handed over";
            ASSERT_EQ(doc.EncryptionKind(), 1);
            EXPECT_EQ(doc.Security().AcceptedPassword(), "!") << "the empty user password";
            // Selecting page 1 while loading decrypted it and what it leads to: through
            // /Parent every page, and through stream dictionaries the soft mask and the form's
            // font. With object streams page 1 itself came out of a decrypted object stream.
            EXPECT_EQ(DumpFirstPage(doc), plainPage);

            // The Info dictionary is reached from no page; its strings are decrypted on demand
            // (unless its object stream already did).
            const int32_t info = AsKind<TPDFIndRef>(doc.Trailer()->GetValue("Info"))->RefNumber;
            if (*extra == '\0') {
                EXPECT_NE(DumpDocument(doc), s_plainDump) << "Info decrypted before access";
            }
            doc.DecryptObjectTree(info);
            EXPECT_EQ(DumpDocument(doc), s_plainDump);
            doc.DecryptObjectTree(info);
            doc.DecryptObjectTree(FirstPageNumber(doc));
            EXPECT_EQ(DumpDocument(doc), s_plainDump) << "each object is decrypted once";

            // A value the library adds is clear text too and must be written encrypted.
            TPDFStructure& s = doc.Structure();
            doc.GetCatalog()->SetValue("Note", doc.AddIndirect(s.NewString("added later")));

            const fs::path out = *s_dir / "still-encrypted.pdf";
            ASSERT_TRUE(doc.SaveToFile(out));
            EXPECT_NE(ReadFile(out).find("/Encrypt"), std::string::npos);
            EXPECT_EQ(ReadFile(out).find("added later"), std::string::npos);
            doc.GetCatalog()->Delete("Note");
            EXPECT_EQ(DumpDocument(doc), s_plainDump) << "saving left the values in the clear";
            std::string report;
            EXPECT_EQ(QpdfCheck(out, &report), 0) << report;

            TPDFDocument reread;
            reread.SetOpenPassword(TBytes());
            ASSERT_TRUE(reread.LoadFromFile(out));
            EXPECT_EQ(reread.EncryptionKind(), 0);
            const auto* note = AsKind<TPDFString>(reread.GetCatalog()->GetValue("Note", true));
            ASSERT_NE(note, nullptr);
            EXPECT_EQ(note->Value, "added later");
            reread.GetCatalog()->Delete("Note");
            EXPECT_EQ(DumpDocument(reread), s_plainDump);
        }
    }
}

TEST_F(DocumentSecurity, UntouchedEncryptedObjectsAreWrittenEncrypted)
{
    // Without further access an encrypted document is written with its untouched objects
    // copied and the members of its object streams, which the writer loads itself, encrypted.
    for (const char* extra : {"", "--object-streams=generate"}) {
        SCOPED_TRACE(extra);
        const fs::path source = Encrypted(EncryptOptions(kCiphers[2], "", extra));
        TPDFDocument doc;
        ASSERT_TRUE(doc.LoadFromFile(source));
        const fs::path out = *s_dir / "copied.pdf";
        ASSERT_TRUE(doc.SaveToFile(out));
        std::string report;
        EXPECT_EQ(QpdfCheck(out, &report), 0) << report;
        TPDFDocument reread;
        reread.SetOpenPassword(TBytes());
        ASSERT_TRUE(reread.LoadFromFile(out));
        EXPECT_EQ(DumpDocument(reread), s_plainDump);
    }
}

// --- Developer corpus ----------------------------------------------------------------------------

TEST(DocumentSecurityCorpus, ProtectedFilesOpenAndSave)
{
    const fs::path corpus = LUMORA_CORPUS_DIR;
    std::ifstream manifest(corpus / "MANIFEST.tsv");
    if (!manifest)
        GTEST_SKIP() << "no corpus at " << corpus;
    if (!HaveQpdf())
        GTEST_SKIP() << "qpdf is not installed";
    TTempDir dir;
    std::string line;
    std::getline(manifest, line);
    int checked = 0;
    while (std::getline(manifest, line)) {
        std::vector<std::string> fields;
        std::stringstream row(line);
        for (std::string field; std::getline(row, field, '\t');)
            fields.push_back(field);
        if (fields.size() < 8)
            continue;
        const std::string& encryption = fields[6];
        if (!encryption.starts_with("RC4-") && !encryption.starts_with("AES-"))
            continue;
        // "user=U owner=O": the user password opens the file, "(empty)" is "", "?" unknown.
        std::string password;
        const std::string& passwords = fields[7];
        const size_t owner = passwords.find(" owner=");
        std::string user = passwords.substr(5, owner - 5);
        if (user == "?")
            user = passwords.substr(owner + 7);
        password = user == "(empty)" ? "" : user;

        const fs::path file = corpus / fields[0];
        SCOPED_TRACE(fields[0]);
        TPDFDocument doc;
        doc.SetOpenPassword(password);
        ASSERT_TRUE(doc.LoadFromFile(file));
        // Every configuration of the corpus, crypt filters with Identity included, opens.
        const bool unsupported = false;
        EXPECT_EQ(doc.EncryptionKind(), 0);
        ExpectEveryObjectResolves(doc);
        const fs::path out = dir / fields[0];
        ASSERT_TRUE(doc.SaveToFile(out));
        std::string report;
        const int status = QpdfCheck(out, &report, unsupported ? password : "");
        if (!unsupported) {
            EXPECT_NE(report.find("File is not encrypted"), std::string::npos) << report;
        }
        // A damaged source may keep qpdf's warnings; errors are never acceptable.
        const int sourceStatus = QpdfCheck(file, nullptr, password);
        EXPECT_TRUE(status == 0 || (status == 3 && sourceStatus != 0))
            << "qpdf status " << status << " (source " << sourceStatus << ")\n"
            << report;
        ++checked;
    }
    EXPECT_GT(checked, 0);
}
