/*
 * Feeds five JSON segments through buildTocEntries and pins which of them become contents entries,
 * with their number, anchor, trimmed title and title flag.
 */
#include "documents/toc_entry.h"

#include <gtest/gtest.h>

using maralen::Json;
using maralen::Segment;
using maralen::TocEntry;

TEST(TocEntry, TitlesAndSubheadingsInListOrder) {
  QList<Segment> segments;
  for (const char* json : {
           R"({"type":"paragraph","index":0,"text":"Кіріспе мәтін"})",
           R"({"type":"paragraph [!TITLE]","index":4,"text":"  Бірінші тарау  "})",
           R"({"type":"subheading","index":5,"text":"Бөлім"})",
           R"({"type":"title","text":"   "})",
           R"({"type":"subheading [!TITLE]","index":9,"text":"Екеуі"})",
       })
    segments.append(Segment::fromJson(Json::parse(json)));
  const QList<TocEntry> entries = maralen::buildTocEntries(segments);
  ASSERT_EQ(entries.size(), 4);
  // The first number counts entries, not segments: the paragraph at position 0 is skipped, so
  // position 1 with index 4 gives {1, 4}.
  EXPECT_EQ(entries[0], (TocEntry{1, 4, QStringLiteral("Бірінші тарау"), true}));
  EXPECT_EQ(entries[1], (TocEntry{2, 5, QStringLiteral("Бөлім"), false}));
  // A blank title reads "—"; without an index the anchor is the position.
  EXPECT_EQ(entries[2], (TocEntry{3, 3, QStringLiteral("—"), true}));
  // The [!TITLE] mark sets the flag even on a subheading.
  EXPECT_EQ(entries[3], (TocEntry{4, 9, QStringLiteral("Екеуі"), true}));
  EXPECT_TRUE(maralen::buildTocEntries({segments[0]}).isEmpty());
}
