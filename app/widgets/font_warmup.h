#pragma once

#include "utils/async.h"
#include "utils/clock.h"

#include <QFont>
#include <QList>
#include <QObject>
#include <QTimer>

namespace maralen {

// The faces of the fonts the first screens write in, loaded before those
// screens need them. A face is loaded on the thread that first measures or
// draws a text in it: its file matched and opened, for each script the text
// holds, a millisecond or more each. A screen made of dozens of them would
// pay for them all in the one turn that shows it; while the program starts,
// the UI thread loads them a face a turn instead.
class FontWarmup final : public QObject {
  Q_OBJECT
 public:
  // The fonts the home's first screen writes in: the app's font, the
  // theme's text styles at the weights the views give them, the wordmark,
  // the script switch, the navigation bar and the glyph faces at the sizes
  // the screens draw them. Then those the other tabs and pages open with.
  // No two alike, nor one in both.
  static QList<QFont> firstScreenFonts();
  static QList<QFont> laterFonts();
  // Loads the faces `font` takes for the texts the program writes: Kazakh
  // in Cyrillic and in tote, Latin and digits (for a face of glyphs, a
  // glyph).
  static void load(const QFont& font);

  // Loads `first`, then `later`, one a turn of the event loop, and holds
  // them while it lives.
  FontWarmup(QList<QFont> first, QList<QFont> later, QObject* parent);
  ~FontWarmup() override;

  // Done once `first` is loaded, or `capMs` after the start, whichever
  // comes sooner (a slow disk does not hold what waits for it), or when
  // the warm-up goes.
  Completion<void> firstLoaded() const { return firstLoaded_; }
  static constexpr qint64 kFirstCapMs = 300;

  qsizetype remaining() const { return fonts_.size() - next_; }
  // Holds the loading back for a while (the window's first frames go
  // ahead of it), and takes it up again.
  void pause();
  void resume();

 private:
  void step();

  QList<QFont> fonts_;
  qsizetype first_ = 0;
  qsizetype next_ = 0;
  QTimer timer_;
  Completion<void> firstLoaded_;
  SingleShotTimer cap_;
};

}  // namespace maralen
