// Entry of the window tests: one QApplication for the whole test program.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

int main(int argc, char** argv) {
  // The build lists the tests by running this program, without ctest's environment and
  // often without a display: draw offscreen unless a platform was chosen.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The window's settings and cached files go to folders of this test program, never the
  // user's.
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
  QTemporaryDir cache;
  qputenv("XDG_CACHE_HOME", cache.path().toLocal8Bit());
  QApplication app(argc, argv);
  QApplication::setApplicationName("Torivane");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
