// A headphone correction in a PipeWire device's filter graph: PipeWire's own biquad nodes after ORLA's node,
// one chain per output channel, as `orla pipewire install --eq FILE` writes them.
#ifndef ORLA_CLI_PIPEWIRE_EQ_H
#define ORLA_CLI_PIPEWIRE_EQ_H

#include <orla/correction.h>

#include <string>
#include <vector>

namespace orla_cli {

/// The example's text with, in every filter graph, the preamp and each filter that is on chained after each
/// of the graph's outputs, which then become the chains' ends. PipeWire designs the sections at the device's
/// own rate by the same cookbook forms, in single precision:
///   preamp            bq_highshelf at 0 Hz, which is a plain gain                       exact
///   PK, PEQ           bq_peaking with Fc, Q and gain                                   exact
///   NO                bq_notch with Fc and Q                                           exact
///   LP, HP, LPQ, HPQ  bq_lowpass, bq_highpass: their "Q" is a resonance in dB, 0 dB    exact from Q 0.7071;
///                     being Q 0.7071                                                   below it at 0.7071
///   LS(C), HS(C)      bq_lowshelf, bq_highshelf: a fixed slope of 1 (Q 0.7071)          exact at that slope;
///                                                                                      others at slope 1
/// approximated (may be null) receives a note for each filter that is not exact.
std::string withCorrection(const std::string& example, const orla::support::CorrectionSettings& correction,
                           std::vector<std::string>* approximated = nullptr);

}  // namespace orla_cli

#endif
