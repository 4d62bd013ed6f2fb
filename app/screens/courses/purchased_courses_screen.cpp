/*
 * Fills the purchased courses page from one state object. Each change in the state leads to
 * showState, which picks one body from a stack: the spinner, the list, or a scrolling page with an
 * error or empty message. Courses pass from the state into the model, and the list's rows are
 * painted by a delegate that reads whole courses from that model. A pull or the retry button
 * starts a reload, whose outcome comes back by the same change signal. A tap on a row opens its
 * course page.
 */
#include "screens/courses/purchased_courses_screen.h"

#include "controllers/settings_controller.h"
#include "theme/app_theme.h"
#include "theme/course_colors.h"
#include "theme/style_sheets.h"
#include "utils/async.h"
#include "widgets/app_navigator.h"
#include "widgets/discovery_glass.h"
#include "widgets/gradient_widgets.h"
#include "widgets/material_glyph.h"
#include "widgets/media/watch_parts.h"
#include "widgets/model_list_view.h"
#include "widgets/pull_to_refresh_area.h"
#include "widgets/resilient_network_image.h"
#include "widgets/routes.h"
#include "widgets/spinner.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"

#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace maralen {
namespace {

// Takes the style by value, so recolouring it leaves the theme's shared style as it was.
TextStyle inked(TextStyle style, const QColor& color) {
  style.color = color.rgba();
  return style;
}

// The pale square with a play mark of a course without a picture.
class ThumbnailPlaceholder final : public QWidget {
 public:
  explicit ThumbnailPlaceholder(QWidget* parent = nullptr) : QWidget(parent) {
    setObjectName(QStringLiteral("PurchasedCoursePlaceholder"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(course_colors::kCoverPlaceholder));
    // The radius of 10 equals the network image's corner radius, so the outline holds still when
    // the picture replaces this square.
    painter.drawRoundedRect(QRectF(rect()), 10, 10);
    material_glyphs::paint(painter, MaterialGlyph::PlayCircle, QRectF(rect()), 30,
                           QColor::fromRgba(course_colors::kDisabledGrey));
  }
};

QScrollArea* messageScroll(QWidget* content) {
  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  scroll->setStyleSheet(style_sheets::clearScrollArea());
  scroll->setWidget(content);
  // Must follow setWidget, which turns auto-fill on for the widget it adopts; set earlier, it
  // would be undone and the content would paint its own backdrop.
  content->setAutoFillBackground(false);
  return scroll;
}

}  // namespace

// Swaps the whole list inside a reset, so attached views drop their old indexes instead of reading
// rows that may be gone.
void PurchasedCoursesModel::setCourses(QList<Course> courses) {
  beginResetModel();
  courses_ = std::move(courses);
  endResetModel();
}

// A valid parent means a row, and rows have no children; answering with the size there would make
// the flat list look like a tree.
int PurchasedCoursesModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(courses_.size());
}

// Gives only the title, as received and not converted to the chosen script; the delegate takes
// everything else through courseAt. The row check covers an index kept from a longer, earlier
// list.
QVariant PurchasedCoursesModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= courses_.size()) return {};
  if (role == Qt::DisplayRole) return courses_.at(index.row()).title;
  return {};
}

// A flat rounded card: the thumbnail, the title over the meta line, and the
// chevron.
class PurchasedCoursesScreen::CardDelegate final : public ListRowDelegate {
 public:
  explicit CardDelegate(PurchasedCoursesModel* model) : model_(model) {}

  // One height for one-line and two-line titles alike; the meta line follows the title directly,
  // so a short title leaves the spare room at the bottom.
  int rowHeight(const QModelIndex&, int) const override { return kCardHeight; }

  void paint(QPainter& painter, const QModelIndex& index, const Context& c) const override {
    const AppTheme& theme = AppTheme::current();
    const Course& course = model_->courseAt(index.row());
    // The half-pixel inset centres the 1 px border on whole pixels and keeps the stroke inside the
    // row.
    const QRectF box = QRectF(c.rect).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(theme.components.cardBorder, 1));
    painter.setBrush(theme.components.cardFill);
    painter.drawRoundedRect(box, 14, 14);
    const bool rtl = c.rightToLeft;
    // Left to right: 16 margin, 64 picture, 14 gap; on the far side 16, 24 and 8 are kept for the
    // chevron. These must agree with pictureRect and the chevron's box. A card from x = 16 to 375
    // gives text from 110 with a width of 217.
    const int textLeft = c.rect.left() + 16 + 64 + 14;
    const int textRight = c.rect.right() - 16 - 24 - 8;
    QRect textBox(textLeft, c.rect.top() + 14, std::max(0, textRight - textLeft), c.rect.height() - 28);
    // Mirrors the box within the card. With edges 16 and 375 and a text box ending at 326, the new
    // left is 16 + 375 - 326 = 65.
    if (rtl) textBox.moveLeft(c.rect.left() + c.rect.right() - textBox.right());
    // The painter knows no direction of its own: the leading edge by hand.
    const Qt::Alignment lead = rtl ? Qt::AlignRight | Qt::AlignAbsolute : Qt::AlignLeft | Qt::AlignAbsolute;
    painter.setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
    // Titles and names from the server, as plain text in the chosen script.
    QFont titleFont = painter.font();
    titleFont.setPixelSize(16);
    titleFont.setWeight(QFont::DemiBold);
    painter.setFont(titleFont);
    painter.setPen(theme.inks.ink);
    // Converted before measuring, because the two scripts differ in width and the cut below must
    // fit the text really drawn.
    const QString title = ToteTextTransformer::transform(course.title);
    const QFontMetrics titleMetrics(titleFont);
    // At most two lines, the second cut with an ellipsis.
    QString first = title;
    QString rest;
    if (titleMetrics.horizontalAdvance(title) > textBox.width()) {
      // Drops one character at a time until the start of the title fits, which leaves the longest
      // fitting prefix. If not even one character fits, cut reaches 0 and the whole title moves to
      // the second line.
      int cut = title.size();
      while (cut > 0 && titleMetrics.horizontalAdvance(title.left(cut)) > textBox.width()) --cut;
      // Moves the cut back to a word boundary. The search includes position cut itself, so a word
      // that just fits stays: for "abcd efg hij" a cut of 8 keeps "abcd efg", while 6 falls back
      // to 4 and keeps "abcd". Without a usable space the word is split.
      const int space = title.lastIndexOf(u' ', cut);
      if (space > 0) cut = space;
      first = title.left(cut);
      rest = title.mid(cut).trimmed();
    }
    const int lineHeight = titleMetrics.height();
    painter.drawText(QRect(textBox.left(), textBox.top(), textBox.width(), lineHeight), lead | Qt::AlignVCenter,
                     titleMetrics.elidedText(first, Qt::ElideRight, textBox.width()));
    // From here y is the bottom of the title, whether one or two lines were drawn, and the meta
    // line hangs 4 px below it.
    int y = textBox.top() + lineHeight;
    if (!rest.isEmpty()) {
      painter.drawText(QRect(textBox.left(), y, textBox.width(), lineHeight), lead | Qt::AlignVCenter,
                       titleMetrics.elidedText(rest, Qt::ElideRight, textBox.width()));
      y += lineHeight;
    }
    QFont metaFont = painter.font();
    metaFont.setPixelSize(12);
    // metaFont starts as a copy of the title font, so the weight has to be set back or this line
    // would be semi-bold too.
    metaFont.setWeight(QFont::Normal);
    painter.setFont(metaFont);
    painter.setPen(QColor::fromRgba(course_colors::kDisabledGrey));
    const QFontMetrics metaMetrics(metaFont);
    const QString meta = ToteTextTransformer::transform(PurchasedCoursesState::metaInfo(course));
    painter.drawText(QRect(textBox.left(), y + 4, textBox.width(), metaMetrics.height()), lead | Qt::AlignVCenter,
                     metaMetrics.elidedText(meta, Qt::ElideRight, textBox.width()));
    const QRectF chevron(rtl ? c.rect.left() + 12 : c.rect.right() - 12 - 24, c.rect.center().y() - 12, 24, 24);
    material_glyphs::paint(painter, MaterialGlyph::ChevronForward, chevron, 24, theme.inks.secondary,
                           rtl ? Qt::RightToLeft : Qt::LeftToRight);
  }

  // Joins row and id, as in "2|a7": a course listed twice gets two keys, and another course
  // landing on the same row gets a new one. The picture's address is not part of the key.
  QString pictureKey(const QModelIndex& index) const override {
    return QString::number(index.row()) + u'|' + model_->courseAt(index.row()).courseId;
  }

  QWidget* createPicture(const QModelIndex& index, QWidget* parent) const override {
    const std::optional<QString> url = PurchasedCoursesState::thumbnailUrl(model_->courseAt(index.row()));
    // Without an address no network image is made; with one, the same placeholder stands in during
    // loading and after a failure.
    if (!url) return new ThumbnailPlaceholder(parent);
    ResilientNetworkImage::Inputs inputs;
    inputs.urls = QStringList{*url};
    inputs.fit = ResilientNetworkImage::Fit::Cover;
    inputs.cornerRadius = 10;
    inputs.errorPlaceholder = [] { return new ThumbnailPlaceholder; };
    inputs.loadingPlaceholder = [] { return new ThumbnailPlaceholder; };
    auto* image = new ResilientNetworkImage(inputs, parent);
    image->setObjectName(QStringLiteral("PurchasedCourseThumbnail"));
    return image;
  }

  QRect pictureRect(const QModelIndex&, const Context& c) const override {
    const int left = c.rightToLeft ? c.rect.right() - 16 - 64 : c.rect.left() + 16;
    return QRect(left, c.rect.center().y() - 32, 64, 64);
  }

  // Same radius as the card drawn in paint; change both together.
  int rowRadius() const override { return 14; }

 private:
  // Not owned. The model is a child of the screen, so it is deleted in the base destructor, after
  // the delegate has gone.
  PurchasedCoursesModel* model_;
};

PurchasedCoursesScreen::PurchasedCoursesScreen(QWidget* parent) : PurchasedCoursesScreen(true, parent) {}

// Members are initialised in the order the class declares them, so delegate_ has to be declared
// after model_, whose pointer it takes here.
PurchasedCoursesScreen::PurchasedCoursesScreen(bool startLoading, QWidget* parent)
    : QWidget(parent),
      state_(new PurchasedCoursesState(startLoading, this)),
      model_(new PurchasedCoursesModel(this)),
      delegate_(std::make_unique<CardDelegate>(model_)) {
  setObjectName(QStringLiteral("PurchasedCoursesScreen"));
  // Read once, while the page is built, and before the list copies the direction below. With no
  // settings controller the default direction stays.
  if (SettingsController* settings = SettingsController::existing())
    setLayoutDirection(settings->useToteScript() ? Qt::RightToLeft : Qt::LeftToRight);
  const AppTheme& theme = AppTheme::current();
  // The title is tote text already: it reads so in both scripts.
  auto* appBar = new WatchAppBar(QStringLiteral("ساتىپ العاندارىم"), false);
  connect(appBar, &WatchAppBar::backPressed, this, [this] { AppNavigator::back(this); });

  body_ = new QStackedWidget;
  loadingView_ = new QWidget;
  auto* loadingColumn = new QVBoxLayout(loadingView_);
  auto* spinner = new Spinner(Spinner::Look{36, 3, 270, false}, loadingView_);
  spinner->setObjectName(QStringLiteral("PurchasedCoursesSpinner"));
  loadingColumn->addWidget(spinner, 0, Qt::AlignCenter);
  body_->addWidget(loadingView_);

  list_ = new ModelListView;
  list_->setObjectName(QStringLiteral("PurchasedCoursesList"));
  ModelListView::Spacing spacing;
  spacing.side = 16;
  spacing.top = 16;
  spacing.between = 12;
  list_->setSpacing(spacing);
  // The list only borrows the delegate; delegate_ keeps ownership, which matters in the
  // destructor.
  list_->setDelegate(delegate_.get());
  list_->setModel(model_);
  list_->setIndicatorStroke(2.5);
  // The list has no parent yet and so nothing to inherit from; it is given the direction outright.
  list_->setLayoutDirection(layoutDirection());
  connect(list_, &ModelListView::rowTapped, this, [this](int row, int) { openCourse(row); });
  connect(list_, &ModelListView::refreshPulled, this, &PurchasedCoursesScreen::reload);
  body_->addWidget(list_);

  // The error and empty views scroll, so that a pull still reloads.
  messages_ = new QStackedWidget;
  errorView_ = new QWidget;
  errorView_->setObjectName(QStringLiteral("PurchasedCoursesErrorView"));
  auto* errorColumn = new QVBoxLayout(errorView_);
  errorColumn->setContentsMargins(24, 120, 24, 24);
  errorColumn->setSpacing(12);
  errorColumn->addWidget(new MaterialGlyphView(MaterialGlyph::ErrorOutline, 48, theme.accents.danger), 0,
                         Qt::AlignHCenter);
  errorText_ = new ToteText;
  errorText_->setObjectName(QStringLiteral("PurchasedCoursesError"));
  errorText_->setTextStyle(inked(theme.textTheme.bodyLarge, theme.accents.danger));
  errorText_->setTextAlignment(Qt::AlignCenter);
  errorColumn->addWidget(errorText_);
  // A plain button gets its text as given, unlike the ToteText labels, so the conversion is done
  // by hand.
  retry_ = new QPushButton(ToteTextTransformer::transform(QStringLiteral("Қайта жүктеу")));
  retry_->setObjectName(QStringLiteral("PurchasedCoursesRetry"));
  {
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels; without the fill, noise would surround the glyph.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    material_glyphs::paint(painter, MaterialGlyph::Refresh, QRectF(0, 0, 40, 40), 36,
                           QColor::fromRgba(course_colors::kOnBrand));
    // Ended by hand, since the painter is still in scope and would otherwise be active on the
    // image while it is copied.
    painter.end();
    retry_->setIcon(QIcon(QPixmap::fromImage(image)));
  }
  retry_->setStyleSheet(style_sheets::compactButton(QColor::fromRgba(course_colors::kBrandGreen)));
  connect(retry_, &QPushButton::clicked, this, &PurchasedCoursesScreen::reload);
  errorColumn->addWidget(retry_, 0, Qt::AlignHCenter);
  errorColumn->addStretch(1);
  messages_->addWidget(errorView_);
  emptyView_ = new QWidget;
  emptyView_->setObjectName(QStringLiteral("PurchasedCoursesEmptyView"));
  auto* emptyColumn = new QVBoxLayout(emptyView_);
  emptyColumn->setContentsMargins(24, 120, 24, 24);
  emptyColumn->setSpacing(12);
  emptyColumn->addWidget(
      new MaterialGlyphView(MaterialGlyph::ShoppingBag, 48, QColor::fromRgba(course_colors::kDisabledGrey)), 0,
      Qt::AlignHCenter);
  auto* emptyText = new ToteText(QStringLiteral("Сатып алынған курс әлі жоқ"));
  emptyText->setObjectName(QStringLiteral("PurchasedCoursesEmpty"));
  emptyText->setTextStyle(inked(theme.textTheme.bodyLarge, QColor::fromRgba(course_colors::kDisabledGrey)));
  emptyText->setTextAlignment(Qt::AlignCenter);
  emptyColumn->addWidget(emptyText);
  emptyColumn->addStretch(1);
  messages_->addWidget(emptyView_);
  // Both messages share one pull area, so showState has a single indicator to stop for them.
  messageArea_ = new PullToRefreshArea(messageScroll(messages_));
  messageArea_->setIndicatorStroke(2.5);
  connect(messageArea_, &PullToRefreshArea::refreshPulled, this, &PurchasedCoursesScreen::reload);
  body_->addWidget(messageArea_);

  auto* scaffold = new GlassScaffold(appBar, body_);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scaffold);
  connect(state_, &PurchasedCoursesState::changed, this, &PurchasedCoursesScreen::showState);
  connect(state_, &ScreenState::noticePosted, this, [this](const ScreenNotice& notice) { showNotice(this, notice); });
  // Called once directly, after all the views exist, because the state may already have moved on
  // before its signal was connected.
  showState();
}

PurchasedCoursesScreen::~PurchasedCoursesScreen() {
  state_->dispose();
  // The list outlives delegate_: it is deleted with the other child widgets in the base
  // destructor, after the members. Without a model it has no rows to ask the dead delegate about.
  list_->setModel(nullptr);
}

// Looks through the nested stack, so the caller gets the error or empty view itself, not the pull
// area around it.
QWidget* PurchasedCoursesScreen::currentBody() const {
  if (body_->currentWidget() == messageArea_) return messages_->currentWidget();
  return body_->currentWidget();
}

// Returns the whole loading page, the same widget currentBody gives while loading, not the turning
// ring inside it.
QWidget* PurchasedCoursesScreen::spinner() const {
  return loadingView_;
}

// The order of the checks decides: loading wins over all, and an error comes before the empty
// test, so a failed load with no courses is not reported as having bought none.
void PurchasedCoursesScreen::showState() {
  const PurchasedCoursesState& s = *state_;
  if (s.isLoading()) {
    body_->setCurrentWidget(loadingView_);
    return;
  }
  // Both indicators stop, since the pull may have begun on another page than the one shown next:
  // pulling on the error view can end in the list.
  list_->setRefreshing(false);
  messageArea_->setRefreshing(false);
  if (s.errorText()) {
    errorText_->setText(s.errorMessage());
    messages_->setCurrentWidget(errorView_);
    body_->setCurrentWidget(messageArea_);
    return;
  }
  if (s.courses().isEmpty()) {
    messages_->setCurrentWidget(emptyView_);
    body_->setCurrentWidget(messageArea_);
    return;
  }
  // Filled before the list is shown, so earlier rows do not appear first.
  model_->setCourses(s.courses());
  body_->setCurrentWidget(list_);
}

// Shared by the retry button and both pull areas. It touches no widget; the views follow when the
// state reports a change.
void PurchasedCoursesScreen::reload() {
  state_->run(state_->loadPurchasedCourses(), QStringLiteral("my courses: reload"));
}

void PurchasedCoursesScreen::openCourse(int row) {
  if (row < 0 || row >= model_->rowCount()) return;
  // A copy, so the route's data does not depend on the model, which a reload may refill while the
  // course page is open.
  const Course course = model_->courseAt(row);
  spawn(Routes::current().openCourse(this, CourseRoute{course.courseId, course}), QStringLiteral("course page"));
}

}  // namespace maralen
