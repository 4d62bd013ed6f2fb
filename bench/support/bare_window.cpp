// The yardstick of the cold-start benchmark: a bare Qt window of the
// program's size with a Kazakh and a tote label, so that it loads fonts and
// shapes both scripts as any first frame of the program must. It writes the
// same kind of report after its first frame, through a companion file and a
// rename, then waits to be stopped.
#include <QApplication>
#include <QLabel>
#include <QPaintEvent>
#include <QSaveFile>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace {

class BareWindow final : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    if (reported_) return;
    reported_ = true;
    // After the frame: the rest of the paint pass ends first.
    QTimer::singleShot(0, this, [] {
      QSaveFile file(qEnvironmentVariable("MARALEN_STARTUP_SMOKE_REPORT"));
      if (file.open(QIODevice::WriteOnly)) {
        file.write(QByteArrayLiteral("{\"status\":\"ready\",\"screen\":\"bare\"}"));
        file.commit();
      }
    });
  }

 private:
  bool reported_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  BareWindow window;
  window.setWindowTitle(QStringLiteral("Maralen"));
  window.resize(1280, 720);
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(new QLabel(QStringLiteral("Қазақ тілінде кітап оқу"), &window));
  layout->addWidget(new QLabel(QStringLiteral("قازاق تىلىندە كىتاپ وقۋ"), &window));
  layout->addStretch();
  window.show();
  return application.exec();
}
