#include "app/gui/ui.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>

#include <QApplication>
#include <QIcon>
#include <QPixmap>

#include "app/gui/main_window.hpp"
#include "outbox/sender.hpp"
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
  // Reports kept by earlier runs are sent on the sender's own thread, now
  // and after every report that gets through.
  std::optional<outbox::Sender> sender;
  if (services.outbox != nullptr) {
    sender.emplace(*services.outbox);
    services.outbox_sender = &*sender;
    sender->Kick();
  }
  QApplication::exec();
  // A pass in flight is abandoned at once, its report kept as it was; the
  // sender stays in place for a report of a running action, which then
  // kicks nothing.
  if (sender) sender->Stop();
  // A running action is not waited for: it does not finish and sends nothing.
  std::cout.flush();
  std::fflush(nullptr);
  platform::ReleaseStandardStreams();
  std::_Exit(0);
}

}  // namespace pelmo::app::gui
