// Ogg Vorbis and Opus carry no channel map: their five-point-one order is fixed as L, C, R, Ls, Rs, LFE
// (two and four channels are in the library's order already).
#ifndef ORLA_CLI_OGG_ORDER_H
#define ORLA_CLI_OGG_ORDER_H

#include <sndfile.h>

namespace orla_cli {

/// kOggSix[k]: the file channel that carries library channel k (L R C LFE Ls Rs).
constexpr int kOggSix[6] = {0, 2, 1, 5, 3, 4};
/// kOggSixInFile[j]: the library channel that file channel j carries.
constexpr int kOggSixInFile[6] = {0, 2, 1, 4, 5, 3};

inline bool isOgg(int format) { return (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG; }

}  // namespace orla_cli

#endif
