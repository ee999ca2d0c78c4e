// Writing a document: every object of the table under its own number, one classic
// cross-reference table, the trailer (ISO 32000-1 7.5). Files are replaced atomically.

#include "LumoraDocument.h"
#include "LumoraError.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <ostream>
#include <streambuf>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace lumora {

namespace {

// A comment of four bytes above 127 right after the header tells transfer programs that the
// file is binary (ISO 32000-1 7.5.2).
constexpr std::string_view kBinaryComment{"%\xE2\xE3\xCF\xD3\n", 6};
// A classic table entry holds its offset in 10 digits.
constexpr int64_t kMaxXRefOffset = 9999999999;
constexpr size_t kFileBufferSize = size_t(1) << 16;

// Appends `value` (not negative) as `width` decimal digits, zero-padded; a value with more
// digits is written whole. One call per cross-reference entry: no formatting machinery.
void AppendDigits(TBytes& out, int64_t value, int width)
{
    char text[24];
    int length = 0;
    uint64_t rest = static_cast<uint64_t>(std::max<int64_t>(value, 0));
    do {
        text[sizeof text - 1 - length++] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest != 0 && length < int(sizeof text));
    while (length < width && length < int(sizeof text))
        text[sizeof text - 1 - length++] = '0';
    out.append(text + sizeof text - length, static_cast<size_t>(length));
}

// The output stream with the position the cross-reference table needs; any failure throws.
class TWriteSink
{
  public:
    explicit TWriteSink(std::ostream& stream) : m_stream(stream)
    {
        const auto start = stream.tellp();
        m_position = start < 0 ? 0 : static_cast<int64_t>(start);
    }

    void Write(std::string_view bytes)
    {
        m_stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!m_stream)
            throw ELumoraError("writing the document failed", 0, m_position);
        m_position += static_cast<int64_t>(bytes.size());
    }

    int64_t Position() const { return m_position; }

  private:
    std::ostream& m_stream;
    int64_t m_position = 0;
};

// An output stream buffer over a file descriptor; the caller closes the descriptor.
class TFdStreamBuf : public std::streambuf
{
  public:
    explicit TFdStreamBuf(int fd) : m_fd(fd), m_buffer(kFileBufferSize)
    {
        setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
    }

  protected:
    int_type overflow(int_type c) override
    {
        if (!Drain())
            return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }

    int sync() override { return Drain() ? 0 : -1; }

  private:
    bool Drain()
    {
        const char* from = pbase();
        const char* to = pptr();
        while (from < to) {
            const ssize_t n = ::write(m_fd, from, static_cast<size_t>(to - from));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            from += n;
        }
        setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
        return true;
    }

    int m_fd;
    std::vector<char> m_buffer;
};

// An output stream buffer that appends to a byte string: a document written into memory goes
// straight into the string handed back, sized once from the document's own estimate.
class TBytesStreamBuf : public std::streambuf
{
  public:
    explicit TBytesStreamBuf(size_t expected) { m_bytes.reserve(expected); }
    TBytes Take() { return std::move(m_bytes); }

  protected:
    int_type overflow(int_type c) override
    {
        if (!traits_type::eq_int_type(c, traits_type::eof()))
            m_bytes += traits_type::to_char_type(c);
        return traits_type::not_eof(c);
    }

    std::streamsize xsputn(const char* bytes, std::streamsize count) override
    {
        m_bytes.append(bytes, static_cast<size_t>(count));
        return count;
    }

    pos_type seekoff(off_type offset, std::ios_base::seekdir way,
                     std::ios_base::openmode which) override
    {
        // Only the position is ever asked for (tellp).
        if (offset == 0 && way == std::ios_base::cur && (which & std::ios_base::out))
            return pos_type(off_type(m_bytes.size()));
        return pos_type(off_type(-1));
    }

  private:
    TBytes m_bytes;
};

// Mode for a new file as an ordinary create would give it: 0666 less the process's umask,
// read without changing it (umask() would race with other threads creating files).
mode_t NewFileMode()
{
    mode_t mask = 022;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0) {
            mask = static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
            break;
        }
    return 0666 & ~mask;
}

// The temporary file beside the target: created, written, then renamed over the target (flushed
// to disk first when it replaces a file); removed on every other way out.
class TAtomicFile
{
  public:
    explicit TAtomicFile(const std::filesystem::path& target) : m_target(target)
    {
        std::error_code ec;
        // Writing through a symbolic link replaces the file it names, not the link.
        if (std::filesystem::is_symlink(m_target, ec)) {
            const auto resolved = std::filesystem::canonical(m_target, ec);
            if (!ec)
                m_target = resolved;
        }
        std::filesystem::path folder = m_target.parent_path();
        if (folder.empty())
            folder = ".";
        m_temp = (folder / ("." + m_target.filename().string() + ".XXXXXX")).string();
        m_fd = ::mkstemp(m_temp.data());
        if (m_fd < 0) {
            m_temp.clear();
            return;
        }
        struct stat existing
        {
        };
        m_replacing = ::stat(m_target.c_str(), &existing) == 0;
        ::fchmod(m_fd, m_replacing ? existing.st_mode & 07777 : NewFileMode());
    }

    ~TAtomicFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_temp.empty())
            ::unlink(m_temp.c_str());
    }

    TAtomicFile(const TAtomicFile&) = delete;
    TAtomicFile& operator=(const TAtomicFile&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    int Descriptor() const { return m_fd; }

    // Renames the file into place. When it replaces a file, the data reach the disk before the
    // rename, so that a crash leaves either the old file or the complete new one, never an empty
    // or partial file where the old one was. A new file has nothing to lose and is not waited
    // for: a flush per file made a split into many files spend most of its time on the disk.
    bool Commit()
    {
        if (m_replacing && ::fsync(m_fd) != 0)
            return false;
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0)
            return false;
        if (::rename(m_temp.c_str(), m_target.c_str()) != 0)
            return false;
        m_temp.clear();
        return true;
    }

  private:
    std::filesystem::path m_target;
    std::string m_temp;
    int m_fd = -1;
    bool m_replacing = false;
};

} // namespace

bool WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes)
{
    try {
        TAtomicFile file(path);
        if (!file.IsOpen())
            return false;
        for (size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::write(file.Descriptor(), bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return file.Commit();
    } catch (const std::exception&) {
        return false;
    }
}

bool TPDFDocument::SaveToStream(std::ostream& stream)
{
    try {
        WriteDocument(stream);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

TBytes TPDFDocument::SaveToBytes()
{
    // The stored bytes of streams make most of a file; the rest is a small part per object.
    size_t expected = 4096;
    for (const auto& object : m_objects) {
        expected += 128;
        if (const auto* stream = object->Loaded ? AsKind<TPDFStream>(object->Value) : nullptr)
            expected += stream->RawData().size();
        else if (!object->Loaded && object->SourceLength > 0)
            expected += static_cast<size_t>(object->SourceLength);
    }
    TBytesStreamBuf buffer(expected);
    std::ostream stream(&buffer);
    if (!SaveToStream(stream))
        return {};
    return buffer.Take();
}

bool TPDFDocument::SaveToFile(const std::filesystem::path& path)
{
    try {
        TAtomicFile file(path);
        if (!file.IsOpen())
            return false;
        TFdStreamBuf buffer(file.Descriptor());
        std::ostream stream(&buffer);
        if (!SaveToStream(stream) || !stream.flush())
            return false;
        return file.Commit();
    } catch (const std::exception&) {
        return false;
    }
}

void TPDFDocument::WriteDocument(std::ostream& stream)
{
    TWriteSink sink(stream);
    m_xrefEntries.clear();
    sink.Write("%PDF-" + m_version + "\n");
    sink.Write(kBinaryComment);

    // Object streams are not written: their members become ordinary objects.
    TLmrSortedUniqueIntegerList containers;
    int32_t maxNumber = 0;
    for (const auto& object : m_objects) {
        if (object->Compressed && object->StreamNumber > 0)
            containers.TestAndMark(static_cast<uint32_t>(object->StreamNumber));
        maxNumber = std::max(maxNumber, object->ObjectNumber);
    }
    struct TEntry
    {
        int64_t Offset = 0;
        int32_t Generation = 0;
        bool InUse = false;
    };
    std::vector<TEntry> entries(static_cast<size_t>(maxNumber) + 1);
    entries[0].Generation = 65535;

    const bool encrypted = EncryptionKind() == 1;
    // One buffer for every object's text: most objects are small, and the data of streams does
    // not go through it.
    TBytes text;
    // Loading a compressed object never adds to the table, so iterating by position is safe.
    for (int i = 0; i < ObjectCount(); ++i) {
        TPDFIndObj& object = *m_objects[static_cast<size_t>(i)];
        // Entry 0 heads the free list; no object may take it.
        if (object.ObjectNumber <= 0 ||
            containers.Contains(static_cast<uint32_t>(object.ObjectNumber)))
            continue;
        text.clear();
        std::string_view source;
        const TPDFStream* data = nullptr;
        if (object.Loaded || object.Compressed) {
            data = ObjectText(object, encrypted, text);
            source = text;
        } else if (object.SourceStart > 0) {
            const auto start = static_cast<size_t>(object.SourceStart);
            if (start < m_source.size())
                source = std::string_view(m_source).substr(
                    start, static_cast<size_t>(std::max(object.SourceLength, 0)));
        }
        if (source.empty())
            continue;
        if (sink.Position() > kMaxXRefOffset)
            throw ELumoraError("document too large for a cross-reference table");
        TEntry& entry = entries[static_cast<size_t>(object.ObjectNumber)];
        entry = {sink.Position(), std::max(object.Generation, 0), true};
        sink.Write(source);
        if (data) {
            // The text stops before the stream's data, which goes out from where it is held.
            sink.Write(data->RawData());
            sink.Write("\nendstream\nendobj\n");
        } else if (source.back() != '\n' && source.back() != '\r') {
            sink.Write("\n");
        }
    }

    const int64_t xrefOffset = sink.Position();
    TBytes table = "xref\n0 " + std::to_string(entries.size()) + "\n";
    table.reserve(table.size() + entries.size() * 20);
    for (size_t n = 0; n < entries.size(); ++n) {
        const TEntry& e = entries[n];
        AppendDigits(table, e.Offset, 10);
        table += ' ';
        AppendDigits(table, e.Generation, 5);
        table += e.InUse ? " n \n" : " f \n";
        if (e.InUse) {
            TPDFXRefEntry record;
            record.ObjectNumber = static_cast<int32_t>(n);
            record.Generation = e.Generation;
            record.Offset = static_cast<int32_t>(
                std::min<int64_t>(e.Offset, std::numeric_limits<int32_t>::max()));
            record.InUse = true;
            m_xrefEntries.push_back(record);
        }
    }
    sink.Write(table);

    // The table written has no cross-reference stream to point to.
    m_trailer->Delete("XRefStm");
    sink.Write("trailer\n" + m_trailer->SerializeText());
    sink.Write("startxref\n" + std::to_string(xrefOffset) + "\n%%EOF\n");
    m_size = static_cast<int32_t>(
        std::min<int64_t>(sink.Position(), std::numeric_limits<int32_t>::max()));
}

// "n g obj", the value, "endobj", appended to `text`. In a document that stays encrypted a value
// held in the clear (decrypted, or made by the library) is written encrypted with its object key
// and then decrypted again, so saving leaves the document as it was. A stream that needs no
// encryption is given back instead of written whole: `text` then ends before its data, which
// the caller writes followed by "\nendstream\nendobj\n".
const TPDFStream* TPDFDocument::ObjectText(TPDFIndObj& object, bool encrypted, TBytes& text)
{
    TPDFObject* value = LoadObject(object);
    // Without a file key (no password accepted) nothing can be encrypted: the value goes out
    // as it is held.
    const bool crypt =
        encrypted && object.HoldsClearText() && value && !m_security.FileKey().empty();
    text += std::to_string(object.ObjectNumber);
    text += ' ';
    text += std::to_string(object.Generation);
    text += " obj\n";
    if (const auto* stream = AsKind<TPDFStream>(value); stream && !crypt) {
        stream->SerializeHead(text);
        return stream;
    }
    TBytes key;
    if (crypt) {
        key = m_security.ObjectKey(object.ObjectNumber, object.Generation);
        try {
            m_security.EncryptObject(key, value);
        } catch (...) {
            // The walk stops where it failed; decrypting visits the same prefix in the same
            // order and restores it.
            m_security.DecryptObject(key, value);
            throw;
        }
    }
    if (const auto* stream = AsKind<TPDFStream>(value))
        text.reserve(text.size() + stream->RawData().size() + 1024);
    try {
        if (value)
            value->Serialize(text);
        else
            text += "null";
    } catch (...) {
        if (crypt)
            m_security.DecryptObject(key, value);
        throw;
    }
    if (crypt)
        m_security.DecryptObject(key, value);
    if (text.back() != '\n')
        text += '\n';
    text += "endobj\n";
    return nullptr;
}

} // namespace lumora
