/*
 * Builds a single HTML page of tables and SVG plots from the records read and their analysis.
 * WriteHtmlReport gathers the page section by section in one string and writes it to the stream at
 * the end. Each plot is drawn into an SVG string of its own, through a Frame that turns data
 * values into pixels, and is then wrapped in a figure. Texts that come from the data are escaped
 * on their way in, while fixed labels are added as they stand. Subjects in the data and in the
 * analysis are matched by index, so both lists must have the same order and length.
 */
#include "HtmlReport.h"

#include "TableFiles.h"

#include "text/Windows1252.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace companion {
namespace {

// The first three tell stimulus kinds apart, the last two the calibration directions. Control and
// line to number share a blue, which does not clash because they appear in different plots.
constexpr const char *ControlColour = "#1f77b4";
constexpr const char *ViolatingColour = "#d62728";
constexpr const char *FillerColour = "#7f7f7f";
constexpr const char *LineToNumberColour = "#1f77b4";
constexpr const char *NumberToLineColour = "#e66100";

// Makes UTF-8 fit for element text and for attributes in double quotes; an apostrophe is left
// alone, so the result must not go into a single-quoted attribute. Going byte by byte is enough,
// since the bytes of a multi-byte character are all above the ASCII range and pass unchanged.
std::string Escape(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (char c : utf8) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// A text of Results.txt, in its 8-bit code page.
std::string Text(std::string_view bytes)
{
    // Converted first and escaped second, as Escape passes its bytes on as UTF-8. The result is
    // markup already; escaping it again would show "&amp;" on the page.
    return Escape(Windows1252ToUtf8(bytes));
}

// A missing value, a NaN and an infinity all read "NA", so callers can pass a fit or correlation
// that could not be computed.
std::string Number(std::optional<double> value, int decimals = 3)
{
    if (!value || !std::isfinite(*value))
        return "NA";
    char text[32];
    // Negative zero equals 0 and is replaced by plain zero, which keeps "-0.000" from standing for
    // it.
    std::snprintf(text, sizeof text, "%.*f", decimals, *value == 0 ? 0.0 : *value);
    return text;
}

// A tenth of a pixel is fine enough for drawing and keeps the page small. SVG wants a decimal
// point, so the C numeric locale must be one that prints it.
std::string Pixel(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v);
    return text;
}

// The default covers fillers and also gives any other value a colour.
const char *KindColour(StimulusKind kind)
{
    switch (kind) {
    case StimulusKind::Control:
        return ControlColour;
    case StimulusKind::Violating:
        return ViolatingColour;
    default:
        return FillerColour;
    }
}

// Data coordinates to the pixels of one plot area.
struct Frame
{
    // Sets the outer size only; the caller must set the data ranges before it asks for X or Y.
    Frame(double width, double height)
        : width(width)
        , height(height)
    {
    }

    double width, height;
    // The margins hold the lettering that Axes draws: tick labels and the turned title at the
    // left, labels and title at the bottom.
    double left = 48, right = 12, top = 12, bottom = 36;
    // Data values at the edges of the plot area. Each pair must differ, because X and Y divide by
    // the difference.
    double x0 = 0, x1 = 1, y0 = 0, y1 = 1;

    // With width 250 and a range of 1 to 3, the value 2 gives 48 + 0.5 * 190 = 143. Nothing is
    // clipped: a value outside the range lands outside the plot area.
    double X(double x) const { return left + (x - x0) / (x1 - x0) * (width - left - right); }
    double Y(double y) const
    {
        // Pixels count downwards in SVG, so larger values must come out smaller: at height 230, y0
        // lies at 194 and y1 at 12.
        return height - bottom - (y - y0) / (y1 - y0) * (height - top - bottom);
    }
};

struct Tick
{
    // In the axis's own units, so the log10 of the labelled value on a logarithmic axis.
    double at;
    std::string label;
};

// Ticks at 1, 2 and 5 times the powers of ten, for axes of log10 values.
std::vector<Tick> LogTicks(double lo, double hi)
{
    std::vector<Tick> ticks;
    // Starts and ends on whole decades and lets the test below drop what lies outside. For 0.9 to
    // 2.1 the decades 0 to 3 are tried, and 10, 20, 50 and 100 remain.
    for (int decade = static_cast<int>(std::floor(lo)); decade <= static_cast<int>(std::ceil(hi));
         ++decade) {
        for (int step : {1, 2, 5}) {
            const double at = decade + std::log10(step);
            // The small tolerance keeps a tick that rounding has pushed just over the edge.
            if (at < lo - 1e-9 || at > hi + 1e-9)
                continue;
            char label[32];
            std::snprintf(label, sizeof label, "%g", std::pow(10.0, at));
            ticks.push_back({at, label});
        }
    }
    return ticks;
}

// Needs hi above lo, since it takes the logarithm of their difference.
std::vector<Tick> LinearTicks(double lo, double hi)
{
    // Aims at about five intervals. For -1.1 to 1.1 raw is 0.44 and magnitude 0.1; 1 and 2 times
    // that are too small, 5 times gives the step 0.5 and the ticks -1, -0.5, 0, 0.5 and 1.
    const double raw = (hi - lo) / 5;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    double step = magnitude;
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * magnitude >= raw) {
            step = m * magnitude;
            break;
        }
    std::vector<Tick> ticks;
    // Begins at the first multiple of step inside the range, so the labels are round numbers and
    // zero is among them when the range spans it.
    for (double at = std::ceil(lo / step) * step; at <= hi + 1e-9; at += step) {
        char label[32];
        // Repeated adding can leave a tiny remainder where zero is meant, which %g would print in
        // full.
        std::snprintf(label, sizeof label, "%g", std::abs(at) < step / 1e6 ? 0.0 : at);
        ticks.push_back({at, label});
    }
    return ticks;
}

// Titles and tick labels go in as markup, unescaped. SVG paints in document order, so this is
// called before the points, which then lie on top of the frame.
void Axes(std::string &svg, const Frame &f, const std::vector<Tick> &xTicks,
          const std::vector<Tick> &yTicks, const std::string &xTitle, const std::string &yTitle)
{
    const std::string xa = Pixel(f.left), xb = Pixel(f.width - f.right);
    const std::string ya = Pixel(f.top), yb = Pixel(f.height - f.bottom);
    svg += "<rect x=\"" + xa + "\" y=\"" + ya + "\" width=\"" + Pixel(f.width - f.left - f.right)
        + "\" height=\"" + Pixel(f.height - f.top - f.bottom)
        + "\" fill=\"none\" stroke=\"#999\"/>";
    for (const Tick &t : xTicks) {
        const std::string x = Pixel(f.X(t.at));
        svg += "<line x1=\"" + x + "\" y1=\"" + yb + "\" x2=\"" + x + "\" y2=\""
            + Pixel(f.height - f.bottom + 4) + "\" stroke=\"#999\"/><text x=\"" + x + "\" y=\""
            + Pixel(f.height - f.bottom + 15) + "\" text-anchor=\"middle\">" + t.label + "</text>";
    }
    for (const Tick &t : yTicks) {
        const std::string y = Pixel(f.Y(t.at));
        svg += "<line x1=\"" + Pixel(f.left - 4) + "\" y1=\"" + y + "\" x2=\"" + xa + "\" y2=\"" + y
            + "\" stroke=\"#999\"/><text x=\"" + Pixel(f.left - 6) + "\" y=\""
            + Pixel(f.Y(t.at) + 3) + "\" text-anchor=\"end\">" + t.label + "</text>";
    }
    svg += "<text x=\"" + Pixel((f.left + f.width - f.right) / 2) + "\" y=\"" + Pixel(f.height - 4)
        + "\" text-anchor=\"middle\">" + xTitle + "</text>";
    // The text is moved to its place first and turned there; turning by -90 degrees makes it read
    // upwards.
    svg += "<text transform=\"translate(11," + Pixel((f.top + f.height - f.bottom) / 2)
        + ") rotate(-90)\" text-anchor=\"middle\">" + yTitle + "</text>";
}

// The label goes into an attribute as it stands, so the caller must have escaped it. The caller
// also adds the closing tag.
std::string OpenSvg(const char *cssClass, const Frame &f, const std::string &label)
{
    return "<svg class=\"" + std::string(cssClass)
        + "\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Pixel(f.width) + "\" height=\""
        + Pixel(f.height) + "\" viewBox=\"0 0 " + Pixel(f.width) + " " + Pixel(f.height)
        + "\" role=\"img\" aria-label=\"" + label + "\">";
}

// Takes pixels, not data values, and a title that is already escaped. Browsers show the title
// element when the pointer rests on the mark.
void Point(std::string &svg, double x, double y, const char *colour, const std::string &title,
           bool square = false)
{
    if (square)
        svg += "<rect x=\"" + Pixel(x - 3) + "\" y=\"" + Pixel(y - 3)
            + "\" width=\"6\" height=\"6\" fill=\"" + colour + "\"><title>" + title
            + "</title></rect>";
    else
        svg += "<circle cx=\"" + Pixel(x) + "\" cy=\"" + Pixel(y) + "\" r=\"3.5\" fill=\"" + colour
            + "\"><title>" + title + "</title></circle>";
}

// Takes pixels as well. extra is raw attribute text and must begin with a space, as it follows the
// closing quote of the stroke.
void Segment(std::string &svg, double xa, double ya, double xb, double yb, const char *colour,
             const char *extra = "")
{
    svg += "<line x1=\"" + Pixel(xa) + "\" y1=\"" + Pixel(ya) + "\" x2=\"" + Pixel(xb) + "\" y2=\""
        + Pixel(yb) + "\" stroke=\"" + colour + "\"" + extra + "/>";
}

// The range of log10 values over every subject's calibration, so that all plots share axes.
std::pair<double, double> CalibrationRange(const ResultsData &data)
{
    // Infinities the wrong way round, so that the first value found sets both ends.
    double lo = INFINITY, hi = -INFINITY;
    for (const SubjectRecords &s : data.subjects)
        for (const auto *answers : {&s.lineToNumber, &s.numberToLine})
            for (const CalibrationAnswer &a : *answers)
                for (double v : {a.shown, a.response})
                    if (v > 0) {
                        // Values shown and responses go into one range, because both axes of a
                        // calibration plot use it.
                        lo = std::min(lo, std::log10(v));
                        hi = std::max(hi, std::log10(v));
                    }
    // Catches both no usable value at all, where lo is still above hi, and a single repeated
    // value. The fallback of 1 to 3 stands for 10 to 1000.
    if (!(lo < hi))
        return {1, 3};
    // A response of 1e-30 would squash everyone's plot; the range keeps to six decades.
    lo = std::max(lo, hi - 6);
    // The margin keeps marks off the frame, and is applied after the cut so that it is there in
    // either case.
    return {lo - 0.1, hi + 0.1};
}

void CalibrationPlot(std::string &html, const ResultsData &data, const SubjectRecords &s,
                     const SubjectSummary &m, std::pair<double, double> range)
{
    // Both axes get the same range, so a response equal to the value shown falls on the dashed
    // diagonal.
    Frame f {250, 230};
    f.x0 = f.y0 = range.first;
    f.x1 = f.y1 = range.second;
    // Escaped once here, as the name goes into both the label attribute and the caption.
    const std::string name = Escape(data.files[s.file]) + ", subject " + std::to_string(s.number);
    std::string svg = OpenSvg("calibration-plot", f, "Calibration of " + name);
    const auto ticks = LogTicks(range.first, range.second);
    Axes(svg, f, ticks, ticks, "value shown", "response");
    Segment(svg, f.X(range.first), f.Y(range.first), f.X(range.second), f.Y(range.second), "#ccc",
            " stroke-dasharray=\"4 3\"");
    // Draws one direction: its answers as marks, then the line from the fit that the analysis
    // made.
    const auto draw = [&](const std::vector<CalibrationAnswer> &answers, const LogLogFit &fit,
                          const char *colour, bool square, const char *what) {
        // The span of the values shown, so that the fitted line reaches no further than the
        // answers it rests on.
        double lo = INFINITY, hi = -INFINITY;
        for (const CalibrationAnswer &a : answers) {
            // Zero and negative values have no logarithm and cannot be placed.
            if (a.shown <= 0 || a.response <= 0)
                continue;
            const double x = std::log10(a.shown), y = std::log10(a.response);
            lo = std::min(lo, x);
            hi = std::max(hi, x);
            // Comes after lo and hi are updated: an answer beyond the range gets no mark but still
            // counts for the length of the line.
            if (y < range.first || y > range.second)
                continue;
            char title[96];
            std::snprintf(title, sizeof title, "%s: %g shown, %g given", what, a.shown, a.response);
            Point(svg, f.X(x), f.Y(y), colour, title, square);
        }
        // Relies on a fit being there only when some answer was positive in both values; otherwise
        // lo and hi would still be infinite.
        if (fit.slope && fit.intercept) {
            // Holds each end of the line inside the plot area. A steep line cut this way looks
            // flatter than its fit; the caption gives the true slope.
            const auto clampY = [&](double x) {
                return std::clamp(*fit.intercept + *fit.slope * x, range.first, range.second);
            };
            svg += "<line class=\"fit\" x1=\"" + Pixel(f.X(lo)) + "\" y1=\""
                + Pixel(f.Y(clampY(lo))) + "\" x2=\"" + Pixel(f.X(hi)) + "\" y2=\""
                + Pixel(f.Y(clampY(hi))) + "\" stroke=\"" + colour + "\" stroke-width=\"1.5\"/>";
        }
    };
    draw(s.lineToNumber, m.lineToNumber, LineToNumberColour, false, "line to number");
    draw(s.numberToLine, m.numberToLine, NumberToLineColour, true, "number to line");
    svg += "</svg>";
    // The caption repeats the colours of the two directions, so each plot can be read without the
    // legend.
    html += "<figure class=\"calibration\">" + svg + "<figcaption>" + name
        + "<br><span style=\"color:" + LineToNumberColour + "\">line&#8594;number "
        + Number(m.lineToNumber.slope) + "</span>, <span style=\"color:" + NumberToLineColour
        + "\">number&#8594;line " + Number(m.numberToLine.slope) + "</span>, product "
        + Number(m.exponentProduct) + "</figcaption></figure>\n";
}

void Legend(std::string &html)
{
    html += "<p class=\"legend\"><span style=\"color:" + std::string(ControlColour)
        + "\">&#9679; control</span> <span style=\"color:" + ViolatingColour
        + "\">&#9679; violating</span> <span style=\"color:" + FillerColour
        + "\">&#9679; filler</span></p>\n";
}

// Starts from -1 to 1, so the range is never empty and zero is inside it. A highest value of 3
// gives -1 to 3, and 5 per cent of that on each side makes -1.2 to 3.2.
std::pair<double, double> ZRange(const std::vector<double> &values)
{
    double lo = -1, hi = 1;
    for (double v : values) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    const double pad = (hi - lo) * 0.05;
    return {lo - pad, hi + pad};
}

// Adds nothing at all to html when no item of the phase has a mean; WriteHtmlReport depends on
// that to tell whether there were test trials.
void ItemMeansPlot(std::string &html, const Analysis &analysis, int phase)
{
    // Test items by number, then fillers by number, each at its own place on the x axis.
    std::map<std::pair<bool, std::int32_t>, std::size_t> places;
    std::vector<double> means;
    for (const ItemSummary &item : analysis.items)
        if (item.phase == phase && item.meanZ) {
            // False sorts before true, which puts test items ahead of fillers. The control and
            // violating forms of an item have the same key and so share one place.
            places.emplace(std::pair {item.kind == StimulusKind::Filler, item.item}, 0);
            means.push_back(*item.meanZ);
        }
    if (places.empty())
        return;
    // Places are numbered in key order without gaps: test items 3 and 7 and filler 1 get 0, 1 and
    // 2.
    std::size_t next = 0;
    for (auto &[key, place] : places)
        place = next++;
    // Nine pixels for each place and 80 for the margins, within limits: 100 places make 980
    // pixels, while 20 would make 260 and are widened to 360.
    const double width = std::clamp(80.0 + 9.0 * static_cast<double>(places.size()), 360.0, 1400.0);
    Frame f {width, 300};
    // One free place at either end keeps the outer points off the frame, and keeps the range from
    // being empty when there is a single item.
    f.x0 = -1;
    f.x1 = static_cast<double>(places.size());
    std::tie(f.y0, f.y1) = ZRange(means);
    // The last item of the phase decides, so the items of one phase are taken to share a mode.
    std::string mode;
    for (const ItemSummary &item : analysis.items)
        if (item.phase == phase)
            mode = item.mode;
    std::string svg
        = OpenSvg("item-means", f, "Mean z-score by item, phase " + std::to_string(phase));
    std::vector<Tick> xTicks;
    // Above 60 places the labels would run into each other, so only item numbers divisible by 5
    // are written.
    for (const auto &[key, place] : places)
        if (places.size() <= 60 || key.second % 5 == 0)
            xTicks.push_back(
                {static_cast<double>(place), (key.first ? "f" : "") + std::to_string(key.second)});
    Axes(svg, f, xTicks, LinearTicks(f.y0, f.y1), "item (f: filler)", "mean z");
    Segment(svg, f.X(f.x0), f.Y(0), f.X(f.x1), f.Y(0), "#ccc");
    // The two forms of one test item joined, so the effect of the violation shows as a stroke.
    std::map<std::int32_t, std::array<std::optional<double>, 2>> forms;
    // Slot 0 is the control form and slot 1 the violating one; a form without a mean leaves its
    // slot empty.
    for (const ItemSummary &item : analysis.items)
        if (item.phase == phase && item.meanZ && item.kind != StimulusKind::Filler)
            forms[item.item][item.kind == StimulusKind::Control ? 0 : 1] = item.meanZ;
    // An item with only one form judged gets its point but no stroke.
    for (const auto &[number, pair] : forms)
        if (pair[0] && pair[1]) {
            // The key is already in places, because forms was filled under the same conditions;
            // the lookup therefore adds nothing.
            const double x = f.X(static_cast<double>(places[{false, number}]));
            Segment(svg, x, f.Y(*pair[0]), x, f.Y(*pair[1]), "#bbb");
        }
    // Drawn after the strokes, so that the points cover their ends.
    for (const ItemSummary &item : analysis.items) {
        if (item.phase != phase || !item.meanZ)
            continue;
        const double x
            = f.X(static_cast<double>(places[{item.kind == StimulusKind::Filler, item.item}]));
        Point(svg, x, f.Y(*item.meanZ), KindColour(item.kind),
              std::string(KindName(item.kind)) + " " + std::to_string(item.item) + " "
                  + Text(item.word) + ": mean z " + Number(item.meanZ) + ", n "
                  + std::to_string(item.n));
    }
    svg += "</svg>";
    html += "<figure class=\"items\">" + svg + "<figcaption>Phase " + std::to_string(phase) + " ("
        + Escape(mode) + "): mean z-score of each word, by kind</figcaption></figure>\n";
}

void CrossModalPlot(std::string &html, const Analysis &analysis)
{
    struct Pair
    {
        StimulusKind kind;
        std::int32_t item;
        std::string word;
        double number, line;
    };
    // A word counts as the same in both phases only when kind, item number and text all agree.
    // Slot 0 holds the phase 1 mean and slot 1 that of phase 2. The text stays in the code page of
    // the file until it is shown.
    std::map<std::tuple<int, std::int32_t, std::string>, std::array<std::optional<double>, 2>> both;
    for (const ItemSummary &item : analysis.items)
        if (item.meanZ)
            both[{static_cast<int>(item.kind), item.item, item.word}][item.phase == 2 ? 1 : 0]
                = item.meanZ;
    std::vector<Pair> pairs;
    // xs and ys stay in step, one entry for each pair, as the correlation needs; all mixes them to
    // find one range for both axes.
    std::vector<double> all, xs, ys;
    for (const auto &[key, z] : both)
        if (z[0] && z[1]) {
            pairs.push_back({static_cast<StimulusKind>(std::get<0>(key)), std::get<1>(key),
                             std::get<2>(key), *z[0], *z[1]});
            all.push_back(*z[0]);
            all.push_back(*z[1]);
            xs.push_back(*z[0]);
            ys.push_back(*z[1]);
        }
    // Leaves before any plot is drawn, so the correlation is not asked for without pairs.
    if (pairs.empty()) {
        html += "<p class=\"none\">No word was judged in both phases.</p>\n";
        return;
    }
    Frame f {360, 340};
    std::tie(f.x0, f.x1) = ZRange(all);
    // The same range on both axes puts equal judgements on the dashed diagonal.
    f.y0 = f.x0;
    f.y1 = f.x1;
    std::string svg = OpenSvg("number-line", f, "Number against line judgements");
    const auto ticks = LinearTicks(f.x0, f.x1);
    Axes(svg, f, ticks, ticks, "mean z, phase 1 (numbers)", "mean z, phase 2 (lines)");
    Segment(svg, f.X(f.x0), f.Y(f.y0), f.X(f.x1), f.Y(f.y1), "#ccc", " stroke-dasharray=\"4 3\"");
    for (const Pair &p : pairs)
        Point(svg, f.X(p.number), f.Y(p.line), KindColour(p.kind),
              std::string(KindName(p.kind)) + " " + std::to_string(p.item) + " " + Text(p.word)
                  + ": " + Number(p.number) + ", " + Number(p.line));
    svg += "</svg>";
    html += "<figure class=\"crossmodal\">" + svg
        + "<figcaption>Each word's mean z-score judged with numbers (phase 1) against lines "
          "(phase 2); correlation over words "
        + Number(Correlation(xs, ys)) + "</figcaption></figure>\n";
}

const char *LineKindName(LineKind kind)
{
    // Without a default, a compiler can warn when a kind is added and gets no name here.
    switch (kind) {
    case LineKind::CalibrationLineToNumber:
        return "calibration line to no.";
    case LineKind::CalibrationNumberToLine:
        return "calibration no. to line";
    case LineKind::Practice:
        return "training phase 1 and 2";
    case LineKind::Trial:
        return "testing phase 1 and 2";
    case LineKind::Error:
        return "Error (rejected responses, counted and skipped)";
    case LineKind::NotARecord:
        return "lines that are not records (skipped)";
    case LineKind::TornLastLine:
        return "torn last lines, without a line end (skipped)";
    }
    return "";
}

// The cells below must keep the order of these fifteen headings; nothing else ties a number to its
// column.
void SubjectsTable(std::string &html, const ResultsData &data, const Analysis &analysis)
{
    html += "<table class=\"subjects\"><thead><tr><th>file</th><th>subject</th><th>runs</th>"
            "<th>status</th>"
            "<th>exponent line&#8594;number</th><th>r&#178;</th>"
            "<th>exponent number&#8594;line</th><th>r&#178;</th><th>product</th>"
            "<th>trials phase 1</th><th>trials phase 2</th><th>not positive, left out</th>"
            "<th>errors</th><th>pairs</th><th>cross-modal r</th></tr></thead><tbody>\n";
    for (std::size_t i = 0; i < data.subjects.size(); ++i) {
        const SubjectRecords &s = data.subjects[i];
        const SubjectSummary &m = analysis.subjects[i];
        // One total over both calibration directions and both judgement phases, all left out
        // because a logarithm needs a positive value.
        const std::size_t nonPositive = m.lineToNumber.nonPositive + m.numberToLine.nonPositive
            + m.nonPositiveTrials[0] + m.nonPositiveTrials[1];
        // The class and the data attributes name the status, file and subject of the row, so that
        // it can be found without reading its cells. Figures that could not be computed appear as
        // NA, counts as plain numbers.
        html += std::string("<tr class=\"subject ") + (m.complete ? "complete" : "broken-off")
            + "\" data-file=\"" + Escape(data.files[s.file]) + "\" data-subject=\""
            + std::to_string(s.number) + "\"><td>" + Escape(data.files[s.file]) + "</td><td>"
            + std::to_string(s.number) + "</td><td>" + std::to_string(s.runs) + "</td><td>"
            + (m.complete ? "complete" : "<span class=\"broken\">broken off</span>") + "</td><td>"
            + Number(m.lineToNumber.slope) + "</td><td>" + Number(m.lineToNumber.rSquared)
            + "</td><td>" + Number(m.numberToLine.slope) + "</td><td>"
            + Number(m.numberToLine.rSquared) + "</td><td>" + Number(m.exponentProduct)
            + "</td><td>" + std::to_string(m.testTrials[0]) + "</td><td>"
            + std::to_string(m.testTrials[1]) + "</td><td>" + std::to_string(nonPositive)
            + "</td><td>" + std::to_string(s.errors) + "</td><td>" + std::to_string(m.pairs)
            + "</td><td>" + Number(m.crossModalR) + "</td></tr>\n";
    }
    html += "</tbody></table>\n";
}

} // namespace

// Reports no failure itself: whether the page was written is for the caller to read from the state
// of out.
void WriteHtmlReport(std::ostream &out, const ResultsData &data, const Analysis &analysis)
{
    std::string html;
    html += "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
            "<title>Magnitude estimation report</title><style>"
            "body{font-family:sans-serif;margin:1.5em;color:#222}"
            "table{border-collapse:collapse;font-size:13px}"
            "td,th{border:1px solid #ccc;padding:2px 6px;text-align:right}"
            "td:first-child,th:first-child{text-align:left}"
            "svg{font-size:10px;background:#fff}"
            "figure{display:inline-block;margin:4px;vertical-align:top}"
            "figcaption{font-size:12px;max-width:360px}"
            ".legend "
            "span{margin-right:1em}.broken{color:#b00;font-weight:bold}</style></head><body>\n"
            "<h1>Magnitude estimation report</h1>\n";

    html += "<h2>What was read</h2>\n<ul class=\"files\">";
    for (const std::string &file : data.files)
        html += "<li>" + Escape(file) + "</li>";
    html += "</ul>\n<table class=\"counts\"><tbody>";
    // Every kind gets a row, also with a count of 0. The loop needs the kinds to be numbered from
    // 0 without gaps, as they index lineCounts too.
    for (std::size_t k = 0; k < LineKindCount; ++k)
        html += "<tr><td>" + Escape(LineKindName(static_cast<LineKind>(k))) + "</td><td>"
            + std::to_string(data.lineCounts[k]) + "</td></tr>";
    // A press before the word's sound had left the browser's output.
    if (data.negativeLatencies > 0)
        html += "<tr><td>records with a negative latency</td><td>"
            + std::to_string(data.negativeLatencies) + "</td></tr>";
    html += "<tr><td>subjects</td><td>" + std::to_string(data.subjects.size())
        + "</td></tr></tbody></table>\n";
    if (!data.skipped.empty()) {
        html += "<details class=\"skipped\"><summary>Skipped lines";
        // The list may hold fewer lines than were skipped; with 50 kept out of 80 the summary says
        // "the first 50 of 80".
        if (data.skippedTotal > data.skipped.size())
            html += " (the first " + std::to_string(data.skipped.size()) + " of "
                + std::to_string(data.skippedTotal) + ")";
        html += "</summary><ul>";
        // Each skipped line carries the index of its file, and its raw text is converted and
        // escaped before it is shown.
        for (const SkippedLine &line : data.skipped)
            html += "<li>" + Escape(data.files[line.file]) + ", line " + std::to_string(line.line)
                + (line.kind == LineKind::TornLastLine ? " (torn)" : "") + ": <code>"
                + Text(line.text) + "</code></li>";
        html += "</ul></details>\n";
    }

    html += "<h2>Subjects</h2>\n<p>Exponents are slopes of log10(response) on log10(value shown) "
            "over "
            "the calibration items; their product is about 1 when a subject matches ratios across "
            "the two modes. Cross-modal r correlates the log judgements of the same trials in the "
            "two phases. A run is complete when both judgement phases' trials are all there, "
            "broken off when it ended before.</p>\n";
    SubjectsTable(html, data, analysis);

    html += "<h2>Calibration</h2>\n<p class=\"legend\"><span style=\"color:"
        + std::string(LineToNumberColour)
        + "\">&#9679; number typed for a line</span> <span style=\"color:" + NumberToLineColour
        + "\">&#9632; line drawn for a number</span> dashed: response equal to the value "
          "shown</p>\n<div class=\"calibrations\">\n";
    // Worked out once over all subjects and handed to each plot, so that slopes can be compared by
    // eye from one figure to the next.
    const auto range = CalibrationRange(data);
    for (std::size_t i = 0; i < data.subjects.size(); ++i)
        CalibrationPlot(html, data, data.subjects[i], analysis.subjects[i], range);
    html += "</div>\n";

    html += "<h2>Item means by kind</h2>\n";
    // Counts are unsigned, so this needs completeSubjects to be no larger than the number of
    // subjects.
    const std::size_t brokenOff = data.subjects.size() - analysis.completeSubjects;
    html += "<p class=\"over\">Item means and control minus violating are over ";
    // Reads "5 of 7" when five of seven subjects are complete, and is used in either sentence
    // below.
    const std::string of
        = std::to_string(analysis.completeSubjects) + " of " + std::to_string(data.subjects.size());
    if (analysis.includesBrokenOff)
        html += "all subjects, complete (" + of + ") and broken off (" + std::to_string(brokenOff)
            + ").</p>\n";
    else
        html += "the complete subjects (" + of + "); broken off (" + std::to_string(brokenOff)
            + ") are left out, and report --include-broken-off takes them in.</p>\n";
    Legend(html);
    // The length tells whether either plot added anything; if neither did, a sentence takes their
    // place.
    const std::size_t before = html.size();
    ItemMeansPlot(html, analysis, 1);
    ItemMeansPlot(html, analysis, 2);
    if (html.size() == before)
        html += "<p class=\"none\">No test trials.</p>\n";

    html += "<h2>Number against line judgements</h2>\n";
    CrossModalPlot(html, analysis);
    html += "</body></html>\n";
    // Written by length in one piece, so the stream sees nothing of the page until all of it has
    // been built.
    out.write(html.data(), static_cast<std::streamsize>(html.size()));
}

} // namespace companion
