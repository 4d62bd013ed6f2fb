#pragma once

#include <QString>

namespace maralen {

// A song of the Kazakh songs catalogue, so far with what the recommendation
// tracker sends about it. The derived attributes give the stored value when
// the catalogue filled it in, else a value worked out from the category code
// and the keywords of the song's texts.
struct KazakhSongItem {
  QString id;
  QString title;
  QString performer;
  QString composer;
  QString genre;
  QString style;
  // As the catalogue gives it: a year number or free text.
  QString year;
  QString mood;
  // One of POP, KUI, RET, TER, DAS, EPO, ARC, TOI, BAL, RAP, OST, compared
  // trimmed and upper-cased.
  QString categoryCode;
  // The stored attributes; empty when the catalogue left them out.
  QString songType;
  QString rhythm;
  QString instrument;
  QString accompaniment;

  QString effectiveSongType() const;
  QString effectiveRhythm() const;
  QString effectiveInstrument() const;
  QString effectiveAccompaniment() const;

  bool operator==(const KazakhSongItem&) const = default;
};

}  // namespace maralen
