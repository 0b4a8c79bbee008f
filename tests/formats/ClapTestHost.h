// A CLAP host that offers the plug-in nothing and ignores its requests: all
// that the tests and the fuzzer need to create and drive an instance.
#pragma once

#include "clap/host.h"

namespace formatstest {

inline const clap_host_t kClapTestHost = {CLAP_VERSION,
                                          nullptr,
                                          "test",
                                          "",
                                          "",
                                          "1",
                                          [](const clap_host_t*, const char*) -> const void* { return nullptr; },
                                          [](const clap_host_t*) {},
                                          [](const clap_host_t*) {},
                                          [](const clap_host_t*) {}};

}  // namespace formatstest
