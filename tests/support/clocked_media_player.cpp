/*
 * Simulates playback by moving a number forward on a periodic timer instead of decoding sound.
 * load() and open() measure a WAV file through readFile() and wavDurationMs(), play() starts the
 * timer, and tick() advances the position, reports it and ends playback at the duration. Changes
 * of state go through setState(), which tells the listeners. A file has to be read successfully
 * before play(), which throws while the state is Idle.
 */
#include "support/clocked_media_player.h"

#include <algorithm>

#include <QFile>
#include <QtEndian>

#include <cmath>

namespace maralen::testing {

ClockedMediaPlayer::ClockedMediaPlayer(Script script) : script_(script), timer_(std::make_unique<PeriodicTimer>()) {
  QObject::connect(timer_.get(), &PeriodicTimer::tick, timer_.get(), [this] { tick(); });
}

ClockedMediaPlayer::~ClockedMediaPlayer() = default;

qint64 ClockedMediaPlayer::wavDurationMs(const QByteArray& bytes) {
  if (bytes.size() < 44 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE") return -1;
  qint64 byteRate = 0;
  qsizetype at = 12;
  while (at + 8 <= bytes.size()) {
    const QByteArray id = bytes.mid(at, 4);
    const quint32 size = qFromLittleEndian<quint32>(bytes.constData() + at + 4);
    // The format chunk's body starts 8 bytes after its id: the format tag is at body offset 0 and
    // the byte rate at offset 8, hence at + 16.
    if (id == "fmt " && size >= 16 && at + 8 + 16 <= bytes.size()) {
      if (qFromLittleEndian<quint16>(bytes.constData() + at + 8) != 1) return -1;  // PCM only
      byteRate = qFromLittleEndian<quint32>(bytes.constData() + at + 16);
    } else if (id == "data") {
      if (byteRate <= 0) return -1;
      // A file cut short has fewer bytes than its header claims, so only those present count. At
      // 16000 bytes per second, 4000 bytes give 250 ms.
      const qint64 available = std::min<qint64>(size, bytes.size() - at - 8);
      return available * 1000 / byteRate;
    }
    // Chunks are padded to an even length: a body of 5 bytes takes 8 + 5 + 1 = 14 bytes in all.
    at += 8 + qsizetype(size) + (size & 1);
  }
  return -1;
}

QByteArray ClockedMediaPlayer::makeWav(qint64 ms) {
  constexpr quint32 rate = 8000;
  // For 250 ms this gives 2000 samples, so 4000 data bytes, which wavDurationMs() reads back as
  // 250.
  const quint32 samples = quint32(ms * rate / 1000);
  QByteArray out;
  auto put32 = [&out](quint32 v) {
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
  };
  auto put16 = [&out](quint16 v) {
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
  };
  out.append("RIFF");
  // The size leaves out the first 8 bytes of the file: 4 for "WAVE", 24 for the format chunk and 8
  // for the data header make 36.
  put32(36 + samples * 2);
  out.append("WAVEfmt ");
  put32(16);
  put16(1);         // PCM
  put16(1);         // mono
  put32(rate);      // sample rate
  put32(rate * 2);  // byte rate
  put16(2);         // block align
  put16(16);        // bits
  out.append("data");
  put32(samples * 2);
  for (quint32 i = 0; i < samples; ++i) put16(quint16(qint16(std::lround(2000 * std::sin(i * 2 * M_PI * 440 / rate)))));
  return out;
}

void ClockedMediaPlayer::readFile(const QString& path) {
  QFile file(path);
  const qint64 duration = script_.refuseFiles || !file.open(QIODevice::ReadOnly) ? -1 : wavDurationMs(file.readAll());
  if (duration < 0) {
    // Leaving Loading before the throw makes a later play() fail as "nothing is loaded".
    setState(false, MediaProcessingState::Idle);
    throw MediaPlayerError(QStringLiteral("not a playable file: ") + path);
  }
  durationMs_ = duration;
  positionMs_ = 0;
}

QCoro::Task<void> ClockedMediaPlayer::stop() {
  *script_.log << QStringLiteral("stop");
  timer_->stop();
  positionMs_ = 0;
  setState(false, MediaProcessingState::Idle);
  co_return;
}

QCoro::Task<void> ClockedMediaPlayer::load(QString path) {
  *script_.log << QStringLiteral("load");
  setState(false, MediaProcessingState::Loading);
  readFile(path);
  setState(false, MediaProcessingState::Ready);
  co_return;
}

QCoro::Task<void> ClockedMediaPlayer::open(QString path) {
  *script_.log << QStringLiteral("open");
  setState(false, MediaProcessingState::Loading);
  readFile(path);
  setState(false, MediaProcessingState::Ready);
  co_return;
}

void ClockedMediaPlayer::setVolume(double volume) {
  *script_.log << QStringLiteral("volume %1").arg(volume);
  volume_ = volume;
}

QCoro::Task<void> ClockedMediaPlayer::play() {
  *script_.log << QStringLiteral("play");
  // A scripted failure comes before the state is looked at and leaves it unchanged, so a retry can
  // succeed once the count is used up.
  if (script_.failingPlays > 0) {
    --script_.failingPlays;
    throw MediaPlayerError(QStringLiteral("the output refused to start"));
  }
  if (state_.processing == MediaProcessingState::Idle) throw MediaPlayerError(QStringLiteral("nothing is loaded"));
  if (state_.processing == MediaProcessingState::Completed) positionMs_ = 0;
  setState(true, MediaProcessingState::Ready);
  timer_->start(script_.reportEveryMs);
  co_return;
}

QCoro::Task<void> ClockedMediaPlayer::pause() {
  *script_.log << QStringLiteral("pause");
  timer_->stop();
  // Keeping the processing state matters after the end: Completed stays Completed, and the next
  // play() starts again from 0.
  setState(false, state_.processing);
  co_return;
}

QCoro::Task<void> ClockedMediaPlayer::seek(qint64 positionMs) {
  *script_.log << QStringLiteral("seek");
  positionMs_ = std::clamp<qint64>(positionMs, 0, std::max<qint64>(durationMs_, 0));
  co_return;
}

QCoro::Task<void> ClockedMediaPlayer::dispose() {
  *script_.log << QStringLiteral("dispose");
  timer_->stop();
  // Dropping the callbacks means that nothing is reported after disposal.
  events_ = {};
  disposed_ = true;
  co_return;
}

void ClockedMediaPlayer::tick() {
  // The last step is shortened to land on the end: 120 ms with reports every 50 ms gives 50, 100
  // and 120.
  positionMs_ = std::min(durationMs_, positionMs_ + script_.reportEveryMs);
  if (events_.onPosition) events_.onPosition(positionMs_);
  if (positionMs_ >= durationMs_) {
    timer_->stop();
    setState(false, MediaProcessingState::Completed);
  }
}

void ClockedMediaPlayer::setState(bool playing, MediaProcessingState processing) {
  const MediaPlayerState next{playing, processing};
  if (next == state_) return;
  const bool processingChanged = next.processing != state_.processing;
  // Stored before the callbacks run, so a listener that asks state() sees the new value. Pausing
  // in Ready changes only the playing flag and so skips onProcessingState.
  state_ = next;
  if (events_.onState) events_.onState(state_);
  if (processingChanged && events_.onProcessingState) events_.onProcessingState(processing);
}

}  // namespace maralen::testing
