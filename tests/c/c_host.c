/* A C11 host of the shared library: the header's C view only, linked against liborla. It makes the checks
 * of host_checks.h and renders the shared audio scenarios, comparing them with what the C++ host wrote.
 *
 *   orla_c_host [--reference FILE] [--output FILE]
 *
 * Exit status 0 when every check passed. */
#include "host_checks.h"

int main(int argc, char** argv) {
  const char* referencePath = NULL;
  const char* outputPath = NULL;
  int i;
  for (i = 1; i + 1 < argc; i += 2) {
    if (strcmp(argv[i], "--reference") == 0) referencePath = argv[i + 1];
    else if (strcmp(argv[i], "--output") == 0) outputPath = argv[i + 1];
    else break;
  }
  if (i != argc) {
    fprintf(stderr, "usage: orla_c_host [--reference FILE] [--output FILE]\n");
    return 2;
  }
  createInstance = ZelCreateTechInstance;
  destroyInstance = ZelDestroyTechInstance;
  return runHostChecks(referencePath, outputPath);
}
