/*
 * Builds one plot as a string of SVG markup. The drawing calls turn plot units into pixels with px
 * and py and append elements to one of four buffers: grid_, notes_, data_ and over_. str() joins
 * the buffers in that order, so later ones paint over earlier ones, and it clips the notes and the
 * data to the plot area, while the grid and the text stay unclipped. Within one buffer, later
 * calls paint over earlier ones.
 */
#include "report/svg.h"

#include <cmath>
#include <cstdio>

#include "report/text.h"

namespace report {

namespace {

std::string tooltip(std::string_view text) {
    if (text.empty()) return "";
    return "<title>" + html_escape(text) + "</title>";
}

// The decimals come from the step, not from the value: the loop stops at the first count that
// makes the step whole, or at 4. A step of 2.5 is whole once multiplied by 10, so its labels get 1
// decimal; a step of 20 needs none.
std::string tick_label(double v, double step) {
    int decimals = 0;
    while (decimals < 4 && std::fabs(step * std::pow(10, decimals) -
                                     std::round(step * std::pow(10, decimals))) > 1e-6)
        ++decimals;
    return format_number(v, decimals);
}

}  // namespace

std::string svg_num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    if (buf[0] == '-' && std::string_view(buf) == "-0.0") return "0.0";
    return buf;
}

std::vector<double> nice_ticks(double lo, double hi, int count) {
    std::vector<double> ticks;
    if (!(hi > lo) || count < 1) return ticks;
    const double raw = (hi - lo) / count;
    // The power of ten at or below the raw step. For 0 to 150 in 10 parts raw is 15 and mag is 10;
    // the factors 1 and 2 give 10 and 20, and 20 is the first to reach 15, so the ticks are 0, 20
    // and so on up to 140.
    const double mag = std::pow(10, std::floor(std::log10(raw)));
    double step = mag;
    for (double f : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        step = f * mag;
        if (step >= raw) break;
    }
    // The slack of a billionth of a step keeps a tick that lies on lo or hi when rounding has
    // pushed it just outside.
    for (double v = std::ceil(lo / step - 1e-9) * step; v <= hi + step * 1e-9; v += step)
        ticks.push_back(std::fabs(v) < step * 1e-9 ? 0.0 : v);
    return ticks;
}

SvgPlot::SvgPlot(const PlotFrame& frame) : frame_(frame) {
    // px and py divide by these ranges, so an empty or reversed one is opened to one unit from x0
    // or y0.
    if (!(frame_.x1 > frame_.x0)) frame_.x1 = frame_.x0 + 1;
    if (!(frame_.y1 > frame_.y0)) frame_.y1 = frame_.y0 + 1;
    // str() names the clip path with this, so plots that share an id on one page would refer to
    // the same clip rectangle.
    id_ = frame_.id.empty() ? "plot" : frame_.id;
}

double SvgPlot::px(double x) const {
    return frame_.left + (x - frame_.x0) / (frame_.x1 - frame_.x0) * area_width();
}

double SvgPlot::py(double y) const {
    const double h = frame_.height - frame_.top - frame_.bottom;
    const double f = (y - frame_.y0) / (frame_.y1 - frame_.y0);
    // SVG counts y downwards, so the fraction is turned over unless larger values are to lie
    // lower. With height 220, top 40 and bottom 36, y0 lands at 184 and y1 at 40.
    return frame_.y_down ? frame_.top + f * h : frame_.top + (1 - f) * h;
}

void SvgPlot::axes() {
    const double top = frame_.top, bottom = frame_.height - frame_.bottom;
    const double left = frame_.left, right = frame_.width - frame_.right;
    // About one tick for each 90 pixels: an area of 886 pixels asks for 9, and a narrow one still
    // asks for 2.
    const auto xt = nice_ticks(frame_.x0, frame_.x1, std::max(2, area_width() / 90));
    const auto yt = frame_.y_ticks ? nice_ticks(frame_.y0, frame_.y1, 4) : std::vector<double>{};
    const double xstep = xt.size() > 1 ? xt[1] - xt[0] : 1;
    const double ystep = yt.size() > 1 ? yt[1] - yt[0] : 1;
    for (double v : xt) {
        const std::string x = svg_num(px(v));
        grid_ += "<line x1=\"" + x + "\" y1=\"" + svg_num(top) + "\" x2=\"" + x + "\" y2=\"" +
                 svg_num(bottom) + "\"/>";
        over_ += "<text x=\"" + x + "\" y=\"" + svg_num(bottom + 14) +
                 "\" text-anchor=\"middle\">" + tick_label(v, xstep) + "</text>";
    }
    for (double v : yt) {
        const std::string y = svg_num(py(v));
        grid_ += "<line x1=\"" + svg_num(left) + "\" y1=\"" + y + "\" x2=\"" + svg_num(right) +
                 "\" y2=\"" + y + "\"/>";
        over_ += "<text x=\"" + svg_num(left - 5) + "\" y=\"" + svg_num(py(v) + 4) +
                 "\" text-anchor=\"end\">" + tick_label(v, ystep) + "</text>";
    }
    if (!frame_.x_label.empty())
        over_ += "<text x=\"" + svg_num(left + area_width() / 2.0) + "\" y=\"" +
                 svg_num(frame_.height - 4) + "\" text-anchor=\"middle\">" +
                 html_escape(frame_.x_label) + "</text>";
    if (!frame_.y_label.empty())
        over_ += "<text x=\"12\" y=\"" + svg_num((top + bottom) / 2) +
                 "\" text-anchor=\"middle\" transform=\"rotate(-90 12 " +
                 svg_num((top + bottom) / 2) + ")\">" + html_escape(frame_.y_label) + "</text>";
}

void SvgPlot::line(const Series& s, std::string_view colour, double stroke_width) {
    // The times must ascend: skipping to the left edge, gathering a column and stopping at the
    // right edge all rely on it. Surplus entries in the longer vector are ignored.
    const size_t n = std::min(s.t.size(), s.v.size());
    if (n == 0) return;
    std::string d;
    d.reserve(size_t(area_width()) * 4 * 14);
    bool pen_down = false;
    auto put = [&](double t, double v) {
        d += pen_down ? 'L' : 'M';
        d += svg_num(px(t));
        d += ',';
        d += svg_num(py(v));
        pen_down = true;
    };
    // Points outside the visible range are cut down to the last one before it and the first
    // one after it, so the line reaches the edges.
    size_t i = 0;
    while (i + 1 < n && s.t[i + 1] < frame_.x0) ++i;
    const double width = frame_.x1 - frame_.x0;
    while (i < n) {
        const double t = s.t[i];
        if (is_na(s.v[i])) {
            pen_down = false;
            ++i;
            continue;
        }
        // floor keeps a point just left of x0 in column -1; a cast alone would cut towards zero
        // and mix it with the first visible column.
        const long column = long(std::floor((t - frame_.x0) / width * area_width()));
        // Collect the column's points.
        size_t j = i;
        size_t lo = i, hi = i;
        while (j < n && !is_na(s.v[j]) &&
               long(std::floor((s.t[j] - frame_.x0) / width * area_width())) == column) {
            if (s.v[j] < s.v[lo]) lo = j;
            if (s.v[j] > s.v[hi]) hi = j;
            ++j;
        }
        const size_t last = j - 1;
        put(s.t[i], s.v[i]);
        // The extremes go out in time order, and a point that is also the first or last is not
        // repeated. Values 3, 9, 1, 4 in one column have the highest at the second place and the
        // lowest at the third, so all four are drawn in sequence.
        const size_t a = std::min(lo, hi), b = std::max(lo, hi);
        if (a != i && a != last) put(s.t[a], s.v[a]);
        if (b != i && b != last && b != a) put(s.t[b], s.v[b]);
        if (last != i) put(s.t[last], s.v[last]);
        i = j;
        // t is the column's first time, so the first column beyond x1 is still drawn and the clip
        // path cuts the line at the edge.
        if (t > frame_.x1) break;
    }
    if (d.empty()) return;
    data_ += "<path fill=\"none\" stroke=\"" + std::string(colour) + "\" stroke-width=\"" +
             svg_num(stroke_width) + "\" stroke-linejoin=\"round\" d=\"" + d + "\"/>";
}

void SvgPlot::span(double x0, double x1, std::string_view colour, double opacity,
                   std::string_view text) {
    const double a = std::max(px(x0), double(frame_.left));
    const double b = std::min(px(x1), double(frame_.width - frame_.right));
    // A span wholly outside the area comes out reversed after the cut and is dropped, as is one
    // with a NaN limit. A very short one is still drawn 1 pixel wide.
    if (!(b >= a)) return;
    notes_ += "<rect x=\"" + svg_num(a) + "\" y=\"" + svg_num(frame_.top) + "\" width=\"" +
              svg_num(std::max(b - a, 1.0)) + "\" height=\"" +
              svg_num(frame_.height - frame_.top - frame_.bottom) + "\" fill=\"" +
              std::string(colour) + "\" fill-opacity=\"" + format_number(opacity, 2) + "\">" +
              tooltip(text) + "</rect>";
}

void SvgPlot::vline(double x, std::string_view colour, std::string_view text, bool dashed) {
    if (x < frame_.x0 || x > frame_.x1) return;
    const std::string xs = svg_num(px(x));
    notes_ += "<line x1=\"" + xs + "\" y1=\"" + svg_num(frame_.top) + "\" x2=\"" + xs + "\" y2=\"" +
              svg_num(frame_.height - frame_.bottom) + "\" stroke=\"" + std::string(colour) + "\"" +
              (dashed ? " stroke-dasharray=\"4 3\"" : "") + ">" + tooltip(text) + "</line>";
}

void SvgPlot::hline(double y, std::string_view colour, std::string_view text) {
    // There is no range check here: a level outside y0 to y1 falls outside the data area, where
    // the clip path hides it.
    const std::string ys = svg_num(py(y));
    notes_ += "<line x1=\"" + svg_num(frame_.left) + "\" y1=\"" + ys + "\" x2=\"" +
              svg_num(frame_.width - frame_.right) + "\" y2=\"" + ys + "\" stroke=\"" +
              std::string(colour) + "\" stroke-dasharray=\"6 3\">" + tooltip(text) + "</line>";
}

void SvgPlot::rect(double x0, double y0, double x1, double y1, std::string_view colour,
                   std::string_view text) {
    const double a = px(std::min(x0, x1)), b = px(std::max(x0, x1));
    const double c = std::min(py(y0), py(y1)), d = std::max(py(y0), py(y1));
    data_ += "<rect x=\"" + svg_num(a) + "\" y=\"" + svg_num(c) + "\" width=\"" +
             svg_num(std::max(b - a, 0.5)) + "\" height=\"" + svg_num(std::max(d - c, 0.5)) +
             "\" fill=\"" + std::string(colour) + "\">" + tooltip(text) + "</rect>";
}

void SvgPlot::flag(double x, std::string_view colour, std::string_view text) {
    if (x < frame_.x0 || x > frame_.x1) return;
    const double cx = px(x), y = frame_.top;
    // The base runs 8 pixels along the top edge of the data area and the tip hangs 7 pixels below
    // it, within the clip rectangle.
    notes_ += "<path d=\"M" + svg_num(cx - 4) + "," + svg_num(y) + "L" + svg_num(cx + 4) + "," +
              svg_num(y) + "L" + svg_num(cx) + "," + svg_num(y + 7) + "Z\" fill=\"" +
              std::string(colour) + "\">" + tooltip(text) + "</path>";
}

void SvgPlot::legend(const std::vector<std::pair<std::string, std::string>>& entries) {
    double x = frame_.width - frame_.right;
    // Right-aligned, last entry rightmost.
    std::string out;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        // The width is an estimate: 7 pixels a character, counted as characters and not bytes,
        // plus 22 for the swatch and the gaps. From a right edge of 946, a six-letter name puts
        // its swatch at 882 and its text at 898.
        const double w = 22 + 7.0 * double(utf8_length(it->first));
        x -= w;
        out += "<rect x=\"" + svg_num(x) + "\" y=\"22\" width=\"12\" height=\"10\" fill=\"" +
               it->second + "\"/><text x=\"" + svg_num(x + 16) + "\" y=\"31\">" +
               html_escape(it->first) + "</text>";
    }
    over_ += out;
}

void SvgPlot::label(double x, double y, std::string_view text, std::string_view anchor) {
    over_ += "<text x=\"" + svg_num(x) + "\" y=\"" + svg_num(y) + "\" text-anchor=\"" +
             std::string(anchor) + "\">" + html_escape(text) + "</text>";
}

std::string SvgPlot::str() const {
    const int w = frame_.width, h = frame_.height;
    const std::string aw = std::to_string(area_width());
    const std::string ah = std::to_string(h - frame_.top - frame_.bottom);
    const std::string l = std::to_string(frame_.left), t = std::to_string(frame_.top);
    std::string s;
    s.reserve(grid_.size() + notes_.size() + data_.size() + over_.size() + 1024);
    s += "<svg class=\"plot\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(w) +
         "\" height=\"" + std::to_string(h) + "\" viewBox=\"0 0 " + std::to_string(w) + " " +
         std::to_string(h) + "\" role=\"img\" aria-label=\"" + html_escape(frame_.title) + "\">";
    s += "<title>" + html_escape(frame_.title) + "</title>";
    s += "<defs><clipPath id=\"" + id_ + "\"><rect x=\"" + l + "\" y=\"" + t + "\" width=\"" + aw +
         "\" height=\"" + ah + "\"/></clipPath></defs>";
    s += "<text class=\"plot-title\" x=\"" + l + "\" y=\"15\">" + html_escape(frame_.title) +
         "</text>";
    s += "<rect class=\"plot-area\" x=\"" + l + "\" y=\"" + t + "\" width=\"" + aw +
         "\" height=\"" + ah + "\"/>";
    s += "<g class=\"grid\">" + grid_ + "</g>";
    s += "<g class=\"annotation\" clip-path=\"url(#" + id_ + ")\">" + notes_ + "</g>";
    s += "<g class=\"data\" clip-path=\"url(#" + id_ + ")\">" + data_ + "</g>";
    s += "<g class=\"axis\">" + over_ + "</g>";
    s += "</svg>";
    return s;
}

}  // namespace report
