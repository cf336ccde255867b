// Mixed-integer results kept in the context.
#pragma once

#include <cstdint>

struct MipData {
  int32_t unused_;  // fields are added here as the subsystem is built
};
