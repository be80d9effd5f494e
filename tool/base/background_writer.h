// Writes chunks on a thread of its own, one at a time and in the order given,
// so that the disk takes one chunk while the caller prepares the next.
#ifndef VORDIX_BACKGROUND_WRITER_H
#define VORDIX_BACKGROUND_WRITER_H

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class BackgroundWriter {
 public:
  // sink(data, bytes) writes one chunk and tells whether that succeeded.
  using Sink = std::function<bool(const unsigned char*, size_t)>;
  explicit BackgroundWriter(Sink sink);
  // Waits for the chunk in hand.
  ~BackgroundWriter();
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;

  // Takes chunk for writing, once the chunk before it is written, and gives
  // back in chunk a buffer to fill next. Without a thread of its own (none
  // could be started) it writes chunk itself. False once a write has failed.
  bool put(std::vector<unsigned char>& chunk);
  // Waits for the chunk in hand; false when any write failed.
  bool finish();

 private:
  void run();

  Sink sink_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<unsigned char> pending_;
  bool full_ = false;
  bool stop_ = false;
  bool failed_ = false;
  std::thread thread_;
};

#endif
