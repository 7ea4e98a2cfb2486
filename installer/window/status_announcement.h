#pragma once

#include <QLabel>

namespace lumensnap::window {

// Has a screen reader read out the status that an action just left: the keyboard focus moves
// to the headline, whose name is the headline's text and whose description is the detail's.
// Screen readers speak the object that gains the focus; a change of text on a label that has
// no focus is not spoken. When the headline holds the focus already, its name is announced as
// changed, which they speak for the focused object (Orca does when the name differs). When the
// window is inactive (behind the removal alert), the focus is announced again once it is
// active.
void announceStatus(QLabel& headline);

}  // namespace lumensnap::window
