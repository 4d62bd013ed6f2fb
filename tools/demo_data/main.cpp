// maralen-demo-data: builds the demo service's catalogue from the books'
// sources, so nothing binary needs to be kept in the repository.
//
//   maralen-demo-data --src DIR --out DIR [--espeak PROGRAM] [--ffmpeg PROGRAM] [--retire FILE]
//
// DIR/catalogue.json lists the categories and books; DIR/<id>.md is each
// book's text (headings "# " and "## ", paragraphs, "> [!note] " callouts,
// "|" tables, "![caption](file.png)" pictures). Writes under --out:
//   api/BookCategory.json, api/Books.json   the catalogue
//   api/Books/<id>/protected-document.json  each book's document
//   uploads/<id>/cover.png                  a cover drawn here
//   uploads/<id>/images/<file>              the pictures, drawn here
//   uploads/<id>/audio_book.mp3             narration of the narrated books,
//   uploads/<id>/timeline.json              one span per spoken segment
// --retire names the program's built-in shelf: its books and categories are
// listed as deleted, so the demo shelf shows the demo's own books. The same
// sources give the same files. Everything is written to a scratch
// folder first and swapped in whole, so a failed run leaves the old output.

#include <nlohmann/json.hpp>

#include <QBuffer>
#include <QByteArray>
#include <QCommandLineParser>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <stdexcept>

using Json = nlohmann::ordered_json;

namespace {

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const QString& text) {
  throw Failure(text.toStdString());
}

QString qs(const std::string& text) {
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

std::string ss(const QString& text) {
  return text.toUtf8().toStdString();
}

QByteArray readFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) fail(path + QStringLiteral(": ") + file.errorString());
  return file.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
    fail(path + QStringLiteral(": ") + file.errorString());
}

void writeJson(const QString& path, const Json& value) {
  writeFile(path, QByteArray::fromStdString(value.dump(1)) + '\n');
}

// A stable number from a text: colours and ornaments follow the book's id.
quint32 hashOf(const QString& text) {
  const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1);
  return (quint32(quint8(digest[0])) << 24) | (quint32(quint8(digest[1])) << 16) | (quint32(quint8(digest[2])) << 8) |
         quint32(quint8(digest[3]));
}

struct Palette {
  QColor deep;
  QColor light;
  QColor ink;
};

// Neighbours on the shelf differ: the palette follows the book's place.
Palette paletteFor(int place) {
  static const Palette palettes[] = {
      {QColor(0x1f, 0x4e, 0x79), QColor(0x5b, 0x9b, 0xd5), QColor(0xf6, 0xd3, 0x65)},
      {QColor(0x7b, 0x24, 0x1c), QColor(0xc0, 0x50, 0x3a), QColor(0xf7, 0xe6, 0xc4)},
      {QColor(0x1e, 0x5b, 0x3a), QColor(0x6a, 0xa8, 0x4f), QColor(0xf4, 0xf1, 0xde)},
      {QColor(0x4a, 0x23, 0x5a), QColor(0x9b, 0x59, 0xb6), QColor(0xfa, 0xd7, 0xa0)},
      {QColor(0x8a, 0x5a, 0x00), QColor(0xe0, 0xa1, 0x2c), QColor(0x2b, 0x1d, 0x0e)},
      {QColor(0x0e, 0x4d, 0x57), QColor(0x2a, 0x9d, 0x8f), QColor(0xf1, 0xfa, 0xee)},
  };
  return palettes[place % std::size(palettes)];
}

// A ram's-horn curl, the steppe's commonest ornament, around (x, y).
void drawHorn(QPainter& p, QPointF c, double r) {
  QPainterPath path;
  path.moveTo(c.x() - r, c.y() + r * 0.6);
  path.cubicTo(c.x() - r, c.y() - r, c.x() - r * 0.1, c.y() - r, c.x() - r * 0.1, c.y() - r * 0.2);
  path.cubicTo(c.x() - r * 0.1, c.y() + r * 0.2, c.x() - r * 0.5, c.y() + r * 0.1, c.x() - r * 0.45, c.y() - r * 0.25);
  path.moveTo(c.x() + r, c.y() + r * 0.6);
  path.cubicTo(c.x() + r, c.y() - r, c.x() + r * 0.1, c.y() - r, c.x() + r * 0.1, c.y() - r * 0.2);
  path.cubicTo(c.x() + r * 0.1, c.y() + r * 0.2, c.x() + r * 0.5, c.y() + r * 0.1, c.x() + r * 0.45, c.y() - r * 0.25);
  p.drawPath(path);
}

// Lines of `text` that fit `width` in `font`.
QStringList wrapped(const QString& text, const QFont& font, double width) {
  const QFontMetricsF metrics(font);
  QStringList lines;
  QString line;
  for (const QString& word : text.split(u' ', Qt::SkipEmptyParts)) {
    const QString tried = line.isEmpty() ? word : line + u' ' + word;
    if (!line.isEmpty() && metrics.horizontalAdvance(tried) > width) {
      lines << line;
      line = word;
    } else {
      line = tried;
    }
  }
  if (!line.isEmpty()) lines << line;
  return lines;
}

QFont fontOf(const QString& family, double pixels, int weight) {
  QFont font(family);
  font.setPixelSize(int(pixels));
  font.setWeight(QFont::Weight(weight));
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

QByteArray png(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) fail(QStringLiteral("a picture could not be encoded"));
  return bytes;
}

QByteArray drawCover(int place, const QString& id, const QString& title, const QString& author,
                     const QString& category) {
  const int w = 600, h = 900;
  const Palette colours = paletteFor(place);
  QImage image(w, h, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient ground(0, 0, w * 0.4, h);
  ground.setColorAt(0, colours.light);
  ground.setColorAt(1, colours.deep);
  p.fillRect(image.rect(), ground);

  // A border of horn curls and a medallion: each book gets its own count.
  QPen ornament(colours.ink, 5);
  ornament.setCapStyle(Qt::RoundCap);
  p.setPen(ornament);
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(24, 24, w - 48, h - 48), 18, 18);
  const int curls = 4 + int(hashOf(id + u'c') % 3);
  for (int i = 0; i < curls; ++i) {
    const double x = 60 + (w - 120) * (i + 0.5) / curls;
    drawHorn(p, QPointF(x, 78), 22);
    drawHorn(p, QPointF(x, h - 70), 22);
  }
  const QPointF centre(w / 2.0, 300);
  const int petals = 6 + int(hashOf(id + u'p') % 5);
  p.setPen(QPen(colours.ink, 4));
  p.drawEllipse(centre, 120, 120);
  for (int i = 0; i < petals; ++i) {
    const double angle = 2 * M_PI * i / petals;
    p.save();
    p.translate(centre);
    p.rotate(angle * 180 / M_PI);
    drawHorn(p, QPointF(0, -70), 30);
    p.restore();
  }
  QColor disc = colours.ink;
  disc.setAlpha(70);
  p.setBrush(disc);
  p.drawEllipse(centre, 26, 26);

  p.setPen(colours.ink);
  const QFont titleFont = fontOf(QStringLiteral("Noto Serif"), 54, 700);
  p.setFont(titleFont);
  double y = 490;
  for (const QString& line : wrapped(title, titleFont, w - 110)) {
    p.drawText(QRectF(40, y, w - 80, 70), Qt::AlignHCenter | Qt::AlignVCenter, line);
    y += 68;
  }
  p.setFont(fontOf(QStringLiteral("Noto Sans"), 30, 500));
  p.drawText(QRectF(40, h - 200, w - 80, 44), Qt::AlignHCenter | Qt::AlignVCenter, author);
  p.setFont(fontOf(QStringLiteral("Noto Sans"), 22, 400));
  p.drawText(QRectF(40, h - 150, w - 80, 36), Qt::AlignHCenter | Qt::AlignVCenter, category);
  p.end();
  return png(image);
}

// The picture a book's text asks for: a steppe landscape in the book's
// colours with the caption under it.
QByteArray drawPicture(int place, const QString& seed, const QString& caption) {
  const int w = 960, h = 560;
  const Palette colours = paletteFor(place);
  QImage image(w, h, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, h * 0.7);
  sky.setColorAt(0, colours.light.lighter(140));
  sky.setColorAt(1, colours.light);
  p.fillRect(QRect(0, 0, w, int(h * 0.7)), sky);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xff, 0xec, 0xaa));
  p.drawEllipse(QPointF(w * (0.2 + (hashOf(seed + u's') % 60) / 100.0), h * 0.2), 46, 46);
  // Three ranges of hills, darker towards the front.
  for (int layer = 0; layer < 3; ++layer) {
    QPainterPath hills;
    const double base = h * (0.5 + 0.1 * layer);
    hills.moveTo(0, h);
    hills.lineTo(0, base);
    const int bumps = 3 + int(hashOf(seed + QString::number(layer)) % 3);
    for (int i = 0; i < bumps; ++i) {
      const double x0 = w * double(i) / bumps, x1 = w * double(i + 1) / bumps;
      hills.quadTo((x0 + x1) / 2, base - 70 + 20 * layer, x1, base);
    }
    hills.lineTo(w, h);
    hills.closeSubpath();
    p.setBrush(colours.deep.lighter(150 - 25 * layer));
    p.drawPath(hills);
  }
  // A yurt in the foreground.
  const QPointF yurt(w * 0.68, h * 0.72);
  p.setBrush(QColor(0xf5, 0xf0, 0xe6));
  p.drawRect(QRectF(yurt.x() - 70, yurt.y() - 40, 140, 60));
  QPainterPath roof;
  roof.moveTo(yurt.x() - 78, yurt.y() - 38);
  roof.quadTo(yurt.x(), yurt.y() - 120, yurt.x() + 78, yurt.y() - 38);
  roof.closeSubpath();
  p.drawPath(roof);
  p.setBrush(colours.deep);
  p.drawRect(QRectF(yurt.x() - 14, yurt.y() - 20, 28, 40));

  p.fillRect(QRect(0, h - 90, w, 90), QColor(0, 0, 0, 150));
  p.setPen(Qt::white);
  const QFont font = fontOf(QStringLiteral("Noto Sans"), 26, 500);
  p.setFont(font);
  const QStringList lines = wrapped(caption, font, w - 60);
  p.drawText(QRectF(30, h - 88, w - 60, 86), Qt::AlignCenter, lines.mid(0, 2).join(u'\n'));
  p.end();
  return png(image);
}

// ---- documents

struct Segment {
  Json json;
  QString spoken;  // empty: not read aloud
};

// Markdown emphasis the reader shows as plain text.
QString plain(QString text) {
  text.remove(QStringLiteral("**"));
  text.remove(QStringLiteral("__"));
  return text.trimmed();
}

QStringList tableCells(const QString& line) {
  QString inner = line.trimmed();
  if (inner.startsWith(u'|')) inner.remove(0, 1);
  if (inner.endsWith(u'|')) inner.chop(1);
  QStringList cells;
  for (const QString& cell : inner.split(u'|')) cells << plain(cell);
  return cells;
}

bool isSeparatorRow(const QString& line) {
  static const QRegularExpression separator(QStringLiteral("^\\|?\\s*:?-{3,}:?\\s*(\\|\\s*:?-{3,}:?\\s*)*\\|?$"));
  return separator.match(line.trimmed()).hasMatch();
}

struct Picture {
  QString file;
  QString caption;
};

// Narration starts at this segment: the reader's timelines number their
// entries from the first segment after the title and the byline.
constexpr int kFirstNarratedSegment = 2;

QList<Segment> parseBook(const QString& path, const QString& bookId, const QString& title, const QString& author,
                         QList<Picture>& pictures) {
  const QStringList lines = QString::fromUtf8(readFile(path)).split(u'\n');
  QList<Segment> segments;
  const auto add = [&](Json json, const QString& spoken) {
    Json numbered{{"index", segments.size()}};
    numbered.update(json);
    segments.append({numbered, spoken});
  };
  add(Json{{"type", "title"}, {"text", ss(title)}}, title);
  add(Json{{"type", "paragraph"}, {"text", ss(author)}}, author);

  static const QRegularExpression pictureLine(QStringLiteral("^!\\[([^\\]]*)\\]\\(([^)\\s]+)\\)$"));
  static const QRegularExpression calloutLine(QStringLiteral("^>\\s*\\[!(\\w+)\\]\\s*(.*)$"));
  static const QRegularExpression safeName(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9_.-]*\\.png$"));
  QString paragraph;
  QList<QStringList> table;
  int lineNumber = 0;
  const auto flushParagraph = [&] {
    const QString text = plain(paragraph);
    paragraph.clear();
    if (!text.isEmpty()) add(Json{{"type", "paragraph"}, {"text", ss(text)}}, text);
  };
  const auto flushTable = [&] {
    if (table.isEmpty()) return;
    Json data = Json::array();
    for (const QStringList& row : std::as_const(table)) {
      Json cells = Json::array();
      for (const QString& cell : row) cells.push_back(ss(cell));
      data.push_back(cells);
    }
    table.clear();
    add(Json{{"type", "table"}, {"data", data}}, QString());
  };
  for (const QString& raw : lines) {
    ++lineNumber;
    const QString line = raw.trimmed();
    if (line.startsWith(u'|')) {
      flushParagraph();
      if (!isSeparatorRow(line)) table << tableCells(line);
      continue;
    }
    flushTable();
    if (line.isEmpty()) {
      flushParagraph();
    } else if (line.startsWith(QStringLiteral("## "))) {
      flushParagraph();
      const QString text = plain(line.mid(3));
      add(Json{{"type", "heading [!SUBHEADING]"}, {"text", ss(text)}}, text);
    } else if (line.startsWith(QStringLiteral("# "))) {
      flushParagraph();
      const QString text = plain(line.mid(2));
      // The book's own name is already its title segment.
      if (text != title) add(Json{{"type", "heading"}, {"text", ss(text)}}, text);
    } else if (const QRegularExpressionMatch callout = calloutLine.match(line); callout.hasMatch()) {
      flushParagraph();
      const QString text = plain(callout.captured(2));
      add(Json{{"type", ss(QStringLiteral("paragraph [!") + callout.captured(1).toUpper() + u']')}, {"text", ss(text)}},
          text);
    } else if (const QRegularExpressionMatch picture = pictureLine.match(line); picture.hasMatch()) {
      flushParagraph();
      const QString file = picture.captured(2);
      if (!safeName.match(file).hasMatch())
        fail(QStringLiteral("%1:%2: a picture must be a plain .png file name, not \"%3\"")
                 .arg(path)
                 .arg(lineNumber)
                 .arg(file));
      const QString caption = plain(picture.captured(1));
      pictures.append({file, caption});
      add(Json{{"type", "image"},
               {"url", ss(QStringLiteral("/uploads/%1/images/%2").arg(bookId, file))},
               {"caption", ss(caption)},
               {"width", 960},
               {"height", 560}},
          QString());
    } else if (line == u"---" || line == u"***") {
      flushParagraph();
      add(Json{{"type", "divider"}}, QString());
    } else {
      paragraph += (paragraph.isEmpty() ? QString() : QStringLiteral(" ")) + line;
    }
  }
  flushParagraph();
  flushTable();
  return segments;
}

// ---- narration

struct Pcm {
  int rate = 0;
  QByteArray samples;  // 16-bit mono
};

// The samples of a 16-bit mono WAV file as espeak-ng writes it.
Pcm readWav(const QByteArray& bytes, const QString& what) {
  const auto u16 = [&](qsizetype at) { return quint16(quint8(bytes[at]) | (quint8(bytes[at + 1]) << 8)); };
  const auto u32 = [&](qsizetype at) { return quint32(u16(at)) | (quint32(u16(at + 2)) << 16); };
  if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
    fail(what + QStringLiteral(": not a WAV file"));
  Pcm out;
  qsizetype at = 12;
  while (at + 8 <= bytes.size()) {
    const QByteArray id = bytes.mid(at, 4);
    qsizetype size = qsizetype(u32(at + 4));
    // espeak-ng leaves the sizes unset when it writes to a pipe.
    if (id == "data" && (size == 0 || size == qsizetype(0xFFFFFFFF) || at + 8 + size > bytes.size()))
      size = bytes.size() - at - 8;
    if (id == "fmt ") {
      if (u16(at + 8) != 1 || u16(at + 10) != 1 || u16(at + 22) != 16)
        fail(what + QStringLiteral(": expected 16-bit mono PCM"));
      out.rate = int(u32(at + 12));
    } else if (id == "data") {
      out.samples = bytes.mid(at + 8, size & ~qsizetype(1));
    }
    at += 8 + size + (size & 1);
  }
  if (out.rate <= 0) fail(what + QStringLiteral(": no format chunk"));
  return out;
}

QByteArray wavOf(const Pcm& pcm) {
  QByteArray out;
  const auto put16 = [&](quint16 v) { out.append(char(v & 0xFF)).append(char(v >> 8)); };
  const auto put32 = [&](quint32 v) {
    put16(quint16(v & 0xFFFF));
    put16(quint16(v >> 16));
  };
  out.append("RIFF");
  put32(quint32(36 + pcm.samples.size()));
  out.append("WAVEfmt ");
  put32(16);
  put16(1);
  put16(1);
  put32(quint32(pcm.rate));
  put32(quint32(pcm.rate * 2));
  put16(2);
  put16(16);
  out.append("data");
  put32(quint32(pcm.samples.size()));
  out.append(pcm.samples);
  return out;
}

QByteArray run(const QString& program, const QStringList& arguments, const QByteArray& input = QByteArray()) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForStarted(30'000))
    fail(program + QStringLiteral(" could not be started: ") + process.errorString());
  if (!input.isEmpty()) process.write(input);
  process.closeWriteChannel();
  if (!process.waitForFinished(600'000)) {
    process.kill();
    process.waitForFinished();
    fail(program + QStringLiteral(" did not finish"));
  }
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
    fail(program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(process.readAllStandardError()).trimmed());
  return process.readAllStandardOutput();
}

// Speaks every segment from the first narrated one on its own, so each span
// in the timeline is exactly that segment's sound, with a short pause after
// it; a table or a picture gets a short silent span of its own. Entry k is
// segment kFirstNarratedSegment + k, as the reader counts them.
void narrate(const QList<Segment>& segments, const QString& folder, const QString& espeak, const QString& ffmpeg,
             const QString& scratch) {
  Pcm whole;
  Json timeline = Json::array();
  for (qsizetype at = kFirstNarratedSegment; at < segments.size(); ++at) {
    const Segment& segment = segments[at];
    Pcm part;
    if (segment.spoken.isEmpty()) {
      part.rate = whole.rate > 0 ? whole.rate : 22050;
      part.samples = QByteArray(int(part.rate * 0.8) * 2, '\0');
    } else {
      const QString wavPath = scratch + QStringLiteral("/segment.wav");
      run(espeak,
          {QStringLiteral("-v"), QStringLiteral("kk"), QStringLiteral("-s"), QStringLiteral("150"),
           QStringLiteral("-w"), wavPath, QStringLiteral("--stdin")},
          segment.spoken.toUtf8());
      part = readWav(readFile(wavPath), wavPath);
    }
    if (whole.rate == 0) whole.rate = part.rate;
    if (part.rate != whole.rate) fail(QStringLiteral("espeak-ng changed its sample rate"));
    const double start = double(whole.samples.size() / 2) / whole.rate;
    whole.samples += part.samples;
    const double end = double(whole.samples.size() / 2) / whole.rate;
    whole.samples += QByteArray(int(whole.rate * 0.35) * 2, '\0');
    const auto rounded = [](double seconds) { return std::round(seconds * 1000) / 1000; };
    timeline.push_back(Json{{"index", at - kFirstNarratedSegment},
                            {"start_time", rounded(start)},
                            {"end_time", rounded(end)},
                            {"during_time", rounded(end - start)}});
  }
  if (whole.samples.isEmpty()) fail(QStringLiteral("nothing to narrate in ") + folder);
  const QString wholeWav = scratch + QStringLiteral("/whole.wav");
  writeFile(wholeWav, wavOf(whole));
  QDir().mkpath(folder);
  run(ffmpeg,
      {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
       QStringLiteral("-i"), wholeWav, QStringLiteral("-map_metadata"), QStringLiteral("-1"), QStringLiteral("-fflags"),
       QStringLiteral("+bitexact"), QStringLiteral("-flags:a"), QStringLiteral("+bitexact"), QStringLiteral("-codec:a"),
       QStringLiteral("libmp3lame"), QStringLiteral("-b:a"), QStringLiteral("64k"), QStringLiteral("-ac"),
       QStringLiteral("1"), folder + QStringLiteral("/audio_book.mp3")});
  writeJson(folder + QStringLiteral("/timeline.json"), Json{{"timeline", timeline}});
}

// ---- the catalogue

QString text(const Json& object, const char* key, const QString& where) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
    fail(where + QStringLiteral(": \"%1\" must be a non-empty text").arg(QString::fromLatin1(key)));
  return qs(it->get<std::string>());
}

// The books and categories of `snapshot` (the program's built-in shelf) as
// the service announces retired ones, so the demo shelf holds the demo's
// books alone.
void retire(const QString& snapshot, Json& categories, Json& books) {
  if (snapshot.isEmpty()) return;
  const QByteArray bytes = readFile(snapshot);
  Json built;
  try {
    built = Json::parse(bytes.constData(), bytes.constData() + bytes.size());
  } catch (const Json::exception& e) {
    fail(snapshot + QStringLiteral(": ") + QString::fromUtf8(e.what()));
  }
  const auto gone = [](const Json& entry, const char* name) {
    return Json{{"id", entry.value("id", "")},
                {name, entry.value(name, "")},
                {"deleted", true},
                {"isActive", false},
                {"updatedAt", "2026-01-01T00:00:00Z"}};
  };
  for (const Json& category : built.value("categories", Json::array()))
    if (category.is_object() && category.contains("id")) categories.push_back(gone(category, "name"));
  for (const Json& book : built.value("books", Json::array()))
    if (book.is_object() && book.contains("id")) books.push_back(gone(book, "title"));
}

void generate(const QString& src, const QString& out, const QString& espeak, const QString& ffmpeg,
              const QString& snapshot) {
  const QString cataloguePath = src + QStringLiteral("/catalogue.json");
  Json catalogue;
  try {
    const QByteArray bytes = readFile(cataloguePath);
    catalogue = Json::parse(bytes.constData(), bytes.constData() + bytes.size());
  } catch (const Json::exception& e) {
    fail(cataloguePath + QStringLiteral(": ") + QString::fromUtf8(e.what()));
  }
  if (!catalogue.is_object() || !catalogue["categories"].is_array() || !catalogue["books"].is_array())
    fail(cataloguePath + QStringLiteral(": needs the lists \"categories\" and \"books\""));

  QTemporaryDir scratch(QFileInfo(out).absolutePath() + QStringLiteral("/.demo-data-XXXXXX"));
  if (!scratch.isValid()) fail(QStringLiteral("no scratch folder beside ") + out);
  const QString stage = scratch.filePath(QStringLiteral("out"));
  const QString work = scratch.filePath(QStringLiteral("work"));
  QDir().mkpath(work);

  QHash<QString, QString> categoryNames;
  QHash<QString, int> counts;
  for (const Json& book : catalogue["books"])
    if (book.is_object() && book.contains("category") && book["category"].is_string())
      ++counts[qs(book["category"].get<std::string>())];
  Json categories = Json::array();
  static const char* const kColours[] = {"#1F4E79", "#7B241C", "#1E5B3A", "#4A235A", "#8A5A00", "#0E4D57"};
  int order = 0;
  for (const Json& category : catalogue["categories"]) {
    const QString where = cataloguePath + QStringLiteral(": category %1").arg(order + 1);
    const QString id = text(category, "id", where);
    const QString name = text(category, "name", where);
    categoryNames.insert(id, name);
    categories.push_back(Json{{"id", ss(id)},
                              {"name", ss(name)},
                              {"description", nullptr},
                              {"color", kColours[order % std::size(kColours)]},
                              {"displayOrder", order + 1},
                              {"isActive", true},
                              {"bookCount", counts.value(id)},
                              {"createdAt", "2026-01-01T00:00:00Z"}});
    ++order;
  }
  Json books = Json::array();
  int position = 0;
  for (const Json& book : catalogue["books"]) {
    ++position;
    const QString where = cataloguePath + QStringLiteral(": book %1").arg(position);
    const QString id = text(book, "id", where);
    static const QRegularExpression safeId(QStringLiteral("^[a-z0-9][a-z0-9-]{1,63}$"));
    if (!safeId.match(id).hasMatch()) fail(where + QStringLiteral(": \"id\" must be lower-case letters, digits and -"));
    const QString title = text(book, "title", where);
    const QString author = text(book, "author", where);
    const QString category = text(book, "category", where);
    const QString description = text(book, "description", where);
    if (!categoryNames.contains(category)) fail(where + QStringLiteral(": unknown category \"%1\"").arg(category));
    const bool narrated = book.value("narrated", false);
    const int year = book.value("year", 2026);
    const QString bookSource = src + u'/' + id + QStringLiteral(".md");
    QList<Picture> pictures;
    QList<Segment> segments;
    if (QFileInfo::exists(bookSource)) {
      segments = parseBook(bookSource, id, title, author, pictures);
    } else {
      // A book whose text is still being written reads as its description.
      std::fprintf(stderr, "maralen-demo-data: %s has no text yet; its description stands in\n", qPrintable(id));
      segments = {{Json{{"index", 0}, {"type", "title"}, {"text", ss(title)}}, title},
                  {Json{{"index", 1}, {"type", "paragraph"}, {"text", ss(author)}}, author},
                  {Json{{"index", 2}, {"type", "paragraph"}, {"text", ss(description)}}, description}};
    }
    Json segmentList = Json::array();
    for (const Segment& segment : segments) segmentList.push_back(segment.json);
    writeJson(stage + QStringLiteral("/api/Books/%1/protected-document.json").arg(id),
              Json{{"version", 2}, {"title", ss(title)}, {"segments", segmentList}, {"meta", {{"source", "demo"}}}});
    const QString uploads = stage + QStringLiteral("/uploads/") + id;
    writeFile(uploads + QStringLiteral("/cover.png"),
              drawCover(position, id, title, author, categoryNames.value(category)));
    for (const Picture& picture : std::as_const(pictures))
      writeFile(uploads + QStringLiteral("/images/") + picture.file,
                drawPicture(position, id + picture.file, picture.caption));
    if (narrated) narrate(segments, uploads, espeak, ffmpeg, work);

    const QString date = QStringLiteral("%1-03-01T09:00:00Z").arg(year);
    Json entry{{"id", ss(id)},
               {"title", ss(title)},
               {"author", ss(author)},
               {"description", ss(description)},
               {"categoryId", ss(category)},
               {"coverUrl", ss(QStringLiteral("/uploads/%1/cover.png").arg(id))},
               {"thumbnailUrl", ss(QStringLiteral("/uploads/%1/cover.png").arg(id))},
               {"createdAt", ss(date)},
               {"publishDate", ss(date)},
               {"updatedAt", ss(date)},
               {"isActive", true}};
    if (narrated) {
      entry["audioBookPath"] = ss(QStringLiteral("/uploads/%1/audio_book.mp3").arg(id));
      entry["timelineJsonPath"] = ss(QStringLiteral("/uploads/%1/timeline.json").arg(id));
    }
    books.push_back(entry);
  }
  retire(snapshot, categories, books);
  writeJson(stage + QStringLiteral("/api/BookCategory.json"), categories);
  writeJson(stage + QStringLiteral("/api/Books.json"), books);

  // Swap the new tree in whole.
  const QString old = scratch.filePath(QStringLiteral("old"));
  if (QFileInfo::exists(out) && !QDir().rename(out, old)) fail(QStringLiteral("cannot replace ") + out);
  if (!QDir().rename(stage, out)) fail(QStringLiteral("cannot write ") + out);
}

}  // namespace

int main(int argc, char** argv) {
  // Drawing needs fonts, never a screen.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Builds the demo catalogue from the books' sources."));
  parser.addHelpOption();
  const QCommandLineOption srcOption(QStringLiteral("src"), QStringLiteral("The books' sources."),
                                     QStringLiteral("DIR"));
  const QCommandLineOption outOption(QStringLiteral("out"), QStringLiteral("Where the data goes."),
                                     QStringLiteral("DIR"));
  const QCommandLineOption espeakOption(QStringLiteral("espeak"), QStringLiteral("The speech program."),
                                        QStringLiteral("PROGRAM"), QStringLiteral("espeak-ng"));
  const QCommandLineOption ffmpegOption(QStringLiteral("ffmpeg"), QStringLiteral("The audio encoder."),
                                        QStringLiteral("PROGRAM"), QStringLiteral("ffmpeg"));
  const QCommandLineOption retireOption(QStringLiteral("retire"),
                                        QStringLiteral("A built-in shelf whose books the demo retires."),
                                        QStringLiteral("FILE"));
  parser.addOptions({srcOption, outOption, espeakOption, ffmpegOption, retireOption});
  parser.process(application);
  if (!parser.isSet(srcOption) || !parser.isSet(outOption)) {
    std::fprintf(stderr, "maralen-demo-data: --src DIR and --out DIR are required\n");
    return 2;
  }
  try {
    generate(parser.value(srcOption), QFileInfo(parser.value(outOption)).absoluteFilePath(), parser.value(espeakOption),
             parser.value(ffmpegOption), parser.value(retireOption));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "maralen-demo-data: %s\n", e.what());
    return 1;
  }
  return 0;
}
