#include "ffmpeg.h"

#include <dlfcn.h>

#include "errors.h"

namespace orla_cli {
namespace {

#define ORLA_STRING(x) #x
#define ORLA_SONAME(name, major) "lib" name ".so." ORLA_STRING(major)

struct Loaded {
  FfmpegFunctions functions;
  std::string error;  // empty: every function found
};

Loaded load() {
  Loaded l;
  // Each library before those that need it; a handle is kept for the life of the process.
  struct Library {
    const char* soname;
    void* handle;
  };
  Library avutil{ORLA_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR), nullptr};
  Library swresample{ORLA_SONAME("swresample", LIBSWRESAMPLE_VERSION_MAJOR), nullptr};
  Library avcodec{ORLA_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR), nullptr};
  Library avformat{ORLA_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR), nullptr};
  for (Library* library : {&avutil, &swresample, &avcodec, &avformat}) {
    library->handle = dlopen(library->soname, RTLD_NOW | RTLD_LOCAL);
    if (!library->handle) {
      const char* why = dlerror();
      l.error = "cannot load " + std::string(library->soname) + (why ? std::string(" (") + why + ")" : "");
      return l;
    }
  }
#define ORLA_FFMPEG_RESOLVE(library, name)                                                     \
  if (void* address = dlsym(library.handle, #name))                                            \
    l.functions.name = reinterpret_cast<decltype(l.functions.name)>(address);                  \
  else                                                                                         \
    return l.error = std::string(library.soname) + " has no function " #name, l;
  ORLA_FFMPEG_FUNCTIONS(ORLA_FFMPEG_RESOLVE)
#undef ORLA_FFMPEG_RESOLVE
  return l;
}

const Loaded& loaded() {
  static const Loaded once = load();
  return once;
}

}  // namespace

const FfmpegFunctions& ffmpeg() {
  const Loaded& l = loaded();
  if (!l.error.empty()) throw Failure("films need the FFmpeg libraries: " + l.error);
  return l.functions;
}

bool ffmpegLoads(std::string* why) {
  const Loaded& l = loaded();
  if (why) *why = l.error;
  return l.error.empty();
}

}  // namespace orla_cli
