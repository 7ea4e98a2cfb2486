#pragma once

#include <QPalette>

namespace lumensnap::window {

// The system's semantic colours live in palette roles, so every widget that paints with
// them follows whichever appearance's palette is in force.
namespace semantic {
inline constexpr QPalette::ColorRole label = QPalette::WindowText;
inline constexpr QPalette::ColorRole secondaryLabel = QPalette::PlaceholderText;
inline constexpr QPalette::ColorRole separator = QPalette::Mid;
inline constexpr QPalette::ColorRole controlBackground = QPalette::Base;
inline constexpr QPalette::ColorRole windowBackground = QPalette::Window;
inline constexpr QPalette::ColorRole accent = QPalette::Highlight;
}  // namespace semantic

}  // namespace lumensnap::window
