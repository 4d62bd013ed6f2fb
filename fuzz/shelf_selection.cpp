// The discovery feed's stored selection, on any text. A record is taken
// only when it is a JSON object whose "shelves" is an object; then each of
// the seven selection keys holds the first text ids of its array, up to its
// key's length (32 for "Тұлғалық даму", 16 for the others), no other key is
// taken, and the rotation is the stored whole number within its bound. A
// record written from what was read reads back the same.
//
// Input: UTF-8 text.
#include "controllers/home/home_discovery_view_state.h"
#include "fuzz_support.h"
#include "utils/app_error.h"
#include "utils/bounded_json.h"

#include <exception>

using namespace maralen;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const AppContext context;
  const QString text = fuzz::textOf(data, size);
  const std::string shown = "\ninput " + fuzz::show(text);
  std::optional<HomeDiscoveryViewState::StoredSelection> stored;
  try {
    stored = HomeDiscoveryViewState::readStored(text);
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "a stored selection never raises", error.what() + shown);
  }
  std::optional<Json> record;
  try {
    record = parseJsonBounded(text);
  } catch (const FormatError&) {
  }
  const bool shaped = record && record->is_object() && record->contains("shelves") && record->at("shelves").is_object();
  FUZZ_CHECK(stored.has_value() == shaped,
             std::string(shaped ? "a record was refused" : "a wrong shape was read") + shown);
  if (!stored) return 0;

  const Json& shelves = record->at("shelves");
  for (auto it = stored->shelves.cbegin(); it != stored->shelves.cend(); ++it) {
    FUZZ_CHECK(HomeDiscoveryViewState::selectionKeys().contains(it.key()),
               "an unknown key " + fuzz::show(it.key()) + shown);
    const Json& list = shelves.at(toStd(it.key()));
    FUZZ_CHECK(list.is_array(), "a key read from something not a list" + shown);
    QStringList expected;
    for (const Json& id : list) {
      if (expected.size() >= HomeDiscoveryViewState::maxRestoredLength(it.key())) break;
      if (id.is_string()) expected << fromStd(id.get<std::string>());
    }
    FUZZ_CHECK(it.value() == expected, "the ids of " + fuzz::show(it.key()) + " are " + fuzz::show(it.value()) + shown);
  }
  for (const QString& key : HomeDiscoveryViewState::selectionKeys()) {
    const auto list = shelves.find(toStd(key));
    FUZZ_CHECK(stored->shelves.contains(key) == (list != shelves.end() && list->is_array()),
               "a list left out or made up: " + fuzz::show(key) + shown);
  }
  if (stored->rotation) {
    FUZZ_CHECK(*stored->rotation >= -HomeDiscoveryViewState::kMaxStoredRotation &&
                   *stored->rotation <= HomeDiscoveryViewState::kMaxStoredRotation,
               "a rotation beyond its bound" + shown);
    FUZZ_CHECK(record->at("rotation").is_number_integer() && record->at("rotation").get<qint64>() == *stored->rotation,
               "a rotation other than the stored one" + shown);
  }

  // Written back and read again, nothing changes.
  Json shelvesOut = Json::object();
  for (auto it = stored->shelves.cbegin(); it != stored->shelves.cend(); ++it)
    shelvesOut[toStd(it.key())] = toJson(it.value());
  Json out = {{"shelves", shelvesOut}};
  if (stored->rotation) out["rotation"] = *stored->rotation;
  const std::optional<HomeDiscoveryViewState::StoredSelection> again =
      HomeDiscoveryViewState::readStored(QString::fromUtf8(dumpJson(out)));
  FUZZ_CHECK(again && again->shelves == stored->shelves && again->rotation == stored->rotation,
             "a record written back reads otherwise" + shown);
  return 0;
}
