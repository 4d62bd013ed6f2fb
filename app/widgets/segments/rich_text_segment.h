#pragma once

#include "documents/rich_text_segment_model.h"
#include "widgets/segments/rich_text_callouts.h"
#include "widgets/text_span.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace maralen {

class SettingsController;

// The view of one text segment of a book or an article: a heading card, or
// the segment's styled runs in their frame (a list dot, a callout or a class
// box), in the reader's size, colours, script and direction. The decisions
// are the run model's; this view lays the result out (Qt shapes and orders
// the text) and builds it again when the settings it depends on change.
class RichTextSegment : public QWidget {
  Q_OBJECT

 public:
  struct Inputs {
    Segment segment;
    // The reading settings; none follows the process's, when there are any.
    QPointer<SettingsController> settingsController;
    bool isHighlighted = false;
    std::function<QString(const QString&)> textTransform;
    std::optional<Qt::LayoutDirection> textDirection;
    bool flatLayout = false;
  };

  explicit RichTextSegment(Inputs inputs, QWidget* parent = nullptr);
  ~RichTextSegment() override;

  void setInputs(Inputs inputs);
  const Inputs& inputs() const { return inputs_; }
  // What is drawn, as the model decided it.
  const RichTextBlock& block() const {
    catchUp();
    return block_;
  }
  const RichTextSettings& settingsValues() const {
    catchUp();
    return settings_;
  }
  // How many times the view was built: a settings change that alters
  // nothing it shows does not build it again, and one heard out of sight
  // builds it when it is shown or measured.
  int buildCount() const {
    catchUp();
    return builds_;
  }

  // The settings' values the view reads; defaults without settings.
  static RichTextSettings settingsOf(const SettingsController* settings);
  static Qt::Alignment alignmentOf(TextAlign align);
  static TextSpan spanOf(const StyledSpan& span);
  // The view of a run list: one text, or texts and inline callout blocks
  // one below the other.
  static QWidget* buildRunsView(const std::vector<RichRun>& runs, const RichRunsLayout& layout,
                                const RichTextViewContext& context);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void attachSettings();
  void settingsChanged();
  void followSettings();
  // Follows a change heard while out of sight.
  void catchUp() const;
  void rebuild();
  QWidget* buildHeading(const RichTextViewContext& context) const;
  QWidget* buildFrame(const RichTextViewContext& context) const;

  Inputs inputs_;
  QPointer<SettingsController> settingsController_;
  QMetaObject::Connection settingsConnection_;
  RichTextSettings settings_;
  RichTextBlock block_;
  QWidget* content_ = nullptr;
  int builds_ = 0;
  bool stale_ = false;
};

}  // namespace maralen
