/* A Windows host of DLL_ORLA_i386.dll or DLL_ORLA_amd64.dll that behaves as one built with Microsoft's
 * compiler: it loads the module at run time, resolves both entry points by ordinal and calls the object
 * through the header's C view of its virtual table (thiscall on 32-bit Windows, one-byte truth values, a
 * 32-bit IsConfigured). The 32-bit host is built twice: with GCC's thiscall attribute, and with
 * ORLA_C_FASTCALL_THIS, the fastcall form a host compiled by Microsoft's C compiler uses. It then runs the shared audio scenarios and compares them with the native
 * build's output.
 *
 *   win_host.exe [--dll PATH] [--reference FILE] [--output FILE]
 *
 * Exit status 0 when every check passed. */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "host_checks.h"

int main(int argc, char** argv) {
  const char* dllPath = ORLA_DLL_FILE;
  const char* referencePath = NULL;
  const char* outputPath = NULL;
  HMODULE module;
  int i, status;
  for (i = 1; i + 1 < argc; i += 2) {
    if (strcmp(argv[i], "--dll") == 0) dllPath = argv[i + 1];
    else if (strcmp(argv[i], "--reference") == 0) referencePath = argv[i + 1];
    else if (strcmp(argv[i], "--output") == 0) outputPath = argv[i + 1];
    else {
      fprintf(stderr, "usage: win_host [--dll PATH] [--reference FILE] [--output FILE]\n");
      return 2;
    }
  }
#if defined(_WIN64)
  printf("operations called in the 64-bit calling convention\n");
#else
  printf("operations called %s\n", ORLA_C_FASTCALL_THIS ? "as fastcall with a dummy EDX argument" : "as thiscall");
#endif

  module = LoadLibraryA(dllPath);
  if (module == NULL) {
    fprintf(stderr, "FAILED: LoadLibrary(%s), error %lu\n", dllPath, (unsigned long)GetLastError());
    return 1;
  }
  createInstance = (OrlaCreateFn)(void (*)(void))GetProcAddress(module, MAKEINTRESOURCEA(1));
  destroyInstance = (OrlaDestroyFn)(void (*)(void))GetProcAddress(module, MAKEINTRESOURCEA(2));
  if (createInstance == NULL || destroyInstance == NULL) {
    fprintf(stderr, "FAILED: ordinals 1 and 2 are not both exported\n");
    return 1;
  }
  /* The names lead to the same two functions; nothing else is reachable by ordinal. */
  CHECK((void (*)(void))GetProcAddress(module, "ZelCreateTechInstance") == (void (*)(void))createInstance);
  CHECK((void (*)(void))GetProcAddress(module, "ZelDestroyTechInstance") == (void (*)(void))destroyInstance);
  CHECK(GetProcAddress(module, MAKEINTRESOURCEA(3)) == NULL);

  status = runHostChecks(referencePath, outputPath);
  if (!FreeLibrary(module)) {
    fprintf(stderr, "FAILED: FreeLibrary\n");
    status = 1;
  }
  return status;
}
