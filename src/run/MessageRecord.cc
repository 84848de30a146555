/*
 * Readies the one shared record for its next message, recycling chunks and resetting lengths so
 * that grown storage is reused.
 */
#include "run/MessageRecord.h"

void ResetMessage(MessageRecord& message) {
  RecycleLinkChain(message.seenBy, message.spareChunks);
  RecycleLinkChain(message.path, message.spareChunks);
  message.text.length = 0;
  message.tail.clear();
  message.areaTag.clear();
  message.oldFormAreaTag.clear();
  message.noteLine.clear();
  message.header = StoredMessage{};
  message.skipped = false;
  message.packedSize = 0;
}
