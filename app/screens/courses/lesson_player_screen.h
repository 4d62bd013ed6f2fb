#pragma once

#include "controllers/courses/lesson_page_state.h"
#include "controllers/courses/lesson_player_state.h"
#include "widgets/courses/lesson_error_card.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVariantAnimation;
class QVBoxLayout;

namespace maralen {

class DiscoveryGlass;
class GlassTabBar;
class LessonAccessGate;
class LessonCommentDelegate;
class LessonCommentListModel;
class LessonPlayerCard;
class ModelListView;
class ToteText;

// The lesson player's page: only "Жүктелуде..." while a set-up runs;
// otherwise the header (back, the lesson and course titles, the script
// switch), the player card (the player, or the error card, or the access
// panel) whose height bounds move over 240 ms, the tabs "Таныстыру",
// "Пікір" and "Естелік", and their pages. Scrolling the introduction
// down folds the player to its minimized form. At the end of an audio
// lesson it gives its place in the page stack to a player on the next one.
class LessonPlayerScreen final : public QWidget {
  Q_OBJECT
 public:
  explicit LessonPlayerScreen(LessonPlayerInput input, LessonPlayerEngine engine = {}, QWidget* parent = nullptr);
  ~LessonPlayerScreen() override;

  LessonPlayerState* state() const { return state_; }
  LessonPageState* page() const { return page_; }
  LessonPlayerCard* card() const { return card_; }

  // The parts, for tests.
  bool showsLoadingView() const;
  QWidget* header() const { return header_; }
  DiscoveryGlass* playerCardGlass() const { return cardGlass_; }
  LessonErrorCard* errorCard() const { return errorCard_; }
  LessonAccessGate* accessGate() const { return gate_; }
  // What the card shows now: the card, the error card or the gate.
  QWidget* shownCardContent() const;
  GlassTabBar* tabBar() const { return tabs_; }
  QStackedWidget* tabPages() const { return pages_; }
  QScrollArea* introduction() const { return intro_; }
  QWidget* introductionContent() const { return introContent_; }
  ModelListView* commentList() const { return commentList_; }
  LessonCommentListModel* commentModel() const { return commentModel_; }
  QStackedWidget* commentListArea() const { return listArea_; }
  QPlainTextEdit* commentField() const { return field_; }
  QPushButton* sendButton() const { return send_; }
  QWidget* loginBar() const { return loginBar_; }
  QWidget* inputBar() const { return inputBar_; }
  LessonErrorDetailsDialog* detailsDialog() const { return dialog_; }
  // The card's height bounds as they stand now, and whether they move.
  LessonCardBounds shownBounds() const;
  bool boundsAnimating() const;

  // Opens the failure's details over the screen.
  void showErrorDetailsDialog();

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* buildLoadingView();
  QWidget* buildPage();
  QWidget* buildLessonHeader();
  QWidget* buildIntroductionTab();
  QWidget* buildLessonInfoCard();
  QWidget* buildNotesTab();
  QWidget* buildCommentsTab();
  void showLayout();
  void applyBounds(bool animate);
  void showContent();
  void addParagraphs();
  void showComments();
  void showCommentInput();
  void fitField();
  void submitComment();
  void promptLogin();
  void followScript();
  void advance(const LessonPlayerInput& next);

  LessonPlayerEngine engine_;
  LessonPlayerState* state_;
  LessonPageState* page_;
  QStackedWidget* frame_ = nullptr;
  QWidget* loading_ = nullptr;
  QWidget* content_ = nullptr;
  QWidget* header_ = nullptr;
  QWidget* scriptToggle_ = nullptr;
  DiscoveryGlass* cardGlass_ = nullptr;
  DiscoveryGlass* pagesGlass_ = nullptr;
  QStackedWidget* cardStack_ = nullptr;
  LessonPlayerCard* card_ = nullptr;
  LessonErrorCard* errorCard_ = nullptr;
  LessonAccessGate* gate_ = nullptr;
  GlassTabBar* tabs_ = nullptr;
  QStackedWidget* pages_ = nullptr;
  QScrollArea* intro_ = nullptr;
  QWidget* introContent_ = nullptr;
  QVBoxLayout* paragraphsColumn_ = nullptr;
  int paragraphsShown_ = 0;
  bool paragraphsQueued_ = false;
  QStackedWidget* listArea_ = nullptr;
  ModelListView* commentList_ = nullptr;
  LessonCommentListModel* commentModel_ = nullptr;
  std::unique_ptr<LessonCommentDelegate> commentDelegate_;
  QWidget* inputBar_ = nullptr;
  QWidget* loginBar_ = nullptr;
  QPlainTextEdit* field_ = nullptr;
  QPushButton* send_ = nullptr;
  QWidget* sendRing_ = nullptr;
  QPointer<LessonErrorDetailsDialog> dialog_;
  QVariantAnimation* bounds_ = nullptr;
  LessonCardBounds from_;
  LessonCardBounds target_;
  bool boundsApplied_ = false;
  int inputKey_ = -1;
};

}  // namespace maralen
