// The command built without the FFmpeg libraries: films are not read, and say why.
#include "errors.h"
#include "films.h"

namespace orla_cli {

bool filmsSupported() { return false; }

std::string filmLibraries() { return {}; }

bool isFilm(const std::string&) { return false; }

RenderReport renderFilm(const std::string& input, const std::string&, const TargetFor&, const RenderOptions&,
                        const FilmOptions&, bool, const NoteSink&) {
  throw Failure("cannot read input '" + input + "': this orla was built without the FFmpeg libraries that read films");
}

nlohmann::json filmInfo(const std::string& path, const FilmOptions&) {
  throw Failure("cannot read '" + path + "': not a sound file libsndfile reads, and this orla was built without the "
                "FFmpeg libraries that read films");
}

}  // namespace orla_cli
