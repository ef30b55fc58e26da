// The window's remembered settings written with a check, and the quote server address it
// saves: the address in the settings file without its password, the password in the
// desktop's keyring.
#pragma once

#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QSettings;

namespace torivane {

// Writes `value` under `key` (an invalid value removes the key) and writes the settings file.
// When the file cannot be written the key keeps its old value, and the text says why, naming
// the file; an empty text on success.
QString SaveSetting(QSettings& settings, const QString& key, const QVariant& value);

// Creates the settings file readable by its owner only (mode 0600) before anything is
// written to it, and takes away the others' access from an older one.
void MakeSettingsFilePrivate(const QString& fileName);

// The keyring as the window uses it: one password per key. Failures are texts for the user.
class PasswordKeyring {
 public:
  virtual ~PasswordKeyring() = default;
  struct Found {
    std::optional<QString> password;  // nullopt: none stored, or the keyring failed
    QString error;                    // why the keyring could not be read; empty when it was
  };
  virtual Found ReadPassword(const QString& key) = 0;
  // Empty on success, else why it failed.
  virtual QString WritePassword(const QString& key, const QString& password) = 0;
  virtual QString DeletePassword(const QString& key) = 0;
};

// The desktop's keyring (the Secret Service, KWallet, ...), under the service "torivane".
std::unique_ptr<PasswordKeyring> SystemKeyring();
// For tests: SystemKeyring() gives what `factory` makes instead (empty: the real one again).
void SetKeyringFactoryForTest(std::function<std::unique_ptr<PasswordKeyring>()> factory);

// An address taken apart at its password: "http://user:pw@host/" is "http://user@host/" and
// "pw". An address without one has an empty password.
struct AddressParts {
  std::string withoutPassword;
  std::string password;
};
AddressParts SplitPassword(const std::string& url);
// The address with `password` put back after the user name (unchanged without a user name or
// with an empty password).
std::string JoinPassword(const std::string& withoutPassword, const std::string& password);

// What a save did, for the status bar.
struct QuoteUrlSave {
  bool saved = false;
  QString message;
};

// The saved quote server address (settings key `key` of the settings `settings` opens).
class SavedQuoteUrl {
 public:
  using SettingsOpener = std::function<std::unique_ptr<QSettings>()>;
  SavedQuoteUrl(std::unique_ptr<PasswordKeyring> keyring, QString key, SettingsOpener settings);

  // The saved address with its password put back from the keyring (or from this session when
  // the keyring could not keep it); nullopt when none is saved. An address saved with its
  // password in clear (by an older version) is moved: the password into the keyring, the
  // address without it into the settings file.
  std::optional<std::string> Load();

  // Saves the typed address. Refused, keeping the saved one, when QuoteUrlProblem finds a
  // problem or the settings file cannot be written; empty text goes back to the default.
  // A password in it goes to the keyring (a shown "***" stands for the one kept); where no
  // keyring is available it is kept for this session only, and the message says so.
  QuoteUrlSave Save(const QString& typed);

  // Why the keyring could not give the saved address's password, since the last Load
  // (empty when it could, or there was none to give).
  const QString& keyringProblem() const { return keyringProblem_; }

 private:
  std::unique_ptr<PasswordKeyring> keyring_;
  QString key_;
  SettingsOpener settings_;
  // Address (without password) and password kept for this session when the keyring failed.
  std::string sessionAddress_, sessionPassword_;
  QString keyringProblem_;
};

}  // namespace torivane
