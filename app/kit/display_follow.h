#pragma once

#include <functional>

class QWidget;

// Redraws an open view on every change of the display settings (currency, number and date
// formats, units; the language also comes as QEvent::LanguageChange), after the program has
// applied the change. Nothing without settings (a test's bare view).
void followDisplaySettings(QWidget* view, std::function<void()> redraw);
