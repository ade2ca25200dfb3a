/*
 * Counts the calling process's open descriptors and its shared-memory mappings from two proc
 * listings; a listing that cannot be opened gives -1 for its count, so the result is not Valid().
 */
#include <dirent.h>

#include <cstring>
#include <fstream>
#include <string>

#include "tests/reliability/resource_count.h"

namespace orvane::reliability {

namespace {

constexpr char kSharedMemoryPrefix[] = "/dev/shm/";

long CountDescriptors() {
  DIR* directory = opendir("/proc/self/fd");
  if (directory == nullptr) return -1;
  long entries = 0;
  while (const dirent* entry = readdir(directory)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) ++entries;
  }
  closedir(directory);
  // With descriptors 0, 1 and 2 open the loop counts 4 entries, and the result is 3.
  return entries - 1;  // the directory's own descriptor
}

long CountSharedMappings() {
  std::ifstream maps("/proc/self/maps");
  if (!maps) return -1;
  long mappings = 0;
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find(kSharedMemoryPrefix) != std::string::npos) ++mappings;
  }
  return mappings;
}

}  // namespace

ResourceCount CountResources() { return {CountDescriptors(), CountSharedMappings()}; }

}  // namespace orvane::reliability
