/*
 * Gives GUI tests one QApplication for the whole process, on the offscreen platform unless the
 * environment already names one. It also offers a helper that, from inside the event loop, records
 * and dismisses whatever message box is then modal.
 */
#include "ui/test_support/gui_app.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

namespace ui {
QApplication& EnsureTestApplication() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "psa_gui_test";
  static char* argv[] = {name, nullptr};
  // The static argc and argv must stay valid for the whole life of the QApplication, and the
  // application itself is never deleted. QT_QPA_PLATFORM has to be set before this line, because
  // the platform is picked when the application is built.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

void CloseNextMessageBox(QRect* frame, QString* text, QString* caption) {
  // A zero-delay timer fires only once a modal loop, such as a message box's exec, handles events,
  // so the box is on show by then. Frame, text and caption must still be alive at that moment.
  QTimer::singleShot(0, [frame, text, caption] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    *frame = box->frameGeometry();
    *text = box->text();
    if (caption != nullptr) *caption = box->windowTitle();
    box->done(QMessageBox::Ok);
  });
}
}  // namespace ui

// The font configuration library keeps caches it never frees; they are not ours to report.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
