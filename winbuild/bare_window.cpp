// A bare Qt window of the tool's size and title: the yardstick for the
// Windows start-up time (bench/windows-startup).
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("Bare Qt window"));
  window.resize(800, 500);
  window.show();
  return QApplication::exec();
}
