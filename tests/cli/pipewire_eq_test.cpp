// The headphone correction in a PipeWire filter graph: one chain per output, the controls each PipeWire node
// takes, and a note for each filter PipeWire cannot run as written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pipewire_eq.h"

namespace {

const char* kGraph = R"(            filter.graph = {
                nodes = [
                    {
                        type   = lv2
                        name   = orla
                    }
                ]
                inputs  = [ "orla:in_fl" "orla:in_fr" ]
                outputs = [ "orla:out_fl" "orla:out_fr" ]
            }
)";

size_t count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

TEST(PipewireCorrection, ChainsEveryOutputThroughPipewiresOwnSections) {
  const auto c = orla::support::parseCorrection(
      "Preamp: -6 dB\nFilter 1: ON PK Fc 105 Hz Gain -3.1 dB Q 0.7\nFilter 2: OFF PK Fc 1 kHz Gain 9 dB Q 1\n"
      "Filter 3: ON LP Fc 18000 Hz\nFilter 4: ON HPQ Fc 30 Hz Q 2\nFilter 5: ON LSC 6dB Fc 100 Hz Gain 4 dB\n",
      "eq\n}.txt");  // a file name that would end the comment line and break the graph
  std::vector<std::string> notes;
  const std::string g = orla_cli::withCorrection(kGraph, c, &notes);
  EXPECT_EQ(count(g, "type = builtin"), 2u * 5u);  // per output: the preamp and the four filters that are on
  EXPECT_NE(g.find("name = eq_0_preamp label = bq_highshelf control = { \"Freq\" = 0 \"Gain\" = -6 }"), std::string::npos);
  EXPECT_NE(g.find("label = bq_peaking control = { \"Freq\" = 105 \"Q\" = 0.7 \"Gain\" = -3.1 }"), std::string::npos);
  EXPECT_NE(g.find("label = bq_lowpass control = { \"Freq\" = 18000 \"Q\" = 0 }"), std::string::npos);  // 0.7071
  EXPECT_NE(g.find("label = bq_highpass control = { \"Freq\" = 30 \"Q\" = 6.30088715"), std::string::npos);  // Q 2
  EXPECT_NE(g.find("{ output = \"orla:out_fr\" input = \"eq_1_preamp:In\" }"), std::string::npos);
  EXPECT_NE(g.find("{ output = \"eq_1_3:Out\" input = \"eq_1_4:In\" }"), std::string::npos);
  EXPECT_NE(g.find("outputs = [ \"eq_0_4:Out\" \"eq_1_4:Out\" ]"), std::string::npos);
  EXPECT_EQ(g.find("orla:out_fl\" \"orla:out_fr"), std::string::npos);
  EXPECT_NE(g.find("# the headphone correction eq?}.txt, one chain"), std::string::npos);
  ASSERT_EQ(notes.size(), 1u);  // the shelf of slope 0.5
  EXPECT_NE(notes[0].find("line 6"), std::string::npos);
}

}  // namespace
