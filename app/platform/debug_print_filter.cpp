/*
 * Sends the process's Qt messages to standard error, dropping the debug and info ones.
 */
#include "platform/debug_print_filter.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstdio>

namespace maralen {
namespace {

void filterMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtDebugMsg || type == QtInfoMsg) return;
  const QByteArray line = qFormatLogMessage(type, context, message).toLocal8Bit();
  std::fprintf(stderr, "%s\n", line.constData());
  // Qt aborts after a fatal message's handler returns, so the line is flushed first.
  std::fflush(stderr);
}

}  // namespace

void installDebugPrintFilter() {
  qInstallMessageHandler(filterMessage);
}

}  // namespace maralen
