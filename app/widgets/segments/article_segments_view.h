#pragma once

#include "documents/segment_model.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace maralen {

class SettingsController;
class SharedSegmentRenderer;

// The article reader's list of segment renderers, sized to its content and
// scrolled by the screen. Book cards leave the flow: only the last one is
// shown, at the end.
class ArticleSegmentsView : public QWidget {
  Q_OBJECT

 public:
  struct Inputs {
    QList<Segment> segments;
    // The process's settings when none.
    QPointer<SettingsController> settingsController;
    std::function<QString(const QString&)> textTransform;
    std::optional<Qt::LayoutDirection> textDirection;
    std::function<QCoro::Task<void>(BookCardData)> onBookTap;
    std::optional<double> screenHeight;
  };

  explicit ArticleSegmentsView(Inputs inputs, QWidget* parent = nullptr);

  static QList<Segment> buildDisplaySegments(const QList<Segment>& segments);
  QList<SharedSegmentRenderer*> renderers() const { return renderers_; }

 private:
  QList<SharedSegmentRenderer*> renderers_;
};

}  // namespace maralen
