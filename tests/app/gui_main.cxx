// Entry of the window tests: one QApplication for the whole test program.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
  // The build lists the tests by running this program, without ctest's environment and
  // often without a display: draw offscreen unless a platform was chosen.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setApplicationName("Torivane");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
