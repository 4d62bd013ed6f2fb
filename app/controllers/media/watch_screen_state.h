#pragma once

#include "controllers/media/watch_inputs.h"
#include "controllers/screen_state.h"

#include <QCoroTask>

namespace maralen {

// What the video and the audio watch states share: one change signal and
// the staff delete, which runs the opener's action once at a time and shows
// its failure as a notice.
class WatchScreenState : public ScreenState {
  Q_OBJECT
 public:
  bool isDeleting() const { return isDeleting_; }
  // Runs the opener's delete; a failure is caught and shown. True when the
  // item went and the screen should close with true.
  QCoro::Task<bool> deleteItem();

 signals:
  void changed();

 protected:
  WatchScreenState(bool canDelete, WatchDeleteAction onDelete, QObject* parent);

 private:
  bool canDelete_;
  WatchDeleteAction onDelete_;
  bool isDeleting_ = false;
};

}  // namespace maralen
