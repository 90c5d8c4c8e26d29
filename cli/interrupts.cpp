#include "interrupts.h"

#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace orla_cli {
namespace {

const int kTerminationSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGPIPE, SIGXFSZ};

// Never destroyed: the watcher may still need them while the process exits.
std::mutex& registryLock() {
  static std::mutex* m = new std::mutex;
  return *m;
}

std::set<std::string>& registry() {
  static std::set<std::string>* paths = new std::set<std::string>;
  return *paths;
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
  for (const std::string& path : registry()) unlink(path.c_str());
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

int createTemporary(const std::string& pattern, std::string& path) {
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  std::lock_guard<std::mutex> lock(registryLock());
  const int fd = mkstemp(name.data());
  if (fd < 0) return -1;
  path = name.data();
  try {
    registry().insert(path);
  } catch (...) {
    unlink(path.c_str());
    close(fd);
    throw;
  }
  return fd;
}

bool commitTemporary(const std::string& path, const std::string& destination) {
  std::lock_guard<std::mutex> lock(registryLock());
  if (rename(path.c_str(), destination.c_str()) != 0) return false;
  registry().erase(path);
  return true;
}

void discardTemporary(const std::string& path) {
  std::lock_guard<std::mutex> lock(registryLock());
  unlink(path.c_str());
  registry().erase(path);
}

}  // namespace orla_cli
