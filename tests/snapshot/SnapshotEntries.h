#pragma once

#include "SnapshotRegistry.h"

namespace velkon::snapshot
{

// One function per group of controls; each adds one entry per control state.
void addBasicControlSnapshots (Registry&);
void addKnobSnapshots (Registry&);
void addLEDMeterSnapshots (Registry&);
void addToggleControlSnapshots (Registry&);
void addDragValueSnapshots (Registry&);
void addOptionsMenuSnapshots (Registry&);
void addTrimMeterRowSnapshots (Registry&);
void addEQPanelSnapshots (Registry&);
void addEditorSnapshots (Registry&);

} // namespace velkon::snapshot
