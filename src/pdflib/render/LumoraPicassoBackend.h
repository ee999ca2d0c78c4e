#pragma once

// Cairo state of a bound TPDFPicasso, shared by its implementation files only.

#include "CairoSurface.h"
#include "LumoraPicasso.h"

#include <memory>
#include <vector>

namespace lumora {

/// One clip path intersected into the clip. A clip state is the chain from a node to the root;
/// nodes are immutable, so a captured state is just a reference to its last node and stays
/// valid however the clip changes later.
struct TClipNode
{
    std::shared_ptr<const TClipNode> Parent;
    platform::TCairoPath Path;
    cairo_fill_rule_t Rule = CAIRO_FILL_RULE_WINDING;
    cairo_antialias_t Antialias = CAIRO_ANTIALIAS_DEFAULT;
    /// Nodes from the root down to this one.
    size_t Depth = 1;
};
using TClipState = std::shared_ptr<const TClipNode>;

struct TPDFPicasso::TBackend
{
    TPDFRaster* Raster = nullptr;
    platform::TCairoSurface Surface;
    platform::TCairoContext Context;
    /// Edge smoothing of paths, and image sampling outside the image quality bracket.
    cairo_antialias_t PathAntialias = CAIRO_ANTIALIAS_DEFAULT;
    cairo_filter_t Filter = CAIRO_FILTER_GOOD;

    bool PathOpen = false;
    /// Points of the path counted as a GDI+ path counts them (a figure's first segment brings
    /// its start point too; curves bring three points each).
    int64_t PointCount = 0;
    bool FigureHasPoints = false;
    cairo_fill_rule_t PathRule = CAIRO_FILL_RULE_EVEN_ODD;

    /// The clip the context holds now (null: none).
    TClipState Clip;
    /// The clip nodes the context has applied, root first; each sits on a cairo_save of its
    /// own, so going back to an ancestor clip is one cairo_restore per level left.
    std::vector<TClipState> Applied;
    /// True subpath start and whether any point of the path lies beyond the guard box.
    double FigureStartX = 0;
    double FigureStartY = 0;
    /// Captured clip states; handle h is entry h - 1.
    std::vector<TClipState> Saved;

    /// Open groups: the clip each began with, and how many clip levels were applied then (a
    /// clip change never leaves a group's own levels).
    std::vector<TClipState> GroupClips;
    std::vector<size_t> GroupFloors;
    /// Sources made from paints, reused while the same paint is set (keyed by its serial).
    struct TPaintSource
    {
        TPDFPaintRef Paint;
        platform::TCairoSurface Surface;
        platform::TCairoPattern Pattern;
    };
    TPaintSource PaintSources[2];
    size_t NextPaintSource = 0;
    /// The soft mask's surface, made for the mask it holds.
    TPDFSoftMaskRef MaskHeld;
    platform::TCairoSurface MaskSurface;

    /// The Cairo source for `paint`; null when Cairo refuses it.
    cairo_pattern_t* SourceFor(const TPDFPaintRef& paint);
    /// A surface over the coverage bytes of `mask`; null when unusable.
    cairo_surface_t* MaskSurfaceFor(const TPDFSoftMaskRef& mask);

    cairo_t* Cr() const { return Context.Get(); }
    /// Makes the context's clip `state`, keeping the path being built. Costs one step per clip
    /// level left or entered, not per level of the whole chain.
    void SetContextClip(const TClipState& state);
    /// Intersects the context's clip with `node` (the current path), under a cairo_save.
    void PushClip(const TClipState& node);
    /// Replaces a context that Cairo put into an error state (which would silently swallow
    /// every later operation) with a fresh one holding the same clip.
    void Revive();
    /// Draws the source rectangle of `surface` (width x height pixels) as `draw` says; false
    /// when the parallelogram is degenerate.
    bool DrawSurface(cairo_surface_t* surface, int32_t width, int32_t height,
                     const TImageDraw& draw, bool smoothImages);
};

/// Detaches the path being built while `body` draws something else, then puts it back.
template <class TBody> void WithPathSetAside(cairo_t* cr, bool pathOpen, TBody body)
{
    platform::TCairoPath kept;
    if (pathOpen)
        kept = platform::TCairoPath(cairo_copy_path(cr));
    cairo_new_path(cr);
    body();
    cairo_new_path(cr);
    if (kept && kept.Get()->status == CAIRO_STATUS_SUCCESS)
        cairo_append_path(cr, kept.Get());
}

} // namespace lumora
