// The folder of the running program, the default data folder.
#pragma once

#include <filesystem>

namespace torivane {

std::filesystem::path ProgramDir();

}  // namespace torivane
