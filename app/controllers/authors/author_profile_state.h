#pragma once

#include "controllers/screen_state.h"
#include "models/article_model.h"
#include "models/author_profile_model.h"
#include "models/book_model.h"
#include "models/uploaded_media_item.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <array>
#include <memory>
#include <optional>

namespace maralen {

class AuthorService;

// What opens an author's page: the name as the opener knows it and what
// else the opener holds (a circle's picture, its category scope and books).
struct AuthorProfileInputs {
  QString authorName;
  std::optional<QString> avatarUrl;
  std::optional<QString> categoryScope;
  // None: the stored books are used.
  std::optional<QList<BookModel>> localBooks;
};

// One tab chip of the author page.
struct AuthorTabChip {
  QString key;
  QString label;
  bool operator==(const AuthorTabChip&) const = default;
};

// One counter of the hero card: the number over its label.
struct AuthorCounter {
  int value = 0;
  QString label;
  bool operator==(const AuthorCounter&) const = default;
};

// The author page's state: the profile (server's, else built from the
// catalogue), then the author's media, each load numbered so that only the
// newest answer lands; the tab; the counts; and the items' openings, asked
// of the view by signals.
class AuthorProfileState final : public ScreenState {
  Q_OBJECT
 public:
  static const QString kProfileError;  // "Автор деректерін жүктеу мүмкін болмады."
  static const QString kMediaError;    // "Медианы жүктеу мүмкін болмады."
  static const QString kEmptyNote;     // "Бұл бөлімге материал әлі қосылмаған."
  static const QString kNoWorksNote;

  enum class Body { Loading, Error, Page };

  // `service` null: the process's. `startLoading` false leaves the first
  // load to the caller (benchmarks, views given a profile by hand).
  explicit AuthorProfileState(AuthorProfileInputs inputs, AuthorService* service = nullptr, bool startLoading = true,
                              QObject* parent = nullptr);
  ~AuthorProfileState() override;

  const AuthorProfileInputs& inputs() const { return inputs_; }
  AuthorService* service() const { return service_; }
  const std::optional<AuthorProfileResponse>& profile() const { return profile_; }
  const QList<BookModel>& localBooks() const { return books_; }
  bool isLoading() const { return loading_; }
  const std::optional<QString>& profileError() const { return error_; }
  const QList<UploadedMediaItem>& mediaItems() const { return media_; }
  bool isMediaLoading() const { return mediaLoading_; }
  const std::optional<QString>& mediaError() const { return mediaError_; }
  const QString& selectedTab() const { return tab_; }
  Body body() const;
  // The bar's title: the profile's name, the opener's before it loads.
  QString title() const;
  // The portrait: the profile's, else the opener's; none without either.
  std::optional<QString> avatarUrl() const;

  // The profile, then (without waiting) its media. `forceRefresh` asks the
  // server again instead of the service's cache.
  QCoro::Task<void> loadProfile(bool forceRefresh);
  QCoro::Task<void> loadMedia(AuthorProfileResponse profile);
  // A profile set by hand (benchmarks, pictures): as if it had loaded,
  // without asking for media.
  void setProfile(AuthorProfileResponse profile, QList<BookModel> books, QList<UploadedMediaItem> media = {});

  void selectTab(const QString& key);
  QList<AuthorTabChip> tabs() const;
  QList<AuthorCounter> counters() const;
  // Which parts the selected tab shows.
  bool showsWorks() const;
  bool showsBiography() const;
  bool showsMaterial(AuthorMaterialKind kind) const;

  int materialCount(AuthorMaterialKind kind) const;
  static int materialCount(const AuthorProfileResponse& profile, AuthorMaterialKind kind, int mediaItems);
  static QList<AuthorWebMaterial> webMaterials(const AuthorProfileResponse& profile, AuthorMaterialKind kind);
  // The profile's materials of one kind, in their order.
  static QList<AuthorArticleItem> materialsOf(const AuthorProfileResponse& profile, AuthorMaterialKind kind);
  static QList<AuthorWebMaterial> biographyMaterials(const AuthorProfileResponse& profile);
  static QList<AuthorArticleItem> stories(const AuthorProfileResponse& profile);
  static QString kindKey(AuthorMaterialKind kind);
  static QString kindLabel(AuthorMaterialKind kind);
  // The section's line under its title.
  QString materialSubtitle(AuthorMaterialKind kind) const;
  QString worksSubtitle() const;
  // The hero's line over the name: the subtitle and the life years.
  QString subtitleLine() const;
  static QString mediaLabel(const UploadedMediaItem& item);

  // The local record of the book when one is held, else a record of its own.
  BookModel toBookModel(const AuthorBookItem& item) const;
  static ArticleModel toArticleModel(const AuthorArticleItem& item);
  void openAuthorBook(const AuthorBookItem& item);
  void openAuthorArticle(const AuthorArticleItem& item);
  // Only absolute http and https addresses with a host go to the browser;
  // anything else is dropped without a word.
  static bool openExternalUrl(const QString& text);
  static std::optional<QUrl> externalUrl(const QString& text);
  QCoro::Task<void> openMedia(UploadedMediaItem item);

 signals:
  void profileChanged();
  void mediaChanged();
  void tabChanged();
  void openBookRequested(std::shared_ptr<BookModel> book);
  void openArticleRequested(const maralen::ArticleModel& article);
  void openMediaRequested(const maralen::UploadedMediaItem& item, const std::optional<QString>& countryCode,
                          const QString& label);

 private:
  QCoro::Task<QList<BookModel>> chooseBooks();

  AuthorProfileInputs inputs_;
  AuthorService* service_;
  std::optional<AuthorProfileResponse> profile_;
  QList<BookModel> books_;
  bool loading_ = true;
  std::optional<QString> error_;
  QString tab_ = QStringLiteral("all");
  QList<UploadedMediaItem> media_;
  bool mediaLoading_ = false;
  std::optional<QString> mediaError_;
  int profileRequest_ = 0;
  int mediaRequest_ = 0;
  // The counts per kind, told once per profile and media list: the tabs,
  // the counters and the sections all ask for them while a page is built.
  mutable std::optional<std::array<int, 4>> counts_;
};

}  // namespace maralen
