#include "platform/qt/store/DurableStrings.h"

#include <locale.h>
#include <wchar.h>

#include <cerrno>
#include <cmath>
#include <map>
#include <mutex>
#include <string>

#include "core/base/Records.h"
#include "platform/qt/store/SettingsFile.h"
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

// A text handed to the file writer and not yet written, with the number of
// the hand-over that brought it.
struct WaitingText {
    QString value;
    std::uint64_t handOver = 0;
};

struct WaitingTexts {
    std::mutex mutex;
    std::map<QString, WaitingText> strings;
    std::uint64_t handOvers = 0;
};

WaitingTexts& waitingTexts() {
    static WaitingTexts* const strings = new WaitingTexts();
    return *strings;
}

DurableStringMap waitingStrings() {
    WaitingTexts& h = waitingTexts();
    std::lock_guard lock(h.mutex);
    DurableStringMap strings;
    for (const auto& [key, entry] : h.strings) strings.insert(key, entry.value);
    return strings;
}

// The job's write: every text handed over by now, in one write of the
// settings file as it stands after the writes before it.
FileResult writeWaitingStrings() {
    std::uint64_t upTo = 0;
    {
        std::lock_guard lock(waitingTexts().mutex);
        upTo = waitingTexts().handOvers;
    }
    const DurableStringMap strings = waitingStrings();
    bool written = false;
    if (std::optional<QJsonObject> root = loadSettingsDocumentForUpdate()) {
        QJsonObject stored = getNamedObjectOrEmpty(*root, QStringLiteral("durableStrings"));
        for (auto it = strings.cbegin(); it != strings.cend(); ++it) {
            if (!it.key().isEmpty()) stored.insert(it.key(), it.value());
        }
        root->insert(QStringLiteral("durableStrings"), stored);
        written = writeSettingsDocument(*root);
    }
    {
        std::lock_guard lock(waitingTexts().mutex);
        std::erase_if(waitingTexts().strings,
                      [upTo](const auto& entry) { return entry.second.handOver <= upTo; });
    }
    return written ? FileResult::success()
                   : FileResult::failed(FileFailure::Write, settingsFilePath());
}

}  // namespace

bool loadDurableStrings(DurableStringMap& map) {
    map.clear();
    // Taken before the file is read: a text written and let go meanwhile is
    // then in the file, one still waiting in this copy.
    const DurableStringMap waiting = waitingStrings();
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
    map.insert(waiting);
    return true;
}

bool saveDurableStrings(const DurableStringMap& map) {
    // Settings saves write the same file on the writer: this change is made
    // to the document they leave, never beside one of them.
    fileWriter().drain();
    std::optional<QJsonObject> root = loadSettingsDocumentForUpdate();
    if (!root) return false;
    QJsonObject strings;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (!it.key().isEmpty()) strings.insert(it.key(), it.value());
    }
    root->insert(QStringLiteral("durableStrings"), strings);
    return writeSettingsDocument(*root);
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
    {
        WaitingTexts& h = waitingTexts();
        std::lock_guard lock(h.mutex);
        const std::uint64_t handOver = ++h.handOvers;
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            h.strings.insert_or_assign(it.key(), WaitingText{it.value(), handOver});
        }
    }
    WriteJob job;
    // Beside the settings saves of the same file, not in their place: a
    // waiting job is replaced only by one of its own kind, which writes every
    // text this one would.
    job.path = settingsFilePath() + "#durableStrings";
    job.write = writeWaitingStrings;
    if (stored) {
        job.dispatcher = dispatcher;
        job.done = [stored = std::move(stored)](const FileResult& result) {
            stored(static_cast<bool>(result));
        };
    }
    fileWriter().submit(std::move(job));
}

bool durableStringsWaiting() {
    WaitingTexts& h = waitingTexts();
    std::lock_guard lock(h.mutex);
    return !h.strings.empty();
}

bool writeDurableString(const QString& key, const QString& value) {
    return writeDurableStrings({{key, value}});
}

bool writeDurableStrings(const DurableStringMap& values) {
    DurableStringMap map;
    // A file that cannot be read gives an empty map here; the save then
    // refuses to replace it.
    loadDurableStrings(map);
    map.insert(values);
    return saveDurableStrings(map);
}

}  // namespace jexo::desktop
