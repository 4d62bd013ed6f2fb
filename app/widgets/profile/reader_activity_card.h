#pragma once

#include "models/article_action_memory.h"
#include "models/reader_leaderboard.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace maralen {

class ReaderMetricPill;
class ReaderPercentileGauge;
class ToteText;

// The reader activity card: what share of the service's readers the user
// is ahead of, in a gauge and a sentence; the leaderboard's top seven and
// the user's own row; three counters; and the newest local article
// actions, each of which opens its article. It is drawn from what the
// profile's state holds and asks nothing itself.
class ReaderActivityCard final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kTopRows = 7;
  static constexpr int kMemories = 6;

  struct Content {
    std::optional<double> percent;
    std::optional<ReaderLeaderboard> board;
    qint64 liked = 0;
    qint64 saved = 0;
    qint64 read = 0;
    QList<ArticleActionMemory> memories;
    bool operator==(const Content&) const = default;
  };

  explicit ReaderActivityCard(QWidget* parent = nullptr);

  // Rebuilds what changed; the same content leaves the card as it is.
  void setContent(const Content& content);
  const Content& content() const { return content_; }

  ReaderPercentileGauge* gauge() const { return gauge_; }
  ToteText* sentenceView() const { return sentence_; }
  // The entries of the top section (empty without one), the own row (null
  // without one) and the action entries.
  const QList<QWidget*>& topItems() const { return topItems_; }
  QWidget* ownRow() const { return ownRow_; }
  const QList<ReaderMetricPill*>& pills() const { return pills_; }
  const QList<QWidget*>& memoryItems() const { return memoryItems_; }
  // "Әзірге әрекет естелігі жоқ", shown without memories.
  ToteText* emptyMemoriesView() const { return emptyMemories_; }

 signals:
  // An action entry with an article id was tapped.
  void articleRequested(const QString& articleId, const QString& title);

 private:
  void rebuildLeaderboard();
  void rebuildMemories();

  Content content_;
  bool built_ = false;
  ReaderPercentileGauge* gauge_;
  ToteText* sentence_;
  QWidget* topSection_;
  QVBoxLayout* topColumn_;
  ToteText* refreshLabel_;
  QList<QWidget*> topItems_;
  QWidget* ownRowHolder_;
  QWidget* ownRow_ = nullptr;
  QList<ReaderMetricPill*> pills_;
  QWidget* memoryHolder_;
  QVBoxLayout* memoryColumn_;
  ToteText* emptyMemories_;
  QList<QWidget*> memoryItems_;
};

}  // namespace maralen
