// Entry of the window tests: one QApplication for the whole test program.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Torivane");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
