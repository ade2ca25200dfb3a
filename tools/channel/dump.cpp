// dump: the channel as it stands. It opens, never creates, and copies the
// section's bytes out under the mutex; every read after that is bounded by the
// copy. When the mutex is not had within its bound, the copy is taken without
// it and the output says so.
#include <cstdio>
#include <string>
#include <vector>

#include "channel/segment.h"
#include "tools/channel/commands.h"

namespace orvane::channel {

namespace {

constexpr char kCommand[] = "dump";
constexpr unsigned char kFirstPrintable = 0x20;
// The last printable ASCII character is the tilde; 0x7F, a control character, is escaped.
constexpr unsigned char kLastPrintable = 0x7E;

// Bytes from other processes, quoted, with anything unprintable as \xNN.
std::string Quoted(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char byte : bytes) {
    // char may be signed, and a negative value shifted right would index before kDigits. As
    // unsigned, 0x9C gives the digits 9 and 12, written \x9c.
    const auto c = static_cast<unsigned char>(byte);
    if (c == '"' || c == '\\') {
      // Quote and backslash are escaped, so a quote inside a name is not taken for its end, nor a
      // literal \x for an escaped byte.
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= kFirstPrintable && c <= kLastPrintable) {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kDigits[c >> 4];
      out += kDigits[c & 0xF];
    }
  }
  return out + "\"";
}

// mutexFound is looked at first, because RunDump passes kFailed for a missing mutex as well as for
// a failed wait.
std::string LockLine(bool mutexFound, Lock lock) {
  if (!mutexFound) return "lock: no mutex; the section was read without it";
  switch (lock) {
    case Lock::kTaken:
      return "lock: free, taken by dump";
    case Lock::kTakenAbandoned:
      return "lock: abandoned (its last owner died holding it), taken by dump";
    case Lock::kBusy:
      return "lock: held by another process, NOT acquired within " +
             std::to_string(segment::kMutexWaitMs) +
             " ms; the section was read without it and may be torn";
    case Lock::kFailed:
      break;
  }
  return "lock: the wait failed; the section was read without it and may be torn";
}

// Reads the copy, not the live section. The length is checked before the envelope is parsed: 0
// means nothing pending, and a length above kMessageAreaBytes is reported but not followed, since
// it would lead out of the message area.
void ShowMessage(const unsigned char* view) {
  const std::uint32_t length = peer::PendingLength(view);
  std::printf(
      "timestamp: %lu\n",
      static_cast<unsigned long>(segment::LoadLittleEndian32(view + segment::kTimestampOffset)));
  std::printf("messageLength: %lu\n", static_cast<unsigned long>(length));
  peer::Envelope envelope;
  if (length == 0) {
    std::printf("message: none pending\n");
  } else if (length > static_cast<std::uint32_t>(segment::kMessageAreaBytes)) {
    std::printf("message: runs past the message area (%d bytes); not read\n",
                segment::kMessageAreaBytes);
  } else if (!peer::ReadPendingEnvelope(view, envelope)) {
    std::printf("message: no envelope of three AMF0 strings inside its %lu bytes\n",
                static_cast<unsigned long>(length));
  } else {
    std::printf(
        "message:\n  name: %s\n  domain: %s\n  method: %s\n  payload: %d bytes at offset %d\n",
        Quoted(envelope.name).c_str(), Quoted(envelope.domain).c_str(),
        Quoted(envelope.method).c_str(), envelope.payloadLength, envelope.payloadOffset);
  }
}

void ShowListeners(const unsigned char* view) {
  const std::vector<std::string> names = peer::ListedNames(view);
  std::printf("listeners: %s\n", std::to_string(names.size()).c_str());
  for (const std::string& name : names) std::printf("  %s\n", Quoted(name).c_str());
}

}  // namespace

// Opens both objects before printing, so the mutex is reported even when the section is absent. A
// busy or failed lock and a malformed message are findings to print and still return kExitOk; a
// missing section is a failure.
int RunDump() {
  Peer peer;
  const bool mutexFound = peer.OpenChannelMutex();
  const bool sectionFound = peer.OpenChannelSection();
  std::printf("mutex %s: %s\n", segment::kMutexName, mutexFound ? "present" : "absent");
  if (!sectionFound) {
    std::printf("section %s: absent\n", segment::kSectionName);
    // Pushes the lines above out before Fail writes to standard error, so the two keep their order
    // when both go to one place.
    std::fflush(stdout);
    return Fail(kCommand, std::string("no channel: the section ") + segment::kSectionName +
                              " does not exist");
  }
  std::printf("section %s: present, %lu bytes mapped\n", segment::kSectionName,
              static_cast<unsigned long>(peer.ViewBytes()));

  // Without a mutex there is nothing to wait for; kFailed then makes IsOwned false, so Give is
  // skipped too.
  const Lock lock = mutexFound ? peer.Take() : Lock::kFailed;
  // The view spans at least kListEnd bytes (the peer refuses shorter ones).
  const std::vector<unsigned char> copy(peer.View(), peer.View() + segment::kListEnd);
  // Given back before any formatting or printing, so slow output does not hold up the other
  // processes.
  if (IsOwned(lock)) peer.Give();

  std::printf("%s\n", LockLine(mutexFound, lock).c_str());
  ShowMessage(copy.data());
  ShowListeners(copy.data());
  return kExitOk;
}

}  // namespace orvane::channel
