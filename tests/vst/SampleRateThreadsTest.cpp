// The stored sample rate set by one host thread while another processes: each
// block reads a rate that was set, whole, and ThreadSanitizer (which runs this
// test) sees no race.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "TestEffect.h"

namespace {

using vsttest::Host;
using vsttest::TestEffect;

void ignore(vst::HostMisbehaviour, bool) {}

TEST(SampleRate, SetWhileAnotherThreadProcessesIsReadWholeByEveryBlock) {
  // Setting the rate while resumed is itself reported; here it is the point.
  const vst::HostCheckHandler previous = vst::setHostCheckHandler(ignore);
  auto* effect = new TestEffect;
  const Host host(effect);
  host.dispatch(vst::effOpen);
  host.dispatch(vst::effMainsChanged, 1);

  constexpr float kRates[] = {44100.0f, 48000.0f, 96000.0f};
  std::atomic<bool> done{false};
  std::thread setter([&] {
    for (int i = 0; !done.load(); ++i) host.dispatch(vst::effSetSampleRate, 0, nullptr, kRates[i % 3]);
  });
  for (int block = 0; block < 20000; ++block) {
    host.process();
    const float rate = effect->lastRate.load();
    ASSERT_TRUE(rate == kRates[0] || rate == kRates[1] || rate == kRates[2]) << "block " << block << " read " << rate;
  }
  done.store(true);
  setter.join();

  host.dispatch(vst::effMainsChanged, 0);
  host.dispatch(vst::effSetSampleRate, 0, nullptr, 22050.0f);
  EXPECT_EQ(effect->getSampleRate(), 22050.0f);
  host.dispatch(vst::effClose);
  vst::setHostCheckHandler(previous);
}

}  // namespace
