/*
 * Checks how nodes are tied to their point nets and how addresses change between the two forms.
 * NODE, MAP and area lines fill the context first; BuildPointNetMap then completes
 * settings.pointNetMap, rewrites own addresses and area links in place, and prints a "Mapping"
 * line per entry. The conversion test skips that step and works on the map the MAP line alone has
 * made. ChooseOwnAddress needs just the own addresses, in the order they were given.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/AreaList.h"
#include "message/OwnAddress.h"
#include "run/PointNetMap.h"
#include "run/ReadSettings.h"
#include "support/LinkText.h"
#include "support/RunFixture.h"

namespace {

class PointNetMapTest : public RunFixture {
 protected:
  void Setting(const std::string& entry) { ParseSetting(ctx, entry, kControlFilePrefix); }

  void Areas(const std::vector<std::string>& lines) {
    // The loop copies each line, so AddAreaLine works on a string of its own and the caller's list
    // stays as written.
    for (std::string line : lines) AddAreaLine(ctx, line, 2, 3);
  }

  std::string MapText() const { return ChainText(ctx.settings.pointNetMap); }
};

TEST_F(PointNetMapTest, WithoutPointNetsNothingIsMapped) {
  Setting("NODE 1:234/5 1:234/5.7");
  // 1:900/7 looks like a point net address, but with no map entry for net 900 it must stay as it
  // is.
  Areas({"1 A 1:900/7 1:234/5.3"});
  BuildPointNetMap(ctx);
  EXPECT_EQ("", MapText());
  EXPECT_EQ(std::string::npos, Screen().find("Mapping"));
  EXPECT_EQ("1:234/5.0 1:234/5.7 ", ChainText(ctx.settings.ownAddresses));
  EXPECT_EQ("1:900/7.0 1:234/5.3 ", ChainText(ctx.areas.head->links));
}

TEST_F(PointNetMapTest, AnOwnPointNetMapsItsNode) {
  Setting("NODE 1:234/5.900/0");
  BuildPointNetMap(ctx);
  EXPECT_EQ("1:234/5.0~900 ", MapText());
  EXPECT_EQ("Mapping 1:234/5.N to 1:900/N\n", Screen());
  EXPECT_EQ("1:234/5.0~900 ", ChainText(ctx.settings.ownAddresses));
}

TEST_F(PointNetMapTest, FirstSourceWinsAndLinksAreRewritten) {
  Setting("NODE 1:234/5 2:250/10.901/0");
  Setting("MAP 1:300/3.902/0");
  // The links cover each case: 1:902/4 is point 4 of the mapped 1:300/3, 1:300/3 is that node
  // itself, 1:900/7 has no map entry, and C*1:777/1 carries a flag that must survive the
  // rewriting.
  Areas({"1 A 1:900/7 1:234/5.3 1:300/3 1:902/4 1:555/1.901/0 1:556/1.903/2 C*1:777/1"});
  BuildPointNetMap(ctx);
  // MAP lines first, then own addresses, then links in list order; 901 is
  // taken by the own address, so 1:555/1 does not enter and keeps no point
  // net of its own.
  EXPECT_EQ("1:300/3.0~902 2:250/10.0~901 1:556/1.2~903 ", MapText());
  EXPECT_EQ("1:234/5.0 2:250/10.0~901 ", ChainText(ctx.settings.ownAddresses));
  EXPECT_EQ("1:900/7.0 1:234/5.3 1:300/3.0~902 1:300/3.4~902 1:555/1.0 1:556/1.2~903 "
            "1:777/1.0C ",
            ChainText(ctx.areas.head->links));
  EXPECT_EQ("Mapping 1:300/3.N to 1:902/N\n"
            "Mapping 2:250/10.N to 2:901/N\n"
            "Mapping 1:556/1.N to 1:903/N\n",
            Screen());
}

TEST_F(PointNetMapTest, ALinkInPointNetFormBecomesThePointOfItsNode) {
  Setting("NODE 1:234/5.900/0");
  // With 1:234/5 mapped to net 900, node 7 of that net is point 7 of 1:234/5. The flags before the
  // address are kept.
  Areas({"1 A *H1:900/7"});
  BuildPointNetMap(ctx);
  EXPECT_EQ("1:234/5.7~900*H ", ChainText(ctx.areas.head->links));
}

TEST_F(PointNetMapTest, EveryMapEntryIsReportedOnce) {
  std::string map = "MAP";
  // Twelve entries are more than the ten that one chunk of a list holds, so the report has to
  // follow the chain into the next chunk. The nets run from 901 to 909 and then 9010 to 9012.
  for (int i = 1; i <= 12; ++i) map += " 1:234/" + std::to_string(i) + ".90" + std::to_string(i) + "/0";
  Setting("NODE 1:1/1");
  Setting(map);
  BuildPointNetMap(ctx);
  std::string expected;
  for (int i = 1; i <= 12; ++i) {
    expected += "Mapping 1:234/" + std::to_string(i) + ".N to 1:90" + std::to_string(i) + "/N\n";
  }
  EXPECT_EQ(expected, Screen());
}

TEST_F(PointNetMapTest, ConversionsBetweenTheForms) {
  // The second entry maps 1:300/1 to its own net 300, so 1:300/1 could be read either as the node
  // or as its point 1. The last row of the table settles which.
  Setting("MAP 1:234/5.900/0 1:300/1.300/0");
  const struct {
    LinkEntry address;
    const char* fromPointNet;
  } kCases[] = {
      {MakeAddress(1, 900, 7, 0, 0), "1:234/5.7~900"},
      {MakeAddress(2, 900, 7, 0, 3), "2:234/5.7~900"},  // zones are not compared
      {MakeAddress(1, 234, 5, 0, 7), "1:234/5.7~900"},
      {MakeAddress(1, 234, 5, 0, 0), "1:234/5.0~900"},
      {MakeAddress(1, 234, 6, 44, 0), "1:234/6.0"},     // not mapped: point net cleared
      {MakeAddress(1, 300, 1, 0, 0), "1:300/1.0~300"},  // the node itself, not its point 1
  };
  for (const auto& c : kCases) {
    // FromPointNet changes its argument, and the failure text needs the address as it was.
    LinkEntry a = c.address;
    FromPointNet(ctx, a);
    EXPECT_EQ(c.fromPointNet, LinkText(a)) << LinkText(c.address);
  }

  // The way back happens only when the address carries the point net asked for: the net becomes
  // 900, the point becomes the node, and the point is cleared. A different net, 0 or a negative
  // value leaves the address alone.
  const struct {
    LinkEntry address;
    std::int16_t pointNet;
    const char* toPointNet;
  } kBack[] = {
      {MakeAddress(1, 234, 5, 900, 7), 900, "1:900/7.0~900"},
      {MakeAddress(1, 234, 5, 900, 0), 900, "1:900/0.0~900"},
      {MakeAddress(1, 234, 5, 900, 7), 901, "1:234/5.7~900"},
      {MakeAddress(1, 234, 5, 0, 7), 0, "1:234/5.7"},
      {MakeAddress(1, 234, 5, -2, 7), -2, "1:234/5.7~-2"},
  };
  for (const auto& c : kBack) {
    LinkEntry a = c.address;
    ToPointNet(a, c.pointNet);
    EXPECT_EQ(c.toPointNet, LinkText(a)) << LinkText(c.address) << " with " << c.pointNet;
  }
}

TEST_F(PointNetMapTest, ChooseOwnAddress) {
  // The order matters, because within the same degree of match the first address wins. A closer
  // match beats an earlier one: for 1:234/6 the net match 1:234/1 is chosen, though 1:100/1 stands
  // before it in the same zone.
  Setting("NODE 1:100/1 1:234/1 1:234/5.900/0 2:250/10 2:250/11");
  const struct {
    NetAddress destination;
    const char* chosen;
  } kCases[] = {
      {{1, 234, 5, 7}, "1:234/5.0~900"},  // node match: the destination is our point
      {{1, 234, 6, 0}, "1:234/1.0"},      // first net match
      {{1, 300, 1, 0}, "1:100/1.0"},      // first zone match
      {{2, 250, 11, 0}, "2:250/11.0"},
      {{2, 250, 99, 0}, "2:250/10.0"},
      {{2, 1, 1, 0}, "2:250/10.0"},
      {{3, 234, 5, 0}, "1:100/1.0"},      // no zone match: the primary
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.chosen, LinkText(ChooseOwnAddress(ctx, c.destination)))
        << c.destination.zone << ":" << c.destination.net << "/" << c.destination.node;
  }
  // With no own address there is no primary to fall back on, and the result is all zeros.
  ctx.settings = RunSettings{};
  EXPECT_EQ("0:0/0.0", LinkText(ChooseOwnAddress(ctx, {1, 2, 3, 0})));
}

}  // namespace
