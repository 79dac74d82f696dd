#include "SnapshotEntries.h"

namespace velkon::snapshot
{

// The one list of everything the snapshot program can render, in gallery order.
const Registry& registry()
{
    static const Registry all = []
    {
        Registry r;
        addBasicControlSnapshots (r);
        addKnobSnapshots (r);
        addLEDMeterSnapshots (r);
        addToggleControlSnapshots (r);
        addDragValueSnapshots (r);
        addOptionsMenuSnapshots (r);
        addTrimMeterRowSnapshots (r);
        addEQPanelSnapshots (r);
        addEditorSnapshots (r);
        return r;
    }();
    return all;
}

} // namespace velkon::snapshot
