#include "models/content_play_model.h"

#include "models/course_model.h"
#include "utils/bounded_json.h"

namespace maralen {
namespace {

// Deeper than any answer the bounded reader lets in; a value built some
// other way is not searched past it, so the stack stays bounded.
constexpr int kMaxDepth = kMaxJsonNestingDepth;

std::optional<QString> search(const Json& value, int depth) {
  if (depth > kMaxDepth) return std::nullopt;
  if (value.is_string()) {
    const QString text = QString::fromStdString(value.get_ref<const std::string&>()).trimmed();
    if (!text.startsWith(QLatin1String("http"))) return std::nullopt;
    return Course::cleanUrl(text);
  }
  if (value.is_array()) {
    for (const Json& item : value)
      if (std::optional<QString> found = search(item, depth + 1)) return found;
    return std::nullopt;
  }
  if (!value.is_object()) return std::nullopt;
  // Three passes in the answer's order: keys naming "play" or "source",
  // then "url" or "path", then the rest. An entry is searched once, in the
  // first pass that takes it: searching it again could find nothing new.
  const auto rank = [](const std::string& name) {
    const QString key = QString::fromStdString(name).toLower();
    if (key.contains(u"play") || key.contains(u"source")) return 0;
    if (key.contains(u"url") || key.contains(u"path")) return 1;
    return 2;
  };
  for (int pass = 0; pass < 3; ++pass)
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (rank(it.key()) != pass) continue;
      if (std::optional<QString> found = search(it.value(), depth + 1)) return found;
    }
  return std::nullopt;
}

}  // namespace

std::optional<QString> ContentPlayModel::findUrlRecursively(const Json& value) {
  return search(value, 0);
}

ContentPlayModel ContentPlayModel::fromJson(const Json& object) {
  ContentPlayModel model;
  if (!object.is_object()) return model;
  model.raw = object;
  for (const char* key : {"playUrl", "playURL", "vodPlayUrl", "vodPlayURL", "url", "streamUrl"}) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) continue;
    const QString candidate = QString::fromStdString(it->get_ref<const std::string&>()).trimmed();
    if (candidate.isEmpty()) continue;
    // A direct candidate may be relative: it is put on the primary server.
    model.playUrl = Course::cleanUrl(candidate);
    return model;
  }
  model.playUrl = findUrlRecursively(object);
  return model;
}

}  // namespace maralen
