#pragma once

#include <QString>
#include <QStringView>

#include <algorithm>
#include <cstring>
#include <utility>

namespace maralen::tote {

// Output of a left-to-right text pass that copies its source lazily: the
// output so far is what has been built plus the source from the copy mark up
// to the scan position. A pass that changes nothing returns its input itself,
// without a copy.
//
// The output may go into a buffer the caller keeps between conversions:
// large texts then reuse memory that is already mapped instead of taking
// fresh pages from the system for every pass.
class LazyText {
 public:
  explicit LazyText(const QString& source) : source_(source), out_(own_) {}
  LazyText(const QString& source, QString& storage) : source_(source), out_(storage) {}
  LazyText(const LazyText&) = delete;
  LazyText& operator=(const LazyText&) = delete;

  // Writes replacement in place of source[from, to); from is at or after
  // every position handed in before.
  void replace(qsizetype from, qsizetype to, QStringView replacement) {
    flushTo(from);
    out_.append(replacement);
    copied_ = to;
  }
  void insert(qsizetype at, QStringView text) { replace(at, at, text); }
  void remove(qsizetype from, qsizetype to) { replace(from, to, {}); }

  // Removes the spaces (U+0020 only) that end the output written before
  // position.
  void chopSpacesBefore(qsizetype position) {
    if (position > copied_) {
      if (source_[position - 1] != u' ') return;
    } else if (!changed_ || out_.isEmpty() || out_.back() != u' ') {
      return;
    }
    flushTo(position);
    copied_ = position;
    qsizetype keep = out_.size();
    while (keep > 0 && out_[keep - 1] == u' ') --keep;
    out_.truncate(keep);
  }
  bool changed() const { return changed_; }

  QString finish() {
    if (!changed_) return source_;
    out_.append(QStringView(source_).sliced(copied_));
    return out_;
  }
  // Completes the output in the storage; false (storage untouched) when
  // nothing changed.
  bool finishInto() {
    if (!changed_) return false;
    out_.append(QStringView(source_).sliced(copied_));
    return true;
  }

 private:
  void flushTo(qsizetype position) {
    if (!changed_) {
      out_.resize(0);  // keeps the storage's capacity
      out_.reserve(source_.size() + source_.size() / 8 + 8);
      changed_ = true;
    }
    out_.append(QStringView(source_).sliced(copied_, position - copied_));
  }

  const QString& source_;
  QString own_;
  QString& out_;
  qsizetype copied_ = 0;
  bool changed_ = false;
};

// The storage of a pass that changes code units in place: a copy of the
// source made when the first unit changes.
inline char16_t* copyForChange(const QString& source, QString& out) {
  out.resize(source.size());
  char16_t* d = reinterpret_cast<char16_t*>(out.data());
  std::memcpy(d, source.utf16(), std::size_t(source.size()) * sizeof(char16_t));
  return d;
}

// A growing UTF-16 buffer written through a raw pointer: the letter
// conversion writes one or two code units at a time, and a call into
// QString::append for each would dominate its cost.
class Utf16Writer {
 public:
  explicit Utf16Writer(qsizetype expected) : buffer_(own_) { start(expected); }
  // Writes into `storage`, whose capacity is reused.
  Utf16Writer(qsizetype expected, QString& storage) : buffer_(storage) { start(expected); }
  Utf16Writer(const Utf16Writer&) = delete;
  Utf16Writer& operator=(const Utf16Writer&) = delete;

  void put(char16_t unit) {
    if (at_ == end_) grow(1);
    *at_++ = unit;
  }
  void put(QStringView text) {
    const qsizetype n = text.size();
    if (end_ - at_ < n) grow(n);
    const char16_t* from = reinterpret_cast<const char16_t*>(text.utf16());
    if (n <= 4) {
      // Letters are one or two units: a call into memcpy costs more.
      for (qsizetype k = 0; k < n; ++k) at_[k] = from[k];
    } else {
      std::memcpy(at_, from, std::size_t(n) * sizeof(char16_t));
    }
    at_ += n;
  }
  qsizetype size() const { return at_ - start_; }
  char16_t* data() { return start_; }
  char16_t at(qsizetype i) const { return start_[i]; }
  void truncate(qsizetype n) { at_ = start_ + n; }
  QString take() {
    buffer_.truncate(size());
    return std::move(buffer_);
  }
  // Leaves the written text in the storage.
  void finish() { buffer_.truncate(size()); }

 private:
  void start(qsizetype expected) {
    buffer_.resize(std::max<qsizetype>(expected, 16));
    start_ = reinterpret_cast<char16_t*>(buffer_.data());
    at_ = start_;
    end_ = start_ + buffer_.size();
  }
  void grow(qsizetype needed) {
    const qsizetype used = size();
    const qsizetype capacity = std::max(buffer_.size() * 2, used + needed);
    buffer_.resize(capacity);
    start_ = reinterpret_cast<char16_t*>(buffer_.data());
    at_ = start_ + used;
    end_ = start_ + capacity;
  }

  QString own_;
  QString& buffer_;
  char16_t* start_;
  char16_t* at_;
  char16_t* end_;
};

// Runs passes one after another over two buffers that take turns: each pass
// reads the current text and, when it changes something, writes the result
// into the spare buffer, which then becomes current. A pass is
// bool(const QString& in, QString& out) and answers whether it wrote.
class PassChain {
 public:
  PassChain(const QString& input, QString& first, QString& second)
      : input_(&input), current_(&input), spare_(&first), other_(&second) {}

  template <typename Pass>
  void run(Pass&& pass) {
    if (!pass(*current_, *spare_)) return;
    current_ = spare_;
    std::swap(spare_, other_);
  }
  const QString& current() const { return *current_; }
  bool changed() const { return current_ != input_; }

 private:
  const QString* input_;
  const QString* current_;
  QString* spare_;
  QString* other_;
};

// A pass written into a buffer, as a plain function of its text: the input
// itself when nothing changed.
template <typename Pass>
QString applyPass(const QString& text, Pass&& pass) {
  QString out;
  return pass(text, out) ? out : text;
}

// End of the markup that opens at "<": just after the next ">", or the end
// of the text when none follows.
inline qsizetype markupEnd(QStringView text, qsizetype open) {
  const qsizetype close = text.indexOf(u'>', open + 1);
  return close < 0 ? text.size() : close + 1;
}

}  // namespace maralen::tote
