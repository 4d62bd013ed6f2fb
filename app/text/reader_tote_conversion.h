#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace maralen {

// The reader's Cyrillic-to-tote conversion of book texts. Inline formatting
// markers ("[B]", "[/TERM]", "[I]", …) are kept away from the converter and
// put back afterwards, and the result gets direction controls so that
// numbers, markers and guillemets read in their order inside right-to-left
// text. Results are cached per source text for the life of one reader: the
// renderer converts every visible text on every build and the search every
// segment on every keystroke. UI thread only.
class ReaderToteConversion {
 public:
  using TextTransform = std::function<QString(const QString&)>;

  static constexpr char16_t kLeftToRightIsolate = 0x2066;
  static constexpr char16_t kRightToLeftIsolate = 0x2067;
  static constexpr char16_t kFirstStrongIsolate = 0x2068;
  static constexpr char16_t kPopDirectionalIsolate = 0x2069;
  static constexpr char16_t kRightToLeftMark = 0x200F;
  // Units after a "[" in which its "]" is looked for.
  static constexpr qsizetype kMarkerReach = 34;

  ReaderToteConversion();
  // The same cache over another pipeline (the article reader's).
  explicit ReaderToteConversion(TextTransform convert);

  // The tote text of `text`, computed once per distinct text. The empty text
  // is returned as it is and not cached.
  QString convertToToteCached(const QString& text);
  // The conversion above for the renderer when the tote setting is on, else
  // none. The transform shares the cache, so it stays valid after this
  // object is gone.
  TextTransform activeTextTransform(bool toteOn) const;

  int cacheSize() const;
  // How many texts were converted rather than served from the cache.
  std::uint64_t conversions() const;

  // The whole pipeline without the cache: markers protected, converted,
  // markers restored, direction fixed.
  static QString convertToTote(const QString& text);

  // The markers taken out of a text: their canonical forms in order, and the
  // one code unit that stands for each of them in the protected text.
  struct InlineMarkers {
    QStringList tokens;
    char16_t stand = 0;
  };
  // Replaces each bracketed marker within reach by `markers.stand` and
  // appends its canonical form to `markers.tokens`; texts without "["
  // unchanged. The stand is the first private-use code point (U+E000 on)
  // the text does not hold, so nothing of the text can be taken for a
  // marker; none is free only in a text that holds all of them, and then
  // nothing is protected (convertToTote converts such a text piece by
  // piece).
  static QString protectInlineMarkers(const QString& text, InlineMarkers& markers);
  // "[B]", "[/B]", "[TERM]", "[/TERM]", "[I]" or "[/I]" for a bracketed
  // token written loosely (spaces, "*", Cyrillic look-alikes, either case,
  // "/" at either end); none for anything else.
  static std::optional<QString> canonicalizeInlineMarkerToken(const QString& token);
  // Puts the n-th marker where the n-th stand is. A stand past the last
  // marker is dropped.
  static QString restoreInlineMarkers(const QString& text, const InlineMarkers& markers);
  // The article reader's form of the markers: each bracketed marker within
  // reach becomes "__TAGMK<n>__", n counting from 0, and its canonical form
  // goes to `markers`. A text that already holds "__TAGMK" is returned
  // unchanged with nothing collected, so that restoring can never touch a
  // text's own words.
  static QString protectInlineMarkersNumbered(const QString& text, QStringList& markers);
  // Every "__TAGMK<n>__" replaced by the n-th marker, for each n collected.
  static QString restoreNumberedMarkers(const QString& text, const QStringList& markers);
  // The article reader's pipeline without the cache: numbered markers
  // protected, converted, restored; a text holding "__TAGMK" of its own is
  // converted piece by piece between its markers.
  static QString convertArticleTextToTote(const QString& text);

  // Without U+061C, U+200B..U+200F, U+202A..U+202E, U+2066..U+2069, U+FEFF.
  static QString stripBidiControls(const QString& text);
  // Number runs and the markers "[B]", "[/B]", "[TERM]", "[/TERM]" wrapped
  // in U+2066 … U+2069 unless already isolated, guillemets between two
  // U+200F; markup ("<…>") untouched. Texts without a digit or a guillemet
  // unchanged.
  static QString fixRtlMarks(const QString& text);
  // The end (exclusive) of the number run beginning at `start`.
  static qsizetype consumeNumber(const QString& text, qsizetype start);
  static bool containsAsciiDigit(const QString& text);

 private:
  struct Cache {
    TextTransform convert;
    QHash<QString, QString> entries;
    std::uint64_t conversions = 0;
  };
  static QString convertCached(Cache& cache, const QString& text);

  std::shared_ptr<Cache> cache_;
};

}  // namespace maralen
