// The window presentation; see windowed.h.
#include "wizard/windowed.h"

#include "ui/screen.h"
#include "wizard/wizard.h"

namespace {

void show(const WizardPage&, PresenterInput* in) {
  screen_draw_backdrop();
  if (in) in->press = PRESS_NONE;
}

}  // namespace

void windowed_install() {
  g_wizard.presenter = Presenter();
  g_wizard.presenter.show = show;
}
