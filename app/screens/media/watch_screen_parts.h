#pragma once

#include "controllers/media/watch_screen_state.h"

#include <QString>

#include <QCoroTask>

#include <optional>

class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace maralen {

// The texts under a watch screen's cover: the title, the subtitle and, when
// there is one, the introduction, named `<prefix>Title`, `<prefix>Subtitle`
// and `<prefix>Introduction`.
void addWatchHeader(QVBoxLayout* column, QWidget* parent, const QString& prefix, const QString& title,
                    const QString& subtitle, const std::optional<QString>& introduction);

// A frameless vertical scroll area over `body` that lets the backdrop show
// through.
QScrollArea* makeWatchScroll(QWidget* body);

// Asks to delete with the screen's own wording, runs the state's delete and
// closes `screen` with true once the item went.
QCoro::Task<bool> confirmWatchDelete(QWidget* screen, WatchScreenState* state, QString title, QString text);

}  // namespace maralen
