#include "common/platform.h"

#include <gtest/gtest.h>

TEST(Platform, RealPathIsUnchangedWithoutRoot) {
  EXPECT_EQ(platform::real_path("/var/config/api.conf"), "/var/config/api.conf");
}
