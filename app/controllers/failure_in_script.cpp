/*
 * Rewrites a failure text for display through a chain of replacements, each working on the result
 * of the one before: fixed phrases first, then the transport's message, then the exception
 * markers. Text that matches none of them passes through as shownFailure() returned it.
 */
#include "controllers/failure_in_script.h"

#include "controllers/screen_state.h"

#include <QRegularExpression>

#include <utility>

namespace maralen {

const QString kNoConnection = QStringLiteral("Серверге қосылу мүмкін болмады. Интернетті тексеріп, қайта көріңіз.");

QString failureInCyrillic(const QString& failure) {
  QString shown = ScreenNotice::shownFailure(failure);
  // The blanks at the edges belong to the matches, so they must stay paired on both sides.
  static const std::pair<QString, QString> fixed[] = {
      {QString::fromUtf8("\u0642\u0627\u064A\u062A\u0627 \u0633\u0649\u0646\u0627\u067E "
                         "\u0643\u0648\u0631\u0649\u06AD\u0649\u0632 "),
       QStringLiteral("Қайта сынап көріңіз ")},
      {QString::fromUtf8(" \u0631\u06D5\u062A:"), QStringLiteral(" рет:")},
      {QString::fromUtf8("\u0628\u06D5\u0644\u06AF\u0649\u0633\u0649\u0632 "
                         "\u0642\u0627\u062A\u06D5\u0644\u0649\u0643"),
       QStringLiteral("Белгісіз қателік")},
  };
  for (const auto& [tote, cyrillic] : fixed) shown.replace(tote, cyrillic);
  // The transport's own English account of a request that reached no
  // server (no network, the server down) says the same in Kazakh.
  static const QRegularExpression transport(QStringLiteral("HTTP request (to \\S+ )?failed: .*$"));
  // Replaces from "HTTP request" to the end of the text; whatever stands before it is kept.
  shown.replace(transport, kNoConnection);
  // An inner marker leaves its colon behind, "A: Exception: B" becoming "A: B"; a leading one is
  // cut whole below.
  shown.replace(QStringLiteral(": Exception: "), QStringLiteral(": "));
  const QString marker = QStringLiteral("Exception: ");
  if (shown.startsWith(marker)) shown.remove(0, marker.size());
  return shown;
}

}  // namespace maralen
