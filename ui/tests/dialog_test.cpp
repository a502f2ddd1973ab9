// Dialog life cycle, data exchange, the modal hook and the replaceable services.
#include <gtest/gtest.h>

#include <QAction>
#include <QByteArray>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>

#include "ui/frame.h"
#include "ui/internal.h"
#include "ui/services.h"
#include "ui/test_support/gui_app.h"

namespace ui {
namespace {

// Control ids kept apart from IDOK and IDCANCEL, which sit in the same templates.
enum : int { kName = 1000, kPort = 1001, kBrowse = 1002, kOn = 1003 };

DialogTemplate NameTemplate() {
  // Each item reads as id, kind, text, style, then position and size. The DefButton makes Enter in
  // an edit end the dialog with IDOK, as the "Enter in an edit" case checks.
  return {130, "Quick", "MS Sans Serif", 8, 200, 80, 0,
          {{kName, Kind::Edit, "", 0, 10, 10, 100, 12},
           {kPort, Kind::Edit, "", 0, 10, 26, 40, 12},
           {kOn, Kind::CheckBox, "On", 0, 10, 42, 40, 10},
           {kBrowse, Kind::Button, "Browse", 0, 120, 42, 60, 14},
           {IDOK, Kind::DefButton, "OK", 0, 140, 10, 50, 14},
           {IDCANCEL, Kind::Button, "Cancel", 0, 140, 26, 50, 14}}};
}

class NameDlg : public CDialog {
 public:
  // Binds BN_CLICKED from the Browse button to OnBrowse. The timers test clicks it once and
  // expects browsed to be 1.
  NameDlg() : CDialog(NameTemplate()) { OnCommand(kBrowse, BN_CLICKED, &NameDlg::OnBrowse); }
  // These starting values must appear in the controls when the modal hook runs, which shows that
  // the load exchange came first. The cancelling cases expect name to still hold "BOX-1"
  // afterwards.
  std::string name = "BOX-1";
  int port = 9100;
  int on = 1;
  CEdit nameEdit;
  // ticks adds up the ids of the timers that fire, so firing timer 7 once leaves it at 7.
  int browsed = 0, ticks = 0;
  // When true, OnInitDialog ends the dialog with 42, so DoModal returns 42 and the modal hook
  // never runs.
  bool endInInit = false;
  // OnInitDialog pushes 1 here, so a size of 1 in the hook means init ran exactly once before it.
  std::vector<int> order;
  // DDX_Control comes first, so nameEdit is attached before the texts move. With save false,
  // members go into the controls; with save true, they are read back.
  void DoDataExchange(bool save) override {
    DDX_Control(kName, nameEdit);
    DDX_Text(save, kName, name);
    DDX_Text(save, kPort, port);
    DDX_Check(save, kOn, on);
  }
  BOOL OnInitDialog() override {
    order.push_back(1);
    nameEdit.LimitText(5);
    // Ending from inside init is the case where DoModal returns without ever giving control to the
    // modal hook.
    if (endInInit) EndDialog(42);
    return 1;
  }
  void OnBrowse() { ++browsed; }
  void OnTimer(UINT id) override { ticks += static_cast<int>(id); }
};

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override { EnsureTestApplication(); }
  // Resets the process-wide hook, timer service and message sink. Otherwise a hook, or a pointer
  // to a stack object from one test, would reach the next test.
  void TearDown() override {
    SetModalHook({});
    SetTimerService(nullptr);
    platform::SetMessageSink(nullptr);
  }
};

TEST_F(DialogTest, ModalEndsWithTheHooksChoiceAndExchangesData) {
  struct Case {
    const char* what;
    std::function<void(NameDlg&)> act;
    std::intptr_t result;
    std::string name;
  } cases[] = {
      {"OK button saves", [](NameDlg& d) {
         d.nameEdit.SetWindowText("NEW");
         QTest::mouseClick(d.GetDlgItem(IDOK)->GetSafeHwnd(), Qt::LeftButton);
       }, IDOK, "NEW"},
      {"Enter in an edit is OK", [](NameDlg& d) {
         d.nameEdit.SetWindowText("ENTER");
         QTest::keyClick(d.nameEdit.GetSafeHwnd(), Qt::Key_Return);
       }, IDOK, "ENTER"},
      {"Esc cancels and keeps members", [](NameDlg& d) {
         d.nameEdit.SetWindowText("LOST");
         QTest::keyClick(d.nameEdit.GetSafeHwnd(), Qt::Key_Escape);
       }, IDCANCEL, "BOX-1"},
      {"a hook that ends nothing cancels", [](NameDlg&) {}, IDCANCEL, "BOX-1"},
      {"close box cancels", [](NameDlg& d) { d.GetSafeHwnd()->close(); }, IDCANCEL, "BOX-1"},
  };
  // A fresh dialog for each case. The hook runs while the dialog is modal, after OnInitDialog, and
  // it captures both d and c by reference.
  for (auto& c : cases) {
    NameDlg d;
    bool sawInit = false;
    SetModalHook([&](CDialog& dlg) {
      sawInit = d.order.size() == 1 && dlg.GetDlgItemText(kName) == "BOX-1" &&
                dlg.GetDlgItemText(kPort) == "9100" && dlg.IsDlgButtonChecked(kOn) == BST_CHECKED;
      c.act(d);
    });
    // "a hook that ends nothing" shows that a hook returning without ending the dialog leaves
    // DoModal answering IDCANCEL.
    EXPECT_EQ(d.DoModal(), c.result) << c.what;
    EXPECT_TRUE(sawInit) << c.what;
    // Only the OK paths, by click or by Enter, save the edit's text into name. Esc and the close
    // box keep "BOX-1".
    EXPECT_EQ(d.name, c.name) << c.what;
    EXPECT_EQ(d.nameEdit.GetSafeHwnd(), nullptr) << c.what;  // window gone, wrapper answers empty
    EXPECT_EQ(d.nameEdit.GetWindowText(), "") << c.what;
  }
}

TEST_F(DialogTest, HandlersTimersAndEndInInit) {
  // Fire runs OnTimer and returns true only for a timer that is set, so after KillTimer it returns
  // false.
  ManualTimerService timers;
  SetTimerService(&timers);
  NameDlg d;
  SetModalHook([&](CDialog&) {
    QTest::mouseClick(d.GetDlgItem(kBrowse)->GetSafeHwnd(), Qt::LeftButton);
    d.SetTimer(7, 1000);
    EXPECT_EQ(timers.Interval(&d, 7), 1000u);
    EXPECT_TRUE(timers.Fire(&d, 7));
    d.KillTimer(7);
    EXPECT_FALSE(timers.Fire(&d, 7));
    d.SetTimer(3, 10);  // left set: ending the dialog must stop it
    // nameEdit was limited to five characters in OnInitDialog. The typed text is never saved,
    // because EndDialog does not exchange data.
    QTest::keyClicks(d.nameEdit.GetSafeHwnd(), "ABCDEFG");
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(d.browsed, 1);
  EXPECT_EQ(d.ticks, 7);
  // Timer 3 was never killed, so this shows that ending the dialog cleared it in the timer
  // service.
  EXPECT_FALSE(timers.IsSet(&d, 3));
  EXPECT_EQ(d.name, "BOX-1");  // EndDialog does not save; only OnOK does

  NameDlg early;
  early.endInInit = true;
  bool hookRan = false;
  SetModalHook([&](CDialog&) { hookRan = true; });
  EXPECT_EQ(early.DoModal(), 42);
  EXPECT_FALSE(hookRan);
}

// A message box carries the program's title unless its caller gives a caption of its own; the
// scripted sink notes the same caption.
TEST_F(DialogTest, MessageBoxesCarryTheProgramsTitleOrTheirOwnCaption) {
  // The old title is kept so that it can be restored at the end, since the app title is
  // process-wide.
  platform::RegisterString(61001, "Do you want to go on ?");
  const std::string title = AppTitle();
  SetAppTitle("Print Server Tool");
  struct Case {
    std::string caption;  // empty: none given
    std::string shown;
  };
  // An empty caption falls back to the app title, while a given caption such as "Information" is
  // shown as it stands.
  for (const Case& c : std::vector<Case>{{"", "Print Server Tool"}, {"Information", "Information"}}) {
    SCOPED_TRACE(c.shown);
    QtMessageSink gui;
    platform::SetMessageSink(&gui);
    QRect frame;
    QString text, caption;
    // Queued before the blocking call. The helper closes the box itself rather than pressing Yes,
    // so the call is expected to answer IDNO.
    CloseNextMessageBox(&frame, &text, &caption);
    EXPECT_EQ(platform::MessageBoxById(61001, platform::MB_YESNO | platform::MB_ICONQUESTION, c.caption), IDNO);
    EXPECT_EQ(text.toStdString(), "Do you want to go on ?");
    EXPECT_EQ(caption.toStdString(), c.shown);

    ScriptedMessageSink scripted;
    platform::SetMessageSink(&scripted);
    platform::MessageBoxById(61001, platform::MB_YESNO | platform::MB_ICONQUESTION, c.caption);
    ASSERT_EQ(scripted.shown().size(), 1u);
    EXPECT_EQ(scripted.shown()[0].caption, c.shown);
    // Both sinks are locals of this loop body, so the global pointer is cleared before they go out
    // of scope.
    platform::SetMessageSink(nullptr);
  }
  SetAppTitle(title);
}

TEST_F(DialogTest, MessageSinkWaitCursorAndScreenshot) {
  platform::RegisterString(61000, "Device not found");
  // The script answers IDYES once. ids() logs each string id asked for, in call order.
  ScriptedMessageSink sink({IDYES});
  platform::SetMessageSink(&sink);
  EXPECT_EQ(platform::MessageBoxById(61000, platform::MB_YESNO), IDYES);
  EXPECT_EQ(platform::MessageBoxById(61000, platform::MB_YESNO), IDNO);  // script ran out
  EXPECT_EQ(sink.ids(), (std::vector<int>{61000, 61000}));
  EXPECT_EQ(sink.shown()[0].text, "Device not found");

  EXPECT_EQ(WaitCursorDepth(), 0);
  {
    // Each nested CWaitCursor adds one to the depth. Restore on the outer one drops it to 0, and
    // its later destruction takes nothing more off.
    CWaitCursor outer;
    {
      CWaitCursor inner;
      EXPECT_EQ(WaitCursorDepth(), 2);
    }
    outer.Restore();
    EXPECT_EQ(WaitCursorDepth(), 0);
  }
  EXPECT_EQ(WaitCursorDepth(), 0);  // Restore then destruction counts once

  // 128, 130 and 135 load real images, while 999 gives a null QImage.
  for (int id : {128, 130, 135}) EXPECT_FALSE(LoadPicture(id).isNull()) << id;
  EXPECT_TRUE(LoadPicture(999).isNull());

  QTemporaryDir dir;
  NameDlg d;
  // Created modeless, so the window exists without a modal loop and can be photographed directly.
  ASSERT_TRUE(d.Create());
  d.ShowWindow(SW_SHOW);
  QString png = dir.filePath("dlg.png");
  ASSERT_TRUE(SaveScreenshot(d, png));
  QImage img(png);
  // The saved picture is in device pixels: the widget size multiplied by devicePixelRatio.
  EXPECT_EQ(img.size(), d.GetSafeHwnd()->size() * d.GetSafeHwnd()->devicePixelRatio());
  d.DestroyWindow();
  // Once the window is destroyed, there is nothing to capture and saving fails.
  EXPECT_FALSE(SaveScreenshot(d, png));
}

// $PSA_UI_SCREENSHOT is "templateId:path[:delayMs]": the template id is read the same way for the
// property sheet's page choice and for the dialogs' own pictures.
TEST_F(DialogTest, ScreenshotVariableNamesOneTemplate) {
  // The variable is saved and restored at the end so this test leaves the environment as it found
  // it.
  const QByteArray saved = qgetenv("PSA_UI_SCREENSHOT");
  const bool wasSet = qEnvironmentVariableIsSet("PSA_UI_SCREENSHOT");
  QTemporaryDir dir;
  const QString first = dir.filePath("first.png"), second = dir.filePath("second.png");
  struct Case {
    const char* spec;  // nullptr: unset
    int id;
  };
  // Traced cases: "130" without a colon gives 0, while "130:" gives 130 even with an empty path.
  // "x130…" gives 0 because it does not start with a number. "-7:…:9:extra" keeps the negative id
  // and ignores the extra fields.
  const Case cases[] = {
      {nullptr, 0}, {"", 0}, {"130", 0}, {"130:", 130}, {"130:/tmp/x.png", 130},
      {"130:/tmp/x.png:0", 130}, {"x130:/tmp/x.png", 0}, {"-7:/tmp/x.png:9:extra", -7},
  };
  for (const Case& c : cases) {
    if (c.spec == nullptr) {
      qunsetenv("PSA_UI_SCREENSHOT");
    } else {
      qputenv("PSA_UI_SCREENSHOT", c.spec);
    }
    EXPECT_EQ(ScreenshotTemplateId(), c.id) << (c.spec ? c.spec : "(unset)");
  }

  QWidget w;
  w.resize(120, 60);
  w.show();
  // Another id, or none, takes no picture; zero-delay timers run in the order they were set, so
  // a wrong picture would be on disk before the right one.
  qputenv("PSA_UI_SCREENSHOT", ("130:" + first + ":0").toUtf8());
  MaybeScreenshot(131, &w);
  MaybeScreenshot(0, &w);
  qputenv("PSA_UI_SCREENSHOT", ("130:" + second + ":0").toUtf8());
  MaybeScreenshot(130, &w);
  // qWaitFor runs the event loop, which lets the queued zero-delay picture timers fire.
  EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(second); }, 10000));
  EXPECT_FALSE(QFileInfo::exists(first));

  if (wasSet) {
    qputenv("PSA_UI_SCREENSHOT", saved);
  } else {
    qunsetenv("PSA_UI_SCREENSHOT");
  }
}

class ShellFrame : public CFrameWnd {
 public:
  ShellFrame() {
    // Command 10, the menu's Save and Ctrl+S, counts saves. Its update handler enables the item
    // only while canSave is true.
    OnCommand(10, &ShellFrame::OnSave);
    OnUpdateCommand(10, [this](CCmdUI& ui) { ui.Enable(canSave); });
  }
  void OnSave() { ++saved; }
  // Forces the frame's geometry, which the 300 by 200 size check relies on.
  void PreCreateWindow(QRect& rect) override { rect = QRect(10, 20, 300, 200); }
  // Counts the close without closing, so the frame stays visible after close().
  void OnClose() override { ++closes; }
  int closes = 0;
  bool canSave = false;
  int saved = 0;
};

TEST_F(DialogTest, FrameMenusFollowUpdateHandlersAndFormViewHostsTemplate) {
  ShellFrame f;
  // One File menu holding Save (10), a separator ({}), and Exit (11), plus a Ctrl+S accelerator
  // for 10.
  ASSERT_TRUE(f.LoadFrame("Console", {{0, "&File", {{10, "&Save"}, {}, {11, "E&xit"}}}}, {{"Ctrl+S", 10}}));
  EXPECT_FALSE(f.IsWindowVisible());  // frames start hidden
  EXPECT_EQ(f.GetSafeHwnd()->size(), QSize(300, 200));
  f.ShowWindow(SW_SHOW);
  f.GetSafeHwnd()->close();
  EXPECT_EQ(f.closes, 1);
  EXPECT_TRUE(f.IsWindowVisible());  // the handler decides; this one keeps the frame
  QAction* save = f.GetMenu()->Action(10);
  ASSERT_NE(save, nullptr);
  // Save stays disabled until UpdateCommands reruns the update handler with canSave set.
  EXPECT_FALSE(save->isEnabled());
  f.canSave = true;
  f.UpdateCommands();
  EXPECT_TRUE(save->isEnabled());
  // OnCmdMsg answers true only when a handler for the id ran. Exit (11) has none.
  EXPECT_TRUE(f.OnCmdMsg(10));
  EXPECT_FALSE(f.OnCmdMsg(11));  // no handler
  EXPECT_EQ(f.saved, 1);
  // EnableMenuItem returns the item's previous state.
  EXPECT_EQ(f.GetMenu()->EnableMenuItem(10, MF_GRAYED), MF_ENABLED);

  class View : public CFormView {
   public:
    View() : CFormView(NameTemplate()) {}
    int updates = 0;
    void OnInitialUpdate() override { ++updates; }
  } view;
  // CreateView calls OnInitialUpdate once and makes the view the frame's central widget.
  ASSERT_TRUE(view.CreateView(f));
  EXPECT_EQ(view.updates, 1);
  EXPECT_EQ(f.Frame()->centralWidget(), view.GetSafeHwnd());
  view.SetDlgItemText(kName, "PS-1");
  EXPECT_EQ(view.GetDlgItemText(kName), "PS-1");
}

// A child dialog inside another window: it lives in the host's window, its keys reach
// PreTranslateMessage first (press and release), and Tab and Shift+Tab wrap within it, passing
// over disabled controls.
class ChildDlg : public CDialog {
 public:
  // WS_CHILD puts the dialog inside its parent's window. The WS_DISABLED check box is the control
  // that Tab must skip.
  ChildDlg()
      : CDialog({140, "", "MS Sans Serif", 8, 150, 60, WS_CHILD,
                 {{kName, Kind::Edit, "", WS_TABSTOP, 5, 5, 60, 12},
                  {kPort, Kind::Edit, "", WS_TABSTOP, 5, 20, 60, 12},
                  {kOn, Kind::CheckBox, "On", WS_TABSTOP | WS_DISABLED, 5, 35, 40, 10},
                  {kBrowse, Kind::Button, "Browse", WS_TABSTOP, 70, 5, 50, 14}}}) {}
  std::vector<std::pair<UINT, unsigned>> seen;
  // While true, Esc stops in PreTranslateMessage, so the child stays visible.
  bool swallowEscape = true;
  // Claiming Esc keeps the host window's own Esc shortcut from firing while focus is inside the
  // child.
  BOOL KeepsShortcutKey(const MSG& msg) override { return msg.wParam == VK_ESCAPE; }
  BOOL PreTranslateMessage(MSG* pMsg) override {
    seen.emplace_back(pMsg->message, pMsg->wParam);
    if (swallowEscape && pMsg->wParam == VK_ESCAPE) return TRUE;
    return CDialog::PreTranslateMessage(pMsg);
  }
};

TEST_F(DialogTest, ChildDialogSeesItsKeysFirstAndKeepsTabInside) {
  QMainWindow host;
  auto* area = new QWidget(&host);
  host.setCentralWidget(area);
  auto* outside = new QLineEdit(area);
  CWnd hostWnd;
  // Wraps the host's central area as a CWnd so it can serve as the child dialog's parent.
  hostWnd.Attach(area, 0, nullptr);
  ChildDlg child;
  ASSERT_TRUE(child.Create(&hostWnd));
  EXPECT_EQ(child.GetSafeHwnd()->window(), &host);
  child.ShowWindow(SW_SHOW);
  host.show();
  QWidget* name = child.GetDlgItem(kName)->GetSafeHwnd();
  QWidget* port = child.GetDlgItem(kPort)->GetSafeHwnd();
  QWidget* browse = child.GetDlgItem(kBrowse)->GetSafeHwnd();
  auto focus = [&host] { return host.focusWidget(); };
  // Press and release go separately to whichever widget has focus, so PreTranslateMessage sees
  // both WM_KEYDOWN and WM_KEYUP.
  auto key = [&](Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyPress(focus(), k, mods);
    QTest::keyRelease(focus(), k, mods);
  };
  name->setFocus();
  key(Qt::Key_Tab);
  EXPECT_EQ(focus(), port);
  key(Qt::Key_Tab);
  EXPECT_EQ(focus(), browse);  // the disabled check box is passed over
  key(Qt::Key_Tab);
  EXPECT_EQ(focus(), name);  // wraps, never to the host's own edit
  key(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(focus(), browse);
  EXPECT_NE(focus(), outside);

  child.seen.clear();
  name->setFocus();
  key(Qt::Key_Escape);
  const std::vector<std::pair<UINT, unsigned>> escaped = {{WM_KEYDOWN, VK_ESCAPE}, {WM_KEYUP, VK_ESCAPE}};
  EXPECT_EQ(child.seen, escaped);
  EXPECT_TRUE(child.GetSafeHwnd()->isVisible());
  // The window's own shortcut on Esc runs from outside the child only.
  QAction escape(&host);
  escape.setShortcut(QKeySequence(Qt::Key_Escape));
  escape.setShortcutContext(Qt::WindowShortcut);
  host.addAction(&escape);
  int escapes = 0;
  QObject::connect(&escape, &QAction::triggered, [&escapes] { ++escapes; });
  host.activateWindow();
  // Activation may not succeed on some platforms, such as offscreen, so the shortcut checks run
  // only when the host became active.
  if (QTest::qWaitForWindowActive(&host)) {
    name->setFocus();
    key(Qt::Key_Escape);
    EXPECT_EQ(escapes, 0);
    outside->setFocus();
    key(Qt::Key_Escape);
    EXPECT_EQ(escapes, 1);
  }
  // Typing still reaches the edit.
  QTest::keyClicks(name, "ab");
  EXPECT_EQ(child.GetDlgItemText(kName), "ab");
  child.DestroyWindow();
}

}  // namespace
}  // namespace ui
