/*
 * Turns the look preferences (skin, accent, theme and custom colours) into a palette of sixteen
 * packed 0xAARRGGBB entries, then from that palette into a QPalette and per-part style sheet
 * rules. buildOperatorPalette is the entry point: a fixed preset, or the default skin's base
 * colours joined with one of three accents, then for the custom skin the user's hex colours laid
 * over the first entries. operatorStyleRules and operatorQPalette only read a finished palette;
 * they check text against its background with contrastRatio and swap in white or near-black when
 * it falls short. The font helpers scale ranked text sizes by the base size, and commandLabels
 * maps the label mode text to its enum.
 */
#include "platform/qt/appearance/OperatorLook.h"

#include <QColor>
#include <algorithm>
#include <cmath>

#include "platform/qt/system/CssColor.h"

namespace jexo::desktop {
namespace {

using E = PaletteEntry;

// OR-ed onto a bare RGB value to make it fully opaque.
constexpr OperatorColor kOpaque = 0xFF000000u;
constexpr OperatorColor kWhite = 0xFFFFFFFFu;
constexpr OperatorColor kNearBlack = 0xFF11161Du;
// The lowest contrast ratio readableTextOn accepts for a preferred text colour.
constexpr double kReadableText = 4.5;
// Floor, in pixels, for any size textFontSize returns.
constexpr int kSmallestText = 11;

// Entries of the default skin that do not follow the accent, dark then light.
struct BaseColors {
    // Field order is not the palette's entry order; accentPalette places each field by name into
    // the palette's sequence.
    OperatorColor canvas, surface, raised, border, textPrimary, textSecondary, accentForeground,
        selectionText, success, warning, warningSubtle, danger;
};
constexpr BaseColors kDarkBase{0xFF11161D, 0xFF181E27, 0xFF202733, 0xFF35404E,
                               0xFFF1F4F8, 0xFFADB8C7, 0xFFFFFFFF, 0xFFF1F4F8,
                               0xFF60C985, 0xFFF2B95F, 0x28F2B95F, 0xFFFF8178};
constexpr BaseColors kLightBase{0xFFF4F6F9, 0xFFFFFFFF, 0xFFF9FAFC, 0xFFD8DEE8,
                                0xFF18202A, 0xFF5E6978, 0xFFFFFFFF, 0xFF18202A,
                                0xFF247747, 0xFF9A5B00, 0x189A5B00, 0xFFB42318};

// The four entries that change with the accent; every other entry comes from BaseColors.
struct AccentColors {
    OperatorColor accent, accentText, accentSubtle, selection;
};
// Blue, indigo, teal; dark then light.
constexpr AccentColors kAccents[3][2] = {
    {{0xFF3F6EBF, 0xFF8DB7FF, 0x303F6EBF, 0x403F6EBF},
     {0xFF255FCB, 0xFF255FCB, 0x20255FCB, 0x30255FCB}},
    {{0xFF6554C5, 0xFFB3A8FF, 0x306554C5, 0x406554C5},
     {0xFF5A46C8, 0xFF5A46C8, 0x205A46C8, 0x305A46C8}},
    {{0xFF14786E, 0xFF62D5C6, 0x3014786E, 0x4014786E},
     {0xFF08776A, 0xFF08776A, 0x2008776A, 0x3008776A}},
};

// Fixed presets: skinPresetPalette returns them whatever the accent or theme, so the values are
// given in palette entry order.
constexpr OperatorPalette kMidnight{{0xFF070A0F, 0xFF101722, 0xFF182232, 0xFF314055, 0xFFF5F7FB,
                                     0xFFB7C4D8, 0xFF4DA3FF, 0xFF9CCDFF, 0x304DA3FF, 0xFF06111F,
                                     0x404DA3FF, 0xFFF5F7FB, 0xFF68D391, 0xFFFFC66D, 0x2CFFC66D,
                                     0xFFFF8A80}};
constexpr OperatorPalette kStage{{0xFF120D13, 0xFF211920, 0xFF2B2029, 0xFF514050, 0xFFFFF4FB,
                                  0xFFD8C3D3, 0xFFFF4F8B, 0xFFFFA8C8, 0x30FF4F8B, 0xFF210611,
                                  0x40FF4F8B, 0xFFFFF4FB, 0xFF79D88F, 0xFFFFC15D, 0x2CFFC15D,
                                  0xFFFF7A6E}};

// The value's lower-case or capitalised form, exactly.
bool spells(const QString& text, const char* lower) {
    // lower must be non-empty, since its first character is read. "indigo" and "Indigo" match,
    // "INDIGO" does not.
    const QString key = QString::fromLatin1(lower);
    QString capitalised = key;
    capitalised[0] = capitalised[0].toUpper();
    return text == key || text == capitalised;
}

// Keeps the RGB bits and replaces the top byte: withAlpha(0xFF3F6EBF, 0x30) gives 0x303F6EBF.
OperatorColor withAlpha(OperatorColor color, OperatorColor alpha) {
    return (color & 0x00FFFFFFu) | (alpha << 24);
}

// The packed value is read as 0xAARRGGBB, the layout every helper here assumes.
QColor qColor(OperatorColor color) { return QColor::fromRgba(color); }

}  // namespace

// The order must match the palette's first entries, since buildOperatorPalette writes roles[i]
// into colors[i] by index: canvas through textSecondary, then accent as the seventh.
const std::array<QString, kCustomColorRoles>& customColorRoles() {
    static const std::array<QString, kCustomColorRoles> roles = {
        QStringLiteral("canvas"), QStringLiteral("surface"),     QStringLiteral("raised"),
        QStringLiteral("border"), QStringLiteral("textPrimary"), QStringLiteral("textSecondary"),
        QStringLiteral("accent")};
    return roles;
}

// An unknown or empty accent falls to index 0, blue; the second index picks the dark (0) or light
// (1) variant.
OperatorPalette accentPalette(const QString& accent, bool dark) {
    const BaseColors& b = dark ? kDarkBase : kLightBase;
    const int accentIndex = spells(accent, "indigo") ? 1 : spells(accent, "teal") ? 2 : 0;
    const AccentColors& a = kAccents[accentIndex][dark ? 0 : 1];
    return OperatorPalette{{b.canvas, b.surface, b.raised, b.border, b.textPrimary, b.textSecondary,
                            a.accent, a.accentText, a.accentSubtle, b.accentForeground, a.selection,
                            b.selectionText, b.success, b.warning, b.warningSubtle, b.danger}};
}

// midnight and stage ignore both the accent and the theme; any other skin name, "custom" included,
// gets the default skin.
OperatorPalette skinPresetPalette(const QString& skin, const QString& accent, bool dark) {
    if (spells(skin, "midnight")) return kMidnight;
    if (spells(skin, "stage")) return kStage;
    return accentPalette(accent, dark);
}

// Must name the same skins skinPresetPalette returns as fixed presets.
bool skinFixesItsColors(const QString& skin) {
    return spells(skin, "midnight") || spells(skin, "stage");
}

OperatorPalette buildOperatorPalette(const QString& skin, const QString& accent, bool dark,
                                     const QHash<QString, QString>& customColors) {
    OperatorPalette palette = skinPresetPalette(skin, accent, dark);
    // For custom, the preset above is the default skin with the accent chosen, and user colours
    // are laid over it.
    if (!spells(skin, "custom")) return palette;
    const std::array<QString, kCustomColorRoles>& roles = customColorRoles();
    // A role that is missing or not well-formed keeps the default skin's colour.
    for (int i = 0; i < kCustomColorRoles; ++i) {
        applyCustomColor(customColors, roles[i], palette.colors[i]);
    }
    // The accent-derived entries follow the final accent even when it was not customised, so a
    // custom palette's AccentText is the accent itself, unlike the dark default's lighter
    // AccentText.
    const OperatorColor accentColor = palette[E::Accent];
    palette[E::AccentText] = accentColor;
    palette[E::AccentSubtle] = withAlpha(accentColor, 0x30);
    palette[E::Selection] = withAlpha(accentColor, 0x40);
    return palette;
}

// Tries all three accents against blue: false for midnight and stage, and false for custom when a
// valid accent colour is set, since that accent replaces the chosen one.
bool accentChangesColors(const QString& skin, bool dark,
                         const QHash<QString, QString>& customColors) {
    const OperatorPalette blue =
        buildOperatorPalette(skin, QStringLiteral("blue"), dark, customColors);
    return buildOperatorPalette(skin, QStringLiteral("indigo"), dark, customColors) != blue ||
           buildOperatorPalette(skin, QStringLiteral("teal"), dark, customColors) != blue;
}

// False for the fixed presets, which ignore the theme.
bool themeChangesColors(const QString& skin, const QString& accent,
                        const QHash<QString, QString>& customColors) {
    return buildOperatorPalette(skin, accent, true, customColors) !=
           buildOperatorPalette(skin, accent, false, customColors);
}

void applyCustomColor(const QHash<QString, QString>& customColors, const QString& role,
                      OperatorColor& entry) {
    const auto found = customColors.constFind(role);
    if (found == customColors.constEnd()) return;
    const QString& text = *found;
    // Only the "#RRGGBB" form is taken; a short form, a name or an alpha channel leaves the entry
    // unchanged.
    if (text.size() != 7 || text[0] != QLatin1Char('#')) return;
    OperatorColor rgb = 0;
    // Digits of either case build the value four bits at a time: "#1a2B3c" gives 0x1A2B3C, written
    // as 0xFF1A2B3C. The first invalid digit returns before anything is written.
    for (qsizetype i = 1; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        int digit = -1;
        if (c >= u'0' && c <= u'9') digit = c - u'0';
        if (c >= u'a' && c <= u'f') digit = c - u'a' + 10;
        if (c >= u'A' && c <= u'F') digit = c - u'A' + 10;
        if (digit < 0) return;
        rgb = (rgb << 4) | static_cast<OperatorColor>(digit);
    }
    entry = kOpaque | rgb;
}

QString colorToHexText(OperatorColor color) {
    // Alpha is dropped and the digits are zero-padded and upper-cased: 0x80012ABC gives "#012ABC".
    return QStringLiteral("#%1").arg(color & 0x00FFFFFFu, 6, 16, QLatin1Char('0')).toUpper();
}

QString brushName(PaletteEntry entry) {
    // Indexed by the entry's numeric value, so this list must keep the PaletteEntry order.
    static const char* const names[kPaletteEntries] = {
        "JexoCanvasBrush",        "JexoSurfaceBrush",
        "JexoRaisedSurfaceBrush", "JexoBorderBrush",
        "JexoTextPrimaryBrush",   "JexoTextSecondaryBrush",
        "JexoAccentBrush",        "JexoAccentTextBrush",
        "JexoAccentSubtleBrush",  "JexoAccentForegroundBrush",
        "JexoSelectionBrush",     "JexoSelectionTextBrush",
        "JexoSuccessBrush",       "JexoWarningBrush",
        "JexoWarningSubtleBrush", "JexoDangerBrush"};
    return QString::fromLatin1(names[static_cast<int>(entry)]);
}

double relativeLuminance(OperatorColor color) {
    // The shift picks the channel: 16 red, 8 green, 0 blue; alpha is ignored, so a translucent
    // colour is measured as if opaque.
    const auto linear = [color](int shift) {
        const double v = static_cast<double>((color >> shift) & 0xFFu) / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(16) + 0.7152 * linear(8) + 0.0722 * linear(0);
}

// Symmetric in its arguments and ranges from 1 (same luminance) to 21 (white on black: 1.05 /
// 0.05).
double contrastRatio(OperatorColor a, OperatorColor b) {
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The result is always opaque. The +127 rounds to nearest: top 0xFF channel at alpha 128 over 0
// gives (32640 + 127) / 255 = 128.
OperatorColor compositeOver(OperatorColor top, OperatorColor under) {
    const OperatorColor alpha = top >> 24;
    OperatorColor out = kOpaque;
    for (const int shift : {16, 8, 0}) {
        const OperatorColor t = (top >> shift) & 0xFFu;
        const OperatorColor u = (under >> shift) & 0xFFu;
        out |= ((t * alpha + u * (255 - alpha) + 127) / 255) << shift;
    }
    return out;
}

// When the preferred colour falls short, the better of white and near-black wins, white on a tie.
OperatorColor readableTextOn(OperatorColor background, OperatorColor preferred) {
    if (contrastRatio(preferred, background) >= kReadableText) return preferred;
    return contrastRatio(kWhite, background) >= contrastRatio(kNearBlack, background) ? kWhite
                                                                                      : kNearBlack;
}

QString operatorStyleRules(const OperatorPalette& p, StyledPart part) {
    // Each block starts with a comment naming the brush, then the rules with every %1 replaced by
    // the colour; entry uses the palette's own colour, block a derived one.
    const auto block = [](E entry, OperatorColor color, const char* rules) {
        return QStringLiteral("/* %1 */\n").arg(brushName(entry)) +
               QString::fromLatin1(rules).arg(cssColor(qColor(color))) + QLatin1Char('\n');
    };
    const auto entry = [&p, &block](E name, const char* rules) {
        return block(name, p[name], rules);
    };
    switch (part) {
        case StyledPart::StartStop:
            return entry(E::Accent,
                         "QPushButton { background-color: %1; border: 1px solid %1; "
                         "border-radius: 6px; padding: 6px 16px; }") +
                   block(E::AccentForeground,
                         readableTextOn(p[E::Accent] | kOpaque, p[E::AccentForeground]),
                         "QPushButton { color: %1; }") +
                   // A START that cannot be pressed is no longer a filled
                   // accent: only its outline stays, on the canvas.
                   entry(E::Canvas, "QPushButton:disabled { background-color: %1; }") +
                   entry(E::Border, "QPushButton:disabled { border-color: %1; }") +
                   block(E::TextSecondary, readableTextOn(p[E::Canvas], p[E::TextSecondary]),
                         "QPushButton:disabled { color: %1; }");
        // Contrast is judged against the selection colour composited over the raised surface
        // rather than the translucent entry alone.
        case StyledPart::ItemView: {
            // Rows take their colours from these rules, not from the
            // palette, which a style sheet on the view would set aside.
            const OperatorColor selectedRow = compositeOver(p[E::Selection], p[E::RaisedSurface]);
            const OperatorColor selectedText = readableTextOn(selectedRow, p[E::SelectionText]);
            return entry(E::TextPrimary, "QAbstractItemView { color: %1; }") +
                   entry(E::Surface, "QAbstractItemView { background-color: %1; }") +
                   entry(E::RaisedSurface,
                         "QAbstractItemView { alternate-background-color: %1; }") +
                   // The row's own rule paints the selection; the view's
                   // highlight would lay the translucent colour on twice.
                   entry(E::Selection,
                         "QAbstractItemView { selection-background-color: transparent; }\n"
                         "QAbstractItemView::item:selected { background-color: %1; }") +
                   block(E::SelectionText, selectedText,
                         "QAbstractItemView { selection-color: %1; }\n"
                         "QAbstractItemView::item:selected { color: %1; }") +
                   block(E::TextSecondary, readableTextOn(p[E::Surface], p[E::TextSecondary]),
                         "QAbstractItemView:disabled { color: %1; }");
        }
        case StyledPart::TabBar:
            return block(E::AccentText, readableTextOn(p[E::Canvas], p[E::AccentText]),
                         "QTabBar::tab:selected { color: %1; }");
        case StyledPart::DangerText:
            return block(E::Danger, readableTextOn(p[E::Canvas], p[E::Danger]),
                         "QLabel { color: %1; }");
        case StyledPart::Toggle: {
            // The checked background is written already composited, so it is opaque and the text
            // contrast is measured against what is drawn.
            const OperatorColor on = compositeOver(p[E::AccentSubtle], p[E::RaisedSurface]);
            return block(E::AccentSubtle, on, "QPushButton:checked { background-color: %1; }") +
                   entry(E::Accent,
                         "QPushButton:checked { border: 1px solid %1; border-radius: 3px; "
                         "padding: 4px 8px; }") +
                   block(E::TextPrimary, readableTextOn(on, p[E::TextPrimary]),
                         "QPushButton:checked { color: %1; }");
        }
    }
    // Reached only for a value outside the enumerators; the widget then gets no look rules.
    return {};
}

QPalette operatorQPalette(const OperatorPalette& p, bool panel) {
    // Starts from the default palette: roles not set below keep its colours, and the setColor
    // calls without a group fill every colour group.
    QPalette palette;
    const auto set = [&palette, &p](QPalette::ColorRole role, E entry) {
        palette.setColor(role, qColor(p[entry]));
    };
    set(QPalette::Window, panel ? E::Surface : E::Canvas);
    set(QPalette::Base, E::Surface);
    set(QPalette::AlternateBase, E::RaisedSurface);
    set(QPalette::Button, E::RaisedSurface);
    set(QPalette::ToolTipBase, E::RaisedSurface);
    set(QPalette::Mid, E::Border);
    set(QPalette::Dark, E::Border);
    set(QPalette::WindowText, E::TextPrimary);
    set(QPalette::Text, E::TextPrimary);
    set(QPalette::ButtonText, E::TextPrimary);
    set(QPalette::ToolTipText, E::TextPrimary);
    set(QPalette::PlaceholderText, E::TextSecondary);
    set(QPalette::Link, E::AccentText);
    set(QPalette::Highlight, E::Accent);
    set(QPalette::HighlightedText, E::AccentForeground);
    set(QPalette::BrightText, E::Danger);
    // Disabled texts in the secondary colour, so they stay readable on
    // every skin.
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, qColor(p[E::TextSecondary]));
    }
    return palette;
}

// Any other rank, empty included, is body text at the reference size.
int rankPixelSize(const QString& rank) {
    if (rank == QStringLiteral("caption")) return 12;
    if (rank == QStringLiteral("headline")) return 18;
    if (rank == QStringLiteral("title")) return 20;
    return kReferenceFontSize;
}

double textFontSize(double originalSize, int baseSize) {
    // At a base size equal to kReferenceFontSize the original size comes back unchanged; a
    // 12-pixel caption at half that base rounds to 6 and is raised to the 11-pixel floor.
    const double scaled = std::round(originalSize * baseSize / kReferenceFontSize);
    return std::max(scaled, static_cast<double>(kSmallestText));
}

CommandLabels commandLabels(const QString& mode) {
    // Compared exactly, unlike spells: "Text", empty or unknown modes all give Both.
    if (mode == QStringLiteral("text")) return CommandLabels::Text;
    if (mode == QStringLiteral("icon")) return CommandLabels::Icon;
    return CommandLabels::Both;
}

}  // namespace jexo::desktop
