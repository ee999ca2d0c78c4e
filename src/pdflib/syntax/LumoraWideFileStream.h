#pragma once

// A seekable byte stream over an operating-system file, opened by a UTF-16 path. The path is
// converted to UTF-8, the file-name encoding of the Linux desktop.

#include "LumoraTypes.h"

#include <cstddef>
#include <cstdint>

namespace lumora {

/// Where TLumoraWideFileStream::Seek counts from.
enum class TLumoraSeekOrigin : uint8_t
{
    Begin,
    Current,
    End,
};

/// A file opened for reading and/or writing; the descriptor is closed with the stream.
class TLumoraWideFileStream
{
  public:
    /// Mode: create the file, replacing any existing one, for reading and writing.
    static constexpr uint32_t kFileCreate = 0xFFFF;
    /// Mode access bits (mode & 3) for opening an existing file.
    static constexpr uint32_t kFileOpenRead = 0x00;
    static constexpr uint32_t kFileOpenWrite = 0x01;
    static constexpr uint32_t kFileOpenReadWrite = 0x02;
    /// Mode sharing bits (mode >> 4). Accepted for compatibility; POSIX has no mandatory sharing
    /// modes, so other processes keep whatever access the file's permissions give them.
    static constexpr uint32_t kFileShareCompat = 0x00;
    static constexpr uint32_t kFileShareExclusive = 0x10;
    static constexpr uint32_t kFileShareDenyWrite = 0x20;
    static constexpr uint32_t kFileShareDenyRead = 0x30;
    static constexpr uint32_t kFileShareDenyNone = 0x40;

    /// Creates (mode kFileCreate) or opens (access | sharing) the file at `path`. Throws
    /// ELumoraError("Error") for an invalid mode or when the file cannot be created or opened.
    TLumoraWideFileStream(const TText& path, uint32_t mode);
    ~TLumoraWideFileStream();
    TLumoraWideFileStream(const TLumoraWideFileStream&) = delete;
    TLumoraWideFileStream& operator=(const TLumoraWideFileStream&) = delete;

    /// Reads up to `count` bytes at the current position; returns how many were read (0 at the
    /// end of the file or on failure).
    size_t Read(void* buffer, size_t count);
    /// Writes `count` bytes at the current position; returns how many were written (fewer on
    /// failure, 0 when nothing could be written).
    size_t Write(const void* buffer, size_t count);
    /// Moves the position; returns the new position, or -1 on failure (position unchanged).
    int64_t Seek(int64_t offset, TLumoraSeekOrigin origin);
    /// The current position, -1 on failure.
    int64_t Position() const;
    /// The file's size in bytes, -1 on failure.
    int64_t Size() const;
    /// The underlying POSIX file descriptor.
    int Handle() const { return m_fd; }

  private:
    int m_fd = -1;
};

} // namespace lumora
