/*
 * Checks the operator appearance helpers with fixed inputs against exact colours, strings and
 * sizes: the theme, accent and skin normalisers, palette building with custom colour overrides,
 * hex text and style-rule output, font and panel-box sizing, and contrast-based text choice. A
 * change to any palette value or rule format therefore shows up here. The cases also tie the
 * helpers together: the custom skin starts from accentPalette, and START's text on a pale accent
 * matches what readableTextOn picks on that colour.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/qt/appearance/OperatorLook.h"
#include "platform/qt/appearance/PreferencesPanel.h"
#include "platform/qt/store/AppearanceKeys.h"

namespace jexo::desktop {
namespace {

using E = PaletteEntry;

// Only the exact lower-case or capitalised spelling is accepted; all capitals, a trailing space or
// empty text fall back to the defaults system, blue and default. Each text goes through all three
// normalisers, so a theme word still gives the default accent and skin.
TEST(OperatorLookTest, NormalisersAcceptLowerAndCapitalisedFormsOnly) {
    struct Case {
        const char* text;
        const char* theme;
        const char* accent;
        const char* skin;
    };
    const Case cases[] = {
        {"dark", "dark", "blue", "default"},        {"Dark", "dark", "blue", "default"},
        {"DARK", "system", "blue", "default"},      {"dark ", "system", "blue", "default"},
        {"Teal", "system", "teal", "default"},      {"TEAL", "system", "blue", "default"},
        {"indigo", "system", "indigo", "default"},  {"", "system", "blue", "default"},
        {"Stage", "system", "blue", "stage"},       {"STAGE", "system", "blue", "default"},
        {"midnight", "system", "blue", "midnight"}, {"Custom", "system", "blue", "custom"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromLatin1(c.text);
        EXPECT_EQ(normalizeThemeMode(text), QString::fromLatin1(c.theme));
        EXPECT_EQ(normalizeAccent(text), QString::fromLatin1(c.accent));
        EXPECT_EQ(normalizeSkinPreset(text), QString::fromLatin1(c.skin));
    }
}

TEST(OperatorLookTest, PalettesOfTheSkinsAccentsAndThemes) {
    struct Case {
        const char* name;
        OperatorPalette palette;
        E entry;
        OperatorColor expected;
    };
    const QHash<QString, QString> none;
    // Skin and accent names go through the same normalising, so TEAL and STAGE build the blue
    // default palette, and custom with no colours gives the default skin's surface.
    const Case cases[] = {
        {"dark blue canvas", buildOperatorPalette("default", "blue", true, none), E::Canvas,
         0xFF11161D},
        {"light teal accent", buildOperatorPalette("default", "Teal", false, none), E::Accent,
         0xFF08776A},
        {"all-capital TEAL is blue", buildOperatorPalette("default", "TEAL", true, none), E::Accent,
         0xFF3F6EBF},
        {"dark indigo selection", buildOperatorPalette("default", "indigo", true, none),
         E::Selection, 0x406554C5},
        {"light warning subtle", buildOperatorPalette("default", "blue", false, none),
         E::WarningSubtle, 0x189A5B00},
        {"Stage", buildOperatorPalette("Stage", "blue", true, none), E::Accent, 0xFFFF4F8B},
        {"all-capital STAGE is the default skin", buildOperatorPalette("STAGE", "blue", true, none),
         E::Accent, 0xFF3F6EBF},
        {"custom without colours is the default skin",
         buildOperatorPalette("custom", "blue", false, none), E::Surface, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.palette[c.entry], c.expected);
    }
    // The fixed skins ignore theme and accent.
    const OperatorPalette midnight = skinPresetPalette("midnight", "blue", true);
    EXPECT_EQ(buildOperatorPalette("midnight", "teal", false, none), midnight);
    EXPECT_EQ(midnight[E::Canvas], 0xFF070A0Fu);
    EXPECT_EQ(midnight[E::Danger], 0xFFFF8A80u);
}

// An accent alone leaves every entry up to TextSecondary as in accentPalette. The accent and its
// text take the new colour, the subtle and selection entries reuse its RGB with alpha 0x30 and
// 0x40, and the foreground on it is white. Mixed-case hex digits are accepted.
TEST(OperatorLookTest, CustomSkinTakesValidColoursAndDerivesTheAccentEntries) {
    const QHash<QString, QString> accentOnly{{"accent", "#1a2B3c"}};
    const OperatorPalette dark = buildOperatorPalette("custom", "blue", true, accentOnly);
    const OperatorPalette base = accentPalette("blue", true);
    for (int i = 0; i <= static_cast<int>(E::TextSecondary); ++i) {
        EXPECT_EQ(dark.colors[i], base.colors[i]) << i;
    }
    EXPECT_EQ(dark[E::Accent], 0xFF1A2B3Cu);
    EXPECT_EQ(dark[E::AccentText], 0xFF1A2B3Cu);
    EXPECT_EQ(dark[E::AccentSubtle], 0x301A2B3Cu);
    EXPECT_EQ(dark[E::Selection], 0x401A2B3Cu);
    EXPECT_EQ(dark[E::AccentForeground], 0xFFFFFFFFu);

    // A replaced primary text leaves the selection text at the default's.
    const OperatorPalette text =
        buildOperatorPalette("Custom", "blue", true, {{"textPrimary", "#000000"}});
    EXPECT_EQ(text[E::TextPrimary], 0xFF000000u);
    EXPECT_EQ(text[E::SelectionText], base[E::SelectionText]);

    // Five or eight digits, a misplaced #, a non-hex digit and empty text are each refused, and
    // the entry keeps the value it had.
    for (const char* invalid : {"#12345", "#12345678", "123456#", "#12345G", ""}) {
        SCOPED_TRACE(invalid);
        OperatorColor entry = 0x11223344;
        applyCustomColor({{"canvas", invalid}}, "canvas", entry);
        EXPECT_EQ(entry, 0x11223344u);
    }
}

// The top byte is alpha and is dropped, so 0x801A2B3C prints as #1A2B3C; even an opaque colour
// prints only its six RGB digits.
TEST(OperatorLookTest, ColourTextDropsAlpha) {
    EXPECT_EQ(colorToHexText(0x801A2B3C), QStringLiteral("#1A2B3C"));
    EXPECT_EQ(colorToHexText(0xFF000001), QStringLiteral("#000001"));
}

TEST(OperatorLookTest, StyleRulesNameTheBrushesTheyUse) {
    const OperatorPalette dark = accentPalette("blue", true);
    EXPECT_EQ(operatorStyleRules(dark, StyledPart::TabBar),
              QStringLiteral("/* JexoAccentTextBrush */\nQTabBar::tab:selected { color: rgba(141, "
                             "183, 255, 255); }\n"));
    // The selection rule is 0x403F6EBF written out byte by byte: 0x3F = 63, 0x6E = 110, 0xBF =
    // 191, then alpha 0x40 = 64. The plain selection background is set to transparent beside it.
    const QString views = operatorStyleRules(dark, StyledPart::ItemView);
    EXPECT_TRUE(
        views.contains("/* JexoSelectionBrush */\nQAbstractItemView { "
                       "selection-background-color: transparent; }\nQAbstractItemView::item:"
                       "selected { background-color: rgba(63, 110, 191, 64); }"));
    // The second argument picks the window colour: false gives the canvas 0xFF11161D, true gives
    // 0xFF181E27.
    EXPECT_EQ(operatorQPalette(dark, false).color(QPalette::Window), QColor(0xFF11161D));
    EXPECT_EQ(operatorQPalette(dark, true).color(QPalette::Window), QColor(0xFF181E27));
}

// Every text is scaled by the base size's factor, so its rank holds; none
// falls below 11 pixels.
TEST(OperatorLookTest, FontWalkSizes) {
    struct Case {
        double original;
        int base;
        double expected;
    };
    // The cases fit scaling by base / 14 with rounding and a floor of 11: 24 at base 12 is 24 × 12
    // / 14 ≈ 20.6 → 21, 22 at base 30 is ≈ 47.1 → 47, and 12 at base 12 is ≈ 10.3, lifted to 11.
    const Case cases[] = {{24, 12, 21}, {18, 12, 15}, {12, 12, 11}, {16, 20, 23},
                          {13, 20, 19}, {22, 30, 47}, {9, 14, 11},  {14, 14, 14}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.original);
        EXPECT_EQ(textFontSize(c.original, c.base), c.expected);
    }
    // At each base the body rank comes out at the base itself, and the other ranks keep their
    // order around it.
    for (const int base : {12, 14, 16, 20, 30}) {
        SCOPED_TRACE(base);
        const auto size = [base](const char* rank) {
            return textFontSize(rankPixelSize(QString::fromLatin1(rank)), base);
        };
        EXPECT_EQ(size("body"), base);
        EXPECT_GT(size("title"), size("headline"));
        EXPECT_GT(size("headline"), size("body"));
        EXPECT_GT(size("body"), size("caption"));
    }
}

TEST(OperatorLookTest, ContrastOfColoursAsTheScreenShowsThem) {
    // White on black gives 21 in either order, so it makes no difference which colour is the text.
    EXPECT_DOUBLE_EQ(contrastRatio(0xFFFFFFFF, 0xFF000000), 21.0);
    EXPECT_DOUBLE_EQ(contrastRatio(0xFF000000, 0xFFFFFFFF), 21.0);
    EXPECT_NEAR(contrastRatio(0xFFFFFFFF, 0xFF3F6EBF), 5.01, 0.01);
    // Alpha counts only where a colour is drawn over another.
    EXPECT_EQ(compositeOver(0x403F6EBF, 0xFF181E27), 0xFF22324Du);
    // Full alpha lets the top colour through unchanged and zero alpha leaves only the bottom. In
    // the first case alpha 0x40 ≈ 0.25 moves red from 0x18 toward 0x3F: 24 + 39 × 0.25 ≈ 34 =
    // 0x22.
    EXPECT_EQ(compositeOver(0xFF123456, 0xFFFFFFFF), 0xFF123456u);
    EXPECT_EQ(compositeOver(0x00123456, 0xFF181E27), 0xFF181E27u);
    // A preferred text that stands out stays; one that does not gives way.
    EXPECT_EQ(readableTextOn(0xFF3F6EBF, 0xFFFFFFFF), 0xFFFFFFFFu);
    // The preferred white stays on the blue accent, at a ratio of about 5.01, but gives way to the
    // dark 0xFF11161D on pale yellow. With two dark greys the choice is white.
    EXPECT_EQ(readableTextOn(0xFFFFD166, 0xFFFFFFFF), 0xFF11161Du);
    EXPECT_EQ(readableTextOn(0xFF202020, 0xFF303030), 0xFFFFFFFFu);
}

// START is drawn in the accent with a text that reads on it, and plainly
// outlined when it cannot be pressed.
TEST(OperatorLookTest, StartStopRulesForEveryState) {
    const OperatorPalette light = accentPalette("blue", false);
    const QString rules = operatorStyleRules(light, StyledPart::StartStop);
    EXPECT_TRUE(rules.contains("QPushButton { color: rgba(255, 255, 255, 255); }"));
    EXPECT_TRUE(
        rules.contains("QPushButton:disabled { background-color: rgba(244, 246, 249, 255); }"));
    EXPECT_TRUE(rules.contains("QPushButton:disabled { color: rgba(94, 105, 120, 255); }"));
    // A pale custom accent switches the START text to rgba(17, 22, 29), the same 0x11161D that
    // readableTextOn chose on this yellow.
    const OperatorPalette pale =
        buildOperatorPalette("custom", "blue", false, {{"accent", "#FFD166"}});
    EXPECT_TRUE(operatorStyleRules(pale, StyledPart::StartStop)
                    .contains("QPushButton { color: rgba(17, 22, 29, 255); }"));
}

TEST(OperatorLookTest, CommandLabelModes) {
    EXPECT_EQ(commandLabels("text"), CommandLabels::Text);
    EXPECT_EQ(commandLabels("icon"), CommandLabels::Icon);
    EXPECT_EQ(commandLabels("both"), CommandLabels::Both);
    // Unlike the three normalisers, this one does not accept the capitalised Icon, which falls to
    // Both.
    EXPECT_EQ(commandLabels("Icon"), CommandLabels::Both);
}

TEST(OperatorLookTest, PanelBoxValues) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct FontCase {
        double value;
        std::int32_t size;
    };
    // Font sizes round to the nearest whole size, are clamped to 12 through 30, and NaN gives 14:
    // 12.5 → 13, 29.4 → 29, 3 → 12, 40 → 30.
    for (const FontCase& c : {FontCase{40, 30}, {12.5, 13}, {29.4, 29}, {3, 12}, {nan, 14}}) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(fontSizeFromBox(c.value), c.size);
    }
    struct LimitCase {
        double value;
        std::uint64_t limit;
    };
    // Word limits drop the fraction and are clamped to 100 through 50000, with NaN giving 25000:
    // 150.7 → 150, while 99.9, 0 and −5 all become 100.
    for (const LimitCase& c :
         {LimitCase{99.9, 100}, {150.7, 150}, {nan, 25000}, {-5, 100}, {0, 100}, {1e12, 50000}}) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(wordLimitFromBox(c.value), c.limit);
    }
}

}  // namespace
}  // namespace jexo::desktop
