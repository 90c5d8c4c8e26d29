// The minimal URID map a test host offers its plugins: every URI gets the next number on first sight.
#pragma once

#include <lv2/urid/urid.h>

#include <string>
#include <vector>

namespace orla_lv2_test {

struct UridMap {
  std::vector<std::string> uris;
  LV2_URID_Map map{this, [](LV2_URID_Map_Handle h, const char* uri) -> LV2_URID {
                     auto& u = static_cast<UridMap*>(h)->uris;
                     for (size_t i = 0; i < u.size(); ++i) {
                       if (u[i] == uri) return LV2_URID(i + 1);
                     }
                     u.push_back(uri);
                     return LV2_URID(u.size());
                   }};
  LV2_URID id(const char* uri) { return map.map(map.handle, uri); }
};

}  // namespace orla_lv2_test
