#include <string>
#include <vector>

#include "foundation/Numbers.h"
#include "foundation/Text.h"
#include "foundation/TextFiles.h"
#include "run/AreaList.h"
#include "run/Log.h"
#include "run/MessageBase.h"

void ReadAreaFile(RunContext& ctx) {
  const std::string name = ctx.settings.areaFile;
  LogLine(ctx, 6, " ");
  LogLine(ctx, 6, "Reading areas file (" + name + ") ...");
  std::vector<std::string> lines;
  if (IoResult read = ReadTextLines(ctx.files(), name, lines); !read.ok()) {
    LogLine(ctx, 6, " ");
    FatalOpenError(ctx, name, read);
  }

  AreaList& areas = ctx.areas;
  areas.head.reset();
  areas.count = 0;
  areas.cursor = nullptr;
  // The first line holds the default origin text by convention, never an area.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::string& line = lines[i];
    AddAreaLine(ctx, line, 2, 3);
    if (areas.cursor == nullptr) continue;
    AreaEntry& area = *areas.cursor;
    const std::string board = TrimSpaces(ExtractWord(line, 1));
    if (board == "P") {
      area.board = -1;
    } else if (IsNumber(board) && TextToInt(board) <= kHudsonBoards) {
      area.board = TextToInt(board);
    } else {
      // A board the base does not have would store the area's mail nowhere.
      LogLine(ctx, 2, "Invalid first character in Areas file entry:");
      LogLine(ctx, 2, line);
      area.board = -1;
    }
  }

  IndexAreas(areas);
  LogLine(ctx, 6, " " + IntToText(areas.count) + " areas defined.");
  if (areas.count == 0) FatalError(ctx, 2, "No areas defined!");
}
