#pragma once

#include <QImage>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <vector>

namespace maralen {

// One picture for which several addresses may exist: tries the candidates in
// order, one at a time, moves to the next when one fails to load, and shows
// the caller's error view once every candidate has failed. Candidates are
// remote addresses, paths on the primary server, built-in assets
// ("assets/..."), allowed local files ("file://...") or inline "data:" URIs.
//
// A failure moves on at most one candidate per frame; handing the same list
// again keeps the current candidate, so a rebuild of the parent does not
// restart the chain.
class ResilientNetworkImage : public QWidget {
  Q_OBJECT

 public:
  // Contain: whole inside the box; ScaleDown: whole and never enlarged;
  // Cover: fills the box and is cropped.
  enum class Fit { Contain, ScaleDown, Cover };
  enum class Phase { Empty, Loading, Shown, Failed };

  struct Inputs {
    QStringList urls;
    Fit fit = Fit::Cover;
    Qt::Alignment alignment = Qt::AlignCenter;
    // Made when shown; an empty box when null.
    std::function<QWidget*()> errorPlaceholder;
    std::function<QWidget*()> loadingPlaceholder;
    // Told, after the frame, when the last candidate has failed.
    std::function<void()> onTerminalError;
    double cornerRadius = 0;
    // Loads only once the view is asked to (startLoading()) or first
    // painted, so a long document fetches what comes into sight.
    bool lazy = false;
  };

  explicit ResilientNetworkImage(Inputs inputs, QWidget* parent = nullptr);
  ~ResilientNetworkImage() override;

  void setInputs(Inputs inputs);

  // The candidates after cleaning: each through the network URL sanitizer
  // onto the primary server, empty and disallowed ones dropped, repeats
  // dropped with the first keeping its place.
  static QStringList normalizeUrls(const QStringList& urls);

  const QStringList& urls() const { return urls_; }
  int currentIndex() const { return index_; }
  Phase phase() const { return phase_; }
  // The shown picture, from the loader's memory cache: the view keeps no
  // pixels of its own, so a long document's memory stays bounded. Null
  // while none is shown (or it was evicted and is being read again).
  QImage image() const;
  QSize imageSize() const { return imageSize_; }
  // Starts the current candidate's load when a lazy view has not yet.
  void startLoading();
  QWidget* placeholder() const { return placeholder_; }
  // The candidate index each time the loading view went up, in order.
  const std::vector<int>& loadingShownFor() const { return loadingShown_; }

  QSize sizeHint() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;

  // Where the picture lands in `box` for `fit` and `alignment`.
  static QRectF targetRect(const QSizeF& picture, const QRectF& box, Fit fit, Qt::Alignment alignment);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild();
  void showPhase(Phase phase);
  void loadFailed(int generation);
  void queueAdvance();
  void notifyTerminalError();
  static QCoro::Task<void> loadCurrent(QPointer<ResilientNetworkImage> self, int generation, QString candidate);
  static QCoro::Task<void> reload(QPointer<ResilientNetworkImage> self, int generation, QString candidate);
  static QCoro::Task<void> advanceAfterFrame(QPointer<ResilientNetworkImage> self, int generation);
  static QCoro::Task<void> terminalAfterFrame(QPointer<ResilientNetworkImage> self);

  Inputs inputs_;
  QStringList urls_;
  int index_ = 0;
  bool advancePending_ = false;
  int generation_ = 0;
  Phase phase_ = Phase::Empty;
  QSize imageSize_;
  bool loadStarted_ = false;
  bool wanted_ = false;
  bool reloading_ = false;
  QPointer<QWidget> placeholder_;
  std::vector<int> loadingShown_;
};

}  // namespace maralen
