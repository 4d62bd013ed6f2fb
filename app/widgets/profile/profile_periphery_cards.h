#pragma once

#include "models/media_progress_entry.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace maralen {

class ReaderMetricPill;
class Spinner;
class ToteText;

// The AI article-generation card of staff: the count chips (10, 5, 1), the
// start button and, once a job was started or failed, the status box. It
// shows what the profile's state holds and asks for changes by signals.
class AiArticleGenerationCard final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kCounts[] = {10, 5, 1};

  struct Content {
    int count = 10;
    bool starting = false;
    // Starting, or a running job: the chips and the button rest.
    bool busy = false;
    bool showStatus = false;
    QString statusText;
    QColor statusColor;
    QString jobId;
    QString message;
    QString error;
    QString progressLabel;
    bool showBar = false;
    // 0..1; none with the bar shown: it runs without an end.
    std::optional<double> progress;
    QString updatedAt;
    bool operator==(const Content&) const = default;
  };

  explicit AiArticleGenerationCard(QWidget* parent = nullptr);
  void setContent(const Content& content);
  const Content& content() const { return content_; }

  QAbstractButton* chip(int count) const;
  QPushButton* startButton() const { return start_; }
  // The button's label as shown, before the script conversion.
  QString startLabel() const;
  QWidget* statusBox() const { return statusBox_; }
  ToteText* statusLine() const { return statusLine_; }
  ToteText* jobLine() const { return jobLine_; }
  ToteText* messageLine() const { return messageLine_; }
  ToteText* errorLine() const { return errorLine_; }
  ToteText* progressLine() const { return progressLine_; }
  ToteText* updatedLine() const { return updatedLine_; }
  QProgressBar* bar() const { return bar_; }

 signals:
  void countChosen(int count);
  void startRequested();

 private:
  void restyle();

  Content content_;
  bool built_ = false;
  QList<QAbstractButton*> chips_;
  QPushButton* start_;
  Spinner* spinner_;
  QWidget* statusBox_;
  ToteText* statusLine_;
  ToteText* jobLine_;
  ToteText* messageLine_;
  ToteText* errorLine_;
  ToteText* progressLine_;
  ToteText* updatedLine_;
  QProgressBar* bar_;
};

// The media activity card: four counters of the stored progress and up to
// four items to continue, each of which asks to be opened.
class MediaActivityCard final : public QWidget {
  Q_OBJECT
 public:
  struct Content {
    MediaProgressSummary summary;
    QList<MediaProgressEntry> entries;
    bool operator==(const Content&) const = default;
  };

  explicit MediaActivityCard(QWidget* parent = nullptr);
  void setContent(const Content& content);
  const Content& content() const { return content_; }

  const QList<ReaderMetricPill*>& pills() const { return pills_; }
  // The items shown, in order (clickable).
  const QList<QAbstractButton*>& items() const { return items_; }
  // The text shown without items; hidden with them.
  ToteText* emptyView() const { return empty_; }
  // One item's lines, before the script conversion.
  static QString itemProgressLine(const MediaProgressEntry& entry);

 signals:
  void entryRequested(const MediaProgressEntry& entry);

 private:
  void rebuildItems();

  Content content_;
  bool built_ = false;
  QList<ReaderMetricPill*> pills_;
  QWidget* itemHolder_;
  QVBoxLayout* itemColumn_;
  QList<QAbstractButton*> items_;
  ToteText* empty_;
};

// The AI usage card: the requests left today, the daily limit and, when
// both are known, a bar of the share used.
class AiUsageCard final : public QWidget {
  Q_OBJECT
 public:
  struct Content {
    std::optional<qint64> remaining;
    std::optional<qint64> limit;
    std::optional<qint64> used;
    std::optional<double> share;
    bool operator==(const Content&) const = default;
  };

  explicit AiUsageCard(QWidget* parent = nullptr);
  void setContent(const Content& content);
  const Content& content() const { return content_; }

  ToteText* remainingLine() const { return remaining_; }
  ToteText* limitLine() const { return limit_; }
  ToteText* usedLine() const { return used_; }
  QProgressBar* bar() const { return bar_; }
  // The bar's value, 0..1 (the share clamped).
  double barValue() const;

 private:
  Content content_;
  bool built_ = false;
  ToteText* remaining_;
  ToteText* limit_;
  ToteText* used_;
  QProgressBar* bar_;
};

}  // namespace maralen
