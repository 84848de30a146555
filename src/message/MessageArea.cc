/*
 * Finds a message's area through state kept in the list: each lookup works from `currentTag`, so
 * the tag is set before each try.
 */
#include "message/MessageArea.h"

AreaEntry* FindMessageArea(AreaList& areas, const MessageRecord& message) {
  areas.currentTag = message.areaTag;
  // Cleared first, so that the early return leaves no earlier area there.
  areas.cursor = nullptr;
  if (message.areaTag.empty() || message.areaTag.size() > kAreaTagMax) return nullptr;
  AreaEntry* area = FindAreaByTag(areas);
  if (area == nullptr && message.oldFormAreaTag != message.areaTag && !message.oldFormAreaTag.empty()) {
    areas.currentTag = message.oldFormAreaTag;
    area = FindAreaByTag(areas);
    if (area == nullptr) areas.currentTag = message.areaTag;
  }
  return area;
}
