#pragma once

#include "utils/json.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <iterator>
#include <optional>

namespace maralen {

// One bracket token such as [!TIP], [TIP] or [/TIP], read into its canonical
// tag name.
struct ParsedSegmentTagToken {
  QString tag;             // never empty
  bool isClosing = false;  // a slash before or after the name
  bool isBang = false;     // a "!" anywhere inside the brackets

  bool operator==(const ParsedSegmentTagToken&) const = default;
};

// The bracket tokens of a text, found as the caller iterates.
class BracketTagTokenRange {
 public:
  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = ParsedSegmentTagToken;
    using difference_type = std::ptrdiff_t;
    using pointer = const ParsedSegmentTagToken*;
    using reference = const ParsedSegmentTagToken&;

    iterator() = default;
    reference operator*() const { return *current_; }
    pointer operator->() const { return &*current_; }
    iterator& operator++() {
      advance();
      return *this;
    }
    bool operator==(const iterator& other) const { return text_ == other.text_ && position_ == other.position_; }

   private:
    friend class BracketTagTokenRange;
    iterator(const QString* text) : text_(text) { advance(); }
    void advance();

    const QString* text_ = nullptr;  // null once the scan has ended
    qsizetype position_ = 0;
    std::optional<ParsedSegmentTagToken> current_;
  };

  explicit BracketTagTokenRange(QString text) : text_(std::move(text)) {}
  iterator begin() const { return iterator(&text_); }
  iterator end() const { return iterator(); }

 private:
  QString text_;
};

// Canonical names for the tags that documents and editors write in English or
// Kazakh, in any letter case and with stray punctuation, and the operations
// that find, collect, append and remove them. Stateless; the tables are built
// once on first use.
class SegmentTagUtils {
 public:
  // The type names a segment's base type may have (upper case).
  static const QSet<QString>& baseTypeSet();
  // The 36 special tags, in their fixed order.
  static const QStringList& specialTagList();
  static const QSet<QString>& specialTagSet();
  // The first 33 special tags: those that may also lead a text unmarked and
  // open an inline callout.
  static const QSet<QString>& calloutTagSet();
  // B, TERM, I and QUOTE: formatting inside running text.
  static const QSet<QString>& inlineFormattingTags();
  // Membership of canonical names in the sets above, for use on every token.
  static bool isBaseType(QStringView name);
  static bool isSpecialTag(QStringView name);
  static bool isCalloutTag(QStringView name);
  static bool isInlineFormattingTag(QStringView name);

  static QString normalizeTagToken(const QString& raw);
  static std::optional<ParsedSegmentTagToken> parseBracketTagToken(const QString& token);
  static BracketTagTokenRange extractBracketTagTokens(const QString& text) { return BracketTagTokenRange(text); }
  static QStringList extractBracketTags(const QString& text);
  static QString appendTagsToType(const QString& type, const QStringList& tags);
  static QStringList collectExplicitTagsFromJson(const Json& segment);
  static QStringList extractLeadingMetadataTags(const QString& text, bool requireBang = true);
  static std::optional<QString> normalizeInlineCalloutToken(const QString& raw);
  static const QString& inlineCalloutRegexAlternation();
  static QString sanitizePreviewText(const QString& text);
  static QString stripDanglingRenderTokens(const QString& text, const QStringList& preserveTags = {},
                                           bool stripInlineFormatting = true);

  // Removes U+FEFF, U+200B, U+200C and U+200D and turns U+00A0 into a space.
  // Returns the same (shared) string when there is nothing to change.
  static QString stripInvisible(const QString& text);
  // U+061C, U+200B..U+200F, U+202A..U+202E, U+2066..U+2069, U+FEFF.
  static bool isBidiControl(QChar c);
  // Returns the same (shared) string when there is nothing to strip.
  static QString stripBidiControls(const QString& text);
  // [LINK ...], [/LINK] and [!LINK ...] control tokens.
  static bool looksLikeLinkControlToken(const QString& token);

 private:
  SegmentTagUtils() = delete;
};

}  // namespace maralen
