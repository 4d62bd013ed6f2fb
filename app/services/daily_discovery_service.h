#pragma once

#include "utils/async.h"
#include "utils/json.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>

namespace maralen {

class AiAssistantService;

// One card the day's reasons may be written for.
struct DailyDiscoveryCandidate {
  QString id;
  QString title;
  QString author;       // empty: none
  QString description;  // empty: none; may hold HTML tags

  // "id", "title", "author" when present, and "description" when something
  // is left of it without its tags, cut to its first 300 characters.
  Json toJson() const;
};

// The day's reasons: one short sentence per card id.
struct DailyDiscoveryCopy {
  QHash<QString, QString> reasons;

  bool hasReasons() const { return !reasons.isEmpty(); }
  bool operator==(const DailyDiscoveryCopy&) const = default;
};

// The AI-written reasons of the discovery cards, asked once a day per scope
// ("books", "media") and owner. The attempt is stored in the preferences
// ("discovery.daily.v1.<scope>.<owner>") before the request goes, so a
// restart, a failure or a second screen never asks again that day; the
// stored entry answers instead. Each screen owns one and disposes it.
//
// Replies are outside text: only ids among the candidates are kept, tags
// are stripped and every reason is cut to 180 characters; the screens show
// them as plain text.
class DailyDiscoveryService {
 public:
  static constexpr const char* kKeyPrefix = "discovery.daily.v1.";
  static constexpr int kMaxCandidates = 16;
  static constexpr int kMaxReasonLength = 180;
  static constexpr int kMaxDescriptionLength = 300;

  // A whole load in place of the assistant's (screens under test).
  using Loader = std::function<QCoro::Task<DailyDiscoveryCopy>(QList<DailyDiscoveryCandidate> candidates, QDateTime now,
                                                               QString owner, QString scope)>;

  // With an assistant client of its own.
  DailyDiscoveryService();
  explicit DailyDiscoveryService(std::unique_ptr<AiAssistantService> assistant);
  // Every load answers through `loader`; an empty loader answers the empty
  // copy. Nothing is stored.
  explicit DailyDiscoveryService(Loader loader);
  ~DailyDiscoveryService();
  DailyDiscoveryService(const DailyDiscoveryService&) = delete;
  DailyDiscoveryService& operator=(const DailyDiscoveryService&) = delete;

  // The reasons of `candidates` (in card order) for the local day of `now`.
  // The first call for a scope, owner and day starts the one load; every
  // later one shares its result, whatever candidates it passes. Never
  // fails: a failure is the empty copy.
  QCoro::Task<DailyDiscoveryCopy> load(QList<DailyDiscoveryCandidate> candidates, QDateTime now, QString owner,
                                       QString scope);
  // Releases the assistant client; later loads answer the empty copy.
  void dispose();
  bool isDisposed() const { return disposed_; }

  // The text sent to the assistant: the fixed instruction and the first 16
  // candidates as JSON.
  static QString promptFor(const QList<DailyDiscoveryCandidate>& candidates);
  // The reasons of a reply: fences removed, then the "cards" of a JSON
  // object, kept when their id is a candidate and something is left of the
  // reason without its tags (cut to 180 characters). Any other reply: none.
  static QHash<QString, QString> readReply(const QString& reply, const QSet<QString>& candidateIds);
  // The reasons of a stored entry when it is of `dayKey`, kept to the
  // candidates; none when it is not today's or does not read.
  static std::optional<QHash<QString, QString>> readStored(const std::optional<QString>& stored, const QString& dayKey,
                                                           const QSet<QString>& candidateIds);
  // Every match of "<[^>]*>" removed.
  static QString stripTags(const QString& text);

 private:
  // Holds no pointer to the service: it may end while the load waits.
  static QCoro::Task<DailyDiscoveryCopy> loadOnce(std::shared_ptr<AiAssistantService> assistant,
                                                  QList<DailyDiscoveryCandidate> candidates, QDateTime now,
                                                  QString storageKey);

  std::shared_ptr<AiAssistantService> assistant_;
  Loader loader_;
  bool useLoader_ = false;
  bool disposed_ = false;
  // In-flight key (storage key, ".", day key) → the shared load.
  QHash<QString, Completion<DailyDiscoveryCopy>> loads_;
};

}  // namespace maralen
