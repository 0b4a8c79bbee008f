/*
 * Draws an impulse-response analysis as a single-page picture through PLplot.
 * plotImpulseResponse() picks the driver from the target's extension, sets up the page, then draws
 * the heading, decay curves, band chart and table of figures, each in its own viewport. PLplot
 * keeps the current viewport, colour, width and character size as global state, so the order of
 * calls matters and each helper sets what it depends on. The result lands in the TempFile's
 * temporary and is not committed here.
 */
#include "cli/analysis/Plot.h"

#include <plplot.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "cli/Error.h"

namespace solvane::cli {
namespace {

constexpr int kMaxPoints = 2000;
constexpr double kFloorDb = -100.0;
constexpr std::size_t kSettingsLineLength = 110;
constexpr int kSettingsLines = 3;

// These index PLplot's colour map 0, where entry 0 is the background, so kBackground must stay
// first.
enum Colour : PLINT { kBackground, kInk, kLeft, kRight, kGrid };

std::string extensionOf(const std::string& path) {
  std::string e = std::filesystem::path(path).extension().string();
  // Lower-casing lets Take.PNG pass as .png; the unsigned char parameter keeps tolower() defined
  // for bytes above 127.
  std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return std::tolower(c); });
  return e;
}

// PLplot ends the process on a fatal error; leave no temporary behind.
int onPlplotExit(const char* message) {
  // _Exit() runs no destructors and flushes no streams, so the temporaries are removed and stderr
  // is flushed by hand.
  removeAllTemporaries();
  printError((std::string("plotting failed: ") + (message ? message : "")).c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

bool hasDevice(const char* name) {
  const char* menus[128];
  const char* devices[128];
  // On entry the count tells PLplot how many entries the arrays can hold; on return it is the
  // number of devices found.
  int count = 128;
  const char** menuList = menus;
  const char** deviceList = devices;
  plgDevs(&menuList, &deviceList, &count);
  for (int i = 0; i < count; ++i)
    if (deviceList[i] && std::string(deviceList[i]) == name) return true;
  return false;
}

std::string format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

std::string figure(const std::optional<double>& value, const char* pattern) {
  if (!value) return "n/a";
  // Infinite values are spelled out without the unit that the pattern would add.
  if (std::isinf(*value)) return *value > 0 ? "+inf" : "-inf";
  return format(pattern, *value);
}

// Channels alternate between two colours, so a third one would share the first one's.
PLINT channelColour(std::size_t k) { return k % 2 ? kRight : kLeft; }

// Splits "A 1, B 2, ..." after commas into lines of at most `width`
// characters; what does not fit in `lines` lines ends in "...".
std::vector<std::string> wrapped(const std::string& text, std::size_t width, int lines) {
  // Starting with one empty line keeps back() valid, and empty text yields that one line.
  std::vector<std::string> out(1);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(", ", start);
    end = end == std::string::npos ? text.size() : end + 2;
    const std::string piece = text.substr(start, end - start);
    // A piece longer than the width still goes whole onto an empty line. Pieces keep their comma
    // and space, which count towards the width: at width 6, "A 1, " takes 5, so "B 2" starts a new
    // line.
    if (!out.back().empty() && out.back().size() + piece.size() > width) {
      if (int(out.size()) == lines) {
        out.back() += "...";
        break;
      }
      out.emplace_back();
    }
    out.back() += piece;
    start = end;
  }
  return out;
}

void drawLegend(const ImpulsePicture& picture) {
  std::vector<PLINT> options, colours, styles;
  std::vector<PLFLT> widths;
  std::vector<const char*> names;
  for (std::size_t k = 0; k < picture.channels.size(); ++k) {
    options.push_back(PL_LEGEND_LINE);
    colours.push_back(channelColour(k));
    styles.push_back(1);
    widths.push_back(2.0);
    // These pointers borrow the picture's strings, which outlive the pllegend() call.
    names.push_back(picture.channels[k].name.c_str());
  }
  PLFLT width = 0, height = 0;
  pllegend(&width, &height, PL_LEGEND_BACKGROUND | PL_LEGEND_BOUNDING_BOX,
           PL_POSITION_TOP | PL_POSITION_RIGHT | PL_POSITION_INSIDE, 0.02, 0.02, 0.06, kBackground, kInk, 1, 0, 0,
           PLINT(names.size()), options.data(), 1.0, 0.75, 2.0, 1.0, colours.data(), names.data(), nullptr, nullptr,
           nullptr, nullptr, colours.data(), styles.data(), widths.data(), nullptr, nullptr, nullptr, nullptr);
}

void drawDecayCurves(const ImpulsePicture& picture) {
  // The time axis spans the longest curve, with a minimum of 1 ms so that the window never has
  // zero width.
  double seconds = 1e-3;
  for (const auto& c : picture.channels)
    seconds = std::max(seconds, double(c.analysis->decayDb.size()) / picture.sampleRate);
  plvpor(0.07, 0.60, 0.10, 0.80);
  plwind(0, seconds, kFloorDb, 5);
  // The grid is drawn before the frame and the curves so that they lie on top of it.
  plcol0(kGrid);
  plbox("g", 0, 0, "g", 0, 0);
  plcol0(kInk);
  plbox("bcnst", 0, 0, "bcnstv", 0, 0);
  pllab("time (s)", "energy still to come (dB)", "");
  plmtex("t", 1.0, 0.0, 0.0, "Energy decay: curves, T30 fit (dashed), EDT fit (dotted)");

  for (std::size_t k = 0; k < picture.channels.size(); ++k) {
    const DecayAnalysis& a = *picture.channels[k].analysis;
    const auto& levels = a.decayDb;
    // Thins long curves: 96000 levels give a step of 48 and 2000 points. The division rounds down,
    // so 3999 levels keep a step of 1 and the count can approach twice kMaxPoints.
    const std::size_t step = std::max<std::size_t>(1, levels.size() / kMaxPoints);
    std::vector<PLFLT> x, y;
    for (std::size_t i = 0; i < levels.size(); i += step) {
      x.push_back(double(i) / picture.sampleRate);
      // Levels below the floor, including minus infinity for no remaining energy, are drawn along
      // the bottom edge.
      y.push_back(std::max(levels[i], kFloorDb));
    }
    plcol0(channelColour(k));
    pllsty(1);
    plwidth(2.0);
    plline(PLINT(x.size()), x.data(), y.data());
    // Each fit line from the onset down to the floor, or the end of the plot.
    plwidth(1.5);
    for (const bool dotted : {false, true}) {
      const auto& line = dotted ? a.edtLine : a.rt60Line;
      if (!line) continue;
      PLFLT lx[2] = {a.onsetSeconds, 0}, ly[2] = {line->levelAt(a.onsetSeconds), 0};
      // Solves the fit for the time at which it meets the floor, which relies on a falling slope.
      // With an offset of 0 dB and -50 dB/s that is (-100 - 0) / -50 = 2 s, or the end of the plot
      // if that comes sooner.
      lx[1] = std::min(seconds, (kFloorDb - line->offsetDb) / line->slopeDbPerSecond);
      ly[1] = line->levelAt(lx[1]);
      PLINT mark = dotted ? 400 : 3000, space = dotted ? 1400 : 1500;  // micrometres
      plstyl(1, &mark, &space);
      plline(2, lx, ly);
    }
    // Back to a solid line, or the dashes would carry over into whatever is drawn next.
    plstyl(0, nullptr, nullptr);
  }
  plwidth(1.0);
  // The legend is placed relative to the current viewport, so it has to be drawn before another
  // one is set.
  drawLegend(picture);
}

void drawBandDecay(const ImpulsePicture& picture) {
  // The minimum of 0.1 s keeps the vertical axis usable when no band has a T30.
  double longest = 0.1;
  for (const auto& c : picture.channels)
    for (const auto& b : c.analysis->bands)
      if (b.t30) longest = std::max(longest, *b.t30);
  // The window is linear in log10 of the frequency, so every x drawn in it must be a logarithm
  // too.
  const double left = std::log10(88.0), right = std::log10(11314.0);
  plvpor(0.69, 0.97, 0.45, 0.80);
  plwind(left, right, 0, longest * 1.15);
  plcol0(kGrid);
  plbox("g", 0, 0, "g", 0, 0);
  plcol0(kInk);
  plbox("bcst", 0, 0, "bcnstv", 0, 0);
  // Labels come from the first channel, so there must be at least one channel, and the labels fit
  // the others only if their bands share the same centres.
  for (const auto& b : picture.channels.front().analysis->bands) {
    const std::string label = b.centreHz < 1000 ? format("%.0f", b.centreHz) : format("%.0fk", b.centreHz / 1000);
    plschr(0, 0.65);
    // plmtex() takes its position as a fraction of the axis: 1000 Hz gives (3 - 1.945) / (4.054 -
    // 1.945), about 0.50, the middle.
    plmtex("b", 1.6, (std::log10(b.centreHz) - left) / (right - left), 0.5, label.c_str());
  }
  plschr(0, 0.8);
  plmtex("b", 3.0, 0.5, 0.5, "octave band (Hz)");
  plmtex("l", 3.6, 0.5, 0.5, "T30 (s)");
  plmtex("t", 1.0, 0.0, 0.0, "T30 per octave band");
  for (std::size_t k = 0; k < picture.channels.size(); ++k) {
    std::vector<PLFLT> x, y;
    for (const auto& b : picture.channels[k].analysis->bands) {
      // A band without a T30 adds no point, so the line runs straight between its neighbours.
      if (!b.t30) continue;
      x.push_back(std::log10(b.centreHz));
      y.push_back(*b.t30);
    }
    if (x.empty()) continue;
    plcol0(channelColour(k));
    plwidth(2.0);
    plline(PLINT(x.size()), x.data(), y.data());
    plpoin(PLINT(x.size()), x.data(), y.data(), k % 2 ? 5 : 4);
  }
  plwidth(1.0);
}

void drawFigures(const ImpulsePicture& picture) {
  plvpor(0.66, 0.97, 0.06, 0.34);
  plwind(0, 1, 0, 1);
  plcol0(kInk);
  // Six rows share 6.5 row heights: row 0 is centred at about 0.92 and row 5 at about 0.15, which
  // leaves a margin at the bottom.
  const double rowHeight = 1.0 / 6.5;
  auto row = [&](int r, const std::string& title, auto value) {
    const double y = 1.0 - (r + 0.5) * rowHeight;
    plcol0(kInk);
    plptex(0.0, y, 1, 0, 0.0, title.c_str());
    for (std::size_t k = 0; k < picture.channels.size(); ++k) {
      // Only the header row takes the channel colours, which ties the names to the curves; the
      // other rows stay in ink.
      if (r == 0) plcol0(channelColour(k));
      // Values are right-aligned, ending at 0.68 for the first channel and 1.00 for the second,
      // the edge of the window.
      plptex(0.68 + 0.32 * double(k), y, 1, 0, 1.0, value(picture.channels[k]).c_str());
    }
  };
  row(0, "", [](const PlottedChannel& c) { return c.name; });
  row(1, "predelay", [](const PlottedChannel& c) { return format("%.1f ms", c.analysis->onsetSeconds * 1000.0); });
  row(2, "RT60 (T30)", [](const PlottedChannel& c) { return figure(c.analysis->rt60, "%.2f s"); });
  row(3, "EDT", [](const PlottedChannel& c) { return figure(c.analysis->edt, "%.2f s"); });
  row(4, "C50", [](const PlottedChannel& c) { return figure(c.analysis->c50, "%+.1f dB"); });
  row(5, "C80", [](const PlottedChannel& c) { return figure(c.analysis->c80, "%+.1f dB"); });
}

}  // namespace

// The font and driver libraries under PLplot keep caches for the life of the
// process; the leak checker of sanitizer builds is told to pass over them.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\nleak:libltdl\nleak:libcairo\nleak:libpango\nleak:libglib\nleak:libgobject\n";
}

void requirePlotFileType(const std::string& path) {
  const std::string e = extensionOf(path);
  if (e != ".png" && e != ".svg") throw CliError(path, "plots are written as .png or .svg");
}

void plotImpulseResponse(TempFile& file, const ImpulsePicture& picture) {
  requirePlotFileType(file.target());
  // The type comes from the target's name, since the temporary's name ends in random characters.
  const char* device = extensionOf(file.target()) == ".png" ? "pngcairo" : "svg";
  // Checking first turns a missing driver into an ordinary CliError instead of a fatal PLplot
  // error that ends the process.
  if (!hasDevice(device))
    throw CliError(file.target(),
                   std::string("PLplot has no \"") + device + "\" driver here (plplot-driver-cairo draws PNG)");
  // Installed before plinit() so that a failure while opening the device also cleans up.
  plsexit(onPlplotExit);
  // Device, file name, page size and colours must be set before plinit(), which opens the output
  // with them.
  plsdev(device);
  plsfnam(file.path().c_str());
  plspage(0, 0, 1200, 720, 0, 0);
  plscol0(kBackground, 255, 255, 255);
  plscol0(kInk, 0, 0, 0);
  plscol0(kLeft, 200, 40, 40);
  plscol0(kRight, 30, 80, 200);
  plscol0(kGrid, 215, 215, 215);
  plinit();
  pladv(0);
  plschr(0, 0.8);

  plvpor(0.07, 0.97, 0.84, 0.98);
  plwind(0, 1, 0, 1);
  plcol0(kInk);
  plschr(0, 1.1);
  plptex(0, 0.85, 1, 0, 0, picture.title.c_str());
  plschr(0, 0.75);
  const auto lines = wrapped("settings: " + picture.settings, kSettingsLineLength, kSettingsLines);
  // Up to three lines sit at heights 0.5, 0.25 and 0, below the title at 0.85.
  for (std::size_t i = 0; i < lines.size(); ++i) plptex(0, 0.5 - 0.25 * double(i), 1, 0, 0, lines[i].c_str());
  plschr(0, 0.8);

  drawDecayCurves(picture);
  drawBandDecay(picture);
  drawFigures(picture);
  // Ends the plot and closes PLplot's output, so the picture is complete on disk only after this
  // call and must not be committed earlier.
  plend();
}

}  // namespace solvane::cli
