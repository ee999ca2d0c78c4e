#pragma once

// Hand-written PDF fixtures whose offsets are computed. A template is PDF text with
// placeholders:
//   {{obj N G}}         writes "N G obj" and records the object's offset
//   {{compressed N S K}} records object N as member K of object stream S (writes nothing)
//   {{xref}}            a classic table: the first one covers 0..highest, later ones only the
//                       objects defined since the previous table (incremental updates)
//   {{xrefdata}}        the data of a cross-reference stream (/W [1 4 2]) covering every object
//                       so far; the enclosing object becomes the current section
//   {{startxref}}       the offset of the latest section before it
//   {{size}}            highest object number defined anywhere, plus 1
//   {{streamlen}}       the length of the next stream's data (up to the line end before
//                       "endstream")
//   {{offset N}}        object N's offset
//   {{entry N [G]}} / {{entryat NAME}}  a 20-byte in-use table entry for object N / a mark
//   {{mark NAME}} / {{at NAME}}   record / write an arbitrary offset
// Placeholders may refer forward: the text is rendered until every value is stable.

#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumora::test {

struct TPdfTemplateOptions
{
    /// What ends each 18-byte table entry: " \n" and "\r\n" make 20-byte entries, "\n" 19.
    std::string XRefEol = " \n";
    /// Bytes in front of the output that offsets count from (an incremental update's base).
    std::string Prefix;
};

class TPdfTemplate
{
  public:
    static std::string Build(std::string_view text, const TPdfTemplateOptions& options = {})
    {
        TPdfTemplate t(text, options);
        return t.Render();
    }

    /// Appends an update to `base`: offsets in `text` count from the start of `base`.
    static std::string Append(const std::string& base, std::string_view text)
    {
        TPdfTemplateOptions options;
        options.Prefix = base;
        return Build(text, options);
    }

    /// The number after the last "startxref" of a file (its newest section).
    static long LastStartXRef(const std::string& pdf)
    {
        const size_t at = pdf.rfind("startxref");
        if (at == std::string::npos)
            return 0;
        return std::strtol(pdf.c_str() + at + 9, nullptr, 10);
    }

    /// The data of an object stream holding `objects` (number, text) and its /First.
    static std::string ObjectStreamBody(const std::vector<std::pair<int, std::string>>& objects,
                                        int& first)
    {
        std::string header;
        std::string bodies;
        for (const auto& [number, body] : objects) {
            header += std::to_string(number) + " " + std::to_string(bodies.size()) + " ";
            bodies += body + "\n";
        }
        first = static_cast<int>(header.size());
        return header + bodies;
    }

  private:
    struct TToken
    {
        bool Literal = true;
        std::string Text; // literal text, or the placeholder's name
        std::vector<std::string> Args;
    };

    struct TState
    {
        std::map<int, long> Offsets;
        std::map<std::string, long> Marks;
        std::vector<long> Sections;
        std::vector<long> StreamLengths;
        bool operator==(const TState&) const = default;
    };

    TPdfTemplate(std::string_view text, const TPdfTemplateOptions& options) : m_options(options)
    {
        size_t pos = 0;
        while (pos < text.size()) {
            const size_t open = text.find("{{", pos);
            if (open == std::string_view::npos) {
                m_tokens.push_back({true, std::string(text.substr(pos)), {}});
                break;
            }
            const size_t close = text.find("}}", open);
            if (close == std::string_view::npos)
                throw std::runtime_error("unclosed placeholder");
            if (open > pos)
                m_tokens.push_back({true, std::string(text.substr(pos, open - pos)), {}});
            std::istringstream words(std::string(text.substr(open + 2, close - open - 2)));
            TToken token{false, {}, {}};
            words >> token.Text;
            for (std::string w; words >> w;)
                token.Args.push_back(w);
            m_tokens.push_back(token);
            pos = close + 2;
        }
        for (const TToken& t : m_tokens)
            if (!t.Literal && (t.Text == "obj" || t.Text == "compressed"))
                m_highest = std::max(m_highest, std::stoi(t.Args.at(0)));
    }

    std::string Render()
    {
        TState previous;
        for (int round = 0; round < 10; ++round) {
            TState next;
            std::string out = RenderOnce(previous, next);
            if (next == previous)
                return out;
            previous = next;
        }
        throw std::runtime_error("template offsets do not settle");
    }

    static std::string Pad(long value, int width)
    {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%0*ld", width, value);
        return buffer;
    }

    std::string TableEntry(long offset, int generation, char type) const
    {
        return Pad(offset, 10) + " " + Pad(generation, 5) + " " + type + m_options.XRefEol;
    }

    std::string ClassicTable(const std::map<int, long>& objects, bool first) const
    {
        std::string out = "xref\n";
        if (first) {
            out += "0 " + std::to_string(m_highestSoFar + 1) + "\n";
            for (int n = 0; n <= m_highestSoFar; ++n) {
                const auto it = objects.find(n);
                out += it != objects.end() ? TableEntry(it->second, 0, 'n')
                                           : TableEntry(0, n == 0 ? 65535 : 0, 'f');
            }
            return out;
        }
        for (auto it = objects.begin(); it != objects.end();) {
            auto run = it;
            int count = 0;
            while (run != objects.end() && run->first == it->first + count) {
                ++run;
                ++count;
            }
            out += std::to_string(it->first) + " " + std::to_string(count) + "\n";
            for (; it != run; ++it)
                out += TableEntry(it->second, 0, 'n');
        }
        return out;
    }

    std::string StreamEntries(const std::map<int, long>& offsets) const
    {
        std::string out;
        auto put = [&out](unsigned long value, int width) {
            for (int i = width - 1; i >= 0; --i)
                out += static_cast<char>((value >> (8 * i)) & 0xFF);
        };
        for (int n = 0; n <= m_highestSoFar; ++n) {
            if (const auto c = m_compressed.find(n); c != m_compressed.end()) {
                put(2, 1);
                put(static_cast<unsigned long>(c->second.first), 4);
                put(static_cast<unsigned long>(c->second.second), 2);
            } else if (const auto o = offsets.find(n); o != offsets.end()) {
                put(1, 1);
                put(static_cast<unsigned long>(o->second), 4);
                put(0, 2);
            } else {
                put(0, 1);
                put(0, 4);
                put(n == 0 ? 65535 : 0, 2);
            }
        }
        return out;
    }

    std::string RenderOnce(const TState& in, TState& next)
    {
        std::string out = m_options.Prefix;
        std::map<int, long> sinceTable;
        std::vector<size_t> lengthSites;
        long currentObject = 0;
        bool firstTable = m_options.Prefix.empty();
        m_highestSoFar = 0;
        m_compressed.clear();
        auto lookup = [](const auto& map, const auto& key) {
            const auto it = map.find(key);
            return it == map.end() ? 0L : it->second;
        };
        for (const TToken& t : m_tokens) {
            if (t.Literal) {
                out += t.Text;
            } else if (t.Text == "obj") {
                const int n = std::stoi(t.Args.at(0));
                currentObject = static_cast<long>(out.size());
                next.Offsets[n] = currentObject;
                sinceTable[n] = currentObject;
                m_highestSoFar = std::max(m_highestSoFar, n);
                out += t.Args.at(0) + " " + t.Args.at(1) + " obj";
            } else if (t.Text == "compressed") {
                const int n = std::stoi(t.Args.at(0));
                m_compressed[n] = {std::stoi(t.Args.at(1)), std::stoi(t.Args.at(2))};
                m_highestSoFar = std::max(m_highestSoFar, n);
            } else if (t.Text == "xref") {
                next.Sections.push_back(static_cast<long>(out.size()));
                out += ClassicTable(firstTable ? next.Offsets : sinceTable, firstTable);
                firstTable = false;
                sinceTable.clear();
            } else if (t.Text == "xrefdata") {
                next.Sections.push_back(currentObject);
                out += StreamEntries(next.Offsets);
                firstTable = false;
                sinceTable.clear();
            } else if (t.Text == "startxref") {
                out += std::to_string(next.Sections.empty() ? 0 : next.Sections.back());
            } else if (t.Text == "size") {
                out += std::to_string(m_highest + 1);
            } else if (t.Text == "streamlen") {
                const size_t site = lengthSites.size();
                lengthSites.push_back(out.size());
                out += std::to_string(site < in.StreamLengths.size() ? in.StreamLengths[site] : 0);
            } else if (t.Text == "offset") {
                out += std::to_string(lookup(in.Offsets, std::stoi(t.Args.at(0))));
            } else if (t.Text == "entry") {
                const int generation = t.Args.size() > 1 ? std::stoi(t.Args[1]) : 0;
                out += TableEntry(lookup(in.Offsets, std::stoi(t.Args.at(0))), generation, 'n');
            } else if (t.Text == "entryat") {
                out += TableEntry(lookup(in.Marks, t.Args.at(0)), 0, 'n');
            } else if (t.Text == "mark") {
                next.Marks[t.Args.at(0)] = static_cast<long>(out.size());
            } else if (t.Text == "at") {
                out += std::to_string(lookup(in.Marks, t.Args.at(0)));
            } else {
                throw std::runtime_error("unknown placeholder " + t.Text);
            }
        }
        for (size_t site : lengthSites)
            next.StreamLengths.push_back(StreamLengthAfter(out, site));
        return out;
    }

    // Data of the first stream after `from`: after "stream" and its line end, up to the line
    // end before "endstream".
    static long StreamLengthAfter(const std::string& out, size_t from)
    {
        size_t keyword = out.find("stream", from);
        while (keyword != std::string::npos && keyword >= 3 &&
               out.compare(keyword - 3, 3, "end") == 0)
            keyword = out.find("stream", keyword + 1);
        if (keyword == std::string::npos)
            return 0;
        size_t start = keyword + 6;
        if (out.compare(start, 2, "\r\n") == 0)
            start += 2;
        else if (start < out.size() && (out[start] == '\n' || out[start] == '\r'))
            start += 1;
        size_t end = out.find("endstream", start);
        if (end == std::string::npos)
            return 0;
        // Exactly one line end separates the data from "endstream".
        if (end >= start + 2 && out.compare(end - 2, 2, "\r\n") == 0)
            end -= 2;
        else if (end > start && (out[end - 1] == '\n' || out[end - 1] == '\r'))
            --end;
        return static_cast<long>(end - start);
    }

    TPdfTemplateOptions m_options;
    std::vector<TToken> m_tokens;
    std::map<int, std::pair<int, int>> m_compressed;
    int m_highest = 0;
    int m_highestSoFar = 0;
};

} // namespace lumora::test
