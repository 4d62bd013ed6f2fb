#pragma once

#include "models/bookmark_model.h"
#include "utils/async.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <QCoroTask>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace maralen {

// The add-bookmark dialog: a name (pre-filled with "<title> - Бетбелгі")
// and an optional note. It keeps its own copy of the book's bookmarks,
// loaded when it opens; a save waits for that load and appends to the list
// as stored, so entries it could not read are never lost. After a save
// that reached the store it reports the whole list, closes and shows
// "Бетбелгі қосылды"; a failed write leaves it open.
class BookmarkDialog final : public QDialog {
  Q_OBJECT
 public:
  static constexpr qint64 kSavedMessageMs = 4'000;

  BookmarkDialog(QString bookId, QString bookTitle, double scrollOffset, QWidget* parent = nullptr);
  ~BookmarkDialog() override;

  static QString defaultTitle(const QString& bookTitle);

  QLineEdit* titleField() const { return title_; }
  QPlainTextEdit* noteField() const { return note_; }
  QPushButton* saveButton() const { return save_; }
  QPushButton* cancelButton() const { return cancel_; }
  // The dialog's own list: what it loaded, then after each save.
  const QList<BookmarkModel>& bookmarks() const { return bookmarks_; }
  bool isLoaded() const { return loaded_.isDone(); }
  bool isSaving() const { return saving_; }

  // What "Сақтау" does; completes when the save has ended either way.
  QCoro::Task<void> save();

 signals:
  // After a save, with the dialog's whole list.
  void bookmarksChanged(const QList<maralen::BookmarkModel>& bookmarks);
  // A save's write failed; the dialog stays open.
  void saveFailed(const QString& message);

 private:
  QCoro::Task<void> load();

  QString bookId_;
  QString bookTitle_;
  double scrollOffset_;
  QLineEdit* title_;
  QPlainTextEdit* note_;
  QPushButton* save_;
  QPushButton* cancel_;
  QList<BookmarkModel> bookmarks_;
  Completion<void> loaded_{Resume::Inline};
  bool saving_ = false;
};

}  // namespace maralen
