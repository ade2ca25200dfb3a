/*
 * Acts as one participant on the shared channel: it holds the named mutex, the section and its
 * mapped view, and reads or changes the message and listener list through that view. Open or
 * OpenOrCreate must succeed first. Send, SendAfter and ClearPendingFor take and give the mutex
 * themselves; the smaller calls such as Post, List and CopyPendingFor do not, so their caller
 * brackets them with Take and Give.
 */
#include "tools/peer/peer.h"

#include <cstring>

namespace orvane::peer {

// The view goes before the section it maps. Nothing here calls Give, so a holder must do that
// first.
Peer::~Peer() {
  if (view_.bytes != nullptr) platform::UnmapSection(view_);
  if (section_ != nullptr) platform::CloseSection(section_);
  if (mutex_ != nullptr) platform::CloseNamedMutex(mutex_);
}

// A handle already held is kept, so a repeated call only fetches what is still absent.
bool Peer::OpenChannelMutex() {
  if (mutex_ == nullptr) mutex_ = platform::OpenNamedMutex(segment::kMutexName);
  return mutex_ != nullptr;
}

bool Peer::CreateChannelMutex() {
  if (mutex_ == nullptr) mutex_ = platform::CreateNamedMutex(segment::kMutexName);
  return mutex_ != nullptr;
}

// Another process may have created the section smaller than we would; any
// view that holds the list region will do.
bool Peer::Map() {
  if (section_ == nullptr) return false;
  if (view_.bytes == nullptr) {
    view_ = platform::MapSection(section_);
    // A view too small for the list region is dropped, so a view kept here has at least
    // kMinimumViewBytes.
    if (view_.bytes != nullptr && view_.byteCount < segment::kMinimumViewBytes) {
      platform::UnmapSection(view_);
      view_ = {nullptr, 0};
    }
  }
  // The section is closed along with the failed view, so that the next attempt looks it up by name
  // again instead of mapping the same one.
  if (view_.bytes == nullptr) {
    platform::CloseSection(section_);
    section_ = nullptr;
  }
  return view_.bytes != nullptr;
}

bool Peer::OpenChannelSection() {
  if (section_ == nullptr) section_ = platform::OpenNamedSection(segment::kSectionName);
  return Map();
}

bool Peer::CreateChannelSection(std::uint32_t byteCount) {
  if (section_ == nullptr)
    section_ = platform::CreateNamedSection(segment::kSectionName, byteCount);
  return Map();
}

bool Peer::Open() {
  // The result is held back so that the section is tried even without the mutex. After false, one
  // of the two may be open, and it stays for the next call.
  const bool mutex = OpenChannelMutex();
  return OpenChannelSection() && mutex;
}

bool Peer::OpenOrCreate() {
  const bool mutex = CreateChannelMutex();
  return CreateChannelSection() && mutex;
}

Lock Peer::Take(std::uint32_t timeoutMs) {
  switch (platform::WaitForMutex(mutex_, timeoutMs)) {
    case platform::WaitResult::kAcquired:
      return Lock::kTaken;
    case platform::WaitResult::kAbandoned:
      // An abandoned mutex is owned by the caller all the same, so it needs a Give like a normal
      // take; the separate value tells that the last holder ended without releasing it.
      return Lock::kTakenAbandoned;
    case platform::WaitResult::kTimedOut:
      return Lock::kBusy;
    case platform::WaitResult::kFailed:
      break;
  }
  return Lock::kFailed;
}

void Peer::Give() { platform::ReleaseNamedMutex(mutex_); }

std::uint32_t Peer::Timestamp() const {
  return segment::LoadLittleEndian32(view_.bytes + segment::kTimestampOffset);
}

bool Peer::Post(const std::vector<unsigned char>& message, std::uint32_t timestamp) {
  return PlaceMessage(view_.bytes, message, timestamp);
}

bool Peer::IsPendingFor(const std::string& name) const {
  char addressee[segment::kEnvelopeNameBytes];
  return segment::ReadEnvelope(view_.bytes, addressee, segment::kEnvelopeNameBytes, nullptr) == 1 &&
         name == addressee;
}

// Leaves out untouched when it returns false. The payload is copied, so it stays valid after Give,
// when another process may overwrite the section.
bool Peer::CopyPendingFor(const std::string& name, Pending& out) const {
  char addressee[segment::kEnvelopeNameBytes];
  std::int32_t payloadOffset = 0;
  if (segment::ReadEnvelope(view_.bytes, addressee, segment::kEnvelopeNameBytes, &payloadOffset) ==
          0 ||
      name != addressee) {
    return false;
  }
  const unsigned char* payload = nullptr;
  std::int32_t length = 0;
  if (segment::GetInboundPayload(view_.bytes, &payload, &length, payloadOffset) == 0) return false;
  // ReadEnvelope kept the envelope inside the message; a negative length is a
  // message that is no message.
  if (length < 0 || length > segment::kMessageAreaBytes) return false;
  out.timestamp = Timestamp();
  out.messageLength = PendingLength();
  out.payload.assign(payload, payload + length);
  return true;
}

bool Peer::List(const std::string& name) {
  return segment::AddListener(view_.bytes, name.c_str()) == 1;
}

void Peer::Unlist(const std::string& name) { segment::RemoveListener(view_.bytes, name.c_str()); }

void Peer::ClearMessage() { segment::ClearMessage(view_.bytes); }

PostOutcome Peer::Send(const std::vector<unsigned char>& message, std::uint32_t timestamp) {
  const Lock lock = Take();
  // A busy channel costs only this message and is reported apart from a failure, which PostTally
  // remembers for good.
  if (lock == Lock::kBusy) return PostOutcome::kSkipped;
  if (!IsOwned(lock)) return PostOutcome::kFailed;
  const bool placed = Post(message, timestamp);
  Give();
  return placed ? PostOutcome::kPosted : PostOutcome::kFailed;
}

// Looks at the pending message and replaces it under one hold of the mutex, so no peer that
// respects the mutex can change it in between. found is set only when the mutex was taken; after a
// skip or a failed take it keeps the caller's value.
PostOutcome Peer::SendAfter(const std::vector<unsigned char>& last, std::uint32_t lastStamp,
                            const std::vector<unsigned char>& message, std::uint32_t timestamp,
                            Found& found) {
  const Lock lock = Take();
  if (lock == Lock::kBusy) return PostOutcome::kSkipped;
  if (!IsOwned(lock)) return PostOutcome::kFailed;
  const std::uint32_t length = PendingLength();
  if (length == 0) {
    found = Found::kNothing;
  } else {
    // last came from this poster's Post, so it fits the area.
    const bool same =
        length == last.size() && Timestamp() == lastStamp &&
        std::memcmp(view_.bytes + segment::kMessageAreaOffset, last.data(), last.size()) == 0;
    // Length, stamp and bytes must all agree: the same bytes under stamp 510 count as another's
    // when lastStamp is 500.
    found = same ? Found::kItsOwn : Found::kAnother;
  }
  const bool placed = Post(message, timestamp);
  Give();
  return placed ? PostOutcome::kPosted : PostOutcome::kFailed;
}

// True means that the mutex was taken, not that a message was cleared. The check and the clearing
// share one hold, so a message for another name is left alone.
bool Peer::ClearPendingFor(const std::string& name) {
  if (!IsOwned(Take())) return false;
  if (IsPendingFor(name)) ClearMessage();
  Give();
  return true;
}

void PostTally::Count(PostOutcome outcome) {
  switch (outcome) {
    case PostOutcome::kPosted:
      ++posted;
      break;
    case PostOutcome::kSkipped:
      ++skipped;
      break;
    case PostOutcome::kFailed:
      // Stays set whatever follows, while the other outcomes add up: posted, skipped, posted gives
      // 2 and 1.
      failed = true;
      break;
  }
}

}  // namespace orvane::peer
