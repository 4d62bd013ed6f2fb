#pragma once

#include "models/banner_item.h"
#include "platform/http_client.h"
#include "utils/json.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace maralen {

// The server's active sliders as home banners. Each owner (the home, the
// background sync) makes its own and disposes it when done.
class SliderService {
 public:
  static constexpr const char* kPath = "/api/Slider/active";
  // A slider list is a few kilobytes; a far larger answer is not one.
  static constexpr qint64 kMaxAnswerBytes = 4 * 1024 * 1024;

  // Over `client`; by default a routing chain of its own.
  explicit SliderService(std::shared_ptr<HttpClient> client = nullptr);
  ~SliderService();
  SliderService(const SliderService&) = delete;
  SliderService& operator=(const SliderService&) = delete;

  // The active banners, by order (equal orders keep the answer's order);
  // empty when the server has none, none on any failure (a status other
  // than 200, a connection failure, an answer that is not JSON). Sends only
  // "Accept: application/json": no token.
  QCoro::Task<std::optional<QList<BannerItem>>> fetchActiveSliders();
  // Closes the client; later fetches give none.
  void dispose();

  // The banners of an answer's text, as fetchActiveSliders reads a 200
  // answer: none when the text is not JSON.
  static std::optional<QList<BannerItem>> readAnswer(const QString& text);

 private:
  friend class SliderServiceTestAccess;

  // The slider objects of an answer: an array's objects; an object's first
  // "data", "items", "sliders" or "result" array's objects; else the
  // object itself. Anything else gives none.
  static QList<Json> extractSliderList(const Json& answer);
  static BannerItem mapSliderJson(const Json& slider);
  // Absent and null are true; a number is true unless zero; a text is
  // false only for "false", "0" and "no" (trimmed, any case).
  static bool toBool(const Json* value);

  std::shared_ptr<HttpClient> client_;
};

}  // namespace maralen
