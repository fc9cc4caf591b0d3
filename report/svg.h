// Inline SVG plots for the report pages: a data area with axes, lines decimated to the
// pixel columns they are drawn in, spans, markers and bars. Everything is drawn in the
// page's own markup: no script, no external file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "report/tracker_measures.h"

namespace report {

struct PlotFrame {
    std::string id;  // unique within the page (the data area's clip path)
    int width = 960, height = 220;
    int left = 60, right = 14, top = 40, bottom = 36;
    double x0 = 0, x1 = 1, y0 = 0, y1 = 1;
    bool y_down = false;  // larger y lower (screen rows)
    bool y_ticks = true;
    std::string title, x_label, y_label;
};

class SvgPlot {
  public:
    explicit SvgPlot(const PlotFrame& frame);

    double px(double x) const;
    double py(double y) const;
    int area_width() const { return frame_.width - frame_.left - frame_.right; }

    // Axes, ticks and grid.
    void axes();
    // A line through the series, reduced to at most four points per pixel column (first,
    // lowest, highest, last), broken where a value is missing.
    void line(const Series& s, std::string_view colour, double stroke_width = 1.2);
    // A shaded vertical span (an annotation: events, windows).
    void span(double x0, double x1, std::string_view colour, double opacity,
              std::string_view tooltip);
    void vline(double x, std::string_view colour, std::string_view tooltip, bool dashed = true);
    void hline(double y, std::string_view colour, std::string_view tooltip);
    // A data rectangle in plot units (bars, cells).
    void rect(double x0, double y0, double x1, double y1, std::string_view colour,
              std::string_view tooltip);
    // A small triangle above the data area at x (an annotation).
    void flag(double x, std::string_view colour, std::string_view tooltip);
    // Legend entries drawn in the top margin.
    void legend(const std::vector<std::pair<std::string, std::string>>& entries);
    // Raw SVG inside the data group (coordinates already in pixels).
    void raw(std::string_view svg) { data_ += svg; }
    void raw_annotation(std::string_view svg) { notes_ += svg; }
    // A text outside the data area, at pixel (x, y): a category's label in the margin.
    // `anchor` is "start", "middle" or "end".
    void label(double x, double y, std::string_view text, std::string_view anchor = "end");

    std::string str() const;

  private:
    PlotFrame frame_;
    std::string id_;
    std::string grid_, notes_, data_, over_;
};

// Tick positions: about `count` round numbers between lo and hi.
std::vector<double> nice_ticks(double lo, double hi, int count);

// A number as SVG writes it (one decimal, no "-0").
std::string svg_num(double v);

}  // namespace report
