/*
 * Takes one object through the exported factory from creation to destruction, checking that
 * IsConfigured goes from 0 to 1 once Configure succeeds.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "orla/orla.h"

TEST(Exports, CreatesAnUnconfiguredObjectWithTheTechnologyId) {
  IZelTechWrapper* object = ZelCreateTechInstance();
  // Asserts rather than expects, because the calls below dereference the pointer.
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->IsConfigured(), 0);
  const unsigned char expected[16] = {0x79, 0x4D, 0x58, 0x33, 0xA6, 0xB7, 0x8F, 0x4A,
                                      0xA1, 0xC8, 0x06, 0x94, 0xD3, 0x7C, 0x12, 0xB4};
  EXPECT_EQ(std::memcmp(object->GetTechnologyId(), expected, 16), 0);
  EXPECT_TRUE(object->Configure(44100, 2, 2, true));
  EXPECT_EQ(object->IsConfigured(), 1);
  ZelDestroyTechInstance(object);
  ZelDestroyTechInstance(nullptr);
}
