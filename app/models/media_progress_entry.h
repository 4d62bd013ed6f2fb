#pragma once

#include "models/record_values.h"
#include "utils/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace maralen {

// How far the user has listened to or watched one lesson or upload, on
// this machine.
struct MediaProgressEntry {
  static constexpr int kMaxPercent = 100;
  static constexpr qint64 kMaxSeconds = 31'536'000;  // 365 days

  QString courseId;
  QString courseTitle;
  QString contentId;
  QString contentTitle;
  QString contentType = QStringLiteral("video");
  std::optional<QString> thumbnailUrl;
  int progressPercent = 0;
  qint64 positionSeconds = 0;
  qint64 durationSeconds = 0;
  RecordDateTime updatedAtUtc;  // always UTC
  bool isCompleted = false;

  // The trimmed course id, "::" and the trimmed content id.
  static QString storageKeyOf(const QString& courseId, const QString& contentId);
  QString storageKey() const { return storageKeyOf(courseId, contentId); }
  bool isAudio() const;
  bool isVideo() const;
  // Not completed, and above 0 and below 90 percent.
  bool isInProgress() const;

  // One stored element. Values are clamped; a missing time is the epoch.
  // None for an object without both ids, and for a "thumbnailUrl" that is
  // present but not a text.
  static std::optional<MediaProgressEntry> fromJson(const Json& object);
  // The stored keys in their fixed order, the time as ISO-8601 UTC.
  Json toJson() const;

  // The stored list: blank, undecodable and unreadable elements skipped,
  // newest first (entries without a time last).
  static QList<MediaProgressEntry> readList(const QStringList& stored);
  static QStringList writeList(const QList<MediaProgressEntry>& entries);

  bool operator==(const MediaProgressEntry&) const = default;
};

// Counts over the stored entries.
struct MediaProgressSummary {
  int inProgressCount = 0;
  int completedCount = 0;
  int inProgressVideoCount = 0;
  int inProgressAudioCount = 0;
  int completedVideoCount = 0;
  int completedAudioCount = 0;

  static MediaProgressSummary of(const QList<MediaProgressEntry>& entries);

  bool operator==(const MediaProgressSummary&) const = default;
};

}  // namespace maralen
