// A progress bar on standard error for renders that take more than a second,
// shown only when standard error is a terminal. Any render thread may report.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>

namespace solvane::cli {

class Progress {
 public:
  // `expectedSeconds` of audio (the tail may add more).
  Progress(bool quiet, double expectedSeconds);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  bool onTerminal() const { return enabled_; }
  void addExpected(double seconds);
  void advance(double seconds);
  void finish();  // clears the bar

  double elapsedSeconds() const;

 private:
  void draw(double done);

  bool enabled_;
  std::chrono::steady_clock::time_point start_;
  std::atomic<double> expected_;
  std::atomic<double> done_{0.0};
  std::mutex drawing_;
  double lastDraw_ = 0.0;
  bool drawn_ = false;
};

// "12.3 s of audio in 0.25 s, 49x realtime (the plug-in took 0.21 s)".
std::string speedSummary(double audioSeconds, double wallSeconds, double pluginSeconds);

}  // namespace solvane::cli
