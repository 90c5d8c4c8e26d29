// Running renders: one file to one output, or a batch of files into a folder, N at a time on their own
// threads (one technology object each), with one summary line or JSON record per file and a total.
#ifndef ORLA_CLI_JOBS_H
#define ORLA_CLI_JOBS_H

#include <cstdint>
#include <string>
#include <vector>

#include "films.h"
#include "renderer.h"

namespace orla_cli {

struct Job {
  std::string input;        // a path, or "-"; ignored when demoRate is set
  std::string output;       // a path, or "-"
  uint32_t demoRate = 0;    // not 0: the built-in demo signal at this rate instead of a file
  // A batch: the output is the name base in the folder open as descriptor folder (output names it in
  // messages); -1: output is a path.
  int folder = -1;
  std::string folderName, base;
};

struct JobSettings {
  RenderOptions options;
  FilmOptions film;
  bool quiet = false, verbose = false, json = false;
  bool batch = false;   // several files: per-file failures are reported and the others go on
  unsigned threads = 1;
};

/// The jobs of a batch: each input to folder with its own name, its extension replaced by the one of
/// formatName when that is given (an input whose extension names no format we write gets .wav).
/// Throws UsageError for standard input in a batch and for two inputs that would share an output.
/// folderFd is the folder opened once (-1 when the jobs are only listed).
std::vector<Job> batchJobs(const std::vector<std::string>& inputs, const std::string& folder,
                           const std::string& formatName, int folderFd = -1);

/// Runs the jobs and reports them on standard error (the JSON records on standard output unless the
/// audio goes there). Returns the exit status: 0 when every job succeeded; for a single job the status
/// of its failure (1, or 2 for a usage error); for a batch 1 when any file failed.
int runJobs(const std::vector<Job>& jobs, const JobSettings& settings);

}  // namespace orla_cli

#endif
