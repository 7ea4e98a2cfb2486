#pragma once

#include <QMessageBox>

#include <memory>

namespace lumensnap::window {

// The confirmation shown before removal: message, informative text, then "Remove Helper"
// (confirms, the default) and "Cancel" (cancels, also on Escape), added in that order.
std::unique_ptr<QMessageBox> removalAlert(bool japanese, QWidget* parent);

// Whether the alert was answered with its first button, "Remove Helper".
bool confirmsRemoval(const QMessageBox& alert);

}  // namespace lumensnap::window
