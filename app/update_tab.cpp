#include "app/update_tab.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>

#include <algorithm>

#include "app/window_parts.h"
#include "update/quote_url.h"
#include "view/labels.h"

namespace torivane {
namespace {

// The designed geometry, for the window's designed size.
constexpr QRect kButton1Rect{24, 32, 75, 25};
constexpr QRect kLabel1Rect{56, 100, 30, 13};
constexpr QRect kLabel2Rect{56, 150, 42, 13};
constexpr QRect kDataDirRect{56, 200, 42, 13};
constexpr QRect kQuoteUrlLabelRect{56, 250, 80, 13};
constexpr QRect kQuoteUrlEditRect{56, 268, 480, 21};
constexpr QRect kQuoteUrlSourceRect{544, 272, 40, 13};
constexpr int kQuoteUrlEditLeast = 200;

std::optional<std::string> SavedQuoteUrl() {
  const QString text = WindowSettings()->value(QLatin1String(kQuoteUrlKey)).toString();
  if (text.isEmpty()) return std::nullopt;
  return text.toStdString();
}

}  // namespace

UpdateTab::UpdateTab(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("TabSheet1"));
  Panel2 = MakePanel(this, "Panel2");
  Button1 = new QPushButton(QStringLiteral("データ更新"), Panel2);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(kButton1Rect);
  Button1->setAutoDefault(true);  // Enter presses the focused button, as Space does
  Label1 = MakeLabel(Panel2, "Label1", kLabel1Rect, QStringLiteral("日付："));
  Label2 = MakeLabel(Panel2, "Label2", kLabel2Rect, QStringLiteral("銘柄数："));
  DataDirLabel =
      MakeLabel(Panel2, "DataDirLabel", kDataDirRect, QStringLiteral("データフォルダ："));
  QuoteUrlLabel =
      MakeLabel(Panel2, "QuoteUrlLabel", kQuoteUrlLabelRect, QStringLiteral("データ取得先："));
  QuoteUrlEdit = new QLineEdit(Panel2);
  QuoteUrlEdit->setObjectName(QStringLiteral("QuoteUrlEdit"));
  QuoteUrlEdit->setGeometry(kQuoteUrlEditRect);
  QuoteUrlEdit->setToolTip(QStringLiteral(
      "相場データの取得先 (http://、https:// または file://)。変更すると保存されます。\n"
      "--quote-url や環境変数 TORIVANE_QUOTE_URL の指定があれば、その実行ではそちらを使います。"));
  QuoteUrlSourceLabel = MakeLabel(Panel2, "QuoteUrlSourceLabel", kQuoteUrlSourceRect, QString());
  setTabOrder(Button1, QuoteUrlEdit);

  connect(Button1, &QPushButton::clicked, this, &UpdateTab::updateRequested);
  connect(QuoteUrlEdit, &QLineEdit::editingFinished, this, [this] { SaveQuoteUrl(); });
}

void UpdateTab::ShowDataDir(const std::filesystem::path& baseDir) {
  SetCaption(DataDirLabel, DataDirText(baseDir.string()));
}

void UpdateTab::ShowStore(const StockList& stocks, const Lines& days) {
  SetCaption(Label1, DateRangeText(days));
  SetCaption(Label2, StockCountText(stocks));
}

void UpdateTab::ShowQuoteUrl() {
  const ResolvedQuoteUrl resolved = ResolveQuoteUrlWithSource(commandLineUrl_, SavedQuoteUrl());
  QuoteUrlEdit->setText(QString::fromStdString(resolved.url));
  QuoteUrlEdit->setModified(false);
  SetCaption(QuoteUrlSourceLabel, "(" + QuoteUrlSourceText(resolved.source) + ")");
}

std::string UpdateTab::QuoteUrl() const {
  return ResolveQuoteUrl(commandLineUrl_, SavedQuoteUrl());
}

void UpdateTab::SaveQuoteUrl() {
  if (!QuoteUrlEdit->isModified()) return;
  const QString text = QuoteUrlEdit->text().trimmed();
  const std::unique_ptr<QSettings> settings = WindowSettings();
  if (text.isEmpty()) {
    settings->remove(QLatin1String(kQuoteUrlKey));  // back to the default
  } else {
    settings->setValue(QLatin1String(kQuoteUrlKey), text);
  }
  settings->sync();
  ShowQuoteUrl();
  if (const std::string problem = QuoteUrlProblem(text.toStdString());
      !text.isEmpty() && !problem.empty()) {
    emit statusMessage(QString::fromStdString(problem));
  } else if (const ResolvedQuoteUrl resolved =
                 ResolveQuoteUrlWithSource(commandLineUrl_, std::nullopt);
             resolved.source == QuoteUrlSource::kCommandLine ||
             resolved.source == QuoteUrlSource::kEnvironment) {
    emit statusMessage(QStringLiteral("データ取得先を保存しました (今回は%1の指定を使います)")
                           .arg(QString::fromStdString(QuoteUrlSourceText(resolved.source))));
  } else {
    emit statusMessage(QStringLiteral("データ取得先を保存しました"));
  }
}

void UpdateTab::LayOutControls(const QSize& extra) {
  // The address field takes the extra width.
  QuoteUrlEdit->setGeometry(kQuoteUrlEditRect.x(), kQuoteUrlEditRect.y(),
                            std::max(kQuoteUrlEditRect.width() + extra.width(), kQuoteUrlEditLeast),
                            kQuoteUrlEditRect.height());
  QuoteUrlSourceLabel->move(QuoteUrlEdit->geometry().right() + 8, kQuoteUrlSourceRect.y());
}

}  // namespace torivane
