/*
 * Fetches the slider list over HTTP and turns it into banners sorted by order.
 * fetchActiveSliders() gathers the body under a size limit and passes its text to readAnswer(),
 * which parses it, finds the slider objects and maps each to a banner. Failures are logged and
 * give nullopt, while an empty array gives an empty list, so a caller can tell "no sliders" from
 * "no answer".
 */
#include "services/slider_service.h"

#include "config/api_config.h"
#include "config/network_url_sanitizer.h"
#include "models/article_model.h"
#include "models/record_values.h"
#include "services/routing_http_client.h"
#include "services/user_service.h"
#include "utils/bounded_json.h"

#include <QDebug>

#include <algorithm>
#include <array>
#include <string_view>

namespace maralen {
namespace {

using record_values::firstMember;
using record_values::integerOf;
using record_values::member;
using record_values::parseDecimal;
using record_values::textForm;

void sliderLine(const QString& what) {
  qDebug().noquote() << QStringLiteral("[Slider] ") + what;
}

// The first key present with a value, as text.
std::optional<QString> firstText(const Json& object, record_values::KeyList keys) {
  const Json* value = firstMember(object, keys);
  return value ? textForm(*value) : std::nullopt;
}

// Accepts an id or order sent either as a number or as a text such as "12"; what neither reading
// can turn into an integer gives nullopt.
std::optional<qint64> integerOrText(const Json* value) {
  if (!value) return std::nullopt;
  if (std::optional<qint64> number = integerOf(*value)) return number;
  const std::optional<QString> text = textForm(*value);
  return text ? parseDecimal(*text) : std::nullopt;
}

}  // namespace

SliderService::SliderService(std::shared_ptr<HttpClient> client)
    : client_(client ? std::move(client) : std::shared_ptr<HttpClient>(RoutingHttpClient::create())) {}

SliderService::~SliderService() = default;

void SliderService::dispose() {
  // This also closes a client the caller passed in, so such a client should not be shared with
  // code that still needs it.
  client_->close();
}

QCoro::Task<std::optional<QList<BannerItem>>> SliderService::fetchActiveSliders() {
  // The coroutine holds its own reference, so the client outlives the waits below even if the
  // service is destroyed meanwhile.
  std::shared_ptr<HttpClient> client = client_;
  try {
    HttpRequest request(QStringLiteral("GET"), QUrl(ApiConfig::apiUrl(QString::fromLatin1(kPath))));
    request.headers().set(QStringLiteral("Accept"), QStringLiteral("application/json"));
    StreamedResponse response = co_await client->send(std::move(request));
    if (response.statusCode() != 200) {
      response.cancel();
      sliderLine(QStringLiteral("HTTP %1").arg(response.statusCode()));
      co_return std::nullopt;
    }
    // Turns away a declared oversize before any of the body is read.
    if (response.contentLength() > kMaxAnswerBytes) {
      response.cancel();
      sliderLine(QStringLiteral("answer too large"));
      co_return std::nullopt;
    }
    HttpResponse read;
    read.statusCode = response.statusCode();
    read.headers = response.headers();
    for (;;) {
      std::optional<QByteArray> chunk = co_await response.readChunk();
      if (!chunk) break;
      // The declared length can be missing or wrong, so the received bytes are counted as well.
      // Checking before the append keeps the body at 4,194,304 bytes or less.
      if (read.body.size() + chunk->size() > kMaxAnswerBytes) {
        response.cancel();
        sliderLine(QStringLiteral("answer too large"));
        co_return std::nullopt;
      }
      read.body += *chunk;
    }
    std::optional<QList<BannerItem>> banners = readAnswer(UserService::answerText(read));
    if (!banners) sliderLine(QStringLiteral("the answer is not JSON"));
    co_return banners;
  } catch (const std::exception& error) {
    sliderLine(QString::fromUtf8(error.what()));
  }
  co_return std::nullopt;
}

std::optional<QList<BannerItem>> SliderService::readAnswer(const QString& text) {
  Json answer;
  try {
    answer = parseJsonBounded(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  QList<BannerItem> banners;
  for (const Json& slider : extractSliderList(answer)) banners << mapSliderJson(slider);
  // A slider without an order counts as 0: orders 2, none, 2 come out as none, 2, 2, with the two
  // equal ones in the order they were sent.
  std::stable_sort(banners.begin(), banners.end(),
                   [](const BannerItem& a, const BannerItem& b) { return a.order < b.order; });
  return banners;
}

QList<Json> SliderService::extractSliderList(const Json& answer) {
  const auto objectsOf = [](const Json& list) {
    QList<Json> out;
    // Elements that are not objects are skipped without failing the rest of the list.
    for (const Json& element : list)
      if (element.is_object()) out << element;
    return out;
  };
  if (answer.is_array()) return objectsOf(answer);
  if (!answer.is_object()) return {};
  for (const char* key : {"data", "items", "sliders", "result"}) {
    const auto it = answer.find(key);
    // The first key holding an array wins even if that array is empty: {"data": [], "items": [{}]}
    // gives no sliders. A "data" that is not an array is passed over.
    if (it != answer.end() && it->is_array()) return objectsOf(*it);
  }
  // An object with none of these arrays is read as a single slider, so {"id": 5} gives one banner.
  return {answer};
}

BannerItem SliderService::mapSliderJson(const Json& slider) {
  // The order of the keys is their precedence: the first one present with a value is used.
  static constexpr std::array<std::string_view, 4> kImageKeys = {"imageUrl", "imagePath", "image", "url"};
  static constexpr std::array<std::string_view, 4> kTitleKeys = {"authorName", "AuthorName", "title", "Title"};
  static constexpr std::array<std::string_view, 5> kSubtitleKeys = {"quoteText", "QuoteText", "description",
                                                                    "Description", "subtitle"};
  static constexpr std::array<std::string_view, 2> kActiveKeys = {"isActive", "active"};

  BannerItem item;
  if (const std::optional<QString> image = firstText(slider, kImageKeys)) {
    // An address the sanitizer refuses leaves the image empty; the banner itself stays in the
    // list.
    item.imageData = sanitizeNetworkUrl(*image, ArticleModel::publicWebOrigin(), true).value_or(QString());
  }
  item.title = firstText(slider, kTitleKeys).value_or(QString());
  item.subtitle = firstText(slider, kSubtitleKeys).value_or(QString());
  item.id = integerOrText(member(slider, "id"));
  const Json* order = member(slider, "order");
  // "sortOrder" is read only when "order" is not found. An "order" that is found but unreadable
  // gives 0, whatever "sortOrder" says.
  item.order = integerOrText(order ? order : member(slider, "sortOrder")).value_or(0);
  item.isActive = toBool(firstMember(slider, kActiveKeys));
  item.imageType = BannerImageType::Network;
  item.color = QString::fromLatin1(BannerItem::kDefaultColor);
  return item;
}

bool SliderService::toBool(const Json* value) {
  if (!value || value->is_null()) return true;
  if (value->is_boolean()) return value->get<bool>();
  // An integer that integerOf() cannot return counts as non-zero, hence true.
  if (value->is_number_integer()) return integerOf(*value).value_or(1) != 0;
  if (value->is_number()) return value->get<double>() != 0.0;
  if (value->is_string()) {
    const QString text = fromStd(value->get_ref<const std::string&>()).trimmed().toLower();
    // " No " is false after trimming and lowering, while "off" or an empty text is true.
    if (text == u"false" || text == u"0" || text == u"no") return false;
    return true;
  }
  return true;
}

}  // namespace maralen
