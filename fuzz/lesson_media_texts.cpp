// Failure texts of the players and the server through the lesson player's
// address describer and user texts: every address left in the result is in
// its described form (scheme, host and "/...", no user, path or query), a
// second pass changes nothing, and a failure's user text describes its
// addresses the same way.
#include "controllers/courses/lesson_player_state.h"
#include "fuzz_support.h"
#include "utils/plain_exception.h"

#include <QRegularExpression>

using namespace maralen;
using maralen::fuzz::show;

namespace {

// The addresses the describer would see in `text`, as it cuts them.
QStringList addressesIn(const QString& text) {
  static const QRegularExpression address(QStringLiteral(R"([A-Za-z][A-Za-z0-9+.\-]*://[^\s"'<>]+)"));
  QStringList out;
  for (auto it = address.globalMatch(text); it.hasNext();) {
    QString found = it.next().captured();
    while (!found.isEmpty() && !found.endsWith(QStringLiteral("/...")) &&
           QStringLiteral(".,;:!?)]").contains(found.back()))
      found.chop(1);
    out << found;
  }
  return out;
}

void checkDescribed(const QString& input, const QString& output) {
  for (const QString& found : addressesIn(output)) {
    FUZZ_CHECK(!found.contains(u'@') && !found.contains(u'?'),
               "an address kept its user or query: " + show(found) + "\ninput " + show(input));
    FUZZ_CHECK(found.contains(QStringLiteral("/...")),
               "an address kept its path: " + show(found) + "\ninput " + show(input));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = fuzz::textOf(data, size);
  const QString described = LessonPlayerState::describeUrlsInText(text);
  checkDescribed(text, described);
  FUZZ_CHECK(LessonPlayerState::describeUrlsInText(described) == described,
             "a second pass changed the text\ninput " + show(text));
  const QString shown = LessonPlayerState::mapErrorToMessage(std::make_exception_ptr(PlainException(text)));
  FUZZ_CHECK(!shown.isEmpty(), "an empty user text\ninput " + show(text));
  checkDescribed(text, shown);
  return 0;
}
