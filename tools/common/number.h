// The one reading of numbers on the tools' command lines: plain decimal text
// only, so that every tool accepts and refuses the same spellings ("60", "2.5",
// "1e3"; never " 60", "0x3c", "inf" or "nan").
#ifndef ORVANE_TOOLS_COMMON_NUMBER_H
#define ORVANE_TOOLS_COMMON_NUMBER_H

#include <cstdint>
#include <string>

namespace orvane::cli {

// A finite number written in decimal digits, a point, an exponent and signs,
// and nothing else.
bool ParseDecimal(const std::string& text, double& value);

// A whole number of decimal digits alone, at most limit.
bool ParseCount(const std::string& text, std::uint32_t limit, std::uint32_t& value);

}  // namespace orvane::cli

#endif
