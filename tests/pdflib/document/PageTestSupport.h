#pragma once

// Small PDF documents for the page tree and page copying tests. Objects are numbered from 1 in
// the order given; object 1 is the catalog. Pages print their own number in Helvetica.

#include "LumoraDocument.h"
#include "LumoraPageTree.h"
#include "PdfTemplate.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace lumora::test {

inline std::string Pdf(const std::vector<std::string>& objects, const std::string& trailer = "")
{
    std::string text = "%PDF-1.4\n";
    for (size_t i = 0; i < objects.size(); ++i)
        text += "{{obj " + std::to_string(i + 1) + " 0}}\n" + objects[i] + "\nendobj\n";
    text += "{{xref}}trailer\n<< /Size {{size}} /Root 1 0 R " + trailer +
            ">>\nstartxref\n{{startxref}}\n%%EOF\n";
    return TPdfTemplate::Build(text);
}

/// A stream object body; `extra` goes into its dictionary before /Length.
inline std::string Stream(const std::string& data, const std::string& extra = "")
{
    return "<< " + extra + " /Length {{streamlen}} >>\nstream\n" + data + "\nendstream";
}

/// The content of page `n`: its number in 24-point Helvetica (font resource /F1).
inline std::string PageText(int n)
{
    return "BT /F1 24 Tf 72 700 Td (" + std::to_string(n) + ") Tj ET";
}

inline std::string Ref(int n)
{
    return std::to_string(n) + " 0 R";
}

inline constexpr const char* kHelvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

/// A flat document of `pages` pages: 1 catalog, 2 root (with the font resource and a letter
/// media box, both inherited), then per page k its page object 3 + 2(k-1) and content stream.
inline std::string FlatDoc(int pages, const std::string& rootExtra = "")
{
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
    std::string kids;
    for (int k = 0; k < pages; ++k) {
        const int page = 3 + 2 * k;
        kids += Ref(page) + " ";
        objects.push_back("<< /Type /Page /Parent 2 0 R /Contents " + Ref(page + 1) + " >>");
        objects.push_back(Stream(PageText(k + 1)));
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) +
                 " /MediaBox [0 0 612 792] /Resources << /Font << /F1 " + kHelvetica + " >> >> " +
                 rootExtra + ">>";
    return Pdf(objects);
}

// LZW data (ISO 32000-1 7.4.4) made of literal codes only, with a clear code often enough that
// the code width stays at 9 bits.
inline std::string LzwLiterals(const std::string& data)
{
    std::vector<int> codes = {256};
    for (size_t i = 0; i < data.size(); ++i) {
        if (i > 0 && i % 200 == 0)
            codes.push_back(256);
        codes.push_back(static_cast<unsigned char>(data[i]));
    }
    codes.push_back(257);
    std::string out;
    uint32_t buffer = 0;
    int bits = 0;
    for (int code : codes) {
        buffer = (buffer << 9) | uint32_t(code);
        bits += 9;
        while (bits >= 8) {
            out += static_cast<char>((buffer >> (bits - 8)) & 0xFF);
            bits -= 8;
        }
    }
    if (bits > 0)
        out += static_cast<char>((buffer << (8 - bits)) & 0xFF);
    return out;
}

inline bool LoadDoc(TPDFDocument& doc, const std::string& bytes)
{
    return doc.LoadFromBytes(bytes);
}

/// Object number of a dictionary, 0 for null or a direct one.
inline int32_t NumberOf(const TPDFObject* object)
{
    return object && object->IsIndirect() ? object->ObjectNumber() : 0;
}

inline bool HaveTool(const std::string& name)
{
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

/// Runs a shell command; its standard output, and the exit status in `status`.
inline std::string RunTool(const std::string& command, int& status)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        status = -1;
        return out;
    }
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    const int raw = pclose(pipe);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

/// A file in the temporary folder that is removed when the object goes.
class TTempFile
{
  public:
    explicit TTempFile(const std::string& bytes, const std::string& tag = "pages")
    {
        static int counter = 0;
        m_path = std::filesystem::temp_directory_path() /
                 ("lumora-" + tag + "-" + std::to_string(::getpid()) + "-" +
                  std::to_string(counter++) + ".pdf");
        std::ofstream(m_path, std::ios::binary) << bytes;
    }
    ~TTempFile() { std::filesystem::remove(m_path); }
    TTempFile(const TTempFile&) = delete;
    TTempFile& operator=(const TTempFile&) = delete;
    const std::filesystem::path& Path() const { return m_path; }
    std::string Quoted() const { return "'" + m_path.string() + "'"; }

  private:
    std::filesystem::path m_path;
};

} // namespace lumora::test
