// The answer of the server's tote-to-Cyrillic conversion, for any status
// and body: a 2xx JSON object with a non-null "result" gives that value's
// text form; 401 and 403 ask for a sign-in; every other answer fails with a
// message that is never blank and is the server's own text when it has
// one. Nothing else is ever raised.
//
// Input: two bytes of status (100 + value mod 500), then the body.
#include "fuzz_support.h"
#include "models/user_model.h"
#include "services/auth_required_exception.h"
#include "services/script_conversion_api_service.h"
#include "utils/app_context.h"
#include "utils/app_error.h"
#include "utils/bounded_json.h"

#include <exception>

using namespace maralen;
using maralen::fuzz::show;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const AppContext context;
  if (size < 2) return 0;
  const int status = 100 + (data[0] << 8 | data[1]) % 500;
  const QByteArray body = fuzz::bytesOf(data + 2, size - 2);
  const std::string shown = "\nstatus " + std::to_string(status) + " body " + show(QString::fromUtf8(body).left(300));

  std::optional<Json> decoded;
  try {
    decoded = parseJsonBounded(body);
  } catch (const FormatError&) {
  }
  const bool success = status >= 200 && status <= 299;
  const Json* result = nullptr;
  if (decoded && decoded->is_object()) {
    const auto it = decoded->find("result");
    if (it != decoded->end() && !it->is_null()) result = &*it;
  }

  try {
    const QString text = ScriptConversionApiService::readAnswer(status, body);
    FUZZ_CHECK(success && result, "an answer read as a conversion" + shown);
    FUZZ_CHECK(text == UserModel::textForm(*result).value_or(QString()), "the result changed on the way" + shown);
  } catch (const AuthRequiredException& e) {
    FUZZ_CHECK(status == 401 || status == 403, "a sign-in asked for without 401 or 403" + shown);
    FUZZ_CHECK(e.message() == u"Authorization required", "the sign-in message" + shown);
  } catch (const FormatError&) {
    FUZZ_CHECK(success && !decoded, "a decoding failure for a readable answer" + shown);
  } catch (const AppError& e) {
    FUZZ_CHECK(!(success && result), "a good answer refused: " + show(e.message()) + shown);
    FUZZ_CHECK(status != 401 && status != 403, "a refusal not asking for a sign-in" + shown);
    FUZZ_CHECK(!e.message().trimmed().isEmpty(), "a blank message" + shown);
    if (success) {
      FUZZ_CHECK(e.message() == (decoded->is_object() ? u"Сәйкестендіру сервисі result қайтармады"
                                                      : u"Сәйкестендіру сервисі түсініксіз жауап қайтарды"),
                 "the message of an unusable answer: " + show(e.message()) + shown);
    } else if (QString::fromUtf8(body).trimmed().isEmpty()) {
      FUZZ_CHECK(e.message() == QStringLiteral("Сәйкестендіру сәтсіз аяқталды (%1)").arg(status),
                 "the message of an empty refusal" + shown);
    } else {
      FUZZ_CHECK(e.message() == e.message().trimmed(), "an untrimmed message" + shown);
      const bool fromServer = QString::fromUtf8(body).contains(e.message());
      FUZZ_CHECK(fromServer || (decoded && decoded->is_object()),
                 "a message that is not the server's: " + show(e.message()) + shown);
    }
  } catch (const std::exception& e) {
    fuzz::fail(__FILE__, __LINE__, "only the service's own failures", e.what() + shown);
  }
  return 0;
}
