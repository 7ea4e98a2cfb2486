#pragma once

#include <QMessageBox>
#include <QStringList>

#include <memory>

namespace lumensnap::window {

// The confirmation shown before removal: message, informative text, then "Remove Helper"
// (confirms) and "Cancel" (cancels, also on Escape), added in that order. It starts on
// "Remove Helper" in the reference and on "Cancel" on the Linux desktop. The browsers to
// close first are the registered ones when known, else the layout's word.
std::unique_ptr<QMessageBox> removalAlert(bool japanese, QWidget* parent,
                                          const QStringList& registeredBrowsers = {});

// Whether the alert was answered with its first button, "Remove Helper".
bool confirmsRemoval(const QMessageBox& alert);

}  // namespace lumensnap::window
