/*
 * Both parsers refuse foreign characters first, then let the C library convert, and write value
 * only on success, so a caller's default survives a refusal.
 */
#include "tools/common/number.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace orvane::cli {

namespace {
// Enough for every count below 2^32.
constexpr std::size_t kMaxCountDigits = 10;
}  // namespace

bool ParseDecimal(const std::string& text, double& value) {
  if (text.empty() || text.find_first_not_of("0123456789.eE+-") != std::string::npos) return false;
  char* end = nullptr;
  errno = 0;
  const double parsed = std::strtod(text.c_str(), &end);
  if (errno != 0 || *end != '\0' || !std::isfinite(parsed)) return false;
  value = parsed;
  return true;
}

bool ParseCount(const std::string& text, std::uint32_t limit, std::uint32_t& value) {
  if (text.empty() || text.size() > kMaxCountDigits ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  // Ten digits, at most 9999999999, fit in 64 bits, so the conversion cannot overflow and the
  // comparison with limit decides.
  const unsigned long long parsed = std::strtoull(text.c_str(), nullptr, 10);
  if (parsed > limit) return false;
  value = static_cast<std::uint32_t>(parsed);
  return true;
}

}  // namespace orvane::cli
