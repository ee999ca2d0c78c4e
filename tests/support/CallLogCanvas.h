#pragma once

// A drawing target for tests that writes down every call as text ("m 10 20", "c ...", "h"),
// so a test can compare what a shape, a glyph or a page drew with the path it expects.

#include "LumoraGenericCanvas.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

namespace lumora::test {

class TCallLog : public TPDFGenericCanvas
{
  public:
    /// With `roundToThousandths`, coordinates are rounded to 1/1000 (and -0 written as 0), for
    /// paths computed through scales that leave tiny remainders.
    explicit TCallLog(bool roundToThousandths = false) : m_round(roundToThousandths) {}

    std::vector<std::string> Calls;

    void NewPath() override { Calls.push_back("n"); }
    void MoveTo(double x, double y) override { Add("m", {x, y}); }
    void LineTo(double x, double y) override { Add("l", {x, y}); }
    void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) override
    {
        Add("c", {x1, y1, x2, y2, x3, y3});
    }
    void QuadTo(double x1, double y1, double x2, double y2) override { Add("q", {x1, y1, x2, y2}); }
    void ClosePath() override { Calls.push_back("h"); }
    void StrokePath() override { Calls.push_back("S"); }
    void FillPath() override { Calls.push_back("f"); }
    void FillStrokePath() override { Calls.push_back("B"); }
    void DrawGraphic(const TPDFRaster&, double, double, double, double, double, double) override
    {
        Calls.push_back("Do");
    }

    /// Every call on one line, separated by " | ".
    std::string Text() const
    {
        std::string text;
        for (const std::string& call : Calls)
            text += (text.empty() ? "" : " | ") + call;
        return text;
    }

  private:
    void Add(const char* op, std::initializer_list<double> values)
    {
        std::string text = op;
        for (double v : values) {
            if (m_round)
                v = std::fabs(v) < 5e-7 ? 0.0 : std::round(v * 1000) / 1000;
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, " %g", v);
            text += buffer;
        }
        Calls.push_back(text);
    }

    bool m_round;
};

} // namespace lumora::test
