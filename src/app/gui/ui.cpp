#include "app/gui/ui.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include <QApplication>
#include <QIcon>
#include <QPixmap>

#include "app/gui/main_window.hpp"
#include "platform/process_env.hpp"

namespace pelmo::app::gui {

void UI(Services& services, int argc, char** argv) {
  QApplication::setApplicationName(QStringLiteral("com.Net.tools"));
  QGuiApplication::setDesktopFileName(QStringLiteral("com.Net.tools"));
  QApplication app(argc, argv);
  ApplyTheme();
  QPixmap logo;
  if (logo.load(QStringLiteral("pl_logo.png"))) QApplication::setWindowIcon(QIcon(logo));

  auto* window = new MainWindow(services);
  window->show();
  QApplication::exec();
  // A running action is not waited for: it does not finish and sends nothing.
  std::cout.flush();
  std::fflush(nullptr);
  platform::ReleaseStandardStreams();
  std::_Exit(0);
}

}  // namespace pelmo::app::gui
