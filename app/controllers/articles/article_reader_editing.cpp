// The reader's ways out (the exit question, the edge swipe, the pointer
// tracking) and the editors' in-place editing of an article.
#include "controllers/articles/article_reader_screen_state.h"

#include "services/article_service.h"
#include "services/auth_required_exception.h"
#include "services/user_service.h"
#include "utils/app_error.h"
#include "utils/plain_exception.h"

#include <QDebug>
#include <QLineF>

#include <algorithm>
#include <cmath>

namespace maralen {
namespace {

// Decides what removeThumbnailSegments() drops; an image without the tag stays in the article.
bool isThumbnailSegment(const Segment& segment) {
  return segment.isImage() && segment.hasTag(QStringLiteral("THUMBNAIL"));
}

QString trimmedOr(const std::optional<QString>& text) {
  return text ? text->trimmed() : QString();
}

void logFailure(const char* what, const std::exception& error) {
  qInfo().noquote() << "article reader:" << what << failureTextForm(error);
}

}  // namespace

const QString ArticleReaderScreenState::kSavingWaitText = QStringLiteral("Өзгерістер сақталып жатыр, күте тұрыңыз");
const QString ArticleReaderScreenState::kEmptyTextWarning = QStringLiteral("Мәтін бос болмауы керек");
const QString ArticleReaderScreenState::kSegmentUpdatedText = QStringLiteral("Сегмент жаңартылды");
const QString ArticleReaderScreenState::kSavedText = QStringLiteral("Өзгерістер сақталды");
const QString ArticleReaderScreenState::kSaveFailedText =
    QStringLiteral("Өзгерістерді сақтау кезінде қате пайда болды");
const QString ArticleReaderScreenState::kMediaAddedText =
    QStringLiteral("Медиа қосылды. Өзгерістерді сақтау батырмасын басыңыз");
const QString ArticleReaderScreenState::kThumbnailSavedText = QStringLiteral("Thumbnail сақталды");
const QString ArticleReaderScreenState::kThumbnailFailedText =
    QStringLiteral("Thumbnail сақтау кезінде қате пайда болды");

// --- Who may edit --------------------------------------------------------

bool ArticleReaderScreenState::canEdit() const {
  return currentUser_ && (currentUser_->isAdmin() || currentUser_->isEditor());
}

// Covers only changes already taken into document_. Text still being typed lives in editingText_
// and is found by hasUnsavedEditingDraft().
bool ArticleReaderScreenState::hasPendingChanges() const {
  return document_ && document_->isDirty;
}

// --- Exit ----------------------------------------------------------------

bool ArticleReaderScreenState::hasUnsavedEditingDraft() const {
  if (!canEdit() || !editingSegmentIndex_ || !editingText_) return false;
  const int index = *editingSegmentIndex_;
  if (index < 0 || index >= segments_.size()) return false;
  // Both sides are trimmed, so an editor that was opened but not typed in, or that gained only
  // outer spaces, holds no draft worth asking about.
  return editingText_->trimmed() != EditableSegmentsDocument::plainTextOf(segments_.at(index)).trimmed();
}

// Tests the same conditions that make handleExitRequest() warn or ask; a new reason to stay must
// be added in both places.
bool ArticleReaderScreenState::shouldBlockBackPop() const {
  if (!canEdit()) return false;
  if (isSavingChanges_ || hasPendingChanges()) return true;
  return hasUnsavedEditingDraft();
}

QCoro::Task<void> ArticleReaderScreenState::handleExitRequest(QString reason) {
  if (isDisposed()) co_return;
  // Taken before the first wait and tested after each one: the state can be disposed while a
  // dialog or a save is open, and members may not be touched then.
  Lifetime alive = lifetime();
  if (canEdit()) {
    // The request is refused, not queued: the user has to ask again once the save has ended.
    if (isSavingChanges_) {
      post(ScreenNotice{ScreenNotice::Kind::Warning, kSavingWaitText, kEditorMessageMs, {}, {}, {}});
      co_return;
    }
    if (hasPendingChanges() || hasUnsavedEditingDraft()) {
      // Without an askExitSave hook the answer stays Cancel, so unsaved work keeps the reader
      // open.
      PendingExitAction answer = PendingExitAction::Cancel;
      if (hooks_.askExitSave) {
        QCoro::Task<PendingExitAction> asking = hooks_.askExitSave();
        answer = co_await asking;
      }
      if (!alive || answer == PendingExitAction::Cancel) co_return;
      if (answer == PendingExitAction::Discard) {
        // The outcome is added to the reason that reaches the snapshot:
        // "article_reader_swipe_back" becomes "article_reader_swipe_back_discard".
        reason += QStringLiteral("_discard");
      } else {
        // The draft goes first, because saveArticleChanges() sends only what document_ holds and
        // would leave the open text behind.
        if (hasUnsavedEditingDraft()) {
          co_await saveEditingSegment();
          // A draft that is still there was empty or was refused by replaceText(); the reader
          // stays open so that the text is not lost.
          if (!alive || hasUnsavedEditingDraft()) co_return;
        }
        if (hasPendingChanges()) {
          co_await saveArticleChanges();
          // saveArticleChanges() reports its failure by a notice, not to its caller, so a document
          // still dirty is the sign that the exit must stop.
          if (!alive || hasPendingChanges() || isSavingChanges_) co_return;
        }
        reason += QStringLiteral("_save");
      }
    }
  }
  co_await popReader(reason);
}

QCoro::Task<void> ArticleReaderScreenState::popReader(QString reason) {
  if (isDisposed()) co_return;
  Lifetime alive = lifetime();
  // The route's pop handler must not record a second snapshot for it.
  popRequested_ = true;
  co_await recordReadProgressSnapshot(reason);
  if (!alive) co_return;
  if (hooks_.pop) hooks_.pop();
}

void ArticleReaderScreenState::routePopped() {
  // Reads and clears the flag in one step: the pop that popReader() asked for is skipped once, and
  // a later one, such as a system back, is recorded again.
  if (std::exchange(popRequested_, false)) return;
  if (isDisposed()) return;
  spawn(recordReadProgressSnapshot(QStringLiteral("article_reader_pop_scope")),
        QStringLiteral("article reader: snapshot"));
}

// --- Gestures ------------------------------------------------------------

bool ArticleReaderScreenState::shouldTriggerSwipeBack(QPointF delta, QPointF start, qint64 durationMs) const {
  // Without a canPop hook, or with nothing to go back to, no movement counts as a swipe.
  if (isDisposed() || !hooks_.canPop || !hooks_.canPop()) return false;
  if (durationMs > kSwipeMaxMs) return false;
  if (std::abs(delta.y()) > kSwipeMaxVertical) return false;
  // The movement must be more sideways than vertical: 80 by 80 is refused, 81 by 80 passes. The
  // negated form also refuses a NaN.
  if (!(std::abs(delta.x()) > std::abs(delta.y()))) return false;
  // The swipe starts at the trailing edge of the reading direction.
  if (toteOn()) return start.x() <= kSwipeEdge && delta.x() >= kSwipeMinTravel;
  const double width = hooks_.screenWidth ? hooks_.screenWidth() : 0;
  // On a screen 400 wide the finger must land at 400 - kSwipeEdge or further right and move left,
  // hence the negative travel.
  return start.x() >= width - kSwipeEdge && delta.x() <= -kSwipeMinTravel;
}

void ArticleReaderScreenState::handlePointerDown(int pointer, QPointF globalPosition) {
  if (isDisposed()) return;
  activePointers_.insert(pointer);
  pointerDownPositions_.insert(pointer, globalPosition);
  pointerDownTimes_.insert(pointer, Clock::current().nowMs());
  // Only the third finger passes the size test first. multiTouchHandled_ then keeps a fourth from
  // asking again, until handlePointerCancel() sees the last finger lifted. Clearing the taps keeps
  // earlier ones from adding up with this gesture.
  if (canEdit() && !multiTouchHandled_ && activePointers_.size() > 2) {
    multiTouchHandled_ = true;
    tapCount_ = 0;
    lastTapAt_.reset();
    run(openMediaInsertDialog(), QStringLiteral("article reader: media dialog"));
  }
}

void ArticleReaderScreenState::handlePointerUp(int pointer, QPointF globalPosition) {
  if (isDisposed()) return;
  // The count still includes this pointer, and the down values must be read here too, because
  // handlePointerCancel() removes all three entries.
  const qsizetype before = activePointers_.size();
  // A lift without a recorded press would otherwise be measured from time 0 and position (0, 0).
  const bool known = pointerDownTimes_.contains(pointer) && pointerDownPositions_.contains(pointer);
  const qint64 downAt = pointerDownTimes_.value(pointer, 0);
  const QPointF downPosition = pointerDownPositions_.value(pointer);
  handlePointerCancel(pointer);
  // A finger lifted while others are still down ends neither a swipe nor a tap.
  if (before != 1 || !known) return;
  const qint64 duration = Clock::current().nowMs() - downAt;
  const QPointF delta = globalPosition - downPosition;
  // The swipe is tried before the tap and returns, so one movement cannot do both.
  if (shouldTriggerSwipeBack(delta, downPosition, duration)) {
    run(handleExitRequest(QStringLiteral("article_reader_swipe_back")), QStringLiteral("article reader: swipe back"));
    return;
  }
  if (canEdit() && duration <= kTapMaxMs && QLineF(QPointF(), delta).length() <= kTapMaxTravel)
    registerTapForMediaDialog();
}

void ArticleReaderScreenState::handlePointerCancel(int pointer) {
  activePointers_.remove(pointer);
  pointerDownPositions_.remove(pointer);
  pointerDownTimes_.remove(pointer);
  // The gesture lasts until no finger is left, so lifting one of three and putting it back does
  // not open the dialog twice.
  if (activePointers_.isEmpty()) multiTouchHandled_ = false;
}

void ArticleReaderScreenState::registerTapForMediaDialog() {
  if (!canEdit()) return;
  const qint64 now = Clock::current().nowMs();
  // The whole || expression is the condition of the ?:. Taps that follow within kTapGapMs count 1,
  // 2, 3 and the third opens the dialog; a later one starts again at 1.
  tapCount_ = !lastTapAt_ || now - *lastTapAt_ > kTapGapMs ? 1 : tapCount_ + 1;
  lastTapAt_ = now;
  if (tapCount_ < 3) return;
  // Cleared before the dialog is asked for, so a fourth quick tap counts as the first of a new
  // series.
  tapCount_ = 0;
  lastTapAt_.reset();
  run(openMediaInsertDialog(), QStringLiteral("article reader: media dialog"));
}

// --- In-place editing ----------------------------------------------------

bool ArticleReaderScreenState::canInlineEditSegment(const Segment& segment) {
  // These kinds have no single plain text to type into; startEditingSegment() refuses them
  // silently.
  if (segment.isImage() || segment.isDivider() || segment.isBookCard()) return false;
  const QString base = segment.baseType();
  return base != QLatin1String("table") && base != QLatin1String("video");
}

namespace {

// The user's id, else username, else email: the first that is there.
std::optional<QString> identityOf(const UserModel& user) {
  // Presence decides, not content: an id that is there but empty wins over a filled username,
  // which is why shouldHighlightSegment() tests for an empty identity.
  for (const std::optional<QString>* value : {&user.id, &user.username, &user.email})
    if (*value) return **value;
  return std::nullopt;
}

}  // namespace

QString ArticleReaderScreenState::editorIdentity() const {
  if (currentUser_)
    if (std::optional<QString> identity = identityOf(*currentUser_)) return *identity;
  return QStringLiteral("unknown");
}

bool ArticleReaderScreenState::shouldHighlightSegment(const Segment& segment) const {
  if (!segment.hasEditedText() || !currentUser_) return false;
  // An admin sees each edited segment marked, other users only their own. The match works because
  // saveEditingSegment() stamps edits with editorIdentity(), which takes its name from the same
  // identityOf().
  if (currentUser_->isAdmin()) return true;
  const std::optional<QString> identity = identityOf(*currentUser_);
  return identity && !identity->isEmpty() && segment.editedBy == identity;
}

// Emits nothing itself: the caller has to follow with editingChanged() or segmentsReplaced(), or
// the view keeps showing the editor.
void ArticleReaderScreenState::closeInPlaceEditor() {
  editingSegmentIndex_.reset();
  editingText_.reset();
}

// segments_ must hold the new list before this call, since listeners may read it as soon as the
// signals go out. The generation is raised first so that syncDisplaySegments() gets the number of
// this list.
void ArticleReaderScreenState::segmentsReplaced() {
  ++segmentsGeneration_;
  emit changed();
  emit editingChanged();
  run(syncDisplaySegments(lifetime(), segmentsGeneration_), QStringLiteral("article reader: display list"));
}

void ArticleReaderScreenState::startEditingSegment(int index) {
  if (!canEdit() || !document_ || index < 0 || index >= segments_.size()) return;
  if (!canInlineEditSegment(segments_.at(index))) return;
  editingSegmentIndex_ = index;
  // The same plain text that hasUnsavedEditingDraft() compares with, so a freshly opened editor
  // does not block the exit.
  editingText_ = EditableSegmentsDocument::plainTextOf(segments_.at(index));
  emit editingChanged();
}

void ArticleReaderScreenState::cancelEditingSegment() {
  closeInPlaceEditor();
  emit editingChanged();
}

// Changes only the document in memory; saveArticleChanges() sends it. Nothing here waits, so no
// lifetime test is needed.
QCoro::Task<void> ArticleReaderScreenState::saveEditingSegment() {
  if (!editingSegmentIndex_ || !editingText_ || !document_) co_return;
  const QString text = editingText_->trimmed();
  if (text.isEmpty()) {
    post(ScreenNotice{ScreenNotice::Kind::Warning, kEmptyTextWarning, kEditorMessageMs, {}, {}, {}});
    co_return;
  }
  // When the document refuses the text, the editor stays open with the draft in it.
  if (!document_->replaceText(*editingSegmentIndex_, text, editorIdentity())) co_return;
  segments_ = document_->segments();
  closeInPlaceEditor();
  segmentsReplaced();
  postSuccess(kSegmentUpdatedText, kEditorMessageMs);
}

QCoro::Task<void> ArticleReaderScreenState::deleteSegment(int index) {
  if (!canEdit() || index < 0 || index >= segments_.size()) co_return;
  Lifetime alive = lifetime();
  // Without a confirmDelete hook the answer stays no and nothing is deleted.
  bool yes = false;
  if (hooks_.confirmDelete) {
    QCoro::Task<bool> asking = hooks_.confirmDelete();
    yes = co_await asking;
  }
  // The document or the list may have changed while the question was open, so both are tested
  // again before the index is used.
  if (!alive || !yes || !document_ || index >= segments_.size()) co_return;
  if (!document_->deleteSegment(index)) co_return;
  segments_ = document_->segments();
  // The open editor has to stay on its own segment: while 5 is edited, deleting 3 moves it to 4,
  // deleting 5 closes it, and deleting 7 leaves it alone.
  if (editingSegmentIndex_) {
    if (*editingSegmentIndex_ == index)
      closeInPlaceEditor();
    else if (*editingSegmentIndex_ > index)
      editingSegmentIndex_ = *editingSegmentIndex_ - 1;
  }
  segmentsReplaced();
}

QCoro::Task<void> ArticleReaderScreenState::toggleUnderlineSegment(int index) {
  if (!canEdit() || !document_) co_return;
  if (!document_->toggleUnderline(index)) co_return;
  segments_ = document_->segments();
  segmentsReplaced();
}

// --- Media ---------------------------------------------------------------

QCoro::Task<std::optional<QString>> ArticleReaderScreenState::resolveUploadToken() {
  // The local pointer keeps the service alive across the wait even if the state goes away, and no
  // member is read afterwards.
  const std::shared_ptr<UserService> users = userService_;
  const std::optional<QString> token = co_await users->getAuthToken();
  if (!token || token->trimmed().isEmpty()) co_return std::nullopt;
  co_return token->trimmed();
}

Json ArticleReaderScreenState::buildMediaSegment(const MediaInsertResult& result, qint64 index) const {
  Json segment = Json::object();
  // Everything but a video becomes an image. A thumbnail does not get here, as
  // openMediaInsertDialog() sends it to applyArticleThumbnail() first.
  segment["type"] = result.type == MediaInsertType::video ? "video" : "image";
  segment["index"] = index;
  segment["url"] = toStd(result.url);
  segment["inserted_by"] = toStd(editorIdentity());
  segment["inserted_at"] = toStd(Clock::current().nowLocal().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
  const std::pair<const char*, QString> optional[] = {{"fileName", trimmedOr(result.fileName)},
                                                      {"mediaFileId", trimmedOr(result.mediaFileId)},
                                                      {"youtubeUrl", trimmedOr(result.youtubeUrl)}};
  // A blank value leaves its key out, so readers of the segment see a missing field and not an
  // empty string.
  for (const auto& [key, value] : optional)
    if (!value.isEmpty()) segment[key] = toStd(value);
  return segment;
}

QCoro::Task<void> ArticleReaderScreenState::openMediaInsertDialog() {
  // Counts every request, also those the next line turns away.
  ++mediaDialogRequests_;
  // The three-finger touch and the triple tap both lead here; isMediaDialogOpen_ keeps the second
  // from opening another dialog over the first.
  if (!canEdit() || isMediaDialogOpen_ || isDisposed() || !hooks_.mediaInsertDialog) co_return;
  Lifetime alive = lifetime();
  isMediaDialogOpen_ = true;
  QCoro::Task<std::optional<MediaInsertResult>> asking = hooks_.mediaInsertDialog();
  const std::optional<MediaInsertResult> result = co_await asking;
  if (!alive) co_return;
  isMediaDialogOpen_ = false;
  if (!result || !document_) co_return;
  // A thumbnail belongs to the article and not to its segments, so it is stored at once instead of
  // waiting for the save button.
  if (result->type == MediaInsertType::thumbnail) {
    co_await applyArticleThumbnail(*result);
    co_return;
  }
  // Building or inserting the segment may throw; the shown list and the open editor are then left
  // as they were.
  try {
    if (!document_->insertSegment(buildMediaSegment(*result, document_->resolveNextSegmentIndex()))) co_return;
  } catch (const std::exception& error) {
    logFailure("the medium was not inserted:", error);
    co_return;
  }
  segments_ = document_->segments();
  // An article that had no segments showed an error; with the medium in it there is something to
  // show.
  segmentsError_.reset();
  // The insertion may shift positions, and editingSegmentIndex_ could then point at another
  // segment.
  closeInPlaceEditor();
  segmentsReplaced();
  postInfo(kMediaAddedText, kEditorMessageMs);
}

int ArticleReaderScreenState::removeThumbnailSegments(EditableSegmentsDocument& document) {
  int removed = 0;
  // Goes from the end so that a removal does not move the indexes still to be visited: with hits
  // at 1 and 3, removing 3 leaves 1 in place.
  for (qsizetype i = document.parsedSegments.size() - 1; i >= 0; --i) {
    if (!isThumbnailSegment(document.parsedSegments.at(i))) continue;
    document.parsedSegments.removeAt(i);
    // The raw list loses the same index to stay in step with the parsed one; the bound covers a
    // raw list that is shorter.
    if (i < qsizetype(document.rawSegments.size())) document.rawSegments.erase(document.rawSegments.begin() + i);
    ++removed;
  }
  if (removed > 0) document.isDirty = true;
  return removed;
}

// --- Saving --------------------------------------------------------------

ArticleModel ArticleReaderScreenState::ensureArticleContent(const ArticleModel& article, const QString& contentJson,
                                                            const std::optional<QString>& fallbackThumbnailUrl,
                                                            const std::optional<QString>& fallbackCoverImageUrl) {
  // Each field is judged alone: an answer with content but a blank thumbnail keeps its content and
  // takes the fallback URL. A blank string counts as missing.
  const bool hasContent = !trimmedOr(article.contentJson).isEmpty();
  const bool hasThumbnail = !trimmedOr(article.thumbnailUrl).isEmpty();
  const bool hasCover = !trimmedOr(article.coverImageUrl).isEmpty();
  if (hasContent && (hasThumbnail || !fallbackThumbnailUrl) && (hasCover || !fallbackCoverImageUrl)) return article;
  return copyArticleWithContent(article, hasContent ? *article.contentJson : contentJson,
                                hasThumbnail ? article.thumbnailUrl : fallbackThumbnailUrl,
                                hasCover ? article.coverImageUrl : fallbackCoverImageUrl);
}

QCoro::Task<void> ArticleReaderScreenState::applyArticleThumbnail(MediaInsertResult result) {
  const QString url = result.url.trimmed();
  if (!canEdit() || !article_ || !document_ || url.isEmpty()) co_return;
  Lifetime alive = lifetime();
  // Set until the answer is in, so that handleExitRequest() and saveArticleChanges() turn the user
  // away meanwhile.
  isSavingChanges_ = true;
  emit editingChanged();
  removeThumbnailSegments(*document_);
  segments_ = document_->segments();
  // The whole document is sent, so segment edits not yet saved go to the server together with the
  // thumbnail.
  const QString contentJson = document_->toContentJson();
  const ArticleModel article = *article_;
  const std::shared_ptr<ArticleService> service = articleService_;
  try {
    ArticleContentUpdate update{article.id,
                                article.title,
                                contentJson,
                                article.isActive,
                                trimmedOr(article.summary),
                                url,
                                url,
                                trimmedOr(article.author),
                                trimmedOr(article.tags),
                                trimmedOr(article.contentTags)};
    const std::optional<ArticleModel> answer = co_await service->updateArticleContent(update);
    if (!alive) co_return;
    // With no article in the answer, the values just sent are taken as the stored ones.
    const ArticleModel kept = answer ? ensureArticleContent(*answer, contentJson, url, url)
                                     : copyArticleWithContent(article, contentJson, url, url);
    // Parsed into a local first: if this throws, article_ and document_ still hold the old pair.
    EditableSegmentsDocument fresh = EditableSegmentsDocument::fromContentJson(kept.contentJson.value_or(contentJson));
    article_ = kept;
    document_ = std::move(fresh);
    segments_ = document_->segments();
    segmentsError_ = segments_.isEmpty() ? std::optional<QString>(kSegmentsErrorText) : std::nullopt;
    closeInPlaceEditor();
    isSavingChanges_ = false;
    segmentsReplaced();
    postSuccess(kThumbnailSavedText, kEditorMessageMs);
  } catch (const std::exception& error) {
    logFailure("the thumbnail was not saved:", error);
    if (!alive) co_return;
    isSavingChanges_ = false;
    emit changed();
    emit editingChanged();
    const auto* refused = dynamic_cast<const AuthRequiredException*>(&error);
    postError(refused ? refused->message() : kThumbnailFailedText);
  }
}

QCoro::Task<void> ArticleReaderScreenState::saveArticleChanges() {
  // Tested before the running save, so a press with nothing to save ends without a notice.
  if (!canEdit() || !article_ || !document_ || !document_->isDirty) co_return;
  if (isSavingChanges_) {
    // A second press while the first save runs: say so, start nothing.
    post(ScreenNotice{ScreenNotice::Kind::Warning, kSavingWaitText, kEditorMessageMs, {}, {}, {}});
    co_return;
  }
  Lifetime alive = lifetime();
  isSavingChanges_ = true;
  emit editingChanged();
  const QString contentJson = document_->toContentJson();
  // Copies of the article and the service pointer serve the request, since members may change or
  // vanish during the wait.
  const ArticleModel article = *article_;
  const std::shared_ptr<ArticleService> service = articleService_;
  try {
    ArticleContentUpdate update{article.id,
                                article.title,
                                contentJson,
                                article.isActive,
                                trimmedOr(article.summary),
                                trimmedOr(article.thumbnailUrl),
                                trimmedOr(article.coverImageUrl),
                                trimmedOr(article.author),
                                trimmedOr(article.tags),
                                trimmedOr(article.contentTags)};
    const std::optional<ArticleModel> answer = co_await service->updateArticleContent(update);
    if (!alive) co_return;
    const ArticleModel kept =
        answer ? ensureArticleContent(*answer, contentJson) : copyArticleWithContent(article, contentJson);
    EditableSegmentsDocument fresh = EditableSegmentsDocument::fromContentJson(kept.contentJson.value_or(QString()));
    article_ = kept;
    document_ = std::move(fresh);
    segments_ = document_->segments();
    segmentsError_ = segments_.isEmpty() ? std::optional<QString>(kSegmentsErrorText) : std::nullopt;
    isSavingChanges_ = false;
    segmentsReplaced();
    postSuccess(kSavedText, kEditorMessageMs);
  } catch (const std::exception& error) {
    // Logged before the lifetime test because it touches no member; the lines below do.
    logFailure("the article was not saved:", error);
    if (!alive) co_return;
    // document_ keeps its dirty mark after a failure, so the changes can be saved again and an
    // exit still asks.
    isSavingChanges_ = false;
    emit editingChanged();
    // A refusal for lack of sign-in carries its own message for the user; other errors get the
    // general text.
    const auto* refused = dynamic_cast<const AuthRequiredException*>(&error);
    postError(refused ? refused->message() : kSaveFailedText);
  }
}

}  // namespace maralen
