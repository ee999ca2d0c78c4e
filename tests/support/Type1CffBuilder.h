#pragma once

// Small Type 1 and CFF fonts built in a test. TCharstring writes charstring bytes (numbers and
// operators); TType1Builder wraps charstrings and subroutines into a complete Type 1 program
// (cleartext part, eexec part binary, hexadecimal or in PFB segments, with a choice of the
// RD/ND/NP procedure names); TCffBuilder writes a CFF font (name-keyed or CID-keyed).
//
//   TCharstring cs;
//   cs.Num(0).Num(500).Op(13).Num(10).Num(20).Op(21).Num(100).Op(6).Op(9).Op(14); // Type 1
//   TType1Builder font;
//   font.Glyphs.push_back({"A", cs.Bytes});
//   std::string program = font.Build();

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace lumora::test {

/// Charstring bytes. Numbers use the shortest integer form; Fixed() writes the Type 2 16.16 form.
struct TCharstring
{
    std::string Bytes;

    TCharstring& Num(int32_t v)
    {
        if (v >= -107 && v <= 107) {
            Put(v + 139);
        } else if (v >= 108 && v <= 1131) {
            Put((v - 108) / 256 + 247);
            Put((v - 108) % 256);
        } else if (v >= -1131 && v <= -108) {
            Put((-v - 108) / 256 + 251);
            Put((-v - 108) % 256);
        } else {
            Put(255);
            for (int shift = 24; shift >= 0; shift -= 8)
                Put((static_cast<uint32_t>(v) >> shift) & 0xFF);
        }
        return *this;
    }
    /// Type 2 signed 16-bit integer (operator 28).
    TCharstring& Int16(int32_t v)
    {
        Put(28);
        Put((v >> 8) & 0xFF);
        Put(v & 0xFF);
        return *this;
    }
    /// Type 2 16.16 fixed number.
    TCharstring& Fixed(double v)
    {
        const auto f = static_cast<int32_t>(v * 65536);
        Put(255);
        for (int shift = 24; shift >= 0; shift -= 8)
            Put((static_cast<uint32_t>(f) >> shift) & 0xFF);
        return *this;
    }
    TCharstring& Op(int op)
    {
        Put(op);
        return *this;
    }
    TCharstring& Esc(int op)
    {
        Put(12);
        Put(op);
        return *this;
    }
    TCharstring& Raw(uint8_t b)
    {
        Put(b);
        return *this;
    }

  private:
    void Put(int b) { Bytes.push_back(static_cast<char>(b & 0xFF)); }
};

/// The Type 1 cipher (Type 1 Font Format, chapter 7): `plain` preceded by `prefix` zero bytes.
inline std::string EncryptType1(const std::string& plain, uint16_t key, int prefix)
{
    std::string out;
    uint16_t r = key;
    const std::string input =
        std::string(static_cast<size_t>(prefix < 0 ? 0 : prefix), '\0') + plain;
    for (char ch : input) {
        const auto p = static_cast<uint8_t>(ch);
        const auto c = static_cast<uint8_t>(p ^ (r >> 8));
        r = static_cast<uint16_t>((c + r) * 52845u + 22719u);
        out.push_back(static_cast<char>(c));
    }
    return prefix < 0 ? plain : out;
}

struct TType1Builder
{
    enum class TLayout
    {
        Binary,
        Hex,
        Pfb
    };

    std::vector<std::pair<std::string, std::string>> Glyphs; // name, plain charstring
    std::vector<std::string> Subrs;                          // plain
    std::string RD = "RD", ND = "ND", NP = "NP";
    int LenIV = 4;
    TLayout Layout = TLayout::Binary;
    std::string FontMatrix = "[0.001 0 0 0.001 0 0]";
    std::string Encoding = "/Encoding StandardEncoding def\n";

    std::string Cleartext() const
    {
        return "%!PS-AdobeFont-1.0: Test 001.000\n12 dict begin\n/FontName /Test def\n"
               "/FontType 1 def\n/FontMatrix " +
               FontMatrix + " readonly def\n/FontBBox {0 -200 1000 900} readonly def\n" + Encoding +
               "currentdict end\ncurrentfile eexec\n";
    }

    std::string Private() const
    {
        std::string p = "dup /Private 8 dict dup begin\n/" + RD +
                        " {string currentfile exch readstring pop} executeonly def\n/" + ND +
                        " {noaccess def} executeonly def\n/" + NP +
                        " {noaccess put} executeonly def\n";
        if (LenIV != 4)
            p += "/lenIV " + std::to_string(LenIV) + " def\n";
        p += "/Subrs " + std::to_string(Subrs.size()) + " array\n";
        for (size_t i = 0; i < Subrs.size(); ++i) {
            const std::string cs = EncryptType1(Subrs[i], 4330, LenIV);
            p += "dup " + std::to_string(i) + " " + std::to_string(cs.size()) + " " + RD + " " +
                 cs + " " + NP + "\n";
        }
        p += ND + "\n2 index /CharStrings " + std::to_string(Glyphs.size()) + " dict dup begin\n";
        for (const auto& [name, plain] : Glyphs) {
            const std::string cs = EncryptType1(plain, 4330, LenIV);
            p += "/" + name + " " + std::to_string(cs.size()) + " " + RD + " " + cs + " " + ND +
                 "\n";
        }
        p += "end\nend\nreadonly put\nnoaccess put\ndup/FontName get exch definefont pop\n"
             "mount currentfile closefile\n";
        return p;
    }

    std::string Build() const
    {
        const std::string clear = Cleartext();
        std::string encrypted = EncryptType1(Private(), 55665, 4);
        const std::string trailer = std::string(512, '0') + "\ncleartomark\n";
        if (Layout == TLayout::Hex) {
            static const char* digits = "0123456789abcdef";
            std::string hex;
            for (size_t i = 0; i < encrypted.size(); ++i) {
                hex.push_back(digits[static_cast<uint8_t>(encrypted[i]) >> 4]);
                hex.push_back(digits[static_cast<uint8_t>(encrypted[i]) & 15]);
                if (i % 32 == 31)
                    hex.push_back('\n');
            }
            encrypted = hex + "\n";
        }
        if (Layout != TLayout::Pfb)
            return clear + encrypted + trailer;
        std::string pfb;
        const auto segment = [&pfb](int type, const std::string& data) {
            pfb.push_back(static_cast<char>(0x80));
            pfb.push_back(static_cast<char>(type));
            for (int shift = 0; shift < 32; shift += 8)
                pfb.push_back(static_cast<char>((data.size() >> shift) & 0xFF));
            pfb += data;
        };
        segment(1, clear);
        segment(2, encrypted);
        segment(1, trailer);
        pfb += "\x80\x03";
        return pfb;
    }
};

struct TCffBuilder
{
    struct TGlyph
    {
        std::string Name; // name-keyed fonts
        uint16_t Cid = 0; // CID-keyed fonts
        std::string Charstring;
    };
    std::vector<TGlyph> Glyphs; // glyph 0 is .notdef
    std::vector<std::string> LocalSubrs, GlobalSubrs;
    bool CidKeyed = false;
    std::string FontMatrix; // empty: none; else the DICT operand bytes (use DictReal)
    int DefaultWidthX = 0, NominalWidthX = 0;
    std::string EncodingData;    // a custom Encoding (format byte first); empty: standard
    int PredefinedCharset = -1;  // 0 ISOAdobe, 1 Expert, 2 ExpertSubset; -1: the glyphs' names
    int PredefinedEncoding = -1; // 0 Standard, 1 Expert; -1: EncodingData

    static void PutIndex(std::string& out, const std::vector<std::string>& items)
    {
        Put(out, items.size() >> 8);
        Put(out, items.size());
        if (items.empty())
            return;
        Put(out, 4);
        uint32_t offset = 1;
        const auto put32 = [&out](uint32_t v) {
            for (int shift = 24; shift >= 0; shift -= 8)
                Put(out, v >> shift);
        };
        put32(offset);
        for (const std::string& item : items)
            put32(offset += static_cast<uint32_t>(item.size()));
        for (const std::string& item : items)
            out += item;
    }
    /// A DICT integer in the five-byte form (so offsets can be patched without resizing).
    static std::string DictInt(int32_t v)
    {
        std::string s(1, '\x1d');
        for (int shift = 24; shift >= 0; shift -= 8)
            Put(s, static_cast<uint32_t>(v) >> shift);
        return s;
    }
    /// A DICT real number from its text (digits, ".", "-", "E", "E-").
    static std::string DictReal(const std::string& text)
    {
        std::vector<int> nibbles;
        for (size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (c >= '0' && c <= '9')
                nibbles.push_back(c - '0');
            else if (c == '.')
                nibbles.push_back(10);
            else if (c == '-')
                nibbles.push_back(14);
            else if (c == 'E' && i + 1 < text.size() && text[i + 1] == '-') {
                nibbles.push_back(12);
                ++i;
            } else if (c == 'E')
                nibbles.push_back(11);
        }
        nibbles.push_back(15);
        if (nibbles.size() % 2)
            nibbles.push_back(15);
        std::string s(1, '\x1e');
        for (size_t i = 0; i < nibbles.size(); i += 2)
            Put(s, nibbles[i] << 4 | nibbles[i + 1]);
        return s;
    }

    std::string Build() const
    {
        std::vector<std::string> strings;
        std::vector<uint16_t> charset;
        for (size_t i = 1; i < Glyphs.size(); ++i) {
            if (CidKeyed) {
                charset.push_back(Glyphs[i].Cid);
            } else {
                strings.push_back(Glyphs[i].Name); // every name as a custom string
                charset.push_back(static_cast<uint16_t>(390 + strings.size()));
            }
        }
        if (CidKeyed) {
            strings.push_back("Adobe");
            strings.push_back("Identity");
        }
        std::string privateDict =
            DictInt(DefaultWidthX) + "\x14" + DictInt(NominalWidthX) + "\x15" + DictInt(0) + "\x13";
        const size_t privateSize = privateDict.size();

        // Everything after the Top DICT, with offsets relative to that tail's start.
        std::string tail;
        PutIndex(tail, strings);
        PutIndex(tail, GlobalSubrs);
        const size_t charsetAt = tail.size();
        Put(tail, 0);
        for (uint16_t sid : charset) {
            Put(tail, sid >> 8);
            Put(tail, sid);
        }
        const size_t encodingAt = tail.size();
        tail += EncodingData;
        const size_t charStringsAt = tail.size();
        std::vector<std::string> charStrings;
        for (const TGlyph& g : Glyphs)
            charStrings.push_back(g.Charstring);
        PutIndex(tail, charStrings);
        size_t fdSelectAt = 0, fdArrayAt = 0;
        if (CidKeyed) {
            fdSelectAt = tail.size();
            Put(tail, 3), Put(tail, 0), Put(tail, 1), Put(tail, 0), Put(tail, 0), Put(tail, 0);
            Put(tail, Glyphs.size() >> 8), Put(tail, Glyphs.size());
        }
        const size_t privateAt = tail.size();
        tail += privateDict;
        const size_t subrsAt = tail.size();
        PutIndex(tail, LocalSubrs);

        std::string header("\x01\x00\x04\x04", 4);
        std::string names;
        PutIndex(names, {"Test"});
        const auto topDict = [&](size_t base) {
            std::string d;
            if (CidKeyed)
                d += DictInt(391) + DictInt(392) + DictInt(0) + "\x0c\x1e";
            if (!FontMatrix.empty())
                d += FontMatrix + "\x0c\x07";
            d += DictInt(PredefinedCharset >= 0 ? PredefinedCharset
                                                : static_cast<int32_t>(base + charsetAt)) +
                 "\x0f";
            if (PredefinedEncoding >= 0)
                d += DictInt(PredefinedEncoding) + "\x10";
            else if (!EncodingData.empty())
                d += DictInt(static_cast<int32_t>(base + encodingAt)) + "\x10";
            d += DictInt(static_cast<int32_t>(base + charStringsAt)) + "\x11";
            if (CidKeyed) {
                d += DictInt(static_cast<int32_t>(base + fdSelectAt)) + "\x0c\x25";
                d += DictInt(static_cast<int32_t>(base + fdArrayAt)) + "\x0c\x24";
            } else {
                d += DictInt(static_cast<int32_t>(privateSize)) +
                     DictInt(static_cast<int32_t>(base + privateAt)) + "\x12";
            }
            return d;
        };
        // The FDArray goes after the tail; its Font DICT points at the same Private DICT.
        std::string probe;
        PutIndex(probe, {topDict(0)});
        const size_t base = header.size() + names.size() + probe.size();
        fdArrayAt = tail.size();
        std::string out = header + names;
        PutIndex(out, {topDict(base)});
        // The Private DICT's Subrs offset is relative to the Private DICT itself.
        const std::string fixedPrivate =
            DictInt(DefaultWidthX) + "\x14" + DictInt(NominalWidthX) + "\x15" +
            DictInt(static_cast<int32_t>(subrsAt - privateAt)) + "\x13";
        tail.replace(privateAt, privateSize, fixedPrivate);
        if (CidKeyed) {
            PutIndex(tail, {DictInt(static_cast<int32_t>(privateSize)) +
                            DictInt(static_cast<int32_t>(base + privateAt)) + "\x12"});
        }
        return out + tail;
    }

  private:
    static void Put(std::string& out, uint32_t v) { out.push_back(static_cast<char>(v & 0xFF)); }
};

} // namespace lumora::test
