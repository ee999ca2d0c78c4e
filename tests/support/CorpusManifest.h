#pragma once

// Rows of the developer corpus's MANIFEST.tsv (tab-separated, one PDF file a row).

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace lumora::testing {

/// The fields of every row that names a PDF file and has at least the password column; empty
/// when the manifest is missing.
inline std::vector<std::vector<std::string>> ReadCorpusManifest(const std::filesystem::path& dir)
{
    std::vector<std::vector<std::string>> rows;
    std::ifstream manifest(dir / "MANIFEST.tsv");
    std::string line;
    std::getline(manifest, line); // column names
    while (std::getline(manifest, line)) {
        std::vector<std::string> fields;
        std::stringstream row(line);
        for (std::string field; std::getline(row, field, '\t');)
            fields.push_back(field);
        if (fields.size() >= 8 && fields[0].ends_with(".pdf"))
            rows.push_back(std::move(fields));
    }
    return rows;
}

/// The user password of a password column ("user=U owner=O"; "(empty)" is none).
inline std::string UserPassword(const std::string& passwords)
{
    if (!passwords.starts_with("user="))
        return {};
    std::string password = passwords.substr(5, passwords.find(" owner=") - 5);
    return password == "(empty)" ? std::string() : password;
}

} // namespace lumora::testing
