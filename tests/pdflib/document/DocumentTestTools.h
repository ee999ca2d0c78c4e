#pragma once

// Helpers of the document writer and security tests: temporary folders, files, running qpdf as
// a reference reader, and reading back the cross-reference table of a written file.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace lumora::test {

namespace fs = std::filesystem;

inline bool HaveQpdf()
{
    static const bool have = std::system("qpdf --version >/dev/null 2>&1") == 0;
    return have;
}

inline std::string Quote(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

inline std::string Quote(const fs::path& path)
{
    return Quote(path.string());
}

/// Runs a shell command; gives its standard output and its exit status in `status`.
inline std::string RunCommand(const std::string& command, int& status)
{
    std::string out;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) {
        status = -1;
        return out;
    }
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    const int raw = ::pclose(pipe);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

/// qpdf --check: 0 clean, 3 warnings only, 2 errors.
inline int QpdfCheck(const fs::path& file, std::string* output = nullptr,
                     const std::string& password = "")
{
    int status = 0;
    std::string command = "qpdf --check ";
    if (!password.empty())
        command += "--password=" + Quote(password) + " ";
    const std::string out = RunCommand(command + Quote(file), status);
    if (output)
        *output = out;
    return status;
}

inline std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

/// A fresh folder for one test, removed with everything in it.
class TTempDir
{
  public:
    TTempDir()
    {
        // Outside a test (a suite's set-up) the suite's name serves.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const auto* suite = ::testing::UnitTest::GetInstance()->current_test_suite();
        std::string name = info ? std::string(info->test_suite_name()) + "-" + info->name()
                                : std::string(suite ? suite->name() : "suite");
        for (char& c : name)
            if (c == '/')
                c = '_';
        m_path =
            fs::temp_directory_path() / ("lumora-dw-" + name + "-" + std::to_string(::getpid()));
        fs::remove_all(m_path);
        fs::create_directories(m_path);
    }
    ~TTempDir()
    {
        std::error_code ec;
        fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(m_path, ec);
    }
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;

    const fs::path& Path() const { return m_path; }
    fs::path operator/(const std::string& name) const { return m_path / name; }
    /// Names of the entries in the folder.
    std::vector<std::string> Entries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_path))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

  private:
    fs::path m_path;
};

/// A classic cross-reference table read back from a written file.
struct TWrittenTable
{
    bool Ok = false;
    std::string Error;
    long XRefOffset = 0;
    /// Entries by object number: offset, generation and in-use flag.
    struct TEntry
    {
        long Offset = 0;
        int Generation = 0;
        bool InUse = false;
    };
    std::vector<TEntry> Entries;
    std::string Trailer;
};

/// Reads the single table a written file ends with and checks that every in-use entry points
/// at "n g obj" of its own number.
inline TWrittenTable ReadWrittenTable(const std::string& pdf)
{
    TWrittenTable table;
    auto fail = [&table](const std::string& why) {
        table.Error = why;
        return table;
    };
    const size_t start = pdf.rfind("startxref\n");
    if (start == std::string::npos || !pdf.ends_with("%%EOF\n"))
        return fail("no startxref / %%EOF at the end");
    table.XRefOffset = std::strtol(pdf.c_str() + start + 10, nullptr, 10);
    if (table.XRefOffset <= 0 || pdf.compare(size_t(table.XRefOffset), 7, "xref\n0 ") != 0)
        return fail("startxref does not point at 'xref\\n0 '");
    size_t pos = size_t(table.XRefOffset) + 7;
    const long count = std::strtol(pdf.c_str() + pos, nullptr, 10);
    pos = pdf.find('\n', pos) + 1;
    for (long n = 0; n < count; ++n, pos += 20) {
        if (pos + 20 > pdf.size())
            return fail("table cut short");
        const std::string line = pdf.substr(pos, 20);
        if (line[10] != ' ' || line[16] != ' ' || line.substr(18) != " \n" ||
            (line[17] != 'n' && line[17] != 'f'))
            return fail("malformed entry " + std::to_string(n) + ": " + line);
        TWrittenTable::TEntry entry;
        entry.Offset = std::stol(line.substr(0, 10));
        entry.Generation = std::stoi(line.substr(11, 5));
        entry.InUse = line[17] == 'n';
        if (entry.InUse) {
            const std::string header =
                std::to_string(n) + " " + std::to_string(entry.Generation) + " obj";
            if (pdf.compare(size_t(entry.Offset), header.size(), header) != 0)
                return fail("entry " + std::to_string(n) + " does not point at its object");
        }
        table.Entries.push_back(entry);
    }
    if (pdf.compare(pos, 8, "trailer\n") != 0)
        return fail("no trailer after the table");
    table.Trailer = pdf.substr(pos + 8, start - pos - 8);
    table.Ok = true;
    return table;
}

} // namespace lumora::test
