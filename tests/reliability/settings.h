// The lengths of the long-running tests. CI runs the defaults; scripts/reliability
// sets the variables for the longer recorded runs. A build that repeats the
// full runs of another (ORVANE_RELIABILITY_SHORT: native-asan after native,
// win64 after win32) takes a tenth to a fifth of them: every action, fault
// and path still runs, fewer times; the full runs catch the rare orders.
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

#ifdef ORVANE_RELIABILITY_SHORT
constexpr double kDefaultCycles = 1000;
constexpr double kDefaultHammerSeconds = 1;
constexpr double kDefaultChaosSeconds = 6;
constexpr double kDefaultSoakSeconds = 6;
#else
constexpr double kDefaultCycles = 10000;
constexpr double kDefaultHammerSeconds = 5;
constexpr double kDefaultChaosSeconds = 30;
constexpr double kDefaultSoakSeconds = 30;
#endif

inline long CyclesSetting() {
  return static_cast<long>(SettingFromEnvironment("ORVANE_LIFECYCLE_CYCLES", kDefaultCycles));
}
inline double HammerSeconds() {
  return SettingFromEnvironment("ORVANE_HAMMER_SECONDS", kDefaultHammerSeconds);
}
inline double ChaosSeconds() {
  return SettingFromEnvironment("ORVANE_CHAOS_SECONDS", kDefaultChaosSeconds);
}
inline double SoakSeconds() {
  return SettingFromEnvironment("ORVANE_SOAK_SECONDS", kDefaultSoakSeconds);
}
inline unsigned long ChaosSeed() {
  return static_cast<unsigned long>(SettingFromEnvironment("ORVANE_CHAOS_SEED", 1));
}

}  // namespace orvane::reliability

#endif
