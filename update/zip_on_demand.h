// libzip is loaded when a quote archive is first opened or written, not at the program's
// start: it pulls in a large crypto library whose loading every other command would pay for.
// zip_on_demand.cpp defines the libzip functions the update and the simulated market call,
// each passing the call on to the loaded library.
#pragma once

#include <string>

namespace torivane {

// Why libzip could not be loaded (the loader's text), or empty when it is loaded. Loads it
// when no call has yet.
std::string ZipLoadError();

}  // namespace torivane
