#pragma once

#include "controllers/articles/article_reader_screen_state.h"
#include "models/media_insert.h"

#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

class QWidget;

namespace maralen {

class SettingsController;

// The questions and menus of the article reader, each over the window of
// `host` and in the script of `settings`.
namespace article_reader_dialogs {

// "Өзгерістер сақталмады": cancel, leave without saving, or save. Escape
// or closing the dialog counts as cancel.
QCoro::Task<PendingExitAction> showExitSaveDialog(QWidget* host, SettingsController* settings);

// The share sheet's entries, in order.
enum class ShareChoice { CopyLink, SaveScreenshot, ExportPdf };
// The bottom sheet "Бөлісу"; none when closed without a choice.
QCoro::Task<std::optional<ShareChoice>> showShareMenu(QWidget* host, SettingsController* settings);

// The actions of one segment for an editor: edit (only when offered),
// underline or its removal, delete.
enum class SegmentChoice { Edit, Underline, Delete };
QCoro::Task<std::optional<SegmentChoice>> showSegmentActions(QWidget* host, SettingsController* settings,
                                                             bool offerEdit, bool underlined);

// "Сегментті өшіру"; true only for "Өшіру".
QCoro::Task<bool> confirmSegmentDelete(QWidget* host, SettingsController* settings);

}  // namespace article_reader_dialogs

// The media-insert dialog: the kind (thumbnail, picture in the text,
// video), the address and an optional file name. A small form of its own
// until the authoring tools bring theirs; it uploads nothing, so the token
// callback is only kept for that. Closing it without "Қосу" answers none.
struct MediaInsertDialogOptions {
  MediaInsertType initialType = MediaInsertType::thumbnail;
};
QCoro::Task<std::optional<MediaInsertResult>> showMediaInsertDialog(
    QWidget* host, std::function<QCoro::Task<std::optional<QString>>()> uploadToken,
    MediaInsertDialogOptions options = {}, SettingsController* settings = nullptr);

}  // namespace maralen
