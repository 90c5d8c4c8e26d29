// The technology object as the host gets it, with the engine reachable for inspection.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "orla/orla.h"
#include "wrapper/orla_lib.h"

namespace orla::test {

struct Object {
  std::unique_ptr<ZelTechWrapperORLA_Lib> object = std::make_unique<ZelTechWrapperORLA_Lib>();

  ZelTechWrapperORLA_Lib* operator->() const { return object.get(); }
  ControlBlock& cb() const { return *object->technology().engine->controlBlock; }
  int32_t get(uint32_t id) const {
    int32_t v = -12345;
    EXPECT_TRUE(object->GetParameter(id, &v)) << "id " << id;
    return v;
  }
};

}  // namespace orla::test
