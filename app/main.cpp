// The window program: parses its options, opens the main window and runs the event loop.
#include <QApplication>
#include <QImageReader>
#include <QLocale>
#include <QMessageBox>

#include <exception>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#if defined(TORIVANE_FONTCONFIG)
#include <fontconfig/fontconfig.h>
#endif

#include "app/error_display.h"
#include "app/form1.h"
#include "app/start_options.h"

int main(int argc, char** argv) {
  // Help needs no display.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::cout << torivane::kStartUsage;
      return 0;
    }
    if (a == "--version") {
      std::cout << "torivane " TORIVANE_VERSION "\n";
      return 0;
    }
  }
  // Our options are checked before the toolkit starts, which aborts without a display.
  try {
    std::vector<std::string> args(argv + 1, argv + argc);
    torivane::ParseStartOptions(torivane::WithoutToolkitOptions(args));
  } catch (const std::exception& e) {
    std::cerr << "torivane: " << e.what() << "\n(torivane --help で使い方を表示します)\n";
    return 2;
  }
  // What the window needs before it can appear but the toolkit's thread need not do is done
  // on other threads meanwhile: the font configuration is read while the toolkit connects to
  // the display (the window's first text needs it), and the image format plug-ins, which the
  // menu bar's icon loads, while the window is made.
#if defined(TORIVANE_FONTCONFIG)
  std::jthread fontConfig([] { FcInit(); });
#endif
  QApplication app(argc, argv);  // takes the toolkit's own options out of argv
  const std::jthread imagePlugins([] { QImageReader::supportedImageFormats(); });
  // No organisation name: QStandardPaths::AppDataLocation is then <data home>/torivane, the
  // same folder as UserDataDir(), which the window uses for an installed program.
  QApplication::setApplicationName(QStringLiteral("torivane"));
  QApplication::setFont(torivane::WindowFont());
  torivane::LoadToolkitTranslations(QLocale::system());
  try {
    const QStringList arguments = QApplication::arguments();
    std::vector<std::string> args;
    for (qsizetype i = 1; i < arguments.size(); ++i) args.push_back(arguments[i].toStdString());
    const torivane::StartOptions options = torivane::ParseStartOptions(args);
#if defined(TORIVANE_FONTCONFIG)
    fontConfig.join();  // read once: the toolkit would read it again if it found none yet
#endif
    // The window appears with what it shows first; the rest is made right after.
    torivane::TForm1 form(options, nullptr, torivane::TForm1::Build::kFrontTabFirst);
    form.show();
    return QApplication::exec();
  } catch (const std::exception& e) {
    std::cerr << "torivane: " << e.what() << "\n";
    torivane::ShowErrorBox(nullptr, e.what());
  } catch (...) {
    torivane::ShowErrorBox(nullptr, std::string());
  }
  return 1;
}
