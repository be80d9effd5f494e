#include "base/name_lock.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>

#include "base/output_paths.h"

namespace {

std::mutex locksLock;
// Key of each lock this process holds, and its socket.
std::map<std::string, int> heldLocks;

std::string folderPart(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The abstract address of key: a fixed prefix and two hashes of the key in
// hexadecimal (a path may be longer than an address).
sockaddr_un addressOf(const std::string& key, socklen_t& length) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const uint64_t a = std::hash<std::string>{}(key);
  uint64_t b = 1469598103934665603ull;
  for (const char c : key) b = (b ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  char name[64];
  const int n =
      std::snprintf(name, sizeof name, "keldaro-vordix-tmp/%016llx%016llx",
                    static_cast<unsigned long long>(a), static_cast<unsigned long long>(b));
  std::memcpy(address.sun_path + 1, name, static_cast<size_t>(n));
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<size_t>(n));
  return address;
}

// The process that listens on address, or 0.
pid_t holderOf(const sockaddr_un& address, socklen_t length) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  pid_t pid = 0;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0) {
      pid = credentials.pid;
    }
  }
  ::close(fd);
  return pid;
}

}  // namespace

std::string nameLockKey(const std::string& path) {
  std::string rest;
  std::string folder = path;
  struct stat st {};
  // Climbs to the deepest part of path that exists.
  while (::stat(folder.c_str(), &st) != 0) {
    const size_t slash = folder.rfind('/');
    const std::string word = slash == std::string::npos ? folder : folder.substr(slash + 1);
    if (!word.empty() && word != ".") rest = rest.empty() ? word : word + "/" + rest;
    const std::string up = folderPart(folder);
    if (up == folder) break;
    folder = up;
  }
  const std::string base = resolvedPath(folder);
  if (rest.empty()) return base;
  return base == "/" ? "/" + rest : base + "/" + rest;
}

std::vector<HeldName> holdNames(const std::vector<std::string>& paths) {
  const std::lock_guard<std::mutex> hold(locksLock);
  std::vector<HeldName> held;
  for (const std::string& path : paths) {
    const std::string key = nameLockKey(path);
    if (heldLocks.count(key) != 0) continue;
    socklen_t length = 0;
    const sockaddr_un address = addressOf(key, length);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
        ::listen(fd, 4) == 0) {
      heldLocks.emplace(key, fd);
      continue;
    }
    const int error = errno;
    ::close(fd);
    // Only a name in use means another run; a system without the namespace
    // runs unprotected, as before.
    if (error == EADDRINUSE) held.push_back({path, holderOf(address, length)});
  }
  return held;
}

void releaseNames() {
  const std::lock_guard<std::mutex> hold(locksLock);
  for (const auto& [key, fd] : heldLocks) ::close(fd);
  heldLocks.clear();
}
