#pragma once

// The raster drawing target. TPDFPicasso paints the renderer's paths, glyph outlines and
// images into a TPDFRaster, anti-aliased, through Cairo image surfaces (Cairo stays inside this
// backend and src/platform). It also lends its image loading and encoding to the image decoder
// and to page output.
//
// Design note. The target follows the semantics of a GDI+ graphics object: pens measure dashes
// in pen widths; a clip set by SetClip is pending until the path is next painted or ended and
// then uses the path's fill mode of that moment; SaveClip hands out handles of captured clip
// states, captured again only after the clip changed; a path of exactly two points gets a
// zero-length segment at its end before painting; image operations other than DrawRasterRect
// and DrawEncodedImageRect draw with nearest-neighbour sampling and without edge smoothing
// unless the settings ask for smooth images. There is no plain-GDI fallback: Cairo is always
// present, so AttachGdiCanvas binds the same backend with anti-aliasing switched off, and the
// settings' library file name is kept only for callers that pass it along. Metafile recording
// and outside device contexts have no counterpart here.

#include "LumoraGenericCanvas.h"
#include "LumoraPaint.h"
#include "LumoraPreparedImage.h"
#include "LumoraTypes.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace lumora {

/// Drawing settings handed from the facade through the renderer.
struct TGDIPlusSettings
{
    /// Name of the graphics library to load; unused by the Cairo backend.
    TText LibraryFileName = u"gdiplus.dll";
    /// Anti-aliased paths and smooth image scaling.
    uint8_t Antialias = 1;
    /// Read by the renderer to choose AttachCanvas over AttachGdiCanvas.
    uint8_t UseGdiPlus = 1;
    /// Image operations keep the anti-aliased quality instead of nearest-neighbour sampling.
    uint8_t SmoothImages = 0;
};

/// Dash lengths in multiples of the line width.
using TGPDashArray = std::vector<float>;

/// Identifies an image encoder (16 bytes, as a class identifier).
using TEncoderId = std::array<uint8_t, 16>;

/// Fill rules of SetFillRule and SetClip.
inline constexpr uint8_t kFillRuleNotSet = 0;
inline constexpr uint8_t kFillRuleNonZero = 1;
inline constexpr uint8_t kFillRuleEvenOdd = 2;

/// The glyph masks of one font (its rasterizer keeps them): at most kMaxGlyphMasks masks of at
/// most kMaxGlyphMaskSide pixels a side and kMaxGlyphMaskBytes bytes of coverage in all.
class TPDFGlyphMasks;
inline constexpr size_t kMaxGlyphMasks = 2048;
inline constexpr int32_t kMaxGlyphMaskSide = 96;
inline constexpr size_t kMaxGlyphMaskBytes = size_t(2) << 20;
std::shared_ptr<TPDFGlyphMasks> MakeGlyphMasks();
/// `placement` with its origin moved to the nearest quarter pixel, where a glyph's mask is made;
/// unchanged when the origin is out of range.
TPDFMatrix SnapGlyphPlacement(const TPDFMatrix& placement);
/// Masks held and their coverage bytes.
size_t GlyphMaskCount(const TPDFGlyphMasks& masks);
size_t GlyphMaskBytes(const TPDFGlyphMasks& masks);

/// The raster drawing target.
class TPDFPicasso : public TPDFGenericCanvas
{
  public:
    TPDFPicasso();
    ~TPDFPicasso() override;
    TPDFPicasso(const TPDFPicasso&) = delete;
    TPDFPicasso& operator=(const TPDFPicasso&) = delete;

    /// Binds the target to `raster`, which must outlive it and keep its size meanwhile.
    /// Anti-aliasing and image smoothing follow `settings`. An empty raster leaves the target
    /// unbound (every operation then does nothing).
    void AttachCanvas(TPDFRaster& raster, const TGDIPlusSettings& settings);
    /// Binds with default settings except that anti-aliasing is off.
    void AttachGdiCanvas(TPDFRaster& raster);
    bool Attached() const;
    /// Finishes pending drawing so that the raster's bytes are current.
    void Flush();

    // Path building and painting (device coordinates).
    void NewPath() override;
    void MoveTo(double x, double y) override;
    void LineTo(double x, double y) override;
    void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) override;
    void QuadTo(double x1, double y1, double x2, double y2) override;
    void ClosePath() override;
    void StrokePath() override;
    void FillPath() override;
    void FillStrokePath() override;
    /// Ends the path without painting it; a pending clip is applied first.
    void EndPath();

    /// Sets the fill rule (kFillRuleNonZero or kFillRuleEvenOdd) and marks the path as a clip
    /// that is intersected with the current clip when the path is next painted or ended.
    void SetClip(uint8_t rule);
    /// A handle (never 0 while bound) of the current clip, captured only when the clip changed
    /// since the last capture. 0 while unbound.
    int32_t SaveClip();
    /// Makes the clip the one captured under `handle`; the current handle or an unknown one
    /// changes nothing.
    void RestoreClip(int32_t handle);

    // Pen and brush state, read when painting.
    /// Colour integers: red in the low byte, green, blue; the fourth byte is ignored.
    void SetFillColor(uint32_t color) { m_fillColor = color; }
    void SetStrokeColor(uint32_t color) { m_strokeColor = color; }
    /// Pen width in device units.
    void SetLineWidth(double width) { m_lineWidth = width; }
    /// Dash lengths and offset in pen widths; an empty array draws solid lines.
    void SetDash(const TGPDashArray& dashes, double offset);
    /// PDF line join: 0 miter, 1 round, 2 bevel; other values give miter joins.
    void SetLineJoin(int32_t join) { m_lineJoin = join; }
    /// PDF line cap: 0 butt, 1 round, 2 projecting square; other values give butt caps.
    void SetLineCap(int32_t cap) { m_lineCap = cap; }
    void SetMiterLimit(double limit) { m_miterLimit = limit; }
    /// Opacities in [0, 1]; values outside are clamped.
    void SetFillAlpha(double alpha);
    void SetStrokeAlpha(double alpha);
    /// 0 (not set), 1 non-zero winding, 2 even-odd. Also changes the fill mode of the path
    /// being built: 1 winding, 2 even-odd, 0 leaves it.
    void SetFillRule(uint8_t rule);

    uint8_t FillRule() const { return m_fillRule; }
    double CurrentX() const { return m_currentX; }
    double CurrentY() const { return m_currentY; }

    // Images. Each decodes the image file (BMP, PNG or JPEG) in `stream`; nothing is drawn
    // when decoding fails. They return true when they drew.

    /// Draws the image into the axis-aligned rectangle. `colorManaged` asks for the image's
    /// embedded colour profile to be honoured (FIXME: profiles are not applied yet).
    bool DrawEncodedImageRect(std::string_view stream, bool colorManaged, double x, double y,
                              double width, double height);
    /// Draws the raster's pixels into the axis-aligned rectangle.
    bool DrawRasterRect(const TPDFRaster& raster, double x, double y, double width, double height);
    /// Draws the image so that its upper-left, upper-right and lower-left corners land on the
    /// three points.
    bool DrawEncodedImagePoints(std::string_view stream, double x1, double y1, double x2, double y2,
                                double x3, double y3);
    /// Draws the source rectangle (0, 0, sourceWidth, sourceHeight) of the image into the
    /// parallelogram, leaving out every pixel whose red, green and blue each lie between those
    /// of `lowKey` and `highKey` (colour integers).
    bool DrawEncodedImageKeyed(std::string_view stream, int32_t sourceWidth, uint32_t highKey,
                               uint32_t lowKey, int32_t sourceHeight, double x1, double y1,
                               double x2, double y2, double x3, double y3);
    void DrawGraphic(const TPDFRaster& graphic, double x1, double y1, double x2, double y2,
                     double x3, double y3) override;

    /// Draws a prepared image (Argb32) so that its upper-left, upper-right and lower-left corners
    /// land on the three points. An axis-aligned image is resampled onto the device pixels it
    /// covers: area averages where it is reduced; where it is magnified, whole samples from four
    /// times on, linear interpolation below that or when the settings or the image ask for
    /// smoothing (LumoraPicasso_Prepared.cpp). No decoding or conversion happens here.
    bool DrawPreparedImage(const TPDFPreparedImage& image, double x1, double y1, double x2,
                           double y2, double x3, double y3);
    /// Paints the fill colour (with the fill opacity) through a prepared coverage mask (Alpha8):
    /// a stencil mask, laid out as DrawPreparedImage lays out images when magnified, painted by
    /// exact area coverage when reduced.
    bool DrawPreparedMask(const TPDFPreparedImage& mask, double x1, double y1, double x2, double y2,
                          double x3, double y3);

    // Glyph coverage masks (LumoraPicasso_Paint.cpp). Filling text glyph by glyph from masks
    // made once per glyph, size and quarter-pixel position costs far less than filling every
    // text show's outlines; the glyph lands within an eighth of a pixel of its place.

    /// True when glyphs filled now may come from masks: bound, anti-aliased, a plain fill colour
    /// (no paint), no soft mask, normal blending and no clip waiting for the path.
    bool GlyphMasksUsable() const;
    /// Paints the kept mask of glyph `name` placed by `placement` (glyph units to device) in the
    /// fill colour; false when `masks` holds none for it.
    bool DrawGlyphMask(TPDFGlyphMasks& masks, const TBytes& name, const TPDFMatrix& placement);
    /// Takes the current path (the outline of glyph `name` placed by `placement`), keeps its
    /// mask in `masks` and paints it, then ends the path. A glyph too large for a mask, or met
    /// when `masks` is full, is filled as a path (non-zero rule).
    void FillGlyphPath(TPDFGlyphMasks& masks, const TBytes& name, const TPDFMatrix& placement);

    // Paints, blending, soft masks, groups and layers (LumoraPicasso_Paint.cpp).

    /// A paint used instead of the fill / stroke colour; null goes back to the colour.
    void SetFillPaint(TPDFPaintRef paint) { m_fillPaint = std::move(paint); }
    void SetStrokePaint(TPDFPaintRef paint) { m_strokePaint = std::move(paint); }
    /// How painting combines with what is below (Cairo's blend operators).
    void SetBlendMode(TPDFBlendMode mode) { m_blendMode = mode; }
    /// A coverage mask (Alpha8, this target's size) that everything painted is scaled by; null:
    /// none.
    void SetSoftMask(TPDFSoftMaskRef mask) { m_softMask = std::move(mask); }
    /// Paints `paint` over the whole clip (the sh operator) with the fill opacity, the blend
    /// mode and the soft mask. The path being built is kept.
    void PaintShading(const TPDFPaintRef& paint);
    /// Starts a group: what is drawn until EndGroup is composited as one picture (an isolated
    /// transparency group). Groups nest.
    void BeginGroup();
    /// Composites the group with `alpha`, `mode` and, when given, the coverage `mask` (Alpha8,
    /// this target's size).
    void EndGroup(double alpha, TPDFBlendMode mode, const TPDFPreparedImage* mask);
    /// Binds the target to a transparent ARGB surface of its own (filled with `background` when
    /// given), for pattern cells and soft masks. False when the size is refused.
    bool AttachLayer(int32_t width, int32_t height, std::optional<uint32_t> background);
    /// The pixels drawn so far as an Argb32 image (premultiplied); empty while unbound.
    TPDFPreparedImage LayerImage();
    int32_t Width() const;
    int32_t Height() const;

    /// Decodes the image in `input` and appends it to `output` encoded with the encoder (see
    /// FindEncoder). Palette images stay palette images. True when writing succeeded.
    static bool ReencodeImage(std::string_view input, TBytes& output, const TEncoderId& encoder);
    /// The encoder for the MIME type ("image/bmp", "image/png"), or nothing.
    static std::optional<TEncoderId> FindEncoder(std::string_view mimeType);
    /// Encoders looked up when binding; all zero when missing.
    const TEncoderId& BmpEncoder() const { return m_bmpEncoder; }
    const TEncoderId& PngEncoder() const { return m_pngEncoder; }

  private:
    struct TBackend;
    struct TImageDraw;

    void BeginPathIfNone();
    void PreparePainting();
    void ApplyPendingClip();
    void FinishPath();
    void SetPenOnBackend();
    void SetBrushOnBackend();
    void PaintPath(bool fill, bool stroke);
    bool DrawImageBytes(std::string_view stream, const TImageDraw& draw);
    bool DrawRaster(const TPDFRaster& raster, const TImageDraw& draw);

    double m_currentX = 0;
    double m_currentY = 0;
    TGDIPlusSettings m_settings;
    uint32_t m_fillColor = 0;
    uint32_t m_strokeColor = 0;
    double m_lineWidth = 1.0;
    int32_t m_lineCap = 0;
    int32_t m_lineJoin = 0;
    double m_miterLimit = 10.0;
    TGPDashArray m_dashArray;
    double m_dashOffset = 0;
    double m_strokeAlpha = 1.0;
    double m_fillAlpha = 1.0;
    uint8_t m_fillRule = kFillRuleNotSet;
    TPDFPaintRef m_fillPaint;
    TPDFPaintRef m_strokePaint;
    TPDFBlendMode m_blendMode = TPDFBlendMode::Normal;
    TPDFSoftMaskRef m_softMask;
    bool m_clipPending = false;
    bool m_clipChanged = true;
    int32_t m_currentClip = 0;
    TEncoderId m_bmpEncoder{};
    TEncoderId m_pngEncoder{};
    std::unique_ptr<TBackend> m_backend;
};

} // namespace lumora
