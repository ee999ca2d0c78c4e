// Damaged files: each kind of damage is made here from a clean three-page file (hand-written, or
// rewritten by qpdf with object streams and a cross-reference stream, or encrypted by qpdf). The
// loader rebuilds what the cross-reference no longer tells, the probe agrees with it, and a
// repaired document saves into a file that qpdf accepts.

#include "DocumentTestTools.h"
#include "LumoraDocument.h"
#include "LumoraExtra.h"
#include "LumoraPageTree.h"
#include "LumoraSmartAccess.h"
#include "PdfTemplate.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace lumora;
using namespace lumora::test;

namespace {

// Every page prints its own number; the content streams come last, so that cutting the end of
// the file loses page content before anything else.
const char* const kThreePages =
    "%PDF-1.4\n"
    "{{obj 1 0}}\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
    "{{obj 2 0}}\n<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>\nendobj\n"
    "{{obj 3 0}}\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 7 0 R "
    "/Resources << /Font << /F1 6 0 R >> >> >>\nendobj\n"
    "{{obj 4 0}}\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 8 0 R "
    "/Resources << /Font << /F1 6 0 R >> >> >>\nendobj\n"
    "{{obj 5 0}}\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 9 0 R "
    "/Resources << /Font << /F1 6 0 R >> >> >>\nendobj\n"
    "{{obj 6 0}}\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>\nendobj\n"
    "{{obj 10 0}}\n<< /Title (Original) >>\nendobj\n"
    "{{obj 7 0}}\n<< /Length {{streamlen}} >>\nstream\nBT /F1 24 Tf 20 100 Td (Page 1) Tj ET\n"
    "% 0 0 obj 1 0 obj: not objects, only comments in page content\nendstream\nendobj\n"
    "{{obj 8 0}}\n<< /Length {{streamlen}} >>\nstream\nBT /F1 24 Tf 20 100 Td (Page 2) Tj ET\n"
    "endstream\nendobj\n"
    "{{obj 9 0}}\n<< /Length {{streamlen}} >>\nstream\nBT /F1 24 Tf 20 100 Td (Page 3) Tj ET\n"
    "% padding that the cut end of the file takes away first: 0123456789 0123456789 0123456789\n"
    "% 0123456789 0123456789 0123456789 0123456789 0123456789 0123456789 0123456789 0123456789\n"
    "endstream\nendobj\n"
    "{{xref}}trailer\n<< /Size {{size}} /Root 1 0 R /Info 10 0 R >>\n"
    "startxref\n{{startxref}}\n%%EOF\n";

// `base` with an update that changes page 2's content and the title.
std::string Updated(const std::string& base)
{
    // The appended table lists only the free head and objects 8 and 10; its /Prev points at the
    // base's section, so objects 1 to 7 and 9 still come from the first revision.
    return TPdfTemplate::Append(
        base, "{{obj 8 0}}\n<< /Length {{streamlen}} >>\nstream\n"
              "BT /F1 24 Tf 20 100 Td (Page 2 updated) Tj ET\nendstream\nendobj\n"
              "{{obj 10 0}}\n<< /Title (Updated) >>\nendobj\n"
              "{{mark x}}xref\n0 1\n0000000000 65535 f \n8 1\n{{entry 8}}10 1\n{{entry 10}}"
              "trailer\n<< /Size 11 /Root 1 0 R /Info 10 0 R /Prev " +
                  std::to_string(TPdfTemplate::LastStartXRef(base)) +
                  " >>\nstartxref\n{{at x}}\n%%EOF\n");
}

using TDamage = std::function<std::string(const std::string&)>;

// The number after the last "startxref" replaced by one that names no section.
std::string BadStartXRef(const std::string& pdf)
{
    std::string out = pdf;
    // Adding 10 skips the nine letters of "startxref" and the end-of-line byte after them; the
    // number up to the next line end is then replaced.
    const size_t at = out.rfind("startxref") + 10;
    // Offset 20 lies inside the file's first lines, far before any cross-reference section.
    out.replace(at, out.find_first_of("\r\n", at) - at, "20");
    return out;
}

// Every offset of the (one) classic table names the next entry's object instead.
std::string RotatedOffsets(const std::string& pdf)
{
    std::string out = pdf;
    // The table's first subsection starts at object 0; the newline after "0 N" ends its header
    // line.
    const size_t table = out.rfind("xref\n0 ");
    // Classic entries are 20 bytes each: a 10-digit offset, a space, a 5-digit generation, a
    // space, the type letter at byte 17, and two end-of-line bytes.
    size_t first = out.find('\n', table + 5) + 1 + 20; // past the free head
    std::vector<std::string> offsets;
    // Offsets are collected while the entry's type letter is 'n', so the loop stops at the first
    // free entry or at the bytes after the table.
    for (size_t at = first; out.compare(at + 17, 1, "n") == 0; at += 20)
        offsets.push_back(out.substr(at, 10));
    for (size_t i = 0; i < offsets.size(); ++i)
        out.replace(first + 20 * i, 10, offsets[(i + 1) % offsets.size()]);
    return out;
}

// A comment line after the header shifts every object and the table.
std::string InsertedComment(const std::string& pdf)
{
    std::string out = pdf;
    // The line goes right after the header line, so every offset in the table and after startxref
    // is short by the inserted line's length.
    out.insert(out.find('\n') + 1, "% a line some tool added after writing\n");
    return out;
}

// Everything from the cross-reference data on is gone.
std::string NoTrailer(const std::string& pdf)
{
    const size_t table = pdf.rfind("\nxref\n");
    // With a classic table, the cut falls at the newline before "xref"; a file with a
    // cross-reference stream has no such line, and the cut falls at the last "startxref".
    return pdf.substr(0, (table != std::string::npos ? table : pdf.rfind("startxref")) + 1);
}

// Page 2's content stream (object 8) listed at an offset inside page 1's content (object 7),
// which the table's offsets would then cut short before its "endstream".
std::string OffsetIntoNeighbour(const std::string& pdf)
{
    std::string out = pdf;
    const size_t table = out.rfind("xref\n0 ");
    // The free head for object 0 comes first, so entry k (for object k) starts at first + 20 * (k
    // - 1); first + 20 * 7 is object 8's entry.
    const size_t first = out.find('\n', table + 5) + 1 + 20; // object 1's entry
    const size_t inside = out.find("(Page 1)", out.find("7 0 obj"));
    char offset[11];
    // %010zu writes the offset as exactly 10 digits, which fills the field; the eleventh byte of
    // the buffer holds snprintf's terminating NUL.
    std::snprintf(offset, sizeof offset, "%010zu", inside);
    out.replace(first + 20 * 7, 10, offset);
    return out;
}

std::string CutTenPercent(const std::string& pdf)
{
    // Multiplying before dividing keeps the 90%: a 1000-byte file keeps its first 900 bytes.
    return pdf.substr(0, pdf.size() * 9 / 10);
}

// The decoded content of page `index` (0-based), every stream of it; "<none>" without any.
std::string PageText(TPDFDocument& doc, int index)
{
    // Only the root's direct Kids are read, which fits the flat page trees these tests build or
    // rebuild.
    const TPDFDictionary* pages = doc.GetPagesRoot();
    const TPDFArray* kids = pages ? pages->GetArray("Kids") : nullptr;
    const auto* page = kids ? AsKind<TPDFDictionary>(ResolveOnce(kids->Item(index))) : nullptr;
    TPDFObject* contents = page ? ResolveOnce(page->GetValue("Contents")) : nullptr;
    std::vector<TPDFObject*> parts{contents};
    // A Contents array is replaced by its resolved parts; a Contents that is neither array nor
    // stream contributes no text.
    if (const auto* array = AsKind<TPDFArray>(contents)) {
        parts.clear();
        for (int i = 0; i < array->Count(); ++i)
            parts.push_back(ResolveOnce(array->Item(i)));
    }
    std::string text;
    for (TPDFObject* part : parts)
        if (const auto* stream = AsKind<TPDFStream>(part))
            text += stream->GetDecodedData();
    return text.empty() ? "<none>" : text;
}

bool Mentions(const std::string& text, const std::string& what)
{
    return text.find(what) != std::string::npos;
}

class DocumentRepair : public ::testing::Test
{
  protected:
    // Runs once for the suite. The hand-made files are always built; the qpdf-made ones stay empty
    // when qpdf is missing, and each test skips an empty source.
    static void SetUpTestSuite()
    {
        s_plain = TPdfTemplate::Build(kThreePages);
        s_updated = Updated(s_plain);
        if (!HaveQpdf())
            return;
        TTempDir dir;
        WriteFile(dir / "plain.pdf", s_plain);
        int status = 0;
        // --static-id fixes the /ID of each qpdf output, so the damaged variants made from them
        // are the same on every run.
        RunCommand("qpdf --object-streams=generate --static-id " + Quote(dir / "plain.pdf") + " " +
                       Quote(dir / "objstm.pdf"),
                   status);
        s_objectStreams = ReadFile(dir / "objstm.pdf");
        RunCommand("qpdf --static-id --encrypt user owner 128 --use-aes=y -- " +
                       Quote(dir / "plain.pdf") + " " + Quote(dir / "aes.pdf"),
                   status);
        s_aes = ReadFile(dir / "aes.pdf");
        // RC4 is a weak cipher in qpdf's terms, so qpdf only writes it with --allow-weak-crypto;
        // object streams are requested here, which the AES-128 file does not have.
        RunCommand("qpdf --allow-weak-crypto --static-id --object-streams=generate "
                   "--encrypt user owner 128 "
                   "--use-aes=n -- " +
                       Quote(dir / "plain.pdf") + " " + Quote(dir / "rc4.pdf"),
                   status);
        s_rc4ObjectStreams = ReadFile(dir / "rc4.pdf");
        RunCommand("qpdf --static-id --encrypt user owner 256 -- " + Quote(dir / "plain.pdf") +
                       " " + Quote(dir / "aes256.pdf"),
                   status);
        s_aes256 = ReadFile(dir / "aes256.pdf");
    }

    // Saves `doc` and checks the file with qpdf: no errors, three pages.
    void ExpectQpdfAccepts(TPDFDocument& doc, const std::string& what)
    {
        if (!HaveQpdf())
            return;
        const fs::path out = m_dir / "resaved.pdf";
        ASSERT_TRUE(doc.SaveToFile(out)) << what;
        std::string report;
        EXPECT_EQ(QpdfCheck(out, &report), 0) << what << ":\n" << report;
        int status = 0;
        // The three pages of kThreePages must survive every repair and save, so three is
        // hardcoded.
        EXPECT_EQ(std::atoi(RunCommand("qpdf --show-npages " + Quote(out), status).c_str()), 3)
            << what;
    }

    TSmartProbeResult ProbeBytes(const std::string& bytes, const std::string& password = "")
    {
        // ProbeFile takes a path, so the bytes are written to one fixed file that each call
        // overwrites.
        const fs::path file = m_dir / "probe.pdf";
        WriteFile(file, bytes);
        return ProbeFile(Utf8ToText(file.string()), password);
    }

    static std::string s_plain;
    static std::string s_updated;
    static std::string s_objectStreams;
    static std::string s_aes;
    static std::string s_rc4ObjectStreams;
    static std::string s_aes256;
    TTempDir m_dir;
};

// Static data members declared in the class need one definition outside it.
std::string DocumentRepair::s_plain;
std::string DocumentRepair::s_updated;
std::string DocumentRepair::s_objectStreams;
std::string DocumentRepair::s_aes;
std::string DocumentRepair::s_rc4ObjectStreams;
std::string DocumentRepair::s_aes256;

TEST_F(DocumentRepair, SoundFilesAreNotRepaired)
{
    // The two hand-made files carry a classic table, and the qpdf one a cross-reference stream;
    // none of them may be flagged as repaired.
    for (const std::string* pdf : {&s_plain, &s_updated, &s_objectStreams}) {
        if (pdf->empty())
            continue;
        TPDFDocument doc;
        ASSERT_TRUE(doc.LoadFromBytes(*pdf));
        EXPECT_FALSE(doc.Repaired());
        EXPECT_EQ(doc.PageCount(), 3);
        const TSmartProbeResult probe = ProbeBytes(*pdf);
        ASSERT_TRUE(probe.Ok());
        EXPECT_EQ(probe.Items.Strings(9), "3");
    }
}

TEST_F(DocumentRepair, DamagedFilesLoadAndSaveSoundly)
{
    struct Case
    {
        const char* Name;
        const std::string* Source;
        TDamage Damage;
        /// Page 2's content as the newest revision has it.
        const char* PageTwo;
    };
    const Case cases[] = {
        {"bad startxref", &s_plain, BadStartXRef, "(Page 2)"},
        {"rotated offsets", &s_plain, RotatedOffsets, "(Page 2)"},
        {"inserted comment", &s_plain, InsertedComment, "(Page 2)"},
        {"no trailer and no table", &s_plain, NoTrailer, "(Page 2)"},
        {"offset into the neighbour", &s_plain, OffsetIntoNeighbour, "(Page 2)"},
        {"update, bad startxref", &s_updated, BadStartXRef, "(Page 2 updated)"},
        {"object streams, bad startxref", &s_objectStreams, BadStartXRef, "(Page 2)"},
        {"object streams, no cross-reference stream", &s_objectStreams, NoTrailer, "(Page 2)"},
        {"object streams, inserted comment", &s_objectStreams, InsertedComment, "(Page 2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.Source->empty())
            continue; // made by qpdf, which is missing
        const std::string damaged = c.Damage(*c.Source);
        // Guards against a damage function that leaves the bytes as they were, which would make
        // the case test a sound file.
        ASSERT_NE(damaged, *c.Source);
        TPDFDocument doc;
        ASSERT_TRUE(doc.LoadFromBytes(damaged));
        EXPECT_TRUE(doc.Repaired());
        EXPECT_EQ(doc.PageCount(), 3);
        EXPECT_TRUE(Mentions(PageText(doc, 0), "(Page 1)"));
        EXPECT_TRUE(Mentions(PageText(doc, 1), c.PageTwo)) << PageText(doc, 1);
        EXPECT_TRUE(Mentions(PageText(doc, 2), "(Page 3)"));
        ExpectQpdfAccepts(doc, c.Name);

        const TSmartProbeResult probe = ProbeBytes(damaged);
        ASSERT_TRUE(probe.Ok()) << probe.Error;
        EXPECT_EQ(probe.Items.Strings(9), "3");
        EXPECT_EQ(probe.Items.Strings(13), "None");
    }
}

TEST_F(DocumentRepair, NewerDefinitionWins)
{
    TPDFDocument doc;
    // With startxref broken, the objects are found by scanning, and objects 8 and 10 each have two
    // definitions; the later one in the file must be used.
    ASSERT_TRUE(doc.LoadFromBytes(BadStartXRef(s_updated)));
    ASSERT_TRUE(doc.Repaired());
    const auto* title = AsKind<TPDFString>(doc.GetInfo()->GetValue("Title"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->Value, "Updated");
    // The superseded definitions are not written back inside another object's text.
    const std::string saved = doc.SaveToBytes();
    EXPECT_EQ(saved.find("(Original)"), std::string::npos);
    // "(Page 2 updated)" does not contain "(Page 2)", because of the closing parenthesis, so this
    // only fails when the old stream's text is written out.
    EXPECT_EQ(saved.find("(Page 2)"), std::string::npos);
}

TEST_F(DocumentRepair, TruncatedFilesKeepWhatSurvives)
{
    for (const std::string* source : {&s_plain, &s_objectStreams}) {
        if (source->empty())
            continue;
        // The cut takes the trailer and table, and in the plain file the end of page 3's padded
        // stream, while the pages themselves still load.
        const std::string cut = CutTenPercent(*source);
        TPDFDocument doc;
        ASSERT_TRUE(doc.LoadFromBytes(cut));
        EXPECT_TRUE(doc.Repaired());
        EXPECT_EQ(doc.PageCount(), 3);
        EXPECT_TRUE(Mentions(PageText(doc, 0), "(Page 1)"));
        const TSmartProbeResult probe = ProbeBytes(cut);
        ASSERT_TRUE(probe.Ok()) << probe.Error;
        EXPECT_EQ(probe.Items.Strings(9), "3");
    }
    // Every shorter cut either loads or fails cleanly.
    for (size_t size = s_plain.size() / 2; size < s_plain.size(); size += 7) {
        TPDFDocument doc;
        if (doc.LoadFromBytes(s_plain.substr(0, size)))
            for (int i = 0; i < doc.ObjectCount(); ++i)
                doc.LoadObject(*doc.ObjectAt(i));
    }
}

TEST_F(DocumentRepair, EncryptedDamagedFilesStillAskForThePassword)
{
    if (!HaveQpdf())
        GTEST_SKIP() << "qpdf is not installed";
    struct Case
    {
        const char* Name;
        const std::string* Source;
        bool LoadsWithoutPassword; // the catalog is not in an encrypted object stream
    };
    const Case cases[] = {
        {"AES-128", &s_aes, true},
        {"RC4-128 with object streams", &s_rc4ObjectStreams, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string damaged = BadStartXRef(*c.Source);
        TPDFDocument doc;
        // The user password is set before loading, so the repaired document can decrypt its
        // objects and pages.
        doc.SetOpenPassword(TBytes("user"));
        ASSERT_TRUE(doc.LoadFromBytes(damaged));
        EXPECT_TRUE(doc.Repaired());
        EXPECT_EQ(doc.EncryptionKind(), 0);
        EXPECT_EQ(doc.PageCount(), 3);
        EXPECT_TRUE(Mentions(PageText(doc, 1), "(Page 2)"));
        ExpectQpdfAccepts(doc, c.Name);

        TPDFDocument locked;
        EXPECT_EQ(locked.LoadFromBytes(damaged), c.LoadsWithoutPassword);
        if (c.LoadsWithoutPassword)
            EXPECT_EQ(locked.EncryptionKind(), 1);
        else
            EXPECT_TRUE(locked.NeedsPassword());

        EXPECT_EQ(ProbeBytes(damaged).Error, kSmartProbePassword);
        const TSmartProbeResult opened = ProbeBytes(damaged, "user");
        ASSERT_TRUE(opened.Ok()) << opened.Error;
        EXPECT_EQ(opened.Items.Strings(9), "3");
        EXPECT_EQ(opened.Items.Strings(13), "User");
    }
}

// The page tree root is blanked out: the pages the file still holds are gathered in file order.
TEST_F(DocumentRepair, LostPageTreeIsRebuiltFromThePages)
{
    std::string damaged = s_plain;
    const std::string root = "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>";
    // Spaces of the same length keep every offset in the table valid, so only the page tree root's
    // content is lost.
    damaged.replace(damaged.find(root), root.size(), std::string(root.size(), ' '));
    TPDFDocument doc;
    ASSERT_TRUE(doc.LoadFromBytes(damaged));
    EXPECT_TRUE(doc.Repaired());
    EXPECT_TRUE(doc.PagesRebuilt());
    EXPECT_FALSE(doc.PageTree().CountMismatch());
    ASSERT_EQ(doc.PageCount(), 3);
    // Pages gathered in file order are objects 3, 4 and 5, so page i prints "Page i + 1".
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Mentions(PageText(doc, i), "(Page " + std::to_string(i + 1) + ")"));
    ExpectQpdfAccepts(doc, "rebuilt page tree");
    const TSmartProbeResult probe = ProbeBytes(damaged);
    ASSERT_TRUE(probe.Ok()) << probe.Error;
    EXPECT_EQ(probe.Items.Strings(9), "3");
    EXPECT_TRUE(probe.PagesRebuilt);

    TPDFDocument sound;
    ASSERT_TRUE(sound.LoadFromBytes(s_plain));
    EXPECT_FALSE(sound.PagesRebuilt());
}

// An unencrypted file without any page is damaged, not protected.
TEST_F(DocumentRepair, NoPagesAtAllIsDamagedNotProtected)
{
    std::string damaged = s_plain;
    // The trailing space in the pattern keeps "/Type /Pages" from matching; only the 11 characters
    // before that space are replaced, so the length and offsets stay the same, and the search can
    // resume at the same spot because the new text no longer matches.
    for (size_t at = damaged.find("/Type /Page "); at != std::string::npos;
         at = damaged.find("/Type /Page ", at))
        damaged.replace(at, 11, "/Type /Xxxx");
    const std::string root = "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>";
    damaged.replace(damaged.find(root), root.size(), std::string(root.size(), ' '));
    TPDFDocument doc;
    EXPECT_FALSE(doc.LoadFromBytes(damaged));
    EXPECT_FALSE(doc.NeedsPassword());
}

// The trailer of an encrypted file is lost: the scan finds the encryption dictionary, so the file
// still asks for its password instead of being read as plain; without /ID (needed by revisions
// 2 to 4) it is refused, never read as plain.
TEST_F(DocumentRepair, EncryptedFileWithoutTrailer)
{
    if (!HaveQpdf())
        GTEST_SKIP() << "qpdf is not installed";
    {
        SCOPED_TRACE("AES-256");
        // qpdf writes this file with a classic table, so NoTrailer cuts at "xref"; the AES-256
        // handler does not need /ID, so the file can still be decrypted.
        const std::string damaged = NoTrailer(s_aes256);
        TPDFDocument doc;
        doc.SetOpenPassword(TBytes("user"));
        ASSERT_TRUE(doc.LoadFromBytes(damaged));
        EXPECT_TRUE(doc.Repaired());
        EXPECT_EQ(doc.PageCount(), 3);
        EXPECT_TRUE(Mentions(PageText(doc, 1), "(Page 2)"));
        ExpectQpdfAccepts(doc, "AES-256 without trailer");
        TPDFDocument locked;
        // Whether the file loads without a password is left open; when it does, it must report
        // itself as encrypted.
        if (locked.LoadFromBytes(damaged)) {
            EXPECT_EQ(locked.EncryptionKind(), 1);
        }
        EXPECT_EQ(ProbeBytes(damaged).Error, kSmartProbePassword);
        const TSmartProbeResult opened = ProbeBytes(damaged, "user");
        ASSERT_TRUE(opened.Ok()) << opened.Error;
        EXPECT_EQ(opened.Items.Strings(9), "3");
    }
    {
        SCOPED_TRACE("AES-128");
        const std::string damaged = NoTrailer(s_aes);
        TPDFDocument doc;
        doc.SetOpenPassword(TBytes("user"));
        // AES-128 needs the /ID that was lost with the trailer, so loading must fail even with the
        // right password, and it must not report that it needs a password.
        EXPECT_FALSE(doc.LoadFromBytes(damaged));
        EXPECT_FALSE(doc.NeedsPassword());
        EXPECT_FALSE(ProbeBytes(damaged, "user").Ok());
    }
}

TEST_F(DocumentRepair, FilesWithoutStructure)
{
    struct Case
    {
        const char* Name;
        std::string Bytes;
    };
    const Case cases[] = {
        {"garbage", "this is not a PDF file at all, just words 1 0 obj"},
        {"header only", "%PDF-1.7\n%%EOF\n"},
        {"objects but no catalog", "%PDF-1.4\n1 0 obj (one) endobj\n2 0 obj [1 2] endobj\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TPDFDocument doc;
        EXPECT_FALSE(doc.LoadFromBytes(c.Bytes));
        // A file with nothing to rebuild from is not reported as repaired, even though its load
        // fails.
        EXPECT_FALSE(doc.Repaired());
        EXPECT_EQ(ProbeBytes(c.Bytes).Error, kSmartProbeUnreadable);
    }
}

} // namespace
