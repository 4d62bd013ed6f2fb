#pragma once

#include "models/book_model.h"

#include <QByteArrayView>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace maralen {

// Finds the book objects of the first JSON list of a body as its bytes
// arrive, without building the whole document, and keeps the newest 60 of
// everything read so far (by createdDateMillis, then updatedAt, both
// newest first, then by id). Memory holds those books (each as its JSON
// text until the books are asked for) and the text of one object, whatever
// the length of the body.
//
// The bytes must be UTF-8; the first malformed byte is an error, and what
// came before it has been taken. Each object is read as a server's book
// record; one that does not read, has an empty id or repeats a kept id is
// dropped (a malformed one with a log line). An object longer than
// kMaxObjectBytes is dropped the same way rather than held.
class BookPreviewStreamParser {
 public:
  static constexpr int kMaxBooks = 60;
  static constexpr qsizetype kMaxObjectBytes = qsizetype(16) << 20;

  // Takes the next bytes of the body; once the list has ended, or after a
  // failure, further bytes are ignored. Raises FormatError at malformed
  // UTF-8.
  void feed(QByteArrayView bytes);
  // The body has ended: raises FormatError when it ended inside a UTF-8
  // sequence.
  void finish();

  // Whether the list's closing "]" has been read.
  bool hasEnded() const { return ended_; }
  int bookCount() const { return int(kept_.size()); }
  // A copy of the kept books, newest first.
  QList<BookModel> books() const;
  // Rises each time the kept books change.
  quint64 revision() const { return revision_; }
  // Bytes reserved for the text of the object being read.
  qsizetype objectBufferCapacity() const { return qsizetype(object_.capacity()); }

 private:
  struct Kept {
    qint64 created = 0;
    qint64 updated = 0;
    QString id;
    // The object's text until the book is first asked for; then the book.
    std::string text;
    std::optional<BookModel> book;
  };
  static bool newer(const Kept& a, const Kept& b);

  [[noreturn]] void malformed(qsizetype offset, const char* what);
  void keepObjectBytes(const char* data, qsizetype size);
  void capture();

  bool begun_ = false;
  bool ended_ = false;
  bool failed_ = false;
  bool inObject_ = false;
  bool inString_ = false;
  bool escaped_ = false;
  bool oversized_ = false;
  qint64 depth_ = 0;
  std::string object_;
  // Held by pointer, so that keeping a book moves pointers, not records.
  std::vector<std::unique_ptr<Kept>> kept_;
  QSet<QString> ids_;
  quint64 revision_ = 0;
  // The UTF-8 sequence being read: continuation bytes still due and the
  // range the next one must lie in.
  int continuations_ = 0;
  unsigned char lowest_ = 0x80;
  unsigned char highest_ = 0xBF;
  qint64 offset_ = 0;  // bytes taken before the current piece
};

}  // namespace maralen
