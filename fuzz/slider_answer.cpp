// The slider answer on any text: nothing raises; the answer is none exactly
// when the text is not JSON (or nests too deep); otherwise there is one
// banner per slider object of the shape the rules name (a list, a wrapped
// list, one object), each a network banner in the default colour whose
// stored form reads back equal, in non-decreasing order, with equal orders
// kept in the answer's order, and inactive exactly when its flag says no.
//
// Input: the answer's text.
#include "fuzz_support.h"
#include "services/slider_service.h"
#include "utils/bounded_json.h"

#include <algorithm>
#include <exception>

using namespace maralen;

namespace {

// The slider objects the rules take from an answer, written apart from the
// code under test.
QList<const Json*> slidersOf(const Json& answer) {
  QList<const Json*> out;
  const auto take = [&out](const Json& list) {
    for (const Json& element : list)
      if (element.is_object()) out << &element;
  };
  if (answer.is_array()) {
    take(answer);
  } else if (answer.is_object()) {
    for (const char* key : {"data", "items", "sliders", "result"}) {
      const auto it = answer.find(key);
      if (it != answer.end() && it->is_array()) {
        take(*it);
        return out;
      }
    }
    out << &answer;
  }
  return out;
}

// False only for false, a zero number, or the texts "false", "0", "no".
bool activeOf(const Json& slider) {
  const Json* flag = nullptr;
  for (const char* key : {"isActive", "active"}) {
    const auto it = slider.find(key);
    if (it != slider.end() && !it->is_null()) {
      flag = &*it;
      break;
    }
  }
  if (!flag) return true;
  if (flag->is_boolean()) return flag->get<bool>();
  if (flag->is_number()) return flag->get<double>() != 0.0;
  if (flag->is_string()) {
    const QString text = QString::fromStdString(flag->get<std::string>()).trimmed().toLower();
    return text != u"false" && text != u"0" && text != u"no";
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const AppContext context;
  const QString text = fuzz::textOf(data, size);
  std::optional<QList<BannerItem>> banners;
  try {
    banners = SliderService::readAnswer(text);
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "reading an answer never raises", error.what());
  }
  const QByteArray utf8 = text.toUtf8();
  const std::optional<Json> parsed =
      jsonNestsDeeperThan(utf8, kMaxJsonNestingDepth) ? std::nullopt : tryParseJson(utf8);
  FUZZ_CHECK(banners.has_value() == parsed.has_value(),
             std::string(banners ? "banners from text that is not JSON: " : "none from JSON: ") + fuzz::show(text));
  if (!banners) return 0;

  const QList<const Json*> sliders = slidersOf(*parsed);
  FUZZ_CHECK(banners->size() == sliders.size(),
             std::to_string(banners->size()) + " banners from " + std::to_string(sliders.size()) + " sliders");
  int inactive = 0;
  for (const Json* slider : sliders) inactive += activeOf(*slider) ? 0 : 1;
  int seenInactive = 0;
  for (qsizetype i = 0; i < banners->size(); ++i) {
    const BannerItem& banner = banners->at(i);
    FUZZ_CHECK(banner.imageType == BannerImageType::Network, "banner " + std::to_string(i) + " is not a network one");
    FUZZ_CHECK(banner.color == QString::fromLatin1(BannerItem::kDefaultColor), "colour " + fuzz::show(banner.color));
    FUZZ_CHECK(BannerItem::fromJson(banner.toJson()) == banner,
               "banner " + std::to_string(i) + " reads back otherwise: " + dumpJson(banner.toJson()).toStdString());
    if (i > 0) FUZZ_CHECK(banners->at(i - 1).order <= banner.order, "banners out of order");
    seenInactive += banner.isActive ? 0 : 1;
  }
  FUZZ_CHECK(seenInactive == inactive,
             std::to_string(seenInactive) + " inactive banners, the flags say " + std::to_string(inactive));

  // Equal orders keep the answer's order: mapping the sliders one by one
  // and sorting stably gives the same list.
  QList<BannerItem> one;
  for (const Json* slider : sliders) {
    // In a list of its own, so that its own "data" or "items" is not read
    // as a wrapped list.
    const std::optional<QList<BannerItem>> single =
        SliderService::readAnswer(QString::fromUtf8(dumpJson(Json::array({*slider}))));
    FUZZ_CHECK(single && single->size() == 1, "one slider object alone gives one banner");
    one << single->first();
  }
  std::stable_sort(one.begin(), one.end(), [](const BannerItem& a, const BannerItem& b) { return a.order < b.order; });
  FUZZ_CHECK(one == *banners, "the banners differ from those of the sliders one by one");
  return 0;
}
