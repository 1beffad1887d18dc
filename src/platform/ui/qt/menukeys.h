#pragma once
// A held key chooses nothing in a menu.
//
// Alt+H held past the keyboard's repeat delay opens the Help menu, and the
// repeats of H then reach that open menu as its access key: its Help item
// is chosen and the menu closes, though the user pressed H once. So in
// every menu of the application a repeated press of a key that chooses an
// item (an access key, Enter, Space) is dropped; the arrows still repeat.
class QObject;

namespace ui::qt {

// From now on, while owner lives.
void KeepHeldKeysFromChoosing(QObject *owner);

}  // namespace ui::qt
