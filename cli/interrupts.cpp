#include "interrupts.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <utility>

namespace orla_cli {
namespace {

const int kTerminationSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGPIPE, SIGXFSZ};

// Never destroyed: the watcher may still need them while the process exits.
std::mutex& registryLock() {
  static std::mutex* m = new std::mutex;
  return *m;
}

// Each temporary file by the descriptor of its folder and its name there: a folder renamed or a symbolic
// link swapped while the render runs cannot make the cleanup miss it or remove something else.
using Entry = std::pair<int, std::string>;
std::set<Entry>& registry() {
  static std::set<Entry>* entries = new std::set<Entry>;
  return *entries;
}

sigset_t terminationSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kTerminationSignals) sigaddset(&set, s);
  return set;
}

[[noreturn]] void watch(sigset_t set) {
  int sig = 0;
  while (sigwait(&set, &sig) != 0) {
  }
  // Holding the lock for good: no temporary file can be created or renamed into place after this.
  registryLock().lock();
  for (const Entry& e : registry()) unlinkat(e.first, e.second.c_str(), 0);
  signal(sig, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  raise(sig);
  _exit(128 + sig);
}

}  // namespace

void startSignalWatcher() {
  static std::once_flag once;
  std::call_once(once, [] {
    const sigset_t set = terminationSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread(watch, set).detach();
  });
}

int endByBrokenPipe(const std::string& message) {
  struct sigaction inherited {};
  if (sigaction(SIGPIPE, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) {
    std::fprintf(stderr, "orla: error: %s\n", message.c_str());
    return 1;
  }
  std::fflush(stderr);
  signal(SIGPIPE, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, SIGPIPE);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  raise(SIGPIPE);
  _exit(128 + SIGPIPE);
}

int createTemporary(int folder, const std::string& prefix, std::string& name) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::lock_guard<std::mutex> lock(registryLock());
  static std::mt19937_64 random{std::random_device{}() ^ static_cast<uint64_t>(getpid())};
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = prefix;
    uint64_t bits = random();
    for (int i = 0; i < 6; ++i, bits /= 62) candidate += kLetters[bits % 62];
    const int fd = openat(folder, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return -1;
    try {
      registry().insert(Entry(folder, candidate));
    } catch (...) {
      unlinkat(folder, candidate.c_str(), 0);
      close(fd);
      throw;
    }
    name = candidate;
    return fd;
  }
  errno = EEXIST;
  return -1;
}

bool commitTemporary(int folder, const std::string& name, const std::string& destination) {
  std::lock_guard<std::mutex> lock(registryLock());
  if (renameat(folder, name.c_str(), folder, destination.c_str()) != 0) return false;
  registry().erase(Entry(folder, name));
  return true;
}

void discardTemporary(int folder, const std::string& name) {
  std::lock_guard<std::mutex> lock(registryLock());
  unlinkat(folder, name.c_str(), 0);
  registry().erase(Entry(folder, name));
}

}  // namespace orla_cli
