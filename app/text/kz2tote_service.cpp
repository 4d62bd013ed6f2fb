#include "text/kz2tote_service.h"

#include "text/kazakh_only_conversion.h"
#include "text/tote_letter_conversion.h"
#include "text/tote_post_processing.h"
#include "text/tote_pre_processing.h"
#include "text/tote_text_builder.h"
#include "utils/app_error.h"

#include <exception>

namespace maralen {

namespace {

QString failureText() {
  return QStringLiteral("Error: ") + describeException(std::current_exception());
}

// The two buffers the passes of a conversion write into, kept by each
// thread between conversions. Every pass of a large text would otherwise
// take fresh memory from the system and fault in each of its pages, which
// costs more than the conversion itself.
struct Scratch {
  QString first;
  QString second;
  bool busy = false;
};

// Buffers beyond this many code units are not kept for the next text. The
// limit holds the buffers of a 16 MiB text with their room, so that
// converting texts up to that size costs the same per unit however large
// they are; the program's own texts (segments, titles) stay far below it.
// Room never written is address space only: no page of it is taken.
constexpr qsizetype kKeptCapacity = qsizetype(32) << 20;

void release(QString& buffer) {
  if (buffer.capacity() > kKeptCapacity) buffer = QString();
}

QString runPipeline(const QString& text, QString& first, QString& second) {
  // Room for whatever a pass writes, taken once per buffer: a buffer that
  // had to grow during a pass would copy what was written so far and fault
  // in fresh pages, which for a large text costs more than the pass.
  const qsizetype n = text.size();
  const qsizetype room = n + n / 2 + n / 4 + 64;
  for (QString* buffer : {&first, &second}) {
    if (buffer->capacity() >= room) continue;
    buffer->resize(0);  // nothing to carry over
    buffer->reserve(room);
  }
  tote::PassChain chain(text, first, second);
  tote::preProcessInto(chain);
  chain.run(tote::convertKzToTtFastInto);
  tote::postProcessInto(chain);
  if (!chain.changed()) return text;
  QString& result = &chain.current() == &first ? first : second;
  // A buffer too large to keep goes to the caller as it is: a copy would
  // take as much fresh memory again, and faulting in fresh pages costs more
  // than the conversion.
  if (result.capacity() > kKeptCapacity) return std::move(result);
  // An exact copy: the buffers stay with the thread.
  return QString(result.constData(), result.size());
}

}  // namespace

QString Kz2ToteService::convert(const QString& text) {
  if (text.isEmpty()) return text;
  thread_local Scratch scratch;
  if (scratch.busy) {
    QString first;
    QString second;
    return runPipeline(text, first, second);
  }
  scratch.busy = true;
  struct Done {
    Scratch& scratch;
    ~Done() {
      scratch.busy = false;
      release(scratch.first);
      release(scratch.second);
    }
  } done{scratch};
  return runPipeline(text, scratch.first, scratch.second);
}

QString Kz2ToteService::kz2tote(const QString& text) {
  if (text.isEmpty()) return text;
  try {
    return convert(text);
  } catch (...) {
    return failureText();
  }
}

QString Kz2ToteService::kz2toteKazakhOnly(const QString& text) {
  if (text.isEmpty()) return text;
  try {
    return tote::convertKazakhSentencesOnly(text);
  } catch (...) {
    return failureText();
  }
}

}  // namespace maralen
