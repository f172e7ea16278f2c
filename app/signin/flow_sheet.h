#pragma once

#include <QString>
#include <QWidget>

#include "kit/nuvex_bottom_sheet.h"

// One sheet per sign-in flow (registration, e-mail verification, password reset): a second open
// brings the open one forward instead of opening another, and the flow's end closes it.
namespace flow_sheet {

// The flow's sheet while it is open (not closing), else nullptr.
QWidget* current(const QString& flow);
// Brings the flow's open sheet forward (its panel tab chosen, the keys to it); false when none is open.
bool bringForward(const QString& flow);
// Shows sheet as the flow's one sheet (an earlier one of the flow closes first).
void show(const QString& flow, QWidget* sheet, QWidget* context, NuvexSheetOptions options);
// The flow has ended: its sheet closes.
void close(const QString& flow);

} // namespace flow_sheet
