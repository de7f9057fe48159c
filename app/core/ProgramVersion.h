#pragma once
// The program's file version with its build number, "major.minor.release.build", from
// the build's project version (missing parts are 0).
#include <string>

namespace vistrel {

std::string ProgramFileVersion();

} // namespace vistrel
