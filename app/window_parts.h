// What the main window and its tabs share: the font, the remembered settings, the panel
// and label makers, and the guard that turns a failing handler into an error box.
#pragma once

#include <QFont>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

class QFrame;
class QLabel;
class QLocale;
class QSettings;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace torivane {

// The window's remembered settings live in the platform's place for them, under this
// organisation and application name (on Linux ~/.config/torivane/torivane.conf).
inline constexpr char kSettingsOrganization[] = "torivane";
inline constexpr char kSettingsApplication[] = "torivane";

// The window's font: a Japanese-capable face at 11 pixels (8 points at 96 dpi).
QFont WindowFont();

// The window's remembered settings (geometry, picked stock, quote server address), in
// ~/.config/torivane/torivane.conf, a file only its owner may read (mode 0600).
std::unique_ptr<QSettings> WindowSettings();
inline constexpr const char kGeometryKey[] = "window/geometry";
inline constexpr const char kPickedCodeKey[] = "chooser/pickedCode";
inline constexpr const char kQuoteUrlKey[] = "update/quoteUrl";
// Requests a data update keeps in flight to the quote server (1 to 8; missing: 4).
inline constexpr const char kConnectionsKey[] = "update/connections";
inline constexpr const char kRisesUpKey[] = "chart/risesUp";
// The result lists' height the user chose with the bar above the chart (pixels).
inline constexpr const char kListHeightKey[] = "resultTab/listHeight";
inline constexpr const char kCsvFolderKey[] = "csv/folder";
// Set once the missing Japanese font was warned about: the warning is given once ever.
inline constexpr const char kFontWarningShownKey[] = "window/fontWarningShown";

// A tab sheet's sunken panel, filling the sheet.
QFrame* MakePanel(QWidget* sheet, const char* name);

// A plain-text label with `caption` at `design`; it sizes itself to its caption, never
// below the design size (with LabelFit::kLater once FitLabel is called).
enum class LabelFit { kNow, kLater };
QLabel* MakeLabel(QWidget* parent, const char* name, const QRect& design, const QString& caption,
                  LabelFit fit = LabelFit::kNow);
// Sizes a label made at `design` to its caption, never below the design size.
void FitLabel(QLabel* label, const QRect& design);

// Sets a label's caption and fits the label to it, keeping its top-left corner.
void SetCaption(QLabel* label, const std::string& text);

// Runs a handler; a failure escaping it is shown in the error box over `parent`'s window
// and the program goes on. With `deferBox` the box is shown once control is back in the
// event loop.
void Guard(QWidget* parent, const std::function<void()>& handler, bool deferBox = false);

// Each list's sort order and column widths are remembered under "lists/<object name>/".
void RememberListSort(const QTreeWidget* list, int column, bool descending);
// The remembered sort column and whether it falls; nullopt when none was saved.
std::optional<std::pair<int, bool>> RememberedListSort(const QTreeWidget* list);
// Saves the widths of every column.
void RememberListWidths(const QTreeWidget* list);
// Gives the columns their saved widths, all but `skipColumn`; false when none were saved.
bool RestoreListWidths(QTreeWidget* list, int skipColumn = -1);

// The cells a list's column gives a copied line: by default its text; a column can give
// several (the forecast's class and its hit rate apart). `item` is the row, nullptr for the
// header line, whose `text` is the column's title.
using CopyCells =
    std::function<QStringList(int column, const QTreeWidgetItem* item, const QString& text)>;

// The selected rows of `list` as the clipboard gets them: a header line, then one line per
// selected row in the order shown, the visible columns left to right, cells tab-separated.
// Empty when no row is selected.
QString SelectedRowsText(const QTreeWidget* list, const CopyCells& cells = {});

// The folder a CSV export is first offered in: the one the last export went to, else home.
QString CsvFolder();
// Replaces the CSV file at `path` with `bytes` (atomically: a failure leaves an earlier file
// whole) and remembers its folder for the next export.
// Throws with the file and the system's reason when it cannot.
void WriteCsvFile(const QString& path, const std::string& bytes);

// Loads the toolkit's own texts (dialog buttons, the file dialog) in the user's language, or
// in Japanese, the window's language, when there are none for it. False when none were found.
bool LoadToolkitTranslations(const QLocale& locale);

// The warning shown once when no installed font covers Japanese, in English and Japanese.
QString MissingJapaneseFontText();
// Warns (a box over `parent` and a line on stderr) when `families`, the installed font
// families that cover Japanese, holds none and no earlier start has warned; the settings
// remember that it did. True when it warned.
bool WarnIfNoJapaneseFont(QWidget* parent, const QStringList& families);

}  // namespace torivane
