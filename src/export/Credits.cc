/*
 * Takes a cost from a credit, clamped: -32000 less 1000 gives -32768.
 */
#include "export/Credits.h"

#include <algorithm>

std::int16_t CreditAfterCost(std::int16_t credit, std::int16_t cost) {
  std::int32_t left = std::int32_t{credit} - std::int32_t{cost};
  return static_cast<std::int16_t>(std::clamp<std::int32_t>(left, -32768, 32767));
}
