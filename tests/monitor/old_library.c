/* A library of the first version's three calls only, without the frame calls:
 * the monitor must name what it lacks. */
#include <stdint.h>

#if defined(_WIN32)
#define OLD_EXPORT __declspec(dllexport)
#else
#define OLD_EXPORT __attribute__((visibility("default")))
#endif

OLD_EXPORT int32_t Orvane_Start(void) { return 0; }
OLD_EXPORT void Orvane_Stop(void) {}
OLD_EXPORT int32_t Orvane_GetData(void* hands, void* volume, int32_t* count) {
  (void)hands;
  (void)volume;
  (void)count;
  return 0;
}
