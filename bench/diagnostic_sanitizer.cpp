// The three sanitizers over 1 MB of text of several kinds: log-like prose,
// and texts built to make a backtracking pattern slow (long runs that almost
// match, many near-misses, unterminated quotes). The goal is under 20 ms for
// each sanitizer on each kind.
#include "services/diagnostic_sanitizer.h"
#include "utils/app_context.h"

#include <QString>

#include <benchmark/benchmark.h>

#include <functional>
#include <random>

namespace {

constexpr int kSize = 1 << 20;

QString repeatTo(const QString& unit) {
  QString text;
  text.reserve(kSize + unit.size());
  while (text.size() < kSize) text += unit;
  text.truncate(kSize);
  return text;
}

QString logLike() {
  static const char16_t* const kLines[] = {
      u"Exception: GET http://10.0.0.5:8080/api/books?page=2 failed after 30 s\n",
      u"Кітапты жүктеу сәтсіз аяқталды, қайта көріңіз.\n",
      u"at /home/deploy/app/lib/main.dart:120:7 in loadBook\n",
      u"Server=db1;Database=shop;User Id=sa;Password=pw1\n",
      u"Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJ1MSJ9.c2lnbmF0dXJl\n",
      u"{\"token\":\"abc\",\"refreshToken\":\"def\",\"count\":3,\"name\":\"Абай\"}\n",
      u"card 1234567812345678 declined; host 192.168.1.20 unreachable\n",
      u"Оқырман кітапты ашты, 42-бетке жетті, бәрі дұрыс.\n",
  };
  std::mt19937 random(7);
  QString text;
  text.reserve(kSize + 200);
  while (text.size() < kSize) text += QString::fromUtf16(kLines[random() % std::size(kLines)]);
  text.truncate(kSize);
  return text;
}

// Each kind is chosen to defeat one pattern if it backtracked.
QString kind(int which) {
  switch (which) {
    case 0: return logLike();
    case 1: return repeatTo(QStringLiteral("1.1.1.1.1.1.1.1.1."));  // addresses never ending
    case 2: return QStringLiteral("Server=") + repeatTo(QStringLiteral("; Database Database Uid "));
    case 3: return repeatTo(QStringLiteral("/home/a/home/b:/tmp"));    // paths back to back
    case 4: return repeatTo(QStringLiteral("a"));                      // one endless base64 run
    case 5: return repeatTo(QStringLiteral("aaaaaaaaaaaaaaaa."));      // JWT-like, never three parts
    case 6: return repeatTo(QStringLiteral("tokentokentoken"));        // key words without a value
    case 7: return repeatTo(QStringLiteral("\"password\": \"\\\"x"));  // unterminated JSON strings
    case 8: return repeatTo(QStringLiteral("Bearer "));                // schemes without a credential
    default: return repeatTo(QStringLiteral("0123456789"));            // one endless digit run
  }
}

const char* kindName(int which) {
  static const char* const kNames[] = {"log",       "dotted_digits", "connection",  "paths",   "base64_run",
                                       "jwt_parts", "key_words",     "open_quotes", "bearers", "digits"};
  return kNames[which];
}
constexpr int kKinds = 10;

void run(benchmark::State& state, const std::function<QString(const QString&)>& sanitize, const QString& text) {
  for (auto _ : state) benchmark::DoNotOptimize(sanitize(text));
  state.SetBytesProcessed(int64_t(state.iterations()) * text.size() * 2);
}

}  // namespace

int main(int argc, char** argv) {
  const maralen::AppContext context;
  std::vector<QString> texts;
  for (int i = 0; i < kKinds; ++i) texts.push_back(kind(i));
  for (int i = 0; i < kKinds; ++i) {
    const QString& text = texts[size_t(i)];
    benchmark::RegisterBenchmark((std::string("BM_SanitizeDiagnosticText/") + kindName(i)).c_str(),
                                 [&text](benchmark::State& s) {
                                   run(
                                       s, [](const QString& t) { return maralen::sanitizeDiagnosticText(t); }, text);
                                 })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("BM_SanitizeUserVisibleError/") + kindName(i)).c_str(),
                                 [&text](benchmark::State& s) {
                                   run(
                                       s, [](const QString& t) { return maralen::sanitizeUserVisibleError(t); }, text);
                                 })
        ->Unit(benchmark::kMillisecond);
    // An error word up front, so the on-screen check does its whole work.
    const QString errorLike = QStringLiteral("error: ") + text;
    benchmark::RegisterBenchmark((std::string("BM_SanitizePotentialUserVisibleText/") + kindName(i)).c_str(),
                                 [errorLike](benchmark::State& s) {
                                   run(
                                       s, [](const QString& t) { return maralen::sanitizePotentialUserVisibleText(t); },
                                       errorLike);
                                 })
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
