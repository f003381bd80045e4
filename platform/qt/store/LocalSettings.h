#pragma once

// The program's local settings: a typed key-value store for one user in
// "<data folder>/local-settings.json". Every value keeps the type it was
// stored with (String, Boolean, Int32, UInt32, Int64, UInt64 or Double), and
// readers check that type, so a number stored as a Double never reads as an
// integer. Each insert rewrites the file through the verified writer.
//
// File form: {"version":1,"values":{"<key>":{"type":"<type>","value":<v>}}},
// with strings and booleans as JSON strings and booleans and every number as
// its decimal text, so 64-bit values and doubles come back exactly. Entries
// that do not fit that form are not values, but every write keeps them as
// they were. UI thread only, but for storeLocalSettingsInBackground's write.

#include <QJsonObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace jexo::desktop {

class UiDispatcher;

// Alternatives in the order String, Boolean, Int32, UInt32, Int64, UInt64,
// Double.
using LocalSettingValue =
    std::variant<QString, bool, std::int32_t, std::uint32_t, std::int64_t, std::uint64_t, double>;

// Largest local-settings file that is read or written.
inline constexpr std::uint64_t kLocalSettingsFileMaxBytes = 1024 * 1024;

class LocalSettings {
  public:
    // Opens the store at localSettingsPath(), with the values handed to
    // storeLocalSettingsInBackground and not yet written read as stored.
    LocalSettings();
    // Opens the store kept in the file at `path`.
    explicit LocalSettings(std::string path);

    bool contains(const QString& key) const;
    // The value stored under `key`, with its type; nothing when absent.
    std::optional<LocalSettingValue> lookup(const QString& key) const;

    // Stores `value` under `key` (replacing a value of any type) and rewrites
    // the file on the calling thread: the file writer's own rewrite, and an
    // edit from outside the program (a test's set-up); the program hands its
    // values to storeLocalSettingsInBackground. A store opened with
    // LocalSettings() first waits for the file writer while values handed to
    // it are not yet written, so that the file is never rewritten from two
    // threads. False, with the file and this object unchanged, when there is
    // no path, the file exists but is not a readable store (it is never
    // replaced by one built from nothing), or the write fails.
    bool insert(const QString& key, const LocalSettingValue& value);
    // Stores every entry of `values` in one rewrite of the file, as insert
    // does for one.
    bool insert(const std::map<QString, LocalSettingValue>& values);

  private:
    // Opens the store at `path`, then takes `handed` as stored.
    LocalSettings(std::string path, const std::map<QString, LocalSettingValue>& handed);

    std::string path_;
    std::map<QString, LocalSettingValue> values_;
    // The file's entries as read and written, those that are no value here
    // included.
    QJsonObject stored_;
    // False when a file stands at the path that could not be read as a store.
    bool writable_ = false;
    // Opened with LocalSettings(): the file the background writes go to.
    bool shared_ = false;
};

// Hands `values` to the file writer (fileWriter()), which stores them at
// localSettingsPath() in one rewrite, with every value handed over before and
// not yet written; the UI thread does not wait for the disk. `stored` gets
// whether they were written, on the UI thread through `dispatcher`; it is
// dropped when either is missing. A failed write leaves the file as it was.
void storeLocalSettingsInBackground(const std::map<QString, LocalSettingValue>& values,
                                    UiDispatcher* dispatcher, std::function<void(bool)> stored);

// The readers below over a store already opened.
bool tryReadLocalSettingString(const LocalSettings& store, const QString& key, QString& out);
bool tryReadLocalSettingBool(const LocalSettings& store, const QString& key, bool& out);
bool tryReadLocalSettingNumber(const LocalSettings& store, const QString& key, std::int32_t& out);

// True and `out` when `key` holds a String.
bool tryReadLocalSettingString(const QString& key, QString& out);
// True and `out` when `key` holds a Boolean.
bool tryReadLocalSettingBool(const QString& key, bool& out);
// True and `out` when `key` holds an Int32, or a UInt32 or UInt64 of at most
// 2147483647; every other type (Double, Int64, text) gives false.
bool tryReadLocalSettingNumber(const QString& key, std::int32_t& out);

}  // namespace jexo::desktop
