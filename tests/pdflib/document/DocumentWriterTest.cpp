// The writer: file layout, free entries, object streams, repeatability, round trips through our
// own reader and qpdf, the blank document, Info entries and dates, and atomic file saving.

#include "DocumentTestTools.h"
#include "LumoraDocument.h"
#include "LumoraExtra.h"
#include "PdfTemplate.h"

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <ostream>
#include <streambuf>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

using namespace lumora;
using namespace lumora::test;

namespace {

// Objects 1, 2 and 5 only; object 5 keeps a comment and odd spacing that only a byte-for-byte
// copy preserves.
const char* const kGappedDocument =
    "%PDF-1.3\n"
    "{{obj 1 0}}\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
    "{{obj 2 0}}\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n"
    "{{obj 5 0}}\n<<  /Title (kept)   % a comment only a copy keeps\n>>\nendobj\n"
    "{{xref}}trailer\n<< /Size 6 /Root 1 0 R /Info 5 0 R >>\n"
    "startxref\n{{startxref}}\n%%EOF\n";

// A cross-reference stream file with objects 3 and 4 inside object stream 5; page 3's content
// is object 6.
std::string ObjectStreamDocument()
{
    // ObjectStreamBody is handed `first`, and its value afterwards is written as the stream's
    // /First, so the dictionary gives the start of the objects within the body it is built with.
    int first = 0;
    const std::string body = TPdfTemplate::ObjectStreamBody(
        {{3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 6 0 R >>"},
         {4, "<< /Title (in a stream) /Keywords [1 2 (three)] >>"}},
        first);
    // Objects 3 and 4 live only inside object stream 5, at indices 0 and 1. The file is indexed by
    // the cross-reference stream 7, and its /Info points at compressed object 4. The writer must
    // therefore read members out of an object stream and cannot copy that stream as it stands.
    return TPdfTemplate::Build(
        "%PDF-1.5\n"
        "{{obj 1 0}}\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
        "{{obj 2 0}}\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
        "{{obj 5 0}}\n<< /Type /ObjStm /N 2 /First " +
        std::to_string(first) + " /Length {{streamlen}} >>\nstream\n" + body +
        "\nendstream\nendobj\n"
        "{{compressed 3 5 0}}{{compressed 4 5 1}}"
        "{{obj 6 0}}\n<< /Length {{streamlen}} >>\nstream\n0 0 m 10 10 l S\nendstream\nendobj\n"
        "{{obj 7 0}}\n<< /Type /XRef /Size {{size}} /W [1 4 2] /Root 1 0 R /Info 4 0 R "
        "/Length {{streamlen}} >>\nstream\n{{xrefdata}}\nendstream\nendobj\n"
        "startxref\n{{startxref}}\n%%EOF\n");
}

// Two pages, each with its own content stream, and an Info object 7 whose ModDate the date and
// repeatability tests overwrite.
const char* const kTwoPageDocument =
    "%PDF-1.4\n"
    "{{obj 1 0}}\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
    "{{obj 2 0}}\n<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>\nendobj\n"
    "{{obj 3 0}}\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>\n"
    "endobj\n"
    "{{obj 4 0}}\n<< /Length {{streamlen}} >>\nstream\nBT /F1 24 Tf (Page 1) Tj ET\nendstream\n"
    "endobj\n"
    "{{obj 5 0}}\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 6 0 R >>\n"
    "endobj\n"
    "{{obj 6 0}}\n<< /Length {{streamlen}} >>\nstream\nBT /F1 24 Tf (Page 2) Tj ET\nendstream\n"
    "endobj\n"
    "{{obj 7 0}}\n<< /Title (Two pages) /ModDate (D:20000101000000Z) >>\nendobj\n"
    "{{xref}}trailer\n<< /Size {{size}} /Root 1 0 R /Info 7 0 R >>\n"
    "startxref\n{{startxref}}\n%%EOF\n";

// Uses EXPECT rather than ASSERT because gtest's fatal assertions only compile in functions
// returning void. A failed load is reported and the test goes on with the document it has.
TPDFDocument& Loaded(TPDFDocument& doc, const std::string& pdf)
{
    EXPECT_TRUE(doc.LoadFromBytes(pdf));
    return doc;
}

// Gives a document a fixed identifier so that its output is the same on every run.
void FixId(TPDFDocument& doc)
{
    TPDFStructure& s = doc.Structure();
    // Sixteen bytes of 0x5A replace the identifier that CreateBlank chooses per document. The
    // `true` passed to NewString gives the hex form seen in BlankDocument's expected trailer,
    // `<5A5A…>` twice.
    const TBytes id(16, '\x5A');
    doc.Trailer()->Delete("ID");
    doc.Trailer()->SetValue("ID", s.NewArrayOf({s.NewString(id, true), s.NewString(id, true)}));
}

TBytes Serialized(TPDFObject* object)
{
    // A number that the reread document cannot resolve compares as "<missing>", so it shows up as
    // a plain mismatch rather than a null dereference.
    return object ? object->SerializeText() : TBytes("<missing>");
}

// Every object a document holds, other than object streams, resolves in `reread` to the same
// serialization under the same number.
void ExpectSameObjects(TPDFDocument& original, TPDFDocument& reread)
{
    for (int i = 0; i < original.ObjectCount(); ++i) {
        TPDFIndObj& object = *original.ObjectAt(i);
        TPDFObject* value = original.LoadObject(object);
        // Object streams are skipped because the writer leaves them out and writes their members
        // as ordinary objects. Each member is still compared on its own under its number.
        if (const auto* stream = AsKind<TPDFStream>(value))
            if (stream->Dictionary()->GetTypeName() == "ObjStm")
                continue;
        // The original is read through LoadObject on its own entry and the reread document by
        // number through ResolveObject, so a member that moved out of an object stream must keep
        // its number.
        EXPECT_EQ(Serialized(reread.ResolveObject(object.ObjectNumber)), Serialized(value))
            << "object " << object.ObjectNumber;
    }
}

// Fails every write once `limit` bytes have been accepted.
class TFailingBuf : public std::streambuf
{
  public:
    // `limit` is the total number of bytes this buffer ever accepts. Once it is reached, every
    // later write is refused.
    explicit TFailingBuf(size_t limit) : m_limit(limit) {}
    std::string Written;

  protected:
    std::streamsize xsputn(const char* data, std::streamsize n) override
    {
        // Written never grows past m_limit, so this subtraction cannot wrap. With a limit of 8 and
        // a 20-byte write, room is 8, take is 8, and the short count makes the ostream set badbit.
        const size_t room = m_limit - Written.size();
        const size_t take = std::min(room, static_cast<size_t>(n));
        Written.append(data, take);
        return static_cast<std::streamsize>(take);
    }
    int_type overflow(int_type c) override
    {
        // Single characters come through here when the stream has no put area. A character past
        // the limit, or an eof passed in, is refused with eof, which also fails the stream.
        if (Written.size() >= m_limit || traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::eof();
        Written += traits_type::to_char_type(c);
        return c;
    }

  private:
    size_t m_limit;
};

// Sets TZ for one scope and restores the previous zone.
class TZoneScope
{
  public:
    explicit TZoneScope(const char* zone)
    {
        if (const char* old = std::getenv("TZ"))
            m_old = old;
        // getenv is asked again so that an unset TZ is told apart from one set to an empty string.
        // The destructor then unsets it instead of restoring "".
        m_hadOld = std::getenv("TZ") != nullptr;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // tzset runs again after the restore so that later local-time calls in the same process stop
    // using the test's zone.
    ~TZoneScope()
    {
        if (m_hadOld)
            ::setenv("TZ", m_old.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

  private:
    std::string m_old;
    bool m_hadOld = false;
};

} // namespace

// --- File layout ------------------------------------------------------------------------------

TEST(DocumentWriter, BlankDocument)
{
    TPDFDocument doc;
    // The writer's output is compared byte for byte below, so the random identifier is pinned
    // first.
    ASSERT_TRUE(doc.CreateBlank());
    FixId(doc);
    // Page tree root, page, catalog, Info, and page 1's marker content stream.
    const TBytes expected = TBytes("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n", 15) +
                            "1 0 obj\n<<\n/Type /Pages\n/Count 1\n/Kids [ 2 0 R ]\n>>\nendobj\n"
                            "2 0 obj\n<<\n/Type /Page\n/Parent 1 0 R\n"
                            "/MediaBox [ 0 0 612 792 ]\n/CropBox [ 0 0 612 792 ]\n"
                            "/Resources <<\n/ProcSet [ /PDF /Text /ImageB /ImageC /ImageI ]\n>>\n"
                            "/Contents [ 5 0 R ]\n>>\nendobj\n"
                            "3 0 obj\n<<\n/Type /Catalog\n/Pages 1 0 R\n>>\nendobj\n"
                            "4 0 obj\n<<\n>>\nendobj\n"
                            "5 0 obj\n<<\n/Length 0\n/LC /Zovr\n>>\nstream\n\nendstream\nendobj\n"
                            "xref\n0 6\n"
                            "0000000000 65535 f \n"
                            "0000000015 00000 n \n"
                            "0000000074 00000 n \n"
                            "0000000257 00000 n \n"
                            "0000000306 00000 n \n"
                            "0000000327 00000 n \n"
                            "trailer\n<<\n/Size 6\n/Root 3 0 R\n/Info 4 0 R\n"
                            "/ID [ <5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A> "
                            "<5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A> ]\n>>\n"
                            "startxref\n386\n%%EOF\n";
    // The offsets in the expected table follow from the text. The header is 9 + 1 + 4 + 1 = 15
    // bytes, so object 1 starts at 15. Object 1 takes 59 bytes, so object 2 starts at 74. Object 5
    // starts at 327 and also takes 59 bytes, so "xref" sits at 386, the startxref value.
    const TBytes pdf = doc.SaveToBytes();
    EXPECT_EQ(pdf, expected);
    const TWrittenTable table = ReadWrittenTable(pdf);
    EXPECT_TRUE(table.Ok) << table.Error;
    // Size reports the length of the last save, here the expected text's length.
    EXPECT_EQ(doc.Size(), static_cast<int32_t>(expected.size()));
    EXPECT_EQ(doc.PageCount(), 1);

    TPDFDocument reread;
    ASSERT_TRUE(reread.LoadFromBytes(pdf));
    EXPECT_EQ(reread.PageCount(), 1);
    // Loading must not add a second marker stream to page 1. Object 5 is already the page's last
    // content entry, so the count stays at five.
    EXPECT_EQ(reread.ObjectCount(), 5) << "the page already ends with its marker stream";
}

TEST(DocumentWriter, BlankDocumentsGetTheirOwnIdentifier)
{
    TPDFDocument a;
    TPDFDocument b;
    ASSERT_TRUE(a.CreateBlank());
    ASSERT_TRUE(b.CreateBlank());
    // CreateBlank already sets /ID, so these arrays exist without a save.
    const TPDFArray* idA = a.Trailer()->GetArray("ID");
    const TPDFArray* idB = b.Trailer()->GetArray("ID");
    ASSERT_NE(idA, nullptr);
    ASSERT_NE(idB, nullptr);
    ASSERT_EQ(idA->Count(), 2);
    const auto* first = AsKind<TPDFString>(idA->Item(0));
    const auto* second = AsKind<TPDFString>(idA->Item(1));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->Value.size(), 16u);
    EXPECT_EQ(first->Value, second->Value);
    // The two elements hold equal bytes but are distinct objects, so changing one later leaves the
    // other alone.
    EXPECT_NE(first, second) << "two string objects, so one element can change alone";
    EXPECT_NE(first->Value, AsKind<TPDFString>(idB->Item(0))->Value);
    // EnsureId gives back the same array pointer when /ID exists, rather than building a new one.
    EXPECT_EQ(a.EnsureId(), idA) << "an existing identifier is kept";
}

TEST(DocumentWriter, GapsInNumberingBecomeFreeEntries)
{
    // The source has no objects 3 and 4 while /Size is 6, so the written table must still have six
    // entries.
    const std::string source = TPdfTemplate::Build(kGappedDocument);
    TPDFDocument doc;
    Loaded(doc, source);
    const TBytes pdf = doc.SaveToBytes();
    const TWrittenTable table = ReadWrittenTable(pdf);
    ASSERT_TRUE(table.Ok) << table.Error << "\n" << pdf;
    ASSERT_EQ(table.Entries.size(), 6u);
    for (int n : {3, 4}) {
        // The missing numbers are written as free entries with offset 0 and generation 0. Entry 0
        // is the usual head with generation 65535.
        EXPECT_FALSE(table.Entries[n].InUse) << n;
        EXPECT_EQ(table.Entries[n].Offset, 0) << n;
        EXPECT_EQ(table.Entries[n].Generation, 0) << n;
    }
    EXPECT_EQ(table.Entries[0].Generation, 65535);
    for (int n : {1, 2, 5})
        EXPECT_TRUE(table.Entries[n].InUse) << n;
    // Untouched objects are copied with their comments and spacing.
    EXPECT_NE(pdf.find("5 0 obj\n<<  /Title (kept)   % a comment only a copy keeps\n>>\nendobj\n"),
              std::string::npos)
        << pdf;
    // "%PDF-" is five bytes, so the version must follow right after it: the 1.3 header is kept
    // rather than raised.
    EXPECT_EQ(pdf.find("1.3"), 5u) << "the source's version is kept";
}

TEST(DocumentWriter, ObjectStreamMembersBecomeOrdinaryObjects)
{
    TPDFDocument doc;
    Loaded(doc, ObjectStreamDocument());
    const TBytes pdf = doc.SaveToBytes();
    const TWrittenTable table = ReadWrittenTable(pdf);
    ASSERT_TRUE(table.Ok) << table.Error << "\n" << pdf;
    // Selecting page 1 at load gave it its marker content stream, object 8.
    ASSERT_EQ(table.Entries.size(), 9u);
    // The object stream itself is dropped. Its members 3 and 4 appear as ordinary in-use objects,
    // and the output uses a classic table with no /XRefStm.
    EXPECT_FALSE(table.Entries[5].InUse) << "the object stream is not written";
    for (int n : {1, 2, 3, 4, 6, 7, 8})
        EXPECT_TRUE(table.Entries[n].InUse) << n;
    EXPECT_EQ(pdf.find("/ObjStm"), std::string::npos);
    EXPECT_EQ(table.Trailer.find("/XRefStm"), std::string::npos);

    TPDFDocument reread;
    ASSERT_TRUE(reread.LoadFromBytes(pdf));
    ExpectSameObjects(doc, reread);
    // Even object 0 of the reread file, which was a compressed member in the source, now loads as
    // an ordinary object.
    EXPECT_FALSE(reread.ObjectAt(0)->Compressed);
}

TEST(DocumentWriter, HybridTrailerLosesItsStreamPointer)
{
    // "/Info 5 0 R" is 11 characters, so the replace swaps exactly that text and appends the
    // /XRefStm key.
    std::string source = TPdfTemplate::Build(kGappedDocument);
    // A classic trailer that also names a cross-reference stream (which here is missing).
    source.replace(source.find("/Info 5 0 R"), 11, "/Info 5 0 R /XRefStm 9");
    TPDFDocument doc;
    Loaded(doc, source);
    const TWrittenTable table = ReadWrittenTable(doc.SaveToBytes());
    ASSERT_TRUE(table.Ok) << table.Error;
    // The key must be dropped on save, since the written file has only a classic table and the
    // named offset would point at nothing.
    EXPECT_EQ(table.Trailer.find("XRefStm"), std::string::npos) << table.Trailer;
}

TEST(DocumentWriter, SavingTwiceDiffersOnlyInModDate)
{
    const std::string source = TPdfTemplate::Build(kTwoPageDocument);
    TPDFDocument doc;
    Loaded(doc, source);
    const TText first = u"D:20110302140309+01'00'";
    const TText second = u"D:20990302140309+01'00'";
    // Both dates have the same length, so replacing one with the other moves no offset in the
    // output.
    doc.SetInfoText("ModDate", first);
    const TBytes a = doc.SaveToBytes();
    const TBytes b = doc.SaveToBytes();
    // Two saves in a row must give identical bytes. Saving must not change the document or stamp
    // anything of its own.
    EXPECT_EQ(a, b) << "saving changes nothing";
    doc.SetInfoText("ModDate", second);
    TBytes c = doc.SaveToBytes();
    const size_t at = c.find("D:2099");
    ASSERT_NE(at, std::string::npos);
    // Turning "D:2099" back into "D:2011" must give back the first output, so the ModDate bytes
    // are the only difference.
    c.replace(at, 6, "D:2011");
    EXPECT_EQ(c, a);
    EXPECT_EQ(doc.Size(), static_cast<int32_t>(c.size()));
}

TEST(DocumentWriter, StreamFailureAnywhereGivesFalse)
{
    TPDFDocument doc;
    Loaded(doc, ObjectStreamDocument());
    const TBytes full = doc.SaveToBytes();
    ASSERT_FALSE(full.empty());
    // The limits cover failing on the very first byte, inside the header, halfway, and one byte
    // short of the end. Every one of them must make SaveToStream return false.
    for (size_t limit : {size_t(0), size_t(8), size_t(40), full.size() / 2, full.size() - 1}) {
        TFailingBuf buffer(limit);
        std::ostream stream(&buffer);
        EXPECT_FALSE(doc.SaveToStream(stream)) << "limit " << limit;
        // The bytes that got through must be the same prefix that SaveToBytes produces, so both
        // paths emit the same output.
        EXPECT_EQ(buffer.Written, full.substr(0, limit)) << "what was written stays";
    }
    // A buffer with room for exactly the full output must succeed, so the writer writes nothing
    // past the document's bytes.
    TFailingBuf roomy(full.size());
    std::ostream stream(&roomy);
    EXPECT_TRUE(doc.SaveToStream(stream));
    EXPECT_EQ(roomy.Written, full);
}

TEST(DocumentWriter, RoundTripThroughOurReaderAndQpdf)
{
    struct Case
    {
        const char* Name;
        std::string Pdf;
    };
    const Case cases[] = {
        {"gaps", TPdfTemplate::Build(kGappedDocument)},
        {"object streams", ObjectStreamDocument()},
        {"two pages", TPdfTemplate::Build(kTwoPageDocument)},
    };
    TTempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TPDFDocument doc;
        Loaded(doc, c.Pdf);
        // A touched object is re-serialized, an untouched one copied.
        doc.SetInfoText("Subject", u"Round trip \u263A");
        const fs::path file = dir / (std::string(c.Name) + ".pdf");
        ASSERT_TRUE(doc.SaveToFile(file));
        const std::string written = ReadFile(file);
        // The file written to disk must match the in-memory save byte for byte.
        EXPECT_EQ(written, doc.SaveToBytes());
        TPDFDocument reread;
        ASSERT_TRUE(reread.LoadFromBytes(written));
        ExpectSameObjects(doc, reread);
        // qpdf is only run where it is installed. The test then demands status 0, so warnings fail
        // the check as well as errors.
        if (HaveQpdf()) {
            std::string report;
            EXPECT_EQ(QpdfCheck(file, &report), 0) << report;
        }
    }
}

// --- Info and dates ----------------------------------------------------------------------------

TEST(DocumentInfo, SetInfoText)
{
    struct Case
    {
        const char* Name;
        const char* InfoEntry; // the /Title entry of the source's Info, or "" for none
        TText Text;
        TBytes Bytes; // the string bytes afterwards
        bool Hex;     // the form afterwards
    };
    const Case cases[] = {
        {"literal stays literal", "/Title (old)", u"New", "New", false},
        {"hex stays hex", "/Title <6F6C64>", u"New", "New", true},
        {"absent becomes literal", "", u"New", "New", false},
        {"a number becomes a string", "/Title 12", u"x", "x", false},
        {"PDFDocEncoding where it fits", "", u"\u00E9\u2022", "\xE9\x80", false},
        {"UTF-16 otherwise", "", u"\u65E5\u672C", "\xFE\xFF\x65\xE5\x67\x2C", false},
        {"unpaired surrogate", "", TText(u"a") + char16_t(0xD800) + u"\u65E5",
         TBytes("\xFE\xFF\x00\x61\xFF\xFD\x65\xE5", 8), false},
        {"empty", "/Title (old)", u"", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string pdf = TPdfTemplate::Build(
            std::string("%PDF-1.4\n{{obj 1 0}} << /Type /Catalog /Pages 2 0 R >> endobj\n"
                        "{{obj 2 0}} << /Type /Pages /Kids [] /Count 0 >> endobj\n"
                        "{{obj 3 0}} << ") +
            c.InfoEntry +
            " >> endobj\n{{xref}}trailer << /Size {{size}} /Root 1 0 R /Info 3 0 R >>\n"
            "startxref\n{{startxref}}\n%%EOF\n");
        TPDFDocument doc;
        Loaded(doc, pdf);
        doc.SetInfoText("Title", c.Text);
        TPDFDocument reread;
        ASSERT_TRUE(reread.LoadFromBytes(doc.SaveToBytes()));
        const auto* title = AsKind<TPDFString>(reread.GetInfo()->GetValue("Title", true));
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->Value, c.Bytes);
        // The string's form is kept where the source had one, hex staying hex. New strings, and
        // strings that replace other kinds of value, are literal.
        EXPECT_EQ(title->Hex, c.Hex);
    }
}

TEST(DocumentInfo, IndirectAndStreamValues)
{
    const std::string pdf =
        TPdfTemplate::Build("%PDF-1.4\n{{obj 1 0}} << /Type /Catalog /Pages 2 0 R >> endobj\n"
                            "{{obj 2 0}} << /Type /Pages /Kids [] /Count 0 >> endobj\n"
                            "{{obj 3 0}} << /Title 4 0 R /Subject 5 0 R >> endobj\n"
                            "{{obj 4 0}} <4F6C64> endobj\n"
                            "{{obj 5 0}} << /Length 3 >>\nstream\nold\nendstream endobj\n"
                            "{{xref}}trailer << /Size {{size}} /Root 1 0 R /Info 3 0 R >>\n"
                            "startxref\n{{startxref}}\n%%EOF\n");
    TPDFDocument doc;
    Loaded(doc, pdf);
    doc.SetInfoText("Title", u"New");
    doc.SetInfoText("Subject", u"Topic");
    // The indirect string is changed where it lives, in its own form.
    const auto* title = AsKind<TPDFString>(doc.ResolveObject(4));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->Value, "New");
    EXPECT_TRUE(title->Hex);
    EXPECT_TRUE(AsKind<TPDFIndRef>(doc.GetInfo()->GetValue("Title")));
    // A stream value is emptied and replaced by a literal string.
    const auto* stream = AsKind<TPDFStream>(doc.ResolveObject(5));
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(stream->RawData().empty());
    const auto* subject = AsKind<TPDFString>(doc.GetInfo()->GetValue("Subject"));
    ASSERT_NE(subject, nullptr);
    EXPECT_EQ(subject->Value, "Topic");
}

TEST(DocumentInfo, MissingInfoIsMadeIndirect)
{
    const std::string pdf =
        TPdfTemplate::Build("%PDF-1.4\n{{obj 1 0}} << /Type /Catalog /Pages 2 0 R >> endobj\n"
                            "{{obj 2 0}} << /Type /Pages /Kids [] /Count 0 >> endobj\n"
                            "{{xref}}trailer << /Size {{size}} /Root 1 0 R /Info 7 0 R >>\n"
                            "startxref\n{{startxref}}\n%%EOF\n");
    TPDFDocument doc;
    // The trailer's /Info names object 7, which the file does not have.
    Loaded(doc, pdf);
    doc.SetInfoText("Producer", u"P");
    const auto* ref = AsKind<TPDFIndRef>(doc.Trailer()->GetValue("Info"));
    ASSERT_NE(ref, nullptr);
    // The highest existing object is 2, so the new Info dictionary becomes object 3. /Size rises
    // to 4 and the written table gets four entries.
    EXPECT_EQ(ref->RefNumber, 3) << "numbered above the highest object";
    EXPECT_EQ(doc.Trailer()->GetInteger("Size", 0), 4);
    const TWrittenTable table = ReadWrittenTable(doc.SaveToBytes());
    ASSERT_TRUE(table.Ok) << table.Error;
    EXPECT_EQ(table.Entries.size(), 4u);
}

TEST(PDFDate, LocalZones)
{
    // 2011-03-02 13:03:09 UTC and 2011-07-01 12:00:00 UTC.
    const std::time_t march = 1299070989;
    const std::time_t july = 1309521600;
    struct Case
    {
        const char* Zone;
        std::time_t When;
        const char* Text;
    };
    // POSIX TZ offsets have the opposite sign, so "CET-1" is one hour east of UTC and gives
    // +01'00'. UTC gives a bare Z.
    const Case cases[] = {
        {"UTC0", march, "D:20110302130309Z"},
        {"CET-1", march, "D:20110302140309+01'00'"},
        {"EST5", march, "D:20110302080309-05'00'"},
        {"IST-5:30", march, "D:20110302183309+05'30'"},
        {"NST3:30", march, "D:20110302093309-03'30'"},
        // Daylight saving time in force counts.
        {"EST5EDT,M3.2.0,M11.1.0", july, "D:20110701080000-04'00'"},
        {"EST5EDT,M3.2.0,M11.1.0", march, "D:20110302080309-05'00'"},
    };
    for (const Case& c : cases) {
        // Each case sets its own zone and restores the old one when the scope ends, so the cases
        // do not affect each other.
        TZoneScope zone(c.Zone);
        EXPECT_EQ(PDFDateText(c.When), c.Text) << c.Zone;
    }
}

// --- Saving to files ---------------------------------------------------------------------------

TEST(DocumentFile, FailuresLeaveNoFileBehind)
{
    TTempDir dir;
    WriteFile(dir / "plain-file", "x");
    fs::create_directory(dir / "a-folder");
    struct Case
    {
        const char* Name;
        fs::path Target;
    };
    // Each target fails in a different place: the folder is missing, a path part is a file, the
    // target is a folder, or /proc refuses new files.
    const Case cases[] = {
        {"folder missing", dir / "missing" / "out.pdf"},
        {"folder is a file", dir / "plain-file" / "out.pdf"},
        {"target is a folder", dir / "a-folder"},
        {"read-only file system", "/proc/lumora-out.pdf"},
    };
    TPDFDocument doc;
    Loaded(doc, TPdfTemplate::Build(kTwoPageDocument));
    for (const Case& c : cases) {
        EXPECT_FALSE(doc.SaveToFile(c.Target)) << c.Name;
    }
    // After every failure the folder holds only what the test made. No partial or temporary file
    // is left, and the folder used as a target stays empty.
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"a-folder", "plain-file"}));
    EXPECT_TRUE(fs::is_empty(dir / "a-folder"));
}

TEST(DocumentFile, FolderWithoutWritePermission)
{
    TTempDir dir;
    const fs::path folder = dir / "locked";
    fs::create_directory(folder);
    WriteFile(folder / "out.pdf", "old");
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    // A user whose write access ignores the mode bits, such as root, would let the save succeed,
    // so the test is skipped then.
    if (::access(folder.c_str(), W_OK) == 0)
        GTEST_SKIP() << "this user writes into read-only folders";
    TPDFDocument doc;
    Loaded(doc, TPdfTemplate::Build(kTwoPageDocument));
    // Both replacing an existing file and creating a new one must fail in a folder without write
    // permission.
    EXPECT_FALSE(doc.SaveToFile(folder / "out.pdf"));
    EXPECT_FALSE(doc.SaveToFile(folder / "new.pdf"));
    // Write permission is given back before the checks. TTempDir's destructor also adds it before
    // removing the folder.
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_EQ(ReadFile(folder / "out.pdf"), "old");
    EXPECT_FALSE(fs::exists(folder / "new.pdf"));
}

TEST(DocumentFile, WriteFailingMidwayKeepsTheOldFile)
{
    TTempDir dir;
    const fs::path target = dir / "out.pdf";
    WriteFile(target, "the previous document");
    TPDFDocument doc;
    Loaded(doc, TPdfTemplate::Build(kTwoPageDocument));
    // Pad the document so that it is well above the file size limit below.
    doc.SetInfoText("Keywords", TText(100000, u'k'));

    // The kernel refuses writes beyond RLIMIT_FSIZE; with SIGXFSZ ignored write() fails with
    // EFBIG, the same way a full disk fails it part way through.
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process. With it ignored, the oversized write returns an error
    // that SaveToFile has to handle.
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // Only this one call runs under the limit. The limit and the handler are put back before any
    // check, so gtest's own output is not cut short.
    const bool saved = doc.SaveToFile(target);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(saved);
    EXPECT_EQ(ReadFile(target), "the previous document");
    // The temporary file that the write failed on has been removed, and the target still has its
    // old contents.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.pdf"}) << "no temporary file left";
    // Without the limit the same call succeeds.
    EXPECT_TRUE(doc.SaveToFile(target));
    EXPECT_EQ(ReadFile(target), doc.SaveToBytes());
}

TEST(DocumentFile, ReplacesTheFileItWasLoadedFrom)
{
    TTempDir dir;
    const fs::path file = dir / "doc.pdf";
    WriteFile(file, TPdfTemplate::Build(kTwoPageDocument));
    ::chmod(file.c_str(), 0640);
    TPDFDocument doc;
    ASSERT_TRUE(doc.LoadFromFile(file));
    doc.SetInfoText("Title", u"Rewritten");
    // The loaded file is replaced in place. Afterwards the folder holds only doc.pdf, so any
    // temporary file has been renamed over it or removed.
    ASSERT_TRUE(doc.SaveToFile(file));
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"doc.pdf"});
    struct stat info
    {
    };
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u) << "the replaced file keeps its permissions";
    TPDFDocument reread;
    ASSERT_TRUE(reread.LoadFromFile(file));
    const auto* title = AsKind<TPDFString>(reread.GetInfo()->GetValue("Title", true));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->Value, "Rewritten");
    // Objects the document never touched come from its memory, not from the replaced file.
    ExpectSameObjects(doc, reread);
}

TEST(DocumentFile, NewFileTakesTheUsualPermissions)
{
    TTempDir dir;
    // With umask 022, a file created with the usual 0666 mode ends up 0644. The old mask is
    // restored before the asserts, so a failure does not leave 022 set for later tests.
    const mode_t mask = ::umask(022);
    TPDFDocument doc;
    Loaded(doc, TPdfTemplate::Build(kTwoPageDocument));
    const fs::path file = dir / "new.pdf";
    const bool saved = doc.SaveToFile(file);
    ::umask(mask);
    ASSERT_TRUE(saved);
    struct stat info
    {
    };
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
}
