// libcurl is loaded when the update first calls it, not at the program's start: every other
// command (and the window until it updates) starts without it. curl_on_demand.cpp defines
// the libcurl functions the update calls, each passing the call on to the loaded library.
#pragma once

#include <string>

namespace torivane {

// Why libcurl could not be loaded (the loader's text), or empty when it is loaded. Loads it
// when no call has yet.
std::string CurlLoadError();

}  // namespace torivane
