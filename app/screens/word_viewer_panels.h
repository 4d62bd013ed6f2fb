#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>

namespace maralen {

class WordViewerScreenState;

// The reader's floating panels (bookmarks, in-book search, contents) and
// its read-along narration, as the reader's frame drives them. The frame
// owns one per screen, calls the top bar's actions here and gives the
// panels an overlay to live in; the panels move the reader through the
// frame's jump.
class WordViewerPanels final : public QObject {
  Q_OBJECT

 public:
  struct Frame {
    // Moves the reader to a list position in the mode that is on (scroll
    // mode animates there; book mode shows the page that holds it).
    std::function<void(qint64 position)> goToSegment;
  };

  // `overlay` is the widget the open panels are children of; it covers the
  // screen, and the panels are placed in it by layoutPanels().
  WordViewerPanels(std::shared_ptr<WordViewerScreenState> state, QWidget* overlay, Frame frame,
                   QObject* parent = nullptr);
  ~WordViewerPanels() override;

  // ---- the top bar's actions ---------------------------------------------
  QCoro::Task<void> saveBookmark();
  // Opening one panel closes the other two.
  void toggleBookmarksPanel();
  void toggleSearchPanel();
  void toggleContentsPanel();

  // Whether the book has narration the reader can offer, and its control.
  bool hasNarration() const;
  QCoro::Task<void> toggleNarration();

  // ---- from the frame ----------------------------------------------------
  // Every content tap: pauses narration that plays.
  void handleTextTap();
  // The segment list was loaded or changed.
  void segmentsChanged();
  // Makes, drops and places the open panels: each 80 from the top and 16
  // from the end edge of the overlay, in the order bookmarks, search,
  // contents.
  void layoutPanels();
  // Stops narration and lets go of everything the screen owns.
  void dispose();

 signals:
  // Something the segment views draw changed (highlight, active search
  // result) or a panel opened or closed: the frame rebuilds.
  void changed();

 private:
  std::shared_ptr<WordViewerScreenState> state_;
  QPointer<QWidget> overlay_;
  Frame frame_;
};

}  // namespace maralen
