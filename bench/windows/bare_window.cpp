// A bare Qt window: the yardstick for the Windows start-up time
// (bench/windows-startup), which passes the size the tool's window opens at
// as "WxH" (800 x 500 without it).
#include <cstdio>

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  int width = 800;
  int height = 500;
  if (argc > 1) (void)std::sscanf(argv[1], "%dx%d", &width, &height);
  QWidget window;
  window.setWindowTitle(QStringLiteral("Bare Qt window"));
  window.resize(width, height);
  window.show();
  return QApplication::exec();
}
