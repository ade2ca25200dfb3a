// The tools' version: the project's, as the public header states it.
#ifndef ORVANE_TOOLS_COMMON_VERSION_H
#define ORVANE_TOOLS_COMMON_VERSION_H

#include <cstdint>
#include <string>

#include "orvane.h"

namespace orvane::cli {

// "major.minor.patch" of a version packed as Orvane_GetVersion packs it.
inline std::string VersionText(std::uint32_t packed) {
  return std::to_string(packed >> 16) + "." + std::to_string((packed >> 8) & 0xFF) + "." +
         std::to_string(packed & 0xFF);
}

// "NAME 1.1.0": the line --version prints first.
inline std::string ToolVersionLine(const char* tool) {
  return std::string(tool) + " " + VersionText(static_cast<std::uint32_t>(ORVANE_VERSION));
}

}  // namespace orvane::cli

#endif
