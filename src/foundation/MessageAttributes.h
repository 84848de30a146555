#ifndef VARNO_FOUNDATION_MESSAGEATTRIBUTES_H_
#define VARNO_FOUNDATION_MESSAGEATTRIBUTES_H_

#include <cstdint>

// The attribute word of a FidoNet message (FTS-0001), as packets and *.MSG
// files carry it, and the flavours of outbound mail. Each constant is a bit
// number for TestWordBit and SetWordBit of foundation/Bits.h.
inline constexpr int kPrivateBit = 0;
inline constexpr int kCrashBit = 1;
inline constexpr int kReceivedBit = 2;
inline constexpr int kSentBit = 3;
inline constexpr int kFileAttachedBit = 4;
inline constexpr int kInTransitBit = 5;
inline constexpr int kOrphanBit = 6;
inline constexpr int kKillSentBit = 7;
inline constexpr int kLocalBit = 8;
inline constexpr int kHoldBit = 9;
inline constexpr int kReservedBit = 10;  // unused in FTS-0001; passed on as it came
inline constexpr int kFileRequestBit = 11;
inline constexpr int kReturnReceiptRequestBit = 12;
inline constexpr int kIsReturnReceiptBit = 13;
inline constexpr int kAuditRequestBit = 14;
inline constexpr int kFileUpdateBit = 15;

// Flavours of outbound mail: the first letter of a packet's or flow file's
// extension (OUT/FLO, CUT/CLO, HUT/HLO) and the mark of a link.
inline constexpr std::uint8_t kFlavourNormal = 0;
inline constexpr std::uint8_t kFlavourCrash = 1;
inline constexpr std::uint8_t kFlavourHold = 9;

// The flavour a message's attribute asks for: hold before crash, else
// `otherwise`.
inline std::uint8_t FlavourOfAttribute(std::uint16_t attribute, std::uint8_t otherwise) {
  if ((attribute >> kHoldBit & 1) != 0) return kFlavourHold;
  if ((attribute >> kCrashBit & 1) != 0) return kFlavourCrash;
  return otherwise;
}

#endif  // VARNO_FOUNDATION_MESSAGEATTRIBUTES_H_
