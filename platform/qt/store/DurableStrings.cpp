#include "platform/qt/store/DurableStrings.h"

#include <locale.h>
#include <wchar.h>

#include <cerrno>
#include <cmath>
#include <string>

#include "core/base/Records.h"
#include "platform/qt/store/SettingsFile.h"
#include "platform/qt/system/OrderedWriter.h"

namespace jexo::desktop {
namespace {

// The C locale as an object, so number reading never follows the process
// locale (a comma-decimal locale would otherwise stop "0.5" at the dot).
locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

}  // namespace

bool loadDurableStrings(DurableStringMap& map) {
    map.clear();
    const std::optional<QJsonObject> root = readSettingsDocument();
    if (!root) return false;
    const QJsonObject strings = getNamedObjectOrEmpty(*root, QStringLiteral("durableStrings"));
    for (auto it = strings.begin(); it != strings.end(); ++it) {
        if (it.value().isString() && !map.contains(it.key())) {
            map.insert(it.key(), it.value().toString());
        }
    }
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
