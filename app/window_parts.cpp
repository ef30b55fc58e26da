/*
 * Builds the pieces the main window and its tabs share, and keeps their remembered state in
 * QSettings. Each settings access opens its own QSettings through WindowSettings, whose file is
 * made private to its owner. Each list keeps its sort order and widths under keys built from its
 * object name. Labels show plain text and are sized to at least their design rectangle. Guard
 * turns an exception escaping a handler into an error box, shown either at once or from the event
 * loop. CSV exports are written atomically and remember their folder; the startup helpers load
 * toolkit translations and warn once about a missing Japanese font.
 */
#include "app/window_parts.h"

#include "app/saved_quote_url.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QSettings>
#include <QTranslator>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "app/error_display.h"
#include "base/file_io.h"

namespace torivane {

QFont WindowFont() {
  QFont font(QStringLiteral("Noto Sans CJK JP"));
  // A pixel size rather than a point size keeps the text height the same on screens of any dpi.
  font.setPixelSize(11);
  return font;
}

std::unique_ptr<QSettings> WindowSettings() {
  auto settings = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                              QLatin1String(kSettingsOrganization),
                                              QLatin1String(kSettingsApplication));
  // The file may hold the quote server's user name: for its owner's eyes only.
  MakeSettingsFilePrivate(settings->fileName());
  return settings;
}

QFrame* MakePanel(QWidget* sheet, const char* name) {
  auto* panel = new QFrame(sheet);
  panel->setObjectName(QString::fromLatin1(name));
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  panel->setLineWidth(1);
  // The layout is installed on the sheet itself; with zero margins the sunken frame covers the
  // whole sheet.
  auto* layout = new QVBoxLayout(sheet);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(panel);
  return panel;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QRect& design, const QString& caption,
                  LabelFit fit) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  // Stock names are shown as they stand, never read as markup.
  label->setTextFormat(Qt::PlainText);
  label->setText(caption);
  label->setGeometry(design);
  // With LabelFit::kLater the label keeps its design geometry until FitLabel is called, for
  // callers that change its font or text first.
  if (fit == LabelFit::kNow) FitLabel(label, design);
  return label;
}

void FitLabel(QLabel* label, const QRect& design) {
  const QSize hint = label->sizeHint();
  // Each dimension grows separately and never shrinks below the design. For example, design 80x16
  // and hint 120x14 give 120x16.
  label->resize(std::max(design.width(), hint.width()), std::max(design.height(), hint.height()));
}

void SetCaption(QLabel* label, const std::string& text) {
  label->setText(QString::fromStdString(text));
  // Unlike FitLabel, this fits the caption exactly, so a shorter caption can shrink the label
  // below its first size.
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
  // The box belongs to the top-level window. With no parent it is shown without an owner, and it
  // is never deferred.
  QWidget* owner = parent ? parent->window() : nullptr;
  if (deferBox && owner) {
    QMetaObject::invokeMethod(
        owner, [owner, message] { ShowErrorBox(owner, message); }, Qt::QueuedConnection);
  } else {
    ShowErrorBox(owner, message);
  }
}

namespace {

QString ListKey(const QTreeWidget* list, const char* what) {
  // For a list named "resultList" and what "sortColumn" this gives "lists/resultList/sortColumn";
  // lists with the same object name share their entries.
  return QStringLiteral("lists/%1/%2").arg(list->objectName(), QLatin1String(what));
}

}  // namespace

void RememberListSort(const QTreeWidget* list, int column, bool descending) {
  const std::unique_ptr<QSettings> settings = WindowSettings();
  settings->setValue(ListKey(list, "sortColumn"), column);
  settings->setValue(ListKey(list, "sortDescending"), descending);
}

std::optional<std::pair<int, bool>> RememberedListSort(const QTreeWidget* list) {
  const std::unique_ptr<QSettings> settings = WindowSettings();
  bool ok = false;
  const int column = settings->value(ListKey(list, "sortColumn")).toInt(&ok);
  // A missing key makes toInt fail, and a saved column past the list's current column count is
  // dropped rather than applied.
  if (!ok || column < 0 || column >= list->columnCount()) return std::nullopt;
  return std::make_pair(column, settings->value(ListKey(list, "sortDescending")).toBool());
}

void RememberListWidths(const QTreeWidget* list) {
  QVariantList widths;
  for (int c = 0; c < list->columnCount(); ++c) widths << list->columnWidth(c);
  // The temporary QSettings is destroyed at the end of this statement, which writes the value out.
  WindowSettings()->setValue(ListKey(list, "columnWidths"), widths);
}

bool RestoreListWidths(QTreeWidget* list, int skipColumn) {
  const QVariantList widths = WindowSettings()->value(ListKey(list, "columnWidths")).toList();
  // A saved list of another length belongs to a different column set, so none of it is used.
  if (widths.size() != list->columnCount()) return false;
  for (int c = 0; c < list->columnCount(); ++c) {
    const int width = widths[c].toInt();
    if (c != skipColumn && width > 0 && !list->isColumnHidden(c)) list->setColumnWidth(c, width);
  }
  return true;
}

QString SelectedRowsText(const QTreeWidget* list, const CopyCells& cells) {
  auto line = [&](const QTreeWidgetItem* item) {
    QStringList out;
    for (int visual = 0; visual < list->columnCount(); ++visual) {
      // The walk goes by visual position and maps back to logical columns, so lines follow the
      // order the user dragged the headers into.
      const int column = list->header()->logicalIndex(visual);
      if (list->isColumnHidden(column)) continue;
      // A null item stands for the header line, whose cells are the column titles.
      const QString text = item ? item->text(column) : list->headerItem()->text(column);
      out << (cells ? cells(column, item, text) : QStringList{text});
    }
    return out.join(QLatin1Char('\t'));
  };
  QStringList lines;
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = list->topLevelItem(i);
    if (item->isSelected()) lines << line(item);
  }
  if (lines.isEmpty()) return QString();
  // The header line is added only when some row is selected. For example, columns Code and Name
  // and one selected row give "Code\tName\n7203\tX\n".
  lines.prepend(line(nullptr));
  return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString CsvFolder() {
  const QString saved = WindowSettings()->value(QLatin1String(kCsvFolderKey)).toString();
  // A remembered folder that has since been removed falls back to the home folder.
  return !saved.isEmpty() && QDir(saved).exists() ? saved : QDir::homePath();
}

void WriteCsvFile(const QString& path, const std::string& bytes) {
  // Written beside the file and renamed over it: a failed export (a full disk) leaves the
  // earlier file whole, never a half-written one in its place.
  const std::filesystem::path file = QFile::encodeName(path).toStdString();
  try {
    WriteFileAtomic(file, bytes);
  } catch (const std::exception& e) {
    throw std::runtime_error("CSVファイルを書き込めません: " + std::string(e.what()));
  }
  // This is reached only after a successful write, so a failed export does not change the
  // remembered folder.
  WindowSettings()->setValue(QLatin1String(kCsvFolderKey), QFileInfo(path).absolutePath());
}

bool LoadToolkitTranslations(const QLocale& locale) {
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  // The translator is parented to the application so that it lives as long as the application; a
  // translator that loads nothing is deleted below.
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), folder) ||
      translator->load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"),
                       QStringLiteral("_"), folder)) {
    QCoreApplication::installTranslator(translator);
    return true;
  }
  delete translator;
  return false;
}

QString MissingJapaneseFontText() {
  return QStringLiteral(
      "No font that can show Japanese was found, so the window's texts show as boxes. "
      "Install a Japanese font (for example the package fonts-noto-cjk) and start the "
      "program again.\n\n"
      "日本語を表示できるフォントが見つかりません。画面の文字が四角で表示されます。"
      "日本語フォント (たとえばパッケージ fonts-noto-cjk) をインストールして、"
      "プログラムを起動し直してください。");
}

bool WarnIfNoJapaneseFont(QWidget* parent, const QStringList& families) {
  if (!families.isEmpty()) return false;
  const std::unique_ptr<QSettings> settings = WindowSettings();
  if (settings->value(QLatin1String(kFontWarningShownKey)).toBool()) return false;
  // The flag is written before the warning is shown, so a later start skips the warning however
  // this one ends.
  settings->setValue(QLatin1String(kFontWarningShownKey), true);
  std::cerr << "torivane: " << MissingJapaneseFontText().toStdString() << "\n";
  ShowWarningBox(parent, MissingJapaneseFontText());
  return true;
}

}  // namespace torivane
