/*
 * Puts the article reader's questions on screen and hands the user's answers back through
 * coroutines. The share and segment menus go through showSheet, which opens a BottomSheet over the
 * host's window and waits for the index of the tapped entry; the caller turns that index into its
 * own enum. The exit and delete questions are passed on to shared dialogs, while the media form is
 * built here from Qt widgets. The sheet and the media form both copy a Completion into their
 * handlers and must complete the real choice before closing, because closing completes again with
 * nullopt.
 */
#include "widgets/articles/article_reader_dialogs.h"

#include "controllers/settings_controller.h"
#include "theme/app_theme.h"
#include "theme/button_kind.h"
#include "utils/async.h"
#include "widgets/articles/article_page_parts.h"
#include "widgets/confirm_dialog.h"
#include "widgets/dialog_backdrop.h"
#include "widgets/exit_save_dialog.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"

#include <QButtonGroup>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace maralen::article_reader_dialogs {
namespace {

// Null settings fall back to the controller that already exists; if there is none either, the
// answer is false and the sheet is laid out left to right.
bool toteOf(SettingsController* settings) {
  SettingsController* chosen = settings ? settings : SettingsController::existing();
  return chosen && chosen->useToteScript();
}

const AppTheme& themeOf(SettingsController* settings) {
  return AppTheme::forMode(settings ? settings->isDarkMode() : AppTheme::isDarkNow());
}

// One entry of a bottom sheet.
struct SheetEntry {
  QString name;
  char16_t glyph;
  QString title;
  bool destructive = false;
};

// A modal sheet rising from the bottom of the window over a dimmed page:
// an optional heading and a column of entries. A click beside it or Escape
// closes it without a choice; every entry closes it first, then answers.
class BottomSheet final : public QWidget {
 public:
  // Shows itself straight from the constructor, so the caller only needs `new`. The window becomes
  // the parent and WA_DeleteOnClose ends the sheet after a choice; if the window is destroyed
  // first, it takes the sheet along.
  BottomSheet(QWidget* window, const QString& objectName, const std::optional<QString>& heading,
              const QList<SheetEntry>& entries, SettingsController* settings, Completion<std::optional<int>> answer)
      : QWidget(window), answer_(std::move(answer)), theme_(themeOf(settings)) {
    setObjectName(objectName);
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    const bool tote = toteOf(settings);
    panel_ = new QWidget(this);
    panel_->setObjectName(objectName + QStringLiteral("Panel"));
    panel_->setLayoutDirection(tote ? Qt::RightToLeft : Qt::LeftToRight);
    auto* column = new QVBoxLayout(panel_);
    column->setContentsMargins(20, 28, 20, 20);
    column->setSpacing(2);
    if (heading) {
      auto* title = new ToteText(*heading, panel_);
      title->setSettings(settings);
      TextStyle style = theme_.textTheme.titleMedium;
      style.color = theme_.inks.ink.rgba();
      title->setTextStyle(style);
      column->addWidget(title);
      column->addSpacing(8);
    }
    for (int i = 0; i < entries.size(); ++i) {
      const SheetEntry& entry = entries.at(i);
      auto* button = new QPushButton(panel_);
      button->setObjectName(entry.name);
      button->setFlat(true);
      button->setCursor(Qt::PointingHandCursor);
      button->setMinimumHeight(48);
      button->setAccessibleName(entry.title);
      const QColor ink = entry.destructive ? theme_.accents.danger : theme_.inks.ink;
      // HexArgb keeps the veil's alpha, which the plain #RRGGBB form would drop, leaving an opaque
      // bar behind the entry. Focus shares the hover fill, so keyboard users see where they are.
      button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; border-radius: 10px; }"
                                           "QPushButton:hover, QPushButton:focus { background: %1; }")
                                .arg(theme_.surfaces.pressedVeil.name(QColor::HexArgb)));
      auto* row = new QHBoxLayout(button);
      row->setContentsMargins(8, 6, 8, 6);
      row->setSpacing(14);
      row->addWidget(new ArticleGlyphView(entry.glyph, 24, ink, button));
      auto* label = new ToteText(entry.title, button);
      label->setSettings(settings);
      TextStyle style = theme_.textTheme.bodyLarge;
      style.color = ink.rgba();
      label->setTextStyle(style);
      label->setAttribute(Qt::WA_TransparentForMouseEvents);
      row->addWidget(label, 1);
      // The position in `entries` is the answer, so a caller must read it against the same order
      // in which it built the list.
      QObject::connect(button, &QPushButton::clicked, this, [this, i] { finish(i); });
      column->addWidget(button);
      buttons_ << button;
    }
    setGeometry(window->rect());
    // The sheet is a plain child that no layout sizes, so it watches the window's resizes to keep
    // covering it.
    window->installEventFilter(this);
    place();
    show();
    raise();
    // Brings the keyboard into the sheet: Escape pressed on a button travels up the parents to
    // keyPressEvent here.
    if (!buttons_.isEmpty()) buttons_.first()->setFocus();
  }

  // Covers endings that bypass finish(), such as the window being destroyed, so that the waiting
  // coroutine still gets an answer. After finish() this is a second complete(), and the code
  // counts on the first one standing.
  ~BottomSheet() override { answer_.complete(std::nullopt); }

  void finish(std::optional<int> choice) {
    // Answer before close(): closing leads to deletion, and the destructor would otherwise be the
    // one to answer, with nullopt.
    answer_.complete(choice);
    close();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), theme_.surfaces.scrim);
    // The box reaches 24 pixels below the panel, as far as the corner radius, so the lower round
    // corners fall outside the sheet and only the upper two show.
    const QRectF box = QRectF(panel_->geometry()).adjusted(0, 0, 0, 24);
    QPainterPath path;
    path.addRoundedRect(box, 24, 24);
    painter.fillPath(path, theme_.colorScheme.surface);
    const QRectF handle(box.center().x() - 20, box.top() + 10, 40, 4);
    painter.setBrush(theme_.inks.divider);
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(handle, 2, 2);
  }
  void mousePressEvent(QMouseEvent*) override { finish(std::nullopt); }
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape) {
      finish(std::nullopt);
      return;
    }
    QWidget::keyPressEvent(event);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
      setGeometry(parentWidget()->rect());
      place();
    }
    return false;
  }

 private:
  // Centres the panel at the bottom edge, at most 640 wide and three quarters of the sheet high.
  // In a 1000 by 800 window the width can reach 640, which puts the left edge at (1000 - 640) / 2
  // = 180, and the height stops at 600 even if the entries ask for more.
  void place() {
    const int width = std::min(this->width(), 640);
    QLayout* layout = panel_->layout();
    const int wanted =
        layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
    const int height = std::min(wanted, this->height() * 3 / 4);
    panel_->setGeometry((this->width() - width) / 2, this->height() - height, width, height);
  }

  Completion<std::optional<int>> answer_;
  const AppTheme& theme_;
  QWidget* panel_;
  QList<QPushButton*> buttons_;
};

// Opens the sheet and suspends until it answers with an entry's index; a null host gives nullopt
// at once. `heading` and `entries` come by value, so the coroutine frame owns them.
QCoro::Task<std::optional<int>> showSheet(QWidget* host, const QString& name, std::optional<QString> heading,
                                          QList<SheetEntry> entries, SettingsController* settings) {
  QWidget* window = host ? host->window() : nullptr;
  if (!window) co_return std::nullopt;
  Completion<std::optional<int>> answer(Resume::FromEventLoop);
  // Not kept in a variable: the window owns the sheet, which deletes itself on closing. Its copy
  // of `answer` must lead to the same result that is awaited below.
  new BottomSheet(window, name, heading, entries, settings, answer);
  const Completion<std::optional<int>> waiting = answer;
  co_return co_await waiting;
}

}  // namespace

QCoro::Task<PendingExitAction> showExitSaveDialog(QWidget* host, SettingsController* settings) {
  QCoro::Task<ExitSaveChoice> asking = askExitSave(
      host, settings,
      ExitSaveQuestion{QStringLiteral("Article"), QStringLiteral("Мақаладағы өзгерістерді сақтап шығасыз ба?"), true});
  const ExitSaveChoice choice = co_await asking;
  switch (choice) {
    case ExitSaveChoice::Save: co_return PendingExitAction::Save;
    case ExitSaveChoice::Discard: co_return PendingExitAction::Discard;
    case ExitSaveChoice::Cancel: break;
  }
  // Cancel is the fallback too: a value outside the listed cases ends here rather than as a save
  // or a discard.
  co_return PendingExitAction::Cancel;
}

QCoro::Task<std::optional<ShareChoice>> showShareMenu(QWidget* host, SettingsController* settings) {
  QList<SheetEntry> entries = {
      {QStringLiteral("ArticleShareCopyLink"), article_glyphs::kLink, QStringLiteral("Сілтемені көшіру")},
      {QStringLiteral("ArticleShareScreenshot"), article_glyphs::kImage, QStringLiteral("Сурет етіп сақтау")},
      {QStringLiteral("ArticleSharePdf"), article_glyphs::kPdf, QStringLiteral("PDF етіп шығару")},
  };
  const std::optional<int> chosen =
      co_await showSheet(host, QStringLiteral("ArticleShareMenu"), QStringLiteral("Бөлісу"), entries, settings);
  if (!chosen) co_return std::nullopt;
  // The index is cast straight to the enum, so the list above must keep the order of ShareChoice:
  // a tap on the PDF entry answers 2, which is ExportPdf. A new entry needs its enum value at the
  // same position.
  co_return static_cast<ShareChoice>(*chosen);
}

QCoro::Task<std::optional<SegmentChoice>> showSegmentActions(QWidget* host, SettingsController* settings,
                                                             bool offerEdit, bool underlined) {
  QList<SheetEntry> entries;
  // Runs parallel to `entries`, one kind per entry, because the index shifts when Edit is left
  // out. With offerEdit false, Delete is entry 1, and kinds.at(1) gives Delete where a cast of 1
  // would give Underline.
  QList<SegmentChoice> kinds;
  if (offerEdit) {
    entries << SheetEntry{QStringLiteral("ArticleSegmentEdit"), article_glyphs::kEdit, QStringLiteral("Өзгерту")};
    kinds << SegmentChoice::Edit;
  }
  entries << SheetEntry{QStringLiteral("ArticleSegmentUnderline"), article_glyphs::kUnderline,
                        underlined ? QStringLiteral("Астын сызуды алып тастау") : QStringLiteral("Астын сызу")};
  kinds << SegmentChoice::Underline;
  entries << SheetEntry{QStringLiteral("ArticleSegmentDelete"), article_glyphs::kDelete, QStringLiteral("Өшіру"), true};
  kinds << SegmentChoice::Delete;
  const std::optional<int> chosen =
      co_await showSheet(host, QStringLiteral("ArticleSegmentActions"), std::nullopt, entries, settings);
  if (!chosen || *chosen < 0 || *chosen >= kinds.size()) co_return std::nullopt;
  co_return kinds.at(*chosen);
}

QCoro::Task<bool> confirmSegmentDelete(QWidget* host, SettingsController* settings) {
  ConfirmDialog::Options options;
  options.title = QStringLiteral("Сегментті өшіру");
  options.text = QStringLiteral("Бұл сегментті өшіруді қалайсыз ба?");
  options.yesLabel = QStringLiteral("Өшіру");
  options.noLabel = QStringLiteral("Жоқ");
  options.destructive = true;
  options.settings = settings;
  co_return co_await ConfirmDialog::ask(host, options);
}

}  // namespace maralen::article_reader_dialogs

namespace maralen {

QCoro::Task<std::optional<MediaInsertResult>> showMediaInsertDialog(
    QWidget* host, std::function<QCoro::Task<std::optional<QString>>()> uploadToken, MediaInsertDialogOptions options,
    SettingsController* settings) {
  (void)uploadToken;
  const auto text = [settings](const QString& kazakh) { return ToteTextTransformer::transform(settings, kazakh); };
  QPointer<QDialog> dialog = new QDialog(host);
  dialog->setObjectName(QStringLiteral("MediaInsertDialog"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setModal(true);
  dialog->setWindowTitle(text(QStringLiteral("Медиа қосу")));
  DialogBackdrop::dress(dialog, settings);
  const AppTheme& theme = AppTheme::forMode(settings ? settings->isDarkMode() : AppTheme::isDarkNow());
  auto* column = new QVBoxLayout(dialog);
  column->setContentsMargins(24, 22, 24, 18);
  column->setSpacing(12);
  auto* heading = new ToteText(QStringLiteral("Медиа қосу"), dialog);
  heading->setSettings(settings);
  TextStyle headingStyle = theme.components.dialogTitle;
  headingStyle.color = theme.inks.ink.rgba();
  heading->setTextStyle(headingStyle);
  column->addWidget(heading);
  auto* kinds = new QButtonGroup(dialog);
  const struct {
    const char* name;
    QString label;
    MediaInsertType type;
  } choices[] = {{"MediaInsertThumbnail", QStringLiteral("Мұқаба суреті"), MediaInsertType::thumbnail},
                 {"MediaInsertImage", QStringLiteral("Мәтін ішіндегі сурет"), MediaInsertType::inlineImage},
                 {"MediaInsertVideo", QStringLiteral("Видео"), MediaInsertType::video}};
  for (const auto& choice : choices) {
    auto* radio = new QRadioButton(text(choice.label), dialog);
    radio->setObjectName(QString::fromLatin1(choice.name));
    radio->setChecked(choice.type == options.initialType);
    // The enum value serves as the button's id, so checkedId() can be cast back to the type when
    // the form is accepted.
    kinds->addButton(radio, int(choice.type));
    column->addWidget(radio);
  }
  auto* url = new QLineEdit(dialog);
  url->setObjectName(QStringLiteral("MediaInsertUrl"));
  url->setPlaceholderText(text(QStringLiteral("Сілтеме (https://...)")));
  column->addWidget(url);
  auto* fileName = new QLineEdit(dialog);
  fileName->setObjectName(QStringLiteral("MediaInsertFileName"));
  fileName->setPlaceholderText(text(QStringLiteral("Файл аты (міндетті емес)")));
  column->addWidget(fileName);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = new QPushButton(text(QStringLiteral("Бас тарту")), dialog);
  cancel->setObjectName(QStringLiteral("MediaInsertCancel"));
  setButtonKind(cancel, ButtonKind::Text);
  auto* add = new QPushButton(text(QStringLiteral("Қосу")), dialog);
  add->setObjectName(QStringLiteral("MediaInsertAdd"));
  setButtonKind(add, ButtonKind::Filled);
  add->setDefault(true);
  add->setEnabled(false);
  buttons->addWidget(cancel);
  buttons->addWidget(add);
  column->addLayout(buttons);
  // Only a web address goes into the article.
  const auto isWebAddress = [](const QString& value) {
    // Spaces around a pasted address are forgiven, but strict parsing refuses malformed input. A
    // bare word fails for want of a scheme, an ftp address for having the wrong one, and a scheme
    // alone for its empty host.
    const QUrl parsed(value.trimmed(), QUrl::StrictMode);
    return parsed.isValid() && (parsed.scheme() == u"https" || parsed.scheme() == u"http") && !parsed.host().isEmpty();
  };
  QObject::connect(url, &QLineEdit::textChanged, add,
                   [add, isWebAddress](const QString& value) { add->setEnabled(isWebAddress(value)); });
  Completion<std::optional<MediaInsertResult>> answer(Resume::FromEventLoop);
  QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] {
    if (dialog) dialog->close();
  });
  QObject::connect(add, &QPushButton::clicked, dialog, [answer, dialog, kinds, url, fileName, isWebAddress]() mutable {
    const QString address = url->text().trimmed();
    if (!isWebAddress(address)) return;
    MediaInsertResult result;
    result.type = static_cast<MediaInsertType>(kinds->checkedId());
    result.url = address;
    if (!fileName->text().trimmed().isEmpty()) result.fileName = fileName->text().trimmed();
    // Has to come before close(), which emits finished and so completes with nullopt; the form
    // relies on the first answer standing.
    answer.complete(result);
    if (dialog) dialog->close();
  });
  // Handles a dialog deleted without emitting finished, for example together with its host.
  // Cancel, Escape and the title bar's close button end in finished instead.
  QObject::connect(dialog, &QObject::destroyed, [answer]() mutable { answer.complete(std::nullopt); });
  QObject::connect(dialog, &QDialog::finished, dialog, [answer]() mutable { answer.complete(std::nullopt); });
  // open() returns at once, so the wait happens in co_await and not in a nested event loop as with
  // exec().
  dialog->open();
  const Completion<std::optional<MediaInsertResult>> waiting = answer;
  co_return co_await waiting;
}

}  // namespace maralen
