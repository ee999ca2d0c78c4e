#pragma once

// Rebuilding the object table of a damaged file from its bytes. When the cross-reference chain
// cannot be read, or names offsets where its objects are not, the objects are taken from where
// they stand: their "n g obj" headers (ISO 32000-1 7.3.10), the members of object streams
// (7.5.7), and the trailers (7.5.5) or cross-reference stream dictionaries (7.5.8) that name the
// catalog. The full loader and the quick probe both rebuild through this scanner.

#include "LumoraStructure.h"
#include "LumoraTypes.h"

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace lumora {

/// One object definition the scan settled on.
struct TRepairEntry
{
    int32_t Number = 0;
    int32_t Generation = 0;
    /// Offset of the "n g obj" header; 0 for a member of an object stream.
    int64_t Offset = 0;
    /// Bytes from the header to the next boundary; 0 for a member of an object stream.
    int64_t Length = 0;
    bool Compressed = false;
    /// The object stream holding a compressed member and the member's index in it.
    int32_t StreamNumber = 0;
    int32_t StreamIndex = 0;
};

/// Finds the objects of a whole file held in memory by one linear pass over its bytes. The
/// definition that comes later in the file wins, as an incremental update would have it; a
/// member of an object stream counts as defined where its object stream is. Stream data is
/// stepped over, so "n g obj" inside a content stream is not taken for an object.
class TPDFRepairScanner
{
  public:
    /// Decrypts an object stream of an encrypted file in place before it is decoded.
    using TDecryptHook =
        std::function<void(TPDFStream* stream, int32_t number, int32_t generation)>;

    /// `data` is the whole file; it must outlive the scanner.
    explicit TPDFRepairScanner(std::string_view data) : m_data(data) {}

    /// The pass over the bytes: object headers, stream data skipped, trailers, cross-reference
    /// stream dictionaries, object streams and catalogs. True when an object was found.
    bool Scan();
    /// True when a definition in force is an object stream, whose members ExpandObjectStreams
    /// would add.
    bool HasObjectStreams() const;
    /// Decodes every object stream in force and adds its members. `decrypt` may be empty. A
    /// second call starts again from the scan, for when decryption has become possible.
    void ExpandObjectStreams(const TDecryptHook& decrypt = {});
    bool Expanded() const { return m_expanded; }

    /// The definitions in force, by ascending object number.
    const std::vector<TRepairEntry>& Entries() const { return m_entries; }
    /// The definition in force for `number`, or null.
    const TRepairEntry* Find(int32_t number) const;
    /// Ascending offsets where the extent before them ends: every object header (superseded
    /// ones included) and every "xref", "trailer" and "startxref" keyword.
    const std::vector<int64_t>& Boundaries() const { return m_boundaries; }
    /// The rebuilt trailer, serialized: the entries of every trailer and cross-reference stream
    /// dictionary in file order, later ones replacing earlier ones, without the keys that only
    /// describe a cross-reference section. /Size is one above the highest number found. /Root
    /// is the newest catalog (/Type /Catalog) when no trailer names an object that exists.
    const TBytes& TrailerText() const { return m_trailer; }
    int32_t HighestNumber() const { return m_highest; }
    /// True when the file shows signs of encryption ("/Encrypt") but no trailer names an
    /// encryption dictionary in force and none was found among the objects, or one was found
    /// but its key needs the lost /ID (revisions 2 to 4): its strings and streams cannot be
    /// read, and must not be taken for plain data.
    bool EncryptionLost() const { return m_encryptionLost; }

  private:
    struct THeader
    {
        int32_t Number = 0;
        int32_t Generation = 0;
        int64_t Offset = 0;
        /// Just after "obj".
        int64_t Body = 0;
        /// The next boundary after the header.
        int64_t End = 0;
        /// The first "stream" keyword after the header, or -1.
        int64_t Stream = -1;
        bool ObjectStream = false;
        bool Catalog = false;
        bool CatalogHasPages = false;
        /// A standard-handler style encryption dictionary (/Filter, /O, /U, /P).
        bool Encryption = false;
    };
    /// A catalog candidate: where it is defined, and its member index for object streams.
    struct TCatalog
    {
        int64_t Position = 0;
        int32_t Index = -1;
        /// The object stream holding it, for a member.
        int32_t Stream = 0;
        int32_t Number = 0;
        int32_t Generation = 0;
        bool HasPages = false;
    };

    void Reset();
    bool MatchHeader(size_t at, THeader& header) const;
    size_t SkipStream(size_t at, size_t& noEndstreamFrom);
    int64_t DirectLength(int64_t from, int64_t to) const;
    void ClassifyHeaders();
    void ReadTrailers();
    void ChooseWinners();
    void ExpandOne(const THeader& header, const TDecryptHook& decrypt,
                   std::vector<TRepairEntry>& members, std::vector<TCatalog>& catalogs);
    int64_t StreamLength(TPDFStructure& structure, const TPDFDictionary* dict) const;
    void Finish(const std::vector<TRepairEntry>& members, std::vector<TCatalog> catalogs);
    void RecoverEncryption(TPDFStructure& structure, TPDFDictionary& trailer);
    bool FindId(TPDFStructure& structure, TPDFDictionary& trailer) const;
    std::string_view HeaderText(const THeader& header) const;

    std::string_view m_data;
    std::vector<THeader> m_headers;
    std::vector<int64_t> m_trailerKeywords;
    std::vector<int64_t> m_boundaries;
    /// Serialized trailers and cross-reference stream dictionaries with their offsets.
    std::vector<std::pair<int64_t, TBytes>> m_trailers;
    /// Positions in m_headers of the uncompressed definitions in force, by number.
    std::vector<size_t> m_winners;
    std::vector<TRepairEntry> m_entries;
    TBytes m_trailer;
    int32_t m_highest = 0;
    bool m_expanded = false;
    bool m_encryptionLost = false;
};

} // namespace lumora
