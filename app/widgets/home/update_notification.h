#pragma once

#include "models/update_info.h"

#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QPushButton;
class QScrollArea;

namespace maralen {

class SettingsController;
class ToteText;

// The card of a newer version: its title, the version line, the release
// notes (scrolling past 320 px), and the actions. An update that is not
// forced can be put off (the close mark and "Кейін"); a forced one offers
// only "Қазір жаңарту".
class UpdateNotification final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxNotesHeight = 320;
  static constexpr int kMaxWidth = 560;

  // `settings` null: the process's controller.
  explicit UpdateNotification(const UpdateInfo& info, SettingsController* settings = nullptr,
                              QWidget* parent = nullptr);

  const UpdateInfo& info() const { return info_; }
  // "<version> нұсқасы шықты".
  static QString versionLine(const QString& version);

  ToteText* titleView() const { return title_; }
  ToteText* versionView() const { return version_; }
  ToteText* notesView() const { return notes_; }
  QScrollArea* notesArea() const { return notesArea_; }
  // Null for a forced update.
  QAbstractButton* closeButton() const { return close_; }
  QPushButton* laterButton() const { return later_; }
  QPushButton* updateButton() const { return update_; }

  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 signals:
  void dismissRequested();
  void updateRequested();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void follow();

  UpdateInfo info_;
  QPointer<SettingsController> settings_;
  ToteText* title_;
  ToteText* version_;
  ToteText* notes_;
  QScrollArea* notesArea_;
  QAbstractButton* close_ = nullptr;
  QPushButton* later_ = nullptr;
  QPushButton* update_;
};

}  // namespace maralen
