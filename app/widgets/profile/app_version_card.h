#pragma once

#include <QString>
#include <QWidget>

#include <optional>

namespace maralen {

// The version card: one row on a rounded card. A verified mark in green
// while no update is known, else an update mark in dark green; the title
// "Қолданба нұсқасы: " with the version label; under it whether a check
// runs, the newest is installed or a newer one is there; and a pill with
// the same news at the end. It has no action.
class AppVersionCard final : public QWidget {
  Q_OBJECT
 public:
  struct Content {
    QString versionLabel;
    bool checking = false;
    // The update's version, when one is known.
    std::optional<QString> updateVersion;
    bool operator==(const Content&) const = default;
  };

  explicit AppVersionCard(QWidget* parent = nullptr);

  void setContent(const Content& content);
  const Content& content() const { return content_; }
  // The texts as the card shows them, before the script conversion.
  QString title() const;
  QString subtitle() const;
  QString pillText() const;

 private:
  class Row;
  Content content_;
  Row* row_;
};

}  // namespace maralen
