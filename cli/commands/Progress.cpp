/*
 * Adds up the seconds of audio that render threads report and draws them as a bar on standard
 * error. advance() updates an atomic total first, then redraws only if the bar is enabled, the
 * lock is free and enough time has passed. finish() takes the same lock to wipe the bar, and a
 * later advance() may draw it again.
 */
#include "cli/commands/Progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace solvane::cli {
namespace {

constexpr double kShowAfter = 1.0;  // seconds before the bar appears
constexpr double kRedrawEvery = 0.1;
constexpr int kBarWidth = 30;

void atomicAdd(std::atomic<double>& target, double amount) {
  double current = target.load();
  // A failed exchange reloads `current` with what another thread stored, so the retry adds to the
  // fresh sum and no amount is lost.
  while (!target.compare_exchange_weak(current, current + amount)) {}
}

}  // namespace

Progress::Progress(bool quiet, double expectedSeconds)
    : enabled_(!quiet && isatty(STDERR_FILENO)), start_(std::chrono::steady_clock::now()), expected_(expectedSeconds) {}

Progress::~Progress() { finish(); }

double Progress::elapsedSeconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void Progress::addExpected(double seconds) { atomicAdd(expected_, seconds); }

void Progress::advance(double seconds) {
  atomicAdd(done_, seconds);
  if (!enabled_) return;
  // Rendering never waits for the terminal: a thread that finds another one drawing skips its
  // redraw, its seconds being counted already.
  std::unique_lock lock(drawing_, std::try_to_lock);
  if (!lock) return;
  const double now = elapsedSeconds();
  if (now < kShowAfter || now - lastDraw_ < kRedrawEvery) return;
  lastDraw_ = now;
  draw(done_.load());
}

void Progress::draw(double done) {
  // The floor avoids a division by zero while nothing is expected yet. The cap below covers tails
  // that outrun the estimate: 12 s done of 10 shows 99% and 29 of 30 cells.
  const double expected = std::max(expected_.load(), 1e-9);
  const double fraction = std::min(done / expected, 0.99);
  const int filled = static_cast<int>(fraction * kBarWidth);
  std::string bar(filled, '#');
  bar.resize(kBarWidth, '.');
  const double elapsed = elapsedSeconds();
  std::fprintf(stderr, "\r%3d%% [%s] %.1f s of audio, %.0fx realtime ", static_cast<int>(fraction * 100), bar.c_str(),
               done, elapsed > 0 ? done / elapsed : 0.0);
  std::fflush(stderr);
  drawn_ = true;
}

void Progress::finish() {
  std::lock_guard lock(drawing_);
  if (!drawn_) return;
  // Blanks 90 columns, wide enough for the bar and its figures.
  std::fprintf(stderr, "\r%*s\r", kBarWidth + 60, "");
  std::fflush(stderr);
  drawn_ = false;
}

std::string speedSummary(double audioSeconds, double wallSeconds, double pluginSeconds) {
  char text[160];
  std::snprintf(text, sizeof text, "%.1f s of audio in %.2f s, %.0fx realtime (the plug-in took %.2f s)", audioSeconds,
                wallSeconds, wallSeconds > 0 ? audioSeconds / wallSeconds : 0.0, pluginSeconds);
  return text;
}

}  // namespace solvane::cli
