/*
 * Builds a modal form for naming a bookmark at a scroll offset and writes it to the store through
 * two coroutines. The constructor starts load(), which fills the dialog's list and then completes
 * loaded_; save() waits on that completion before it reads the fields. Both can outlive the
 * dialog, so each checks a QPointer after a wait before touching members.
 */
#include "widgets/reader/bookmark_dialog.h"

#include "services/bookmark_store.h"
#include "theme/button_kind.h"
#include "widgets/gradient_widgets.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace maralen {

QString BookmarkDialog::defaultTitle(const QString& bookTitle) {
  return bookTitle + QStringLiteral(" - Бетбелгі");
}

BookmarkDialog::BookmarkDialog(QString bookId, QString bookTitle, double scrollOffset, QWidget* parent)
    : QDialog(parent), bookId_(std::move(bookId)), bookTitle_(std::move(bookTitle)), scrollOffset_(scrollOffset) {
  setObjectName(QStringLiteral("bookmarkDialog"));
  setModal(true);
  setWindowTitle(ToteTextTransformer::transform(QStringLiteral("Жаңа бетбелгі")));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 20, 20, 16);
  column->setSpacing(8);

  auto* heading = new ToteText(QStringLiteral("Жаңа бетбелгі"), this);
  TextStyle headingStyle;
  headingStyle.fontSize = 18;
  headingStyle.fontWeight = 700;
  heading->setTextStyle(headingStyle);
  column->addWidget(heading);

  column->addWidget(new ToteText(QStringLiteral("Атауы"), this));
  // Reads the member, because the constructor's parameter of the same name has already been moved
  // from.
  title_ = new QLineEdit(defaultTitle(bookTitle_), this);
  title_->setObjectName(QStringLiteral("titleField"));
  column->addWidget(title_);

  column->addWidget(new ToteText(QStringLiteral("Ескертпе (міндетті емес)"), this));
  note_ = new QPlainTextEdit(this);
  note_->setObjectName(QStringLiteral("noteField"));
  // Multi-line, at most two lines tall.
  const int line = QFontMetrics(note_->font()).lineSpacing();
  // Two text lines plus the frame and the document margin at top and bottom: with a line spacing
  // of 17, a frame of 1 and a margin of 4 that is 34 + 2 + 8 = 44.
  note_->setFixedHeight(2 * line + 2 * note_->frameWidth() + int(note_->document()->documentMargin() * 2));
  column->addWidget(note_);

  auto* actions = new QHBoxLayout();
  actions->addStretch(1);
  cancel_ = new QPushButton(ToteTextTransformer::transform(QStringLiteral("Болдырмау")), this);
  cancel_->setObjectName(QStringLiteral("cancelButton"));
  save_ = new QPushButton(ToteTextTransformer::transform(QStringLiteral("Сақтау")), this);
  save_->setObjectName(QStringLiteral("saveButton"));
  // Enter in the title field presses this button; in the note it starts a new line.
  save_->setDefault(true);
  setButtonKind(cancel_, ButtonKind::Text);
  setButtonKind(save_, ButtonKind::Filled);
  actions->addWidget(cancel_);
  actions->addWidget(save_);
  column->addLayout(actions);

  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(save_, &QPushButton::clicked, this, [this] { spawn(save(), QStringLiteral("saving a bookmark")); });
  spawn(load(), QStringLiteral("loading the bookmarks"));
}

BookmarkDialog::~BookmarkDialog() = default;

QCoro::Task<void> BookmarkDialog::load() {
  QPointer<BookmarkDialog> self(this);
  const QString bookId = bookId_;
  std::optional<BookmarkStore::Loaded> loaded;
  try {
    auto reading = BookmarkStore::load(bookId);
    loaded = co_await reading;
  } catch (...) {
    // A list that cannot be read leaves the copy empty; the save still
    // appends to what is stored.
  }
  if (!self) co_return;
  if (loaded) bookmarks_ = std::move(loaded->bookmarks);
  // Completed after a failed read too, or a waiting save would never go on. The list is set first
  // so that such a save finds it filled.
  loaded_.complete();
}

QCoro::Task<void> BookmarkDialog::save() {
  // save() is public, so disabling the button alone would not stop a second call; that call
  // returns at once without waiting for the first.
  if (saving_) co_return;
  QPointer<BookmarkDialog> self(this);
  saving_ = true;
  save_->setEnabled(false);
  // A save pressed while the dialog still loads waits for the load.
  const Completion<void> loaded = loaded_;
  co_await loaded;
  if (!self) co_return;

  BookmarkModel bookmark;
  bookmark.pageNumber = 0;
  bookmark.scrollPosition = scrollOffset_;
  // Typed as it is; only an empty field takes the default name.
  const QString typed = title_->text();
  // Only a truly empty title is replaced; one made of spaces is kept.
  bookmark.title = typed.isEmpty() ? defaultTitle(bookTitle_) : typed;
  const QString note = note_->toPlainText();
  if (!note.isEmpty()) bookmark.note = note;
  bookmarks_.append(bookmark);

  const QString bookId = bookId_;
  std::optional<BookmarkStore::Loaded> stored;
  QString failure;
  try {
    auto writing = BookmarkStore::append(bookId, bookmark);
    stored = co_await writing;
  } catch (const std::exception& error) {
    failure = QString::fromUtf8(error.what());
  }
  if (!self) co_return;
  // Reset before the outcome is looked at, so that a failed write can be tried again from the open
  // dialog.
  saving_ = false;
  save_->setEnabled(true);
  if (!stored) {
    emit saveFailed(failure);
    co_return;
  }
  // The stored list replaces the local one, including the entry appended above.
  bookmarks_ = stored->bookmarks;
  emit bookmarksChanged(bookmarks_);
  // Fetched before accept(), so nothing after closing needs the dialog itself.
  QWidget* host = parentWidget();
  accept();
  if (host) showInfoSnackBar(host, QStringLiteral("Бетбелгі қосылды"), std::nullopt, kSavedMessageMs);
}

}  // namespace maralen
