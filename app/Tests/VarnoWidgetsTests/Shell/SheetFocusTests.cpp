// The focus mark inside overlays: it goes round the focused control, never round the scrolling
// body of a sheet or a form.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include "MainWindowTest.hpp"
#include "Views/Components/SheetParts.hpp"
#include "Views/Shell/FocusRing.hpp"
#include "Views/Shell/Island/CommandIsland.hpp"

namespace varno {
namespace {

class SheetFocusTest : public testing::MainWindowTest {
 protected:
  static QWidget* focused() { return QApplication::focusWidget(); }

  // Tabs once round the overlay's controls; every stop must be a control with the ring on it.
  void expectEveryStopIsAControl() {
    const auto controls = overlay().focusableControls();
    ASSERT_FALSE(controls.empty());
    for (std::size_t step = 0; step <= controls.size(); ++step) {
      QWidget* widget = focused();
      ASSERT_NE(widget, nullptr);
      SCOPED_TRACE(widget->objectName().toStdString());
      EXPECT_EQ(qobject_cast<QScrollArea*>(widget), nullptr) << "a scrolling body took the focus";
      EXPECT_EQ(overlay().focusRing()->target(), widget);
      QTest::keyClick(widget, Qt::Key_Tab);
    }
  }
};

// A sheet laid out like the settings' and the clients' sheets: a header, a scrolling body of
// controls and a footer.
TEST_F(SheetFocusTest, ASheetsScrollingBodyIsNoStopNeitherByTabNorByAClick) {
  QScrollArea* body = nullptr;
  overlay().present([&body](OverlayHost::Dismiss dismiss) {
    auto* sheet = new QWidget;
    sheet->setObjectName("sheet");
    auto* column = new QVBoxLayout(sheet);
    body = sheetScrollArea(QStringLiteral("sheetBody"), sheet);
    auto* page = new QWidget;
    auto* rows = new QVBoxLayout(page);
    for (const char* name : {"first", "second"}) {
      auto* button = new QPushButton(QString::fromLatin1(name), page);
      button->setObjectName(QString::fromLatin1(name));
      rows->addWidget(button);
    }
    rows->addStretch(1);
    body->setWidget(page);
    body->setMinimumHeight(200);
    column->addWidget(body, 1);
    auto* done = new QPushButton("Done", sheet);
    done->setObjectName("done");
    done->setDefault(true);
    QObject::connect(done, &QPushButton::clicked, dismiss);
    column->addWidget(done);
    return sheet;
  });
  ASSERT_NE(body, nullptr);
  expectEveryStopIsAControl();
  // A click beside the controls does not hand the body the focus either.
  QTest::mouseClick(body->viewport(), Qt::LeftButton, {},
                    QPoint(body->viewport()->width() / 2, body->viewport()->height() - 10));
  EXPECT_NE(focused(), body);
  EXPECT_NE(overlay().focusRing()->target(), body);
}

TEST_F(SheetFocusTest, TheAddServerFormsFieldsTakeTheFocusNotTheAreaAroundThem) {
  main_->appModel().setCurrentSection(AppSection::servers);
  auto* add =
      main_->commandIsland()->findChild<QAbstractButton*>(QStringLiteral("addServerButton"));
  ASSERT_NE(add, nullptr);
  QTest::mouseClick(add, Qt::LeftButton);
  ASSERT_TRUE(overlay().isPresenting());
  expectEveryStopIsAControl();
}

}  // namespace
}  // namespace varno
