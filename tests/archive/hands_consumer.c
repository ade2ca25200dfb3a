/* An application of Orvane in C that waits for the simulated tracker's hands
 * (orvane-channel simulate --hands 3), checks what it is handed and stops.
 * It uses no C runtime, only the three exports and a few kernel32 calls that
 * it declares itself, so that it links the MSVC way without MSVC's libraries
 * (ORVANE_NO_C_RUNTIME: its own entry point) as well as the MinGW way.
 * Exit status 0: a frame of three hands with the simulator's volume arrived. */
#include <orvane.h>

#define HANDS 3
#define CAPACITY 8
#define POLL_GAP_MS 2
/* A bound on the wait, not a timing: the simulator posts many times a second. */
#define MAX_POLLS 30000
#define STD_OUTPUT_HANDLE_ID ((unsigned long)-11)

#if defined(_M_IX86) || defined(__i386__)
#define KERNEL32_CALL __stdcall
#else
#define KERNEL32_CALL
#endif
__declspec(dllimport) void* KERNEL32_CALL GetStdHandle(unsigned long which);
__declspec(dllimport) int KERNEL32_CALL
    WriteFile(void* file, const void* bytes, unsigned long length, unsigned long* written,
              void* overlapped);
__declspec(dllimport) void KERNEL32_CALL Sleep(unsigned long milliseconds);
__declspec(dllimport) void KERNEL32_CALL ExitProcess(unsigned int code);

static void Say(const char* text) {
  unsigned long length = 0;
  unsigned long written = 0;
  while (text[length] != '\0') ++length;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE_ID), text, length, &written, 0);
}

/* The simulator's tracking volume and the normalised position it derives. */
static const double kMin[3] = {-300.0, 0.0, -200.0};
static const double kMax[3] = {300.0, 400.0, 200.0};

static int IsSimulatorHand(const HandRecord* hand, int index) {
  const double pos[3] = {hand->posX, hand->posY, hand->posZ};
  const double norm[3] = {hand->normX, hand->normY, hand->normZ};
  int axis;
  if (hand->id != index + 1) return 0;
  for (axis = 0; axis < 3; ++axis) {
    if (!(pos[axis] >= kMin[axis] && pos[axis] <= kMax[axis])) return 0;
    if (norm[axis] != (pos[axis] - kMin[axis]) / (kMax[axis] - kMin[axis])) return 0;
  }
  return 1;
}

static int IsSimulatorVolume(const VolumeRecord* volume) {
  int corner;
  for (corner = 0; corner < 8; ++corner) {
    if (volume->corners[corner][0] != ((corner & 1) ? kMax[0] : kMin[0]) ||
        volume->corners[corner][1] != ((corner & 2) ? kMax[1] : kMin[1]) ||
        volume->corners[corner][2] != ((corner & 4) ? kMax[2] : kMin[2]))
      return 0;
  }
  return 1;
}

static int Run(void) {
  HandRecord hands[CAPACITY];
  VolumeRecord volume;
  int32_t count = 0;
  int32_t got = 0;
  int32_t h;
  int polls;
  int ok = 1;

  if (Orvane_Start() != 0) {
    Say("hands consumer: Orvane_Start failed\n");
    return 1;
  }
  for (polls = 0; polls < MAX_POLLS && got == 0; ++polls) {
    count = CAPACITY;
    got = Orvane_GetData(hands, &volume, &count);
    if (got == 0) Sleep(POLL_GAP_MS);
  }
  if (got != HANDS || count != HANDS) {
    Say(got == 0 ? "hands consumer: no hands arrived\n" : "hands consumer: not three hands\n");
    ok = 0;
  }
  for (h = 0; ok && h < got; ++h) {
    if (!IsSimulatorHand(&hands[h], h)) {
      Say("hands consumer: a hand is not the simulator's\n");
      ok = 0;
    }
  }
  if (ok && !IsSimulatorVolume(&volume)) {
    Say("hands consumer: the volume is not the simulator's\n");
    ok = 0;
  }
  Orvane_Stop();

  /* Stopped: nothing is decoded and the count stays. */
  count = 5;
  if (Orvane_GetData(hands, 0, &count) != 0 || count != 5) {
    Say("hands consumer: Orvane_GetData after Orvane_Stop changed something\n");
    ok = 0;
  }
  if (ok) Say("hands consumer: three hands and the volume of the simulated tracker\n");
  return ok ? 0 : 1;
}

#ifdef ORVANE_NO_C_RUNTIME
/* The compiler refers to this symbol wherever floating point is used; the C
 * runtime would define it. */
int _fltused = 0;

void mainCRTStartup(void) { ExitProcess((unsigned int)Run()); }
#else
int main(void) { return Run(); }
#endif
