#pragma once

#include <gtest/gtest.h>

#include "host/audio/device.h"

namespace zptest {

// Expects `devices` to match `expected` record by record, a mismatch naming the record's index. A different length
// is a fatal failure; wrap the call in ASSERT_NO_FATAL_FAILURE to stop the test there.
inline void expectDeviceList(const ZpDeviceList& devices, const ZpDeviceList& expected) {
  ASSERT_EQ(devices.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(devices[i].id, expected[i].id) << i;
    EXPECT_EQ(devices[i].name, expected[i].name) << i;
    EXPECT_EQ(devices[i].isInput, expected[i].isInput) << i;
    EXPECT_EQ(devices[i].isDefault, expected[i].isDefault) << i;
  }
}

}  // namespace zptest
