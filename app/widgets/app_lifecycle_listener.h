#pragma once

#include "platform/lifecycle_source.h"

#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <memory>

namespace maralen {

class ArticleService;
class SettingsController;

// The application's lifecycle at the root of the view tree, made once for
// the whole run. While it lives the speech-model catalogue is checked; each
// resume refreshes the region default, chooses the read server again and
// checks the caches; pausing and detaching stop the catalogue check. After
// its first frame it lets the start-up report be written.
class AppLifecycleListener final : public QWidget {
  Q_OBJECT
 public:
  // `settings` null: the process's controller.
  explicit AppLifecycleListener(QWidget* child, SettingsController* settings = nullptr, QWidget* parent = nullptr);
  ~AppLifecycleListener() override;

  // The view it wraps; it may be given after construction, once.
  void setChild(QWidget* child);

  // The clean-up of expired offline articles (not forced), then the image
  // cache's check and size; failures are ignored.
  QCoro::Task<void> checkCacheHealth();
  // Health checks started by resumes that have not ended.
  int cacheChecksRunning() const { return cacheChecks_; }

 private:
  void onStateChanged(AppLifecycleState state);
  QCoro::Task<void> reportAfterFirstFrame();

  QPointer<SettingsController> settings_;
  std::unique_ptr<ArticleService> articles_;
  int cacheChecks_ = 0;
};

}  // namespace maralen
