/*
 * Draws decay curves over time into a PNG or SVG file through PLplot. The type is judged by the
 * target's name, while the drawing goes to the temporary file's path. Unsupported types and a
 * missing driver are refused with a CliError before PLplot is set up; a fatal error inside PLplot
 * ends the process through the exit handler instead. PLplot keeps its settings in global state, so
 * the order of its calls matters.
 */
#include "cli/Plot.h"

#include <plplot.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "cli/Error.h"

namespace solvane::cli {
namespace {

constexpr int kMaxPoints = 2000;
constexpr double kFloorDb = -100.0;

// Lower-cased, so "Room.PNG" gives ".png". A file named just ".svg" has no extension by the rules
// of std::filesystem and is refused.
std::string extensionOf(const std::string& path) {
  std::string e = std::filesystem::path(path).extension().string();
  std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return std::tolower(c); });
  return e;
}

// PLplot ends the process on a fatal error; leave no temporary behind.
int onPlplotExit(const char* message) {
  // std::_Exit() runs no destructors or atexit handlers, so the temporaries have to be removed
  // here first.
  removeAllTemporaries();
  printError((std::string("plotting failed: ") + (message ? message : "")).c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

bool hasDevice(const char* name) {
  const char* menus[128];
  const char* devices[128];
  int count = 128;
  const char** menuList = menus;
  const char** deviceList = devices;
  // `count` goes in as the capacity of the arrays and comes back as the number of entries filled.
  plgDevs(&menuList, &deviceList, &count);
  for (int i = 0; i < count; ++i)
    if (deviceList[i] && std::string(deviceList[i]) == name) return true;
  return false;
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

void plotDecayCurves(TempFile& file, const std::vector<DecayCurve>& curves, int sampleRate, const std::string& title) {
  requirePlotFileType(file.target());
  std::size_t length = 0;
  for (const auto& c : curves) length = std::max(length, c.levelsDb->size());
  // The lower bound keeps the time axis from having zero width when there are no levels to draw.
  const double seconds = std::max(double(length) / sampleRate, 1e-3);

  const char* device = extensionOf(file.target()) == ".png" ? "pngcairo" : "svg";
  if (!hasDevice(device))
    throw CliError(file.target(), std::string("PLplot has no \"") + device + "\" driver here (plplot-driver-cairo draws PNG)");
  plsexit(onPlplotExit);
  // Device, file name, page size and palette have to be set before plinit(), which opens the
  // output with them.
  plsdev(device);
  plsfnam(file.path().c_str());
  plspage(0, 0, 1000, 600, 0, 0);
  plscol0(0, 255, 255, 255);  // background
  plscol0(1, 0, 0, 0);        // axes and text
  plscol0(2, 200, 40, 40);
  plscol0(3, 30, 80, 200);
  plscol0(4, 150, 150, 150);
  plinit();
  plcol0(1);
  plenv(0, seconds, kFloorDb, 5, 0, 2);
  pllab("time (s)", "energy still to come (dB)", title.c_str());

  std::vector<PLINT> options, colours, styles;
  std::vector<PLFLT> widths;
  std::vector<const char*> names;
  for (std::size_t k = 0; k < curves.size(); ++k) {
    const auto& levels = *curves[k].levelsDb;
    // Whole-number division makes kMaxPoints a target, not a strict cap: 5000 levels give a step
    // of 2 and 2500 points, 3999 a step of 1 and 3999 points.
    const std::size_t step = std::max<std::size_t>(1, levels.size() / kMaxPoints);
    std::vector<PLFLT> x, y;
    for (std::size_t i = 0; i < levels.size(); i += step) {
      x.push_back(double(i) / sampleRate);
      // Holds levels to the bottom of the axis; minus infinity, too, becomes a finite -100.
      y.push_back(std::max(levels[i], kFloorDb));
    }
    const PLINT colour = 2 + PLINT(k % 2);
    plcol0(colour);
    plwidth(2.0);
    plline(PLINT(x.size()), x.data(), y.data());
    options.push_back(PL_LEGEND_LINE);
    colours.push_back(colour);
    styles.push_back(1);
    widths.push_back(2.0);
    // Borrowed pointer: `curves` must stay unchanged until pllegend() has drawn the names.
    names.push_back(curves[k].name.c_str());
  }
  PLFLT legendWidth = 0, legendHeight = 0;
  pllegend(&legendWidth, &legendHeight, PL_LEGEND_BACKGROUND | PL_LEGEND_BOUNDING_BOX,
           PL_POSITION_TOP | PL_POSITION_RIGHT | PL_POSITION_INSIDE, 0.02, 0.02, 0.08, 0, 1, 1, 0, 0,
           PLINT(curves.size()), options.data(), 1.0, 1.0, 2.0, 1.0, colours.data(), names.data(), nullptr,
           nullptr, nullptr, nullptr, colours.data(), styles.data(), widths.data(), nullptr, nullptr, nullptr,
           nullptr);
  // Finishes and closes the output, so the caller can commit the file only after this.
  plend();
}

}  // namespace solvane::cli
