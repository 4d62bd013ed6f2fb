#pragma once

#include "widgets/model_list_view.h"

#include <QHash>
#include <QPointer>
#include <QRect>
#include <QString>

namespace maralen {

class BookshelfListModel;
class SettingsController;

// One book's card on the shelf: the cover (a BookThumbnail, made only for
// cards in sight), the title, the author (a link when a catalogue author
// can be found), two lines of description and the status row: the reading
// bar, chip, pages line and delete button of a downloaded book, the
// download's bar and status line, the "Мазмұн жоқ" badge, or "Түсіру". It
// reads everything from its model's rows.
class BookCardDelegate final : public ListRowDelegate {
 public:
  static constexpr int kCardHeight = 172;
  static constexpr int kCoverWidth = 100;
  static constexpr int kCoverHeight = 140;

  enum Region { None = 0, Card, Download, Delete, Author };

  BookCardDelegate(const BookshelfListModel* model, SettingsController* settings);

  int rowHeight(const QModelIndex& index, int width) const override;
  void paint(QPainter& painter, const QModelIndex& index, const Context& context) const override;
  int hitRegion(const QModelIndex& index, const Context& context, const QPoint& point) const override;
  // Enter on a card opens a downloaded book and downloads one that can be.
  int keyRegion(const QModelIndex& index) const override;
  int rowRadius() const override;
  QString pictureKey(const QModelIndex& index) const override;
  QWidget* createPicture(const QModelIndex& index, QWidget* parent) const override;
  void updatePicture(QWidget* picture, const QModelIndex& index) const override;
  QRect pictureRect(const QModelIndex& index, const Context& context) const override;
  QRect changedRect(const QModelIndex& index, const Context& context, const QList<int>& roles) const override;

  // The faces the cards' texts are drawn in, for warmFace.
  static int faceCount();
  // Lays a sample of the shown script out in face `face` as `view` draws
  // it: the first frame of cards then finds the face loaded.
  void warmFace(int face, const QWidget* view) const;

  // The script changed: converted texts are made again.
  void forgetTexts() const { shownText_.clear(); }

  // The reading chip: the progress as a whole percentage, 0..100.
  static int readingPercent(double readingProgress);
  // "Оқылғаны: <read> / <total> бет" for the pages stored for the book (1
  // when none are).
  static QString pagesLine(double readingProgress, qint64 totalPages);

 private:
  struct CardLayout {
    QRect card, cover, text, title, author, description, status, action, deleteBox;
  };
  static CardLayout layoutOf(const QRect& card);
  QString shown(const QString& text) const;
  void paintTexts(QPainter& painter, int row, const CardLayout& l, const Context& c) const;
  void paintReading(QPainter& painter, int row, const CardLayout& l, const Context& c) const;
  void paintDownloading(QPainter& painter, int row, const CardLayout& l, const Context& c) const;
  void paintNoContent(QPainter& painter, const CardLayout& l, const Context& c) const;
  void paintDownloadButton(QPainter& painter, const CardLayout& l, const Context& c) const;

  const BookshelfListModel* model_;
  QPointer<SettingsController> settings_;
  mutable QHash<QString, QString> shownText_;
  // The last download status line drawn, and the width it was cut to.
  struct StatusLine {
    QString text;
    int width = -1;
    QString elided;
  };
  mutable StatusLine statusLine_;
};

}  // namespace maralen
