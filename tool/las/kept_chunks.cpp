/*
 * Keeps decoded chunks per file in one store, with a mutex held over each access. Chunks move out
 * on a take and back in on a put; the byte budget is counted separately, so neither changes what
 * is reserved.
 */
#include "las/kept_chunks.h"

#include <mutex>
#include <utility>

#include "base/job_memory.h"

namespace {

struct Store {
  std::mutex lock;
  std::vector<std::pair<FileIdentity, KeptChunks>> files;
  uint64_t reserved = 0;
  uint64_t budget = 0;
  bool budgetKnown = false;
};

Store& store() {
  static Store s;
  return s;
}

}  // namespace

FileIdentity identityOf(const struct stat& st) {
  return {st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

KeptChunks takeKeptChunks(const FileIdentity& file) {
  Store& s = store();
  const std::lock_guard<std::mutex> hold(s.lock);
  for (auto& [identity, chunks] : s.files) {
    // The entry stays with an empty list: a second take before the put gets nothing, and the put
    // finds its place again.
    if (identity == file) return std::exchange(chunks, {});
  }
  return {};
}

void putKeptChunks(const FileIdentity& file, KeptChunks chunks) {
  Store& s = store();
  const std::lock_guard<std::mutex> hold(s.lock);
  for (auto& [identity, kept] : s.files) {
    if (identity == file) {
      kept = std::move(chunks);
      return;
    }
  }
  s.files.emplace_back(file, std::move(chunks));
}

bool reserveKeptBytes(uint64_t bytes) {
  Store& s = store();
  const std::lock_guard<std::mutex> hold(s.lock);
  if (!s.budgetKnown) {
    const uint64_t job = jobMemoryBytes();
    // An unknown job memory (0) gives 256 MiB; 8 GiB gives 1 GiB.
    s.budget = job == 0 ? uint64_t{256} << 20 : job / 8;
    s.budgetKnown = true;
  }
  // reserved never exceeds budget, so the subtraction cannot wrap, whereas adding bytes first
  // could.
  if (bytes > s.budget - s.reserved) return false;
  s.reserved += bytes;
  return true;
}

void forgetKeptChunks() {
  Store& s = store();
  const std::lock_guard<std::mutex> hold(s.lock);
  s.files.clear();
  s.reserved = 0;
}
