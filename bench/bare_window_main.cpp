// bare-window: an empty Qt Widgets main window and nothing else, built with the same flags as
// the window program: the floor of the time a window of ours takes to appear
// (window_start_bench.sh).
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow window;
  window.resize(640, 480);
  window.show();
  return QApplication::exec();
}
