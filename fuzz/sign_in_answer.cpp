// Sign-in answers as the user service reads them, on any JSON and
// authorisation headers: nothing raises; the access and refresh tokens are
// the answer's own when it has them, else the headers' cleaned values; the
// user record is the one the answer names, and it reads into a user.
//
// Input: a byte choosing the headers, then JSON text.
#include "fuzz_support.h"
#include "services/user_service.h"
#include "utils/app_error.h"
#include "utils/bounded_json.h"

#include <exception>
#include <iterator>

using namespace maralen;
using maralen::fuzz::show;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const AppContext context;
  fuzz::ByteReader reader(data, size);
  static const char* const kAuthorization[] = {nullptr, "Bearer head-token", "  bearer  ", "null", "tok en", "plain"};
  static const char* const kRefresh[] = {nullptr, "head-refresh", " ", "N/A"};
  const uint8_t choice = reader.byte();
  HttpHeaders headers;
  if (const char* value = kAuthorization[choice % std::size(kAuthorization)])
    headers.set(QStringLiteral("Authorization"), QString::fromLatin1(value));
  if (const char* value = kRefresh[(choice / std::size(kAuthorization)) % std::size(kRefresh)])
    headers.set(QStringLiteral("X-Refresh-Token"), QString::fromLatin1(value));
  Json answer;
  try {
    answer = parseJsonBounded(fuzz::bytesOf(data + std::min<size_t>(size, 1), size - std::min<size_t>(size, 1)));
  } catch (const FormatError&) {
    return 0;
  }
  const std::string shown = "\nanswer " + dumpJson(answer).left(600).toStdString();
  SignInAnswer read;
  try {
    read = UserService::readSignInAnswer(answer, headers);
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "reading a sign-in answer never raises", error.what() + shown);
  }
  if (!answer.is_object()) {
    FUZZ_CHECK(!read.accessToken && !read.refreshToken && !read.user, "a session read out of no object" + shown);
    return 0;
  }
  const std::optional<QString> ownAccess = UserService::extractTokenFromResponse(answer);
  const std::optional<QString> ownRefresh = UserService::extractRefreshTokenFromResponse(answer);
  FUZZ_CHECK(read.accessToken == (ownAccess ? ownAccess : UserService::extractBearerFromHeaders(headers)),
             "the access token: " + (read.accessToken ? show(*read.accessToken) : std::string("none")) + shown);
  FUZZ_CHECK(read.refreshToken == (ownRefresh ? ownRefresh : UserService::extractRefreshTokenFromHeaders(headers)),
             "the refresh token: " + (read.refreshToken ? show(*read.refreshToken) : std::string("none")) + shown);
  FUZZ_CHECK(read.user == UserService::extractUserDataFromResponse(answer), "the user record" + shown);
  for (const auto& token : {read.accessToken, read.refreshToken})
    if (token) FUZZ_CHECK(UserService::normalizeToken(token) == token, "a token that is not clean" + shown);
  if (read.user) {
    try {
      const UserModel user = UserModel::fromJson(*read.user);
      FUZZ_CHECK(UserModel::fromJson(user.toJson()) == user, "the user does not read back" + shown);
    } catch (const std::exception& error) {
      fuzz::fail(__FILE__, __LINE__, "a user record always reads", error.what() + shown);
    }
  }
  return 0;
}
