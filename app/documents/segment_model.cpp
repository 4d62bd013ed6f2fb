/*
 * Turns a JSON list of segments into typed values and keeps the raw JSON objects beside them, so
 * that saving writes the raw objects back. SegmentDocument finds the list and hands each object to
 * Segment::fromJson, which matches the known keys once and then calls on the style, sentence, book
 * card and media readers. Fields read through requireString and requireInteger throw FormatError
 * on a wrong kind, while sizes, media and table data fall back to no value. The questions about a
 * segment's kind are answered from its type string, its tags and its texts, worked out anew on
 * each call.
 */
#include "documents/segment_model.h"

#include "config/api_config.h"
#include "config/network_url_sanitizer.h"

#include "documents/html_fragment.h"
#include "documents/segment_tag_utils.h"
#include "utils/app_context.h"
#include "utils/app_error.h"
#include "utils/bounded_json.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <limits>
#include <string_view>
#include <unordered_map>

namespace maralen {
namespace {

// ---- reading values ------------------------------------------------------

const Json* member(const Json& object, std::string_view key) {
  // A null counts as absent here, so a caller's fallback covers both cases.
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

// The keys a segment object is read by. Reading looks up some seventy of
// them; the object's own keys are matched against this list once instead.
constexpr std::string_view kSegmentKeyNames[] = {
    "type",
    "index",
    "text",
    "html",
    "class",
    "style",
    "edited_text",
    "editedText",
    "edited_by",
    "editedBy",
    "edited_at",
    "editedAt",
    "underline",
    "underlined",
    "book",
    "bookId",
    "book_id",
    "bookTitle",
    "book_title",
    "bookThumbnailUrl",
    "book_thumbnail_url",
    "url",
    "path",
    "src",
    "imageUrl",
    "image_url",
    "imagePath",
    "image_path",
    "image",
    "mediaUrl",
    "media_url",
    "fileUrl",
    "file_url",
    "coverImageUrl",
    "cover_image_url",
    "thumbnailUrl",
    "thumbnail_url",
    "source",
    "data",
    "media",
    "file",
    "mediaPath",
    "media_path",
    "videoUrl",
    "video_url",
    "width",
    "height",
    "display_width",
    "display_height",
    "parts",
    "level",
    "sentences",
};
constexpr int kSegmentKeyCount = int(std::size(kSegmentKeyNames));

// Runs at compile time, so the linear search costs nothing while reading. It returns the place in
// kSegmentKeyNames: "type" is 0 and "text" is 2. A new key has to be added to that list before it
// can be asked for.
consteval int keyId(std::string_view name) {
  for (int i = 0; i < kSegmentKeyCount; ++i)
    if (kSegmentKeyNames[i] == name) return i;
  throw "not a segment key";  // a typo in a key name fails the build
}

// Holds pointers into the object it was built from, so it must not outlive that object, nor be
// used after the object has changed.
class SegmentKeys {
 public:
  explicit SegmentKeys(const Json& object) {
    // Built once, on first use. The views point at string literals and so stay valid for the whole
    // run.
    static const std::unordered_map<std::string_view, int> ids = [] {
      std::unordered_map<std::string_view, int> map;
      for (int i = 0; i < kSegmentKeyCount; ++i) map.emplace(kSegmentKeyNames[i], i);
      return map;
    }();
    for (auto it = object.begin(); it != object.end(); ++it) {
      const auto found = ids.find(std::string_view(it.key()));
      // Other keys are passed over here, but they are not lost: SegmentDocument keeps the raw
      // object they stand in.
      if (found != ids.end()) values_[size_t(found->second)] = &it.value();
    }
  }
  // The value under the key, null included; nullptr when the key is absent.
  const Json* present(int id) const { return values_[size_t(id)]; }
  // The value when present and not null.
  const Json* get(int id) const {
    const Json* value = values_[size_t(id)];
    return value && !value->is_null() ? value : nullptr;
  }
  // The order of the ids is the order of precedence. A null is skipped, so {"edited_text": null,
  // "editedText": "x"} yields "x", but a value of an unexpected kind still ends the search and is
  // left for the caller to judge.
  const Json* firstOf(std::initializer_list<int> ids) const {
    for (int id : ids)
      if (const Json* value = get(id)) return value;
    return nullptr;
  }

 private:
  // The braces set each slot to nullptr, which is what marks a key as absent.
  std::array<const Json*, kSegmentKeyCount> values_{};
};

// Builds messages such as: Segment "index" must be an integer. Because it does not return, callers
// can go on to use the value as the right kind straight after the check.
[[noreturn]] void wrongKind(const char* where, std::string_view key, const char* expected) {
  throw FormatError(
      QStringLiteral("%1 \"%2\" must be %3")
          .arg(QLatin1String(where), QString::fromUtf8(key.data(), qsizetype(key.size())), QLatin1String(expected)));
}

// The value must already be known to be a string; callers test is_string() first.
QString stringOf(const Json& value) {
  return fromStd(value.get_ref<const std::string&>());
}

// Absent and wrong are kept apart: nullptr gives no value, and anything but a string throws. Both
// SegmentKeys::get and member turn a null into nullptr, so a null field reads as absent and does
// not throw.
std::optional<QString> requireString(const Json* value, std::string_view key, const char* where) {
  if (!value) return std::nullopt;
  if (!value->is_string()) wrongKind(where, key, "a string");
  return fromStd(value->get_ref<const std::string&>());
}

std::optional<qint64> requireInteger(const Json* value, std::string_view key, const char* where) {
  if (!value) return std::nullopt;
  // Unsigned values come first because they also count as integers in the test further down, where
  // a value above the signed range would be converted without notice. 9223372036854775807 is
  // accepted and 9223372036854775808 throws. A number written as 1.0 is a floating-point value and
  // is refused too.
  if (value->is_number_unsigned()) {
    const auto u = value->get<std::uint64_t>();
    if (u > std::uint64_t(std::numeric_limits<qint64>::max())) wrongKind(where, key, "an integer in range");
    return qint64(u);
  }
  if (!value->is_number_integer()) wrongKind(where, key, "an integer");
  return value->get<qint64>();
}

std::optional<QString> requireString(const Json& object, std::string_view key, const char* where) {
  return requireString(member(object, key), key, where);
}

std::optional<qint64> requireInteger(const Json& object, std::string_view key, const char* where) {
  return requireInteger(member(object, key), key, where);
}

// The text form of any value: strings as they are, everything else as JSON.
QString textForm(const Json& value) {
  if (value.is_string()) return stringOf(value);
  // The number 12 becomes "12" and true becomes "true", which lets ids be given as numbers and
  // lets the underline mark be compared as text.
  return QString::fromUtf8(dumpJson(value));
}

const Json* firstOf(const Json& object, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys)
    if (const Json* value = member(object, key)) return value;
  return nullptr;
}

std::optional<QString> firstTextForm(const Json& object, std::initializer_list<std::string_view> keys) {
  const Json* value = firstOf(object, keys);
  if (!value) return std::nullopt;
  return textForm(*value);
}

std::optional<double> parseDecimal(const QString& text) {
  bool ok = false;
  const double value = text.trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Lenient, unlike requireInteger: "640" gives 640, while "640px", a list or a boolean gives no
// size instead of an error. The range is not checked, so zero and negative numbers pass through.
std::optional<double> readSize(const Json* value) {
  if (!value) return std::nullopt;
  if (value->is_number()) return value->get<double>();
  if (value->is_string()) return parseDecimal(stringOf(*value));
  return std::nullopt;
}

// Gives a factor: "150%" becomes 1.5 and "1.5" stays 1.5. A length with a unit, such as "24px",
// does not parse and gives no value.
std::optional<double> parseLineHeightText(const QString& raw) {
  const QString text = raw.trimmed();
  if (text.endsWith(QLatin1Char('%'))) {
    const auto number = parseDecimal(QString(text).remove(QLatin1Char('%')));
    if (!number) return std::nullopt;
    return *number / 100.0;
  }
  return parseDecimal(text);
}

std::optional<double> parseLineHeight(const Json* value) {
  if (!value || value->is_null()) return std::nullopt;
  // A JSON number is taken as it stands; only text ending in a percent sign is divided by 100.
  if (value->is_number()) return value->get<double>();
  if (value->is_string()) return parseLineHeightText(stringOf(*value));
  return std::nullopt;
}

// Reads three properties and ignores the rest, so direction and cssClass stay unset for a style
// given as CSS text. When a property is repeated the last one counts, even if a later line-height
// cannot be parsed and so clears the earlier one.
SegmentStyle styleFromCss(const QString& css) {
  SegmentStyle style;
  for (const QString& declaration : css.split(QLatin1Char(';'))) {
    const qsizetype colon = declaration.indexOf(QLatin1Char(':'));
    // Also skips the empty piece that split() yields after a closing semicolon.
    if (colon < 0) continue;
    const QString property = declaration.left(colon).trimmed().toLower();
    const QString value = declaration.mid(colon + 1).trimmed();
    if (property == QLatin1String("text-align")) {
      style.alignment = value;
    } else if (property == QLatin1String("line-height")) {
      style.lineHeight = parseLineHeightText(value);
    } else if (property == QLatin1String("text-indent")) {
      style.textIndent = value;
    }
  }
  return style;
}

// ---- media references ----------------------------------------------------

constexpr int kMaxMediaDepth = 7;

// Brings the spellings of a path to one form, or gives no value when nothing usable is left. The
// steps build on one another: with its quotes, "~\img\a.png" loses the quotes, then becomes
// "~/img/a.png" and at last "/img/a.png", while "./wwwroot/a.png" ends as "/a.png".
std::optional<QString> normalizeMediaPath(const QString& raw) {
  QString text = raw.trimmed();
  if (text.isEmpty()) return std::nullopt;
  // The length test keeps a lone quote mark, which both starts and ends the text, from being taken
  // for a pair.
  if (text.size() >= 2 && ((text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"'))) ||
                           (text.startsWith(QLatin1Char('\'')) && text.endsWith(QLatin1Char('\''))))) {
    text = text.mid(1, text.size() - 2).trimmed();
  }
  // Must come before the prefix tests below, which are written with forward slashes only.
  text.replace(QLatin1Char('\\'), QLatin1Char('/'));
  if (text.startsWith(QLatin1String("~/"))) text.remove(0, 1);
  if (text.startsWith(QLatin1String("./"))) text.remove(0, 2);
  if (text.startsWith(QLatin1String("wwwroot/"), Qt::CaseInsensitive)) text.replace(0, 8, QStringLiteral("/"));
  // Tested a second time because stripping can use up the whole text, as with a pair of quotes
  // around nothing or a bare "./".
  if (text.isEmpty()) return std::nullopt;
  for (const char* placeholder : {"null", "undefined", "none", "n/a", "-"})
    if (text.compare(QLatin1String(placeholder), Qt::CaseInsensitive) == 0) return std::nullopt;
  return text;
}

// Whether a "." in the text is followed by a letter that begins an image
// extension (p, j, g, w, b, s, a): without one no image file name can match.
bool hasImageExtensionStart(const QString& text) {
  for (qsizetype at = text.indexOf(QLatin1Char('.')); at >= 0 && at + 1 < text.size();
       at = text.indexOf(QLatin1Char('.'), at + 1)) {
    // Setting the 0x20 bit lower-cases an ASCII letter, so 'P' (0x50) becomes 'p' (0x70). A false
    // hit costs no more than one run of the pattern, but an extension added to the patterns below
    // needs its first letter here as well.
    switch (text.at(at + 1).toLatin1() | 0x20) {
      case 'p':
      case 'j':
      case 'g':
      case 'w':
      case 'b':
      case 's':
      case 'a': return true;
      default: break;
    }
  }
  return false;
}

// Whether `text` holds the lower-case ASCII `needle` in any letter case.
// Every needle here starts with "/", so texts without one are passed over
// quickly (most are sentences, read as image candidates).
bool containsIgnoringCase(const QString& text, QLatin1String needle) {
  // Negative when the text is shorter than the needle, in which case the loop does not run.
  const qsizetype last = text.size() - needle.size();
  for (qsizetype at = text.indexOf(needle.front()); at >= 0 && at <= last; at = text.indexOf(needle.front(), at + 1)) {
    if (QStringView(text).mid(at, needle.size()).compare(needle, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

// Compared without regard to case, as the lower-cased text would be.
bool looksLikeMediaPath(const QString& text) {
  static const QRegularExpression imageEnding(QStringLiteral(R"(\.(png|jpe?g|webp|gif|bmp|svg|avif)(\?.*)?$)"),
                                              QRegularExpression::CaseInsensitiveOption);
  // A leading "/" is enough, whatever follows, so "/files/7" counts as a media path without any
  // extension. The later tests serve texts without such a start, for example "photo.jpg?v=2".
  for (const char* prefix : {"data:image/", "blob:", "https://", "http://", "//", "/", "uploads/"})
    if (text.startsWith(QLatin1String(prefix), Qt::CaseInsensitive)) return true;
  if (containsIgnoringCase(text, QLatin1String("/uploads/"))) return true;
  if (text.endsWith(QLatin1String("/stream"), Qt::CaseInsensitive) &&
      containsIgnoringCase(text, QLatin1String("/api/mediafile/")))
    return true;
  return hasImageExtensionStart(text) && imageEnding.match(text).hasMatch();
}

// Whether the address pattern could match at all.
bool mayHoldMediaAddress(const QString& text) {
  return hasImageExtensionStart(text) || text.contains(QLatin1String("://"));
}

// Tries the whole text first and then the first address found inside it. "See img/a.png here" is
// not a path as a whole, so the pattern picks out "img/a.png". The static pattern is compiled
// once, on the first call.
std::optional<QString> resolveMediaString(const QString& raw) {
  static const QRegularExpression urlInText(
      QStringLiteral(
          R"((https?:\/\/[^\s<>]+|\/?[A-Za-z0-9_\-./]+(?:\.(?:png|jpe?g|gif|webp|bmp|svg|avif))(?:\?[^\s<>]*)?))"),
      QRegularExpression::CaseInsensitiveOption);
  const auto cleaned = normalizeMediaPath(raw);
  if (!cleaned) return std::nullopt;
  if (looksLikeMediaPath(*cleaned)) return cleaned;
  // Most candidates are ordinary sentences, and this cheap test spares them the pattern. It has to
  // let through whatever the pattern could match, so the two must be changed together.
  if (!mayHoldMediaAddress(*cleaned)) return std::nullopt;
  const QRegularExpressionMatch match = urlInText.match(*cleaned);
  if (!match.hasMatch()) return std::nullopt;
  // The part found is normalized again because the prefix rules apply at the start of a text only:
  // in "see ./img/a.png now" the "./" comes off here.
  const auto found = normalizeMediaPath(match.captured(1));
  if (found && looksLikeMediaPath(*found)) return found;
  return std::nullopt;
}

// Searches depth first and returns the first reference that resolves. The outermost value has
// depth 0, so levels 0 to 6 are read and anything nested deeper is ignored, which bounds the
// recursion.
std::optional<QString> resolveMedia(const Json& value, int depth) {
  if (value.is_null() || depth >= kMaxMediaDepth) return std::nullopt;
  if (value.is_string()) return resolveMediaString(stringOf(value));
  if (value.is_array()) {
    for (const Json& element : value)
      if (auto found = resolveMedia(element, depth + 1)) return found;
    return std::nullopt;
  }
  if (!value.is_object()) return std::nullopt;
  // Keys compared in lower case; a later spelling of a key replaces the
  // earlier one's value but keeps its place.
  std::vector<std::pair<QString, const Json*>> entries;
  entries.reserve(value.size());
  for (auto it = value.begin(); it != value.end(); ++it) {
    const QString key = fromStd(it.key()).toLower();
    auto existing = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.first == key; });
    if (existing != entries.end()) {
      existing->second = &it.value();
    } else {
      entries.emplace_back(key, &it.value());
    }
  }
  static const char* const kPreferred[] = {"url",       "path",     "src",       "source", "image",  "imageurl",
                                           "imagepath", "mediaurl", "mediapath", "file",   "fileurl"};
  // The outer loop runs over the preferred names, so their order decides and not the order of the
  // object's keys: "url" is tried before "image" wherever they stand. A preferred key whose value
  // does not resolve does not end the search.
  for (const char* key : kPreferred) {
    for (const auto& [name, element] : entries) {
      if (name != QLatin1String(key)) continue;
      if (auto found = resolveMedia(*element, depth + 1)) return found;
    }
  }
  static const char* const kHints[] = {"url", "path", "image", "media", "file", "src"};
  // The second pass takes any key whose name contains a hint, such as "coverurl". Strings under
  // other keys, such as "caption", are not followed even if they look like a path.
  for (const auto& [name, element] : entries) {
    bool hinted = false;
    for (const char* hint : kHints) hinted = hinted || name.contains(QLatin1String(hint));
    if (!hinted) continue;
    if (auto found = resolveMedia(*element, depth + 1)) return found;
  }
  return std::nullopt;
}

std::optional<QString> resolveMediaText(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  return resolveMediaString(*text);
}

// A sanitizer registered in the current AppContext takes the place of the default one, which works
// against the primary base URL. A missing thumbnail is returned before either is consulted.
std::optional<QString> cleanThumbnail(const std::optional<QString>& raw) {
  if (!raw) return raw;
  const auto& sanitizer = AppContext::current().get<BookCardData::ThumbnailSanitizer>().sanitize;
  if (sanitizer) return sanitizer(*raw);
  return sanitizeNetworkUrl(raw, ApiConfig::primaryBaseUrl(), true);
}

bool isBlank(const std::optional<QString>& text) {
  return !text || text->trimmed().isEmpty();
}

// Texts with markup are read for their leading tags as the text they show.
void collectLeadingTags(const QString& raw, QStringList& tags) {
  // Converting markup to text is the costly part, so texts that cannot hold a tag are turned away
  // first. In plain text an "&" does not count, since entities are decoded only inside markup.
  const bool markup = raw.contains(QLatin1Char('<'));
  // A tag needs a "[", written as such or, inside markup, as an entity.
  if (!raw.contains(QLatin1Char('[')) && !(markup && raw.contains(QLatin1Char('&')))) return;
  const QString text = markup ? htmlFragmentToText(raw) : raw;
  // Each tag from the first call is taken, while the second call, made with the other flag, adds
  // callout tags only. Tags stay in the order they were first seen, without duplicates.
  for (const QString& tag : SegmentTagUtils::extractLeadingMetadataTags(text, true))
    if (!tags.contains(tag)) tags.append(tag);
  for (const QString& tag : SegmentTagUtils::extractLeadingMetadataTags(text, false))
    if (SegmentTagUtils::isCalloutTag(tag) && !tags.contains(tag)) tags.append(tag);
}

}  // namespace

// ---- SegmentStyle --------------------------------------------------------

SegmentStyle SegmentStyle::fromJson(const Json& value) {
  // Text is read as CSS and an object by its keys; any other kind gives an empty style. Inside an
  // object a wrong kind throws, except for line-height, which is then left unset.
  if (value.is_string()) return styleFromCss(stringOf(value));
  SegmentStyle style;
  if (!value.is_object()) return style;
  style.alignment = requireString(value, "alignment", "Segment style");
  style.direction = requireString(value, "direction", "Segment style");
  style.cssClass = requireString(value, "class", "Segment style");
  style.lineHeight = parseLineHeight(member(value, "line-height"));
  style.textIndent = requireString(value, "text-indent", "Segment style");
  return style;
}

SegmentStyle SegmentStyle::copyWith(const std::optional<QString>& newCssClass) const {
  SegmentStyle copy = *this;
  // An absent argument means "keep the present class", so this call cannot clear a class.
  if (newCssClass) copy.cssClass = newCssClass;
  return copy;
}

Qt::LayoutDirection SegmentStyle::textDirection() const {
  // The comparison is exact, so "rtl" is the one value that gives right to left; an absent
  // direction gives left to right.
  return direction && *direction == QLatin1String("rtl") ? Qt::RightToLeft : Qt::LeftToRight;
}

// ---- Sentence ------------------------------------------------------------

Sentence Sentence::fromJson(const Json& object) {
  // A missing index becomes 0 and a missing text an empty string, while a missing html stays
  // absent, which Segment::fullText relies on to choose between the two.
  if (!object.is_object()) throw FormatError(QStringLiteral("A sentence must be a JSON object"));
  Sentence sentence;
  sentence.index = requireInteger(object, "index", "Sentence").value_or(0);
  sentence.text = requireString(object, "text", "Sentence").value_or(QString());
  sentence.html = requireString(object, "html", "Sentence");
  return sentence;
}

// ---- BookCardData --------------------------------------------------------

BookCardData BookCardData::fromJson(const Json& object) {
  // Reads both a "book" object and a segment that carries book keys itself, hence the short and
  // the prefixed spellings. The short one wins: {"title": "A", "bookTitle": "B"} gives "A".
  // Anything but an object gives an empty card.
  BookCardData card;
  if (!object.is_object()) return card;
  card.id = firstTextForm(object, {"id", "bookId", "book_id"});
  card.title = firstTextForm(object, {"title", "bookTitle", "book_title"});
  card.author = firstTextForm(object, {"author", "bookAuthor", "book_author"});
  card.thumbnailUrl =
      cleanThumbnail(firstTextForm(object, {"thumbnailUrl", "bookThumbnailUrl", "book_thumbnail_url", "coverUrl"}));
  card.description = firstTextForm(object, {"description", "bookDescription", "book_description"});
  card.subtitle = firstTextForm(object, {"subtitle", "bookSubtitle", "book_subtitle"});
  return card;
}

// Author, description and subtitle do not count, so a card holding nothing else is treated as
// empty and Segment::fromJson drops it.
bool BookCardData::isEmpty() const {
  auto empty = [](const std::optional<QString>& v) { return !v || v->isEmpty(); };
  return empty(id) && empty(title) && empty(thumbnailUrl);
}

// ---- Segment -------------------------------------------------------------

Segment Segment::fromJson(const Json& object) {
  // An exception from here passes through SegmentDocument::fromJson, so one segment with a wrong
  // kind in a strict field makes the whole document fail to load.
  if (!object.is_object()) throw FormatError(QStringLiteral("A segment must be a JSON object"));
  static constexpr const char* kWhere = "Segment";
  const SegmentKeys keys(object);
  Segment segment;

  // 1. Style, with the segment's own class as a fallback class.
  if (const Json* style = keys.get(keyId("style"))) segment.style = SegmentStyle::fromJson(*style);
  if (const auto cssClass = requireString(keys.get(keyId("class")), "class", kWhere);
      cssClass && !cssClass->isEmpty()) {
    // A class in the style wins over the segment's own: style class "a" with segment class "b"
    // stays "a". A segment with a class and no style gets a style that holds just that class.
    const SegmentStyle base = segment.style.value_or(SegmentStyle{});
    segment.style = base.copyWith(base.cssClass && !base.cssClass->isEmpty() ? base.cssClass : cssClass);
  }

  // 2. Edit marks.
  if (const Json* edited = keys.firstOf({keyId("edited_text"), keyId("editedText")}); edited && edited->is_string())
    segment.editedText = stringOf(*edited);
  if (const Json* by = keys.firstOf({keyId("edited_by"), keyId("editedBy")})) segment.editedBy = textForm(*by);
  if (const Json* at = keys.firstOf({keyId("edited_at"), keyId("editedAt")})) segment.editedAt = textForm(*at);
  // Accepts true and the text "true" in any letter case; the number 1 has the text form "1" and
  // does not count. The first key that is not null decides, so "underline": false hides
  // "underlined": true.
  if (const Json* underline = keys.firstOf({keyId("underline"), keyId("underlined")}))
    segment.isUnderlined = (underline->is_boolean() && underline->get<bool>()) ||
                           textForm(*underline).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;

  // 3. Book card, from "book" or from book keys on the segment itself.
  std::optional<BookCardData> card;
  if (const Json* book = keys.present(keyId("book")); book && book->is_object()) {
    card = BookCardData::fromJson(*book);
  } else {
    for (int id : {keyId("bookId"), keyId("book_id"), keyId("bookTitle"), keyId("book_title"),
                   keyId("bookThumbnailUrl"), keyId("book_thumbnail_url")}) {
      // Tests for presence and not for a value, so even a null "bookId" makes the segment be read
      // as a card, whose title may then come from the segment's own "title".
      if (keys.present(id)) {
        card = BookCardData::fromJson(object);
        break;
      }
    }
  }
  // Checked after the thumbnail was cleaned, so a card whose one detail was a thumbnail that came
  // back empty is dropped as well.
  if (card && !card->isEmpty()) segment.book = std::move(card);

  // 4. Media reference and source.
  static constexpr int kMediaKeys[] = {keyId("url"),           keyId("path"),
                                       keyId("src"),           keyId("imageUrl"),
                                       keyId("image_url"),     keyId("imagePath"),
                                       keyId("image_path"),    keyId("image"),
                                       keyId("mediaUrl"),      keyId("media_url"),
                                       keyId("fileUrl"),       keyId("file_url"),
                                       keyId("coverImageUrl"), keyId("cover_image_url"),
                                       keyId("thumbnailUrl"),  keyId("thumbnail_url"),
                                       keyId("source"),        keyId("data"),
                                       keyId("media"),         keyId("file")};
  // The first key whose value resolves wins, not the first key present: "url": "none" is passed
  // over and "image": "a.png" is used. "data" is among the keys, so table rows are searched for
  // media as well.
  for (int id : kMediaKeys) {
    if (const Json* value = keys.get(id)) {
      if (auto found = resolveMedia(*value, 0)) {
        segment.url = std::move(found);
        break;
      }
    }
  }
  // The source is the trimmed text as written, without path normalization. With "src": "~/v/a.mp4"
  // the url becomes "/v/a.mp4" while the source stays "~/v/a.mp4". Blank texts and values that are
  // not strings let the next key have its turn.
  for (int id : {keyId("source"), keyId("src"), keyId("path"), keyId("mediaPath"), keyId("media_path"),
                 keyId("videoUrl"), keyId("video_url")}) {
    const Json* value = keys.get(id);
    if (!value || !value->is_string()) continue;
    const QString text = stringOf(*value).trimmed();
    if (!text.isEmpty()) {
      segment.source = text;
      break;
    }
  }

  // 5 and 6. Type: a bare tag word becomes a tagged paragraph; explicit tags
  // written under tag and label keys are appended.
  const QStringList explicitTags = SegmentTagUtils::collectExplicitTagsFromJson(object);
  QString type = requireString(keys.get(keyId("type")), "type", kWhere).value_or(QString()).trimmed();
  if (type.isEmpty()) type = QStringLiteral("unknown");
  // A type that already has a bracket is left as written. Otherwise a special tag X that is not a
  // base type becomes "paragraph [!X]", so baseType() reports a paragraph and the tag stays in the
  // type string.
  if (!type.contains(QLatin1Char('['))) {
    const QString name = SegmentTagUtils::normalizeTagToken(type);
    if (SegmentTagUtils::isSpecialTag(name) && !SegmentTagUtils::isBaseType(name))
      type = QStringLiteral("paragraph [!") + name + QLatin1Char(']');
  }
  segment.type = SegmentTagUtils::appendTagsToType(type, explicitTags);

  // 7. The rest.
  segment.index = requireInteger(keys.get(keyId("index")), "index", kWhere).value_or(-1);
  segment.text = requireString(keys.get(keyId("text")), "text", kWhere);
  segment.html = requireString(keys.get(keyId("html")), "html", kWhere);
  segment.width = readSize(keys.get(keyId("width")));
  segment.height = readSize(keys.get(keyId("height")));
  segment.displayWidth = readSize(keys.get(keyId("display_width")));
  segment.displayHeight = readSize(keys.get(keyId("display_height")));
  if (const Json* data = keys.get(keyId("data")); data && data->is_array()) {
    QList<QStringList> rows;
    for (const Json& row : *data) {
      // Entries that are not lists are dropped and the rows after them move up: [[1, 2], "x", [3]]
      // gives the rows ("1", "2") and ("3").
      if (!row.is_array()) continue;
      QStringList cells;
      cells.reserve(qsizetype(row.size()));
      for (const Json& cell : row) cells.append(textForm(cell));
      rows.append(std::move(cells));
    }
    segment.data = std::move(rows);
  }
  if (const Json* parts = keys.get(keyId("parts"))) {
    if (!parts->is_array()) wrongKind(kWhere, "parts", "a list");
    // Kept as unparsed JSON. It is shared and const, so copies of the segment point to the same
    // value without copying it.
    segment.parts = std::make_shared<const Json>(*parts);
  }
  segment.level = requireInteger(keys.get(keyId("level")), "level", kWhere);
  // A value that is not a list is ignored, but inside a list each entry must be an object, or
  // Sentence::fromJson throws.
  if (const Json* sentences = keys.get(keyId("sentences")); sentences && sentences->is_array()) {
    QList<Sentence> list;
    list.reserve(qsizetype(sentences->size()));
    for (const Json& sentence : *sentences) list.append(Sentence::fromJson(sentence));
    segment.sentences = std::move(list);
  }
  return segment;
}

// An absent change means "leave as it is", so a field cannot be made absent again. Setting
// editedText to an empty string does work as an undo, because fullText() and hasEditedText() treat
// empty as not edited. The copy has no link to SegmentDocument::rawSegments, which is what gets
// saved.
Segment Segment::copyWith(const SegmentChanges& changes) const {
  Segment copy = *this;
  if (changes.text) copy.text = changes.text;
  if (changes.html) copy.html = changes.html;
  if (changes.url) copy.url = changes.url;
  if (changes.editedText) copy.editedText = changes.editedText;
  if (changes.editedBy) copy.editedBy = changes.editedBy;
  if (changes.editedAt) copy.editedAt = changes.editedAt;
  if (changes.isUnderlined) copy.isUnderlined = *changes.isUnderlined;
  return copy;
}

// Takes the lower-cased first word before any bracket: "Image large" gives "image" and "Paragraph
// [!X]" gives "paragraph". The two paragraph spellings match by prefix, so "paragraph2" is a
// paragraph too.
QString Segment::baseType() const {
  const qsizetype bracket = type.indexOf(QLatin1Char('['));
  const QString head = (bracket < 0 ? type : type.left(bracket)).trimmed();
  // A type that starts with its bracket has no head, so the whole type is returned in lower case.
  if (head.isEmpty()) return type.toLower();
  const QString lower = head.toLower();
  if (lower.startsWith(QLatin1String("pharagraph"))) return QStringLiteral("pharagraph");
  if (lower.startsWith(QLatin1String("paragraph"))) return QStringLiteral("paragraph");
  const qsizetype space = lower.indexOf(QLatin1Char(' '));
  return space < 0 ? lower : lower.left(space);
}

bool Segment::isParagraph() const {
  const QString base = baseType();
  return base == QLatin1String("paragraph") || base == QLatin1String("pharagraph");
}

bool Segment::isHeading() const {
  return baseType() == QLatin1String("heading");
}

bool Segment::isTable() const {
  return baseType() == QLatin1String("table");
}

bool Segment::isVideo() const {
  return baseType() == QLatin1String("video");
}

bool Segment::isImage() const {
  const QString base = baseType();
  if (base == QLatin1String("image") || base == QLatin1String("img")) return true;
  // The tag alone is not enough; some field must also yield an image path. The tag is tested
  // first, so the path search is skipped for untagged segments.
  return hasTag(QStringLiteral("IMG")) && !isBlank(imagePath());
}

bool Segment::isBookCard() const {
  const QString base = baseType();
  if (base == QLatin1String("book_card") || base == QLatin1String("bookcard") || base == QLatin1String("book"))
    return true;
  return hasTag(QStringLiteral("BOOK"));
}

bool Segment::isDivider() const {
  if (baseType() == QLatin1String("divider") || hasTag(QStringLiteral("DIVIDER"))) return true;
  // Works on the shown text, so an edit can make or unmake a divider. The match is exact after
  // trimming: "---" counts and "----" does not.
  const QString shown = fullText().trimmed();
  return shown == QLatin1String("---") || shown == QLatin1String("***") || shown == QLatin1String("___");
}

bool Segment::hasTag(const QString& name) const {
  const QString tag = SegmentTagUtils::normalizeTagToken(name);
  if (tag.isEmpty()) return false;
  // The tag list is rebuilt on each call, which may mean converting HTML. Code that asks for
  // several tags does better to call specialTags() once and keep the result.
  return specialTags().contains(tag);
}

// Collects tags without duplicates in a fixed order: type, text, html, first sentence, then the
// base type. Later sentences are not read, as tags are looked for at the start of the content.
QStringList Segment::specialTags() const {
  QStringList tags;
  if (type.contains(QLatin1Char('['))) {
    for (const ParsedSegmentTagToken& token : SegmentTagUtils::extractBracketTagTokens(type))
      if (!token.isClosing && !tags.contains(token.tag)) tags.append(token.tag);
  }
  if (!isBlank(text)) collectLeadingTags(*text, tags);
  if (!isBlank(html)) collectLeadingTags(*html, tags);
  if (sentences && !sentences->isEmpty()) {
    const Sentence& first = sentences->first();
    collectLeadingTags(first.text, tags);
    if (first.html) collectLeadingTags(*first.html, tags);
  }
  // Segment::fromJson leaves a type such as "word [!Y]" alone because of its bracket, so a leading
  // word that is itself a special tag is picked up here.
  const QString base = SegmentTagUtils::normalizeTagToken(baseType());
  if (SegmentTagUtils::isSpecialTag(base) && !SegmentTagUtils::isBaseType(base) && !tags.contains(base))
    tags.append(base);
  return tags;
}

// The resolved url comes first. Source, text and html are kept as written, so each is resolved
// here, and a path in the middle of a sentence can still be found.
std::optional<QString> Segment::imagePath() const {
  for (const auto* candidate : {&url, &source, &text, &html})
    if (auto found = resolveMediaText(*candidate)) return found;
  return std::nullopt;
}

// The order is edit, sentences for paragraphs, html, then text. The result may be markup or plain
// text, and for sentences a mix of both, since each gives its html if it has one. An html that is
// present but empty is returned as it is, without going on to the text.
QString Segment::fullText() const {
  if (editedText && !editedText->isEmpty()) return *editedText;
  if (isParagraph() && sentences && !sentences->isEmpty()) {
    QStringList pieces;
    pieces.reserve(sentences->size());
    for (const Sentence& sentence : *sentences) pieces.append(sentence.html ? *sentence.html : sentence.text);
    return pieces.join(QLatin1Char(' '));
  }
  if (html) return *html;
  if (text) return *text;
  return QString();
}

bool Segment::hasEditedText() const {
  // The same test opens fullText(); the two must stay in step, or a segment could report an edit
  // that is not shown.
  return editedText && !editedText->isEmpty();
}

// ---- SegmentDocument -----------------------------------------------------

SegmentDocument SegmentDocument::fromJsonText(const QByteArray& utf8) {
  return fromJson(parseJsonBounded(utf8));
}

// Takes the document by value so that its elements can be moved out and not copied. The list
// pointer refers into this parameter, so the parameter must stay in place until the list has been
// emptied.
SegmentDocument SegmentDocument::fromJson(Json document) {
  SegmentDocument result;
  Json* list = nullptr;
  if (document.is_array()) {
    result.isArray = true;
    list = &document;
  } else if (document.is_object()) {
    const auto it = document.find("segments");
    if (it == document.end() || !it->is_array())
      throw FormatError(QStringLiteral("The document has no \"segments\" list"));
    list = &*it;
  } else {
    throw FormatError(QStringLiteral("A segment document must be a JSON array or object"));
  }
  result.rawSegments.reserve(list->size());
  // Entries that are not objects are dropped here, so they are also missing from toJson(). In
  // return, rawSegments[i] and segments[i] belong to the same segment after loading.
  for (Json& element : *list)
    if (element.is_object()) result.rawSegments.push_back(std::move(element));
  result.segments.reserve(qsizetype(result.rawSegments.size()));
  for (const Json& raw : result.rawSegments) result.segments.append(Segment::fromJson(raw));
  // For an object the other top-level keys are kept in root. The list is reset to an empty array
  // before the move, since it points into the document, and this leaves "segments" as a
  // placeholder that toJson() fills again.
  if (result.isArray) {
    result.root = Json::array();
  } else {
    *list = Json::array();
    result.root = std::move(document);
  }
  return result;
}

// Writes rawSegments and not the typed segments, so unknown keys survive a round trip, but a
// change made only to a Segment is not saved.
Json SegmentDocument::toJson() const {
  Json list = Json::array();
  for (const Json& raw : rawSegments) list.push_back(raw);
  if (isArray) return list;
  Json out = Json::object();
  for (auto it = root.begin(); it != root.end(); ++it) {
    if (it.key() == "segments") {
      out[it.key()] = std::move(list);
      // Setting the list to null marks it as already placed, which the check after the loop relies
      // on.
      list = Json();
    } else {
      out[it.key()] = it.value();
    }
  }
  // Covers a root without a "segments" key, as in a document that was not filled by fromJson.
  if (!list.is_null()) out["segments"] = std::move(list);
  return out;
}

QByteArray SegmentDocument::toJsonText() const {
  return dumpJson(toJson());
}

}  // namespace maralen
