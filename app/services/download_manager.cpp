/*
 * Fetches a book's document, audio and timeline into the book's own folder and answers where the
 * stored files are. Each public download builds a key from the kind and the book id, and
 * joinOrStart either starts a flight under that key or follows the one already running; the
 * flights and their progress fan-outs live in the shared Core. The document comes in one piece
 * from ProtectedBookDocumentService, while audio and timeline try a list of addresses in turn and
 * stream the body to a PartFile or a temporary ZIP archive. The coroutines take their arguments by
 * value and hold the Core by shared_ptr, so what they use outlives each suspension. Failures
 * inside a flight end as a failed DownloadResult, not as an exception for the caller.
 */
#include "services/download_manager.h"

#include "config/api_config.h"
#include "platform/app_paths.h"
#include "security/book_document_security_exception.h"
#include "services/book_remote_api.h"
#include "services/protected_book_document_service.h"
#include "services/routing_http_client.h"
#include "storage/atomic_file.h"
#include "storage/file_system_error.h"
#include "storage/stale_companions.h"
#include "storage/worker_job.h"
#include "utils/app_context.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "utils/keyed_single_flight.h"
#include "utils/url_parts.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <algorithm>
#include <exception>
#include <map>
#include <utility>
#include <vector>

namespace maralen {

const QString DownloadManager::kNoStorageMessage = QStringLiteral("Құрылғы storage рұқсаты шектеулі");
const QString DownloadManager::kEmptyTimelineNote = QStringLiteral("创建了空时间轴文件");
const QString DownloadManager::kAllAttemptsFailed = QStringLiteral("所有下载尝试都失败");
const QString DownloadManager::kDownloadErrorPrefix = QStringLiteral("下载出错: ");

// Looks at UTF-16 units, so a letter outside ASCII is refused, as are dot, slash and percent sign.
// An id such as ".." or "a/b" therefore fails, and an accepted one stays a single segment in a
// folder path and in an address, with no escaping needed.
bool validIdentifier(const QString& bookId) {
  if (bookId.isEmpty() || bookId.size() > 160) return false;
  for (const QChar c : bookId) {
    const char16_t u = c.unicode();
    const bool ok =
        (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_' || u == u'-';
    if (!ok) return false;
  }
  return true;
}

void requireValidIdentifier(const QString& bookId) {
  if (!validIdentifier(bookId)) throw BookDocumentSecurityException(ProtectedBookDocumentService::kInvalidIdMessage);
}

namespace {

enum class Kind { Timeline, Audio };

const QString kSegmentsFolder = QStringLiteral("segments");
const QString kAudioFolder = QStringLiteral("audio");
const QString kImagesFolder = QStringLiteral("images");
const QString kDocumentName = QStringLiteral("book_segments.json");
const QString kAudioName = QStringLiteral("audio_book.mp3");
const QString kTimelineName = QStringLiteral("timeline.json");
// A ZIP file with at least one entry begins with these four bytes. Landing::open compares them
// with the start of the body, so the format is decided by content and not by the answer's headers.
const QByteArray kZipMagic("PK\x03\x04", 4);

void log(const QString& line) {
  qWarning().noquote() << QStringLiteral("[DownloadManager] ") + line;
}

// Serves in log lines and also as the first part of the flight key, so the two names must stay
// different.
QString kindName(Kind kind) {
  return kind == Kind::Audio ? QStringLiteral("audio") : QStringLiteral("timeline");
}

// Everyone following one running download: each caller's progress
// listener, from the moment it joined until its result.
class ProgressFanOut {
 public:
  using Token = quint64;

  // Gives a token even when the listener is empty, so callers can later adopt or remove it without
  // a special case. An empty listener is not stored, and so report never calls one.
  Token add(DownloadProgressCallback listener) {
    const Token token = ++last_;
    if (listener) listeners_.emplace_back(token, std::move(listener));
    return token;
  }
  void remove(Token token) {
    std::erase_if(listeners_, [token](const auto& entry) { return entry.first == token; });
  }
  // Moves a caller's listener here from the fan-out it first joined.
  Token adopt(ProgressFanOut& from, Token token) {
    // Tokens are unique only within one fan-out, so the listener needs a new one here: both sides
    // may have handed out 1. `from` must be another object, because this loop would otherwise
    // append to the vector it walks; joinOrStart checks that before calling.
    Token mine = ++last_;
    for (auto& entry : from.listeners_) {
      if (entry.first == token) listeners_.emplace_back(mine, std::move(entry.second));
    }
    from.remove(token);
    return mine;
  }
  void report(const DownloadProgress& progress) const {
    // A listener may join or leave while it is told.
    const std::vector<std::pair<Token, DownloadProgressCallback>> now = listeners_;
    // The loop runs over the copy, so a listener removed during it still gets this one report, and
    // one added during it waits for the next.
    for (const auto& [token, listener] : now) {
      // An exception from one listener is logged here so that it neither ends the download nor
      // keeps the report from the other callers.
      try {
        listener(progress);
      } catch (const std::exception& error) {
        log(QStringLiteral("a progress listener failed: ") + QString::fromUtf8(error.what()));
      }
    }
  }

 private:
  Token last_ = 0;
  std::vector<std::pair<Token, DownloadProgressCallback>> listeners_;
};

using Reporter = std::function<void(const DownloadProgress&)>;

DownloadProgress progressOf(double value, bool complete = false) {
  DownloadProgress progress;
  progress.progress = value;
  progress.isComplete = complete;
  return progress;
}

DownloadProgress failureOf(double value, const QString& message) {
  DownloadProgress progress;
  progress.progress = value;
  progress.hasError = true;
  progress.errorMessage = message;
  return progress;
}

// Lists all four folders, present or not; makeBookDirectories skips those that exist.
QStringList missingFolders(const QString& bookDir) {
  return {bookDir, QDir(bookDir).filePath(kSegmentsFolder), QDir(bookDir).filePath(kAudioFolder),
          QDir(bookDir).filePath(kImagesFolder)};
}

// A file that is there and holds something.
bool hasContent(const QString& path) {
  const QFileInfo info(path);
  return info.isFile() && info.size() > 0;
}

}  // namespace

// Running coroutines hold their own shared_ptr to this, so it lives until the last of them ends,
// even if the manager goes first. The progress map has no lock, so downloads must be started and
// resumed on one thread.
struct DownloadManager::Core {
  QString base;
  qint64 audioLimit = kDefaultAudioSizeLimit;
  // One download per file; late callers share the running one.
  KeyedSingleFlight<DownloadResult> flights;
  // The progress of each running download, told to all who follow it.
  std::map<QString, std::shared_ptr<ProgressFanOut>> progress;
};

namespace {

using Core = DownloadManager::Core;
using Start = std::function<QCoro::Task<DownloadResult>(Reporter)>;

// The download itself, under `key`: its progress goes to `fanOut`, which
// the late callers find in the core while it runs. Never raises.
QCoro::Task<DownloadResult> runFlight(std::shared_ptr<Core> core, QString key, std::shared_ptr<ProgressFanOut> fanOut,
                                      Start start) {
  // Set before the first co_await, so that a caller who joins while the download is suspended
  // finds the fan-out to follow.
  core->progress[key] = fanOut;
  DownloadResult result;
  try {
    const Reporter report = [fanOut](const DownloadProgress& progress) { fanOut->report(progress); };
    result = co_await start(report);
  } catch (...) {
    // Turning the exception into a result gives each caller that joined the same failed answer.
    result = DownloadResult::failed(failureTextForm(std::current_exception()));
  }
  // The entry goes only if it is still this flight's own. Comparing the pointers keeps a flight
  // from erasing the fan-out of another one registered under the same key.
  if (const auto it = core->progress.find(key); it != core->progress.end() && it->second == fanOut)
    core->progress.erase(it);
  co_return result;
}

// Joins the running download under `key`, or starts it. The caller hears
// the progress from now on, whichever caller started the download.
QCoro::Task<DownloadResult> joinOrStart(std::shared_ptr<Core> core, QString key, DownloadProgressCallback onProgress,
                                        Start start) {
  // Listening before the start, a starter hears the first report too.
  auto fresh = std::make_shared<ProgressFanOut>();
  ProgressFanOut::Token token = fresh->add(std::move(onProgress));
  // Not a coroutine itself: it passes copies to runFlight, whose frame then owns them, so nothing
  // refers back to this closure once it has returned.
  const std::function<QCoro::Task<DownloadResult>()> begin = [core, key, fresh, start] {
    return runFlight(core, key, fresh, start);
  };
  auto joined = core->flights.run(key, begin);
  // A download was running: follow its progress instead.
  std::shared_ptr<ProgressFanOut> followed = fresh;
  // A different fan-out here means another caller started the download. Say A runs "audio:b1" with
  // its listener as token 1: B's listener, also token 1 in its own fan-out, moves to A's and
  // becomes token 2. The starter finds `fresh` itself, and with no entry at all there is nothing
  // left to follow; both keep their own token.
  if (const auto it = core->progress.find(key); it != core->progress.end() && it->second != fresh) {
    followed = it->second;
    token = followed->adopt(*fresh, token);
  }
  DownloadResult result = co_await joined;
  // The token belongs to `followed`, which is the caller's own fan-out for a starter and the
  // running download's for a late caller.
  followed->remove(token);
  co_return result;
}

// Accept and the stored access token, as it is: never refreshed here.
QCoro::Task<HttpHeaders> withAuthHeaders() {
  HttpHeaders headers;
  if (!headers.contains(u"Accept")) headers.set(QStringLiteral("Accept"), QStringLiteral("application/json"));
  const BookRemoteApi::AccessTokenProvider tokens = BookRemoteApi::storedAccessToken();
  const std::optional<QString> token = co_await tokens();
  // With no token, or an empty one, the request goes out without Authorization instead of failing.
  if (token && !token->isEmpty()) headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *token);
  co_return headers;
}

QCoro::Task<std::optional<QMap<QString, QString>>> makeBookDirectories(QString bookId) {
  requireValidIdentifier(bookId);
  const std::optional<QString> support = co_await DownloadManager::supportFolder();
  if (!support) co_return std::nullopt;
  const QString bookDir = DownloadManager::bookFolder(*support, bookId);
  for (const QString& folder : missingFolders(bookDir)) {
    // Tests for a folder, not for mere existence: a plain file in its place is not skipped, so
    // mkpath fails on it and the error is raised here, not at a later write.
    if (QFileInfo(folder).isDir()) continue;
    if (!QDir().mkpath(folder))
      throw FileSystemError(QStringLiteral("cannot make the folder %1").arg(QDir::toNativeSeparators(folder)));
  }
  // The keys are read by name elsewhere: fetchDocument takes "segmentsDir" and fetchKind
  // "audioDir". A missing key would read as an empty string and turn the target into a relative
  // path, so rename them together.
  QMap<QString, QString> folders;
  folders.insert(QStringLiteral("bookDir"), bookDir);
  folders.insert(QStringLiteral("segmentsDir"), QDir(bookDir).filePath(kSegmentsFolder));
  folders.insert(QStringLiteral("audioDir"), QDir(bookDir).filePath(kAudioFolder));
  folders.insert(QStringLiteral("imagesDir"), QDir(bookDir).filePath(kImagesFolder));
  co_return folders;
}

// ---- the document

QCoro::Task<DownloadResult> fetchDocument(QString bookId, Reporter report) {
  const std::shared_ptr<HttpClient> client = RoutingHttpClient::create();
  DownloadResult result;
  try {
    report(progressOf(0.0));
    const ProtectedBookDocumentService::ByteProgress onBytes = [report](qint64 received, qint64 total) {
      DownloadProgress progress;
      // The last 0.05 is left for writing the file. With 50 of 200 bytes this gives 0.95 * 0.25 =
      // 0.2375. A total below 1 skips the division, and the clamp holds the value at 0.95 if more
      // arrives than was declared.
      progress.progress = total >= 1 ? 0.95 * std::clamp(double(received) / double(total), 0.0, 1.0) : 0.0;
      progress.bytesDownloaded = received;
      progress.totalBytes = total;
      report(progress);
    };
    // The whole document is in memory before any folder is made, so a failed download leaves no
    // empty book folder behind.
    const QByteArray bytes = co_await ProtectedBookDocumentService::instance().download(bookId, client, onBytes);
    const std::optional<QMap<QString, QString>> folders = co_await makeBookDirectories(bookId);
    if (!folders) throw AppError(DownloadManager::kNoStorageMessage);
    const QString path = QDir(folders->value(QStringLiteral("segmentsDir"))).filePath(kDocumentName);
    {
      // If writing or committing raises, the catch below makes it a failed result and the
      // ".decompressed" copy is not touched.
      PartFile part(path);
      part.write(bytes);
      part.commit();
    }
    // A copy found here belongs to the document just replaced, so it is removed only after the
    // commit. The new document is already in place, so failing to remove the copy is logged and
    // the download still succeeds.
    const QString stale = path + QStringLiteral(".decompressed");
    if (QFileInfo::exists(stale) && !QFile::remove(stale))
      log(QStringLiteral("cannot remove a stale decompressed copy"));
    report(progressOf(1.0, true));
    result = DownloadResult::succeeded(path);
  } catch (...) {
    const QString text = failureTextForm(std::current_exception());
    report(failureOf(0.0, text));
    result = DownloadResult::failed(text);
  }
  // Reached after success and failure alike, because the catch falls through and does not return.
  client->close();
  co_return result;
}

// ---- audio and timeline

// Where one candidate's body goes while it arrives: the target's part, or a
// temporary archive when the body is a ZIP file.
struct Landing {
  // After open() exactly one of the two is set, and write() relies on that: it must not be called
  // before. The archive removes its own file when the Landing goes out of scope, as QTemporaryFile
  // does by default.
  std::optional<PartFile> part;
  std::unique_ptr<QTemporaryFile> archive;

  void open(const QString& target, const QByteArray& head) {
    // `head` has at least four bytes unless the whole body is shorter. Such a short body cannot be
    // an archive and goes to the part.
    if (head.size() > 3 && head.startsWith(kZipMagic)) {
      // Lies beside the target, inside the book folders, where removeStaleCompanions can find it
      // if the process is killed before the file removes itself.
      archive =
          std::make_unique<QTemporaryFile>(QFileInfo(target).absolutePath() + QStringLiteral("/.download-XXXXXX.zip"));
      if (!archive->open())
        throw FileSystemError(QStringLiteral("cannot write a temporary archive: %1").arg(archive->errorString()));
      StaleCompanions::holdWhileWriting(*archive);
    } else {
      part.emplace(target);
    }
    // These bytes have already been taken from the stream, so they must be written before the next
    // chunk.
    write(head);
  }
  void write(const QByteArray& bytes) {
    // An empty body still opens a part, of size 0, which tryCandidate then refuses.
    if (bytes.isEmpty()) return;
    if (part) {
      part->write(bytes);
    } else if (archive->write(bytes) != bytes.size()) {
      // Reached for a short write, as on a full disk, as well as for -1.
      throw FileSystemError(QStringLiteral("cannot write a temporary archive: %1").arg(archive->errorString()));
    }
  }
  bool isOpen() const { return part || archive; }
};

// Takes the matching entry of a downloaded archive onto the target. False
// when the archive has none.
bool extractEntry(QTemporaryFile& archive, const QString& target, Kind kind, qint64 limit) {
  // ZipReader opens the file by its name, so bytes still in this object's buffer would be missing
  // from what it reads.
  if (!archive.flush())
    throw FileSystemError(QStringLiteral("cannot write a temporary archive: %1").arg(archive.errorString()));
  const ZipReader reader(archive.fileName());
  const qsizetype chosen =
      DownloadManager::chooseZipEntry(reader.entries(), QFileInfo(target).fileName(), kind == Kind::Audio);
  if (chosen < 0) return false;
  PartFile part(target);
  // `chosen` is a position in entries(), while read() wants the entry's own index. The limit is
  // that of the unpacked file, without the archive overhead, so a small archive cannot unpack into
  // an oversized target.
  const qint64 written =
      reader.read(reader.entries().at(chosen).index, limit, [&part](const QByteArray& bytes) { part.write(bytes); });
  // Raised before the commit, so no empty target appears; hasContent would treat such a file as
  // absent.
  if (written == 0) throw FormatError(QStringLiteral("the archive entry is empty"));
  part.commit();
  return true;
}

// One candidate: true when the target is in place, false to go on to the
// next one. Raises for a failure of this candidate.
QCoro::Task<bool> tryCandidate(std::shared_ptr<HttpClient> client, QString address, QString target, Kind kind,
                               qint64 limit, Reporter report) {
  HttpRequest request(QStringLiteral("GET"), QUrl(address));
  // Read again for each candidate, so a token stored in the meantime is used for the next address.
  const HttpHeaders headers = co_await withAuthHeaders();
  request.headers() = headers;
  StreamedResponse response = co_await client->send(std::move(request));
  // Any other status, 204 and 206 included, drops the body and lets fetchFile go on to the next
  // address.
  if (response.statusCode() != 200) {
    log(QStringLiteral("%1 answered HTTP %2").arg(kindName(kind)).arg(response.statusCode()));
    response.cancel();
    co_return false;
  }
  const qint64 declared = response.contentLength();
  // Whether the body is a ZIP is not known yet, so the wider limit applies. For a timeline that is
  // 47,185,920 + 4,194,304 = 51,380,224 bytes: a plain body declaring 50,331,648 passes here and
  // is stopped in the loop or by the size check after it.
  const qint64 bodyLimit = limit + DownloadManager::kArchiveOverheadBytes;
  if (declared > bodyLimit) {
    response.cancel();
    throw FormatError(QStringLiteral("the %1 declares %2 bytes, more than allowed").arg(kindName(kind)).arg(declared));
  }

  Landing landing;
  QByteArray head;
  qint64 received = 0;
  for (;;) {
    std::optional<QByteArray> chunk = co_await response.readChunk();
    if (!chunk) break;
    received += chunk->size();
    // Checked before the chunk is written. The strict limit applies once the body is known to be
    // plain; until then, and for an archive, the overhead is allowed.
    if (received > (landing.part ? limit : bodyLimit)) {
      response.cancel();
      throw FormatError(QStringLiteral("the %1 has more bytes than allowed").arg(kindName(kind)));
    }
    if (landing.isOpen()) {
      landing.write(*chunk);
    } else {
      // A chunk may be shorter than the signature, so bytes gather here until the format can be
      // told. Chunks of 2 and 3 bytes open the landing with all 5.
      head += *chunk;
      if (head.size() >= kZipMagic.size()) {
        landing.open(target, head);
        head.clear();
      }
    }
    // Without a declared length there is no share to report, and the listeners hear nothing until
    // fetchFile reports the end.
    if (declared > 0)
      report([&] {
        DownloadProgress progress = progressOf(std::clamp(double(received) / double(declared), 0.0, 1.0));
        progress.bytesDownloaded = received;
        progress.totalBytes = declared;
        return progress;
      }());
  }
  // A body of fewer than four bytes never opened the landing in the loop. An empty timeline, "[]",
  // is such a body and is written here.
  if (!landing.isOpen()) landing.open(target, head);

  if (landing.archive) co_return extractEntry(*landing.archive, target, kind, limit);
  if (landing.part->size() == 0) throw FormatError(QStringLiteral("the %1 answer is empty").arg(kindName(kind)));
  // Needed although the loop counts too: the chunk that opens the landing was checked against the
  // wider limit, so a plain body arriving in one chunk can exceed the strict one.
  if (landing.part->size() > limit)
    throw FormatError(QStringLiteral("the %1 has more bytes than allowed").arg(kindName(kind)));
  landing.part->commit();
  co_return true;
}

QCoro::Task<DownloadResult> fetchFile(QString bookId, Kind kind, Reporter report, QString target,
                                      QStringList candidates, qint64 limit) {
  // Audio and timeline are not fetched again once a non-empty file is there, unlike the document,
  // which is downloaded on each call. An empty file counts as missing.
  if (hasContent(target)) {
    report(progressOf(1.0, true));
    co_return DownloadResult::succeeded(target);
  }
  const std::shared_ptr<HttpClient> client = RoutingHttpClient::create();
  DownloadResult result;
  try {
    bool done = false;
    for (const QString& candidate : candidates) {
      try {
        // An exception leaves `done` false and is logged, so one bad address does not end the
        // search. Each candidate reports its own share, so progress can fall: after a failure at
        // 0.6 the next one starts near 0.
        done = co_await tryCandidate(client, candidate, target, kind, limit, report);
      } catch (...) {
        log(QStringLiteral("%1 of %2 failed: %3")
                .arg(kindName(kind), bookId, describeException(std::current_exception())));
      }
      if (done) break;
    }
    if (done) {
      report(progressOf(1.0, true));
      result = DownloadResult::succeeded(target);
    } else if (kind == Kind::Timeline) {
      // A missing timeline is not an error: an empty list takes its place. Its two bytes count as
      // content, so the next call finds the file and asks no address.
      PartFile part(target);
      part.write(QByteArrayLiteral("[]"));
      part.commit();
      report(progressOf(1.0, true));
      result = DownloadResult::succeeded(target, DownloadManager::kEmptyTimelineNote);
    } else {
      report(failureOf(0.0, DownloadManager::kAllAttemptsFailed));
      result = DownloadResult::failed(DownloadManager::kAllAttemptsFailed);
    }
  } catch (...) {
    const QString text = failureTextForm(std::current_exception());
    // The listeners get the text with the prefix, the result gets it without.
    report(failureOf(0.0, DownloadManager::kDownloadErrorPrefix + text));
    result = DownloadResult::failed(text);
  }
  client->close();
  co_return result;
}

QCoro::Task<DownloadResult> fetchKind(std::shared_ptr<Core> core, QString bookId, Kind kind, Reporter report) {
  try {
    // An invalid id raises here, inside the flight, and becomes a failed result in the catch
    // below. Without a support folder the result fails with no progress report.
    const std::optional<QMap<QString, QString>> folders = co_await makeBookDirectories(bookId);
    if (!folders) co_return DownloadResult::failed(DownloadManager::kNoStorageMessage);
    const QDir audio(folders->value(QStringLiteral("audioDir")));
    const bool isAudio = kind == Kind::Audio;
    const QString target = audio.filePath(isAudio ? kAudioName : kTimelineName);
    const QStringList candidates = isAudio ? DownloadManager::audioCandidates(core->base, bookId)
                                           : DownloadManager::timelineCandidates(core->base, bookId);
    // Read when the flight starts, so setAudioSizeLimit affects later downloads while a running
    // one keeps its limit.
    const qint64 limit = isAudio ? core->audioLimit : DownloadManager::kTimelineSizeLimit;
    DownloadResult result = co_await fetchFile(bookId, kind, report, target, candidates, limit);
    co_return result;
  } catch (...) {
    const QString text = failureTextForm(std::current_exception());
    report(failureOf(0.0, DownloadManager::kDownloadErrorPrefix + text));
    co_return DownloadResult::failed(text);
  }
}

QCoro::Task<DownloadResult> downloadKind(std::shared_ptr<Core> core, QString bookId, Kind kind,
                                         DownloadProgressCallback onProgress) {
  // Gives "audio:b1" or "timeline:b1", so the two files of one book can load at the same time
  // while two requests for the same file share a flight.
  const QString key = kindName(kind) + u':' + bookId;
  const Start start = [core, bookId, kind](Reporter report) {
    return fetchKind(core, bookId, kind, std::move(report));
  };
  DownloadResult result = co_await joinOrStart(core, key, std::move(onProgress), start);
  co_return result;
}

QCoro::Task<DownloadResult> audioAndTimeline(std::shared_ptr<Core> core, QString bookId,
                                             DownloadProgressCallback onProgress) {
  const auto tell = [onProgress](const DownloadProgress& progress) {
    if (onProgress) onProgress(progress);
  };
  try {
    // Checked here so that a bad id fails once, before either download starts.
    requireValidIdentifier(bookId);
    const DownloadProgressCallback onTimeline = [tell](const DownloadProgress& p) {
      DownloadProgress scaled = p;
      // A timeline at 0.5 shows as 0.15. Its end is only 0.3 of the whole, so the completion flag
      // is cleared or the caller would take the job as done.
      scaled.progress = p.progress * 0.3;
      scaled.isComplete = false;
      tell(scaled);
    };
    const DownloadResult timeline = co_await downloadKind(core, bookId, Kind::Timeline, onTimeline);
    if (!timeline.success)
      log(QStringLiteral("the timeline of %1 failed: %2").arg(bookId, timeline.error.value_or(QString())));
    const DownloadProgressCallback onAudio = [tell](const DownloadProgress& p) {
      DownloadProgress scaled = p;
      // Audio at 0.5 shows as 0.3 + 0.35 = 0.65. The completion flag is kept, because the end of
      // the audio is the end of the whole.
      scaled.progress = 0.3 + 0.7 * p.progress;
      tell(scaled);
    };
    const DownloadResult audio = co_await downloadKind(core, bookId, Kind::Audio, onAudio);
    if (!audio.success) co_return audio;
    co_return DownloadResult::succeeded(audio.filePath.value_or(QString()));
  } catch (...) {
    const QString text = failureTextForm(std::current_exception());
    tell(failureOf(0.0, DownloadManager::kDownloadErrorPrefix + text));
    co_return DownloadResult::failed(text);
  }
}

QCoro::Task<std::optional<QString>> existingFile(QString bookId, Kind kind) {
  try {
    if (!validIdentifier(bookId)) co_return std::nullopt;
    const std::optional<QString> support = co_await DownloadManager::supportFolder();
    if (!support) co_return std::nullopt;
    // Applies the same content test as fetchFile, so a file found here is one that a download call
    // would return without a request.
    const QString path = kind == Kind::Audio ? DownloadManager::audioPath(*support, bookId)
                                             : DownloadManager::timelinePath(*support, bookId);
    if (!hasContent(path)) co_return std::nullopt;
    co_return path;
  } catch (...) {
    co_return std::nullopt;
  }
}

}  // namespace

DownloadManager::DownloadManager() : core_(std::make_shared<Core>()) {
  // The candidate paths begin with a slash, so trailing slashes are cut here to avoid doubling
  // them.
  core_->base = url::trimTrailingSlashes(ApiConfig::primaryBaseUrl());
}

DownloadManager& DownloadManager::instance() {
  // The constructor is private, so the object is made with new inside this member's lambda, where
  // std::make_unique would have no access.
  return AppContext::current().slot<DownloadManager>(
      [] { return std::unique_ptr<DownloadManager>(new DownloadManager()); });
}

const QString& DownloadManager::baseUrl() const {
  return core_->base;
}

qint64 DownloadManager::audioSizeLimit() const {
  return core_->audioLimit;
}

void DownloadManager::setAudioSizeLimit(qint64 bytes) {
  // Zero and negative values become 1.
  core_->audioLimit = qMax<qint64>(1, bytes);
}

QCoro::Task<std::optional<QMap<QString, QString>>> DownloadManager::createBookDirectories(QString bookId) {
  return makeBookDirectories(std::move(bookId));
}

QCoro::Task<DownloadResult> DownloadManager::downloadBookSegments(QString bookId, DownloadProgressCallback onProgress) {
  // The prefix keeps the document apart from "audio:" and "timeline:" keys, which share the same
  // flights and progress map.
  const QString key = QStringLiteral("document:") + bookId;
  const Start start = [bookId](Reporter report) { return fetchDocument(bookId, std::move(report)); };
  return joinOrStart(core_, key, std::move(onProgress), start);
}

QCoro::Task<DownloadResult> DownloadManager::downloadAudioAndTimeline(QString bookId,
                                                                      DownloadProgressCallback onProgress) {
  return audioAndTimeline(core_, std::move(bookId), std::move(onProgress));
}

QCoro::Task<DownloadResult> DownloadManager::downloadTimelineFile(QString bookId, DownloadProgressCallback onProgress) {
  return downloadKind(core_, std::move(bookId), Kind::Timeline, std::move(onProgress));
}

QCoro::Task<DownloadResult> DownloadManager::downloadAudioFile(QString bookId, DownloadProgressCallback onProgress) {
  return downloadKind(core_, std::move(bookId), Kind::Audio, std::move(onProgress));
}

QCoro::Task<std::optional<QString>> DownloadManager::getAudioFilePath(QString bookId) {
  return existingFile(std::move(bookId), Kind::Audio);
}

QCoro::Task<bool> DownloadManager::checkAudioExists(QString bookId) {
  const std::optional<QString> path = co_await existingFile(std::move(bookId), Kind::Audio);
  co_return path.has_value();
}

QCoro::Task<std::optional<QString>> DownloadManager::getTimelineFilePath(QString bookId) {
  return existingFile(std::move(bookId), Kind::Timeline);
}

QCoro::Task<bool> DownloadManager::checkTimelineExists(QString bookId) {
  const std::optional<QString> path = co_await existingFile(std::move(bookId), Kind::Timeline);
  co_return path.has_value();
}

DownloadManager::SupportPathSource& DownloadManager::supportPathSource() {
  struct Slot {
    SupportPathSource source;
  };
  return AppContext::current().get<Slot>().source;
}

QCoro::Task<std::optional<QString>> DownloadManager::supportFolder() {
  // A set source has the last word: when it answers nothing, the platform's folder is not asked.
  if (const SupportPathSource source = supportPathSource()) co_return source();
  const std::optional<QString> support = co_await getSupportPathOrNull();
  co_return support;
}

QCoro::Task<int> DownloadManager::removeStaleCompanions() {
  int removed = 0;
  try {
    const std::optional<QString> support = co_await supportFolder();
    if (!support) co_return 0;
    const QString books = booksFolder(*support);
    // Holds its own copy of the path because it runs on a worker thread. If it raises, `removed`
    // is still 0 and that is what the caller gets.
    auto sweep = [books] { return StaleCompanions::removeUnder(books); };
    removed = co_await runOnWorker<int>(nullptr, sweep);
    if (removed > 0) log(QStringLiteral("removed %1 unfinished writes from the book folders").arg(removed));
  } catch (...) {
    log(QStringLiteral("could not sweep the book folders: ") + describeException(std::current_exception()));
  }
  co_return removed;
}

QString DownloadManager::booksFolder(const QString& support) {
  return QDir(support).filePath(QStringLiteral("books"));
}

QString DownloadManager::bookFolder(const QString& support, const QString& bookId) {
  // The other per-book paths are built on this method and get the id check from it.
  requireValidIdentifier(bookId);
  return QDir(booksFolder(support)).filePath(bookId);
}

QString DownloadManager::documentPath(const QString& support, const QString& bookId) {
  return QDir(bookFolder(support, bookId)).filePath(kSegmentsFolder + u'/' + kDocumentName);
}

QString DownloadManager::legacyDocumentPath(const QString& support, const QString& bookId) {
  // This path does not go through bookFolder, so it has to check the id itself.
  requireValidIdentifier(bookId);
  return QDir(booksFolder(support)).filePath(bookId + QStringLiteral(".json"));
}

QString DownloadManager::audioPath(const QString& support, const QString& bookId) {
  // Must match the path fetchKind builds from "audioDir" and the same file name, or existingFile
  // would miss a finished download; the same holds for timelinePath.
  return QDir(bookFolder(support, bookId)).filePath(kAudioFolder + u'/' + kAudioName);
}

QString DownloadManager::timelinePath(const QString& support, const QString& bookId) {
  return QDir(bookFolder(support, bookId)).filePath(kAudioFolder + u'/' + kTimelineName);
}

QString DownloadManager::imagesFolder(const QString& support, const QString& bookId) {
  return QDir(bookFolder(support, bookId)).filePath(kImagesFolder);
}

QStringList DownloadManager::timelineCandidates(const QString& base, const QString& bookId) {
  requireValidIdentifier(bookId);
  const QString primary = url::trimTrailingSlashes(ApiConfig::primaryBaseUrl());
  // The order is the order of trying, and the first usable answer wins. arg() applies to each
  // literal before the base is put in front, so a percent sign in the base is left alone. The last
  // address equals the first when `base` is the primary server's.
  return {base + QStringLiteral("/uploads/%1/timeline.json").arg(bookId),
          base + QStringLiteral("/api/Books/%1/download?mode=audio_book").arg(bookId),
          base + QStringLiteral("/api/Books/%1/timeline").arg(bookId),
          base + QStringLiteral("/api/timeline/%1").arg(bookId),
          primary + QStringLiteral("/uploads/%1/timeline.json").arg(bookId)};
}

QStringList DownloadManager::audioCandidates(const QString& base, const QString& bookId) {
  requireValidIdentifier(bookId);
  const QString primary = url::trimTrailingSlashes(ApiConfig::primaryBaseUrl());
  // The id goes into the addresses unescaped, which the check above allows. As with the timeline,
  // the last entry differs from the first only when `base` is another server.
  return {base + QStringLiteral("/uploads/%1/audio_book.mp3").arg(bookId),
          base + QStringLiteral("/api/Books/%1/download?mode=audio").arg(bookId),
          primary + QStringLiteral("/uploads/%1/audio_book.mp3").arg(bookId)};
}

qsizetype DownloadManager::chooseZipEntry(const QList<ZipReader::Entry>& entries, const QString& targetName,
                                          bool anyMp3) {
  // The first match in archive order wins, even if an exact name follows: for "cover.jpg",
  // "intro.mp3", "audio_book.mp3" with `anyMp3` the answer is 1, not 2. Matching is
  // case-sensitive, so "A.MP3" does not count. The entry's name only selects it; extractEntry
  // writes to the target path it was given.
  for (qsizetype i = 0; i < entries.size(); ++i) {
    const ZipReader::Entry& entry = entries.at(i);
    if (entry.isDirectory || entry.name.isEmpty()) continue;
    if (entry.name == targetName || entry.name.endsWith(targetName) ||
        (anyMp3 && entry.name.endsWith(QStringLiteral(".mp3"))))
      return i;
  }
  // extractEntry turns this into false, and the next address is tried.
  return -1;
}

}  // namespace maralen
