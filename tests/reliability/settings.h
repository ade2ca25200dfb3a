// The lengths of the long-running tests. CI runs the defaults; scripts/reliability
// sets the variables for the longer recorded runs.
#ifndef ORVANE_TESTS_RELIABILITY_SETTINGS_H
#define ORVANE_TESTS_RELIABILITY_SETTINGS_H

#include <cstdlib>
#include <string>

namespace orvane::reliability {

// The positive number in the variable, or fallback when it is unset or not one.
inline double SettingFromEnvironment(const char* name, double fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  return *end == '\0' && value > 0 ? value : fallback;
}

inline long CyclesSetting() {
  return static_cast<long>(SettingFromEnvironment("ORVANE_LIFECYCLE_CYCLES", 10000));
}
inline double HammerSeconds() { return SettingFromEnvironment("ORVANE_HAMMER_SECONDS", 5); }
inline double ChaosSeconds() { return SettingFromEnvironment("ORVANE_CHAOS_SECONDS", 30); }
inline double SoakSeconds() { return SettingFromEnvironment("ORVANE_SOAK_SECONDS", 30); }
inline unsigned long ChaosSeed() {
  return static_cast<unsigned long>(SettingFromEnvironment("ORVANE_CHAOS_SEED", 1));
}

}  // namespace orvane::reliability

#endif
