/*
 * Turns folders of JSON files into answers for the fake service's requests. Construction reads
 * every folder and parses each JSON file that no earlier folder overrides, so bad data raises
 * DemoDataError before a request is served. After that, answer() looks for a scripted file by
 * method and path, and serves a plain data file when a GET or HEAD has none. Scripted answers may
 * run through a sequence, depend on a query value, check the body or act on an account, whose
 * fields are then put into the answer's text. Requests arrive on several threads, so one mutex
 * guards the accounts, the sequence counters and the pause hook, while the scripted files are only
 * read once loaded.
 */
#include "support/fake_service_demo.h"

#include <chrono>
#include <thread>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QMimeDatabase>
#include <QRegularExpression>

namespace maralen::testing {
namespace {

const QString kAccountsFile = QStringLiteral("service/accounts.json");
const QStringList kMethods = {QStringLiteral("GET"), QStringLiteral("POST"), QStringLiteral("PUT"),
                              QStringLiteral("PATCH"), QStringLiteral("DELETE")};
const QStringList kAccountActions = {QStringLiteral("sign-in"), QStringLiteral("register"), QStringLiteral("refresh"),
                                     QStringLiteral("current")};
// 2100-01-01: no demo outlives it.
constexpr qint64 kFarFutureExpiry = 4'102'444'800;
// A fixed issue time, like the fixed expiry, makes a token depend on the account's fields alone,
// so the same account gets the same token on every run.
constexpr qint64 kIssuedAt = 1'767'225'600;

QString fromStd(const std::string& text) {
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Being [[noreturn]] lets callers use it where a value is due, as parseOrRefuse() does in its
// catch block. The message starts with the file so that a failed load names the culprit.
[[noreturn]] void refuse(const QString& file, const QString& why) {
  throw DemoDataError((file + QStringLiteral(": ") + why).toStdString());
}

// Turns the JSON library's parse exception into a DemoDataError, so a loader's caller has one
// error type to catch for bad content.
Json parseOrRefuse(const QString& file, const QByteArray& text) {
  try {
    return Json::parse(text.constData(), text.constData() + text.size());
  } catch (const std::exception& e) {
    refuse(file, QStringLiteral("not valid JSON: ") + QString::fromUtf8(e.what()));
  }
}

// Tokens use the URL alphabet without "=" padding, as the JSON Web Token format requires.
QByteArray base64Url(const QByteArray& bytes) {
  return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// The first of `keys` that holds a non-empty text (or a number) in `object`.
std::optional<QString> firstText(const Json& object, const QStringList& keys) {
  // A list, a text or null has no fields. An empty request body reaches this as null and so counts
  // as missing every required field.
  if (!object.is_object()) return std::nullopt;
  for (const QString& key : keys) {
    const auto it = object.find(key.toStdString());
    if (it == object.end()) continue;
    // An empty text does not end the search: with keys username and login, {"username": "",
    // "login": "ann"} gives "ann".
    if (it->is_string() && !it->get_ref<const std::string&>().empty())
      return fromStd(it->get_ref<const std::string&>());
    // Numbers come back as their JSON text, so an id written as 7 becomes "7", and 0 counts as
    // present.
    if (it->is_number()) return QString::fromStdString(it->dump());
  }
  return std::nullopt;
}

FakeAnswer jsonAnswer(const Json& body, int status) {
  return FakeAnswer::json(dumpJson(body), status);
}

FakeAnswer message(int status, const QString& text) {
  return jsonAnswer(Json{{"status", status}, {"message", text.toStdString()}}, status);
}

// The validation refusal the service gives for a body that misses fields.
// What the service answers for a path it has nothing at.
FakeAnswer notFound() {
  return jsonAnswer(Json{{"message", "Not found"}}, 404);
}

// Maps each missing field to a list of one message, so "title" yields errors.title = ["The title
// field is required."].
FakeAnswer validationRefusal(const QStringList& missing) {
  Json errors = Json::object();
  for (const QString& field : missing)
    errors[field.toStdString()] = Json::array({QStringLiteral("The %1 field is required.").arg(field).toStdString()});
  return jsonAnswer(Json{{"title", "One or more validation errors occurred."}, {"status", 400}, {"errors", errors}},
                    400);
}

// Copies a JSON value recursively and fills the {{...}} placeholders in its texts. Object keys,
// numbers, booleans and null are copied as they are. A filled text stays a text: "{{id}}" for id 7
// becomes "7", not a number.
Json substituted(const Json& value, const DemoAccount* account) {
  if (value.is_string()) {
    // Without an account the placeholders stay in the answer exactly as the file has them.
    if (!account) return value;
    QString text = fromStd(value.get_ref<const std::string&>());
    const std::pair<const char*, const QString*> fields[] = {{"{{id}}", &account->id},
                                                             {"{{username}}", &account->username},
                                                             {"{{email}}", &account->email},
                                                             {"{{displayName}}", &account->displayName},
                                                             {"{{role}}", &account->role},
                                                             {"{{accessToken}}", &account->accessToken},
                                                             {"{{refreshToken}}", &account->refreshToken}};
    for (const auto& [name, field] : fields) text.replace(QLatin1StringView(name), *field);
    return text.toStdString();
  }
  if (value.is_array()) {
    Json out = Json::array();
    for (const Json& element : value) out.push_back(substituted(element, account));
    return out;
  }
  if (value.is_object()) {
    Json out = Json::object();
    for (auto it = value.begin(); it != value.end(); ++it) out[it.key()] = substituted(it.value(), account);
    return out;
  }
  return value;
}

// Drops trailing slashes so "/api/books/" finds the file scripted for "/api/books". A lone "/" is
// kept, since the path must not become empty.
QString normalizedPath(const QString& path) {
  QString out = path;
  while (out.size() > 1 && out.endsWith(u'/')) out.chop(1);
  return out;
}

}  // namespace

// ---- answer files

DemoAnswerFile DemoAnswerFile::parse(const QString& file, const QByteArray& text) {
  // Reads one answer file key by key and refuses any key it does not know, so a misspelt key fails
  // the load instead of being ignored. Rules that involve several keys wait until after the loop,
  // when all of them have been seen.
  const Json root = parseOrRefuse(file, text);
  if (!root.is_object()) refuse(file, QStringLiteral("an answer file must be a JSON object"));
  DemoAnswerFile out;
  out.file = file;
  for (auto it = root.begin(); it != root.end(); ++it) {
    const QString key = fromStd(it.key());
    const Json& value = it.value();
    if (key == u"status") {
      // The type is tested first, because get<int>() throws the JSON library's own exception on a
      // text or a list and would not name the file.
      if (!value.is_number_integer() || value.get<int>() < 100 || value.get<int>() > 599)
        refuse(file, QStringLiteral("\"status\" must be an integer from 100 to 599"));
      out.status = value.get<int>();
    } else if (key == u"headers") {
      if (!value.is_object()) refuse(file, QStringLiteral("\"headers\" must be an object of texts"));
      for (auto header = value.begin(); header != value.end(); ++header) {
        if (!header->is_string())
          refuse(file, QStringLiteral("header \"%1\" must be a text").arg(fromStd(header.key())));
        out.headers.append({fromStd(header.key()), fromStd(header->get<std::string>())});
      }
    } else if (key == u"body") {
      out.body = value;
    } else if (key == u"delayMs") {
      if (!value.is_number_integer() || value.get<qint64>() < 0 || value.get<qint64>() > DemoAnswerFile::kMaxDelayMs)
        refuse(file, QStringLiteral("\"delayMs\" must be an integer from 0 to %1").arg(DemoAnswerFile::kMaxDelayMs));
      out.delayMs = value.get<qint64>();
    } else if (key == u"checks") {
      if (!value.is_object()) refuse(file, QStringLiteral("\"checks\" must be an object"));
      for (auto check = value.begin(); check != value.end(); ++check) {
        if (check.key() != "required") refuse(file, QStringLiteral("unknown check \"%1\"").arg(fromStd(check.key())));
        if (!check->is_array()) refuse(file, QStringLiteral("\"required\" must be a list of field names"));
        for (const Json& field : *check) {
          if (!field.is_string() || field.get_ref<const std::string&>().empty())
            refuse(file, QStringLiteral("\"required\" must be a list of field names"));
          // Each entry may list alternatives: "title|name" becomes the list title, name, and a
          // body with either one passes.
          out.required.append(fromStd(field.get<std::string>()).split(u'|', Qt::SkipEmptyParts));
        }
      }
    } else if (key == u"account") {
      if (!value.is_string() || !kAccountActions.contains(fromStd(value.get<std::string>())))
        refuse(file, QStringLiteral("\"account\" must be one of ") + kAccountActions.join(QStringLiteral(", ")));
      out.account = fromStd(value.get<std::string>());
    } else if (key == u"byQuery") {
      // The shape is {"page": {"1": {...}, "*": {...}}}: exactly one query key, then one answer
      // for each of its values. More than one outer key is refused because queryKey holds a single
      // name.
      if (!value.is_object() || value.size() != 1 || !value.begin()->is_object())
        refuse(file, QStringLiteral("\"byQuery\" must be an object of one query key"));
      out.queryKey = fromStd(value.begin().key());
      const Json& answers = *value.begin();
      for (auto answer = answers.begin(); answer != answers.end(); ++answer) {
        const Json& one = answer.value();
        if (!one.is_object() || !one.contains("status") || !one["status"].is_number_integer())
          refuse(file, QStringLiteral("each \"byQuery\" answer must be an object with an integer \"status\""));
        for (auto part = one.begin(); part != one.end(); ++part)
          if (part.key() != "status" && part.key() != "body")
            refuse(file, QStringLiteral("unknown key \"%1\" in a \"byQuery\" answer").arg(fromStd(part.key())));
        // An answer without "body" is stored with JSON null, which is then sent as its body.
        out.byQuery.insert(fromStd(answer.key()), {one["status"].get<int>(), one.value("body", Json())});
      }
    } else if (key == u"sequence") {
      if (!value.is_array() || value.empty())
        refuse(file, QStringLiteral("\"sequence\" must be a non-empty list of answers"));
      for (const Json& one : value) {
        if (!one.is_object() || !one.contains("status") || !one["status"].is_number_integer() ||
            one["status"].get<int>() < 100 || one["status"].get<int>() > 599)
          refuse(file, QStringLiteral("each \"sequence\" answer must be an object with a \"status\" from 100 to 599"));
        for (auto part = one.begin(); part != one.end(); ++part)
          if (part.key() != "status" && part.key() != "body")
            refuse(file, QStringLiteral("unknown key \"%1\" in a \"sequence\" answer").arg(fromStd(part.key())));
        // List order matters here: answer() uses the position as the number of requests already
        // served.
        out.sequence.append(std::pair<int, Json>(one["status"].get<int>(), one.value("body", Json())));
      }
    } else {
      refuse(file, QStringLiteral("unknown key \"%1\"").arg(key));
    }
  }
  if (!out.sequence.isEmpty()) {
    // A conflicting key is refused rather than dropped, since answer() returns from the sequence
    // before it would look at any of these.
    if (root.contains("status") || root.contains("body") || !out.queryKey.isEmpty() || !out.account.isEmpty())
      refuse(file, QStringLiteral("\"sequence\" takes the place of \"status\", \"body\", \"byQuery\" and \"account\""));
    return out;
  }
  if (!root.contains("status")) {
    if (out.queryKey.isEmpty()) refuse(file, QStringLiteral("\"status\" is missing"));
    // A file with "byQuery" but no "status" has nothing of its own to say for other query values,
    // so those requests go on to the plain data file of the same path.
    out.fallsThrough = true;
  }
  return out;
}

// ---- loading

DemoAnswers::DemoAnswers(const QStringList& roots) {
  // The path is relative to its folder and has no leading slash: "api/books.GET.json" captures
  // "api/books" and "GET".
  static const QRegularExpression answerName(QStringLiteral("^(.+)\\.(GET|POST|PUT|PATCH|DELETE)\\.json$"));
  // Lives outside the loop over folders, so the first accounts file found is the one used for all
  // of them.
  bool accountsRead = false;
  for (const QString& given : roots) {
    // The canonical form has its symbolic links resolved, and dataFile() compares canonical paths
    // against it. It is empty when the folder does not exist.
    const QString root = QFileInfo(given).canonicalFilePath();
    if (root.isEmpty() || !QFileInfo(root).isDir())
      throw DemoDataError((given + QStringLiteral(": not a folder")).toStdString());
    // Folder order is priority order: for accounts, scripted answers and data files alike, an
    // earlier folder wins over a later one.
    roots_ << root;
    QStringList files;
    QDirIterator walk(root, QDir::Files, QDirIterator::Subdirectories);
    while (walk.hasNext()) files << walk.next();
    // A fixed order, so the same bad folder always names the same file.
    files.sort();
    for (const QString& path : files) {
      const QString relative = QDir(root).relativeFilePath(path);
      if (!relative.endsWith(QStringLiteral(".json"))) continue;
      QFile file(path);
      if (!file.open(QIODevice::ReadOnly)) refuse(path, file.errorString());
      const QByteArray text = file.readAll();
      if (relative == kAccountsFile) {
        // A later folder's accounts file is skipped before it is parsed, so its content is not
        // checked.
        if (accountsRead) continue;
        accountsRead = true;
        const Json list = parseOrRefuse(path, text);
        if (!list.is_object() || !list.contains("accounts") || !list["accounts"].is_array())
          refuse(path, QStringLiteral("must be an object with a list \"accounts\""));
        for (const Json& entry : list["accounts"]) {
          DemoAccount account;
          const auto need = [&](const char* key) {
            // Going through firstText() lets a numeric id or password be written without quotes;
            // an empty text is refused like a missing one.
            const std::optional<QString> text = firstText(entry, {QString::fromLatin1(key)});
            if (!text) refuse(path, QStringLiteral("every account needs \"%1\"").arg(QString::fromLatin1(key)));
            return *text;
          };
          account.id = need("id");
          account.username = need("username");
          account.email = need("email");
          account.password = need("password");
          account.displayName = need("displayName");
          account.role = need("role");
          // Must come after the fields above, because the token's claims are made from them.
          account.accessToken = mintAccessToken(account);
          account.refreshToken = QStringLiteral("demo-refresh.") + account.id;
          accounts_.append(account);
        }
        continue;
      }
      const QRegularExpressionMatch match = answerName.match(relative);
      if (match.hasMatch()) {
        // The key has the form "GET /api/books", with the slash added back. answer() builds the
        // same text from a request, so the two must change together.
        const QString key = match.captured(2) + QStringLiteral(" /") + match.captured(1);
        // Parsed even when an earlier folder already holds this key, so a broken overridden file
        // still fails the load.
        DemoAnswerFile answer = DemoAnswerFile::parse(path, text);
        if (!answers_.contains(key)) answers_.insert(key, std::move(answer));
        continue;
      }
      // Other JSON files are parsed just to find syntax errors now. The result is dropped, and
      // servePlain() reads the file again for each request.
      parseOrRefuse(path, text);
    }
  }
  // Checked after all folders are read, since the accounts may come from a later folder than the
  // file that needs them.
  for (const DemoAnswerFile& answer : std::as_const(answers_))
    if (!answer.account.isEmpty() && !accountsRead)
      refuse(answer.file, QStringLiteral("names an account action, but no folder has ") + kAccountsFile);
}

// Builds a JSON Web Token: encoded header, encoded claims and an HMAC-SHA256 signature, joined by
// dots. The signing key is fixed too, so the text can be compared whole, which is how the
// "current" action finds its account.
QString DemoAnswers::mintAccessToken(const DemoAccount& account) {
  Json header = Json::object();
  header["alg"] = "HS256";
  header["typ"] = "JWT";
  Json claims = Json::object();
  claims["sub"] = account.id.toStdString();
  claims["userId"] = account.id.toStdString();
  claims["username"] = account.username.toStdString();
  claims["email"] = account.email.toStdString();
  claims["role"] = account.role.toStdString();
  claims["iat"] = kIssuedAt;
  claims["exp"] = kFarFutureExpiry;
  // The signature covers these exact bytes, including the dot. Encoding the claims a second time
  // for the result could give different bytes and a signature that does not match.
  const QByteArray signedPart = base64Url(dumpJson(header)) + '.' + base64Url(dumpJson(claims));
  const QByteArray signature =
      QMessageAuthenticationCode::hash(signedPart, QByteArrayLiteral("maralen-demo"), QCryptographicHash::Sha256);
  return QString::fromLatin1(signedPart + '.' + base64Url(signature));
}

// Returns a copy taken under the lock, because a registration on a service thread may append to
// the list at any moment.
QList<DemoAccount> DemoAnswers::accounts() const {
  std::lock_guard lock(mutex_);
  return accounts_;
}

void DemoAnswers::setPause(Pause pause) {
  // answerFrom() copies the hook under this same lock, so a request already waiting keeps the
  // pause it started with.
  std::lock_guard lock(mutex_);
  pause_ = std::move(pause);
}

// ---- answering

FakeAnswer DemoAnswers::answer(const FakeRequest& request) {
  // A HEAD request uses the file scripted for GET; there is no file name for HEAD itself.
  const QString method = request.method == u"HEAD" ? QStringLiteral("GET") : request.method;
  // No lock is needed for this lookup: the map is filled by the constructor and only read here.
  // Code that changes it later would need one.
  const auto found = answers_.constFind(method + u' ' + normalizedPath(request.path));
  if (found != answers_.constEnd()) {
    if (!found->sequence.isEmpty()) {
      std::lock_guard lock(mutex_);
      // Starts at 0 for a key not served before. It belongs to the path, not to a client, so
      // requests from all connections advance it together.
      int& served = sequenceServed_[found.key()];
      // The last answer repeats once the list is used up: with three answers, requests get
      // positions 0, 1, 2, 2 and so on.
      const std::pair<int, Json>& next = found->sequence.at(std::min<qsizetype>(served, found->sequence.size() - 1));
      ++served;
      return jsonAnswer(next.second, next.first);
    }
    if (!found->queryKey.isEmpty()) {
      const std::optional<QString> value = request.queryValue(found->queryKey);
      auto one = value ? found->byQuery.constFind(*value) : found->byQuery.constEnd();
      // The "*" entry covers a parameter that is present with an unlisted value. If the parameter
      // is absent, neither lookup applies and the file's own answer or the data file is used.
      if (value && one == found->byQuery.constEnd()) one = found->byQuery.constFind(QStringLiteral("*"));
      if (one != found->byQuery.constEnd()) return jsonAnswer(one->second, one->first);
      if (found->fallsThrough) return servePlain(request);
    }
    return answerFrom(*found, request);
  }
  if (request.method == u"GET" || request.method == u"HEAD") return servePlain(request);
  FakeAnswer refused = notFound();
  // Marks a write request that nobody scripted, so a test can tell it from a 404 written in an
  // answer file. A GET for a missing data file does not get this header.
  refused.withHeader(QStringLiteral("X-Demo-Unanswered"), QStringLiteral("1"));
  return refused;
}

// Works in a fixed order: delay, body checks, account action, then the answer itself. A failed
// check or action returns its own refusal, without the file's status or headers, but still after
// the delay.
FakeAnswer DemoAnswers::answerFrom(const DemoAnswerFile& file, const FakeRequest& request) {
  // A slow network, on this request's own thread.
  if (file.delayMs > 0) {
    // The hook is copied so that the wait happens with the mutex free. Waiting while holding it
    // would stall other requests that need accounts or sequences.
    Pause pause;
    {
      std::lock_guard lock(mutex_);
      pause = pause_;
    }
    if (pause) {
      pause(file.delayMs);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(file.delayMs));
    }
  }
  std::optional<Json> body;
  // The body is parsed only for files that use it here. "refresh" is left out because it accepts a
  // token from a header and must not fail on an unreadable body.
  if (!file.required.isEmpty() || file.account == u"sign-in" || file.account == u"register") {
    try {
      // An empty body becomes null instead of a parse error, so the client is told which fields
      // are missing.
      body = request.body.isEmpty()
                 ? Json()
                 : Json::parse(request.body.constData(), request.body.constData() + request.body.size());
    } catch (const std::exception&) {
      return jsonAnswer(Json{{"title", "One or more validation errors occurred."},
                             {"status", 400},
                             {"errors", {{"$", Json::array({"The request body is not valid JSON."})}}}},
                        400);
    }
    // A field with alternatives is reported by its first name: "title|name" with neither present
    // is reported as "title".
    QStringList missing;
    for (const QStringList& alternatives : file.required)
      if (!firstText(*body, alternatives)) missing << alternatives.first();
    if (!missing.isEmpty()) return validationRefusal(missing);
  }

  // Holds a copy, not a pointer into accounts_, because it is used after the lock is released and
  // a registration may move the list's elements meanwhile.
  std::optional<DemoAccount> account;
  {
    // One lock spans the whole action, so two registrations of the same name at once cannot both
    // pass the duplicate check before either is added.
    std::lock_guard lock(mutex_);
    if (file.account == u"sign-in") {
      // The login may be a username or an email under any of these keys, and its case does not
      // matter. The password must match exactly.
      const std::optional<QString> login =
          firstText(*body, {"Username", "username", "userName", "login", "email", "Email"});
      const std::optional<QString> password = firstText(*body, {"Password", "password"});
      for (const DemoAccount& candidate : std::as_const(accounts_))
        if (login && password && *password == candidate.password &&
            (login->compare(candidate.username, Qt::CaseInsensitive) == 0 ||
             login->compare(candidate.email, Qt::CaseInsensitive) == 0))
          account = candidate;
      if (!account) return message(401, QStringLiteral("Логин немесе құпиясөз қате"));
    } else if (file.account == u"register") {
      const std::optional<QString> username = firstText(*body, {"username", "Username", "userName", "name"});
      const std::optional<QString> password = firstText(*body, {"password", "Password"});
      const QString email = firstText(*body, {"email", "Email", "emailAddress"}).value_or(QString());
      if (!username || !password) return validationRefusal({QStringLiteral("username"), QStringLiteral("password")});
      // The email is compared only when one was sent, so accounts registered without an email do
      // not clash with each other.
      for (const DemoAccount& existing : std::as_const(accounts_))
        if (username->compare(existing.username, Qt::CaseInsensitive) == 0 ||
            (!email.isEmpty() && email.compare(existing.email, Qt::CaseInsensitive) == 0))
          return message(409, QStringLiteral("Бұл логин немесе email бұрын тіркелген"));
      DemoAccount created;
      // Accounts are never removed here, so the count gives a new number each time: after two
      // accounts the next is demo-user-3.
      created.id = QStringLiteral("demo-user-%1").arg(accounts_.size() + 1);
      created.username = *username;
      created.email = email;
      created.password = *password;
      created.displayName = *username;
      created.role = QStringLiteral("reader");
      created.accessToken = mintAccessToken(created);
      created.refreshToken = QStringLiteral("demo-refresh.") + created.id;
      // From here on sign-in, refresh and current find the new account too. It lives in memory
      // only; the accounts file is not changed.
      accounts_.append(created);
      account = created;
    } else if (file.account == u"refresh") {
      std::optional<QString> token;
      try {
        // An empty or malformed body throws and leaves the token unset, which leads to the header
        // lookup below.
        const Json sent = Json::parse(request.body.constData(), request.body.constData() + request.body.size());
        token = firstText(sent, {"refreshToken", "refresh_token", "RefreshToken"});
      } catch (const std::exception&) {
      }
      if (!token) token = request.header(u"x-refresh-token");
      // Refreshing changes nothing in the account, so the same two tokens stay valid and can be
      // used again.
      for (const DemoAccount& candidate : std::as_const(accounts_))
        if (token && *token == candidate.refreshToken) account = candidate;
      if (!account) return message(401, QStringLiteral("Refresh token is not valid"));
    } else if (file.account == u"current") {
      QString bearer = request.header(u"authorization").value_or(QString()).trimmed();
      // The prefix is seven characters with its space and matches in any case. A header that holds
      // the bare token without it is accepted as well.
      if (bearer.startsWith(QStringLiteral("Bearer "), Qt::CaseInsensitive)) bearer = bearer.mid(7).trimmed();
      for (const DemoAccount& candidate : std::as_const(accounts_))
        if (!bearer.isEmpty() && bearer == candidate.accessToken) account = candidate;
      if (!account) return message(401, QStringLiteral("Unauthorized"));
    }
  }

  FakeAnswer out;
  out.status = file.status;
  // Replaces the whole answer, so the file's headers have to be added after this line or they
  // would be lost.
  if (file.body) out = FakeAnswer::json(dumpJson(substituted(*file.body, account ? &*account : nullptr)), file.status);
  for (const auto& [name, value] : file.headers) out.withHeader(name, value);
  return out;
}

// Finds the file for a relative path, trying every folder in priority order. Within a folder the
// exact name comes before the one with ".json" added, so "api/books" can be served from
// api/books.json.
std::optional<QString> DemoAnswers::dataFile(const QString& relative) const {
  for (const QString& root : roots_) {
    for (const QString& candidate : {relative, relative + QStringLiteral(".json")}) {
      const QFileInfo info(QDir(root).filePath(candidate));
      const QString real = info.canonicalFilePath();
      // The canonical path must still lie under the folder, so a symbolic link that leads out of
      // it is not followed. The added slash keeps /data/demo2 from passing as part of /data/demo.
      if (info.isFile() && real.startsWith(root + u'/')) return real;
    }
  }
  return std::nullopt;
}

// Serves a data file as it is on disk, without filling placeholders, and answers 404 for whatever
// it will not or cannot read.
FakeAnswer DemoAnswers::servePlain(const FakeRequest& request) const {
  QStringList parts;
  for (const QString& part : request.path.split(u'/', Qt::SkipEmptyParts)) {
    // The request path is already percent-decoded, so an encoded ".." shows up here as a plain
    // segment. Empty segments are skipped, which makes "//api//books" the same as "/api/books".
    if (part == u"." || part == u".." || part.contains(u'\\') || part.contains(QChar(0))) return notFound();
    parts << part;
  }
  const QString relative = parts.join(u'/');
  static const QRegularExpression answerFile(QStringLiteral("\\.(GET|POST|PUT|PATCH|DELETE)\\.json$"));
  // The service folder holds the accounts with their passwords, and a path ending like an answer
  // file names a script rather than data. The bare "/" has no file to serve.
  if (parts.isEmpty() || relative.startsWith(QStringLiteral("service/")) || answerFile.match(relative).hasMatch())
    return notFound();
  const std::optional<QString> path = dataFile(relative);
  if (!path) return notFound();
  QFile file(*path);
  if (!file.open(QIODevice::ReadOnly)) return notFound();
  // The type comes from the file that was found, not from the request, so "/api/books" served from
  // books.json is still sent as JSON.
  const QString type = path->endsWith(u".json") ? QStringLiteral("application/json; charset=utf-8")
                                                : QMimeDatabase().mimeTypeForFile(*path).name();
  FakeAnswer answer = FakeAnswer::text(file.readAll(), type);
  answer.withHeader(QStringLiteral("Accept-Ranges"), QStringLiteral("bytes"));
  // The HTTP library cuts a 206 to the request's range and writes its
  // Content-Range, or refuses a range past the end with 416.
  if (request.header(u"range")) answer.status = 206;
  return answer;
}

}  // namespace maralen::testing
