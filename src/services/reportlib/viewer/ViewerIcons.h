#pragma once

#include <QIcon>

namespace oc {

enum class ViewerIcon {
    FirstPage,
    PreviousPage,
    NextPage,
    LastPage,
    ZoomIn,
    ZoomOut,
    FitWidth,
    FitPage,
    Print,
    Export,
    FindNext,
    FindPrevious,
};

// The icon for a viewer command: the desktop theme's own when it has one, otherwise a simple line
// drawing of ours, drawn at whatever size and pixel density it is asked for.
QIcon viewerIcon(ViewerIcon which);

} // namespace oc
