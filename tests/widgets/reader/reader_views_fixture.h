#pragma once

#include "controllers/settings_controller.h"
#include "documents/segment_model.h"
#include "storage/store_factory.h"
#include "support/coro_helpers.h"
#include "support/scripted_store.h"
#include "support/virtual_clock.h"
#include "widgets/segments/shared_segment_renderer.h"
#include "widgets/tote_text.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace maralen::testing {

// The reader's views over the process's settings controller, loaded from a
// store in memory that the test can make misbehave.
class ReaderViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StoreFactory::useStoreForTests(store);
    auto controller = std::make_unique<SettingsController>(std::make_shared<SignedOutSettingsAccount>(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return controller->isLoaded() && !controller->isLoading(); }, "the settings"));
    settings = controller.get();
    SettingsController::useInstanceForTests(std::move(controller));
  }

  void setLook(bool tote, bool dark) {
    runTask(settings->setUseToteScript(tote));
    runTask(settings->setDarkMode(dark));
  }

  // A book of paragraphs, every fifth a title.
  static QList<Segment> book(int count, int length) {
    QList<Segment> segments;
    for (int i = 0; i < count; ++i) {
      Segment segment;
      segment.index = i;
      segment.type = i % 5 == 0 ? QStringLiteral("paragraph [!TITLE]") : QStringLiteral("paragraph");
      const QString words = i % 5 == 0 ? QStringLiteral("%1-тарау. Дала мен қала").arg(i / 5 + 1)
                                       : QStringLiteral("Абай Құнанбайұлы қазақтың ұлы ақыны, ойшылы. ");
      QString text;
      while (text.size() < length) text += words;
      segment.text = text.left(length);
      segments.append(segment);
    }
    return segments;
  }

  // The shared renderer's view of one segment, as the reader builds it.
  std::function<QWidget*(qint64)> segmentViews(const QList<Segment>& segments) {
    return [segments, this](qint64 position) -> QWidget* {
      if (position < 0 || position >= segments.size()) return nullptr;
      SharedSegmentRenderer::Inputs inputs;
      inputs.segment = segments.at(position);
      inputs.settingsController = settings;
      inputs.screenHeight = 800;
      // The reader converts segment texts itself when tote is on.
      const bool tote = settings->useToteScript();
      inputs.textTransform = [tote](const QString& text) { return ToteText::transformText(text, tote); };
      if (tote) inputs.textDirection = Qt::RightToLeft;
      return new SharedSegmentRenderer(std::move(inputs));
    };
  }

  ScopedVirtualClock clock;
  std::shared_ptr<ScriptedStore> store = std::make_shared<ScriptedStore>();
  SettingsController* settings = nullptr;
};

}  // namespace maralen::testing
