// The window presentation of the wizard (module windowed): the presenter
// that start-up installs when the program has its window. For now it draws
// the backdrop (background and map) of every page; the pages' panels, texts
// and buttons join it with the widgets.
//
// Called by start-up (windowed_install) and, through the presenter, by the
// wizard frame. State: none. Main thread only.
#pragma once

void windowed_install();
