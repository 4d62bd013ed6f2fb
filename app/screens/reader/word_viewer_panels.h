#pragma once

#include "models/bookmark_model.h"
#include "platform/media_player.h"

#include <QHash>
#include <QList>
#include <QMargins>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace maralen {

class BookSearch;
class BookSearchPanel;
class BookmarkDialog;
class BookmarksPanel;
class ContentsPanel;
class ReadAlongFollower;
class SettingsController;
class WordListener;
class WordViewerScreenState;
struct DownloadProgress;
struct Segment;
struct TocEntry;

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
    // Scroll mode only: animates the list to an offset already clamped to
    // its extent (300 ms, ease-in-out), where a bookmark was added. Without
    // it a bookmark leads to the segment estimated at that offset.
    std::function<void(double offset)> scrollToOffset = {};
  };

  // Places of the open panels in the overlay.
  static constexpr int kPanelTop = 80;
  static constexpr int kPanelEndInset = 16;
  static constexpr qint64 kNarrationMessageMs = 2'000;
  static const QString kNarrationLoadingMessage;       // "Дыбыс жүктелуде..."
  static const QString kNarrationFailedMessagePrefix;  // "Дыбысты ойнату мүмкін болмады: "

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

  // Closes the panel that lies on top (contents, then search, then
  // bookmarks); false when none is open.
  bool closeTopPanel();
  bool anyPanelOpen() const;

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

  // The player narration plays through, asked for when narration is first
  // prepared; libmpv's when none is given.
  void setNarrationPlayerFactory(MediaPlayerFactory factory);

  // The estimated scroll offset of a segment's top in scroll mode, without
  // laying out any text: pictures 220, headings 50, texts by lines of 40
  // units at the font size and line height, plus 16.
  static double estimateScrollOffsetForPosition(const QList<Segment>& segments, qint64 position, double fontSize,
                                                double lineHeight);
  // The segment whose estimated span holds a scroll offset (the last one
  // past the end; 0 without segments).
  static qint64 positionAtScrollOffset(const QList<Segment>& segments, double offset, double fontSize,
                                       double lineHeight);

  // ---- what the panels hold, for the frame and tests ---------------------
  const QList<BookmarkModel>& bookmarks() const { return bookmarks_; }
  bool bookmarksLoaded() const { return bookmarksLoaded_; }
  BookSearch* search() const { return search_; }
  ContentsPanel* contentsPanel() const;
  BookmarksPanel* bookmarksPanel() const;
  BookSearchPanel* searchPanel() const;
  // The add-bookmark dialog while it is open.
  BookmarkDialog* bookmarkDialog() const;
  // Made when narration is first asked for.
  WordListener* wordListener() const;
  ReadAlongFollower* follower() const { return follower_; }
  // The last narration message shown.
  const QString& lastNarrationMessage() const { return lastNarrationMessage_; }

 signals:
  // Something the segment views draw changed (highlight, active search
  // result) or a panel opened or closed: the frame rebuilds.
  void changed();

 private:
  SettingsController* settings() const;
  void bindListeners();
  void onSettingsChanged();
  void onSessionRevoked();
  void onSearchChanged();
  void onFollowerChanged();
  void closeOtherPanels(bool keepBookmarks, bool keepSearch, bool keepContents);
  void panelsChanged();
  void syncSearchFlag();
  void placePanel(QWidget* panel, QMargins shadow);
  void dropPanels();

  // Bookmarks (word_viewer_bookmarks.cpp).
  QCoro::Task<void> loadBookmarks();
  void startBookmarksLoad();
  void setBookmarks(const QList<BookmarkModel>& bookmarks);
  void jumpToBookmark(const BookmarkModel& bookmark);
  void closeBookmarksPanel();

  // Contents.
  void goToTocEntry(const TocEntry& entry);
  void closeContentsPanel();

  // Narration (word_viewer_narration.cpp).
  WordListener* ensureListener();
  void onNarrationProgress(const DownloadProgress& record);
  void showNarrationMessage(const QString& text, bool error);
  void pauseNarrationForRevocation();

  std::shared_ptr<WordViewerScreenState> state_;
  QPointer<QWidget> overlay_;
  Frame frame_;

  BookSearch* search_ = nullptr;
  ReadAlongFollower* follower_ = nullptr;
  QPointer<WordListener> listener_;
  MediaPlayerFactory playerFactory_;

  QPointer<ContentsPanel> contentsPanel_;
  QPointer<BookmarksPanel> bookmarksPanel_;
  QPointer<BookSearchPanel> searchPanel_;
  QPointer<BookmarkDialog> dialog_;

  QList<BookmarkModel> bookmarks_;
  bool bookmarksLoaded_ = false;
  bool bookmarksLoadStarted_ = false;
  // Counts replacements of the list, so that a load that ends after a save
  // does not bring back the list from before it.
  quint64 bookmarksVersion_ = 0;

  // The state's index map (document index + 1 → position) as the follower
  // reads it.
  QHash<qint64, int> followerIndexMap_;

  QPointer<SettingsController> boundSettings_;
  QMetaObject::Connection settingsListener_;
  QMetaObject::Connection lookListener_;
  QMetaObject::Connection revocation_;
  bool narrationDownloadShown_ = false;
  QString lastNarrationMessage_;
  // Inside layoutPanels(): state updates made there do not ask the frame to
  // rebuild again.
  bool layingOut_ = false;
  bool disposed_ = false;
};

}  // namespace maralen
