#pragma once

#include <QString>

#include <QCoroTask>

#include <optional>

namespace maralen {

// The signed-in reader's journey on the server, as far as the book screens
// use it. The journey itself comes with the profile; until then every user
// reads as a guest, so a save is only counted here and answers none.
class ReaderJourneyService {
 public:
  static ReaderJourneyService& instance();
  ReaderJourneyService() = default;
  virtual ~ReaderJourneyService() = default;
  ReaderJourneyService(const ReaderJourneyService&) = delete;
  ReaderJourneyService& operator=(const ReaderJourneyService&) = delete;

  // Marks the content saved or not; the server's "saved" flag, none for
  // guests and failures.
  virtual QCoro::Task<std::optional<bool>> toggleContentSave(QString contentId, QString contentType, bool enabled);
};

}  // namespace maralen
