// What the main window and its tabs share: the font, the remembered settings, the panel
// and label makers, and the guard that turns a failing handler into an error box.
#pragma once

#include <QFont>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <string>

class QFrame;
class QLabel;
class QSettings;
class QWidget;

namespace torivane {

// The window's remembered settings live in the platform's place for them, under this
// organisation and application name (on Linux ~/.config/torivane/torivane.conf).
inline constexpr char kSettingsOrganization[] = "torivane";
inline constexpr char kSettingsApplication[] = "torivane";

// The window's font: a Japanese-capable face at 11 pixels (8 points at 96 dpi).
QFont WindowFont();

// The window's remembered settings (geometry, picked stock, quote server address), in
// ~/.config/torivane/torivane.conf.
std::unique_ptr<QSettings> WindowSettings();
inline constexpr const char kGeometryKey[] = "window/geometry";
inline constexpr const char kPickedCodeKey[] = "chooser/pickedCode";
inline constexpr const char kQuoteUrlKey[] = "update/quoteUrl";
inline constexpr const char kRisesUpKey[] = "chart/risesUp";

// A tab sheet's sunken panel, filling the sheet.
QFrame* MakePanel(QWidget* sheet, const char* name);

// A plain-text label with `caption` at `design`; it sizes itself to its caption, never
// below the design size.
QLabel* MakeLabel(QWidget* parent, const char* name, const QRect& design, const QString& caption);

// Sets a label's caption and fits the label to it, keeping its top-left corner.
void SetCaption(QLabel* label, const std::string& text);

// Runs a handler; a failure escaping it is shown in the error box over `parent`'s window
// and the program goes on. With `deferBox` the box is shown once control is back in the
// event loop.
void Guard(QWidget* parent, const std::function<void()>& handler, bool deferBox = false);

}  // namespace torivane
