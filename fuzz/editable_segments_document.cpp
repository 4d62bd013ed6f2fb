// An article's stored content opened for editing: whatever the content, an
// unedited document writes back content that reopens as the same segments
// and writes back the same text; after edits it reopens exactly as the
// editor showed it, in the same order; an edit at a bad index, a blank
// replacement or an empty insert changes nothing.
//
// Input: the content, optionally followed by a NUL byte and an edit script
// (see runScript). Every content also gets each single edit at the first
// indexes and at bad ones, each on a freshly opened document.
#include "documents/editable_segments_document.h"
#include "fuzz_support.h"
#include "segment_description.h"
#include "utils/app_error.h"

#include <cstring>
#include <exception>
#include <optional>

using namespace maralen;
using maralen::fuzz::describeSegment;
using maralen::fuzz::describeSegments;
using maralen::fuzz::show;

namespace {

constexpr qsizetype kEditedIndexes = 4;
const QString kEditor = QStringLiteral("fuzz-editor");

struct Snapshot {
  QStringList segments;
  QString content;
  bool dirty = false;

  static Snapshot of(const EditableSegmentsDocument& document) {
    return {describeSegments(document.segments()), document.toContentJson(), document.isDirty};
  }
  bool operator==(const Snapshot&) const = default;
};

std::string showSnapshot(const Snapshot& s) {
  return "segments " + show(s.segments) + "\ncontent " + show(s.content) + "\ndirty " + std::to_string(s.dirty);
}

// Opens content; nullopt when a segment has values of the wrong kind, the
// one failure the document promises.
std::optional<EditableSegmentsDocument> open(const QString& content) {
  try {
    return EditableSegmentsDocument::fromContentJson(content);
  } catch (const FormatError&) {
    return std::nullopt;
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "fromContentJson raises only FormatError",
               std::string("raised: ") + error.what() + "\ncontent " + show(content));
  }
}

// The two lists stay parallel: entry i of the records is read from raw
// entry i.
void checkParallel(const EditableSegmentsDocument& document, const char* after) {
  FUZZ_CHECK(qsizetype(document.rawSegments.size()) == document.parsedSegments.size(),
             std::string("after ") + after + ": " + std::to_string(document.rawSegments.size()) + " raw objects, " +
                 std::to_string(document.parsedSegments.size()) + " records");
  for (size_t i = 0; i < document.rawSegments.size(); ++i) {
    const QString fromRaw = describeSegment(Segment::fromJson(document.rawSegments[i]));
    const QString record = describeSegment(document.parsedSegments[qsizetype(i)]);
    FUZZ_CHECK(fromRaw == record, std::string("after ") + after + ", entry " + std::to_string(i) + ": raw reads " +
                                      show(fromRaw) + "\nrecord " + show(record));
  }
}

// Writes the document and reopens it: the editor's segments come back in
// the editor's order, and writing again gives the same text. An unedited
// document comes back exactly; after edits the indexes may have been
// renumbered, but nothing else.
void checkReopens(const EditableSegmentsDocument& document, const QString& original, const char* after,
                  bool edited = true) {
  const QString written = document.toContentJson();
  const std::optional<EditableSegmentsDocument> reopened = open(written);
  FUZZ_CHECK(reopened.has_value(), std::string("after ") + after + " the written content cannot be opened\nwritten " +
                                       show(written) + "\noriginal " + show(original));
  const QStringList shown = describeSegments(document.segments(), !edited);
  const QStringList back = describeSegments(reopened->segments(), !edited);
  FUZZ_CHECK(shown == back, std::string("after ") + after + " the reopened document differs\neditor   " + show(shown) +
                                "\nreopened " + show(back) + "\nwritten " + show(written) + "\noriginal " +
                                show(original));
  FUZZ_CHECK(!reopened->isDirty, std::string("a reopened document is dirty after ") + after);
  const QString rewritten = reopened->toContentJson();
  FUZZ_CHECK(rewritten == written, std::string("after ") + after +
                                       " writing the reopened document changes it\nfirst  " + show(written) +
                                       "\nsecond " + show(rewritten) + "\noriginal " + show(original));
}

void checkUnchanged(const Snapshot& before, const EditableSegmentsDocument& document, const std::string& edit) {
  const Snapshot after = Snapshot::of(document);
  FUZZ_CHECK(after == before, "a refused " + edit + " changed the document\nbefore " + showSnapshot(before) +
                                  "\nafter  " + showSnapshot(after));
}

// ---- single edits, each checked against what it promises ---------------

bool expectDelete(EditableSegmentsDocument& document, qsizetype index) {
  const Snapshot before = Snapshot::of(document);
  const QList<Segment> old = document.segments();
  const bool valid = index >= 0 && index < before.segments.size();
  const bool done = document.deleteSegment(index);
  FUZZ_CHECK(done == valid, "deleteSegment(" + std::to_string(index) + ") answered " + std::to_string(done) + " on " +
                                std::to_string(before.segments.size()) + " segments");
  if (!done) {
    checkUnchanged(before, document, "delete at " + std::to_string(index));
    return false;
  }
  // The others keep their order (their indexes may be renumbered).
  QStringList expected = describeSegments(old, false);
  expected.removeAt(index);
  const QStringList now = describeSegments(document.segments(), false);
  FUZZ_CHECK(now == expected,
             "deleting " + std::to_string(index) + " gave " + show(now) + "\nexpected " + show(expected));
  FUZZ_CHECK(document.isDirty, "a delete left the document clean");
  return true;
}

bool expectToggle(EditableSegmentsDocument& document, qsizetype index) {
  const Snapshot before = Snapshot::of(document);
  const QList<Segment> old = document.segments();
  const bool valid = index >= 0 && index < old.size();
  const bool done = document.toggleUnderline(index);
  FUZZ_CHECK(done == valid, "toggleUnderline(" + std::to_string(index) + ") answered " + std::to_string(done) + " on " +
                                std::to_string(old.size()) + " segments");
  if (!done) {
    checkUnchanged(before, document, "underline at " + std::to_string(index));
    return false;
  }
  const QList<Segment> now = document.segments();
  FUZZ_CHECK(now.size() == old.size(), "an underline changed the number of segments");
  for (qsizetype i = 0; i < now.size(); ++i) {
    Segment restored = now[i];
    if (i == index) {
      FUZZ_CHECK(now[i].isUnderlined != old[i].isUnderlined, "the underline did not flip");
      restored.isUnderlined = old[i].isUnderlined;
    }
    FUZZ_CHECK(describeSegment(restored) == describeSegment(old[i]),
               "underlining " + std::to_string(index) + " changed entry " + std::to_string(i) + ": " +
                   show(describeSegment(now[i])) + "\nwas " + show(describeSegment(old[i])));
  }
  FUZZ_CHECK(document.isDirty, "an underline left the document clean");
  return true;
}

bool expectReplace(EditableSegmentsDocument& document, qsizetype index, const QString& text) {
  const Snapshot before = Snapshot::of(document);
  const QList<Segment> old = document.segments();
  const bool valid = index >= 0 && index < old.size() && !text.trimmed().isEmpty();
  const bool done = document.replaceText(index, text, kEditor);
  FUZZ_CHECK(done == valid, "replaceText(" + std::to_string(index) + ", " + show(text) + ") answered " +
                                std::to_string(done) + " on " + std::to_string(old.size()) + " segments");
  if (!done) {
    checkUnchanged(before, document, "replace at " + std::to_string(index));
    return false;
  }
  const QList<Segment> now = document.segments();
  FUZZ_CHECK(now.size() == old.size(), "a replacement changed the number of segments");
  for (qsizetype i = 0; i < now.size(); ++i) {
    Segment restored = now[i];
    if (i == index) {
      FUZZ_CHECK(now[i].editedText == text.trimmed() && now[i].editedBy == kEditor && now[i].editedAt &&
                     !now[i].editedAt->isEmpty(),
                 "the replacement is not recorded: " + show(describeSegment(now[i])) + "\ntext " + show(text));
      FUZZ_CHECK(EditableSegmentsDocument::plainTextOf(now[i]) == text.trimmed(),
                 "the plain text of a replaced segment is " + show(EditableSegmentsDocument::plainTextOf(now[i])));
      restored.editedText = old[i].editedText;
      restored.editedBy = old[i].editedBy;
      restored.editedAt = old[i].editedAt;
    }
    FUZZ_CHECK(describeSegment(restored) == describeSegment(old[i]),
               "replacing " + std::to_string(index) + " changed entry " + std::to_string(i) + ": " +
                   show(describeSegment(now[i])) + "\nwas " + show(describeSegment(old[i])));
  }
  FUZZ_CHECK(document.isDirty, "a replacement left the document clean");
  return true;
}

bool expectInsert(EditableSegmentsDocument& document, const Json& segment) {
  const Snapshot before = Snapshot::of(document);
  const QList<Segment> old = document.segments();
  const qint64 next = document.resolveNextSegmentIndex();
  bool done = false;
  try {
    done = document.insertSegment(segment);
  } catch (const FormatError&) {
    checkUnchanged(before, document, "insert of " + dumpJson(segment).toStdString());
    return false;
  }
  const bool valid = segment.is_object() && !segment.empty();
  FUZZ_CHECK(done == valid, "insertSegment(" + dumpJson(segment).toStdString() + ") answered " + std::to_string(done));
  if (!done) {
    checkUnchanged(before, document, "insert of " + dumpJson(segment).toStdString());
    return false;
  }
  // One new segment among the old ones, which keep their order (their
  // indexes may be renumbered). Without an index it takes the next one and
  // comes last.
  const QList<Segment> now = document.segments();
  FUZZ_CHECK(now.size() == old.size() + 1, "an insert did not add exactly one segment");
  const QStringList oldShape = describeSegments(old, false);
  const QStringList nowShape = describeSegments(now, false);
  qsizetype position = -1;
  for (qsizetype p = 0; p < nowShape.size() && position < 0; ++p) {
    QStringList without = nowShape;
    without.removeAt(p);
    if (without == oldShape) position = p;
  }
  FUZZ_CHECK(position >= 0,
             "an insert changed the other segments\nbefore " + show(oldShape) + "\nafter  " + show(nowShape));
  const auto given = segment.find("index");
  const bool hasIndex = given != segment.end() && !given->is_null();
  if (!hasIndex) {
    FUZZ_CHECK(now.last().index == next, "an inserted segment without an index got " +
                                             std::to_string(now.last().index) + ", not " + std::to_string(next));
    FUZZ_CHECK(describeSegments(now.mid(0, old.size()), false) == oldShape,
               "an inserted segment without an index is not last\nafter " + show(nowShape));
  }
  FUZZ_CHECK(document.isDirty, "an insert left the document clean");
  return true;
}

// A small segment object from script bytes: a type, an index of some kind
// (none, null, an integer, a real or a text, the last two refused) and a
// text.
Json segmentFromScript(fuzz::ByteReader& script) {
  static const char* const kTypes[] = {"paragraph", "heading", "image", "[!TIP]", "divider", "", "table"};
  const uint8_t shape = script.byte();
  Json segment = Json::object();
  if (shape == 0xFF) return segment;  // the empty object, refused
  segment["type"] = kTypes[shape % std::size(kTypes)];
  switch ((shape / 8) % 6) {
    case 0: break;
    case 1: segment["index"] = nullptr; break;
    case 2: segment["index"] = qint64(script.byte()) - 2; break;
    case 3: segment["index"] = 1.5; break;
    case 4: segment["index"] = "1"; break;
    case 5: segment["index"] = 0; break;
  }
  segment["text"] = toStd(script.text());
  if (shape & 0x80) segment["underline"] = true;
  return segment;
}

// An index near the valid range, or far outside it.
qsizetype indexFromScript(fuzz::ByteReader& script, const EditableSegmentsDocument& document) {
  const uint8_t b = script.byte();
  if (b == 0xFF) return qsizetype(1) << 40;
  if (b == 0xFE) return -(qsizetype(1) << 40);
  return qsizetype(b % (document.segments().size() + 3)) - 1;
}

// The script: one byte per step chooses the edit, then its arguments.
//   0 delete, 1 underline, 2 replace with a text, 3 insert, 4 write and
//   reopen, then go on editing the reopened document.
void runScript(const QString& content, fuzz::ByteReader& script) {
  std::optional<EditableSegmentsDocument> document = open(content);
  if (!document) return;
  int steps = 0;
  while (!script.atEnd() && steps++ < 24) {
    switch (script.byte() % 5) {
      case 0: expectDelete(*document, indexFromScript(script, *document)); break;
      case 1: expectToggle(*document, indexFromScript(script, *document)); break;
      case 2: {
        const qsizetype index = indexFromScript(script, *document);
        expectReplace(*document, index, script.text());
        break;
      }
      case 3: expectInsert(*document, segmentFromScript(script)); break;
      case 4: {
        checkReopens(*document, content, "scripted edits");
        document = open(document->toContentJson());
        break;
      }
    }
    checkParallel(*document, "a scripted edit");
  }
  checkReopens(*document, content, "scripted edits");
}

// Each kind of edit alone, on a freshly opened document.
void runSingleEdits(const QString& content, qsizetype count) {
  auto fresh = [&] { return *open(content); };
  const qsizetype bad[] = {-1, count, count + 1, qsizetype(1) << 40};
  for (qsizetype index = 0; index < std::min(count, kEditedIndexes); ++index) {
    EditableSegmentsDocument document = fresh();
    expectDelete(document, index);
    checkParallel(document, "a delete");
    checkReopens(document, content, "a delete");

    document = fresh();
    expectToggle(document, index);
    checkParallel(document, "an underline");
    checkReopens(document, content, "an underline");

    document = fresh();
    expectReplace(document, index, QStringLiteral("  edited text  "));
    checkParallel(document, "a replacement");
    checkReopens(document, content, "a replacement");

    document = fresh();
    expectReplace(document, index, QStringLiteral(" \n "));
  }
  for (const qsizetype index : bad) {
    EditableSegmentsDocument document = fresh();
    expectDelete(document, index);
    expectToggle(document, index);
    expectReplace(document, index, QStringLiteral("text"));
  }
  // Inserts: without an index, with the next index given, and refused ones.
  // (Inserts with other indexes come from scripts.)
  const qint64 next = fresh().resolveNextSegmentIndex();
  const std::vector<Json> inserts = {Json{{"type", "paragraph"}, {"text", "inserted"}},
                                     Json{{"type", "paragraph"}, {"index", nullptr}, {"text", "inserted"}},
                                     Json{{"type", "image"}, {"index", next}, {"url", "uploads/i.png"}},
                                     Json::object(),
                                     Json::array({1}),
                                     Json{{"type", 5}}};
  for (const Json& segment : inserts) {
    EditableSegmentsDocument document = fresh();
    if (!expectInsert(document, segment)) continue;
    checkParallel(document, "an insert");
    checkReopens(document, content, "an insert");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const AppContext context;  // every input starts from a fresh program state
  const auto* separator = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  const size_t contentSize = separator ? size_t(separator - data) : size;
  const QString content = fuzz::textOf(data, contentSize);

  const std::optional<EditableSegmentsDocument> document = open(content);
  if (!document) return 0;
  FUZZ_CHECK(!document->isDirty, "a document opens dirty");
  checkParallel(*document, "opening");
  checkReopens(*document, content, "no edit", false);

  if (separator) {
    fuzz::ByteReader script(separator + 1, size - contentSize - 1);
    runScript(content, script);
  } else {
    runSingleEdits(content, document->segments().size());
  }
  return 0;
}
