// Fill and stroke throughput of the raster target on a page-sized set of paths: 10,000 random
// closed Bezier paths on an A4 page at 150 DPI (1240 x 1754 pixels).

#include "LumoraPicasso.h"

#include <benchmark/benchmark.h>
#include <random>
#include <vector>

using namespace lumora;

namespace {

constexpr int kPageWidth = 1240;
constexpr int kPageHeight = 1754;
constexpr int kPathCount = 10000;
constexpr int kCurvesPerPath = 4;

struct TRandomPath
{
    double StartX, StartY;
    double Points[kCurvesPerPath][6];
};

// Paths of up to about 120 pixels across, scattered over the page, the same on every run.
const std::vector<TRandomPath>& PathSet()
{
    static const std::vector<TRandomPath> paths = [] {
        std::mt19937 random(20240607);
        std::uniform_real_distribution<double> x(0, kPageWidth), y(0, kPageHeight);
        std::uniform_real_distribution<double> delta(-60, 60);
        std::vector<TRandomPath> set(kPathCount);
        for (TRandomPath& p : set) {
            p.StartX = x(random);
            p.StartY = y(random);
            for (auto& curve : p.Points)
                for (int i = 0; i < 6; i += 2) {
                    curve[i] = p.StartX + delta(random);
                    curve[i + 1] = p.StartY + delta(random);
                }
        }
        return set;
    }();
    return paths;
}

void BuildPath(TPDFPicasso& target, const TRandomPath& p)
{
    target.NewPath();
    target.MoveTo(p.StartX, p.StartY);
    for (const auto& c : p.Points)
        target.CurveTo(c[0], c[1], c[2], c[3], c[4], c[5]);
    target.ClosePath();
}

enum class TPaint
{
    Fill,
    Stroke,
    DashedStroke,
};

void PaintPaths(benchmark::State& state, TPaint paint)
{
    TPDFRaster raster(kPageWidth, kPageHeight);
    TGDIPlusSettings settings;
    settings.Antialias = uint8_t(state.range(0));
    TPDFPicasso target;
    target.AttachCanvas(raster, settings);
    target.SetFillAlpha(0.8);
    target.SetLineWidth(1.5);
    target.SetLineJoin(1);
    if (paint == TPaint::DashedStroke)
        target.SetDash({2.0f, 1.0f}, 0);
    const std::vector<TRandomPath>& paths = PathSet();
    uint32_t color = 0;
    for (auto _ : state) {
        for (const TRandomPath& p : paths) {
            color = color * 1103515245u + 12345u;
            BuildPath(target, p);
            if (paint == TPaint::Fill) {
                target.SetFillColor(color & 0xFFFFFF);
                target.SetFillRule(kFillRuleNonZero);
                target.FillPath();
            } else {
                target.SetStrokeColor(color & 0xFFFFFF);
                target.StrokePath();
            }
        }
        target.Flush();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPathCount);
}

void BM_FillPaths(benchmark::State& state)
{
    PaintPaths(state, TPaint::Fill);
}

void BM_StrokePaths(benchmark::State& state)
{
    PaintPaths(state, TPaint::Stroke);
}

void BM_DashedStrokePaths(benchmark::State& state)
{
    PaintPaths(state, TPaint::DashedStroke);
}

// Argument: anti-aliasing on (1) or off (0).
BENCHMARK(BM_FillPaths)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrokePaths)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DashedStrokePaths)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
