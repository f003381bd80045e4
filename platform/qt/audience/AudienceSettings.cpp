#include "platform/qt/audience/AudienceSettings.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/event/NextEligibleSinger.h"
#include "platform/qt/audience/AudienceWindow.h"
#include "platform/qt/store/LocalSettings.h"

namespace jexo::desktop {

const std::array<QString, kAudienceLineCount> kAudienceLineKeys = {
    QStringLiteral("audienceBrandTitle"), QStringLiteral("audienceEventLine"),
    QStringLiteral("audienceVenueLine"), QStringLiteral("audienceMessageLine"),
    QStringLiteral("audienceFooterLine")};
const std::array<QString, kAudienceLineCount> kAudienceLineDefaults = {
    QStringLiteral("Jexo"), QString(), QString(), QStringLiteral("Waiting for the next singer"),
    QString()};
const QString kAudienceBackgroundImageKey = QStringLiteral("audienceBackgroundImagePath");
const QString kAudienceTextShadowStrengthKey = QStringLiteral("audienceTextShadowStrength");
const QString kAudienceTextShadowKey = QStringLiteral("audienceTextShadow");
const QString kAudienceMarqueeEnabledKey = QStringLiteral("audienceMarqueeEnabled");
const QString kAudienceMarqueeTextKey = QStringLiteral("audienceMarqueeText");
const QString kAudienceMarqueeSingerCountKey = QStringLiteral("audienceMarqueeSingerCount");
const QString kAudienceMarqueeSpeedKey = QStringLiteral("audienceMarqueeSpeed");
const QString kAudienceMarqueeDirectionKey = QStringLiteral("audienceMarqueeDirection");
const QString kAudienceMarqueePositionKey = QStringLiteral("audienceMarqueePosition");

namespace {

const QString kWhite = QStringLiteral("#FFFFFF");

bool isColorBlank(QChar c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

bool isColorDigit(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Reads the audience keys from the two stores, each opened once.
class StoreReader {
  public:
    StoreReader(const LocalSettings& local, const DurableStringMap& durable)
        : local_(local), durable_(durable) {}

    QString text(const QString& key, const QString& fallback) const {
        QString value;
        if (tryReadLocalSettingString(local_, key, value)) return value;
        return durable_.value(key, fallback);
    }
    bool flag(const QString& key, bool fallback) const {
        bool value = fallback;
        if (tryReadLocalSettingBool(local_, key, value)) return value;
        return durableFlag(key, value) ? value : fallback;
    }
    std::int32_t integer(const QString& key, std::int32_t fallback) const {
        std::int32_t value = fallback;
        if (tryReadLocalSettingNumber(local_, key, value)) return value;
        const auto it = durable_.constFind(key);
        return it != durable_.cend() && parseDurableInt(*it, value) ? value : fallback;
    }
    bool durableNumber(const QString& key, double& out) const {
        const auto it = durable_.constFind(key);
        return it != durable_.cend() && parseDurableDouble(*it, out);
    }
    bool durableFlag(const QString& key, bool& out) const {
        const auto it = durable_.constFind(key);
        return it != durable_.cend() && parseDurableBool(*it, out);
    }

  private:
    const LocalSettings& local_;
    const DurableStringMap& durable_;
};

}  // namespace

QString audienceFontSizeKey(int line) {
    return kAudienceLineKeys[line] + QStringLiteral("FontSize");
}
QString audienceTextColorKey(int line) {
    return kAudienceLineKeys[line] + QStringLiteral("TextColor");
}
QString audienceBackgroundColorKey(int line) {
    return kAudienceLineKeys[line] + QStringLiteral("BackgroundColor");
}
QString audienceOutlineColorKey(int line) {
    return kAudienceLineKeys[line] + QStringLiteral("OutlineColor");
}

QString normalizeColorText(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isColorBlank(text[begin])) ++begin;
    while (end > begin && isColorBlank(text[end - 1])) --end;
    if (begin < end && text[begin] == u'#') ++begin;
    const QStringView digits = QStringView(text).sliced(begin, end - begin);
    if (digits.size() != 6 && digits.size() != 8) return {};
    if (!std::all_of(digits.begin(), digits.end(), isColorDigit)) return {};
    return u'#' + digits.toString().toUpper();
}

QString normalizeTextColorText(const QString& text) {
    const QString color = normalizeColorText(text);
    return color.isEmpty() ? kWhite : color;
}

double normalizeAudienceFontSize(int line, double size) {
    if (!std::isfinite(size)) return kAudienceDefaultFontSizes[line];
    return std::clamp(size, kAudienceMinFontSize, kAudienceMaxFontSize);
}

std::int32_t normalizeMarqueeSingerCount(double count) {
    if (!std::isfinite(count)) return 0;
    return static_cast<std::int32_t>(
        std::clamp(std::round(count), 0.0, static_cast<double>(kAudienceMaxMarqueeSingers)));
}

double normalizeShadowPercent(double percent) {
    return std::isfinite(percent) ? std::clamp(percent, 0.0, 100.0) : 0.0;
}

AudienceSettings readAudienceSettings(const LocalSettings& local, const DurableStringMap& durable) {
    const StoreReader read(local, durable);
    AudienceSettings s;
    s.backgroundImagePath = read.text(kAudienceBackgroundImageKey, {});
    if (bool on = false; !read.durableNumber(kAudienceTextShadowStrengthKey, s.shadowStrength)) {
        s.shadowStrength =
            read.durableFlag(kAudienceTextShadowKey, on) && on ? kAudienceDefaultShadowStrength : 0;
    }
    for (int line = 0; line < kAudienceLineCount; ++line) {
        s.texts[line] = read.text(kAudienceLineKeys[line], kAudienceLineDefaults[line]);
        AudienceLineStyle& style = s.styles[line];
        double size = kAudienceDefaultFontSizes[line];
        read.durableNumber(audienceFontSizeKey(line), size);
        style.fontSize = normalizeAudienceFontSize(line, size);
        style.textColor = normalizeTextColorText(read.text(audienceTextColorKey(line), kWhite));
        style.backgroundColor = normalizeColorText(read.text(audienceBackgroundColorKey(line), {}));
        style.outlineColor = normalizeColorText(read.text(audienceOutlineColorKey(line), {}));
    }
    s.marqueeEnabled = read.flag(kAudienceMarqueeEnabledKey, false);
    s.marqueeSingerCount =
        std::clamp(read.integer(kAudienceMarqueeSingerCountKey, 0), 0, kAudienceMaxMarqueeSingers);
    s.marqueeText = read.text(kAudienceMarqueeTextKey, {});
    s.marqueeSpeed = read.text(kAudienceMarqueeSpeedKey, QStringLiteral("normal"));
    s.marqueeDirection = read.text(kAudienceMarqueeDirectionKey, QStringLiteral("left"));
    s.marqueePosition = read.text(kAudienceMarqueePositionKey, QStringLiteral("bottom"));
    return s;
}

AudienceSettings readAudienceSettings() {
    DurableStringMap durable;
    loadDurableStrings(durable);
    return readAudienceSettings(LocalSettings(), durable);
}

QString upNextMarqueeText(std::span<const jexo::core::Singer* const> singers) {
    if (singers.empty()) return {};
    QString text = QStringLiteral("Up next: ");
    for (std::size_t i = 0; i < singers.size(); ++i) {
        if (i > 0) text += QStringLiteral("  \u2022  ");
        text += QString::fromStdString(singers[i]->name);
    }
    return text;
}

QString audienceMarqueeText(const AudienceSettings& settings, const jexo::core::EventModel& model,
                            std::uint32_t upNextSingerId) {
    if (!settings.marqueeText.isEmpty() || !settings.marqueeEnabled) return settings.marqueeText;
    const std::int32_t count = settings.marqueeSingerCount > 0 ? settings.marqueeSingerCount
                                                               : kAudienceDefaultMarqueeSingers;
    return upNextMarqueeText(
        jexo::core::nextEligibleSingers(model, upNextSingerId, static_cast<std::size_t>(count)));
}

void applyAudienceSettings(AudienceWindow& window, const AudienceSettings& settings,
                           const QString& marqueeText) {
    window.setBackgroundImage(settings.backgroundImagePath);
    window.setTextShadow(settings.shadowStrength);
    window.applyTexts({settings.texts.begin(), settings.texts.end()});
    window.applyColors({settings.styles.begin(), settings.styles.end()});
    window.configureMarquee(marqueeText, settings.marqueeEnabled && !marqueeText.isEmpty(),
                            settings.marqueePosition, settings.marqueeDirection,
                            settings.marqueeSpeed);
}

}  // namespace jexo::desktop
