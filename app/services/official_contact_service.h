#pragma once

#include "utils/json.h"

#include <QCoroTask>

#include <functional>
#include <optional>

namespace maralen {

// The service's official contact (the support card's addresses). Until the
// support side installs its source, there is none.
class OfficialContactService {
 public:
  using Source = std::function<QCoro::Task<std::optional<Json>>()>;

  OfficialContactService() = default;

  // The contact as the server describes it, else none.
  QCoro::Task<std::optional<Json>> fetchContact();
  // Installs the context's source; an empty one restores "none".
  static void install(Source source);
};

}  // namespace maralen
