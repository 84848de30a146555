#ifndef VARNO_EXPORT_CREDITS_H_
#define VARNO_EXPORT_CREDITS_H_

#include <cstdint>

// The credit left after paying `cost`, computed in 32 bits and held to the
// field's -32768..32767: a large debt stops at -32768 instead of wrapping to
// a large credit, and a negative cost (a refund) stops at 32767.
std::int16_t CreditAfterCost(std::int16_t credit, std::int16_t cost);

#endif  // VARNO_EXPORT_CREDITS_H_
