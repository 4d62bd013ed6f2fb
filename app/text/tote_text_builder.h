#pragma once

#include <QString>
#include <QStringView>

#include <algorithm>
#include <cstring>

namespace maralen::tote {

// Output of a left-to-right text pass that copies its source lazily: the
// output so far is what has been built plus the source from the copy mark up
// to the scan position. A pass that changes nothing returns its input itself,
// without a copy.
class LazyText {
 public:
  explicit LazyText(const QString& source) : source_(source) {}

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
    } else if (out_.isEmpty() || out_.back() != u' ') {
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

 private:
  void flushTo(qsizetype position) {
    if (!changed_) {
      out_.reserve(source_.size() + source_.size() / 8 + 8);
      changed_ = true;
    }
    out_.append(QStringView(source_).sliced(copied_, position - copied_));
  }

  const QString& source_;
  QString out_;
  qsizetype copied_ = 0;
  bool changed_ = false;
};

// A growing UTF-16 buffer written through a raw pointer: the letter
// conversion writes one or two code units at a time, and a call into
// QString::append for each would dominate its cost.
class Utf16Writer {
 public:
  explicit Utf16Writer(qsizetype expected) {
    buffer_.resize(std::max<qsizetype>(expected, 16));
    start_ = reinterpret_cast<char16_t*>(buffer_.data());
    at_ = start_;
    end_ = start_ + buffer_.size();
  }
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

 private:
  void grow(qsizetype needed) {
    const qsizetype used = size();
    const qsizetype capacity = std::max(buffer_.size() * 2, used + needed);
    buffer_.resize(capacity);
    start_ = reinterpret_cast<char16_t*>(buffer_.data());
    at_ = start_ + used;
    end_ = start_ + capacity;
  }

  QString buffer_;
  char16_t* start_;
  char16_t* at_;
  char16_t* end_;
};

// End of the markup that opens at "<": just after the next ">", or the end
// of the text when none follows.
inline qsizetype markupEnd(QStringView text, qsizetype open) {
  const qsizetype close = text.indexOf(u'>', open + 1);
  return close < 0 ? text.size() : close + 1;
}

}  // namespace maralen::tote
