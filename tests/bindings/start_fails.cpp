// A stand-in for the library whose Orvane_Start always reports -1 (out of
// memory), which the real library gives only when an allocation fails. Built as
// libOrvane.so in a folder of its own, so that the bindings load it by the
// library's name; it has every export, so they take it for the library.
#include "orvane.h"

extern "C" {

int32_t Orvane_Start(void) { return ORVANE_OUT_OF_MEMORY; }

void Orvane_Stop(void) {}

int32_t Orvane_GetData(HandRecord*, VolumeRecord*, int32_t*) { return 0; }

int32_t Orvane_GetFrame(HandRecord*, VolumeRecord*, int32_t*, OrvaneFrameInfo*) { return 0; }

int32_t Orvane_WaitForFrame(uint32_t) { return ORVANE_WAIT_NOT_STARTED; }

uint32_t Orvane_GetVersion(void) { return ORVANE_VERSION; }
}
