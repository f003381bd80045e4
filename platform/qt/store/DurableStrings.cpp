#include "platform/qt/store/DurableStrings.h"

#include <locale.h>
#include <wchar.h>

#include <cerrno>
#include <cmath>
#include <map>
#include <string>

#include "core/base/Records.h"
#include "platform/qt/store/SettingsFile.h"
#include "platform/qt/store/WaitingValues.h"
#include "platform/qt/system/OrderedWriter.h"
#include "platform/qt/system/StorePaths.h"
#include "platform/qt/system/UiDispatcher.h"

namespace jexo::desktop {
namespace {

// The C locale as an object, so number reading never follows the process
// locale (a comma-decimal locale would otherwise stop "0.5" at the dot).
locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

WaitingValues<QString>& waitingTexts() {
    static WaitingValues<QString>* const texts = new WaitingValues<QString>();
    return *texts;
}

// Merges every key and value pair of `values` into "durableStrings" in one
// write of the settings file as it stands; an empty key is dropped.
template <typename Pairs>
bool mergeIntoSettingsFile(const Pairs& values) {
    std::optional<QJsonObject> root = loadSettingsDocumentForUpdate();
    if (!root) return false;
    QJsonObject stored = getNamedObjectOrEmpty(*root, QStringLiteral("durableStrings"));
    for (const auto& [key, value] : values) {
        if (!key.isEmpty()) stored.insert(key, value);
    }
    root->insert(QStringLiteral("durableStrings"), stored);
    return writeSettingsDocument(*root);
}

// The job's write: every text handed over for `path` by now, in one write of
// the settings file as it stands after the writes before it.
FileResult writeWaitingStrings(const std::string& path) {
    const std::uint64_t upTo = waitingTexts().newest();
    const bool written = mergeIntoSettingsFile(waitingTexts().values(path));
    waitingTexts().release(path, upTo);
    return written ? FileResult::success() : FileResult::failed(FileFailure::Write, path);
}

}  // namespace

bool loadDurableStrings(DurableStringMap& map) {
    map.clear();
    // Taken before the file is read: a text written and let go meanwhile is
    // then in the file, one still waiting in this copy.
    const std::map<QString, QString> waiting = waitingTexts().values(settingsFilePath());
    // A missing file reads as an empty one: texts may wait for its first
    // write.
    const std::optional<QJsonObject> root = loadSettingsDocumentForUpdate();
    if (!root) return false;
    const QJsonObject strings = getNamedObjectOrEmpty(*root, QStringLiteral("durableStrings"));
    for (auto it = strings.begin(); it != strings.end(); ++it) {
        if (it.value().isString() && !map.contains(it.key())) {
            map.insert(it.key(), it.value().toString());
        }
    }
    for (const auto& [key, value] : waiting) map.insert(key, value);
    return true;
}

bool readDurableString(const QString& key, QString& out) {
    DurableStringMap map;
    if (!loadDurableStrings(map)) return false;
    const auto it = map.constFind(key);
    if (it == map.cend()) return false;
    out = *it;
    return true;
}

bool readDurableBool(const QString& key, bool& out) {
    QString text;
    return readDurableString(key, text) && parseDurableBool(text, out);
}

bool parseDurableBool(const QString& text, bool& out) {
    if (text == u"true" || text == u"1") {
        out = true;
    } else if (text == u"false" || text == u"0") {
        out = false;
    } else {
        return false;
    }
    return true;
}

bool readDurableInt(const QString& key, std::int32_t& out) {
    QString text;
    return readDurableString(key, text) && parseDurableInt(text, out);
}

bool parseDurableInt(const QString& text, std::int32_t& out) {
    const std::wstring wide = text.toStdWString();
    wchar_t* end = nullptr;
    errno = 0;
    const long value = wcstol_l(wide.c_str(), &end, 10, cLocale());
    // long is 64-bit here: the 32-bit range is checked by hand.
    if (end == wide.c_str() || errno == ERANGE || end != wide.c_str() + wide.size() ||
        value < jexo::core::kInt32Min || value > jexo::core::kInt32Max) {
        return false;
    }
    out = static_cast<std::int32_t>(value);
    return true;
}

bool readDurableDouble(const QString& key, double& out) {
    QString text;
    return readDurableString(key, text) && parseDurableDouble(text, out);
}

bool parseDurableDouble(const QString& text, double& out) {
    const std::wstring wide = text.toStdWString();
    wchar_t* end = nullptr;
    errno = 0;
    const double value = wcstod_l(wide.c_str(), &end, cLocale());
    if (end == wide.c_str() || errno == ERANGE || end != wide.c_str() + wide.size() ||
        !std::isfinite(value)) {
        return false;
    }
    out = value;
    return true;
}

void storeDurableStringsInBackground(const DurableStringMap& values, UiDispatcher* dispatcher,
                                     std::function<void(bool)> stored) {
    const std::string path = settingsFilePath();
    waitingTexts().hand(path, values.asKeyValueRange());
    WriteJob job;
    // Beside the settings saves of the same file, not in their place: a
    // waiting job is replaced only by one of its own kind, which writes every
    // text this one would.
    job.path = path + "#durableStrings";
    job.write = [path] { return writeWaitingStrings(path); };
    if (stored) {
        job.dispatcher = dispatcher;
        job.done = [stored = std::move(stored)](const FileResult& result) {
            stored(static_cast<bool>(result));
        };
    }
    fileWriter().submit(std::move(job));
}

bool durableStringsWaiting() { return !waitingTexts().empty(); }

bool writeDurableStrings(const DurableStringMap& values) {
    // The program's own writes of the same file go first: this edit is made
    // to the document they leave.
    fileWriter().drain();
    return mergeIntoSettingsFile(values.asKeyValueRange());
}

}  // namespace jexo::desktop
