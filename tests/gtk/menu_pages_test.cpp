#include "platform/gtk/menu_pages.h"

#include <gtest/gtest.h>

#include <vector>

namespace platform::gtkbackend {
namespace {

TEST(ElideLabel, KeepsShortLabelsAndCutsLongOnesCheaply) {
  EXPECT_EQ(ElideLabel("東京", 4), "東京");
  EXPECT_EQ(ElideLabel("abcd", 4), "abcd");
  EXPECT_EQ(ElideLabel("abcde", 4), "abcd\u2026");
  EXPECT_EQ(ElideLabel("名古屋市中区", 3), "名古屋\u2026");
  EXPECT_EQ(ElideLabel("a\xff"
                       "b",
                       4),
            "a\ufffd"
            "b")
      << "invalid bytes are shown, not dropped";
  EXPECT_EQ(ElideLabel("", 4), "");
  // Ten megabytes of a name cut in the middle of a character: 64 characters and the mark.
  String huge;
  for (int i = 0; i < 3'500'000; ++i) huge += "\xe6\x9d\xb1";  // 東
  huge += "\xe6\x9d";
  String shown = ElideLabel(huge, 64);
  EXPECT_EQ(g_utf8_strlen(shown.c_str(), -1), 65);
  EXPECT_EQ(shown.substr(shown.size() - 3), "\u2026");
}

TEST(PageRanges, SpansHoldAtMostAPageAndCoverEveryItemInOrder) {
  using R = ItemRange;
  EXPECT_EQ(PageRanges(0, 3, 100), (std::vector<R>{{0, 1}, {1, 2}, {2, 3}}));
  EXPECT_EQ(PageRanges(0, 250, 100), (std::vector<R>{{0, 100}, {100, 200}, {200, 250}}));
  EXPECT_EQ(PageRanges(100, 200, 100).size(), 100u) << "a full page shows its items";
  EXPECT_TRUE(PageRanges(5, 5, 100).empty());
  for (Int32 count : {101, 10'000, 10'001, 100'000, 2'000'000}) {
    std::vector<R> ranges = PageRanges(0, count, 100);
    ASSERT_LE(ranges.size(), 100u) << count;
    ASSERT_GT(ranges.size(), 1u) << count;
    EXPECT_EQ(ranges.front().first, 0);
    EXPECT_EQ(ranges.back().last, count);
    for (std::size_t i = 1; i < ranges.size(); ++i) EXPECT_EQ(ranges[i].first, ranges[i - 1].last);
  }
  // 100,000 items: ten entries of 10,000, a hundred of 100 below each, then the items.
  EXPECT_EQ(PageRanges(0, 100'000, 100).size(), 10u);
  EXPECT_EQ(PageRanges(0, 100'000, 100)[1], (R{10'000, 20'000}));
  EXPECT_EQ(PageRanges(10'000, 20'000, 100)[0], (R{10'000, 10'100}));
}

// An entry's label names its items counted from 1 and the texts of its first and last item,
// each cut short, so that a page of long region names keeps a readable menu.
TEST(SpanLabel, NamesTheRangeAndItsFirstAndLastItem) {
  auto menu = std::make_shared<MenuItem>();
  for (const char* text : {"札幌", "仙台", "那覇", "an entry whose text goes on far too long"}) {
    auto item = std::make_shared<MenuItem>();
    item->SetText(text);
    menu->Append(item);
  }
  EXPECT_EQ(SpanLabel(*menu, {0, 3}), "1\u20133: 札幌 \u2026 那覇");
  EXPECT_EQ(SpanLabel(*menu, {1, 4}), "2\u20134: 仙台 \u2026 an entry whose text goes\u2026");
}

}  // namespace
}  // namespace platform::gtkbackend
