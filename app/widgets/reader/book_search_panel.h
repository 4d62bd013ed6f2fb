#pragma once

#include "controllers/book_search.h"
#include "theme/reader_colors.h"
#include "widgets/model_list_view.h"
#include "widgets/painted_picture.h"

#include <QFont>
#include <QHash>
#include <QIcon>
#include <QPointer>
#include <QWidget>

#include <memory>

class QAction;
class QKeyEvent;
class QLineEdit;
class QStackedWidget;
class QToolButton;

namespace maralen {

class BookSearchResultsModel;
class SettingsController;
class TextSpanLayout;
class ToteText;

// One result's row of the search panel, drawn straight from its texts: a
// first line with the label ("Тарау", "Бөлім" or "Жол n", 14 semi-bold)
// and, for editors, a Replace button at its end; below it the snippet (13,
// at 90 %, at most four lines, cut with an ellipsis). The box has 10 inside
// and corner radius 10; the opened result's box is filled, the others have
// a faint border. Rows are 12 apart with a faint line across the middle of
// the gap. Texts follow the script as ToteText shows them.
class BookSearchRowDelegate final : public ListRowDelegate {
 public:
  enum Region { NoRegion = 0, OpenRegion, ReplaceRegion };

  static constexpr int kPadding = 10;
  static constexpr int kRadius = 10;
  // Between the first line and the snippet, and between the label and the
  // Replace button.
  static constexpr int kLineGap = 4;
  static constexpr int kRowGap = 12;
  static constexpr int kSnippetLines = 4;
  static constexpr QRgb kActiveFill = ReaderColors::kSearchActiveFill;
  static constexpr QRgb kActiveBorder = ReaderColors::kSearchActiveBorder;

  struct Look {
    // The reading text and page colours.
    QRgb text = ReaderColors::kPanelInk;
    QRgb background = 0xFFFFFFFF;
    bool tote = false;
    bool rightToLeft = false;
    QFont font;
    // The list the rows are drawn in: its style draws the Replace button.
    const QWidget* view = nullptr;

    bool operator==(const Look&) const = default;
    // Whether rows measure the same in both: all but the colours alike.
    bool measuresAs(const Look& other) const {
      return tote == other.tote && rightToLeft == other.rightToLeft && font == other.font && view == other.view;
    }
  };

  // Where the parts of a row lie, in the coordinates of its box.
  struct Parts {
    QRect label;
    QRect replace;  // empty for readers
    QRect snippet;
  };

  // The texts a row shows, converted for the script, before any ellipsis.
  struct Texts {
    QString label;
    QString snippet;
  };

  explicit BookSearchRowDelegate(const BookSearchResultsModel* model);
  ~BookSearchRowDelegate() override;

  void setLook(const Look& look);
  const Look& look() const { return look_; }
  // The row whose Replace button is under the pointer, and the one held
  // down (-1 for none).
  void setReplaceState(int hoveredRow, int pressedRow);
  // The row whose Replace button the keyboard is on (-1 for none): it
  // wears the focus ring.
  void setKeyboardReplace(int row) { keyboardReplace_ = row; }
  int keyboardReplace() const { return keyboardReplace_; }

  Parts partsOf(const QModelIndex& index, const QRect& box) const;
  Texts shownTexts(const QModelIndex& index) const;
  // The snippet as laid out in a box `width` wide, with its ellipsis.
  QString displayedSnippet(const QModelIndex& index, int width) const;
  // The colour of the line between rows: the text at 8 % over the page.
  QColor dividerColor() const;

  int rowHeight(const QModelIndex& index, int width) const override;
  void paint(QPainter& painter, const QModelIndex& index, const Context& context) const override;
  int hitRegion(const QModelIndex& index, const Context& context, const QPoint& point) const override;
  int keyRegion(const QModelIndex& index) const override;
  int rowRadius() const override { return kRadius; }

 private:
  enum class Part { Label, Snippet };
  void prepare(TextSpanLayout& layout, const QModelIndex& index, Part part) const;
  QRgb inkOf(const QModelIndex& index) const;
  // Lays the texts out in `label` and `snippet` and places them in `box`.
  Parts place(const QModelIndex& index, const QRect& box, TextSpanLayout& label, TextSpanLayout& snippet) const;

  const BookSearchResultsModel* model_;
  Look look_;
  QIcon replaceIcon_;
  QSize replaceSize_;
  int hoveredReplace_ = -1;
  int pressedReplace_ = -1;
  int keyboardReplace_ = -1;
  // Row heights at one width while the model's rows and the look stay.
  mutable QHash<int, int> heights_;
  mutable quint64 heightsGeneration_ = 0;
  mutable int heightsWidth_ = -1;
};

// The reader's floating search panel over a BookSearch: header, query field
// (every change searches), for editors the replace field and its note, the
// status line and the results. 340 wide, 380 for editors. The results are
// a model's rows in a list that measures and draws only what is near
// sight, so a search with thousands of results stays quick. A tap on a
// row, or Enter on the keyboard's row, opens its result; an editor's Tab
// goes on from a row to its Replace button.
class BookSearchPanel final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 340;
  static constexpr int kEditorWidth = 380;
  static constexpr int kResultsHeight = 300;
  // Room around the frame for its shadow.
  static constexpr int kShadow = 8;
  // Between the rows and the list's scroll bar.
  static constexpr int kListEndGap = 4;

  BookSearchPanel(BookSearch* search, SettingsController* settings, QWidget* parent = nullptr);
  ~BookSearchPanel() override;

  QLineEdit* queryField() const { return query_; }
  QLineEdit* replaceField() const { return replace_; }
  QAction* clearAction() const { return clear_; }
  QToolButton* closeButton() const { return close_; }
  ToteText* titleView() const { return title_; }
  ToteText* statusView() const { return status_; }
  ToteText* emptyView() const { return empty_; }
  ModelListView* resultsList() const { return list_; }
  BookSearchResultsModel* resultsModel() const { return model_; }
  const BookSearchRowDelegate* rowDelegate() const { return delegate_.get(); }
  bool showsResults() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refresh();
  // Takes the settings' look for the rows, measuring again those in sight.
  void applyLook();
  // Takes it without measuring: whether the rows measure otherwise in it
  // (a change of colours alone repaints them).
  bool takeLook();
  void onRowTapped(int row, int region);
  enum class PointerStep { Move, Press, Release };
  void trackPointer(const QPoint& at, PointerStep step);
  void forgetPointer();
  // Tab from an editor's row goes to its Replace button, Enter or Space
  // there replaces, Shift+Tab goes back to the row.
  bool handleKey(const QKeyEvent& event);
  void setKeyboardReplace(int row);
  QRgb textColor() const;
  QRgb backgroundColor() const;

  QPointer<BookSearch> search_;
  QPointer<SettingsController> settings_;
  ToteText* title_;
  QToolButton* close_;
  QLineEdit* query_;
  QAction* clear_;
  QWidget* editorBox_;
  QLineEdit* replace_;
  ToteText* note_;
  ToteText* status_;
  QStackedWidget* body_;
  ToteText* empty_;
  BookSearchResultsModel* model_;
  std::unique_ptr<BookSearchRowDelegate> delegate_;
  ModelListView* list_;
  // The frame and its shadow, painted once per size and colours: the views
  // over it (the fields, the status line) are see-through, so each of their
  // repaints paints what lies below them.
  PaintedPicture frame_;
  // What the pointer does over the rows (-1: no row): the Replace button
  // under it and the one shown held; the row and the button a press began
  // on; and, for the tap a release makes, those of the press it ended.
  struct Pointer {
    int overReplace = -1;
    int shownDown = -1;
    int pressRow = -1;
    int pressReplace = -1;
    bool released = false;
    int releasedRow = -1;
    int releasedReplace = -1;
  };
  Pointer pointer_;
};

}  // namespace maralen
