/*
 * Keeps the quote server address split in two: the settings file holds the address with its
 * password cut out, and the desktop keyring holds the password under that cut address.
 * SplitPassword and JoinPassword locate the user part through FindUserInfo. Load puts the address
 * back together from both stores. Save checks the text, writes the setting first, then drops the
 * old address's keyring entry and stores the new password. When the keyring refuses, the password
 * lives in sessionAddress_ and sessionPassword_, which Load prefers for a matching address.
 * Settings are written through SaveSetting, which rolls back on failure.
 */
#include "app/saved_quote_url.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <qt6keychain/keychain.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "update/quote_url.h"

namespace torivane {

namespace {

constexpr char kKeyringService[] = "torivane";

// Where the user information of an address lies: [begin, at) before the "@" that ends it.
struct UserInfo {
  std::size_t begin = std::string::npos, at = std::string::npos;
};

UserInfo FindUserInfo(const std::string& url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string::npos) return {};
  const std::size_t begin = scheme + 3;
  // Without a path, query or fragment, the authority runs to the end of the string.
  const std::size_t end = std::min(url.find_first_of("/?#", begin), url.size());
  // The user part ends at the last "@" of the authority (a password may hold "@" itself).
  const std::size_t at = url.substr(begin, end - begin).rfind('@');
  if (at == std::string::npos) return {};
  return {begin, begin + at};
}

// Runs a keyring job to its end; the keyring answers through the event loop.
void RunJob(QKeychain::Job& job) {
  // The job lives on the caller's stack, so auto-delete is off. Input events are kept out of the
  // nested loop while it waits.
  QEventLoop loop;
  QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
  job.setAutoDelete(false);
  job.start();
  loop.exec(QEventLoop::ExcludeUserInputEvents);
}

class QtKeyring : public PasswordKeyring {
 public:
  Found ReadPassword(const QString& key) override {
    QKeychain::ReadPasswordJob job(QString::fromLatin1(kKeyringService));
    job.setKey(key);
    RunJob(job);
    if (job.error() == QKeychain::NoError) return {job.textData(), {}};
    if (job.error() == QKeychain::EntryNotFound) return {std::nullopt, {}};
    return {std::nullopt, job.errorString()};
  }
  QString WritePassword(const QString& key, const QString& password) override {
    QKeychain::WritePasswordJob job(QString::fromLatin1(kKeyringService));
    job.setKey(key);
    job.setTextData(password);
    RunJob(job);
    return job.error() == QKeychain::NoError ? QString() : job.errorString();
  }
  QString DeletePassword(const QString& key) override {
    QKeychain::DeletePasswordJob job(QString::fromLatin1(kKeyringService));
    job.setKey(key);
    RunJob(job);
    // A key that was never stored counts as deleted.
    const bool gone = job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound;
    return gone ? QString() : job.errorString();
  }
};

}  // namespace

QString SaveSetting(QSettings& settings, const QString& key, const QVariant& value) {
  // The old value is read first so that a failed write can be undone; an invalid old value means
  // the key was absent, and putting it back removes the key again.
  const QVariant old = settings.value(key);
  auto put = [&](const QVariant& v) {
    if (v.isValid()) {
      settings.setValue(key, v);
    } else {
      settings.remove(key);
    }
    settings.sync();
  };
  put(value);
  // The status is checked after sync, so it covers the write to the file.
  if (settings.status() == QSettings::NoError) return {};
  // The change stays out of the settings in memory as well, so later reads see the old value.
  put(old);
  return QStringLiteral("設定ファイルに書き込めません: %1").arg(settings.fileName());
}

void MakeSettingsFilePrivate(const QString& fileName) {
  const QByteArray path = QFile::encodeName(fileName);
  QDir().mkpath(QFileInfo(fileName).absolutePath());
  // Created empty and private before the settings are written into it; the settings layer
  // keeps the mode of the file it replaces.
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    return;
  }
  struct stat st {};
  if (::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0)
    ::chmod(path.constData(), st.st_mode & 0700);
}

namespace {
std::function<std::unique_ptr<PasswordKeyring>()>& KeyringFactory() {
  // Empty unless a test set it, in which case SystemKeyring builds the real keyring.
  static std::function<std::unique_ptr<PasswordKeyring>()> factory;
  return factory;
}
}  // namespace

std::unique_ptr<PasswordKeyring> SystemKeyring() {
  if (KeyringFactory()) return KeyringFactory()();
  return std::make_unique<QtKeyring>();
}

void SetKeyringFactoryForTest(std::function<std::unique_ptr<PasswordKeyring>()> factory) {
  KeyringFactory() = std::move(factory);
}

AddressParts SplitPassword(const std::string& url) {
  const UserInfo info = FindUserInfo(url);
  if (info.at == std::string::npos) return {url, {}};
  const std::size_t colon = url.find(':', info.begin);
  if (colon == std::string::npos || colon > info.at) return {url, {}};
  return {url.substr(0, colon) + url.substr(info.at), url.substr(colon + 1, info.at - colon - 1)};
}

std::string JoinPassword(const std::string& withoutPassword, const std::string& password) {
  const UserInfo info = FindUserInfo(withoutPassword);
  if (password.empty() || info.at == std::string::npos) return withoutPassword;
  // Inserts ":" and the password just before the "@".
  return withoutPassword.substr(0, info.at) + ":" + password + withoutPassword.substr(info.at);
}

SavedQuoteUrl::SavedQuoteUrl(std::unique_ptr<PasswordKeyring> keyring, QString key,
                             SettingsOpener settings)
    : keyring_(std::move(keyring)), key_(std::move(key)), settings_(std::move(settings)) {}

std::optional<std::string> SavedQuoteUrl::Load() {
  // Reset on each call, so it only ever describes this load.
  keyringProblem_.clear();
  const std::unique_ptr<QSettings> settings = settings_();
  const std::string saved = settings->value(key_).toString().toStdString();
  if (saved.empty()) return std::nullopt;
  const AddressParts parts = SplitPassword(saved);
  if (!parts.password.empty()) {
    // Saved in clear by an older version: moved into the keyring when it takes it.
    const QString address = QString::fromStdString(parts.withoutPassword);
    // The setting is rewritten without the password only when the keyring accepted it; otherwise
    // the clear-text entry stays for the next load. Either way, the full saved address is
    // returned.
    if (keyring_->WritePassword(address, QString::fromStdString(parts.password)).isEmpty())
      SaveSetting(*settings, key_, address);
    return saved;
  }
  // The session copy comes before the keyring, so a password the keyring refused still serves for
  // the rest of the run.
  if (parts.withoutPassword == sessionAddress_) return JoinPassword(saved, sessionPassword_);
  // An address without a user part has no keyring entry to look up.
  if (FindUserInfo(saved).at == std::string::npos) return saved;
  const PasswordKeyring::Found found = keyring_->ReadPassword(QString::fromStdString(saved));
  keyringProblem_ = found.error;
  // A keyring failure still returns the address, without a password, with the reason left in
  // keyringProblem_.
  return found.password ? JoinPassword(saved, found.password->toStdString()) : saved;
}

QuoteUrlSave SavedQuoteUrl::Save(const QString& typed) {
  const std::string text = typed.trimmed().toStdString();
  // Empty text skips the check, because it clears the saved address.
  if (const std::string problem = QuoteUrlProblem(text); !text.empty() && !problem.empty()) {
    return {false, QString::fromStdString(problem) + QStringLiteral(" (保存していません)")};
  }
  // Load also moves any clear-text password into the keyring before the comparison below.
  const std::optional<std::string> current = Load();
  AddressParts parts = SplitPassword(text);
  if (parts.password == "***" && current) {
    // The field shows the kept password as "***": typed back unchanged, it stays.
    const AddressParts kept = SplitPassword(*current);
    parts.password = kept.withoutPassword == parts.withoutPassword ? kept.password : std::string();
  }
  const std::unique_ptr<QSettings> settings = settings_();
  // Done before the first write, so the file never holds the address with others able to read it.
  MakeSettingsFilePrivate(settings->fileName());
  const QString address = QString::fromStdString(parts.withoutPassword);
  const QString failed =
      SaveSetting(*settings, key_, text.empty() ? QVariant() : QVariant(address));
  if (!failed.isEmpty()) {
    return {false, QStringLiteral("データ取得先を保存できませんでした。以前の取得先のままです (%1)")
                       .arg(failed)};
  }
  // The password of the address saved before leaves the keyring with it.
  if (current) {
    const std::string before = SplitPassword(*current).withoutPassword;
    // The old entry goes only after the new setting is written, and only when the address changed
    // and had a user part. A failed delete is ignored.
    if (before != parts.withoutPassword && FindUserInfo(before).at != std::string::npos)
      keyring_->DeletePassword(QString::fromStdString(before));
  }
  // Cleared even when a new password follows; they are set again below only when the keyring
  // refuses that password.
  sessionAddress_.clear();
  sessionPassword_.clear();
  if (parts.password.empty()) return {true, QStringLiteral("データ取得先を保存しました")};
  const QString problem = keyring_->WritePassword(address, QString::fromStdString(parts.password));
  if (problem.isEmpty()) {
    return {true,
            QStringLiteral("データ取得先を保存しました (パスワードはキーリングに保存しました)")};
  }
  sessionAddress_ = parts.withoutPassword;
  sessionPassword_ = parts.password;
  return {true, QStringLiteral("データ取得先を保存しました。キーリングが使えないため、パスワードは"
                               "保存せず、このプログラムを閉じるまで使います (%1)")
                    .arg(problem)};
}

}  // namespace torivane
