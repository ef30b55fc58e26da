#include "app/window_parts.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QSettings>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <exception>

#include "app/error_display.h"

namespace torivane {

QFont WindowFont() {
  QFont font(QStringLiteral("Noto Sans CJK JP"));
  font.setPixelSize(11);
  return font;
}

std::unique_ptr<QSettings> WindowSettings() {
  return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                     QLatin1String(kSettingsOrganization),
                                     QLatin1String(kSettingsApplication));
}

QFrame* MakePanel(QWidget* sheet, const char* name) {
  auto* panel = new QFrame(sheet);
  panel->setObjectName(QString::fromLatin1(name));
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  panel->setLineWidth(1);
  auto* layout = new QVBoxLayout(sheet);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(panel);
  return panel;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QRect& design, const QString& caption) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  // Stock names are shown as they stand, never read as markup.
  label->setTextFormat(Qt::PlainText);
  label->setText(caption);
  label->setGeometry(design);
  const QSize hint = label->sizeHint();
  label->resize(std::max(design.width(), hint.width()), std::max(design.height(), hint.height()));
  return label;
}

void SetCaption(QLabel* label, const std::string& text) {
  label->setText(QString::fromStdString(text));
  label->resize(label->sizeHint());
}

void Guard(QWidget* parent, const std::function<void()>& handler, bool deferBox) {
  std::string message;
  try {
    handler();
    return;
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    // A failure without a message shows an empty box.
  }
  QWidget* owner = parent ? parent->window() : nullptr;
  if (deferBox && owner) {
    QMetaObject::invokeMethod(
        owner, [owner, message] { ShowErrorBox(owner, message); }, Qt::QueuedConnection);
  } else {
    ShowErrorBox(owner, message);
  }
}

}  // namespace torivane
