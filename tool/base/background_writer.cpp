/*
 * Hands chunks to a writer thread through a single slot: put swaps the caller's buffer into
 * pending_ and sets full_, and run gives it to the sink and clears full_. One mutex and one
 * condition variable serve both directions. finish waits for an empty slot before it stops and
 * joins the thread.
 */
#include "base/background_writer.h"

#include <system_error>
#include <utility>

BackgroundWriter::BackgroundWriter(Sink sink) : sink_(std::move(sink)) {
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
  }
}

BackgroundWriter::~BackgroundWriter() { finish(); }

void BackgroundWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return full_ || stop_; });
    if (!full_) return;
    lock.unlock();
    // Written without the lock, which is sound because put leaves pending_ alone while full_ is
    // set.
    const bool written = sink_(pending_.data(), pending_.size());
    lock.lock();
    failed_ = failed_ || !written;
    full_ = false;
    changed_.notify_all();
  }
}

bool BackgroundWriter::put(std::vector<unsigned char>& chunk) {
  if (!thread_.joinable()) {
    failed_ = failed_ || !sink_(chunk.data(), chunk.size());
    return !failed_;
  }
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !full_; });
  if (failed_) return false;
  // The caller gets the buffer written before this one, old bytes and size included; the first
  // time it is empty.
  std::swap(pending_, chunk);
  full_ = true;
  changed_.notify_all();
  return true;
}

bool BackgroundWriter::finish() {
  // Once joined, the thread is no longer joinable, so the destructor may call this again.
  if (thread_.joinable()) {
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return !full_; });
      stop_ = true;
      changed_.notify_all();
    }
    thread_.join();
  }
  return !failed_;
}
