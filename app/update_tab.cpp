/*
 * Builds the update tab from fixed design rectangles and keeps it in step with the store and the
 * quote server address. The field shows the address resolved from the command-line address and the
 * one SavedQuoteUrl loads, with its password masked, and edits to the field are saved back through
 * SavedQuoteUrl. ShowLists records whether the store is empty, and ShowSampleButton combines that
 * with where the address came from, so ShowStore and ShowQuoteUrl both refresh the sample button.
 * Labels made for later fitting wait in unfitted_ until FitLabels sizes them and colours the
 * sample label.
 */
#include "app/update_tab.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>

#include <algorithm>

#include "app/error_display.h"
#include "app/sample_market.h"
#include "app/saved_quote_url.h"
#include "app/window_parts.h"
#include "update/quote_client.h"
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
constexpr QRect kSampleButtonRect{110, 32, 140, 25};
// Under the stock count, while the store holds a sample market.
constexpr QRect kSampleStoreRect{56, 170, 400, 15};
// Lowest width of the address field, for a window narrower than designed: an extra width of -300
// gives 480 - 300 = 180, raised to 200.
constexpr int kQuoteUrlEditLeast = 200;

// The address as the field and the messages show it: a password as "***".
std::string Masked(const std::string& url) {
  // An address with no password is returned unchanged; otherwise it is rebuilt with "***" in place
  // of the password.
  const AddressParts parts = SplitPassword(url);
  return parts.password.empty() ? url : JoinPassword(parts.withoutPassword, "***");
}

}  // namespace

UpdateTab::~UpdateTab() = default;

UpdateTab::UpdateTab(QWidget* parent, bool fitLabelsLater)
    : QWidget(parent),
      saved_(std::make_unique<SavedQuoteUrl>(SystemKeyring(), QLatin1String(kQuoteUrlKey),
                                             WindowSettings)) {
  setObjectName(QStringLiteral("TabSheet1"));
  const LabelFit fit = fitLabelsLater ? LabelFit::kLater : LabelFit::kNow;
  // Records the label with its design rectangle only when fitting is deferred, so FitLabels knows
  // which labels to size.
  auto label = [&](const char* name, const QRect& design, const QString& caption) {
    QLabel* made = MakeLabel(Panel2, name, design, caption, fit);
    if (fitLabelsLater) unfitted_.emplace_back(made, design);
    return made;
  };
  Panel2 = MakePanel(this, "Panel2");
  Button1 = new QPushButton(QStringLiteral("データ更新(&U)"), Panel2);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(kButton1Rect);
  Button1->setAutoDefault(true);  // Enter presses the focused button, as Space does
  Label1 = label("Label1", kLabel1Rect, QStringLiteral("日付："));
  Label2 = label("Label2", kLabel2Rect, QStringLiteral("銘柄数："));
  DataDirLabel = label("DataDirLabel", kDataDirRect, QStringLiteral("データフォルダ："));
  QuoteUrlLabel = label("QuoteUrlLabel", kQuoteUrlLabelRect, QStringLiteral("データ取得先："));
  QuoteUrlEdit = new QLineEdit(Panel2);
  QuoteUrlEdit->setObjectName(QStringLiteral("QuoteUrlEdit"));
  QuoteUrlEdit->setGeometry(kQuoteUrlEditRect);
  QuoteUrlEdit->setToolTip(QStringLiteral(
      "相場データの取得先 (http://、https:// または file://)。変更すると保存されます。\n"
      "--quote-url や環境変数 TORIVANE_QUOTE_URL の指定があれば、その実行ではそちらを使います。\n"
      "アドレスのパスワード (https://名前:パスワード@…) はデスクトップのキーリングに保存します。"
      "キーリングが動いていないときは保存せず、このプログラムを閉じるまで使います。"));
  QuoteUrlSourceLabel = label("QuoteUrlSourceLabel", kQuoteUrlSourceRect, QString());
  SampleButton = new QPushButton(QStringLiteral("サンプル市場で試す"), Panel2);
  SampleButton->setObjectName(QStringLiteral("SampleButton"));
  SampleButton->setGeometry(kSampleButtonRect);
  SampleButton->setToolTip(QStringLiteral(
      "架空の市場 (300 銘柄、1 年分) をデータフォルダに作り、データ取得先をそこに設定します。\n"
      "そのあと「データ更新」で読み込むと、予想を試せます。"));
  // Stays hidden until ShowSampleButton, reached through ShowLists or ShowQuoteUrl, decides.
  SampleButton->hide();
  SampleStoreLabel =
      label("SampleStoreLabel", kSampleStoreRect, QString::fromUtf8(kSampleStoreText));
  // A style sheet costs a style of the label's own: it waits with the fitting.
  if (!fitLabelsLater) ShowSampleStoreColour();
  SampleStoreLabel->setToolTip(QStringLiteral(
      "保存データは「サンプル市場で試す」で作った架空の市場のものです。実在の銘柄や株価ではありませ"
      "ん。\n"
      "予想や市場スキャンを試すためのもので、いくつかの銘柄はほかの銘柄の前日の値動きに一部"
      "ついて動くように作られています。"));
  // Stays hidden until ShowLists finds a sample market in the store.
  SampleStoreLabel->hide();
  // Puts the sample button and the address field right after the update button in keyboard order.
  setTabOrder(Button1, SampleButton);
  setTabOrder(SampleButton, QuoteUrlEdit);
  connect(SampleButton, &QPushButton::clicked, this, &UpdateTab::sampleRequested);

  connect(Button1, &QPushButton::clicked, this, &UpdateTab::updateRequested);
  // editingFinished also fires when the field loses focus; SaveQuoteUrl's modified check keeps a
  // visit without edits from saving anything. The returned reason is not used here.
  connect(QuoteUrlEdit, &QLineEdit::editingFinished, this, [this] { SaveQuoteUrl(); });
}

void UpdateTab::FitLabels() {
  // A second call does nothing. The list is also empty when the labels were fitted at once, and
  // then the constructor has already set the colour.
  if (unfitted_.empty()) return;
  for (const auto& [made, design] : unfitted_) FitLabel(made, design);
  unfitted_.clear();
  ShowSampleStoreColour();
}

void UpdateTab::ShowSampleStoreColour() {
  SampleStoreLabel->setStyleSheet(QStringLiteral("color: #a00000"));
}

void UpdateTab::ShowDataDir(const std::filesystem::path& baseDir) {
  SetCaption(DataDirLabel, DataDirText(baseDir.string()));
}

void UpdateTab::ShowStore(const std::shared_ptr<const StoreView>& store) {
  // The folder is shown even before the store has been read.
  ShowDataDir(store->baseDir);
  // Before the first read the labels keep their bare captions.
  if (!store->NotReadYet()) ShowLists(store->lists.stocks, store->lists.days);
}

void UpdateTab::SetRunActive(bool active) {
  Button1->setEnabled(!active);
  SampleButton->setEnabled(!active);
}

// The only path that returns true is a Yes to taking the partial store; every other ending returns
// false.
bool UpdateTab::ShowOutcome(const UpdateOutcome& outcome, const std::function<void()>& readStore) {
  if (outcome.result == UpdateResult::kCancelled) {
    emit statusMessage(QStringLiteral("データ更新を中止しました"));
    return false;
  }
  emit statusMessage(QString::fromStdString(outcome.statusText));
  const QString message = QString::fromStdString(outcome.message);
  if (!outcome.StoreReplaced()) {
    // Some days failed but others were read: the user may take the partial store. The second
    // run finds what this one fetched in the cache and asks only for the failed days again.
    if (outcome.PartialStorePossible()) {
      return AskYesNo(window(),
                      message + QStringLiteral("\n\n取得できた日だけでデータを更新しますか？"));
    }
    ShowWarningBox(window(), message);
    return false;
  }
  readStore();
  // The completion text, then what the run brought (new trading days, the newest day).
  ShowMessageBox(window(),
                 message + QStringLiteral("\n") + QString::fromStdString(outcome.summary));
  return false;
}

void UpdateTab::ShowOutcome(const SampleOutcome& outcome) {
  UseQuoteUrl(outcome.quoteUrl);
  emit statusMessage(
      QStringLiteral("サンプル市場を作成しました (%1 日分)。「データ更新」で読み込んでください")
          .arg(outcome.archives));
  Button1->setFocus();
}

void UpdateTab::ShowLists(const StockList& stocks, const Lines& days) {
  SetCaption(Label1, DateRangeText(days));
  SetCaption(Label2, StockCountText(stocks));
  // Kept for ShowSampleButton, which also runs when the address changes and has no store at hand
  // then.
  storeEmpty_ = stocks.empty();
  sampleStore_ = IsSampleMarketStore(stocks);
  SampleStoreLabel->setVisible(sampleStore_);
  ShowSampleButton();
}

void UpdateTab::ShowSampleButton() {
  // The button shows only for an empty store whose address resolves to the built-in default, so a
  // saved or command-line address hides it.
  const bool defaultAddress =
      ResolveQuoteUrlWithSource(commandLineUrl_, saved_->Load()).source == QuoteUrlSource::kDefault;
  SampleButton->setVisible(storeEmpty_ && defaultAddress);
}

void UpdateTab::UseQuoteUrl(const std::string& url) {
  // A failed save only reaches the status bar; the field then shows whatever address still
  // resolves.
  if (const QuoteUrlSave result = saved_->Save(QString::fromStdString(url)); !result.saved)
    emit statusMessage(result.message);
  ShowQuoteUrl();
}

void UpdateTab::ShowQuoteUrl() {
  const std::optional<std::string> saved = saved_->Load();
  const ResolvedQuoteUrl resolved = ResolveQuoteUrlWithSource(commandLineUrl_, saved);
  QuoteUrlEdit->setText(QString::fromStdString(Masked(resolved.url)));
  // The text set here is not an edit, so SaveQuoteUrl will not save it back.
  QuoteUrlEdit->setModified(false);
  std::string source = "(";  // appended, not joined: GCC 12's -Wrestrict misreads the join
  source += QuoteUrlSourceText(resolved.source);
  source += ')';
  SetCaption(QuoteUrlSourceLabel, source);
  ShowSampleButton();
  // The keyring problem matters only when the saved address is the one in use.
  if (resolved.source == QuoteUrlSource::kSaved && !saved_->keyringProblem().isEmpty()) {
    emit statusMessage(
        QStringLiteral("キーリングからデータ取得先のパスワードを読めません。パスワードを"
                       "入力し直すと、このプログラムを閉じるまで使います (%1)")
            .arg(saved_->keyringProblem()));
  }
}

std::string UpdateTab::QuoteUrl() const { return ResolveQuoteUrl(commandLineUrl_, saved_->Load()); }

int UpdateTab::Connections() const {
  // Uses 4 when the key is absent; a stored value outside the limits is pulled to the nearest one,
  // so 0 becomes kMinConnections.
  return std::clamp(WindowSettings()->value(QLatin1String(kConnectionsKey), 4).toInt(),
                    kMinConnections, kMaxConnections);
}

QString UpdateTab::SaveQuoteUrl() {
  // Not edited returns empty, the same as a successful save.
  if (!QuoteUrlEdit->isModified()) return {};
  const QuoteUrlSave result = saved_->Save(QuoteUrlEdit->text());
  if (!result.saved) {
    // The typed text stays for the user to mend; the saved address stays as it was.
    emit statusMessage(result.message);
    return result.message;
  }
  ShowQuoteUrl();
  // Resolves with no saved address to see whether the command line or the environment outranks the
  // address just saved for this run; if so, the message says the saved one is not used yet.
  if (const ResolvedQuoteUrl resolved = ResolveQuoteUrlWithSource(commandLineUrl_, std::nullopt);
      resolved.source == QuoteUrlSource::kCommandLine ||
      resolved.source == QuoteUrlSource::kEnvironment) {
    emit statusMessage(result.message +
                       QStringLiteral(" (今回は%1の指定を使います)")
                           .arg(QString::fromStdString(QuoteUrlSourceText(resolved.source))));
  } else {
    emit statusMessage(result.message);
  }
  return {};
}

void UpdateTab::LayOutControls(const QSize& extra) {
  // The address field takes the extra width.
  QuoteUrlEdit->setGeometry(kQuoteUrlEditRect.x(), kQuoteUrlEditRect.y(),
                            std::max(kQuoteUrlEditRect.width() + extra.width(), kQuoteUrlEditLeast),
                            kQuoteUrlEditRect.height());
  // The source label sits 8 pixels past the field's right edge, which QRect::right() gives as x +
  // width - 1.
  QuoteUrlSourceLabel->move(QuoteUrlEdit->geometry().right() + 8, kQuoteUrlSourceRect.y());
}

}  // namespace torivane
