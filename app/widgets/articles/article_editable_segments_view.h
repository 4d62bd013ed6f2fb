#pragma once

#include "documents/segment_model.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

class QPlainTextEdit;
class QPushButton;

namespace maralen {

class SettingsController;

// The article's segments for an editor: every segment but the thumbnail
// pictures, each remembered with its index in the document. A double click
// on a text-like row starts editing it in place; a long press (or the
// context menu) asks for the row's actions. The edited row is a text field
// with "Бас тарту" and "Сақтау" under it. An edited segment the user may
// answer for (see `Inputs::highlight`) sits on a light red rounded ground.
class ArticleEditableSegmentsView final : public QWidget {
  Q_OBJECT
 public:
  struct Inputs {
    QList<Segment> segments;
    QPointer<SettingsController> settingsController;
    std::function<QString(const QString&)> textTransform;
    bool rightToLeft = false;
    std::optional<int> editingIndex;
    QString editingText;
    std::function<QCoro::Task<void>(BookCardData)> onBookTap;
    // Rows of segments for which this holds sit on a light red ground.
    std::function<bool(const Segment&)> highlight;
  };
  static constexpr int kLongPressMs = 550;

  explicit ArticleEditableSegmentsView(Inputs inputs, QWidget* parent = nullptr);

  // The document index of each row, in order.
  const QList<int>& rowIndexes() const { return rowIndexes_; }
  QPlainTextEdit* editor() const { return editor_; }
  QWidget* rowFor(int index) const;
  // Whether the row of the segment at `index` is marked as edited.
  bool isHighlighted(int index) const;

 signals:
  void editRequested(int index);
  void actionsRequested(int index);
  void editorTextChanged(const QString& text);
  void editorSaveClicked();
  void editorCancelClicked();

 private:
  QWidget* buildEditor(const Inputs& inputs);

  QList<int> rowIndexes_;
  QList<QWidget*> rows_;
  QPlainTextEdit* editor_ = nullptr;
};

}  // namespace maralen
