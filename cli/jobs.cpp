#include "jobs.h"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "demo_signal.h"
#include "errors.h"
#include "input_file.h"
#include "output_file.h"
#include "report.h"

namespace orla_cli {
namespace {

class FileSource : public Source {
 public:
  explicit FileSource(const std::string& path) : file_(path) {}
  uint32_t channels() const override { return file_.channels(); }
  uint32_t sampleRate() const override { return file_.sampleRate(); }
  int64_t frames() const override { return file_.frames(); }
  int64_t read(float* out, int64_t count) override { return file_.read(out, count); }
  std::string name() const override { return inputLabel(file_.path()); }
  int64_t declaredBeyond(int64_t found) const override { return file_.declaredBeyond(found); }
  bool rewindable() const override { return file_.rewindable(); }
  void rewind() override { file_.rewind(); }
  std::string layoutNote() const override { return file_.layoutNote(); }
  uint32_t sourceChannels() const override { return file_.fileChannels(); }
  const FileIdentity& identity() const { return file_.identity(); }

 private:
  InputFile file_;
};

// Everything said about the jobs, one whole line at a time whatever thread says it.
class Reporter {
 public:
  Reporter(const JobSettings& settings, bool audioOnStandardOutput)
      : settings_(settings), jsonOut_(audioOnStandardOutput ? stderr : stdout) {}

  void note(const std::string& text) {
    if (settings_.quiet && !settings_.verbose) return;
    std::lock_guard<std::mutex> lock(mutex_);
    std::fprintf(stderr, "orla: %s\n", text.c_str());
  }

  void rendered(const RenderReport& report) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++rendered_;
    frames_ += report.frames;
    audioSeconds_ += report.sampleRate ? static_cast<double>(report.frames) / report.sampleRate : 0.0;
    if (settings_.json)
      std::fprintf(jsonOut_, "%s\n", jsonLine(jsonReport(report)).c_str());
    else if (!settings_.quiet)
      std::fprintf(stderr, "orla: %s\n", summaryLine(report).c_str());
    for (const std::string& w : warnings(report)) std::fprintf(stderr, "orla: warning: %s\n", w.c_str());
    std::fflush(jsonOut_);
  }

  void failed(const Job& job, const std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++failed_;
    const std::string input = job.demoRate ? "demo" : inputLabel(job.input);
    // In a batch the message names the file it belongs to.
    const std::string message = settings_.batch ? input + ": " + error : error;
    std::fprintf(stderr, "orla: error: %s\n", message.c_str());
    if (settings_.json) {
      std::fprintf(jsonOut_, "%s\n", jsonLine(jsonFailure(input, outputLabel(job.output), error)).c_str());
      std::fflush(jsonOut_);
    }
  }

  void total(double elapsed) {
    std::lock_guard<std::mutex> lock(mutex_);
    const unsigned files = rendered_ + failed_;
    if (settings_.json) {
      nlohmann::json j = {{"status", failed_ ? "failed" : "ok"},
                          {"total", {{"files", files},
                                     {"rendered", rendered_},
                                     {"failed", failed_},
                                     {"frames", frames_},
                                     {"seconds", audioSeconds_},
                                     {"elapsed_seconds", elapsed},
                                     {"speed", elapsed > 0 ? audioSeconds_ / elapsed : 0.0}}}};
      std::fprintf(jsonOut_, "%s\n", jsonLine(j).c_str());
      std::fflush(jsonOut_);
    } else if (!settings_.quiet || failed_) {
      char speed[32];
      std::snprintf(speed, sizeof speed, "%.1fx real time", elapsed > 0 ? audioSeconds_ / elapsed : 0.0);
      std::fprintf(stderr, "orla: %u %s: %u rendered, %u failed; %lld frames, %s of audio in %s, %s\n", files,
                   files == 1 ? "file" : "files", rendered_, failed_, static_cast<long long>(frames_),
                   formatSeconds(audioSeconds_).c_str(), formatSeconds(elapsed).c_str(), speed);
    }
  }

  unsigned failures() const { return failed_; }

 private:
  const JobSettings& settings_;
  std::FILE* jsonOut_;
  std::mutex mutex_;
  unsigned rendered_ = 0, failed_ = 0;
  int64_t frames_ = 0;
  double audioSeconds_ = 0.0;
};

// One job; returns 0 or the exit status of its failure.
int runOne(const Job& job, const JobSettings& settings, Reporter& reporter) {
  try {
    RenderOptions options = settings.options;
    options.progress = !settings.batch && !settings.quiet && isatty(STDERR_FILENO);
    const NoteSink notes = [&reporter](const std::string& text) { reporter.note(text); };
    RenderReport report;
    if (job.demoRate) {
      OutputTarget target = OutputTarget::resolve(job.output, FileIdentity{}, options.force);
      DemoSource source(job.demoRate);
      report = render(source, target, options, settings.verbose, notes);
    } else {
      const TargetFor targetFor = [&](const FileIdentity& input) {
        return job.folder >= 0 ? OutputTarget::resolveIn(job.folder, job.folderName, job.base, job.output, input,
                                                         options.force)
                               : OutputTarget::resolve(job.output, input, options.force);
      };
      if (isFilm(job.input)) {
        report = renderFilm(job.input, job.output, targetFor, options, settings.film, settings.verbose, notes);
      } else {
        refuseFilmOptions(settings.film, inputLabel(job.input));
        FileSource source(job.input);
        OutputTarget target = targetFor(source.identity());
        report = render(source, target, options, settings.verbose, notes);
      }
    }
    reporter.rendered(report);
    return 0;
  } catch (const BrokenPipe& e) {
    if (!settings.batch) throw;  // the reader of the one output went away: main ends quietly
    reporter.failed(job, e.what());
    return 1;
  } catch (const CliError& e) {
    reporter.failed(job, e.what());
    return e.exitCode;
  } catch (const std::exception& e) {
    reporter.failed(job, e.what());
    return 1;
  }
}

std::string lowered(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The file name extension for a --format name; empty when the name is not one.
std::string extensionFor(const std::string& formatName) {
  static const char* const kWritten[] = {"wav", "w64", "rf64", "flac", "aiff", "aif", "aifc",
                                         "caf", "au",  "snd",  "ogg",  "oga",  "opus"};
  const std::string f = lowered(formatName);
  if (f == "wavex") return "wav";
  for (const char* e : kWritten)
    if (f == e) return e;
  return {};
}

// The descriptors one render of a batch holds open at once: its input, the output's folder and the
// temporary file, and one more for an input or output that is a stream (its relay pipe).
constexpr unsigned kDescriptorsPerRender = 4;
// Kept free beside the renders: the standard ones, the batch's folder, what the libraries open.
constexpr unsigned kDescriptorsSpare = 8;

unsigned openDescriptors() {
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return 3;
  unsigned n = 0;
  while (const dirent* e = readdir(dir))
    if (e->d_name[0] != '.') ++n;
  closedir(dir);
  return n > 0 ? n - 1 : 0;  // less the descriptor of the listing itself
}

// How many renders may run at once within the limit on open files (raised to its hard limit first).
unsigned rendersWithinDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  if (limit.rlim_cur == RLIM_INFINITY) return UINT32_MAX;
  const uint64_t used = openDescriptors() + kDescriptorsSpare;
  const uint64_t room = limit.rlim_cur > used ? (limit.rlim_cur - used) / kDescriptorsPerRender : 0;
  return static_cast<unsigned>(std::max<uint64_t>(1, std::min<uint64_t>(room, UINT32_MAX)));
}

}  // namespace

std::vector<Job> batchJobs(const std::vector<std::string>& inputs, const std::string& folder,
                           const std::string& formatName, int folderFd) {
  std::vector<Job> jobs;
  std::map<std::string, std::string> taken;  // output -> input
  for (const std::string& input : inputs) {
    if (input == "-") throw UsageError("standard input (-) cannot be one of a batch; name the files");
    const auto slash = input.find_last_of('/');
    std::string base = slash == std::string::npos ? input : input.substr(slash + 1);
    const auto dot = base.find_last_of('.');
    std::string stem = dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
    std::string ext = dot == std::string::npos || dot == 0 ? "" : lowered(base.substr(dot + 1));
    if (!formatName.empty()) {
      ext = extensionFor(formatName);
      if (ext.empty()) ext = lowered(formatName);  // chooseOutputFormat names the mistake
    } else if (extensionFor(ext).empty() && !(isFilmOutput(base, "") && isFilm(input))) {
      ext = "wav";  // a film keeps its container; anything else we do not write becomes WAV
    } else {
      ext = base.substr(dot + 1);  // as the input spells it
    }
    const std::string output = (folder.empty() || folder.back() == '/' ? folder : folder + "/") + stem + "." + ext;
    const auto clash = taken.find(output);
    if (clash != taken.end())
      throw UsageError("inputs '" + clash->second + "' and '" + input + "' would both render to '" + output +
                       "'; render them into different folders");
    taken[output] = input;
    jobs.push_back(Job{input, output, 0, folderFd, folder, stem + "." + ext});
  }
  return jobs;
}

int runJobs(const std::vector<Job>& jobs, const JobSettings& settings) {
  const bool audioOnStandardOutput =
      std::any_of(jobs.begin(), jobs.end(), [](const Job& j) { return j.output == "-"; });
  Reporter reporter(settings, audioOnStandardOutput);
  if (!settings.batch) {
    int status = 0;
    for (const Job& job : jobs) status = std::max(status, runOne(job, settings, reporter));
    return status;
  }

  const auto start = std::chrono::steady_clock::now();
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < jobs.size();) runOne(jobs[i], settings, reporter);
  };
  unsigned threads = std::max(1u, std::min<unsigned>(settings.threads, static_cast<unsigned>(jobs.size())));
  // Never more at once than the limit on open files allows: a file must not fail for want of a descriptor.
  const unsigned room = rendersWithinDescriptorLimit();
  if (threads > room) {
    if (settings.verbose)
      reporter.note("rendering " + std::to_string(room) + " files at a time instead of " + std::to_string(threads) +
                    ": the limit on open files (ulimit -n) allows no more");
    threads = room;
  }
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
  reporter.total(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  return reporter.failures() ? 1 : 0;
}

}  // namespace orla_cli
