// The approval panel over a real broker controller: what a request shows, how the keys, the
// slider and the desktop's close answer it, and how waiting requests follow one another.

#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QWindow>

#include "ApprovalPanelFixture.hpp"
#include "Models/RememberDefault.hpp"
#include "ViewModels/Vault/ApprovalViewModel.hpp"
#include "Views/Components/ElidedLabel.hpp"
#include "Views/Components/Theme.hpp"
#include "Views/Vault/GlassDurationSlider.hpp"
#include "Views/Vault/SecretApprovalView.hpp"

namespace varno::testing {
namespace {

void sendSliderMouse(QWidget* widget, QEvent::Type type, double x, Qt::MouseButtons buttons) {
  const QPointF local(x, widget->height() / 2.0);
  QMouseEvent event(type, local, widget->mapToGlobal(local), Qt::LeftButton, buttons,
                    Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

TEST_F(ApprovalPanelTest, OneRequestShowsOnePanelPlacedNearTheTopThatKeysAnswer) {
  struct Case {
    Qt::Key key;
    SecretResponse::Status status;
    VaultAccessDecision decision;
    std::optional<std::string> grant;
  };
  defaults_.setString(VaultGrantDefaults::key, "1h");
  broker_->start();
  ASSERT_TRUE(broker_->isRunning());
  for (const Case& c :
       {Case{Qt::Key_Escape, SecretResponse::Status::denied, VaultAccessDecision::denied,
             std::nullopt},
        Case{Qt::Key_Return, SecretResponse::Status::ok, VaultAccessDecision::allowed, "1h"}}) {
    SCOPED_TRACE(c.key);
    auto pending = ask("A");
    ASSERT_TRUE(panelShownFor("A"));
    QWidget* window = panel_->window();
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    // An ordinary window to the window manager: one that hides an inactive application's tool
    // windows would hide the panel while the agent's own window is active.
    EXPECT_EQ(window->windowType(), Qt::Window);
    EXPECT_EQ(window->size(), panel_->view()->size());
    EXPECT_EQ(window->width(), 320);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const auto origin = approvalPanelOrigin(
        PanelRect{double(area.x()), double(area.y()), double(area.width()), double(area.height())},
        window->width());
    ASSERT_TRUE(origin);
    EXPECT_EQ(window->pos(), QPoint(qRound(origin->x), qRound(origin->top)));
    // The panel opens on the settings' default stop.
    EXPECT_EQ(inPanel<QLabel>("rememberPhrase")->text(), QStringLiteral("for 1 hour"));

    QTest::keyClick(panel_->view(), c.key);
    const SecretResponse response = answer(pending);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(lastEvent().decision, c.decision);
    EXPECT_EQ(lastEvent().grant, c.grant);
    EXPECT_TRUE(shownPanels().empty());
    EXPECT_FALSE(broker_->pending());
  }
}

TEST_F(ApprovalPanelTest, TheSliderKeepsToItsStopsAndAllowGrantsTheStopsMode) {
  struct Case {
    const char* what;
    std::function<double(const DurationSliderGeometry&, double width)> pressAt;
    std::function<double(const DurationSliderGeometry&, double width)> releaseAt;
    int stop;
    const char* phrase;
    const char* grant;
  };
  const auto knobOf = [](int stop) {
    return [stop](const DurationSliderGeometry& g, double) { return g.knobCenter({}, stop); };
  };
  const std::vector<Case> cases{
      {"drag past the leading end", knobOf(3), [](auto&, double) { return -80.0; }, 0, "just once",
       "once"},
      {"drag past the trailing end", knobOf(3), [](auto&, double w) { return w + 80; }, 4,
       "this session", "session"},
      {"click near the second stop",
       [](const DurationSliderGeometry& g, double) { return g.knobCenter({}, 1) + g.step() * 0.4; },
       nullptr, 1, "for 15 min", "15m"},
  };
  defaults_.setString(VaultGrantDefaults::key, "1d");
  broker_->start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A server per case, so one case's grant never answers the next.
    auto pending = ask(SecretRequest("A", std::string(c.what)));
    ASSERT_TRUE(panelShownFor("A"));
    auto* slider = inPanel<GlassDurationSlider>("durationSlider");
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->index(), 3);
    const double width = slider->width();
    const DurationSliderGeometry geometry(width);
    const double press = c.pressAt(geometry, width);
    const double release = c.releaseAt ? c.releaseAt(geometry, width) : press;
    sendSliderMouse(slider, QEvent::MouseButtonPress, press, Qt::LeftButton);
    sendSliderMouse(slider, QEvent::MouseMove, release, Qt::LeftButton);
    // While dragging the knob follows the finger but stays on the track.
    EXPECT_GE(slider->knobCenter(), DurationSliderGeometry::knob / 2);
    EXPECT_LE(slider->knobCenter(), width - DurationSliderGeometry::knob / 2);
    sendSliderMouse(slider, QEvent::MouseButtonRelease, release, Qt::NoButton);
    EXPECT_EQ(slider->index(), c.stop);
    EXPECT_FALSE(slider->dragX());
    EXPECT_DOUBLE_EQ(slider->knobCenter(), geometry.knobCenter({}, c.stop));
    EXPECT_EQ(inPanel<QLabel>("rememberPhrase")->text(), QString::fromUtf8(c.phrase));
    EXPECT_TRUE(
        inPanel<QLabel>(qPrintable(QStringLiteral("stopLabel%1").arg(c.stop)))->font().bold());

    QTest::keyClick(panel_->view(), Qt::Key_Return);
    EXPECT_EQ(answer(pending).value, "alpha");
    EXPECT_EQ(lastEvent().grant, c.grant);
  }
}

TEST_F(ApprovalPanelTest, AnUnverifiedCallerGetsTheOrangeNoteNoSliderAndOnlyOnce) {
  verifier_->trusted = false;
  defaults_.setBoolean(VaultBrokerController::allowUnverifiedKey, true);
  defaults_.setString(VaultGrantDefaults::key, "1d");
  broker_->start();
  auto pending = ask("A");
  ASSERT_TRUE(panelShownFor("A"));
  EXPECT_EQ(inPanel<GlassDurationSlider>("durationSlider"), nullptr);
  EXPECT_EQ(inPanel<QLabel>("rememberPhrase"), nullptr);
  auto* note = inPanel<QLabel>("callerNote");
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->text(),
            QStringLiteral("Unverified caller \u2014 only allow if you started this."));
  EXPECT_TRUE(note->wordWrap());
  EXPECT_NEAR(note->palette().color(QPalette::WindowText).hue(),
              Theme::color(ColorRole::orange).hue(), 2);

  QTest::mouseClick(inPanel<QPushButton>("allowButton"), Qt::LeftButton);
  EXPECT_EQ(answer(pending).value, "alpha");
  EXPECT_EQ(lastEvent().grant, "once");
  EXPECT_FALSE(lastEvent().trusted);
}

TEST_F(ApprovalPanelTest, ASecondRequestWaitsThenReplacesTheFirstWindow) {
  broker_->start();
  auto first = ask("A");
  ASSERT_TRUE(panelShownFor("A"));
  auto second = ask("B");
  ASSERT_TRUE(pumpUntil([&] { return broker_->waitingCount() == 2; }));
  EXPECT_EQ(broker_->pending()->secretName, "A");
  EXPECT_EQ(shownPanels().size(), 1u);
  QPointer<QWidget> firstWindow = panel_->window();

  QTest::mouseClick(inPanel<QPushButton>("denyButton"), Qt::LeftButton);
  EXPECT_EQ(answer(first).status, SecretResponse::Status::denied);
  ASSERT_TRUE(panelShownFor("B"));
  EXPECT_TRUE(firstWindow.isNull());
  EXPECT_EQ(inPanel<QLabel>("secretName")->text(), QStringLiteral("B"));
  // The new panel starts on the default stop again.
  EXPECT_EQ(inPanel<GlassDurationSlider>("durationSlider")->index(), 0);

  QTest::keyClick(panel_->view(), Qt::Key_Return);
  EXPECT_EQ(answer(second).value, "beta");
  EXPECT_TRUE(shownPanels().empty());
}

TEST_F(ApprovalPanelTest, APanelTheDesktopClosesDeniesItsRequestOnce) {
  broker_->start();
  auto pending = ask("A");
  ASSERT_TRUE(panelShownFor("A"));
  panel_->window()->windowHandle()->close();
  const SecretResponse response = answer(pending);
  EXPECT_EQ(response.status, SecretResponse::Status::denied);
  EXPECT_EQ(response.reason, std::string(VaultBrokerController::deniedReason));
  EXPECT_EQ(auditLog_->events().size(), 1u);
  EXPECT_TRUE(shownPanels().empty());
  EXPECT_EQ(broker_->waitingCount(), 0u);
}

TEST_F(ApprovalPanelTest, ACommandRequestShowsItsCommandInAScrollingBoxWithItsFolder) {
  broker_->start();
  const std::string command(400, 'x');
  auto pending = ask(SecretRequest("A", std::nullopt, "resolve", command, "/work/project"));
  ASSERT_TRUE(panelShownFor("A"));
  EXPECT_EQ(panel_->window()->width(), 380);
  auto* box = inPanel<QWidget>("commandBox");
  ASSERT_NE(box, nullptr);
  EXPECT_LE(box->height(), 96);
  EXPECT_EQ(inPanel<QPlainTextEdit>("commandText")->toPlainText().toStdString(), command);
  EXPECT_GT(inPanel<QPlainTextEdit>("commandText")->verticalScrollBar()->maximum(), 0);
  EXPECT_EQ(inPanel<QLabel>("folderLine")->text(), QStringLiteral("/work/project"));
  EXPECT_EQ(inPanel<QLabel>("approvalTitle")->text(),
            QStringLiteral("Run a command with a secret?"));
  QTest::keyClick(panel_->view(), Qt::Key_Escape);
  EXPECT_EQ(answer(pending).status, SecretResponse::Status::denied);
}

// The destination the router names reaches the panel, worded from its kind: a program's path
// shortened in the middle to fit the card (so its start and its name stay in sight), whole in
// the label's text and on hover; its arguments and its folder on lines of their own.
TEST_F(ApprovalPanelTest, TheRequestsDestinationIsShownShortenedToFitAndWholeOnHover) {
  broker_->start();
  SecretRequest request("A", "Everything Demo");
  const std::string where =
      "/home/mira/.local/share/fnm/node-versions/v22.11.0/installation/bin/npx";
  request.destinationKind = "program";
  request.destination = where;
  request.arguments = "-y @modelcontextprotocol/server-everything --transport stdio";
  request.cwd = "/home/mira/Projects/notes";
  request.digest = "d1";
  auto pending = ask(request);
  ASSERT_TRUE(panelShownFor("A"));
  auto* line = inPanel<ElidedLabel>("destinationLine");
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->text().toStdString(), where);
  EXPECT_NE(line->shownText(), line->text());
  EXPECT_TRUE(line->shownText().startsWith(QStringLiteral("/home/")))
      << line->shownText().toStdString();
  EXPECT_TRUE(line->shownText().endsWith(QStringLiteral("/npx")))
      << line->shownText().toStdString();
  EXPECT_LE(line->width(), panel_->window()->width());
  EXPECT_EQ(line->toolTip().toStdString(), where);
  EXPECT_EQ(inPanel<QLabel>("destinationArguments")->text().toStdString(), *request.arguments);
  EXPECT_EQ(inPanel<QLabel>("destinationFolder")->text(),
            QStringLiteral("in /home/mira/Projects/notes"));
  QTest::keyClick(panel_->view(), Qt::Key_Escape);
  EXPECT_EQ(answer(pending).status, SecretResponse::Status::denied);
}

}  // namespace
}  // namespace varno::testing
