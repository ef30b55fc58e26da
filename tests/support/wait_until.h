// Waiting in a window test: processes the toolkit's events until a condition holds.
// Header only, so that the Qt-free test support library needs no Qt.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>

namespace torivane {

// Processes events until `done` holds; false when `timeoutMs` passed first. (The toolkit's
// QTRY macros only return on a time-out, which a GoogleTest body would take for a pass.)
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  return true;
}

}  // namespace torivane
