// Opening, mapping and closing the channel's two named objects.
#include "channel/connection_bridge.h"
#include "channel/segment.h"

namespace orvane {

int ConnectionBridge::OpenChannelMutex() {
  mutexHandle = platform::OpenNamedMutex(mutexName);
  return mutexHandle != nullptr;
}

int ConnectionBridge::CreateChannelMutex() {
  mutexHandle = platform::CreateNamedMutex(mutexName);
  return mutexHandle != nullptr;
}

void ConnectionBridge::CloseChannelMutex() {
  if (mutexHandle == nullptr) return;
  platform::CloseNamedMutex(mutexHandle);
  mutexHandle = nullptr;
}

int ConnectionBridge::IsSegmentMapped() const {
  return mappingHandle != nullptr && segmentView != nullptr;
}

int ConnectionBridge::OpenSegment() {
  // A handle kept from an earlier failed mapping is released first, so that
  // repeated failures do not pile up handles.
  CloseSegment();
  mappingHandle = platform::OpenNamedSection(segmentName);
  if (mappingHandle == nullptr) return 0;
  return MapView(mappingHandle);
}

int ConnectionBridge::CreateSegment() {
  CloseSegment();
  mappingHandle = platform::CreateNamedSection(segmentName, segment::kCreatedSectionBytes);
  if (mappingHandle == nullptr) return 0;
  return MapView(mappingHandle);
}

// Another process may have created the section smaller than we would; any view
// that holds the list region will do, a shorter one is refused outright.
int ConnectionBridge::MapView(platform::Handle section) {
  const platform::SectionView view = platform::MapSection(section);
  if (view.bytes == nullptr) return 0;
  if (view.byteCount < segment::kMinimumViewBytes) {
    platform::UnmapSection(view);
    CloseSegment();
    return 0;
  }
  segmentView = view.bytes;
  segmentViewBytes = view.byteCount;
  return 1;
}

void ConnectionBridge::CloseSegment() {
  if (segmentView != nullptr) {
    platform::UnmapSection(platform::SectionView{segmentView, segmentViewBytes});
    segmentView = nullptr;
    segmentViewBytes = 0;
  }
  if (mappingHandle != nullptr) {
    platform::CloseSection(mappingHandle);
    mappingHandle = nullptr;
  }
}

}  // namespace orvane
