#pragma once

// Owning wrappers for Cairo handles, and the bridges between the image codecs' pixels and Cairo
// image surfaces. Only the drawing target's backend uses this header.

#include "ImageCodecs.h"

#include <cairo.h>
#include <utility>

namespace lumora::platform {

/// Owns one reference to a Cairo handle; `Destroy` releases it.
template <class T, void (*Destroy)(T*)> class TCairoHandle
{
  public:
    TCairoHandle() = default;
    explicit TCairoHandle(T* handle) : m_handle(handle) {}
    ~TCairoHandle() { Reset(); }
    TCairoHandle(TCairoHandle&& other) noexcept : m_handle(std::exchange(other.m_handle, nullptr))
    {
    }
    TCairoHandle& operator=(TCairoHandle&& other) noexcept
    {
        if (this != &other) {
            Reset();
            m_handle = std::exchange(other.m_handle, nullptr);
        }
        return *this;
    }
    TCairoHandle(const TCairoHandle&) = delete;
    TCairoHandle& operator=(const TCairoHandle&) = delete;

    T* Get() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }
    void Reset()
    {
        if (m_handle)
            Destroy(m_handle);
        m_handle = nullptr;
    }

  private:
    T* m_handle = nullptr;
};

using TCairoSurface = TCairoHandle<cairo_surface_t, cairo_surface_destroy>;
using TCairoContext = TCairoHandle<cairo_t, cairo_destroy>;
using TCairoPath = TCairoHandle<cairo_path_t, cairo_path_destroy>;
using TCairoPattern = TCairoHandle<cairo_pattern_t, cairo_pattern_destroy>;

/// Pixels whose red, green and blue each lie within [Low, High] (colours 0x00RRGGBB) become
/// transparent.
struct TColorKey
{
    uint32_t Low = 0;
    uint32_t High = 0;
};

/// A surface drawing straight into outside pixels: 4 bytes each (blue, green, red, unused),
/// rows `stride` bytes apart, which must stay alive and in place while the surface lives.
/// Empty when Cairo refuses the size.
TCairoSurface WrapRgb24(uint8_t* pixels, int32_t width, int32_t height, int32_t stride);

/// A premultiplied ARGB surface holding the image, optionally with a colour key applied.
/// Empty when the image is inconsistent or Cairo cannot allocate it.
TCairoSurface MakeImageSurface(const TDecodedImage& image, const TColorKey* key = nullptr);

/// True when the handle exists and Cairo reports no error on it.
bool IsUsable(cairo_surface_t* surface);

} // namespace lumora::platform
