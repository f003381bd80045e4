#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFrame>
#include <QGroupBox>
#include <QImage>
#include <QListWidget>
#include <QStyleFactory>
#include <QTabWidget>
#include <QVBoxLayout>
#include <memory>

#include "platform/qt/appearance/BandedPaintStyle.h"
#include "platform/qt/appearance/OperatorLook.h"

namespace jexo::desktop {
namespace {

// A tab page holding a group box with a long list (a tall scroll bar) and a
// framed panel, all of them taller than many bands, in the dark look.
std::unique_ptr<QTabWidget> makeForm(QStyle& style) {
    auto tabs = std::make_unique<QTabWidget>();
    auto* page = new QWidget;
    auto* box = new QGroupBox(QStringLiteral("Queue"));
    auto* list = new QListWidget;
    for (int row = 0; row < 200; ++row) list->addItem(QStringLiteral("Singer %1").arg(row));
    list->setCurrentRow(3);
    list->setAlternatingRowColors(true);
    auto* panel = new QFrame;
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setMinimumHeight(130);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->addWidget(list);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->addWidget(box);
    pageLayout->addWidget(panel);
    tabs->addTab(page, QStringLiteral("Queue"));
    tabs->addTab(new QWidget, QStringLiteral("History"));
    tabs->setPalette(operatorQPalette(accentPalette(QStringLiteral("teal"), true), false));
    tabs->resize(420, 517);
    tabs->setStyle(&style);
    for (QWidget* child : tabs->findChildren<QWidget*>()) child->setStyle(&style);
    // The selected row as the look's item-view rules draw it: translucent.
    list->setStyleSheet(
        QStringLiteral("QAbstractItemView::item:selected { background-color: #4014786E; }"));
    tabs->setAttribute(Qt::WA_DontShowOnScreen);
    tabs->show();
    QCoreApplication::processEvents();
    return tabs;
}

QImage paint(QStyle& style) {
    const std::unique_ptr<QTabWidget> form = makeForm(style);
    return form->grab().toImage();
}

TEST(BandedPaintStyleTest, DrawsTheBaseStylesPixelsExactly) {
    const std::unique_ptr<QStyle> base(QStyleFactory::create(QStringLiteral("Fusion")));
    BandedPaintStyle banded(QStyleFactory::create(QStringLiteral("Fusion")));
    const QImage expected = paint(*base);
    const QImage drawn = paint(banded);
    ASSERT_EQ(drawn.size(), expected.size());
    EXPECT_TRUE(drawn == expected);
}

}  // namespace
}  // namespace jexo::desktop
