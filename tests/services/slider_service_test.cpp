// The slider client against the fake service: the answer shapes, the
// statuses that give none, the mapping of each field, the stable order and
// the banner's stored form read back.
#include "services/slider_service.h"

#include "client_chain_fixture.h"

namespace maralen {

// Hands the service's mapping, flag and list helpers to the cases below, so that odd JSON can be
// checked without a request for each value.
class SliderServiceTestAccess {
 public:
  static BannerItem map(const Json& slider) { return SliderService::mapSliderJson(slider); }
  static bool toBool(const Json* value) { return SliderService::toBool(value); }
  static qsizetype listSize(const Json& answer) { return SliderService::extractSliderList(answer).size(); }
};

namespace testing {
namespace {

// Shared by the routes and by the check of the path that was asked, so both follow the constant
// the client itself uses.
const QString kPath = QString::fromLatin1(SliderService::kPath);

// The order is a Json rather than a number, so a case can also pass it as text: slider(3, "1",
// "c") does so to show that such an order sorts as the number 1.
Json slider(qint64 id, const Json& order, const char* title) {
  return Json{{"id", id}, {"imageUrl", "/uploads/sliders/s.png"}, {"title", title}, {"order", order}};
}

// A banner without an id becomes -1 instead of being skipped. The result keeps one entry per
// banner, and a lost id shows up as a mismatch at its own position.
QList<qint64> idsOf(const QList<BannerItem>& banners) {
  QList<qint64> ids;
  for (const BannerItem& b : banners) ids << b.id.value_or(-1);
  return ids;
}

class SliderServiceTest : public ClientChainTest {
 protected:
  // Routes the answer before the client asks, runs one fetch to its end on a new service and
  // disposes of that service. No value means that the answer gave none, while an empty list means
  // that it was understood but held no banner; callers must keep the two apart.
  std::optional<QList<BannerItem>> fetchWith(const FakeAnswer& answer) {
    fake.route("GET", kPath, answer);
    SliderService service;
    auto fetching = service.fetchActiveSliders();
    std::optional<QList<BannerItem>> banners = runTask(fetching);
    service.dispose();
    return banners;
  }
};

TEST_F(SliderServiceTest, EveryAnswerShapeGivesItsBannersAndOtherStatusesGiveNone) {
  // Ids 1 and 2 carry the orders 2 and 1, so the expected {2, 1} proves that the banners were
  // sorted and not just passed on. The text at the end has to be dropped without spoiling its
  // neighbours.
  const Json list = Json::array({slider(1, 2, "Екінші"), slider(2, 1, "Бірінші"), Json("not an object")});
  const struct {
    const char* what;
    FakeAnswer answer;
    // Statuses 404, 500 and 203 carry the same good list as the first case, so the status alone
    // must make them give none. The number 5 is valid JSON without a list and therefore gives an
    // empty result, not a missing one.
    std::optional<QList<qint64>> ids;
  } cases[] = {
      {"a bare list", FakeAnswer::json(list), QList<qint64>{2, 1}},
      {"under data", FakeAnswer::json(Json{{"data", list}}), QList<qint64>{2, 1}},
      {"under items", FakeAnswer::json(Json{{"items", list}}), QList<qint64>{2, 1}},
      {"under sliders", FakeAnswer::json(Json{{"sliders", list}}), QList<qint64>{2, 1}},
      {"under result", FakeAnswer::json(Json{{"result", list}}), QList<qint64>{2, 1}},
      {"data not a list, items one", FakeAnswer::json(Json{{"data", 5}, {"items", list}}), QList<qint64>{2, 1}},
      {"one slider object", FakeAnswer::json(slider(7, 0, "Жалғыз")), QList<qint64>{7}},
      {"an empty list", FakeAnswer::json(Json::array()), QList<qint64>{}},
      {"a number", FakeAnswer::json(QByteArray("5")), QList<qint64>{}},
      {"no content", FakeAnswer::text("", "application/json", 204), std::nullopt},
      {"not found", FakeAnswer::json(list, 404), std::nullopt},
      {"a server error", FakeAnswer::json(list, 500), std::nullopt},
      {"another success status", FakeAnswer::json(list, 203), std::nullopt},
      {"broken JSON", FakeAnswer::json(QByteArray("[{\"id\": 1,")), std::nullopt},
      {"an HTML page", FakeAnswer::text("<!doctype html><html></html>", "text/html"), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<QList<BannerItem>> banners = fetchWith(c.answer);
    // Ends the case on a mismatch, so that the expected ids are dereferenced below only when both
    // sides have a value.
    ASSERT_EQ(banners.has_value(), c.ids.has_value());
    if (banners) {
      EXPECT_EQ(idsOf(*banners), *c.ids);
    }
  }
}

TEST_F(SliderServiceTest, OnlyAcceptIsSentEvenWithATokenAndAFailedConnectionGivesNone) {
  // With a token in the store, the missing Authorization header checked below says something about
  // the client and not about an empty store.
  runTask(tokens->writeToken(QStringLiteral("tok-1")));
  fake.route("GET", kPath, FakeAnswer::json(Json::array()));
  SliderService service;
  // An empty array still counts as an answer: the result has a value, and that value is an empty
  // list.
  EXPECT_EQ(runTask(service.fetchActiveSliders()), std::optional<QList<BannerItem>>(QList<BannerItem>()));
  const QList<FakeRequest> requests = fake.requests();
  ASSERT_EQ(requests.size(), 1);
  EXPECT_EQ(requests[0].path, kPath);
  EXPECT_EQ(requests[0].header(u"Accept"), std::optional<QString>("application/json"));
  EXPECT_EQ(requests[0].header(u"Authorization"), std::nullopt);

  // A disposed client gives none; so does a stopped service.
  service.dispose();
  EXPECT_EQ(runTask(service.fetchActiveSliders()), std::nullopt);
  fake.stop();
  // A new client is needed here, because the disposed one gives none whether or not the server is
  // there.
  SliderService other;
  EXPECT_EQ(runTask(other.fetchActiveSliders()), std::nullopt);
}

TEST_F(SliderServiceTest, TextsAreReadByTheDeclaredCharsetElseUtf8ForJsonAndLatin1Otherwise) {
  const QByteArray utf8 = QByteArray(R"([{"id":1,"title":")") + QStringLiteral("Абай").toUtf8() + "\"}]";
  // The byte 0xE9 is é in Latin-1, but followed by a quote it is not valid UTF-8. A client that
  // decoded this body as UTF-8 could not produce the expected title.
  const QByteArray latin1 = QByteArray(R"([{"id":1,"title":"caf)") + char(0xE9) + "\"}]";
  const struct {
    const char* what;
    QByteArray body;
    QString type;
    QString title;
  } cases[] = {
      {"JSON without a charset", utf8, "application/json", QStringLiteral("Абай")},
      {"text without a charset", latin1, "text/plain", QStringLiteral("caf\u00e9")},
      {"a declared charset", latin1, "application/json; charset=iso-8859-1", QStringLiteral("caf\u00e9")},
  };
  // The last case is JSON whose declared charset must win over the UTF-8 default; the first two
  // have no charset, so the media type alone decides.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto banners = fetchWith(FakeAnswer::text(c.body, c.type));
    ASSERT_TRUE(banners);
    ASSERT_EQ(banners->size(), 1);
    EXPECT_EQ(banners->first().title, c.title);
  }
}

TEST_F(SliderServiceTest, EachFieldTakesItsFirstKeyAndBannersSortStablyByOrder) {
  const QString base = primaryBase();
  // Worked through: authorName wins over title and quoteText over description. In the second case
  // "12", "3" and an active value of 2 become 12, 3 and true. In the third, order is present but
  // unreadable, so the result is 0 and not the 9 of sortOrder: the search stops at the first key
  // that has a value. A null does not stop it, so Title is reached and its 5 becomes the text "5".
  // Relative image paths get the base and exactly one slash, with or without a leading one; a full
  // address stays as it is.
  const struct {
    const char* what;
    Json slider;
    BannerItem expected;
  } cases[] = {
      {"the first keys",
       Json{{"id", 4},
            {"imageUrl", "/uploads/a.png"},
            {"image", "/uploads/b.png"},
            {"authorName", "Абай"},
            {"title", "т"},
            {"quoteText", "Сөз"},
            {"description", "д"},
            {"order", 2},
            {"isActive", false}},
       {4, "Абай", "Сөз", base + "/uploads/a.png", BannerImageType::Network, "#0d6efd", 2, false}},
      {"later keys, texts for numbers",
       Json{{"id", "12"},
            {"url", "uploads/c.png"},
            {"Title", "Т"},
            {"subtitle", "С"},
            {"sortOrder", "3"},
            {"active", 2}},
       {12, "Т", "С", base + "/uploads/c.png", BannerImageType::Network, "#0d6efd", 3, true}},
      {"nothing usable",
       Json{{"id", "x1"}, {"imageUrl", "null"}, {"order", "first"}, {"sortOrder", 9}, {"isActive", "no"}},
       {std::nullopt, "", "", "", BannerImageType::Network, "#0d6efd", 0, false}},
      {"no keys at all", Json::object(), {std::nullopt, "", "", "", BannerImageType::Network, "#0d6efd", 0, true}},
      {"null values skipped",
       Json{
           {"imageUrl", nullptr}, {"imagePath", "https://cdn.example.invalid/p.png"}, {"title", nullptr}, {"Title", 5}},
       {std::nullopt, "5", "", "https://cdn.example.invalid/p.png", BannerImageType::Network, "#0d6efd", 0, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const BannerItem banner = SliderServiceTestAccess::map(c.slider);
    // The whole banner is compared at once, so the mapped JSON is printed on a mismatch to show
    // which field differs.
    EXPECT_EQ(banner, c.expected) << dumpJson(banner.toJson()).toStdString();
    // The banner's stored form reads back the same.
    EXPECT_EQ(BannerItem::fromJson(banner.toJson()), banner);
  }

  const auto flag = [](const Json& value) { return SliderServiceTestAccess::toBool(&value); };
  // No value at all and a JSON null are separate inputs. Both count as true, which is why a slider
  // without an active key is shown as active above.
  EXPECT_TRUE(SliderServiceTestAccess::toBool(nullptr));
  EXPECT_TRUE(flag(nullptr));
  EXPECT_TRUE(flag(true));
  EXPECT_FALSE(flag(false));
  EXPECT_FALSE(flag(0));
  EXPECT_FALSE(flag(0.0));
  EXPECT_TRUE(flag(-1));
  EXPECT_TRUE(flag(0.5));
  // Case and surrounding spaces do not matter. Text that is not recognised, such as "maybe",
  // counts as true, so a banner is switched off by a clear no and not by an odd value.
  for (const char* text : {"true", " 1 ", "YES", "maybe", ""}) EXPECT_TRUE(flag(text)) << text;
  for (const char* text : {"false", " 0", "No"}) EXPECT_FALSE(flag(text)) << text;
  EXPECT_TRUE(flag(Json::array()));

  EXPECT_EQ(SliderServiceTestAccess::listSize(Json("text")), 0);
  // The list under data is found, but its numbers are not objects and are dropped, which leaves 0.
  EXPECT_EQ(SliderServiceTestAccess::listSize(Json{{"data", Json::array({1, 2})}}), 0);

  const auto banners = fetchWith(
      FakeAnswer::json(Json::array({slider(1, 5, "a"), slider(2, 1, "b"), slider(3, "1", "c"), slider(4, -2, "d")})));
  ASSERT_TRUE(banners);
  // The orders are 5, 1, "1" and -2. The negative one comes first, ids 2 and 3 tie at 1 and keep
  // the order in which they arrived, and 5 comes last.
  EXPECT_EQ(idsOf(*banners), QList<qint64>({4, 2, 3, 1}));
}

}  // namespace
}  // namespace testing
}  // namespace maralen
